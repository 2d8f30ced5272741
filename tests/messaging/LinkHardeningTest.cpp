#include "LinkedClientFixture.h"

#include <CLNMessage/MCNotifications.h>

#include <platform/Files.h>
#include <platform/Logger.h>
#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QSet>

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

namespace {

const QString kPeer = QStringLiteral("u1003");

} // namespace

// At the fixture's real time: a body that takes its time behind a flood must not count as a
// stalled one.
class LinkFloodTest : public LinkedClientTest {};

// The server writes large frames back to back far faster than they are stored: the link reads
// one frame at a time, so what it holds stays one frame, and every message is stored once.
TEST_F(LinkFloodTest, FloodOfLargeFramesStaysBoundedAndEveryMessageIsStoredOnce)
{
    constexpr int kFrames = 24;
    constexpr qsizetype kTextChars = 2 * 1024 * 1024;
    QSet<qint64> delivered;
    for (int i = 0; i < kFrames; ++i) {
        const QString text = QStringLiteral("flood %1 ").arg(i) + QString(kTextChars, QLatin1Char('x'));
        const qint64 id = ChatService::deliverText(server, kPeer, session.userId, text);
        ASSERT_NE(id, 0);
        delivered.insert(id);
    }
    const auto stored = [&] {
        return scalar("SELECT COUNT(1) FROM message WHERE `from` = ?", kPeer).toInt();
    };
    ASSERT_TRUE(waitUntil([&] { return stored() >= kFrames; }, 120000)) << stored() << " of " << kFrames;
    EXPECT_EQ(stored(), kFrames);
    for (const qint64 id : delivered) {
        EXPECT_EQ(rows(QString::number(id)), 1) << id;
    }
    // One frame (its text, JSON and length field), never the whole flood.
    EXPECT_GT(CLNMessageSocketMgr::sharedInstance().peakReadBufferBytes(), kTextChars);
    EXPECT_LT(CLNMessageSocketMgr::sharedInstance().peakReadBufferBytes(), 2 * kTextChars);
}

namespace {

// The local server speaking the link over TLS as well, with a certificate made at its start.
class LinkTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvanel::testserver::TestServer::Options options;
        options.linkTls = true;
        server = std::make_unique<corvanel::testserver::TestServer>(options);
        server->setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
        ASSERT_NE(server->tlsPort(), 0);
        server->seedDemo();
        session = server->createSession(QStringLiteral("u1002"));
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
        CLNCommonConfig::setDeviceId(QStringLiteral("dev-tls"));
        CLNMessageNetwork::setServerURL(server->baseUrl().toString());
        MCChatBiz::installStoreHooks();
        ASSERT_TRUE(CLNMessageDBUtil::initDB());
        CLNIncomingMessageProcess::resetState();
        CLNIncomingMessageProcess::setRouter(nullptr);
        corvanel::Logger::instance().setup({root.path() + QStringLiteral("/logs")});
    }

    void TearDown() override
    {
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        corvanel::test::waitUntil([this] { return server->connectionCount() == 0; }, 10000);
        corvanel::Logger::instance().shutdown();
        corvanel::Clock::reset();
        CLNMessageSocketMgr::setUsesTls(false);
        corvanel::UserDefaults::standard().remove(QStringLiteral("CLNCommon/caBundlePath"));
        CLNIncomingMessageProcess::resetState();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setDeviceId(QString());
    }

    void connectOverTls(bool trustServer)
    {
        if (trustServer) {
            const QString bundle = QDir(corvanel::StandardPaths::appData()).filePath(QStringLiteral("link-ca.pem"));
            ASSERT_TRUE(corvanel::files::writeAtomically(bundle, server->linkTlsCertificatePem()));
            corvanel::UserDefaults::standard().setValue(QStringLiteral("CLNCommon/caBundlePath"), bundle);
        }
        CLNMessageSocketMgr::setUsesTls(true);
        CLNMessageSocketMgr::setServer(QStringLiteral("http://127.0.0.1/"), server->tlsPort());
        ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
    }

    static int logLines(const QString& text)
    {
        QFile file(corvanel::Logger::instance().currentFilePath());
        return file.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(file.readAll()).count(text)) : 0;
    }

    corvanel::test::ScopedTestRoot root;
    std::unique_ptr<corvanel::testserver::TestServer> server;
    corvanel::testserver::Session session;
};

} // namespace

TEST_F(LinkTlsTest, TrustedServerCarriesTheSameFramesBothWays)
{
    connectOverTls(true);
    // The device introduces itself, the server confirms, the connection logs in.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto ids = server->connectionIds();
            return !ids.isEmpty() && server->linkLoginUserId(ids.constFirst()) == session.userId;
        },
        10000));
    EXPECT_FALSE(server->frames(corvanel::testserver::FrameDirection::FromClient, QStringLiteral("DEVICECONNECT")).isEmpty());
    const qint64 id = ChatService::deliverText(*server, kPeer, session.userId, QStringLiteral("over TLS"));
    ASSERT_TRUE(waitUntil(
        [&] { return storeScalar("SELECT COUNT(1) FROM message WHERE msgId = ?", QString::number(id)) == QStringLiteral("1"); },
        10000));
}

TEST_F(LinkTlsTest, UntrustedCertificateIsRefusedBeforeAnyFrame)
{
    connectOverTls(false);
    ASSERT_TRUE(waitUntil([&] { return logLines(QStringLiteral("[MINA_STATUS] TLS refused")) > 0; }, 10000));
    EXPECT_TRUE(server->frames(corvanel::testserver::FrameDirection::FromClient).isEmpty());
    EXPECT_FALSE(CLNMessageSocketMgr::sharedInstance().isMINAConnected());
}

// The refusal is told (to the screens, in the verifier's words) once for a run of retries,
// and again only after the link has been closed on purpose and tried anew. Screens made after
// it was told (the link starts before the login) can still ask why, until the run ends.
TEST_F(LinkTlsTest, RefusedCertificateIsToldOncePerRunOfRetries)
{
    corvanel::Clock::setTimeScale(0.01);
    QObject context;
    QStringList reasons;
    corvanel::NotificationCenter::defaultCenter().addObserver(
        kNotifyConnectCertificateRefused,
        [&](const corvanel::Notification& n) { reasons.append(n.userInfo.value(kNotifyKeyReason).toString()); }, &context);
    auto& link = CLNMessageSocketMgr::sharedInstance();
    connectOverTls(false);
    ASSERT_TRUE(waitUntil([&] { return link.failedAttempts() >= 4; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !reasons.isEmpty(); }, 10000));
    EXPECT_EQ(reasons.size(), 1);
    EXPECT_FALSE(reasons.constFirst().isEmpty());
    EXPECT_EQ(logLines(QStringLiteral("[MINA_STATUS] TLS refused")), 1);
    EXPECT_EQ(link.certificateRefusal(), reasons.constFirst());

    link.disConnectAndNotReConnect();
    EXPECT_TRUE(link.certificateRefusal().isEmpty());
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(waitUntil([&] { return reasons.size() == 2; }, 30000));
    EXPECT_EQ(link.certificateRefusal(), reasons.constLast());
}
