#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/CallService.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QTest>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// Demo mode of the call server: the demo company's people pick up a moment after they are called.
class CallDemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        host = server.createSession(QStringLiteral("u1002")).token;
    }

    QVariantMap call(const QString& path, QList<QPair<QString, QString>> params)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), host);
        for (const auto& [key, value] : params) {
            query.addQueryItem(key, value);
        }
        QUrl url = server.baseUrl().resolved(QUrl(path));
        url.setQuery(query);
        return get(nam, url).json;
    }

    QString start(const QString& callType)
    {
        const QVariantMap reply = call(QStringLiteral("caas/action/startCall"),
            { { QStringLiteral("callType"), callType }, { QStringLiteral("channelid"), QStringLiteral("CH1") },
                { QStringLiteral("calleds[]"), QStringLiteral("u1003") }, { QStringLiteral("calledNames[]"), QStringLiteral("李伟") },
                { QStringLiteral("calledNums[]"), QStringLiteral("13800000003") } });
        return reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("conferenceinfo")).toMap().value(QStringLiteral("sessionid")).toString();
    }

    QMap<QString, QString> states(const QString& sessionId)
    {
        QMap<QString, QString> result;
        const QVariantMap reply = call(QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), sessionId } });
        for (const QVariant& row : reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
            result.insert(row.toMap().value(QStringLiteral("userid")).toString(), row.toMap().value(QStringLiteral("status")).toString());
        }
        return result;
    }

    TestServer server;
    QNetworkAccessManager nam;
    QString host;
};

TEST_F(CallDemoTest, CalleesAnswerOnlyInDemoMode)
{
    // Off (as in every test): the callee keeps ringing.
    const QString quiet = start(QStringLiteral("101"));
    ASSERT_FALSE(quiet.isEmpty());
    EXPECT_EQ(states(quiet).value(QStringLiteral("u1003")), QStringLiteral("PREPAREIN"));

    CallService::setDemoAnswers(server, true, 50);
    QStringList sessions;
    for (const QString& type : { QStringLiteral("102"), QStringLiteral("301") }) {
        const QString sessionId = start(type);
        sessions.append(sessionId);
        ASSERT_FALSE(sessionId.isEmpty()) << type.toStdString();
        QTRY_COMPARE_WITH_TIMEOUT(states(sessionId).value(QStringLiteral("u1003")), QStringLiteral("IN"), 5000);
    }
    // A telephone conference rings the host's phone, which the demo answers too; an in-app
    // call waits for the host's own client.
    EXPECT_EQ(states(sessions.at(1)).value(QStringLiteral("u1002")), QStringLiteral("IN"));
    EXPECT_EQ(states(sessions.at(0)).value(QStringLiteral("u1002")), QStringLiteral("NEW"));
    EXPECT_EQ(states(quiet).value(QStringLiteral("u1003")), QStringLiteral("PREPAREIN"));
}

} // namespace

namespace {

// The demo people's media: told when one answers an in-app call and when their part is over.
TEST_F(CallDemoTest, DemoPeopleSendMediaFromTheirAnswerUntilTheCallEnds)
{
    QStringList told;
    CallService::setDemoMediaHook(server, [&](const QString& channel, const QString& userId, bool in) {
        told.append(QStringLiteral("%1 %2 %3").arg(channel, userId, in ? QStringLiteral("in") : QStringLiteral("out")));
    });
    CallService::setDemoAnswers(server, true, 50);

    // A telephone conference carries no media of the client's.
    const QString phone = start(QStringLiteral("301"));
    QTRY_COMPARE_WITH_TIMEOUT(states(phone).value(QStringLiteral("u1003")), QStringLiteral("IN"), 5000);
    EXPECT_TRUE(told.isEmpty());

    const QString video = start(QStringLiteral("102"));
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringList { QStringLiteral("CH1 u1003 in") }, 5000);
    call(QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), video } });
    EXPECT_EQ(told, (QStringList { QStringLiteral("CH1 u1003 in"), QStringLiteral("CH1 u1003 out") }));

    // The host leaves a call in which only demo people remain: their feeds stop too.
    told.clear();
    const QString left = start(QStringLiteral("102"));
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringList { QStringLiteral("CH1 u1003 in") }, 5000);
    call(QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), left } });
    call(QStringLiteral("caas/action/successRemoveCall"), { { QStringLiteral("sessionid"), left } });
    EXPECT_EQ(told, (QStringList { QStringLiteral("CH1 u1003 in"), QStringLiteral("CH1 u1003 out") }));
}

} // namespace
