#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include "TestSupport.h"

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
    victim = center.addObserver(kName, [&](const Notification&) { calls.push_back(QStringLiteral("victim")); });
    // An observer added during a post is not called by that post.
    center.addObserver(kName, [&](const Notification&) {
        calls.push_back(QStringLiteral("adder"));
        center.addObserver(kName, [&](const Notification&) { calls.push_back(QStringLiteral("late")); });
    });

    center.post(kName);
    EXPECT_EQ(calls, (std::vector<QString>{"self", "killer", "adder"}));
    calls.clear();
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

    center.removeObservers(context.get(), QStringLiteral("Second"));
    center.post(QStringLiteral("Second"));
    EXPECT_EQ(b, 0);

    center.post(kName);
    EXPECT_EQ(a, 1);
    context.reset(); // destroyed: its observer must not run again
    center.post(kName);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(kept, 2);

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
    for (int round = 0; round < 300; ++round) {
        QObject context;
        center.addObserver(kName, [&calls](const Notification&) { ++calls; }, &context);
    }
    stop = true;
    poster.join();

    const int before = calls.load();
    center.post(kName);
    EXPECT_EQ(calls.load(), before);
}

TEST(NotificationCenterTest, ConcurrentPostsAddsAndRemovalsStayConsistent)
{
    NotificationCenter center;
    std::atomic<int> permanentCalls{0};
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
            auto token = std::make_shared<std::atomic<NotificationCenter::Token>>(0);
            token->store(center.addObserver(kName, [&center, token](const Notification&) {
                center.removeObserver(token->load());
            }));
        }
    });
    threads.emplace_back([&] {
        while (!stop.load()) {
            const auto t = center.addObserver(kName, [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    for (int i = 0; i < kPosters; ++i) {
        threads[i].join();
    }
    stop = true;
    threads[kPosters].join();
    threads[kPosters + 1].join();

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
        center.postOnMain(kName);
    }
    bool marker = false;
    Dispatch::main([&] { marker = true; });
    ASSERT_TRUE(test::waitUntil([&] { return marker; }));
    EXPECT_EQ(calls, 0);
}
