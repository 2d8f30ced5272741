/*
 * Gathers routed messages in lists behind one mutex, so a test can read them while other threads
 * still deliver. The readers return copies, which later deliveries do not change.
 */
#pragma once

#include <CLNMessage/CLNIncomingRouter.h>
#include <platform/SerialQueue.h>

#include <QStringList>
#include <QVariantList>

#include <mutex>

// Stands in for the message router: records every object handed over, with the queue it came
// on and the enter/leave order of the calls.
class RecordingRouter : public CLNIncomingRouter {
public:
    void processSingleDictMsg(const QVariant& object) override
    {
        const QString markId = object.toMap().value(QStringLiteral("markId")).toString();
        // Null when the caller is not on a serial queue; an empty name is then recorded, which
        // keeps m_queues and m_objects matched by index.
        const auto* queue = corvanel::SerialQueue::current();
        std::lock_guard lock(m_mutex);
        m_events.append(QStringLiteral("enter ") + markId);
        m_objects.append(object);
        m_queues.append(queue ? queue->name() : QString());
        m_events.append(QStringLiteral("leave ") + markId);
    }

    QVariantList objects() const
    {
        std::lock_guard lock(m_mutex);
        return m_objects;
    }
    QStringList markIds() const
    {
        QStringList out;
        // objects() takes the lock itself. Holding m_mutex here as well would deadlock, as
        // std::mutex is not recursive.
        for (const QVariant& object : objects()) {
            out.append(object.toMap().value(QStringLiteral("markId")).toString());
        }
        return out;
    }
    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    QStringList queues() const
    {
        std::lock_guard lock(m_mutex);
        return m_queues;
    }
    int count() const { return int(objects().size()); }

private:
    mutable std::mutex m_mutex;
    QVariantList m_objects;
    QStringList m_events;
    QStringList m_queues;
};
