#pragma once

#include "StoreQuery.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <testserver/ChatService.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

// The demo user "u1002" logged in on the message link of the local server (demo company and
// groups), with the library's own router, an open message database and the HTTP API pointed
// at the same server. Rule durations run in real time (a loaded machine may need the 50 s send
// time-out); a test that waits for a time-out or a back-off shrinks it itself.
class LinkedClientTest : public ::testing::Test {
protected:
    static constexpr int kWaitMs = 10000;

    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        corvanel::Clock::setTimeScale(timeScale());
        session = server.createSession(QStringLiteral("u1002"));
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"), {},
            {}, {}, 0);
        CLNCommonConfig::setDeviceId(QStringLiteral("dev-1"));
        CLNMessageNetwork::setServerURL(server.baseUrl().toString());
        MCChatBiz::installStoreHooks();
        ASSERT_TRUE(CLNMessageDBUtil::initDB());
        CLNIncomingMessageProcess::resetState();
        CLNIncomingMessageProcess::setRouter(nullptr); // the library's own router
        CLNMessageSocketMgr::setServer(QStringLiteral("http://127.0.0.1/"), server.tcpPort());
        ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
        ASSERT_TRUE(waitForLogin());
    }

    void TearDown() override
    {
        corvanel::NotificationCenter::defaultCenter().removeObservers(&context);
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        corvanel::test::waitUntil([this] { return server.connectionCount() == 0; }, kWaitMs);
        CLNIncomingMessageProcess::resetState();
        corvanel::Clock::reset();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        // The directory's side of the logout: names a test taught it go with the user.
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::setForceLogoutMode(false);
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setDeviceId(QString());
    }

    virtual double timeScale() const { return 1.0; }

    // The server holds a connection logged in as the user, and the client knows it.
    bool waitForLogin(int timeoutMs = kWaitMs)
    {
        return corvanel::test::waitUntil(
            [&] {
                const auto ids = server.connectionIds();
                return CLNMessageSocketMgr::sharedInstance().tokenSNSent()
                    && std::any_of(ids.begin(), ids.end(),
                        [&](int id) { return server.linkLoginUserId(id) == session.userId; });
            },
            timeoutMs);
    }

    void observe(const QString& name)
    {
        corvanel::NotificationCenter::defaultCenter().addObserver(
            name, [this](const corvanel::Notification& n) { posted.append({ n.name, n.userInfo }); }, &context);
    }
    int count(const QString& name) const
    {
        return int(std::count_if(posted.begin(), posted.end(), [&](const auto& p) { return p.first == name; }));
    }
    QVariantMap lastUserInfo(const QString& name) const
    {
        for (auto it = posted.crbegin(); it != posted.crend(); ++it) {
            if (it->first == name) {
                return it->second;
            }
        }
        return {};
    }

    static QString scalar(const std::string& sql, const QString& value) { return storeScalar(sql, value); }
    static int rows(const QString& msgId) { return scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", msgId).toInt(); }

    // Sends the message and waits for it to settle; nothing when it did not settle in time.
    std::optional<bool> sendAndSettle(const MCMessagePtr& message, const QString& conversationId)
    {
        const auto outcome = std::make_shared<std::optional<bool>>();
        message->sendMessageWithConversationId(conversationId, [outcome](bool ok) { *outcome = ok; });
        corvanel::test::waitUntil([&] { return outcome->has_value(); }, kWaitMs);
        return *outcome;
    }

    corvanel::test::ScopedTestRoot root;
    corvanel::testserver::TestServer server;
    corvanel::testserver::Session session;
    QObject context;
    QList<QPair<QString, QVariantMap>> posted;
};
