#include "LinkedClientFixture.h"

#include <CLNMessage/CLNIncomingMessageRouter.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/MCUnsavedMessages.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <condition_variable>
#include <mutex>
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

// The library's router, which can hold the chat message with a given text on the link's read
// queue: the link has read it, and it waits there, before the router takes it, until let go.
class GatedRouter : public CLNIncomingMessageRouter {
public:
    void processSingleDictMsg(const QVariant& object) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (!m_text.isEmpty() && object.toMap().value(QStringLiteral("content")).toString() == m_text) {
                m_text.clear();
                m_arrived = true;
                m_inBatch = true;
                m_changed.wait(lock, [this] { return m_open; });
            }
        }
        CLNIncomingMessageRouter::processSingleDictMsg(object);
    }
    void finishBatch() override
    {
        CLNIncomingMessageRouter::finishBatch();
        std::lock_guard lock(m_mutex);
        if (std::exchange(m_inBatch, false)) {
            m_done = true;
        }
    }
    // Holds the message with that text when it comes.
    void hold(const QString& text)
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
        m_open = false;
        m_arrived = m_done = false;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool arrived()
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    // The batch of the held message has been routed to its end.
    bool done()
    {
        std::lock_guard lock(m_mutex);
        return m_done;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QString m_text;
    bool m_open = true;
    bool m_arrived = false;
    bool m_inBatch = false;
    bool m_done = false;
};

} // namespace

// A message the link read while the user's store was open, and which that store had not taken
// when the user logged out, once went into whatever store opened next (another user's on this
// computer among them) or, with none open, was lost and confirmed as stored. It belongs to the
// store it was read for: it is noted there as not stored, so that user's chat marks where it is
// missing, and no other store gets it.
using IncomingAfterLogoutTest = LinkedClientTest;

TEST_F(IncomingAfterLogoutTest, AMessageReadBeforeALogoutStaysWithTheStoreItWasReadFor)
{
    const auto router = std::make_shared<GatedRouter>();
    CLNIncomingMessageProcess::setRouter(router);
    const auto restore = qScopeGuard([&router] {
        router->release();
        CLNIncomingMessageProcess::setRouter(nullptr);
    });
    const QString user = session.userId;
    const auto logInAs = [&](const QString& userId) {
        CLNCommonConfig::setUserInfo(userId, session.token, session.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
        CLNMessageDBUtil::initDB();
        return CLNMessageDBUtil::queue() != nullptr;
    };
    const struct {
        const char* name;
        QString next; // who logs in before the message is handled; empty: nobody
        bool clearsData; // the logout deletes the user's messages, and the record with them
    } cases[] = {
        { "nobody logs in", QString(), false },
        { "the same user logs in again", user, false },
        { "another user logs in", QStringLiteral("u1004"), false },
        { "the logout clears the user's data", QString(), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("read before the logout: %1").arg(QString::fromLatin1(c.name));
        router->hold(text);
        const qint64 id = ChatService::deliverText(server, kPeer, user, text);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(waitUntil([&] { return router->arrived(); }, kWaitMs)) << "the link read it";
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        const QString record = MCUnsavedMessages::pathFor(CLNMessageDBUtil::currentDBPath());
        if (c.clearsData) {
            CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        } else {
            CLNMessageDBUtil::onLogout();
        }
        if (!c.next.isEmpty()) {
            ASSERT_TRUE(logInAs(c.next));
        }
        router->release();
        ASSERT_TRUE(waitUntil([&] { return router->done(); }, kWaitMs));
        if (!c.next.isEmpty()) {
            EXPECT_EQ(rows(QString::number(id)), 0) << "written into the store that opened after its own closed";
        }
        if (c.clearsData) {
            EXPECT_FALSE(QFile::exists(record)) << "the record came back without its messages";
        }
        if (c.next != user) {
            if (!c.next.isEmpty()) {
                CLNMessageDBUtil::onLogoutAndDeleteDatabase();
            }
            ASSERT_TRUE(logInAs(user));
        }
        // The user's store, open again, has it as not stored (nothing, once its data was cleared).
        EXPECT_EQ(rows(QString::number(id)), 0);
        const QList<MCUnsavedGap> gaps = MCUnsavedMessages::gapsOf(kConversation);
        EXPECT_EQ(std::any_of(gaps.cbegin(), gaps.cend(), [&](const MCUnsavedGap& gap) {
            return gap.firstMsgId == QString::number(id) && gap.count == 1;
        }), !c.clearsData) << gaps.size() << " runs noted";
        ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
        ASSERT_TRUE(waitForLogin());
    }
}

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
