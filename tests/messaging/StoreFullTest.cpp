#include "LinkedClientFixture.h"

#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCNotifications.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QSet>

#include <string>

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

namespace {

const QString kPeer = QStringLiteral("u1003");
const QString kConversation = QStringLiteral("prv_u1003");

QStringList storedFromPeer()
{
    QStringList ids;
    CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(), "SELECT msgId FROM message WHERE `from` = ?");
        select.bind(1, kPeer.toStdString());
        while (select.executeStep()) {
            ids.append(QString::fromStdString(select.getColumn(0).getString()));
        }
    });
    return ids;
}

// Lets the message database grow by no page (a full disk, as SQLite sees it), or again freely.
void setStoreFull(bool full)
{
    CLNMessageDBUtil::queue()->inDatabase([full](corvanel::Database& db) {
        const qint64 pages = db.raw().execAndGet("PRAGMA page_count").getInt64();
        db.raw().execAndGet("PRAGMA max_page_count = " + std::to_string(full ? pages : 1073741823LL));
    });
}

} // namespace

// A full disk once left a few hundred of 30,000 received messages, with gaps, and a conversation
// list naming a message that was never stored. Now the user is told once, the link takes
// nothing more while the store cannot write, the list shows only what is stored, and once space
// returns every message arrives, none missing and none twice.
using StoreFullTest = LinkedClientTest;

TEST_F(StoreFullTest, AFullStoreHoldsTheLinkAndLosesNothingOnceSpaceReturns)
{
    observe(kNotifyMessageStoreFailed);
    observe(kNotifyMessageStoreRecovered);
    QSet<qint64> delivered;
    for (int i = 0; i < 5; ++i) {
        delivered.insert(ChatService::deliverText(server, kPeer, session.userId, QStringLiteral("before %1").arg(i)));
    }
    ASSERT_TRUE(waitUntil([] { return storedFromPeer().size() == 5; }, kWaitMs));
    ASSERT_TRUE(waitUntil([] { return MCChatBiz::findConversationById(kConversation) != nullptr; }, kWaitMs));
    const QString lastShown = MCChatBiz::findConversationById(kConversation)->lastMsgStringContent();
    EXPECT_TRUE(lastShown.contains(QStringLiteral("before 4"))) << lastShown.toStdString();

    // The test waits out store retries: one every 300 ms instead of every 3 s.
    corvanel::Clock::setTimeScale(0.1);
    setStoreFull(true);
    const QString filler(400, u'满');
    for (int i = 0; i < 300; ++i) {
        const qint64 id = ChatService::deliverText(server, kPeer, session.userId, QStringLiteral("held %1 %2").arg(i).arg(filler));
        ASSERT_NE(id, 0);
        delivered.insert(id);
    }
    ASSERT_TRUE(waitUntil([] { return MCChatBiz::isHoldingIncoming(); }, kWaitMs));
    // Several tries go by while the disk stays full: still one word to the user, nothing more
    // stored (the free room left in the file may have taken a first few), and the list names
    // the newest message stored, not one held.
    ASSERT_TRUE(waitUntil([this] { return count(kNotifyMessageStoreFailed) == 1; }, kWaitMs));
    const QStringList storedWhenHeld = storedFromPeer();
    const qint64 triesFrom = corvanel::Clock::nowMsecsSinceEpoch();
    ASSERT_TRUE(waitUntil([&] {
        return corvanel::Clock::nowMsecsSinceEpoch() - triesFrom > 5 * corvanel::Clock::scaled(MCChatBiz::kStoreRetryMs);
    }, kWaitMs));
    EXPECT_TRUE(MCChatBiz::isHoldingIncoming());
    EXPECT_EQ(count(kNotifyMessageStoreFailed), 1);
    EXPECT_EQ(count(kNotifyMessageStoreRecovered), 0);
    EXPECT_EQ(storedFromPeer(), storedWhenHeld);
    ASSERT_LT(storedWhenHeld.size(), delivered.size());
    const qsizetype heldStored = storedWhenHeld.size() - 5;
    const QString shown = MCChatBiz::findConversationById(kConversation)->lastMsgStringContent();
    if (heldStored == 0) {
        EXPECT_EQ(shown, lastShown);
    } else {
        EXPECT_TRUE(shown.contains(QStringLiteral("held %1 ").arg(heldStored - 1))) << shown.toStdString();
    }

    setStoreFull(false);
    ASSERT_TRUE(waitUntil([&] { return storedFromPeer().size() >= delivered.size(); }, 30000))
        << storedFromPeer().size() << " of " << delivered.size();
    const QStringList stored = storedFromPeer();
    EXPECT_EQ(stored.size(), delivered.size()); // none twice
    QSet<qint64> storedIds;
    for (const QString& id : stored) {
        storedIds.insert(id.toLongLong());
    }
    EXPECT_EQ(storedIds, delivered); // none missing
    EXPECT_TRUE(waitUntil([this] { return count(kNotifyMessageStoreRecovered) == 1; }, kWaitMs));
    EXPECT_FALSE(MCChatBiz::isHoldingIncoming());
    EXPECT_EQ(count(kNotifyMessageStoreFailed), 1);
    EXPECT_TRUE(waitUntil([] {
        return MCChatBiz::findConversationById(kConversation)->lastMsgStringContent().contains(QStringLiteral("held 299"));
    }, kWaitMs));
}
