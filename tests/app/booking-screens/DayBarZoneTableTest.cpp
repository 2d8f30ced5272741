// The room list's day bar and the form's grid for users far from the enterprise's zone, on
// ordinary days and on the days clocks change: what the bar draws, quarter by quarter, against
// the bookings the local server stores and the hours its window leaves bookable, and which
// quarters the grid offers against those the server takes. Each case runs under the user's zone
// with the server speaking the enterprise's.

#include "booking-screens/AIMCreateSimpleVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTimeBarSimpleView.h"
#include "booking-screens/AIMTimeSelectView.h"
#include "booking/AIMBiz.h"
#include "booking/ClockTime.h"
#include "booking/MeetingEntity.h"

#include "BookingScreensFixture.h"
#include "ManualClock.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QTimeZone>

#include <algorithm>

#include <memory>
#include <numeric>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

std::vector<int> hoursFrom(int first, int last)
{
    std::vector<int> hours(static_cast<size_t>(last - first + 1));
    std::iota(hours.begin(), hours.end(), first);
    return hours;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ZonePairCase {
    const char* user;
    const char* enterprise;
    QDate day; // the user's
    // Bookings beyond the two made on every enterprise day the user's day touches (08:00-08:45
    // and 19:15-20:00 there, at the edges of its window): across the user's midnight, in a
    // skipped or repeated hour.
    std::vector<std::pair<QDateTime, QDateTime>> extra;
    std::vector<int> hours; // the bars' labels
};

void PrintTo(const ZonePairCase& c, std::ostream* out)
{
    *out << c.user << " / " << c.enterprise << " " << c.day.toString(Qt::ISODate).toStdString();
}

// The window the local server gives every room: 08:00 to 20:00 of the enterprise's day.
constexpr int kWindowBegin = 8 * 60;
constexpr int kWindowEnd = 20 * 60;

const char* kFree = "#f7f7ff";
const char* kShade = "#dcdcdc";
const char* kBusy = "#cbe0f8";

} // namespace

class DayBarZoneTableTest : public BookingScreensFixture, public ::testing::WithParamInterface<ZonePairCase> {
protected:
    void book(const QDateTime& begin, const QDateTime& end)
    {
        AIMBiz::Booking booking;
        booking.topic = QStringLiteral("占用");
        booking.roomIds = { 101 };
        booking.startTime = begin.toLocalTime();
        booking.endTime = end.toLocalTime();
        booking.hostId = QStringLiteral("u1002");
        bool answered = false;
        QString failure;
        AIMBiz::meetingCreate(booking, [&](const CLNRequestTaskPtr&, const QVariant& reply) {
            failure = AIMBiz::_checkErrorAndReturnMsg(reply);
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        ASSERT_TRUE(failure.isNull()) << failure.toStdString() << " " << begin.toUTC().toString(Qt::ISODate).toStdString();
    }
};

TEST_P(DayBarZoneTableTest, TheBarShowsWhatTheServerStoresAndAllowsOnTheUsersDay)
{
    const ZonePairCase& c = GetParam();
    ScopedTimeZone tz(c.user);
    ScopedEnterpriseZone enterprise(c.enterprise);
    const QTimeZone enterpriseZone(QByteArray(c.enterprise));
    server.setBookingTimeZone(enterpriseZone);
    ManualClock clock(QDateTime(c.day.addDays(-2), QTime(12, 0)));

    const QDateTime dayStart = booking::dayStart(c.day);
    const QDateTime dayEnd = booking::dayEnd(c.day);
    // The enterprise's days around the user's, with their windows as instants.
    std::vector<std::pair<QDateTime, QDateTime>> windows;
    for (int offset = -1; offset <= 1; ++offset) {
        const QDate day = c.day.addDays(offset);
        windows.push_back({ QDateTime(day, QTime(kWindowBegin / 60, 0), enterpriseZone),
            QDateTime(day, QTime(kWindowEnd / 60, 0), enterpriseZone) });
    }
    for (const auto& [open, close] : windows) {
        if (open < dayEnd && dayStart < close) {
            book(open, open.addSecs(45 * 60));
            book(close.addSecs(-45 * 60), close);
        }
    }
    for (const auto& [begin, end] : c.extra) {
        book(begin, end);
    }

    // What the server stores, read back as the meeting list reads it.
    bool listed = false;
    std::vector<std::pair<QDateTime, QDateTime>> stored;
    AIMBiz::findCurrentMeetings([&](bool ok, const QString&, const QList<MeetingEntityPtr>& meetings) {
        for (const MeetingEntityPtr& meeting : meetings) {
            bool in101 = false;
            for (const MeetingRoomEntityPtr& room : meeting->rooms()) {
                in101 = in101 || (room && room->roomId() == 101);
            }
            if (in101 && meeting->beginTime() < dayEnd && dayStart < meeting->endTime()) {
                stored.push_back({ meeting->beginTime(), meeting->endTime() });
            }
        }
        listed = ok;
    });
    ASSERT_TRUE(waitUntil([&] { return listed; }));
    ASSERT_FALSE(stored.empty());

    // The room list on the user's day, at a time of day no window holds on some of them.
    MeetingEntityPtr meeting = MeetingEntity::newDefaultMeeting();
    meeting->setBeginTime(booking::clockTime(c.day, QTime(2, 30)));
    AIMCreateSimpleVC* page = AIMCreateSimpleVC::createInstanceWithMeeting(meeting);
    std::unique_ptr<AIMNavigationController> stack(new AIMNavigationController(page));
    stack->resize(900, 1100);
    stack->show();
    QAbstractItemModelTester tester(page->roomModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitUntil([&] { return page->roomModel()->rowCount() == 4; }));
    int row = -1;
    for (int i = 0; i < page->roomModel()->rowCount(); ++i) {
        row = page->roomModel()->rowAt(i).roomId == 101 ? i : row;
    }
    ASSERT_GE(row, 0);
    ASSERT_TRUE(waitUntil([&] {
        return page->roomModel()->rowAt(row).bar.busyBeginTimes.size() == static_cast<qsizetype>(stored.size());
    }));

    const AIMDayBarInput input = page->roomModel()->rowAt(row).bar;
    const QList<QDateTime> columns = AIMTimeBarSimpleView::columnStarts(input, Clock::now());
    std::vector<int> hours;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        hours.push_back(columns.at(i).toLocalTime().time().hour());
        if (i > 0) {
            EXPECT_EQ(columns.at(i - 1).secsTo(columns.at(i)), 3600) << "bars are hours that pass";
        }
    }
    EXPECT_EQ(hours, c.hours);
    ASSERT_FALSE(columns.isEmpty());
    EXPECT_GE(columns.constFirst(), dayStart);
    EXPECT_LE(columns.constLast().addSecs(3600), dayEnd);

    QListView* table = page->tableView();
    table->scrollTo(page->roomModel()->index(row, 0));
    const QImage image = table->viewport()->grab().toImage();
    const QRectF area(AIMSimpleRoomDelegate::barRect(table->visualRect(page->roomModel()->index(row, 0))));
    const int count = static_cast<int>(columns.size());
    int bookedSeen = 0;
    for (QDateTime quarter = dayStart; quarter < dayEnd; quarter = quarter.addSecs(900)) {
        const bool booked = std::any_of(stored.cbegin(), stored.cend(),
            [&](const auto& stretch) { return stretch.first <= quarter && quarter < stretch.second; });
        const bool bookable = std::any_of(windows.cbegin(), windows.cend(),
            [&](const auto& window) { return window.first <= quarter && quarter < window.second; });
        const char* expected = booked ? kBusy : bookable ? kFree : kShade;
        int column = -1;
        for (int i = 0; i < count; ++i) {
            column = columns.at(i) <= quarter && quarter < columns.at(i).addSecs(3600) ? i : column;
        }
        const std::string when = quarter.toUTC().toString(Qt::ISODate).toStdString() + " ("
            + quarter.toLocalTime().toString(QStringLiteral("HH:mm t")).toStdString() + ")";
        if (column < 0) {
            // Off the bar: only what can be neither booked nor seen booked.
            EXPECT_STREQ(expected, kShade) << when << " is off the bar";
            continue;
        }
        bookedSeen += booked ? 1 : 0;
        const QRectF bar = AIMTimeBarSimpleView::barRect(area, count, column);
        const double minute = columns.at(column).secsTo(quarter) / 60.0 + 7.5;
        const QPointF point(bar.center().x(), bar.top() + minute / 60.0 * bar.height());
        EXPECT_EQ(image.pixelColor(point.toPoint()).name().toStdString(), expected) << when;
    }
    EXPECT_GT(bookedSeen, 0);
}

TEST_P(DayBarZoneTableTest, TheGridOffersEveryQuarterTheServerTakesAndNoOther)
{
    const ZonePairCase& c = GetParam();
    ScopedTimeZone tz(c.user);
    ScopedEnterpriseZone enterprise(c.enterprise);
    server.setBookingTimeZone(QTimeZone(QByteArray(c.enterprise)));
    ManualClock clock(QDateTime(c.day.addDays(-2), QTime(12, 0)));

    // The form's grid on the user's day, with the windows the server gives for it.
    bool answered = false;
    QList<AIMBiz::UnitWindow> windows;
    AIMBiz::findMeetingRoomScheduleWithRoomIds({ 101 }, 0, booking::clockTime(c.day, QTime(12, 0)),
        [&](bool ok, const QString&, const QList<AIMRoomDurationPtr>&, qint64, qint64, qint64, qint64,
            const QList<AIMBiz::UnitWindow>& userWindows) {
            windows = userWindows;
            answered = ok;
        });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    AIMTimeSelectView grid;
    grid.setBeginTime(booking::clockTime(c.day, QTime(12, 0)));
    grid.setUserAvailableWindows(windows);
    grid.prepareLayout();

    // Every quarter of the day, booked alone: the server takes it exactly when the grid offers it.
    int offered = 0;
    for (QDateTime quarter = booking::dayStart(c.day); quarter < booking::dayEnd(c.day); quarter = quarter.addSecs(900)) {
        const bool free = grid.cellState(quarter) != AIMTimeSelectView::CellState::Unavailable;
        offered += free ? 1 : 0;
        AIMBiz::Booking booking;
        booking.topic = QStringLiteral("一刻钟");
        booking.roomIds = { 101 };
        booking.startTime = quarter.toLocalTime();
        booking.endTime = quarter.addSecs(900).toLocalTime();
        booking.hostId = QStringLiteral("u1002");
        bool done = false;
        QString failure;
        AIMBiz::meetingCreate(booking, [&](const CLNRequestTaskPtr&, const QVariant& reply) {
            failure = AIMBiz::_checkErrorAndReturnMsg(reply);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(failure.isNull(), free) << quarter.toUTC().toString(Qt::ISODate).toStdString() << " ("
                                          << quarter.toLocalTime().toString(QStringLiteral("HH:mm t")).toStdString()
                                          << ") " << failure.toStdString();
    }
    EXPECT_GT(offered, 0);
}

INSTANTIATE_TEST_SUITE_P(ZonePairs, DayBarZoneTableTest,
    ::testing::Values(
        // Ordinary: one enterprise, one zone; twelve bars from 08:00.
        ZonePairCase { "Asia/Shanghai", "Asia/Shanghai", QDate(2027, 1, 20),
            { { utc(2027, 1, 20, 1, 30), utc(2027, 1, 20, 3, 15) } }, hoursFrom(8, 19) },
        // New York's days end at 09:00 and start at 20:00 in Shanghai (clocks go forward there at
        // 07:00 UTC); a meeting from 23:30 runs past the user's midnight.
        ZonePairCase { "Asia/Shanghai", "America/New_York", QDate(2027, 3, 14),
            { { utc(2027, 3, 14, 15, 30), utc(2027, 3, 14, 16, 30) } }, hoursFrom(0, 23) },
        ZonePairCase { "Asia/Shanghai", "America/New_York", QDate(2027, 3, 17),
            { { utc(2027, 3, 16, 15, 30), utc(2027, 3, 16, 16, 30) } }, hoursFrom(0, 23) },
        // Shanghai's days in New York: midnight to 08:00 and 20:00 on. 01:45 EST to 03:15 EDT
        // is half an hour.
        ZonePairCase { "America/New_York", "Asia/Shanghai", QDate(2027, 3, 14),
            { { utc(2027, 3, 14, 6, 45), utc(2027, 3, 14, 7, 15) } }, hoursFrom(0, 1) + hoursFrom(3, 23) },
        // 01:30 EDT to 01:00 EST, and 01:15 to 01:45 EST: both 01:00 hours are drawn.
        ZonePairCase { "America/New_York", "Asia/Shanghai", QDate(2026, 11, 1),
            { { utc(2026, 11, 1, 5, 30), utc(2026, 11, 1, 6, 0) }, { utc(2026, 11, 1, 6, 15), utc(2026, 11, 1, 6, 45) } },
            hoursFrom(0, 1) + hoursFrom(1, 23) },
        // Berlin: Shanghai's day runs from 01:00 on, twelve hours that pass.
        ZonePairCase { "Europe/Berlin", "Asia/Shanghai", QDate(2027, 3, 28),
            { { utc(2027, 3, 28, 0, 45), utc(2027, 3, 28, 1, 15) } }, std::vector<int> { 1 } + hoursFrom(3, 13) },
        ZonePairCase { "Europe/Berlin", "Asia/Shanghai", QDate(2026, 10, 25),
            { { utc(2026, 10, 25, 0, 45), utc(2026, 10, 25, 1, 30) } }, hoursFrom(2, 2) + hoursFrom(2, 12) },
        ZonePairCase { "Europe/Berlin", "America/New_York", QDate(2027, 1, 20),
            { { utc(2027, 1, 19, 22, 30), utc(2027, 1, 19, 23, 30) } }, hoursFrom(0, 23) },
        // Bangkok's day starts at the second 02:00 in Berlin: twelve bars from there, the first
        // 02:00 left off as no one may book it.
        ZonePairCase { "Europe/Berlin", "Asia/Bangkok", QDate(2026, 10, 25),
            { { utc(2026, 10, 25, 1, 45), utc(2026, 10, 25, 2, 15) } }, hoursFrom(2, 13) },
        // Bogota's day ends at the second 02:00 in Berlin: the first may be booked.
        ZonePairCase { "Europe/Berlin", "America/Bogota", QDate(2026, 10, 25),
            { { utc(2026, 10, 24, 23, 30), utc(2026, 10, 25, 0, 0) } }, hoursFrom(0, 2) + hoursFrom(2, 23) },
        // Johannesburg's day starts at the second 01:00 in New York.
        ZonePairCase { "America/New_York", "Africa/Johannesburg", QDate(2026, 11, 1),
            { { utc(2026, 11, 1, 6, 45), utc(2026, 11, 1, 7, 15) } }, hoursFrom(1, 12) },
        // The enterprise's clocks go back: Berlin's two days in Shanghai.
        ZonePairCase { "Asia/Shanghai", "Europe/Berlin", QDate(2026, 10, 25),
            { { utc(2026, 10, 24, 16, 30), utc(2026, 10, 24, 17, 0) } }, hoursFrom(0, 23) }));
