#pragma once

#include <platform/Dispatch.h>

#include <QSemaphore>

#include <memory>

namespace corvanel::test {

// Holds a worker pool until released, so that what is handed to it waits: `count` tasks that
// wait are handed to it (at least its threads; the rest wait behind them).
class WorkersHeld {
public:
    WorkersHeld(void (*dispatch)(corvanel::Dispatch::Task), int count)
        : m_count(count)
    {
        for (int i = 0; i < m_count; ++i) {
            dispatch([gate = m_gate] { gate->acquire(); });
        }
    }
    ~WorkersHeld() { release(); }
    WorkersHeld(const WorkersHeld&) = delete;
    WorkersHeld& operator=(const WorkersHeld&) = delete;
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate->release(m_count);
        }
    }

private:
    int m_count;
    bool m_released = false;
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>(0);
};

} // namespace corvanel::test
