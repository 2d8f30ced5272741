// Ends its main while the file pool still reads: one reader that reads in steps, and one caught
// in a read that never returns (a pipe nobody writes to). Prints "stopped" once the stepping
// reader has seen the program end, and ends; a program that hangs instead is the fault.
//
//   files_at_exit_probe <folder>

#include <platform/Dispatch.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: files_at_exit_probe <folder>\n");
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
    corvanel::Dispatch::files([stuck] {
        char byte = 0;
        [[maybe_unused]] const ssize_t never = ::read(stuck, &byte, 1);
    });
    corvanel::Dispatch::files([] {
        while (!corvanel::Dispatch::filesStopping()) {
            QThread::msleep(1);
        }
        std::printf("stopped\n");
        std::fflush(stdout);
    });
    return 0;
}
