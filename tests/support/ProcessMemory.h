#pragma once

// What this process holds in memory, from /proc/self, for tests that bound what a piece of work
// may cost.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <malloc.h>

#include <optional>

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

// How far `work` raised the peak resident above what was resident before it; nothing where the
// peak cannot be restarted (nothing can then be said).
template <typename Work>
std::optional<qint64> peakRise(Work&& work)
{
    const bool peakKnown = restartPeakResident();
    const qint64 resident = statusBytes("VmRSS:");
    work();
    return peakKnown ? std::optional<qint64>(statusBytes("VmHWM:") - resident) : std::nullopt;
}

} // namespace corvanel::test

// Runs the work (a callable, the last argument) and expects it to raise the peak resident by
// less than `limit` bytes. Where the peak cannot be restarted the test is skipped rather than
// passed: this returns from the test's body, so it stands in a TEST or a function returning void.
#define CORVANEL_EXPECT_PEAK_RISE_BELOW(limit, ...)                                              \
    do {                                                                                         \
        const std::optional<qint64> corvanelRise_ = ::corvanel::test::peakRise(__VA_ARGS__);     \
        if (!corvanelRise_) {                                                                    \
            GTEST_SKIP() << "the peak resident cannot be restarted (/proc/self/clear_refs)";     \
        }                                                                                        \
        EXPECT_LT(*corvanelRise_, (limit))                                                       \
            << "risen by " << *corvanelRise_ / 1024 / 1024 << " MiB";                            \
    } while (false)
