#pragma once

#include <QLocale>
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace meetings {

// The locale of the interface language, for week-day names in dates ("周二" or "Tue"),
// whatever the system's locale is.
QLocale interfaceLocale();

// The frame of the window that is current now (an empty rectangle when there is none).
QRect currentWindowFrame();
// A classic meeting window: 500 × 700, above ordinary windows, titled without close, minimise
// or resize buttons, centred on the frame of the window it was opened from (on the screen when
// there was none), brought to the front.
void presentMeetingWindow(QWidget* window, const QRect& parentFrame);

// The white 50-point strip at the top of a classic meeting window: its title and "关闭".
struct TitleBar {
    QWidget* bar = nullptr;
    QLabel* title = nullptr;
    QPushButton* close = nullptr;
};
TitleBar makeTitleBar(QWidget* parent, const QString& title, const QString& closeText, int leftMargin);
// The one-point grey rule under it and between sections.
QWidget* makeSeparator(QWidget* parent);

} // namespace meetings
