#pragma once

#include "corvanel_app_export.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CallTimer;
class QLabel;
class QPushButton;

// The small floating panel shown while the desktop is shared: how long sharing has lasted,
// the network signal and "停止共享". Ending it (its button, close(), or the end of the call)
// stops the capture and tells the video window. At most one is current. Main thread only.
class CORVANEL_APP_EXPORT XMDesktopSharePanelWC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 80;

    static XMDesktopSharePanelWC* showDesktopShare();
    static void close();
    static XMDesktopSharePanelWC* current();

    // "mm:ss" below an hour, "hh:mm:ss" from one hour on.
    static QString durationText(qint64 seconds);

    void clickAtStop();
    qint64 seconds() const { return m_seconds; }
    QLabel* timerLabel() const { return m_labTimer; }
    QLabel* signalImage() const { return m_imgSignal; }
    QPushButton* stopButton() const { return m_btnStop; }
    int signalLevel() const { return m_level; }
    bool isEnded() const { return m_ended; }

private:
    XMDesktopSharePanelWC();
    ~XMDesktopSharePanelWC() override;

    void tick();
    void end();

    std::unique_ptr<CallTimer> m_timer;
    qint64 m_seconds = 0;
    int m_level = 0;
    bool m_ended = false;
    QPushButton* m_btnStop = nullptr;
    QWidget* m_viewTop = nullptr;
    QWidget* m_viewBottom = nullptr;
    QLabel* m_imgSignal = nullptr;
    QLabel* m_labTimer = nullptr;
};
