#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonNetwork.h>

#include "CommonTestFixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <optional>

using corvanel::testserver::HttpReply;
using corvanel::testserver::kDefaultPasswordKey;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// What the reply may take in past a cap before the transfer stops (it reads ahead 1 MiB).
constexpr qint64 kSlack = 2 * kMiB;

// Peak resident memory of this process (0 where /proc is missing).
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

// The earliest a time limit of `ms` can end a request, as this clock reads it. A coarse timer
// (the transfer time-out's) may fire up to 5% early, at a target whose part below a millisecond
// it drops, and QElapsedTimer::elapsed() drops that part of what it measures too.
qint64 earliestFiring(int ms)
{
    return ms - ms / 20 - 2;
}

class HostileReplyTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        CLNCommonNetwork::setDefaultTimeouts(400, 4000);
    }
    void TearDown() override
    {
        CLNCommonNetwork::setDefaultTimeouts(30000, 5 * 60 * 1000);
        ServerFixture::TearDown();
    }
};

// Every way a server can keep a reply from finishing ends the request as a transport failure,
// within its time limits and its body cap, and nothing received is handed on. Which limit ended
// it shows in the error; a time limit never ends it early. The cap cases have no transfer
// time-out, so a loaded machine that stalls the server cannot end them by another limit.
TEST_F(HostileReplyTest, HostileRepliesFailWithinTimeAndMemoryBounds)
{
    const QByteArray chunk(64 * 1024, ' ');
    const struct {
        const char* name;
        HttpReply reply;
        bool raw;
        qint64 maxBodyBytes;
        int timeoutMs;
        int deadlineMs;
        int notBeforeMs; // the time limit that is to end it
        const char* error;
        qint64 bodyBound; // bytes the client may have taken in before it gave up
    } cases[] = {
        {"silent server", HttpReply::silent(), false, -1, -1, -1, 400, "transfer time-out", 0},
        {"silent server, no transfer time-out", HttpReply::silent(), false, -1, 0, 600, 600, "within 600 ms", 0},
        {"endless JSON", HttpReply::endless(chunk), false, -1, 0, 60000, 0, "larger than", kMaxJsonReplyBytes + kSlack},
        {"endless picture", HttpReply::endless(chunk, "image/png"), true, -1, 0, 60000, 0, "larger than",
         kMaxRawReplyBytes + kSlack},
        {"oversized JSON at once", HttpReply::raw(QByteArray(kMaxJsonReplyBytes + kMiB, ' '), "application/json"), false,
         -1, 0, 60000, 0, "larger than", kMaxJsonReplyBytes + kSlack},
        {"declared length above the cap", HttpReply::endless(chunk, "application/json", 1024 * kMiB), false, -1, 0,
         60000, 0, "larger than", kSlack},
        {"download past the download cap", HttpReply::endless(chunk, "application/zip", kMaxDownloadBytes + 1), true,
         CLNRequest::kDownload, 0, 60000, 0, "larger than", kSlack},
        {"request's own cap", HttpReply::endless(chunk, "image/jpeg"), true, 1 * kMiB, 0, 60000, 0, "larger than",
         kMiB + kSlack},
    };
    const qint64 peakBefore = peakResidentBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueueReply(QStringLiteral("hostile"), c.reply);
        const qint64 writtenBefore = server.endlessBytesWritten();
        CLNRequest request;
        request.url = server.baseUrl().toString() + QStringLiteral("hostile");
        request.responseSerializer =
            c.raw ? CLNCommonNetwork::createRawSerializer() : CLNCommonNetwork::_createJsonSerializer();
        request.maxBodyBytes = c.maxBodyBytes;
        request.timeoutMs = c.timeoutMs;
        request.deadlineMs = c.deadlineMs;
        qint64 received = 0;
        request.downloadProgress = [&received](qint64 got, qint64) { received = std::max(received, got); };
        int calls = 0;
        CLNRequestTaskPtr done;
        QVariant value;
        QElapsedTimer clock;
        clock.start();
        CLNCommonNetwork::startRequest(std::move(request), [&](const CLNRequestTaskPtr& task, const QVariant& reply) {
            ++calls;
            done = task;
            value = reply;
        });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return calls > 0; }, 30000));
        EXPECT_GE(clock.elapsed(), earliestFiring(c.notBeforeMs));
        EXPECT_EQ(done->errorKind(), CLNRequestTask::ErrorKind::Transport);
        EXPECT_TRUE(done->errorString().contains(QLatin1String(c.error))) << done->errorString().toStdString() << " after " << received;
        EXPECT_FALSE(value.isValid());
        EXPECT_TRUE(done->responseData().isEmpty());
        EXPECT_LE(received, c.bodyBound);
        if (c.reply.delivery == HttpReply::Delivery::Endless && c.reply.declaredLength < 0) {
            // The server kept sending past the cap, so the cap is what ended it.
            EXPECT_GT(server.endlessBytesWritten() - writtenBefore, c.bodyBound - kSlack);
        }
        server.clearReplies();
    }
    const qint64 peakAfter = peakResidentBytes();
    if (peakBefore > 0) {
        EXPECT_LT(peakAfter - peakBefore, 512 * kMiB);
    }
}

TEST_F(HostileReplyTest, SilentServerFailsTheLoginWithTheNoReplyText)
{
    server.setReply(QStringLiteral("vclient/account/login"), HttpReply::silent());
    int calls = 0;
    bool success = true;
    QString message;
    CLNAccountBiz::macLogin(QStringLiteral("demo"), QStringLiteral("secret"), QString::fromLatin1(kDefaultPasswordKey),
                            QStringLiteral("dev"), QStringLiteral("1.0"),
                            [&](bool ok, const QString& text, const QVariantMap&) {
                                ++calls;
                                success = ok;
                                message = text;
                            });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return calls > 0; }, 10000));
    EXPECT_FALSE(success);
    EXPECT_EQ(message, QStringLiteral("服务器没有响应！"));
    EXPECT_TRUE(CLNCommonConfig::currentUserToken().isEmpty());
}

// The login says what went wrong: a reply that never came, one that could not be read, and a
// server whose certificate was refused each have their own words.
TEST_F(HostileReplyTest, LoginFailuresSayWhatHappened)
{
    const auto login = [](const QString& serverUrl) {
        CLNCommonConfig::setServerURL(serverUrl);
        std::optional<QString> message;
        CLNAccountBiz::macLogin(QStringLiteral("demo"), QStringLiteral("secret"), QString::fromLatin1(kDefaultPasswordKey),
                                QStringLiteral("dev"), QStringLiteral("1.0"),
                                [&](bool ok, const QString& text, const QVariantMap&) { message = ok ? QString() : text; });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return message.has_value(); }, 10000));
        return message.value_or(QStringLiteral("<none>"));
    };
    const QString url = server.baseUrl().toString();
    const QString path = QStringLiteral("vclient/account/login");
    struct Case {
        const char* name;
        HttpReply reply;
        QString expected;
    };
    const QList<Case> cases = {
        { "no reply", HttpReply::silent(), QStringLiteral("服务器没有响应！") },
        { "not JSON", HttpReply::raw("<html>gateway</html>", "text/html"), QStringLiteral("服务器的回复无法识别") },
        { "a picture", HttpReply::raw("GIF89a", "image/gif"), QStringLiteral("服务器的回复无法识别") },
        { "status 502", HttpReply::httpStatus(502, "bad gateway"), QStringLiteral("服务器没有响应！") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(path, c.reply);
        EXPECT_EQ(login(url), c.expected);
    }

    // A server whose certificate no one vouches for: TLS refuses it before anything is sent.
    corvanel::testserver::TestServer::Options options;
    options.linkTls = true;
    corvanel::testserver::TestServer tlsServer(options);
    ASSERT_TRUE(tlsServer.start()) << tlsServer.errorString().toStdString();
    EXPECT_EQ(login(QStringLiteral("https://127.0.0.1:%1/").arg(tlsServer.tlsPort())),
              QStringLiteral("服务器的证书未通过验证，连接已被拒绝"));
    EXPECT_TRUE(CLNCommonConfig::currentUserToken().isEmpty());
}

// A login reply whose fields are far longer than any real value is a failed login, and none
// of it is stored to travel with later requests.
TEST_F(HostileReplyTest, LoginReplyWithAnOversizedFieldIsAFailedLogin)
{
    server.seedDemo();
    const QString huge(10 * 1024 * 1024, QLatin1Char('t'));
    const struct {
        const char* name;
        const char* object; // "user" or "param"
        const char* key;
    } cases[] = {
        {"token", "param", "token"},
        {"token serial", "param", "tokenId"},
        {"user id", "user", "id"},
        {"company logo", "param", "entLogo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = server.createSession(QStringLiteral("u1002"));
        QVariantMap user = server.loginPayload(session);
        QVariantMap param = user.value(QStringLiteral("param")).toMap();
        param.insert(QStringLiteral("token"), QStringLiteral("good-token"));
        if (QLatin1String(c.object) == QLatin1String("param")) {
            param.insert(QString::fromLatin1(c.key), huge);
        } else {
            user.insert(QString::fromLatin1(c.key), huge);
        }
        user.insert(QStringLiteral("param"), param);
        server.enqueueReply(QStringLiteral("vclient/account/login"), HttpReply::ok({{QStringLiteral("resObj"), user}}));

        int calls = 0;
        bool success = true;
        CLNAccountBiz::macLogin(QStringLiteral("demo"), QStringLiteral("x"), QString::fromLatin1(kDefaultPasswordKey),
                                QStringLiteral("dev"), QStringLiteral("1.0"),
                                [&](bool ok, const QString&, const QVariantMap&) {
                                    ++calls;
                                    success = ok;
                                });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return calls > 0; }, 10000));
        EXPECT_FALSE(success);
        EXPECT_TRUE(CLNCommonConfig::currentUserToken().isEmpty());
        EXPECT_TRUE(CLNCommonConfig::currentUserTokenSN().isEmpty());
    }
}

} // namespace
