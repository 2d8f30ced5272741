/*
 * Exercises the MeetingBiz calls against a local HTTP server and checks both ends: the parameters
 * the server recorded, and the notifications, HUD texts or callbacks that follow its reply. A
 * meeting link becomes a findMeetingDetail request, and the answer to it becomes a posted
 * notification holding the meeting and an approval flag. Replies come asynchronously, so a result
 * is awaited with waitUntil before it is read, and the absence of a request is checked only after
 * some later event has arrived. The tables share one server, so each row first clears the recorded
 * requests.
 */
#include "MeetingsTestSupport.h"

#include "meetings/MeetingBiz.h"
#include "shell/UICommon.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <CLNContact/EmployEntity.h>

#include <gtest/gtest.h>

using namespace meetings_test;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;

namespace {

// The reads are not filtered by case, so a test with several links clears the server's requests
// and the posted notifications before each of them.
class MeetingBizTest : public MeetingsTest {
protected:
    // Every "findMeetingDetail" asked so far, as the ids sent.
    QStringList askedIds() const
    {
        QStringList ids;
        for (const auto& record : server.requests(QStringLiteral("smart/third/findMeetingDetail"))) {
            ids.append(record.param(QStringLiteral("meetingId")));
        }
        return ids;
    }

    // The show notification of meeting `id`, when one was posted.
    std::optional<QVariantMap> shownMeeting(qint64 id) const
    {
        for (const QVariantMap& info : postsOf(kNotifyHomeNeedShowMeetingDetail)) {
            // A notification without the key, or with another type under it, gives a null pointer
            // here, so the pointer is tested before the id is read.
            const MeetingEntityPtr meeting = info.value(QString(kNotifyKeyMeeting)).value<MeetingEntityPtr>();
            if (meeting && meeting->meetingId() == id) {
                return info;
            }
        }
        return std::nullopt;
    }

    // A link known to be answered, sent after the link under test, so the test has something
    // to wait for when the link under test asks nothing.
    void sendSentinel()
    {
        // Meeting 348 appears in no row of the link table, so neither its request nor its
        // notification can be taken for one of the link under test.
        MeetingBiz::showMeetingWithScheme(QStringLiteral("corvanel://newmeeting.view?id=348"), false);
        ASSERT_TRUE(waitUntil([&] { return shownMeeting(348).has_value(); }, 5000));
    }
};

// Each row sends its link and then the sentinel, and compares every id asked with the row's own id
// plus 348. For id=345 that is 345 and 348, for id=345abc only 348.
TEST_F(MeetingBizTest, MeetingLinksAskForTheMeetingOfTheirIdParameter)
{
    struct Case {
        const char* link;
        // True says that the link belongs to meetings, not that one opens: a link with a missing
        // or malformed id is still handled, while the login link is not.
        bool handled;
        QString askedId; // empty: nothing asked
        int audit; // -1: nothing shown
    };
    // The id counts only as a whole positive number, so 0, -345, abc and 345abc ask nothing. The
    // scheme and host match in any letter case, and the parameter is found by its full name:
    // roomid=801&id=347 asks for 347, and roomid=345 alone asks for nothing.
    const QList<Case> cases {
        { "corvanel://newmeeting.view?id=345", true, QStringLiteral("345"), 0 },
        { "CORVANEL://NewMeeting.VIEW?id=345&from=chat", true, QStringLiteral("345"), 0 },
        { "corvanel://newmeeting.audit?id=346", true, QStringLiteral("346"), 1 },
        // Asked for approval, but the meeting does not wait for it.
        { "corvanel://newmeeting.audit?id=345", true, QStringLiteral("345"), 0 },
        { "corvanel://newmeeting.view?roomid=801&id=347", true, QStringLiteral("347"), 0 },
        { "corvanel://newmeeting.view?roomid=345", true, QString(), -1 },
        { "corvanel://newmeeting.view?id=abc", true, QString(), -1 },
        { "corvanel://newmeeting.view?id=345abc", true, QString(), -1 },
        { "corvanel://newmeeting.view?id=0", true, QString(), -1 },
        { "corvanel://newmeeting.view?id=-345", true, QString(), -1 },
        { "corvanel://newmeeting.view", true, QString(), -1 },
        // The server does not know the meeting: no panel (the HUD says so, below).
        { "corvanel://newmeeting.view?id=999", true, QStringLiteral("999"), -1 },
        { "corvanel://login?id=345", false, QString(), -1 },
    };
    for (const Case& c : cases) {
        // Both are cleared because a leftover notification for 348 would satisfy the sentinel's
        // wait at once and spoil the count of one checked below.
        server.clearRequests();
        posted.clear();
        EXPECT_EQ(MeetingBiz::handleMeetingLink(QString::fromUtf8(c.link)), c.handled) << c.link;
        sendSentinel();
        QStringList expected;
        if (!c.askedId.isEmpty()) {
            expected.append(c.askedId);
        }
        expected.append(QStringLiteral("348"));
        EXPECT_TRUE(waitUntil([&] { return askedIds().size() >= expected.size(); }, 5000)) << c.link;
        QStringList asked = askedIds();
        // The link's request and the sentinel's may be recorded in either order, so both lists are
        // sorted and only their contents count.
        asked.sort();
        expected.sort();
        EXPECT_EQ(asked, expected) << c.link;
        if (c.audit >= 0) {
            ASSERT_TRUE(waitUntil([&] { return shownMeeting(c.askedId.toLongLong()).has_value(); }, 5000)) << c.link;
            EXPECT_EQ(shownMeeting(c.askedId.toLongLong())->value(QString(kNotifyKeyAudit)).toInt(), c.audit) << c.link;
        } else {
            // The single notification allowed is the sentinel's. Meeting 999 lands here too: it is
            // asked for, but its reply must not lead to a panel.
            EXPECT_EQ(postsOf(kNotifyHomeNeedShowMeetingDetail).size(), 1) << c.link;
        }
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'|').toStdString();
}

// A link to a meeting the server does not know says so, once, in the server's words.
TEST_F(MeetingBizTest, ALinkToAnUnknownMeetingSaysSo)
{
    QMainWindow window; // the HUDs show in it
    window.show();
    MeetingBiz::showMeetingWithScheme(QStringLiteral("corvanel://newmeeting.view?id=999"), false);
    ASSERT_TRUE(waitUntil([&] { return !hudTexts().isEmpty(); }, 5000));
    EXPECT_EQ(hudTexts(), QStringList { QStringLiteral("会议不存在") });
    EXPECT_TRUE(postsOf(kNotifyHomeNeedShowMeetingDetail).isEmpty());
    UICommon::hideLoading();
}

// The first argument decides whether the message is a meeting's: vote is turned down although its
// second argument is a usable link. The match ignores letter case and allows text after the
// prefix, as in NEWMEETING.AUDIT.notice, and the link may come without its scheme.
TEST_F(MeetingBizTest, MeetingAppMessagesOpenTheirMeeting)
{
    EXPECT_FALSE(MeetingBiz::handleMeetingAppMessage(QStringLiteral("vote"), QStringLiteral("newmeeting.view?id=345")));
    EXPECT_TRUE(MeetingBiz::handleMeetingAppMessage(
        QStringLiteral("NEWMEETING.AUDIT.notice"), QStringLiteral("newmeeting.audit?id=346")));
    ASSERT_TRUE(waitUntil([&] { return !postsOf(kNotifyHomeNeedShowMeetingDetail).isEmpty(); }, 5000));
    EXPECT_EQ(postsOf(kNotifyHomeNeedShowMeetingDetail).first().value(QString(kNotifyKeyAudit)).toInt(), 1);
}

// The reply to the detail request ends the session instead of describing a meeting. The forced
// logout notification shows that the reply was processed, and only then does the missing show
// notification mean something.
TEST_F(MeetingBizTest, ALinkEndingTheSessionShowsNothing)
{
    server.setReply(QStringLiteral("smart/third/findMeetingDetail"), HttpReply::forcedLogout(QStringLiteral("您的账号已在别处登录")));
    MeetingBiz::showMeetingWithScheme(QStringLiteral("corvanel://newmeeting.view?id=345"), false);
    ASSERT_TRUE(waitUntil([&] { return !postsOf(QLatin1String(kNotifyForceLogout)).isEmpty(); }, 5000));
    EXPECT_TRUE(postsOf(kNotifyHomeNeedShowMeetingDetail).isEmpty());
}

TEST_F(MeetingBizTest, LinksAreIgnoredWhileNobodyIsLoggedIn)
{
    CLNCommonConfig::onLogout();
    MeetingBiz::showMeetingWithScheme(QStringLiteral("corvanel://newmeeting.view?id=345"), false);
    // Any later request proves the link would have been sent by now.
    bool answered = false;
    // This call reports back even after the logout, and what it reports is ignored: the callback
    // only marks a point in time later than the link.
    MeetingBiz::findAllRooms([&](const CLNRequestTaskPtr&, const QVariant&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 5000));
    EXPECT_EQ(server.requestCount(QStringLiteral("smart/third/findMeetingDetail")), 0);
    EXPECT_TRUE(postsOf(kNotifyHomeNeedShowMeetingDetail).isEmpty());
}

// Asks once at each of two servers, with a new login in between. One request counted on each side
// shows that the address is taken afresh for a request and not kept from the first.
TEST_F(MeetingBizTest, RequestsFollowTheServerOfTheCurrentLogin)
{
    corvanel::testserver::TestServer other;
    other.setRecording(true); // the tests read back what the client sent
    ASSERT_TRUE(other.start());
    const auto otherSession = other.createSession(kMe);
    bool first = false;
    MeetingBiz::meetingFindById(345, [&](const CLNRequestTaskPtr&, const QVariant&) { first = true; });
    ASSERT_TRUE(waitUntil([&] { return first; }, 5000));
    // A new login to another server.
    HelperClient::setServerURL(other.baseUrl().toString());
    CLNCommonConfig::setUserInfo(
        kMe, otherSession.token, otherSession.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
    QVariant reply;
    MeetingBiz::meetingFindById(347, [&](const CLNRequestTaskPtr&, const QVariant& r) { reply = r; });
    ASSERT_TRUE(waitUntil([&] { return reply.isValid(); }, 5000));
    EXPECT_EQ(other.requestCount(QStringLiteral("smart/third/findMeetingDetail")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("smart/third/findMeetingDetail")), 1);
    EXPECT_EQ(reply.toMap().value(QStringLiteral("resObj")).toMap().value(QStringLiteral("id")).toInt(), 347);
}

// Runs each operation with fixed arguments and looks up the last request on its path. Only the
// listed parameters are compared, so others may be sent as well; the token is checked for every
// row.
TEST_F(MeetingBizTest, OperationsSendTheirParameters)
{
    struct Case {
        const char* what;
        std::function<void(MeetingBiz::Result)> call;
        QString path;
        QVariantMap params;
    };
    // Consent is status 0 and refusal status 1, for replies and approvals alike. The two list
    // calls differ in type, 1 for current and 2 for past meetings, and room ids are joined by
    // semicolons, so 801 and 802 become 801;802.
    const QList<Case> cases {
        { "attend", [](auto r) { MeetingBiz::meetingJoinConfirm(true, 345, QStringLiteral("晚到十分钟"), r); },
            QStringLiteral("smart/third/receiptMeeting"),
            { { "meetingId", "345" }, { "status", "0" }, { "remark", QStringLiteral("晚到十分钟") } } },
        { "decline, no remark", [](auto r) { MeetingBiz::meetingJoinConfirm(false, 345, QString(), r); },
            QStringLiteral("smart/third/receiptMeeting"), { { "meetingId", "345" }, { "status", "1" }, { "remark", "" } } },
        { "reject", [](auto r) { MeetingBiz::meetingAudit(false, 346, QString(), r); },
            QStringLiteral("smart/third/auditMeeting"),
            { { "meetingId", "346" }, { "status", "1" }, { "auditNum", "1" }, { "remark", "" } } },
        { "cancel", [](auto r) { MeetingBiz::meetingCancel(347, r); }, QStringLiteral("smart/third/cancelMeeting"),
            { { "meetingId", "347" }, { "type", "0" } } },
        { "current", [](auto r) { MeetingBiz::findMyNewMeetings(40, 7, r); }, QStringLiteral("smart/third/findAllMeetings"),
            { { "type", "1" } } },
        { "past", [](auto r) { MeetingBiz::findMyHistoryMeetings(0, 200, r); }, QStringLiteral("smart/third/findAllMeetings"),
            { { "type", "2" } } },
        { "rooms", [](auto r) { MeetingBiz::findAllRooms(r); }, QStringLiteral("smart/third/findRooms"), { { "flag", "2" } } },
        { "taken", [](auto r) {
             MeetingBiz::findFreeTimesByRooms({ 801, 802 }, QDateTime::fromMSecsSinceEpoch(1700000000000), r);
         },
            QStringLiteral("smart/third/findRoomUsedTimes"), { { "roomId", "801;802" }, { "startDate", "1700000000000" } } },
        { "outside attendee", [](auto r) { MeetingBiz::addOutsideMemberWithName(QStringLiteral("周女士"), QString(), QString(), r); },
            QStringLiteral("smart/third/saveExtUser"), { { "userName", QStringLiteral("周女士") }, { "mobile", "" }, { "email", "" } } },
    };
    for (const Case& c : cases) {
        server.clearRequests();
        bool done = false;
        c.call([&](const CLNRequestTaskPtr&, const QVariant&) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 5000)) << c.what;
        const auto record = server.lastRequest(c.path);
        ASSERT_TRUE(record.has_value()) << c.what;
        EXPECT_EQ(record->param(QStringLiteral("token")), session.token) << c.what;
        for (auto it = c.params.cbegin(); it != c.params.cend(); ++it) {
            // Presence is checked apart from the value, so a parameter expected to be empty, such
            // as remark, must really be sent.
            EXPECT_TRUE(record->params.contains(it.key())) << c.what << " " << it.key().toStdString();
            EXPECT_EQ(record->param(it.key()), it.value().toString()) << c.what << " " << it.key().toStdString();
        }
    }
}

TEST_F(MeetingBizTest, BookingWritesSendTheMeetingAsTheServerReadsIt)
{
    const auto employ = [](const char* id) { return C2Biz::findEmployByIdNullSafe(QString::fromLatin1(id)); };
    const QDateTime start(QDate::currentDate().addDays(1), QTime(11, 0));
    struct Case {
        const char* what;
        // Zero takes the create call and is itself sent as meetingId; any other id takes the edit
        // call.
        qint64 meetingId;
        QString hostId;
        QList<EmployEntityPtr> attends;
        QDateTime end;
        QVariantMap expected;
    };
    // Each attendee id is preceded by a semicolon, giving ;u1004;u1005 for two and an empty text
    // for none. An invalid end time is sent as 0. The holder is the host's name from the
    // directory, or the bare id when the directory lacks it, as with x9.
    const QList<Case> cases {
        { "two attendees", 0, QStringLiteral("u1003"), { employ("u1004"), employ("u1005") }, start.addSecs(3600),
            { { "meetingId", "0" }, { "members", ";u1004;u1005" }, { "holder", QStringLiteral("张三") },
                { "holdId", "u1003" }, { "endTime", QString::number(start.addSecs(3600).toMSecsSinceEpoch()) } } },
        { "nobody, no end", 0, QStringLiteral("u1002"), {}, QDateTime(),
            { { "members", "" }, { "endTime", "0" }, { "holder", QStringLiteral("演示") } } },
        { "a change, host outside the directory", 347, QStringLiteral("x9"), { employ("u1003") }, start.addSecs(1800),
            { { "meetingId", "347" }, { "holder", "x9" }, { "members", ";u1003" } } },
    };
    auto outside = MCMeetingOutsideMember::memberWithId(QStringLiteral("601"), QStringLiteral("陈先生"));
    for (const Case& c : cases) {
        server.clearRequests();
        bool done = false;
        auto result = [&](const CLNRequestTaskPtr&, const QVariant&) { done = true; };
        if (c.meetingId == 0) {
            MeetingBiz::meetingCreate(QStringLiteral("季度评审 Q3"), { 801, 804 }, start, c.end, c.hostId, c.attends, {},
                QStringLiteral("u1002@corvanel"), true, { outside }, 4, QString(), false, false, 0, start, c.end,
                QString(), QString(), QStringLiteral("138"), 30, 0, result);
        } else {
            // The edit is given an empty text where the create is given u1002@corvanel, yet the
            // shared map expects that same creatorId from both.
            MeetingBiz::meetingEdit(c.meetingId, QStringLiteral("季度评审 Q3"), { 801, 804 }, start, c.end, c.hostId,
                c.attends, {}, QString(), true, { outside }, 4, QString(), false, false, 0, start, c.end, QString(),
                QString(), 12, QStringLiteral("138"), 30, 0, result);
        }
        ASSERT_TRUE(waitUntil([&] { return done; }, 5000)) << c.what;
        const auto record = server.lastRequest(QStringLiteral("smart/third/synMeeting"));
        ASSERT_TRUE(record.has_value()) << c.what;
        EXPECT_EQ(record->method, QByteArray("POST"));
        // The name travels as Base64 of its UTF-8 bytes, so the expected value is encoded the same
        // way here; times are milliseconds since the epoch.
        const QVariantMap fixed {
            { "name", QString::fromLatin1(QStringLiteral("季度评审 Q3").toUtf8().toBase64()) },
            { "remark", "" }, { "creatorId", "u1002@corvanel" }, { "fuIds", "601" }, { "roomIds", "801;804" },
            { "startTime", QString::number(start.toMSecsSinceEpoch()) }, { "type", "0" }, { "range", "-1" },
            { "rrule", "0" }, { "exrule", "" }, { "audit", "0" },
        };
        for (const QVariantMap& expected : { fixed, c.expected }) {
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                EXPECT_TRUE(record->params.contains(it.key())) << c.what << " " << it.key().toStdString();
                EXPECT_EQ(record->param(it.key()), it.value().toString()) << c.what << " " << it.key().toStdString();
            }
        }
        // What is accepted and not sent.
        for (const char* absent : { "contact", "tip1", "applyId", "isNeedConfirm", "cycleMeetingId", "deviceIds" }) {
            EXPECT_FALSE(record->params.contains(QString::fromLatin1(absent))) << c.what << " " << absent;
        }
    }
}

TEST_F(MeetingBizTest, OutsideAttendeesAreKeptForTheirPhoneNumbers)
{
    EXPECT_FALSE(MeetingBiz::findOutsideMemberFromCacheWithId(601).has_value());
    QList<MCMeetingOutsideMemberPtr> loaded;
    bool done = false;
    MeetingBiz::getAllOutsideMembers([&](const QList<MCMeetingOutsideMemberPtr>& members) {
        loaded = members;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first()->name(), QStringLiteral("陈先生"));
    const auto found = MeetingBiz::findOutsideMemberFromCacheWithId(601);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->value(QStringLiteral("name")).toString(), QStringLiteral("陈先生"));
    EXPECT_EQ(found->value(QStringLiteral("phone")).toString(), QStringLiteral("13800138000"));
    EXPECT_FALSE(MeetingBiz::findOutsideMemberFromCacheWithId(602).has_value());

    // Rows as the server may send them: an id as text, a row without a number.
    corvanel::UserDefaults::standard().setValue(MeetingBiz::outsideMembersKey(),
        QVariantList { QVariantMap { { "id", "12" }, { "userName", QStringLiteral("周女士") } } });
    // The lookup reads the stored rows directly: the text id 12 matches the number 12, and the
    // missing number comes back as an empty text instead of failing the lookup.
    const auto text = MeetingBiz::findOutsideMemberFromCacheWithId(12);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->value(QStringLiteral("phone")).toString(), QStringLiteral(""));

    // A failed load counts as none and forgets what was kept.
    server.setErrorStatus(QStringLiteral("smart/third/findFcUser"), 500);
    done = false;
    MeetingBiz::getAllOutsideMembers([&](const QList<MCMeetingOutsideMemberPtr>& members) {
        loaded = members;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    EXPECT_TRUE(loaded.isEmpty());
    // Row 12 was put in the store just above, so its absence shows that the failed load cleared
    // the store and did not merely leave it alone.
    EXPECT_FALSE(MeetingBiz::findOutsideMemberFromCacheWithId(12).has_value());
}

} // namespace
