/*
 * Checks the time arithmetic of the booking screens, the quarter-hour grid on which a span is
 * chosen, and the bar that shows a room's day. The clock is fixed first, and the time zone where
 * it matters, because local date-times and everything counted as past depend on them. For the grid
 * the tests set its inputs, call prepareLayout, and then read cell states, rectangles or the
 * chosen span. The day bar takes a single input structure and is checked through its columns, its
 * labels and the colours in a rendered image.
 */
#include "booking-screens/AIMTimeBarSimpleView.h"
#include "booking-screens/AIMTimeSelectView.h"
#include "booking-screens/AIMTimeUtil.h"

#include "ManualClock.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

using corvanel::test::ManualClock;
using corvanel::test::ScopedTimeZone;

namespace {

// A day that is never today in these tests.
const QDate kDay(2026, 3, 10);

// Builds a local time, so a test that switches the zone has to do so before calling this.
QDateTime at(int hour, int minute, int second = 0, QDate day = kDay)
{
    return QDateTime(day, QTime(hour, minute, second));
}

// "10:15" on kDay, or none for "-".
QDateTime hm(const char* text)
{
    // An invalid date-time stands for "none" in the tables: no span chosen, or no meeting end.
    if (QLatin1String(text) == QLatin1String("-")) {
        return {};
    }
    const QTime time = QTime::fromString(QString::fromLatin1(text), QStringLiteral("HH:mm"));
    return QDateTime(kDay, time);
}

// Puts both ends into one string such as "10:00/10:15", so a single comparison covers them. A
// cleared span reads "-/-".
std::string span(const AIMTimeSelectView& view)
{
    auto text = [](const QDateTime& t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm")).toStdString() : "-"; };
    return text(view.userClickBeginTime()) + "/" + text(view.userClickEndTime());
}

} // namespace

// ---- duration texts and the next quarter ------------------------------------------------------

TEST(AIMTimeUtilTest, DurationTexts)
{
    // Seconds are cut off, not rounded: 59.9 is still 0 minutes. A part that is zero is left out,
    // so 7259, which is 2 hours and 59 seconds, reads as 2 hours. Hours are not folded into days:
    // 90061 is 25 hours, 1 minute and 1 second.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "0分钟" },
        { 59.9, "0分钟" },
        { 3599, "59分钟" },
        { 3600, "1小时" },
        { 5400, "1小时30分钟" },
        { 7200, "2小时" },
        { 7259, "2小时" },
        { 90061, "25小时1分钟" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AIMTimeUtil::humanReadDuration(c.seconds).toStdString(), c.text) << c.seconds;
    }
}

TEST(AIMTimeUtilTest, NextQuarterIsStrictlyAfter)
{
    // A time exactly on a quarter moves on to the next one, so 10:00:00 gives 10:15. Milliseconds
    // count too: 10:14:59.900 still belongs to the quarter before 10:15.
    const struct {
        QTime in;
        QTime out;
    } cases[] = {
        { QTime(10, 0, 0), QTime(10, 15, 0) },
        { QTime(10, 7, 30), QTime(10, 15, 0) },
        { QTime(10, 14, 59, 900), QTime(10, 15, 0) },
        { QTime(10, 45, 0), QTime(11, 0, 0) },
        { QTime(23, 50, 0), QTime(0, 0, 0) },
    };
    for (const char* zone : { "UTC", "Asia/Kathmandu", "Asia/Shanghai" }) {
        ScopedTimeZone tz(zone);
        for (const auto& c : cases) {
            const QDateTime result = AIMTimeUtil::getNext15Time(QDateTime(kDay, c.in));
            EXPECT_EQ(result.time(), c.out) << zone << " " << c.in.toString().toStdString();
            // Of these inputs only 23:50 passes midnight, so it alone must land on the next date.
            EXPECT_EQ(result.date(), c.in.hour() == 23 ? kDay.addDays(1) : kDay) << zone;
        }
    }
    // An invalid time stays invalid and does not turn into some quarter hour.
    EXPECT_FALSE(AIMTimeUtil::getNext15Time(QDateTime()).isValid());
}

TEST(AIMTimeUtilTest, NextQuarterInAQuarterHourZoneKeepsLocalQuarters)
{
    // +5:45: boundaries counted in seconds since 1970 still fall on local quarters.
    ScopedTimeZone tz("Asia/Kathmandu");
    const QDateTime local(kDay, QTime(9, 52, 10));
    // Makes sure the zone really took effect; with another offset the check below would pass
    // without testing this case. The offset is 20700 seconds, which is 23 quarters of 900, so
    // quarters in UTC and local time coincide: 09:52:10 is 04:07:10 in UTC, whose next quarter
    // 04:15 is 10:00 local.
    ASSERT_EQ(local.offsetFromUtc(), 5 * 3600 + 45 * 60);
    EXPECT_EQ(AIMTimeUtil::getNext15Time(local), QDateTime(kDay, QTime(10, 0)));
}

// ---- hour grid --------------------------------------------------------------------------------

class TimeSelectViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The day before kDay: nothing of kDay lies in the past.
        corvanel::test::setNow(QDateTime(kDay.addDays(-1), QTime(9, 0)));
        view.resize(640, 177);
        // The units are minutes of the day, so 0 to 1440 opens all of it. Tests that need a
        // narrower window set their own.
        view.setUserAvailableUnits(0, 1440);
    }
    // The clock is shared by the whole process, so a fixed time left behind would leak into later
    // tests.
    void TearDown() override { corvanel::Clock::reset(); }

    AIMTimeSelectView view;
};

TEST_F(TimeSelectViewTest, GridShowsEightHoursEndingAtMidnightAtTheLatest)
{
    // With eight columns the last possible first hour is 16. A begin of 18:30 is therefore pulled
    // back to 16, while 9:10 stays at 9.
    const struct {
        QTime begin;
        int first;
    } cases[] = { { QTime(18, 30), 16 }, { QTime(9, 10), 9 }, { QTime(0, 0), 0 }, { QTime(16, 59), 16 }, { QTime(23, 59), 16 } };
    for (const auto& c : cases) {
        view.setBeginTime(QDateTime(kDay, c.begin));
        view.prepareLayout();
        EXPECT_EQ(view.firstHour(), c.first) << c.begin.toString().toStdString();
        // Pulling the hour back keeps the minutes, so 18:30 becomes 16:30. The cells ignore those
        // minutes and start on full quarters, which the next check shows with the last cell of the
        // grid.
        EXPECT_EQ(view.beginTime(), QDateTime(kDay, QTime(c.first, c.begin.minute())));
        EXPECT_EQ(view.cellStart(7, 3), QDateTime(kDay, QTime(c.first + 7, 45)));
    }
}

TEST_F(TimeSelectViewTest, ArrowsMoveTheGridByWholeHoursWithinTheDay)
{
    // The minutes survive a move, and a move that would leave the day does nothing: 0:30 cannot go
    // back, and 16:00 cannot go on because eight hours from 17 would end at 25.
    const struct {
        QTime begin;
        int delta;
        QTime expected;
    } cases[] = { { QTime(10, 15), 1, QTime(11, 15) }, { QTime(10, 15), -1, QTime(9, 15) },
        { QTime(0, 30), -1, QTime(0, 30) }, { QTime(15, 0), 1, QTime(16, 0) }, { QTime(16, 0), 1, QTime(16, 0) } };
    for (const auto& c : cases) {
        view.setBeginTime(QDateTime(kDay, c.begin));
        view.moveBeginHour(c.delta);
        EXPECT_EQ(view.beginTime(), QDateTime(kDay, c.expected)) << c.begin.toString().toStdString() << " " << c.delta;
    }
}

TEST_F(TimeSelectViewTest, EarliestBookableTimeToday)
{
    // Seconds are ignored, so at 10:00:20 the 10:00 cell can still be booked, while 10:01 already
    // rounds up to 10:15. From 10:46 on, rounding carries into the next hour.
    const struct {
        QTime now;
        int hour;
        int minutes;
        QTime earliestCell;
    } cases[] = {
        { QTime(10, 0, 20), 10, 0, QTime(10, 0) },
        { QTime(10, 1), 10, 15, QTime(10, 15) },
        { QTime(10, 15), 10, 15, QTime(10, 15) },
        { QTime(10, 16), 10, 30, QTime(10, 30) },
        { QTime(10, 45), 10, 45, QTime(10, 45) },
        { QTime(10, 46), 11, 0, QTime(11, 0) },
    };
    for (const auto& c : cases) {
        // Must exist before the layout is prepared, because that is when the earliest time is
        // worked out from the clock. It lasts for one case.
        ManualClock clock(QDateTime(kDay, c.now));
        view.setBeginTime(QDateTime(kDay, QTime(9, 0)));
        view.prepareLayout();
        EXPECT_EQ(view.disableHour(), c.hour) << c.now.toString().toStdString();
        EXPECT_EQ(view.disableMinutes(), c.minutes) << c.now.toString().toStdString();
        const QDateTime earliest(kDay, c.earliestCell);
        EXPECT_EQ(view.cellState(earliest), AIMTimeSelectView::CellState::Free);
        // The cell one quarter earlier has to be closed, which pins the limit from both sides.
        EXPECT_EQ(view.cellState(earliest.addSecs(-900)), AIMTimeSelectView::CellState::Unavailable);
    }
}

TEST_F(TimeSelectViewTest, OtherDaysHaveNoEarliestTimeButExtendModeUsesTheMeetingEnd)
{
    ManualClock clock(at(10, 20, 0, kDay));
    view.setBeginTime(at(8, 0, 0, kDay.addDays(1)));
    view.prepareLayout();
    // Minus one means that no limit applies, as the day shown is not today.
    EXPECT_EQ(view.disableHour(), -1);
    EXPECT_EQ(view.disableMinutes(), -1);
    EXPECT_EQ(view.cellState(at(8, 0, 0, kDay.addDays(1))), AIMTimeSelectView::CellState::Free);

    // In extend mode the limit comes from the end of the meeting and not from the clock, so it
    // also holds on another day. An end of 11:10 rounds up to 11:15.
    view.setDelayMode(true);
    view.setDelayModeMeetingEndTime(at(11, 10, 0, kDay.addDays(1)));
    view.prepareLayout();
    EXPECT_EQ(view.disableHour(), 11);
    EXPECT_EQ(view.disableMinutes(), 15);
}

TEST_F(TimeSelectViewTest, CellStatesInOrderOfPrecedence)
{
    ManualClock clock(at(9, 0, 0, kDay.addDays(-1)));
    view.setBeginTime(at(9, 0));
    // The window opens at 9:30, after the first busy stretch has begun, so 09:15 is both busy and
    // outside the window.
    view.setUserAvailableUnits(9 * 60 + 30, 16 * 60);
    // Begins and ends are two parallel lists: the first stretch is 9:15 to 10:00, the second 11:00
    // to 11:30.
    view.setBusyTimes({ at(9, 15), at(11, 0) }, { at(10, 0), at(11, 30) });
    // The chosen span reaches one quarter into the second busy stretch on purpose, to show which
    // state wins at 11:00.
    view.setUserClickTimes(at(10, 0), at(11, 15));
    view.prepareLayout();
    using S = AIMTimeSelectView::CellState;
    const struct {
        const char* cell;
        S state;
    } cases[] = {
        { "09:00", S::Unavailable }, // before the user's window
        { "09:15", S::Busy }, // busy wins over unavailable
        { "09:30", S::Busy },
        { "09:45", S::Busy },
        { "10:00", S::Selected },
        { "10:45", S::Selected },
        { "11:00", S::Busy }, // busy wins over selected
        { "11:30", S::Free }, // a busy end is exclusive
        { "15:45", S::Free },
        { "16:00", S::Unavailable }, // the window's end is exclusive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view.cellState(hm(c.cell)), c.state) << c.cell;
    }
    view.setUserAvailableUnits(0, 0);
    view.prepareLayout();
    EXPECT_EQ(view.cellState(hm("12:00")), S::Unavailable) << "a window of 0 to 0 leaves nothing";
}

TEST_F(TimeSelectViewTest, ClickStateMachine)
{
    // Each case: mode, meeting end (extend mode), busy stretch, span before, the cell clicked,
    // span after, and whether the click was taken.
    const struct {
        // Outside extend mode, a click the span cannot grow to starts a new one: with 10:45 to
        // 11:00 busy, a click on 11:00 gives 11:00 to 11:15. In extend mode the start is tied to
        // the meeting's end and cannot move, so the same situation clears the span instead.
        bool extend;
        const char* meetingEnd;
        const char* busyFrom;
        const char* busyTo;
        const char* before;
        const char* beforeEnd;
        const char* click;
        const char* after;
        // A click that is not taken leaves the span alone and sends no signal. A click that clears
        // the span still counts as taken.
        bool taken;
    } cases[] = {
        // Outside extend mode.
        { false, "-", "-", "-", "-", "-", "10:00", "10:00/10:15", true }, // a first cell
        { false, "-", "-", "-", "10:00", "10:30", "09:30", "09:30/09:45", true }, // earlier: restart
        { false, "-", "-", "-", "10:00", "10:30", "10:15", "10:00/10:15", true }, // last cell drops
        { false, "-", "-", "-", "10:00", "10:30", "10:00", "-/-", true }, // first cell clears
        { false, "-", "-", "-", "10:00", "11:00", "10:15", "10:00/10:30", true }, // inside: cut after it
        { false, "-", "-", "-", "10:00", "10:30", "11:00", "10:00/11:15", true }, // grows through
        { false, "-", "10:45", "11:00", "10:00", "10:30", "11:00", "11:00/11:15", true }, // blocked: restart
        { false, "-", "10:45", "11:00", "10:00", "10:30", "10:45", "10:00/10:30", false }, // busy cell
        { false, "-", "-", "-", "10:00", "10:15", "10:15", "10:00/10:30", true }, // the next cell
        // Extend mode: the span starts at the meeting's end.
        { true, "11:00", "-", "-", "-", "-", "11:30", "11:00/11:45", true },
        { true, "11:00", "11:15", "11:30", "-", "-", "11:30", "-/-", true }, // blocked: cleared
        { true, "11:00", "-", "-", "-", "-", "11:00", "11:00/11:15", true }, // first cell after it
        { true, "11:00", "-", "-", "11:00", "11:15", "11:00", "-/-", true }, // again: cleared
        { true, "11:00", "-", "-", "11:00", "11:45", "11:15", "11:00/11:30", true }, // inside: cut
        { true, "11:00", "-", "-", "11:00", "11:30", "11:15", "11:00/11:15", true }, // last drops
        { true, "11:00", "-", "-", "-", "-", "10:45", "-/-", false }, // before the end: unavailable
    };
    for (const auto& c : cases) {
        // Every case gets a fresh grid, so no span or busy time carries over from the case before.
        AIMTimeSelectView grid;
        grid.resize(640, 177);
        grid.setBeginTime(hm("09:00"));
        grid.setUserAvailableUnits(0, 1440);
        grid.setDelayMode(c.extend);
        grid.setDelayModeMeetingEndTime(hm(c.meetingEnd));
        if (QLatin1String(c.busyFrom) != QLatin1String("-")) {
            grid.setBusyTimes({ hm(c.busyFrom) }, { hm(c.busyTo) });
        }
        // The starting span is set directly and before the spy exists, so the spy counts just the
        // signal from the click.
        grid.setUserClickTimes(hm(c.before), hm(c.beforeEnd));
        grid.prepareLayout();
        QSignalSpy changed(&grid, &AIMTimeSelectView::timeSelectViewChanged);
        const std::string before = span(grid);
        EXPECT_EQ(grid.clickAtCell(hm(c.click)), c.taken) << c.click << (c.extend ? " extend" : "");
        // For a refused click the span is compared with what the grid held before, not with the
        // table's last column.
        EXPECT_EQ(span(grid), c.taken ? std::string(c.after) : before) << c.click << (c.extend ? " extend" : "");
        // A taken click must announce itself exactly once, even when both ends of the span change.
        EXPECT_EQ(changed.count(), c.taken ? 1 : 0) << c.click;
    }
}

TEST_F(TimeSelectViewTest, MouseClicksHitTheDrawnCells)
{
    view.setBeginTime(at(9, 0));
    view.setBusyTimes({ at(9, 30) }, { at(9, 45) });
    view.show();
    view.prepareLayout();
    QSignalSpy changed(&view, &AIMTimeSelectView::timeSelectViewChanged);

    // Column 1 (10:00), quarter 2 (minute 30): the third bar from the top.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.cellRect(1, 2).center().toPoint());
    EXPECT_EQ(span(view), "10:30/10:45");
    ASSERT_EQ(changed.count(), 1);
    // The signal passes the view that sent it, which lets one receiver serve several grids.
    EXPECT_EQ(changed.at(0).at(0).value<AIMTimeSelectView*>(), &view);

    // A busy cell, the gap between bars and the hour labels take nothing.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.cellRect(0, 2).center().toPoint());
    // Two pixels below a bar is the middle of the gap of 4. The next click, at height 5, lies
    // above the bars: four of 35 and three gaps make 152, so in a view 177 high they begin at 25.
    const QRectF bar = view.cellRect(2, 1);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPointF(bar.center().x(), bar.bottom() + 2).toPoint());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(view.cellRect(3, 0).center().x(), 5));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(span(view), "10:30/10:45");

    // The bars sit above each other with minute 0 on top, 35 high with 4 between.
    EXPECT_LT(view.cellRect(0, 0).top(), view.cellRect(0, 3).top());
    // One bar of 35 plus one gap of 4.
    EXPECT_DOUBLE_EQ(view.cellRect(0, 1).top() - view.cellRect(0, 0).top(), 39.0);
    // The fourth bar ends exactly at the lower edge of the view, which was sized 177 high.
    EXPECT_DOUBLE_EQ(view.cellRect(0, 3).bottom(), 177.0);
}

TEST_F(TimeSelectViewTest, GridPixelsFollowTheCellStates)
{
    view.setBeginTime(at(9, 0));
    // Opening the window at 9:15 leaves 09:00 as the one closed cell, next to a free one in the
    // same column.
    view.setUserAvailableUnits(9 * 60 + 15, 1440);
    view.setBusyTimes({ at(10, 0) }, { at(10, 15) });
    view.setUserClickTimes(at(11, 0), at(11, 15));
    view.show();
    const QImage image = view.grab().toImage();
    // Samples three pixels in from the corner, so blended edge pixels do not decide the result.
    auto colorAt = [&](int column, int quarter) {
        return image.pixelColor(view.cellRect(column, quarter).topLeft().toPoint() + QPoint(3, 3)).name();
    };
    EXPECT_EQ(colorAt(0, 0), "#dcdcdc"); // 09:00 unavailable
    EXPECT_EQ(colorAt(0, 1), "#f7f7ff"); // 09:15 free
    EXPECT_EQ(colorAt(1, 0), "#cbe0f8"); // 10:00 busy
    EXPECT_EQ(colorAt(2, 0), "#1a85ff"); // 11:00 selected
}

// ---- day bar ----------------------------------------------------------------------------------

namespace {

// The colour in hour `hour`'s bar at minute `minute` (0 top, 60 bottom) of a 600 x 79 bar of
// `count` bars from `firstHour` on (a day without clock change).
QString barColor(const QImage& image, int firstHour, int hour, double minute, int count = 12)
{
    // The bar is found by counting hours from the first one, so the count has to match the number
    // of bars really drawn. With a wrong count the sample would come from a neighbouring bar.
    // Minute 15 lies a quarter of the way down.
    const QRectF bar
        = AIMTimeBarSimpleView::barRect(QRectF(0, 0, image.width(), image.height()), count, hour - firstHour);
    const QPointF point(bar.center().x(), bar.top() + minute / 60.0 * bar.height());
    return image.pixelColor(point.toPoint()).name();
}

QImage drawBar(const AIMDayBarInput& input)
{
    // The widget is never shown: grab() renders it into an image all the same.
    AIMTimeBarSimpleView bar;
    bar.resize(600, 79);
    bar.setInput(input);
    return bar.grab().toImage();
}

const char* kFree = "#f7f7ff";
// One colour serves two purposes: it marks time outside the bookable window and time that has
// already gone by.
const char* kShade = "#dcdcdc";
const char* kBusy = "#cbe0f8";

} // namespace

TEST(AIMTimeBarSimpleViewTest, BarsHoldEveryBookableHourAndBookingOfTheDay)
{
    using W = AIMBiz::UnitWindow;
    // The bar shows twelve hours if those can hold every window and booking, otherwise the whole
    // day. A window of 8:00 to 20:00 fills twelve hours, so a booking at 21:00 forces the full
    // day. A booking at 7:00 beside a window of 8:00 to 18:00 still fits, and the bar begins at 7.
    const struct {
        const char* zone;
        QDate day;
        QTime begin; // the hour wished
        // Each window is a pair of minutes of the day, so { 720, 1320 } is 12:00 to 22:00.
        QList<W> windows;
        QList<std::pair<QTime, QTime>> bookings;
        // These are clock hours, not positions. On the day clocks go forward 2 is missing and 23
        // bars remain; on the day they go back 1 appears twice and there are 25.
        std::vector<int> hours; // the bars' labels
    } cases[] = {
        // Twelve from the hour wished, ending at midnight at the latest, where all fits.
        { "Asia/Shanghai", kDay, QTime(18, 30), { { 720, 1320 } }, {}, { 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 } },
        { "Asia/Shanghai", kDay, QTime(9, 10), { { 540, 1200 } }, {}, { 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 } },
        { "Asia/Shanghai", kDay, QTime(8, 0), { { 480, 1080 } }, { { QTime(19, 0), QTime(19, 30) } },
            { 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 } },
        // Nothing to book and nothing booked: twelve from the hour wished.
        { "Asia/Shanghai", kDay, QTime(8, 0), { { 0, 0 } }, {}, { 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 } },
        // Twelve hours elsewhere in the day: twelve that hold them.
        { "Europe/Berlin", kDay, QTime(8, 0), { { 60, 780 } }, {}, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
        { "Asia/Shanghai", kDay, QTime(8, 0), { { 480, 1080 } }, { { QTime(7, 0), QTime(7, 30) } },
            { 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 } },
        // The two ends of the day, a whole day, a booking outside twelve hours: the whole day.
        { "Asia/Shanghai", kDay, QTime(8, 0), { { 0, 540 }, { 1200, 1440 } }, {},
            { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 } },
        { "Asia/Shanghai", kDay, QTime(8, 0), { { 0, 1440 } }, {},
            { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 } },
        { "Asia/Shanghai", kDay, QTime(8, 0), { { 480, 1200 } }, { { QTime(21, 0), QTime(22, 0) } },
            { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 } },
        // Hours that pass: no skipped hour, the repeated one twice.
        { "America/New_York", QDate(2027, 3, 14), QTime(8, 0), { { 0, 1440 } }, {},
            { 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 } },
        { "America/New_York", QDate(2026, 11, 1), QTime(8, 0), { { 0, 1440 } }, {},
            { 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 } },
        { "Europe/Berlin", QDate(2026, 10, 25), QTime(8, 0), { { 120, 780 } }, {},
            { 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
    };
    for (const auto& c : cases) {
        // Has to come before any date-time of the case is built, as those are local times.
        ScopedTimeZone tz(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString() + " "
            + c.begin.toString().toStdString());
        // Three days earlier, so no part of the tested day counts as past.
        ManualClock clock(QDateTime(c.day.addDays(-3), QTime(12, 0)));
        AIMDayBarInput input { QDateTime(c.day, c.begin), {}, {}, 0, 1440, 0, 1440, c.windows };
        for (const auto& [from, to] : c.bookings) {
            input.busyBeginTimes.append(QDateTime(c.day, from));
            input.busyEndTimes.append(QDateTime(c.day, to));
        }
        AIMTimeBarSimpleView bar;
        bar.setInput(input);
        bar.prepareLayout();
        std::vector<int> hours;
        const QList<QDateTime> columns = bar.columns();
        for (qsizetype i = 0; i < columns.size(); ++i) {
            hours.push_back(columns.at(i).time().hour());
            if (i > 0) {
                // Neighbouring bars are one real hour apart even where the labels jump from 1 to 3
                // or repeat, so the columns follow elapsed time and not the clock face.
                EXPECT_EQ(columns.at(i - 1).secsTo(columns.at(i)), 3600) << i;
            }
        }
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(bar.firstHour(), c.hours.front());
    }
}

TEST(AIMTimeBarSimpleViewTest, UserWindowShading)
{
    // Window, hour, and the colour at minutes 7, 22, 37 and 52 of that hour's bar.
    const struct {
        // Begin and end of the window in minutes of the day. Cases that differ by a few minutes
        // show which quarter of the first or last hour changes colour.
        int begin;
        int end;
        int hour;
        const char* quarters[4];
    } cases[] = {
        { 8 * 60, 18 * 60, 7, { kShade, kShade, kShade, kShade } }, // before the window
        { 8 * 60, 18 * 60, 8, { kFree, kFree, kFree, kFree } }, // starts on the hour
        { 8 * 60, 18 * 60, 17, { kFree, kFree, kFree, kFree } },
        { 8 * 60, 18 * 60, 18, { kShade, kShade, kShade, kShade } }, // ends on the hour
        { 8 * 60 + 30, 18 * 60 + 45, 8, { kShade, kShade, kShade, kFree } },
        { 8 * 60 + 10, 18 * 60 + 45, 8, { kShade, kFree, kFree, kFree } },
        { 8 * 60 + 30, 18 * 60 + 45, 18, { kFree, kFree, kFree, kShade } },
        { 8 * 60 + 30, 18 * 60 + 20, 18, { kFree, kShade, kShade, kShade } },
    };
    ManualClock clock(at(12, 0, 0, kDay.addDays(-3)));
    for (const auto& c : cases) {
        // Starting at 7 makes the twelve bars run from 7 to 18, which holds both edges of the
        // windows tested. The list of windows is empty, so the two units decide the shading.
        const QImage image = drawBar({ at(7, 0), {}, {}, 0, 1440, c.begin, c.end, {} });
        for (int q = 0; q < 4; ++q) {
            // The samples at minutes 7, 22, 37 and 52 lie near the middle of each quarter, away
            // from the colour borders. With a window from 8:10, minute 7 is still shaded and
            // minute 22 is free.
            EXPECT_EQ(barColor(image, 7, c.hour, 7 + q * 15).toStdString(), c.quarters[q])
                << "window " << c.begin << "-" << c.end << " hour " << c.hour << " quarter " << q;
        }
    }
}

TEST(AIMTimeBarSimpleViewTest, ADayWithTwoWindowsShadesOnlyTheGapBetweenThem)
{
    // The end of one enterprise day until 07:30, the start of the next from 19:10.
    ManualClock clock(at(12, 0, 0, kDay.addDays(-3)));
    // The gap runs from 7:30 to 19:10. Hour 7 is therefore shaded in its lower half, and hour 19
    // at minute 7 but no longer at minute 22.
    const QList<AIMBiz::UnitWindow> windows { { 0, 7 * 60 + 30 }, { 19 * 60 + 10, 1440 } };
    const struct {
        int hour;
        const char* quarters[4];
    } cases[] = {
        { 0, { kFree, kFree, kFree, kFree } },
        { 7, { kFree, kFree, kShade, kShade } },
        { 8, { kShade, kShade, kShade, kShade } },
        { 18, { kShade, kShade, kShade, kShade } },
        { 19, { kShade, kFree, kFree, kFree } },
        { 23, { kFree, kFree, kFree, kFree } },
    };
    // The units are left at a whole day: the windows decide. Both ends of the day are shown.
    const QImage image = drawBar({ at(8, 0), {}, {}, 0, 1440, 0, 1440, windows });
    for (const auto& c : cases) {
        for (int q = 0; q < 4; ++q) {
            // Here 24 bars are drawn from hour 0, because the two windows lie too far apart for
            // twelve hours.
            EXPECT_EQ(barColor(image, 0, c.hour, 7 + q * 15, 24).toStdString(), c.quarters[q])
                << "hour " << c.hour << " quarter " << q;
        }
    }
}

TEST(AIMTimeBarSimpleViewTest, BookedStretchesFillTheirMinutes)
{
    ManualClock clock(at(12, 0, 0, kDay.addDays(-3)));
    // Two bookings, 9:30 to 11:15 and 13:15 to 13:45. The first crosses two full hours and has to
    // be split over three bars, while the second begins and ends inside one. The window of 8:00 to
    // 20:00 keeps the bar at twelve hours from 8.
    const QImage image = drawBar({ at(8, 0), { at(9, 30), at(13, 15) }, { at(11, 15), at(13, 45) }, 0, 1440, 480, 1200, {} });
    const struct {
        int hour;
        const char* quarters[4];
    } cases[] = {
        { 8, { kFree, kFree, kFree, kFree } },
        { 9, { kFree, kFree, kBusy, kBusy } }, // the lower half
        { 10, { kBusy, kBusy, kBusy, kBusy } },
        { 11, { kBusy, kFree, kFree, kFree } }, // the top quarter
        { 13, { kFree, kBusy, kBusy, kFree } }, // within one hour
    };
    for (const auto& c : cases) {
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(barColor(image, 8, c.hour, 7 + q * 15).toStdString(), c.quarters[q])
                << "hour " << c.hour << " quarter " << q;
        }
    }
}

TEST(AIMTimeBarSimpleViewTest, StretchesOfAnotherDayAndTheEndOfTheDay)
{
    ManualClock clock(at(12, 0, 0, kDay.addDays(-3)));
    // This stretch runs from 22:00 the evening before until 13:00, so its beginning has to be cut
    // off at midnight for the day shown.
    const QDateTime dayBefore = at(22, 0, 0, kDay.addDays(-1));
    const QImage image = drawBar({ at(18, 0),
        { dayBefore, at(22, 30) }, { at(13, 0), QDateTime(kDay.addDays(1), QTime(0, 0)) }, 0, 1440, 0, 1440, {} });
    // Of the stretch that began the evening before, the part after midnight shows; with the
    // whole day bookable the bar shows the whole day.
    EXPECT_EQ(barColor(image, 0, 0, 7, 24).toStdString(), kBusy);
    EXPECT_EQ(barColor(image, 0, 12, 22, 24).toStdString(), kBusy);
    // The end is exclusive: 12:22 is still busy, while 13:07 is free again.
    EXPECT_EQ(barColor(image, 0, 13, 7, 24).toStdString(), kFree);
    // One that ends at midnight fills the last hour whole.
    EXPECT_EQ(barColor(image, 0, 22, 22, 24).toStdString(), kFree);
    // The second stretch starts at 22:30, so hour 22 turns busy between the samples at minutes 22
    // and 37. Its end is 0:00 of the next date and has to be read as the end of this day, not as
    // its start.
    EXPECT_EQ(barColor(image, 0, 22, 37, 24).toStdString(), kBusy);
    EXPECT_EQ(barColor(image, 0, 23, 7, 24).toStdString(), kBusy);
    EXPECT_EQ(barColor(image, 0, 23, 52, 24).toStdString(), kBusy);
}

TEST(AIMTimeBarSimpleViewTest, PastPartOfTodayIsShaded)
{
    const QDate today = kDay;
    ManualClock clock(at(10, 20, 0, today));
    // The window opens at 8:00, so the shading in hours 8 and 9 can come from the clock alone.
    const QImage image = drawBar({ at(8, 0, 0, today), {}, {}, 0, 1440, 480, 1200, {} });
    EXPECT_EQ(barColor(image, 8, 8, 52).toStdString(), kShade);
    EXPECT_EQ(barColor(image, 8, 9, 7).toStdString(), kShade);
    // The running quarter counts as past.
    EXPECT_EQ(barColor(image, 8, 10, 7).toStdString(), kShade);
    // It is 10:20, so 10:22 has not been reached yet. It is shaded because the whole quarter up to
    // 10:30 is given up.
    EXPECT_EQ(barColor(image, 8, 10, 22).toStdString(), kShade);
    EXPECT_EQ(barColor(image, 8, 10, 37).toStdString(), kFree);
    EXPECT_EQ(barColor(image, 8, 11, 7).toStdString(), kFree);
}

// ---- time going by ----------------------------------------------------------------------------

namespace {

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false lets the event go on to the widget, which still has to paint itself.
        return false;
    }
};

} // namespace

TEST(TimeGoneByTest, GridAndDayBarRedrawThemselvesAsTheClockMovesOn)
{
    // Today is kDay, 10:07; 10:15 is chosen. Nothing but the clock changes afterwards.
    ManualClock clock(at(10, 7));
    corvanel::Clock::setTimeScale(0.001);
    AIMTimeSelectView grid;
    grid.resize(640, 177);
    grid.setBeginTime(at(10, 0));
    grid.setUserClickTimes(at(10, 15), at(10, 30));
    AIMTimeBarSimpleView bar;
    bar.resize(600, 79);
    bar.setInput({ at(10, 7), {}, {}, 0, 1440, 480, 1200, {} });
    auto gridColor = [&](int column, int quarter) {
        return grid.grab().toImage().pixelColor(grid.cellRect(column, quarter).topLeft().toPoint() + QPoint(3, 3)).name();
    };
    grid.show();
    bar.show();
    // At 10:07 the running quarter ends at 10:15, so the chosen cell and the bar at 10:22 both
    // still lie ahead.
    EXPECT_EQ(gridColor(0, 1), "#1a85ff");
    EXPECT_EQ(barColor(bar.grab().toImage(), 10, 10, 22), "#f7f7ff");

    // Installed after the first colour checks, because grab() sends paint events of its own and
    // would be counted.
    PaintCounter gridPaints;
    PaintCounter barPaints;
    grid.installEventFilter(&gridPaints);
    bar.installEventFilter(&barPaints);
    // Moves the clock from 10:07 to 10:17, past the start of the chosen cell. No setter is called,
    // so a repaint can only come from the widgets themselves.
    corvanel::Clock::advance(10 * 60 * 1000); // 10:17
    // No image may be grabbed until this wait is over; grabbing would paint the widgets and hide a
    // missing redraw.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gridPaints.paints > 0 && barPaints.paints > 0; }, 30000));
    // The chosen cell has begun: it looks gone by, not chosen; the bar shades up to 10:30.
    EXPECT_EQ(gridColor(0, 1), "#dcdcdc");
    EXPECT_EQ(barColor(bar.grab().toImage(), 10, 10, 22), "#dcdcdc");
    // The quarter after the running one stays free, which shows that the shading stops at 10:30.
    EXPECT_EQ(barColor(bar.grab().toImage(), 10, 10, 37), "#f7f7ff");
}

TEST(AIMTimeBarSimpleViewTest, EveryLabelOfARepeatedHourIsDrawnWholeWhateverTheWidth)
{
    // A bar of the whole day with its hours that pass (25 on the night clocks go back), as
    // narrow or wide as a room row makes it.
    const struct {
        const char* zone;
        QDate day;
    } cases[] = {
        { "America/New_York", QDate(2026, 11, 1) },
        { "Europe/Berlin", QDate(2026, 10, 25) },
        // Half an hour repeated, named by offsets.
        { "Australia/Lord_Howe", QDate(2027, 4, 4) },
    };
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        ManualClock clock(QDateTime(c.day.addDays(-3), QTime(12, 0)));
        const AIMDayBarInput input { QDateTime(c.day, QTime(8, 0)), {}, {}, 0, 1440, 0, 1440, { { 0, 1440 } } };
        const QList<QDateTime> columns = AIMTimeBarSimpleView::columnStarts(input, corvanel::Clock::now());
        // 25 bars in all three zones. Lord Howe repeats half an hour, so its day lasts 24.5 hours
        // and the last half hour still needs a bar.
        ASSERT_EQ(columns.size(), 25) << c.zone;
        // The narrow widths leave just a few pixels per bar: 300 for 25 bars is 12 each, less than
        // a label with its mark may need.
        for (const int width : { 300, 420, 600, 900 }) {
            SCOPED_TRACE(std::string(c.zone) + " width " + std::to_string(width));
            const QRectF area(0, 0, width, AIMTimeBarSimpleView::kTotalHeight);
            const QList<AIMTimeBarSimpleView::HourLabel> labels = AIMTimeBarSimpleView::hourLabels(area, columns, font);
            // Each bar in the repeated hour has its label, its mark whole.
            QStringList marked;
            for (int i = 0; i < columns.size(); ++i) {
                // The mark is empty for ordinary hours. Bars without one are skipped, so this loop
                // does not insist on a label for them.
                const QString mark = AIMTimeUtil::repeatedHourMark(columns.at(i));
                if (mark.isEmpty()) {
                    continue;
                }
                // Labels are looked up by their column, because a label's position in the list
                // need not match that of its bar.
                const auto label = std::find_if(labels.cbegin(), labels.cend(),
                    [&](const AIMTimeBarSimpleView::HourLabel& l) { return l.column == i; });
                ASSERT_NE(label, labels.cend()) << "bar " << i;
                EXPECT_EQ(label->text, QString::number(columns.at(i).toLocalTime().time().hour()) + mark);
                marked.append(label->text);
            }
            // Without this check a mark that was empty for every bar would let the loop above pass
            // without testing anything.
            ASSERT_FALSE(marked.isEmpty());
            // A set drops duplicates, so equal sizes mean that no two bars of the repeated hour
            // carry the same text.
            EXPECT_EQ(QSet<QString>(marked.cbegin(), marked.cend()).size(), marked.size()) << marked.join('|').toStdString();
            // No label runs into another or off the bar; each holds its text.
            for (qsizetype i = 0; i < labels.size(); ++i) {
                const QRectF rect = labels.at(i).rect;
                EXPECT_GE(rect.left(), area.left()) << labels.at(i).text.toStdString();
                EXPECT_LE(rect.right(), area.right()) << labels.at(i).text.toStdString();
                // The half pixel allows for rounding in the measured text width.
                EXPECT_GE(rect.width() + 0.5, QFontMetricsF(font).horizontalAdvance(labels.at(i).text));
                if (i > 0) {
                    // Neighbouring labels keep at least 2 pixels between them, so that two numbers
                    // cannot read as one.
                    EXPECT_GE(rect.left(), labels.at(i - 1).rect.right() + 2)
                        << labels.at(i - 1).text.toStdString() << " / " << labels.at(i).text.toStdString();
                }
            }
            // What is drawn: ink in every marked label's place, none between it and the next label.
            QImage image(width, static_cast<int>(area.height()), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            AIMTimeBarSimpleView::paintDayBar(painter, area, input, corvanel::Clock::now());
            // Painting has to be finished before the pixels of the image are read.
            painter.end();
            // Counts the dark pixels of a rectangle. The limit of 160 lets the pale bar colours
            // pass: #dcdcdc has a lightness of 220. The bounds are rounded inwards and kept within
            // the image, so pixels cut by the edge do not count.
            auto inkIn = [&](const QRectF& rect) {
                int ink = 0;
                for (int x = std::max(0, qCeil(rect.left())); x < std::min(width, qFloor(rect.right())); ++x) {
                    for (int y = qCeil(rect.top()); y < qFloor(rect.bottom()); ++y) {
                        ink += image.pixelColor(x, y).lightness() < 160 ? 1 : 0;
                    }
                }
                return ink;
            };
            for (qsizetype i = 0; i < labels.size(); ++i) {
                if (!marked.contains(labels.at(i).text)) {
                    continue;
                }
                EXPECT_GT(inkIn(labels.at(i).rect), 0) << labels.at(i).text.toStdString();
                if (i + 1 < labels.size()) {
                    // Leaves one pixel free on either side: with a label ending at 40 and the next
                    // starting at 50, the strip runs from 41 to 49. At the smallest allowed gap of
                    // 2 its width is 0 and no pixel is looked at.
                    const QRectF between(labels.at(i).rect.right() + 1, labels.at(i).rect.top(),
                        labels.at(i + 1).rect.left() - labels.at(i).rect.right() - 2, labels.at(i).rect.height());
                    // Ink in this strip would mean that the drawn text is wider than the rectangle
                    // reserved for it.
                    EXPECT_EQ(inkIn(between), 0) << labels.at(i).text.toStdString();
                }
            }
        }
    }
}
