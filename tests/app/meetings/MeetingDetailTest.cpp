/*
 * Opens the meeting detail panel in a plain host widget and checks its rows, buttons, heights and
 * requests. A panel comes either straight from a hand-made record, or from the server by way of a
 * link, the show notification and the home registry's factory; the tests that send a reply or a
 * decision take the second way, because their outcome depends on the server's meeting. Clicks go
 * to the real buttons, and their effects are read from the recorded requests, the HUD texts and
 * the row kinds. A panel must be gone before the next is opened, since the fixture tracks only
 * one.
 */
#include "MeetingsTestSupport.h"
#include "ManualClock.h"

#include "meetings/MCMeetingDetailVC.h"
#include "meetings/MCMeetingListVC.h"
#include "meetings/MCMeetingMemberGrid.h"
#include "meetings/MeetingBiz.h"
#include "meetings/MeetingsArea.h"
#include "shell/HomeRegistry.h"
#include "shell/ShellHooks.h"
#include "shell/SmallWidgets.h"

#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNCommon/I18NUtil.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace meetings_test;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;
using Kind = MCMeetingDetailVC::RowKind;

namespace {

// A meeting record as the classic server sends it.
QVariantMap record(const QString& creator, const QString& host, int status, const QVariantList& users,
    const QString& members = QStringLiteral("u1003;u1004"), const QString& fuIds = {}, const QString& fuNames = {})
{
    // Times are built in the local zone and stored as milliseconds since the epoch, so the texts
    // expected for this record do not depend on the machine's zone.
    QVariantMap raw { { "id", 500 }, { "name", QStringLiteral("周会") }, { "creatorId", creator }, { "holdId", host },
        { "status", status }, { "users", users }, { "members", members }, { "roomNames", QStringLiteral("一号会议室") },
        { "startTime", QDateTime(QDate(2026, 12, 14), QTime(9, 0)).toMSecsSinceEpoch() },
        { "endTime", QDateTime(QDate(2026, 12, 14), QTime(10, 0)).toMSecsSinceEpoch() } };
    // Without outside attendees both keys are left out entirely. Otherwise they are parallel
    // semicolon lists: in 601;602 and 陈先生;赵先生 the names go with the ids by position.
    if (!fuIds.isEmpty()) {
        raw.insert("fuIds", fuIds);
        raw.insert("fuNames", fuNames);
    }
    return raw;
}

// One entry of the record's users list. The status values used are -1 for no reply yet, 0 for
// attending and 1 for declining; another value such as 7 has no text.
QVariantMap reply(const QString& user, int status)
{
    return { { "userId", user }, { "status", status } };
}

// Keeps the host widget and a guarded pointer to the one open panel. Tests delete the panel
// themselves between cases; the teardown takes care of what is left.
class MeetingDetailTest : public MeetingsTest {
protected:
    void SetUp() override
    {
        MeetingsTest::SetUp();
        host.resize(800, 600);
        // The host has to be visible, as isVisible() on the panel's buttons is false under a
        // hidden parent.
        host.show();
    }

    void TearDown() override
    {
        delete panel.data();
        // The hook is static and would outlive the test whose local variable it captures, so it is
        // emptied here.
        MCMeetingDetailVC::setShowTelWindow({});
        HomeRegistry::instance().clear();
        MeetingsTest::TearDown();
    }

    MCMeetingDetailVC* open(const QVariantMap& raw, bool audit = false)
    {
        // Bypasses server and registry. The panel variable is overwritten, so a panel still open
        // would remain a child of the host and be tracked no longer.
        panel = MCMeetingDetailVC::showWithMeeting(MeetingEntity::meetingWithDictionary(raw), audit, &host);
        panel->setGeometry(host.width() - MCMeetingDetailVC::kWidth, 0, MCMeetingDetailVC::kWidth, host.height());
        panel->show();
        return panel;
    }

    // The meeting as the server has it, through a link and the home registry's panel factory.
    MCMeetingDetailVC* openFromServer(qint64 id, bool audit = false)
    {
        MeetingsArea::install();
        MeetingBiz::showMeetingWithScheme(
            QStringLiteral("corvanel://newmeeting.%1?id=%2").arg(audit ? "audit" : "view").arg(id), audit);
        // This function returns a value, which rules out the fatal ASSERT macros; a missing
        // notification is therefore reported here and answered with a null pointer below.
        EXPECT_TRUE(waitUntil([&] { return !postsOf(kNotifyHomeNeedShowMeetingDetail).isEmpty(); }, 5000));
        if (postsOf(kNotifyHomeNeedShowMeetingDetail).isEmpty()) {
            return nullptr;
        }
        // The factory receives the data of the latest notification. A caller that opens several
        // meetings clears the posted ones first, or the wait above ends on the old one and the
        // wrong meeting is shown.
        QWidget* made = HomeRegistry::instance().panel(HomePanel::MeetingDetail)(
            postsOf(kNotifyHomeNeedShowMeetingDetail).last(), &host);
        panel = qobject_cast<MCMeetingDetailVC*>(made);
        panel->setGeometry(host.width() - MCMeetingDetailVC::kWidth, 0, MCMeetingDetailVC::kWidth, host.height());
        panel->show();
        return panel;
    }

    QWidget host;
    // Turns null by itself when the panel is destroyed, which is what the closing tests wait for.
    QPointer<MCMeetingDetailVC> panel;
};

// Each row pairs a record with a panel opened for approval or not. The user being host or creator
// brings the call bar and the list of all replies. Being among the users with -1 brings the reply
// buttons while the meeting has status 0; with status 5 the same reply is only shown as text.
TEST_F(MeetingDetailTest, RowsAndButtonsFollowTheUsersRoleAndTheMeetingsStatus)
{
    struct Case {
        const char* what;
        QVariantMap raw;
        bool audit;
        Kind ownReply;
        QString ownReplyText;
        Kind approval;
        bool callBar;
    };
    // Status 5 awaits approval and 4 is refused. Approval buttons need both status 5 and an
    // approver's panel; the refusal text shows with or without the approver's flag.
    const QList<Case> cases {
        { "host", record("u1003", kMe, 0, { reply("u1003", -1) }), false, Kind::Hidden, {}, Kind::Hidden, true },
        { "creator", record(kMe, "u1003", 0, { reply(kMe, -1) }), false, Kind::Hidden, {}, Kind::Hidden, true },
        { "invited, not yet replied", record("u1003", "u1003", 0, { reply(kMe, -1) }), false, Kind::ReplyPanel, {},
            Kind::Hidden, false },
        { "invited, meeting awaits approval", record("u1003", "u1003", 5, { reply(kMe, -1) }), false, Kind::KeyValue,
            QStringLiteral("会议回执: 尚未回执"), Kind::Hidden, false },
        { "attending", record("u1003", "u1003", 0, { reply(kMe, 0) }), false, Kind::KeyValue,
            QStringLiteral("会议回执: 同意参加"), Kind::Hidden, false },
        { "declined", record("u1003", "u1003", 0, { reply(kMe, 1) }), false, Kind::KeyValue,
            QStringLiteral("会议回执: 拒绝参加"), Kind::Hidden, false },
        { "not invited", record("u1003", "u1003", 0, { reply("u1004", -1) }), false, Kind::Hidden, {}, Kind::Hidden, false },
        { "approver, awaiting", record("u1003", "u1003", 5, {}), true, Kind::Hidden, {}, Kind::AuditPanel, false },
        { "approver, refused", record("u1003", "u1003", 4, {}), true, Kind::Hidden, {}, Kind::KeyValue, false },
        { "refused, not for approval", record("u1003", "u1003", 4, {}), false, Kind::Hidden, {}, Kind::KeyValue, false },
    };
    for (const Case& c : cases) {
        open(c.raw, c.audit);
        EXPECT_EQ(panel->rowKind(MCMeetingDetailVC::RowOwnReply), c.ownReply) << c.what;
        EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowOwnReply), c.ownReplyText) << c.what;
        EXPECT_EQ(panel->rowKind(MCMeetingDetailVC::RowAudit), c.approval) << c.what;
        if (c.approval == Kind::KeyValue) {
            EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowAudit), QStringLiteral("会议审批结果: 不同意")) << c.what;
        }
        EXPECT_EQ(panel->createTelBar()->isVisible(), c.callBar) << c.what;
        EXPECT_EQ(panel->rowKind(MCMeetingDetailVC::RowAllReplies), c.callBar ? Kind::KeyValue : Kind::Hidden) << c.what;
        const bool replyButtons = c.ownReply == Kind::ReplyPanel;
        // The button may be missing altogether in rows without the reply panel, so null and hidden
        // both count as absent.
        QPushButton* attend = panel->rowButton(MCMeetingDetailVC::RowOwnReply, true);
        EXPECT_EQ(attend != nullptr && attend->isVisible(), replyButtons) << c.what;
        if (replyButtons) {
            EXPECT_EQ(attend->text(), QStringLiteral("参加"));
            EXPECT_EQ(panel->rowButton(MCMeetingDetailVC::RowOwnReply, false)->text(), QStringLiteral("不参加"));
            EXPECT_DOUBLE_EQ(panel->rowHeight(MCMeetingDetailVC::RowOwnReply), 120);
        }
        if (c.ownReply == Kind::Hidden) {
            EXPECT_DOUBLE_EQ(panel->rowHeight(MCMeetingDetailVC::RowOwnReply), 0.0001) << c.what;
        }
        delete panel.data();
    }
}

TEST_F(MeetingDetailTest, EveryReplyIsNamedForTheHost)
{
    struct Case {
        QVariantList users;
        QString text;
    };
    // Each reply adds two line breaks, the name and the status text. x9 is not in the directory
    // and appears by its id, and the unknown status 7 leaves nothing after the colon.
    const QList<Case> cases {
        { {}, QStringLiteral("无") },
        { { reply("u1003", 0), reply("u1004", 1), reply("u1005", -1), reply("x9", 7) },
            QStringLiteral("\n\n张三: 同意参加\n\n李四: 拒绝参加\n\n王五: 尚未回执\n\nx9: ") },
    };
    for (const Case& c : cases) {
        open(record(kMe, kMe, 0, c.users));
        EXPECT_EQ(panel->_allReceiptString(), c.text);
        EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowAllReplies), QStringLiteral("会议回执: ") + c.text);
        // The four replies fill nine lines with the blank ones between them, so the row has to
        // grow with its text; without replies 40 is the least.
        EXPECT_GE(panel->rowHeight(MCMeetingDetailVC::RowAllReplies), c.users.isEmpty() ? 40.0 : 100.0);
        delete panel.data();
    }
}

TEST_F(MeetingDetailTest, KeyValueRowsAndAttendeeGrids)
{
    open(record("u1003", "u1003", 0, {}, QStringLiteral("u1004;u1005;u1002"), QStringLiteral("601"), QStringLiteral("陈先生")));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowRooms), QStringLiteral("会议地点: 一号会议室"));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowSubject), QStringLiteral("会议主题: 周会"));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowHost), QStringLiteral("会议主持: 张三"));
    // The week day follows the interface language, not the system's locale.
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowBegin), QStringLiteral("开始时间: 2026-12-14 周一 09:00"));
    EXPECT_TRUE(panel->rowText(MCMeetingDetailVC::RowEnd).endsWith(QStringLiteral(" 10:00")));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowInnerTitle), QStringLiteral("企业内参会人: "));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowOutterTitle), QStringLiteral("企业外参会人: "));
    QAbstractItemModelTester tester(panel->innerGrid()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(panel->innerGrid()->model()->rowCount(), 3);
    EXPECT_EQ(panel->innerGrid()->model()->index(0, 0).data().toString(), QStringLiteral("李四"));
    EXPECT_EQ(panel->outterGrid()->model()->index(0, 0).data().toString(), QStringLiteral("陈先生"));
    EXPECT_DOUBLE_EQ(panel->rowHeight(MCMeetingDetailVC::RowBottomSpace), 60);
    delete panel.data();
    // Only the week day turns to English here, Mon for 周一; the label in front of it stays as it
    // was. The panel is opened anew after the switch.
    I18NUtil::setLanguage(QStringLiteral("en"));
    open(record("u1003", "u1003", 0, {}, QString()));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowBegin), QStringLiteral("开始时间: 2026-12-14 Mon 09:00"));
    I18NUtil::setLanguage(QStringLiteral("zh"));
    delete panel.data();

    open(record("u1003", "u1003", 0, {}, QString()));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowInnerTitle), QStringLiteral("企业内参会人: 无"));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowOutterTitle), QStringLiteral("企业外参会人: 无"));
    EXPECT_DOUBLE_EQ(panel->rowHeight(MCMeetingDetailVC::RowInnerMembers), 0.001);
    EXPECT_DOUBLE_EQ(panel->rowHeight(MCMeetingDetailVC::RowOutterMembers), 0.001);
}

TEST_F(MeetingDetailTest, TimesInAnHourTheClocksRepeatNameTheirPass)
{
    // Booked on the local server from the first pass of the hour to the second, and opened
    // from a meeting link.
    auto utc = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); };
    // In the first three rows begin and end are two instants with one wall clock reading. In New
    // York 05:30 UTC is 01:30 at four hours behind, and 06:30 UTC is 01:30 again at five hours
    // behind, so only EDT and EST tell them apart. Lord Howe shifts by half an hour: 14:45 plus
    // 11:00 and 15:15 plus 10:30 both give 01:45.
    const struct {
        const char* zone;
        QDateTime begin;
        QDateTime end;
        const char* beginText;
        const char* endText;
    } cases[] = {
        { "America/New_York", utc(2026, 11, 1, 5, 30), utc(2026, 11, 1, 6, 30), "2026-11-01 周日 01:30 EDT",
            "2026-11-01 周日 01:30 EST" },
        { "Europe/Berlin", utc(2026, 10, 25, 0, 30), utc(2026, 10, 25, 1, 30), "2026-10-25 周日 02:30 CEST",
            "2026-10-25 周日 02:30 CET" },
        { "Australia/Lord_Howe", utc(2027, 4, 3, 14, 45), utc(2027, 4, 3, 15, 15), "2027-04-04 周日 01:45 UTC+11:00",
            "2027-04-04 周日 01:45 UTC+10:30" },
        // An ordinary day names no zone.
        { "Asia/Shanghai", utc(2026, 11, 2, 1, 30), utc(2026, 11, 2, 2, 30), "2026-11-02 周一 09:30",
            "2026-11-02 周一 10:30" },
    };
    qint64 meetingId = 901; // the local server's first new meeting
    for (const auto& c : cases) {
        // Must be in force before toLocalTime() below and last until the row texts are read, as
        // both use the system zone.
        corvanel::test::ScopedTimeZone tz(c.zone);
        SCOPED_TRACE(c.zone);
        bool booked = false;
        MeetingBiz::meetingCreate(QStringLiteral("换时会议"), { 801 }, c.begin.toLocalTime(), c.end.toLocalTime(),
            QStringLiteral("u1002"), {}, {}, QString(), false, {}, 4, QString(), false, false, 0, c.begin, c.begin,
            QString(), QString(), QString(), 0, 0,
            [&](const CLNRequestTaskPtr&, const QVariant& r) { booked = !HelperClient::checkErrorAbsent(r); });
        ASSERT_TRUE(waitUntil([&] { return booked; }, 5000));
        posted.clear();
        ASSERT_TRUE(openFromServer(meetingId++));
        // QDateTime compares instants, so the UTC value matches whatever zone the panel's time is
        // kept in. A slip between the two passes of the hour would show here.
        EXPECT_EQ(panel->meeting()->beginTime(), c.begin);
        EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowBegin), QStringLiteral("开始时间: ") + QString::fromUtf8(c.beginText));
        EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowEnd), QStringLiteral("结束时间: ") + QString::fromUtf8(c.endText));
        // The classic list's row of the meeting says the same of its start.
        const QString listed = MCMeetingListModel::rowFor(panel->meeting()).time;
        // Dropping the first two space-separated parts, date and week day, leaves 01:30 EDT for
        // New York and 09:30 for Shanghai as the ending to look for.
        EXPECT_TRUE(listed.endsWith(QString::fromUtf8(c.beginText).section(QLatin1Char(' '), 2))) << listed.toStdString();
        delete panel.data();
    }
}

// The width is divided by the chip size, rounded down, to get chips per line, and each line
// started adds 80. Four chips of 80 in 260 go three to a line and need two lines, 160; ten chips
// of 90 in 300 need four, 320. No chips give 0.001.
TEST_F(MeetingDetailTest, GridHeightsCountLinesOfChips)
{
    struct Case {
        qsizetype count;
        int chip;
        double width;
        double height;
    };
    const QList<Case> cases {
        { 0, 80, 260, 0.001 },
        { 3, 80, 260, 80 },
        { 4, 80, 260, 160 },
        { 4, 90, 300, 160 },
        { 10, 90, 300, 320 },
        // Not laid out yet: one chip a line rather than a division by nothing.
        { 3, 80, 0, 240 },
        { 2, 90, -1, 160 },
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(MCMeetingMemberGrid::gridHeight(c.count, c.chip, c.width), c.height)
            << c.count << " in " << c.width;
    }
}

TEST_F(MeetingDetailTest, AttendingSendsTheReplyAndShowsItAfterwards)
{
    ASSERT_TRUE(openFromServer(345));
    ASSERT_EQ(panel->rowKind(MCMeetingDetailVC::RowOwnReply), Kind::ReplyPanel);
    panel->remarkField()->insert(QStringLiteral("晚到十分钟"));
    QTest::mouseClick(panel->rowButton(MCMeetingDetailVC::RowOwnReply, true), Qt::LeftButton);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("回执中")));
    ASSERT_TRUE(waitUntil([&] { return panel && panel->rowKind(MCMeetingDetailVC::RowOwnReply) == Kind::KeyValue; }, 5000));
    EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowOwnReply), QStringLiteral("会议回执: 同意参加"));
    const auto sentReply = sent(QStringLiteral("smart/third/receiptMeeting"));
    EXPECT_EQ(sentReply.param(QStringLiteral("status")), QStringLiteral("0"));
    EXPECT_EQ(sentReply.param(QStringLiteral("remark")), QStringLiteral("晚到十分钟"));
    EXPECT_TRUE(waitUntil([&] { return !hudTexts().contains(QStringLiteral("回执中")); }, 5000));
}

TEST_F(MeetingDetailTest, AFailedReplyKeepsTheMeetingAndItsRemark)
{
    ASSERT_TRUE(openFromServer(345));
    const MeetingEntityPtr before = panel->meeting();
    // Set only now, so that the panel opens from normal answers and just the reply to the
    // invitation fails.
    server.setReply(QStringLiteral("smart/third/receiptMeeting"), HttpReply::failure(QStringLiteral("会议已取消")));
    panel->remarkField()->insert(QStringLiteral("出差"));
    QTest::mouseClick(panel->rowButton(MCMeetingDetailVC::RowOwnReply, false), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hudTexts().contains(QStringLiteral("回执失败")); }, 5000));
    EXPECT_EQ(sent(QStringLiteral("smart/third/receiptMeeting")).param(QStringLiteral("status")), QStringLiteral("1"));
    EXPECT_EQ(panel->meeting(), before);
    EXPECT_EQ(panel->rowKind(MCMeetingDetailVC::RowOwnReply), Kind::ReplyPanel);
    EXPECT_EQ(panel->remarkField()->text(), QStringLiteral("出差"));
    // The one detail request is the one that opened the panel, so the failure has not caused a
    // reload.
    EXPECT_EQ(server.requestCount(QStringLiteral("smart/third/findMeetingDetail")), 1);
}

TEST_F(MeetingDetailTest, ApproversDecideAndTheRowFollowsTheResult)
{
    // A second booking of the approver's room awaits approval beside meeting 346.
    const QDateTime start(QDate::currentDate().addDays(1), QTime(11, 0));
    bool booked = false;
    MeetingBiz::meetingCreate(QStringLiteral("客户接待"), { 802 }, start, start.addSecs(3600), QStringLiteral("u1003"),
        {}, {}, QString(), true, {}, 4, QString(), false, false, 0, start, start, QString(), QString(), QString(), 0, 0,
        [&](const CLNRequestTaskPtr&, const QVariant& r) { booked = !HelperClient::checkErrorAbsent(r); });
    // The flag turns true only for a reply that passes the error check, so a refused booking fails
    // here and not later in the loop.
    ASSERT_TRUE(waitUntil([&] { return booked; }, 5000));

    struct Case {
        qint64 meetingId;
        bool approve;
        Kind after;
    };
    // Meeting 346 is refused and keeps a row with the result. Meeting 901, the id the server gives
    // the new booking, is approved and loses its approval row.
    for (const Case& c : { Case { 346, false, Kind::KeyValue }, Case { 901, true, Kind::Hidden } }) {
        server.clearRequests();
        posted.clear();
        ASSERT_TRUE(openFromServer(c.meetingId, true));
        ASSERT_TRUE(panel->audit());
        ASSERT_EQ(panel->rowKind(MCMeetingDetailVC::RowAudit), Kind::AuditPanel);
        // A different entity in the panel is the sign that the decision went through and the
        // meeting was replaced, so the old one is held for comparison.
        const MeetingEntityPtr before = panel->meeting();
        panel->auditRemarkField()->insert(QStringLiteral("预算已批"));
        QTest::mouseClick(panel->rowButton(MCMeetingDetailVC::RowAudit, c.approve), Qt::LeftButton);
        EXPECT_TRUE(hudTexts().contains(QStringLiteral("提交数据")));
        ASSERT_TRUE(waitUntil([&] { return panel && panel->meeting() != before; }, 5000));
        const auto decision = sent(QStringLiteral("smart/third/auditMeeting"));
        EXPECT_EQ(decision.param(QStringLiteral("meetingId")), QString::number(c.meetingId));
        EXPECT_EQ(decision.param(QStringLiteral("status")), c.approve ? QStringLiteral("0") : QStringLiteral("1"));
        EXPECT_EQ(decision.param(QStringLiteral("auditNum")), QStringLiteral("1"));
        EXPECT_EQ(decision.param(QStringLiteral("remark")), QStringLiteral("预算已批"));
        EXPECT_EQ(panel->rowKind(MCMeetingDetailVC::RowAudit), c.after);
        if (c.after == Kind::KeyValue) {
            EXPECT_EQ(panel->rowText(MCMeetingDetailVC::RowAudit), QStringLiteral("会议审批结果: 不同意"));
        }
        delete panel.data();
    }
}

// Colleagues are called by user id and outside attendees by phone number, all in one startCall
// request. The click first loads the outside attendees, since the record has only their ids and
// names. When nobody can be called the panel stays and a HUD gives the reason, which differs
// between no attendees at all and attendees without a number.
TEST_F(MeetingDetailTest, CallingAllAttendeesRingsColleaguesAndOutsideAttendees)
{
    struct Case {
        const char* what;
        QVariantMap raw;
        QStringList calleds; // empty: the conference cannot start
        QString error;
    };
    const QList<Case> cases {
        // The host (the user) is left out, u1004 has no number, 601's number is kept on the
        // server, 602 is unknown.
        { "colleagues and outside attendees", record(kMe, kMe, 0, {}, QStringLiteral("u1003;u1004"),
              QStringLiteral("601;602"), QStringLiteral("陈先生;赵先生")),
            { QStringLiteral("u1003"), QStringLiteral("13800138000") }, {} },
        { "the user alone", record(kMe, kMe, 0, {}, QString()), {}, QStringLiteral("没有被叫用户") },
        { "nobody with a number", record(kMe, kMe, 0, {}, QStringLiteral("u1004")), {},
            QStringLiteral("被叫用户都没有登记手机号码") },
    };
    for (const Case& c : cases) {
        server.clearRequests();
        posted.clear();
        // Numbers kept by an earlier row would hide whether this one loads them, so the store is
        // emptied.
        corvanel::UserDefaults::standard().remove(MeetingBiz::outsideMembersKey());
        CAASTelPtr shownTel;
        MCMeetingDetailVC::setShowTelWindow([&](const CAASTelPtr& tel) { shownTel = tel; });
        open(c.raw);
        ASSERT_TRUE(panel->createTelButton()->isVisible()) << c.what;
        QTest::mouseClick(panel->createTelButton(), Qt::LeftButton);
        EXPECT_TRUE(hudTexts().contains(QStringLiteral("准备发起呼叫……"))) << c.what;
        // The outside attendees' numbers are loaded before anyone is rung.
        ASSERT_TRUE(server.waitForRequest(QStringLiteral("smart/third/findFcUser"))) << c.what;
        if (c.calleds.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return hudTexts().contains(c.error); }, 5000)) << c.what;
            EXPECT_TRUE(panel) << c.what;
            EXPECT_FALSE(shownTel) << c.what;
            EXPECT_TRUE(postsOf(kNotifyHomeNeedHideMeetingDetail).isEmpty()) << c.what;
            delete panel.data();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return shownTel != nullptr; }, 5000)) << c.what;
        const auto start = sent(QStringLiteral("caas/action/startCall"));
        EXPECT_EQ(listParam(start, QStringLiteral("calleds")), c.calleds) << c.what;
        EXPECT_EQ(start.param(QStringLiteral("callType")), QStringLiteral("301")) << c.what;
        EXPECT_EQ(postsOf(kNotifyHomeNeedHideMeetingDetail).size(), 1) << c.what;
        // The panel closes on the hide notification posted before the window opened.
        EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }, 5000)) << c.what;
        CLNAgoraBiz::_stopHeartbeat();
    }
}

// Each trigger reaches the panel by a different path: its own button, a click on a mask beside it
// in the host, and a hide notification that names no panel.
TEST_F(MeetingDetailTest, ThePanelClosesOnEveryHideTrigger)
{
    struct Case {
        const char* what;
        std::function<void(MCMeetingDetailVC*)> trigger;
    };
    MaskView mask(&host);
    mask.setGeometry(0, 0, 100, 100);
    mask.show();
    const QList<Case> cases {
        { "close button", [](MCMeetingDetailVC* p) { QTest::mouseClick(p->closeButton(), Qt::LeftButton); } },
        { "mask click", [&mask](MCMeetingDetailVC*) { QTest::mouseClick(&mask, Qt::LeftButton); } },
        { "tab or chat change",
            [](MCMeetingDetailVC*) {
                corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyHomeNeedHideMeetingDetail));
            } },
    };
    for (const Case& c : cases) {
        open(record("u1003", "u1003", 0, {}));
        c.trigger(panel);
        EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }, 5000)) << c.what;
    }
}

TEST_F(MeetingDetailTest, TheHomeRegistryMakesPanelsOnlyForAMeeting)
{
    MeetingsArea::install();
    const auto factory = HomeRegistry::instance().panel(HomePanel::MeetingDetail);
    ASSERT_TRUE(factory);
    // The factory answers null for data without a meeting, and also when the value under the key
    // is text instead of a meeting entity; the id alone is not looked up.
    EXPECT_EQ(factory({ { QString(kNotifyKeyAudit), 1 } }, &host), nullptr);
    EXPECT_EQ(factory({ { QString(kNotifyKeyMeeting), QStringLiteral("345") } }, &host), nullptr);
    panel = qobject_cast<MCMeetingDetailVC*>(factory({ { QString(kNotifyKeyMeeting),
                                                           QVariant::fromValue(MeetingEntity::meetingWithDictionary(
                                                               record("u1003", "u1003", 5, {}))) },
                                                         { QString(kNotifyKeyAudit), 1 } },
        &host));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->audit());
    EXPECT_EQ(panel->width(), MCMeetingDetailVC::kWidth);
    // Installing the area fills this shell hook too, besides registering the panel factory.
    EXPECT_TRUE(ShellHooks::instance().showMeetingWithScheme);
}

} // namespace
