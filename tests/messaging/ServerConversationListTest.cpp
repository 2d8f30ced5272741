/*
 * Loads the server's session list into a new message database and checks the result in three
 * places: the stored rows, the conversations MCChatBiz returns, and the order of notifications and
 * completion. The fixture starts a local server, points the client at it and signs a user in. A
 * test then gives the server sessions or a prepared reply, calls load(), and reads back through
 * scalar(), row() and listedIds(). The notification observer and load() write to the same events
 * list, so the order of its entries is part of what is tested. Sessions must be set on the server
 * before load() is called.
 */
#include "StoreFixture.h"
#include "StoreQuery.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/M2MessageBiz.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/NotificationCenter.h>
#include <testserver/SessionListService.h>
#include <testserver/TestServer.h>

#include <FormPost.h>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QScopeGuard>

#include <vector>
#include <CLNMessage/MCNotifications.h>

namespace {

using corvanel::testserver::HttpReply;
using corvanel::testserver::SessionListService;

const QString kMe = QStringLiteral("u1002");
const QString kPath = QStringLiteral("vclient/msg/getMsgSessions");

// u1002 signed in against the local server, on a message database created at this login.
class ServerConversationListTest : public StoreTest {
protected:
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        // The address is read after start() has succeeded, and it must be set before a test
        // triggers its first request.
        CLNMessageNetwork::setServerURL(server.baseUrl().toString());
        MCChatBiz::installStoreHooks();
        // The sink drops outgoing frames, so these tests work with the HTTP side alone.
        MCChatBiz::setFrameSink([](const QByteArray&) {});
        // A fatal assertion inside a helper leaves just that helper; the macro makes SetUp stop as
        // well. The observer is added after the sign-in, so notifications posted while the
        // database opens do not reach events.
        ASSERT_NO_FATAL_FAILURE(signInAs(kMe));
        corvanel::NotificationCenter::defaultCenter().addObserver(kNotifyMessageUpdated,
            [this](const corvanel::Notification&) { events.append(QStringLiteral("updated")); }, &context);
    }

    // The user signed in on a device without data: a message database created at this login.
    void signInAs(const QString& userId)
    {
        // The previous login's database goes before the user info changes, so initDB() cannot pick
        // up rows of the earlier user. Tests call this a second time to change accounts.
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        const corvanel::testserver::Session session = server.createSession(userId);
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"),
            QString(), QString(), QString(), 0);
        ASSERT_TRUE(CLNMessageDBUtil::initDB()) << "a fresh file";
        // Lets the main-thread steps queued by opening the database finish, so they do not mix
        // with those of the first load.
        drain();
    }

    void TearDown() override
    {
        // The observer captures this and writes to events, so it has to be gone before the base
        // class tears down and the members are destroyed.
        corvanel::NotificationCenter::defaultCenter().removeObservers(&context);
        MCChatBiz::setFrameSink({});
        StoreTest::TearDown();
    }

    // Builds one entry of the session list. The id also sets the age: id 11 gives a message 11
    // seconds old, so a smaller id means a newer message.
    static QVariantMap element(qint64 id, const QString& sessionId, const QString& from, const QString& to,
        int chatType, const QString& text, const QVariantMap& extra = {})
    {
        QVariantMap raw{{"userMsgId", id}, {"sessionId", sessionId}, {"senderId", from}, {"target", to},
            {"msgType", chatType}, {"timeStamp", QDateTime::currentMSecsSinceEpoch() - id * 1000},
            {"contentType", "TEXT_PLAIN"}, {"content", text}, {"interrupt", 0}};
        // Comes after the defaults because insert() replaces keys that are already there: an extra
        // of {"interrupt", 1} overrides the 0 above.
        raw.insert(extra);
        return raw;
    }

    // Loads the list and lets the main-thread steps that follow the completion run.
    bool load()
    {
        // Stays empty until the completion runs, which keeps "not finished yet" apart from
        // "finished with false".
        std::optional<bool> outcome;
        M2MessageBiz::loadHistoryConversation([this, &outcome](bool success) {
            events.append(QStringLiteral("completion"));
            outcome = success;
        });
        if (!corvanel::test::waitUntil([&] { return outcome.has_value(); }, 10000)) {
            ADD_FAILURE() << "no completion";
            return false;
        }
        // After a load with sessions the notifications follow the completion; without this step a
        // test would compare events before they had arrived.
        drain();
        return *outcome;
    }

    // Queues a marker on the main thread and waits for it. This relies on blocks running in the
    // order they were queued: once the marker is reached, those queued earlier are done.
    static void drain()
    {
        bool reached = false;
        corvanel::Dispatch::main([&reached] { reached = true; });
        EXPECT_TRUE(corvanel::test::waitUntil([&reached] { return reached; }));
    }

    static QString row(const char* sql, const QString& value) { return storeScalar(sql, value); }

    // Conversation ids in alphabetical order, so callers compare which conversations exist and not
    // how the list orders them. The enterprise notice is left out because a new database already
    // contains it.
    static QStringList listedIds()
    {
        QStringList ids;
        for (const MCConversationPtr& c : MCChatBiz::findAllConversation()) {
            ids.append(c->conversationId());
        }
        ids.removeAll(MCConversation::conversationIdWith4EnterpriseNotice());
        ids.sort();
        return ids;
    }

    corvanel::testserver::TestServer server;
    // Ties the observer to this fixture: it is registered with this object and removed through it.
    QObject context;
    QStringList events;
};

// A missing or malformed list counts as a successful empty load, while a failure reply or an HTTP
// error gives false and posts no notification.
TEST_F(ServerConversationListTest, RepliesWithoutSessions)
{
    struct Case {
        const char* name;
        std::optional<HttpReply> reply; // none: the server's own answer for a user without sessions
        bool success;
        QStringList events;
    };
    // An empty list runs the store's follow-up at once: both posts come before the completion.
    const QStringList empty{"updated", "updated", "completion"};
    const std::vector<Case> cases = {
        {"empty list", std::nullopt, true, empty},
        {"no list in the reply", HttpReply::ok(), true, empty},
        {"a list that is not one", HttpReply::ok({{"resObjs", "none"}}), true, empty},
        {"failure reply", HttpReply::failure(QStringLiteral("忙")), false, {"completion"}},
        {"server error", HttpReply::httpStatus(500), false, {"completion"}},
    };
    // The cases share one database. That works because none of them may leave a message or
    // conversation behind, which the checks at the end of the loop confirm.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        if (c.reply) {
            server.enqueueReply(kPath, *c.reply);
        }
        EXPECT_EQ(load(), c.success);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(StoreTest::scalar("SELECT COUNT(1) FROM message"), "0");
        EXPECT_TRUE(listedIds().isEmpty());
    }
    EXPECT_EQ(server.lastRequest(kPath)->param("size"), "10000");
}

TEST_F(ServerConversationListTest, FirstLoadStoresSessionsAppliesActionsAndSilence)
{
    // Type 10 leads to a private conversation named after the peer, here prv_u1003; type 61 leads
    // to a group conversation named after the target, here grp_2001 and grp_3001.
    const QVariantMap chat = element(11, "S-chat", "u1003", kMe, 10, "你好");
    const QVariantMap silenced = element(12, "S-g2001", "u1004", "2001", 61, "周会改期", {{"interrupt", 1}});
    const QVariantMap action = element(13, "S-g3001", "u1003", "3001", 61, "群已解散",
        {{"contentType", "ACTION"}, {"extAttr0", 1}});
    SessionListService::setSessions(server, kMe, {chat, silenced, action});
    // The action's sender administers the group as the client has it stored.
    auto group = std::make_shared<ChatGroupEntity>();
    group->setGroupId(3001);
    group->setName(QStringLiteral("项目群"));
    const EmployEntityPtr admin = EmployEntity::employWithId("u1003", "u1003", {}, {}, {});
    group->setAdmins({admin});
    group->setMembers({admin});
    // Saved before the load, since the action in group 3001 comes from u1003 and the stored group
    // is what makes that sender an administrator.
    CLNMessageDBUtil::groupQueue()->inDatabase([&](corvanel::Database& db) { MCGroupBiz::saveGroup2DB(db, group, true); });

    ASSERT_TRUE(load());
    EXPECT_EQ(events, QStringList({"completion", "updated", "updated", "updated"}));
    EXPECT_EQ(listedIds(), QStringList({"grp_2001", "grp_3001", "prv_u1003"}));
    // Each pair is message id and mimeType: the two texts have 0, the action has 15. The inner
    // query sorts the rows before they are joined.
    EXPECT_EQ(StoreTest::scalar("SELECT group_concat(msgId || ':' || mimeType, ' ') FROM (SELECT * FROM message ORDER BY msgId)"),
        "11:0 12:0 13:15") << "the action element is stored as well";

    // Silence is checked on the conversation object and in its row, as either could be updated
    // without the other.
    EXPECT_TRUE(MCChatBiz::findConversationById("grp_2001")->silent());
    EXPECT_EQ(row("SELECT silent FROM conversation WHERE cid = ?", "grp_2001"), "1");
    EXPECT_FALSE(MCChatBiz::findConversationById("prv_u1003")->silent());
    EXPECT_EQ(row("SELECT silent FROM conversation WHERE cid = ?", "prv_u1003"), "0");
    // The action runs once its conversation exists, so a new device sees the group read-only.
    EXPECT_TRUE(MCChatBiz::findConversationById("grp_3001")->readOnly());
    EXPECT_EQ(row("SELECT readOnly FROM conversation WHERE cid = ?", "grp_3001"), "1");
    EXPECT_FALSE(M2MessageBiz::needLoadHistoryConversation());

    // Again: nothing stored twice, silence applied again, the posts again.
    events.clear();
    ASSERT_TRUE(load());
    EXPECT_EQ(events, QStringList({"completion", "updated", "updated", "updated"}));
    EXPECT_EQ(StoreTest::scalar("SELECT COUNT(1) FROM message"), "3");
    EXPECT_EQ(StoreTest::scalar("SELECT COUNT(1) FROM conversation WHERE cid != 'server_EntNotice'"), "3");
    EXPECT_EQ(listedIds(), QStringList({"grp_2001", "grp_3001", "prv_u1003"}));
    EXPECT_TRUE(MCChatBiz::findConversationById("grp_2001")->silent());
}

// The carry-over alone: it only ever silences, and only conversations with that session id.
TEST_F(ServerConversationListTest, CarryOverOnlySilences)
{
    SessionListService::setSessions(server, kMe,
        {element(21, "S1", "u1003", kMe, 10, "a"), element(22, "S2", "u1005", kMe, 10, "b", {{"interrupt", 1}})});
    ASSERT_TRUE(load());
    // Its empty session id would equal that of the third message below if the update matched empty
    // ids.
    MCChatBiz::createOrUpdateConversationWithEmployId("u1009"); // no session id
    ASSERT_FALSE(MCChatBiz::findConversationById("prv_u1003")->silent());
    ASSERT_TRUE(MCChatBiz::findConversationById("prv_u1005")->silent());

    // All messages share the id 99, so they differ just in session id and silent flag.
    const auto message = [](const QString& sessionId, bool silent) {
        const MCMessagePtr m = MCMessage::messageWithMinaRaw({{"userMsgId", 99}, {"senderId", "u1"}, {"msgType", 10}});
        m->setSessionId(sessionId);
        m->setSilent(silent);
        return m;
    };
    events.clear();
    M2MessageBiz::_updateConversationInterruptState({message("S1", true), message("S2", false), message(QString(), true)});
    // One notification for the whole batch, and it has arrived by the time the call returns:
    // nothing is drained in between.
    EXPECT_EQ(events, QStringList({"updated"}));
    EXPECT_TRUE(MCChatBiz::findConversationById("prv_u1003")->silent());
    EXPECT_EQ(row("SELECT silent FROM conversation WHERE cid = ?", "prv_u1003"), "1");
    EXPECT_TRUE(MCChatBiz::findConversationById("prv_u1005")->silent()) << "never taken out of do not disturb";
    EXPECT_EQ(row("SELECT silent FROM conversation WHERE cid = ?", "prv_u1005"), "1");
    EXPECT_FALSE(MCChatBiz::findConversationById("prv_u1009")->silent()) << "a silent message without session";
    EXPECT_EQ(row("SELECT silent FROM conversation WHERE cid = ?", "prv_u1009"), "0");

    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    events.clear();
    M2MessageBiz::_updateConversationInterruptState({message("S1", true)});
    EXPECT_TRUE(events.isEmpty()) << "closed: nothing, not even the notification";
    EXPECT_TRUE(M2MessageBiz::needLoadHistoryConversation());
}

// A first load of many conversations, the newest of them minutes old: the list is newest first
// from the start, whatever order the messages are stored in and however long that takes.
TEST_F(ServerConversationListTest, ManyRecentConversationsListNewestFirst)
{
    constexpr int kCount = 1000;
    QVariantList sessions;
    // Filled in the order the list must have: i = 0 is one second old and comes first, i = 999 is
    // 1000 seconds old and comes last.
    QStringList expected;
    for (int i = 0; i < kCount; ++i) {
        const QString peer = QStringLiteral("p%1").arg(i);
        // One second apart: the first few hundred lie within minutes of the local clock.
        sessions.append(element(i + 1, QStringLiteral("S%1").arg(i), peer, kMe, 10, QStringLiteral("会话 %1").arg(i)));
        expected.append(QStringLiteral("prv_") + peer);
    }
    SessionListService::setSessions(server, kMe, sessions);
    ASSERT_TRUE(load());
    QStringList listed;
    // Walks the list directly because listedIds() sorts it and would hide a wrong order.
    for (const MCConversationPtr& c : MCChatBiz::findAllConversation()) {
        if (c->conversationId() != MCConversation::conversationIdWith4EnterpriseNotice()) {
            listed.append(c->conversationId());
        }
    }
    // Must hold before the loop, which indexes listed up to kCount.
    ASSERT_EQ(listed.size(), kCount);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(listed.at(i), expected.at(i)) << "place " << i;
    }
}

TEST_F(ServerConversationListTest, NeedLoadCountsConversationsOtherThanTheNotice)
{
    ASSERT_EQ(StoreTest::scalar("SELECT group_concat(cid) FROM conversation"), "server_EntNotice");
    EXPECT_TRUE(M2MessageBiz::needLoadHistoryConversation());
    // A conversation created locally is enough to turn the answer to false; it need not come from
    // the server.
    MCChatBiz::createOrUpdateConversationWithEmployId("u1003");
    EXPECT_FALSE(M2MessageBiz::needLoadHistoryConversation());
}

TEST_F(ServerConversationListTest, DemoAccountGetsItsRecentSessions)
{
    server.seedDemo();
    ASSERT_TRUE(load());
    EXPECT_EQ(listedIds(), QStringList({"grp_2001", "grp_2002", "prv_u1003", "prv_u1005"}));
    EXPECT_TRUE(MCChatBiz::findConversationById("grp_2002")->silent());
    EXPECT_FALSE(MCChatBiz::findConversationById("grp_2001")->silent());
    EXPECT_EQ(MCChatBiz::findConversationById("prv_u1003")->unreadCount(), 1);
    EXPECT_EQ(MCChatBiz::findConversationById("prv_u1005")->unreadCount(), 0) << "the user's own message";
    EXPECT_EQ(StoreTest::scalar("SELECT direction FROM message WHERE msgId = '90004'"), "0");
}

// The second demo account finds its side of the same conversations: the chat with the demo
// account, whose newest message it sent, and the group it owns.
TEST_F(ServerConversationListTest, TheSecondDemoAccountGetsItsSideOfTheSameSessions)
{
    server.seedDemo();
    ASSERT_NO_FATAL_FAILURE(signInAs(QStringLiteral("u1003")));
    // The directory is in before the list (as at a login), and names the peer in English.
    const EmployEntityPtr peer = EmployEntity::employWithId("u1002", QStringLiteral("王芳"), {}, {}, {});
    peer->setNameEng(QStringLiteral("Fang Wang"));
    C2Biz::addTempEmploy(peer);
    I18NUtil::setLanguage(QStringLiteral("en"));
    // The language is global state; the guard resets it even when an assertion ends the test
    // early.
    const auto restore = qScopeGuard([] { I18NUtil::setLanguage({}); });
    ASSERT_TRUE(load());
    EXPECT_EQ(listedIds(), QStringList({"grp_2001", "prv_u1002"}));
    const MCConversationPtr chat = MCChatBiz::findConversationById("prv_u1002");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->displayTitle(), QStringLiteral("Fang Wang")) << "the directory's name, not the session's 王芳";
    EXPECT_EQ(chat->unreadCount(), 0) << "the user's own message";
    EXPECT_EQ(StoreTest::scalar("SELECT direction FROM message WHERE msgId = '90001'"), "0");
    EXPECT_EQ(StoreTest::scalar("SELECT cid FROM message WHERE msgId = '90002'"), "grp_2001");
}

// Someone removed from a group finds it under its name on a new device, where the group is not
// stored and cannot be fetched.
TEST_F(ServerConversationListTest, AGroupTheUserWasRemovedFromKeepsItsName)
{
    server.seedDemo();
    QNetworkAccessManager nam;
    // The kick is posted with a session of u1003, who owns the group, and happens before u1005
    // signs in, so the load sees the state after the removal.
    const QVariantMap kicked = corvanel::test::postForm(nam, server.baseUrl(), server.createSession("u1003").token,
        QStringLiteral("vclient/group/kick"), {{"groupId", "2001"}, {"userId", "u1005"}}, corvanel::test::kPatienceMs);
    ASSERT_EQ(kicked.value("result").toInt(), 0) << kicked.value("msg").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(signInAs(QStringLiteral("u1005")));
    ASSERT_TRUE(load());
    // Rules out the stored group as the source of the title checked below.
    ASSERT_TRUE(MCGroupBiz::findGroupFromDBWithGroupId(2001) == nullptr);
    const MCConversationPtr group = MCChatBiz::findConversationById("grp_2001");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->displayTitle(), QStringLiteral("客户端项目组"));
}

// The switch reaches the server, and a new device then starts with the user's choice.
TEST_F(ServerConversationListTest, SilenceSwitchIsKeptByTheServer)
{
    SessionListService::setSessions(server, kMe,
        {element(31, "S-a", "u1003", kMe, 10, "a"), element(32, "S-b", "u1005", kMe, 10, "b", {{"interrupt", 1}})});
    ASSERT_TRUE(load());
    const MCConversationPtr a = MCChatBiz::findConversationById("prv_u1003");
    const MCConversationPtr b = MCChatBiz::findConversationById("prv_u1005");
    ASSERT_TRUE(a && b);
    // Clears the requests of the load, so the ones found below come from the two switches.
    server.clearRequests();
    EXPECT_TRUE(a->setConversationSilent(true));
    EXPECT_TRUE(b->setConversationSilent(false));
    ASSERT_TRUE(corvanel::test::waitUntil([this] {
        return server.lastRequest("vclient/msg/setInterrupt") && server.lastRequest("vclient/msg/cancelInterrupt");
    }));
    // The server is told the session id, not the conversation id prv_u1003.
    EXPECT_EQ(server.lastRequest("vclient/msg/setInterrupt")->param("sessionId"), "S-a");
    EXPECT_EQ(server.lastRequest("vclient/msg/cancelInterrupt")->param("sessionId"), "S-b");

    std::optional<QVariant> listed;
    CLNMessageNetwork::getConversationInterruptList([&listed](const auto&, const QVariant& reply) {
        listed = reply.toMap().value("resObj");
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&listed] { return listed.has_value(); }));
    EXPECT_EQ(listed->toStringList(), QStringList({"S-a"}));

    // A fresh database on another device: only the conversation silenced now is silent.
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    // The same user stays signed in and just the database is replaced. The sessions were set up
    // with S-a audible and S-b silent, so the reversed result below must come from the switches
    // the server kept.
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    drain();
    ASSERT_TRUE(load());
    EXPECT_TRUE(MCChatBiz::findConversationById("prv_u1003")->silent());
    EXPECT_FALSE(MCChatBiz::findConversationById("prv_u1005")->silent());
}

} // namespace
