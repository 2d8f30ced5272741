#pragma once

#include "corvanel_app_export.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

// Opens a dialog's content in a window of its own, centred over the parent window: either
// application-modal (the call returns when the window closes) or as an ordinary window
// (returns at once). One helper per open dialog. Main thread only.
class CORVANEL_APP_EXPORT MCPopupWindowHelper : public QObject {
    Q_OBJECT
public:
    explicit MCPopupWindowHelper(QObject* parent = nullptr);
    ~MCPopupWindowHelper() override;

    // Modal: shows the content, runs until the window closes, answers the window (kept, not
    // deleted; the caller owns it).
    QWidget* createPopupWindow(const QSize& contentSize, QWidget* content, const QRect& parentFrame,
        bool resizable = false);
    // Ordinary window: shown and answered at once; deleted when closed.
    QWidget* createOtherWindow(const QSize& contentSize, QWidget* content, const QRect& parentFrame,
        bool resizable);

    // The dialogs' title bar: a vertical gradient from "E8E6E9" to "D5D2D5".
    static void makeGradientTitle(QWidget* view);
    // A close button for a dialog's own title bar: without a window manager the window has
    // no frame to close it by.
    static class QToolButton* makeTitleCloseButton(QWidget* titleBar);

    // Where a window of `contentSize` is placed over `parentFrame`: centred.
    static QPoint positionOver(const QRect& parentFrame, const QSize& contentSize);

    bool windowIsModal() const { return m_windowIsModal; }
    QPoint windowPosition() const { return m_windowPosition; }
    QWidget* windowRef() const { return m_windowRef; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeWindow(const QSize& contentSize, QWidget* content, const QRect& parentFrame, bool resizable);

    bool m_windowIsModal = false;
    bool m_adjustPositionFlag = false;
    QPointer<QWidget> m_windowRef;
    QPoint m_windowPosition;
    class QEventLoop* m_modalLoop = nullptr;
};

// The base of the dialogs: closes its window at every logout and forced logout.
class CORVANEL_APP_EXPORT MCLogoutAutoCloseViewController : public QWidget {
    Q_OBJECT
public:
    explicit MCLogoutAutoCloseViewController(QWidget* parent = nullptr);
    ~MCLogoutAutoCloseViewController() override;

    void notifyOnLogout();
    void notifyForceLogout();

    // The helper that opened this dialog's window; kept for the dialog's life.
    MCPopupWindowHelper* windowHelper() const { return m_windowHelper; }
    void setWindowHelper(MCPopupWindowHelper* helper);

protected:
    // Closes the dialog's window (its cancel path).
    void closeWindow();

private:
    MCPopupWindowHelper* m_windowHelper = nullptr;
};
