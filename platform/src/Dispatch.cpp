#include "platform/Dispatch.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace corvanel {

void Dispatch::main(Task task)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) {
        return; // no main loop to run it: nothing sensible to do
    }
    // Events posted to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void Dispatch::after(int ms, Task task)
{
    if (!task) {
        return;
    }
    if (isMainThread()) {
        QTimer::singleShot(Clock::scaled(ms), QCoreApplication::instance(), std::move(task));
        return;
    }
    // Timers belong to the thread that starts them: start this one on the main thread.
    main([ms, task = std::move(task)]() mutable {
        QTimer::singleShot(Clock::scaled(ms), QCoreApplication::instance(), std::move(task));
    });
}

void Dispatch::global(Task task)
{
    if (!task) {
        return;
    }
    QThreadPool::globalInstance()->start(std::move(task));
}

bool Dispatch::isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace corvanel
