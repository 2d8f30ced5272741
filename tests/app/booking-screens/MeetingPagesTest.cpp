/*
 * Drives the meeting list, detail, extension and control pages against the local test server and
 * checks texts, rows, buttons and the requests they send. The tables at the start call static
 * functions with a built entity and a fixed moment. The page tests put a root in a navigation
 * stack, open a page over it, click by title or cell, and then read the stack's depth, the HUD
 * texts and the server's record of requests. Clock and time zone are process-wide, so tests set
 * them through scoped objects, before the pages that read them are made.
 */
#include "booking-screens/AIMCreateOrEditVC.h"
#include "booking-screens/AIMMeetingControlVC.h"
#include "booking-screens/AIMMeetingDetailVC.h"
#include "booking-screens/AIMMeetingListTVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTimeSelectView.h"

#include "BookingScreensFixture.h"
#include "ModalDialog.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>
#include <platform/StandardPaths.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Request paths as the local server knows them. The same string delays an answer, queues a reply
// and counts requests, so it has to match the path the page asks for exactly; with a differing
// one, a check for zero requests would pass without proving anything.
const QString kCurrentPath = QStringLiteral("smart/third/findAllMeetings");
const QString kCancelPath = QStringLiteral("smart/third/cancelMeeting");
const QString kEndPath = QStringLiteral("smart/board/end");
const QString kDelayPath = QStringLiteral("smart/board/delay");
// The demo user's weekly meeting on the local server, which the user created and hosts.
constexpr qint64 kWeeklyMeetingId = 7001;

// The account that meetingAt enters as host and creator. Tests about roles replace one or both ids
// afterwards.
QString demoUser()
{
    return QString::fromLatin1(testserver::kDemoAccount.userId);
}

// Builds an entity in memory without asking the server. It carries the id of the seeded meeting,
// so an action sent from a page reaches 7001 there, whatever times and status the entity itself
// claims. Host and creator are both the demo user; a test about permissions must override them.
MeetingEntityPtr meetingAt(qint64 status, const QDateTime& begin, const QDateTime& end)
{
    auto meeting = std::make_shared<MeetingEntity>();
    meeting->setMeetingId(kWeeklyMeetingId);
    meeting->setStatus(status);
    meeting->setMeetingName(QStringLiteral("产品周会"));
    meeting->setBeginTime(begin);
    meeting->setEndTime(end);
    auto room = std::make_shared<MeetingRoomEntity>();
    room->setRoomId(101);
    room->setName(QStringLiteral("星河会议室"));
    meeting->setRooms({ room });
    meeting->setHoldId(demoUser());
    meeting->setCreatorId(demoUser());
    return meeting;
}

// Polls the top-level widgets until a visible message box has this object name. Hidden boxes are
// passed over, so one already answered is not taken for a new one. The result is null when the
// wait runs out.
QMessageBox* openAlert(const QString& name)
{
    QMessageBox* found = nullptr;
    waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->objectName() == name && box->isVisible()) {
                found = box;
            }
        }
        return found != nullptr;
    });
    return found;
}

// Clicks the button whose text matches exactly and returns at once, since the click may close the
// box whose buttons the loop is walking. A missing button marks the test as failed but does not
// stop it. The box must not be null.
void answer(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

} // namespace

// Keeps one navigation stack per test and sets up what the pages need around them: the directory
// of people and the factory for the booking form.
class MeetingPagesTest : public BookingScreensFixture {
protected:
    void SetUp() override
    {
        // The base comes first, as the directory and the form registration build on what it sets
        // up. The registered factory supplies the form that the detail page's buttons open, which
        // the tests then look for on top of the stack.
        BookingScreensFixture::SetUp();
        openDirectory();
        AIMPages::registerBookingForm(
            [](const MeetingEntityPtr& meeting) { return AIMCreateOrEditVC::createInstanceWithMeeting(meeting); });
    }
    void TearDown() override
    {
        // The chooser is static and a test's lambda refers to that test's locals, so it must be
        // gone before another test saves an attachment. The stack goes before the base tears down,
        // while what its pages use is still there; deleting it is harmless if the test already
        // did, as the pointer is then null.
        AIMMeetingDetailVC::setSavePathChooser({});
        delete stack;
        BookingScreensFixture::TearDown();
    }
    // Makes the root the bottom page, at depth 1. A further call only replaces the pointer, so a
    // test that builds several stacks in a loop deletes the old one at the end of the round.
    AIMNavigationController* makeStack(QWidget* root)
    {
        stack = new AIMNavigationController(root);
        stack->resize(900, 900);
        stack->show();
        return stack;
    }

    // Turns null when the stack is destroyed, which lets tests delete it themselves without
    // TearDown deleting it twice.
    QPointer<AIMNavigationController> stack;
};

// A running meeting counts to its end with minutes rounded up: 61 s gives 2 minutes, while 30 s is
// shown as about to end. A coming one counts to its start: 59 s is about to begin, 60 s is 1
// minute, 3900 s is 1 hour 5 minutes. On another date the calendar days count, not the hours: from
// 09:00 to 00:30 tomorrow is 15.5 hours, yet reads as 1 day.
TEST_F(MeetingPagesTest, CountdownTexts)
{
    const QDateTime now(QDate(2027, 3, 10), QTime(9, 0));
    const struct {
        const char* name;
        qint64 status;
        QDateTime begin;
        QDateTime end;
        const char* text;
    } cases[] = {
        { "ends in 30 s", 1, now.addSecs(-3600), now.addSecs(30), "即将结束" },
        { "ends in 61 s", 1, now.addSecs(-3600), now.addSecs(61), "2分钟之后结束" },
        { "ended 5 min ago", 1, now.addSecs(-3600), now.addSecs(-300), "5分钟之后结束" },
        { "begins in 59 s", 0, now.addSecs(59), now.addSecs(3600), "即将开始" },
        { "begins in 60 s", 0, now.addSecs(60), now.addSecs(3600), "1分钟后开始" },
        { "begins in 3600 s", 0, now.addSecs(3600), now.addSecs(7200), "1小时后开始" },
        { "begins in 3900 s", 0, now.addSecs(3900), now.addSecs(7200), "1小时5分钟后开始" },
        { "begins in 125 min", 5, now.addSecs(125 * 60), now.addSecs(9000), "2小时5分钟后开始" },
        { "begin passed today", 0, now.addSecs(-600), now.addSecs(3600), "即将开始" },
        { "tomorrow early", 0, QDateTime(now.date().addDays(1), QTime(0, 30)), now.addDays(2), "1天后开始" },
        { "in three days", 0, QDateTime(now.date().addDays(3), QTime(23, 0)), now.addDays(4), "3天后开始" },
        { "yesterday", 0, now.addDays(-1), now, "-1天后开始" },
    };
    for (const auto& c : cases) {
        const MeetingEntityPtr meeting = meetingAt(c.status, c.begin, c.end);
        // The moment is passed in, so this table needs no ManualClock.
        EXPECT_EQ(AIMMeetingListModel::humanReadTimeDesc(*meeting, now), c.text) << c.name;
    }
}

// The same entity is rendered twice, as a row of the current list and as one of the history. The
// history has a single text for statuses 0, 1, 2 and 5, and its own for 3 and 6; the current list
// leaves 2, 3 and 6 blank.
TEST_F(MeetingPagesTest, RowTextsByStatus)
{
    const QDateTime now(QDate(2027, 3, 10), QTime(9, 0));
    const QDateTime begin(now.date(), QTime(10, 0));
    const QDateTime end(now.date(), QTime(11, 30));
    const struct {
        qint64 status;
        const char* current;
        const char* past;
    } cases[] = {
        { 1, "进行中", "已结束" },
        { 0, "未进行", "已结束" },
        { 5, "待审核", "已结束" },
        { 2, "", "已结束" },
        { 3, "", "已取消" },
        { 6, "", "归档" },
    };
    for (const auto& c : cases) {
        const MeetingEntityPtr meeting = meetingAt(c.status, begin, end);
        const AIMMeetingRow current = AIMMeetingListModel::rowFor(*meeting, false, now);
        EXPECT_EQ(current.statusText, c.current) << c.status;
        // A colour goes with a text: a status without text must leave the colour invalid, and one
        // with text must set it.
        EXPECT_EQ(current.statusColor.isValid(), QString::fromUtf8(c.current).size() > 0) << c.status;
        EXPECT_EQ(current.duration, "1小时30分钟");
        EXPECT_EQ(current.beginHHmm, "10:00");
        const AIMMeetingRow past = AIMMeetingListModel::rowFor(*meeting, true, now);
        EXPECT_EQ(past.pillText, c.past) << c.status;
        EXPECT_EQ(past.timeText, QStringLiteral("3月10日 周三 10:00-11:30")) << "day names in the interface's language";
    }
}

TEST_F(MeetingPagesTest, ListsShowPlaceholdersThenRows)
{
    const struct {
        bool history;
        const char* empty;
    } cases[] = { { false, "尚无会议" }, { true, "尚无历史会议" } };
    for (const auto& c : cases) {
        // Holds the first answer back so that the loading row is still in the model when the
        // checks below read it. The delay is lifted once the list has arrived, or the reloads
        // would wait as well.
        server.setDelay(kCurrentPath, 300);
        AIMMeetingListTVC* page = c.history ? AIMMeetingListTVC::createHistory() : AIMMeetingListTVC::createCurrent();
        makeStack(page);
        QAbstractItemModelTester tester(page->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_EQ(page->model()->rowCount(), 1);
        EXPECT_EQ(page->model()->index(0).data().toString(), "正在加载数据");
        EXPECT_EQ(page->model()->index(0).data(AIMMeetingListModel::HeightRole).toInt(), 255);
        ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
        server.setDelay(kCurrentPath, 0);
        ASSERT_FALSE(page->model()->isEmptyList()) << c.history;
        const int rows = page->model()->rowCount();

        // A failed reload keeps the list; an empty one shows the placeholder.
        server.enqueueReply(kCurrentPath, bookingReply({}, 1, QStringLiteral("忙")));
        // The row count stays the same after a failed reload, so it cannot tell when the answer
        // was handled; the model's reset can. The spy must exist before the download starts, or it
        // could miss the signal.
        QSignalSpy refilled(page->model(), &QAbstractItemModel::modelReset);
        page->_downloadData();
        ASSERT_TRUE(refilled.wait(corvanel::test::kPatienceMs));
        EXPECT_EQ(page->model()->rowCount(), rows);
        server.enqueueReply(kCurrentPath,
            bookingReply(QVariantMap { { QStringLiteral("list"), QVariantList {} }, { QStringLiteral("total"), 0 } }));
        page->_downloadData();
        ASSERT_TRUE(waitUntil([&] { return page->model()->isEmptyList(); }));
        EXPECT_EQ(page->model()->index(0).data().toString(), c.empty);
        // A click on the placeholder opens nothing.
        page->clickAtRow(0);
        // The empty list still has row 0, the placeholder, so the click lands on an existing row
        // that has no meeting behind it.
        EXPECT_EQ(stack->depth(), 1);
        delete stack;
    }
}

// Follows the refresh timer through three states: running while the list is on top, stopped under
// the detail page, and running again after the pop. Logging out stops it too, but leaves the rows
// in place.
TEST_F(MeetingPagesTest, CurrentListRefreshesOnlyWhileOnScreen)
{
    AIMMeetingListTVC* page = AIMMeetingListTVC::createCurrent();
    makeStack(page);
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    EXPECT_TRUE(page->refreshing());
    ASSERT_FALSE(page->model()->isEmptyList());

    // The detail over it stops the timer; coming back reloads at once.
    page->clickAtRow(0);
    ASSERT_EQ(stack->depth(), 2);
    auto* detail = qobject_cast<AIMMeetingDetailVC*>(stack->topPage());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->meeting(), page->model()->meetingAt(0)); // the list's object itself
    EXPECT_FALSE(page->refreshing());
    // Forgets the first load, which used the same path. Otherwise the wait below would be met by
    // that old request and prove nothing about the return to the list.
    server.clearRequests();
    stack->pop();
    ASSERT_TRUE(server.waitForRequest(kCurrentPath));
    EXPECT_TRUE(page->refreshing());

    corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout);
    EXPECT_FALSE(page->refreshing());
    EXPECT_FALSE(page->model()->isEmptyList());
}

// The rows are read by index, so optional parts shift what follows them. With a remark it stands
// at 9, the attachment heading at 10 and the two files at 11 and 12, 13 rows in all; without it
// the heading moves up to 9 and 12 rows remain.
TEST_F(MeetingPagesTest, DetailRows)
{
    const QDateTime begin(QDate(2027, 3, 10), QTime(10, 0));
    MeetingEntityPtr meeting = meetingAt(0, begin, begin.addSecs(5400));
    QList<AIMDetailRow> rows = AIMMeetingDetailVC::rowsFor(*meeting);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows.at(4).value, "无");
    EXPECT_TRUE(rows.at(4).needLine);
    // 5400 s after 10:00 is 11:30, with the length in brackets behind the end.
    EXPECT_TRUE(rows.at(1).value.endsWith(QStringLiteral("~11:30(1小时30分钟)"))) << rows.at(1).value.toStdString();
    EXPECT_FALSE(rows.at(8).needLine);

    meeting->setMembers({ C2Biz::findEmployByIdNullSafe(QStringLiteral("u1003")),
        C2Biz::findEmployByIdNullSafe(QStringLiteral("u1004")), C2Biz::findEmployByIdNullSafe(QStringLiteral("u1005")) });
    meeting->setRemark(QStringLiteral("带电脑"));
    auto doc = [](const char* name) {
        auto attachment = std::make_shared<AIMAttachment>();
        attachment->setFileName(QString::fromUtf8(name));
        return attachment;
    };
    meeting->setAttachments({ doc("a.pdf"), doc("b.pdf") });
    rows = AIMMeetingDetailVC::rowsFor(*meeting);
    ASSERT_EQ(rows.size(), 13);
    EXPECT_EQ(rows.at(4).value, "3人");
    EXPECT_FALSE(rows.at(4).needLine);
    // Three names in one row are joined by two separators. The count above them then drops its
    // line, which it has when there are no members.
    EXPECT_EQ(rows.at(5).value.count(QStringLiteral("、")), 2);
    EXPECT_EQ(rows.at(9).value, "备注: 带电脑");
    EXPECT_EQ(rows.at(10).key, "附件");
    EXPECT_EQ(rows.at(12).kind, AIMDetailRow::Attachment);
    EXPECT_EQ(rows.at(12).value, "b.pdf");

    meeting->setRemark(QString());
    rows = AIMMeetingDetailVC::rowsFor(*meeting);
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows.at(9).key, "附件");
}

// A QLabel left at its default format guesses from the text and would render these tags instead of
// showing them, so the labels must be set to plain text. Each server text gets its own tag here,
// which makes the labels that show it easy to find by their angle bracket.
TEST_F(MeetingPagesTest, ServerTextsShowAsWrittenInTheDetailAndTheForm)
{
    const QDateTime begin(QDate(2027, 3, 10), QTime(10, 0));
    MeetingEntityPtr meeting = meetingAt(0, begin, begin.addSecs(3600));
    meeting->setMeetingName(QStringLiteral("<b>周会</b>"));
    meeting->setRemark(QStringLiteral("<i>带电脑</i>"));
    meeting->rooms().constFirst()->setName(QStringLiteral("<u>星河</u>"));
    auto attachment = std::make_shared<AIMAttachment>();
    attachment->setFileName(QStringLiteral("<s>a</s>.pdf"));
    meeting->setAttachments({ attachment });
    auto* root = new QWidget;
    makeStack(root);
    // Every label that shows one of these texts shows it as written, markup and all.
    auto checkPlain = [](QWidget* page, int expected) {
        // Counts the labels that were checked. Without the minimum at the end, a page that showed
        // none of the texts would pass.
        int marked = 0;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->objectName() != QLatin1String("labTime") && label->text().contains(QLatin1Char('<'))) {
                ++marked;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
        EXPECT_GE(marked, expected); // the subject, room, remark and file name at least
    };
    AIMMeetingDetailVC* detail = AIMMeetingDetailVC::showWithMeeting(meeting, stack);
    ASSERT_NE(detail, nullptr);
    checkPlain(detail, 4);
    AIMCreateOrEditVC* form = AIMCreateOrEditVC::createInstanceWithMeeting(meeting);
    stack->push(form, false);
    checkPlain(form, 2);
}

// The meeting runs from 10:00 to 11:00 and it is 10:30. Extension is offered when the time left is
// within the delay minutes: 30 left passes for 60 but not for 10. Ending is offered once the end
// minutes have gone by since the start: 30 passes for 0 but not for 60. While it runs, the host
// gets the buttons and a creator who is not the host gets none; in the rows for statuses 0, 2, 3
// and 4 the creator gets them without being host.
TEST_F(MeetingPagesTest, ActionBarByStatusAndRole)
{
    const QDateTime now(QDate(2027, 3, 10), QTime(10, 30));
    // actionTitles takes no moment as an argument, so the clock has to be set for the minutes to
    // come out as in the table.
    ManualClock clock(now);
    const QString me = demoUser();
    const QString other = QStringLiteral("u1003");
    const struct {
        qint64 status;
        QString host;
        QString creator;
        qint64 delayMins;
        qint64 endMins;
        QStringList titles;
    } cases[] = {
        { 1, me, other, 60, 0, { "延长", "结束" } },
        { 1, me, other, 10, 0, { "结束" } }, // extension only in the last 10 minutes
        { 1, me, other, 10, 60, {} }, // ending only an hour after the start
        { 1, other, me, 60, 0, {} },
        { 2, other, me, 0, 0, { "保存为会议模版", "发起会议" } },
        { 3, other, me, 0, 0, { "保存为会议模版", "发起会议" } },
        { 6, me, other, 0, 0, {} },
        { 0, other, me, 0, 0, { "取消会议", "编辑会议" } },
        { 4, other, me, 0, 0, { "取消会议", "编辑会议" } },
        { 5, me, other, 0, 0, {} },
    };
    for (const auto& c : cases) {
        MeetingEntityPtr meeting = meetingAt(c.status, now.addSecs(-1800), now.addSecs(1800));
        meeting->setHoldId(c.host);
        meeting->setCreatorId(c.creator);
        meeting->setControlDisplayDelayMins(c.delayMins);
        meeting->setControlDisplayEndMins(c.endMins);
        EXPECT_EQ(AIMMeetingDetailVC::actionTitles(*meeting, me), c.titles) << c.status;
    }

    // Two buttons share the width with three gaps of 15: (330 - 45) / 2 = 142.5 each. The second
    // starts at 15 + 142.5 + 15 = 172.5.
    const QList<QRectF> two = AIMMeetingDetailVC::buttonRects(2, 330);
    ASSERT_EQ(two.size(), 2);
    EXPECT_DOUBLE_EQ(two.at(0).width(), 142.5);
    EXPECT_DOUBLE_EQ(two.at(0).x(), 15);
    EXPECT_DOUBLE_EQ(two.at(1).x(), 172.5);
    EXPECT_DOUBLE_EQ(two.at(1).y(), 9);

    // On the page: the bar collapses without buttons.
    MeetingEntityPtr shown = meetingAt(5, now, now.addSecs(3600));
    shown->setCreatorId(other);
    auto* root = new QWidget;
    makeStack(root);
    AIMMeetingDetailVC* page = AIMMeetingDetailVC::showWithMeeting(shown, stack);
    EXPECT_TRUE(page->actionButtons().isEmpty());
    EXPECT_EQ(page->viewBottomPanel()->height(), 0);
}

// At 10:07 the next quarter is 10:15, and the old length of 90 minutes puts the end at 11:45. The
// copy has id 0, which makes it a new booking, and the ended meeting keeps its own id.
TEST_F(MeetingPagesTest, BookAgainKeepsTheLengthFromTheNextQuarter)
{
    ManualClock clock(QDateTime(QDate(2027, 3, 10), QTime(10, 7)));
    const QDateTime begin(QDate(2027, 3, 1), QTime(14, 0));
    MeetingEntityPtr ended = meetingAt(2, begin, begin.addSecs(90 * 60));
    MeetingEntityPtr copy = AIMMeetingDetailVC::bookAgainCopy(*ended);
    EXPECT_EQ(copy->meetingId(), 0);
    EXPECT_EQ(copy->beginTime(), QDateTime(QDate(2027, 3, 10), QTime(10, 15)));
    EXPECT_EQ(copy->endTime(), QDateTime(QDate(2027, 3, 10), QTime(11, 45)));
    EXPECT_EQ(ended->meetingId(), kWeeklyMeetingId);

    // An end before the start gives no usable length, so the copy has a start but an invalid end.
    ended->setEndTime(begin.addSecs(-60));
    EXPECT_FALSE(AIMMeetingDetailVC::bookAgainCopy(*ended)->endTime().isValid());

    // The buttons open the booking form: a new booking, or a change of a copy.
    auto* root = new QWidget;
    makeStack(root);
    ended->setEndTime(begin.addSecs(3600));
    AIMMeetingDetailVC* page = AIMMeetingDetailVC::showWithMeeting(ended, stack);
    page->clickAtBottomButton(QStringLiteral("发起会议"));
    auto* form = qobject_cast<AIMCreateOrEditVC*>(stack->topPage());
    ASSERT_TRUE(form);
    // Mode 0 is a new booking and mode 1 a change of an existing one.
    EXPECT_EQ(form->mode(), 0);
    stack->pop();
    MeetingEntityPtr coming = meetingAt(0, QDateTime(QDate(2027, 3, 11), QTime(9, 0)), QDateTime(QDate(2027, 3, 11), QTime(10, 0)));
    page = AIMMeetingDetailVC::showWithMeeting(coming, stack);
    page->clickAtBottomButton(QStringLiteral("编辑会议"));
    form = qobject_cast<AIMCreateOrEditVC*>(stack->topPage());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->mode(), 1);
    form->txtTopic()->setText(QStringLiteral("改过的主题"));
    // What is typed in the form must not show up in the entity that the detail page below still
    // holds.
    EXPECT_EQ(coming->meetingName(), "产品周会");
}

// Goes through the alert three times per action: declined, which must send nothing; confirmed but
// refused by the server, which must keep the page; and confirmed and accepted, which leaves it.
TEST_F(MeetingPagesTest, CancelAndEndAskFirst)
{
    const struct {
        const char* button;
        const char* alert;
        QString path;
        const char* success;
    } cases[] = {
        { "取消会议", "cancelMeetingAlert", kCancelPath, "会议已经取消" },
        { "结束", "endMeetingAlert", kEndPath, "会议已经结束" },
    };
    // The seeded meeting 7001 runs from 10:00 to 11:00 today and is ended; a booking of the
    // afternoon is cancelled.
    ManualClock clock(QDateTime(QDate::currentDate(), QTime(10, 30)));
    AIMBiz::Booking booking;
    booking.topic = QStringLiteral("下午的会");
    booking.roomIds = { 201 };
    booking.startTime = QDateTime(QDate::currentDate(), QTime(15, 0));
    booking.endTime = QDateTime(QDate::currentDate(), QTime(16, 0));
    booking.hostId = demoUser();
    // Stays 0 until the reply brings an id. A refused booking has none, so the wait below runs out
    // and the test stops there instead of cancelling meeting 0.
    qint64 afternoon = 0;
    AIMBiz::meetingCreate(booking, [&](const CLNRequestTaskPtr&, const QVariant& reply) {
        afternoon = reply.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("id")).toLongLong();
    });
    ASSERT_TRUE(waitUntil([&] { return afternoon != 0; }));
    for (const auto& c : cases) {
        const QDateTime now = Clock::now();
        MeetingEntityPtr meeting = meetingAt(0, now, now.addSecs(3600));
        // The two actions need different meetings on the server: the cancelled one is the booking
        // just made, the ended one is the seeded meeting.
        const qint64 id = c.path == kCancelPath ? afternoon : kWeeklyMeetingId;
        meeting->setMeetingId(id);
        auto* root = new QWidget;
        makeStack(root);
        AIMMeetingDetailVC* page = AIMMeetingDetailVC::showWithMeeting(meeting, stack);
        const QString title = QString::fromUtf8(c.button);
        page->clickAtBottomButton(title);
        QMessageBox* box = openAlert(QString::fromLatin1(c.alert));
        ASSERT_TRUE(box) << c.alert;
        // This button belongs to the alert and declines the question; it does not cancel the
        // meeting.
        answer(box, QStringLiteral("取消"));
        EXPECT_EQ(server.requestCount(c.path), 0);

        // A refusal keeps the page with the server's text.
        server.enqueueReply(c.path, bookingReply({}, 1, QStringLiteral("没有权限")));
        // The queued refusal answers the next request on this path and is then used up, so the
        // later confirmation gets the server's own answer.
        page->clickAtBottomButton(title);
        answer(openAlert(QString::fromLatin1(c.alert)), QStringLiteral("确定"));
        ASSERT_TRUE(waitUntil([&] { return hudTexts().contains("没有权限"); }));
        EXPECT_EQ(stack->depth(), 2);

        page->clickAtBottomButton(title);
        answer(openAlert(QString::fromLatin1(c.alert)), QStringLiteral("确定"));
        ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; })) << c.alert;
        // The confirmation outlives the page that was left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(hudTexts().contains(c.success)) << hudTexts().join('|').toStdString();
        EXPECT_EQ(server.lastRequest(c.path)->param(QStringLiteral("meetingId")), QString::number(id));
        delete stack;
    }
}

// The entity ends at 10:07, off the grid's quarters, to show that the extension is counted from
// the true end and not from a cell's edge. The page is tried without a choice, with an end that
// extends nothing, and then with a valid one.
TEST_F(MeetingPagesTest, ExtensionFromAnEndOffTheQuarterHour)
{
    const QDate today = QDate::currentDate();
    // The seeded meeting 7001 runs from 10:00 to 11:00 today.
    ManualClock clock(QDateTime(today, QTime(10, 3)));
    MeetingEntityPtr meeting = meetingAt(1, QDateTime(today, QTime(9, 0)), QDateTime(today, QTime(10, 7)));
    auto* root = new QWidget;
    makeStack(root);
    auto* detail = AIMMeetingDetailVC::showWithMeeting(meeting, stack);
    detail->clickAtBottomButton(QStringLiteral("延长"));
    auto* page = qobject_cast<AIMDelayVC*>(stack->topPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(server.waitForRequest(kSchedulePath));
    EXPECT_EQ(server.lastRequest(kSchedulePath)->param(QStringLiteral("meetingId")), "7001");
    EXPECT_TRUE(page->labTime()->text().contains(QStringLiteral("请选择")));

    // Clears the HUD so that the text found afterwards comes from this click and not from an
    // earlier message.
    FNHUD::hide();
    page->clickAtDelay();
    EXPECT_TRUE(hudTexts().contains("请选择延长时间"));

    // An end equal to the current one is refused.
    AIMTimeSelectView* grid = page->timeSelectView();
    // Sets the choice directly, past the cells, since this is about the page's own check of the
    // end when the button is clicked.
    grid->setUserClickTimes(meeting->endTime(), meeting->endTime());
    FNHUD::hide();
    page->clickAtDelay();
    EXPECT_TRUE(hudTexts().contains("延期时间必须迟于原结束时间"));
    EXPECT_EQ(server.requestCount(kDelayPath), 0);

    // The first quarter after 10:07 can be chosen; the whole minutes go out.
    grid->setUserClickTimes({}, {});
    ASSERT_TRUE(grid->clickAtCell(QDateTime(today, QTime(10, 15))));
    // The chosen cell starts at 10:15 and lasts a quarter, so the extension ends at 10:30: 23
    // minutes after 10:07.
    EXPECT_EQ(grid->userClickEndTime(), QDateTime(today, QTime(10, 30)));
    EXPECT_EQ(AIMDelayVC::delayMinutes(meeting->endTime(), grid->userClickEndTime()), 23);
    // Seconds are cut off, not rounded: 45 minutes and 59 seconds count as 45.
    EXPECT_EQ(AIMDelayVC::delayMinutes(QDateTime(today, QTime(10, 0)), QDateTime(today, QTime(10, 45, 59))), 45);
    // The label names the extension as it runs: from the meeting's own end.
    EXPECT_TRUE(page->labTime()->text().contains(QStringLiteral("10:07~10:30"))) << page->labTime()->text().toStdString();
    page->clickAtDelay();
    // The extension page lay at depth 3, over the detail and the root, so depth 1 means that both
    // pages were left.
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    EXPECT_EQ(server.lastRequest(kDelayPath)->param(QStringLiteral("interval")), "23");
    // Pages left behind are deleted through posted events. Running those now makes sure that they
    // are gone before the HUD is read, so the message is shown not to depend on them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hudTexts().contains("会议延期成功")) << hudTexts().join('|').toStdString();
}

TEST_F(MeetingPagesTest, AMeetingPastMidnightIsExtendedOnTheDayItEnds)
{
    // 23:00 on the 14th to 00:30 on the 15th, ten minutes before its end.
    ScopedTimeZone tz("Asia/Shanghai");
    // Both zones are in force before the first local time is built, because the zone decides which
    // instant a local date and time means.
    ScopedEnterpriseZone enterprise("Asia/Shanghai");
    const QDate day(2026, 12, 14);
    ManualClock clock(QDateTime(day.addDays(1), QTime(0, 20)));
    MeetingEntityPtr meeting
        = meetingAt(1, QDateTime(day, QTime(23, 0)), QDateTime(day.addDays(1), QTime(0, 30)));
    auto* root = new QWidget;
    makeStack(root);
    auto* detail = AIMMeetingDetailVC::showWithMeeting(meeting, stack);
    detail->clickAtBottomButton(QStringLiteral("延长"));
    auto* page = qobject_cast<AIMDelayVC*>(stack->topPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(server.waitForRequest(kSchedulePath));
    // The schedule is asked for the date of the meeting's end, the 15th, and not for that of its
    // start.
    EXPECT_EQ(server.lastRequest(kSchedulePath)->param(QStringLiteral("chooseDate")), "2026-12-15");

    AIMTimeSelectView* grid = page->timeSelectView();
    grid->prepareLayout();
    EXPECT_EQ(grid->firstHour(), 0);
    EXPECT_EQ(grid->cellStart(0, 0), QDateTime(day.addDays(1), QTime(0, 0)));
    using S = AIMTimeSelectView::CellState;
    EXPECT_EQ(grid->cellState(QDateTime(day.addDays(1), QTime(0, 15))), S::Unavailable);
    EXPECT_EQ(grid->cellState(QDateTime(day.addDays(1), QTime(0, 30))), S::Free);
    // The first day's evening, before the meeting's end, takes no extension.
    EXPECT_EQ(grid->cellState(QDateTime(day, QTime(23, 30))), S::Unavailable);

    // Cell 3 of the first row is the quarter from 00:45 to 01:00. Clicking it chooses everything
    // from the meeting's end up to that cell's end, 00:30 to 01:00, which is the 30 minutes sent
    // below.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(0, 3).center().toPoint());
    EXPECT_EQ(grid->userClickBeginTime(), QDateTime(day.addDays(1), QTime(0, 30)));
    EXPECT_EQ(grid->userClickEndTime(), QDateTime(day.addDays(1), QTime(1, 0)));
    EXPECT_TRUE(page->labTime()->text().contains(QStringLiteral("00:30~01:00"))) << page->labTime()->text().toStdString();
    // A queued success makes the outcome independent of the times the server holds for meeting
    // 7001.
    server.enqueueReply(kDelayPath, bookingReply({}));
    page->clickAtDelay();
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    EXPECT_EQ(server.lastRequest(kDelayPath)->param(QStringLiteral("interval")), "30");
}

// In New York the meeting ends at 05:00 UTC, 01:00 EDT. The clicked cell starts at 06:15 UTC and
// ends at 06:30, 01:30 EST. The wall clock moves by 30 minutes but 90 pass, and 90 is what must be
// counted.
TEST_F(MeetingPagesTest, AnExtensionThroughAnHourTheClocksRepeatNamesBothPasses)
{
    // A meeting ending in the first pass of the hour, extended into the second; the enterprise's
    // window (08:00-20:00 there) holds both. The label names each end's pass.
    auto utc = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); };
    // The instants are given in UTC, since a local time within the repeated hour would fit two of
    // them.
    const struct {
        const char* user;
        const char* enterprise;
        QDateTime begin;
        QDateTime end;
        QDateTime lastCell; // the cell clicked: the extension ends 15 minutes after it
        int minutes;
        const char* label;
    } cases[] = {
        { "America/New_York", "Asia/Shanghai", utc(2026, 11, 1, 4, 0), utc(2026, 11, 1, 5, 0), utc(2026, 11, 1, 6, 15),
            90, "2026-11-01 星期日 01:00 EDT~01:30 EST" },
        { "Europe/Berlin", "Asia/Tokyo", utc(2026, 10, 24, 23, 0), utc(2026, 10, 25, 0, 0), utc(2026, 10, 25, 1, 15),
            90, "2026-10-25 星期日 02:00 CEST~02:30 CET" },
        // Half an hour back, in a zone known by its offsets.
        { "Australia/Lord_Howe", "Europe/London", utc(2027, 4, 3, 13, 30), utc(2027, 4, 3, 14, 30),
            utc(2027, 4, 3, 15, 0), 45, "2027-04-04 星期日 01:30 UTC+11:00~01:45 UTC+10:30" },
        // An ordinary day names no zone.
        { "Asia/Shanghai", "Asia/Shanghai", utc(2026, 12, 14, 2, 0), utc(2026, 12, 14, 3, 0), utc(2026, 12, 14, 4, 15),
            90, "2026-12-14 星期一 11:00~12:30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.end.toString(Qt::ISODate).toStdString());
        ScopedTimeZone tz(c.user);
        ScopedEnterpriseZone enterprise(c.enterprise);
        // The server works out its windows in its own zone setting, which has to agree with the
        // enterprise zone set for the app.
        server.setBookingTimeZone(QTimeZone(QByteArray(c.enterprise)));
        // Ten minutes before its end.
        ManualClock clock(c.end.addSecs(-600));
        // Converted after the user's zone is in force, or the entity would carry the local times
        // of another zone.
        MeetingEntityPtr meeting = meetingAt(1, c.begin.toLocalTime(), c.end.toLocalTime());
        auto* root = new QWidget;
        makeStack(root);
        // The round before asked for a schedule too; without this the wait below could be met by
        // that request.
        server.clearRequests();
        auto* detail = AIMMeetingDetailVC::showWithMeeting(meeting, stack);
        detail->clickAtBottomButton(QStringLiteral("延长"));
        auto* page = qobject_cast<AIMDelayVC*>(stack->topPage());
        ASSERT_TRUE(page);
        ASSERT_TRUE(server.waitForRequest(kSchedulePath));
        AIMTimeSelectView* grid = page->timeSelectView();
        // The windows the server gives decide which cells take a click.
        ASSERT_TRUE(waitUntil([&] { return grid->userAvailableWindows().constFirst().beginAt.isValid(); }));
        ASSERT_TRUE(grid->clickAtCell(c.lastCell.toLocalTime()));
        // QDateTime compares instants, so a local time and a UTC time are equal here when they
        // mean the same moment.
        EXPECT_EQ(grid->userClickEndTime(), c.lastCell.addSecs(900));
        EXPECT_EQ(AIMDelayVC::delayMinutes(meeting->endTime(), grid->userClickEndTime()), c.minutes);
        EXPECT_TRUE(page->labTime()->text().contains(QString::fromUtf8(c.label))) << page->labTime()->text().toStdString();
        // The pages go before the clock and the zones are put back at the end of the round, so
        // they never run under the next case's settings.
        delete stack;
    }
}

TEST_F(MeetingPagesTest, AttachmentsAreSavedOnlyFromWebAddresses)
{
    QTemporaryDir dir;
    server.registerHandler(QStringLiteral("files/plan.pdf"),
        [](const testserver::HttpRequestRecord&) { return testserver::HttpReply::raw("PDF-CONTENT", "application/pdf"); });
    server.registerHandler(QStringLiteral("files/missing.pdf"),
        [](const testserver::HttpRequestRecord&) { return testserver::HttpReply::httpStatus(404); });
    QStringList proposed;
    QString target = dir.filePath(QStringLiteral("saved.pdf"));
    // Takes the place of the save dialog: records the proposed name and returns the path to write
    // to. The path is captured by reference, so assigning target later redirects the next save.
    AIMMeetingDetailVC::setSavePathChooser([&](QWidget*, const QString& name) {
        proposed.append(name);
        return target;
    });
    auto* root = new QWidget;
    makeStack(root);
    const QDateTime now = QDateTime::currentDateTime();
    AIMMeetingDetailVC* page = AIMMeetingDetailVC::showWithMeeting(meetingAt(2, now, now.addSecs(60)), stack);
    QSignalSpy finished(page, &AIMMeetingDetailVC::saveFinished);
    auto attachment = [](const QString& url, const char* name) {
        auto item = std::make_shared<AIMAttachment>();
        item->setUrl(QUrl(url));
        item->setFileName(QString::fromUtf8(name));
        return item;
    };

    // Not a web address: refused before anything is asked or read.
    page->saveAttachment(attachment(QStringLiteral("file:///etc/hostname"), "hostname"));
    // The chooser was not called, and the failure signal is already there without a wait: the
    // refusal happens within the call itself.
    EXPECT_TRUE(proposed.isEmpty());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());

    page->saveAttachment(attachment(baseUrl() + QStringLiteral("files/plan.pdf"), "../../计划.pdf"));
    ASSERT_TRUE(finished.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(finished.last().at(0).toBool());
    // Just the last part of the name is proposed, so the folders in a name from the server cannot
    // steer where the file goes.
    EXPECT_EQ(proposed.last(), "计划.pdf");
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "PDF-CONTENT");

    target = dir.filePath(QStringLiteral("never.pdf"));
    page->saveAttachment(attachment(baseUrl() + QStringLiteral("files/missing.pdf"), "missing.pdf"));
    ASSERT_TRUE(finished.wait(corvanel::test::kPatienceMs));
    EXPECT_FALSE(finished.last().at(0).toBool());
    // A 404 must not leave a file behind at the path the user chose.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(hudTexts().contains("保存失败"));
}

// The save panel of an attachment opens in the user's download folder, proposing its name there.
TEST_F(MeetingPagesTest, TheAttachmentsSavePanelOpensInTheDownloadFolder)
{
    auto* root = new QWidget;
    makeStack(root);
    const QDateTime now = QDateTime::currentDateTime();
    AIMMeetingDetailVC* page = AIMMeetingDetailVC::showWithMeeting(meetingAt(2, now, now.addSecs(60)), stack);
    auto attachment = std::make_shared<AIMAttachment>();
    attachment->setUrl(QUrl(baseUrl() + QStringLiteral("files/plan.pdf")));
    attachment->setFileName(QStringLiteral("计划.pdf"));
    // No chooser is set in this test, so the page opens its own panel; the helper runs the save
    // and reports the folder and file the panel proposed.
    const corvanel::test::SaveProposal proposal = corvanel::test::saveProposal([&] { page->saveAttachment(attachment); });
    const QString downloads = QDir(corvanel::StandardPaths::downloads()).absolutePath();
    EXPECT_EQ(proposal.folder, downloads);
    EXPECT_EQ(proposal.file, QDir(downloads).filePath(QStringLiteral("计划.pdf")));
}

TEST_F(MeetingPagesTest, ControlPageSwitchesChangeOnlyTheirLook)
{
    const QDateTime now = QDateTime::currentDateTime();
    MeetingEntityPtr meeting = meetingAt(1, now, now.addSecs(3600));
    auto second = std::make_shared<MeetingRoomEntity>();
    second->setName(QStringLiteral("晨曦会议室"));
    meeting->setRooms({ meeting->rooms().constFirst(), second });
    auto* root = new QWidget;
    makeStack(root);
    // Cleared before the page is made, so the check at the end covers opening it as well as the
    // clicks.
    server.clearRequests();
    AIMMeetingControlVC* page = AIMMeetingControlVC::showWithMeeting(meeting, stack);
    QAbstractItemModelTester tester(page->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(page->model()->stringList(), (QStringList { "星河会议室", "晨曦会议室" }));
    EXPECT_FALSE(page->stateAutoConnect());
    EXPECT_TRUE(page->stateAllMute());
    // The button names what a click will do, not the present state: everything is muted at first,
    // so it offers to unmute.
    EXPECT_EQ(page->btnMuteAll()->text(), "全部取消静音");

    // Mute all: two clicks go there and back; the other switches flip alone.
    const struct {
        QPushButton* button;
        const char* title;
        bool selected;
    } clicks[] = {
        { page->btnMuteAll(), "全部静音", false },
        { page->btnMuteAll(), "全部取消静音", true },
        { page->btnAutoConnect(), "自动重连", true },
        { page->btnCaption(), "字幕", true },
        { page->btnCaption(), "字幕", false },
    };
    // The clicks build on one another. Mute and captions are clicked twice and return to where
    // they began, while reconnecting is clicked once and stays on, which the three states below
    // confirm.
    for (const auto& c : clicks) {
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(c.button->text(), c.title);
        EXPECT_EQ(c.button->property("selected").toBool(), c.selected) << c.title;
    }
    EXPECT_TRUE(page->stateAllMute());
    EXPECT_TRUE(page->stateAutoConnect());
    EXPECT_FALSE(page->stateCaption());
    EXPECT_TRUE(server.requests().isEmpty());
}
