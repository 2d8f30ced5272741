#pragma once

#include "chat/SSCropView.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QScreen;
class QWidget;

// The screenshot tool: freezes the screen under the mouse in a frameless window that covers
// it, lets the user select a part and mark it up, and hands the picture over through the
// clipboard ("notifyScreenSnapFinishedAndWrite2Pasteboard"). A capture ends on
// "notifyScreenSnapDone", "notifyScreenSnapCancel", "notifyEscKeyPressed" or Esc in its window.
// One shared instance for the process. Main thread only.
class ScreenSnapUtil : public QObject {
    Q_OBJECT
public:
    // Captures a whole screen; a null picture means the screen could not be captured.
    using ScreenGrabber = std::function<QPixmap(QScreen* screen)>;

    static ScreenSnapUtil& sharedInstance();

    // Starts a capture; ignored while one runs.
    void snap();
    bool isSnapping() const { return m_snapping; }
    // The capture window and its crop view while a capture runs.
    QWidget* cropWindow() const { return m_cropWindow; }
    SSCropView* cropView() const { return m_cropView; }

    // End the capture; harmless when none runs.
    void notifyScreenSnapDone();
    void notifyScreenSnapCancel();

    // Replaces how screens are captured (tests); an empty grabber restores the real one.
    void setScreenGrabber(ScreenGrabber grabber);
    static QPixmap grabScreen(QScreen* screen);

protected:
    // A capture window closed from outside (the window manager) ends the capture too.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenSnapUtil() = default;
    void end();

    ScreenGrabber m_grabber;
    QPointer<QWidget> m_cropWindow;
    QPointer<SSCropView> m_cropView;
    bool m_snapping = false;
};
