#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QLabel>

#include <gtest/gtest.h>

#include <TestSupport.h>

#include <memory>
#include <thread>

using corvanel::Notification;
using corvanel::NotificationCenter;

// A widget observing a notification that workers post: the widget is touched on the GUI thread
// only, and not at all once it is gone (run under the thread sanitizer).
TEST(ScreenDeliveryTest, WorkerPostsReachAWidgetOnTheGuiThreadOnly)
{
    const QString name = QStringLiteral("ScreenDeliveryTestNotification");
    auto label = std::make_unique<QLabel>();
    bool offGuiThread = false;
    NotificationCenter::defaultCenter().observe(name, label.get(), [&, l = label.get()](const Notification& n) {
        offGuiThread |= !corvanel::Dispatch::isMainThread();
        l->setText(n.userInfo.value(QStringLiteral("text")).toString());
    });

    std::thread worker([&] {
        for (int i = 1; i <= 100; ++i) {
            NotificationCenter::defaultCenter().post(name, {{QStringLiteral("text"), QString::number(i)}});
        }
    });
    worker.join();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return label->text() == QStringLiteral("100"); }));
    EXPECT_FALSE(offGuiThread);

    // Posts still queued when the widget goes are dropped with it.
    std::thread late([&] { NotificationCenter::defaultCenter().post(name, {{QStringLiteral("text"), QStringLiteral("late")}}); });
    late.join();
    label.reset();
    bool marker = false;
    corvanel::Dispatch::main([&] { marker = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return marker; }));
}
