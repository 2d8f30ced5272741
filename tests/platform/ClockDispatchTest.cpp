#include <platform/Clock.h>
#include <platform/Dispatch.h>

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace corvanel;

namespace {

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::reset(); }
};

} // namespace

TEST_F(ClockTest, ScaledDurationsNeverDropBelowOneMillisecond)
{
    Clock::setTimeScale(0.001);
    EXPECT_EQ(Clock::scaled(50000), 50);
    EXPECT_EQ(Clock::scaled(10), 1);
    EXPECT_EQ(Clock::scaled(0), 0);
    Clock::setTimeScale(0); // nonsense scales fall back to real time
    EXPECT_EQ(Clock::scaled(1500), 1500);
}

TEST_F(ClockTest, AdvanceMovesEveryReadingAndResetUndoesIt)
{
    const qint64 before = Clock::nowMsecsSinceEpoch();
    Clock::advance(3600 * 1000);
    EXPECT_GE(Clock::nowMsecsSinceEpoch() - before, 3600 * 1000);
    EXPECT_GE(Clock::now().toMSecsSinceEpoch() - before, 3600 * 1000);
    EXPECT_GE(Clock::nowSeconds() - before / 1000.0, 3599.0);
    Clock::reset();
    EXPECT_LT(Clock::nowMsecsSinceEpoch() - before, 60 * 1000);
}

TEST_F(ClockTest, TimeScaleShortensDispatchAfter)
{
    Clock::setTimeScale(0.001); // a 60 s rule wait becomes 60 ms
    std::atomic<bool> fired{false};
    bool onMain = false;
    QElapsedTimer elapsed;
    elapsed.start();
    Dispatch::after(60000, [&] {
        onMain = Dispatch::isMainThread();
        fired = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return fired.load(); }, 5000));
    EXPECT_TRUE(onMain);
    EXPECT_GE(elapsed.elapsed(), 55);
}

TEST_F(ClockTest, DispatchAfterFromAWorkerStillRunsOnMain)
{
    Clock::setTimeScale(0.01);
    std::atomic<bool> fired{false};
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        Dispatch::after(1000, [&] {
            onMain = Dispatch::isMainThread();
            fired = true;
        });
    });
    worker.join();
    ASSERT_TRUE(test::waitUntil([&] { return fired.load(); }, 5000));
    EXPECT_TRUE(onMain);
}

TEST_F(ClockTest, LocalTimeNamesTheZoneOnceAndKeepsItsOffsets)
{
    // The C library compares TZ instead of looking at the zone file on every conversion; the
    // local offsets stay those of the system zone.
    EXPECT_TRUE(qEnvironmentVariableIsSet("TZ"));
    const QTimeZone system = QTimeZone::systemTimeZone();
    for (const qint64 seconds : { 0LL, 1700000000LL, 1720000000LL }) {
        const QDateTime instant = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        EXPECT_EQ(instant.toLocalTime().offsetFromUtc(), system.offsetFromUtc(instant)) << seconds;
    }
}

TEST(DispatchTest, MainRunsLaterOnTheMainThreadInCallOrder)
{
    std::vector<int> seen;
    for (int i = 0; i < 20; ++i) {
        Dispatch::main([&seen, i] { seen.push_back(i); });
    }
    EXPECT_TRUE(seen.empty()) << "main() must not run the task before the caller returns";
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 20; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(seen[i], i);
    }
}

TEST(DispatchTest, GlobalRunsOffTheMainThread)
{
    std::atomic<int> done{0};
    std::atomic<int> onMain{0};
    for (int i = 0; i < 8; ++i) {
        Dispatch::global([&] {
            if (Dispatch::isMainThread()) {
                ++onMain;
            }
            ++done;
        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return done.load() == 8; }));
    EXPECT_EQ(onMain.load(), 0);
}

// Picture work runs ten below the caller's niceness (as far as 19 goes), on threads of its
// own: the general workers keep the caller's niceness, so an import there is not slowed.
TEST(DispatchTest, PictureWorkRunsBelowTheCallerAndTheWorkersDoNot)
{
    const auto niceness = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int own = niceness();
    std::atomic<int> done { 0 };
    std::mutex lock;
    std::vector<int> pictures;
    std::vector<int> workers;
    for (int i = 0; i < 8; ++i) {
        Dispatch::pictures([&] {
            const int seen = niceness();
            std::lock_guard guard(lock);
            pictures.push_back(Dispatch::isMainThread() ? -100 : seen);
            ++done;
        });
        Dispatch::global([&] {
            const int seen = niceness();
            std::lock_guard guard(lock);
            workers.push_back(seen);
            ++done;
        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return done.load() == 16; }));
    ASSERT_TRUE(Dispatch::waitForGlobal(10000));
    EXPECT_EQ(pictures, std::vector<int>(8, std::min(own + 10, 19)));
    EXPECT_EQ(workers, std::vector<int>(8, own));
}

TEST(DispatchTest, TasksTiedToAContextAreDroppedOnceItIsGone)
{
    auto alive = std::make_unique<QObject>();
    auto doomed = std::make_unique<QObject>();
    std::vector<QString> ran;
    // Guards made here on the main thread, handed to a worker as the contract asks.
    QPointer<QObject> aliveGuard(alive.get());
    QPointer<QObject> doomedGuard(doomed.get());
    std::thread worker([&] {
        Dispatch::main(aliveGuard, [&] { ran.push_back(QStringLiteral("alive")); });
        Dispatch::main(doomedGuard, [&] { ran.push_back(QStringLiteral("doomed")); });
        Dispatch::after(1, aliveGuard, [&] { ran.push_back(QStringLiteral("alive-later")); });
        Dispatch::after(1, doomedGuard, [&] { ran.push_back(QStringLiteral("doomed-later")); });
    });
    worker.join();
    doomed.reset();
    ASSERT_TRUE(test::waitUntil([&] { return ran.size() == 2; }));
    bool marker = false;
    Dispatch::after(5, [&] { marker = true; });
    ASSERT_TRUE(test::waitUntil([&] { return marker; }));
    EXPECT_EQ(ran, (std::vector<QString> {"alive", "alive-later"}));
}

namespace {

// How a probe program ended: it is killed when it has not ended within the patience.
struct ProbeEnd {
    bool ended = false;
    qint64 elapsedMs = 0;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray out;
    QString err;
};

ProbeEnd runProbe(const QString& program, const QStringList& arguments)
{
    ProbeEnd end;
    QElapsedTimer clock;
    clock.start();
    QProcess probe;
    probe.start(program, arguments);
    if (!probe.waitForStarted(test::kPatienceMs)) {
        return end;
    }
    end.ended = probe.waitForFinished(test::kPatienceMs);
    end.elapsedMs = clock.elapsed();
    if (!end.ended) {
        probe.kill();
        probe.waitForFinished();
    }
    end.status = probe.exitStatus();
    end.code = probe.exitCode();
    end.out = probe.readAllStandardOutput().trimmed();
    end.err = QString::fromLocal8Bit(probe.readAllStandardError());
    return end;
}

} // namespace

// A client that quits during a directory read: the read still reaches its database and the
// program ends, instead of waiting for ever on a queue the closing application no longer wakes.
TEST(DispatchTest, AProgramEndsAfterItsPoolWorkHasUsedItsQueue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProbeEnd end = runProbe(QStringLiteral(POOL_AT_EXIT_PROBE), { dir.filePath(QStringLiteral("probe.db")) });
    ASSERT_TRUE(end.ended) << "the program hung at exit";
    EXPECT_EQ(end.status, QProcess::NormalExit);
    EXPECT_EQ(end.code, 0) << qPrintable(end.err);
    EXPECT_EQ(end.out, QByteArray("read"));
}

// A quit while a worker is caught in a call the system never finishes (a file read on a file
// system that stopped answering, a decode reading a pipe): the program ends within seconds
// whichever pool the worker belongs to. File readers that read in steps stop at their next one.
struct PoolAtExitCase {
    const char* pool;
    QByteArray out;
};

void PrintTo(const PoolAtExitCase& c, std::ostream* os)
{
    *os << c.pool;
}

class PoolsAtExitTest : public ::testing::TestWithParam<PoolAtExitCase> { };

TEST_P(PoolsAtExitTest, AProgramEndsWithinSecondsWhateverItsWorkersDo)
{
    const PoolAtExitCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProbeEnd end = runProbe(QStringLiteral(POOLS_AT_EXIT_PROBE), { dir.path(), QString::fromLatin1(c.pool) });
    ASSERT_TRUE(end.ended) << "the program hung at exit";
    EXPECT_LT(end.elapsedMs, 8000) << "the program's end waits for its workers only a moment";
    EXPECT_EQ(end.status, QProcess::NormalExit);
    EXPECT_EQ(end.code, 0) << qPrintable(end.err);
    EXPECT_EQ(end.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(DispatchTest, PoolsAtExitTest,
    ::testing::Values(PoolAtExitCase { "files", "blocked\nstopped" }, PoolAtExitCase { "pictures", "blocked" },
        PoolAtExitCase { "general", "blocked" }),
    [](const auto& info) { return std::string(info.param.pool); });
