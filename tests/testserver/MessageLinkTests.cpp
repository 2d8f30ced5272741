/*
 * Exercises the message link of TestServer over real sockets: frames of a 4-byte big-endian length
 * followed by an intent word and, mostly, a JSON object. Tests write bytes through a client socket
 * and read what the server recorded, or make the server send and read the client's side. The
 * server runs on the event loop of the testing thread, so its state moves on while a test waits,
 * and checks therefore poll with waitUntil or waitForFrame. Later tests cover restarting on the
 * same ports, enciphered chat texts, the rule for session ids, and the limits on stalled,
 * oversized and silent connections.
 */
#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/SessionListService.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtEndian>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;
using corvanel::test::waitUntil;

namespace {

class MessageLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }

    // A connected client and the server's id for it.
    std::pair<std::unique_ptr<QTcpSocket>, int> connect()
    {
        // Made before connecting, since the server may accept while connectClient is still
        // running. That is also why the count is looked at before wait(), which notices only
        // signals emitted after it begins.
        QSignalSpy connected(&server, &TestServer::clientConnected);
        auto socket = connectClient(server.tcpPort());
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
        EXPECT_TRUE(connected.count() > 0 || connected.wait(corvanel::test::kPatienceMs));
        // An id of 0 means no connection was announced; tests that need the id check for it.
        return {std::move(socket), connected.isEmpty() ? 0 : connected.last().first().toInt()};
    }

    TestServer server;
};

TEST_F(MessageLinkTest, ClientFramesAreRecordedWholeEvenWhenSplit)
{
    auto [socket, id] = connect();
    ASSERT_NE(id, 0);
    QSignalSpy received(&server, &TestServer::frameReceived);

    const QByteArray first = framed(R"(APP2PORTAL{"op":"SENDMSG","text":"你好"})");
    const QByteArray second = framed("HEARTBEAT");
    const QByteArray third = framed(R"(DEVICECONNECT{"userId":"u1"})");
    const QByteArray all = first + second + third;
    // Cut inside the length prefix of the first frame, then inside the third frame's JSON.
    const qsizetype cut1 = 2;
    // Ten bytes into the third frame is its 4-byte prefix and "DEVICE", so the intent word itself
    // arrives in two parts.
    const qsizetype cut2 = first.size() + second.size() + 10;
    socket->write(all.left(cut1));
    socket->flush();
    // Two of the four length bytes do not yet tell how long the frame is, so nothing may be
    // reported.
    EXPECT_FALSE(server.waitForFrame({}, 150));
    socket->write(all.mid(cut1, cut2 - cut1));
    socket->flush();
    // This write ends the first frame, holds the whole second and begins the third: two frames out
    // of one write, and the rest kept for later.
    ASSERT_TRUE(waitUntil([&] { return received.count() == 2; }));
    EXPECT_FALSE(server.waitForFrame(QStringLiteral("DEVICECONNECT"), 150));
    socket->write(all.mid(cut2));
    ASSERT_TRUE(server.waitForFrame(QStringLiteral("DEVICECONNECT")));

    const auto frames = server.frames(FrameDirection::FromClient);
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].connectionId, id);
    EXPECT_EQ(frames[0].intent, QStringLiteral("APP2PORTAL"));
    EXPECT_TRUE(frames[0].jsonValid);
    EXPECT_EQ(frames[0].json.value("op").toString(), QStringLiteral("SENDMSG"));
    EXPECT_EQ(frames[0].json.value("text").toString(), QStringLiteral("你好"));
    // The payload is everything after the 4-byte prefix, with the intent word still in front of
    // the JSON.
    EXPECT_EQ(frames[0].payload, first.mid(4));
    EXPECT_EQ(frames[1].intent, QStringLiteral("HEARTBEAT"));
    // A frame that is an intent word alone also has jsonValid false, so the flag by itself does
    // not mean the client sent broken JSON.
    EXPECT_FALSE(frames[1].jsonValid);
    EXPECT_EQ(frames[2].json.value("userId").toString(), QStringLiteral("u1"));
    EXPECT_LT(frames[0].sequence, frames[2].sequence);
}

TEST_F(MessageLinkTest, MalformedJsonKeepsIntentAndRawBytes)
{
    auto [socket, id] = connect();
    // The JSON breaks off but the length prefix is right, so the server still knows where the next
    // frame starts and has no need to close the connection.
    socket->write(framed(R"(APP2PORTAL{"op":)"));
    ASSERT_TRUE(server.waitForFrame(QStringLiteral("APP2PORTAL")));
    const FrameRecord frame = server.frames().last();
    EXPECT_FALSE(frame.jsonValid);
    EXPECT_TRUE(frame.json.isEmpty());
    EXPECT_EQ(frame.payload, QByteArray(R"(APP2PORTAL{"op":)"));
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(MessageLinkTest, InjectedFramesReachOneOrAllClients)
{
    auto [a, idA] = connect();
    auto [b, idB] = connect();
    ASSERT_NE(idA, idB);
    FrameReader readerA(*a);
    FrameReader readerB(*b);

    // Only the second client is addressed. The first is then watched for 100 ms, as silence can be
    // shown only by waiting.
    ASSERT_TRUE(server.sendFrame(idB, QStringLiteral("PORTAL2APP"), {{"cloudMsgType", 0}, {"text", QStringLiteral("你好")}}));
    const auto toB = readerB.next();
    ASSERT_TRUE(toB.has_value());
    ASSERT_TRUE(toB->startsWith("PORTAL2APP{"));
    // The JSON starts right after the intent word, with no separator, so the word's length is cut
    // off before parsing.
    const QVariantMap json = QJsonDocument::fromJson(toB->mid(int(qstrlen("PORTAL2APP")))).toVariant().toMap();
    EXPECT_EQ(json.value("text").toString(), QStringLiteral("你好"));
    EXPECT_TRUE(readerA.nothingWithin(100));

    // Returns how many clients the frame was sent to.
    EXPECT_EQ(server.broadcastFrame(QStringLiteral("ACTION"), {{"type", 8}}), 2);
    for (FrameReader* reader : {&readerA, &readerB}) {
        const auto frame = reader->next();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(*frame, QByteArray(R"(ACTION{"type":8})"));
    }
    const auto sent = server.frames(FrameDirection::ToClient);
    // One frame to a single client plus one broadcast to two: a broadcast is recorded once for
    // each connection.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].connectionId, idB);
    EXPECT_EQ(sent[0].intent, QStringLiteral("PORTAL2APP"));

    // Raw bytes arrive untouched: here a frame whose length promises more than follows.
    ASSERT_TRUE(server.sendRawBytes(idA, QByteArray("\x00\x00\x00\x09" "ab", 6)));
    // The prefix promises 9 bytes and 2 follow, so this never becomes a frame; the bytes waiting
    // on the socket are counted instead, 4 + 2 = 6. The size is passed with the literal because
    // its first byte is zero.
    EXPECT_TRUE(waitUntil([&] { return a->bytesAvailable() == 6; }));
    // Sending to an id that no connection has is reported as false.
    EXPECT_FALSE(server.sendFrame(9999, QStringLiteral("X"), {}));
}

TEST_F(MessageLinkTest, FrameHandlerAnswersTheSender)
{
    // The frame's connectionId is what ties the answer to its sender. The handler may use the
    // fixture because the server that holds it is a member of the same fixture.
    server.registerFrameHandler(QStringLiteral("HEARTBEAT"), [this](const FrameRecord& frame) {
        server.sendFrame(frame.connectionId, QStringLiteral("HEARTBEAT"), {{"ack", true}});
    });
    auto [socket, id] = connect();
    FrameReader reader(*socket);
    socket->write(framed(R"(HEARTBEAT{})"));
    const auto answer = reader.next();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QByteArray(R"(HEARTBEAT{"ack":true})"));
}

TEST_F(MessageLinkTest, DropAndRefuseConnections)
{
    auto [socket, id] = connect();
    // Has to exist before the drop, which may announce the disconnect at once.
    QSignalSpy gone(&server, &TestServer::clientDisconnected);
    server.dropConnections();
    EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.connectionCount(), 0);
    ASSERT_EQ(gone.count(), 1);
    EXPECT_EQ(gone.first().first().toInt(), id);

    // Not accepting means that the port no longer listens: the client is refused by the system
    // instead of being accepted and then closed.
    ASSERT_TRUE(server.setAcceptConnections(false));
    auto refused = connectClient(server.tcpPort());
    EXPECT_EQ(refused->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(refused->error(), QAbstractSocket::ConnectionRefusedError);

    ASSERT_TRUE(server.setAcceptConnections(true));
    auto [again, newId] = connect();
    EXPECT_EQ(again->state(), QAbstractSocket::ConnectedState);
    // A client that returns gets a new id, so records of its old connection cannot be taken for
    // the new one's.
    EXPECT_NE(newId, id);
}

// The server's side of each connection it ended waits in TIME-WAIT for a minute; a server
// started again on the same ports (a restarted `make run`) listens at once all the same.
TEST(MessageLinkRestartTest, StartsAgainOnTheSamePortsWhileItsOldConnectionsWaitInTimeWait)
{
    // Looks for a connection in TIME-WAIT whose local port is the given one, in Linux's table of
    // IPv4 sockets. Field 1 is the local address and field 3 the state in hex. Where the table
    // cannot be read the answer is false, and the wait that uses it fails.
    const auto waitingOn = [](quint16 port) {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly)) {
            return false;
        }
        // The table writes ports as four upper-case hex digits: 8080 is looked for as ":1F90", and
        // 80 as ":0050".
        const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields.at(1).endsWith(local) && fields.at(3) == "06") { // TIME_WAIT
                return true;
            }
        }
        return false;
    };
    TestServer::Options options;
    options.linkTls = true;
    {
        TestServer first(options);
        first.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(first.start()) << first.errorString().toStdString();
        // The first server picks its ports; they are copied into the options so that the second
        // one asks for exactly the same.
        options.httpPort = first.httpPort();
        options.tcpPort = first.tcpPort();
        options.tlsPort = first.tlsPort();
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (const quint16 port : {options.httpPort, options.tcpPort, options.tlsPort}) {
            clients.push_back(connectClient(port));
            ASSERT_EQ(clients.back()->state(), QAbstractSocket::ConnectedState) << port;
        }
        ASSERT_TRUE(waitUntil([&] { return first.connectionCount() == 1; })); // the plain link; TLS waits for its handshake
        // The side that closes first is the one left in TIME-WAIT. Were the clients to close
        // first, the state would be on their ports and the restart would meet no obstacle.
        first.stop(); // the server ends them first
        for (const auto& client : clients) {
            EXPECT_TRUE(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
            // The client's own close completes the shutdown; until then the server's side has not
            // reached TIME-WAIT.
            client->close();
        }
        for (const quint16 port : {options.httpPort, options.tcpPort, options.tlsPort}) {
            // Confirms the condition under test on all three ports, so the restart below cannot
            // pass merely because nothing was waiting.
            ASSERT_TRUE(waitUntil([&] { return waitingOn(port); })) << port << " has no connection in TIME-WAIT";
        }
    }
    TestServer second(options);
    second.setRecording(true); // the tests read back what the client sent
    // On Linux, listening on a port with connections in TIME-WAIT fails unless the socket allows
    // the address to be reused.
    ASSERT_TRUE(second.start()) << second.errorString().toStdString();
    EXPECT_EQ(second.tcpPort(), options.tcpPort);
    EXPECT_EQ(second.tlsPort(), options.tlsPort);
    EXPECT_EQ(second.httpPort(), options.httpPort);
    QSignalSpy connected(&second, &TestServer::clientConnected);
    auto again = connectClient(second.tcpPort());
    EXPECT_EQ(again->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(connected.count() > 0 || connected.wait(corvanel::test::kPatienceMs));
}

TEST_F(MessageLinkTest, OversizedFrameClosesTheConnection)
{
    auto [socket, id] = connect();
    // Declares 2147483647 bytes and sends none of them, so the server has to refuse on the prefix
    // alone.
    socket->write(QByteArray("\x7f\xff\xff\xff", 4));
    EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(server.frames().isEmpty());
}

} // namespace

// Session ids the server hands out are the ones clients derive, so one conversation never
// holds rows under two ids.
// Without a check of its own, AES-CBC under a wrong key yields padding that holds about once in
// 256 texts: the server counts a text as read only when what it deciphers is UTF-8 text.
TEST_F(MessageLinkTest, AnEncipheredChatIsReadOnlyWhenItDeciphersToText)
{
    const QByteArray otherKey = "0123456789abcdef";
    const QByteArray text = QStringLiteral("机密文本").toUtf8();
    // The byte 0xff occurs nowhere in UTF-8, so these bytes cannot pass for text even though they
    // are enciphered under the right key.
    QByteArray noText(30, '\xff'); // padding holds, no UTF-8
    struct Case {
        const char* name;
        QByteArray plain;
        QByteArray key;
        bool read;
    };
    QList<Case> cases{{"text under the key", text, kDefaultTextCipherKey, true},
        {"bytes that are no text", noText, kDefaultTextCipherKey, false}};
    // Enough texts under another key that some decipher with a padding that holds.
    for (int i = 0; i < 2048; ++i) {
        // At about one in 256, 2048 texts give some eight whose padding holds, and those must be
        // turned down by the UTF-8 check.
        cases.append({"another key", text, otherKey, false});
    }
    auto [socket, id] = connect();
    ASSERT_NE(id, 0);
    for (int i = 0; i < cases.size(); ++i) {
        // markId carries the index of the case, so each received chat finds its expectation
        // whatever order they are listed in.
        const QJsonObject chat{{"operateType", "SENDMSG"}, {"contentType", "TEXT_CYBER_AES"},
            {"markId", QString::number(i)}, {"content", QString::fromLatin1(encipherBytes(cases[i].plain, cases[i].key))}};
        socket->write(framed("APP2PORTAL" + QJsonDocument(chat).toJson(QJsonDocument::Compact)));
    }
    // Texts that could not be read are listed too, so the count reaches all 2050 cases.
    ASSERT_TRUE(waitUntil([&] { return ChatService::received(server).size() == cases.size(); }));
    for (const ChatService::ReceivedChat& got : ChatService::received(server)) {
        const Case& c = cases.at(got.markId.toInt());
        EXPECT_EQ(got.deciphered, c.read) << c.name << " " << got.markId.toStdString();
        if (c.read) {
            EXPECT_EQ(got.text, QString::fromUtf8(c.plain));
        }
    }
}

TEST(ServerSessionIds, FollowTheClientsRule)
{
    // For type 10 the two ids are put in order, so either direction of a conversation gives
    // ENT#10#U1#U2. Types 61 and 82 use the receiver and 2000 the sender. Type 81 names SYSTEM in
    // place of both, and 5 does the same under type 0. Domain and ids come out in upper case.
    const struct {
        int type;
        const char* from;
        const char* to;
        const char* expected;
    } cases[] = {
        { 10, "u1", "u2", "ENT#10#U1#U2" },
        { 10, "u2", "u1", "ENT#10#U1#U2" },
        { 61, "u1", "35", "ENT#61#35#" },
        { 82, "u1", "pa9", "ENT#82#PA9#" },
        { 81, "u1", "u2", "ENT#81#SYSTEM#" },
        { 5, "u1", "u2", "ENT#0#SYSTEM#" },
        { 2000, "app7", "u2", "ENT#2000#APP7#" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatService::sessionIdByRule(QStringLiteral("ent"), c.type, QString::fromLatin1(c.from),
                      QString::fromLatin1(c.to)),
            QString::fromLatin1(c.expected))
            << c.type << ' ' << c.from << ' ' << c.to;
    }

    const QVariantList demo = SessionListService::demoSessions(0, QString::fromLatin1(kDemoAccount.userId));
    // Without rows the loops below would check nothing, and constFirst() needs at least one.
    ASSERT_FALSE(demo.isEmpty());
    for (const QVariant& value : demo) {
        const QVariantMap session = value.toMap();
        // Each row's id is worked out again from the row's own type, sender and target. A row that
        // differed would stand beside the one a client derives for the same conversation.
        EXPECT_EQ(session.value(QStringLiteral("sessionId")).toString(),
            ChatService::sessionIdByRule(QString::fromLatin1(kDemoAccount.domain),
                session.value(QStringLiteral("msgType")).toInt(), session.value(QStringLiteral("senderId")).toString(),
                session.value(QStringLiteral("target")).toString()));
    }
    // The loop above holds the rows against the server's own rule; this holds one of them against
    // an id written out in full.
    EXPECT_EQ(demo.constFirst().toMap().value(QStringLiteral("sessionId")).toString(),
        QStringLiteral("CORVANEL#10#U1002#U1003"));
    // Private sessions name the other person, so a first login shows who it is with.
    const Company company = demoCompany();
    for (const QVariant& value : demo) {
        const QVariantMap session = value.toMap();
        // The demo user may be either end of a private session, so the other person is whichever
        // of sender and target is not that user.
        if (session.value(QStringLiteral("msgType")).toInt() == 10) {
            const QString me = QString::fromLatin1(kDemoAccount.userId);
            const QString other = session.value(QStringLiteral("senderId")).toString() == me
                ? session.value(QStringLiteral("target")).toString()
                : session.value(QStringLiteral("senderId")).toString();
            ASSERT_TRUE(company.employee(other));
            EXPECT_EQ(session.value(QStringLiteral("sessionName")).toString(), company.employee(other)->name);
        }
    }
}

namespace {

// What a peer sends on the message link is bounded: a frame trickled in slower than the frame
// deadline, or frames still arriving past what all connections may hold together, close the
// connection holding them; a client sending whole frames goes on being answered.
TEST(MessageLinkLimitsTest, StalledOrHoardedFramesCloseTheirConnection)
{
    TestServer::Options options;
    // Both limits are set small, so the test reaches them in well under a second and with a few
    // hundred KiB.
    options.link.frameMs = 400;
    options.link.bufferBytes = 256 * 1024;
    TestServer server(options);
    server.setRecording(true);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    auto good = connectClient(server.tcpPort());
    // True once the server has recorded one more HEARTBEAT than before the write. The count is
    // taken first because earlier calls have left records of the same intent.
    const auto answered = [&] {
        const auto before = server.frames(FrameDirection::FromClient, QStringLiteral("HEARTBEAT")).size();
        good->write(framed("HEARTBEAT"));
        return waitUntil([&] { return server.frames(FrameDirection::FromClient, QStringLiteral("HEARTBEAT")).size() > before; });
    };

    struct Case {
        const char* name;
        int connections;
        qsizetype sent;  // of each connection's frame, declared 1 MiB
        bool trickle;    // then a byte every 20 ms
    };
    // In the first case some 20 bytes arrive within the 400 ms deadline, far short of 1 MiB; a
    // deadline renewed by each byte would never run out. In the second, 4 x 100 KiB is 400 KiB,
    // over the shared 256 KiB.
    const QList<Case> cases {
        { "a frame trickled in", 1, 10, true },
        { "frames hoarded past the budget", 4, 100 * 1024, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        for (int i = 0; i < c.connections; ++i) {
            peers.push_back(connectClient(server.tcpPort()));
            QByteArray start(4, Qt::Uninitialized);
            qToBigEndian<quint32>(1024 * 1024, start.data());
            peers.back()->write(start + QByteArray(c.sent, 'x'));
        }
        QTimer trickle;
        // Fires on this thread's event loop, so the bytes go out while the wait below is running.
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            for (const auto& peer : peers) {
                peer->write("x");
            }
        });
        if (c.trickle) {
            trickle.start(20);
        }
        qint64 mostHeld = 0;
        // Called at each poll: counts the peers that were closed and, along the way, keeps the
        // highest number of buffered bytes seen so far.
        const auto closed = [&] {
            mostHeld = std::max(mostHeld, server.linkBufferedBytes());
            return std::count_if(peers.cbegin(), peers.cend(),
                [](const auto& peer) { return peer->state() == QAbstractSocket::UnconnectedState; });
        };
        // Past the budget, the fewest connections go that bring it back within.
        const qsizetype expectClosed = c.trickle ? c.connections : c.connections - options.link.bufferBytes / c.sent;
        // For the hoarders, 256 KiB holds two frame parts of 100 KiB, so 4 - 2 = 2 connections
        // have to go. The single trickling peer has to go as well.
        EXPECT_TRUE(waitUntil([&] { return closed() >= expectClosed; }));
        trickle.stop();
        EXPECT_LE(mostHeld, options.link.bufferBytes);
        EXPECT_TRUE(answered());
        // The well-behaved client is the same connection through both cases, so closing the others
        // must not touch it.
        EXPECT_EQ(good->state(), QAbstractSocket::ConnectedState);
    }
}

} // namespace

namespace {

// Connections that never say anything cannot take the server's open files: past the cap the
// oldest silent one makes room, and a client that spoke stays.
TEST(MessageLinkLimitsTest, SilentConnectionsMakeRoomForNewcomersPastTheCap)
{
    TestServer::Options options;
    options.link.maxConnections = 3;
    TestServer server(options);
    server.setRecording(true);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    auto speaker = connectClient(server.tcpPort());
    speaker->write(framed("HEARTBEAT"));
    // The server must have read this frame before others connect. Until then the speaker is silent
    // too, and as the oldest it would be the first to make room.
    ASSERT_TRUE(server.waitForFrame(QStringLiteral("HEARTBEAT")));

    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(connectClient(server.tcpPort()));
        // The speaker and i + 1 silent clients have been accepted by now, i + 2 in all. The open
        // ones stop at the cap: 2, then 3, and still 3 when the fourth arrives.
        const qsizetype expected = std::min<qsizetype>(i + 2, options.link.maxConnections);
        // Waiting in every round fixes the order of arrival, and with it which connection is the
        // oldest. After the last round 7 were accepted and 3 are open: the speaker and the two
        // newest silent ones.
        ASSERT_TRUE(waitUntil([&] { return server.acceptedConnectionCount() == i + 2 && server.connectionCount() == expected; }))
            << "connections: " << server.connectionCount();
    }
    // The newest silent ones are still there; the speaker is too, and is still answered.
    EXPECT_TRUE(waitUntil([&] { return silent.front()->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(silent.back()->state(), QAbstractSocket::ConnectedState);
    // A different intent from the first frame, so the wait cannot be met by the HEARTBEAT already
    // on record.
    speaker->write(framed(R"(DEVICECONNECT{"userId":"u1"})"));
    EXPECT_TRUE(server.waitForFrame(QStringLiteral("DEVICECONNECT")));
    EXPECT_EQ(speaker->state(), QAbstractSocket::ConnectedState);
}

} // namespace
