#include "LinkedClientFixture.h"

#include <CLNMessage/MCConversation.h>

#include <SQLiteCpp/Statement.h>

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <cstdio>

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;
using corvanel::testserver::FrameDirection;

namespace {

const QString kPeer = QStringLiteral("u1003");
const QString kConversation = QStringLiteral("prv_u1003");

// Outcomes of every send, by the message's local id; written on the main thread.
struct Ledger {
    QHash<QString, QList<bool>> outcomes;
    int settled = 0;
};

QStringList column(const char* sql, const QString& value)
{
    QStringList out;
    CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement statement(db.raw(), sql);
        if (!value.isNull()) {
            statement.bind(1, value.toStdString());
        }
        while (statement.executeStep()) {
            out.append(QString::fromStdString(statement.getColumn(0).getString()));
        }
    });
    return out;
}

} // namespace

// 2,000 messages each way while the local server drops the connection at random points of
// its frames (cut mid-frame, closed after a frame, aborted before one) and the link
// reconnects. Rule time runs at 1/100 while the link drops (a reconnect waits 20 ms; a send that
// times out in 0.5 s is resent afterwards, at the rules' own times).
class LinkReliabilityTest : public LinkedClientTest {
protected:
    double timeScale() const override { return 0.01; }
};

TEST_F(LinkReliabilityTest, NoMessageIsLostOrStoredTwiceWhileTheLinkDrops)
{
    constexpr int kEachWay = 2000;
    constexpr quint32 kSeed = 20240611;
    constexpr double kFaultChance = 0.01; // per frame the chat side writes
    constexpr int kInFlight = 40;
    std::printf("[ reliability ] seed %u, %d messages each way, fault chance %.3f per frame\n", kSeed, kEachWay,
        kFaultChance);
    std::fflush(stdout);
    QElapsedTimer elapsed;
    elapsed.start();

    ChatService::setRedeliverAfterDrop(server, true);
    ChatService::setLinkFaults(server, { kSeed, kFaultChance });
    const auto ledger = std::make_shared<Ledger>();
    QList<MCMessagePtr> sent;
    QSet<qint64> delivered;
    for (int i = 0; i < kEachWay; ++i) {
        const MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("out %1").arg(i), 10, kPeer);
        const QString id = message->msgIdString();
        message->sendMessageWithConversationId(kConversation, [ledger, id](bool ok) {
            ledger->outcomes[id].append(ok);
            ++ledger->settled;
        });
        sent.append(message);
        const qint64 serverId = ChatService::deliverText(server, kPeer, session.userId, QStringLiteral("in %1").arg(i));
        ASSERT_NE(serverId, 0);
        delivered.insert(serverId);
        // The user reads the conversation now and then: the read receipt tells the server
        // what has arrived, so a drop makes it write again only what may not have.
        if (i % 25 == 24) {
            if (const MCConversationPtr conversation = MCChatBiz::findConversationById(kConversation)) {
                conversation->setConversationAsReadWithTellServer(true, [](bool) {});
            }
        }
        ASSERT_TRUE(waitUntil([&] { return sent.size() - ledger->settled < kInFlight; }, 30000));
    }

    // Every send ends confirmed or failed; none stays sending.
    ASSERT_TRUE(waitUntil([&] { return ledger->settled == kEachWay; }, 30000)) << ledger->settled << " settled";
    const ChatService::FaultCounts faults = ChatService::faultCounts(server);
    ChatService::setLinkFaults(server, {});
    QList<MCMessagePtr> failed;
    for (const MCMessagePtr& message : sent) {
        const QList<bool> outcome = ledger->outcomes.value(message->msgIdString());
        ASSERT_EQ(outcome.size(), 1) << message->msgIdString().toStdString();
        EXPECT_FALSE(message->sendUnsettled());
        EXPECT_EQ(message->msgSendState(), outcome.constFirst() ? 0 : 3);
        if (!outcome.constFirst()) {
            failed.append(message);
        }
    }
    EXPECT_TRUE(column("SELECT msgId FROM message WHERE msgStatus = 2", QString()).isEmpty());

    // Every received message is stored exactly once (the server writes again what a dropped
    // connection may have lost; the client keeps one copy).
    const auto incoming = [&] {
        return column("SELECT msgId FROM message WHERE `from` = ?", kPeer);
    };
    ASSERT_TRUE(waitUntil(
        [&] { return incoming().size() >= kEachWay && ChatService::pendingDeliveries(server, session.userId) == 0; },
        30000))
        << incoming().size() << " of " << kEachWay << " received";
    const QStringList stored = incoming();
    EXPECT_EQ(stored.size(), kEachWay);
    QSet<qint64> storedIds;
    for (const QString& id : stored) {
        storedIds.insert(id.toLongLong());
    }
    EXPECT_EQ(storedIds, delivered);

    // Resending the failed ones, once the link is back, confirms them, each stored once.
    // No fault is left to wait out, so the resends run at the rules' own times: on a machine
    // loaded at twice its cores a confirmation took up to 9 s to come back over a link that
    // stayed up, and a scaled send time-out would count that slowness as a lost message.
    corvanel::Clock::setTimeScale(1.0);
    ASSERT_TRUE(waitForLogin());
    for (int i = 0; i < failed.size(); ++i) {
        const QString id = failed[i]->msgIdString();
        failed[i]->resendWithConversationId(kConversation, [ledger, id](bool ok) {
            ledger->outcomes[id].append(ok);
            ++ledger->settled;
        });
        ASSERT_TRUE(waitUntil([&] { return kEachWay + i + 1 - ledger->settled < kInFlight; }, 30000));
    }
    ASSERT_TRUE(waitUntil([&] { return ledger->settled == kEachWay + failed.size(); }, 30000));
    int repeats = 0;
    for (const ChatService::ReceivedChat& chat : ChatService::received(server)) {
        repeats += chat.repeat ? 1 : 0;
    }
    for (const MCMessagePtr& message : sent) {
        const QString id = message->msgIdString();
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(ledger->outcomes.value(id).constLast());
        EXPECT_EQ(message->msgSendState(), 0);
        const qint64 serverId = ChatService::serverIdForMarkId(server, id);
        ASSERT_NE(serverId, 0);
        // Under the server's id after an echo, under the local id after a repeat confirmation.
        EXPECT_EQ(rows(id) + rows(QString::number(serverId)), 1) << rows(id) << " local, " << rows(QString::number(serverId)) << " server";
    }
    EXPECT_EQ(column("SELECT COUNT(1) FROM message WHERE `from` = ?", session.userId), QStringList { QString::number(kEachWay) });
    EXPECT_EQ(column("SELECT msgId FROM message WHERE `from` = ? AND (sending = 1 OR msgStatus <> 0)", session.userId),
        QStringList());
    EXPECT_GT(faults.total(), 0);

    std::printf("[ reliability ] %d drops (%d cut mid-frame, %d closed after a frame, %d aborted before one); "
                "%lld sends failed and were resent (%d confirmed as repeats); %lld redelivery lists; %.1f s\n",
        faults.total(), faults.cutMidFrame, faults.closedAfterFrame, faults.abortedBeforeFrame,
        static_cast<long long>(failed.size()), repeats,
        static_cast<long long>(server.frames(FrameDirection::ToClient, QStringLiteral("PORTAL2APPS")).size()),
        double(elapsed.elapsed()) / 1000.0);
    std::fflush(stdout);
}
