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

    QString start(const QString& callType, const QString& channel = QStringLiteral("CH1"), const QString& callee = QStringLiteral("u1003"))
    {
        const QVariantMap reply = call(QStringLiteral("caas/action/startCall"),
            { { QStringLiteral("callType"), callType }, { QStringLiteral("channelid"), channel },
                { QStringLiteral("calleds[]"), callee }, { QStringLiteral("calledNames[]"), QStringLiteral("李伟") },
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

    // The demo feeds going, as "channel userId", with demo people answering at once.
    void followFeeds()
    {
        CallService::setDemoMediaHook(server, [this](const QString& channel, const QString& userId, bool in) {
            const QString feed = channel + QLatin1Char(' ') + userId;
            if (in) {
                feeds.append(feed);
            } else {
                feeds.removeAll(feed);
            }
        });
        CallService::setDemoAnswers(server, true, 20);
    }

    TestServer server;
    QNetworkAccessManager nam;
    QString host;
    QStringList feeds;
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

namespace {

// Each demo feed costs the server an encoder: a person takes one call at a time, and however
// many calls a user starts, the feeds going at once stay bounded.
TEST_F(CallDemoTest, DemoFeedsAreOnePerPersonAndBoundedInAll)
{
    followFeeds();

    // Answers are given in the order of the calls: once a later callee has answered, the
    // earlier ones have had their turn.
    const QString first = start(QStringLiteral("102"), QStringLiteral("A"), QStringLiteral("u1003"));
    QTRY_COMPARE_WITH_TIMEOUT(feeds, QStringList { QStringLiteral("A u1003") }, 5000);
    const QString busy = start(QStringLiteral("102"), QStringLiteral("B"), QStringLiteral("u1003"));
    const QString phone = start(QStringLiteral("301"), QStringLiteral("C"), QStringLiteral("u1003"));
    QTRY_COMPARE_WITH_TIMEOUT(states(phone).value(QStringLiteral("u1003")), QStringLiteral("IN"), 5000);
    EXPECT_EQ(states(busy).value(QStringLiteral("u1003")), QStringLiteral("PREPAREIN"));
    EXPECT_EQ(feeds, QStringList { QStringLiteral("A u1003") });
    call(QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), first } });
    call(QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), busy } });
    ASSERT_TRUE(feeds.isEmpty());

    const int calls = CallService::kMaxDemoFeeds + 4;
    QStringList people;
    for (int i = 0; i < calls + 2; ++i) {
        people.append(QStringLiteral("u9%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    QStringList sessions;
    for (int i = 0; i < calls; ++i) {
        sessions.append(start(QStringLiteral("102"), QStringLiteral("M%1").arg(i), people.at(i)));
    }
    const QString last = start(QStringLiteral("301"), QStringLiteral("Z"), people.at(calls));
    QTRY_COMPARE_WITH_TIMEOUT(states(last).value(people.at(calls)), QStringLiteral("IN"), 5000);
    EXPECT_EQ(feeds.size(), CallService::kMaxDemoFeeds);
    EXPECT_EQ(states(sessions.last()).value(people.at(calls - 1)), QStringLiteral("PREPAREIN"));

    // A feed that ends makes room for the next answer.
    call(QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), sessions.first() } });
    EXPECT_EQ(feeds.size(), CallService::kMaxDemoFeeds - 1);
    const QString again = start(QStringLiteral("102"), QStringLiteral("N"), people.at(calls + 1));
    QTRY_COMPARE_WITH_TIMEOUT(states(again).value(people.at(calls + 1)), QStringLiteral("IN"), 5000);
    EXPECT_EQ(feeds.size(), CallService::kMaxDemoFeeds);
}

} // namespace

namespace {

// A host who starts a call and never joins it leaves the demo people who answered alone: they
// stop sending once a silent member would have been taken out, and the call ends.
TEST_F(CallDemoTest, DemoFeedsOfACallNobodyJoinedStop)
{
    followFeeds();
    CallService::setHeartbeatPeriodMs(server, 1000);

    const QString abandoned = start(QStringLiteral("102"), QStringLiteral("A"), QStringLiteral("u1003"));
    const QString joined = start(QStringLiteral("102"), QStringLiteral("B"), QStringLiteral("u1004"));
    call(QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), joined } });
    QTRY_COMPARE_WITH_TIMEOUT(feeds.size(), 2, 5000);
    CallService::checkHeartbeats(server);
    for (int look = 0; look < 2; ++look) {
        EXPECT_EQ(feeds.size(), 2);
        CallService::advanceHeartbeatClock(server, 1600);
        call(QStringLiteral("caas/action/heartBeat"), { { QStringLiteral("sessionid"), joined } });
        CallService::checkHeartbeats(server);
    }
    EXPECT_EQ(feeds, QStringList { QStringLiteral("B u1004") });
}

} // namespace
