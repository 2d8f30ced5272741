// The desktop-sharing panel: its count, its signal image and the ways it ends.

#include "CallsTestSupport.h"

#include "calls/XMDesktopSharePanelWC.h"
#include "shell/AppNotifications.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace calls_test;

// Checks how elapsed time is written, then drives the panel through a shared video call with a
// fake engine and hand-moved timers. The fixture joins the call and starts sharing before each
// test, then empties the engine's record, so what a test finds there came afterwards. Panels end
// by the stop button, the call's dismiss notification or close(), and a QPointer turning null
// shows that the panel was really destroyed.
TEST(DesktopShareDuration, MinutesBelowAnHourThenHours)
{
    // The pairs sit on both sides of each carry: 3599 is still 59:59, 3600 gains the hour field,
    // and 7322 is 2 × 3600 + 2 × 60 + 2.
    const QList<QPair<qint64, QString>> cases { { 1, "00:01" }, { 59, "00:59" }, { 60, "01:00" }, { 3599, "59:59" },
        { 3600, "01:00:00" }, { 3661, "01:01:01" }, { 7322, "02:02:02" } };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(XMDesktopSharePanelWC::durationText(seconds), text) << seconds;
    }
}

class DesktopSharePanelTest : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        observe(kNotifyAgoraDesktopShareFinished);
        XMUtil::setCurrentTel(startSession(kCAASCallTypeVideo));
        ASSERT_TRUE(XMUtil::joinVideoWithChannelId(QStringLiteral("chan-1")));
        engine()->completeJoin();
        ASSERT_TRUE(XMUtil::startScreenShare());
        // Drops the joining and sharing entries, so tests can compare the whole list with a single
        // "stopScreenCapture".
        ops.clear();
    }

    ManualTimers timers;
};

TEST_F(DesktopSharePanelTest, CountsFromOneAndFollowsTheSignal)
{
    QPointer<XMDesktopSharePanelWC> panel = XMDesktopSharePanelWC::showDesktopShare();
    ASSERT_TRUE(panel);
    EXPECT_EQ(XMDesktopSharePanelWC::current(), panel.data());
    EXPECT_EQ(panel->timerLabel()->text(), QStringLiteral("00:01"));
    EXPECT_EQ(panel->size(), QSize(360, 80));
    EXPECT_EQ(panel->y(), 0);
    // The label starts at 00:01, so 58 seconds bring it to 00:59 and one more carries into the
    // minute.
    timers.advance(58000);
    EXPECT_EQ(panel->timerLabel()->text(), QStringLiteral("00:59"));
    timers.advance(1000);
    EXPECT_EQ(panel->timerLabel()->text(), QStringLiteral("01:00"));

    for (int level : { 1, 4, 6 }) {
        // Quality runs opposite to the level: 5, 2 and 0 give levels 1, 4 and 6.
        engine()->quality(6 - level == 0 ? 0 : 6 - level);
        EXPECT_EQ(panel->signalLevel(), level);
        EXPECT_FALSE(panel->signalImage()->pixmap().isNull()) << level;
    }

    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return panel.isNull(); }, 5000));
    EXPECT_EQ(postsOf(kNotifyAgoraDesktopShareFinished).size(), 1);
    EXPECT_EQ(ops, QStringList { "stopScreenCapture" });
    EXPECT_EQ(XMDesktopSharePanelWC::current(), nullptr);
    EXPECT_EQ(timers.liveTimers(), 0);
}

TEST_F(DesktopSharePanelTest, TheEndOfTheCallClosesItWithoutAClick)
{
    QPointer<XMDesktopSharePanelWC> panel = XMDesktopSharePanelWC::showDesktopShare();
    corvanel::NotificationCenter::defaultCenter().post(kNotifyAgoraNeedDismissViewController);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return panel.isNull(); }, 5000));
    EXPECT_EQ(postsOf(kNotifyAgoraDesktopShareFinished).size(), 1);
    EXPECT_EQ(ops, QStringList { "stopScreenCapture" });
    // Closing when none is shown does nothing.
    XMDesktopSharePanelWC::close();
    // The posts are not cleared in between, so a second ending would make this 2.
    EXPECT_EQ(postsOf(kNotifyAgoraDesktopShareFinished).size(), 1);
}

TEST_F(DesktopSharePanelTest, ANewPanelReplacesTheCurrentOne)
{
    QPointer<XMDesktopSharePanelWC> first = XMDesktopSharePanelWC::showDesktopShare();
    QPointer<XMDesktopSharePanelWC> second = XMDesktopSharePanelWC::showDesktopShare();
    EXPECT_EQ(XMDesktopSharePanelWC::current(), second.data());
    XMDesktopSharePanelWC::close();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return second.isNull(); }, 5000));
    // Being replaced neither ends nor deletes the first panel, and close() reached only the
    // current one, so the test deletes it itself.
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isEnded());
    first->deleteLater();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return first.isNull(); }, 5000));
}
