// What the local server keeps of what strangers send: large posts to unknown, refused and valid
// routes, and frames that never end, leave its memory where it was.

#include "RawHttp.h"

#include <TestSupport.h>

#include <testserver/CallService.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// One post as a stranger sends it: the status answered, or 0 when the connection ended
// without one (-1: nothing in time).
int strangerPost(quint16 port, const QByteArray& path, const QByteArray& body)
{
    const int fd = connectPlain(port);
    if (fd < 0) {
        return -1;
    }
    const QByteArray head = "POST /" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n";
    // The server may answer and stop reading before the body is all sent.
    if (sendAll(fd, head.constData(), head.size())) {
        sendAll(fd, body.constData(), body.size());
    }
    const int status = RawReader(fd).next().status;
    ::close(fd);
    return status;
}

struct PostCase {
    const char* name;
    QByteArray path;
    qsizetype bodyBytes;
    int status;  // what the stranger is answered
};

class ServerMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        // A media server that is not there: the call server takes its events (with the password).
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1/janus").arg(closed.serverPort()));
        closed.close();
        media::JanusAdminSettings media;
        media.api = nowhere;
        media.admin = nowhere;
        media.eventsSecret = QStringLiteral("events-password");
        media.timeoutMs = 200;
        CallService::setMediaServer(server, media);
    }

    // Sends `count` posts of the case from another thread while this one runs the server; the
    // growth of resident memory from before the first post to after the last. Stops early once
    // memory has grown by more than `giveUpBytes`.
    qint64 growthOver(const PostCase& c, int count, qint64 giveUpBytes, QList<int>* statuses)
    {
        const QByteArray body(c.bodyBytes, 'a');
        const qint64 before = residentBytes();
        std::atomic<bool> done{false};
        std::atomic<qint64> peak{before};
        QList<int> answered;
        std::thread sender([&] {
            for (int i = 0; i < count && peak.load() - before <= giveUpBytes; ++i) {
                answered.append(strangerPost(server.httpPort(), c.path, body));
                peak = std::max(peak.load(), residentBytes());
            }
            done = true;
        });
        const bool finished = corvanel::test::waitUntil([&] { return done.load(); }, 10 * corvanel::test::kPatienceMs);
        sender.join();
        EXPECT_TRUE(finished);
        *statuses = answered;
        return std::max(peak.load(), residentBytes()) - before;
    }

    // One stranger's post, sent from another thread while this one runs the server.
    int post(const QByteArray& path, const QByteArray& body)
    {
        std::atomic<int> status{-2};
        std::thread sender([&] { status = strangerPost(server.httpPort(), path, body); });
        const bool answered = corvanel::test::waitUntil([&] { return status.load() != -2; });
        sender.join();
        EXPECT_TRUE(answered);
        return status.load();
    }

    TestServer server;
};

// A hundred large posts each, from someone without a session: refused from their heads where
// the body is over the route's limit, read and answered where it is not, and nothing kept.
TEST_F(ServerMemoryTest, StrangersPostsLeaveMemoryFlat)
{
    constexpr qsizetype kLarge = 5 * 1024 * 1024;
    const PostCase cases[] = {
        {"a path that does not exist", "no/such/path", kLarge, 404},
        {"the media server's events", QByteArray(CallService::kMediaEventsPath), kLarge, 413},
        {"an API route", "vclient/account/login", kLarge, 413},
        {"an upload route without a session", "storage/file/savefile", kLarge, 413},
        {"an API route, within its limit", "vclient/account/login", 900 * 1024, 200},
        {"the media server's events without its password, within the limit",
         QByteArray(CallService::kMediaEventsPath), 900 * 1024, 403},
    };
    constexpr int kPosts = 100;
    constexpr qint64 kBudget = 8 * 1024 * 1024;
    for (const PostCase& c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> statuses;
        growthOver(c, 5, 256 * 1024 * 1024, &statuses);  // what a first request sets up once
        const qint64 growth = growthOver(c, kPosts, 4 * kBudget, &statuses);
        EXPECT_LE(growth, kBudget) << "grew by " << growth / 1024 << " KiB over " << statuses.size() << " posts";
        EXPECT_EQ(statuses.size(), kPosts);
        EXPECT_EQ(statuses.count(c.status), statuses.size()) << "first answer " << statuses.value(0);
    }
}

// Where a test asks, requests are kept and read back, within bounds; where none asks, nothing
// is kept.
TEST_F(ServerMemoryTest, RequestsAreKeptOnlyWhileRecordingAndWithinBounds)
{
    server.registerHandler(QStringLiteral("vclient/echo"), [](const HttpRequestRecord&) { return HttpReply::ok(); });
    const QByteArray small = "text=" + QByteArray(100, 'x');
    ASSERT_EQ(post("vclient/echo", small), 200);
    server.setRecording(true);
    EXPECT_EQ(server.requestCount(), 0) << "a request before the test asked was kept";

    ASSERT_EQ(post("vclient/echo?lang=zh_CN", small), 200);
    const auto recorded = server.lastRequest(QStringLiteral("vclient/echo"));
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->body, small);
    EXPECT_EQ(recorded->param(QStringLiteral("lang")), QStringLiteral("zh_CN"));
    EXPECT_EQ(recorded->param(QStringLiteral("text")), QString(100, QLatin1Char('x')));

    // Nothing answers the path: a body is refused unread, a request without one is kept as a head.
    EXPECT_EQ(post("no/such/path", small), 404);
    EXPECT_EQ(server.requestCount(QStringLiteral("no/such/path")), 0);

    // Bodies together stay within the bound: the oldest go, the newest stay readable.
    server.clearRequests();
    const QByteArray large = "text=" + QByteArray(TestServer::kDefaultBodyLimit - 5, 'y');
    const int posts = int(TestServer::kRecordBytes / large.size()) + 8;
    std::atomic<bool> done{false};
    QList<int> statuses;
    std::thread sender([&] {
        for (int i = 0; i < posts; ++i) {
            statuses.append(strangerPost(server.httpPort(), "vclient/echo", large));
        }
        done = true;
    });
    const bool finished = corvanel::test::waitUntil([&] { return done.load(); }, 10 * corvanel::test::kPatienceMs);
    sender.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(statuses.count(200), posts) << "first answer " << statuses.value(0) << ", last " << statuses.value(posts - 1);
    const auto kept = server.requests();
    qint64 bytes = 0;
    for (const HttpRequestRecord& request : kept) {
        bytes += request.body.size();
    }
    EXPECT_LE(bytes, TestServer::kRecordBytes);
    EXPECT_LT(kept.size(), posts);
    EXPECT_EQ(kept.last().body, large);

    server.setRecording(false);
    server.setRecording(true);
    EXPECT_EQ(server.requestCount(), 0) << "records stayed after recording stopped";
}

// A length-prefixed frame of the message link, as a peer writes it.
QByteArray linkFrame(const QByteArray& payload)
{
    QByteArray framed(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), framed.data());
    return framed + payload;
}

// A peer on the message link that declares a huge frame and keeps sending it, or sends split
// pieces that are never completed, does not make the server hold what it sends.
TEST_F(ServerMemoryTest, LinkPeerThatNeverEndsAFrameIsNotHeld)
{
    struct LinkCase {
        const char* name;
        std::function<QByteArray(int)> chunk;  // the i-th write
        int writes;
        bool serverCloses;
    };
    const QByteArray filler(1024 * 1024, 'z');
    const LinkCase cases[] = {
        {"a frame declared at 60 MiB", [&](int i) {
             QByteArray bytes = i == 0 ? QByteArray(4, Qt::Uninitialized) : QByteArray();
             if (i == 0) {
                 qToBigEndian<quint32>(60u * 1024u * 1024u, bytes.data());
             }
             return bytes + filler;
         }, 48, true},
        {"split pieces never completed", [](int i) {
             QByteArray batch;
             for (int k = 0; k < 1000; ++k) {
                 const QByteArray uuid = QByteArray::number(i * 1000 + k);
                 batch += linkFrame("SPLITMSGPACKET{\"uuid\":\"" + uuid + "\",\"size\":2,\"order\":0,\"body\":\""
                                    + QByteArray(800, 'Q') + "\"}");
             }
             return batch;
         }, 40, false},
    };
    constexpr qint64 kBudget = 8 * 1024 * 1024;
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = residentBytes();
        std::atomic<bool> done{false};
        std::atomic<int> fd{-1};
        int written = 0;
        std::thread peer([&] {
            fd = connectPlain(server.tcpPort());
            for (int i = 0; i < c.writes; ++i) {
                const QByteArray bytes = c.chunk(i);
                if (!sendAll(fd, bytes.constData(), bytes.size())) {
                    break;
                }
                ++written;
            }
            done = true;
        });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return done.load(); }));
        peer.join();
        if (c.serverCloses) {
            EXPECT_LT(written, c.writes) << "the server read the whole of a frame it should refuse";
        } else {
            // Everything sent has been read once the peer's closing is seen.
            ::shutdown(fd, SHUT_WR);
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.connectionCount() == 0; }));
        }
        ::close(fd);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.connectionCount() == 0; }));
        const qint64 growth = residentBytes() - before;
        EXPECT_LE(growth, kBudget) << "grew by " << growth / 1024 << " KiB";
    }
}

} // namespace
