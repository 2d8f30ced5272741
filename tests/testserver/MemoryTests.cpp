// What the local server keeps of what strangers send: large posts to unknown, refused and valid
// routes, and frames that never end, leave its memory where it was.

#include <TestSupport.h>

#include <testserver/CallService.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpSocket>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace corvanel::testserver;

namespace {

// The process's resident memory in bytes (the server runs in this process).
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

bool sendAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

// One post as a stranger sends it, over a plain socket so that nothing of the sender is held
// by Qt in this process: the status answered, or 0 when the connection ended without one.
int strangerPost(quint16 port, const QByteArray& path, const QByteArray& body)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval patience{corvanel::test::kPatienceMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const QByteArray head = "POST /" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n";
    // The server may answer and stop reading before the body is all sent.
    if (sendAll(fd, head.constData(), head.size())) {
        sendAll(fd, body.constData(), body.size());
    }
    QByteArray answer;
    char piece[4096];
    qsizetype wanted = -1;
    while (wanted < 0 || answer.size() < wanted) {
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got <= 0) {
            break;
        }
        answer.append(piece, got);
        const auto end = answer.indexOf("\r\n\r\n");
        if (wanted < 0 && end >= 0) {
            const auto at = answer.toLower().indexOf("content-length:");
            wanted = at < 0 ? end + 4 : end + 4 + answer.mid(at + 15, end - at - 15).split('\r').value(0).trimmed().toLongLong();
        }
    }
    ::close(fd);
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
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

    TestServer server;
};

// A hundred large posts each, from someone without a session: refused from their heads where
// the body is over the route's limit, read and answered where it is not, and nothing kept.
TEST_F(ServerMemoryTest, StrangersPostsLeaveMemoryFlat)
{
    constexpr qsizetype kLarge = 5 * 1024 * 1024;
    const PostCase cases[] = {
        {"a path that does not exist", "no/such/path", kLarge, 413},
        {"the media server's events", QByteArray(CallService::kMediaEventsPath), kLarge, 413},
        {"an API route", "vclient/account/login", kLarge, 413},
        {"an upload route without a session", "storage/file/savefile", kLarge, 413},
        {"an API route, within its limit", "vclient/account/login", 900 * 1024, 200},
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

} // namespace
