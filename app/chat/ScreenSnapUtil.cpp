/*
 * Runs one screen capture at a time, from the grab to the clean-up. snap() takes the picture, puts
 * it into a crop view inside a full-screen frameless window, and listens for the notifications,
 * the Esc key and the window close that finish a capture. These routes all lead to end(), which
 * drops the observers, hides the window and schedules its deletion. m_snapping is true from a
 * successful grab until end() and keeps a second snap() out.
 */
#include "chat/ScreenSnapUtil.h"

#include "chat/SSCropView.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

ScreenSnapUtil& ScreenSnapUtil::sharedInstance()
{
    static ScreenSnapUtil* instance = new ScreenSnapUtil; // lives for the rest of the process
    return *instance;
}

QPixmap ScreenSnapUtil::grabScreen(QScreen* screen)
{
    return screen ? screen->grabWindow(0) : QPixmap();
}

void ScreenSnapUtil::setScreenGrabber(ScreenGrabber grabber)
{
    m_grabber = std::move(grabber);
}

void ScreenSnapUtil::snap()
{
    if (m_snapping) {
        return;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        // screenAt() gives null when the pointer lies on no screen, such as in the gap beside a
        // shorter monitor.
        screen = UICommon::currentScreen();
    }
    if (!screen) {
        corvanel::logError(QStringLiteral("screenshot: no screen to capture"));
        return;
    }
    // The picture is taken before the window shows, so the window is not in it.
    const QPixmap picture = m_grabber ? m_grabber(screen) : grabScreen(screen);
    if (picture.isNull()) {
        corvanel::logError(QStringLiteral("screenshot: the screen could not be captured"));
        return;
    }
    // Set only after the grab worked: the early returns above leave it false, so the next snap()
    // can try again.
    m_snapping = true;

    auto& center = corvanel::NotificationCenter::defaultCenter();
    // Starts from no registrations, so one notification cannot call the handlers twice.
    center.removeObservers(this);
    center.observe(kNotifyScreenSnapDone, this, [this](const auto&) { notifyScreenSnapDone(); });
    center.observe(kNotifyScreenSnapCancel, this, [this](const auto&) { notifyScreenSnapCancel(); });
    center.observe(kNotifyEscKeyPressed, this, [this](const auto&) { notifyScreenSnapCancel(); });

    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("screenSnapWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setScreen(screen);
    window->setGeometry(screen->geometry());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* crop = new SSCropView(window);
    crop->setObjectName(QStringLiteral("screenSnapCropView"));
    crop->setFullImage(picture);
    layout->addWidget(crop);
    connect(crop, &SSCropView::escapePressed, this, &ScreenSnapUtil::notifyScreenSnapCancel);
    window->installEventFilter(this);
    m_cropWindow = window;
    m_cropView = crop;

    window->showFullScreen();
    window->raise();
    window->activateWindow();
    crop->setFocus(Qt::OtherFocusReason);
    corvanel::logInfo(QStringLiteral("screenshot: capturing %1 x %2 points").arg(screen->geometry().width()).arg(screen->geometry().height()));
}

bool ScreenSnapUtil::eventFilter(QObject* watched, QEvent* event)
{
    // The close itself is not swallowed: end() runs first, then the base filter lets the event
    // through.
    if (event->type() == QEvent::Close && watched == m_cropWindow) {
        end();
    }
    return QObject::eventFilter(watched, event);
}

void ScreenSnapUtil::notifyScreenSnapDone()
{
    end();
}

void ScreenSnapUtil::notifyScreenSnapCancel()
{
    end();
}

void ScreenSnapUtil::end()
{
    m_snapping = false;
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    if (QWidget* window = m_cropWindow) {
        // Called from the window's own key and button handlers: released once they are done.
        window->hide();
        window->deleteLater();
    }
    // Cleared at once because the deletion is deferred: cropWindow() and cropView() must not hand
    // out the old window in between.
    m_cropWindow = nullptr;
    m_cropView = nullptr;
}
