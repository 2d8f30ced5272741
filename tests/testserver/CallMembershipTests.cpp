#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/CallService.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// A member whose client goes away mid-call: logged out on the message link, or the link closed
// and not back. The call server takes the member out and tells the others.
class CallMembershipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        host = server.createSession(QStringLiteral("u1002"));
        member = server.createSession(QStringLiteral("u1003"));
        CallService::setLinkGraceMs(server, 300);
    }

    QVariantMap call(const Session& as, const QString& path, QList<QPair<QString, QString>> params)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), as.token);
        for (const auto& [key, value] : params) {
            query.addQueryItem(key, value);
        }
        QUrl url = server.baseUrl().resolved(QUrl(path));
        url.setQuery(query);
        return get(nam, url).json;
    }

    // A connection on the message link logged in as the session's user.
    std::unique_ptr<QTcpSocket> linkAs(const Session& as)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.tcpPort());
        EXPECT_TRUE(socket->waitForConnected(corvanel::test::kPatienceMs));
        socket->write(framed(QStringLiteral("DEVICELOGIN{\"tokenSn\":\"%1\"}").arg(as.tokenSN).toUtf8()));
        const QString user = as.userId;
        EXPECT_TRUE(corvanel::test::waitUntil([&] {
            for (int connection : server.connectionIds()) {
                if (server.linkLoginUserId(connection) == user) {
                    return true;
                }
            }
            return false;
        }, 30000));
        return socket;
    }

    // A video call u1002 → u1003 that both have joined.
    QString callWithBothIn()
    {
        const QVariantMap reply = call(host, QStringLiteral("caas/action/startCall"),
            { { QStringLiteral("callType"), QStringLiteral("102") }, { QStringLiteral("channelid"), QStringLiteral("CH1") },
                { QStringLiteral("calleds[]"), QStringLiteral("u1003") }, { QStringLiteral("calledNames[]"), QStringLiteral("李伟") },
                { QStringLiteral("calledNums[]"), QStringLiteral("1003") } });
        const QString id = reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("conferenceinfo")).toMap().value(QStringLiteral("sessionid")).toString();
        for (const Session* who : { &host, &member }) {
            call(*who, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), id } });
        }
        return id;
    }

    QString statusOf(const QString& sessionId, const QString& userId)
    {
        const QVariantMap reply = call(host, QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), sessionId } });
        for (const QVariant& row : reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
            if (row.toMap().value(QStringLiteral("userid")).toString() == userId) {
                return row.toMap().value(QStringLiteral("status")).toString();
            }
        }
        return QStringLiteral("(gone)");
    }

    // The call events the host's link received about `userId`, as "action".
    QStringList eventsAbout(const QString& userId)
    {
        QStringList actions;
        for (const FrameRecord& frame : server.frames()) {
            if (frame.direction != FrameDirection::ToClient || frame.intent != QLatin1String("PORTAL2APP")) {
                continue;
            }
            const QVariantMap ext = QJsonDocument::fromJson(frame.json.value(QStringLiteral("ext")).toString().toUtf8()).object().toVariantMap();
            if (ext.value(QStringLiteral("callee")).toMap().value(QStringLiteral("userid")).toString() == userId) {
                actions.append(ext.value(QStringLiteral("action")).toString());
            }
        }
        return actions;
    }

    TestServer server;
    QNetworkAccessManager nam;
    Session host;
    Session member;
};

TEST_F(CallMembershipTest, AMemberWhoseClientGoesAwayIsTakenOutAndTheOthersAreTold)
{
    enum class Away { LogsOut, LinkClosesForGood };
    const struct {
        const char* name;
        Away away;
    } cases[] = { { "logs out", Away::LogsOut }, { "link closes for good", Away::LinkClosesForGood } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFrames();
        const auto hostLink = linkAs(host);
        auto memberLink = linkAs(member);
        const QString session = callWithBothIn();
        ASSERT_EQ(statusOf(session, QStringLiteral("u1003")), QStringLiteral("IN"));
        if (c.away == Away::LogsOut) {
            memberLink->write(framed("DEVICELOGOUT{}"));
            memberLink->flush();
        } else {
            memberLink->abort();
        }
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(session, QStringLiteral("u1003")), QStringLiteral("OUT"), 30000);
        EXPECT_TRUE(eventsAbout(QStringLiteral("u1003")).contains(QStringLiteral("OUT")));
        EXPECT_EQ(statusOf(session, QStringLiteral("u1002")), QStringLiteral("IN"));
        call(host, QStringLiteral("caas/action/stopCall"), { { QStringLiteral("sessionid"), session } });
    }
}

} // namespace
