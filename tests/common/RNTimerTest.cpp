/*
 * Runs a repeating timer and checks that it calls back on the main thread and falls silent once it
 * is invalidated or its handle is dropped. Each test counts callbacks and first waits for a few of
 * them; the two stop tests then compare the count before and after a pause. The fixture shortens
 * time for the length of one test.
 */
#include <CLNCommon/RNTimer.h>

#include <platform/Clock.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

class RNTimerTest : public ::testing::Test {
protected:
    void SetUp() override { corvanel::Clock::setTimeScale(0.01); } // 1 s -> 10 ms
    void TearDown() override { corvanel::Clock::reset(); }
};

TEST_F(RNTimerTest, RepeatsOnTheMainThreadUntilInvalidated)
{
    int ticks = 0;
    bool offMain = false;
    auto timer = RNTimer::createTimer(1.0, [&] {
        ++ticks;
        offMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return ticks >= 3; }, 5000));
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    const int atStop = ticks;
    // The predicate cannot turn true, so this call just lets 100 ms pass, about ten scaled periods
    // in which a live timer would tick again.
    corvanel::test::staysFalse([] { return false; }, 100);
    EXPECT_EQ(ticks, atStop);
    EXPECT_FALSE(offMain);
}

TEST_F(RNTimerTest, DroppingTheLastHandleStopsIt)
{
    int ticks = 0;
    auto timer = RNTimer::createTimer(1.0, [&] { ++ticks; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return ticks >= 1; }, 5000));
    timer.reset();
    const int atDrop = ticks;
    corvanel::test::staysFalse([] { return false; }, 100);
    EXPECT_EQ(ticks, atDrop);
}

TEST_F(RNTimerTest, CreatedOnAnotherThreadRunsOnMain)
{
    std::atomic<int> ticks{0};
    std::atomic<bool> offMain{false};
    RNTimerPtr timer;
    std::thread worker([&] {
        timer = RNTimer::createTimer(1.0, [&] {
            ++ticks;
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                offMain = true;
            }
        });
    });
    // The worker assigns timer, so it has to be joined before this thread uses the handle.
    worker.join();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return ticks >= 2; }, 5000));
    EXPECT_FALSE(offMain.load());
    timer->invalidate();
}

} // namespace
