// Call events over the real message link: the local server pushes "CAS" events, the messaging
// library routes them to the installed call-back object, and the call follows.

#include "LinkedClientFixture.h"

#include "calls/CLNActionDelegateHandler.h"
#include "calls/XMIncomingPrompt.h"
#include "calls/XMUtil.h"

#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCMessageConfig.h>

#include <QLabel>

#include "CallsEngineFake.h"

class LinkedCallTest : public LinkedClientTest, protected calls_test::FakeCalls {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        signInAndInstall(server.baseUrl().toString(), session.userId, session.token, session.tokenSN);
        XMUtil::setIncomingPrompt([this] { return &prompt; });
        CLNActionDelegateHandler::createDelegate();
    }
    void TearDown() override
    {
        uninstall();
        XMUtil::setIncomingPrompt({});
        MCMessageConfig::setActionDelegate(nullptr);
        CLNAgoraBiz::_stopHeartbeat();
        LinkedClientTest::TearDown();
    }

    QVariantMap casEvent(const QString& action, const QString& userId, const CAASTelPtr& tel) const
    {
        return { { QStringLiteral("action"), action }, { QStringLiteral("userid"), userId },
            { QStringLiteral("sessionid"), tel->sessionId() }, { QStringLiteral("channelid"), QStringLiteral("chan-9") },
            { QStringLiteral("callType"), 102 } };
    }

    XMIncomingPrompt prompt;
};

TEST_F(LinkedCallTest, APushedInvitationRingsAndAcceptJoinsUntilTheServerTakesTheUserOut)
{
    CAASTelPtr tel;
    bool started = false;
    CLNAgoraBiz::startVideoCall({ EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("王五"), {}, {}, QStringLiteral("13900000003")) },
        QStringLiteral("chan-9"), [&](bool ok, const QString& text, const CAASTelPtr& t) {
            EXPECT_TRUE(ok) << text.toStdString();
            tel = t;
            started = true;
        });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return started; }, kWaitMs));
    ASSERT_TRUE(tel);

    ASSERT_GT(corvanel::testserver::ChatService::pushCallEvent(server, session.userId,
                  casEvent(QStringLiteral("PREPAREIN"), QStringLiteral("u1003"), tel)),
        0);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return prompt.phase() == XMIncomingPrompt::Phase::Ringing; }, kWaitMs));
    EXPECT_EQ(prompt.typeLabel()->text(), QStringLiteral("发起了视频会议……"));

    prompt.clickAtAccept();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return ops.contains(QStringLiteral("enableVideo")); }, kWaitMs));
    ASSERT_FALSE(engines.isEmpty());
    engines.last()->completeJoin();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successAddCall")));

    // The server takes this user out of the call.
    QVariantMap out = casEvent(QStringLiteral("PREPAREOUT"), session.userId, tel);
    out.insert(QStringLiteral("callee"), QVariantMap { { QStringLiteral("userid"), session.userId },
                                             { QStringLiteral("status"), QStringLiteral("PREPAREOUT") } });
    ASSERT_GT(corvanel::testserver::ChatService::pushCallEvent(server, session.userId, out), 0);
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, kWaitMs));
    EXPECT_TRUE(ops.contains(QStringLiteral("leaveChannel")));
    EXPECT_FALSE(XMUtil::isInChat());
}
