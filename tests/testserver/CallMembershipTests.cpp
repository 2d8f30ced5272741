#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/CallService.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <memory>

#include <QDateTime>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// A member whose client goes away mid-call: logged out on the message link or by HTTP, the link
// closed and not back, or the client frozen or killed so that its call heartbeats stop. The call
// server takes the member out and tells the others; the host, whose heartbeats go on, stays.
class CallMembershipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        host = server.createSession(QStringLiteral("u1002"));
        member = server.createSession(QStringLiteral("u1003"));
        CallService::setLinkGraceMs(server, 300);
    }

    QVariantMap call(const Session& as, const QString& path, QList<QPair<QString, QString>> params)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), as.token);
        for (const auto& [key, value] : params) {
            query.addQueryItem(key, value);
        }
        QUrl url = server.baseUrl().resolved(QUrl(path));
        url.setQuery(query);
        return get(nam, url).json;
    }

    // A connection on the message link logged in as the session's user.
    std::unique_ptr<QTcpSocket> linkAs(const Session& as)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.tcpPort());
        EXPECT_TRUE(socket->waitForConnected(corvanel::test::kPatienceMs));
        socket->write(framed(QStringLiteral("DEVICELOGIN{\"tokenSn\":\"%1\"}").arg(as.tokenSN).toUtf8()));
        const QString user = as.userId;
        EXPECT_TRUE(corvanel::test::waitUntil([&] {
            for (int connection : server.connectionIds()) {
                if (server.linkLoginUserId(connection) == user) {
                    return true;
                }
            }
            return false;
        }, 30000));
        return socket;
    }

    // A video call u1002 → u1003 that both have joined.
    QString callWithBothIn()
    {
        const QVariantMap reply = call(host, QStringLiteral("caas/action/startCall"),
            { { QStringLiteral("callType"), QStringLiteral("102") }, { QStringLiteral("channelid"), QStringLiteral("CH1") },
                { QStringLiteral("calleds[]"), QStringLiteral("u1003") }, { QStringLiteral("calledNames[]"), QStringLiteral("李伟") },
                { QStringLiteral("calledNums[]"), QStringLiteral("1003") } });
        const QString id = reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("conferenceinfo")).toMap().value(QStringLiteral("sessionid")).toString();
        for (const Session* who : { &host, &member }) {
            call(*who, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), id } });
        }
        return id;
    }

    QString statusOf(const QString& sessionId, const QString& userId)
    {
        const QVariantMap reply = call(host, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), sessionId } });
        for (const QVariant& row : reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
            if (row.toMap().value(QStringLiteral("userid")).toString() == userId) {
                return row.toMap().value(QStringLiteral("status")).toString();
            }
        }
        return QStringLiteral("(gone)");
    }

    // The call events (the "ext" objects) sent to `recipient`'s links about `userId`.
    QList<QVariantMap> eventsTo(const QString& recipient, const QString& userId)
    {
        QList<QVariantMap> events;
        for (const FrameRecord& frame : server.frames()) {
            if (frame.direction != FrameDirection::ToClient || frame.intent != QLatin1String("PORTAL2APP")
                || server.linkLoginUserId(frame.connectionId) != recipient) {
                continue;
            }
            const QVariantMap ext = QJsonDocument::fromJson(frame.json.value(QStringLiteral("ext")).toString().toUtf8()).object().toVariantMap();
            // An invitation names who calls: it is about its recipient.
            const QString about = ext.contains(QStringLiteral("callee"))
                ? ext.value(QStringLiteral("callee")).toMap().value(QStringLiteral("userid")).toString()
                : recipient;
            if (about == userId) {
                events.append(ext);
            }
        }
        return events;
    }

    static QStringList actionsOf(const QList<QVariantMap>& events)
    {
        QStringList actions;
        for (const QVariantMap& e : events) {
            actions.append(e.value(QStringLiteral("action")).toString());
        }
        return actions;
    }

    // The participant row of `userId` as `as` reads the session (empty when not there).
    QVariantMap rowOf(const Session& as, const QString& sessionId, const QString& userId)
    {
        const QVariantMap reply = call(as, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), sessionId } });
        for (const QVariant& row : reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
            if (row.toMap().value(QStringLiteral("userid")).toString() == userId) {
                return row.toMap();
            }
        }
        return {};
    }

    static bool refused(const QVariantMap& reply) { return reply.value(QStringLiteral("result"), 1).toInt() != 0; }

    // The call events the host's link received about `userId`, as "action".
    QStringList eventsAbout(const QString& userId)
    {
        QStringList actions;
        for (const FrameRecord& frame : server.frames()) {
            if (frame.direction != FrameDirection::ToClient || frame.intent != QLatin1String("PORTAL2APP")) {
                continue;
            }
            const QVariantMap ext = QJsonDocument::fromJson(frame.json.value(QStringLiteral("ext")).toString().toUtf8()).object().toVariantMap();
            if (ext.value(QStringLiteral("callee")).toMap().value(QStringLiteral("userid")).toString() == userId) {
                actions.append(ext.value(QStringLiteral("action")).toString());
            }
        }
        return actions;
    }

    // Time passes on the heartbeat clock alone: each step of it, the host's client beats, and
    // the member's while `memberBeats`, so nobody is late because the machine is slow.
    static constexpr qint64 kPeriodMs = 30000;
    void periodsPass(const QString& session, int periods, bool memberBeats)
    {
        for (int period = 0; period < periods; ++period) {
            CallService::advanceHeartbeatClock(server, kPeriodMs);
            call(host, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), session } });
            if (memberBeats) {
                call(member, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), session } });
            }
            CallService::checkHeartbeats(server);
        }
    }

    // `as` joins by the call's link, as the client does ("initiativeJoin" "false") or with the
    // flag "true".
    QVariantMap joinByLink(const Session& as, const QString& session, bool initiative = false)
    {
        return call(as, QStringLiteral("caas/action/addCall"),
            { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), as.userId }, { QStringLiteral("name[]"), QStringLiteral("来宾") },
                { QStringLiteral("num[]"), QStringLiteral("0") },
                { QStringLiteral("initiativeJoin"), initiative ? QStringLiteral("true") : QStringLiteral("false") } });
    }

    // A guest as its client gets one: the login route, naming its device.
    Session guestLogin(const QString& device)
    {
        const QVariantMap reply = call(Session {}, QStringLiteral("vclient/account/guestLogin"),
            { { QStringLiteral("deviceCode"), device }, { QStringLiteral("clientOSName"), QStringLiteral("IOS") } });
        const QString token = reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("param")).toMap().value(QStringLiteral("token")).toString();
        const auto session = server.sessionForToken(token);
        EXPECT_TRUE(session && session->guest) << qPrintable(QJsonDocument::fromVariant(reply).toJson());
        return session.value_or(Session {});
    }

    TestServer server;
    QNetworkAccessManager nam;
    Session host;
    Session member;
};

TEST_F(CallMembershipTest, AMemberWhoseClientGoesAwayIsTakenOutAndTheOthersAreTold)
{
    enum class Away { LogsOut, LogsOutByHttp, LinkClosesForGood, HeartbeatsStop };
    const struct {
        const char* name;
        Away away;
    } cases[] = {
        { "logs out", Away::LogsOut },
        { "logs out by HTTP", Away::LogsOutByHttp },
        { "link closes for good", Away::LinkClosesForGood },
        { "heartbeats stop", Away::HeartbeatsStop },
    };
    CallService::setHeartbeatPeriodMs(server, int(kPeriodMs));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFrames();
        member = server.createSession(QStringLiteral("u1003"));
        const auto hostLink = linkAs(host);
        auto memberLink = linkAs(member);
        const QString session = callWithBothIn();
        ASSERT_EQ(statusOf(session, QStringLiteral("u1003")), QStringLiteral("IN"));
        // Both beating, both stay in for several periods.
        periodsPass(session, 4, true);
        EXPECT_EQ(statusOf(session, QStringLiteral("u1003")), QStringLiteral("IN"));
        switch (c.away) {
        case Away::LogsOut:
            memberLink->write(framed("DEVICELOGOUT{}"));
            memberLink->flush();
            break;
        case Away::LogsOutByHttp:
            call(member, QStringLiteral("vclient/account/logout"), {});
            break;
        case Away::LinkClosesForGood:
            memberLink->abort();
            break;
        case Away::HeartbeatsStop:
            periodsPass(session, 4, false);
            break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(session, QStringLiteral("u1003")), QStringLiteral("OUT"), 30000);
        EXPECT_TRUE(eventsAbout(QStringLiteral("u1003")).contains(QStringLiteral("OUT")));
        EXPECT_EQ(statusOf(session, QStringLiteral("u1002")), QStringLiteral("IN"));
        // A client that comes back (thawed, or it missed the event) is told by its next
        // heartbeat that it is no longer in the call; after an HTTP logout its login is gone.
        const QVariantMap late = call(member, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), session } });
        EXPECT_TRUE(refused(late));
        EXPECT_EQ(late.value(QStringLiteral("msg")).toString(), c.away == Away::LogsOutByHttp ? QStringLiteral("401") : QStringLiteral("504"));
        EXPECT_FALSE(refused(call(host, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), session } })));
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
    }
}

// Heartbeats are counted on a monotonic clock: the wall clock stepping a day on or back (the
// machine's clock set, or the server's own clock moved) takes nobody out; time passing on the
// heartbeat clock still takes out whoever stopped beating.
TEST_F(CallMembershipTest, AStepOfTheWallClockTakesNobodyOut)
{
    CallService::setHeartbeatPeriodMs(server, int(kPeriodMs));
    const auto hostLink = linkAs(host);
    const auto memberLink = linkAs(member);
    const QString session = callWithBothIn();
    const auto step = std::make_shared<qint64>(0);
    server.setClock([step] { return QDateTime::currentMSecsSinceEpoch() + *step; });
    for (const qint64 by : { qint64(24) * 3600 * 1000, qint64(-48) * 3600 * 1000 }) {
        *step += by;
        CallService::checkHeartbeats(server);
        EXPECT_EQ(statusOf(session, QStringLiteral("u1003")), QStringLiteral("IN")) << by;
        EXPECT_EQ(statusOf(session, QStringLiteral("u1002")), QStringLiteral("IN")) << by;
    }
    EXPECT_FALSE(eventsAbout(QStringLiteral("u1003")).contains(QStringLiteral("OUT")));
    periodsPass(session, 4, false);
    EXPECT_EQ(statusOf(session, QStringLiteral("u1003")), QStringLiteral("OUT"));
    EXPECT_EQ(statusOf(session, QStringLiteral("u1002")), QStringLiteral("IN"));
    call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
}

// Someone the host removed, a colleague or a guest, stays out of that call whichever way it asks
// to come back by itself (the link's join as the client sends it or with the flag, the report
// that it joined, a guest logging in again from the same device), and nobody in the call hears
// of the attempt; once the host adds them again they are in. A guest from another device is a
// new guest, and everyone sees it come in.
TEST_F(CallMembershipTest, SomeoneTheHostRemovedStaysOutUntilTheHostAddsThemAgain)
{
    enum class Who { Colleague, Guest };
    enum class Back { LinkJoin, LinkJoinWithTheFlag, ReportsJoined, NewGuestLoginSameDevice, NewGuestLoginOtherDevice };
    const struct {
        const char* name;
        Who who;
        Back back;
    } cases[] = {
        { "colleague, link join", Who::Colleague, Back::LinkJoin },
        { "colleague, link join with the flag", Who::Colleague, Back::LinkJoinWithTheFlag },
        { "colleague, reports joined", Who::Colleague, Back::ReportsJoined },
        { "guest, link join", Who::Guest, Back::LinkJoin },
        { "guest, link join with the flag", Who::Guest, Back::LinkJoinWithTheFlag },
        { "guest, reports joined", Who::Guest, Back::ReportsJoined },
        { "guest, logs in again on the same device", Who::Guest, Back::NewGuestLoginSameDevice },
        { "guest, logs in again on another device", Who::Guest, Back::NewGuestLoginOtherDevice },
    };
    int devices = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFrames();
        const auto hostLink = linkAs(host);
        const auto memberLink = linkAs(member);
        const QString session = callWithBothIn();
        const QString device = QStringLiteral("dev-%1").arg(++devices);
        const Session removed = c.who == Who::Guest ? guestLogin(device) : member;
        if (c.who == Who::Guest) {
            ASSERT_FALSE(refused(joinByLink(removed, session)));
        }
        ASSERT_EQ(statusOf(session, removed.userId), QStringLiteral("IN"));
        ASSERT_FALSE(refused(call(host, QStringLiteral("caas/action/removeCall"),
            { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid"), removed.userId } })));
        ASSERT_EQ(statusOf(session, removed.userId), QStringLiteral("(gone)"));
        // A removed guest's client logs it out; it comes back under a new login.
        Session comer = removed;
        if (c.back == Back::NewGuestLoginSameDevice || c.back == Back::NewGuestLoginOtherDevice) {
            call(removed, QStringLiteral("vclient/account/guestLogout"), {});
            comer = guestLogin(c.back == Back::NewGuestLoginSameDevice ? device : QStringLiteral("dev-other-%1").arg(devices));
            ASSERT_NE(comer.userId, removed.userId);
        }
        server.clearFrames();
        const QVariantMap back = c.back == Back::ReportsJoined
            ? call(comer, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), session } })
            : joinByLink(comer, session, c.back == Back::LinkJoinWithTheFlag);
        if (c.back == Back::NewGuestLoginOtherDevice) {
            // Nothing tells this guest from any other holder of the link: it is in, shown to
            // everyone as the new guest it is.
            EXPECT_FALSE(refused(back));
            EXPECT_EQ(statusOf(session, comer.userId), QStringLiteral("IN"));
            EXPECT_EQ(actionsOf(eventsTo(host.userId, comer.userId)), QStringList { QStringLiteral("IN") });
            call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
            continue;
        }
        EXPECT_TRUE(refused(back));
        // The link's join says why; a report of joining, from someone not in the call, is the
        // usual "504".
        EXPECT_EQ(back.value(QStringLiteral("msg")).toString(), c.back == Back::ReportsJoined ? QStringLiteral("504") : QStringLiteral("407"));
        EXPECT_EQ(statusOf(session, comer.userId), QStringLiteral("(gone)"));
        EXPECT_TRUE(refused(call(comer, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), session } })));
        for (const QString& told : { host.userId, member.userId }) {
            EXPECT_TRUE(eventsTo(told, comer.userId).isEmpty()) << qPrintable(told);
        }
        // A removal lasts: asking again later changes nothing.
        EXPECT_EQ(joinByLink(comer, session).value(QStringLiteral("msg")).toString(), QStringLiteral("407"));

        // The host adds the removed person again: then they come in, by the invitation or by the link.
        ASSERT_FALSE(refused(call(host, QStringLiteral("caas/action/addCall"),
            { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), removed.userId }, { QStringLiteral("name[]"), QStringLiteral("来宾") },
                { QStringLiteral("num[]"), QStringLiteral("0") } })));
        const QVariantMap again = c.back == Back::ReportsJoined
            ? call(comer, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), session } })
            : joinByLink(comer, session, c.back == Back::LinkJoinWithTheFlag);
        EXPECT_FALSE(refused(again)) << qPrintable(again.value(QStringLiteral("msg")).toString());
        EXPECT_EQ(statusOf(session, comer.userId), QStringLiteral("IN"));
        EXPECT_FALSE(refused(call(comer, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), session } })));
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
    }
}

// Whoever leaves by themselves, or is taken out because the call server lost them, was removed
// by nobody: the link lets them in again.
TEST_F(CallMembershipTest, LeavingOrBeingLostIsNoRemoval)
{
    CallService::setHeartbeatPeriodMs(server, int(kPeriodMs));
    enum class Out { Leaves, RemovesItself, Lost };
    for (const Out out : { Out::Leaves, Out::RemovesItself, Out::Lost }) {
        SCOPED_TRACE(int(out));
        const auto hostLink = linkAs(host);
        const auto memberLink = linkAs(member);
        const QString session = callWithBothIn();
        switch (out) {
        case Out::Leaves:
            call(member, QStringLiteral("caas/action/successRemoveCall"), { { QStringLiteral("sessionid"), session } });
            break;
        case Out::RemovesItself:
            call(member, QStringLiteral("caas/action/removeCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid"), member.userId } });
            break;
        case Out::Lost:
            periodsPass(session, 4, false);
            break;
        }
        ASSERT_NE(statusOf(session, member.userId), QStringLiteral("IN"));
        const QVariantMap back = joinByLink(member, session);
        EXPECT_FALSE(refused(back)) << qPrintable(back.value(QStringLiteral("msg")).toString());
        EXPECT_EQ(statusOf(session, member.userId), QStringLiteral("IN"));
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
    }
}

// A session id is all a meeting link carries: it has to be as hard to guess as a key.
TEST_F(CallMembershipTest, SessionIdsAreUnguessable)
{
    QSet<QString> seen;
    for (int i = 0; i < 8; ++i) {
        const QString id = callWithBothIn();
        ASSERT_TRUE(id.startsWith(QLatin1String("cs"))) << qPrintable(id);
        const auto decoded = QByteArray::fromBase64Encoding(id.mid(2).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        ASSERT_TRUE(decoded) << qPrintable(id);
        EXPECT_GE(decoded.decoded.size(), 16) << qPrintable(id);
        EXPECT_FALSE(seen.contains(id));
        seen.insert(id);
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), id } });
    }
}

// Someone outside the call, a colleague or a guest, with a guessed id, the id of a call that is
// over, or the meeting link: without the link nothing of the call is learned or reached; with it
// the joiner is in at once and every member is told, the joiner's own other client as a member
// (no invitation naming herself).
TEST_F(CallMembershipTest, OnlyTheLinkLetsAnOutsiderJoinAndEveryMemberIsToldAtOnce)
{
    enum class Id { Guessed, Old, Link };
    enum class Who { Colleague, Guest, AccountOutsideTheDirectory };
    const struct {
        const char* name;
        Who who;
        Id id;
    } cases[] = {
        { "colleague, guessed id", Who::Colleague, Id::Guessed },
        { "colleague, old id", Who::Colleague, Id::Old },
        { "colleague, link", Who::Colleague, Id::Link },
        { "guest, guessed id", Who::Guest, Id::Guessed },
        { "guest, old id", Who::Guest, Id::Old },
        { "guest, link", Who::Guest, Id::Link },
        { "account outside the directory, link", Who::AccountOutsideTheDirectory, Id::Link },
    };
    Employee colleagueEntry;
    colleagueEntry.id = QStringLiteral("u1004");
    colleagueEntry.name = QStringLiteral("张静");
    server.company().employees.append(colleagueEntry);
    int guests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFrames();
        guests += c.who == Who::Guest ? 1 : 0;
        const Session joiner = c.who == Who::Guest ? server.createSession(QStringLiteral("guest-x%1").arg(guests), true, QStringLiteral("访客%1").arg(guests))
            : c.who == Who::Colleague                 ? server.createSession(QStringLiteral("u1004"))
                                                      : server.createSession(QStringLiteral("u1099"));
        // Whoever the directory does not hold is marked as an outsider, as a guest is.
        const bool outsider = c.who != Who::Colleague;
        const auto hostLink = linkAs(host);
        const auto memberLink = linkAs(member);
        const auto joinersOtherClient = linkAs(joiner);
        const QString old = callWithBothIn();
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), old } });
        const QString session = callWithBothIn();
        const QString tried = c.id == Id::Guessed ? QStringLiteral("cs1") : c.id == Id::Old ? old : session;

        const QVariantMap state = call(joiner, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), tried } });
        const QVariantMap joined = call(joiner, QStringLiteral("caas/action/addCall"),
            { { QStringLiteral("sessionid"), tried }, { QStringLiteral("userid[]"), joiner.userId }, { QStringLiteral("name[]"), QStringLiteral("李伟") },
                { QStringLiteral("num[]"), QStringLiteral("0") }, { QStringLiteral("initiativeJoin"), QStringLiteral("true") } });
        if (c.id != Id::Link) {
            EXPECT_TRUE(refused(state));
            EXPECT_FALSE(state.contains(QStringLiteral("resObj")));
            EXPECT_TRUE(refused(joined));
            EXPECT_TRUE(rowOf(host, session, joiner.userId).isEmpty());
            for (const QString& told : { host.userId, member.userId }) {
                EXPECT_TRUE(eventsTo(told, joiner.userId).isEmpty()) << qPrintable(told);
            }
            call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
            continue;
        }
        EXPECT_FALSE(refused(joined));
        // Already told when the joiner's request is answered.
        for (const QString& told : { host.userId, member.userId }) {
            const QList<QVariantMap> events = eventsTo(told, joiner.userId);
            ASSERT_EQ(actionsOf(events), QStringList { QStringLiteral("IN") }) << qPrintable(told);
            const QVariantMap callee = events.at(0).value(QStringLiteral("callee")).toMap();
            EXPECT_EQ(callee.value(QStringLiteral("guest")).toBool(), outsider);
            // A colleague carries the directory's name, an account outside it its own, a guest the
            // one its login was given, whatever the request claimed.
            const Employee* colleague = server.company().employee(joiner.userId);
            ASSERT_EQ(colleague == nullptr, outsider);
            const QString shown = c.who == Who::Guest ? joiner.name : colleague ? colleague->name : joiner.userId;
            EXPECT_EQ(callee.value(QStringLiteral("name")).toString(), shown);
        }
        EXPECT_FALSE(actionsOf(eventsTo(joiner.userId, joiner.userId)).contains(QStringLiteral("PREPAREIN")));
        for (const Session* reader : { &host, &member }) {
            const QVariantMap row = rowOf(*reader, session, joiner.userId);
            EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("IN"));
            EXPECT_EQ(row.value(QStringLiteral("guest")).toBool(), outsider);
        }
        // Joining again (the client's report after its media joined) tells nobody twice.
        server.clearFrames();
        call(joiner, QStringLiteral("caas/action/addCall"),
            { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), joiner.userId }, { QStringLiteral("initiativeJoin"), QStringLiteral("true") } });
        EXPECT_TRUE(eventsTo(host.userId, joiner.userId).isEmpty());
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
    }
}

// The id each member publishes under in the media room (the row's "num", which the others' tiles
// are matched by) is the call server's: a colleague's is the directory's, anyone else gets one no
// other member has, and no request, by invitation or by link, makes it another member's.
TEST_F(CallMembershipTest, EveryMembersMediaIdIsTheCallServersOwnAndNoOtherMembers)
{
    Employee listed;
    listed.id = QStringLiteral("u1006");
    listed.name = QStringLiteral("赵敏");
    listed.agoraId = 300006;
    server.company().employees.append(listed);
    Employee outsideTheCall;
    outsideTheCall.id = QStringLiteral("u1009");
    outsideTheCall.name = QStringLiteral("钱进");
    outsideTheCall.agoraId = 300009;
    server.company().employees.append(outsideTheCall);
    const auto hostLink = linkAs(host);
    const QString session = callWithBothIn();
    const QString hostId = rowOf(host, session, host.userId).value(QStringLiteral("num")).toString();
    const QString memberId = rowOf(host, session, member.userId).value(QStringLiteral("num")).toString();
    ASSERT_NE(hostId.toULongLong(), 0U);
    ASSERT_NE(memberId.toULongLong(), 0U);
    ASSERT_NE(hostId, memberId);

    enum class Way { InvitedByHost, ByLink };
    const struct {
        const char* name;
        QString userId;
        bool guest;
        Way way;
        QString proposed;
        QString expected; // empty: one the server picks, not any other member's
    } cases[] = {
        { "listed colleague invited under the host's id", QStringLiteral("u1006"), false, Way::InvitedByHost, hostId, QStringLiteral("300006") },
        { "unlisted colleague by link under the member's id", QStringLiteral("u1007"), false, Way::ByLink, memberId, QString() },
        { "unlisted colleague by link under a free id", QStringLiteral("u1008"), false, Way::ByLink, QStringLiteral("777"), QStringLiteral("777") },
        { "guest by link with no id", QStringLiteral("guest-n1"), true, Way::ByLink, QStringLiteral("0"), QString() },
        { "guest by link under the host's id", QStringLiteral("guest-n2"), true, Way::ByLink, hostId, QString() },
        { "guest by link under a colleague's id", QStringLiteral("guest-n3"), true, Way::ByLink, QStringLiteral("300009"), QString() },
        { "guest by link under a free id", QStringLiteral("guest-n4"), true, Way::ByLink, QStringLiteral("778"), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFrames();
        const Session joiner = server.createSession(c.userId, c.guest);
        const bool byLink = c.way == Way::ByLink;
        QList<QPair<QString, QString>> params { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), c.userId },
            { QStringLiteral("name[]"), QStringLiteral("来宾") }, { QStringLiteral("num[]"), c.proposed } };
        if (byLink) {
            params.append({ QStringLiteral("initiativeJoin"), QStringLiteral("true") });
        }
        ASSERT_FALSE(refused(call(byLink ? joiner : host, QStringLiteral("caas/action/addCall"), params)));
        const QString given = rowOf(member, session, c.userId).value(QStringLiteral("num")).toString();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(given, c.expected);
        }
        const quint64 value = given.toULongLong();
        EXPECT_GT(value, 0U) << qPrintable(given);
        EXPECT_LT(value, quint64(1) << 51) << qPrintable(given);
        EXPECT_NE(value, quint64(outsideTheCall.agoraId));
        // Told with the same id it is listed under.
        const QList<QVariantMap> told = eventsTo(host.userId, c.userId);
        ASSERT_FALSE(told.isEmpty());
        EXPECT_EQ(told.last().value(QStringLiteral("callee")).toMap().value(QStringLiteral("num")).toString(), given);
    }
    // Nobody's id is another's.
    const QVariantMap reply = call(host, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), session } });
    QSet<QString> ids;
    const QVariantList rows = reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList();
    for (const QVariant& row : rows) {
        ids.insert(row.toMap().value(QStringLiteral("num")).toString());
    }
    EXPECT_EQ(ids.size(), rows.size());

    // A guest who leaves and comes back by the link keeps the id.
    const Session guest = server.createSession(QStringLiteral("guest-n1"), true);
    const QString before = rowOf(host, session, guest.userId).value(QStringLiteral("num")).toString();
    call(guest, QStringLiteral("caas/action/successRemoveCall"), { { QStringLiteral("sessionid"), session } });
    ASSERT_EQ(rowOf(host, session, guest.userId).value(QStringLiteral("status")).toString(), QStringLiteral("OUT"));
    call(guest, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), guest.userId },
                                                         { QStringLiteral("num[]"), hostId }, { QStringLiteral("initiativeJoin"), QStringLiteral("true") } });
    EXPECT_EQ(rowOf(host, session, guest.userId).value(QStringLiteral("num")).toString(), before);
    EXPECT_EQ(rowOf(host, session, guest.userId).value(QStringLiteral("status")).toString(), QStringLiteral("IN"));
    call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
}

// Bringing people into a call needs a member's right: someone outside can neither add others nor
// report themselves in; an invitation by the host is seen by the members before the invited
// person can hold anything of the call, and rings the invited person alone.
TEST_F(CallMembershipTest, OnlyTheHostBringsOthersInAndTheMembersSeeWhoIsInvited)
{
    const Session outsider = server.createSession(QStringLiteral("u1004"));
    const Session invited = server.createSession(QStringLiteral("u1005"));
    const auto hostLink = linkAs(host);
    const auto memberLink = linkAs(member);
    const auto invitedLink = linkAs(invited);
    const QString session = callWithBothIn();
    const QList<QPair<QString, QString>> addInvited { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), invited.userId },
        { QStringLiteral("name[]"), QStringLiteral("x") }, { QStringLiteral("num[]"), QStringLiteral("1005") } };
    const struct {
        const char* name;
        const Session* as;
        QString path;
        QList<QPair<QString, QString>> params;
    } refusals[] = {
        { "outsider invites", &outsider, QStringLiteral("caas/action/addCall"), addInvited },
        { "outsider invites, claiming to join", &outsider, QStringLiteral("caas/action/addCall"),
            addInvited + QList<QPair<QString, QString>> { { QStringLiteral("initiativeJoin"), QStringLiteral("true") } } },
        { "member invites", &member, QStringLiteral("caas/action/addCall"), addInvited },
        { "outsider reports itself in", &outsider, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), session } } },
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(refused(call(*r.as, r.path, r.params)));
        EXPECT_TRUE(rowOf(host, session, invited.userId).isEmpty());
        EXPECT_TRUE(rowOf(host, session, outsider.userId).isEmpty());
    }
    EXPECT_TRUE(eventsTo(invited.userId, invited.userId).isEmpty());

    server.clearFrames();
    ASSERT_FALSE(refused(call(host, QStringLiteral("caas/action/addCall"), addInvited)));
    EXPECT_EQ(actionsOf(eventsTo(invited.userId, invited.userId)), QStringList { QStringLiteral("PREPAREIN") });
    const QList<QVariantMap> toMember = eventsTo(member.userId, invited.userId);
    ASSERT_EQ(actionsOf(toMember), QStringList { QStringLiteral("RINGING") });
    EXPECT_EQ(toMember.at(0).value(QStringLiteral("callee")).toMap().value(QStringLiteral("status")).toString(), QStringLiteral("PREPAREIN"));
    // The members heard of it before the invitation went out.
    qint64 toldAt = -1;
    qint64 invitedAt = -1;
    for (const FrameRecord& frame : server.frames()) {
        const QString to = server.linkLoginUserId(frame.connectionId);
        if (frame.direction == FrameDirection::ToClient && to == member.userId && toldAt < 0) {
            toldAt = frame.sequence;
        }
        if (frame.direction == FrameDirection::ToClient && to == invited.userId && invitedAt < 0) {
            invitedAt = frame.sequence;
        }
    }
    EXPECT_LT(toldAt, invitedAt);
    call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
}


// Someone the host removed and calls again is the person they were. The host's list calls
// again as for a telephone (number type "PSTN"); the call is in-app all the same, rung on the
// client ("MAC"). A guest called again stays a guest under its login's name, for whom no demo
// person answers; back by the link under a new login from its device, it takes the place of
// that call: one row, carrying the same "person" as its first login's. Another guest on the
// same computer stays someone else.
TEST_F(CallMembershipTest, SomeoneCalledAgainAfterARemovalIsThePersonTheyWere)
{
    const auto hostLink = linkAs(host);
    const auto memberLink = linkAs(member);
    const QString session = callWithBothIn();
    const Session guest = guestLogin(QStringLiteral("dev-back"));
    ASSERT_FALSE(refused(joinByLink(guest, session)));
    const QVariantMap first = rowOf(host, session, guest.userId);
    const QString person = first.value(QStringLiteral("person")).toString();
    const QString guestName = first.value(QStringLiteral("name")).toString();
    EXPECT_FALSE(person.isEmpty());
    EXPECT_TRUE(first.value(QStringLiteral("guest")).toBool());
    // Another guest on the same computer (whose device code is the machine's) is someone else.
    const Session neighbour = guestLogin(QStringLiteral("dev-back"));
    ASSERT_FALSE(refused(joinByLink(neighbour, session)));
    const QString neighbourPerson = rowOf(host, session, neighbour.userId).value(QStringLiteral("person")).toString();
    EXPECT_NE(neighbourPerson, person);
    for (const QString& removed : { member.userId, guest.userId }) {
        ASSERT_FALSE(refused(call(host, QStringLiteral("caas/action/removeCall"),
            { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid"), removed } })));
    }

    // Called again in one go with someone logged in nowhere, for whom a demo person answers.
    CallService::setDemoAnswers(server, true, 50);
    server.clearFrames();
    ASSERT_FALSE(refused(call(host, QStringLiteral("caas/action/addCall"),
        { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), member.userId }, { QStringLiteral("name[]"), QStringLiteral("李伟") },
            { QStringLiteral("num[]"), QStringLiteral("+8613900000003") }, { QStringLiteral("userid[]"), guest.userId },
            { QStringLiteral("name[]"), QStringLiteral("总经理") }, { QStringLiteral("num[]"), QStringLiteral("+86") + guest.userId },
            { QStringLiteral("userid[]"), QStringLiteral("u1004") }, { QStringLiteral("name[]"), QStringLiteral("赵六") },
            { QStringLiteral("num[]"), QStringLiteral("+8613900000004") }, { QStringLiteral("numType"), QStringLiteral("PSTN") } })));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(session, QStringLiteral("u1004")), QStringLiteral("IN"), corvanel::test::kPatienceMs);
    const QVariantMap called = rowOf(host, session, guest.userId);
    EXPECT_EQ(called.value(QStringLiteral("status")).toString(), QStringLiteral("PREPAREIN")) << "a demo person answered for the guest";
    EXPECT_TRUE(called.value(QStringLiteral("guest")).toBool());
    EXPECT_EQ(called.value(QStringLiteral("name")).toString(), guestName);
    EXPECT_EQ(called.value(QStringLiteral("person")).toString(), person);
    for (const QString& userId : { member.userId, guest.userId, QStringLiteral("u1004") }) {
        SCOPED_TRACE(userId.toStdString());
        EXPECT_EQ(rowOf(host, session, userId).value(QStringLiteral("numType")).toString(), QStringLiteral("MAC"));
        const QList<QVariantMap> told = eventsTo(host.userId, userId);
        ASSERT_FALSE(told.isEmpty());
        const QVariantMap callee = told.first().value(QStringLiteral("callee")).toMap();
        EXPECT_EQ(callee.value(QStringLiteral("numType")).toString(), QStringLiteral("MAC"));
        EXPECT_EQ(callee.value(QStringLiteral("guest")).toBool(), userId == guest.userId);
        EXPECT_EQ(callee.value(QStringLiteral("person")).toString(), userId == guest.userId ? person : QString());
    }

    // The guest's client logged it out with its removal; it comes back by the link.
    call(guest, QStringLiteral("vclient/account/guestLogout"), {});
    const Session back = guestLogin(QStringLiteral("dev-back"));
    ASSERT_NE(back.userId, guest.userId);
    ASSERT_FALSE(refused(joinByLink(back, session)));
    ASSERT_FALSE(refused(call(member, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), session } })));
    const QVariantMap state = call(host, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), session } });
    QStringList rows;
    for (const QVariant& row : state.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
        const QVariantMap r = row.toMap();
        rows << QStringLiteral("%1 %2 %3").arg(r.value(QStringLiteral("userid")).toString(), r.value(QStringLiteral("status")).toString(),
                    r.value(QStringLiteral("person")).toString());
    }
    rows.sort();
    QStringList expected { QStringLiteral("%1 IN ").arg(host.userId), QStringLiteral("%1 IN ").arg(member.userId), QStringLiteral("u1004 IN "),
        QStringLiteral("%1 IN %2").arg(back.userId, person), QStringLiteral("%1 IN %2").arg(neighbour.userId, neighbourPerson) };
    expected.sort();
    EXPECT_EQ(rows, expected);
    const QVariantMap returned = rowOf(host, session, back.userId);
    EXPECT_TRUE(returned.value(QStringLiteral("guest")).toBool());
    EXPECT_EQ(returned.value(QStringLiteral("name")).toString(), back.name);
    const QList<QVariantMap> toldOfReturn = eventsTo(member.userId, back.userId);
    ASSERT_FALSE(toldOfReturn.isEmpty());
    EXPECT_EQ(toldOfReturn.first().value(QStringLiteral("callee")).toMap().value(QStringLiteral("person")).toString(), person);
    call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
}

} // namespace


// Whatever names a host's request gives itself and the people it calls or invites, every member
// sees each colleague under the directory's name: nobody is shown under another's.
TEST_F(CallMembershipTest, ColleaguesAreShownUnderTheDirectorysNamesWhateverTheHostClaims)
{
    for (const auto& [id, name] : { std::pair { QStringLiteral("u1002"), QStringLiteral("王芳") }, std::pair { QStringLiteral("u1003"), QStringLiteral("李伟") },
             std::pair { QStringLiteral("u1005"), QStringLiteral("周敏") } }) {
        if (!server.company().employee(id)) {
            Employee entry;
            entry.id = id;
            entry.name = name;
            server.company().employees.append(entry);
        }
    }
    const QVariantMap started = call(host, QStringLiteral("caas/action/startCall"),
        { { QStringLiteral("callType"), QStringLiteral("102") }, { QStringLiteral("channelid"), QStringLiteral("CH2") },
            { QStringLiteral("callerName"), QStringLiteral("总经理") }, { QStringLiteral("calleds[]"), QStringLiteral("u1003") },
            { QStringLiteral("calledNames[]"), QStringLiteral("总经理") }, { QStringLiteral("calledNums[]"), QStringLiteral("1003") } });
    const QString id = started.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("conferenceinfo")).toMap().value(QStringLiteral("sessionid")).toString();
    ASSERT_FALSE(id.isEmpty());
    call(host, QStringLiteral("caas/action/addCall"),
        { { QStringLiteral("sessionid"), id }, { QStringLiteral("userid[]"), QStringLiteral("u1005") }, { QStringLiteral("name[]"), QStringLiteral("总经理") },
            { QStringLiteral("num[]"), QStringLiteral("1005") } });

    const QVariantMap state = call(member, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), id } });
    QMap<QString, QString> shown;
    for (const QVariant& row : state.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
        shown.insert(row.toMap().value(QStringLiteral("userid")).toString(), row.toMap().value(QStringLiteral("name")).toString());
    }
    for (const QString& userId : { QStringLiteral("u1002"), QStringLiteral("u1003"), QStringLiteral("u1005") }) {
        SCOPED_TRACE(userId.toStdString());
        ASSERT_TRUE(shown.contains(userId));
        const Employee* employee = server.company().employee(userId);
        ASSERT_TRUE(employee);
        EXPECT_EQ(shown.value(userId), employee->name);
    }
}
