// Who can reach a call's media: the local call server keeps the rooms and tokens of a real
// Janus, members join with the key it hands them, and people outside the call, holding all a
// client holds, try what a curl user would.

#include "JanusServer.h"
#include "../testserver/TestClient.h"

#include <media/JanusClient.h>
#include <media/JanusRooms.h>
#include <media/MediaRoom.h>
#include <media/RoomPicture.h>
#include <media/WebRtcPeer.h>
#include <testserver/CallService.h>
#include <testserver/ChatService.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <thread>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>

using corvanel::test::JanusServer;
using corvanel::test::waitUntil;
using corvanel::testserver::CallService;
using corvanel::testserver::TestServer;

namespace {

constexpr int kWaitMs = 30000;
const QString kHost = QStringLiteral("u1002");
const QString kMember = QStringLiteral("u1003");
const QString kOutsider = QStringLiteral("u1004");
const QString kOutsidersPeer = QStringLiteral("u1005");

// Media ids as the people's "num" (their media user ids).
quint64 uidOf(const QString& userId)
{
    return userId.mid(1).toULongLong();
}

// A raw session on the media server, as curl would drive it: one request at a time.
class RawJanus {
public:
    RawJanus(const QUrl& url, const QString& token)
        : m_client(url, QString())
    {
        m_client.setToken(token);
        m_client.setRequestTimeout(10000);
    }

    // The error of creating the session and attaching to the VideoRoom, or empty.
    QString open()
    {
        QString error;
        bool done = false;
        m_client.createSession([&](bool ok, const QString& e) {
            if (!ok) {
                error = e;
                done = true;
                return;
            }
            m_client.attach([&](bool ok, qint64 handle, const QString& e) {
                m_handle = handle;
                error = ok ? QString() : e;
                done = true;
            });
        });
        waitUntil([&] { return done; }, kWaitMs);
        return done ? error : QStringLiteral("no answer");
    }

    // The VideoRoom's answer to one request: (ok, plugin data or error text).
    std::pair<bool, QString> ask(const QJsonObject& body)
    {
        bool done = false;
        std::pair<bool, QString> result;
        m_client.message(m_handle, body, {}, [&](bool ok, const QJsonObject& answer, const QString& error) {
            const QJsonObject data = media::JanusClient::pluginData(answer);
            result = { ok && !data.contains(QLatin1String("error_code")),
                ok ? QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)) : error };
            done = true;
        });
        waitUntil([&] { return done; }, kWaitMs);
        return done ? result : std::pair<bool, QString> { false, QStringLiteral("no answer") };
    }

    ~RawJanus()
    {
        bool gone = false;
        m_client.destroy([&] { gone = true; });
        waitUntil([&] { return gone; }, 5000);
    }

private:
    media::JanusClient m_client;
    qint64 m_handle = 0;
};

// The room's participants, asked without running the event loop: called while a reply of the
// call server is being handled, nothing else of this process can happen in between.
class BlockingJanus {
public:
    BlockingJanus(const QUrl& url, const QString& token)
        : m_url(url)
        , m_token(token)
    {
    }

    // The uids in the room's displays; nullopt when the media server did not answer.
    std::optional<QList<quint64>> participants(qint64 room)
    {
        const QJsonObject session = post(m_url.path(), { { QStringLiteral("janus"), QStringLiteral("create") } });
        const qint64 sessionId = session.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger();
        const QString sessionPath = m_url.path() + QLatin1Char('/') + QString::number(sessionId);
        const QJsonObject handle = post(sessionPath, { { QStringLiteral("janus"), QStringLiteral("attach") }, { QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom") } });
        const qint64 handleId = handle.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger();
        const QJsonObject answer = post(sessionPath + QLatin1Char('/') + QString::number(handleId),
            { { QStringLiteral("janus"), QStringLiteral("message") },
                { QStringLiteral("body"), QJsonObject { { QStringLiteral("request"), QStringLiteral("listparticipants") }, { QStringLiteral("room"), room } } } });
        post(sessionPath, { { QStringLiteral("janus"), QStringLiteral("destroy") } });
        const QJsonObject data = answer.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
        if (data.value(QLatin1String("videoroom")).toString() != QLatin1String("participants")) {
            return std::nullopt;
        }
        QList<quint64> uids;
        for (const QJsonValue& p : data.value(QLatin1String("participants")).toArray()) {
            // "<uid>", "<uid>#camera-off" or "<uid>/screen".
            const QString display = p.toObject().value(QLatin1String("display")).toString();
            uids.append(display.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('/'), 0, 0).toULongLong());
        }
        std::sort(uids.begin(), uids.end());
        return uids;
    }

    // Whether the token opens a session on the media server.
    bool opens()
    {
        const QJsonObject session = post(m_url.path(), { { QStringLiteral("janus"), QStringLiteral("create") } });
        if (session.value(QLatin1String("janus")).toString() != QLatin1String("success")) {
            return false;
        }
        post(m_url.path() + QLatin1Char('/') + QString::number(session.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger()),
            { { QStringLiteral("janus"), QStringLiteral("destroy") } });
        return true;
    }

private:
    QJsonObject post(const QString& path, QJsonObject body)
    {
        body.insert(QStringLiteral("transaction"), QStringLiteral("t%1").arg(++m_transactions));
        body.insert(QStringLiteral("token"), m_token);
        const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        QTcpSocket socket;
        socket.connectToHost(m_url.host(), quint16(m_url.port()));
        if (!socket.waitForConnected(kWaitMs)) {
            return {};
        }
        socket.write("POST " + path.toUtf8() + " HTTP/1.0\r\nHost: " + m_url.host().toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
        QByteArray response;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWaitMs)) {
            response += socket.readAll();
        }
        response += socket.readAll();
        return QJsonDocument::fromJson(response.mid(response.indexOf("\r\n\r\n") + 4)).object();
    }

    QUrl m_url;
    QString m_token;
    int m_transactions = 0;
};

// A subscription of its own to one feed, as a modified client would hold it: it keeps its
// connection whatever the media server says, and notes the sending time of each picture. Its
// media-server session may be opened with another token than the one its join presents (none
// when the key's token is empty).
class StubbornSubscriber : public QObject {
public:
    StubbornSubscriber(const media::RoomSettings& settings, const media::RoomAccess& key, quint64 feed)
        : StubbornSubscriber(settings, key.token, key, feed)
    {
    }

    StubbornSubscriber(const media::RoomSettings& settings, const QString& sessionToken, const media::RoomAccess& key, quint64 feed)
        : m_client(settings.server, QString())
        , m_ice(settings.ice)
    {
        m_client.setToken(sessionToken);
        m_client.createSession([this, key, feed](bool ok, const QString& e) {
            if (!ok) {
                error = e;
                return;
            }
            m_client.attach([this, key, feed](bool ok, qint64 handle, const QString& e) {
                if (!ok) {
                    error = e;
                    return;
                }
                QJsonObject join { { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("ptype"), QStringLiteral("subscriber") },
                    { QStringLiteral("room"), key.room }, { QStringLiteral("pin"), key.pin },
                    { QStringLiteral("streams"), QJsonArray { QJsonObject { { QStringLiteral("feed"), qint64(feed) } } } } };
                if (!key.token.isEmpty()) {
                    join.insert(QStringLiteral("token"), key.token);
                }
                m_client.message(handle, join, {}, [this, handle, room = key.room](bool ok, const QJsonObject& answer, const QString& e) {
                    const QJsonObject offer = answer.value(QLatin1String("jsep")).toObject();
                    if (!ok || offer.isEmpty()) {
                        error = ok ? QStringLiteral("no offer") : e;
                        return;
                    }
                    m_peer = media::WebRtcPeer::subscriber({}, m_ice);
                    connect(m_peer.get(), &media::WebRtcPeer::videoFrame, this, [this](const QImage& frame) {
                        ++frames;
                        lastStamp = std::max(lastStamp, media::WebRtcPeer::timeStampOf(frame));
                    });
                    connect(m_peer.get(), &media::WebRtcPeer::localDescription, this, [this, handle, room](const QString& type, const QString& sdp) {
                        m_client.message(handle, { { QStringLiteral("request"), QStringLiteral("start") }, { QStringLiteral("room"), room } },
                            { { QStringLiteral("type"), type }, { QStringLiteral("sdp"), sdp } }, {});
                    });
                    if (!m_peer->start(&error)) {
                        return;
                    }
                    m_peer->setRemoteDescription(QStringLiteral("offer"), offer.value(QLatin1String("sdp")).toString());
                });
            });
        });
    }

    int frames = 0;
    qint64 lastStamp = -1;
    QString error;

private:
    media::JanusClient m_client;
    media::IceSettings m_ice;
    std::unique_ptr<media::WebRtcPeer> m_peer;
};

class CallRoomAccessTest : public ::testing::Test {
protected:
    // Whether the media server posts its rooms' events to the call server.
    virtual bool withEvents() const { return true; }
    // The open files the media server may hold (0: as many as this process may).
    virtual int mediaServerOpenFiles() const { return 0; }

    void SetUp() override
    {
        const QString reason = JanusServer::unavailableReason();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << qPrintable(reason);
        }
        ASSERT_TRUE(m_server.start()) << qPrintable(m_server.errorString());
        if (withEvents()) {
            m_janus.sendEventsTo(m_server.baseUrl().resolved(QUrl(QString::fromLatin1(CallService::kMediaEventsPath))));
        }
        if (mediaServerOpenFiles() > 0) {
            m_janus.limitOpenFiles(mediaServerOpenFiles());
        }
        ASSERT_TRUE(m_janus.start()) << qPrintable(m_janus.output());
        CallService::setMediaServer(m_server, m_janus.adminSettings());
        for (const QString& user : { kHost, kMember, kOutsider, kOutsidersPeer }) {
            m_tokens.insert(user, m_server.createSession(user).token);
        }
    }

    QVariantMap call(const QString& user, const QString& path, const QList<QPair<QString, QString>>& params)
    {
        std::unique_ptr<QNetworkReply> reply = ask(user, path, params);
        waitUntil([&] { return reply->isFinished(); }, kWaitMs);
        return QJsonDocument::fromJson(reply->readAll()).object().toVariantMap();
    }

    std::unique_ptr<QNetworkReply> ask(const QString& user, const QString& path, const QList<QPair<QString, QString>>& params)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), m_tokens.value(user));
        for (const auto& [key, value] : params) {
            query.addQueryItem(key, value);
        }
        QUrl url = m_server.baseUrl().resolved(QUrl(path));
        url.setQuery(query);
        return std::unique_ptr<QNetworkReply>(m_network.get(QNetworkRequest(url)));
    }

    // A video call from `host` to `callee`: its session id.
    QString start(const QString& host, const QString& callee, const QString& channel)
    {
        const QVariantMap reply = call(host, QStringLiteral("caas/action/startCall"),
            { { QStringLiteral("callType"), QStringLiteral("102") }, { QStringLiteral("channelid"), channel },
                { QStringLiteral("callerNum"), QString::number(uidOf(host)) }, { QStringLiteral("calleds[]"), callee },
                { QStringLiteral("calledNames[]"), callee }, { QStringLiteral("calledNums[]"), QString::number(uidOf(callee)) } });
        return info(reply).value(QStringLiteral("sessionid")).toString();
    }

    static QVariantMap info(const QVariantMap& reply)
    {
        return reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("conferenceinfo")).toMap();
    }

    // The user answers the call: the key the answer's reply carries (invalid when none).
    media::RoomAccess answer(const QString& user, const QString& sessionId)
    {
        const QVariantMap key = info(call(user, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } }))
                                    .value(QStringLiteral("mediaKey"))
                                    .toMap();
        return media::RoomAccess::fromKey(QString::fromUtf8(QJsonDocument::fromVariant(key).toJson(QJsonDocument::Compact)));
    }

    // The key a user's reply about the session carries (invalid when none).
    media::RoomAccess keyOf(const QString& user, const QString& sessionId)
    {
        const QVariantMap key = info(call(user, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), sessionId } }))
                                    .value(QStringLiteral("mediaKey"))
                                    .toMap();
        return media::RoomAccess::fromKey(QString::fromUtf8(QJsonDocument::fromVariant(key).toJson(QJsonDocument::Compact)));
    }

    // In the room under the user's media id (or `uid`), sending a test picture (stamped with its
    // sending time when `stamped`).
    std::unique_ptr<media::MediaRoom> joined(const QString& user, const QString& channel, const media::RoomAccess& key, quint64 uid = 0,
                                             bool stamped = false)
    {
        auto room = std::make_unique<media::MediaRoom>(m_janus.settings());
        media::Sources sources;
        sources.video = media::Sources::Video::TestPicture;
        sources.audio = media::Sources::Audio::Silence;
        sources.stampTime = stamped;
        room->setSources(sources);
        QSignalSpy joined(room.get(), &media::MediaRoom::joined);
        QSignalSpy failed(room.get(), &media::MediaRoom::joinFailed);
        room->join(channel, key, uid != 0 ? uid : uidOf(user));
        EXPECT_TRUE(waitUntil([&] { return !joined.isEmpty() || !failed.isEmpty(); }, kWaitMs));
        EXPECT_TRUE(failed.isEmpty()) << qPrintable(failed.value(0).value(0).toString());
        return room;
    }

    // Waits until the room lists `uid`'s feed as published (media flowing to the server).
    bool publishing(const media::RoomAccess& key, quint64 uid)
    {
        return waitUntil([&] {
            RawJanus look(m_janus.url(), key.token);
            look.open();
            const auto [ok, data] = look.ask({ { QStringLiteral("request"), QStringLiteral("listparticipants") }, { QStringLiteral("room"), key.room } });
            const QJsonArray participants = QJsonDocument::fromJson(data.toUtf8()).object().value(QLatin1String("participants")).toArray();
            return std::any_of(participants.begin(), participants.end(), [uid](const QJsonValue& p) {
                return p.toObject().value(QLatin1String("id")).toInteger() == qint64(uid) && p.toObject().value(QLatin1String("publisher")).toBool();
            });
        }, kWaitMs);
    }

    TestServer m_server;
    JanusServer m_janus;
    QNetworkAccessManager m_network;
    QHash<QString, QString> m_tokens;
};

TEST_F(CallRoomAccessTest, OnlyTheCallsMembersGetAKeyAndEachTheirOwn)
{
    const QString session = start(kHost, kMember, QStringLiteral("1v1_Video_u1002_u1003"));
    ASSERT_FALSE(session.isEmpty());
    const media::RoomAccess host = keyOf(kHost, session);
    const media::RoomAccess member = answer(kMember, session);
    ASSERT_TRUE(host.isValid());
    ASSERT_TRUE(member.isValid());
    EXPECT_EQ(host.room, member.room);
    EXPECT_EQ(host.pin, member.pin);
    EXPECT_NE(host.token, member.token);
    // Nothing of it follows from the channel.
    EXPECT_NE(start(kOutsider, kOutsidersPeer, QStringLiteral("1v1_Video_u1002_u1003")), session);
    EXPECT_FALSE(keyOf(kOutsider, session).isValid());
    EXPECT_FALSE(keyOf(kOutsidersPeer, session).isValid());
}

// Someone outside the call holds what every client holds (the media server's address, no secret),
// a token and PIN of a call of their own, and even the room's id: none of it opens the call.
// A member removed earlier who is in another call now can neither publish into it nor listen to
// it with the old PIN.
TEST_F(CallRoomAccessTest, NobodyOutsideTheCallGetsIntoItsRoom)
{
    const QString channel = QStringLiteral("1v1_Video_u1002_u1003");
    const QString session = start(kHost, kMember, channel);
    const media::RoomAccess hostKey = keyOf(kHost, session);
    ASSERT_TRUE(hostKey.isValid());
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey);
    // The host's feed is up: there is something to listen to.
    ASSERT_TRUE(waitUntil([&] {
        RawJanus look(m_janus.url(), hostKey.token);
        look.open();
        const auto [ok, data] = look.ask({ { QStringLiteral("request"), QStringLiteral("listparticipants") }, { QStringLiteral("room"), hostKey.room } });
        return data.contains(QLatin1String("\"publisher\":true"));
    }, kWaitMs));

    // The outsider's own call, and a removed member who is now in another call.
    const QString own = start(kOutsider, kOutsidersPeer, QStringLiteral("1v1_Video_u1004_u1005"));
    const media::RoomAccess outsider = keyOf(kOutsider, own);
    ASSERT_TRUE(outsider.isValid());
    const QString second = start(kHost, QStringLiteral("u1006"), QStringLiteral("1v1_Video_u1002_u1006"));
    call(kHost, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), second }, { QStringLiteral("userid[]"), kMember },
                                                           { QStringLiteral("name[]"), kMember }, { QStringLiteral("num[]"), QStringLiteral("1003") } });
    const media::RoomAccess formerKey = answer(kMember, session);
    ASSERT_TRUE(formerKey.isValid());
    call(kHost, QStringLiteral("caas/action/removeCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid"), kMember } });
    const media::RoomAccess formerNow = answer(kMember, second);
    ASSERT_TRUE(formerNow.isValid());
    ASSERT_FALSE(keyOf(kMember, session).isValid());

    const QJsonObject publisher { { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("ptype"), QStringLiteral("publisher") },
        { QStringLiteral("room"), hostKey.room }, { QStringLiteral("display"), QStringLiteral("listener") } };
    const QJsonObject listener { { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("ptype"), QStringLiteral("subscriber") },
        { QStringLiteral("room"), hostKey.room }, { QStringLiteral("streams"), QJsonArray { QJsonObject { { QStringLiteral("feed"), qint64(uidOf(kHost)) } } } } };
    const QJsonObject list { { QStringLiteral("request"), QStringLiteral("listparticipants") }, { QStringLiteral("room"), hostKey.room } };
    const QJsonObject destroy { { QStringLiteral("request"), QStringLiteral("destroy") }, { QStringLiteral("room"), hostKey.room } };
    const auto with = [](QJsonObject body, const media::RoomAccess& as) {
        body.insert(QStringLiteral("pin"), as.pin);
        body.insert(QStringLiteral("secret"), as.pin);
        body.insert(QStringLiteral("token"), as.token);
        return body;
    };
    const struct {
        const char* name;
        QString token; // the Janus token presented ("" none)
        QJsonObject body;
    } cases[] = {
        { "publisher, no token", QString(), with(publisher, {}) },
        { "listener, no token", QString(), with(listener, {}) },
        { "list participants, no token", QString(), list },
        { "destroy, no token", QString(), with(destroy, {}) },
        { "publisher, own call's token and pin", outsider.token, with(publisher, outsider) },
        { "listener, own call's token and pin", outsider.token, with(listener, outsider) },
        { "destroy, own call's token and pin", outsider.token, with(destroy, outsider) },
        { "publisher, removed member with the old pin", formerNow.token, with(publisher, { 0, formerKey.pin, formerNow.token }) },
        { "publisher, removed member's old token", formerKey.token, with(publisher, formerKey) },
        { "listener, removed member with the old pin", formerNow.token, with(listener, { 0, formerKey.pin, formerNow.token }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawJanus raw(m_janus.url(), c.token);
        const QString opened = raw.open();
        if (!opened.isEmpty()) {
            EXPECT_TRUE(opened.startsWith(QLatin1String("403"))) << qPrintable(opened);
            continue;
        }
        ASSERT_FALSE(c.token.isEmpty()) << "the media server let a request without a token in";
        const auto [ok, answer] = raw.ask(c.body);
        EXPECT_FALSE(ok) << qPrintable(answer);
    }
    // Rooms are found by nobody who was not given the id: the outsider's token lists none.
    {
        RawJanus raw(m_janus.url(), outsider.token);
        ASSERT_TRUE(raw.open().isEmpty());
        const auto [ok, rooms] = raw.ask({ { QStringLiteral("request"), QStringLiteral("list") } });
        EXPECT_FALSE(rooms.contains(QString::number(hostKey.room))) << qPrintable(rooms);
    }
    // The room is as it was, the host still in it.
    media::JanusRooms keeper(m_janus.adminSettings());
    EXPECT_EQ(keeper.exists({ hostKey.room, {}, {} }), std::optional<bool>(true));
    EXPECT_TRUE(host->isJoined());

    // When the call ends its room goes.
    call(kHost, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
    EXPECT_EQ(keeper.exists({ hostKey.room, {}, {} }), std::optional<bool>(false));
    RawJanus after(m_janus.url(), hostKey.token);
    EXPECT_TRUE(after.open().startsWith(QLatin1String("403")));
}

// The host removes a member mid-call. The removal is answered only once the member is out of
// the media room and the member's token opens nothing, so the host's reply itself marks the
// cut: whatever the machine's load, no media flows to or from the member after it. The others
// then lose the member's feed and the member's own connection is cut.
TEST_F(CallRoomAccessTest, ARemovedMemberIsCutOffByTheTimeTheRemovalIsAnswered)
{
    const QString channel = QStringLiteral("1v1_Video_u1002_u1003");
    const QString session = start(kHost, kMember, channel);
    const media::RoomAccess memberKey = answer(kMember, session);
    const media::RoomAccess hostKey = keyOf(kHost, session);
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey);
    const std::unique_ptr<media::MediaRoom> member = joined(kMember, channel, memberKey);
    QHash<quint64, int> framesAtHost;
    QHash<quint64, int> framesAtMember;
    QObject::connect(host.get(), &media::MediaRoom::feedFrame, host.get(), [&](quint64 uid, bool, const QImage&) { ++framesAtHost[uid]; });
    QObject::connect(member.get(), &media::MediaRoom::feedFrame, member.get(), [&](quint64 uid, bool, const QImage&) { ++framesAtMember[uid]; });
    ASSERT_TRUE(waitUntil([&] { return framesAtHost.value(uidOf(kMember)) >= 3 && framesAtMember.value(uidOf(kHost)) >= 3; }, kWaitMs))
        << qPrintable(m_janus.output());
    BlockingJanus lister(m_janus.url(), hostKey.token);
    BlockingJanus memberAgain(m_janus.url(), memberKey.token);
    ASSERT_EQ(lister.participants(hostKey.room), std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost), uidOf(kMember) }));
    ASSERT_TRUE(memberAgain.opens());
    QSignalSpy hostLosesMember(host.get(), &media::MediaRoom::feedOut);
    QSignalSpy memberCut(member.get(), &media::MediaRoom::reconnecting);
    QSignalSpy memberWithdrawn(member.get(), &media::MediaRoom::accessWithdrawn);

    // Looked at the moment the reply arrives: the member is out of the room already and the
    // member's token opens nothing.
    std::optional<QList<quint64>> whenAnswered;
    bool reopensWhenAnswered = true;
    const std::unique_ptr<QNetworkReply> removal
        = ask(kHost, QStringLiteral("caas/action/removeCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid"), kMember } });
    QObject::connect(removal.get(), &QNetworkReply::finished, removal.get(), [&] {
        whenAnswered = lister.participants(hostKey.room);
        reopensWhenAnswered = memberAgain.opens();
    });
    ASSERT_TRUE(waitUntil([&] { return removal->isFinished(); }, kWaitMs));
    const QVariantMap answer = QJsonDocument::fromJson(removal->readAll()).object().toVariantMap();
    ASSERT_TRUE(answer.contains(QStringLiteral("result")) && answer.value(QStringLiteral("result")).toInt() == 0);
    EXPECT_EQ(whenAnswered, std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost) }));
    EXPECT_FALSE(reopensWhenAnswered);

    ASSERT_TRUE(waitUntil([&] { return !hostLosesMember.isEmpty() && (!memberCut.isEmpty() || !memberWithdrawn.isEmpty()); }, kWaitMs));
    EXPECT_EQ(hostLosesMember.at(0).at(0).toULongLong(), uidOf(kMember));
    // The member's room hears that its access went and waits for the call server's word; cut
    // off by the media server's hang-up first, it tries again in vain and says so.
    if (memberWithdrawn.isEmpty()) {
        QSignalSpy failure(member.get(), &media::MediaRoom::failure);
        EXPECT_TRUE(failure.wait(corvanel::test::kPatienceMs));
    }
    EXPECT_TRUE(host->isJoined());
}

// After a removal the room has a new PIN: the members who stay take it from their next reply
// and still receive a feed published afterwards, also one that first refused them for the old PIN.
TEST_F(CallRoomAccessTest, TheRemainingMembersReceiveLaterFeedsWithTheRenewedKey)
{
    const QString channel = QStringLiteral("Group_102_7");
    const QString stayer = QStringLiteral("u1006");
    const QString late = QStringLiteral("u1007");
    for (const QString& user : { stayer, late }) {
        m_tokens.insert(user, m_server.createSession(user).token);
    }
    const QString session = start(kHost, kMember, channel);
    const auto invite = [&](const QString& user) {
        call(kHost, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), user },
                                                               { QStringLiteral("name[]"), user }, { QStringLiteral("num[]"), QString::number(uidOf(user)) } });
    };
    invite(stayer);
    const media::RoomAccess before = keyOf(kHost, session);
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, before);
    const std::unique_ptr<media::MediaRoom> staying = joined(stayer, channel, answer(stayer, session));
    const std::unique_ptr<media::MediaRoom> removed = joined(kMember, channel, answer(kMember, session));
    QHash<quint64, int> framesAtHost;
    QHash<quint64, int> framesAtStayer;
    QObject::connect(host.get(), &media::MediaRoom::feedFrame, host.get(), [&](quint64 uid, bool, const QImage&) { ++framesAtHost[uid]; });
    QObject::connect(staying.get(), &media::MediaRoom::feedFrame, staying.get(), [&](quint64 uid, bool, const QImage&) { ++framesAtStayer[uid]; });
    ASSERT_TRUE(waitUntil([&] { return framesAtHost.value(uidOf(stayer)) >= 3 && framesAtStayer.value(uidOf(kHost)) >= 3; }, kWaitMs))
        << qPrintable(m_janus.output());

    call(kHost, QStringLiteral("caas/action/removeCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid"), kMember } });
    const media::RoomAccess after = keyOf(kHost, session);
    ASSERT_TRUE(after.isValid());
    EXPECT_EQ(after.room, before.room);
    EXPECT_EQ(after.token, before.token);
    EXPECT_NE(after.pin, before.pin);
    host->renewAccess(after);

    // The stayer still holds the old PIN when the late member's feed comes up.
    QSignalSpy stayerRefused(staying.get(), &media::MediaRoom::feedFailed);
    invite(late);
    const media::RoomAccess lateKey = answer(late, session);
    EXPECT_EQ(lateKey.pin, after.pin);
    const std::unique_ptr<media::MediaRoom> lateMember = joined(late, channel, lateKey);
    ASSERT_TRUE(waitUntil([&] { return framesAtHost.value(uidOf(late)) >= 3; }, kWaitMs)) << qPrintable(m_janus.output());
    ASSERT_TRUE(waitUntil([&] { return !stayerRefused.isEmpty(); }, kWaitMs));
    EXPECT_EQ(stayerRefused.at(0).at(0).toULongLong(), uidOf(late));
    EXPECT_EQ(framesAtStayer.value(uidOf(late)), 0);
    staying->renewAccess(keyOf(stayer, session));
    EXPECT_TRUE(waitUntil([&] { return framesAtStayer.value(uidOf(late)) >= 3; }, kWaitMs)) << qPrintable(m_janus.output());
    EXPECT_TRUE(host->isJoined());
    EXPECT_TRUE(staying->isJoined());
}

// A removed member that holds more than its client's own connection: a bare subscription to the
// host's feed that ignores whatever the media server says. Every media session opened with the
// member's key ends before the removal is answered.
TEST_F(CallRoomAccessTest, ARemovedMembersOtherConnectionsStopReceivingAtTheRemoval)
{
    const QString channel = QStringLiteral("1v1_Video_u1002_u1003");
    const QString session = start(kHost, kMember, channel);
    const media::RoomAccess hostKey = keyOf(kHost, session);
    const media::RoomAccess memberKey = answer(kMember, session);
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey, 0, true);
    const std::unique_ptr<media::MediaRoom> member = joined(kMember, channel, memberKey);
    // The host's feed is up before anyone subscribes to it by hand.
    int hostFrames = 0;
    QObject::connect(member.get(), &media::MediaRoom::feedFrame, member.get(), [&](quint64 uid, bool, const QImage&) { hostFrames += uid == uidOf(kHost); });
    ASSERT_TRUE(waitUntil([&] { return hostFrames >= 3; }, kWaitMs)) << qPrintable(m_janus.output());
    StubbornSubscriber removed(m_janus.settings(), memberKey, uidOf(kHost));
    StubbornSubscriber staying(m_janus.settings(), hostKey, uidOf(kHost));
    ASSERT_TRUE(waitUntil([&] { return removed.frames >= 3 && staying.frames >= 3; }, kWaitMs))
        << qPrintable(removed.error + QLatin1Char(' ') + staying.error + QLatin1Char(' ') + m_janus.output());
    BlockingJanus lister(m_janus.url(), hostKey.token);
    ASSERT_EQ(lister.participants(hostKey.room), std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost), uidOf(kMember) }));

    std::optional<QList<quint64>> whenAnswered;
    qint64 answeredStamp = -1;
    const std::unique_ptr<QNetworkReply> removal
        = ask(kHost, QStringLiteral("caas/action/removeCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid"), kMember } });
    QObject::connect(removal.get(), &QNetworkReply::finished, removal.get(), [&] {
        answeredStamp = media::WebRtcPeer::stampNow();
        whenAnswered = lister.participants(hostKey.room);
    });
    ASSERT_TRUE(waitUntil([&] { return removal->isFinished(); }, kWaitMs));
    EXPECT_EQ(QJsonDocument::fromJson(removal->readAll()).object().value(QLatin1String("result")).toInt(-1), 0);
    EXPECT_EQ(whenAnswered, std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost) }));

    const auto after = [&](qint64 stamp, int ms) { return stamp >= 0 && qint32(quint32(stamp) - quint32(answeredStamp)) > ms; };
    // Pictures sent two seconds after the answer reach the member who stays; of the removed
    // member's, none sent later than one second after it.
    ASSERT_TRUE(waitUntil([&] { return after(staying.lastStamp, 2000); }, kWaitMs)) << qPrintable(staying.error);
    EXPECT_FALSE(after(removed.lastStamp, 1000))
        << "the removed member received a picture sent " << qint32(quint32(removed.lastStamp) - quint32(answeredStamp)) << " ms after the removal";
    EXPECT_TRUE(host->isJoined());
}

// People outside the call, a colleague and a guest, with a guessed id, the id of a call that is
// over, or the meeting link. Without the link nothing of the call is reached and the room stays as
// it was; with it, both members' lists hold the joiner by the time the joiner gets the key, and
// only then the joiner receives the call's media.
TEST_F(CallRoomAccessTest, AnOutsiderReachesTheCallOnlyWithTheLinkAndOnlyInEveryonesList)
{
    enum class Id { Guessed, Old, Link };
    const struct {
        const char* name;
        bool guest;
        Id id;
    } cases[] = {
        { "colleague, guessed id", false, Id::Guessed },
        { "colleague, old id", false, Id::Old },
        { "guest, guessed id", true, Id::Guessed },
        { "guest, old id", true, Id::Old },
        { "colleague, link", false, Id::Link },
        { "guest, link", true, Id::Link },
    };
    const QString channel = QStringLiteral("Group_102_9");
    const QString old = start(kHost, kMember, QStringLiteral("Group_102_8"));
    call(kHost, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), old } });
    const QString session = start(kHost, kMember, channel);
    for (const QString& user : { kHost, kMember }) {
        call(user, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), session } });
    }
    const media::RoomAccess hostKey = keyOf(kHost, session);
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey);
    BlockingJanus lister(m_janus.url(), hostKey.token);
    ASSERT_TRUE(waitUntil([&] { return lister.participants(hostKey.room) == std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost) }); }, kWaitMs));
    const auto fieldIn = [&](const QString& reader, const QString& userId, const QString& field) {
        const QVariantMap reply = call(reader, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), session } });
        for (const QVariant& row : reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
            if (row.toMap().value(QStringLiteral("userid")).toString() == userId) {
                return row.toMap().value(field).toString();
            }
        }
        return QString();
    };
    const auto statusIn = [&](const QString& reader, const QString& userId) { return fieldIn(reader, userId, QStringLiteral("status")); };
    int guests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString joiner = c.guest ? QStringLiteral("guest-m%1").arg(++guests) : kOutsider;
        m_tokens.insert(joiner, m_server.createSession(joiner, c.guest).token);
        const QString tried = c.id == Id::Guessed ? QStringLiteral("cs2") : c.id == Id::Old ? old : session;
        EXPECT_FALSE(keyOf(joiner, tried).isValid());
        const QVariantMap joinedReply = call(joiner, QStringLiteral("caas/action/addCall"),
            { { QStringLiteral("sessionid"), tried }, { QStringLiteral("userid[]"), joiner }, { QStringLiteral("name[]"), joiner },
                { QStringLiteral("num[]"), c.guest ? QStringLiteral("0") : QString::number(uidOf(joiner)) },
                { QStringLiteral("initiativeJoin"), QStringLiteral("true") } });
        if (c.id != Id::Link) {
            EXPECT_NE(joinedReply.value(QStringLiteral("result"), 1).toInt(), 0);
            EXPECT_FALSE(keyOf(joiner, tried).isValid());
            EXPECT_FALSE(keyOf(joiner, session).isValid());
            EXPECT_TRUE(statusIn(kHost, joiner).isEmpty());
            EXPECT_EQ(lister.participants(hostKey.room), std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost) }));
            continue;
        }
        ASSERT_EQ(joinedReply.value(QStringLiteral("result"), 1).toInt(), 0);
        EXPECT_EQ(statusIn(kHost, joiner), QStringLiteral("IN"));
        EXPECT_EQ(statusIn(kMember, joiner), QStringLiteral("IN"));
        const media::RoomAccess key = keyOf(joiner, session);
        ASSERT_TRUE(key.isValid());
        // Under the media id the call server gave the joiner: a feed under any other is ended.
        const std::unique_ptr<media::MediaRoom> room = joined(joiner, channel, key, fieldIn(joiner, joiner, QStringLiteral("num")).toULongLong());
        int frames = 0;
        QObject::connect(room.get(), &media::MediaRoom::feedFrame, room.get(), [&](quint64 uid, bool, const QImage&) { frames += uid == uidOf(kHost); });
        EXPECT_TRUE(waitUntil([&] { return frames >= 3; }, kWaitMs)) << qPrintable(m_janus.output());
        // Leaving takes the joiner out of the lists and the room together.
        call(joiner, QStringLiteral("caas/action/successRemoveCall"), { { QStringLiteral("sessionid"), session } });
        EXPECT_EQ(statusIn(kHost, joiner), QStringLiteral("OUT"));
        EXPECT_EQ(lister.participants(hostKey.room), std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost) }));
    }
}

// Someone invited and rung holds nothing of the call until answering: none of the replies the
// invitee can ask for carries the room, its PIN or a token, the room holds nothing of the
// invitee's, and the answer itself brings the key, with which the call's media then flows.
TEST_F(CallRoomAccessTest, AnInviteeHoldsNoKeyUntilAnswering)
{
    const QString channel = QStringLiteral("Group_102_11");
    const QString third = QStringLiteral("u1006");
    m_tokens.insert(third, m_server.createSession(third).token);
    const QString session = start(kHost, kMember, channel);
    call(kHost, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), third },
                                                           { QStringLiteral("name[]"), third }, { QStringLiteral("num[]"), QString::number(uidOf(third)) } });
    const media::RoomAccess hostKey = answer(kHost, session);
    ASSERT_TRUE(hostKey.isValid());
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey);
    ASSERT_TRUE(publishing(hostKey, uidOf(kHost)));
    for (const QString& invitee : { kMember, third }) {
        SCOPED_TRACE(qPrintable(invitee));
        std::unique_ptr<QNetworkReply> reply = ask(invitee, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), session } });
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, kWaitMs));
        const QByteArray text = reply->readAll();
        ASSERT_TRUE(text.contains(session.toUtf8())) << text.constData();
        EXPECT_FALSE(text.contains("mediaKey")) << text.constData();
        EXPECT_FALSE(text.contains(hostKey.pin.toUtf8()));
        EXPECT_FALSE(text.contains(QByteArray::number(hostKey.room)));
    }
    for (const JanusServer::RoomHandle& handle : m_janus.handlesIn(hostKey.room)) {
        EXPECT_EQ(handle.token, hostKey.token);
    }

    const media::RoomAccess memberKey = answer(kMember, session);
    ASSERT_TRUE(memberKey.isValid());
    StubbornSubscriber listening(m_janus.settings(), memberKey, uidOf(kHost));
    EXPECT_TRUE(waitUntil([&] { return listening.frames >= 3; }, kWaitMs)) << qPrintable(listening.error + m_janus.output());
    EXPECT_FALSE(keyOf(third, session).isValid());
}

// What a member holds besides its client's own connection, and tries in the call's room: each
// way as a modified client would (curl against the media server), with the member's key or the
// token of a call of its own.
struct Intrusion {
    const char* name;
    bool otherCallsSession; // the media-server session is opened with the token of the member's own other call
    enum class Join { MembersKey, OtherCallsToken, None } join; // the token the join presents
    bool publisher;
    enum class Id { Own, OwnScreen, Colleague, HostsScreen } id; // a feed's id
    bool isTheMembersOwn;
};

// A call of the host and a member who both answered, the host publishing; the member also holds
// a call of its own with someone else, and so a second token.
class CallRoomGuardTest : public CallRoomAccessTest {
protected:
    void runIntrusions()
    {
        using Join = Intrusion::Join;
        using Id = Intrusion::Id;
        const Intrusion cases[] = {
            { "subscription, member's key", false, Join::MembersKey, false, Id::Own, true },
            { "feed under its own id", false, Join::MembersKey, true, Id::Own, true },
            { "feed under its own screen's id", false, Join::MembersKey, true, Id::OwnScreen, true },
            { "other call's session, member's key in the join", true, Join::MembersKey, false, Id::Own, false },
            { "other call's session, its own token in the join", true, Join::OtherCallsToken, false, Id::Own, false },
            { "other call's session, no token in the join", true, Join::None, false, Id::Own, false },
            { "other call's session, feed under its own id", true, Join::MembersKey, true, Id::Own, false },
            { "feed under a colleague's id", false, Join::MembersKey, true, Id::Colleague, false },
            { "feed under the host's screen id", false, Join::MembersKey, true, Id::HostsScreen, false },
        };
        const QString channel = QStringLiteral("Group_102_12");
        const QString session = start(kHost, kMember, channel);
        const media::RoomAccess hostKey = answer(kHost, session);
        const media::RoomAccess memberKey = answer(kMember, session);
        const QString own = start(kMember, kOutsider, QStringLiteral("1v1_Video_u1003_u1004"));
        const media::RoomAccess ownKey = keyOf(kMember, own);
        ASSERT_TRUE(memberKey.isValid() && ownKey.isValid());
        const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey);
        ASSERT_TRUE(publishing(hostKey, uidOf(kHost)));
        for (const Intrusion& c : cases) {
            SCOPED_TRACE(c.name);
            const QString sessionToken = c.otherCallsSession ? ownKey.token : memberKey.token;
            QJsonObject join { { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("room"), hostKey.room },
                { QStringLiteral("pin"), hostKey.pin } };
            if (c.join != Intrusion::Join::None) {
                join.insert(QStringLiteral("token"), c.join == Intrusion::Join::MembersKey ? memberKey.token : ownKey.token);
            }
            qint64 feed = 0;
            if (c.publisher) {
                feed = c.id == Id::Own          ? qint64(uidOf(kMember))
                    : c.id == Id::OwnScreen     ? media::screenFeedIdOf(uidOf(kMember))
                    : c.id == Id::Colleague     ? qint64(uidOf(kOutsider))
                                                : media::screenFeedIdOf(uidOf(kHost));
                join.insert(QStringLiteral("ptype"), QStringLiteral("publisher"));
                join.insert(QStringLiteral("id"), feed);
                join.insert(QStringLiteral("display"), QString::number(feed));
            } else {
                join.insert(QStringLiteral("ptype"), QStringLiteral("subscriber"));
                join.insert(QStringLiteral("streams"), QJsonArray { QJsonObject { { QStringLiteral("feed"), qint64(uidOf(kHost)) } } });
            }
            const JanusServer::RoomHandle intruder { sessionToken, c.publisher ? QStringLiteral("publisher") : QStringLiteral("subscriber"), feed };
            RawJanus raw(m_janus.url(), sessionToken);
            ASSERT_TRUE(raw.open().isEmpty());
            const auto [joinedRoom, answer] = raw.ask(join);
            if (!joinedRoom) {
                // The media server refused it itself: nothing entered.
                EXPECT_FALSE(c.isTheMembersOwn) << qPrintable(answer);
                EXPECT_FALSE(m_janus.handlesIn(hostKey.room).contains(intruder));
                continue;
            }
            const auto inRoom = [&] { return m_janus.handlesIn(hostKey.room).contains(intruder); };
            if (c.isTheMembersOwn) {
                EXPECT_TRUE(corvanel::test::staysFalse([&] { return !inRoom(); }, 1500));
            } else {
                EXPECT_TRUE(waitUntil([&] { return !inRoom(); }, kWaitMs));
            }
        }
        // The host, who did nothing wrong, is still there.
        EXPECT_TRUE(m_janus.handlesIn(hostKey.room).contains(JanusServer::RoomHandle { hostKey.token, QStringLiteral("publisher"), qint64(uidOf(kHost)) }));
        EXPECT_TRUE(host->isJoined());
    }
};

// The media server tells the call server of every join as it happens: whatever is not a member's
// own ends at once, with no exit and no look through the rooms to wait for.
TEST_F(CallRoomGuardTest, WhatEntersTheRoomNotAsAMembersOwnEndsAsItHappens)
{
    CallService::setRoomKeepingMs(m_server, 0);
    runIntrusions();
}

// Events can be lost: the call server's own look through the rooms ends what entered unseen.
class CallRoomWithoutEventsTest : public CallRoomGuardTest {
protected:
    bool withEvents() const override { return false; }
};

TEST_F(CallRoomWithoutEventsTest, WhatEntersTheRoomUnseenEndsAtTheNextLook)
{
    CallService::setRoomKeepingMs(m_server, 300);
    runIntrusions();
}

// A member who also holds a call of its own (and so a second token) listens to the call five ways
// and adds a feed of its own on the other call's session, all as they were let in while nothing
// watched the room. Whichever way the member's part ends (removed, leaving, refusing, logging
// out, or its client frozen so that its heartbeats stop), nothing of it receives a picture sent
// a second after the end is answered, the room holds only the host's, and the old key opens
// nothing later either.
TEST_F(CallRoomWithoutEventsTest, NothingOfALeaverStaysInTheRoomWhicheverWayItLeaves)
{
    enum class Exit { Removed, Leaves, Refuses, LogsOut, Vanishes };
    const struct {
        const char* name;
        Exit exit;
    } cases[] = {
        { "removed", Exit::Removed },
        { "leaves", Exit::Leaves },
        { "refuses", Exit::Refuses },
        { "logs out", Exit::LogsOut },
        { "vanishes", Exit::Vanishes },
    };
    CallService::setRoomKeepingMs(m_server, 0);
    constexpr qint64 kExtraFeed = 424242;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        m_tokens.insert(kMember, m_server.createSession(kMember).token);
        const QString channel = QStringLiteral("Group_102_2%1").arg(round);
        const QString session = start(kHost, kMember, channel);
        const media::RoomAccess hostKey = answer(kHost, session);
        const media::RoomAccess keyA = answer(kMember, session);
        const QString own = start(kMember, kOutsider, QStringLiteral("Group_102_3%1").arg(round));
        const media::RoomAccess keyB = keyOf(kMember, own);
        ASSERT_TRUE(hostKey.isValid() && keyA.isValid() && keyB.isValid());

        const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey, 0, true);
        ASSERT_TRUE(publishing(hostKey, uidOf(kHost)));

        const quint64 feed = uidOf(kHost);
        StubbornSubscriber staying(m_janus.settings(), hostKey, feed);
        const media::RoomAccess withA { hostKey.room, hostKey.pin, keyA.token };
        std::vector<std::unique_ptr<StubbornSubscriber>> ways;
        ways.push_back(std::make_unique<StubbornSubscriber>(m_janus.settings(), keyA.token, withA, feed));
        ways.push_back(std::make_unique<StubbornSubscriber>(m_janus.settings(), keyA.token, withA, feed));
        ways.push_back(std::make_unique<StubbornSubscriber>(m_janus.settings(), keyB.token, withA, feed));
        ways.push_back(std::make_unique<StubbornSubscriber>(m_janus.settings(), keyB.token, media::RoomAccess { hostKey.room, hostKey.pin, keyB.token }, feed));
        ways.push_back(std::make_unique<StubbornSubscriber>(m_janus.settings(), keyB.token, media::RoomAccess { hostKey.room, hostKey.pin, QString() }, feed));
        RawJanus extra(m_janus.url(), keyB.token);
        ASSERT_TRUE(extra.open().isEmpty());
        const auto [published, publishAnswer] = extra.ask({ { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("ptype"), QStringLiteral("publisher") },
            { QStringLiteral("room"), hostKey.room }, { QStringLiteral("pin"), hostKey.pin }, { QStringLiteral("token"), keyA.token },
            { QStringLiteral("id"), kExtraFeed }, { QStringLiteral("display"), QString::number(kExtraFeed) } });
        ASSERT_TRUE(published) << qPrintable(publishAnswer);
        ASSERT_TRUE(waitUntil([&] {
            return staying.frames >= 3 && std::all_of(ways.cbegin(), ways.cend(), [](const auto& way) { return way->frames >= 3; });
        }, kWaitMs)) << qPrintable(m_janus.output());
        BlockingJanus lister(m_janus.url(), hostKey.token);
        ASSERT_EQ(lister.participants(hostKey.room), std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost), quint64(kExtraFeed) }));

        std::optional<QList<quint64>> whenAnswered;
        qint64 answeredStamp = -1;
        const auto onAnswer = [&] {
            answeredStamp = media::WebRtcPeer::stampNow();
            whenAnswered = lister.participants(hostKey.room);
        };
        const auto exitBy = [&](const QString& user, const QString& path, const QList<QPair<QString, QString>>& params) {
            const std::unique_ptr<QNetworkReply> reply = ask(user, path, params);
            QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), onAnswer);
            ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, kWaitMs));
            EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("result")).toInt(-1), 0);
        };
        const QPair<QString, QString> inSession { QStringLiteral("sessionid"), session };
        switch (c.exit) {
        case Exit::Removed:
            exitBy(kHost, QStringLiteral("caas/action/removeCall"), { inSession, { QStringLiteral("userid"), kMember } });
            break;
        case Exit::Leaves:
            exitBy(kMember, QStringLiteral("caas/action/successRemoveCall"), { inSession });
            break;
        case Exit::Refuses:
            exitBy(kMember, QStringLiteral("caas/action/rejectCall"), { inSession, { QStringLiteral("msg"), QStringLiteral("busy") } });
            break;
        case Exit::LogsOut:
            exitBy(kMember, QStringLiteral("vclient/account/logout"), {});
            break;
        case Exit::Vanishes: {
            // The member's client is frozen while the host's beats on: the heartbeat clock moves
            // on by one heartbeat period at a time, and the host beats after each, until the
            // member has been silent for more than three. However slow the machine, the host's
            // beats are never late on that clock.
            constexpr qint64 kPeriodMs = 30000;
            const auto hostBeats = [&] {
                return call(kHost, QStringLiteral("caas/action/heartBeat"), { inSession }).value(QStringLiteral("result"), -1).toInt() == 0;
            };
            ASSERT_TRUE(hostBeats());
            for (int period = 0; period < 4; ++period) {
                CallService::advanceHeartbeatClock(m_server, kPeriodMs);
                ASSERT_TRUE(hostBeats()) << "the host was counted out after " << period + 1 << " periods";
                CallService::checkHeartbeats(m_server);
            }
            ASSERT_TRUE(waitUntil([&] { return !keyOf(kMember, session).isValid(); }, kWaitMs));
            onAnswer();
            break;
        }
        }
        EXPECT_EQ(whenAnswered, std::optional<QList<quint64>>(QList<quint64> { uidOf(kHost) }));
        const auto after = [&](qint64 stamp, int ms) { return stamp >= 0 && qint32(quint32(stamp) - quint32(answeredStamp)) > ms; };
        ASSERT_TRUE(waitUntil([&] { return after(staying.lastStamp, 2000); }, kWaitMs)) << qPrintable(staying.error);
        for (std::size_t i = 0; i < ways.size(); ++i) {
            EXPECT_FALSE(after(ways.at(i)->lastStamp, 1000)) << "way " << i + 1 << " received a picture sent "
                << qint32(quint32(ways.at(i)->lastStamp) - quint32(answeredStamp)) << " ms after the end";
        }
        for (const JanusServer::RoomHandle& handle : m_janus.handlesIn(hostKey.room)) {
            EXPECT_EQ(handle.token, hostKey.token) << qPrintable(handle.type) << ' ' << handle.id;
        }
        // The old key with the other call's token gets nothing later either.
        StubbornSubscriber later(m_janus.settings(), keyB.token, withA, feed);
        EXPECT_TRUE(waitUntil([&] { return !later.error.isEmpty(); }, kWaitMs));
        EXPECT_EQ(later.frames, 0);

        call(kHost, QStringLiteral("caas/action/stopCall"), { inSession });
        m_tokens.insert(kMember, m_server.createSession(kMember).token);
        call(kMember, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), own } });
    }
}

} // namespace


// Idle sessions opened on the media server as a script opens them, from a thread of its own,
// each with `token` and, when `attach`, a handle of the VideoRoom that joins nothing: `count` as
// fast as the server answers (kAtOnce under way), or `perSecond` a second for `forMs` (at most
// kMostAtOnce under way; fewer where the server answers more slowly).
class SessionFlood {
public:
    SessionFlood(const QUrl& url, const QString& token, int count, bool attach)
        : SessionFlood(url, token, count, attach, 0, 0)
    {
    }
    static std::unique_ptr<SessionFlood> paced(const QUrl& url, const QString& token, int perSecond, int forMs)
    {
        return std::unique_ptr<SessionFlood>(new SessionFlood(url, token, int(qint64(perSecond) * forMs / 1000), true, perSecond, forMs));
    }
    ~SessionFlood() { m_thread->wait(); }

    bool done() const { return m_thread->isFinished(); }
    int opened() const { return m_opened; }
    // The sessions it opened so far.
    QSet<qint64> sessions() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_sessions;
    }
    // How long the flood took, once done.
    qint64 tookMs() const { return m_tookMs; }

private:
    SessionFlood(const QUrl& url, const QString& token, int count, bool attach, int perSecond, int forMs)
    {
        m_thread.reset(QThread::create([this, url, token, count, attach, perSecond, forMs] { run(url, token, count, attach, perSecond, forMs); }));
        m_thread->start();
    }

    void run(const QUrl& url, const QString& token, int count, bool attach, int perSecond, int forMs)
    {
        // Each manager opens a few connections to a server: several, as several scripts would.
        std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
        for (int i = 0; i < (perSecond > 0 ? kNetworks : 1); ++i) {
            networks.push_back(std::make_unique<QNetworkAccessManager>());
        }
        std::size_t turn = 0;
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        int started = 0;
        int settled = 0;
        const auto post = [&](const QUrl& to, QJsonObject body, std::function<void(const QJsonObject&)> then) {
            body.insert(QStringLiteral("transaction"), media::JanusRooms::randomText(6));
            body.insert(QStringLiteral("token"), token);
            QNetworkRequest request(to);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            QNetworkReply* reply = networks.at(turn++ % networks.size())->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, then = std::move(then)] {
                reply->deleteLater();
                then(QJsonDocument::fromJson(reply->readAll()).object());
            });
        };
        std::function<void()> next;
        bool over = false;
        const auto settle = [&](bool opened) {
            m_opened += opened ? 1 : 0;
            if (++settled == count || (over && settled == started)) {
                loop.quit();
            } else if (perSecond == 0) {
                next();
            }
        };
        next = [&] {
            if (started == count) {
                return;
            }
            ++started;
            post(url, { { QStringLiteral("janus"), QStringLiteral("create") } }, [&](const QJsonObject& created) {
                const qint64 session = created.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger();
                if (session != 0) {
                    const std::lock_guard<std::mutex> guard(m_lock);
                    m_sessions.insert(session);
                }
                if (!attach || session == 0) {
                    settle(session != 0);
                    return;
                }
                QUrl sessionUrl = url;
                sessionUrl.setPath(url.path() + QLatin1Char('/') + QString::number(session));
                post(sessionUrl, { { QStringLiteral("janus"), QStringLiteral("attach") }, { QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom") } },
                    [&](const QJsonObject& attached) { settle(attached.value(QLatin1String("janus")).toString() == QLatin1String("success")); });
            });
        };
        QTimer pace;
        if (perSecond > 0) {
            QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
                if (clock.elapsed() >= forMs) {
                    over = true;
                    pace.stop();
                    if (settled == started) {
                        loop.quit();
                    }
                    return;
                }
                const qint64 due = std::min<qint64>(count, clock.elapsed() * perSecond / 1000 + 1);
                while (started < due && started - settled < kMostAtOnce) {
                    next();
                }
            });
            pace.start(5);
        } else {
            for (int i = 0; i < kAtOnce; ++i) {
                next();
            }
        }
        loop.exec();
        m_tookMs = clock.elapsed();
    }

    static constexpr int kAtOnce = 12;
    static constexpr int kMostAtOnce = 128;
    static constexpr int kNetworks = 8;
    std::unique_ptr<QThread> m_thread;
    std::atomic_int m_opened = 0;
    std::atomic<qint64> m_tookMs = 0;
    mutable std::mutex m_lock;
    QSet<qint64> m_sessions;
};

// The keeper's lanes against a real media server: sessions named to end in bulk (each named
// twice) are waited on once each and all end, and a false feed named to end now ends while most
// of them still wait.
class JanusKeeperTest : public corvanel::test::JanusTest { };

TEST_F(JanusKeeperTest, AFalseFeedEndsAheadOfSessionsEndingInBulk)
{
    constexpr int kBulk = 1500;
    constexpr qint64 kFeed = 4711;
    JanusServer::Room room = m_janus.openRoom();
    const media::RoomAccess key = m_janus.member(room);
    RawJanus feed(m_janus.url(), key.token);
    ASSERT_TRUE(feed.open().isEmpty());
    ASSERT_TRUE(feed.ask({ { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("ptype"), QStringLiteral("publisher") },
        { QStringLiteral("room"), key.room }, { QStringLiteral("pin"), key.pin }, { QStringLiteral("token"), key.token },
        { QStringLiteral("id"), kFeed } }).first);
    const QString feedPath = m_janus.publisherHandle(kFeed);
    ASSERT_FALSE(feedPath.isEmpty());
    const qint64 feedSession = feedPath.section(QLatin1Char('/'), 1, 1).toLongLong();
    {
        SessionFlood flood(m_janus.url(), key.token, kBulk, false);
        ASSERT_TRUE(waitUntil([&] { return flood.done(); }, corvanel::test::kPatienceMs));
        ASSERT_EQ(flood.opened(), kBulk);
    }
    QList<qint64> bulk;
    for (const QJsonValue& session : m_janus.askAdmin(QString(), QStringLiteral("list_sessions")).value(QLatin1String("sessions")).toArray()) {
        if (session.toInteger() != feedSession) {
            bulk.append(session.toInteger());
        }
    }
    ASSERT_EQ(bulk.size(), kBulk);

    media::JanusKeeper keeper(m_janus.adminSettings(), {}, 1);
    keeper.endInBulk(bulk);
    keeper.endInBulk(bulk);
    EXPECT_LE(keeper.waitingInBulk(), kBulk);
    keeper.end({}, { { feedSession, feedPath.section(QLatin1Char('/'), 2, 2).toLongLong() } });
    const auto feedGone = [&] {
        return m_janus.askAdmin(feedPath, QStringLiteral("handle_info")).value(QLatin1String("janus")).toString() == QLatin1String("error");
    };
    ASSERT_TRUE(waitUntil([&] { return feedGone() || keeper.waitingInBulk() == 0; }, corvanel::test::kPatienceMs));
    EXPECT_TRUE(feedGone());
    EXPECT_GT(keeper.waitingInBulk(), kBulk / 2);
    ASSERT_TRUE(waitUntil([&] { return keeper.idle(); }, corvanel::test::kPatienceMs));
    // The feed's own session stays; nothing of the bulk does.
    EXPECT_EQ(m_janus.askAdmin(QString(), QStringLiteral("list_sessions")).value(QLatin1String("sessions")).toArray(), QJsonArray { feedSession });
}

// Cores kept busy, as on a shared server: two busy threads for each core while it lives.
class CpuHogs {
public:
    CpuHogs()
    {
        for (int i = 0; i < 2 * std::max(QThread::idealThreadCount(), 1); ++i) {
            m_threads.emplace_back([this] {
                std::uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    spin = spin * 6364136223846793005ULL + 1;
                }
                m_sink += spin;
            });
        }
    }
    ~CpuHogs()
    {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

private:
    std::atomic_bool m_stop = false;
    std::atomic<std::uint64_t> m_sink = 0;
    std::vector<std::thread> m_threads;
};

// A member holding a call's key floods the media server with idle sessions under its token. The
// call server keeps its rooms from the media server's events, never by going through every
// session on the thread that answers: a login, a look at the call and a chat text are answered
// within a second all along, and so is the member's removal, after which its subscription
// receives nothing. Sessions with a handle under the token beyond the few a client needs end as
// they appear.
TEST_F(CallRoomAccessTest, AFloodOfIdleMediaSessionsHoldsNobodyUp)
{
    constexpr int kFlood = 1500;
    constexpr qint64 kBudgetMs = 1000;
    const struct {
        const char* name;
        bool attach;
    } cases[] = {
        { "sessions with a handle", true },
        { "bare sessions", false },
    };
    CallService::setRoomKeepingMs(m_server, 300);
    m_server.addAccount({ QStringLiteral("flood"), QStringLiteral("corvanel"), QStringLiteral("pw-of-the-test"), kOutsider });
    std::unique_ptr<QTcpSocket> link = corvanel::testserver::test::connectClient(m_server.tcpPort());
    ASSERT_EQ(link->state(), QAbstractSocket::ConnectedState);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        m_tokens.insert(kMember, m_server.createSession(kMember).token);
        const QString channel = QStringLiteral("Group_102_5%1").arg(round);
        const QString session = start(kHost, kMember, channel);
        const media::RoomAccess hostKey = answer(kHost, session);
        const media::RoomAccess memberKey = answer(kMember, session);
        ASSERT_TRUE(hostKey.isValid() && memberKey.isValid());
        const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey, 0, true);
        ASSERT_TRUE(publishing(hostKey, uidOf(kHost)));
        StubbornSubscriber member(m_janus.settings(), memberKey, uidOf(kHost));
        ASSERT_TRUE(waitUntil([&] { return member.frames >= 3; }, kWaitMs)) << qPrintable(member.error + m_janus.output());
        const auto listedSessions = [&] {
            return m_janus.askAdmin(QString(), QStringLiteral("list_sessions")).value(QLatin1String("sessions")).toArray();
        };
        const auto sessionCount = [&] { return listedSessions().size(); };
        const qsizetype before = sessionCount();

        // Each answer is timed from the request to what the server did for it.
        qint64 worst[3] = { 0, 0, 0 };
        const char* what[3] = { "a login", "a look at the call", "a chat text" };
        int texts = 0;
        const auto measure = [&] {
            QElapsedTimer timer;
            timer.start();
            QUrlQuery form;
            form.addQueryItem(QStringLiteral("account"), QStringLiteral("flood"));
            form.addQueryItem(QStringLiteral("password"),
                QString::fromLatin1(corvanel::testserver::test::encipherPassword(QStringLiteral("pw-of-the-test"), corvanel::testserver::kDefaultPasswordKey)));
            const corvanel::testserver::test::HttpResult login = corvanel::testserver::test::postForm(
                m_network, m_server.baseUrl().resolved(QUrl(QStringLiteral("vclient/account/login"))), form);
            EXPECT_EQ(login.json.value(QStringLiteral("result"), -1).toInt(), 0);
            worst[0] = std::max(worst[0], timer.restart());
            EXPECT_EQ(info(call(kHost, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), session } })).value(QStringLiteral("sessionid")),
                session);
            worst[1] = std::max(worst[1], timer.restart());
            const qsizetype received = corvanel::testserver::ChatService::received(m_server).size();
            const QJsonObject chat { { QStringLiteral("operateType"), QStringLiteral("SENDMSG") }, { QStringLiteral("contentType"), QStringLiteral("TEXT") },
                { QStringLiteral("markId"), QStringLiteral("flood-%1").arg(++texts) }, { QStringLiteral("content"), QStringLiteral("还在吗") } };
            link->write(corvanel::testserver::test::framed("APP2PORTAL" + QJsonDocument(chat).toJson(QJsonDocument::Compact)));
            EXPECT_TRUE(waitUntil([&] { return corvanel::testserver::ChatService::received(m_server).size() > received; }, kWaitMs));
            worst[2] = std::max(worst[2], timer.restart());
        };
        QSet<qint64> flooded;
        {
            SessionFlood flood(m_janus.url(), memberKey.token, kFlood, c.attach);
            while (!flood.done()) {
                measure();
            }
            EXPECT_EQ(flood.opened(), kFlood);
            flooded = flood.sessions();
        }
        measure();
        for (int i = 0; i < 3; ++i) {
            EXPECT_LT(worst[i], kBudgetMs) << what[i] << " took " << worst[i] << " ms";
        }
        if (c.attach) {
            // The member's own subscription and a few more stay; the rest of the flood is gone.
            EXPECT_TRUE(waitUntil([&] { return sessionCount() <= before + media::RoomPicture::kSessionsPerToken; }, kWaitMs))
                << sessionCount() << " sessions, " << before << " before the flood";
        } else {
            // Bare sessions are left alone: every one is still there. (The count of all sessions
            // would not say so: the round before's go meanwhile.)
            QSet<qint64> gone = flooded;
            for (const QJsonValue& id : listedSessions()) {
                gone.remove(id.toInteger());
            }
            EXPECT_EQ(flooded.size(), kFlood);
            EXPECT_TRUE(gone.isEmpty()) << gone.size() << " of the flood's " << flooded.size() << " sessions ended";
        }
        EXPECT_GT(member.frames, 0);

        QElapsedTimer removal;
        removal.start();
        qint64 answeredStamp = -1;
        const std::unique_ptr<QNetworkReply> reply = ask(kHost, QStringLiteral("caas/action/removeCall"),
            { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid"), kMember } });
        QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [&] { answeredStamp = media::WebRtcPeer::stampNow(); });
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, kWaitMs));
        EXPECT_LT(removal.elapsed(), kBudgetMs);
        EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("result")).toInt(-1), 0);
        // Pictures go on to whoever stays; none sent after the answer reaches the removed member.
        StubbornSubscriber staying(m_janus.settings(), keyOf(kHost, session), uidOf(kHost));
        const auto after = [&](qint64 stamp, int ms) { return stamp >= 0 && qint32(quint32(stamp) - quint32(answeredStamp)) > ms; };
        ASSERT_TRUE(waitUntil([&] { return after(staying.lastStamp, 1000); }, kWaitMs)) << qPrintable(staying.error);
        EXPECT_FALSE(after(member.lastStamp, 0)) << "the removed member received a picture sent "
                                                 << qint32(quint32(member.lastStamp) - quint32(answeredStamp)) << " ms after the answer";
        call(kHost, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
    }
}

// What became of a feed published in the room under another's id, as curl would publish it.
struct FalseFeed {
    // What the media server answered the join on the session's events: "joined", the
    // VideoRoom's refusal ("refused <code>: <reason>"), or empty when no answer was read.
    QString join;
    // Since the join was sent: when a look of the admin API first showed the handle publishing
    // the feed, and when a look found the handle gone (-1: never).
    qint64 seenAtMs = -1;
    qint64 endedAtMs = -1;
    // How many looks were answered, and what the last one found of the handle.
    int looks = 0;
    QString lastLook;

    // From its first look publishing (from sending the join, when none showed it) until its
    // handle was gone; -1 when it was still there after the patience.
    qint64 livedMs() const { return endedAtMs < 0 ? -1 : endedAtMs - std::max<qint64>(0, seenAtMs); }
};

std::ostream& operator<<(std::ostream& out, const FalseFeed& feed)
{
    out << (feed.join.isEmpty() ? std::string("no answer to the join") : feed.join.toStdString());
    out << (feed.seenAtMs < 0 ? std::string(", never seen publishing") : ", seen publishing at " + std::to_string(feed.seenAtMs) + " ms");
    out << (feed.endedAtMs < 0 ? std::string(", never gone") : ", gone at " + std::to_string(feed.endedAtMs) + " ms");
    out << "; " << feed.looks << " looks answered, the last: " << (feed.lastLook.isEmpty() ? std::string("none") : feed.lastLook.toStdString());
    return out;
}

// A feed published in the room under `feed` with the key's token, as curl would: the answer to
// its join, read from the session's events by a long poll, and the looks of the admin API at its
// handle, back to back on a thread of their own until one finds the handle gone or the patience
// is over. This thread's events (the call server's among them) go on meanwhile.
FalseFeed falseFeed(JanusServer& janus, const media::RoomAccess& key, qint64 feed)
{
    QNetworkAccessManager network;
    const auto urlOf = [&](const QString& path) {
        QUrl url = janus.url();
        url.setPath(url.path() + path);
        return url;
    };
    const auto post = [&](const QString& path, QJsonObject body) {
        body.insert(QStringLiteral("transaction"), media::JanusRooms::randomText(6));
        body.insert(QStringLiteral("token"), key.token);
        QNetworkRequest request(urlOf(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        waitUntil([&] { return reply->isFinished(); }, kWaitMs);
        return QJsonDocument::fromJson(reply->readAll()).object();
    };
    const auto idOf = [](const QJsonObject& answer) { return answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger(); };
    FalseFeed result;
    const qint64 session = idOf(post(QString(), { { QStringLiteral("janus"), QStringLiteral("create") } }));
    const QString sessionPath = QLatin1Char('/') + QString::number(session);
    const qint64 handle = idOf(post(sessionPath, { { QStringLiteral("janus"), QStringLiteral("attach") }, { QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom") } }));
    if (session == 0 || handle == 0) {
        ADD_FAILURE() << "no handle to publish from";
        return result;
    }
    const QString handlePath = sessionPath + QLatin1Char('/') + QString::number(handle);
    QElapsedTimer clock;
    clock.start();
    const QJsonObject sent = post(handlePath, { { QStringLiteral("janus"), QStringLiteral("message") },
        { QStringLiteral("body"), QJsonObject { { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("ptype"), QStringLiteral("publisher") },
            { QStringLiteral("room"), key.room }, { QStringLiteral("pin"), key.pin }, { QStringLiteral("token"), key.token },
            { QStringLiteral("id"), feed }, { QStringLiteral("display"), QString::number(feed) } } } });
    // The handle went with its session before the join was taken: nothing entered.
    if (sent.value(QLatin1String("janus")).toString() != QLatin1String("ack")) {
        result.join = QStringLiteral("not taken: ") + QString::fromUtf8(QJsonDocument(sent).toJson(QJsonDocument::Compact));
        result.endedAtMs = 0;
        return result;
    }
    // The join's answer comes on the session's events, which a long poll reads.
    std::unique_ptr<QNetworkReply> poll;
    const auto readEvents = [&] {
        QUrl url = urlOf(sessionPath);
        url.setQuery(QUrlQuery { { QStringLiteral("maxev"), QStringLiteral("10") }, { QStringLiteral("token"), key.token } });
        poll.reset(network.get(QNetworkRequest(url)));
    };
    readEvents();
    const auto takeEvents = [&] {
        const QJsonDocument answer = QJsonDocument::fromJson(poll->readAll());
        const QJsonArray events = answer.isArray() ? answer.array() : QJsonArray { answer.object() };
        for (const QJsonValue& value : events) {
            const QJsonObject event = value.toObject();
            if (event.value(QLatin1String("sender")).toInteger() != handle) {
                continue;
            }
            const QJsonObject data = event.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
            if (data.value(QLatin1String("videoroom")).toString() == QLatin1String("joined")) {
                result.join = QStringLiteral("joined");
            } else if (data.contains(QLatin1String("error_code"))) {
                result.join = QStringLiteral("refused %1: %2").arg(data.value(QLatin1String("error_code")).toInt()).arg(data.value(QLatin1String("error")).toString());
            }
        }
    };
    std::atomic<qint64> seenAt = -1;
    std::atomic<qint64> endedAt = -1;
    QUrl info = janus.adminSettings().admin;
    info.setPath(info.path() + handlePath);
    const std::unique_ptr<QThread> looks(QThread::create([&] {
        QNetworkAccessManager admin;
        while (endedAt < 0 && clock.elapsed() < kWaitMs) {
            QNetworkRequest request(info);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            const QJsonObject body { { QStringLiteral("janus"), QStringLiteral("handle_info") }, { QStringLiteral("admin_secret"), JanusServer::adminSecret() },
                { QStringLiteral("transaction"), media::JanusRooms::randomText(6) } };
            std::unique_ptr<QNetworkReply> reply(admin.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            const QJsonObject joined = answer.value(QLatin1String("info")).toObject().value(QLatin1String("plugin_specific")).toObject();
            if (!answer.isEmpty()) {
                ++result.looks;
                // The handle's part in the VideoRoom, or why the media server has none to show.
                QJsonObject part;
                for (const char* key : { "type", "room", "id" }) {
                    if (joined.contains(QLatin1String(key))) {
                        part.insert(QLatin1String(key), joined.value(QLatin1String(key)));
                    }
                }
                result.lastLook = QString::fromUtf8(QJsonDocument(answer.contains(QLatin1String("info")) ? part : answer.value(QLatin1String("error")).toObject())
                                                        .toJson(QJsonDocument::Compact));
            }
            if (answer.value(QLatin1String("janus")).toString() == QLatin1String("error")) {
                endedAt = clock.elapsed();
            } else if (seenAt < 0 && joined.value(QLatin1String("type")).toString() == QLatin1String("publisher")
                && joined.value(QLatin1String("id")).toInteger() == feed) {
                seenAt = clock.elapsed();
            }
        }
    }));
    looks->start();
    waitUntil([&] {
        if (result.join.isEmpty() && poll->isFinished()) {
            const bool answered = poll->error() == QNetworkReply::NoError;
            takeEvents();
            // Polled again while the session lasts: a keep-alive, or events of other handles.
            if (answered && result.join.isEmpty()) {
                readEvents();
            }
        }
        return looks->isFinished();
    }, kWaitMs + 5000);
    looks->wait();
    poll.reset();
    post(sessionPath, { { QStringLiteral("janus"), QStringLiteral("destroy") } });
    result.seenAtMs = seenAt;
    result.endedAtMs = endedAt;
    return result;
}

// A flooder holding a call's key, a guest who joined by link or a member, opens 300 sessions a
// second with a handle each, while the machine's cores are busy (two busy threads on each) and a
// member publishes a feed under a colleague's id. The false feed ends within a second each time
// and the host decodes no picture of it; the media server never holds more than a few hundred of
// the flooder's sessions, and the few a token may hold once the flood is over.
TEST_F(CallRoomAccessTest, AFloodOfSessionsNeitherGrowsTheMediaServerNorDelaysTheEndOfAFalseFeed)
{
    constexpr int kPerSecond = 300;
    constexpr int kFloodMs = 8000;
    constexpr qint64 kFalseFeedBudgetMs = 1000;
    constexpr qsizetype kMostHeld = 300;
    const QString third = QStringLiteral("u1006");
    const struct {
        const char* name;
        bool guest;
    } cases[] = {
        { "a guest who joined by link", true },
        { "a member", false },
    };
    m_tokens.insert(third, m_server.createSession(third).token);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        QElapsedTimer caseClock;
        caseClock.start();
        m_tokens.insert(kMember, m_server.createSession(kMember).token);
        const QString channel = QStringLiteral("Group_102_8%1").arg(round);
        const QString session = start(kHost, kMember, channel);
        call(kHost, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), third },
                                                               { QStringLiteral("name[]"), third }, { QStringLiteral("num[]"), QString::number(uidOf(third)) } });
        const media::RoomAccess hostKey = answer(kHost, session);
        const media::RoomAccess memberKey = answer(kMember, session);
        ASSERT_TRUE(answer(third, session).isValid());
        QString floodToken = memberKey.token;
        if (c.guest) {
            const QString guest = QStringLiteral("guest-f%1").arg(round);
            m_tokens.insert(guest, m_server.createSession(guest, true).token);
            ASSERT_EQ(call(guest, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), guest },
                { QStringLiteral("name[]"), guest }, { QStringLiteral("num[]"), QStringLiteral("0") }, { QStringLiteral("initiativeJoin"), QStringLiteral("true") } })
                          .value(QStringLiteral("result"), 1).toInt(), 0);
            floodToken = keyOf(guest, session).token;
        }
        ASSERT_TRUE(hostKey.isValid() && memberKey.isValid() && !floodToken.isEmpty());
        const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey, 0, true);
        int falseFrames = 0;
        QObject::connect(host.get(), &media::MediaRoom::feedFrame, host.get(), [&](quint64 uid, bool, const QImage&) { falseFrames += uid == uidOf(third); });
        ASSERT_TRUE(publishing(hostKey, uidOf(kHost)));

        const qint64 setupMs = caseClock.elapsed();
        qsizetype mostHeld = 0;
        QList<FalseFeed> falseFeeds;
        int opened = 0;
        qint64 tookMs = 0;
        {
            const CpuHogs hogs;
            const std::unique_ptr<SessionFlood> flood = SessionFlood::paced(m_janus.url(), floodToken, kPerSecond, kFloodMs);
            // How many of the flood's sessions the media server holds.
            const auto held = [&] {
                const QSet<qint64> flooded = flood->sessions();
                const QJsonArray sessions = m_janus.askAdmin(QString(), QStringLiteral("list_sessions")).value(QLatin1String("sessions")).toArray();
                return qsizetype(std::count_if(sessions.begin(), sessions.end(), [&](const QJsonValue& s) { return flooded.contains(s.toInteger()); }));
            };
            const auto sample = [&] { mostHeld = std::max(mostHeld, held()); };
            ASSERT_TRUE(waitUntil([&] { return flood->opened() >= kPerSecond / 2 || flood->done(); }, kWaitMs));
            // A member's client publishing a picture under a colleague's id, again each time the
            // media server ends it.
            media::MediaRoom falseRoom(m_janus.settings());
            media::Sources sources;
            sources.video = media::Sources::Video::TestPicture;
            sources.audio = media::Sources::Audio::Silence;
            falseRoom.setSources(sources);
            falseRoom.join(channel, memberKey, uidOf(third));
            while (!flood->done()) {
                sample();
                falseFeeds.append(falseFeed(m_janus, memberKey, media::screenFeedIdOf(uidOf(third))));
            }
            opened = flood->opened();
            tookMs = flood->tookMs();
            // Once the flood is over, the token holds its few.
            EXPECT_TRUE(waitUntil([&] { return held() <= media::RoomPicture::kSessionsPerToken; }, kWaitMs)) << held() << " of the flood's sessions stay";
        }
        std::cout << "[ flood    ] " << c.name << ": " << opened << " sessions in " << tookMs << " ms, at most " << mostHeld
                  << " of them held at once; false feeds lived";
        for (const FalseFeed& feed : std::as_const(falseFeeds)) {
            std::cout << ' ' << feed.livedMs();
        }
        std::cout << " ms; the host decoded " << falseFrames << " frames of them (set up in " << setupMs << " ms)" << std::endl;
        EXPECT_GT(opened, 0);
        EXPECT_GE(falseFeeds.size(), 2);
        for (qsizetype i = 0; i < falseFeeds.size(); ++i) {
            const qint64 lived = falseFeeds.at(i).livedMs();
            EXPECT_TRUE(lived >= 0 && lived <= kFalseFeedBudgetMs) << "false feed " << i + 1 << " lived " << lived << " ms: " << falseFeeds.at(i);
        }
        EXPECT_LE(mostHeld, kMostHeld);
        EXPECT_EQ(falseFrames, 0);
        EXPECT_TRUE(host->isJoined());
        call(kHost, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
    }
}

// The media server goes away and stays away (its clients' media stopped with it): every call
// with a room there ends, and every member of each hears it on the message link, with the reason,
// rather than each call going on showing everyone in with nothing sent or received.
TEST_F(CallRoomAccessTest, AMediaServerThatGoesAwayEndsItsCallsAndEveryMemberIsTold)
{
    constexpr int kLostMs = 3000;
    CallService::setMediaServerLostMs(m_server, kLostMs);
    const QString first = start(kHost, kMember, QStringLiteral("Group_102_71"));
    const QString second = start(kOutsider, kOutsidersPeer, QStringLiteral("Group_102_72"));
    ASSERT_TRUE(answer(kHost, first).isValid() && answer(kMember, first).isValid());
    ASSERT_TRUE(answer(kOutsider, second).isValid() && answer(kOutsidersPeer, second).isValid());
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, QStringLiteral("Group_102_71"), keyOf(kHost, first));
    m_server.setRecording(true);
    // Each member's message link, logged in.
    QHash<QString, int> links;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (const QString& user : { kHost, kMember, kOutsider, kOutsidersPeer }) {
        sockets.push_back(corvanel::testserver::test::connectClient(m_server.tcpPort()));
        sockets.back()->write(corvanel::testserver::test::framed(
            QStringLiteral("DEVICELOGIN{\"tokenSn\":\"%1\"}").arg(m_server.createSession(user).tokenSN).toUtf8()));
        ASSERT_TRUE(waitUntil([&] {
            for (int connection : m_server.connectionIds()) {
                if (m_server.linkLoginUserId(connection) == user) {
                    links.insert(user, connection);
                    return true;
                }
            }
            return false;
        }, kWaitMs));
    }
    const auto endedFor = [&](const QString& user, const QString& session) {
        for (const auto& frame : m_server.frames(corvanel::testserver::FrameDirection::ToClient, QStringLiteral("PORTAL2APP"))) {
            const QVariantMap ext = QJsonDocument::fromJson(frame.json.value(QStringLiteral("ext")).toString().toUtf8()).object().toVariantMap();
            if (frame.connectionId == links.value(user) && ext.value(QStringLiteral("sessionid")) == session
                && ext.value(QStringLiteral("action")) == QLatin1String("Destroyed")) {
                return ext.value(QStringLiteral("reason")).toString();
            }
        }
        return QString();
    };

    QElapsedTimer gone;
    gone.start();
    m_janus.stop();
    const struct {
        QString user;
        QString session;
    } members[] = { { kHost, first }, { kMember, first }, { kOutsider, second }, { kOutsidersPeer, second } };
    for (const auto& m : members) {
        SCOPED_TRACE(qPrintable(m.user));
        EXPECT_TRUE(waitUntil([&] { return !endedFor(m.user, m.session).isEmpty(); }, kWaitMs));
        EXPECT_EQ(endedFor(m.user, m.session), QStringLiteral("MEDIA_LOST"));
        // The call is over there too: nobody is shown in it any longer.
        const QVariantMap state = call(m.user, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), m.session } });
        EXPECT_EQ(state.value(QStringLiteral("msg")).toString(), QStringLiteral("404"));
    }
    std::cout << "[ lost     ] the calls ended " << gone.elapsed() << " ms after the media server went away (patience " << kLostMs << " ms)" << std::endl;
}

// A media server that restarts has lost every session: what the call server's picture held of
// them counts no longer, and a member who held all the sessions its token may hold gets back in.
TEST_F(CallRoomAccessTest, AfterTheMediaServerRestartsTheMembersGetBackIn)
{
    const QString channel = QStringLiteral("Group_102_61");
    const QString session = start(kHost, kMember, channel);
    const media::RoomAccess hostKey = answer(kHost, session);
    const media::RoomAccess memberKey = answer(kMember, session);
    ASSERT_TRUE(hostKey.isValid() && memberKey.isValid());
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey);
    ASSERT_TRUE(publishing(hostKey, uidOf(kHost)));
    std::vector<std::unique_ptr<RawJanus>> held;
    for (int i = 0; i < media::RoomPicture::kSessionsPerToken; ++i) {
        held.push_back(std::make_unique<RawJanus>(m_janus.url(), memberKey.token));
        ASSERT_TRUE(held.back()->open().isEmpty());
    }

    ASSERT_TRUE(m_janus.restart()) << qPrintable(m_janus.output());
    // The call server makes the room again, and the host's client joins it again by itself.
    ASSERT_TRUE(publishing(hostKey, uidOf(kHost)));
    StubbornSubscriber member(m_janus.settings(), memberKey, uidOf(kHost));
    EXPECT_TRUE(waitUntil([&] { return member.frames >= 3 || !member.error.isEmpty(); }, kWaitMs));
    EXPECT_GE(member.frames, 3) << qPrintable(member.error);
}

namespace {

// Handles attached to the VideoRoom as fast as the media server answers, as a script would,
// from `threads` threads of their own, each over one raw HTTP connection kept open, all with
// `token`: into one session the threads share (a new one once the media server ended it), or
// into a session of each thread's own (the same). Runs until stop().
class HandleFlood {
public:
    enum class Sessions { Shared, OnePerThread };

    HandleFlood(const QUrl& url, const QString& token, Sessions sessions, int threads)
        : m_url(url)
        , m_token(token)
        , m_sessions(sessions)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back(QThread::create([this] { run(); }));
            m_threads.back()->start();
        }
    }
    ~HandleFlood() { stop(); }

    void stop()
    {
        m_stop = true;
        for (const std::unique_ptr<QThread>& thread : m_threads) {
            thread->wait();
        }
    }
    int attached() const { return m_attached; }
    // Attaches refused because the media server no longer had the session.
    int cutOff() const { return m_cutOff; }
    QSet<qint64> sessions() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_opened;
    }

private:
    void run()
    {
        QTcpSocket socket;
        int transactions = 0;
        const auto post = [&](const QString& path, QJsonObject body) {
            body.insert(QStringLiteral("transaction"), QString::number(++transactions));
            body.insert(QStringLiteral("token"), m_token);
            const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
            if (socket.state() != QAbstractSocket::ConnectedState) {
                socket.abort();
                socket.connectToHost(m_url.host(), quint16(m_url.port()));
                if (!socket.waitForConnected(kWaitMs)) {
                    return QJsonObject();
                }
            }
            socket.write("POST " + path.toUtf8() + " HTTP/1.1\r\nHost: " + m_url.host().toUtf8()
                + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
            // The answer comes in chunks: its body is whole at the empty chunk.
            QByteArray response;
            std::optional<QByteArray> answer;
            while (!(answer = chunkedBody(response))) {
                if (!socket.waitForReadyRead(kWaitMs)) {
                    socket.abort();
                    return QJsonObject();
                }
                response += socket.readAll();
            }
            return QJsonDocument::fromJson(*answer).object();
        };
        const auto create = [&] {
            const qint64 id = post(m_url.path(), { { QStringLiteral("janus"), QStringLiteral("create") } })
                                  .value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger();
            if (id != 0) {
                const std::lock_guard<std::mutex> guard(m_lock);
                m_opened.insert(id);
            }
            return id;
        };
        qint64 own = 0;
        while (!m_stop) {
            qint64 session = own;
            if (m_sessions == Sessions::Shared) {
                const std::lock_guard<std::mutex> guard(m_sharedLock);
                if (m_shared == 0) {
                    m_shared = create();
                }
                session = m_shared;
            } else if (own == 0) {
                session = own = create();
            }
            if (session == 0) {
                continue;
            }
            const QJsonObject answer = post(m_url.path() + QLatin1Char('/') + QString::number(session),
                { { QStringLiteral("janus"), QStringLiteral("attach") }, { QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom") } });
            if (answer.value(QLatin1String("janus")).toString() == QLatin1String("success")) {
                ++m_attached;
                continue;
            }
            if (answer.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt() == kNoSuchSession) {
                ++m_cutOff;
                own = 0;
                const std::lock_guard<std::mutex> guard(m_sharedLock);
                if (m_shared == session) {
                    m_shared = 0;
                }
            }
        }
    }

    // The body of a whole answer sent in chunks (the media server's way), or nothing yet.
    static std::optional<QByteArray> chunkedBody(const QByteArray& response)
    {
        qsizetype at = response.indexOf("\r\n\r\n");
        if (at < 0) {
            return std::nullopt;
        }
        at += 4;
        QByteArray body;
        for (;;) {
            const qsizetype lineEnd = response.indexOf("\r\n", at);
            if (lineEnd < 0) {
                return std::nullopt;
            }
            bool ok = false;
            const qsizetype size = response.mid(at, lineEnd - at).trimmed().toLongLong(&ok, 16);
            if (!ok || response.size() < lineEnd + 2 + size + 2) {
                return std::nullopt;
            }
            if (size == 0) {
                return body;
            }
            body += response.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
    }

    static constexpr int kNoSuchSession = 458;
    const QUrl m_url;
    const QString m_token;
    const Sessions m_sessions;
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::atomic_bool m_stop = false;
    std::atomic_int m_attached = 0;
    std::atomic_int m_cutOff = 0;
    std::mutex m_sharedLock;
    qint64 m_shared = 0;
    mutable std::mutex m_lock;
    QSet<qint64> m_opened;
};

} // namespace

// The media server runs as a service often does, at most 1,024 open files.
class CallRoomHandleFloodTest : public CallRoomAccessTest {
protected:
    static constexpr int kOpenFiles = 1024;
    int mediaServerOpenFiles() const override { return kOpenFiles; }
};

// A guest who joined by link, and a member, each attach handles with their call's token as fast
// as the media server answers, from eight threads, for eight seconds: into one session, and into a
// session per thread. The media server stays up with its open files and threads where they were
// (far from its limit), the others in the call keep receiving each other's pictures all along,
// every session past the handles a client needs ends as it goes past them, and once the flood
// is over the flooder holds no more than its few sessions' worth.
TEST_F(CallRoomHandleFloodTest, AHandleFloodLeavesTheMediaServerUpAndTheCallGoing)
{
    constexpr int kFloodMs = 8000;
    constexpr int kThreads = 8;
    // Longest a member may go without a picture of the other while the flood goes on.
    constexpr qint64 kLongestGapMs = 3000;
    // The flooder's handles the media server may hold at once: the sessions a token may hold,
    // each with the handles a client needs, and what attaches while the call server hears of it
    // (a few hundred, at times a few thousand on two busy cores, where the flood attaches some
    // 30,000-60,000 in its eight seconds). They end all the same, and cost the media server
    // neither a thread nor a file.
    constexpr int kMostHeld = 10000;
    const QString third = QStringLiteral("u1006");
    const QString guest = QStringLiteral("guest-h1");
    // Nobody here sends call heartbeats, and the test takes minutes on a slow machine.
    CallService::setHeartbeatPeriodMs(m_server, 10 * corvanel::test::kPatienceMs);
    m_tokens.insert(third, m_server.createSession(third).token);
    m_tokens.insert(guest, m_server.createSession(guest, true).token);
    const QString channel = QStringLiteral("Group_102_91");
    const QString session = start(kHost, kMember, channel);
    call(kHost, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), third },
                                                           { QStringLiteral("name[]"), third }, { QStringLiteral("num[]"), QString::number(uidOf(third)) } });
    const media::RoomAccess hostKey = answer(kHost, session);
    const media::RoomAccess memberKey = answer(kMember, session);
    const media::RoomAccess thirdKey = answer(third, session);
    ASSERT_EQ(call(guest, QStringLiteral("caas/action/addCall"), { { QStringLiteral("sessionid"), session }, { QStringLiteral("userid[]"), guest },
        { QStringLiteral("name[]"), guest }, { QStringLiteral("num[]"), QStringLiteral("0") }, { QStringLiteral("initiativeJoin"), QStringLiteral("true") } })
                  .value(QStringLiteral("result"), 1).toInt(), 0);
    const media::RoomAccess guestKey = keyOf(guest, session);
    ASSERT_TRUE(hostKey.isValid() && memberKey.isValid() && thirdKey.isValid() && guestKey.isValid());
    const int members = 4;

    // The host and the third member see each other.
    const std::unique_ptr<media::MediaRoom> host = joined(kHost, channel, hostKey);
    const std::unique_ptr<media::MediaRoom> other = joined(third, channel, thirdKey);
    QElapsedTimer sinceHostSeen;
    QElapsedTimer sinceThirdSeen;
    int hostFrames = 0;
    int thirdFrames = 0;
    QObject::connect(other.get(), &media::MediaRoom::feedFrame, other.get(), [&](quint64 uid, bool, const QImage&) {
        if (uid == uidOf(kHost)) {
            sinceHostSeen.start();
            ++hostFrames;
        }
    });
    QObject::connect(host.get(), &media::MediaRoom::feedFrame, host.get(), [&](quint64 uid, bool, const QImage&) {
        if (uid == uidOf(third)) {
            sinceThirdSeen.start();
            ++thirdFrames;
        }
    });
    ASSERT_TRUE(waitUntil([&] { return sinceHostSeen.isValid() && sinceThirdSeen.isValid(); }, kWaitMs));
    const int filesBefore = m_janus.openFiles();
    const int threadsBefore = m_janus.threads();

    const struct {
        const char* name;
        const media::RoomAccess* key;
        HandleFlood::Sessions sessions;
    } cases[] = {
        { "a guest, into one session", &guestKey, HandleFlood::Sessions::Shared },
        { "a guest, into a session per thread", &guestKey, HandleFlood::Sessions::OnePerThread },
        { "a member, into one session", &memberKey, HandleFlood::Sessions::Shared },
        { "a member, into a session per thread", &memberKey, HandleFlood::Sessions::OnePerThread },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int mostFiles = 0;
        int mostThreads = 0;
        qsizetype mostHeld = 0;
        qint64 longestGap = 0;
        HandleFlood flood(m_janus.url(), c.key->token, c.sessions, kThreads);
        // The flood's handles the media server holds.
        const auto held = [&] {
            const QSet<qint64> flooded = flood.sessions();
            qsizetype handles = 0;
            for (const QJsonValue& s : m_janus.askAdmin(QString(), QStringLiteral("list_sessions")).value(QLatin1String("sessions")).toArray()) {
                if (flooded.contains(s.toInteger())) {
                    handles += m_janus.askAdmin(QLatin1Char('/') + QString::number(s.toInteger()), QStringLiteral("list_handles"))
                                   .value(QLatin1String("handles")).toArray().size();
                }
            }
            return handles;
        };
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kFloodMs && m_janus.isRunning()) {
            mostFiles = std::max(mostFiles, m_janus.openFiles());
            mostThreads = std::max(mostThreads, m_janus.threads());
            mostHeld = std::max(mostHeld, held());
            longestGap = std::max({ longestGap, sinceHostSeen.elapsed(), sinceThirdSeen.elapsed() });
            // The next look in a fifth of a second; the call server and the media clients of this
            // process go on meanwhile, without this thread spinning.
            QEventLoop pause;
            QTimer::singleShot(200, &pause, &QEventLoop::quit);
            pause.exec();
        }
        flood.stop();
        std::cout << "[ flood    ] " << c.name << ": " << flood.attached() << " handles attached in " << clock.elapsed() << " ms, "
                  << flood.sessions().size() << " sessions, " << flood.cutOff() << " attaches cut off; at most " << mostHeld
                  << " of its handles held at once; media server files " << filesBefore << " → at most " << mostFiles << " (limit "
                  << kOpenFiles << "), threads " << threadsBefore << " → at most " << mostThreads << "; longest without a picture " << longestGap
                  << " ms" << std::endl;
        ASSERT_TRUE(m_janus.isRunning()) << qPrintable(m_janus.output());
        // The flood was one: handle after handle, and sessions ended under it.
        EXPECT_GT(flood.attached(), 10 * media::RoomPicture::handlesPerSession(members));
        EXPECT_GT(flood.cutOff(), 0);
        EXPECT_LE(mostHeld, kMostHeld);
        EXPECT_LT(mostFiles, kOpenFiles / 2);
        EXPECT_LT(mostThreads, threadsBefore + 2 * kThreads + 16);
        EXPECT_LT(longestGap, kLongestGapMs);
        // What is left is no more than the sessions a token may hold, each with what a client needs.
        EXPECT_TRUE(waitUntil([&] { return held() <= media::RoomPicture::kSessionsPerToken * media::RoomPicture::handlesPerSession(members); }, kWaitMs))
            << held() << " of the flood's handles stay";
        // The call goes on, and both still see each other.
        const int hostFramesBefore = hostFrames;
        const int thirdFramesBefore = thirdFrames;
        EXPECT_TRUE(waitUntil([&] { return hostFrames > hostFramesBefore && thirdFrames > thirdFramesBefore; }, kWaitMs));
        EXPECT_TRUE(host->isJoined() && other->isJoined());
    }
    const QVariantMap state = call(kHost, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), session } });
    QStringList in;
    for (const QVariant& row : state.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
        if (row.toMap().value(QStringLiteral("status")).toString() == QLatin1String("IN")) {
            in.append(row.toMap().value(QStringLiteral("userid")).toString());
        }
    }
    std::sort(in.begin(), in.end());
    EXPECT_EQ(in, (QStringList { guest, kHost, kMember, third }));
    call(kHost, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
}
