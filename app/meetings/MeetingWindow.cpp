#include "meetings/MeetingWindow.h"

#include "shell/UICommon.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace meetings {

QRect currentWindowFrame()
{
    QWidget* window = UICommon::currentWindow();
    return window ? window->frameGeometry() : QRect();
}

void presentMeetingWindow(QWidget* window, const QRect& parentFrame)
{
    window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setFixedSize(500, 700);
    // Without a window to open over, centring on an empty rectangle would put the window off
    // the screen's top-left corner: the screen stands in.
    QRect frame = parentFrame;
    if (frame.isEmpty()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        frame = screen ? screen->availableGeometry() : QRect(0, 0, 500, 700);
    }
    window->move(frame.x() + (frame.width() - window->width()) / 2, frame.y() + (frame.height() - window->height()) / 2);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace meetings
