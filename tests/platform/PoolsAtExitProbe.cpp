// Ends its main while a task of one worker pool is caught in a read that never returns (a pipe
// nobody writes to), as a decode or a file read on a file system that stopped answering would
// be. Prints "blocked" once that task is in its read; for the file pool another reader reads
// in steps and prints "stopped" once it has seen the program end. A program that hangs
// instead is the fault.
//
//   pools_at_exit_probe <folder> files|pictures|general

#include <platform/Dispatch.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pools_at_exit_probe <folder> files|pictures|general\n");
        return 2;
    }
    const QByteArray pipe = QFile::encodeName(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/pipe"));
    if (::mkfifo(pipe.constData(), 0600) != 0) {
        return 3;
    }
    // Open for reading and writing, so that the open returns and the read waits for ever.
    const int stuck = ::open(pipe.constData(), O_RDWR);
    if (stuck < 0) {
        return 4;
    }
    static std::atomic<bool> reading { false };
    const corvanel::Dispatch::Task forEver = [stuck] {
        reading.store(true);
        char byte = 0;
        [[maybe_unused]] const ssize_t never = ::read(stuck, &byte, 1);
    };
    const char* pool = argv[2];
    if (std::strcmp(pool, "files") == 0) {
        corvanel::Dispatch::files(forEver);
        corvanel::Dispatch::files([] {
            while (!corvanel::Dispatch::filesStopping()) {
                QThread::msleep(1);
            }
            std::printf("stopped\n");
            std::fflush(stdout);
        });
    } else if (std::strcmp(pool, "pictures") == 0) {
        corvanel::Dispatch::pictures(forEver);
    } else if (std::strcmp(pool, "general") == 0) {
        corvanel::Dispatch::global(forEver);
    } else {
        return 2;
    }
    while (!reading.load()) {
        QThread::msleep(1);
    }
    std::printf("blocked\n");
    std::fflush(stdout);
    return 0;
}
