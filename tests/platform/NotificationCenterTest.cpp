/*
 * Exercises the ways a NotificationCenter hands out a post. Callbacks from addObserver() run on
 * the posting thread before post() returns; those from observe() run on the thread of their
 * context object, queued there when the post comes from another thread; postOnMain() leaves the
 * whole post to the main event loop. Checks of deferred delivery on the main thread therefore wait
 * in test::waitUntil(), and some queue a marker last to know that earlier work has had its turn.
 * Threaded tests join their workers before reading final counts.
 */
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include "TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvanel;

namespace {

const QString kName = QStringLiteral("MCTestNotification");

} // namespace

TEST(NotificationCenterTest, ObserversRunOnThePostingThreadWithTheUserInfo)
{
    NotificationCenter center;
    // Written on the posting thread and read here only after join(), which orders the accesses, so
    // no lock is needed.
    QVariantMap received;
    Qt::HANDLE observerThread = nullptr;
    int otherCalls = 0;
    center.addObserver(kName, [&](const Notification& n) {
        received = n.userInfo;
        observerThread = QThread::currentThreadId();
    });
    center.addObserver(QStringLiteral("Other"), [&](const Notification&) { ++otherCalls; });

    Qt::HANDLE posterThread = nullptr;
    std::thread poster([&] {
        posterThread = QThread::currentThreadId();
        center.post(kName, {{"messageId", "m1"}, {"count", 3}});
    });
    poster.join();

    EXPECT_EQ(received.value("messageId").toString(), QStringLiteral("m1"));
    EXPECT_EQ(received.value("count").toInt(), 3);
    EXPECT_EQ(observerThread, posterThread);
    EXPECT_EQ(otherCalls, 0);
}

TEST(NotificationCenterTest, RemovalDuringAPostTakesEffectAtOnce)
{
    NotificationCenter center;
    std::vector<QString> calls;
    // Captured by reference, because a callback's own token is known only once addObserver() has
    // returned.
    NotificationCenter::Token self = 0;
    NotificationCenter::Token victim = 0;

    self = center.addObserver(kName, [&](const Notification&) {
        calls.push_back(QStringLiteral("self"));
        center.removeObserver(self);
    });
    center.addObserver(kName, [&](const Notification&) {
        calls.push_back(QStringLiteral("killer"));
        center.removeObserver(victim);
    });
    // Registered after the observer that removes it, so the removal comes before its turn within
    // the same post.
    victim = center.addObserver(kName, [&](const Notification&) { calls.push_back(QStringLiteral("victim")); });
    // An observer added during a post is not called by that post.
    center.addObserver(kName, [&](const Notification&) {
        calls.push_back(QStringLiteral("adder"));
        center.addObserver(kName, [&](const Notification&) { calls.push_back(QStringLiteral("late")); });
    });

    center.post(kName);
    EXPECT_EQ(calls, (std::vector<QString>{"self", "killer", "adder"}));
    calls.clear();
    // The first post removed "self" and "victim" and added one "late". This one adds a second
    // "late", which again has to wait for the next post, so the name appears once.
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<QString>{"killer", "adder", "late"}));
}

TEST(NotificationCenterTest, ContextObserversGoWithTheirContext)
{
    NotificationCenter center;
    int a = 0;
    int b = 0;
    int kept = 0;
    auto context = std::make_unique<QObject>();
    QObject other;
    center.addObserver(kName, [&](const Notification&) { ++a; }, context.get());
    center.addObserver(QStringLiteral("Second"), [&](const Notification&) { ++b; }, context.get());
    center.addObserver(kName, [&](const Notification&) { ++kept; }, &other);

    // Both context and name must match: the kName observer of the same context stays and is
    // counted below.
    center.removeObservers(context.get(), QStringLiteral("Second"));
    center.post(QStringLiteral("Second"));
    EXPECT_EQ(b, 0);

    center.post(kName);
    EXPECT_EQ(a, 1);
    context.reset(); // destroyed: its observer must not run again
    center.post(kName);
    EXPECT_EQ(a, 1);
    // Two posts under kName so far, and this context outlived both.
    EXPECT_EQ(kept, 2);

    // Without a name, the observers of the context go whatever they listen to.
    center.removeObservers(&other);
    center.post(kName);
    EXPECT_EQ(kept, 2);
}

TEST(NotificationCenterTest, ContextsDestroyedWhileAnotherThreadPostsAreAllRemoved)
{
    NotificationCenter center;
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread poster([&] {
        while (!stop.load()) {
            center.post(kName);
        }
    });
    // The context dies at the end of each round, possibly in the middle of a post. The callback
    // touches only the counter, which outlives it, so a call already under way does no harm.
    for (int round = 0; round < 300; ++round) {
        QObject context;
        center.addObserver(kName, [&calls](const Notification&) { ++calls; }, &context);
    }
    stop = true;
    poster.join();

    // With the poster joined nothing else can raise the counter. If even one of the 300 observers
    // had been left behind, this post would show it.
    const int before = calls.load();
    center.post(kName);
    EXPECT_EQ(calls.load(), before);
}

TEST(NotificationCenterTest, ConcurrentPostsAddsAndRemovalsStayConsistent)
{
    NotificationCenter center;
    std::atomic<int> permanentCalls{0};
    // Never removed, so it must be called exactly once for each post, however much the list
    // changes around it.
    center.addObserver(kName, [&](const Notification&) { ++permanentCalls; });

    constexpr int kPosters = 4;
    constexpr int kPosts = 500;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPosters; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kPosts; ++n) {
                center.post(kName);
            }
        });
    }
    // Churn: observers that remove themselves when called, and add/remove pairs.
    threads.emplace_back([&] {
        for (int n = 0; n < 2000 && !stop.load(); ++n) {
            // A poster may call the observer before its token has been stored, hence the atomic,
            // which then still reads 0. It is shared with the callback so that it outlives this
            // turn of the loop.
            auto token = std::make_shared<std::atomic<NotificationCenter::Token>>(0);
            token->store(center.addObserver(kName, [&center, token](const Notification&) {
                center.removeObserver(token->load());
            }));
        }
    });
    // This thread ends only when told to, so the flag must be set before it is joined.
    threads.emplace_back([&] {
        while (!stop.load()) {
            const auto t = center.addObserver(kName, [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    // The posters come first in the vector and are joined first, so this add/remove thread runs on
    // for as long as they post.
    for (int i = 0; i < kPosters; ++i) {
        threads[i].join();
    }
    stop = true;
    threads[kPosters].join();
    threads[kPosters + 1].join();

    // 4 posters times 500 posts: a skipped or doubled call during the churn would change the 2000.
    EXPECT_EQ(permanentCalls.load(), kPosters * kPosts);
}

TEST(NotificationCenterTest, PostOnMainKeepsCallOrderAndRunsOnMain)
{
    NotificationCenter center;
    std::vector<int> seen;
    bool allOnMain = true;
    center.addObserver(kName, [&](const Notification& n) {
        allOnMain = allOnMain && Dispatch::isMainThread();
        seen.push_back(n.userInfo.value("i").toInt());
    });

    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            center.postOnMain(kName, {{"i", i}});
        }
    });
    worker.join();
    // The main thread has not returned to its event loop yet, so all 100 posts must still be
    // waiting. The observer runs on this thread too, which is why the vector has no lock.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 100; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(seen[i], i);
    }
}

TEST(NotificationCenterTest, PostOnMainAfterTheCentreIsGoneDoesNothing)
{
    int calls = 0;
    {
        NotificationCenter center;
        center.addObserver(kName, [&](const Notification&) { ++calls; });
        // Posted from the main thread itself and still deferred; the centre is destroyed before
        // the event loop gets its turn.
        center.postOnMain(kName);
    }
    // Queued after the post, so once it is set the post has had its chance to run.
    bool marker = false;
    Dispatch::main([&] { marker = true; });
    ASSERT_TRUE(test::waitUntil([&] { return marker; }));
    EXPECT_EQ(calls, 0);
}

// ---- delivery on the context's thread ---------------------------------------------------------

namespace {

enum class Poster { SameThread, Worker };
enum class Before { Nothing, ContextDestroyed, ObserverRemoved };

struct ContextDeliveryCase {
    const char* name;
    Poster poster;
    Before before; // what happens between the post and the next turn of the event loop
    // Whether the observer has run by the time post() has returned.
    bool calledDuringPost;
    // Whether it has run by the end of the test, the call during the post included; a synchronous
    // delivery therefore has both flags true.
    bool calledAfterwards;
};

// Lets a failure show the name of the case instead of the bytes of the struct.
void PrintTo(const ContextDeliveryCase& c, std::ostream* os) { *os << c.name; }

class ContextDeliveryTest : public ::testing::TestWithParam<ContextDeliveryCase> {};

} // namespace

TEST_P(ContextDeliveryTest, ObserverRunsOnlyOnItsContextThreadAndOnlyWhileItLives)
{
    const ContextDeliveryCase& c = GetParam();
    NotificationCenter center;
    auto context = std::make_unique<QObject>();
    int calls = 0;
    bool wrongThread = false;
    QVariantMap received;
    const auto token = center.observe(kName, context.get(), [&](const Notification& n) {
        ++calls;
        wrongThread = wrongThread || !Dispatch::isMainThread();
        received = n.userInfo;
    });
    // 0 is what observe() returns when it registers nothing.
    ASSERT_NE(token, 0u);

    if (c.poster == Poster::SameThread) {
        center.post(kName, {{"i", 7}});
    } else {
        std::thread worker([&] { center.post(kName, {{"i", 7}}); });
        // Joining does not turn the event loop, so a call queued by the worker is still pending
        // when the count is checked.
        worker.join();
    }
    EXPECT_EQ(calls, c.calledDuringPost ? 1 : 0);

    if (c.before == Before::ContextDestroyed) {
        context.reset();
    } else if (c.before == Before::ObserverRemoved) {
        center.removeObserver(token);
    }
    // Anything queued to the main thread before this marker has run once the marker has.
    bool marker = false;
    Dispatch::main([&] { marker = true; });
    ASSERT_TRUE(test::waitUntil([&] { return marker; }));

    // At most one: a call made during the post must not be queued a second time.
    EXPECT_EQ(calls, c.calledAfterwards ? 1 : 0);
    EXPECT_FALSE(wrongThread);
    if (calls > 0) {
        EXPECT_EQ(received.value("i").toInt(), 7);
    }
}

// The names become part of the test names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ContextDeliveryTest,
    ::testing::Values(
        ContextDeliveryCase {"SameThreadIsSynchronous", Poster::SameThread, Before::Nothing, true, true},
        ContextDeliveryCase {"WorkerPostIsQueuedToTheContext", Poster::Worker, Before::Nothing, false, true},
        ContextDeliveryCase {"DestroyedContextDropsTheQueuedCall", Poster::Worker, Before::ContextDestroyed, false, false},
        ContextDeliveryCase {"RemovalDropsTheQueuedCall", Poster::Worker, Before::ObserverRemoved, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotificationCenterTest, ContextThreadDeliveryKeepsPostOrderAndFollowsAContextOnAnotherThread)
{
    NotificationCenter center;
    QThread thread;
    thread.start();
    QObject context;
    // Moved before observing, and from the thread that owns it, as Qt requires.
    context.moveToThread(&thread);
    std::mutex mutex;
    std::vector<int> seen;
    bool onContextThread = true;
    // Runs on the context's thread while the main thread polls the vector, hence the lock on both
    // sides.
    center.observe(kName, &context, [&](const Notification& n) {
        std::lock_guard lock(mutex);
        onContextThread = onContextThread && QThread::currentThread() == &thread;
        seen.push_back(n.userInfo.value("i").toInt());
    });
    for (int i = 0; i < 50; ++i) {
        center.post(kName, {{"i", i}}); // from the main thread, to a context on another
    }
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 50;
    }));
    // A QThread must not be destroyed while it runs. Once it has ended, the results can be read
    // without the lock.
    thread.quit();
    thread.wait();
    EXPECT_TRUE(onContextThread);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_EQ(center.observe(kName, nullptr, [](const Notification&) {}), 0u) << "a context is required";
}

// Contexts die on the main thread while workers post to them: no call may reach a dead one
// (run under the thread and address sanitizers).
TEST(NotificationCenterTest, WorkersPostingWhileContextsDieNeverReachADeadContext)
{
    NotificationCenter center;
    // A plain int is enough: the screen lives on the main thread, where both the deliveries and
    // the wait take place.
    struct Screen : QObject {
        int calls = 0;
    };
    std::atomic<bool> stop {false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                center.post(kName);
                std::this_thread::yield();
            }
        });
    }
    int livelyRounds = 0;
    for (int round = 0; round < 50; ++round) {
        auto screen = std::make_unique<Screen>();
        Screen* s = screen.get();
        center.observe(kName, s, [s](const Notification&) {
            ++s->calls; // a dead screen here is a use after free
        });
        // The wait is bounded, so a screen that gets no post is left out of the count instead of
        // hanging the test.
        if (test::waitUntil([s] { return s->calls > 0; }, 2000)) {
            ++livelyRounds;
        }
        screen.reset(); // with deliveries still queued to it, which must go with it
    }
    stop = true;
    for (auto& t : workers) {
        t.join();
    }
    // One more turn of the event loop, so that a delivery wrongly kept for a dead screen would run
    // here, inside the test.
    bool marker = false;
    Dispatch::main([&] { marker = true; });
    ASSERT_TRUE(test::waitUntil([&] { return marker; }));
    // Shows that the posts really arrived; without it the test would also pass if no observer were
    // ever called.
    EXPECT_EQ(livelyRounds, 50) << "every live screen should get the workers' posts";
}
