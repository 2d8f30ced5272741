#pragma once

#include "BenchSupport.h"

#include <QApplication>
#include <QEvent>
#include <QThread>

#include <utility>

namespace bench {

// Keeps the GUI thread's longest single event, by its own CPU time: a stall is the work of the
// events between two ticks plus the wait for a core, and the work is what the program decides.
class EventTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        const double before = m_depth == 0 ? bench::threadCpuMs() : 0.0;
        const QEvent::Type type = event->type();
        const char* kind = m_depth == 0 && receiver ? receiver->metaObject()->className() : nullptr;
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (m_depth == 0) {
            const double took = bench::threadCpuMs() - before;
            if (took > m_longest) {
                m_longest = took;
                m_longestType = type;
                m_longestReceiver = kind;
            }
        }
        return handled;
    }
    // The longest since the last call.
    double takeLongestMs() { return std::exchange(m_longest, 0.0); }
    // What the longest was: its event type and its receiver's class (a diagnosis).
    QEvent::Type longestType() const { return m_longestType; }
    const char* longestReceiver() const { return m_longestReceiver; }

private:
    int m_depth = 0;
    double m_longest = 0;
    QEvent::Type m_longestType = QEvent::None;
    const char* m_longestReceiver = nullptr;
};

} // namespace bench
