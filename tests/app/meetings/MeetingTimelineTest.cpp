#include "MeetingsTestSupport.h"

#include "meetings/MCMeetingTimeDisplayView.h"
#include "meetings/MeetingBiz.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace meetings_test;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;

namespace {

MeetingRoomEntityPtr room(int id, int interval)
{
    auto r = std::make_shared<MeetingRoomEntity>();
    r->setRoomId(id);
    r->setIntervalTime(interval);
    return r;
}

QDateTime at(int hour, int minute, int dayOffset = 1)
{
    return QDateTime(QDate::currentDate().addDays(dayOffset), QTime(hour, minute));
}

qint64 ms(const QDateTime& date)
{
    return date.toMSecsSinceEpoch();
}

QVariantMap span(const QDateTime& from, const QDateTime& to)
{
    return { { "startTime", ms(from) }, { "endTime", ms(to) } };
}

class MeetingTimelineTest : public MeetingsTest {
protected:
    void SetUp() override
    {
        MeetingsTest::SetUp();
        view.resize(360, 90);
        view.show();
    }

    // Fetches the given spans for rooms of these intervals, with the chosen stretch 12:00-13:00.
    void load(const QVariantList& spans, const QList<MeetingRoomEntityPtr>& rooms)
    {
        server.setReply(QStringLiteral("smart/third/findRoomUsedTimes"), HttpReply::ok({ { "resObj", spans } }));
        QSignalSpy updated(&view, &MCMeetingTimeDisplayView::busyTimesUpdated);
        view.setRooms(rooms);
        view.setStartTime(at(12, 0));
        view.setEndTime(at(13, 0));
        view.updateBusyTimeAndRedraw();
        ASSERT_TRUE(updated.wait(corvanel::test::kPatienceMs));
    }

    QList<QPair<int, int>> spansOf(double alpha) const
    {
        QList<QPair<int, int>> out;
        for (const auto& stretch : view.stretches()) {
            if (qAbs(stretch.color.alphaF() - alpha) < 0.01) {
                out.append({ stretch.rect.left(), stretch.rect.left() + stretch.rect.width() });
            }
        }
        return out;
    }

    MCMeetingTimeDisplayView view;
};

TEST_F(MeetingTimelineTest, TimesStandOnTheHourScale)
{
    EXPECT_DOUBLE_EQ(view.hourWidth(), 30);
    struct Case {
        QTime time;
        int x;
    };
    const QList<Case> cases {
        { QTime(8, 0), 15 },
        { QTime(7, 0), 15 },
        { QTime(0, 10), 15 },
        { QTime(9, 30), 60 },
        { QTime(18, 59), int((59.0 / 60 + 10) * 30 + 15) },
        { QTime(19, 0), 345 },
        { QTime(23, 50), 345 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.xForDate(QDateTime(QDate::currentDate(), c.time)), c.x) << c.time.toString().toStdString();
    }
}

TEST_F(MeetingTimelineTest, TakenStretchesAreWidenedByTheLargestIntervalWithinTheirDay)
{
    load({ span(at(9, 0), at(10, 0)), span(at(7, 0), at(9, 30)), span(at(19, 0), at(21, 0)),
             span(at(0, 10), at(0, 40)), span(at(23, 20), at(23, 50)), QStringLiteral("not a span"),
             QVariantMap { { "startTime", "9" } } },
        { room(801, 10), room(802, 30) });
    EXPECT_DOUBLE_EQ(view.intervalMin(), 30);
    // Light: 8:30-10:30, 6:30 clipped to the left end, 18:30 to the right end.
    EXPECT_EQ(spansOf(0.3),
        (QList<QPair<int, int>> { { 30, 90 }, { 15, 75 }, { 330, 345 }, { 15, 15 }, { 345, 345 } }));
    EXPECT_EQ(spansOf(0.8).mid(0, 3), (QList<QPair<int, int>> { { 45, 75 }, { 15, 60 }, { 345, 345 } }));
    // The chosen stretch is drawn last, on top.
    ASSERT_FALSE(view.stretches().isEmpty());
    EXPECT_EQ(view.stretches().last().color.name(), QStringLiteral("#499dff"));
    EXPECT_EQ(view.stretches().last().rect, QRect(135, 90 - 54, 30, 54));

    // Within their own day: back to 00:00 and forward to 23:59 at most.
    EXPECT_EQ(view.widenedStart(at(0, 10)), at(0, 0));
    EXPECT_EQ(view.widenedEnd(at(23, 50)), at(23, 59));
    EXPECT_EQ(view.widenedEnd(at(0, 0)), at(23, 59, 0));
    EXPECT_EQ(view.widenedStart(at(9, 0)), at(8, 30));
}

TEST_F(MeetingTimelineTest, TheRoomsBookingsOfTheStartsDayAreAskedFor)
{
    QSignalSpy updated(&view, &MCMeetingTimeDisplayView::busyTimesUpdated);
    view.updateStartTime(at(11, 0), at(12, 0), { room(801, 10), room(802, 30) });
    ASSERT_TRUE(updated.wait(corvanel::test::kPatienceMs));
    const auto asked = sent(QStringLiteral("smart/third/findRoomUsedTimes"));
    EXPECT_EQ(asked.param(QStringLiteral("roomId")), QStringLiteral("801;802"));
    EXPECT_EQ(asked.param(QStringLiteral("startDate")), QString::number(ms(at(0, 0))));
    // Meeting 345 takes room 801 tomorrow from 9:00 to 10:00, meeting 347 from 15:00 to 16:00.
    // (The last one is the chosen stretch, 11:00 to 12:00.)
    EXPECT_EQ(spansOf(0.8), (QList<QPair<int, int>> { { 45, 75 }, { 225, 255 }, { 105, 135 } }));

    // Other times on the same day only redraw; another day asks again.
    view.updateStartTime(at(10, 0), at(10, 30), { room(801, 10), room(802, 30) });
    EXPECT_EQ(view.stretches().last().rect.left(), 75);
    view.updateStartTime(at(10, 0, 2), at(11, 0, 2), { room(801, 10), room(802, 30) });
    ASSERT_TRUE(updated.wait(corvanel::test::kPatienceMs));
    EXPECT_EQ(server.requestCount(QStringLiteral("smart/third/findRoomUsedTimes")), 2);
    // The day after: meeting 346 awaits approval for room 802 from 14:00 to 15:00.
    EXPECT_EQ(spansOf(0.8), (QList<QPair<int, int>> { { 195, 225 }, { 75, 105 } }));
}

TEST_F(MeetingTimelineTest, AFailedReplyKeepsWhatWasTaken)
{
    load({ span(at(9, 0), at(10, 0)) }, { room(801, 0) });
    ASSERT_EQ(spansOf(0.8).size(), 2);
    server.setReply(QStringLiteral("smart/third/findRoomUsedTimes"), HttpReply::failure(QStringLiteral("忙")));
    view.updateStartTime(at(9, 0, 3), at(10, 0, 3), { room(801, 0) });
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("smart/third/findRoomUsedTimes")));
    // A later request on another path proves the failed reply has been handled.
    bool answered = false;
    MeetingBiz::findAllRooms([&](const CLNRequestTaskPtr&, const QVariant&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 5000));
    ASSERT_TRUE(view.busyTimes().has_value());
    EXPECT_EQ(view.busyTimes()->size(), 1);
    EXPECT_TRUE(hudTexts().isEmpty());

    // A reply without stretches clears them; the chosen stretch is drawn even without rooms.
    server.setReply(QStringLiteral("smart/third/findRoomUsedTimes"), HttpReply::ok());
    QSignalSpy updated(&view, &MCMeetingTimeDisplayView::busyTimesUpdated);
    view.updateBusyTimeAndRedraw();
    ASSERT_TRUE(updated.wait(corvanel::test::kPatienceMs));
    EXPECT_FALSE(view.busyTimes().has_value());
    view.updateStartTime(at(14, 0), at(15, 0), {});
    ASSERT_EQ(view.stretches().size(), 1);
    EXPECT_EQ(view.stretches().first().rect.left(), 195);
}

TEST_F(MeetingTimelineTest, TheDrawingShowsLabelsBarAndStretches)
{
    load({ span(at(9, 0), at(10, 0)) }, { room(801, 30) });
    const QImage image = view.grab().toImage();
    const int barY = view.height() - 27;
    // Dark taken stretch (FF943D at 0.8 over white) at 9:30, light widening at 8:40.
    const QColor dark = image.pixelColor(60, barY);
    EXPECT_NEAR(dark.red(), 255, 3);
    EXPECT_NEAR(dark.green(), int(0x94 * 0.8 + 255 * 0.2), 10);
    const QColor light = image.pixelColor(35, barY);
    EXPECT_GT(light.blue(), dark.blue());
    // The chosen stretch at 12:30 is blue.
    const QColor chosen = image.pixelColor(150, barY);
    EXPECT_GT(chosen.blue(), chosen.red());
    // Outside every stretch the bar is white; the hour line at 13:00 runs the bar's height.
    EXPECT_EQ(image.pixelColor(300, barY), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(15 + 5 * 30, view.height() - 2), QColor(Qt::white));
}

} // namespace
