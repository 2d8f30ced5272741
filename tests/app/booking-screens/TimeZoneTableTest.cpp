// Booking times across time zones, with and without clock changes: the booked stretches of a
// room, the day count of the meeting list, the grid's cells gone by, and a user's day that holds
// two of the enterprise's days. Each case runs the code under the zone it names.

#include "booking-screens/AIMCreateOrEditVC.h"
#include "booking-screens/AIMCreateSimpleVC.h"
#include "booking-screens/AIMMeetingListTVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTimeBarSimpleView.h"
#include "booking-screens/AIMTimeSelectView.h"
#include "booking-screens/AIMTimeUtil.h"
#include "booking-screens/BookingScreensArea.h"
#include "booking/AIMBiz.h"
#include "booking/AIMRoomDuration.h"
#include "booking/ClockTime.h"
#include "booking/MeetingEntity.h"
#include "shell/AppNotifications.h"

#include "BookingScreensFixture.h"
#include "ManualClock.h"

#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCalendarWidget>
#include <QJsonDocument>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <vector>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

QDateTime in(const char* zone, int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(QByteArray(zone)));
}

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

} // namespace

TEST(BookingTimeZoneTest, RoomDurationsAreClockTimesOfTheEnterpriseDay)
{
    const struct {
        const char* user;
        const char* enterprise; // "": the same as the user's
        QDate day; // the enterprise's day asked for
        const char* begin;
        int minutes;
        QDateTime expectedBegin;
        QDateTime expectedEnd;
    } cases[] = {
        { "Asia/Shanghai", "", QDate(2026, 3, 29), "14:00", 60, in("Asia/Shanghai", 2026, 3, 29, 14, 0),
            in("Asia/Shanghai", 2026, 3, 29, 15, 0) },
        // Clocks go forward at 02:00: an afternoon stays in the afternoon.
        { "Europe/Berlin", "", QDate(2026, 3, 29), "14:00", 60, in("Europe/Berlin", 2026, 3, 29, 14, 0),
            in("Europe/Berlin", 2026, 3, 29, 15, 0) },
        // A stretch across the change lasts its minutes: 01:30 + 120 minutes is 04:30.
        { "Europe/Berlin", "", QDate(2026, 3, 29), "1:30", 120, in("Europe/Berlin", 2026, 3, 29, 1, 30),
            in("Europe/Berlin", 2026, 3, 29, 4, 30) },
        // Clocks go back at 03:00.
        { "Europe/Berlin", "", QDate(2026, 10, 25), "14:00", 30, in("Europe/Berlin", 2026, 10, 25, 14, 0),
            in("Europe/Berlin", 2026, 10, 25, 14, 30) },
        { "America/New_York", "", QDate(2026, 3, 8), "9:00", 60, in("America/New_York", 2026, 3, 8, 9, 0),
            in("America/New_York", 2026, 3, 8, 10, 0) },
        { "America/New_York", "", QDate(2026, 11, 1), "23:00", 60, in("America/New_York", 2026, 11, 1, 23, 0),
            in("America/New_York", 2026, 11, 2, 0, 0) },
        { "Asia/Kathmandu", "", QDate(2026, 12, 15), "24:00", 15, in("Asia/Kathmandu", 2026, 12, 16, 0, 0),
            in("Asia/Kathmandu", 2026, 12, 16, 0, 15) },
        // The enterprise in Shanghai, the user in New York: 09:00 there is 20:00 the day before.
        { "America/New_York", "Asia/Shanghai", QDate(2026, 12, 15), "9:00", 60,
            in("America/New_York", 2026, 12, 14, 20, 0), in("America/New_York", 2026, 12, 14, 21, 0) },
        { "Asia/Shanghai", "Asia/Kathmandu", QDate(2026, 12, 15), "9:00", 45,
            in("Asia/Shanghai", 2026, 12, 15, 11, 15), in("Asia/Shanghai", 2026, 12, 15, 12, 0) },
        { "Asia/Kathmandu", "Europe/Berlin", QDate(2026, 3, 29), "14:00", 60,
            in("Asia/Kathmandu", 2026, 3, 29, 17, 45), in("Asia/Kathmandu", 2026, 3, 29, 18, 45) },
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.user);
        ScopedEnterpriseZone enterprise(c.enterprise);
        SCOPED_TRACE(std::string(c.user) + " / " + c.enterprise + " " + c.day.toString().toStdString() + " " + c.begin);
        const AIMRoomDurationPtr duration = AIMRoomDuration::roomDurationWithRaw(
            { { QStringLiteral("begin"), QString::fromLatin1(c.begin) }, { QStringLiteral("duration"), c.minutes } },
            c.day);
        ASSERT_TRUE(duration);
        EXPECT_EQ(duration->beginTime(), c.expectedBegin) << duration->beginTime().toString(Qt::ISODate).toStdString();
        EXPECT_EQ(duration->endTime(), c.expectedEnd) << duration->endTime().toString(Qt::ISODate).toStdString();
        // Shown in the user's zone.
        EXPECT_EQ(duration->beginTime().toLocalTime().time(), c.expectedBegin.time());
    }
}

TEST(BookingTimeZoneTest, DaysUntilAMeetingAreCalendarDays)
{
    const struct {
        const char* zone;
        QDateTime now;
        QDateTime begin;
        const char* text;
    } cases[] = {
        // Across the 23-hour day.
        { "Europe/Berlin", in("Europe/Berlin", 2026, 3, 28, 10, 0), in("Europe/Berlin", 2026, 3, 30, 9, 0), "2天后开始" },
        // Across the 25-hour day.
        { "Europe/Berlin", in("Europe/Berlin", 2026, 10, 24, 10, 0), in("Europe/Berlin", 2026, 10, 26, 9, 0),
            "2天后开始" },
        { "America/New_York", in("America/New_York", 2026, 3, 7, 23, 0), in("America/New_York", 2026, 3, 9, 0, 30),
            "2天后开始" },
        { "America/New_York", in("America/New_York", 2026, 3, 8, 0, 0), in("America/New_York", 2026, 3, 9, 0, 0),
            "1天后开始" },
        { "Asia/Shanghai", in("Asia/Shanghai", 2026, 12, 14, 23, 59), in("Asia/Shanghai", 2026, 12, 15, 0, 1),
            "1天后开始" },
        { "Asia/Kathmandu", in("Asia/Kathmandu", 2026, 12, 14, 10, 0), in("Asia/Kathmandu", 2026, 12, 21, 9, 0),
            "7天后开始" },
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        MeetingEntity meeting;
        meeting.setStatus(0);
        meeting.setBeginTime(c.begin.toLocalTime());
        meeting.setEndTime(c.begin.toLocalTime().addSecs(3600));
        EXPECT_EQ(AIMMeetingListModel::humanReadTimeDesc(meeting, c.now.toLocalTime()).toStdString(), c.text)
            << c.zone << " " << c.now.toString(Qt::ISODate).toStdString();
    }
}

TEST(BookingTimeZoneTest, NoCellBeforeNowOnAnyDayAndNoSkippedHour)
{
    using S = AIMTimeSelectView::CellState;
    const struct {
        const char* zone;
        QDateTime now;
    } zones[] = {
        { "Asia/Shanghai", in("Asia/Shanghai", 2026, 12, 14, 10, 7) },
        { "America/New_York", in("America/New_York", 2026, 3, 8, 10, 7) },
        { "Europe/Berlin", in("Europe/Berlin", 2026, 3, 29, 10, 7) },
        { "Europe/Berlin", in("Europe/Berlin", 2026, 10, 25, 10, 7) },
        { "Asia/Kathmandu", in("Asia/Kathmandu", 2026, 12, 14, 10, 7) },
    };
    for (const auto& z : zones) {
        ScopedTimeZone tz(z.zone);
        SCOPED_TRACE(std::string(z.zone) + " " + z.now.toString(Qt::ISODate).toStdString());
        ManualClock clock(z.now);
        const QDate today = z.now.toLocalTime().date();
        AIMTimeSelectView view;
        view.resize(640, 177);

        // Yesterday (a page left open over midnight): not one cell.
        view.setBeginTime(QDateTime(today.addDays(-1), QTime(9, 0)));
        view.prepareLayout();
        for (int column = 0; column < AIMTimeSelectView::kDrawHours; ++column) {
            for (int quarter = 0; quarter < 4; ++quarter) {
                EXPECT_EQ(view.cellState(view.cellStart(column, quarter)), S::Unavailable) << column << "/" << quarter;
            }
        }
        EXPECT_FALSE(view.clickAtCell(QDateTime(today.addDays(-1), QTime(15, 0))));

        // Today: from the next quarter hour on.
        view.setBeginTime(QDateTime(today, QTime(9, 0)));
        view.prepareLayout();
        EXPECT_EQ(view.cellState(QDateTime(today, QTime(10, 0))), S::Unavailable);
        EXPECT_EQ(view.cellState(QDateTime(today, QTime(10, 15))), S::Free);
        EXPECT_EQ(view.cellState(QDateTime(today, QTime(9, 45))), S::Unavailable);

        // Tomorrow: all of it.
        view.setBeginTime(QDateTime(today.addDays(1), QTime(0, 0)));
        view.prepareLayout();
        EXPECT_EQ(view.cellState(QDateTime(today.addDays(1), QTime(0, 0))), S::Free);
    }

    // Columns are hours that pass: the night clocks go forward has no 02:00 column, the night
    // they go back has the repeated hour twice, in order.
    const struct {
        const char* zone;
        QDate day;
        std::vector<int> hours;
    } changes[] = {
        { "Europe/Berlin", QDate(2026, 3, 29), { 0, 1, 3, 4, 5, 6, 7, 8 } },
        { "America/New_York", QDate(2026, 3, 8), { 0, 1, 3, 4, 5, 6, 7, 8 } },
        { "Europe/Berlin", QDate(2026, 10, 25), { 0, 1, 2, 2, 3, 4, 5, 6 } },
        { "America/New_York", QDate(2026, 11, 1), { 0, 1, 1, 2, 3, 4, 5, 6 } },
    };
    for (const auto& c : changes) {
        ScopedTimeZone tz(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString());
        ManualClock clock(QDateTime(c.day.addDays(-1), QTime(12, 0)));
        AIMTimeSelectView view;
        view.resize(640, 177);
        view.setBeginTime(QDateTime(c.day, QTime(0, 0)));
        view.prepareLayout();
        ASSERT_EQ(view.firstHour(), 0);
        std::vector<int> hours;
        for (int column = 0; column < AIMTimeSelectView::kDrawHours; ++column) {
            hours.push_back(view.columnHour(column));
            for (int quarter = 0; quarter < 4; ++quarter) {
                const QDateTime cell = view.cellStart(column, quarter);
                ASSERT_TRUE(cell.isValid()) << column << "/" << quarter;
                // Every cell is a quarter hour after the one before and can be taken.
                EXPECT_EQ(view.cellStart(0, 0).secsTo(cell), (column * 4 + quarter) * 900);
                EXPECT_EQ(view.cellState(cell), S::Free) << column << "/" << quarter;
            }
        }
        EXPECT_EQ(hours, c.hours);
        // The last eight hours of the day end at its midnight.
        view.setBeginTime(QDateTime(c.day, QTime(23, 0)));
        view.prepareLayout();
        EXPECT_EQ(view.cellStart(7, 3).addSecs(900), booking::dayEnd(c.day));
    }
}

TEST(BookingTimeZoneTest, ADayAndAClockTimeNameOneInstant)
{
    const struct {
        const char* zone;
        QDate day;
        QTime clock;
        QDateTime expected;
    } cases[] = {
        { "Asia/Shanghai", QDate(2027, 1, 20), QTime(9, 0), utc(2027, 1, 20, 1, 0) },
        { "Asia/Kathmandu", QDate(2027, 1, 20), QTime(0, 0), utc(2027, 1, 19, 18, 15) },
        // Skipped: the first instant after the gap.
        { "America/New_York", QDate(2027, 3, 14), QTime(1, 59), utc(2027, 3, 14, 6, 59) },
        { "America/New_York", QDate(2027, 3, 14), QTime(2, 0), utc(2027, 3, 14, 7, 0) },
        { "America/New_York", QDate(2027, 3, 14), QTime(2, 30), utc(2027, 3, 14, 7, 0) },
        { "America/New_York", QDate(2027, 3, 14), QTime(3, 0), utc(2027, 3, 14, 7, 0) },
        { "Europe/Berlin", QDate(2027, 3, 28), QTime(2, 15), utc(2027, 3, 28, 1, 0) },
        // Repeated: the first of the two.
        { "America/New_York", QDate(2026, 11, 1), QTime(1, 30), utc(2026, 11, 1, 5, 30) },
        { "America/New_York", QDate(2026, 11, 1), QTime(2, 0), utc(2026, 11, 1, 7, 0) },
        { "Europe/Berlin", QDate(2026, 10, 25), QTime(2, 30), utc(2026, 10, 25, 0, 30) },
        { "Europe/Berlin", QDate(2026, 10, 25), QTime(3, 0), utc(2026, 10, 25, 2, 0) },
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString() + " "
            + c.clock.toString().toStdString());
        // Whatever was converted before: a time after the change, then one before it.
        for (const QTime& before : { QTime(4, 0), QTime(0, 30) }) {
            (void)QDateTime(c.day, before).toMSecsSinceEpoch();
            const QDateTime local = booking::clockTime(c.day, c.clock);
            EXPECT_EQ(local.toUTC(), c.expected) << local.toString(Qt::ISODate).toStdString();
        }
        EXPECT_EQ(booking::clockTime(c.day, c.clock, QTimeZone(QByteArray(c.zone))).toUTC(), c.expected);
    }
}

TEST(BookingTimeZoneTest, AUsersDayHoldsTheWindowOfEveryEnterpriseDayItTouches)
{
    using W = AIMBiz::UnitWindow;
    const struct {
        const char* user;
        const char* enterprise;
        QDate day; // the user's
        QList<W> windows; // of the window 08:00-20:00 of the enterprise's days
    } cases[] = {
        { "Asia/Shanghai", "", QDate(2026, 12, 14), { { 480, 1200 } } },
        // New York is 13 hours behind: its 13th ends at 09:00, its 14th starts at 21:00.
        { "Asia/Shanghai", "America/New_York", QDate(2026, 12, 14), { { 0, 540 }, { 1260, 1440 } } },
        { "America/New_York", "Asia/Shanghai", QDate(2026, 12, 14), { { 0, 420 }, { 1140, 1440 } } },
        // Summer time in New York from 8 March: 12 hours behind from then on.
        { "Asia/Shanghai", "America/New_York", QDate(2026, 3, 9), { { 0, 480 }, { 1200, 1440 } } },
        { "Asia/Kathmandu", "Asia/Shanghai", QDate(2026, 12, 14), { { 345, 1065 } } },
        // Berlin's clocks go forward on 29 March: the 28th's window ends at 00:45 in Kathmandu,
        // the 29th's runs from 11:45 to 23:45, an hour earlier than the day before.
        { "Asia/Kathmandu", "Europe/Berlin", QDate(2026, 3, 29), { { 0, 45 }, { 705, 1425 } } },
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.user);
        ScopedEnterpriseZone enterprise(c.enterprise);
        SCOPED_TRACE(std::string(c.user) + " / " + c.enterprise + " " + c.day.toString().toStdString());
        const QList<W> windows = AIMBiz::localWindowsOfEnterpriseWindow(c.day, 480, 1200);
        ASSERT_EQ(windows.size(), c.windows.size());
        for (qsizetype i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(windows.at(i).begin, c.windows.at(i).begin) << i;
            EXPECT_EQ(windows.at(i).end, c.windows.at(i).end) << i;
        }
    }
}

class BookingTimeZoneServerTest : public BookingScreensFixture { };

TEST_F(BookingTimeZoneServerTest, AUsersDayThatHoldsTwoEnterpriseDaysAsksForBoth)
{
    // New York's 14 December runs from 13:00 on the 14th to 13:00 on the 15th in Shanghai.
    ScopedTimeZone tz("America/New_York");
    ScopedEnterpriseZone enterprise("Asia/Shanghai");
    auto schedule = [](std::initializer_list<std::pair<const char*, int>> stretches) {
        QVariantList list;
        for (const auto& [begin, minutes] : stretches) {
            list.append(QVariantMap { { QStringLiteral("begin"), QString::fromLatin1(begin) },
                { QStringLiteral("duration"), minutes } });
        }
        return bookingReply(QVariantMap { { QStringLiteral("schedules"), list },
            { QStringLiteral("userAvailable"), QVariantList { QStringLiteral("08:00"), QStringLiteral("20:00") } } });
    };
    server.enqueueReply(kSchedulePath, schedule({ { "08:00", 60 }, { "14:00", 60 } }));
    server.enqueueReply(kSchedulePath, schedule({ { "09:00", 60 }, { "14:00", 60 } }));
    bool called = false;
    QList<AIMRoomDurationPtr> got;
    qint64 userStart = -1;
    qint64 userEnd = -1;
    QList<AIMBiz::UnitWindow> windows;
    AIMBiz::findMeetingRoomScheduleWithRoomIds({ 101 }, 0, QDateTime(QDate(2026, 12, 14), QTime(9, 0)),
        [&](bool ok, const QString&, const QList<AIMRoomDurationPtr>& durations, qint64, qint64, qint64 start,
            qint64 end, const QList<AIMBiz::UnitWindow>& userWindows) {
            called = ok;
            got = durations;
            userStart = start;
            userEnd = end;
            windows = userWindows;
        });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    const auto requests = server.requests(kSchedulePath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).param(QStringLiteral("chooseDate")), QStringLiteral("2026-12-14"));
    EXPECT_EQ(requests.at(1).param(QStringLiteral("chooseDate")), QStringLiteral("2026-12-15"));
    // 08:00 on the 14th (19:00 the day before) and 14:00 on the 15th (01:00 the day after) fall
    // outside the user's day.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0)->beginTime(), in("America/New_York", 2026, 12, 14, 1, 0));
    EXPECT_EQ(got.at(1)->beginTime(), in("America/New_York", 2026, 12, 14, 20, 0));
    // The window 08:00-20:00 of the 15th in Shanghai is 19:00 on to the user's midnight.
    EXPECT_EQ(userStart, 19 * 60);
    EXPECT_EQ(userEnd, 1440);
    // The same window of the 14th there runs from 19:00 the day before to 07:00: the user may
    // book from midnight to 07:00 as well.
    EXPECT_EQ(windows,
        (QList<AIMBiz::UnitWindow> {
            { 0, 7 * 60, in("America/New_York", 2026, 12, 14, 0, 0), in("America/New_York", 2026, 12, 14, 7, 0) },
            { 19 * 60, 1440, in("America/New_York", 2026, 12, 14, 19, 0), in("America/New_York", 2026, 12, 15, 0, 0) } }));
}

TEST_F(BookingTimeZoneServerTest, TheServerSpeaksTheEnterprisesClockTimes)
{
    // The enterprise in Shanghai, the user in Berlin: the server names Shanghai's day and hours,
    // the client shows Berlin's.
    ScopedTimeZone tz("Europe/Berlin");
    ScopedEnterpriseZone enterprise("Asia/Shanghai");
    server.setBookingTimeZone(QTimeZone("Asia/Shanghai"));
    ManualClock clock(in("Asia/Shanghai", 2026, 12, 14, 8, 0));
    AIMBiz::Booking booking;
    booking.topic = QStringLiteral("跨时区会议");
    booking.roomIds = { 201 };
    booking.startTime = in("Asia/Shanghai", 2026, 12, 15, 10, 0);
    booking.endTime = in("Asia/Shanghai", 2026, 12, 15, 11, 30);
    booking.hostId = QStringLiteral("u1002");
    bool booked = false;
    AIMBiz::meetingCreate(booking, [&](const CLNRequestTaskPtr&, const QVariant& reply) {
        booked = AIMBiz::_checkErrorAndReturnMsg(reply).isNull();
    });
    ASSERT_TRUE(waitUntil([&] { return booked; }));

    bool called = false;
    QList<AIMRoomDurationPtr> got;
    // Berlin's 15 December holds Shanghai's 10:00 (03:00 in Berlin).
    AIMBiz::findMeetingRoomScheduleWithRoomIds({ 201 }, 0, QDateTime(QDate(2026, 12, 15), QTime(12, 0)),
        [&](bool ok, const QString&, const QList<AIMRoomDurationPtr>& durations, qint64, qint64, qint64, qint64,
            const QList<AIMBiz::UnitWindow>&) {
            called = ok;
            got = durations;
        });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.at(0)->beginTime(), in("Europe/Berlin", 2026, 12, 15, 3, 0));
    EXPECT_EQ(got.at(0)->endTime(), in("Europe/Berlin", 2026, 12, 15, 4, 30));
    QStringList days;
    for (const auto& request : server.requests(kSchedulePath)) {
        days.append(request.param(QStringLiteral("chooseDate")));
    }
    // Berlin's day runs from 07:00 on the 15th to 07:00 on the 16th in Shanghai.
    EXPECT_EQ(days, QStringList({ QStringLiteral("2026-12-15"), QStringLiteral("2026-12-16") }));
}

TEST_F(BookingTimeZoneServerTest, ClockChangeDaysThroughTheRoomListTheGridAndTheServer)
{
    // The enterprise in Shanghai (bookable 08:00-20:00 there), users around the world. Someone
    // else holds an hour of room 101; the user chooses the day in the strip on a page whose time
    // of day is 02:30 (the form then offers 02:30 to 03:30 where it can be booked), opens the
    // form, pages its grid and books half an hour before that.
    using S = AIMTimeSelectView::CellState;
    const struct {
        const char* user;
        QDate day;
        int pages; // of the grid's arrows from where the form opens it (negative: back)
        std::vector<int> hours; // the eight columns' labels then
        const char* states; // the first quarter of each column: Free, Busy, Unavailable, Selected
        QDateTime busy; // the other booking's hour
        int column; // the column whose first two quarters are clicked
        QDateTime clicked;
        int barFirstHour; // of the room list's day bar
    } cases[] = {
        // 02:30 cannot be booked: the form opens at the first time that can, 08:00.
        { "Asia/Shanghai", QDate(2027, 1, 20), 0, { 8, 9, 10, 11, 12, 13, 14, 15 }, "FBFFFFFF",
            utc(2027, 1, 20, 1, 0), 2, utc(2027, 1, 20, 2, 0), 8 },
        // Summer time from 02:00: 02:30 is 03:00; back from there to 01:00 and midnight, and no
        // further. Shanghai's day ends at 08:00.
        { "America/New_York", QDate(2027, 3, 14), -3, { 0, 1, 3, 4, 5, 6, 7, 8 }, "FBSFFFFU",
            utc(2027, 3, 14, 6, 0), 0, utc(2027, 3, 14, 5, 0), 12 },
        // Winter time from 02:00: the first 01:00 is booked, the second is free.
        { "America/New_York", QDate(2026, 11, 1), -3, { 0, 1, 1, 2, 3, 4, 5, 6 }, "FBFFSFFF",
            utc(2026, 11, 1, 5, 0), 2, utc(2026, 11, 1, 6, 0), 12 },
        // Shanghai's day starts at 01:00.
        { "Europe/Berlin", QDate(2027, 3, 28), -3, { 0, 1, 3, 4, 5, 6, 7, 8 }, "UFSBFFFF",
            utc(2027, 3, 28, 2, 0), 1, utc(2027, 3, 28, 0, 0), 8 },
        // Shanghai's day starts at the first 02:00, which is booked; the second one is free.
        { "Europe/Berlin", QDate(2026, 10, 25), -3, { 0, 1, 2, 2, 3, 4, 5, 6 }, "UUBFFFFF",
            utc(2026, 10, 25, 0, 0), 3, utc(2026, 10, 25, 1, 0), 8 },
        // Shanghai's day starts at 05:45.
        { "Asia/Kathmandu", QDate(2027, 1, 21), 0, { 5, 6, 7, 8, 9, 10, 11, 12 }, "UBFFFFFF",
            utc(2027, 1, 21, 0, 15), 2, utc(2027, 1, 21, 1, 15), 8 },
    };
    openDirectory();
    BookingScreensArea::install(); // the room list opens the form through the page registry
    server.setBookingTimeZone(QTimeZone("Asia/Shanghai"));
    ScopedEnterpriseZone enterprise("Asia/Shanghai");
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.user);
        SCOPED_TRACE(std::string(c.user) + " " + c.day.toString(Qt::ISODate).toStdString());
        ManualClock clock(QDateTime(c.day.addDays(-1), QTime(12, 0)));

        AIMBiz::Booking other;
        other.topic = QStringLiteral("占用");
        other.roomIds = { 101 };
        other.startTime = c.busy.toLocalTime();
        other.endTime = c.busy.addSecs(3600).toLocalTime();
        other.hostId = QStringLiteral("u1002");
        bool booked = false;
        AIMBiz::meetingCreate(other, [&](const CLNRequestTaskPtr&, const QVariant& reply) {
            booked = AIMBiz::_checkErrorAndReturnMsg(reply).isNull();
        });
        ASSERT_TRUE(waitUntil([&] { return booked; }));

        // The room list: the day chosen in the strip.
        MeetingEntityPtr meeting = MeetingEntity::newDefaultMeeting();
        meeting->setBeginTime(QDateTime(c.day.addDays(-1), QTime(2, 30)));
        AIMCreateSimpleVC* page = AIMCreateSimpleVC::createInstanceWithMeeting(meeting);
        std::unique_ptr<AIMNavigationController> stack(new AIMNavigationController(page));
        stack->resize(900, 1100);
        stack->show();
        ASSERT_TRUE(waitUntil([&] { return page->roomModel()->rowCount() == 4; }));
        AIMHeaderDayView* dayView = nullptr;
        for (AIMHeaderDayView* view : page->headerView()->dayViews()) {
            dayView = view->date() == c.day ? view : dayView;
        }
        if (dayView) {
            QTest::mouseClick(dayView, Qt::LeftButton);
        } else {
            // The strip keeps to one month: the next month's first day is taken in the calendar,
            // moved to with the keys.
            QTest::mouseClick(page->headerView()->btnCalendar(), Qt::LeftButton);
            QCalendarWidget* calendar = page->headerView()->calendarPopup();
            ASSERT_TRUE(calendar);
            auto* days = calendar->findChild<QTableView*>();
            ASSERT_TRUE(days);
            for (qint64 i = 0; i < c.day.addDays(-1).daysTo(c.day); ++i) {
                QTest::keyClick(days, Qt::Key_Right);
            }
            QTest::keyClick(days, Qt::Key_Return);
        }
        ASSERT_TRUE(meeting->beginTime().isValid());
        EXPECT_EQ(meeting->beginTime().toLocalTime().date(), c.day);
        int row = -1;
        for (int i = 0; i < page->roomModel()->rowCount(); ++i) {
            row = page->roomModel()->rowAt(i).roomId == 101 ? i : row;
        }
        ASSERT_GE(row, 0);
        ASSERT_TRUE(waitUntil([&] { return page->roomModel()->rowAt(row).bar.busyBeginTimes.contains(c.busy); }));
        const AIMDayBarInput bar = page->roomModel()->rowAt(row).bar;
        EXPECT_EQ(bar.beginTime.toLocalTime().date(), c.day);
        EXPECT_EQ(AIMTimeBarSimpleView::firstHourFor(bar.beginTime.toLocalTime()), c.barFirstHour);

        // The form and its grid.
        page->openBookingForm(row);
        AIMCreateOrEditVC* form = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            form = stack->findChild<AIMCreateOrEditVC*>();
            return form && form->isVisible();
        }));
        AIMTimeSelectView* grid = form->timeSelectView();
        ASSERT_TRUE(waitUntil([&] { return grid->busyBeginTimes().contains(c.busy); }));
        for (int i = 0; i < std::abs(c.pages); ++i) {
            c.pages < 0 ? form->clickAtPreviouseHour() : form->clickAtNextHour();
        }
        grid->prepareLayout();
        std::vector<int> hours;
        QString states;
        for (int column = 0; column < AIMTimeSelectView::kDrawHours; ++column) {
            hours.push_back(grid->columnHour(column));
            const S state = grid->cellState(grid->cellStart(column, 0));
            states += state == S::Busy ? u'B' : state == S::Unavailable ? u'U' : state == S::Free ? u'F' : u'S';
        }
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(states.toStdString(), c.states);
        EXPECT_EQ(grid->cellStart(0, 0).toLocalTime().date(), c.day);

        // Two clicks: the column's first half hour.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(c.column, 0).center().toPoint());
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(c.column, 1).center().toPoint());
        EXPECT_EQ(grid->userClickBeginTime().toUTC(), c.clicked);
        EXPECT_EQ(grid->userClickEndTime().toUTC(), c.clicked.addSecs(1800));

        // The server takes it, at that instant.
        bool cleared = false;
        QObject observer;
        NotificationCenter::defaultCenter().observe(
            kNotifyAIMShouldClearCreateMeetingNVC, &observer, [&](const Notification&) { cleared = true; });
        server.clearRequests();
        QTest::keyClicks(form->txtTopic(), QStringLiteral("Change day"));
        QTest::mouseClick(form->btnCreate(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return cleared; })) << hudTexts().join('|').toStdString();
        const QVariantMap data = QJsonDocument::fromJson(
            server.lastRequest(QStringLiteral("iwork/reservation/reserSubmit"))->param(QStringLiteral("data")).toUtf8())
                                     .toVariant()
                                     .toMap();
        EXPECT_EQ(data.value(QStringLiteral("startTime")).toLongLong(), c.clicked.toMSecsSinceEpoch());
        NotificationCenter::defaultCenter().removeObservers(&observer);
    }
}

TEST(BookingTimeZoneTest, ATimeInTheRepeatedHourSaysWhichOneItIs)
{
    const struct {
        const char* zone;
        QDateTime when;
        const char* mark;
    } cases[] = {
        { "America/New_York", utc(2026, 11, 1, 4, 59), "" },
        { "America/New_York", utc(2026, 11, 1, 5, 0), " EDT" },
        { "America/New_York", utc(2026, 11, 1, 5, 30), " EDT" },
        { "America/New_York", utc(2026, 11, 1, 6, 0), " EST" },
        { "America/New_York", utc(2026, 11, 1, 6, 59), " EST" },
        { "America/New_York", utc(2026, 11, 1, 7, 0), "" },
        // Going forward repeats nothing.
        { "America/New_York", utc(2027, 3, 14, 7, 0), "" },
        { "Europe/Berlin", utc(2026, 10, 25, 0, 30), " CEST" },
        { "Europe/Berlin", utc(2026, 10, 25, 1, 30), " CET" },
        { "Europe/Berlin", utc(2026, 10, 25, 2, 0), "" },
        { "Asia/Shanghai", utc(2026, 11, 1, 5, 30), "" },
        // Half an hour back, in a zone known by its offset.
        { "Australia/Lord_Howe", utc(2027, 4, 3, 14, 45), " UTC+11:00" },
        { "Australia/Lord_Howe", utc(2027, 4, 3, 15, 15), " UTC+10:30" },
        { "Australia/Lord_Howe", utc(2027, 4, 3, 14, 15), "" },
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(AIMTimeUtil::repeatedHourMark(c.when).toStdString(), c.mark)
            << c.zone << " " << c.when.toString(Qt::ISODate).toStdString();
    }

    // Where the booking screens show such a time: the form's span, the meeting list's start,
    // the end of both.
    ScopedTimeZone tz("America/New_York");
    const QDateTime begin = utc(2026, 11, 1, 5, 30).toLocalTime();
    const QDateTime end = utc(2026, 11, 1, 6, 0).toLocalTime();
    EXPECT_TRUE(AIMCreateOrEditVC::spanText(begin, end).endsWith(QStringLiteral("01:30 EDT~01:00 EST")))
        << AIMCreateOrEditVC::spanText(begin, end).toStdString();
    MeetingEntity meeting;
    meeting.setStatus(0);
    meeting.setBeginTime(begin);
    meeting.setEndTime(end);
    const AIMMeetingRow row = AIMMeetingListModel::rowFor(meeting, false, utc(2026, 10, 30, 12, 0).toLocalTime());
    EXPECT_EQ(row.beginHHmm.toStdString(), "01:30 EDT");
    const AIMMeetingRow past = AIMMeetingListModel::rowFor(meeting, true, utc(2026, 11, 2, 12, 0).toLocalTime());
    EXPECT_TRUE(past.timeText.endsWith(QStringLiteral("1:30 EDT-1:00 EST"))) << past.timeText.toStdString();

    // The hour labels of the form's grid and of the day bar.
    ManualClock clock(utc(2026, 10, 30, 12, 0));
    AIMTimeSelectView grid;
    grid.resize(640, 177);
    grid.setBeginTime(QDateTime(QDate(2026, 11, 1), QTime(0, 0)));
    grid.prepareLayout();
    QStringList labels;
    for (int column = 0; column < 4; ++column) {
        labels.append(grid.columnLabel(column));
    }
    EXPECT_EQ(labels, (QStringList { "00:00", "01:00 EDT", "01:00 EST", "02:00" }));
    EXPECT_EQ(AIMTimeBarSimpleView::columnLabel(utc(2026, 11, 1, 5, 0)), "1 EDT");
    EXPECT_EQ(AIMTimeBarSimpleView::columnLabel(utc(2026, 11, 1, 6, 0)), "1 EST");
    EXPECT_EQ(AIMTimeBarSimpleView::columnLabel(utc(2026, 11, 1, 7, 0)), "2");
}
