/*
 * Runs the call client against a test server and checks how replies become a success flag and a
 * text, which parameters the requests carry, and how starting, joining, beating and leaving a
 * session affect one another. A typical test makes a client call, lets its completion block write
 * into locals, waits on a done flag, then compares the outcome and the request the server
 * recorded. The logged-in user, the server prefix, the heartbeat session and the session-gone
 * handler are reached through static functions, so switching one changes what the next call does.
 * The lifecycle tests shorten the clock before they join and need a started session first; the
 * last one runs as the callee before the host, since the host ends the session.
 */
#include "CallTestSupport.h"

#include <LinkPeer.h>

#include <testserver/CallService.h>

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNTelBiz.h>
#include <platform/Json.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QtEndian>

namespace {

using call_test::CallServerTest;
using call_test::listParam;
using corvanel::testserver::HttpReply;

// The text expected whenever a failed call yields no message of its own: no connection, an HTTP
// error, a body that is no JSON object, or a failure whose msg is absent or null.
const QString kFallback = QStringLiteral("哎呀呀,网络通讯失败了,请稍候再试");
const QString kStop = QStringLiteral("caas/action/stopCall");

// What a completion block reported. The done flag tells "not answered yet" from "answered with a
// failure", so an Outcome used for a second call must be reset first; otherwise the wait would end
// at once on the old answer.
struct Outcome {
    bool done = false;
    bool ok = false;
    QString text;
};

// Makes a completion block that fills the given Outcome. The block holds a reference, so the
// Outcome has to live until the block has run, which is why callers wait on done before leaving
// its scope.
CAASResultBlock into(Outcome& outcome)
{
    return [&outcome](bool ok, const QString& text) {
        // Replaces all three fields together, so nothing from an earlier answer survives beside
        // the new flag.
        outcome = { true, ok, text };
    };
}

// ---- the reply rule ---------------------------------------------------------------------------

struct ReplyCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    HttpReply reply;
    bool ok;
    // The text the block should receive; a null string for the cases that succeed.
    QString text;
};

// GoogleTest prints the parameter of a failing case through this operator; without it the struct
// would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const ReplyCase& c)
{
    return os << c.name;
}

class ReplyRule : public CallServerTest, public ::testing::WithParamInterface<ReplyCase> {};

// Sends one stop request per table row and compares what reaches the block. The stop call suits
// this because its block takes just the flag and the text, so nothing but the reply rule is
// judged.
TEST_P(ReplyRule, JudgesTheReply)
{
    server.enqueueReply(kStop, GetParam().reply);
    Outcome outcome;
    CLNAbstractServiceBiz::endTelWithSessionId(QStringLiteral("s1"), 301, into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    EXPECT_EQ(outcome.ok, GetParam().ok);
    EXPECT_EQ(outcome.text, GetParam().text);
    // Checked apart from the text because Qt compares a null and an empty string as equal; only
    // isNull() notices an empty text handed over on success.
    EXPECT_EQ(outcome.text.isNull(), GetParam().ok) << "no text on success";
}

// The rule behind the rows: an HTTP error or a body that is no JSON object fails with the
// fallback, whatever the envelope says, so 500 with msg "406" does not give the 406 text.
// Otherwise result 1, as number or text, is a failure, while 0, a missing result or "abc" counts
// as success. On failure a known code that starts msg picks a fixed text, so "406" and "406: busy"
// read the same, and other text is passed on. The content type does not matter: JSON sent as
// text/html is still read.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyRule,
    ::testing::Values(ReplyCase { "code406", HttpReply::json({ { "result", 1 }, { "msg", "406" } }), false,
                          QStringLiteral("您已经使用其他终端入会了") },
        ReplyCase { "code406Trailing", HttpReply::json({ { "result", 1 }, { "msg", "406: busy" } }), false,
            QStringLiteral("您已经使用其他终端入会了") },
        ReplyCase { "code407RemovedByHost", HttpReply::json({ { "result", 1 }, { "msg", "407" } }), false,
            QStringLiteral("主持人已将你移出此会议，需主持人再次邀请才能加入") },
        ReplyCase { "numericCode", HttpReply::json({ { "result", 1 }, { "msg", 491 } }), false, QStringLiteral("业务欠费") },
        ReplyCase { "textMessage", HttpReply::json({ { "result", 1 }, { "msg", "会议室已满" } }), false,
            QStringLiteral("会议室已满") },
        ReplyCase { "textResultNoMsg", HttpReply::json({ { "result", "1" } }), false, kFallback },
        ReplyCase { "nullMsg", HttpReply::json({ { "result", 1 }, { "msg", QVariant::fromValue(nullptr) } }), false,
            kFallback },
        ReplyCase { "resultZero", HttpReply::json({ { "result", 0 } }), true, QString() },
        ReplyCase { "emptyObject", HttpReply::json({}), true, QString() },
        ReplyCase { "unreadableResult", HttpReply::json({ { "result", "abc" } }), true, QString() },
        ReplyCase { "http500WithEnvelope", HttpReply::json({ { "result", 1 }, { "msg", "406" } }, 500), false, kFallback },
        ReplyCase { "jsonAsHtml", HttpReply::raw(R"({"result":1,"msg":"200"})", "text/html"), false,
            QStringLiteral("呼叫人数超出限制") },
        ReplyCase { "notJson", HttpReply::raw("<html>", "text/html"), false, kFallback },
        ReplyCase { "jsonList", HttpReply::raw("[1]", "application/json"), false, kFallback }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallServerTest, PrefixWithOrWithoutSlashAndWithoutPrefix)
{
    QString prefix = server.baseUrl().toString();
    // Takes the closing slash off the base address, so the next check proves that a missing slash
    // is put back before the path.
    prefix.chop(1);
    CLNAgoraConfig::setAgoraServerPrefix(prefix);
    EXPECT_EQ(CLNAbstractServiceBiz::_absURLFromPath(kStop), server.baseUrl().toString() + kStop);
    // A prefix that already ends in a slash is used unchanged: two closing slashes stay two and
    // are not folded into one.
    CLNAgoraConfig::setAgoraServerPrefix(QStringLiteral("https://h/x//"));
    EXPECT_EQ(CLNAbstractServiceBiz::_absURLFromPath(kStop), QStringLiteral("https://h/x//") + kStop);

    // With no prefix there is no server to reach, yet the block must still run, with a failure and
    // the fallback text, or the caller would wait for ever.
    CLNAgoraConfig::setAgoraServerPrefix(QString());
    Outcome outcome;
    CLNAbstractServiceBiz::endTelWithSessionId(QStringLiteral("s1"), 301, into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, kFallback);
}

// An empty session id is turned down before any request is made, and the block runs inside the
// call itself. That is why done is checked here without waiting.
TEST_F(CallServerTest, SessionIdGuardSendsNothing)
{
    bool done = false;
    CLNAbstractServiceBiz::currentDetail(QString(), [&](bool ok, const QString& text, const CAASTelPtr& tel, const QVariantMap& data) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, QStringLiteral("无效的会议编号"));
        EXPECT_FALSE(tel);
        EXPECT_TRUE(data.isEmpty());
        done = true;
    });
    EXPECT_TRUE(done) << "completes at once";
    Outcome add;
    CLNTelBiz::telAddPhone(QStringLiteral("555"), QStringLiteral("x"), QString(), into(add));
    EXPECT_TRUE(add.done);
    EXPECT_EQ(add.text, QStringLiteral("无效的会议编号"));
    CLNAbstractServiceBiz::endTelWithSessionId(QString(), 101); // no block: reports nothing
    // Covers all three calls above, including the one without a block, whose refusal can be seen
    // nowhere else.
    EXPECT_EQ(server.requestCount(), 0);
}

// ---- parameters -------------------------------------------------------------------------------

TEST_F(CallServerTest, TelephoneStartParameters)
{
    CAASTelPtr tel;
    bool done = false;
    // Passes e2 ahead of e1 on purpose. Someone without a phone number has to vanish from all four
    // parallel lists at once; dropped from only some, the ids, names, numbers and types would no
    // longer line up by index.
    CLNTelBiz::startCall({ C2Biz::findEmployById(QStringLiteral("e2")), C2Biz::findEmployById(QStringLiteral("e1")) }, 201,
        [&](bool ok, const QString& text, const CAASTelPtr& result) {
            EXPECT_TRUE(ok) << text.toStdString();
            tel = result;
            done = true;
        });
    ASSERT_TRUE(wait(done));
    const auto request = sent(QStringLiteral("caas/action/startCall"));
    EXPECT_EQ(listParam(request, QStringLiteral("calleds")), QStringList { QStringLiteral("e1") }) << "e2 has no number";
    EXPECT_EQ(listParam(request, QStringLiteral("calledNames")), QStringList { QStringLiteral("张三") });
    EXPECT_EQ(listParam(request, QStringLiteral("calledNums")), QStringList { QStringLiteral("+8613900000001") });
    EXPECT_EQ(listParam(request, QStringLiteral("calledNumTypes")), QStringList { QStringLiteral("PSTN") });
    EXPECT_EQ(request.param(QStringLiteral("callerNum")), QStringLiteral("+8613800000000"));
    EXPECT_EQ(request.param(QStringLiteral("callerNumType")), QStringLiteral("PSTN"));
    EXPECT_EQ(request.param(QStringLiteral("caller")), QStringLiteral("me"));
    EXPECT_EQ(request.param(QStringLiteral("userid")), QStringLiteral("me"));
    EXPECT_EQ(request.param(QStringLiteral("callType")), QStringLiteral("201"));
    EXPECT_EQ(request.param(QStringLiteral("callName")), QStringLiteral("电话会议"));
    EXPECT_EQ(request.param(QStringLiteral("domain")), QStringLiteral("d.com"));
    EXPECT_EQ(request.param(QStringLiteral("displayNbrMode")), QStringLiteral("0"));
    EXPECT_EQ(request.param(QStringLiteral("token")), session.token) << "the session's parameters are added";
    ASSERT_TRUE(tel);
    EXPECT_EQ(tel->callType(), 201);
    EXPECT_FALSE(tel->sessionId().isEmpty());

    // Cleared so that the next wait really waits for the second call.
    done = false;
    // The mixed form takes loose values. The map's phone serves as id and name, and gains the +86
    // prefix only in calledNums: "5550000" becomes "+865550000". The bare 42 is skipped without
    // failing the call, and the call type 999 is sent as 301.
    CLNTelBiz::startCallMixed(QVariantList { QVariantMap { { "phone", "5550000" } }, QVariant(42) }, 999,
        [&](bool ok, const QString&, const CAASTelPtr&) {
            EXPECT_TRUE(ok);
            done = true;
        });
    ASSERT_TRUE(wait(done));
    const auto mixed = sent(QStringLiteral("caas/action/startCall"));
    EXPECT_EQ(listParam(mixed, QStringLiteral("calleds")), QStringList { QStringLiteral("5550000") });
    EXPECT_EQ(listParam(mixed, QStringLiteral("calledNames")), QStringList { QStringLiteral("5550000") });
    EXPECT_EQ(listParam(mixed, QStringLiteral("calledNums")), QStringList { QStringLiteral("+865550000") });
    EXPECT_EQ(mixed.param(QStringLiteral("callType")), QStringLiteral("301"));
}

// Each refusal is found on the client, so the block runs before startCall returns and the request
// count stays at zero.
TEST_F(CallServerTest, TelephoneStartRefusals)
{
    struct Case {
        QList<EmployEntityPtr> callees;
        // The user id to log in as, and so the caller whose own number is looked up.
        const char* own;
        QString text;
    };
    const auto e1 = C2Biz::findEmployById(QStringLiteral("e1"));
    const auto e2 = C2Biz::findEmployById(QStringLiteral("e2"));
    // The first row logs in as e2, who has no number either, so its text shows that the empty
    // callee list is judged before the caller. In the last two rows e1 is a valid callee, which
    // leaves the caller as the only reason to refuse: one is known but has no number, the other is
    // not among the contacts' numbers at all.
    for (const Case& c : { Case { {}, "e2", QStringLiteral("没有被叫用户") },
             Case { { e2 }, "me", QStringLiteral("被叫用户都没有登记手机号码") },
             Case { { e1 }, "e2", QStringLiteral("主叫用户没有登记手机号码") },
             Case { { e1 }, "stranger", QStringLiteral("主叫用户没有登记手机号码") } }) {
        contacts_test::login(QString::fromLatin1(c.own), QStringLiteral("d.com"));
        Outcome outcome;
        CLNTelBiz::startCall(c.callees, 301, [&](bool ok, const QString& text, const CAASTelPtr& tel) {
            outcome = { true, ok, text };
            EXPECT_FALSE(tel);
        });
        EXPECT_TRUE(outcome.done);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.text, c.text) << c.own;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CallServerTest, InAppStartParametersAndEmptyCallees)
{
    bool done = false;
    // An empty in-app call completes at once like the telephone one, with the same text and a null
    // call object.
    CLNAgoraBiz::startAudioCall({}, QStringLiteral("ch"), [&](bool ok, const QString& text, const CAASTelPtr& tel) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, QStringLiteral("没有被叫用户"));
        EXPECT_FALSE(tel);
        done = true;
    });
    EXPECT_TRUE(done) << "an empty call completes instead of hanging the caller";

    CAASTelPtr tel;
    done = false;
    // Unlike in a telephone call, e2 is kept here: in-app calls send the numbers 501 and 502
    // rather than phone numbers, so a missing phone number excludes nobody.
    CLNAgoraBiz::startVideoCall({ C2Biz::findEmployById(QStringLiteral("e1")), C2Biz::findEmployById(QStringLiteral("e2")) },
        QStringLiteral("1v1_Video_e1_me"), [&](bool ok, const QString&, const CAASTelPtr& result) {
            EXPECT_TRUE(ok);
            tel = result;
            done = true;
        });
    ASSERT_TRUE(wait(done));
    const auto request = sent(QStringLiteral("caas/action/startCall"));
    // The extra parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    EXPECT_EQ(listParam(request, QStringLiteral("calleds")), (QStringList { QStringLiteral("e1"), QStringLiteral("e2") }));
    EXPECT_EQ(listParam(request, QStringLiteral("calledNums")), (QStringList { QStringLiteral("501"), QStringLiteral("502") }));
    EXPECT_EQ(request.param(QStringLiteral("callType")), QStringLiteral("102"));
    EXPECT_EQ(request.param(QStringLiteral("callerNumType")), QStringLiteral("MAC"));
    EXPECT_EQ(request.param(QStringLiteral("callerNum")), QStringLiteral("500"));
    EXPECT_EQ(request.param(QStringLiteral("userName")), QStringLiteral("本人"));
    EXPECT_EQ(request.param(QStringLiteral("callName")), QStringLiteral("本人发起的通话"));
    EXPECT_EQ(request.param(QStringLiteral("channelid")), QStringLiteral("1v1_Video_e1_me"));
    ASSERT_TRUE(tel);
    // Three entries: the two callees and the caller, who is counted as a member of the call too.
    EXPECT_EQ(tel->callerStatus().size(), 3);
    EXPECT_TRUE(tel->isATelMember(QStringLiteral("e2")));
}

TEST_F(CallServerTest, MemberOperationsParameters)
{
    // Session "s1" is never started here, so fixed replies let the operations succeed and leave
    // only their parameters to be judged.
    server.setReply(QStringLiteral("caas/action/muteCall"), HttpReply::ok());
    server.setReply(QStringLiteral("caas/action/removeCall"), HttpReply::ok());
    const auto phone = CAASCallStatus::callStatusWithRaw({ { "userid", "5550000" }, { "num", "+865550000" }, { "numType", "PSTN" } });
    const auto employ = CAASCallStatus::callStatusWithRaw({ { "userid", "e1" } });
    Outcome outcome;
    CLNAbstractServiceBiz::set(phone, true, QStringLiteral("s1"), into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    auto mute = sent(QStringLiteral("caas/action/muteCall"));
    EXPECT_EQ(mute.param(QStringLiteral("userid")), QStringLiteral("5550000"));
    EXPECT_EQ(mute.param(QStringLiteral("num")), QStringLiteral("+865550000"));
    EXPECT_EQ(mute.param(QStringLiteral("numType")), QStringLiteral("PSTN"));
    EXPECT_EQ(mute.param(QStringLiteral("muteType")), QStringLiteral("1"));
    // Leaves only the next mute on record, so the parameters read below cannot come from the
    // earlier one.
    server.clearRequests();
    outcome = {};
    CLNAbstractServiceBiz::set(employ, false, QStringLiteral("s1"), into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    mute = sent(QStringLiteral("caas/action/muteCall"));
    EXPECT_EQ(mute.param(QStringLiteral("userid")), QStringLiteral("e1"));
    EXPECT_EQ(mute.param(QStringLiteral("muteType")), QStringLiteral("0"));

    outcome = {};
    // The number type is passed empty, and the request then carries "IOS". The given number 501 is
    // sent as it is.
    CLNAgoraBiz::removeEmploy(QStringLiteral("e1"), QString(), QStringLiteral("501"), QStringLiteral("s1"), into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    const auto remove = sent(QStringLiteral("caas/action/removeCall"));
    EXPECT_EQ(remove.param(QStringLiteral("numType")), QStringLiteral("IOS"));
    EXPECT_EQ(remove.param(QStringLiteral("num")), QStringLiteral("501"));
    server.clearRequests();
    outcome = {};
    CLNTelBiz::remove(phone, QStringLiteral("s1"), into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    EXPECT_EQ(sent(QStringLiteral("caas/action/removeCall")).param(QStringLiteral("userid")), QStringLiteral("5550000"));
}

TEST_F(CallServerTest, ApplicationIdWithAndWithoutDomain)
{
    QString appId;
    bool done = false;
    // Sets the user again with an empty domain, which makes the query below send the configured
    // fallback domain instead.
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QString(), QString(), QString(), QString(), 0);
    CLNAgoraBiz::getAgoraAppId([&](bool ok, const QString&, const QString& id) {
        EXPECT_TRUE(ok);
        appId = id;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_FALSE(appId.isEmpty());
    const auto request = sent(QStringLiteral("caas/config/getDictionaryByName"));
    EXPECT_EQ(request.param(QStringLiteral("name")), QStringLiteral("agoraappid"));
    EXPECT_EQ(request.param(QStringLiteral("domain")), CLNAgoraConfig::fallbackDomain());
}

// ---- join, heartbeat, leave -------------------------------------------------------------------

class CallLifecycle : public CallServerTest {
protected:
    // A video call from "me" to e1; answers its session id.
    QString startCall()
    {
        // Stays empty when the call fails, so a caller can tell by the id whether there is a
        // session to work with.
        QString id;
        bool done = false;
        CLNAgoraBiz::startVideoCall({ C2Biz::findEmployById(QStringLiteral("e1")) }, QStringLiteral("chan"),
            [&](bool ok, const QString&, const CAASTelPtr& tel) {
                if (ok) {
                    id = tel->sessionId();
                }
                done = true;
            });
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that answers one. The wait also keeps the locals alive until the block has
        // written to them.
        EXPECT_TRUE(wait(done));
        return id;
    }
    // Joins the session, waits for the answer and returns its success flag. The two pointers are
    // optional and are written only when given.
    bool join(const QString& id, bool* joinedElsewhere = nullptr, QString* text = nullptr)
    {
        bool done = false;
        bool success = false;
        CLNAgoraBiz::joinSuccessedWithSessionId(id, [&](bool ok, const QString& t, bool elsewhere, const CAASTelPtr&) {
            success = ok;
            if (joinedElsewhere) {
                *joinedElsewhere = elsewhere;
            }
            if (text) {
                *text = t;
            }
            done = true;
        });
        EXPECT_TRUE(wait(done));
        return success;
    }
    // Counts the recorded heartbeats of one session. The id has to be compared because beats of
    // different sessions arrive under the same path.
    int beats(const QString& id)
    {
        int count = 0;
        for (const auto& r : server.requests(QStringLiteral("caas/action/heartBeat"))) {
            count += r.param(QStringLiteral("sessionid")) == id ? 1 : 0;
        }
        return count;
    }
};

TEST_F(CallLifecycle, HeartbeatStartsAtOnceAndRepeats)
{
    corvanel::Clock::setTimeScale(1.0 / 60.0); // 30 s -> 500 ms
    const QString id = startCall();
    ASSERT_FALSE(id.isEmpty());
    QList<qint64> arrivals;
    QElapsedTimer clock;
    QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &server, [&](const QString& path) {
        if (path == QLatin1String("caas/action/heartBeat")) {
            arrivals.append(clock.elapsed());
        }
    });
    // Started just before the join, so the arrival times are milliseconds since joining.
    clock.start();
    ASSERT_TRUE(join(id));
    EXPECT_EQ(CLNAgoraBiz::heartbeatSessionId(), id);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return arrivals.size() >= 3; }, 5000));
    // The limit lies below the 500 ms interval: a first beat that waited one interval would come
    // at about 500 and fail.
    EXPECT_LT(arrivals.at(0), 400) << "the first beat goes at once";
    // Only a lower limit, 150 ms under the interval to allow for jitter. Without an upper one, a
    // slow machine does not fail the test.
    EXPECT_GE(arrivals.at(1) - arrivals.at(0), 350) << "then one per interval";
    EXPECT_GE(arrivals.at(2) - arrivals.at(1), 350);
    const auto beat = sent(QStringLiteral("caas/action/heartBeat"));
    EXPECT_EQ(beat.param(QStringLiteral("userid")), QStringLiteral("me"));
    EXPECT_EQ(beat.param(QStringLiteral("numType")), QStringLiteral("MAC"));
    EXPECT_EQ(beat.param(QStringLiteral("num")), QStringLiteral("500"));
    EXPECT_EQ(beat.param(QStringLiteral("name")), QStringLiteral("本人"));
}

TEST_F(CallLifecycle, SecondJoinReplacesAndLeaveStopsEvenWhenTheServerIsDown)
{
    corvanel::Clock::setTimeScale(1.0 / 300.0); // 30 s -> 100 ms
    const QString first = startCall();
    const QString second = startCall();
    ASSERT_TRUE(join(first));
    // The second session is joined without leaving the first, so the join alone must end the first
    // one's heartbeat.
    ASSERT_TRUE(join(second));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return beats(second) >= 3; }, 5000));
    // Taken only after three beats of the second session, so a beat of the first that was still
    // under way has had time to arrive. The three further beats below take about 300 ms, in which
    // a surviving first heartbeat would show itself.
    const int firstBeats = beats(first);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return beats(second) >= 6; }, 5000));
    EXPECT_EQ(beats(first), firstBeats) << "only the newer session beats";

    server.stop();
    Outcome outcome;
    CLNAgoraBiz::exitedWithSessionId(second, into(outcome));
    // Looked at before waiting for the answer: the heartbeat ends with the call to leave, not with
    // the server's reply, which here is a failure.
    EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isNull());
    ASSERT_TRUE(wait(outcome.done));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, kFallback);
}

// A session the server no longer knows: the heartbeat answered 404 stops, and whoever listens
// hears which session is gone, once per such answer; other failures tell nobody.
TEST_F(CallLifecycle, AHeartbeatAnswered404StopsAndTellsTheSessionIsGone)
{
    corvanel::Clock::setTimeScale(1.0 / 300.0); // 30 s -> 100 ms
    QStringList gone;
    CLNAbstractServiceBiz::setSessionGoneHandler([&gone](const QString& id) { gone.append(id); });
    // The handler is shared by the whole process and refers to the local list. The guard removes
    // it on every way out, a failed ASSERT included, and being declared after the list it runs
    // before the list is destroyed.
    const auto forget = qScopeGuard([] { CLNAbstractServiceBiz::setSessionGoneHandler({}); });
    const QString id = startCall();
    ASSERT_TRUE(join(id));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return beats(id) >= 2; }, 5000));
    // A refusal of another kind (not the host) is no end of the session.
    Outcome refused;
    CLNAbstractServiceBiz::set(nullptr, true, id, into(refused));
    ASSERT_TRUE(wait(refused.done));
    EXPECT_TRUE(gone.isEmpty());
    EXPECT_EQ(CLNAgoraBiz::heartbeatSessionId(), id);

    // From here on the server does not know the session, so the next beat draws the 404.
    ASSERT_TRUE(corvanel::testserver::CallService::dropSession(server, id));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !gone.isEmpty(); }, 5000));
    // Every entry must be this id, but their number is left open, since more than one beat may
    // have been on its way when the session was dropped.
    EXPECT_EQ(gone.count(id), gone.size());
    EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isNull());
    // The state query of the same session says so too.
    const auto told = gone.size();
    // An empty block is accepted; the handler is what reports here, and it adds one more entry for
    // this query.
    CLNAbstractServiceBiz::currentDetail(id, {});
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return gone.size() == told + 1; }, 5000));
    EXPECT_EQ(gone.last(), id);
}

TEST_F(CallLifecycle, JoinedElsewhereStartsNoHeartbeat)
{
    const QString id = startCall();
    // Both answers refuse the join and start no heartbeat, but only 406 may set the
    // joined-elsewhere flag.
    for (const auto& [msg, flag, text] : { std::tuple { "406", true, QStringLiteral("您已经使用其他终端入会了") },
             std::tuple { "405", false, QStringLiteral("通话网络错误") } }) {
        server.enqueueReply(QStringLiteral("caas/action/successAddCall"), HttpReply::failure(QString::fromLatin1(msg)));
        // Starts as the opposite of the expected value, so the check passes only if the join
        // really wrote the flag.
        bool elsewhere = !flag;
        QString shown;
        EXPECT_FALSE(join(id, &elsewhere, &shown));
        EXPECT_EQ(elsewhere, flag);
        EXPECT_EQ(shown, text);
        EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isNull());
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("caas/action/heartBeat")), 0);
}

namespace {

// The callee's message link (logged in as e1): the next "CAS" event pushed to it, parsed from
// its ext text.
QVariantMap nextCallEvent(corvanel::test::LinkPeer& peer)
{
    // Picks the pushed objects of the call module by this key, spelled as it stands in the object.
    const QVariantMap object = peer.next("PORTAL2APP",
        [](const QVariantMap& o) { return o.value(QStringLiteral("modle")) == QLatin1String("CAS"); });
    // The ext value is JSON kept as text inside the outer JSON, so it needs a parse of its own.
    return corvanel::json::parse(object.value(QStringLiteral("ext")).toString().toUtf8()).toMap();
}

} // namespace

TEST_F(CallLifecycle, ParticipantChangesReachTheLinkAsCallEvents)
{
    // The callee's link is connected and its login frame seen before the call starts; otherwise
    // the invitation could be pushed while nobody is there to receive it. The events are then read
    // in order: PREPAREIN, IN, MUTE, Destroyed.
    const auto callee = server.createSession(QStringLiteral("e1"));
    corvanel::test::LinkPeer peer;
    ASSERT_TRUE(peer.connectAs(server.tcpPort(), callee.tokenSN));
    ASSERT_TRUE(server.waitForFrame(QStringLiteral("DEVICELOGIN")));

    const QString id = startCall();
    QVariantMap event = nextCallEvent(peer);
    EXPECT_EQ(event.value(QStringLiteral("action")), QStringLiteral("PREPAREIN"));
    EXPECT_EQ(event.value(QStringLiteral("sessionid")), id);
    EXPECT_EQ(event.value(QStringLiteral("channelid")), QStringLiteral("chan"));
    EXPECT_EQ(corvanel::json::toInt(event.value(QStringLiteral("callType"))), 102);
    // The invitation names the caller, not the invited person.
    EXPECT_EQ(event.value(QStringLiteral("userid")), QStringLiteral("me"));
    EXPECT_FALSE(event.contains(QStringLiteral("callee")));

    ASSERT_TRUE(join(id));
    event = nextCallEvent(peer);
    EXPECT_EQ(event.value(QStringLiteral("action")), QStringLiteral("IN"));
    EXPECT_EQ(event.value(QStringLiteral("callee")).toMap().value(QStringLiteral("userid")), QStringLiteral("me"));

    // The state query sees the joined caller; muting and stopping reach the callee too.
    CAASTelPtr tel;
    bool done = false;
    CLNAbstractServiceBiz::currentDetail(id, [&](bool ok, const QString&, const CAASTelPtr& result, const QVariantMap& data) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(data.value(QStringLiteral("channelId")), QStringLiteral("chan"));
        tel = result;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    ASSERT_TRUE(tel);
    // The caller, who has joined, and the invited e1. The caller comes first, and the mute below
    // acts on that entry.
    ASSERT_EQ(tel->callerStatus().size(), 2);
    EXPECT_EQ(tel->callerStatus().at(0)->status(), QStringLiteral("IN"));

    Outcome outcome;
    CLNAbstractServiceBiz::set(tel->callerStatus().at(0), true, id, into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    EXPECT_TRUE(outcome.ok) << outcome.text.toStdString();
    EXPECT_EQ(nextCallEvent(peer).value(QStringLiteral("action")), QStringLiteral("MUTE"));

    outcome = {};
    CLNAbstractServiceBiz::endTelWithSessionId(id, 102, into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(nextCallEvent(peer).value(QStringLiteral("action")), QStringLiteral("Destroyed"));

    // The ended session can still be asked for, and the query answers with a failure and its own
    // text instead of an old state.
    done = false;
    CLNAbstractServiceBiz::currentDetail(id, [&](bool ok, const QString& text, const CAASTelPtr&, const QVariantMap&) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, QStringLiteral("会议不存在或已结束"));
        done = true;
    });
    ASSERT_TRUE(wait(done));
}

TEST_F(CallLifecycle, RefusedCallIsReported)
{
    const QString id = startCall();
    const auto callee = server.createSession(QStringLiteral("e1"));
    // Switches the client to the callee, because the refusal carries the id and number of whoever
    // is logged in: e1 and 501, not those of the caller who started the session.
    CLNCommonConfig::setUserInfo(callee.userId, callee.token, callee.tokenSN, QStringLiteral("d.com"), QString(), QString(), QString(), 0);
    Outcome outcome;
    CLNAgoraBiz::denyCallWithSessionId(id, QStringLiteral("拒绝接听"), into(outcome));
    ASSERT_TRUE(wait(outcome.done));
    EXPECT_TRUE(outcome.ok) << outcome.text.toStdString();
    const auto request = sent(QStringLiteral("caas/action/rejectCall"));
    EXPECT_EQ(request.param(QStringLiteral("userid")), QStringLiteral("e1"));
    EXPECT_EQ(request.param(QStringLiteral("msg")), QStringLiteral("拒绝接听"));
    EXPECT_EQ(request.param(QStringLiteral("num")), QStringLiteral("501"));
}

} // namespace

namespace {

// What a participant who is not the host may do to a session, and what only the host may.
TEST_F(CallLifecycle, OnlyTheHostChangesOthersOrEndsTheSession)
{
    const QString id = startCall();
    ASSERT_FALSE(id.isEmpty());
    const auto callee = server.createSession(QStringLiteral("e1"));
    // Makes the client act as another user. The session id stays the same, so a changed answer
    // comes from who is asking.
    const auto asUser = [&](const corvanel::testserver::Session& who) {
        CLNCommonConfig::setUserInfo(who.userId, who.token, who.tokenSN, QStringLiteral("d.com"), QString(), QString(), QString(), 0);
    };
    const EmployEntityPtr me = C2Biz::findEmployById(QStringLiteral("me"));
    const EmployEntityPtr e1 = C2Biz::findEmployById(QStringLiteral("e1"));
    const EmployEntityPtr e2 = C2Biz::findEmployById(QStringLiteral("e2"));
    // Builds a status that holds nothing but the person, which is enough to name whom to mute.
    const auto statusOf = [](const EmployEntityPtr& employ) {
        auto status = std::make_shared<CAASCallStatus>();
        status->setEmploy(employ);
        return status;
    };
    const QString refusal = QStringLiteral("只有主持人可以进行此操作");

    struct Case {
        const char* what;
        // Takes the block by value so that it can be moved on into the client call. The lambdas
        // refer to locals of the test and must not outlive it.
        std::function<void(CAASResultBlock)> run;
        bool allowed;
    };
    asUser(callee);
    // The order matters: e1 joins before muting oneself, since someone still ringing has no mute
    // state, and that join also gives the host a participant to mute later. The refused entries
    // must leave the session as it was, above all the stop at the end.
    const QList<Case> asCallee {
        { "invite another", [&](CAASResultBlock b) { CLNAgoraBiz::addEmploys({ e2 }, id, std::move(b)); }, false },
        { "join by oneself", [&](CAASResultBlock b) { CLNAgoraBiz::addEmploys({ e1 }, id, true, std::move(b)); }, true },
        { "mute the host", [&](CAASResultBlock b) { CLNAbstractServiceBiz::set(statusOf(me), true, id, std::move(b)); }, false },
        { "mute oneself", [&](CAASResultBlock b) { CLNAbstractServiceBiz::set(statusOf(e1), true, id, std::move(b)); }, true },
        { "remove the host", [&](CAASResultBlock b) { CLNAgoraBiz::removeEmploy(QStringLiteral("me"), QString(), QString(), id, std::move(b)); }, false },
        { "ring a number in", [&](CAASResultBlock b) { CLNTelBiz::telAddPhone(QStringLiteral("+12345678"), QStringLiteral("x"), id, std::move(b)); }, false },
        { "stop the session", [&](CAASResultBlock b) { CLNAbstractServiceBiz::endTelWithSessionId(id, 102, std::move(b)); }, false },
    };
    for (const Case& c : asCallee) {
        // A fresh Outcome for each case, and the wait below finishes one operation before the next
        // begins, as later cases build on earlier ones.
        Outcome outcome;
        c.run(into(outcome));
        ASSERT_TRUE(wait(outcome.done)) << c.what;
        EXPECT_EQ(outcome.ok, c.allowed) << c.what;
        if (!c.allowed) {
            EXPECT_EQ(outcome.text, refusal) << c.what;
        }
    }

    // The host does each of them.
    asUser(session);
    // Again in working order: e2 is invited first so that there is somebody to remove, and
    // stopping comes last because nothing can be done in the session afterwards.
    const QList<Case> asHost {
        { "invite another", [&](CAASResultBlock b) { CLNAgoraBiz::addEmploys({ e2 }, id, std::move(b)); }, true },
        // One in the call: an invited person still ringing has no mute state yet.
        { "mute a participant", [&](CAASResultBlock b) { CLNAbstractServiceBiz::set(statusOf(e1), true, id, std::move(b)); }, true },
        { "remove a participant", [&](CAASResultBlock b) { CLNAgoraBiz::removeEmploy(QStringLiteral("e2"), QString(), QString(), id, std::move(b)); }, true },
        { "stop the session", [&](CAASResultBlock b) { CLNAbstractServiceBiz::endTelWithSessionId(id, 102, std::move(b)); }, true },
    };
    for (const Case& c : asHost) {
        Outcome outcome;
        c.run(into(outcome));
        ASSERT_TRUE(wait(outcome.done)) << c.what;
        EXPECT_TRUE(outcome.ok) << c.what << " " << outcome.text.toStdString();
    }
}

} // namespace
