#include "StoreQuery.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <testserver/ChatService.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

// The whole road of a chat message over a logged-in link to the local server, with the
// library's own router and an open message database.
class SendOverLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        corvanel::Clock::setTimeScale(0.01); // link timers; 50 s of silence last 500 ms
        session = server.createSession(QStringLiteral("10001"));
        CLNCommonConfig::setUserInfo(session.userId, QStringLiteral("tk"), session.tokenSN, QStringLiteral("corvanel"),
            {}, {}, {}, 0);
        CLNCommonConfig::setDeviceId(QStringLiteral("dev-1"));
        MCChatBiz::installStoreHooks();
        ASSERT_TRUE(CLNMessageDBUtil::initDB());
        CLNIncomingMessageProcess::resetState();
        CLNIncomingMessageProcess::setRouter(nullptr); // the library's own router
        CLNMessageSocketMgr::setServer(QStringLiteral("http://127.0.0.1/"), server.tcpPort());
        ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
        ASSERT_TRUE(waitUntil([&] {
            for (const int id : server.connectionIds()) {
                if (server.linkLoginUserId(id) == session.userId && CLNMessageSocketMgr::sharedInstance().tokenSNSent()) {
                    return true;
                }
            }
            return false;
        }, 10000));
    }

    void TearDown() override
    {
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        waitUntil([this] { return server.connectionCount() == 0; }, 10000);
        CLNIncomingMessageProcess::resetState();
        corvanel::Clock::reset();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setDeviceId(QString());
    }

    static QString scalar(const std::string& sql, const QString& value) { return storeScalar(sql, value); }

    corvanel::test::ScopedTestRoot root;
    corvanel::testserver::TestServer server;
    corvanel::testserver::Session session;
};

TEST_F(SendOverLinkTest, EachServerAnswerSettlesTheSend)
{
    struct Case {
        const char* name;
        ChatService::SendAnswer answer;
        bool success;
    };
    for (const Case& c : { Case { "echo", ChatService::SendAnswer::Echo, true },
             Case { "FAIL", ChatService::SendAnswer::Fail, false },
             Case { "SENDFAIL", ChatService::SendAnswer::SendFail, false },
             Case { "silence", ChatService::SendAnswer::Silence, false } }) {
        SCOPED_TRACE(c.name);
        ChatService::setSendAnswer(server, c.answer);
        QList<bool> outcomes;
        const MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("hi"), 10, QStringLiteral("10002"));
        message->sendMessageWithConversationId(QStringLiteral("prv_10002"), [&](bool ok) { outcomes.append(ok); });
        ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 10000));
        EXPECT_EQ(outcomes, QList<bool> { c.success });
        const QString id = message->msgIdString();
        if (c.success) {
            EXPECT_EQ(message->msgSendState(), 0);
            EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", id), QStringLiteral("0"));
            // The server's row, under its server id.
            EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE cid = ? AND msgStatus = 0", QStringLiteral("prv_10002")),
                QStringLiteral("1"));
        } else {
            EXPECT_EQ(message->msgSendState(), 3);
            EXPECT_EQ(scalar("SELECT msgStatus FROM message WHERE msgId = ?", id), QStringLiteral("3"));
        }
    }
}

TEST_F(SendOverLinkTest, MessagesFromOthersAreStoredOnce)
{
    const qint64 serverId = ChatService::deliverText(server, QStringLiteral("10002"), session.userId, QStringLiteral("你好"));
    ASSERT_NE(serverId, 0);
    ASSERT_TRUE(waitUntil([&] {
        return scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", QString::number(serverId)) == QLatin1String("1");
    }, 10000));
}
