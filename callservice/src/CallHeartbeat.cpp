/*
 * Runs the beats as one long task on a serial queue. The mutex is released during a beat, so the
 * destructor can set the stop flag meanwhile.
 */
#include "CallHeartbeat.h"

#include <platform/Clock.h>

#include <chrono>

namespace callservice {

CallHeartbeat::CallHeartbeat(const QString& sessionId, int intervalMs, Beat beat)
    : m_sessionId(sessionId)
    , m_intervalMs(intervalMs)
    , m_beat(std::move(beat))
    , m_queue(std::make_unique<corvanel::SerialQueue>(QStringLiteral("agora_hb")))
{
    m_queue->async([this] { run(); });
}

CallHeartbeat::~CallHeartbeat()
{
    {
        // Set under the lock, so run() cannot miss the wake-up between testing the flag and
        // starting to wait.
        std::lock_guard lock(m_lock);
        m_stopped = true;
    }
    m_wake.notify_all();
    m_queue.reset(); // joins the worker
}

void CallHeartbeat::run()
{
    std::unique_lock lock(m_lock);
    while (!m_stopped) {
        lock.unlock();
        m_beat(m_sessionId);
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(corvanel::Clock::scaled(m_intervalMs)),
                        [this] { return m_stopped; });
    }
}

} // namespace callservice
