/*
 * Exercises SerialQueue from outside and from within its own tasks. The tests queue closures with
 * async and then call an empty sync, or let the queue go out of scope, as the barrier after which
 * plain locals written by the tasks can be read. Between them they check order, a single worker
 * thread, nested sync, exceptions and draining on destruction.
 */
#include <platform/SerialQueue.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace corvanel;

TEST(SerialQueueTest, RunsTasksOneAtATimeInOrderOnOneWorker)
{
    SerialQueue queue(QStringLiteral("_testQueue"));
    EXPECT_EQ(queue.name(), QStringLiteral("_testQueue"));

    constexpr int kProducers = 4;
    constexpr int kPerProducer = 200;
    // Needs no lock: the final sync comes after all the writes and before the test thread reads.
    std::vector<std::pair<int, int>> seen; // touched only on the queue
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::mutex threadsMutex;
    std::vector<QThread*> threads;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                queue.async([&, p, i] {
                    // fetch_add returns the count before this task, so anything but 0 means
                    // another task was still between here and the fetch_sub.
                    if (running.fetch_add(1) != 0) {
                        ++overlaps;
                    }
                    seen.emplace_back(p, i);
                    {
                        std::lock_guard lock(threadsMutex);
                        // Adds an entry only when the thread differs from the last one, so a
                        // single entry at the end means one worker ran all 800 tasks.
                        if (threads.empty() || threads.back() != QThread::currentThread()) {
                            threads.push_back(QThread::currentThread());
                        }
                    }
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    queue.sync([] {}); // everything queued before has run

    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(seen.size(), size_t(kProducers * kPerProducer));
    std::vector<int> next(kProducers, 0);
    for (const auto& [p, i] : seen) {
        // Producers may interleave freely; only each one's own numbers must come as 0, 1, 2 and so
        // on.
        ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
        ++next[p];
    }
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads.front(), QThread::currentThread());
}

TEST(SerialQueueTest, SyncFromItsOwnQueueRunsInline)
{
    SerialQueue queue(QStringLiteral("_inlineQueue"));
    std::vector<QString> steps;
    std::atomic<bool> done{false};
    queue.async([&] {
        EXPECT_TRUE(queue.isCurrent());
        EXPECT_EQ(SerialQueue::current(), &queue);
        steps.push_back(QStringLiteral("outer"));
        // Queued instead of run inline, this would wait for the task it is called from and never
        // return.
        queue.sync([&] { steps.push_back(QStringLiteral("inner")); });
        steps.push_back(QStringLiteral("after"));
        done = true;
    });
    queue.async([&] { steps.push_back(QStringLiteral("next task")); });
    queue.sync([] {});
    ASSERT_TRUE(done.load());
    EXPECT_EQ(steps, (std::vector<QString>{"outer", "inner", "after", "next task"}));
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(SerialQueue::current(), nullptr);
}

TEST(SerialQueueTest, SyncFromAnotherThreadWaitsForEarlierWorkAndRethrows)
{
    SerialQueue queue(QStringLiteral("_syncQueue"));
    std::atomic<int> counter{0};
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) {
            queue.async([&] { ++counter; });
        }
        // Stays -1 if the closure has not run by the time sync returns.
        int seen = -1;
        queue.sync([&] { seen = counter.load(); });
        EXPECT_EQ(seen, 50);
    });
    other.join();

    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // A throwing task does not stop the queue.
    queue.async([] { throw std::runtime_error("async boom"); });
    int after = 0;
    queue.sync([&] { after = 1; });
    EXPECT_EQ(after, 1);
}

TEST(SerialQueueTest, DestructorRunsWhatIsQueuedThenJoins)
{
    std::atomic<int> ran{0};
    {
        // Declared before the queue, so it is destroyed after it.
        std::promise<void> gate;
        SerialQueue queue(QStringLiteral("_drainQueue"));
        // Hold the worker until all is queued, so the destructor meets a full queue.
        queue.async([&, released = gate.get_future().share()] { released.wait(); ++ran; });
        for (int i = 0; i < 100; ++i) {
            queue.async([&] { ++ran; });
        }
        // Must come before the scope closes: the first task waits on the gate, and the destructor
        // waits for that task.
        gate.set_value();
    }
    // The gated task and the 100 after it.
    EXPECT_EQ(ran.load(), 101);
}
