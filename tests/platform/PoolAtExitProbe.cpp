// Ends its main while work handed to the pool still has a database to read and close, as a
// client does when it quits during a directory read. Prints "read" once that work has read
// the database, and ends; a program that hangs instead is the fault.
//
//   pool_at_exit_probe <database file>

#include <platform/DbQueue.h>
#include <platform/Dispatch.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

std::atomic<bool> g_closing { false };

void markClosing()
{
    g_closing.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pool_at_exit_probe <database file>\n");
        return 2;
    }
    std::shared_ptr<corvanel::DbQueue> queue(corvanel::DbQueue::open(QString::fromLocal8Bit(argv[1]), QStringLiteral("probe.db")));
    if (!queue) {
        return 3;
    }
    corvanel::Dispatch::global([queue]() mutable {
        while (!g_closing.load()) {
            QThread::msleep(1);
        }
        // Read once the application object is going, or has gone as far as it will go while
        // pool work is still waited for.
        QElapsedTimer waited;
        waited.start();
        while (QCoreApplication::instance() && waited.elapsed() < 1000) {
            QThread::msleep(1);
        }
        if (queue->inDatabase([](corvanel::Database& db) { db.exec("SELECT 1"); }).ok()) {
            std::printf("read\n");
            std::fflush(stdout);
        }
        queue.reset(); // the last reference: the database closes here, on the pool
    });
    queue.reset();
    // Runs before the pool's own clean-up routine, registered earlier.
    qAddPostRoutine(markClosing);
    return 0;
}
