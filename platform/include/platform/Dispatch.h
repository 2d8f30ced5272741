#pragma once

#include "corvanel_platform_export.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <functional>

namespace corvanel {

// Hand work to the main thread's event loop or to the program's worker pool.
// Durations given to after() are rule durations: they pass through Clock::scaled().
class CORVANEL_PLATFORM_EXPORT Dispatch {
public:
    using Task = std::function<void()>;

    // Queued to the main thread, always after the caller returns (even on the main thread).
    static void main(Task task);
    // Runs on the main thread after `ms` milliseconds of rule time.
    static void after(int ms, Task task);
    // The same, dropped when `context` is gone by the time the task would run. Make the guard
    // where the context is known to live (on its own thread), and pass the guard to workers:
    // `Dispatch::main(QPointer(this), ...)` from a worker that captured a raw pointer is too late.
    static void main(QPointer<QObject> context, Task task);
    static void after(int ms, QPointer<QObject> context, Task task);
    // Runs on the program's worker pool: one thread per usable core, and not Qt's global pool.
    // Qt's raster engine fills and scales in parallel on its global pool while the GUI thread
    // waits, so a decode of a second there would hold a repaint up that long.
    static void global(Task task);
    // Waits until the worker pools have run every task handed to them; false when `ms` ran out.
    static bool waitForGlobal(int ms);
    // Runs on a pool of its own for pictures (decoding, scaling, encoding): its threads run ten
    // below the niceness of the thread that made them, so that beside photos being decoded on
    // every core a repaint gets a core at once.
    static void pictures(Task task);
    // Runs on a pool of its own for reading the files a user sends (checking, hashing, reading
    // what goes up), so that a slow disk or a large file never holds the worker pool, which
    // stores messages and opens chats. Its tasks read in steps and stop between two steps once
    // filesStopping() answers true: from the program's end on, which waits for them only a
    // moment (a read the system never finishes does not keep the program alive).
    static void files(Task task);
    static bool filesStopping();

    // The program's end has begun (its application object is going): what waits for its turn
    // gives up, and work that runs in steps stops at its next one.
    static bool stopping();
    // `hook` runs on the ending thread as the end begins, before the pools are waited for: it
    // wakes what waits on a lock of its own so that it sees stopping(). Hooks stay for later
    // application objects of the same process.
    static void whenStopping(Task hook);
    // The moment by which the program must have ended, set where a quit starts: the pools are
    // waited for until then only (by default a few seconds from the start of the end). A quit
    // promises an end within its seconds whoever waits for what, so the steps share one clock.
    static void endBy(const QDeadlineTimer& deadline);

    static bool isMainThread();
};

} // namespace corvanel
