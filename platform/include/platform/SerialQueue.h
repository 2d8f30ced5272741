#pragma once

#include "corvanel_platform_export.h"

#include <QString>

#include <functional>
#include <memory>

namespace corvanel {

// One worker thread running tasks one at a time, in the order given.
// sync() from a task already running on this queue runs inline instead of deadlocking.
// The destructor runs what is queued, then joins the worker.
class CORVANEL_PLATFORM_EXPORT SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(const QString& name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const;

    void async(Task task);
    void sync(const Task& task);

    // True when the calling thread is this queue's worker.
    bool isCurrent() const;
    // The queue whose worker runs the calling thread, or nullptr.
    static SerialQueue* current();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace corvanel
