/*
 * Exercises the room-booking page: its list of rooms with their day bars, the seven-day strip
 * above it with the calendar popup, and the ways on to the booking form and the room details. The
 * fixture builds the page around one meeting object inside a navigation stack, and that object is
 * shared: choosing a day or a room writes to it, and the tests read the outcome there. Rooms are
 * requested first and schedules then follow, one request per room, so a test clears the request
 * log only after the first round has arrived. Tests that depend on particular dates set a manual
 * clock before opening the page.
 */
#include "booking-screens/AIMCreateSimpleVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMRoomDetailVC.h"
#include "booking-screens/AIMSelectZoneWC.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include "BookingScreensFixture.h"

#include <CLNCommon/TimeUtil.h>
#include <platform/NotificationCenter.h>

#include <QAbstractItemModelTester>
#include <QCalendarWidget>
#include <QTextCharFormat>
#include <QTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Builds a zone as the zone chooser would hand it over, with just the id that goes into the
// request and the name that goes into the label.
MeetingAreaEntityPtr zone(int id, const char* name)
{
    auto area = std::make_shared<MeetingAreaEntity>();
    area->setAreaId(id);
    area->setName(QString::fromUtf8(name));
    return area;
}

// Turns the strip into text, left to right, with a star on the selected day, for example "01-30",
// "01-31*". One comparison then covers both the dates and the selection.
QStringList stripDays(AIMCreateHeaderView* header)
{
    QStringList days;
    for (AIMHeaderDayView* day : header->dayViews()) {
        days.append(day->date().toString(QStringLiteral("MM-dd")) + (day->selected() ? QStringLiteral("*") : QString()));
    }
    return days;
}

} // namespace

// Holds the page and its stack through QPointers, which only watch them; deleting the stack in
// TearDown is what ends them.
class RoomListTest : public BookingScreensFixture {
protected:
    // The booking page for a meeting beginning at `begin`, in its stack, after the first
    // room list and its schedules have arrived.
    void openPage(const QDateTime& begin, bool waitForRooms = true)
    {
        meeting = MeetingEntity::newDefaultMeeting();
        // Set before the page exists, because the first requests already carry this day.
        meeting->setBeginTime(begin);
        page = AIMCreateSimpleVC::createInstanceWithMeeting(meeting);
        stack = new AIMNavigationController(page);
        stack->resize(900, 1100);
        stack->show();
        tester = std::make_unique<QAbstractItemModelTester>(
            page->roomModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Tests that look only at the strip pass false and skip the wait.
        if (waitForRooms) {
            ASSERT_TRUE(waitUntil([&] { return page->roomModel()->rowCount() == 4; }));
            // The local server has four rooms and each needs a schedule request of its own.
            // Waiting for all four keeps late ones from turning up in a log that the test has
            // cleared in the meantime.
            ASSERT_TRUE(waitUntil([&] { return server.requestCount(kSchedulePath) == 4; }));
        }
    }
    void TearDown() override
    {
        // The tester watches the page's model, so it is released before the stack takes the page
        // down.
        tester.reset();
        delete stack;
        BookingScreensFixture::TearDown();
    }
    // In viewport coordinates, which is what clicks on the viewport and pixels grabbed from it
    // need.
    QRect rowRect(int row) const
    {
        return page->tableView()->visualRect(page->roomModel()->index(row, 0));
    }

    MeetingEntityPtr meeting;
    QPointer<AIMCreateSimpleVC> page;
    QPointer<AIMNavigationController> stack;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(RoomListTest, FirstLoadAsksForAllZonesOfTheDayAndTheirSchedules)
{
    // Tomorrow is the day of the seeded booking checked at the end.
    const QDate day = QDate::currentDate().addDays(1);
    openPage(QDateTime(day, QTime(9, 30)));
    const auto rooms = server.lastRequest(kRoomsPath);
    ASSERT_TRUE(rooms);
    // With no zone chosen the request carries -1, standing for all zones, and the label shows its
    // prompt instead of names.
    EXPECT_EQ(rooms->param(QStringLiteral("zoneIds")), "-1");
    EXPECT_EQ(rooms->param(QStringLiteral("chooseDate")), day.toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(page->headerView()->labRoom()->text(), "请选择区域楼层");
    EXPECT_EQ(page->roomModel()->rowAt(0).name, "星河会议室");

    // One request per room, each with that room alone.
    QStringList asked;
    for (const auto& request : server.requests(kSchedulePath)) {
        asked.append(request.param(QStringLiteral("roomIds")));
        EXPECT_EQ(request.param(QStringLiteral("chooseDate")), day.toString(QStringLiteral("yyyy-MM-dd")));
    }
    // The order in which the schedule requests arrive is not part of the rule, so the ids are
    // sorted before comparing.
    asked.sort();
    EXPECT_EQ(asked, (QStringList { "101", "102", "103", "201" }));
    // The awaiting-approval booking of tomorrow 09:30 to 10:30 reaches room 102's row.
    ASSERT_TRUE(waitUntil([&] { return !page->roomModel()->rowAt(1).bar.busyBeginTimes.isEmpty(); }));
    EXPECT_EQ(page->roomModel()->rowAt(1).bar.busyBeginTimes.constFirst(), QDateTime(day, QTime(9, 30)));
    EXPECT_EQ(page->roomModel()->rowAt(1).bar.busyEndTimes.constFirst(), QDateTime(day, QTime(10, 30)));
}

TEST_F(RoomListTest, ChosenZonesAreSentInOrderAndNamed)
{
    openPage(QDateTime::currentDateTime());
    // Without this the wait below would be satisfied by the request from the first load.
    server.clearRequests();
    page->headerView()->zonesChosen({ zone(12, "5楼"), zone(21, "A座2楼") });
    ASSERT_TRUE(server.waitForRequest(kRoomsPath));
    // The ids are joined with semicolons in the order chosen, the names with "、" for the label and
    // its tooltip.
    EXPECT_EQ(server.lastRequest(kRoomsPath)->param(QStringLiteral("zoneIds")), "12;21");
    EXPECT_EQ(page->headerView()->labRoom()->text(), "5楼、A座2楼");
    EXPECT_EQ(page->headerView()->labRoom()->toolTip(), "5楼、A座2楼");
    ASSERT_TRUE(waitUntil([&] { return page->roomModel()->rowCount() == 2; }));
    EXPECT_EQ(page->roomModel()->rowAt(0).name, "远航会议室");
    EXPECT_EQ(page->roomModel()->rowAt(1).name, "创新会议室");

    // A failed load empties the list without a word.
    server.enqueueReply(kRoomsPath, bookingReply({}, 1, QStringLiteral("忙")));
    page->headerView()->zonesChosen({ zone(11, "3楼") });
    ASSERT_TRUE(waitUntil([&] { return page->roomModel()->rowCount() == 0; }));
    EXPECT_TRUE(hudTexts().isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
}

// The first name takes the rightmost place and the others follow to its left until the next no
// longer fits. Here four of six names fit into 400 pixels and the last two are dropped.
TEST_F(RoomListTest, DeviceChipsAreLaidFromTheRight)
{
    const QStringList names { "投影仪", "白板", "视频会议终端", "音响", "电视", "麦克风" };
    const QRect area(100, 20, 400, 26);
    const QFont font = AIMSimpleRoomDelegate::chipFont();
    const QList<QRect> chips = AIMSimpleRoomDelegate::chipRects(names, font, area);
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips.at(0).right(), area.right());
    for (int i = 0; i < chips.size(); ++i) {
        // The huge bounds keep the text from wrapping, so this is its width on one line, rounded
        // up. A chip adds 20 pixels to that.
        const int textWidth = qCeil(UICommon::text(names.at(i), QSizeF(1e9, 1e9), font).width());
        EXPECT_EQ(chips.at(i).width(), textWidth + 20) << i;
        EXPECT_EQ(chips.at(i).top(), area.top());
        EXPECT_EQ(chips.at(i).height(), area.height());
        if (i > 0) {
            // QRect::right() is the last pixel inside the rectangle, hence the extra 1. With one
            // chip starting at 300 and its left neighbour ending at 292, pixels 293 to 299 lie
            // between them, which makes 7.
            EXPECT_EQ(chips.at(i - 1).left() - chips.at(i).right() - 1, 7) << i;
        }
    }
    EXPECT_TRUE(AIMSimpleRoomDelegate::chipRects({}, font, area).isEmpty());
}

TEST_F(RoomListTest, DayBarStartsNowTodayAndAtEightOtherwise)
{
    // Passed in as an argument, so the result does not depend on the real time of day.
    const QDateTime now(QDate(2027, 1, 12), QTime(13, 40));
    MeetingRoomEntity room;
    room.setName(QStringLiteral("星河会议室"));
    room.setUserAvailableBeginUnit(480);
    room.setUserAvailableEndUnit(1200);
    // The second device has no name. It must give an empty entry rather than vanish from the list.
    room.setDevices({ QVariantMap { { QStringLiteral("deviceName"), QStringLiteral("白板") } }, QVariantMap {} });
    // The meeting is at 09:00, yet today's bar starts at 13:40, the current time. Two days later
    // the same clock time of 13:40 gives a bar from 08:00, so the meeting contributes only its
    // date.
    const AIMRoomRow today = AIMRoomListModel::rowFor(room, QDateTime(now.date(), QTime(9, 0)), now);
    EXPECT_EQ(today.bar.beginTime, now);
    const AIMRoomRow other = AIMRoomListModel::rowFor(room, QDateTime(now.date().addDays(2), QTime(13, 40)), now);
    EXPECT_EQ(other.bar.beginTime, QDateTime(now.date().addDays(2), QTime(8, 0)));
    EXPECT_EQ(other.bar.userAvailableBeginUnit, 480);
    EXPECT_EQ(other.bar.userAvailableEndUnit, 1200);
    EXPECT_EQ(other.deviceNames, (QStringList { "白板", "" }));
}

// The strip begins with the chosen day unless its seven days would leave the month; then it moves
// back to end on the month's last day. For 28 January seven days would reach 3 February, so it
// starts at 31 - 6 = 25. For 3 March they end on the 9th and nothing moves.
TEST_F(RoomListTest, SevenDayStripAtMonthEnds)
{
    // The chosen day, then the strip, then the strip after one click on next.
    const struct {
        QDate chosen;
        const char* first;
        const char* last;
    } cases[] = {
        { QDate(2027, 1, 28), "01-25", "01-31" },
        { QDate(2027, 2, 26), "02-22", "02-28" }, // 28 days
        { QDate(2028, 2, 26), "02-23", "02-29" }, // 29 days
        { QDate(2027, 3, 3), "03-03", "03-09" },
        { QDate(2027, 12, 31), "12-25", "12-31" },
    };
    // Set before all the chosen days, so none of them counts as gone by.
    ManualClock clock(QDateTime(QDate(2027, 1, 2), QTime(9, 0)));
    openPage(QDateTime(QDate(2027, 1, 28), QTime(9, 0)), false);
    AIMCreateHeaderView* header = page->headerView();
    for (const auto& c : cases) {
        // The same meeting object is changed and handed over again; setMeeting() is what makes the
        // strip work out its days anew.
        meeting->setBeginTime(QDateTime(c.chosen, QTime(9, 0)));
        header->setMeeting(meeting);
        QStringList days = stripDays(header);
        ASSERT_EQ(days.size(), 7);
        EXPECT_TRUE(days.first().startsWith(QLatin1String(c.first))) << days.join(' ').toStdString();
        EXPECT_TRUE(days.last().startsWith(QLatin1String(c.last))) << days.join(' ').toStdString();
        // Filtering on the star and comparing the whole list proves that exactly one day is
        // selected, not merely that the right one is.
        EXPECT_EQ(days.filter(QStringLiteral("*")), QStringList { c.chosen.toString(QStringLiteral("MM-dd*")) });
        EXPECT_EQ(header->labMonth()->text(), TimeUtil::getMonthName(c.chosen.month()));
        // Leaves out only the strip of 3 to 9 March, which still has room to move forward.
        if (QLatin1String(c.last).endsWith(QLatin1String("-31")) || c.chosen.month() == 2) {
            // At a month's end the next button leaves the strip where it is.
            QTest::mouseClick(header->btnNext(), Qt::LeftButton);
            EXPECT_EQ(stripDays(header), days);
        }
    }

    // Previous: one day per click down to the 1st.
    meeting->setBeginTime(QDateTime(QDate(2027, 3, 3), QTime(9, 0)));
    header->setMeeting(meeting);
    QTest::mouseClick(header->btnPrevious(), Qt::LeftButton);
    EXPECT_EQ(header->displayBeginDate(), QDate(2027, 3, 2));
    // The second click reaches 1 March and the third changes nothing, as the strip does not step
    // back into February.
    QTest::mouseClick(header->btnPrevious(), Qt::LeftButton);
    QTest::mouseClick(header->btnPrevious(), Qt::LeftButton);
    EXPECT_EQ(header->displayBeginDate(), QDate(2027, 3, 1));
    QTest::mouseClick(header->btnNext(), Qt::LeftButton);
    EXPECT_EQ(header->displayBeginDate(), QDate(2027, 3, 2));

    // A strip that starts today does not go back.
    meeting->setBeginTime(QDateTime(QDate(2027, 1, 2), QTime(9, 0)));
    header->setMeeting(meeting);
    // 2 January is the manual clock's today, so the previous button is stopped by the present day
    // although the 1st still lies before it in the month.
    ASSERT_EQ(header->displayBeginDate(), QDate(2027, 1, 2));
    QTest::mouseClick(header->btnPrevious(), Qt::LeftButton);
    EXPECT_EQ(header->displayBeginDate(), QDate(2027, 1, 2));
    EXPECT_EQ(header->dayViews().constFirst()->labDayUnit()->text(), "今天");
    // The number counts from Sunday as 1, unlike QDate::dayOfWeek(), where Sunday is 7.
    EXPECT_EQ(header->dayViews().at(1)->labDayUnit()->text(), TimeUtil::getWeekDayName(1)); // a Sunday
}

TEST_F(RoomListTest, TheStripFollowsTheClockAndDaysGoneByCannotBeChosen)
{
    // Half a minute before the month's last day ends.
    ManualClock clock(QDateTime(QDate(2027, 1, 31), QTime(23, 59, 30)));
    openPage(QDateTime(QDate(2027, 1, 31), QTime(9, 0)));
    AIMCreateHeaderView* header = page->headerView();
    // The strip's own timer looks at the clock every 300 ms instead of every half minute; every
    // other rule (the requests' time-outs) keeps real time, as a loaded machine may need it.
    QTimer* clockCheck = nullptr;
    // The timer is recognised by its interval among the header's direct children, so this has to
    // happen before the interval is changed.
    for (QTimer* timer : header->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == AIMCreateHeaderView::kClockCheckMs) {
            clockCheck = timer;
        }
    }
    ASSERT_NE(clockCheck, nullptr);
    ASSERT_TRUE(clockCheck->isActive());
    clockCheck->setInterval(300);
    // On the 31st the strip is 25 to 31 January: the first day is unstarred because it is past,
    // and today stands last.
    ASSERT_EQ(stripDays(header).first(), QStringLiteral("01-25"));
    EXPECT_EQ(header->dayViews().last()->labDayUnit()->text(), "今天");

    // A day gone by in the strip (seven days of one month) is no choice.
    QTest::mouseClick(header->dayViews().at(3), Qt::LeftButton);
    // The day clicked is the fourth, 28 January. Neither the meeting nor the highlight may move to
    // it.
    EXPECT_EQ(meeting->beginTime().date(), QDate(2027, 1, 31));
    EXPECT_FALSE(header->dayViews().at(3)->selected());
    EXPECT_TRUE(header->dayViews().last()->selected());

    // Midnight: the strip starts with the new day and the chosen day moves on to it.
    server.clearRequests();
    // 23:59:30 plus 60 seconds lands just after midnight on 1 February. The strip notices at its
    // timer's next tick, hence the wait.
    Clock::advance(60 * 1000);
    ASSERT_TRUE(waitUntil([&] { return meeting->beginTime().date() == QDate(2027, 2, 1); }));
    EXPECT_EQ(stripDays(header).first(), QStringLiteral("02-01*"));
    EXPECT_EQ(header->dayViews().first()->labDayUnit()->text(), "今天");
    EXPECT_EQ(header->labMonth()->text(), TimeUtil::getMonthName(2));
    // The move to the new day loads schedules just as a click on a day would; otherwise the bars
    // would still show yesterday's bookings.
    ASSERT_TRUE(server.waitForRequest(kSchedulePath));
    EXPECT_EQ(server.lastRequest(kSchedulePath)->param(QStringLiteral("chooseDate")), QStringLiteral("2027-02-01"));
}

TEST_F(RoomListTest, ChoosingADaySetsTheHourAndReloadsOnlySchedules)
{
    openPage(QDateTime(QDate::currentDate(), QTime(9, 5)));
    server.clearRequests();
    AIMCreateHeaderView* header = page->headerView();
    AIMHeaderDayView* third = header->dayViews().at(2);
    const QDate chosen = third->date();
    QTest::mouseClick(third, Qt::LeftButton);
    EXPECT_EQ(meeting->beginTime(), QDateTime(chosen, QTime(9, 5)));
    // The end moves along with the beginning, so the meeting keeps its length of one hour.
    EXPECT_EQ(meeting->endTime(), QDateTime(chosen, QTime(10, 5)));
    EXPECT_TRUE(third->selected());
    EXPECT_FALSE(header->dayViews().at(0)->selected());
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kSchedulePath) == 4; }));
    // The rooms do not depend on which day is picked in the strip, only their bookings do.
    EXPECT_EQ(server.requestCount(kRoomsPath), 0);
    for (const auto& request : server.requests(kSchedulePath)) {
        EXPECT_EQ(request.param(QStringLiteral("chooseDate")), chosen.toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (chosen != QDate::currentDate()) {
        EXPECT_EQ(page->roomModel()->rowAt(0).bar.beginTime, QDateTime(chosen, QTime(8, 0)));
    }
}

TEST_F(RoomListTest, CalendarPopupChoosesADayAndClosesOnResize)
{
    openPage(QDateTime(QDate::currentDate(), QTime(11, 0)));
    AIMCreateHeaderView* header = page->headerView();
    QTest::mouseClick(header->btnCalendar(), Qt::LeftButton);
    QPointer<QCalendarWidget> calendar = header->calendarPopup();
    ASSERT_FALSE(calendar.isNull());
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->minimumDate(), QDate::currentDate());
    // All seven columns fit: the last one (Sunday, or Saturday where weeks start on Sunday)
    // is not cut off.
    auto* grid = calendar->findChild<QTableView*>();
    ASSERT_TRUE(grid);
    EXPECT_GE(calendar->width(), 300);
    // The right edge of the seventh column, measured from the viewport's left, has to lie within
    // the viewport.
    EXPECT_LE(grid->horizontalHeader()->sectionViewportPosition(6) + grid->horizontalHeader()->sectionSize(6),
        grid->viewport()->width());
    EXPECT_EQ(calendar->locale().language(), QLocale::Chinese) << "the interface's language, not the system's";
    // Days gone by are drawn grey; today and later in the calendar's own colours.
    EXPECT_EQ(calendar->dateTextFormat(QDate::currentDate().addDays(-1)).foreground().color().name(), "#bbbbbb");
    EXPECT_EQ(calendar->dateTextFormat(QDate::currentDate()).foreground().style(), Qt::NoBrush);

    // Escape closes it without a choice, and so does a resize of the main window.
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar.data(), Qt::Key_Escape);
    // The header forgets the popup at once, but the widget is destroyed later from the event loop.
    // That is why the second check waits.
    EXPECT_EQ(header->calendarPopup(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return calendar.isNull(); }));
    QTest::mouseClick(header->btnCalendar(), Qt::LeftButton);
    calendar = header->calendarPopup();
    ASSERT_FALSE(calendar.isNull());
    // The notification is posted directly, so no window has to be resized.
    NotificationCenter::defaultCenter().post(kNotifyWindowWidthChanged);
    EXPECT_EQ(header->calendarPopup(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return calendar.isNull(); }));
    // Closed twice without a choice, so the meeting still has its first day.
    EXPECT_EQ(meeting->beginTime().date(), QDate::currentDate());

    QTest::mouseClick(header->btnCalendar(), Qt::LeftButton);
    calendar = header->calendarPopup();
    ASSERT_FALSE(calendar.isNull());
    server.clearRequests();
    // No month has more than 31 days, so 40 days ahead is in a later month whatever today is, and
    // the strip has to change months.
    const QDate later = QDate::currentDate().addDays(40);
    calendar->setSelectedDate(later);
    // setSelectedDate() does not emit clicked(), which stands for the user's mouse here, so the
    // signal is sent by hand.
    emit calendar->clicked(later);
    EXPECT_EQ(meeting->beginTime(), QDateTime(later, QTime(11, 0)));
    EXPECT_EQ(meeting->endTime(), QDateTime(later, QTime(12, 0)));
    EXPECT_EQ(header->calendarPopup(), nullptr);
    EXPECT_EQ(header->displayBeginDate().month(), later.month());
    EXPECT_TRUE(stripDays(header).contains(later.toString(QStringLiteral("MM-dd*"))));
    EXPECT_TRUE(server.waitForRequest(kSchedulePath));
}

TEST_F(RoomListTest, CalendarPopupTakesTheKeysDayOnReturnAndShowsNextMonthAsChoosable)
{
    // A fixed Wednesday in January, so that the page ends with days of February and the days
    // before the 20th are past.
    ManualClock clock(QDateTime(QDate(2027, 1, 20), QTime(11, 0)));
    openPage(QDateTime(QDate(2027, 1, 20), QTime(11, 0)));
    AIMCreateHeaderView* header = page->headerView();
    QTest::mouseClick(header->btnCalendar(), Qt::LeftButton);
    QPointer<QCalendarWidget> calendar = header->calendarPopup();
    ASSERT_FALSE(calendar.isNull());
    auto* grid = calendar->findChild<QTableView*>();
    ASSERT_TRUE(grid);

    // January's page ends with days of February: they can be chosen and must not look like the
    // days gone by (19 January).
    QAbstractItemModel* days = grid->model();
    auto colorOf = [&](int row, int column) { return days->data(days->index(row, column), Qt::ForegroundRole).value<QColor>().name(); };
    QString past;
    QString nextMonth;
    // Starts below the row of weekday names. Cells without a number give 0 and match neither
    // condition.
    for (int row = 1; row < days->rowCount(); ++row) {
        for (int column = 0; column < days->columnCount(); ++column) {
            const int day = days->data(days->index(row, column)).toInt();
            // 19 occurs once on the page, since the days shown from the neighbouring months are
            // only the last of December and the first of February.
            if (day == 19) {
                past = colorOf(row, column);
            }
            // The numbers 1 to 7 also stand at the top for January itself; keeping to the last two
            // rows picks those of February.
            if (row >= days->rowCount() - 2 && day >= 1 && day <= 7) {
                nextMonth = colorOf(row, column);
            }
        }
    }
    // An empty string would mean the cell was never found, and the comparison of colours would
    // then prove nothing.
    ASSERT_FALSE(past.isEmpty());
    ASSERT_FALSE(nextMonth.isEmpty());
    EXPECT_EQ(past, "#bbbbbb");
    EXPECT_NE(nextMonth, past);

    // Down a week from the 20th, then Return.
    server.clearRequests();
    // One row down is one week, from the 20th to the 27th. The time of 11:00 stays as it was; only
    // the date is taken over.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(meeting->beginTime(), QDateTime(QDate(2027, 1, 27), QTime(11, 0)));
    EXPECT_EQ(header->calendarPopup(), nullptr);
    EXPECT_TRUE(stripDays(header).contains(QStringLiteral("01-27*")));
    EXPECT_TRUE(server.waitForRequest(kSchedulePath));
}

TEST_F(RoomListTest, RowClicksOpenTheBookingFormOrTheRoomDetails)
{
    MeetingEntityPtr handed;
    // Stands in for the booking form: it notes which meeting it was given and returns a blank page
    // for the stack.
    AIMPages::registerBookingForm([&handed](const MeetingEntityPtr& m) {
        handed = m;
        return new QWidget;
    });
    openPage(QDateTime(QDate::currentDate().addDays(3), QTime(9, 0)));
    QListView* table = page->tableView();

    // Below the last row: nothing.
    const QRect last = rowRect(3);
    // Makes sure there is empty space under the last row, so the click that follows lands in the
    // list but on no row.
    ASSERT_LT(last.bottom() + 30, table->viewport()->height());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 20));
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(handed, nullptr);

    // The row: the page's own meeting with that room, in the booking form.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowRect(2).topLeft() + QPoint(30, 30));
    ASSERT_EQ(stack->depth(), 2);
    // Compares pointers: the form gets the very object the page works on, with the clicked room as
    // its only one, not a copy.
    EXPECT_EQ(handed, meeting);
    ASSERT_EQ(meeting->rooms().size(), 1);
    EXPECT_EQ(meeting->rooms().constFirst()->roomId(), 103);
    stack->pop(false);

    // The details button: the room fetched again and its page pushed.
    server.clearRequests();
    // Takes the button's place from the delegate that draws it, so the test follows a change of
    // layout.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, AIMSimpleRoomDelegate::detailButtonRect(rowRect(0)).center());
    // The page is pushed only after the reply, so the depth does not change straight away as it
    // does for the booking form.
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 2; }));
    EXPECT_EQ(server.lastRequest(kRoomDetailPath)->param(QStringLiteral("roomId")), "101");
    auto* details = qobject_cast<AIMRoomDetailVC*>(stack->topPage());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->labName()->text(), "星河会议室");
}

TEST_F(RoomListTest, RowsAreDrawnWithTheirDayBar)
{
    openPage(QDateTime(QDate::currentDate().addDays(1), QTime(9, 0)));
    // The bookings arrive after the rooms. An image grabbed earlier would show room 102 as free.
    ASSERT_TRUE(waitUntil([&] { return !page->roomModel()->rowAt(1).bar.busyBeginTimes.isEmpty(); }));
    QListView* table = page->tableView();
    const QImage image = table->viewport()->grab().toImage();
    // Room 102 is booked from 09:30 to 10:30 tomorrow: the lower half of its 9 o'clock bar.
    const QRect bars = AIMSimpleRoomDelegate::barRect(rowRect(1));
    // The day bar starts at 8, so index 1 is the hour from 9 to 10.
    const QRectF bar9 = AIMTimeBarSimpleView::barRect(QRectF(bars), 12, 1);
    // Time runs downwards within a bar. At 0.9 of its height it is past 09:30 and the booked
    // colour shows; at 0.1 it is still before, and the bar has the free colour.
    EXPECT_EQ(image.pixelColor(QPointF(bar9.center().x(), bar9.top() + bar9.height() * 0.9).toPoint()).name(), "#cbe0f8");
    EXPECT_EQ(image.pixelColor(QPointF(bar9.center().x(), bar9.top() + bar9.height() * 0.1).toPoint()).name(), "#f7f7ff");
    // Room 101 has no booking then.
    const QRectF other = AIMTimeBarSimpleView::barRect(QRectF(AIMSimpleRoomDelegate::barRect(rowRect(0))), 12, 1);
    // The same spot in room 101's row has the free colour, so the booked colour above comes from
    // the booking and not from the hour.
    EXPECT_EQ(image.pixelColor(QPointF(other.center().x(), other.top() + other.height() * 0.9).toPoint()).name(), "#f7f7ff");
}
