/*
 * Feeds hand-written messages to the incoming-message router and checks what comes out on two
 * channels: posted notifications and calls on a recording call-back object. Each test builds a
 * message as a variant map and passes it to the fixture's route(), which runs it on a worker
 * thread and then waits on the main thread until a sentinel notification has arrived. Only after
 * that are the recorded lists compared with the expected ones, so results must be read after
 * route() returns. Login details, the registered call-back object and the login flags are
 * process-wide state, which SetUp fills and TearDown resets for the next test.
 */
#include "TestSupport.h"

#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNIncomingMessageRouter.h>
#include <CLNMessage/CLNLotteryBiz.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Json.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <CLNContact/C2Notifications.h>
#include <CLNMessage/MCNotifications.h>

using corvanel::NotificationCenter;
using corvanel::test::waitUntil;

namespace {

// Records every call-back call as "operation|employ id or -|session id|extra", with whether it
// came on the main thread.
class RecordingDelegate : public CLNActionDelegate {
public:
    // Returns a copy taken under the lock, because the list is appended to on the worker thread
    // while tests read it from the main one.
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool anyOnMain() const
    {
        std::lock_guard lock(m_mutex);
        return m_onMain;
    }

    void agoraIncomingCall(const Employ& employ, const QString& channelId, const QString& sessionId, bool isAudio,
        const QVariantMap& raw) override
    {
        // The channel id and the media kind share the extra field, giving for example
        // "incoming|u1003|s1|c1 audio".
        record(QStringLiteral("incoming"), employ, sessionId,
            channelId + (isAudio ? QStringLiteral(" audio") : QStringLiteral(" video")), raw);
    }
    void agoraEmployIn(const Employ& employ, const QVariant& numType, const QString& sessionId,
        const QVariantMap& raw) override
    {
        // The number type becomes plain text here, so the string "1" and the number 3 are recorded
        // in the same form. The variant's own type has to be checked elsewhere.
        record(QStringLiteral("in"), employ, sessionId, corvanel::json::toString(numType), raw);
    }
    void agoraEmployOut(const Employ& e, const QString& s, const QVariantMap& raw) override { record("out", e, s, {}, raw); }
    void agoraEmployReject(const Employ& e, const QString& s, const QVariantMap& raw) override { record("reject", e, s, {}, raw); }
    void agoraEmployMuted(const Employ& e, const QString& s, const QVariantMap& raw) override { record("muted", e, s, {}, raw); }
    void agoraEmployUnmuted(const Employ& e, const QString& s, const QVariantMap& raw) override { record("unmuted", e, s, {}, raw); }
    void agoraEmployNeedOut(const Employ& e, const QString& s, const QVariantMap& raw) override { record("needOut", e, s, {}, raw); }
    // Events without an employee pass null, which record() writes as "-".
    void agoraEnded(const QString& s, const QVariantMap& raw) override { record("ended", nullptr, s, {}, raw); }
    void telEmployNoAnswer(const Employ& e, const QString& s, const QVariantMap& raw) override { record("noAnswer", e, s, {}, raw); }
    void telEmployRinging(const Employ& e, const QString& s, const QVariantMap& raw) override { record("ringing", e, s, {}, raw); }
    void telEmployFailed(const Employ& e, const QString& s, const QVariantMap& raw) override { record("failed", e, s, {}, raw); }
    // With session id and extra both empty, the line stops after the employee field:
    // "contactUpdated|-".
    void contactUpdated() override { record("contactUpdated", nullptr, {}, {}, {}); }
    void pcLogout() override { record("pcLogout", nullptr, {}, {}, {}); }
    // The session id is empty but the extra is set, so the line keeps an empty third field:
    // "pcLogin|-||windows".
    void pcLogin(bool isWindows) override { record("pcLogin", nullptr, {}, isWindows ? "windows" : "mac", {}); }

    // Holds the raw map of the latest call only. Calls that carry no event, such as
    // contactUpdated, replace it with an empty map.
    QVariantMap lastRaw() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastRaw;
    }

private:
    void record(const QString& op, const Employ& employ, const QString& sessionId, const QString& extra,
        const QVariantMap& raw)
    {
        std::lock_guard lock(m_mutex);
        QString line = op + QLatin1Char('|') + (employ ? employ->employId() : QStringLiteral("-"));
        // The session field is written even when empty if an extra follows, so the extra stays in
        // fourth place and cannot be mistaken for a session id.
        if (!sessionId.isEmpty() || !extra.isEmpty()) {
            line += QLatin1Char('|') + sessionId;
        }
        if (!extra.isEmpty()) {
            line += QLatin1Char('|') + extra;
        }
        m_calls.append(line);
        m_lastRaw = raw;
        // Sticky flag: one call on the application's thread keeps it true for the life of the
        // object, so a single check at the end of a test covers the calls made before it.
        m_onMain = m_onMain || QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    // Takes the plain literals used by the one-line overrides and forwards them. It must not lock,
    // since the overload it calls takes the same non-recursive mutex.
    void record(const char* op, const Employ& e, const QString& s, const QString& extra, const QVariantMap& raw)
    {
        record(QString::fromLatin1(op), e, s, extra, raw);
    }

    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    QStringList m_calls;
    QVariantMap m_lastRaw;
    bool m_onMain = false;
};

// Turns JSON text into the variant map form that the tests hand to route(). Text whose top level
// is not an object gives an empty map.
QVariantMap object(const char* jsonText)
{
    return corvanel::json::parse(QByteArray(jsonText)).toMap();
}

} // namespace

// The router with a signed-in user (token serial "7"), a recording call-back object and a
// recorder of the notifications the router posts. Objects are routed on a worker thread, as
// the link's read queue does.
class IncomingRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The "7" is the token serial that login events are matched against through their tokenSn.
        // The id "u1002" makes that user the current one for the presence test.
        CLNCommonConfig::setUserInfo(QStringLiteral("u1002"), QStringLiteral("tok"), QStringLiteral("7"),
            QStringLiteral("corvanel"), QString(), QString(), QString(), 0);
        MCMessageConfig::setActionDelegate(delegate);
        // Makes u1003 known to the directory, so call events can resolve it to an employee. The id
        // "nobody" is left out on purpose and plays the stranger.
        C2Biz::addTempEmploy(EmployEntity::employWithId(
            QStringLiteral("u1003"), QStringLiteral("员工u1003"), QString(), QString(), QString()));
        // Only the names listed here can show up in posted, so a test that expects a new
        // notification must add its name. Names that no case expects still count, because an
        // unexpected post makes the list comparison fail.
        for (const QString& name : { QString(kNotifyDeviceMsgPermission), QString(kNotifyDeviceMsgRuinData), QString(kNotifyForceLogout),
                 QString(kNotifyContactEmployStateChanged), QStringLiteral("m1_fail"), QString(NotificationNameLotteryCreatorStatusChanged),
                 QString(NotificationNameLotteryOpened), QStringLiteral("sentinel") }) {
            NotificationCenter::defaultCenter().addObserver(
                name,
                [this](const corvanel::Notification& n) {
                    // The sentinel is kept out of both lists, so tests compare router
                    // notifications alone.
                    if (n.name != QLatin1String("sentinel")) {
                        posted.append(n.name);
                        userInfos.append(n.userInfo);
                    }
                    // Assigned on every notification, not just set on the sentinel, so the flag is
                    // true only while the sentinel is the latest arrival.
                    sentinelSeen = n.name == QLatin1String("sentinel");
                },
                &context);
        }
    }

    void TearDown() override
    {
        // The registration and the login flags live outside the fixture, so they would carry over
        // into the next test. The forced-logout test, for one, ends with that mode switched on.
        MCMessageConfig::setActionDelegate(nullptr);
        CLNCommonConfig::setForceLogoutMode(false);
        CLNAccountBiz::pcAlreadyLogout();
        CLNCommonConfig::onLogout();
    }

    // Routes on a worker thread, then lets every notification it queued arrive.
    void route(const QVariant& message)
    {
        // Joining the thread means that whatever the router does on it, call-backs included, is
        // finished before the main thread goes on. Notifications queued for the main thread still
        // have to be delivered.
        std::thread reader([message] { CLNIncomingMessageProcess::_processSingleDictMsg(message); });
        reader.join();
        // An earlier route() leaves the flag true. Without this reset the wait below would end at
        // once, before this message's notifications had arrived.
        sentinelSeen = false;
        NotificationCenter::defaultCenter().postOnMain(QStringLiteral("sentinel"));
        // A timeout fails the test but returns only from route(), so the calling test still runs
        // its remaining checks.
        ASSERT_TRUE(waitUntil([&] { return sentinelSeen; }, 5000));
    }

    // Declared first, so it is built before the other members and destroyed after them.
    corvanel::test::ScopedTestRoot root;
    // The test framework builds a new fixture for each test, so every test starts with an empty
    // call record.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    QObject context;
    QStringList posted;
    // Grows together with posted, but tests clear only posted. Read it from the end, since indexes
    // into the two lists stop matching after a clear.
    QList<QVariantMap> userInfos;
    bool sentinelSeen = false;
};

TEST_F(IncomingRouterTest, RoutesByCloudMsgTypeAndExactWords)
{
    struct Case {
        const char* message;
        QStringList notifications;
        QStringList calls;
    };
    // Type 2, as a number or as text, selects device messages by "type". Type 1 selects events by
    // "modle", and 7 selects neither, even though that row carries words valid for both. The words
    // are case-sensitive: "AD" gives contactUpdated, "ad" gives nothing. A SENDFAIL posts a name
    // built from the markId, so "m1" becomes "m1_fail".
    const QList<Case> cases = {
        { R"({"cloudMsgType":2,"type":"PCPERMISSION","ext":{"sessionId":"s"}})", { QString(kNotifyDeviceMsgPermission) }, {} },
        { R"({"cloudMsgType":"2","type":"RUINDATA"})", { QString(kNotifyDeviceMsgRuinData) }, {} },
        { R"({"cloudMsgType":2,"type":"pcpermission"})", {}, {} },
        { R"({"cloudMsgType":2})", {}, {} },
        // Missing or null cloudMsgType reads as a transparent event.
        { R"({"modle":"AD","ext":{"type":"DEPTUPDATE"}})", {}, { "contactUpdated|-" } },
        { R"({"cloudMsgType":null,"modle":"AD","ext":{}})", {}, { "contactUpdated|-" } },
        { R"({"cloudMsgType":"1","modle":"ad","ext":{}})", {}, {} },
        { R"({})", {}, {} },
        { R"({"cloudMsgType":1,"modle":"MSG","ext":{"msgOpeateType":"SENDFAIL","markId":"m1"}})", { "m1_fail" }, {} },
        { R"({"cloudMsgType":1,"modle":"msg","ext":{"msgOpeateType":"SENDFAIL","markId":"m1"}})", {}, {} },
        { R"({"cloudMsgType":1,"modle":"MSG","ext":{"msgOpeateType":"sendfail","markId":"m1"}})", {}, {} },
        { R"({"cloudMsgType":1,"modle":"CAL","ext":{}})", {}, {} },
        { R"({"cloudMsgType":1,"modle":"LTR","ext":{"actionType":"PUBLISHRESULT","lotteryId":5}})",
            { NotificationNameLotteryOpened }, {} },
        { R"({"cloudMsgType":1,"modle":"LTR","ext":{"actionType":"OTHER"}})", {}, {} },
        { R"({"cloudMsgType":7,"modle":"AD","type":"PCPERMISSION"})", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        posted.clear();
        // The call record cannot be cleared, so each case remembers its size and compares only
        // what was added after it.
        const int callsBefore = int(delegate->calls().size());
        route(object(c.message));
        EXPECT_EQ(posted, c.notifications);
        EXPECT_EQ(delegate->calls().mid(callsBefore), c.calls);
    }
    // Objects that are not dictionaries have no effect.
    posted.clear();
    // The list wraps a message that would post a notification if routed by itself, which shows
    // that lists are not unpacked.
    route(QVariantList { QVariantMap { { "cloudMsgType", 2 }, { "type", "PCPERMISSION" } } });
    route(QStringLiteral("PCPERMISSION"));
    EXPECT_TRUE(posted.isEmpty());
    // The two calls are the contactUpdated rows of the table. The list and the string added none.
    EXPECT_TRUE(delegate->calls().size() == 2);
    EXPECT_FALSE(delegate->anyOnMain());
}

TEST_F(IncomingRouterTest, DeviceMessagesCarryTheWholeObjectAndTheDefaultRouterServes)
{
    // No router set: the library's own router handles what the link decodes.
    CLNIncomingMessageProcess::setRouter(nullptr);
    // Carries an ext as well, so the comparison below can tell the whole message from its ext
    // alone.
    const QVariantMap message = object(R"({"cloudMsgType":2,"type":"PCPERMISSION","ext":{"sessionId":"abc"}})");
    route(message);
    // Stops the test here on failure, because constFirst() below needs a non-empty list.
    ASSERT_EQ(posted, QStringList { QString(kNotifyDeviceMsgPermission) });
    EXPECT_EQ(userInfos.constFirst(), message);
}

TEST_F(IncomingRouterTest, PresenceUpdatesReachTheDirectory)
{
    // One batch mixes number and text states, an unknown state, an entry that is not a dictionary
    // and the current user. State 2 sets desktop, 1 mobile and "3" meeting, while 5 sets none of
    // them.
    route(object(R"({"cloudMsgType":1,"modle":"AD","ext":{"type":"USERSTATEUPDATE","changedUsers":[
        {"userId":"u2001","state":2},{"userId":"u2002","state":1},{"userId":"u2003","state":"3"},
        {"userId":"u2004","state":5},"u2005",{"userId":"u1002","state":2}]}})"));
    // The whole batch posts a single notification, not one per changed user.
    EXPECT_EQ(posted, QStringList { QString(kNotifyContactEmployStateChanged) });
    struct Expect {
        const char* id;
        bool pc, mobile, meeting;
    };
    for (const Expect& e : { Expect { "u2001", true, false, false }, Expect { "u2002", false, true, false },
             Expect { "u2003", false, false, true }, Expect { "u2004", false, false, false } }) {
        SCOPED_TRACE(e.id);
        const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(QString::fromLatin1(e.id));
        // Guards the dereferences below. It also shows that u2004 gets a record although its state
        // 5 leaves all three flags false.
        ASSERT_TRUE(state);
        EXPECT_EQ(state->pcOnline(), e.pc);
        EXPECT_EQ(state->mobileOnline(), e.mobile);
        EXPECT_EQ(state->meetingOnline(), e.meeting);
    }
    // The bare string entry creates no record.
    EXPECT_FALSE(C2Biz::findEmployStateByEmployId(QStringLiteral("u2005")));
    // The current user online on the desktop leaves the call-back alone; any other state
    // means this user's desktop client is gone.
    EXPECT_TRUE(delegate->calls().isEmpty());
    // Each state is routed as its own message and each gives a pcLogout, so the call is repeated
    // even when the desktop client was already reported gone.
    for (int state : { 0, 1, 3 }) {
        route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "AD" },
            { "ext", QVariantMap { { "type", "USERSTATEUPDATE" },
                         { "changedUsers", QVariantList { QVariantMap { { "userId", "u1002" }, { "state", state } } } } } } });
    }
    EXPECT_EQ(delegate->calls(), QStringList({ "pcLogout|-", "pcLogout|-", "pcLogout|-" }));
}

TEST_F(IncomingRouterTest, CallEventsReachTheCallBackObjectOffTheMainThread)
{
    struct Case {
        QString ext; // the JSON text of ext
        // An empty string means that no call is expected.
        QString call;
    };
    // Here ext is JSON text, not a map. For PREPAREIN, a callType of 102 means video, while "101"
    // or no callType means audio. The action words match exactly: "Destroyed" ends the call and
    // "DESTROYED" is ignored. The two callee rows store number type "1" and then 3 for u1003, and
    // the later one is what the check after the loop finds.
    const QList<Case> cases = {
        { R"({"action":"PREPAREIN","userid":"u1003","sessionid":"s1","channelid":"c1"})", "incoming|u1003|s1|c1 audio" },
        { R"({"action":"PREPAREIN","userid":"u1003","sessionid":"s1","channelid":"c1","callType":102})",
            "incoming|u1003|s1|c1 video" },
        // Unknown caller: the plain lookup gives no employee.
        { R"({"action":"PREPAREIN","userid":"nobody","sessionid":"s1","channelid":"c1","callType":"101"})",
            "incoming|-|s1|c1 audio" },
        { R"({"action":"IN","callee":{"userid":"u1003","numType":"1"},"sessionid":"s2"})", "in|u1003|s2|1" },
        // An empty action takes the callee's status.
        { R"({"action":"","callee":{"userid":"u1003","status":"NORMAL","numType":3},"sessionid":"s2"})",
            "in|u1003|s2|3" },
        { R"({"action":"PREPAREOUT","userid":"u1003","sessionid":"s3"})", "needOut|u1003|s3" },
        { R"({"action":"OUT","userid":"u1003","sessionid":"s3"})", "out|u1003|s3" },
        { R"({"action":"REJECT","userid":"u1003","sessionid":"s3"})", "reject|u1003|s3" },
        { R"({"action":"MUTE","userid":"u1003","sessionid":"s3"})", "muted|u1003|s3" },
        { R"({"action":"UNMUTE","userid":"u1003","sessionid":"s3"})", "unmuted|u1003|s3" },
        { R"({"action":"RINGING","userid":"u1003","sessionid":"s3"})", "ringing|u1003|s3" },
        { R"({"action":"FAILED","userid":"u1003","sessionid":"s3"})", "failed|u1003|s3" },
        { R"({"action":"NOANSWER","userid":"u1003","sessionid":"s3"})", "noAnswer|u1003|s3" },
        // The null-safe lookup stands in for a stranger.
        { R"({"action":"OUT","userid":"nobody","sessionid":"s3"})", "out|nobody|s3" },
        { R"({"action":"Destroyed","sessionid":"s4"})", "ended|-|s4" },
        { R"({"action":"DESTROYED","sessionid":"s4"})", QString() },
        { R"({"action":"HOLD","sessionid":"s4"})", QString() },
        { R"(not json)", QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext.toStdString());
        const int before = int(delegate->calls().size());
        route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "CAS" }, { "ext", c.ext } });
        const QStringList calls = delegate->calls().mid(before);
        // An empty expectation must become an empty list. A list holding one empty string would
        // not equal "no calls".
        EXPECT_EQ(calls, c.call.isEmpty() ? QStringList() : QStringList { c.call });
    }
    EXPECT_FALSE(delegate->anyOnMain());
    // raw is the parsed event; the number type of the last "IN"/"NORMAL" is remembered.
    EXPECT_EQ(CLNMessageHelper::numType4EmployId(QStringLiteral("u1003")).toInt(), 3);
    // An id without a stored number type, or an empty id, gives an invalid variant and not a zero,
    // so callers can tell "unknown" from a real value.
    EXPECT_FALSE(CLNMessageHelper::numType4EmployId(QStringLiteral("nobody")).isValid());
    EXPECT_FALSE(CLNMessageHelper::numType4EmployId(QString()).isValid());

    // Doubled backslashes are undone before parsing.
    route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "CAS" },
        { "ext", QStringLiteral(R"({"action":"OUT","userid":"u1003","sessionid":"a\\u0062"})") } });
    // The raw literal holds two backslashes before u0062. Halving them leaves a JSON escape for
    // "b", so the session id reads "ab". Parsed without that step, it would keep a backslash and
    // the digits.
    EXPECT_EQ(delegate->calls().constLast(), QStringLiteral("out|u1003|ab"));
    EXPECT_EQ(delegate->lastRaw().value("action").toString(), QStringLiteral("OUT"));

    // Without a call-back object nothing is called, but the number type is still kept.
    MCMessageConfig::setActionDelegate(nullptr);
    // The fixture still owns the recorder, so it can be read after being unregistered.
    const int before = int(delegate->calls().size());
    route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "CAS" },
        { "ext", QStringLiteral(R"({"action":"IN","callee":{"userid":"u1003","numType":"2"},"sessionid":"s"})") } });
    EXPECT_EQ(delegate->calls().size(), before);
    // The new text value "2" replaces the 3 kept from the earlier event, which shows that storing
    // does not depend on a call-back object.
    EXPECT_EQ(CLNMessageHelper::numType4EmployId(QStringLiteral("u1003")).toString(), QStringLiteral("2"));
}

// Number types and presence arrive for any employee id the server names: they last one login.
TEST_F(IncomingRouterTest, WhatTheLinkToldAboutOthersEndsWithTheLogin)
{
    route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "CAS" },
        { "ext", QStringLiteral(R"({"action":"IN","callee":{"userid":"u1003","numType":"2"},"sessionid":"s"})") } });
    route(object(R"({"cloudMsgType":1,"modle":"AD","ext":{"type":"USERSTATEUPDATE","changedUsers":[
        {"userId":"u2001","state":2}]}})"));
    // Confirms that both values exist before any logout. Otherwise the checks for their absence
    // could pass without anything having been cleared.
    ASSERT_TRUE(CLNMessageHelper::numType4EmployId(QStringLiteral("u1003")).isValid());
    ASSERT_TRUE(C2Biz::findEmployStateByEmployId(QStringLiteral("u2001")));

    for (const char* way : { "quit", "clearing logout" }) {
        SCOPED_TRACE(way);
        // Stored again on each pass, because the previous logout has already removed it.
        route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "CAS" },
            { "ext", QStringLiteral(R"({"action":"IN","callee":{"userid":"u1003","numType":"2"},"sessionid":"s"})") } });
        C2Biz::employStateChangeWithEmployId(QStringLiteral("u2001"), true, false, false);
        // Wrapping the text in a QByteArray compares the characters. Comparing two char pointers
        // would compare addresses.
        if (QByteArray(way) == "quit") {
            CLNMessageDBUtil::onLogout();
        } else {
            CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        }
        // The contact side logs out the same way on both passes; only the message side differs.
        // Both have run before the checks.
        CLNContactDBUtil::onLogout();
        EXPECT_FALSE(CLNMessageHelper::numType4EmployId(QStringLiteral("u1003")).isValid());
        EXPECT_FALSE(C2Biz::findEmployStateByEmployId(QStringLiteral("u2001")));
    }
}

TEST_F(IncomingRouterTest, LoginEventsMatchTheTokenSerial)
{
    struct Case {
        const char* ext;
        QStringList notifications;
        QStringList calls;
        bool forcedLogout;
        bool pcLogin;
    };
    // The held serial is "7", and tokenSn matches it as a number or as text. With a match, type 3
    // forces a logout and type 1 reports a desktop login, with deviceType choosing windows or mac.
    // A serial of 8 or 9 has no effect, and neither does type 99 with a matching serial.
    const QList<Case> cases = {
        { R"({"type":3,"tokenSn":7,"content":"账号在别处登录"})", { QString(kNotifyForceLogout) }, {}, true, false },
        { R"({"type":3,"tokenSn":8,"content":"x"})", {}, {}, false, false },
        { R"({"type":1,"tokenSn":"7","deviceType":"WinClient"})", {}, { "pcLogin|-||windows" }, false, true },
        { R"({"type":1,"tokenSn":7,"deviceType":"MacClient"})", {}, { "pcLogin|-||mac" }, false, true },
        { R"({"type":1,"tokenSn":9,"deviceType":"WinClient"})", {}, {}, false, false },
        { R"({"type":6,"tokenSn":9})", {}, {}, false, false },
        { R"({"type":99,"tokenSn":7})", {}, {}, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        posted.clear();
        // Both flags outlast a message, so they are reset for each case. Otherwise the forced
        // logout of the first row would still be on when the second row expects it off.
        CLNCommonConfig::setForceLogoutMode(false);
        CLNAccountBiz::pcAlreadyLogout();
        const int before = int(delegate->calls().size());
        // Login events pass ext as a map, unlike the call events above, which pass it as JSON
        // text.
        route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "IM" }, { "ext", object(c.ext) } });
        EXPECT_EQ(posted, c.notifications);
        EXPECT_EQ(delegate->calls().mid(before), c.calls);
        EXPECT_EQ(CLNCommonConfig::forceLogoutMode(), c.forcedLogout);
        EXPECT_EQ(CLNAccountBiz::pcLogin(), c.pcLogin);
    }
    // The last entry still comes from the first row, since no later row posts an observed
    // notification. The event's content arrives under the key "msg".
    EXPECT_EQ(userInfos.constLast().value("msg").toString(), QStringLiteral("账号在别处登录"));

    // A desktop logout of this login.
    CLNAccountBiz::setPcLogin(true);
    // The desktop flag was switched on just before, so finding it off afterwards proves that the
    // event cleared it.
    route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "IM" }, { "ext", object(R"({"type":6,"tokenSn":7})") } });
    EXPECT_FALSE(CLNAccountBiz::pcLogin());
    EXPECT_EQ(delegate->calls().constLast(), QStringLiteral("pcLogout|-"));

    // No serial held and none sent count as a match; the text falls back to the default.
    CLNCommonConfig::setUserInfo(QStringLiteral("u1002"), QStringLiteral("tok"), QString(), QStringLiteral("corvanel"),
        QString(), QString(), QString(), 0);
    posted.clear();
    // This event has neither tokenSn nor content, so it covers the empty match and the default
    // text together.
    route(QVariantMap { { "cloudMsgType", 1 }, { "modle", "IM" }, { "ext", object(R"({"type":3})") } });
    ASSERT_EQ(posted, QStringList { QString(kNotifyForceLogout) });
    EXPECT_EQ(userInfos.constLast().value("msg").toString(), QStringLiteral("您的账号在另一台设备登录，请重新登录"));
    // The mode was off after the last table row, so this event is what turned it on.
    EXPECT_TRUE(CLNCommonConfig::forceLogoutMode());
}
