#include "platform/Dispatch.h"

#include "platform/Clock.h"

#include "TsanHandoff.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cerrno>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace corvanel {

namespace {

// One token per hand-off path, as Qt takes one lock per receiving queue.
char g_mainHandoff;
char g_poolHandoff;

// The callable handed to Qt. Its release comes when Qt moves it into the object it posts, so
// even that move is ordered; on the receiving thread it acquires before any member is read.
// Qt may destroy it on the sending thread once the task has run: that order is marked too.
template <char* Token>
struct Handoff {
    explicit Handoff(Dispatch::Task t) : task(std::move(t)) {}
    Handoff(Handoff&& other) noexcept : task(std::move(other.task)) { tsan::release(Token); }
    Handoff(const Handoff& other) : task(other.task) { tsan::release(Token); }
    Handoff& operator=(const Handoff&) = delete;
    Handoff& operator=(Handoff&&) = delete;
    ~Handoff() { tsan::acquire(Token); }

    void operator()()
    {
        tsan::acquire(Token);
        task();
        tsan::release(Token);
    }

    Dispatch::Task task;
};

// The pool is waited for among the application's clean-up routines, while events still flow:
// a task still running then may hand work to a queue thread (a query, a database closing on its
// last reference) and wait for it, so waited for any later the program would never end.
std::atomic<bool> g_poolWaitRegistered { false };

// The pools are never destroyed: a destroyed pool waits for its threads, and a worker caught in
// a call the system never finishes (a read on a file system that stopped answering, a decoder
// reading a pipe) would then keep the ended program alive.
QThreadPool* makePool(const QString& name, int threads)
{
    auto* made = new QThreadPool;
    made->setObjectName(name);
    made->setMaxThreadCount(threads);
    return made;
}

QThreadPool& workers()
{
    static QThreadPool* pool = makePool(QStringLiteral("corvanel-workers"), QThread::idealThreadCount());
    return *pool;
}

// Niceness cannot be raised back without privileges, so the picture threads are a pool apart
// rather than workers lowered for a while.
QThreadPool& pictureWorkers()
{
    static QThreadPool* pool = makePool(QStringLiteral("corvanel-pictures"), QThread::idealThreadCount());
    return *pool;
}

// Reading is bound by the disk: a few at once, whatever the number of cores.
QThreadPool& fileWorkers()
{
    static QThreadPool* pool = makePool(QStringLiteral("corvanel-files"), 4);
    return *pool;
}

std::atomic<bool> g_filesStopping { false };
// How long the program's end waits for the pools in all: file reads see at their next step
// that they must stop, and stored work and decodes take well under a second as a rule.
constexpr int kPoolsStopWaitMs = 3000;

// The niceness of the thread that first asked for picture work (the GUI thread, as a rule).
std::atomic<int> g_pictureNiceness { 0 };

void lowerThisThread()
{
    thread_local bool lowered = false;
    if (lowered) {
        return;
    }
    lowered = true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(g_pictureNiceness.load() + 10, 19));
}

struct EndState {
    std::mutex lock;
    std::vector<Dispatch::Task> hooks;
    std::optional<QDeadlineTimer> endBy;
};

// Never destroyed: workers may still ask for it while the ended program's exit handlers run.
EndState& endState()
{
    static auto* state = new EndState;
    return *state;
}

void finishPoolWork()
{
    g_poolWaitRegistered.store(false);
    g_filesStopping.store(true);
    std::vector<Dispatch::Task> hooks;
    QDeadlineTimer deadline(kPoolsStopWaitMs);
    {
        EndState& end = endState();
        const std::lock_guard guard(end.lock);
        hooks = end.hooks;
        if (end.endBy) {
            deadline = *std::exchange(end.endBy, std::nullopt);
        }
    }
    for (const Dispatch::Task& hook : hooks) {
        hook();
    }
    workers().waitForDone(int(deadline.remainingTime()));
    pictureWorkers().waitForDone(int(deadline.remainingTime()));
    fileWorkers().waitForDone(int(deadline.remainingTime()));
}

void registerPoolWait()
{
    if (!g_poolWaitRegistered.exchange(true)) {
        g_filesStopping.store(false); // a new application object after an ended one
        qAddPostRoutine(finishPoolWork);
    }
}

} // namespace

void Dispatch::main(Task task)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) {
        return; // no main loop to run it: nothing sensible to do
    }
    // Events posted to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(app, Handoff<&g_mainHandoff>(std::move(task)), Qt::QueuedConnection);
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

void Dispatch::main(QPointer<QObject> context, Task task)
{
    if (!task || !context) {
        return;
    }
    main([context = std::move(context), task = std::move(task)] {
        if (context) {
            task();
        }
    });
}

void Dispatch::after(int ms, QPointer<QObject> context, Task task)
{
    if (!task || !context) {
        return;
    }
    after(ms, [context = std::move(context), task = std::move(task)] {
        if (context) {
            task();
        }
    });
}

void Dispatch::global(Task task)
{
    if (!task) {
        return;
    }
    registerPoolWait();
    workers().start(Handoff<&g_poolHandoff>(std::move(task)));
}

bool Dispatch::waitForGlobal(int ms)
{
    const QDeadlineTimer deadline(ms);
    return workers().waitForDone(int(deadline.remainingTime()))
        && pictureWorkers().waitForDone(int(deadline.remainingTime()))
        && fileWorkers().waitForDone(int(deadline.remainingTime()));
}

void Dispatch::files(Task task)
{
    if (!task) {
        return;
    }
    registerPoolWait();
    fileWorkers().start(Handoff<&g_poolHandoff>(std::move(task)));
}

bool Dispatch::filesStopping()
{
    return stopping();
}

bool Dispatch::stopping()
{
    return g_filesStopping.load();
}

void Dispatch::whenStopping(Task hook)
{
    if (!hook) {
        return;
    }
    EndState& end = endState();
    const std::lock_guard guard(end.lock);
    end.hooks.push_back(std::move(hook));
}

void Dispatch::endBy(const QDeadlineTimer& deadline)
{
    EndState& end = endState();
    const std::lock_guard guard(end.lock);
    end.endBy = end.endBy ? std::min(*end.endBy, deadline) : deadline;
}

void Dispatch::pictures(Task task)
{
    if (!task) {
        return;
    }
    registerPoolWait();
    static const bool measured = [] {
        errno = 0;
        const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        g_pictureNiceness.store(errno == 0 ? own : 0);
        return true;
    }();
    Q_UNUSED(measured);
    pictureWorkers().start(Handoff<&g_poolHandoff>([task = std::move(task)] {
        lowerThisThread();
        task();
    }));
}

bool Dispatch::isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace corvanel
