// What a guest session may do: no password and no link are needed to get one, so it may take
// part in the call whose link it holds and nothing else, over HTTP and on the message link.

#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/CallService.h>
#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;
using corvanel::test::kPatienceMs;
using corvanel::test::staysFalse;
using corvanel::test::waitUntil;

namespace {

const QString kHost = QStringLiteral("u1002");
const QString kColleague = QStringLiteral("u1003");

class GuestLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.seedDemo();
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        host = server.createSession(kHost);
        colleague = server.createSession(kColleague);
        CallService::setLinkGraceMs(server, kGraceMs);
    }

    // A request as the client sends one: the token among the parameters (GET query or POST
    // form), or in the "token" header.
    enum class Via { Query, Form, Header };
    HttpResult request(const QString& token, const QString& path, QList<QPair<QString, QString>> params = {}, Via via = Via::Query)
    {
        QUrlQuery query;
        if (via != Via::Header && !token.isEmpty()) {
            query.addQueryItem(QStringLiteral("token"), token);
        }
        for (const auto& [key, value] : params) {
            query.addQueryItem(key, value);
        }
        QUrl url = server.baseUrl().resolved(QUrl(path));
        if (via == Via::Form) {
            return postForm(nam, url, query);
        }
        url.setQuery(query);
        QNetworkRequest request(url);
        if (via == Via::Header) {
            request.setRawHeader("token", token.toUtf8());
        }
        std::unique_ptr<QNetworkReply> reply(nam.get(request));
        return waitFor(*reply);
    }
    QVariantMap call(const Session& as, const QString& path, QList<QPair<QString, QString>> params = {})
    {
        return request(as.token, path, std::move(params)).json;
    }
    static bool refused(const QVariantMap& reply) { return reply.value(QStringLiteral("result"), 1).toInt() != 0; }

    // A guest as the client gets one: the login route, no password.
    Session guestLogin()
    {
        const QVariantMap reply = request({}, QStringLiteral("vclient/account/guestLogin"),
            { { QStringLiteral("deviceCode"), QStringLiteral("dev-guest") }, { QStringLiteral("clientOSName"), QStringLiteral("IOS") } }, Via::Form)
                                      .json;
        const QString token = reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("param")).toMap().value(QStringLiteral("token")).toString();
        const auto session = server.sessionForToken(token);
        EXPECT_TRUE(session && session->guest);
        EXPECT_EQ(reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("name")).toString(), session ? session->name : QString());
        return session.value_or(Session {});
    }

    // u1002's video call ringing u1003.
    QString startCall(const Session& as, const QString& callerName = QStringLiteral("王芳"))
    {
        const QVariantMap reply = call(as, QStringLiteral("caas/action/startCall"),
            { { QStringLiteral("callType"), QStringLiteral("102") }, { QStringLiteral("channelid"), QStringLiteral("CH-G") },
                { QStringLiteral("callerName"), callerName }, { QStringLiteral("calleds[]"), kColleague },
                { QStringLiteral("calledNames[]"), QStringLiteral("李伟") }, { QStringLiteral("calledNums[]"), QStringLiteral("1003") } });
        return reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("conferenceinfo")).toMap().value(QStringLiteral("sessionid")).toString();
    }

    QVariantMap rowOf(const QString& sessionId, const QString& userId)
    {
        const QVariantMap reply = call(host, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), sessionId } });
        for (const QVariant& row : reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
            if (row.toMap().value(QStringLiteral("userid")).toString() == userId) {
                return row.toMap();
            }
        }
        return {};
    }

    // A message-link connection logged in with the session; its server-side id in `id`.
    std::unique_ptr<QTcpSocket> linkAs(const Session& as, int* id = nullptr)
    {
        const QList<int> before = server.connectionIds();
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.tcpPort());
        EXPECT_TRUE(socket->waitForConnected(kPatienceMs));
        socket->write(framed(QStringLiteral("DEVICELOGIN{\"tokenSn\":\"%1\"}").arg(as.tokenSN).toUtf8()));
        int found = 0;
        EXPECT_TRUE(waitUntil([&] {
            for (int connection : server.connectionIds()) {
                if (!before.contains(connection) && server.linkSessionToken(connection) == as.token) {
                    found = connection;
                }
            }
            return found != 0;
        }));
        if (id) {
            *id = found;
        }
        return socket;
    }

    // The call events ("ext") the server sent on the connection.
    QList<QVariantMap> callEventsOn(int connection)
    {
        QList<QVariantMap> events;
        for (const FrameRecord& frame : server.frames(FrameDirection::ToClient, QStringLiteral("PORTAL2APP"))) {
            if (frame.connectionId == connection && frame.json.value(QStringLiteral("modle")).toString() == QLatin1String("CAS")) {
                events.append(QJsonDocument::fromJson(frame.json.value(QStringLiteral("ext")).toString().toUtf8()).object().toVariantMap());
            }
        }
        return events;
    }

    static constexpr int kGraceMs = 300;
    TestServer server;
    QNetworkAccessManager nam;
    Session host;
    Session colleague;
};

// Every route the server has, asked with a guest's token in each way a token travels: only
// what joining a call by its link needs answers; everything else is refused before it does
// anything. A route added later is covered without touching this test.
TEST_F(GuestLimitsTest, AGuestsTokenOpensOnlyWhatJoiningByTheLinkNeeds)
{
    const QSet<QString> joiningNeeds {
        QStringLiteral("out/interface/getAllServiceAddressList"),
        QStringLiteral("caas/search/callState"),
        QStringLiteral("caas/action/addCall"),
        QStringLiteral("caas/action/successAddCall"),
        QStringLiteral("caas/action/heartBeat"),
        QStringLiteral("caas/action/muteCall"),
        QStringLiteral("caas/action/successRemoveCall"),
    };
    const QSet<QString> loggingOut { QStringLiteral("vclient/account/guestLogout"), QStringLiteral("vclient/account/logout") };
    const Session guest = guestLogin();
    ASSERT_FALSE(guest.token.isEmpty());
    EXPECT_TRUE(guest.name.startsWith(QStringLiteral("访客"))) << guest.name.toStdString();
    const QStringList paths = server.registeredPaths();
    ASSERT_GT(paths.size(), 100) << "the routes are the server's own, not a list of this test";
    for (const QString& path : paths) {
        if (loggingOut.contains(path)) {
            continue; // ends the guest's session: below
        }
        // A prefix route answers whatever follows it.
        const QString asked = path.endsWith(QLatin1Char('/')) ? path + QStringLiteral("x") : path;
        for (const Via via : { Via::Query, Via::Form, Via::Header }) {
            SCOPED_TRACE(asked.toStdString() + (via == Via::Query ? " (query)" : via == Via::Form ? " (form)" : " (header)"));
            const HttpResult reply = request(guest.token, asked, {}, via);
            if (joiningNeeds.contains(path)) {
                EXPECT_NE(reply.status, 403);
            } else {
                EXPECT_EQ(reply.status, 403);
                EXPECT_FALSE(reply.json.contains(QStringLiteral("resObj")));
                EXPECT_FALSE(reply.json.contains(QStringLiteral("resObjs")));
            }
        }
    }

    // What the guest's token did until now was done to nobody: the colleague's link heard no
    // call and no message, though the guest asked for both with everything they need.
    int colleagueLink = 0;
    const auto colleagueSocket = linkAs(colleague, &colleagueLink);
    const QList<QPair<QString, QString>> ringing { { QStringLiteral("callType"), QStringLiteral("102") },
        { QStringLiteral("callerName"), QStringLiteral("李伟") }, { QStringLiteral("calleds[]"), kColleague },
        { QStringLiteral("calledNames[]"), QStringLiteral("李伟") }, { QStringLiteral("calledNums[]"), QStringLiteral("1003") } };
    EXPECT_EQ(request(guest.token, QStringLiteral("caas/action/startCall"), ringing).status, 403);
    const HttpResult presence = request(guest.token, QStringLiteral("vclient/contacts/getUserOnlineInfo"));
    EXPECT_EQ(presence.status, 403);
    EXPECT_FALSE(presence.body.contains(kColleague.toUtf8()));
    EXPECT_TRUE(staysFalse([&] { return !callEventsOn(colleagueLink).isEmpty(); }, 200));

    // The call its link names: the guest reads it, joins under the name it was given (not the
    // one it claims), beats, mutes itself, and leaves; it invites or mutes nobody else.
    const QString sessionId = startCall(host);
    call(host, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } });
    EXPECT_FALSE(refused(call(guest, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), sessionId } })));
    EXPECT_FALSE(refused(call(guest, QStringLiteral("caas/action/addCall"),
        { { QStringLiteral("sessionid"), sessionId }, { QStringLiteral("userid[]"), guest.userId }, { QStringLiteral("name[]"), QStringLiteral("李伟") } })));
    const QVariantMap row = rowOf(sessionId, guest.userId);
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("IN"));
    EXPECT_EQ(row.value(QStringLiteral("name")).toString(), guest.name);
    EXPECT_TRUE(row.value(QStringLiteral("guest")).toBool());
    EXPECT_FALSE(refused(call(guest, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), sessionId } })));
    EXPECT_FALSE(refused(call(guest, QStringLiteral("caas/action/muteCall"),
        { { QStringLiteral("sessionid"), sessionId }, { QStringLiteral("userid"), guest.userId }, { QStringLiteral("muteType"), QStringLiteral("1") } })));
    EXPECT_EQ(rowOf(sessionId, guest.userId).value(QStringLiteral("status")).toString(), QStringLiteral("MUTE"));
    EXPECT_TRUE(refused(call(guest, QStringLiteral("caas/action/muteCall"),
        { { QStringLiteral("sessionid"), sessionId }, { QStringLiteral("userid"), kHost }, { QStringLiteral("muteType"), QStringLiteral("1") } })));
    EXPECT_EQ(rowOf(sessionId, kHost).value(QStringLiteral("status")).toString(), QStringLiteral("IN"));
    EXPECT_TRUE(refused(call(guest, QStringLiteral("caas/action/addCall"),
        { { QStringLiteral("sessionid"), sessionId }, { QStringLiteral("userid[]"), QStringLiteral("u1004") } })));
    EXPECT_TRUE(rowOf(sessionId, QStringLiteral("u1004")).isEmpty());
    EXPECT_FALSE(refused(call(guest, QStringLiteral("caas/action/successRemoveCall"), { { QStringLiteral("sessionid"), sessionId } })));
    EXPECT_EQ(rowOf(sessionId, guest.userId).value(QStringLiteral("status")).toString(), QStringLiteral("OUT"));

    for (const QString& path : loggingOut) {
        SCOPED_TRACE(path.toStdString());
        const Session again = guestLogin();
        EXPECT_EQ(request(again.token, path).status, 200);
        EXPECT_FALSE(server.sessionForToken(again.token).has_value());
    }
}

// The company's whole directory is for colleagues: not for anyone without a session, nor for
// a guest, whichever way the token comes.
TEST_F(GuestLimitsTest, TheDirectoryArchiveIsServedToAColleaguesSessionOnly)
{
    const QString path = server.company().contacts.archivePath;
    const Session guest = guestLogin();
    const struct {
        const char* name;
        QString token;
        Via via;
        int status;
    } cases[] = {
        { "no token", QString(), Via::Query, 401 },
        { "unknown token", QStringLiteral("0123456789abcdef"), Via::Header, 401 },
        { "guest, header", guest.token, Via::Header, 403 },
        { "guest, query", guest.token, Via::Query, 403 },
        { "colleague, header", colleague.token, Via::Header, 200 },
        { "colleague, query", colleague.token, Via::Query, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult reply = request(c.token, path, {}, c.via);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.startsWith("PK"), c.status == 200);
    }
}

// On the message link a guest sends the link's own frames and nothing else, and hears only the
// link's own frames and the events of its call, whatever the server would push to it.
TEST_F(GuestLimitsTest, AGuestsLinkCarriesOnlyTheLinkAndItsCall)
{
    const Session guest = guestLogin();
    int guestLink = 0;
    int colleagueLink = 0;
    const auto guestSocket = linkAs(guest, &guestLink);
    const auto colleagueSocket = linkAs(colleague, &colleagueLink);
    ASSERT_EQ(server.linkLoginUserId(guestLink), guest.userId);

    // What a colleague's link may send: a text to a colleague, a read receipt, the same text in
    // split pieces.
    const QByteArray chat = "APP2PORTAL"
        + QJsonDocument(QJsonObject { { "operateType", "SENDMSG" }, { "contentType", "TEXT" }, { "markId", "g1" },
                            { "receiver", kColleague }, { "msgType", 10 }, { "content", "你好" } })
              .toJson(QJsonDocument::Compact);
    const QByteArray read = "APP2PORTAL"
        + QJsonDocument(QJsonObject { { "operateType", "READMSG" }, { "userMsgId", 1 }, { "msgType", 10 }, { "sessionId", "x" } })
              .toJson(QJsonDocument::Compact);
    const QByteArray split = "SPLITMSGPACKET"
        + QJsonDocument(QJsonObject { { "uuid", "s1" }, { "size", 1 }, { "order", 0 }, { "body", QString::fromLatin1(chat.toBase64()) } })
              .toJson(QJsonDocument::Compact);
    for (const QByteArray& frame : { chat, read, split }) {
        guestSocket->write(framed(frame));
    }
    // The link's own frames still work, after the refused ones.
    guestSocket->write(framed("HEARTBEAT{}"));
    ASSERT_TRUE(waitUntil([&] { return !server.frames(FrameDirection::ToClient, QStringLiteral("HEARTBEAT")).isEmpty(); }));
    EXPECT_TRUE(ChatService::received(server).isEmpty());
    EXPECT_TRUE(staysFalse([&] {
        for (const FrameRecord& frame : server.frames(FrameDirection::ToClient)) {
            if (frame.connectionId == colleagueLink) {
                return true;
            }
        }
        return false;
    }, 200));

    // What the server would push to the guest: only its call's events get through, packed or not.
    const QString sessionId = startCall(host);
    call(host, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } });
    call(guest, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), sessionId }, { QStringLiteral("userid[]"), guest.userId } });
    ASSERT_TRUE(waitUntil([&] { return !callEventsOn(guestLink).isEmpty(); }));
    const QVariantMap joined = callEventsOn(guestLink).last();
    EXPECT_EQ(joined.value(QStringLiteral("action")).toString(), QStringLiteral("IN"));
    EXPECT_EQ(joined.value(QStringLiteral("callee")).toMap().value(QStringLiteral("name")).toString(), guest.name);
    const QVariantMap event { { QStringLiteral("action"), QStringLiteral("IN") }, { QStringLiteral("sessionid"), sessionId } };
    const struct {
        const char* name;
        std::function<int()> push;
        bool reaches;
    } pushes[] = {
        { "a chat text", [&] { return ChatService::deliverText(server, kHost, guest.userId, QStringLiteral("你好")) != 0 ? 1 : 0; }, false },
        { "presence", [&] { return ChatService::pushPresence(server, guest.userId, { { kHost, 2 } }); }, false },
        { "directory changed", [&] { return ChatService::pushDirectoryChanged(server, guest.userId, QStringLiteral("DEPT")); }, false },
        { "a call event", [&] { return ChatService::pushCallEvent(server, guest.userId, event); }, true },
    };
    for (const bool packed : { false, true }) {
        TestServer::LinkPacking packing;
        if (packed) {
            packing.gzip = true;
            packing.splitAbove = 64;
        }
        server.setLinkPacking(packing);
        for (const auto& p : pushes) {
            SCOPED_TRACE(std::string(p.name) + (packed ? " (packed)" : ""));
            EXPECT_EQ(p.push(), p.reaches ? 1 : 0);
        }
    }
    int heard = 0;
    FrameReader reader(*guestSocket);
    while (!reader.nothingWithin(200)) {
        const auto frame = reader.next();
        ASSERT_TRUE(frame);
        EXPECT_FALSE(frame->contains("USERSTATEUPDATE") || frame->contains("你好")) << frame->toStdString();
        ++heard;
    }
    EXPECT_GT(heard, 0);
}

// A mute changes the state of a member in the call; an invitee who has not answered (ringing),
// refused or left is not brought in by it, by itself or by the host.
TEST_F(GuestLimitsTest, OnlyAMemberInTheCallHasAMuteState)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> bringTo;
        QString status;
    } cases[] = {
        { "ringing", [](const QString&) {}, QStringLiteral("PREPAREIN") },
        { "refused", [&](const QString& id) { call(colleague, QStringLiteral("caas/action/rejectCall"), { { QStringLiteral("sessionid"), id } }); },
            QStringLiteral("REJECT") },
        { "out",
            [&](const QString& id) {
                call(colleague, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), id } });
                call(colleague, QStringLiteral("caas/action/successRemoveCall"), { { QStringLiteral("sessionid"), id } });
            },
            QStringLiteral("OUT") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sessionId = startCall(host);
        call(host, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } });
        c.bringTo(sessionId);
        ASSERT_EQ(rowOf(sessionId, kColleague).value(QStringLiteral("status")).toString(), c.status);
        for (const Session* by : { &colleague, &host }) {
            for (const char* muteType : { "0", "1" }) {
                const QVariantMap reply = call(*by, QStringLiteral("caas/action/muteCall"),
                    { { QStringLiteral("sessionid"), sessionId }, { QStringLiteral("userid"), kColleague }, { QStringLiteral("muteType"), QString::fromLatin1(muteType) } });
                EXPECT_TRUE(refused(reply));
                EXPECT_EQ(reply.value(QStringLiteral("msg")).toString(), QStringLiteral("504"));
                EXPECT_EQ(rowOf(sessionId, kColleague).value(QStringLiteral("status")).toString(), c.status);
            }
        }
        // No media key came with it either.
        EXPECT_TRUE(CallService::mediaKeyOf(server, QStringLiteral("CH-G"), kColleague).isEmpty());
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), sessionId } });
    }
    // In the call, the member mutes and unmutes.
    const QString sessionId = startCall(host);
    call(colleague, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } });
    for (const auto& [muteType, status] : { std::pair { "1", "MUTE" }, std::pair { "0", "IN" } }) {
        EXPECT_FALSE(refused(call(colleague, QStringLiteral("caas/action/muteCall"),
            { { QStringLiteral("sessionid"), sessionId }, { QStringLiteral("userid"), kColleague }, { QStringLiteral("muteType"), QString::fromLatin1(muteType) } })));
        EXPECT_EQ(rowOf(sessionId, kColleague).value(QStringLiteral("status")).toString(), QString::fromLatin1(status));
    }
}

// The member takes part from one device while the account is logged in on another too: the
// link of the device in the call going away takes the member out after the link's grace, and
// the call server says it lost the member; the other device's link neither holds the member in
// nor, going away, takes it out.
TEST_F(GuestLimitsTest, TheLinksGraceBelongsToTheDeviceInTheCall)
{
    enum class Goes { TheOtherDevice, TheDeviceInTheCall, TheDeviceInTheCallComingBack };
    const struct {
        const char* name;
        Goes goes;
    } cases[] = {
        { "the other device's link goes", Goes::TheOtherDevice },
        { "the link of the device in the call goes", Goes::TheDeviceInTheCall },
        { "the link of the device in the call comes back within the grace", Goes::TheDeviceInTheCallComingBack },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Session inTheCall = server.createSession(kColleague);
        const Session other = server.createSession(kColleague);
        int hostLink = 0;
        const auto hostSocket = linkAs(host, &hostLink);
        auto callSocket = linkAs(inTheCall);
        auto otherSocket = linkAs(other);
        const QString sessionId = startCall(host);
        call(host, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } });
        call(inTheCall, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } });
        ASSERT_EQ(rowOf(sessionId, kColleague).value(QStringLiteral("status")).toString(), QStringLiteral("IN"));
        QElapsedTimer clock;
        clock.start();
        switch (c.goes) {
        case Goes::TheOtherDevice:
            otherSocket->abort();
            break;
        case Goes::TheDeviceInTheCall:
            callSocket->abort();
            break;
        case Goes::TheDeviceInTheCallComingBack:
            callSocket->abort();
            callSocket = linkAs(inTheCall);
            break;
        }
        if (c.goes == Goes::TheDeviceInTheCall) {
            QTRY_COMPARE_WITH_TIMEOUT(rowOf(sessionId, kColleague).value(QStringLiteral("status")).toString(), QStringLiteral("OUT"), kPatienceMs);
            EXPECT_GE(clock.elapsed(), kGraceMs - 50);
            // Lost, not removed: said in the row and in the event.
            EXPECT_EQ(rowOf(sessionId, kColleague).value(QStringLiteral("reason")).toString(), QStringLiteral("LOST"));
            const QList<QVariantMap> events = callEventsOn(hostLink);
            ASSERT_FALSE(events.isEmpty());
            EXPECT_EQ(events.last().value(QStringLiteral("action")).toString(), QStringLiteral("OUT"));
            EXPECT_EQ(events.last().value(QStringLiteral("reason")).toString(), QStringLiteral("LOST"));
        } else {
            EXPECT_TRUE(staysFalse([&] { return rowOf(sessionId, kColleague).value(QStringLiteral("status")).toString() != QLatin1String("IN"); }, kGraceMs * 4));
        }
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), sessionId } });
    }
}

// A colleague taken out of a call: the call server tells the one it lost from the one someone
// removed, in the event, the member's row and the answer to its next heartbeat; an older client
// reading only the code still learns it is out.
TEST_F(GuestLimitsTest, ARemovedMemberIsToldApartFromALostOne)
{
    enum class Out { RemovedByTheHost, HeartbeatsStopped };
    // Time passes on the heartbeat clock alone, so the host's beats are never late however
    // slow the machine is.
    constexpr qint64 kPeriodMs = 30000;
    CallService::setHeartbeatPeriodMs(server, int(kPeriodMs));
    for (const Out out : { Out::RemovedByTheHost, Out::HeartbeatsStopped }) {
        SCOPED_TRACE(out == Out::RemovedByTheHost ? "removed" : "lost");
        int hostLink = 0;
        const auto hostSocket = linkAs(host, &hostLink);
        server.clearFrames();
        const QString sessionId = startCall(host);
        for (const Session* who : { &host, &colleague }) {
            call(*who, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } });
        }
        if (out == Out::RemovedByTheHost) {
            call(host, QStringLiteral("caas/action/removeCall"), { { QStringLiteral("sessionid"), sessionId }, { QStringLiteral("userid"), kColleague } });
        }
        // The host beats on through four periods; the colleague no more.
        for (int period = 0; period < 4; ++period) {
            CallService::advanceHeartbeatClock(server, kPeriodMs);
            call(host, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), sessionId } });
            CallService::checkHeartbeats(server);
        }
        ASSERT_NE(rowOf(sessionId, kColleague).value(QStringLiteral("status")).toString(), QStringLiteral("IN"));
        EXPECT_EQ(rowOf(sessionId, kHost).value(QStringLiteral("status")).toString(), QStringLiteral("IN"));
        const QVariantMap beat = call(colleague, QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), sessionId } });
        EXPECT_EQ(beat.value(QStringLiteral("msg")).toString(), QStringLiteral("504"));
        const QString reason = out == Out::HeartbeatsStopped ? QStringLiteral("LOST") : QString();
        EXPECT_EQ(beat.value(QStringLiteral("reason")).toString(), reason);
        EXPECT_EQ(rowOf(sessionId, kColleague).value(QStringLiteral("reason")).toString(), reason);
        QVariantMap told;
        for (const QVariantMap& e : callEventsOn(hostLink)) {
            if (e.value(QStringLiteral("callee")).toMap().value(QStringLiteral("userid")).toString() == kColleague
                && e.value(QStringLiteral("action")).toString() == QLatin1String("OUT")) {
                told = e;
            }
        }
        ASSERT_FALSE(told.isEmpty());
        EXPECT_EQ(told.value(QStringLiteral("reason")).toString(), reason);
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), sessionId } });
    }
}

// A host the directory does not hold claims a colleague's name: every member sees its account,
// marked as an outsider, as a guest is.
TEST_F(GuestLimitsTest, AHostOutsideTheDirectoryIsShownMarkedUnderItsAccount)
{
    const Session outsider = server.createSession(QStringLiteral("u1099"));
    const QString sessionId = startCall(outsider, QStringLiteral("李伟"));
    const QVariantMap row = rowOf(sessionId, QStringLiteral("u1099"));
    EXPECT_EQ(row.value(QStringLiteral("name")).toString(), QStringLiteral("u1099"));
    EXPECT_TRUE(row.value(QStringLiteral("guest")).toBool());
    EXPECT_EQ(CallService::linkFacts(server, sessionId)->hostName, QStringLiteral("u1099"));
}

} // namespace
