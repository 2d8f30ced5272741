/*
 * Shared pieces for the classic meeting windows: their placement, title strip, separator line and
 * date locale. A caller takes currentWindowFrame before opening, builds its content with the two
 * make functions, and passes the window and that frame to presentMeetingWindow.
 */
#include "meetings/MeetingWindow.h"

#include "shell/UICommon.h"

#include <CLNCommon/I18NUtil.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace meetings {

QLocale interfaceLocale()
{
    return I18NUtil::isEnglish() ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::Chinese, QLocale::China);
}

// An empty rectangle stands for "no window", which presentMeetingWindow recognises and replaces by
// the screen.
QRect currentWindowFrame()
{
    QWidget* window = UICommon::currentWindow();
    return window ? window->frameGeometry() : QRect();
}

void presentMeetingWindow(QWidget* window, const QRect& parentFrame)
{
    // The flags come before show() because changing them on a visible widget hides it.
    window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setFixedSize(500, 700);
    // Without a window to open over, centring on an empty rectangle would put the window off
    // the screen's top-left corner: the screen stands in.
    QRect frame = parentFrame;
    if (frame.isEmpty()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        frame = screen ? screen->availableGeometry() : QRect(0, 0, 500, 700);
    }
    // The size must be fixed before this point, since the centre depends on it. A parent at x 100
    // and 1200 wide gives 100 + (1200 - 500) / 2 = 450; a parent narrower than 500 gives a
    // position left of its edge.
    window->move(frame.x() + (frame.width() - window->width()) / 2, frame.y() + (frame.height() - window->height()) / 2);
    window->show();
    window->raise();
    window->activateWindow();
}

// The label and button are children of the bar, which belongs to the parent, so the returned
// struct owns nothing. The button is not connected to anything here; the caller has to do that.
TitleBar makeTitleBar(QWidget* parent, const QString& title, const QString& closeText, int leftMargin)
{
    TitleBar made;
    made.bar = new QWidget(parent);
    // A plain child widget does not paint its palette's window colour unless this is set.
    made.bar->setAutoFillBackground(true);
    QPalette white = made.bar->palette();
    white.setColor(QPalette::Window, Qt::white);
    made.bar->setPalette(white);
    made.bar->setFixedHeight(50);
    auto* row = new QHBoxLayout(made.bar);
    row->setContentsMargins(leftMargin, 0, 10, 0);
    made.title = new QLabel(title, made.bar);
    made.title->setFont(UICommon::getThinFont(16));
    made.close = new QPushButton(closeText, made.bar);
    made.close->setFlat(true);
    made.close->setCursor(Qt::PointingHandCursor);
    row->addWidget(made.title);
    row->addStretch();
    row->addWidget(made.close);
    return made;
}

QWidget* makeSeparator(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setFixedHeight(1);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("9DA6B7")));
    view->setPalette(palette);
    return view;
}

} // namespace meetings
