// Booking times across time zones, with and without clock changes: the booked stretches of a
// room, the day count of the meeting list, the grid's cells gone by, and a user's day that holds
// two of the enterprise's days. Each case runs the code under the zone it names.

#include "booking-screens/AIMMeetingListTVC.h"
#include "booking-screens/AIMTimeSelectView.h"
#include "booking/AIMBiz.h"
#include "booking/AIMRoomDuration.h"
#include "booking/MeetingEntity.h"

#include "BookingScreensFixture.h"
#include "ManualClock.h"

#include <platform/UserDefaults.h>

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

QDateTime in(const char* zone, int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(QByteArray(zone)));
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

    // The night clocks go forward: 02:00 to 02:45 are no cells, 03:00 is one.
    const struct {
        const char* zone;
        QDate day;
    } changes[] = { { "Europe/Berlin", QDate(2026, 3, 29) }, { "America/New_York", QDate(2026, 3, 8) } };
    for (const auto& c : changes) {
        ScopedTimeZone tz(c.zone);
        ManualClock clock(QDateTime(c.day.addDays(-1), QTime(12, 0)));
        AIMTimeSelectView view;
        view.resize(640, 177);
        view.setBeginTime(QDateTime(c.day, QTime(0, 0)));
        view.prepareLayout();
        ASSERT_EQ(view.firstHour(), 0) << c.zone;
        for (int quarter = 0; quarter < 4; ++quarter) {
            EXPECT_TRUE(view.isSkippedCell(2, quarter)) << c.zone << " " << quarter;
            EXPECT_FALSE(view.isSkippedCell(3, quarter)) << c.zone << " " << quarter;
        }
        EXPECT_FALSE(view.isSkippedCell(1, 3)) << c.zone;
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
    EXPECT_EQ(windows, (QList<AIMBiz::UnitWindow> { { 0, 7 * 60 }, { 19 * 60, 1440 } }));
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
