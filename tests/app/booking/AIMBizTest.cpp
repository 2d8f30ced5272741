/*
 * Exercises the booking calls of AIMBiz against a local test server and checks both directions:
 * the request as the server recorded it, and the result as the callback delivered it. A test
 * queues or sets replies by path, starts a call with a collector's block, runs the event loop
 * until the collector has been called, then compares. AIMBiz is used through static calls, so its
 * address, admin flag, resource id and reminder text outlive a single call; the fixture resets
 * them before and after each test. Registration is a chain of requests, and tests that depend on
 * its result wait for the state its last needed step sets. Timing rules are shortened through
 * Clock's time scale rather than waited out in full.
 */
#include "booking/AIMBiz.h"

#include "shell/AccountBiz.h"
#include "AppFixture.h"
#include "booking/BookingHooks.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/UserDefaults.h>

#include <QFile>
#include <QTimeZone>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <iterator>

using namespace corvanel;
using namespace corvanel::test;
using testserver::HttpReply;

namespace {

// The caller supplies the whole envelope, status included, so that a test can leave out status or
// data, or give them as text, and see how the client reads that.
HttpReply booking(const QVariantMap& object)
{
    return HttpReply::json(object);
}

// A result of (ok, msg, payload) collected from a callback.
template<typename T> struct Outcome {
    // Nothing sets this back to false, so a collector serves one request. A second wait on the
    // same object would return at once with the first result.
    bool called = false;
    bool ok = false;
    QString msg;
    T payload {};

    // The lambda keeps a pointer to this object, so the collector has to stay alive and in place
    // until the callback has run. Tests declare it as a local, pass block() to the call and wait
    // before leaving the scope.
    AIMBiz::ResultBlock<T> block()
    {
        // The payload is copied out of the callback's reference, because the tests read it after
        // the callback has returned.
        return [this](bool o, const QString& m, const T& p) {
            called = true;
            ok = o;
            msg = m;
            payload = p;
        };
    }
    // Gives false when the callback has not come within waitUntil's limit. Tests wrap it in
    // ASSERT_TRUE so that they stop before reading fields that were not filled in.
    bool wait()
    {
        return waitUntil([this] { return called; });
    }
};

// Collector for calls that report success and a message but no data. It follows the same
// one-request, stay-in-place rule as Outcome.
struct Action {
    bool called = false;
    bool ok = false;
    QString msg;

    AIMBiz::ActionBlock block()
    {
        return [this](bool o, const QString& m) {
            called = true;
            ok = o;
            msg = m;
        };
    }
    bool wait()
    {
        return waitUntil([this] { return called; });
    }
};

struct Count {
    bool called = false;
    bool ok = false;
    QString msg;
    // Starts at -1 so that a delivered 0 can be told from a count that was not delivered. The
    // failure cases of the transport table expect 0, which therefore must have come through the
    // callback.
    qint64 count = -1;

    AIMBiz::CountBlock block()
    {
        return [this](bool o, const QString& m, qint64 c) {
            called = true;
            ok = o;
            msg = m;
            count = c;
        };
    }
    bool wait()
    {
        return waitUntil([this] { return called; });
    }
};

// Paths are relative, without a leading slash: this is how the client appends them to a base that
// ends in a slash, and how the server's request log is searched.
const QString kUnread = QStringLiteral("notice/msg/getMessageCount");
const QString kRegister = QStringLiteral("iwork/login/clnTokenIn");
const QString kReminder = QStringLiteral("iwork/noticeState/getState");

} // namespace

// The demo user is logged in; the booking server is the local server (the common library's
// server URL, as before any address list arrived).
class AIMBizTest : public AppFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below use what it provides, the server
        // and the login.
        AppFixture::SetUp();
        // Cleared before the login so that an address, admin flag or resource id from an earlier
        // test cannot decide this one's result.
        AIMBiz::resetForTesting();
        // The expected messages are the Chinese texts, and the answer to a meeting message carries
        // lang=zh, so the language has to be fixed.
        I18NUtil::setLanguage(QStringLiteral("zh"));
        session = logIn();
        // The sample bookings' hours (09:00 UTC) lie in the rooms' window whatever zone the
        // machine is in.
        server.setBookingTimeZone(QTimeZone(QByteArrayLiteral("UTC")));
    }
    void TearDown() override
    {
        // Undone in reverse: the booking state goes while the base fixture is still up.
        // Clock::reset matters because several tests shrink the time scale, which would otherwise
        // shorten the rules in the tests after them.
        AIMBiz::resetForTesting();
        Clock::reset();
        I18NUtil::setLanguage({});
        AppFixture::TearDown();
    }

    // Asks for the unread count over a full round trip and returns it, or -1 if no callback came.
    // Some tests call it just for the round trip, to let replies that were already under way
    // arrive first. It uses EXPECT because the fatal assertions of GoogleTest need a function that
    // returns void.
    qint64 unreadCount()
    {
        Count count;
        AIMBiz::findUnreadCount(count.block());
        EXPECT_TRUE(count.wait());
        return count.count;
    }

    // Runs the event loop until a marker scheduled `ruleMs` from now has run.
    void passRuleTime(int ruleMs)
    {
        // The marker is subject to the same time scale as the rules under test: 9000 at a scale of
        // 0.01 takes about 90 ms, at 0.3 about 2.7 s. Both stay within the 10-second limit of the
        // wait. A failing ASSERT here leaves this helper but not the test that called it.
        bool passed = false;
        Dispatch::after(ruleMs, [&passed] { passed = true; });
        ASSERT_TRUE(waitUntil([&passed] { return passed; }, 10000));
    }

    testserver::Session session;
};

// ---- connection ---------------------------------------------------------------------------------------

TEST_F(AIMBizTest, ServerAddressesMustBeHttpUrlsWithAHost)
{
    // Until an address has been set, the base is the server URL of the common library, here the
    // local server's.
    const QString base = baseUrl();
    EXPECT_EQ(AIMBiz::_meetingClient(), base);

    // The base ends in a slash, and cutting it off checks that changeServerAddr puts it back.
    // Without it, joining a relative path would run the path into the host and port.
    const QString withoutSlash = base.chopped(1);
    AIMBiz::changeServerAddr(withoutSlash);
    EXPECT_EQ(AIMBiz::_meetingClient(), base);
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("MEETING5_SERVER_ADDR")), base);
    // Accepting an address starts a registration. Waiting for the admin flag means its reply has
    // been handled, so the count of one further down is not taken while it is still running.
    ASSERT_TRUE(server.waitForRequest(kRegister));
    ASSERT_TRUE(waitUntil([] { return AIMBiz::isAdmin(); }));

    // Each entry fails for its own reason, such as no scheme, a scheme other than http or https,
    // or an empty host. A refused address leaves the current base, the stored setting and the
    // registration untouched.
    for (const char* bad :
        { "not a url", "ftp://files.example/", "http://", "", "https:///nohost", "javascript:alert(1)" }) {
        AIMBiz::changeServerAddr(QString::fromLatin1(bad));
        EXPECT_EQ(AIMBiz::_meetingClient(), base) << bad;
    }
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("MEETING5_SERVER_ADDR")), base);
    unreadCount(); // a round trip after the refused addresses: none of them sent a registration
    EXPECT_EQ(server.requestCount(kRegister), 1);

    // The second entry has a query: its question mark has to survive the join and not be escaped
    // as part of the path.
    const std::pair<const char*, const char*> joins[] = {
        { "smart/zone/findAllZone", "smart/zone/findAllZone" },
        { "notice/msg?lang=zh", "notice/msg?lang=zh" },
    };
    for (const auto& [path, tail] : joins) {
        EXPECT_EQ(AIMBiz::_absURLFromPath(QString::fromLatin1(path)), base + QString::fromLatin1(tail));
    }
    // A full URL is returned as it stands and is not appended to the base, so callers can pass
    // either form.
    EXPECT_EQ(AIMBiz::_absURLFromPath(QStringLiteral("https://other.example/x")),
        QStringLiteral("https://other.example/x"));
}

TEST_F(AIMBizTest, TheAddressListHandsTheBookingServerOver)
{
    // Installed before the configuration is loaded, so that the booking side is listening when the
    // addresses are handed out.
    BookingHooks::install();
    bool loaded = false;
    UserConfig::loadServerConfig([&loaded](bool ok, const QString&) { loaded = ok; });
    ASSERT_TRUE(waitUntil([&loaded] { return loaded; }));
    // TearDown of this class does not touch the receivers, so the test puts the defaults back
    // itself. The address has been handed over by this point, which the next line checks through
    // the stored setting.
    ServerAddressReceivers::instance() = ServerAddressReceivers::defaults();
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("MEETING5_SERVER_ADDR")), baseUrl());
    ASSERT_TRUE(server.waitForRequest(kRegister));
    ASSERT_TRUE(waitUntil([] { return AIMBiz::isAdmin(); }));
}

TEST_F(AIMBizTest, WithoutAnAddressTheFirstUseKeepsTheServerUrl)
{
    // This call is part of the scenario and not just a check: the first use fixes the base. The
    // server URL is changed after it, and the path must still be joined to the earlier base.
    EXPECT_EQ(AIMBiz::_meetingClient(), baseUrl());
    MCGlobal::setServerURL(QStringLiteral("https://elsewhere.example/"));
    EXPECT_EQ(AIMBiz::_absURLFromPath(QStringLiteral("smart/x")), baseUrl() + QStringLiteral("smart/x"));
    // The server URL is shared by the whole process, so it is put back for whatever uses it after
    // this test.
    MCGlobal::setServerURL(baseUrl());
}

TEST_F(AIMBizTest, EnvelopeTable)
{
    // One reply with the failure text it must give and the alerts it must raise. A null failure
    // stands for success, while an empty one is a failure without a text, which raises no alert.
    struct Case {
        QVariant reply;
        QString failure; // null: success
        QStringList alerts;
    };
    // A status that reads as 1 is a failure, whether it comes as a number, as "1" or as "1a",
    // whose leading digit counts. Status 0, status 2, a null status and a missing one are
    // successes. No reply and a reply that is not an object have their own fixed messages.
    const Case cases[] = {
        { QVariant(), QStringLiteral("服务器没有响应！"), { QStringLiteral("服务器没有响应！") } },
        { QVariantList { 1, 2 }, QStringLiteral("服务器通讯异常"), { QStringLiteral("服务器通讯异常") } },
        { QVariantMap {
              { QStringLiteral("status"), 1 }, { QStringLiteral("msg"), QStringLiteral("会议室已被占用") } },
            QStringLiteral("会议室已被占用"), { QStringLiteral("会议室已被占用") } },
        { QVariantMap { { QStringLiteral("status"), QStringLiteral("1") },
              { QStringLiteral("msg"), QStringLiteral("") } },
            QStringLiteral(""), {} },
        { QVariantMap { { QStringLiteral("status"), 1 } }, QStringLiteral(""), {} },
        { QVariantMap { { QStringLiteral("status"), QStringLiteral("1a") },
              { QStringLiteral("msg"), QStringLiteral("忙") } },
            QStringLiteral("忙"), { QStringLiteral("忙") } },
        { QVariantMap { { QStringLiteral("status"), 0 }, { QStringLiteral("msg"), QStringLiteral("成功") } },
            QString(), {} },
        { QVariantMap { { QStringLiteral("status"), 2 } }, QString(), {} },
        { QVariantMap { { QStringLiteral("status"), QVariant::fromValue(nullptr) } }, QString(), {} },
        { QVariantMap {}, QString(), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toString().toStdString());
        const QString failure = AIMBiz::_checkErrorAndReturnMsg(c.reply);
        // Comparing the strings alone is not enough, because Qt treats a null QString and an empty
        // one as equal. Status 1 with no message would then pass for a success.
        EXPECT_EQ(failure.isNull(), c.failure.isNull());
        EXPECT_EQ(failure, c.failure);
        // Emptied right before checkErrorAndProc, so that the list compared below holds what this
        // one call raised. Its return value is true for a failure.
        alerts.clear();
        EXPECT_EQ(AIMBiz::checkErrorAndProc(c.reply), !c.failure.isNull());
        EXPECT_EQ(alerts, c.alerts);
    }
}

TEST_F(AIMBizTest, TransportTable)
{
    struct Case {
        const char* name;
        HttpReply reply;
        bool ok;
        QString msg;
        qint64 count;
    };
    // If the client waited for this reply, its 9 would show up as the count. The case expects 0
    // and a failure, so giving up late would be noticed.
    HttpReply slow = booking({ { QStringLiteral("status"), 0 }, { QStringLiteral("data"), 9 } });
    slow.delayMs = 3000;
    // Transport failures and bodies that are not JSON end in the same message as no reply at all.
    // A JSON array did arrive, so it gets the other one. On success the message is empty, a count
    // given as text is converted, and missing data counts as 0.
    const Case cases[] = {
        { "HTTP 500", HttpReply::httpStatus(500, "oops"), false, QStringLiteral("服务器没有响应！"), 0 },
        { "not JSON", HttpReply::raw("<html>busy</html>", "text/html"), false,
            QStringLiteral("服务器没有响应！"), 0 },
        { "a JSON array", HttpReply::raw("[1,2]", "application/json"), false,
            QStringLiteral("服务器通讯异常"), 0 },
        { "status 1",
            booking({ { QStringLiteral("status"), 1 }, { QStringLiteral("msg"), QStringLiteral("请稍后") } }),
            false, QStringLiteral("请稍后"), 0 },
        { "data as text",
            booking({ { QStringLiteral("status"), 0 }, { QStringLiteral("data"), QStringLiteral("3") } }),
            true, QString(), 3 },
        { "no status", booking({ { QStringLiteral("data"), 2 } }), true, QString(), 2 },
        { "no data", booking({ { QStringLiteral("status"), 0 } }), true, QString(), 0 },
        { "no answer within the time-out", slow, false, QStringLiteral("服务器没有响应！"), 0 },
    };
    // Set after the slow reply was prepared with a 3000 ms delay. The shortened time-out of 300 ms
    // passes long before that, so the last case ends in a time-out and the whole table stays
    // quick.
    Clock::setTimeScale(0.01); // the 30-second transfer time-out passes in 300 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A queued reply answers one request, so each case queues its own right before the call.
        server.enqueueReply(kUnread, c.reply);
        Count count;
        AIMBiz::findUnreadCount(count.block());
        ASSERT_TRUE(count.wait());
        EXPECT_EQ(count.ok, c.ok);
        EXPECT_EQ(count.msg, c.msg);
        EXPECT_EQ(count.count, c.count);
    }
}

TEST_F(AIMBizTest, TheTokenGoesOnlyToTheBookingServer)
{
    // The server's sample data holds one unread message. The call also leaves the recorded request
    // that the next lines inspect for the token header and the state parameter.
    EXPECT_EQ(unreadCount(), 1);
    const auto own = server.lastRequest(kUnread);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->header("token"), session.token.toUtf8());
    EXPECT_EQ(own->param(QStringLiteral("state")), QStringLiteral("1"));

    // Another port of the same host is another server.
    testserver::TestServer other;
    other.setRecording(true); // the tests read back what the client sent
    ASSERT_TRUE(other.start());
    other.setReply(QStringLiteral("answer"),
        booking({ { QStringLiteral("status"), 0 }, { QStringLiteral("msg"), QStringLiteral("已接受") } }));
    Action action;
    // The link is opened as given, on a server that is not the booking server. On success the
    // server's own msg is handed to the callback.
    AIMBiz::clickAtMeetingActionURL(
        other.baseUrl().resolved(QUrl(QStringLiteral("answer?meetingId=7&answer=1"))), action.block());
    ASSERT_TRUE(action.wait());
    EXPECT_TRUE(action.ok);
    EXPECT_EQ(action.msg, QStringLiteral("已接受"));
    const auto foreign = other.lastRequest(QStringLiteral("answer"));
    ASSERT_TRUE(foreign);
    EXPECT_TRUE(foreign->header("token").isEmpty());
    // The token must be missing from the query as well as from the header. The link's own
    // parameters still have to arrive unchanged.
    EXPECT_FALSE(foreign->query.contains(session.token));
    EXPECT_EQ(foreign->param(QStringLiteral("meetingId")), QStringLiteral("7"));

    // A link of the booking server itself carries the header.
    server.setReply(QStringLiteral("answer"),
        booking({ { QStringLiteral("status"), 1 }, { QStringLiteral("msg"), QStringLiteral("已过期") } }));
    // A refusal is split in two: the server's reason goes to the user as an alert, while the
    // callback gets the general failure text. This differs from the booking calls that pass the
    // server's msg on.
    Action refused;
    AIMBiz::clickAtMeetingActionURL(
        server.baseUrl().resolved(QUrl(QStringLiteral("answer"))), refused.block());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.msg, QStringLiteral("操作失败"));
    EXPECT_EQ(alerts, QStringList { QStringLiteral("已过期") });
    EXPECT_EQ(server.lastRequest(QStringLiteral("answer"))->header("token"), session.token.toUtf8());
}

// ---- registration -------------------------------------------------------------------------------------

TEST_F(AIMBizTest, RegistrationLoadsTheAdminFlagThenResourceIdThenReminders)
{
    // Before any registration the resource id is the text "4". The server's answer replaces it by
    // a number, here 7, which is why the later checks compare through toInt.
    EXPECT_EQ(AIMBiz::meetingResourceId(), QVariant(QStringLiteral("4")));
    AIMBiz::registToken2MeetingWithBlock();
    // The reminder text is set by the last step of the chain. Once it shows, the admin flag and
    // the resource id have been loaded too, and the order of the requests can be read.
    ASSERT_TRUE(waitUntil([] { return AIMBiz::commonReminderText() == QStringLiteral("邮件"); }));
    EXPECT_TRUE(AIMBiz::isAdmin());
    EXPECT_EQ(AIMBiz::meetingResourceId().toInt(), 7);
    QStringList order;
    // The log also holds requests outside the booking registration, so it is narrowed to the
    // iwork/ paths before the order is compared.
    for (const auto& request : server.requests()) {
        if (request.path.startsWith(QLatin1String("iwork/"))) {
            order.append(request.path);
        }
    }
    EXPECT_EQ(order,
        (QStringList { kRegister, QStringLiteral("iwork/resource/getResourceTypeByType"), kReminder }));
    EXPECT_EQ(server.lastRequest(kRegister)->header("token"), session.token.toUtf8());
    EXPECT_EQ(server.lastRequest(kRegister)->method, QByteArray("POST"));

    // The role id decides the flag, as a number or as text; each case flips it.
    const std::pair<QVariant, bool> roles[] = {
        { 1, false },
        { QStringLiteral("4"), true },
        { QStringLiteral("2"), false },
        { 4, true },
        { QVariant::fromValue(nullptr), false },
    };
    for (const auto& [roleId, admin] : roles) {
        server.enqueueReply(kRegister,
            booking({ { QStringLiteral("status"), 0 },
                { QStringLiteral("data"), QVariantMap { { QStringLiteral("roleId"), roleId } } } }));
        AIMBiz::registToken2MeetingWithBlock();
        // The init-capture copies the value because a structured binding cannot be captured
        // directly by a lambda before C++20.
        EXPECT_TRUE(waitUntil([admin = admin] { return AIMBiz::isAdmin() == admin; }))
            << roleId.toString().toStdString();
    }
}

TEST_F(AIMBizTest, ReminderTextNamesTheChannelsThatAreOn)
{
    // An invalid QVariant leaves its key out of the reply, which is how states({}, {}) builds a
    // data object without either state.
    auto states = [](const QVariant& email, const QVariant& sms) {
        QVariantMap data;
        if (email.isValid()) {
            data.insert(QStringLiteral("emailState"), email);
        }
        if (sms.isValid()) {
            data.insert(QStringLiteral("smsState"), sms);
        }
        return booking({ { QStringLiteral("status"), 0 }, { QStringLiteral("data"), data } });
    };
    struct Case {
        HttpReply reply;
        QString text;
    };
    // State 0 means the channel is on and 1 that it is off. For example, states(1, 0) names SMS
    // alone, and states(0, 0) names both, joined by the Chinese list comma. Missing states,
    // missing data and a failed request all give an empty text.
    const Case cases[] = {
        { states(0, 0), QStringLiteral("邮件、短信") },
        { states(1, 0), QStringLiteral("短信") },
        { states(QStringLiteral("0"), 1), QStringLiteral("邮件") },
        { states(1, 1), QStringLiteral("") },
        { states({}, {}), QStringLiteral("") },
        { booking({ { QStringLiteral("status"), 0 } }), QStringLiteral("") },
        { HttpReply::httpStatus(500), QStringLiteral("") },
    };
    // Each case first sets a text that differs from the one shown and from the case's own, and
    // waits for it: only then is one request at a time under way. Two requests in flight may
    // travel on two connections and be answered in either order.
    const std::pair<HttpReply, QString> sentinels[] = {
        { states(0, 0), QStringLiteral("邮件、短信") },
        { states(1, 0), QStringLiteral("短信") },
        { states(0, 1), QStringLiteral("邮件") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Three sentinels are enough because at most two can be ruled out, one by the wanted text
        // and one by the text shown. In the second case the shown "邮件、短信" excludes the first and
        // the wanted "短信" the second, so the third is used.
        const auto sentinel = std::find_if(std::begin(sentinels), std::end(sentinels), [&](const auto& s) {
            return s.second != c.text && s.second != AIMBiz::commonReminderText();
        });
        ASSERT_NE(sentinel, std::end(sentinels));
        server.enqueueReply(kReminder, sentinel->first);
        AIMBiz::getMeetingReminderType();
        ASSERT_TRUE(waitUntil([&] { return AIMBiz::commonReminderText() == sentinel->second; }));
        server.enqueueReply(kReminder, c.reply);
        AIMBiz::getMeetingReminderType();
        // Waits for the sentinel to go away rather than for the wanted text. A wrong text then
        // fails in the comparison below, which prints it, and not in a wait that just runs out.
        ASSERT_TRUE(waitUntil([&] { return AIMBiz::commonReminderText() != sentinel->second; }));
        EXPECT_EQ(AIMBiz::commonReminderText(), c.text);
    }
}

TEST_F(AIMBizTest, AFailedRegistrationRetriesWhileLoggedIn)
{
    Clock::setTimeScale(0.01); // the 3-second retry passes in 30 ms
    // The two queued failures are of different kinds, a refusal in the envelope and an HTTP error,
    // and both must lead to a retry. The third request finds the queue empty and gets the server's
    // normal answer, which makes three in all.
    server.enqueueReply(kRegister,
        booking({ { QStringLiteral("status"), 1 }, { QStringLiteral("msg"), QStringLiteral("稍后") } }));
    server.enqueueReply(kRegister, HttpReply::httpStatus(502));
    AIMBiz::registToken2MeetingWithBlock();
    // Reaching the end of the chain shows that a retry does the full registration, with the steps
    // that follow the token request.
    ASSERT_TRUE(waitUntil([] { return AIMBiz::commonReminderText() == QStringLiteral("邮件"); }));
    EXPECT_EQ(server.requestCount(kRegister), 3);
    EXPECT_TRUE(AIMBiz::isAdmin());
}

TEST_F(AIMBizTest, NoRetryOnceTheUserLoggedOut)
{
    Clock::setTimeScale(0.01);
    // The session goes before the call, so that no user is logged in when the refusal arrives. The
    // request itself is still sent once; what the missing session stops is the retry.
    UserConfig::clearSessionInMemory();
    server.enqueueReply(kRegister, booking({ { QStringLiteral("status"), 1 } }));
    AIMBiz::registToken2MeetingWithBlock();
    ASSERT_TRUE(server.waitForRequest(kRegister));
    // The wait has to cover the time in which a retry would fall due. Checking the count right
    // after the first request would prove nothing.
    passRuleTime(9000); // three retry periods
    EXPECT_EQ(server.requestCount(kRegister), 1);
}

TEST_F(AIMBizTest, OneRegistrationInFlightAndOneRetryWaiting)
{
    // Calls while one runs fold into one more run after it.
    server.setDelay(kRegister, 200);
    for (int i = 0; i < 4; ++i) {
        AIMBiz::registToken2MeetingWithBlock();
    }
    ASSERT_TRUE(waitUntil([this] { return server.requestCount(kReminder) == 1; }));
    EXPECT_EQ(server.requestCount(kRegister), 2);
    server.setDelay(kRegister, 0);

    // A registration while a retry waits takes its place.
    server.clearRequests();
    // A scale of 0.01 as in the other tests would make the retry due after 30 ms, perhaps before
    // the round trip below is over. With 900 ms there is time to register again while the retry is
    // still waiting.
    Clock::setTimeScale(0.3); // the retry falls due after 900 ms
    server.enqueueReply(kRegister, booking({ { QStringLiteral("status"), 1 } }));
    AIMBiz::registToken2MeetingWithBlock();
    ASSERT_TRUE(server.waitForRequest(kRegister));
    unreadCount(); // a round trip: the refusal has come back and its retry waits
    AIMBiz::registToken2MeetingWithBlock();
    ASSERT_TRUE(waitUntil([this] { return server.requestCount(kReminder) == 1; }));
    // At this scale the wait is about 2.7 s, three times the retry period. Were the waiting retry
    // still armed, it would send a third request in that time; the two expected are the refused
    // one and the one that replaced the retry.
    passRuleTime(9000);
    EXPECT_EQ(server.requestCount(kRegister), 2);
}

// ---- rooms, zones, schedules and meetings -------------------------------------------------------------

TEST_F(AIMBizTest, ZonesAndRoomsComeBackAsModelObjects)
{
    // The result is a tree: areas at the top with indent level 0, their zones one level deeper,
    // and the rooms below those. The checks walk down the first branch to a room and its devices.
    Outcome<QList<MeetingAreaEntityPtr>> zones;
    AIMBiz::findAllZonesAndRooms(zones.block());
    ASSERT_TRUE(zones.wait());
    ASSERT_TRUE(zones.ok) << zones.msg.toStdString();
    ASSERT_EQ(zones.payload.size(), 2);
    const MeetingAreaEntityPtr headquarters = zones.payload.at(0);
    EXPECT_EQ(headquarters->name(), QStringLiteral("总部大厦"));
    EXPECT_EQ(headquarters->indentLevel(), 0);
    ASSERT_EQ(headquarters->zones().size(), 2);
    EXPECT_EQ(headquarters->zones().at(0)->indentLevel(), 1);
    ASSERT_EQ(headquarters->zones().at(0)->rooms().size(), 2);
    const MeetingRoomEntityPtr starRiver = headquarters->zones().at(0)->rooms().at(0);
    EXPECT_EQ(starRiver->name(), QStringLiteral("星河会议室"));
    EXPECT_EQ(starRiver->capacityDesc(), QStringLiteral("10人以上"));
    EXPECT_EQ(starRiver->devices().size(), 2);
    // Minutes since midnight, so 1200 is 20:00.
    EXPECT_EQ(starRiver->userAvailableEndUnit(), 1200);
    const auto request = server.lastRequest(QStringLiteral("smart/zone/findAllZone"));
    EXPECT_EQ(request->param(QStringLiteral("flag")), QStringLiteral("3"));
    EXPECT_EQ(request->param(QStringLiteral("domainName")), QStringLiteral("corvanel"));
    EXPECT_EQ(request->param(QStringLiteral("pageSize")), QStringLiteral("1000"));

    struct Case {
        QString zoneIds;
        QList<int> rooms;
    };
    // Several zone ids are joined by semicolons. A parent zone brings the rooms of the zones under
    // it, as room 103 appears for "1" as well as for "12;21", and "-1" gives the rooms of all the
    // zones used here.
    const Case cases[] = {
        { QStringLiteral("1"), { 101, 102, 103 } },
        { QStringLiteral("12;21"), { 103, 201 } },
        { QStringLiteral("-1"), { 101, 102, 103, 201 } },
    };
    for (const Case& c : cases) {
        Outcome<QList<MeetingRoomEntityPtr>> rooms;
        // The hour is late on purpose: chooseDate has to be the day as given, 2030-01-07, without
        // the time and without a shift into the next day.
        AIMBiz::findRoomsByZoneIds(c.zoneIds, QDateTime(QDate(2030, 1, 7), QTime(23, 30)), rooms.block());
        ASSERT_TRUE(rooms.wait());
        QList<int> ids;
        for (const MeetingRoomEntityPtr& room : rooms.payload) {
            ids.append(room->roomId());
        }
        EXPECT_EQ(ids, c.rooms) << c.zoneIds.toStdString();
        const auto sent = server.lastRequest(QStringLiteral("smart/third/getRoomListValidInfo"));
        EXPECT_EQ(sent->param(QStringLiteral("zoneIds")), c.zoneIds);
        EXPECT_EQ(sent->param(QStringLiteral("chooseDate")), QStringLiteral("2030-01-07"));
    }

    Outcome<MeetingRoomEntityPtr> detail;
    AIMBiz::findRoomDetailById(103, detail.block());
    ASSERT_TRUE(detail.wait());
    ASSERT_TRUE(detail.payload);
    EXPECT_EQ(detail.payload->name(), QStringLiteral("远航会议室"));
    EXPECT_EQ(detail.payload->intervalTime(), 30);
    // An unknown room is an ordinary refusal: the server's message reaches the callback, and the
    // payload is a null pointer that callers must test before use.
    Outcome<MeetingRoomEntityPtr> missing;
    AIMBiz::findRoomDetailById(999, missing.block());
    ASSERT_TRUE(missing.wait());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.msg, QStringLiteral("会议室不存在"));
    EXPECT_FALSE(missing.payload);

    Action report;
    AIMBiz::reportDeviceErrorWithRoomId(102, QStringLiteral("5003"), report.block());
    ASSERT_TRUE(report.wait());
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(server.lastRequest(QStringLiteral("smart/roomDevice/updateDeviceStateForBoard"))
                  ->param(QStringLiteral("devIds")),
        QStringLiteral("5003"));
}

namespace {

AIMBiz::Booking sampleBooking()
{
    // Has an effect beyond the returned value: u1003 enters the employee directory with a name.
    // The lookups below and in other tests rely on it. u1099 is not added here, and the null-safe
    // lookup still gives an object that carries its id.
    C2Biz::addTempEmploy(
        EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("李 伟"), {}, {}, {}));
    auto document = std::make_shared<AIMAttachment>();
    document->setServerId(42);
    document->setUrl(QUrl(QStringLiteral("https://files.example/d/report.pdf")));
    document->setFileName(QStringLiteral("报告.pdf"));
    document->setFileId(QStringLiteral("f-1"));
    document->setSize(2048);

    AIMBiz::Booking booking;
    // The space and the line break in the subject, and the characters in the remark, check the
    // Base64 step. The remark's encoded form contains a plus sign, which a careless form encoding
    // would turn into a space.
    booking.topic = QStringLiteral("周会>计划 第二行\n细节");
    booking.remark = QStringLiteral("会议 备注 ~~?");
    booking.roomIds = { 101, 103 };
    booking.startTime = QDateTime::fromMSecsSinceEpoch(qint64(1894006800000));
    // One second short of 90 minutes. The end time is sent to the millisecond, 1894006800000 +
    // 5399000 = 1894012199000, while lastTime holds whole minutes rounded down, 89.
    booking.endTime = booking.startTime.addSecs(89 * 60 + 59);
    booking.hostId = QStringLiteral("u1003");
    booking.attends = { C2Biz::findEmployByIdNullSafe(QStringLiteral("u1003")),
        C2Biz::findEmployByIdNullSafe(QStringLiteral("u1099")) };
    booking.inviters
        = { MCMeetingOutsideMember::memberWithId(QStringLiteral("501"), QStringLiteral("陈先生")),
              MCMeetingOutsideMember::memberWithId(QStringLiteral("502"), QStringLiteral("王女士")) };
    booking.attachments = { document };
    booking.contact = QStringLiteral("13900001111"); // not sent
    booking.remindFlag = 1; // not sent
    return booking;
}

} // namespace

TEST_F(AIMBizTest, ABookingSendsExactlyTheDataJson)
{
    testserver::HttpRequestRecord sent;
    {
        Completion done;
        AIMBiz::meetingCreate(sampleBooking(), done.callback());
        ASSERT_TRUE(done.wait());
        EXPECT_FALSE(AIMBiz::checkErrorAndProc(done.reply));
        // Copied out of the log, since more requests to the same path follow later in this test.
        sent = *server.lastRequest(QStringLiteral("iwork/reservation/reserSubmit"));
    }
    // Compared as text, so key order and compact form count too: the keys are in alphabetical
    // order, as QJsonObject writes them. The subject, the remark and the file name are Base64,
    // while the host's name is plain. A new booking has the meetingId "0" as text, and the file
    // type comes from the file name's ending.
    const QString golden = QStringLiteral(
        R"({"audit":0,"creatorId":"u1002@corvanel","endTime":1894012199000,"exrule":"",)"
        R"("fileData":[{"fileId":"f-1","filePath":"https://files.example/d/report.pdf","fileType":"pdf","id":42,)"
        R"("name":"5oql5ZGKLnBkZg==","size":2048}],"fuIds":"501;502","holdId":"u1003","holder":"李 伟",)"
        R"("isNeedConfirm":1,"lastTime":89,"meetingId":"0","members":"u1003;u1099",)"
        R"("name":"5ZGo5LyaPuiuoeWIkiDnrKzkuozooYwK57uG6IqC","otherStartTime":0,"range":-1,)"
        R"("remark":"5Lya6K6uIOWkh+azqCB+fj8=","reserveType":1,"resourceId":"4","roomIds":"101;103","rrule":0,)"
        R"("startTime":1894006800000,"type":0})");
    // Form-encoded in full: the Base64 "+" arrives as "+", not as a space.
    EXPECT_EQ(sent.param(QStringLiteral("data")), golden);
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.header("token"), session.token.toUtf8());

    // The server reads the subject back as written, spaces and line breaks included.
    Outcome<QList<MeetingEntityPtr>> current;
    AIMBiz::findCurrentMeetings(current.block());
    ASSERT_TRUE(current.wait());
    MeetingEntityPtr booked;
    // The reply's list also holds the server's sample meetings, so the new one is picked out by
    // its start time.
    for (const MeetingEntityPtr& meeting : current.payload) {
        if (meeting->beginTime().toMSecsSinceEpoch() == qint64(1894006800000)) {
            booked = meeting;
        }
    }
    ASSERT_TRUE(booked);
    EXPECT_EQ(booked->meetingName(), QStringLiteral("周会>计划 第二行\n细节"));
    EXPECT_EQ(booked->remark(), QStringLiteral("会议 备注 ~~?"));
    EXPECT_EQ(booked->meetingRoomNames(), QStringLiteral("星河会议室, 远航会议室"));
    EXPECT_EQ(booked->inviters().size(), 2);
    EXPECT_EQ(booked->attachments().at(0)->fileName(), QStringLiteral("报告.pdf"));

    // A change sends its id as a number; a known resource id replaces "4"; a repeat sets type 1.
    AIMBiz::registToken2MeetingWithBlock();
    ASSERT_TRUE(waitUntil([] { return AIMBiz::meetingResourceId() == QVariant(7); }));
    // The change keeps the rooms and times of the meeting it replaces. It is accepted because the
    // slot is taken by that meeting itself; the same data sent as a new booking is refused further
    // down.
    AIMBiz::Booking change = sampleBooking();
    change.isCycle = true;
    Completion edited;
    AIMBiz::meetingEdit(booked->meetingId(), change, edited.callback());
    ASSERT_TRUE(edited.wait());
    EXPECT_FALSE(AIMBiz::checkErrorAndProc(edited.reply)) << alerts.join(QLatin1Char(' ')).toStdString();
    const QVariantMap data
        = QJsonDocument::fromJson(server.lastRequest(QStringLiteral("iwork/reservation/reserSubmit"))
                                      ->param(QStringLiteral("data"))
                                      .toUtf8())
              .object()
              .toVariantMap();
    // The type is checked as well as the value, since toLongLong would also accept the id as text,
    // the form used for a new booking.
    EXPECT_EQ(data.value(QStringLiteral("meetingId")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(data.value(QStringLiteral("meetingId")).toLongLong(), booked->meetingId());
    EXPECT_EQ(data.value(QStringLiteral("resourceId")).toInt(), 7);
    EXPECT_EQ(data.value(QStringLiteral("type")).toInt(), 1);

    // The room is now taken at that time.
    Completion clash;
    AIMBiz::meetingCreate(sampleBooking(), clash.callback());
    ASSERT_TRUE(clash.wait());
    // Cleared after the booking has come back and before the reply is checked, so the list holds
    // the alert for the clash alone.
    alerts.clear();
    EXPECT_TRUE(AIMBiz::checkErrorAndProc(clash.reply));
    EXPECT_EQ(alerts, QStringList { QStringLiteral("该时间段会议室已被预定") });
}

TEST_F(AIMBizTest, RoomScheduleOfADay)
{
    // The enterprise in the machine's zone, as the client assumes without a setting.
    server.setBookingTimeZone(QTimeZone::systemTimeZone());
    // Taken from the sample but moved to room 201 and to local times, so that the hours below can
    // be written as 10:00 and 11:30 in whatever zone the machine uses.
    AIMBiz::Booking stay = sampleBooking();
    stay.roomIds = { 201 };
    stay.startTime = QDateTime(QDate(2030, 1, 8), QTime(10, 0));
    stay.endTime = QDateTime(QDate(2030, 1, 8), QTime(11, 30));
    Completion done;
    AIMBiz::meetingCreate(stay, done.callback());
    ASSERT_TRUE(done.wait());
    ASSERT_FALSE(AIMBiz::checkErrorAndProc(done.reply));
    // The reply of a successful creation carries the new meeting's id under data. It is needed for
    // the second question below, which leaves this meeting out.
    const qint64 meetingId
        = done.reply.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("id")).toLongLong();

    struct Schedule {
        bool called = false;
        bool ok = false;
        QList<AIMRoomDurationPtr> durations;
        // Two from-to pairs in minutes since midnight: the first pair comes from the callback's a
        // and b, the second from c and d. The second pair matches the single user window in the
        // checks below.
        qint64 window[4] {};
        QList<AIMBiz::UnitWindow> userWindows;
    };
    // Asks about the day with the time set to 20:00, of which the date part alone is sent. The
    // callback writes through the pointer, so the Schedule must outlive the wait, as the locals
    // below do.
    auto ask = [](qint64 exceptId, Schedule* out) {
        AIMBiz::findMeetingRoomScheduleWithRoomIds({ 201 }, exceptId,
            QDateTime(QDate(2030, 1, 8), QTime(20, 0)),
            [out](bool ok, const QString&, const QList<AIMRoomDurationPtr>& durations, qint64 a, qint64 b,
                qint64 c, qint64 d, const QList<AIMBiz::UnitWindow>& userWindows) {
                out->called = true;
                out->userWindows = userWindows;
                out->ok = ok;
                out->durations = durations;
                out->window[0] = a;
                out->window[1] = b;
                out->window[2] = c;
                out->window[3] = d;
            });
        return waitUntil([out] { return out->called; });
    };
    Schedule day;
    ASSERT_TRUE(ask(0, &day));
    ASSERT_TRUE(day.ok);
    ASSERT_EQ(day.durations.size(), 1);
    EXPECT_EQ(day.durations.at(0)->beginTime(), QDateTime(QDate(2030, 1, 8), QTime(10, 0)));
    EXPECT_EQ(day.durations.at(0)->endTime(), QDateTime(QDate(2030, 1, 8), QTime(11, 30)));
    EXPECT_EQ(day.durations.at(0)->isSelf(), 1);
    // 480 is 08:00, 1320 is 22:00 and 1200 is 20:00. The first pair thus runs to 22:00, and the
    // user's own window closes two hours earlier.
    EXPECT_EQ(
        (std::vector<qint64>(day.window, day.window + 4)), (std::vector<qint64> { 480, 1320, 480, 1200 }));
    const QDate scheduleDay(2030, 1, 8);
    EXPECT_EQ(day.userWindows,
        (QList<AIMBiz::UnitWindow> {
            { 480, 1200, QDateTime(scheduleDay, QTime(8, 0)), QDateTime(scheduleDay, QTime(20, 0)) } }));
    auto sent = server.lastRequest(QStringLiteral("smart/third/getRoomValidInfo"));
    // An exceptId of 0 means that no meeting is left out, and then the parameter is not sent at
    // all.
    EXPECT_FALSE(sent->params.contains(QStringLiteral("meetingId")));
    EXPECT_EQ(sent->param(QStringLiteral("chooseDate")), QStringLiteral("2030-01-08"));

    // Someone who changes a meeting must not see its own slot as taken. With the meeting's id
    // passed along, the one booking of that day disappears from the result.
    Schedule changing;
    ASSERT_TRUE(ask(meetingId, &changing));
    EXPECT_TRUE(changing.durations.isEmpty());
    EXPECT_EQ(server.lastRequest(QStringLiteral("smart/third/getRoomValidInfo"))
                  ->param(QStringLiteral("meetingId")),
        QString::number(meetingId));

    // Without windows the whole day is open.
    server.enqueueReply(QStringLiteral("smart/third/getRoomValidInfo"),
        booking({ { QStringLiteral("status"), 0 },
            { QStringLiteral("data"),
                QVariantMap {
                    { QStringLiteral("roomAvailable"), QStringList { QStringLiteral("09:00") } } } } }));
    Schedule open;
    ASSERT_TRUE(ask(0, &open));
    EXPECT_TRUE(open.ok);
    EXPECT_EQ(
        (std::vector<qint64>(open.window, open.window + 4)), (std::vector<qint64> { 0, 1440, 0, 1440 }));
    // Minute 1440 is written as 00:00 of the next day, because a QTime has no 24:00.
    EXPECT_EQ(open.userWindows,
        (QList<AIMBiz::UnitWindow> { { 0, 1440, QDateTime(scheduleDay, QTime(0, 0)), QDateTime(scheduleDay.addDays(1), QTime(0, 0)) } }));
}

TEST_F(AIMBizTest, CurrentPastAndAwaitingMeetings)
{
    auto names = [](const QList<MeetingEntityPtr>& meetings) {
        QStringList list;
        for (const MeetingEntityPtr& meeting : meetings) {
            list.append(meeting->meetingName());
        }
        return list;
    };
    Outcome<QList<MeetingEntityPtr>> past;
    // Past meetings are asked for with type 2 and those awaiting approval with status 5, both over
    // the same path. This is why each check reads the last request right after its call.
    AIMBiz::findHistoryMeetings(past.block());
    ASSERT_TRUE(past.wait());
    EXPECT_TRUE(names(past.payload).contains(QStringLiteral("季度复盘")));
    auto sent = server.lastRequest(QStringLiteral("smart/third/findAllMeetings"));
    EXPECT_EQ(sent->param(QStringLiteral("userId")), QStringLiteral("u1002@corvanel"));
    EXPECT_EQ(sent->param(QStringLiteral("type")), QStringLiteral("2"));
    EXPECT_EQ(sent->param(QStringLiteral("pageSize")), QStringLiteral("1000"));

    Outcome<QList<MeetingEntityPtr>> awaiting;
    AIMBiz::findNeedAuditMeetings(awaiting.block());
    ASSERT_TRUE(awaiting.wait());
    ASSERT_EQ(names(awaiting.payload), QStringList { QStringLiteral("客户来访接待") });
    EXPECT_EQ(awaiting.payload.at(0)->status(), 5);
    EXPECT_EQ(
        server.lastRequest(QStringLiteral("smart/third/findAllMeetings"))->param(QStringLiteral("status")),
        QStringLiteral("5"));

    Action approve;
    // The value 0 approves. The empty remark must still be sent as a parameter, so its presence is
    // checked apart from its value: param alone would not show whether it was missing.
    AIMBiz::auditMeeting(awaiting.payload.at(0)->meetingId(), 0, QString(), approve.block());
    ASSERT_TRUE(approve.wait());
    EXPECT_TRUE(approve.ok) << approve.msg.toStdString();
    sent = server.lastRequest(QStringLiteral("smart/third/auditMeeting"));
    EXPECT_EQ(sent->param(QStringLiteral("remark")), QString());
    EXPECT_TRUE(sent->params.contains(QStringLiteral("remark")));
    EXPECT_EQ(sent->param(QStringLiteral("auditNum")), QStringLiteral("-1"));
    // The approved meeting no longer awaits anyone. An empty list is a success, and ok has to stay
    // true for it.
    Outcome<QList<MeetingEntityPtr>> none;
    AIMBiz::findNeedAuditMeetings(none.block());
    ASSERT_TRUE(none.wait());
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.payload.isEmpty());

    // Someone else's meeting cannot be cancelled; one's own can, and leaves the current list.
    Action refused;
    AIMBiz::cancelMeetingWithId(awaiting.payload.at(0)->meetingId(), refused.block());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.msg, QStringLiteral("没有权限"));

    Completion done;
    AIMBiz::meetingCreate(sampleBooking(), done.callback());
    ASSERT_TRUE(done.wait());
    const qint64 mine
        = done.reply.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("id")).toLongLong();
    // Done before the meeting is cancelled, while it is still a current one. The interval goes out
    // as the plain number that was passed in.
    Action delayed;
    AIMBiz::delayMeetingWithId(mine, 30, delayed.block());
    ASSERT_TRUE(delayed.wait());
    EXPECT_TRUE(delayed.ok);
    EXPECT_EQ(server.lastRequest(QStringLiteral("smart/board/delay"))->param(QStringLiteral("interval")),
        QStringLiteral("30"));
    Action cancelled;
    AIMBiz::cancelMeetingWithId(mine, cancelled.block());
    ASSERT_TRUE(cancelled.wait());
    EXPECT_TRUE(cancelled.ok);
    Outcome<QList<MeetingEntityPtr>> current;
    AIMBiz::findCurrentMeetings(current.block());
    ASSERT_TRUE(current.wait());
    for (const MeetingEntityPtr& meeting : current.payload) {
        EXPECT_NE(meeting->meetingId(), mine);
    }
    // A cancelled meeting is not erased: it moves from the current list to the past ones with
    // status 3. Both conditions must hold for the same entry, so they are tested together inside
    // the loop.
    Outcome<QList<MeetingEntityPtr>> after;
    AIMBiz::findHistoryMeetings(after.block());
    ASSERT_TRUE(after.wait());
    bool found = false;
    for (const MeetingEntityPtr& meeting : after.payload) {
        found = found || (meeting->meetingId() == mine && meeting->status() == 3);
    }
    EXPECT_TRUE(found);
}

// ---- templates, outside attendees and meeting messages -------------------------------------------------

TEST_F(AIMBizTest, Templates)
{
    Outcome<QList<MeetingEntityPtr>> templates;
    AIMBiz::findTemplates(templates.block());
    ASSERT_TRUE(templates.wait());
    ASSERT_EQ(templates.payload.size(), 1);
    EXPECT_EQ(templates.payload.at(0)->meetingName(), QStringLiteral("产品周会"));
    ASSERT_EQ(templates.payload.at(0)->rooms().size(), 1);
    EXPECT_EQ(templates.payload.at(0)->rooms().at(0)->name(), QStringLiteral("星河会议室"));
    EXPECT_EQ(server.lastRequest(QStringLiteral("smart/meetingTemp/findTempByPage"))
                  ->param(QStringLiteral("pageSize")),
        QStringLiteral("1000"));

    // Called for its effect on the directory; the booking it returns is not used.
    sampleBooking(); // u1003 in the directory as "李 伟"
    const QList<EmployEntityPtr> attends { C2Biz::findEmployByIdNullSafe(QStringLiteral("u1003")),
        C2Biz::findEmployByIdNullSafe(QStringLiteral("u1004")) };
    Completion created;
    AIMBiz::templateCreate(QStringLiteral("评审 模板+"), { 101, 103 },
        { QStringLiteral("星河会议室"), QStringLiteral("远航会议室") }, QStringLiteral("u1003"), attends,
        created.callback());
    ASSERT_TRUE(created.wait());
    EXPECT_FALSE(AIMBiz::checkErrorAndProc(created.reply));
    const auto sent = server.lastRequest(QStringLiteral("smart/meetingTemp/saveOrUpdate"));
    // Creating and editing share one path, and the id tells them apart: "0" makes a new template,
    // while an existing id changes that one.
    EXPECT_EQ(sent->param(QStringLiteral("tempId")), QStringLiteral("0"));
    // The name alone is Base64; the names of the holder, the members and the rooms go out as plain
    // text joined by semicolons.
    EXPECT_EQ(sent->param(QStringLiteral("meetingName")),
        QString::fromLatin1(QStringLiteral("评审 模板+").toUtf8().toBase64()));
    EXPECT_EQ(sent->param(QStringLiteral("holder")), QStringLiteral("李 伟"));
    EXPECT_EQ(sent->param(QStringLiteral("members")), QStringLiteral("u1003;u1004"));
    // u1004 was not given a name here, so its id stands in the name list. The two lists stay the
    // same length and in the same order.
    EXPECT_EQ(sent->param(QStringLiteral("memberNames")), QStringLiteral("李 伟;u1004"));
    EXPECT_EQ(sent->param(QStringLiteral("roomIds")), QStringLiteral("101;103"));
    EXPECT_EQ(sent->param(QStringLiteral("roomNames")), QStringLiteral("星河会议室;远航会议室"));
    const qint64 id = created.reply.toMap()
                          .value(QStringLiteral("data"))
                          .toMap()
                          .value(QStringLiteral("id"))
                          .toLongLong();

    Completion edited;
    // An empty attendee list is accepted, so a template can be saved without members.
    AIMBiz::templateEdit(id, QStringLiteral("评审"), { 101 }, { QStringLiteral("星河会议室") },
        QStringLiteral("u1002"), {}, edited.callback());
    ASSERT_TRUE(edited.wait());
    EXPECT_FALSE(AIMBiz::checkErrorAndProc(edited.reply));
    EXPECT_EQ(
        server.lastRequest(QStringLiteral("smart/meetingTemp/saveOrUpdate"))->param(QStringLiteral("tempId")),
        QString::number(id));

    Action removed;
    AIMBiz::deleteTemplateById(id, removed.block());
    ASSERT_TRUE(removed.wait());
    EXPECT_TRUE(removed.ok);
    // Deleting the same id twice shows that the first deletion took effect on the server, and that
    // the refusal comes back with the server's own message.
    Action again;
    AIMBiz::deleteTemplateById(id, again.block());
    ASSERT_TRUE(again.wait());
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.msg, QStringLiteral("模板不存在"));
}

TEST_F(AIMBizTest, OutsideAttendeesAreKeptInAnOwnerOnlyCacheNotInTheSettings)
{
    // The callback writes to locals by reference, which is sound because the lambda waits for it
    // before returning. Each use sends a new request, so the list shows the server's state after
    // the preceding change.
    auto all = [] {
        QList<MCMeetingOutsideMemberPtr> members;
        bool called = false;
        AIMBiz::getAllOutsideMembers([&](const QList<MCMeetingOutsideMemberPtr>& list) {
            members = list;
            called = true;
        });
        EXPECT_TRUE(waitUntil([&] { return called; }));
        return members;
    };
    QList<MCMeetingOutsideMemberPtr> members = all();
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.at(0)->name(), QStringLiteral("陈先生"));
    EXPECT_EQ(members.at(0)->phone(), QStringLiteral("13800138000"));
    EXPECT_EQ(members.at(0)->email(), QStringLiteral("chen@partner.example"));
    // The path contains the user's id, so that accounts on one machine keep separate lists.
    const QString cache = AIMBiz::outsideMembersCachePath();
    EXPECT_TRUE(cache.contains(QStringLiteral("AIMoutsideMembers_u1002")));
    ASSERT_TRUE(QFileInfo::exists(cache));
    // Masks out the owner's bits and requires the rest to be zero: neither group nor others may
    // read or write the file, which holds names, phone numbers and mail addresses.
    EXPECT_EQ(int(QFile::permissions(cache)
                  & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)),
        0);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("AIMoutsideMembers_u1002")));

    Completion added;
    // Phone and mail are left as null strings. They still go out as empty parameters, hence the
    // check for presence next to the check for the value.
    AIMBiz::addOutsideMemberWithName(QStringLiteral("王女士"), QString(), QString(), added.callback());
    ASSERT_TRUE(added.wait());
    EXPECT_FALSE(AIMBiz::checkErrorAndProc(added.reply));
    auto sent = server.lastRequest(QStringLiteral("iwork/external/saveUser"));
    EXPECT_TRUE(sent->params.contains(QStringLiteral("mobile")));
    EXPECT_EQ(sent->param(QStringLiteral("mobile")), QString());
    EXPECT_EQ(sent->param(QStringLiteral("email")), QString());
    members = all();
    ASSERT_EQ(members.size(), 2);

    MCMeetingOutsideMemberPtr guest = members.at(1);
    // Setting the name changes the local object alone; editOutsideMember sends its current fields
    // under its id.
    guest->setName(QStringLiteral("王 女士"));
    Action edited;
    AIMBiz::editOutsideMember(guest, edited.block());
    ASSERT_TRUE(edited.wait());
    EXPECT_TRUE(edited.ok);
    sent = server.lastRequest(QStringLiteral("iwork/external/updateUser"));
    EXPECT_EQ(sent->param(QStringLiteral("id")), QString::number(guest->userId()));
    EXPECT_EQ(sent->param(QStringLiteral("userName")), QStringLiteral("王 女士"));
    EXPECT_TRUE(sent->params.contains(QStringLiteral("email")));

    Action removed;
    AIMBiz::deleteOutsideMember(guest, removed.block());
    ASSERT_TRUE(removed.wait());
    EXPECT_TRUE(removed.ok);
    EXPECT_EQ(
        server.lastRequest(QStringLiteral("iwork/external/delUser"))->param(QStringLiteral("externalId")),
        QString::number(guest->userId()));

    // A refusal alerts and gives an empty list; an empty payload removes the cache.
    server.enqueueReply(QStringLiteral("iwork/external/getAllUser"),
        booking({ { QStringLiteral("status"), 1 }, { QStringLiteral("msg"), QStringLiteral("服务繁忙") } }));
    EXPECT_TRUE(all().isEmpty());
    EXPECT_EQ(alerts, QStringList { QStringLiteral("服务繁忙") });
    EXPECT_TRUE(QFileInfo::exists(cache));
    server.enqueueReply(
        QStringLiteral("iwork/external/getAllUser"), booking({ { QStringLiteral("status"), 0 } }));
    EXPECT_TRUE(all().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cache));
}

TEST_F(AIMBizTest, MeetingMessagesAndAnswers)
{
    EXPECT_EQ(unreadCount(), 1);
    struct Messages {
        bool called = false;
        bool ok = false;
        QList<AIMMeetingMsgPtr> list;
        // Starts at -1, so the expected value has to come from the callback.
        qint64 unread = -1;
    };
    auto load = [](Messages* out) {
        AIMBiz::findAllMessages(
            [out](bool ok, const QString&, const QList<AIMMeetingMsgPtr>& list, qint64 unread) {
                out->called = true;
                out->ok = ok;
                out->list = list;
                out->unread = unread;
            });
        return waitUntil([out] { return out->called; });
    };
    Messages inbox;
    ASSERT_TRUE(load(&inbox));
    ASSERT_TRUE(inbox.ok);
    ASSERT_EQ(inbox.list.size(), 1);
    EXPECT_EQ(inbox.unread, 1);
    const AIMMeetingMsgPtr invitation = inbox.list.at(0);
    EXPECT_EQ(invitation->content(), QStringLiteral("邀请您参加会议「需求评审」"));
    EXPECT_TRUE(invitation->isNeedConfirm());
    // The accept link must be usable as it is: its ampersand is a real separator between
    // parameters. If it stayed escaped as %26, answer=1 would be read as part of the value before
    // it.
    EXPECT_TRUE(invitation->acceptURL().toString().contains(QStringLiteral("&answer=1")));
    EXPECT_FALSE(invitation->acceptURL().toString().contains(QStringLiteral("%26")));
    EXPECT_EQ(server.lastRequest(QStringLiteral("notice/msg/getUserMessages"))->param(QStringLiteral("row")),
        QStringLiteral("1000"));

    Action accepted;
    AIMBiz::performMessageActionWith(invitation, invitation->acceptURL(), accepted.block());
    ASSERT_TRUE(accepted.wait());
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.msg, QStringLiteral("操作成功"));
    const auto put = server.lastRequest(QStringLiteral("notice/msg"));
    ASSERT_TRUE(put);
    EXPECT_EQ(put->method, QByteArray("PUT"));
    EXPECT_EQ(put->query, QStringLiteral("lang=zh"));
    EXPECT_EQ(put->header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    EXPECT_EQ(put->header("token"), session.token.toUtf8());
    // The body is JSON within JSON: an object whose one key, msg, holds a string that is itself a
    // compact JSON object. It therefore has to be parsed twice, and the inner text must be free of
    // line breaks.
    const QVariantMap outer = QJsonDocument::fromJson(put->body).object().toVariantMap();
    EXPECT_EQ(outer.keys(), QStringList { QStringLiteral("msg") });
    const QString inner = outer.value(QStringLiteral("msg")).toString();
    EXPECT_FALSE(inner.contains(QLatin1Char('\n')));
    const QVariantMap answer = QJsonDocument::fromJson(inner.toUtf8()).object().toVariantMap();
    EXPECT_EQ(answer.value(QStringLiteral("action")).toInt(), 1);
    EXPECT_EQ(answer.value(QStringLiteral("id")), invitation->msgId());
    // The url inside the answer is the accept link with the language and the session token
    // appended. The two checks on its start and end together pin the order of the parts.
    EXPECT_TRUE(answer.value(QStringLiteral("url"))
                    .toString()
                    .endsWith(QStringLiteral("&lang=zh&token=") + session.token));
    EXPECT_TRUE(
        answer.value(QStringLiteral("url")).toString().startsWith(invitation->acceptURL().toString()));
    // Answering also marks the invitation as read, so the count drops from one to zero.
    EXPECT_EQ(unreadCount(), 0);

    // A refused answer is reported as the failure it is.
    server.enqueueReply(QStringLiteral("notice/msg"),
        booking(
            { { QStringLiteral("status"), 1 }, { QStringLiteral("msg"), QStringLiteral("会议已取消") } }));
    Action refused;
    AIMBiz::performMessageActionWith(invitation, invitation->refuseURL(), refused.block());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.msg, QStringLiteral("会议已取消"));

    Action read;
    AIMBiz::makeMessageRead(invitation, read.block());
    ASSERT_TRUE(read.wait());
    EXPECT_TRUE(read.ok);
    // Marking as read uses the same nested form with action 0, whereas an answer has action 1. The
    // default of -1 keeps a missing action from being taken for the expected 0.
    EXPECT_EQ(QJsonDocument::fromJson(
                  QJsonDocument::fromJson(server.lastRequest(QStringLiteral("notice/msg"))->body)
                      .object()
                      .value(QStringLiteral("msg"))
                      .toString()
                      .toUtf8())
                  .object()
                  .value(QStringLiteral("action"))
                  .toInt(-1),
        0);
    // An HTTP error carries no message of its own, so the general failure text is reported.
    server.enqueueReply(QStringLiteral("notice/msg"), HttpReply::httpStatus(503));
    Action down;
    AIMBiz::makeMessageRead(invitation, down.block());
    ASSERT_TRUE(down.wait());
    EXPECT_FALSE(down.ok);
    EXPECT_EQ(down.msg, QStringLiteral("操作失败"));

    // A reply that arrived but reads as no JSON still marked the message: only the way there
    // can fail.
    server.enqueueReply(QStringLiteral("notice/msg"), HttpReply::raw("<html>ok</html>", "text/html"));
    Action odd;
    AIMBiz::makeMessageRead(invitation, odd.block());
    ASSERT_TRUE(odd.wait());
    EXPECT_TRUE(odd.ok) << odd.msg.toStdString();
}

TEST_F(AIMBizTest, MessageRecordsByTheTable)
{
    // Builds a message record as the server sends it. An invalid state or type and an empty link
    // list leave their keys out, which lets a case test the defaults.
    auto row = [](const QVariant& state, const QVariant& type, const QVariantList& urls) {
        QVariantMap message { { QStringLiteral("content"), QStringLiteral("5Lya6K6u\n6YCa55+l") },
            { QStringLiteral("timeStamp"), qint64(1700000000123) } };
        if (type.isValid()) {
            message.insert(QStringLiteral("type"), type);
        }
        if (!urls.isEmpty()) {
            // The links are stored as JSON text inside the message and not as a nested array, so
            // the reader has to parse them in a step of their own.
            message.insert(
                QStringLiteral("urls"), QString::fromUtf8(QJsonDocument::fromVariant(urls).toJson()));
        }
        QVariantMap raw { { QStringLiteral("id"), 9 }, { QStringLiteral("message"), message } };
        if (state.isValid()) {
            raw.insert(QStringLiteral("state"), state);
        }
        return raw;
    };
    auto url = [](const char* name, const char* address) {
        return QVariantMap { { QStringLiteral("name"), QString::fromLatin1(name) },
            { QStringLiteral("url"), QString::fromLatin1(address) } };
    };
    // The first address has an escaped ampersand, which acceptURL must give back as a real one.
    // The third link has a name that stands for neither answer and must not disturb the other two.
    const QVariantList agreeAndRefuse { url("re_agree", "https://m.example/a?x=1%26y=2"),
        url("re_refuse", "https://m.example/r"), url("other", "https://m.example/o") };
    struct Case {
        QVariantMap raw;
        bool needsAnswer;
        qint64 state;
        qint64 type;
    };
    // An answer is needed for a message in state 1 that has both an agree and a refuse link. The
    // second row is in state 2, and the third lacks both link names, as re_accept does not count
    // as re_agree. The fourth shows that state and type are each 2 when missing, and the fifth
    // that text is read as a number.
    const Case cases[] = {
        { row(1, 1, agreeAndRefuse), true, 1, 1 },
        { row(2, 1, agreeAndRefuse), false, 2, 1 },
        { row(1, 1, { url("re_accept", "https://m.example/a") }), false, 1, 1 },
        { row({}, {}, agreeAndRefuse), false, 2, 2 },
        { row(QStringLiteral("1"), QStringLiteral("1"), agreeAndRefuse), true, 1, 1 },
    };
    for (const Case& c : cases) {
        const AIMMeetingMsgPtr msg = AIMMeetingMsg::msgWithRaw(c.raw);
        EXPECT_EQ(msg->isNeedConfirm(), c.needsAnswer);
        EXPECT_EQ(msg->state(), c.state);
        EXPECT_EQ(msg->type(), c.type);
        EXPECT_EQ(msg->content(), QStringLiteral("会议通知")); // the line break is outside the alphabet
        EXPECT_EQ(msg->timestamp().toMSecsSinceEpoch(), qint64(1700000000123));
        // The record is kept unchanged beside the decoded fields.
        EXPECT_EQ(msg->raw(), c.raw);
    }
    const AIMMeetingMsgPtr first = AIMMeetingMsg::msgWithRaw(cases[0].raw);
    EXPECT_EQ(first->acceptURL().toString(), QStringLiteral("https://m.example/a?x=1&y=2"));
    EXPECT_EQ(first->refuseURL().toString(), QStringLiteral("https://m.example/r"));

    // The unread count of a list is the number of rows in state 1.
    server.enqueueReply(QStringLiteral("notice/msg/getUserMessages"),
        booking({ { QStringLiteral("status"), 0 },
            { QStringLiteral("data"),
                QVariantMap { { QStringLiteral("rows"),
                    QVariantList { row(1, 2, {}), row(2, 2, {}), row(1, 1, {}) } } } } }));
    qint64 unread = -1;
    int size = -1;
    AIMBiz::findAllMessages([&](bool, const QString&, const QList<AIMMeetingMsgPtr>& list, qint64 count) {
        size = int(list.size());
        unread = count;
    });
    // The callback sets the size before the count, and the count starts below zero, so once this
    // wait succeeds both values are in place.
    ASSERT_TRUE(waitUntil([&] { return unread >= 0; }));
    EXPECT_EQ(size, 3);
    EXPECT_EQ(unread, 2);
}
