// The local server's HTTP port as a stranger meets it over a raw socket: each request is framed
// once, so nothing slips past the limits and lawful pipelining is answered in order; what can
// be read two ways is refused and the connection closed; connections have deadlines and caps,
// and what strangers send is held within bounds while logins are still answered.

#include "RawHttp.h"
#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// One step of a peer's script.
struct Step {
    enum class Kind { Write, Trickle, Answer, Ends };
    Kind kind = Kind::Write;
    QByteArray bytes = {};  // Write, Trickle: what is written; Answer: a part of the body
    int status = 0;         // Answer
    int pieces = 0;         // Trickle: `bytes` this many times, one every intervalMs, until input comes
    int intervalMs = 0;
};

Step sends(const QByteArray& bytes) { return {Step::Kind::Write, bytes}; }
Step trickles(const QByteArray& piece, int pieces, int intervalMs) { return {Step::Kind::Trickle, piece, 0, pieces, intervalMs}; }
Step answers(int status, const QByteArray& bodyHas = {}) { return {Step::Kind::Answer, bodyHas, status}; }
// The server ends the connection, after any answer the script already read.
Step ends() { return {Step::Kind::Ends}; }

// Plays a script on a connection of its own; what went otherwise than it says (empty when all
// went as it says).
QStringList play(quint16 port, const QList<Step>& script, const char* source = nullptr)
{
    const int fd = connectPlain(port, source);
    if (fd < 0) {
        return {QStringLiteral("no connection")};
    }
    RawReader reader(fd);
    QStringList faults;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const Step& step = script.at(i);
        switch (step.kind) {
        case Step::Kind::Write:
            sendAll(fd, step.bytes);  // a refused peer may find the connection ended: its answer says so
            break;
        case Step::Kind::Trickle:
            for (int k = 0; k < step.pieces && !reader.hasInput() && sendAll(fd, step.bytes); ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(step.intervalMs));
            }
            break;
        case Step::Kind::Answer: {
            const RawAnswer got = reader.next();
            if (got.status != step.status || !got.body.contains(step.bytes)) {
                faults << QStringLiteral("step %1: answered %2 %3, not %4 with %5")
                              .arg(i)
                              .arg(got.status)
                              .arg(QString::fromUtf8(got.body.left(200)), QString::number(step.status),
                                   QString::fromUtf8(step.bytes));
            }
            break;
        }
        case Step::Kind::Ends:
            if (!reader.ends()) {
                faults << QStringLiteral("step %1: the connection stayed open").arg(i);
            }
            break;
        }
    }
    ::close(fd);
    return faults;
}

QByteArray echoGet(const QByteArray& n)
{
    return "GET /vclient/echo?n=" + n + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray postHead(const QByteArray& path, const QByteArray& headers)
{
    return "POST /" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        + headers + "\r\n";
}

QByteArray postWhole(const QByteArray& path, const QByteArray& body)
{
    return postHead(path, "Content-Length: " + QByteArray::number(body.size()) + "\r\n") + body;
}

QByteArray echoed(const QByteArray& n)
{
    return "\"n\":\"" + n + "\"";
}

QByteArray demoLogin()
{
    const QByteArray password = encipherPassword(QString::fromLatin1(kDemoAccount.password), kDefaultPasswordKey);
    return postWhole("vclient/account/login", "account=demo&password=" + QUrl::toPercentEncoding(QString::fromLatin1(password)));
}

struct ScriptCase {
    const char* name;
    QList<Step> script;
};

class HttpConnectionTest : public ::testing::Test {
protected:
    void start(const TestServer::HttpLimits& limits = {})
    {
        TestServer::Options options;
        options.http = limits;
        server = std::make_unique<TestServer>(options);
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
        server->seedDemo();
        server->registerHandler(QStringLiteral("vclient/echo"), [](const HttpRequestRecord& request) {
            return HttpReply::ok({{QStringLiteral("resObj"), request.params}});
        });
        server->registerHandler(QStringLiteral("vclient/late"), [](const HttpRequestRecord&) {
            return HttpReply::ok({{QStringLiteral("resObj"), QStringLiteral("late")}});
        });
        server->setDelay(QStringLiteral("vclient/late"), 300);
    }

    // Runs `peer` on a thread of its own while this thread runs the server, calling `watch`
    // on every turn of the event loop.
    void asPeer(const std::function<void()>& peer, const std::function<void()>& watch = {})
    {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            peer();
            done = true;
        });
        const auto finished = [&] {
            if (watch) {
                watch();
            }
            return done.load();
        };
        const bool inTime = corvanel::test::waitUntil(finished);
        // The server goes on answering until the peer is done: each of its reads and writes
        // gives up in time.
        while (!corvanel::test::waitUntil(finished)) {
        }
        thread.join();
        EXPECT_TRUE(inTime) << "the peer took longer than " << corvanel::test::kPatienceMs << " ms";
    }

    void playAll(const QList<ScriptCase>& cases)
    {
        for (const ScriptCase& c : cases) {
            SCOPED_TRACE(c.name);
            QStringList faults;
            asPeer([&] { faults = play(server->httpPort(), c.script); });
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        }
    }

    std::unique_ptr<TestServer> server;
};

TEST_F(HttpConnectionTest, WhatCouldBeReadTwoWaysIsRefusedAndTheConnectionClosed)
{
    start();
    // A request with a bare-LF head whose body holds "\r\n\r\n" as far in as the next request's
    // head is long, then that next request, which declares 200 MB and is followed by what looks
    // like small heads: a reader that ends heads at CR LF CR LF alone takes the body's end for
    // the first head's and its length for a skip over the second head.
    const QByteArray huge = postHead("vclient/echo", "Content-Length: 209715200\r\n");
    const QByteArray hiding = "X-F: " + QByteArray(huge.size() - 9, 'f') + "\r\n\r\n";
    const QByteArray bareLf = "POST /vclient/echo HTTP/1.1\nHost: 127.0.0.1\nContent-Length: "
        + QByteArray::number(hiding.size()) + "\n\n" + hiding;
    const QByteArray smallHeads = QByteArray("GET /vclient/echo HTTP/1.1\r\n\r\n").repeated(2000);
    const QList<ScriptCase> cases {
        {"a head ended by bare line feeds", {sends("GET /vclient/echo?n=1 HTTP/1.1\nHost: 127.0.0.1\n\n"), answers(400), ends()}},
        {"a head whose line endings are mixed", {sends("GET /vclient/echo?n=1 HTTP/1.1\r\nHost: 127.0.0.1\n\r\n"), answers(400), ends()}},
        {"a bare carriage return in a head", {sends("GET /vclient/echo HTTP/1.1\r\nHost: 127.0.0.1\rX-A: 1\r\n\r\n"), answers(400), ends()}},
        {"a bare-LF request hiding a second head in its body", {sends(bareLf + huge + smallHeads), answers(400), ends()}},
        {"a request after a bare-LF one", {sends("GET /vclient/echo?n=1 HTTP/1.1\nHost: 127.0.0.1\n\n"), answers(400), sends(echoGet("2")), ends()}},
        {"Transfer-Encoding twice",
         {sends(postHead("vclient/account/login", "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n")
                + "2e\r\n" + echoGet("2") + "\r\n0\r\n\r\n"),
          answers(400), ends()}},
        {"Content-Length twice, equal", {sends(postHead("vclient/echo", "Content-Length: 3\r\nContent-Length: 3\r\n") + "n=1"), answers(400), ends()}},
        {"Content-Length twice, different", {sends(postHead("vclient/echo", "Content-Length: 3\r\nContent-Length: 50\r\n") + "n=1"), answers(400), ends()}},
        {"Content-Length with chunked", {sends(postHead("vclient/echo", "Content-Length: 8\r\nTransfer-Encoding: chunked\r\n") + "3\r\nn=1\r\n0\r\n\r\n"), answers(400), ends()}},
        {"a coding other than chunked", {sends(postHead("vclient/echo", "Transfer-Encoding: gzip, chunked\r\n") + "3\r\nn=1\r\n0\r\n\r\n"), answers(501), ends()}},
        {"a length with a sign", {sends(postHead("vclient/echo", "Content-Length: +3\r\n") + "n=1"), answers(400), ends()}},
        {"a length given as a list", {sends(postHead("vclient/echo", "Content-Length: 3, 3\r\n") + "n=1"), answers(400), ends()}},
        {"a space before a header's colon", {sends(postHead("vclient/echo", "Content-Length : 3\r\n") + "n=1"), answers(400), ends()}},
        {"a header folded onto a second line", {sends(postHead("vclient/echo", "X-A: 1\r\n 2\r\nContent-Length: 3\r\n") + "n=1"), answers(400), ends()}},
        // Each head is read once, however the requests before it were cut into reads.
        {"a huge body declared behind pipelined requests",
         {sends(echoGet("1") + echoGet("2") + postHead("vclient/echo", "Content-Length: 1073741824\r\n") + QByteArray(64 * 1024, 'z')),
          answers(200, echoed("1")), answers(200, echoed("2")), answers(413), ends()}},
        {"a head over 64 KiB in one write",
         {sends("GET /vclient/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(70 * 1024, 'h') + "\r\n\r\n"), answers(431), ends()}},
        {"a head over 64 KiB in pieces",
         {sends("GET /vclient/echo HTTP/1.1\r\nHost: 127.0.0.1\r\n"), trickles("X-Pad: " + QByteArray(1000, 'h') + "\r\n", 80, 1),
          sends("\r\n"), answers(431), ends()}},
        {"a chunk past the route's limit", {sends(postHead("vclient/echo", "Transfer-Encoding: chunked\r\n") + "200000\r\n" + QByteArray(1024, 'z')), answers(413), ends()}},
        {"chunks past the route's limit together",
         {sends(postHead("vclient/echo", "Transfer-Encoding: chunked\r\n")), trickles("80000\r\n" + QByteArray(0x80000, 'z') + "\r\n", 4, 1),
          answers(413), ends()}},
        {"a chunk size that is not hexadecimal", {sends(postHead("vclient/echo", "Transfer-Encoding: chunked\r\n") + "zz\r\nn=1\r\n0\r\n\r\n"), answers(400), ends()}},
        {"a chunk not ended by CR LF", {sends(postHead("vclient/echo", "Transfer-Encoding: chunked\r\n") + "3\r\nn=1XX0\r\n\r\n"), answers(400), ends()}},
        {"a chunk size ended by a bare line feed", {sends(postHead("vclient/echo", "Transfer-Encoding: chunked\r\n") + "3\nn=1\r\n0\r\n\r\n"), answers(400), ends()}},
        {"a body to a path nothing answers", {sends(postWhole("no/such/path", "n=1")), answers(404), ends()}},
    };
    playAll(cases);
    // Nothing the peers sent is held once they have gone.
    QTRY_COMPARE_WITH_TIMEOUT(server->httpConnectionCount(), 0, 5000);
}

TEST_F(HttpConnectionTest, LawfulRequestsAreAnsweredInOrder)
{
    start();
    const QList<ScriptCase> cases {
        {"three pipelined requests", {sends(echoGet("1") + echoGet("2") + postWhole("vclient/echo", "n=3")),
                                      answers(200, echoed("1")), answers(200, echoed("2")), answers(200, echoed("3"))}},
        {"an answer that waits keeps its place", {sends("GET /vclient/late HTTP/1.1\r\n\r\n" + echoGet("2")),
                                                  answers(200, "late"), answers(200, echoed("2"))}},
        // The body comes once the first answer has been read.
        {"a request and the next one's head together, its body later",
         {sends(echoGet("1") + postHead("vclient/echo", "Content-Length: 3\r\n")), answers(200, echoed("1")), sends("n=2"),
          answers(200, echoed("2"))}},
        {"a login's head and body apart", {sends(demoLogin().left(60)), sends(demoLogin().mid(60)), answers(200, "\"result\":0")}},
        {"a chunked body, with extensions and trailer fields",
         {sends(postHead("vclient/echo", "Transfer-Encoding: chunked\r\n") + "4\r\nn=4&\r\n3;part=2\r\nm=5\r\n0\r\nX-Sum: 7\r\n\r\n" + echoGet("6")),
          answers(200, echoed("4")), answers(200, echoed("6"))}},
        {"a body after 100 Continue", {sends(postHead("vclient/echo", "Content-Length: 3\r\nExpect: 100-continue\r\n")),
                                       answers(100), sends("n=7"), answers(200, echoed("7"))}},
        {"empty lines before a request", {sends("\r\n\r\n" + echoGet("8")), answers(200, echoed("8"))}},
        {"an absolute URL", {sends("GET http://127.0.0.1/vclient/echo?n=9 HTTP/1.1\r\n\r\n"), answers(200, echoed("9"))}},
        {"a last request", {sends("GET /vclient/echo?n=10 HTTP/1.1\r\nConnection: close\r\n\r\n" + echoGet("11")),
                            answers(200, echoed("10")), ends()}},
    };
    playAll(cases);
}

TEST_F(HttpConnectionTest, ConnectionsThatIdleOrStallAreClosed)
{
    TestServer::HttpLimits limits;
    limits.idleMs = 500;
    limits.headMs = 500;
    limits.bodyWindowMs = 1000;
    start(limits);
    const QByteArray piece(16 * 1024, 'x');
    const QList<ScriptCase> cases {
        {"a connection that sends nothing", {ends()}},
        {"a head that trickles", {sends("GET /vclient/echo HTTP/1.1\r\n"), trickles("X-Slow: 1\r\n", 400, 50), answers(408), ends()}},
        {"a body that stops", {sends(postHead("vclient/echo", "Content-Length: 100\r\n") + "n=1"), answers(408), ends()}},
        {"a body slower than its windows allow",
         {sends(postHead("vclient/echo", "Content-Length: 500000\r\n")), trickles(QByteArray(100, 'x'), 400, 50), answers(408), ends()}},
        {"a request begun after an answer", {sends(echoGet("1")), answers(200, echoed("1")), sends("GET /vclient/echo HTTP/1.1\r\n"), answers(408), ends()}},
        // It outlasts every deadline together and is answered; the connection then idles out.
        {"a body that keeps moving",
         {sends(postHead("vclient/echo", "Content-Length: " + QByteArray::number(4 + 40 * piece.size()) + "\r\n") + "n=2&"),
          trickles(piece, 40, 50), answers(200, echoed("2")), ends()}},
    };
    playAll(cases);
}

TEST_F(HttpConnectionTest, ConnectionsAreCappedPerAddressAndInAll)
{
    TestServer::HttpLimits limits;
    limits.maxConnections = 6;
    limits.maxConnectionsPerAddress = 4;
    struct CapCase {
        const char* name;
        QList<const char*> sources;  // of idle connections, in the order they are opened
        int closed;                  // the first this many are closed to make room
    };
    const CapCase cases[] = {
        {"from one address", {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"}, 2},
        {"from three addresses", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.2", "127.0.0.3", "127.0.0.4",
                                  "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 3},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(limits);
        QStringList faults;
        asPeer([&] {
            QList<int> fds;
            for (const char* source : c.sources) {
                fds.append(connectPlain(server->httpPort(), source));
            }
            for (qsizetype i = 0; i < fds.size(); ++i) {
                RawReader reader(fds.at(i));
                if (i < c.closed) {
                    if (!reader.ends()) {
                        faults << QStringLiteral("connection %1 stayed open").arg(i);
                    }
                } else if (!sendAll(fds.at(i), echoGet(QByteArray::number(i))) || reader.next().status != 200) {
                    faults << QStringLiteral("connection %1 was not answered").arg(i);
                }
            }
            // Every connection is open again, and one more still logs in.
            faults << play(server->httpPort(), {sends(demoLogin()), answers(200, "\"result\":0")});
            for (const int fd : fds) {
                ::close(fd);
            }
        });
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        EXPECT_LE(server->httpConnectionCount(), limits.maxConnections);
    }
}

// Unfinished heads and bodies from many connections: the server holds a bounded share of what
// was sent, and logs people in meanwhile.
TEST_F(HttpConnectionTest, WhatStrangersSendIsHeldWithinBounds)
{
    TestServer::HttpLimits limits;
    limits.maxConnections = 16;
    limits.maxConnectionsPerAddress = 16;
    limits.bodyBytes = 4 * 1024 * 1024;
    start(limits);
    // A connection holds at most a head's worth of its own input and as much in its socket; a
    // body over 64 KiB draws on the shared budget.
    const qint64 bound = limits.maxConnections * 2 * 64 * 1024 + limits.bodyBytes;
    struct FloodCase {
        const char* name;
        QByteArray head;
        QByteArray body;
        int connections;
    };
    const FloodCase cases[] = {
        {"unfinished heads of 61 KiB", "GET /vclient/echo HTTP/1.1\r\nX-Pad: " + QByteArray(61 * 1024, 'h'), {}, 300},
        {"unfinished bodies of 900 KB", postHead("vclient/echo", "Content-Length: 900000\r\n"), QByteArray(800000, 'b'), 40},
    };
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 held = 0;
        int open = 0;
        QStringList faults;
        asPeer(
            [&] {
                QList<int> fds;
                for (int i = 0; i < c.connections; ++i) {
                    const int fd = connectPlain(server->httpPort());
                    fds.append(fd);
                    // Cut off or refused connections are no fault: what the server holds is what counts.
                    sendAll(fd, c.head) && sendAll(fd, c.body);
                }
                faults << play(server->httpPort(), {sends(demoLogin()), answers(200, "\"result\":0")});
                for (const int fd : fds) {
                    ::close(fd);
                }
            },
            [&] {
                held = std::max(held, server->httpBufferedBytes());
                open = std::max(open, server->httpConnectionCount());
            });
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        EXPECT_LE(open, limits.maxConnections);
        EXPECT_LE(held, bound) << "held " << held / 1024 << " KiB";
        QTRY_COMPARE_WITH_TIMEOUT(server->httpConnectionCount(), 0, 5000);
        EXPECT_EQ(server->httpBufferedBytes(), 0);
    }
}

// The demo server on its own, at a low open-file limit: a stranger's idle connections and
// unfinished heads, more than it can hold, neither stop logins nor grow its memory.
TEST(HttpConnectionLimitTest, StrangersConnectionsDoNotStopLoginsAtALowFileLimit)
{
    constexpr rlim_t kFiles = 256;
    QProcess program;
    program.setProgram(QStringLiteral(CORVANEL_TESTSERVER_PROGRAM));
    program.setArguments({QStringLiteral("--demo"), QStringLiteral("--http-port"), QStringLiteral("0"),
                          QStringLiteral("--tcp-port"), QStringLiteral("0")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("CORVANEL_MEDIA_SERVER"));
    program.setProcessEnvironment(environment);
    program.setChildProcessModifier([] {
        const rlimit files{kFiles, kFiles};
        ::setrlimit(RLIMIT_NOFILE, &files);
    });
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    quint16 port = 0;
    QByteArray printed;
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        printed += program.readAllStandardOutput();
        const auto at = printed.indexOf("HTTP base URL: ");
        const auto end = printed.indexOf('\n', at);
        if (at >= 0 && end > at) {
            port = QUrl(QString::fromLatin1(printed.mid(at + 15, end - at - 15).trimmed())).port();
        }
        return port != 0 || program.state() != QProcess::Running;
    }));
    ASSERT_NE(port, 0) << printed.toStdString();

    // Answered, and how long it took from the connection to the answer.
    const auto login = [&](qint64* ms) {
        QElapsedTimer clock;
        clock.start();
        const QStringList faults = play(port, {sends(demoLogin()), answers(200, "\"result\":0")});
        *ms = clock.elapsed();
        return faults;
    };
    struct FloodCase {
        const char* name;
        QByteArray sent;  // on each connection, which stays open
        int connections;
    };
    const FloodCase cases[] = {
        {"idle connections past the file limit", {}, int(kFiles) + 50},
        {"2,000 unfinished heads of 61 KiB", "GET /vclient/echo HTTP/1.1\r\nX-Pad: " + QByteArray(61 * 1024, 'h'), 2000},
    };
    const qint64 before = residentBytes(program.processId());
    qint64 peak = before;
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the newest connections matter to the server (it closes older ones for them), so
        // only the newest kWindow stay open here too.
        constexpr int kWindow = int(kFiles) + 20;
        QList<int> fds;
        for (int i = 0; i < c.connections; ++i) {
            const int fd = connectPlain(port);
            ASSERT_GE(fd, 0) << "connection " << i;
            sendAll(fd, c.sent);
            fds.append(fd);
            if (fds.size() > kWindow) {
                ::close(fds.takeFirst());
            }
            if (i % 100 == 0) {
                peak = std::max(peak, residentBytes(program.processId()));
            }
        }
        // The oldest one kept here is closed to make room: the server takes what comes.
        EXPECT_TRUE(RawReader(fds.first()).ends());
        // A login behind the flood is answered once the server has taken what came before it,
        // and the next one, with the flood's connections still open, within a second.
        qint64 ms = 0;
        QStringList faults = login(&ms);
        faults << login(&ms);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        EXPECT_LT(ms, 1000);
        peak = std::max(peak, residentBytes(program.processId()));
        for (const int fd : fds) {
            ::close(fd);
        }
    }
    EXPECT_LE(peak - before, 48 * 1024 * 1024) << "from " << before / 1024 << " KiB to " << peak / 1024 << " KiB";
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(corvanel::test::kPatienceMs));
}

} // namespace
