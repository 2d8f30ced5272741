// What the benchmark programs share: timing, the process's memory and CPU, the main thread's
// event loop while work runs elsewhere, and main() itself (a temporary home for the store and
// the settings, the benchmarks run, then torn down).
#pragma once

#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

inline double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The value at rank p (0..1) of the sorted values, rounded to the nearest rank; 0 when empty.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values.at(at);
}

// A field of /proc/self/status in MiB: "VmRSS:" (resident now) or "VmHWM:" (the peak).
inline double statusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// Starts the process's peak ("VmHWM:") again from what is resident now, after handing freed
// heap back, and answers what is resident ("VmRSS:", MiB): the base a later peak is read against.
inline double restartPeak()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
        refs.close();
    }
    return statusMiB("VmRSS:");
}

// Heap bytes in use, in KiB (resident size hides what the allocator keeps for reuse).
inline double heapKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1024.0;
}

inline double heapMiB()
{
    return heapKiB() / 1024.0;
}

// CPU time of the whole process (every thread, user and system), in milliseconds.
inline double cpuMillis()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0
        + (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
}

// The main thread's loop as the program runs it until `done`: asleep until something arrives,
// never spinning (a spinning loop takes a core from the threads measured and counts as their
// CPU). False when `timeoutMs` (if positive) ran out first.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 0)
{
    const QDeadlineTimer deadline = timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    QTimer tick; // wakes the loop now and then, so the deadline is seen
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The calling thread's CPU time, in milliseconds.
inline double threadCpuMs()
{
    timespec cpu {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return double(cpu.tv_sec) * 1000.0 + double(cpu.tv_nsec) / 1e6;
}

// Ticks every millisecond on the GUI thread and keeps when each tick came, with the GUI
// thread's own CPU time by then: a gap the thread spent working is its own work, one it spent
// without a core (or asleep on a lock) is not.
class GuiTicks {
public:
    GuiTicks()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { mark(); });
    }
    void start()
    {
        m_ticks.clear();
        m_cpu.clear();
        mark();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        mark(); // a stall at the very end counts too
    }
    struct Gap {
        double ms = 0;
        double cpuMs = 0; // the GUI thread's own CPU time in it
    };
    // The longest gap between ticks among those that end after `from` and start before `to`.
    Gap longestGap(Clock::time_point from, Clock::time_point to) const
    {
        Gap longest;
        for (std::size_t i = 1; i < m_ticks.size(); ++i) {
            const double ms = millis(m_ticks[i] - m_ticks[i - 1]);
            if (m_ticks[i] > from && m_ticks[i - 1] < to && ms > longest.ms) {
                longest = { ms, m_cpu[i] - m_cpu[i - 1] };
            }
        }
        return longest;
    }
    double longestGapMs(Clock::time_point from, Clock::time_point to) const { return longestGap(from, to).ms; }
    int gapsOver(double ms) const
    {
        int count = 0;
        for (std::size_t i = 1; i < m_ticks.size(); ++i) {
            count += millis(m_ticks[i] - m_ticks[i - 1]) > ms ? 1 : 0;
        }
        return count;
    }

private:
    void mark()
    {
        m_ticks.push_back(Clock::now());
        m_cpu.push_back(threadCpuMs());
    }

    QTimer m_timer;
    std::vector<Clock::time_point> m_ticks;
    std::vector<double> m_cpu;
};

struct MainOptions {
    // Standard paths and settings under a temporary folder removed at the end.
    bool temporaryHome = true;
    // After the application object and the home (its path given) exist, before the benchmarks;
    // false ends the program with 1.
    std::function<bool(const QString& home)> setUp;
    // Instead of the console's (the reporter stays the caller's).
    benchmark::BenchmarkReporter* reporter = nullptr;
    // After the benchmarks ran, before anything is torn down: lines of figures across them.
    std::function<void()> report;
    std::function<void()> tearDown;
};

// main() of a benchmark program. `App` is QCoreApplication or QApplication; a widget program
// draws on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
template<typename App> int runMain(int argc, char** argv, const MainOptions& options = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    App app(argc, argv);
    QTemporaryDir home;
    if (options.temporaryHome) {
        corvanel::StandardPaths::setTestRoot(home.path());
        corvanel::UserDefaults::reloadStandard();
    }
    if (options.setUp && !options.setUp(home.path())) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (options.reporter) {
        benchmark::RunSpecifiedBenchmarks(options.reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    if (options.report) {
        options.report();
    }
    benchmark::Shutdown();
    if (options.tearDown) {
        options.tearDown();
    }
    return 0;
}

} // namespace bench
