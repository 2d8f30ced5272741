#include "RecordingRouter.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Clock.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <testserver/TestServer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>
#include <CLNCommon/CLNNotifications.h>

namespace {

using corvanel::test::staysFalse;
using corvanel::test::waitUntil;
using corvanel::testserver::FrameDirection;
using corvanel::testserver::TestServer;

constexpr int kWaitMs = 10000;

// Milliseconds of the clock the link stamps its failures with.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray chatFrame(const QString& markId, const QString& content = QStringLiteral("hi"))
{
    return CLNMessageSocketFormatter::dataFromSendingMessage({{QStringLiteral("markId"), markId},
        {QStringLiteral("operateType"), QStringLiteral("SENDMSG")}, {QStringLiteral("content"), content}});
}

QByteArray framed(const QByteArray& payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

QByteArray appPayload(const QString& markId)
{
    return "PORTAL2APP" + corvanel::json::toCompactJson(QVariantMap{{QStringLiteral("markId"), markId}});
}

class MessageLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        corvanel::Logger::instance().setup({root.path() + QStringLiteral("/logs")});
        // Rules run in real time (a loaded machine may need the 10 s body time-out); a test
        // that waits for a heartbeat, a poll, a reconnect or a time-out shrinks them itself.
        corvanel::Clock::setTimeScale(1.0);
        session = server.createSession(QStringLiteral("10001"));
        logIn(session.tokenSN);
        CLNCommonConfig::setDeviceId(QStringLiteral("dev-1"));
        CLNIncomingMessageProcess::resetState();
        CLNIncomingMessageProcess::setRouter(router);
        CLNMessageSocketMgr::setServer(QStringLiteral("http://127.0.0.1/"), server.tcpPort());
        corvanel::NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyConnectStateChange),
            [this](const corvanel::Notification& n) { states.append(n.userInfo.value(QStringLiteral("connect")).toBool()); },
            &context);
        corvanel::NotificationCenter::defaultCenter().addObserver(
            kNotifyForceLogout, [this](const corvanel::Notification&) { ++forcedLogouts; }, &context);
    }

    void TearDown() override
    {
        link().disConnectAndNotReConnect();
        waitUntil([this] { return server.connectionCount() == 0; }, kWaitMs);
        QCoreApplication::processEvents();
        CLNIncomingMessageProcess::setRouter(nullptr);
        CLNIncomingMessageProcess::resetState();
        corvanel::Clock::reset();
        corvanel::Logger::instance().shutdown();
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setForceLogoutMode(false);
        CLNCommonConfig::setDeviceId(QString());
        MCMessageConfig::setMessageGZipEnable(false);
    }

    static void logIn(const QString& tokenSN)
    {
        CLNCommonConfig::setUserInfo(QStringLiteral("10001"), QStringLiteral("tk-8d1e0c"), tokenSN, QStringLiteral("corvanel"),
            {}, {}, {}, 0);
    }

    static CLNMessageSocketMgr& link() { return CLNMessageSocketMgr::sharedInstance(); }

    int clientFrames(const QString& intent) const { return int(server.frames(FrameDirection::FromClient, intent).size()); }

    bool waitClientFrames(const QString& intent, int count)
    {
        return waitUntil([&] { return clientFrames(intent) >= count; }, kWaitMs);
    }

    // Waits until a connection other than `previous` is logged in; answers its id (0: none).
    int waitLoggedIn(int previous = 0)
    {
        int id = 0;
        waitUntil(
            [&] {
                for (const int candidate : server.connectionIds()) {
                    if (candidate != previous && server.linkLoginUserId(candidate) == session.userId) {
                        id = candidate;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
        return id;
    }

    int logLines(const QString& text) const
    {
        QFile file(corvanel::Logger::instance().currentFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return int(QString::fromUtf8(file.readAll()).count(text));
    }

    corvanel::test::ScopedTestRoot root;
    TestServer server;
    corvanel::testserver::Session session;
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>();
    QObject context;
    QList<bool> states;
    int forcedLogouts = 0;
};

TEST_F(MessageLinkTest, ConnectsIntroducesTheDeviceAndLogsInOnConfirmation)
{
    ASSERT_TRUE(link().connect());
    EXPECT_FALSE(link().connect()); // already connecting
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICECONNECT"), 1));
    const auto device = server.frames(FrameDirection::FromClient, QStringLiteral("DEVICECONNECT")).front();
    EXPECT_EQ(device.json.value(QStringLiteral("deviceId")).toString(), "dev-1");
    EXPECT_EQ(device.json.value(QStringLiteral("tokenSN")).toString(), session.tokenSN);

    const int id = waitLoggedIn();
    ASSERT_NE(id, 0);
    EXPECT_EQ(server.frames(FrameDirection::FromClient, QStringLiteral("DEVICELOGIN")).front().json.value(QStringLiteral("tokenSn")),
        session.tokenSN);
    // The login frame can reach the server before the sending thread marks it sent.
    EXPECT_TRUE(waitUntil([&] { return link().tokenSNSent(); }, kWaitMs));
    EXPECT_TRUE(link().isMINAConnected());
    EXPECT_FALSE(link().connect()); // already connected
    ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }, kWaitMs));
    EXPECT_EQ(states, QList<bool>{true});
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(MessageLinkTest, FramesAreHeldBackBeforeTheConnectionLoginAndAfterLogout)
{
    corvanel::Clock::setTimeScale(0.05); // the test waits for heartbeats: one every 3 s
    server.setLinkConfirmState(QStringLiteral("PENDING")); // a confirmation that logs nobody in
    ASSERT_TRUE(link().connect());
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICECONNECT"), 1));
    const int id = server.connectionIds().front();
    ASSERT_TRUE(waitUntil([&] { return states == QList<bool>{true}; }, kWaitMs));

    const QString dropped = QStringLiteral("[MINA_STATUS] 准备发送消息,但是tokenSN未发送，忽略本次发送");
    link().sendDataMsg(chatFrame(QStringLiteral("early")));
    // A heartbeat tick comes and goes unsent while the connection is not logged in.
    ASSERT_TRUE(waitUntil([&] { return logLines(dropped) >= 2; }, kWaitMs));

    link().sendTokenSN();
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICELOGIN"), 1));
    EXPECT_EQ(clientFrames(QStringLiteral("APP2PORTAL")), 0);
    EXPECT_EQ(clientFrames(QStringLiteral("HEARTBEAT")), 0);
    EXPECT_EQ(server.linkLoginUserId(id), session.userId);

    link().sendDataMsg(chatFrame(QStringLiteral("sent")));
    ASSERT_TRUE(waitClientFrames(QStringLiteral("APP2PORTAL"), 1));
    // Logged in, the timer's heartbeats go out.
    ASSERT_TRUE(waitClientFrames(QStringLiteral("HEARTBEAT"), 2));

    link().sendUserLogout();
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICELOGOUT"), 1));
    EXPECT_TRUE(link().isMINAConnected());
    link().sendDataMsg(chatFrame(QStringLiteral("late")));
    link().sendTokenSN();
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICELOGIN"), 2));
    const auto chats = server.frames(FrameDirection::FromClient, QStringLiteral("APP2PORTAL"));
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats.front().json.value(QStringLiteral("markId")).toString(), "sent");
}

TEST_F(MessageLinkTest, AnswersTheServersHeartbeatOnceLoggedIn)
{
    corvanel::Clock::setTimeScale(1.0); // no timer heartbeat during this test
    server.setLinkConfirmState(QStringLiteral("PENDING"));
    ASSERT_TRUE(link().connect());
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICECONNECT"), 1));
    const int id = server.connectionIds().front();

    // Before the login the answer is dropped; the marker behind it shows it was handled.
    server.sendLinkHeartbeat(id);
    server.sendRawFrame(id, appPayload(QStringLiteral("marker")));
    ASSERT_TRUE(waitUntil([&] { return router->count() == 1; }, kWaitMs));
    link().sendTokenSN();
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICELOGIN"), 1));
    EXPECT_EQ(clientFrames(QStringLiteral("HEARTBEAT")), 0);

    server.sendLinkHeartbeat(id);
    ASSERT_TRUE(waitClientFrames(QStringLiteral("HEARTBEAT"), 1));
    // The server takes that as the answer and does not ping back.
    server.sendRawFrame(id, appPayload(QStringLiteral("marker2")));
    ASSERT_TRUE(waitUntil([&] { return router->count() == 2; }, kWaitMs));
    EXPECT_EQ(server.frames(FrameDirection::ToClient, QStringLiteral("HEARTBEAT")).size(), 2);
}

TEST_F(MessageLinkTest, ReconnectsAfterADropButNotAfterBeingToldNotTo)
{
    corvanel::Clock::setTimeScale(0.05); // a reconnect waits 100 ms
    ASSERT_TRUE(link().connect());
    const int first = waitLoggedIn();
    ASSERT_NE(first, 0);
    ASSERT_TRUE(waitUntil([&] { return states == QList<bool>{true}; }, kWaitMs));

    server.dropConnections();
    const int second = waitLoggedIn(first);
    ASSERT_NE(second, 0);
    ASSERT_TRUE(waitUntil([&] { return states.size() >= 3; }, kWaitMs));
    EXPECT_EQ(states, (QList<bool>{true, false, true}));

    // System sleep: closed, announced, and no attempt until wake.
    link().systemWillSleep();
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 0 && states.size() == 4; }, kWaitMs));
    EXPECT_FALSE(states.back());
    EXPECT_FALSE(link().isMINAConnected());
    EXPECT_TRUE(staysFalse([&] { return server.connectionCount() > 0; }, 1500)); // 15 reconnect periods
    link().systemDidWake();
    EXPECT_NE(waitLoggedIn(second), 0);
}

TEST_F(MessageLinkTest, RecoversFromBadHeadersStallsAndMidFrameClose)
{
    struct Case {
        const char* name;
        std::function<void(TestServer&, int)> harm;
    };
    const QList<Case> cases{
        {"zero length", [](TestServer& s, int id) { s.sendRawBytes(id, QByteArray(4, '\0')); }},
        {"length beyond the bound",
            [](TestServer& s, int id) {
                QByteArray header(4, Qt::Uninitialized);
                qToBigEndian<quint32>(mina::kMaxFrameLength + 1, header.data());
                s.sendRawBytes(id, header + "PORTAL2APP{}");
            }},
        {"stall inside a body", [](TestServer& s, int id) { s.sendPartialFrame(id, appPayload(QStringLiteral("cut")), 8, false); }},
        {"close inside a body", [](TestServer& s, int id) { s.sendPartialFrame(id, appPayload(QStringLiteral("cut")), 8, true); }},
    };
    corvanel::Clock::setTimeScale(0.05); // the stall's 10 s body time-out lasts 500 ms
    ASSERT_TRUE(link().connect());
    int id = waitLoggedIn();
    ASSERT_NE(id, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.harm(server, id);
        const int next = waitLoggedIn(id);
        ASSERT_NE(next, 0);
        id = next;
        server.sendRawFrame(id, appPayload(c.name));
        ASSERT_TRUE(waitUntil([&] { return router->markIds().contains(QString::fromUtf8(c.name)); }, kWaitMs));
    }
    EXPECT_FALSE(router->markIds().contains(QStringLiteral("cut")));
    EXPECT_GE(logLines(QStringLiteral("[MINA_REC] 错误的数据头")), 2);
    EXPECT_GE(logLines(QStringLiteral("[MINA_REC] 读取数据正文超时")), 1);
}

TEST_F(MessageLinkTest, TwoFramesInOneSegmentAreHandledOneAfterTheOther)
{
    ASSERT_TRUE(link().connect());
    const int id = waitLoggedIn();
    ASSERT_NE(id, 0);
    server.sendRawBytes(id, framed(appPayload(QStringLiteral("a"))) + framed(appPayload(QStringLiteral("b"))));
    ASSERT_TRUE(waitUntil([&] { return router->count() == 2; }, kWaitMs));
    EXPECT_EQ(router->events(), (QStringList{"enter a", "leave a", "enter b", "leave b"}));
    EXPECT_EQ(router->queues(), (QStringList{"_minaReadQueue", "_minaReadQueue"}));
}

// While one batch of frames is being handled the link takes the next frames off the socket
// (their heads are logged as they are read), and they are handled after it, in order.
TEST_F(MessageLinkTest, NextFramesAreTakenWhileABatchIsHandledAndKeepTheirOrder)
{
    struct GatedRouter : RecordingRouter {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
        void processSingleDictMsg(const QVariant& object) override
        {
            if (object.toMap().value(QStringLiteral("markId")).toString() == QLatin1String("a")) {
                std::unique_lock lock(mutex);
                entered = true;
                changed.notify_all();
                // Longer than any wait of the test: only release() lets it go in time.
                changed.wait_for(lock, std::chrono::milliseconds(3 * kWaitMs), [this] { return open; });
            }
            RecordingRouter::processSingleDictMsg(object);
        }
        bool hasEntered()
        {
            std::lock_guard lock(mutex);
            return entered;
        }
        void release()
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    };
    const auto gated = std::make_shared<GatedRouter>();
    CLNIncomingMessageProcess::setRouter(gated);
    ASSERT_TRUE(link().connect());
    const int id = waitLoggedIn();
    ASSERT_NE(id, 0);
    server.sendRawBytes(id, framed(appPayload(QStringLiteral("a"))));
    ASSERT_TRUE(waitUntil([&] { return gated->hasEntered(); }, kWaitMs));
    const QString head = QStringLiteral("[MINA_REC_DATA_HEAD]");
    const int headsBefore = logLines(head);

    server.sendRawBytes(id, framed(appPayload(QStringLiteral("b"))) + framed(appPayload(QStringLiteral("c"))));
    const bool taken = waitUntil([&] { return logLines(head) >= headsBefore + 2; }, kWaitMs);
    gated->release();
    EXPECT_TRUE(taken);
    ASSERT_TRUE(waitUntil([&] { return gated->count() == 3; }, kWaitMs));
    EXPECT_EQ(gated->markIds(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(gated->queues(), (QStringList{"_minaReadQueue", "_minaReadQueue", "_minaReadQueue"}));
    CLNIncomingMessageProcess::setRouter(router);
}

// Work still on the read queue when the application goes is finished and its thread joined
// before shutdown() returns; nothing more is read afterwards.
TEST_F(MessageLinkTest, ShutdownFinishesTheReadQueueAndJoinsIt)
{
    struct SlowRouter : CLNIncomingRouter {
        std::atomic<bool> entered { false };
        std::atomic<bool> left { false };
        std::atomic<int> calls { 0 };
        void processSingleDictMsg(const QVariant&) override
        {
            ++calls;
            entered = true;
            // Slow work the quit arrives in the middle of.
            std::mutex m;
            std::unique_lock lock(m);
            std::condition_variable().wait_for(lock, std::chrono::milliseconds(300));
            left = true;
        }
    };
    const auto slow = std::make_shared<SlowRouter>();
    CLNIncomingMessageProcess::setRouter(slow);
    ASSERT_TRUE(link().connect());
    const int id = waitLoggedIn();
    ASSERT_NE(id, 0);
    server.sendRawBytes(id, framed(appPayload(QStringLiteral("a"))));
    ASSERT_TRUE(waitUntil([&] { return slow->entered.load(); }, kWaitMs));

    link().shutdown();
    EXPECT_TRUE(slow->left.load());
    EXPECT_FALSE(link().isMINAConnected());
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }, kWaitMs));
    EXPECT_EQ(slow->calls.load(), 1);
    CLNIncomingMessageProcess::setRouter(router);
}

TEST_F(MessageLinkTest, LargeFramesAreCutBothWays)
{
    MCMessageConfig::setMessageGZipEnable(true);
    ASSERT_TRUE(link().connect());
    const int id = waitLoggedIn();
    ASSERT_NE(id, 0);

    const QString text(6000, QChar(0x4E2D)); // 中, 3 bytes each in UTF-8
    TestServer::LinkPacking packing;
    packing.gzip = true;
    packing.splitAbove = 100;
    packing.pieceChars = 40;
    server.setLinkPacking(packing);
    ASSERT_TRUE(server.sendLinkFrame(id, QStringLiteral("PORTAL2APP"),
        {{QStringLiteral("markId"), QStringLiteral("big")}, {QStringLiteral("content"), text}}));
    ASSERT_GT(server.frames(FrameDirection::ToClient, QStringLiteral("SPLITMSGPACKET")).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return router->count() == 1; }, kWaitMs));
    EXPECT_EQ(router->objects().front().toMap().value(QStringLiteral("content")).toString(), text);

    const QByteArray out = chatFrame(QStringLiteral("out"), QString(3000, QLatin1Char('q')));
    link().sendDataMsg(out);
    ASSERT_TRUE(waitClientFrames(QStringLiteral("APP2PORTAL"), 1));
    const qsizetype base64Chars = (out.size() - 4 + 2) / 3 * 4;
    EXPECT_EQ(clientFrames(QStringLiteral("SPLITMSGPACKET")), int(CLNMessageSocketFormatter::pieceCountForChars(base64Chars)));
    const auto joined = server.frames(FrameDirection::FromClient, QStringLiteral("APP2PORTAL")).front();
    EXPECT_EQ(joined.json.value(QStringLiteral("markId")).toString(), "out");
    EXPECT_EQ(joined.json.value(QStringLiteral("content")).toString().size(), 3000);
}

TEST_F(MessageLinkTest, AnInvalidTokenSerialForcesALogout)
{
    logIn(QStringLiteral("stale-serial"));
    ASSERT_TRUE(link().connect());
    ASSERT_TRUE(waitUntil([&] { return forcedLogouts == 1; }, kWaitMs));
    EXPECT_TRUE(CLNCommonConfig::forceLogoutMode());
    EXPECT_FALSE(link().tokenSNSent());
    EXPECT_EQ(clientFrames(QStringLiteral("DEVICELOGIN")), 0);
    EXPECT_TRUE(link().isMINAConnected()); // the application decides what follows
}

TEST_F(MessageLinkTest, ConfirmationWithoutATokenSerialWaitsForTheLogin)
{
    CLNCommonConfig::onLogout(); // connected before anyone logged in
    ASSERT_TRUE(link().connect());
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICECONNECT"), 1));
    ASSERT_TRUE(waitUntil([&] { return states == QList<bool>{true}; }, kWaitMs));
    EXPECT_EQ(clientFrames(QStringLiteral("DEVICELOGIN")), 0);
    logIn(session.tokenSN);
    EXPECT_NE(waitLoggedIn(), 0);
}

TEST_F(MessageLinkTest, AnInteractiveLoginIsNotLoggedInAgainByTheWaitingPoll)
{
    corvanel::Clock::setTimeScale(0.05); // the login poll looks every 50 ms
    CLNCommonConfig::onLogout();
    ASSERT_TRUE(link().connect());
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICECONNECT"), 1));
    ASSERT_TRUE(waitUntil([&] { return states == QList<bool>{true}; }, kWaitMs));
    logIn(session.tokenSN);
    link().sendTokenSN(); // what the login screen does after an interactive login
    ASSERT_TRUE(waitClientFrames(QStringLiteral("DEVICELOGIN"), 1));
    link().sendTokenSN(); // a connection logs in once, whoever asks
    // Several poll intervals (1 s each, scaled to 50 ms) pass.
    staysFalse([] { return false; }, 300);
    EXPECT_EQ(clientFrames(QStringLiteral("DEVICELOGIN")), 1);
}

TEST_F(MessageLinkTest, KeepsTryingWhenTheServerIsDownOrTheAddressUnusable)
{
    corvanel::Clock::setTimeScale(0.05); // the back-off's waits: 100 ms, 200 ms, 400 ms...
    ASSERT_TRUE(CLNMessageSocketMgr::setServer(QStringLiteral("https://"), server.tcpPort()));
    EXPECT_FALSE(link().connect()); // no host: refused, but retried
    ASSERT_TRUE(server.setAcceptConnections(false));
    CLNMessageSocketMgr::setServer(QStringLiteral("http://127.0.0.1:8080/"), server.tcpPort());
    EXPECT_FALSE(CLNMessageSocketMgr::setServer(QStringLiteral("https://127.0.0.1"), server.tcpPort()));
    // Attempt after attempt fails; the log tells the run once, by its first failure.
    ASSERT_TRUE(waitUntil([&] { return link().failedAttempts() >= 3; }, kWaitMs));
    EXPECT_EQ(logLines(QStringLiteral("没有可连接的服务器地址")), 1);
    EXPECT_EQ(logLines(QStringLiteral("MINA断开连接(socketDidDisconnect)")), 0);
    ASSERT_TRUE(server.setAcceptConnections(true));
    EXPECT_NE(waitLoggedIn(), 0);
}

// A port that refuses, or a service of another protocol on it (a web server answering every
// connection, with TLS off), is tried again after a wait that doubles at each failure in a
// row, instead of at once: the attempts are counted where they arrive.
TEST_F(MessageLinkTest, FailedAttemptsBackOffAndAreLoggedOncePerRun)
{
    corvanel::Clock::setTimeScale(0.05); // 2 s -> 100 ms, 4 s -> 200 ms, 8 s -> 400 ms
    struct Case {
        const char* name;
        std::function<void()> harm;
        std::function<void()> heal;
        const char* logged; // said once for the whole run
    };
    const QList<Case> cases{
        {"another protocol",
            [&] { server.setLinkGreeting("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"); },
            [&] { server.setLinkGreeting({}); }, "[MINA_REC] 错误的数据头"},
        {"refused port", [&] { ASSERT_TRUE(server.setAcceptConnections(false)); },
            [&] { ASSERT_TRUE(server.setAcceptConnections(true)); }, "MINA断开连接(socketDidDisconnect)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        corvanel::Logger::instance().setup({root.path() + QStringLiteral("/logs-") + QString::fromLatin1(c.name)});
        c.harm();
        const int acceptedBefore = server.acceptedConnectionCount();
        // The link stamps each failure when it counts it. However late a poll here runs, the
        // span between two readings holds at least the waits the rule puts between the
        // failures they saw: a retry at once, or waits that do not grow, make some span short.
        struct Reading {
            int failures;
            qint64 at;
        };
        QList<Reading> readings{{0, steadyMs()}}; // before the first attempt
        ASSERT_TRUE(link().connect());
        ASSERT_TRUE(waitUntil(
            [&] {
                const int now = link().failedAttempts();
                if (now > readings.constLast().failures) {
                    readings.append({now, link().lastFailureSteadyMs()});
                }
                return now >= 4;
            },
            corvanel::test::kPatienceMs));
        for (int i = 1; i < readings.size(); ++i) {
            const Reading& from = readings.at(i - 1);
            const Reading& to = readings.at(i);
            qint64 rule = 0; // the waits after failures from.failures .. to.failures - 1
            for (int failure = std::max(from.failures, 1); failure < to.failures; ++failure) {
                rule += corvanel::Clock::scaled(
                    int(std::min<qint64>(qint64(mina::kReconnectDelayMs) << std::min(failure - 1, 16),
                        mina::kReconnectDelayMaxMs)));
            }
            // Timers may fire a little early.
            EXPECT_GE(to.at - from.at, rule * 9 / 10)
                << "failures " << from.failures << " to " << to.failures;
        }
        if (c.name == std::string("another protocol")) {
            // The server counts the attempts: four connections, not hundreds.
            EXPECT_LE(server.acceptedConnectionCount() - acceptedBefore, 5);
        }
        EXPECT_EQ(logLines(QString::fromUtf8(c.logged)), 1);
        EXPECT_EQ(logLines(QStringLiteral("MINA准备链接到")), 1);
        c.heal();
        const int back = waitLoggedIn();
        ASSERT_NE(back, 0);
        EXPECT_EQ(link().failedAttempts(), 0);
        EXPECT_EQ(logLines(QStringLiteral("MINA连接恢复，此前连续失败")), 1);
        link().disConnectAndNotReConnect();
        ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }, kWaitMs));
    }
}

} // namespace
