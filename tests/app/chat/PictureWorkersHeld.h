#pragma once

#include <platform/Dispatch.h>

#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <memory>

namespace corvanel::test {

// Holds every picture worker until released, so that what is handed to them waits: a photo
// handed over stays "being readied", a pasted picture stays "being written".
class PictureWorkersHeld {
public:
    PictureWorkersHeld()
        : m_count(std::max(1, QThread::idealThreadCount()))
    {
        for (int i = 0; i < m_count; ++i) {
            corvanel::Dispatch::pictures([gate = m_gate] { gate->acquire(); });
        }
    }
    ~PictureWorkersHeld() { release(); }
    PictureWorkersHeld(const PictureWorkersHeld&) = delete;
    PictureWorkersHeld& operator=(const PictureWorkersHeld&) = delete;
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
