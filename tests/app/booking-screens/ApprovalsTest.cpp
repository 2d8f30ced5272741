/*
 * Checks the list of bookings awaiting approval and the page where a rejection gets its reason,
 * both against a scripted server. Replies are queued or delayed per path, card buttons are
 * clicked, and the tests then compare the requests sent with the rows and HUD texts shown.
 * Approving happens directly from the list, while rejecting first pushes a page onto the stack and
 * returns to the list only on success. Results arrive asynchronously, so most outcomes are awaited
 * with waitUntil rather than read at once.
 */
#include "booking-screens/AIMAuditDenyVC.h"
#include "booking-screens/AIMAuditListTVC.h"
#include "booking-screens/AIMNavigation.h"

#include "BookingScreensFixture.h"
#include "CardListSupport.h"

#include <CLNContact/EmployEntity.h>

#include <QAbstractItemModelTester>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The list asks this path for bookings with status 5; both decisions go to the audit path below,
// where status 0 approves and 1 rejects.
const QString kAwaitingPath = QStringLiteral("smart/third/findAllMeetings");
const QString kAuditPath = QStringLiteral("smart/third/auditMeeting");

// Ids count up from u2001 in the order of the names, so no two employees in one list share an id.
QList<EmployEntityPtr> employees(const QStringList& names)
{
    QList<EmployEntityPtr> list;
    int id = 2001;
    for (const QString& name : names) {
        list.append(EmployEntity::employWithId(QStringLiteral("u%1").arg(id++), name, {}, {}, {}));
    }
    return list;
}

QList<MCMeetingOutsideMemberPtr> guests(const QStringList& names)
{
    QList<MCMeetingOutsideMemberPtr> list;
    for (const QString& name : names) {
        auto guest = std::make_shared<MCMeetingOutsideMember>();
        guest->setName(name);
        list.append(guest);
    }
    return list;
}

} // namespace

using ApprovalsTest = CardListPageFixture<AIMAuditListTVC>;

// Employees come before guests, and the total is added from three attendees on: two people are
// just named, 2 + 1 gives three names and 等3人, and 4 + 1 gives the first three employees and 等5人,
// with the guest only counted. The markup in the meeting name must come out as typed, and 9:30 to
// 11:00 reads as 1 hour 30 minutes.
TEST_F(ApprovalsTest, TheDescriptionNamesUpToThreeAttendeesThenTheirNumber)
{
    const struct {
        QStringList employees;
        QStringList guests;
        QString expected;
    } cases[] = {
        { {}, {}, QString() },
        { { QStringLiteral("张三"), QStringLiteral("李四") }, {}, QStringLiteral("张三、李四") },
        { { QStringLiteral("张三"), QStringLiteral("李四") }, { QStringLiteral("陈先生") },
            QStringLiteral("张三、李四、陈先生等3人") },
        { { QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"), QStringLiteral("赵六") },
            { QStringLiteral("陈先生") }, QStringLiteral("张三、李四、王五等5人") },
    };
    for (const auto& c : cases) {
        MeetingEntity meeting;
        meeting.setMeetingName(QStringLiteral("<b>客户来访</b>"));
        meeting.setServerMeetingRoomNames(QStringLiteral("星河会议室"));
        meeting.setBeginTime(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
        meeting.setEndTime(QDateTime(QDate(2026, 12, 14), QTime(11, 0)));
        meeting.setMembers(employees(c.employees));
        meeting.setInviters(guests(c.guests));
        EXPECT_EQ(AIMAuditListTVC::meetingDesc(meeting),
            QStringLiteral("主题: <b>客户来访</b>\n时间: 12月14日 周一 9:30-11:00 (时长1小时30分钟)\n地点: 星河会议室\n参会人: ")
                + c.expected);
    }
}

TEST_F(ApprovalsTest, TheListShowsTheLoadingRowThenTheBookingsAwaitingApproval)
{
    // Holding the reply back leaves time to see the loading row. That row is in the model's
    // rowCount(), so the arrival of the booking is awaited through cardCount() instead.
    server.setDelay(kAwaitingPath, 400);
    openList(false);
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("正在加载数据"));
    ASSERT_TRUE(waitUntil([&] { return page->model()->cardCount() == 1; }));
    EXPECT_EQ(server.lastRequest(kAwaitingPath)->param(QStringLiteral("status")), QStringLiteral("5"));

    const AIMCardRow row = page->model()->rowAt(0);
    EXPECT_TRUE(row.text.startsWith(QStringLiteral("主题: 客户来访接待\n")));
    EXPECT_EQ(buttonTitles(row), (QStringList { QStringLiteral("拒绝"), QStringLiteral("同意") }));
    const int width = page->tableView()->viewport()->width();
    // Row height is the text's height plus 120, but at least 150: a text 20 high gives 150, one 50
    // high gives 170. The text wraps at the viewport width less 20 and the text margin.
    EXPECT_EQ(page->tableView()->sizeHintForRow(0),
        std::max(150, AIMCardDelegate::textHeight(row.text, width - 20 - AIMAuditListTVC::metrics().textMargin) + 120));

    // A long description grows the row past its least height.
    AIMCardRow tall = row;
    tall.text = QString(QStringLiteral("长")).repeated(400);
    EXPECT_GT(page->delegate()->rowHeight(tall, width), 150);
    EXPECT_EQ(page->delegate()->rowHeight(tall, width),
        AIMCardDelegate::textHeight(tall.text, width - 20 - AIMAuditListTVC::metrics().textMargin) + 120);
}

TEST_F(ApprovalsTest, ARefusedLoadShowsTheEmptyTextQuietly)
{
    // The server's refusal text must not reach the HUD; the single row left is the placeholder,
    // not a booking.
    server.enqueueReply(kAwaitingPath, bookingReply({}, 1, QStringLiteral("没有权限")));
    openList();
    EXPECT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("暂无审核工作"));
    EXPECT_TRUE(hudTexts().isEmpty());
}

TEST_F(ApprovalsTest, ApproveSendsStatusZeroAndTheBookingLeavesTheList)
{
    openList();
    ASSERT_EQ(page->model()->cardCount(), 1);
    // Taken before the click, because the booking is gone from the list once the approval
    // succeeds.
    const qint64 id = page->messages().first()->meetingId();
    // Without the delay the result could replace the progress text before it is checked.
    server.setDelay(kAuditPath, 300);
    // Row 0, button 1 of 2: buttons count from the left in the order of the titles, so 0 rejects
    // and 1 approves.
    clickCardButton(page->tableView(), 0, 1, 2);
    EXPECT_EQ(hudTexts(), QStringList { QStringLiteral("审核中") });
    ASSERT_TRUE(waitUntil([&] { return hudTexts() == QStringList { QStringLiteral("审核通过") }; }));
    const auto sent = server.lastRequest(kAuditPath);
    EXPECT_EQ(sent->param(QStringLiteral("meetingId")), QString::number(id));
    EXPECT_EQ(sent->param(QStringLiteral("status")), QStringLiteral("0"));
    EXPECT_EQ(sent->param(QStringLiteral("remark")), QString());
    ASSERT_TRUE(waitUntil([&] { return page->model()->isEmpty(); }));
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("暂无审核工作"));
}

TEST_F(ApprovalsTest, AFailedApprovalShowsTheServerTextAndReloads)
{
    openList();
    server.enqueueReply(kAuditPath, bookingReply({}, 1, QStringLiteral("会议不存在")));
    // Forgets the request made on opening, so the wait below can only be met by the reload after
    // the failure.
    server.clearRequests();
    clickCardButton(page->tableView(), 0, 1, 2);
    ASSERT_TRUE(waitUntil([&] { return hudTexts() == QStringList { QStringLiteral("会议不存在") }; }));
    ASSERT_TRUE(server.waitForRequest(kAwaitingPath));
}

TEST_F(ApprovalsTest, RejectSendsTheReasonAsTyped)
{
    // An empty reason is allowed, and the second one shows that outer spaces and the line break
    // are sent untrimmed.
    const QString reasons[] = { QString(), QStringLiteral("  时间冲突\n请改期 ") };
    for (int i = 0; i < 2; ++i) {
        const QString reason = reasons[i];
        SCOPED_TRACE(reason.toStdString());
        // Ids 9000 and 9001 differ per round, so a request left from the first round cannot pass
        // for the second's.
        const qint64 id = 9000 + i;
        server.enqueueReply(kAwaitingPath,
            bookingReply(QVariantMap { { QStringLiteral("list"),
                QVariantList { QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("评审") },
                    { QStringLiteral("status"), 5 } } } } }));
        server.enqueueReply(kAuditPath, bookingReply({}));
        openList();
        ASSERT_EQ(page->model()->cardCount(), 1);
        clickCardButton(page->tableView(), 0, 0, 2);
        auto* deny = qobject_cast<AIMAuditDenyVC*>(stack->topPage());
        ASSERT_TRUE(deny);
        EXPECT_EQ(deny->meeting(), page->messages().first());
        EXPECT_EQ(deny->txtView()->placeholderText(), QStringLiteral("请输入拒绝理由"));
        // Opening the reason page sends nothing yet; the request goes out only with its own
        // button.
        EXPECT_EQ(server.requestCount(kAuditPath), 0);
        deny->txtView()->setPlainText(reason);
        deny->btnDeny()->click();
        // Depth 1 means the reason page has been popped and the list is on top again.
        ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
        EXPECT_TRUE(hudTexts().contains(QStringLiteral("审核完成")));
        const auto sent = server.lastRequest(kAuditPath);
        EXPECT_EQ(sent->param(QStringLiteral("meetingId")), QString::number(id));
        EXPECT_EQ(sent->param(QStringLiteral("status")), QStringLiteral("1"));
        EXPECT_EQ(sent->param(QStringLiteral("remark")), reason);
        // Back on the list, it loads again.
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(kAwaitingPath) == 2; }));
        tester.reset();
        delete stack;
        // The counts above need a fresh start each round: no audit request before the click, and
        // exactly two list requests, one on opening and one on return.
        server.clearRequests();
    }
}

TEST_F(ApprovalsTest, AFailedRejectionKeepsThePageAndTheReason)
{
    openList();
    clickCardButton(page->tableView(), 0, 0, 2);
    auto* deny = qobject_cast<AIMAuditDenyVC*>(stack->topPage());
    ASSERT_TRUE(deny);
    deny->txtView()->setPlainText(QStringLiteral("不合适"));
    // Queued before the click, so this rejection is the request that receives the error.
    server.enqueueReply(kAuditPath, bookingReply({}, 1, QStringLiteral("会议已开始")));
    deny->btnDeny()->click();
    ASSERT_TRUE(waitUntil([&] { return hudTexts() == QStringList { QStringLiteral("会议已开始") }; }));
    // The same page stays on top with its text intact, so the user can try again without retyping
    // the reason.
    EXPECT_EQ(stack->topPage(), deny);
    EXPECT_EQ(deny->txtView()->toPlainText(), QStringLiteral("不合适"));
}
