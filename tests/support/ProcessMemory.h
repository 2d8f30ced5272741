#pragma once

// What this process holds in memory, from /proc/self, for tests that bound what a piece of work
// may cost.

#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace corvanel::test {

// A field of /proc/self/status in bytes: "VmRSS:" (resident now) or "VmHWM:" (the peak); 0
// where it cannot be read.
inline qint64 statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

// Starts the peak ("VmHWM:") again from what is resident now, after handing freed heap back.
// False where the kernel does not let it be reset: a later peak then means nothing.
inline bool restartPeakResident()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// How far `work` raised the peak resident above what was resident before it; -1 where the
// peak cannot be restarted (nothing can then be said).
template <typename Work>
qint64 peakRise(Work&& work)
{
    const bool peakKnown = restartPeakResident();
    const qint64 resident = statusBytes("VmRSS:");
    work();
    return peakKnown ? statusBytes("VmHWM:") - resident : -1;
}

} // namespace corvanel::test
