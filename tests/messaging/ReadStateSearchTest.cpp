/*
 * Checks MCChatBiz against a message database: read marks, send state, search, drafts, and what is
 * left of the conversation list when a session ends. Messages enter through store(), an MCChatBiz
 * call changes or queries them, and the outcome is read back with SQL or from the conversation
 * objects. Those objects and the conversation table are separate state: a time set on an object
 * reaches its row only through a flush or a logout that keeps the data. Order therefore matters in
 * the later tests, where initDB() has to reopen the store before SQL can look at what a logout
 * wrote.
 */
#include "StoreFixture.h"
#include "StoredMessages.h"

#include <CLNCommon/DateUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/UserDefaults.h>

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace {

// The snapshot tests spell this id out in the key "snapchat_u1002", so the two have to change
// together.
const QString kMe = QStringLiteral("u1002");

// The signed-in user u1002 with an open message database and the conversation list plugged in.
class ReadStateSearchTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Nothing listens there: a request made by mistake fails at once, on this machine.
        CLNCommonConfig::setServerURL(QStringLiteral("https://127.0.0.1:1/"));
        MCChatBiz::installStoreHooks();
        // Swallows outgoing frames, so calls that would send something need no connection.
        MCChatBiz::setFrameSink([](const QByteArray&) {});
        CLNMessageDBUtil::initDB();
        // A fatal failure here keeps the test body from running, and the bodies rely on
        // findConversationById() having a list to look in.
        ASSERT_TRUE(MCConversationCache::hasCache());
    }

    void TearDown() override
    {
        // The sink is set through a static function and would outlast this fixture, so it is
        // emptied before the base class takes the store down.
        MCChatBiz::setFrameSink({});
        StoreTest::TearDown();
    }

    // "id:value" of every row, by numeric id.
    static QString column(const char* name)
    {
        // The cast gives numeric order: as text, "110" would come before "50". A row whose column
        // is NULL drops out of the string altogether, because NULL makes the whole concatenation
        // NULL and group_concat skips it. The name is pasted into the statement, so pass only
        // literal column names.
        const std::string sql = std::string("SELECT group_concat(msgId || ':' || ") + name
            + ", ' ') FROM (SELECT * FROM message ORDER BY CAST(msgId AS INTEGER))";
        return scalar(sql.c_str());
    }

    // Keeps the order of the result, so comparing with a list also checks the sorting.
    static QStringList ids(const QList<MCMessagePtr>& messages)
    {
        QStringList out;
        for (const MCMessagePtr& m : messages) {
            out.append(m->msgIdString());
        }
        return out;
    }

    // One "session:count" entry per returned message, such as "SA:3" for three matches in session
    // SA.
    static QStringList groups(const QList<MCMessagePtr>& messages)
    {
        QStringList out;
        for (const MCMessagePtr& m : messages) {
            out.append(QStringLiteral("%1:%2").arg(m->sessionId()).arg(m->searchMatchCount()));
        }
        return out;
    }
};

// ---- read state ------------------------------------------------------------------------------

TEST_F(ReadStateSearchTest, PrivateReadReceiptMarksUpToTheIdOfTheSameSecrecy)
{
    const double t = 1700000000;
    const QVariantMap s1{{"sessionId", "S1"}};
    QVariantMap secret = s1;
    secret.insert("isSecret", true);
    // Each row rules out one mistake: 110 is secret but lies between marked ids, 121 lies above
    // the reported id, and 50 is below it but belongs to another session.
    store({serverMessage(99, "u2", kMe, 10, t, "a", s1), serverMessage(100, "u2", kMe, 10, t + 1, "b", s1),
        serverMessage(110, "u2", kMe, 10, t + 2, "s", secret), serverMessage(120, "u2", kMe, 10, t + 3, "c", s1),
        serverMessage(121, "u2", kMe, 10, t + 4, "d", s1), serverMessage(50, "u3", kMe, 10, t, "other", {{"sessionId", "S2"}})});
    ASSERT_EQ(column("remoteUnread"), "50:1 99:1 100:1 110:1 120:1 121:1");

    struct Case {
        const char* name;
        // A QVariant, because the same id may come as a number, as text or as a JSON double, and
        // all three must mark the same rows.
        QVariant id;
        bool secret;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"number", 120, false, "50:1 99:0 100:0 110:1 120:0 121:1"},
        {"text", QStringLiteral("120"), false, "50:1 99:0 100:0 110:1 120:0 121:1"},
        {"JSON double", 120.0, false, "50:1 99:0 100:0 110:1 120:0 121:1"},
        {"secret side", 120, true, "50:1 99:1 100:1 110:0 120:1 121:1"},
        {"below every id", 98, false, "50:1 99:1 100:1 110:1 120:1 121:1"},
        // Bound as text, "abc" would sort above every number and mark the whole session.
        {"not a number", QStringLiteral("abc"), false, "50:1 99:1 100:1 110:1 120:1 121:1"},
        {"digits then letters", QStringLiteral("120x"), false, "50:1 99:1 100:1 110:1 120:1 121:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks stay in the table, so every case starts again from all rows unread.
        exec("UPDATE message SET remoteUnread = 1");
        // With id 120 on the plain side, 99, 100 and 120 turn to 0. 110 keeps its 1 as secret, 121
        // as newer, and 50 as a row of S2.
        MCChatBiz::updatePrivateChatRemoteUnreadWithSessionId("S1", c.id, c.secret);
        EXPECT_EQ(column("remoteUnread"), c.expected);
    }
}

TEST_F(ReadStateSearchTest, SyncReadMarksAndAnswersWhetherTheIdIsTheNewest)
{
    const double t = 1700000000;
    const QVariantMap s5{{"sessionId", "S5"}};
    QVariantMap secret = s5;
    secret.insert("isSecret", true);
    // The secret row 45 has the lowest id, so it would be marked by nearly every case if secrecy
    // were ignored. The ten-digit id is there for the length rule below.
    store({serverMessage(45, "u2", kMe, 10, t, "s", secret), serverMessage(51, "u2", kMe, 10, t + 1, "a", s5),
        serverMessage(52, "u2", kMe, 10, t + 2, "b", s5), serverMessage(QStringLiteral("1234567890"), "u2", kMe, 10, t + 3, "long", s5)});

    struct Case {
        const char* name;
        QVariant id;
        // The expected return value: whether the reported id is the highest one that counts in the
        // session.
        bool newest;
        QString localRead;
    };
    // 52 is the newest although 1234567890 is stored in the same session, since an id that long is
    // left out when the highest is sought. Marking still compares by number, so 52 leaves the long
    // id unread.
    const std::vector<Case> cases = {
        {"older id", 51, false, "45:0 51:1 52:0 1234567890:0"},
        {"newest id", 52, true, "45:0 51:1 52:1 1234567890:0"},
        {"newest id as text", QStringLiteral("52"), true, "45:0 51:1 52:1 1234567890:0"},
        {"newest id as JSON double", 52.0, true, "45:0 51:1 52:1 1234567890:0"},
        // Ten characters or more never count as the highest, though the rows are marked.
        {"long id", QStringLiteral("1234567890"), false, "45:0 51:1 52:1 1234567890:1"},
        {"not a number", QStringLiteral("abc"), false, "45:0 51:0 52:0 1234567890:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("UPDATE message SET localRead = 0");
        EXPECT_EQ(MCChatBiz::updateSyncReadWithSessionId("S5", c.id, "prv_u2"), c.newest);
        EXPECT_EQ(column("localRead"), c.localRead);
    }

    exec("UPDATE message SET localRead = 0");
    // The last argument picks the secret side: 45 is not above 51 and gets marked, while the plain
    // row 51 stays as it was despite matching the id exactly.
    MCChatBiz::updateChatLocalUnreadWithSessionId("S5", QStringLiteral("51"), true);
    EXPECT_EQ(column("localRead"), "45:1 51:0 52:0 1234567890:0") << "only the secret side";
}

TEST_F(ReadStateSearchTest, GroupUnreadAndSendStateAreStoredAsReported)
{
    store({serverMessage(61, "u2", "35", 61, 1700000000, "g", {{"gunread", 5}})});
    // 7 differs from the 5 the message arrived with, so an update that did nothing would show.
    MCChatBiz::updateRemoteUnread(7, QStringLiteral("61"));
    MCChatBiz::updateSendState(MCSendState::Failed, QStringLiteral("61"));
    EXPECT_EQ(column("remoteUnread"), "61:7");
    // The literal 3 pins the number under which Failed is stored; rows already written depend on
    // it.
    EXPECT_EQ(column("msgStatus"), "61:3");

    // The sending flag follows the state; a failed row must not look interrupted later.
    const struct {
        qint64 state;
        const char* sending;
    } states[] = { { MCSendState::Sending, "61:1" }, { MCSendState::Failed, "61:0" }, { MCSendState::Sending, "61:1" },
        { MCSendState::Sent, "61:0" } };
    // Sending comes before each final state, so every expected 0 has to be a change from 1 and not
    // a leftover.
    for (const auto& c : states) {
        MCChatBiz::updateSendState(c.state, QStringLiteral("61"));
        EXPECT_EQ(column("sending"), c.sending) << c.state;
        EXPECT_EQ(column("msgStatus"), QStringLiteral("61:%1").arg(c.state));
    }

    // From here the database is closed. The two calls without a result only have to return; the
    // others must answer false and an empty list.
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    MCChatBiz::updateRemoteUnread(1, QStringLiteral("61"));
    MCChatBiz::updatePrivateChatRemoteUnreadWithSessionId("S", 61, false);
    EXPECT_FALSE(MCChatBiz::updateSyncReadWithSessionId("S", 61, "grp_35")) << "closed: nothing runs";
    EXPECT_TRUE(MCChatBiz::searchMsg4Chat(QStringLiteral("g"), true).isEmpty());
}

TEST_F(ReadStateSearchTest, NetworkErrorPlaceholderComesAfterTheLatestRow)
{
    // A time ahead of the clock shows that the placeholder is dated from the latest row and not
    // from the present. The fraction checks the arithmetic: if now were 1000, the row would be at
    // 4600.7 and the placeholder would have to fall in second 4601.
    const double future = QDateTime::currentSecsSinceEpoch() + 3600.7;
    store({serverMessage(70, "u2", kMe, 10, future, "later")});
    MCChatBiz::addSendFailConversationId("prv_u2");
    // prv_u9 has no messages at all, which leaves no latest row to follow.
    MCChatBiz::addSendFailConversationId("prv_u9");
    const QString placeholder = scalar("SELECT msgId FROM message WHERE cid = 'prv_u2' AND mimeType = 90000");
    // 36 characters is a UUID with hyphens and without braces; the next check wants its letters in
    // upper case.
    EXPECT_EQ(placeholder.size(), 36);
    EXPECT_EQ(placeholder, placeholder.toUpper());
    EXPECT_EQ(scalar("SELECT CAST(serverTimestamp AS INTEGER) FROM message WHERE cid = 'prv_u2' AND mimeType = 90000").toLongLong(),
        static_cast<qint64>(future) + 1);
    // An empty conversation takes the present, not 1970.
    EXPECT_GE(scalar("SELECT serverTimestamp FROM message WHERE cid = 'prv_u9'").toDouble(),
        QDateTime::currentSecsSinceEpoch() - 5);
}

// ---- search ----------------------------------------------------------------------------------

class SearchTest : public ReadStateSearchTest {
protected:
    void SetUp() override
    {
        ReadStateSearchTest::SetUp();
        const double t = 1700000000;
        const QVariantMap a{{"sessionId", "SA"}};
        const QVariantMap b{{"sessionId", "SB"}};
        QVariantMap secretA = a;
        // Same session id as the plain rows, so limiting a search to SA does not by itself keep
        // the secret message out.
        secretA.insert("isSecret", true);
        const QVariantMap x{{"sessionId", "SX"}};
        QVariantMap secretX = x;
        secretX.insert("isSecret", true);
        // Rows 1 to 4 are the "budget" matches a chat search should find. 11, 12, 13 and 14 hold
        // the word too but are secret, from an app, or not text. 5 and 6 form a pair for the
        // percent sign: as a wildcard, "50%" would also find "500 items".
        store({
            serverMessage(1, "u2", kMe, 10, t + 60, "budget draft", a),
            serverMessage(2, "u2", kMe, 10, t + 180, "budget review", a),
            serverMessage(3, "u2", kMe, 10, t + 300, "final budget", a),
            serverMessage(4, "u3", kMe, 10, t + 420, "budget for B", b),
            serverMessage(5, "u3", kMe, 10, t + 30, "rate 50% up", b),
            serverMessage(6, "u3", kMe, 10, t + 40, "500 items", b),
            serverMessage(7, "u2", kMe, 10, t + 50, "file_name.txt", a),
            serverMessage(8, "u2", kMe, 10, t + 55, "filename.txt", a),
            serverMessage(9, "u3", kMe, 10, t + 70, "it's fine", b),
            serverMessage(10, "u3", kMe, 10, t + 75, "C:\\temp", b),
            serverMessage(11, "u2", kMe, 10, t + 80, "budget secret", secretA),
            serverMessage(12, "app7", kMe, 2000, t + 90, "budget notice", x),
            serverMessage(13, "u2", kMe, 10, t + 85, "budget as picture", a),
            serverMessage(14, "app7", kMe, 2000, t + 95, "budget two", secretX),
        });
        // A non-text row whose searchable text still holds the word.
        exec("UPDATE message SET mimeType = 1 WHERE msgId = '13'");
    }
};

TEST_F(SearchTest, KeywordsMatchLiterallyAndGroupBySession)
{
    struct Case {
        const char* name;
        QString keyword;
        bool grouped;
        // Empty means every session is searched.
        QString sessionId;
        QStringList expected; // ids newest first, or "session:count" when grouped
    };
    // SB comes first when grouped because its only match, message 4 at t + 420, is newer than the
    // latest one in SA, message 3 at t + 300. The number of matches plays no part in the order.
    const std::vector<Case> cases = {
        {"text messages of the chats only", "budget", false, {}, {"4", "3", "2", "1"}},
        {"grouped counts, newest session first", "budget", true, {}, {"SB:1", "SA:3"}},
        {"limited to a session", "budget", false, "SA", {"3", "2", "1"}},
        {"limited to a session, grouped", "budget", true, "SB", {"SB:1"}},
        {"percent is literal", "50%", false, {}, {"5"}},
        {"percent alone", "%", false, {}, {"5"}},
        {"underscore is literal", "_", false, {}, {"7"}},
        {"a quote matches itself", "'", false, {}, {"9"}},
        {"a backslash matches itself", "\\", false, {}, {"10"}},
        {"quote and more cannot end the pattern", "' OR 1=1 --", false, {}, {}},
        {"no match", "nothing", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<MCMessagePtr> found = MCChatBiz::searchMsg4Chat(c.keyword, c.grouped, c.sessionId);
        EXPECT_EQ(c.grouped ? groups(found) : ids(found), c.expected);
    }
}

TEST_F(SearchTest, GroupedResultCarriesTheNewestMatchAndItsSession)
{
    const QList<MCMessagePtr> found = MCChatBiz::searchMsg4Chat(QStringLiteral("budget"), true);
    // Fatal on purpose: the checks below index into the list.
    ASSERT_EQ(found.size(), 2);
    // SA matches in messages 1, 2 and 3; the one standing for the group must be the latest.
    EXPECT_EQ(found.at(1)->msgIdString(), "3");
    EXPECT_EQ(found.at(1)->sessionId(), "SA");
    EXPECT_EQ(found.at(1)->mimeType(), MCMimeType::Text);
}

TEST_F(SearchTest, ExternalAppSearchTakesEveryKindOfItsMessages)
{
    // Both app messages are found, the secret 14 as well as the plain 12, and none of the people's
    // messages that contain the word.
    EXPECT_EQ(ids(MCChatBiz::searchMsg4System(QStringLiteral("budget"), false)), QStringList({"14", "12"}));
    // Secret and plain matches share the session id and are counted together as one group.
    EXPECT_EQ(groups(MCChatBiz::searchMsg4System(QStringLiteral("budget"), true)), QStringList({"SX:2"}));
    EXPECT_TRUE(MCChatBiz::searchMsg4System(QStringLiteral("_"), false).isEmpty());
}

// ---- drafts, new day, flush and snapshot -----------------------------------------------------

TEST_F(ReadStateSearchTest, DraftsNeedContentAndAConversation)
{
    const QString cid = MCChatBiz::createOrUpdateConversationWithEmployId(QStringLiteral("u9"));
    // The same object is held throughout, so the checks also show that draft changes reach a
    // conversation already handed out.
    const MCConversationPtr c = MCChatBiz::findConversationById(cid);
    ASSERT_TRUE(c);
    MCChatBiz::addDraftWithContent(QStringLiteral("half a thought"), cid);
    EXPECT_EQ(c->draft(), "half a thought");
    // Empty content does not clear a draft; only removeFromDraftWithConversationId() does. This
    // call and the two after it, which name no conversation, must all leave the text alone.
    MCChatBiz::addDraftWithContent(QString(), cid);
    MCChatBiz::addDraftWithContent(QStringLiteral("elsewhere"), QString());
    MCChatBiz::removeFromDraftWithConversationId(QString());
    EXPECT_EQ(c->draft(), "half a thought");
    MCChatBiz::removeFromDraftWithConversationId(cid);
    EXPECT_TRUE(c->draft().isEmpty());
}

TEST_F(ReadStateSearchTest, NewDayRefreshesOnlyConversationsWithATime)
{
    store({serverMessage(80, "u2", kMe, 10, 1700000000, "x")});
    const MCConversationPtr dated = MCChatBiz::findConversationById("prv_u2");
    const MCConversationPtr undated = MCChatBiz::findConversationById(MCChatBiz::createOrUpdateConversationWithEmployId("u9"));
    ASSERT_TRUE(dated && undated);
    dated->setDisplayTime(QStringLiteral("stale"));
    // Set to 0 explicitly, so the test does not depend on the time a new conversation is given.
    undated->setLastTimestamp(0);
    undated->setDisplayTime(QStringLiteral("kept"));
    MCChatBiz::updateTimeDisplayForANewDay();
    // The expected text comes from the same formatter, because its wording may vary with the day
    // the test runs.
    EXPECT_EQ(dated->displayTime(), DateUtil::humanReadDate4msglist(QDateTime::fromSecsSinceEpoch(1700000000)));
    EXPECT_EQ(undated->displayTime(), "kept");
}

TEST_F(ReadStateSearchTest, FlushWritesRowsWithASessionAndKeepsASnapshot)
{
    store({serverMessage(90, "u2", kMe, 10, 1700000000, "x", {{"sessionId", "S9"}})});
    MCChatBiz::createOrUpdateConversationWithEmployId("u9");
    // Taken before the cached time changes, to compare with after the flush.
    const QString u9Before = scalar("SELECT lastMsgTimestamp FROM conversation WHERE cid = 'prv_u9'");
    MCChatBiz::findConversationById("prv_u2")->setLastTimestamp(1800000000.5);
    MCChatBiz::findConversationById("prv_u9")->setLastTimestamp(1900000000);
    // Clears the column in the table only. The conversation object of prv_u2 still knows S9, so
    // finding S9 in the row afterwards proves that the flush wrote it.
    exec("UPDATE conversation SET sessionId = NULL");
    MCChatBiz::addDraftWithContent(QStringLiteral("草稿"), "prv_u2");

    MCChatBiz::flushConversationCache();
    // The half second must survive the way into the table, and the snapshot further down has to
    // return it as well.
    EXPECT_EQ(scalar("SELECT lastMsgTimestamp || '/' || sessionId FROM conversation WHERE cid = 'prv_u2'"), "1800000000.5/S9");
    EXPECT_EQ(scalar("SELECT lastMsgTimestamp FROM conversation WHERE cid = 'prv_u9'"), u9Before)
        << "no session id: the row is left alone";

    EXPECT_EQ(MCChatBiz::_key4snapchat(), "snapchat_u1002");
    const std::optional<QList<MCConversationPtr>> snapshot = MCChatBiz::snapConversations();
    ASSERT_TRUE(snapshot);
    QStringList snapIds;
    for (const MCConversationPtr& c : *snapshot) {
        snapIds.append(c->conversationId());
    }
    QStringList listIds;
    for (const MCConversationPtr& c : MCChatBiz::findAllConversation()) {
        listIds.append(c->conversationId());
    }
    // Compares the order too: the snapshot has to list conversations just as findAllConversation()
    // does.
    EXPECT_EQ(snapIds, listIds);
    const MCConversationPtr u2 = snapshot->at(snapIds.indexOf("prv_u2"));
    EXPECT_EQ(u2->draft(), "草稿");
    EXPECT_EQ(u2->lastTimestamp(), 1800000000.5);
    EXPECT_EQ(u2->storedSessionId(), "S9");
}

TEST_F(ReadStateSearchTest, UnreadableSnapshotGivesNothing)
{
    corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    EXPECT_FALSE(MCChatBiz::snapConversations()) << "none written yet";
    defaults.setValue(MCChatBiz::_key4snapchat(), QByteArray("{not json"));
    EXPECT_FALSE(MCChatBiz::snapConversations());
    // Here the stored value has the wrong type, a string instead of bytes; before it the type was
    // right but the content was broken JSON. Either way the result is empty and not a list without
    // entries.
    defaults.setValue(MCChatBiz::_key4snapchat(), QStringLiteral("text, not data"));
    EXPECT_FALSE(MCChatBiz::snapConversations());
}

// The application clears the session before the store's logout runs: the snapshot still goes,
// and so does the unread count the library keeps for the badge.
TEST_F(ReadStateSearchTest, LogoutWithDataClearingRemovesSnapshotAndBadge)
{
    // No message was stored, yet the flush still writes a snapshot under the user's key.
    MCChatBiz::flushConversationCache();
    ASSERT_TRUE(corvanel::UserDefaults::standard().contains("snapchat_u1002"));
    MCMessageConfig::setApplicationBadge(7);
    CLNCommonConfig::onLogout();
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    // The key is written out, so the check does not rest on what _key4snapchat() gives once the
    // session is cleared.
    EXPECT_FALSE(corvanel::UserDefaults::standard().contains("snapchat_u1002"));
    EXPECT_EQ(MCMessageConfig::applicationBadge(), 0);
}

TEST_F(ReadStateSearchTest, LogoutKeepingDataWritesTheListBack)
{
    store({serverMessage(95, "u2", kMe, 10, 1700000000, "x", {{"sessionId", "S9"}})});
    // Changes only the object in memory; the logout has to carry it to the table.
    MCChatBiz::findConversationById("prv_u2")->setLastTimestamp(1800000000);
    MCChatBiz::setCurrentConversationId("prv_u2");
    MCMessageConfig::setApplicationBadge(3);
    CLNMessageDBUtil::onLogout();
    EXPECT_TRUE(MCChatBiz::currentConversationId().isEmpty());
    EXPECT_EQ(MCMessageConfig::applicationBadge(), 0);
    const std::optional<QList<MCConversationPtr>> snapshot = MCChatBiz::snapConversations();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(std::any_of(snapshot->begin(), snapshot->end(),
        [](const MCConversationPtr& c) { return c->conversationId() == "prv_u2"; }));
    // The logout closed the store, so it is opened again to read the row.
    CLNMessageDBUtil::initDB();
    // The time comes back as a floating-point value, hence the ".0" in its text form.
    EXPECT_EQ(scalar("SELECT lastMsgTimestamp FROM conversation WHERE cid = 'prv_u2'"), "1800000000.0");
}

// Quitting ends the session keeping the data; the next start finds the drafts typed before.
// A logout that clears the data takes them with it.
TEST_F(ReadStateSearchTest, DraftsSurviveAQuitButNotALogout)
{
    store({serverMessage(96, "u2", kMe, 10, 1700000000, "x", {{"sessionId", "S9"}}),
        serverMessage(97, "u3", kMe, 10, 1700000100, "y", {{"sessionId", "S8"}})});
    // The bracketed part and the Chinese text must come back character for character.
    MCChatBiz::addDraftWithContent(QStringLiteral("明天[微笑]再说"), "prv_u2");
    MCChatBiz::addDraftWithContent(QStringLiteral("gone with the row"), "prv_u3");
    CLNMessageDBUtil::onLogout(); // the quit
    ASSERT_FALSE(MCChatBiz::findConversationById("prv_u2")) << "the list went with the session";
    // The list is already empty at this point; flushing it must not overwrite the drafts saved by
    // the quit.
    MCChatBiz::flushConversationCache(); // and the application's own flush as it terminates

    CLNMessageDBUtil::initDB(); // the next start
    // Removes the row behind a saved draft. The second round of logout and start then shows two
    // things: the draft of prv_u2 lasts through more than one restart, and that of prv_u3 does not
    // recreate its conversation.
    exec("DELETE FROM conversation WHERE cid = 'prv_u3'");
    CLNMessageDBUtil::onLogout();
    CLNMessageDBUtil::initDB();
    ASSERT_TRUE(MCChatBiz::findConversationById("prv_u2"));
    EXPECT_EQ(MCChatBiz::findConversationById("prv_u2")->draft(), QStringLiteral("明天[微笑]再说"));
    EXPECT_FALSE(MCChatBiz::findConversationById("prv_u3")) << "a draft brings no conversation back";

    CLNMessageDBUtil::onLogoutAndDeleteDatabase(); // the user's logout
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    // A new message brings prv_u2 back under the same id, so a draft that had outlived the
    // clearing would attach itself to it again.
    store({serverMessage(98, "u2", kMe, 10, 1700000200, "z", {{"sessionId", "S9"}})});
    ASSERT_TRUE(MCChatBiz::findConversationById("prv_u2"));
    EXPECT_TRUE(MCChatBiz::findConversationById("prv_u2")->draft().isEmpty());
}

} // namespace
