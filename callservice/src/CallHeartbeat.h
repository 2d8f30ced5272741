#pragma once

#include <platform/SerialQueue.h>

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace callservice {

// A repeating beat on a queue of its own: the first at once, then one every interval of rule
// time (Clock::scaled, so tests shrink it). Destroying it stops the beats and waits for a
// beat under way, so none follows.
class CallHeartbeat {
public:
    using Beat = std::function<void(const QString& sessionId)>;

    CallHeartbeat(const QString& sessionId, int intervalMs, Beat beat);
    ~CallHeartbeat();
    CallHeartbeat(const CallHeartbeat&) = delete;
    CallHeartbeat& operator=(const CallHeartbeat&) = delete;

    const QString& sessionId() const { return m_sessionId; }

private:
    void run();

    const QString m_sessionId;
    const int m_intervalMs;
    const Beat m_beat;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::unique_ptr<corvanel::SerialQueue> m_queue;
};

} // namespace callservice
