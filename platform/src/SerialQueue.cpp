#include "platform/SerialQueue.h"

#include "platform/Logger.h"

#include "TsanHandoff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <deque>
#include <exception>
#include <future>
#include <mutex>

namespace corvanel {

namespace {

thread_local SerialQueue* t_currentQueue = nullptr;

QEvent::Type wakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

// The worker thread runs a Qt event loop, so objects, timers and queued connections work on
// the queue too; tasks themselves sit in our own FIFO and only a wake-up event goes through
// Qt. That keeps tasks serial even when a task spins a nested event loop.
struct SerialQueue::Private {
    class Worker : public QObject {
    public:
        explicit Worker(Private* d) : d(d) {}
        bool event(QEvent* e) override
        {
            tsan::acquire(d); // the wake-up came through Qt's event queue
            if (e->type() == wakeEventType()) {
                d->drain();
                return true;
            }
            return QObject::event(e);
        }

    private:
        Private* d;
    };

    class Thread : public QThread {
    public:
        explicit Thread(Private* d) : d(d) {}

    protected:
        void run() override
        {
            t_currentQueue = d->q;
            exec();
            // quit() ends the loop; whatever was queued before or meanwhile still runs.
            d->drain();
            t_currentQueue = nullptr;
            tsan::release(d); // QThread::wait() orders the destructor after this
        }

    private:
        Private* d;
    };

    SerialQueue* q;
    QString name;
    std::mutex mutex;
    std::deque<Task> tasks;
    bool draining = false; // worker thread only
    Worker worker{this};
    Thread thread{this};

    void drain()
    {
        if (draining) {
            return; // a nested event loop inside a task: the outer drain goes on afterwards
        }
        draining = true;
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty()) {
                    break;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            try {
                task();
            } catch (const std::exception& e) {
                logError(QStringLiteral("Task on queue %1 threw: %2").arg(name, QString::fromUtf8(e.what())));
            } catch (...) {
                logError(QStringLiteral("Task on queue %1 threw an unknown exception").arg(name));
            }
        }
        draining = false;
    }
};

SerialQueue::SerialQueue(const QString& name)
    : d(std::make_unique<Private>())
{
    d->q = this;
    d->name = name;
    d->thread.setObjectName(name); // also the system thread name, seen in debuggers
    d->worker.moveToThread(&d->thread);
    d->thread.start();
}

SerialQueue::~SerialQueue()
{
    Q_ASSERT_X(!isCurrent(), "SerialQueue", "a queue cannot be destroyed from its own worker");
    d->thread.quit();
    d->thread.wait();
    tsan::acquire(d.get());
}

const QString& SerialQueue::name() const
{
    return d->name;
}

void SerialQueue::async(Task task)
{
    if (!task) {
        return;
    }
    {
        std::lock_guard lock(d->mutex);
        d->tasks.push_back(std::move(task));
    }
    auto* wake = new QEvent(wakeEventType());
    tsan::release(d.get());
    QCoreApplication::postEvent(&d->worker, wake);
}

void SerialQueue::sync(const Task& task)
{
    if (!task) {
        return;
    }
    if (isCurrent()) {
        task(); // waiting for ourselves would never end
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    async([&task, &done] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get(); // rethrows what the task threw
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == this;
}

SerialQueue* SerialQueue::current()
{
    return t_currentQueue;
}

} // namespace corvanel
