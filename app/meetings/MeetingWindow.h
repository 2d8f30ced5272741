#pragma once

#include <QRect>

class QWidget;

namespace meetings {

// The frame of the window that is current now (an empty rectangle when there is none).
QRect currentWindowFrame();
// A classic meeting window: 500 × 700, above ordinary windows, titled without close, minimise
// or resize buttons, centred on the frame of the window it was opened from (on the screen when
// there was none), brought to the front.
void presentMeetingWindow(QWidget* window, const QRect& parentFrame);

} // namespace meetings
