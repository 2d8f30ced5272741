#include "StoredMessages.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <platform/Logger.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/NotificationCenter.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QObject>
#include <QScopeGuard>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <memory>
#include <thread>
#include <CLNMessage/MCNotifications.h>

namespace {

const QString kMe = QStringLiteral("u1");

// Local time follows the given POSIX zone while it lives.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_zone(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
    }
    ~ScopedZone()
    {
        if (m_had) {
            qputenv("TZ", m_zone);
        } else {
            qunsetenv("TZ");
        }
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    bool m_had;
    QByteArray m_zone;
};

// A signed-in user "u1" with an open message database and the conversation list plugged in;
// frames that would go to the message link are collected instead.
class ConversationStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLNCommonConfig::setUserInfo(kMe, QStringLiteral("tok"), QStringLiteral("sn"), QStringLiteral("ent"),
            QString(), QString(), QString(), 0);
        // Nothing listens there: a request made by mistake fails at once, on this machine.
        CLNCommonConfig::setServerURL(QStringLiteral("https://127.0.0.1:1/"));
        MCChatBiz::installStoreHooks();
        MCChatBiz::setFrameSink([this](const QByteArray& frame) { frames.append(frame); });
        CLNMessageDBUtil::initDB();
        ASSERT_TRUE(CLNMessageDBUtil::isOpen());
        ASSERT_TRUE(MCConversationCache::hasCache());
        MCMessageConfig::setApplicationBadge(0);
    }

    void TearDown() override
    {
        corvanel::NotificationCenter::defaultCenter().removeObservers(&context);
        MCChatBiz::setFrameSink({});
        MCChatBiz::setCurrentConversationId(QString());
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        C2Biz::clearEmployCache();
        CLNCommonConfig::onLogout();
        corvanel::Clock::reset();
    }

    static QString scalar(const std::string& sql, const QVariantList& values = {})
    {
        QString value;
        CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
            SQLite::Statement statement(db.raw(), sql);
            int index = 1;
            for (const QVariant& v : values) {
                statement.bind(index++, v.toString().toStdString());
            }
            if (statement.executeStep()) {
                value = QString::fromStdString(statement.getColumn(0).getString());
            }
        });
        return value;
    }

    static void exec(const std::string& sql)
    {
        const corvanel::DbResult result
            = CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) { db.exec(sql); });
        ASSERT_TRUE(result.ok()) << result.message.toStdString();
    }

    // Lets main-thread work queued so far (the list notification of the login build) run.
    static void drain()
    {
        bool reached = false;
        corvanel::Dispatch::main([&reached] { reached = true; });
        ASSERT_TRUE(corvanel::test::waitUntil([&reached] { return reached; }));
    }

    void record(const QString& name)
    {
        corvanel::NotificationCenter::defaultCenter().addObserver(
            name, [this](const corvanel::Notification& n) { posted.append(n.name); }, &context);
    }

    static double now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

    corvanel::test::ScopedTestRoot root;
    QObject context;
    QList<QByteArray> frames;
    QStringList posted;
};

TEST_F(ConversationStoreTest, ConversationIdsByChatType)
{
    struct Case {
        const char* name;
        QString from;
        QString to;
        int chatType;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"private from me", kMe, "u2", 10, "prv_u2"},
        {"private to me", "u2", kMe, 10, "prv_u2"},
        {"group", "u2", "35", 61, "grp_35"},
        {"public accounts", "pa1", kMe, 81, "order"},
        {"server account", "abc", kMe, 82, "server_abc"},
        {"external app", "app7", kMe, 2000, "3rdApp_app7"},
        {"unknown type", "x", kMe, 0, "system"},
        {"group without target", "u2", "", 61, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MCChatBiz::getConversationIdFromMessage(serverMessage(1, c.from, c.to, c.chatType, 100, "x")), c.expected);
    }
    EXPECT_EQ(MCConversation::conversationIdWithEmployId(QString()), "");
    EXPECT_EQ(MCConversation::conversationIdWithGroupId(123), "grp_123");
    EXPECT_EQ(MCConversation::conversationIdWith4EnterpriseNotice(), "server_EntNotice");
    const MCConversationPtr c = MCConversation::create();
    for (const auto& [id, toId] : std::vector<std::pair<QString, QString>>{
             {"server_EntNotice", "EntNotice"}, {"3rdApp_app7", "3rdApp_app7"}, {"order", "order"}, {"prv_u2", "u2"}}) {
        c->setConversationId(id);
        EXPECT_EQ(c->toId(), toId);
    }
}

TEST_F(ConversationStoreTest, EchoReplacesTheSendingRowAndNotifiesInOrder)
{
    const MCMessagePtr sending = MCMessage::buildTextMsgWithString(QStringLiteral("hello"), 10, QStringLiteral("u2"));
    const QString localId = sending->msgIdString();
    sending->setSending(true);
    MCChatBiz::saveLocalMessage(sending, QStringLiteral("prv_u2"));
    EXPECT_EQ(scalar("SELECT sending FROM message WHERE msgId = ?", {localId}), "1");
    EXPECT_TRUE(sending->localRead());
    ASSERT_TRUE(MCChatBiz::findConversationById(QStringLiteral("prv_u2")));

    drain();
    record(QString(kNotifyConversationUpdatedPrefix + QStringLiteral("prv_u2")));
    record(kNotifyMessageUpdated);
    const MCMessagePtr echo = serverMessage(900, kMe, "u2", 10, now(), "hello", {{"markId", localId}, {"msgState", 1}});
    bool done = false;
    MCChatBiz::insertNewMsgs({echo}, [&] {
        posted.append(QStringLiteral("completion"));
        done = true;
    });
    EXPECT_TRUE(posted.isEmpty()) << "notifications are posted from the main loop, never synchronously";
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return done; }));
    EXPECT_EQ(posted, QStringList({QString(kNotifyConversationUpdatedPrefix + QStringLiteral("prv_u2")), QString(kNotifyMessageUpdated), "completion"}));

    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message"), "1");
    EXPECT_EQ(scalar("SELECT msgId || '/' || direction || '/' || msgStatus FROM message"), "900/0/0");
    EXPECT_FALSE(scalar("SELECT sessionId FROM message").isEmpty());
}

TEST_F(ConversationStoreTest, DuplicateIsSkippedButListedInMessageUpdate)
{
    store({serverMessage(501, "u2", kMe, 10, now(), "one")});
    record(QString(kNotifyConversationUpdatedPrefix + QStringLiteral("prv_u2")));
    QVariantList listed;
    corvanel::NotificationCenter::defaultCenter().addObserver(kNotifyMessageUpdated,
        [&](const corvanel::Notification& n) { listed = {n.userInfo.value("msgs")}; }, &context);
    store({serverMessage(501, "u2", kMe, 10, now(), "one again")});
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message"), "1");
    EXPECT_TRUE(posted.isEmpty());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().value<QList<MCMessagePtr>>().size(), 1);
    EXPECT_EQ(MCChatBiz::findConversationById(QStringLiteral("prv_u2"))->unreadCount(), 1);
}

TEST_F(ConversationStoreTest, EmptyBatchCompletesAtOnce)
{
    bool done = false;
    MCChatBiz::insertNewMsgs({}, [&] { done = true; });
    EXPECT_TRUE(done);
}

TEST_F(ConversationStoreTest, FailedServerInsertKeepsTheSendingRow)
{
    const MCMessagePtr sending = MCMessage::buildTextMsgWithString(QStringLiteral("keep me"), 10, QStringLiteral("u2"));
    MCChatBiz::saveLocalMessage(sending, QStringLiteral("prv_u2"));
    exec("CREATE TRIGGER refuse BEFORE INSERT ON message WHEN NEW.msgId = '901' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    store({serverMessage(901, kMe, "u2", 10, now(), "keep me", {{"markId", sending->msgIdString()}}),
        serverMessage(902, "u2", kMe, 10, now(), "next")});
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", {sending->msgIdString()}), "1");
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE msgId = '902'"), "1") << "the rest of the batch is stored";
}

// What the user hands over follows every row the server has dated, in the order handed over,
// whatever either clock says; the server's copy takes the server's place. A call's record is
// placed by its own time, after the latest dated row.
TEST_F(ConversationStoreTest, TheUsersUndatedRowsFollowTheDatedOnesInTheOrderHandedOver)
{
    const QString cid = QStringLiteral("prv_u2");
    store({serverMessage(10, "u2", kMe, 10, 100.9, "earlier")});
    // The user's message: its state, and its own time (a clock far ahead, or far behind).
    const auto handOver = [&](const char* text, qint64 state, double own) {
        const MCMessagePtr m = MCMessage::buildTextMsgWithString(QString::fromUtf8(text), 10, QStringLiteral("u2"));
        m->setServerTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(own * 1000)));
        m->setMsgSendState(state);
        m->setSending(state == MCSendState::Sending);
        MCChatBiz::saveLocalMessage(m, cid);
        return m;
    };
    const MCMessagePtr first = handOver("first", MCSendState::Sending, 4e9);
    const MCMessagePtr failed = handOver("failed", MCSendState::Failed, 50);
    const MCMessagePtr second = handOver("second", MCSendState::Sending, 150);
    const MCMessagePtr third = handOver("third", MCSendState::Sending, 160);
    // A call's record is not on its way: it takes its own time, or the second after the latest
    // dated row.
    const MCMessagePtr record = MCMessage::buildAgoraAudioMessageWithChatType(MCChatType::Private, 42, true);
    record->setTo(QStringLiteral("u2"));
    record->setSending(false);
    record->setServerTime(QDateTime::fromMSecsSinceEpoch(100700));
    MCChatBiz::saveLocalMessage(record, cid);
    EXPECT_EQ(scalar("SELECT CAST(serverTimestamp AS INTEGER) FROM message WHERE msgId = ?", {record->msgIdString()}), "101");
    // Stored again when its send starts: still one row, where it was.
    MCChatBiz::saveLocalMessage(first, cid);
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", {first->msgIdString()}), "1");

    const MCConversationPtr c = MCChatBiz::findConversationById(cid);
    ASSERT_TRUE(c);
    const auto shown = [&] {
        std::optional<MCMessagePage> page;
        c->loadMessagePage(false, {}, 50, [&](const auto& p) { page = p; });
        QStringList texts;
        for (const MCMessagePtr& m : page ? page->messages : QList<MCMessagePtr>()) {
            const auto body = m->bodyAs<MCTextMessageBody>();
            texts.append(body ? body->stringText() : QStringLiteral("record"));
        }
        return texts;
    };
    EXPECT_EQ(shown(), QStringList({"earlier", "record", "first", "failed", "second", "third"}));
    // A message that arrives meanwhile is dated: it stands before what is still undated.
    store({serverMessage(11, "u2", kMe, 10, 300, "reply")});
    EXPECT_EQ(shown(), QStringList({"earlier", "record", "reply", "first", "failed", "second", "third"}));
    // The first is sent: the server's copy, dated by the server, replaces its row.
    store({serverMessage(12, kMe, "u2", 10, 301, "first", {{"markId", first->msgIdString()}, {"msgState", 0}})});
    EXPECT_EQ(shown(), QStringList({"earlier", "record", "reply", "first", "failed", "second", "third"}));
    // Confirmed without the server's copy: after the dated rows, before those still undated.
    MCChatBiz::markSentWithoutServerCopy(second->msgIdString());
    EXPECT_EQ(shown(), QStringList({"earlier", "record", "reply", "first", "second", "failed", "third"}));
    EXPECT_EQ(scalar("SELECT msgStatus || '/' || sending FROM message WHERE msgId = ?", {second->msgIdString()}), "0/0");
    // A row keeps its own time in its stored form, whatever its place.
    std::optional<MCMessagePage> page;
    c->loadMessagePage(false, {}, 1, [&](const auto& p) { page = p; });
    ASSERT_TRUE(page && page->messages.size() == 1);
    EXPECT_EQ(page->messages.first()->serverTime().toMSecsSinceEpoch(), 160000);
}

// The rows left on their way by an earlier run fail when the store opens (CLNMessageDBUtil, as
// every start runs it), where they stand; a row stored failed or a call's record keeps its state.
TEST_F(ConversationStoreTest, InterruptedSendsFailAtStart)
{
    const struct {
        const char* name;
        std::function<MCMessagePtr()> make;
        bool sending;
        qint64 state;
        QString atStart;
    } cases[] = {
        { "on its way", [] { return MCMessage::buildTextMsgWithString(QStringLiteral("x"), 10, QStringLiteral("u2")); },
            true, MCSendState::Sending, "3/0" },
        { "sending, not flagged", [] { return MCMessage::buildTextMsgWithString(QStringLiteral("x"), 10, QStringLiteral("u2")); },
            false, MCSendState::Sending, "3/0" },
        { "stored failed", [] { return MCMessage::buildTextMsgWithString(QStringLiteral("x"), 10, QStringLiteral("u2")); },
            false, MCSendState::Failed, "3/0" },
        { "a call's record", [] { return MCMessage::buildAgoraAudioMessageWithChatType(MCChatType::Private, 42, true); },
            false, MCSendState::Sent, "0/0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM message");
        store({serverMessage(10, "u2", kMe, 10, now() + 3600, "later")});
        const MCMessagePtr m = c.make();
        ASSERT_TRUE(m);
        m->setTo(QStringLiteral("u2"));
        m->setSending(c.sending);
        m->setMsgSendState(c.state);
        MCChatBiz::saveLocalMessage(m, QStringLiteral("prv_u2"));
        EXPECT_EQ(scalar("SELECT sending FROM message WHERE msgId = ?", {m->msgIdString()}), c.sending ? "1" : "0");
        const QString place = scalar("SELECT serverTimestamp FROM message WHERE msgId = ?", {m->msgIdString()});
        EXPECT_TRUE(CLNMessageDBUtil::markSendingMessagesFailed());
        EXPECT_EQ(scalar("SELECT msgStatus || '/' || sending FROM message WHERE msgId = ?", {m->msgIdString()}), c.atStart);
        EXPECT_EQ(scalar("SELECT serverTimestamp FROM message WHERE msgId = ?", {m->msgIdString()}), place);
        EXPECT_EQ(scalar("SELECT msgStatus FROM message WHERE msgId = '10'"), "1") << "a received row is left alone";
    }
}

// The list shows the newest message handed over at once, and keeps it while earlier ones of a
// burst are confirmed or a reply arrives; a failed one of the user's gives way to what came
// after it when the list is built again.
TEST_F(ConversationStoreTest, ThePreviewIsTheNewestMessageSentOrOnItsWay)
{
    const QString cid = QStringLiteral("prv_u2");
    const double t = now();
    store({serverMessage(10, "u2", kMe, 10, t - 60, "在吗")});
    const auto handOver = [&](const char* text) {
        const MCMessagePtr m = MCMessage::buildTextMsgWithString(QString::fromUtf8(text), 10, QStringLiteral("u2"));
        m->setMsgSendState(MCSendState::Sending);
        MCChatBiz::saveLocalMessage(m, cid);
        return m;
    };
    const auto preview = [&] {
        const MCConversationPtr c = MCChatBiz::findConversationById(cid);
        return c ? c->lastMsgStringContent() : QStringLiteral("(none)");
    };
    const MCMessagePtr a = handOver("一");
    EXPECT_EQ(preview(), "一");
    const MCMessagePtr b = handOver("二");
    EXPECT_EQ(preview(), "二");
    store({serverMessage(11, kMe, "u2", 10, t + 5, "一", {{"markId", a->msgIdString()}, {"msgState", 0}})});
    EXPECT_EQ(preview(), "二") << "the server's copy of the first does not take the line back";
    store({serverMessage(12, "u2", kMe, 10, t + 6, "好")});
    EXPECT_EQ(preview(), "二") << "the reply stands above what is still on its way";
    MCConversationCache::buildConversationCache();
    EXPECT_EQ(preview(), "二");
    EXPECT_EQ(MCChatBiz::findConversationById(cid)->lastTimestamp(), std::trunc(b->serverTime().toMSecsSinceEpoch() / 1000.0));

    MCChatBiz::updateSendState(MCSendState::Failed, b->msgIdString());
    MCConversationCache::buildConversationCache();
    EXPECT_EQ(preview(), "好");
    EXPECT_EQ(MCChatBiz::findConversationById(cid)->lastTimestamp(), std::trunc(t + 6));
    MCConversationCache::updateConversationWithConversationId(cid);
    EXPECT_EQ(preview(), "好");
}

TEST_F(ConversationStoreTest, BuildRebuildsCountsPreviewsAndTheNotice)
{
    const double t = 1700000000;
    store({
        // Newest read, an older one unread: 0.
        serverMessage(1, "u2", kMe, 10, t, "old unread"),
        serverMessage(2, "u2", kMe, 10, t + 1, "read", {{"msgState", 1}}),
        // Newest unread plus two older unread: 3, with a mention in the oldest.
        serverMessage(3, "u3", "35", 61, t, "hi @ALL"),
        serverMessage(4, "u3", "35", 61, t + 1, "b"),
        serverMessage(5, "u3", "35", 61, t + 2, "c"),
        // Burn-after-reading messages to me: secret count, never unread, never the preview.
        serverMessage(6, "u4", kMe, 10, t + 5, "secret", {{"msgState", 7}}),
        serverMessage(7, "u4", kMe, 10, t + 6, "secret 2", {{"msgState", 7}}),
        serverMessage(8, "u4", kMe, 10, t + 1, "visible", {{"msgState", 1}}),
        // A secret row of another conversation in the same second as u4's newest visible row.
        serverMessage(9, "u5", kMe, 10, t + 1, "other secret", {{"msgState", 7}}),
    });
    exec("INSERT INTO conversation(cid, ctype, lastMsgTimestamp) VALUES('3rdApp_empty', 2000, 5)");
    exec("INSERT INTO conversation(cid, ctype, lastMsgTimestamp) VALUES('prv_quiet', 10, 5)");
    MCConversationCache::buildConversationCache();

    const auto find = MCChatBiz::findConversationById;
    ASSERT_TRUE(find("prv_u2"));
    EXPECT_EQ(find("prv_u2")->unreadCount(), 0);
    EXPECT_EQ(find("prv_u2")->lastMsgStringContent(), "read");
    ASSERT_TRUE(find("grp_35"));
    EXPECT_EQ(find("grp_35")->unreadCount(), 3);
    EXPECT_TRUE(find("grp_35")->someoneAtMe());
    ASSERT_TRUE(find("prv_u4"));
    EXPECT_EQ(find("prv_u4")->secretUnreadCount(), 2);
    EXPECT_EQ(find("prv_u4")->unreadCount(), 0);
    EXPECT_EQ(find("prv_u4")->lastMsgStringContent(), "visible");
    EXPECT_FALSE(find("3rdApp_empty"));
    ASSERT_TRUE(find("prv_quiet"));
    EXPECT_DOUBLE_EQ(find("prv_quiet")->lastTimestamp(), 5);
    const MCConversationPtr notice = find("server_EntNotice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->onTop(), 2);
    EXPECT_EQ(notice->displayTitle(), "企业公告");
    EXPECT_EQ(MCChatBiz::findAllConversation().first(), notice);
    EXPECT_EQ(MCConversationCache::findConversationFromCacheBySessionId(find("grp_35")->sessionId()), find("grp_35"));
}

// The build's five timing lines reach standard output also outside debug mode, in order.
TEST_F(ConversationStoreTest, BuildTimingsAreWrittenInEveryMode)
{
    exec("INSERT INTO conversation(cid, ctype, lastMsgTimestamp) VALUES('prv_quiet', 10, 5)");
    const bool was = corvanel::Logger::instance().diagnosticsEnabled();
    for (const bool diagnostics : { false, true }) {
        SCOPED_TRACE(diagnostics);
        corvanel::Logger::instance().setDiagnosticsEnabled(diagnostics);
        testing::internal::CaptureStdout();
        MCConversationCache::buildConversationCache();
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        qsizetype at = 0;
        for (const char* line : { "数据库中的消息加载完毕，总时间 = ", "会话处理时间 = ", "最后一条消息处理时间 = ",
                 "while ([rs1 next]) 时间 = ", "释放资源，排序时间 = " }) {
            const qsizetype found = out.indexOf(QString::fromUtf8(line), at);
            EXPECT_GE(found, at) << line;
            at = std::max(at, found);
        }
    }
    corvanel::Logger::instance().setDiagnosticsEnabled(was);
}

TEST_F(ConversationStoreTest, BuildCapsTheUnreadCount)
{
    exec("INSERT INTO conversation(cid, ctype, lastMsgTimestamp) VALUES('prv_u9', 10, 1)");
    CLNMessageDBUtil::queue()->inTransaction([](corvanel::Database& db) {
        SQLite::Statement insert(db.raw(),
            "INSERT INTO message(msgId, cid, chatType, serverTimestamp, localRead, secret, raw) VALUES(?, 'prv_u9', 10, ?, 0, 0, '{}')");
        for (int i = 0; i < 12000; ++i) {
            insert.bind(1, i + 1);
            insert.bind(2, i);
            insert.exec();
            insert.reset();
        }
        return true;
    });
    MCConversationCache::buildConversationCache();
    EXPECT_EQ(MCChatBiz::findConversationById("prv_u9")->unreadCount(), 10001);
    EXPECT_TRUE(MCConversationCache::updateConversationWithConversationId("prv_u9"));
    EXPECT_EQ(MCChatBiz::findConversationById("prv_u9")->unreadCount(), 12000);
}

TEST_F(ConversationStoreTest, MentionPatterns)
{
    C2Biz::addTempEmploy(EmployEntity::employWithId(kMe, QStringLiteral("张三"), QString(), QString(), QString()));
    MCConversationCache::clearCache();
    const struct {
        const char* text;
        bool mention;
    } cases[] = {{"@全体成员 开会", true}, {"please @ALL", true}, {"hi @all", false}, {"找 @张三丰", true},
        {"@张三", true}, {"", false}, {"张三", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(MCConversationCache::_containsAtMeOrAll(QString::fromUtf8(c.text)), c.mention) << c.text;
    }
}

TEST_F(ConversationStoreTest, MessagesUpdateCountsMentionsAndOrder)
{
    const double t = now();
    store({serverMessage(1, "u3", "35", 61, t, "@全体成员 开会"), serverMessage(2, "u2", kMe, 10, t, "@全体成员 开会")});
    EXPECT_TRUE(MCChatBiz::findConversationById("grp_35")->someoneAtMe());
    EXPECT_FALSE(MCChatBiz::findConversationById("prv_u2")->someoneAtMe());

    // An old message raises nothing; a pinned conversation with an old message stays above.
    store({serverMessage(3, "u7", kMe, 10, t - 400, "old")});
    const MCConversationPtr old = MCChatBiz::findConversationById("prv_u7");
    EXPECT_DOUBLE_EQ(old->localSortTimestamp(), 0);
    store({serverMessage(4, "u8", kMe, 10, t - 200, "recent")});
    EXPECT_GT(MCChatBiz::findConversationById("prv_u8")->localSortTimestamp(), t - 1);
    ASSERT_TRUE(old->setConversationOnTop(true));
    QList<MCConversationPtr> list = MCChatBiz::findAllConversation();
    EXPECT_EQ(list.at(0)->conversationId(), "server_EntNotice");
    EXPECT_EQ(list.at(1), old);
    ASSERT_TRUE(old->setConversationOnTop(false));
    EXPECT_GT(old->localSortTimestamp(), t - 1) << "unpinning raises the conversation as well";

    // A secret message from the peer counts on the secret side and keeps the preview.
    const QString preview = MCChatBiz::findConversationById("prv_u2")->lastMsgStringContent();
    store({serverMessage(5, "u2", kMe, 10, t + 1, "burn", {{"msgState", 7}}),
        serverMessage(6, kMe, "u2", 10, t + 2, "mine burn", {{"msgState", 7}})});
    const MCConversationPtr u2 = MCChatBiz::findConversationById("prv_u2");
    EXPECT_EQ(u2->secretUnreadCount(), 1);
    EXPECT_EQ(u2->unreadCount(), 1);
    EXPECT_EQ(u2->lastMsgStringContent(), preview);

    // A message for the open conversation is stored read.
    MCChatBiz::setCurrentConversationId("prv_u2");
    const MCMessagePtr shown = serverMessage(7, "u2", kMe, 10, t + 3, "seen");
    store({shown});
    EXPECT_EQ(scalar("SELECT localRead FROM message WHERE msgId = '7'"), "1");
    EXPECT_FALSE(shown->localRead());
}

TEST_F(ConversationStoreTest, MarkReadLowersTheBadgeAndSendsOneReceiptPerNewId)
{
    store({serverMessage(11, "u2", kMe, 10, now(), "a", {{"sessionId", "S1"}}),
        serverMessage(12, "u2", kMe, 10, now(), "b", {{"sessionId", "S1"}})});
    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    ASSERT_EQ(c->unreadCount(), 2);
    MCMessageConfig::setApplicationBadge(1);
    bool called = false;
    c->setConversationAsReadWithTellServer(false, [&](bool done) { called = done; });
    EXPECT_TRUE(called);
    EXPECT_EQ(MCMessageConfig::applicationBadge(), 0);
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE localRead = 0"), "0");

    c->setConversationAsRead({});
    c->setConversationAsRead({});
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames.first().contains("READMSG"));
    EXPECT_TRUE(frames.first().contains("12"));
    store({serverMessage(13, "u2", kMe, 10, now(), "c", {{"sessionId", "S1"}})});
    c->setConversationAsRead({});
    EXPECT_EQ(frames.size(), 2);

    // Silenced: the badge stays.
    store({serverMessage(14, "u2", kMe, 10, now(), "d", {{"sessionId", "S1"}})});
    c->setSilent(true);
    MCMessageConfig::setApplicationBadge(3);
    c->setConversationAsRead({});
    EXPECT_EQ(MCMessageConfig::applicationBadge(), 3);
}

TEST_F(ConversationStoreTest, MarkReadWritesOnlyUnreadRowsAndReportsTheNewestServerId)
{
    // A read row, unread ones (one of them on the secret side), one with no read flag, a local
    // row under a UUID (never a server id) and another conversation.
    store({serverMessage(31, "u2", kMe, 10, now(), "a", {{"sessionId", "S1"}}),
        serverMessage(32, "u2", kMe, 10, now(), "secret", {{"sessionId", "S1"}, {"msgState", 7}}),
        serverMessage(33, "u2", kMe, 10, now(), "b", {{"sessionId", "S1"}}),
        serverMessage(34, "u2", kMe, 10, now(), "c", {{"sessionId", "S1"}}),
        serverMessage(36, "u3", kMe, 10, now(), "elsewhere")});
    exec("UPDATE message SET localRead = 1 WHERE msgId = '31'");
    exec("UPDATE message SET localRead = NULL WHERE msgId = '34'");
    exec("INSERT INTO message(msgId, cid, secret, localRead, serverTimestamp) "
         "VALUES ('0f6c2a9e-7d4b-4c55-9a51-3b1c4f5e6a77', 'prv_u2', 0, 0, 1)");
    exec("CREATE TABLE written(msgId TEXT)");
    exec("CREATE TRIGGER count_writes AFTER UPDATE OF localRead ON message "
         "BEGIN INSERT INTO written VALUES (new.msgId); END");

    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    c->setConversationAsRead({});
    EXPECT_EQ(scalar("SELECT group_concat(msgId, ',') FROM (SELECT msgId FROM written ORDER BY msgId)"),
        "0f6c2a9e-7d4b-4c55-9a51-3b1c4f5e6a77,33,34")
        << "only the rows of the side shown that were not read yet are written";
    EXPECT_EQ(scalar("SELECT group_concat(msgId || ':' || localRead, ',') FROM "
                     "(SELECT msgId, localRead FROM message WHERE cid = 'prv_u2' ORDER BY msgId)"),
        "0f6c2a9e-7d4b-4c55-9a51-3b1c4f5e6a77:1,31:1,32:0,33:1,34:1");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames.first().contains("READMSG"));
    const QVariantMap receipt = corvanel::json::parse(frames.first().mid(frames.first().indexOf('{'))).toMap();
    EXPECT_EQ(receipt.value("userMsgId").toString(), "34") << "the newest server id of the conversation";

    // Nothing unread: nothing written, and no second receipt for the same id.
    exec("DELETE FROM written");
    c->setConversationAsRead({});
    EXPECT_EQ(scalar("SELECT count(*) FROM written"), "0");
    EXPECT_EQ(frames.size(), 1);
    exec("DROP TRIGGER count_writes");
    exec("DROP TABLE written");
}

TEST_F(ConversationStoreTest, LoadingDropsExpiredBurnAfterReading)
{
    store({serverMessage(21, "u2", kMe, 10, 100, "first"), serverMessage(22, "u2", kMe, 10, 101, "kept", {{"msgState", 7}}),
        serverMessage(23, "u2", kMe, 10, 102, "expired", {{"msgState", 7}}),
        serverMessage(24, "u2", kMe, 10, 103, "unread secret", {{"msgState", 7}})});
    exec(QStringLiteral("UPDATE message SET snapReadTime = %1 WHERE msgId = '22'").arg(now() - 20, 0, 'f', 3).toStdString());
    exec(QStringLiteral("UPDATE message SET snapReadTime = %1 WHERE msgId = '23'").arg(now() - 31, 0, 'f', 3).toStdString());
    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    std::optional<QList<MCMessagePtr>> plain;
    c->loadMessages([&](const auto& list) { plain = list; });
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->size(), 1);
    std::optional<QList<MCMessagePtr>> secret;
    c->loadMessagesWithSecret(true, [&](const auto& list) { secret = list; });
    ASSERT_TRUE(secret);
    QStringList ids;
    for (const MCMessagePtr& m : *secret) {
        ids << m->msgIdString();
    }
    EXPECT_EQ(ids, QStringList({"22", "24"}));
    EXPECT_GT(secret->first()->localSnapBeginTime(), 0) << scalar("SELECT snapReadTime || '/' || typeof(snapReadTime) FROM message WHERE msgId = '22'").toStdString() << " secret=" << secret->first()->isSecret();
    EXPECT_EQ(secret->last()->localSnapBeginTime(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE msgId = '23'"), "0");
}

namespace {

QStringList idsOf(const QList<MCMessagePtr>& messages)
{
    QStringList ids;
    for (const MCMessagePtr& m : messages) {
        ids << m->msgIdString();
    }
    return ids;
}

} // namespace

TEST_F(ConversationStoreTest, PagesWalkTheConversationNewestFirstInTheFullOrder)
{
    // Ties on the server time fall back to the id as text ("10" before "9"), as the full read
    // orders them; a secret row and another conversation's rows stay out.
    store({serverMessage(1, "u2", kMe, 10, 100, "a"), serverMessage(2, kMe, "u2", 10, 101, "b"),
        serverMessage(9, "u2", kMe, 10, 102, "c"), serverMessage(10, "u2", kMe, 10, 102, "d"),
        serverMessage(11, "u2", kMe, 10, 102, "e"), serverMessage(5, "u2", kMe, 10, 103, "f"),
        serverMessage(6, "u2", kMe, 10, 104, "g"), serverMessage(7, "u2", kMe, 10, 105, "secret", {{"msgState", 7}}),
        serverMessage(8, "u3", kMe, 10, 103, "elsewhere")});
    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    std::optional<QList<MCMessagePtr>> all;
    c->loadMessages([&](const auto& list) { all = list; });
    ASSERT_TRUE(all);
    const QStringList full = idsOf(*all);
    ASSERT_EQ(full, QStringList({"1", "2", "10", "11", "9", "5", "6"}));

    for (const int limit : {1, 2, 3, 6, 7, 50}) {
        SCOPED_TRACE(limit);
        QStringList walked;
        MCMessageCursor before;
        int pages = 0;
        for (bool more = true; more && pages < 20; ++pages) {
            std::optional<MCMessagePage> page;
            c->loadMessagePage(false, before, limit, [&](const auto& p) { page = p; });
            ASSERT_TRUE(page);
            EXPECT_LE(page->messages.size(), limit);
            walked = idsOf(page->messages) + walked;
            ASSERT_FALSE(page->first.isNull());
            EXPECT_EQ(page->first.msgId, page->messages.first()->msgIdString());
            before = page->first;
            more = page->hasOlder;
        }
        EXPECT_EQ(walked, full);
        EXPECT_EQ(pages, (full.size() + limit - 1) / limit);
    }

    // The window from a place on: that message and everything newer, new arrivals included.
    std::optional<MCMessagePage> newest;
    c->loadMessagePage(false, {}, 3, [&](const auto& p) { newest = p; });
    ASSERT_TRUE(newest);
    EXPECT_EQ(idsOf(newest->messages), QStringList({"9", "5", "6"}));
    store({serverMessage(12, "u2", kMe, 10, 106, "h")});
    std::optional<MCMessagePage> window;
    c->loadMessagesFrom(false, newest->first, newest->lastRowId, [&](const auto& p) { window = p; });
    ASSERT_TRUE(window);
    EXPECT_EQ(idsOf(window->messages), QStringList({"9", "5", "6", "12"}));
    EXPECT_TRUE(window->hasOlder);
    EXPECT_EQ(window->first.msgId, "9");
    EXPECT_GT(window->lastRowId, newest->lastRowId);

    // A late arrival timed before the window widens it back to that message.
    const MCMessagePage before = *window;
    store({serverMessage(13, "u2", kMe, 10, 100.5, "late")});
    c->loadMessagesFrom(false, before.first, before.lastRowId, [&](const auto& p) { window = p; });
    ASSERT_TRUE(window);
    EXPECT_EQ(idsOf(window->messages), QStringList({"13", "2", "10", "11", "9", "5", "6", "12"}));
    EXPECT_EQ(window->first.msgId, "13");
    EXPECT_TRUE(window->hasOlder);
    c->loadMessagesFrom(false, window->first, window->lastRowId, [&](const auto& p) { window = p; });
    EXPECT_EQ(window->messages.size(), 8) << "nothing new: the same window";

    c->loadMessagesFrom(false, {}, 0, [&](const auto& p) { window = p; });
    EXPECT_EQ(window->messages.size(), full.size() + 2);
    EXPECT_FALSE(window->hasOlder);

    // The secret side pages on its own.
    std::optional<MCMessagePage> secret;
    c->loadMessagePage(true, {}, 5, [&](const auto& p) { secret = p; });
    ASSERT_TRUE(secret);
    EXPECT_EQ(idsOf(secret->messages), QStringList({"7"}));
    EXPECT_FALSE(secret->hasOlder);

    // An empty conversation answers an empty page with no place.
    const MCConversationPtr empty = MCConversation::create();
    empty->setConversationId("prv_nobody");
    empty->setType(MCChatType::Private);
    std::optional<MCMessagePage> none;
    empty->loadMessagePage(false, {}, 5, [&](const auto& p) { none = p; });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->messages.isEmpty());
    EXPECT_TRUE(none->first.isNull());
    EXPECT_FALSE(none->hasOlder);
}

TEST_F(ConversationStoreTest, AMessageReadFromTheStoreAnswersItsRawFormAsStored)
{
    store({serverMessage(1, "u2", kMe, 10, 100, "文本", {{"sessionName", "名"}, {"interrupt", 1}}),
        serverMessage(2, "u2", kMe, 10, 101, "second")});
    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    ASSERT_TRUE(c);
    std::optional<MCMessagePage> page;
    c->loadMessagePage(false, {}, 5, [&](const auto& p) { page = p; });
    ASSERT_TRUE(page);
    ASSERT_EQ(page->messages.size(), 2);
    for (const MCMessagePtr& message : page->messages) {
        SCOPED_TRACE(message->msgIdString().toStdString());
        const QVariantMap stored = corvanel::json::parse(
            scalar("SELECT raw FROM message WHERE msgId = ?", {message->msgIdString()}).toUtf8()).toMap();
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(message->minaRaw(), stored);
        EXPECT_EQ(message->copy()->minaRaw(), stored) << "a copy answers the same";
    }
    EXPECT_EQ(page->messages.first()->minaRaw().value("sessionName").toString(), "名");
    EXPECT_TRUE(page->messages.first()->minaRaw().contains("interrupt"));

    // A raw form set afterwards replaces the one read.
    const MCMessagePtr message = page->messages.last();
    message->setMinaRaw({{"k", 1}});
    EXPECT_EQ(message->minaRaw(), QVariantMap({{"k", 1}}));
}

TEST_F(ConversationStoreTest, MessagesSinceARowAreTheArrivalsOfOneSideInOrder)
{
    store({serverMessage(41, "u2", kMe, 10, 100, "a")});
    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    std::optional<MCMessagePage> first;
    c->loadMessagePage(false, {}, 20, [&](const auto& page) { first = page; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->last.msgId, "41");
    // A later one, an earlier one (a late arrival), the other side and another conversation.
    store({serverMessage(43, "u2", kMe, 10, 103, "c"), serverMessage(42, "u2", kMe, 10, 99, "late"),
        serverMessage(44, "u2", kMe, 10, 104, "secret", {{"msgState", 7}}), serverMessage(45, "u3", kMe, 10, 105, "x")});
    std::optional<MCMessagePage> since;
    c->loadMessagesSince(false, first->lastRowId, [&](const auto& page) { since = page; });
    ASSERT_TRUE(since);
    EXPECT_EQ(idsOf(since->messages), QStringList({"42", "43"}));
    EXPECT_EQ(since->first.msgId, "42");
    EXPECT_EQ(since->last.msgId, "43");
    EXPECT_GT(since->lastRowId, first->lastRowId);
    std::optional<MCMessagePage> none;
    c->loadMessagesSince(false, since->lastRowId, [&](const auto& page) { none = page; });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->messages.isEmpty());
    EXPECT_TRUE(none->first.isNull());
    EXPECT_EQ(none->lastRowId, since->lastRowId);
}

TEST_F(ConversationStoreTest, APageLeavesOutAndDeletesBurntRowsButStepsPastThem)
{
    store({serverMessage(41, "u2", kMe, 10, 100, "old", {{"msgState", 7}}),
        serverMessage(42, "u2", kMe, 10, 101, "burnt", {{"msgState", 7}}),
        serverMessage(43, "u2", kMe, 10, 102, "new", {{"msgState", 7}})});
    exec(QStringLiteral("UPDATE message SET snapReadTime = %1 WHERE msgId = '42'").arg(now() - 31, 0, 'f', 3).toStdString());
    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    std::optional<MCMessagePage> page;
    c->loadMessagePage(true, {}, 2, [&](const auto& p) { page = p; });
    ASSERT_TRUE(page);
    EXPECT_EQ(idsOf(page->messages), QStringList({"43"}));
    EXPECT_EQ(page->first.msgId, "42");
    EXPECT_TRUE(page->hasOlder);
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE msgId = '42'"), "0");
    c->loadMessagePage(true, page->first, 2, [&](const auto& p) { page = p; });
    ASSERT_TRUE(page);
    EXPECT_EQ(idsOf(page->messages), QStringList({"41"}));
    EXPECT_FALSE(page->hasOlder);
}

TEST_F(ConversationStoreTest, AccountsDoNotPageFromTheStore)
{
    const MCConversationPtr account = MCConversation::create();
    account->setConversationId("order");
    account->setType(MCChatType::PublicOrder);
    bool answered = false;
    account->loadMessagePage(false, {}, 5, [&](const auto& p) {
        answered = true;
        EXPECT_FALSE(p);
    });
    EXPECT_TRUE(answered);
}

TEST_F(ConversationStoreTest, Operations)
{
    store({serverMessage(31, "u2", kMe, 10, now(), "a", {{"sessionId", "S2"}}),
        serverMessage(32, "u2", kMe, 10, now(), "s", {{"sessionId", "S2"}, {"msgState", 7}})});
    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    EXPECT_TRUE(c->setConversationReadonly(true));
    EXPECT_EQ(scalar("SELECT readOnly FROM conversation WHERE cid = 'prv_u2'"), "1");
    EXPECT_TRUE(c->deleteConversationSecretMessages());
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE cid = 'prv_u2'"), "1");
    EXPECT_TRUE(c->clearMessages());
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE cid = 'prv_u2'"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM conversation WHERE cid = 'prv_u2'"), "1");
    EXPECT_TRUE(c->lastMsgStringContent().isEmpty());
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames.last().contains("DELETESESSION"));
    EXPECT_TRUE(c->deleteConversation());
    EXPECT_FALSE(MCChatBiz::findConversationById("prv_u2"));
    EXPECT_EQ(frames.size(), 2);

    // A chat made here has no message to name its session yet: it takes the id the server's
    // rule gives it, keeps it, and the setting is stored and told to the server.
    const QString cid = MCChatBiz::createOrUpdateConversationWithEmployId("u6");
    EXPECT_EQ(MCChatBiz::createOrUpdateConversationWithEmployId("u6"), cid);
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM conversation WHERE cid = 'prv_u6'"), "1");
    const MCConversationPtr bare = MCChatBiz::findConversationById(cid);
    ASSERT_TRUE(bare);
    ASSERT_FALSE(bare->sessionIdByRule().isEmpty());
    EXPECT_TRUE(bare->setConversationSilent(true));
    EXPECT_EQ(scalar("SELECT silent FROM conversation WHERE cid = 'prv_u6'"), "1");
    EXPECT_EQ(scalar("SELECT sessionId FROM conversation WHERE cid = 'prv_u6'"), bare->sessionIdByRule());
    EXPECT_TRUE(bare->deleteConversation());
    EXPECT_EQ(frames.size(), 3) << "its session is deleted on the server too";

    // A kind of conversation without a session rule: nothing changes and the answer is NO.
    const MCConversationPtr odd = MCConversation::create();
    odd->setConversationId(QStringLiteral("thr_app1"));
    odd->setType(MCChatType::ThirdParty);
    EXPECT_FALSE(odd->setConversationSilent(true));
    EXPECT_FALSE(odd->silent());
}

TEST_F(ConversationStoreTest, PreviewsPerContentKind)
{
    C2Biz::addTempEmploy(EmployEntity::employWithId("u3", QStringLiteral("李四"), QString(), QString(), QString()));
    const QVariantMap location{{"contentType", "LOCATION"}, {"content", "西湖"}};
    // Screens set the sender's name apart from the text by the name the preview starts with.
    struct Case {
        const char* name;
        MCMessagePtr message;
        QString preview;
        QString sender;
    };
    const std::vector<Case> cases = {
        {"group location from a member", serverMessage(1, "u3", "35", 61, 1, "", location), "李四: [位置]: 西湖", "李四"},
        {"group text from a member", serverMessage(1, "u3", "35", 61, 1, "午饭？"), "李四: 午饭？", "李四"},
        {"group location from me", serverMessage(1, kMe, "35", 61, 1, "", location), "[位置]: 西湖", ""},
        {"revoked by me in a group", serverMessage(1, kMe, "35", 61, 1, "", {{"contentType", "REVOKE"}}), "您撤回了一条消息", ""},
        {"revoked by a member", serverMessage(1, "u3", "35", 61, 1, "", {{"contentType", "REVOKE"}}),
            "\"李四\"撤回了一条消息", "李四"},
        {"revoked by the other person", serverMessage(1, "u3", kMe, 10, 1, "", {{"contentType", "REVOKE"}}),
            "\"李四\"撤回了一条消息", "李四"},
        {"private text", serverMessage(1, "u2", kMe, 10, 1, "hello"), "hello", ""},
        {"external app", serverMessage(1, "app", kMe, 2000, 1, "会议"), "会议", ""},
        {"video call record", serverMessage(1, kMe, "u2", 10, 1, "12", {{"contentType", "AGORA"}, {"extAttr0", "VIDEO"}}),
            "[视频通话]", ""},
        {"telephone-conference record", serverMessage(1, kMe, "u2", 10, 1, "12", {{"contentType", "AGORA"}, {"extAttr0", "CAAS"}}),
            "[电话会议]", ""},
        {"Twilio call record", serverMessage(1, kMe, "u2", 10, 1, "12", {{"contentType", "AGORA"}, {"extAttr0", "TWILLIO"}}),
            "[电话会议]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MCChatBiz::displayContentWithMessage(c.message), c.preview);
        EXPECT_EQ(MCChatBiz::previewSenderName(c.message), c.sender);
    }
}

TEST_F(ConversationStoreTest, TitlesAndIcons)
{
    const MCConversationPtr c = MCConversation::create();
    c->setConversationId("grp_77");
    MCConversationCache::_fillConversationTitleAndIcon(c, {{"senderName", "王五"}});
    EXPECT_EQ(c->displayTitle(), "王五");
    MCConversationCache::_fillConversationTitleAndIcon(c, {});
    EXPECT_EQ(c->displayTitle(), "群消息");
    EXPECT_TRUE(c->iconURL().isEmpty());
    c->setConversationId("server_x");
    MCConversationCache::_fillConversationTitleAndIcon(c, {{"senderName", "企业公告"}});
    EXPECT_EQ(c->displayTitle(), "企业公告");

    // Equal stamps on different hosts: the message's avatar wins and goes to the directory.
    C2Biz::addTempEmploy(
        EmployEntity::employWithId("u2", QStringLiteral("赵六"), "https://a.example/p.png?rd=100", QString(), QString()));
    record(kNotifyUserAvatarUpdatedByMessage);
    c->setConversationId("prv_u2");
    MCConversationCache::_fillConversationTitleAndIcon(c, {{"sessionIcon", "https://b.example/p.png?rd=100"}});
    EXPECT_EQ(c->iconURL().toString(), "https://b.example/p.png?rd=100");
    EXPECT_EQ(posted.size(), 1);
    MCConversationCache::_fillConversationTitleAndIcon(c, {{"sessionIcon", "https://b.example/p.png?rd=99"}});
    EXPECT_EQ(c->iconURL().toString(), "https://a.example/p.png?rd=100");
    EXPECT_EQ(posted.size(), 1);

    // A private session the server sent without its name: the directory's name, else the id.
    C2Biz::addTempEmploy(EmployEntity::employWithId("u8", QStringLiteral("孙八"), QString(), QString(), QString()));
    c->setConversationId("prv_u8");
    MCConversationCache::_fillConversationTitleAndIcon(c, {});
    EXPECT_EQ(c->displayTitle(), QStringLiteral("孙八"));
    c->setConversationId("prv_u9");
    MCConversationCache::_fillConversationTitleAndIcon(c, {});
    EXPECT_EQ(c->displayTitle(), "u9");

    // A peer's picture address naming a local file is no icon.
    c->setConversationId("grp_78");
    for (const char* key : {"senderPic", "sessionIcon"}) {
        MCConversationCache::_fillConversationTitleAndIcon(c, {{key, "file:///etc/passwd"}});
        EXPECT_TRUE(c->iconURL().isEmpty() || c->iconURL().scheme().startsWith("http")) << key << c->iconURL().toString().toStdString();
        EXPECT_FALSE(c->iconURL().isLocalFile()) << key;
    }
}

// The directory learns the user's names after messages were stored (a first login), then renames
// the user: mentions are told by the names the directory has now. A group whose unread messages
// mention the user gets its mark as a build would give it; none is taken away, and a mention
// already read is not marked. A private chat's photo follows its peer's in the directory.
TEST_F(ConversationStoreTest, TheListFollowsTheDirectorysNamesAndPhotos)
{
    CLNContactDBUtil::onLogout(); // no name taught by an earlier test
    const double t = now();
    store({serverMessage(1, "u3", "41", 61, t, "@张三 看一下"), serverMessage(2, "u3", "42", 61, t, "@张三 读过了"),
        serverMessage(3, "u3", "43", 61, t, "@李四 不是你"), serverMessage(4, "u3", "44", 61, t, "@ALL 开会"),
        serverMessage(5, "u5", kMe, 10, t, "在吗")});
    store({serverMessage(6, "u3", "45", 61, t, "@张三 读过了", {{"msgState", 1}})});
    bool read = false;
    MCChatBiz::findConversationById("grp_42")->setConversationAsReadWithTellServer(false, [&read](bool) { read = true; });
    ASSERT_TRUE(read);
    store({serverMessage(7, "u3", "42", 61, t + 1, "好的")});
    EXPECT_FALSE(MCConversationCache::_containsAtMeOrAll(QStringLiteral("@张三 看一下"))) << "no names known yet";

    C2Biz::addTempEmploy(EmployEntity::employWithId(kMe, QStringLiteral("张三"), QString(), QString(), QString()));
    C2Biz::addTempEmploy(EmployEntity::employWithId("u5", QStringLiteral("赵五"), QStringLiteral("https://a.example/u5.png?rd=1"), {}, {}));
    EXPECT_TRUE(MCConversationCache::followDirectory());
    const struct {
        const char* conversation;
        bool marked;
    } cases[] = {{"grp_41", true}, {"grp_42", false}, {"grp_43", false}, {"grp_44", true}, {"grp_45", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(MCChatBiz::findConversationById(QString::fromLatin1(c.conversation))->someoneAtMe(), c.marked) << c.conversation;
    }
    const MCConversationPtr chat = MCChatBiz::findConversationById("prv_u5");
    EXPECT_EQ(chat->displayTitle(), QStringLiteral("赵五"));
    EXPECT_EQ(chat->iconURL().toString(), "https://a.example/u5.png?rd=1");
    EXPECT_FALSE(MCConversationCache::followDirectory()) << "nothing left to change";

    // Renamed, with a new photo for the peer.
    C2Biz::addTempEmploy(EmployEntity::employWithId(kMe, QStringLiteral("王五"), QString(), QString(), QString()));
    C2Biz::addTempEmploy(EmployEntity::employWithId("u5", QStringLiteral("赵五"), QStringLiteral("https://a.example/u5.png?rd=2"), {}, {}));
    EXPECT_TRUE(MCConversationCache::followDirectory());
    EXPECT_TRUE(MCConversationCache::_containsAtMeOrAll(QStringLiteral("@王五 请看")));
    EXPECT_FALSE(MCConversationCache::_containsAtMeOrAll(QStringLiteral("@张三 请看")));
    EXPECT_EQ(chat->iconURL().toString(), "https://a.example/u5.png?rd=2");
    EXPECT_TRUE(MCChatBiz::findConversationById("grp_41")->someoneAtMe()) << "an unread mark stays";
}

// A person keeps one name per interface language: a private chat is titled with the peer's
// directory name, with or without a picture, whatever name the server's session carries; a chat
// titled before the directory knew the peer takes that name once it does.
TEST_F(ConversationStoreTest, APrivateChatIsTitledAsTheDirectoryNamesThePeerInTheInterfacesLanguage)
{
    const auto restore = qScopeGuard([] { I18NUtil::setLanguage({}); });
    const struct {
        const char* language;
        const char* photo;
        QString title;
    } cases[] = {
        {"en", "", QStringLiteral("Fang Wang")},
        {"en", "https://a.example/p.png?rd=1", QStringLiteral("Fang Wang")},
        {"zh", "", QStringLiteral("王芳")},
        {"zh", "https://a.example/p.png?rd=1", QStringLiteral("王芳")},
    };
    double t = 100;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.photo);
        I18NUtil::setLanguage(QString::fromLatin1(c.language));
        const QString peerId = QStringLiteral("u7%1").arg(++n); // one the directory does not know yet
        // Before the directory knows her: the session's name.
        store({serverMessage(QString::number(t), peerId, kMe, 10, t, "在吗", {{"sessionName", "王芳"}})});
        t += 1;
        const MCConversationPtr chat = MCChatBiz::findConversationById(QStringLiteral("prv_") + peerId);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->displayTitle(), QStringLiteral("王芳"));
        const EmployEntityPtr peer = EmployEntity::employWithId(peerId, QStringLiteral("王芳"), QString::fromLatin1(c.photo), {}, {});
        peer->setNameEng(QStringLiteral("Fang Wang"));
        C2Biz::addTempEmploy(peer);
        const bool changed = MCConversationCache::followDirectory();
        EXPECT_TRUE(changed || c.title == QStringLiteral("王芳")) << "the English name replaces the session's";
        EXPECT_EQ(chat->displayTitle(), c.title);
        EXPECT_FALSE(MCConversationCache::followDirectory()) << "nothing left to change";
        // Her next message, with the session's name again, and opening the chat keep it.
        store({serverMessage(QString::number(t), peerId, kMe, 10, t, "还在吗", {{"sessionName", "王芳"}})});
        t += 1;
        EXPECT_EQ(chat->displayTitle(), c.title);
        MCChatBiz::createOrUpdateConversationWithEmployId(peerId);
        EXPECT_EQ(MCChatBiz::findConversationById(QStringLiteral("prv_") + peerId)->displayTitle(), c.title);
    }
}

TEST_F(ConversationStoreTest, ArchiveKeepsFourteenFields)
{
    const MCConversationPtr c = MCConversation::create();
    c->setConversationId("prv_u2");
    c->setSessionId("S");
    c->setUnreadCount(4);
    c->setReadOnly(true);
    c->setSomeoneAtMe(true);
    const QVariantMap archive = c->archive();
    EXPECT_EQ(archive.size(), 14);
    const MCConversationPtr back = MCConversation::fromArchive(archive);
    EXPECT_EQ(back->unreadCount(), 4);
    EXPECT_EQ(back->storedSessionId(), "S");
    EXPECT_FALSE(back->readOnly());
    EXPECT_FALSE(back->someoneAtMe());
}

TEST_F(ConversationStoreTest, RecomputeAfterDeletingTheLastMessage)
{
    store({serverMessage(41, "app7", kMe, 2000, now(), "x"), serverMessage(42, "u2", kMe, 10, now(), "y")});
    ASSERT_TRUE(MCChatBiz::findConversationById("3rdApp_app7"));
    exec("DELETE FROM message");
    EXPECT_TRUE(MCConversationCache::updateConversationWithConversationId("3rdApp_app7"));
    EXPECT_TRUE(MCConversationCache::updateConversationWithConversationId("prv_u2"));
    EXPECT_FALSE(MCChatBiz::findConversationById("3rdApp_app7"));
    const MCConversationPtr u2 = MCChatBiz::findConversationById("prv_u2");
    ASSERT_TRUE(u2);
    EXPECT_EQ(u2->unreadCount(), 0);
    EXPECT_TRUE(u2->lastMsgStringContent().isEmpty());
    EXPECT_TRUE(u2->displayTime().isEmpty());
}

TEST_F(ConversationStoreTest, SyncReadAnswersWhetherTheIdIsTheNewest)
{
    store({serverMessage(51, "u2", kMe, 10, now(), "a", {{"sessionId", "S5"}}),
        serverMessage(52, "u2", kMe, 10, now(), "b", {{"sessionId", "S5"}})});
    EXPECT_FALSE(MCChatBiz::updateSyncReadWithSessionId("S5", 51, "prv_u2"));
    EXPECT_EQ(scalar("SELECT group_concat(localRead) FROM message ORDER BY msgId"), "1,0");
    EXPECT_TRUE(MCChatBiz::updateSyncReadWithSessionId("S5", QStringLiteral("52"), "prv_u2")) << "a text id reads as a number";
    EXPECT_TRUE(MCChatBiz::updateSyncReadWithSessionId("S5", 52, "prv_u2"));
}

// The database is busy (another connection holds the write lock): the batch is stored by the
// retry, and the list update and the conversation notification happen once, by the retry.
TEST_F(ConversationStoreTest, BusyDatabaseIsRetriedWithOneListUpdate)
{
    exec("PRAGMA busy_timeout = 50");
    corvanel::Clock::setTimeScale(0.05);
    drain();
    record(QString(kNotifyConversationUpdatedPrefix + QStringLiteral("prv_u2")));
    record(kNotifyMessageUpdated);
    SQLite::Database other(CLNMessageDBUtil::currentDBPath().toStdString(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");

    store({serverMessage(61, "u2", kMe, 10, now(), "while busy")});
    EXPECT_EQ(posted, QStringList({QString(kNotifyMessageUpdated)}));
    EXPECT_FALSE(MCChatBiz::findConversationById("prv_u2"));

    other.exec("COMMIT");
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] { return posted.contains(QString(kNotifyConversationUpdatedPrefix + QStringLiteral("prv_u2"))); }));
    EXPECT_EQ(posted.count(QString(kNotifyConversationUpdatedPrefix + QStringLiteral("prv_u2"))), 1);
    EXPECT_EQ(posted.last(), QString(kNotifyMessageUpdated)) << "the retry posts the batch notification after the message's";
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message"), "1");
    const MCConversationPtr c = MCChatBiz::findConversationById("prv_u2");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->unreadCount(), 1);
    EXPECT_EQ(c->lastMsgStringContent(), "while busy");
}

// A batch large enough to be prepared on helper threads behaves as one message at a time:
// the same object listed twice and a repeated id are stored once, the echo replaces the row
// stored while sending, and every stored message is announced once, in list order.
TEST_F(ConversationStoreTest, LargeBatchStoresAsOneByOne)
{
    const MCMessagePtr sending = MCMessage::buildTextMsgWithString(QStringLiteral("mine"), 10, QStringLiteral("u2"));
    MCChatBiz::saveLocalMessage(sending, QStringLiteral("prv_u2"));
    drain();
    QStringList order;
    corvanel::NotificationCenter::defaultCenter().addObserver(kNotifyConversationUpdatedPrefix + QStringLiteral("prv_u3"),
        [&](const corvanel::Notification& n) { order << n.userInfo.value("msg").value<MCMessagePtr>()->msgIdString(); },
        &context);
    const double t = now();
    QList<MCMessagePtr> batch;
    for (int i = 0; i < 120; ++i) {
        batch.append(serverMessage(2000 + i, QStringLiteral("u%1").arg(3 + i % 4), kMe, 10, t + i, QStringLiteral("m%1").arg(i)));
    }
    batch.insert(10, batch.at(4));                                          // the same object again
    batch.insert(20, serverMessage(2001, "u4", kMe, 10, t, "same id"));     // an id stored earlier in the batch
    batch.append(serverMessage(3000, kMe, "u2", 10, t + 200, "mine", {{"markId", sending->msgIdString()}}));
    store(batch);

    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message"), "121");
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", {sending->msgIdString()}), "0");
    EXPECT_EQ(scalar("SELECT searchContent FROM message WHERE msgId = '2001'"), "m1");
    for (int peer = 3; peer <= 6; ++peer) {
        const MCConversationPtr c = MCChatBiz::findConversationById(QStringLiteral("prv_u%1").arg(peer));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->unreadCount(), 30) << peer;
    }
    QStringList expected;
    for (int i = 0; i < 120; i += 4) {
        expected << QString::number(2000 + i);
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(MCChatBiz::findConversationById("prv_u2")->lastMsgStringContent(), "mine");
}

// Within a batch the list is ordered once and date texts come from a cache: the result must
// be what each message alone would give, across midnight and other days.
TEST_F(ConversationStoreTest, BatchOrdersTheListAndDatesEveryConversation)
{
    const ScopedZone zone("CST-8"); // local days that do not start at a UTC midnight
    store({serverMessage(1, "u9", kMe, 10, now() - 90 * 86400.0, "old")});
    ASSERT_TRUE(MCChatBiz::findConversationById("prv_u9")->setConversationOnTop(true));
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    const double m = midnight.toMSecsSinceEpoch() / 1000.0;
    const std::vector<double> times
        = {now() - 10, now() - 1000, m - 1, m, m + 59, m + 61, m - 86400 * 3 + 1, m - 86400 * 400, now() - 200, m - 0.5};
    QList<MCMessagePtr> batch;
    for (size_t i = 0; i < times.size(); ++i) {
        batch.append(serverMessage(100 + int(i), QStringLiteral("p%1").arg(i), kMe, 10, times[i], "x"));
    }
    for (int i = 0; i < 70; ++i) { // enough for helper threads
        batch.append(serverMessage(500 + i, QStringLiteral("p%1").arg(i % times.size()), kMe, 10, times[i % times.size()] - 0.25, "y"));
    }
    store(batch);

    const QList<MCConversationPtr> list = MCChatBiz::findAllConversation();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const MCConversationPtr& a, const MCConversationPtr& b) {
        return a->onTop() != b->onTop() ? a->onTop() > b->onTop() : a->sortKey() > b->sortKey();
    }));
    EXPECT_EQ(list.at(1)->conversationId(), "prv_u9") << "pinned above every newer message";
    for (size_t i = 0; i < times.size(); ++i) {
        const MCConversationPtr c = MCChatBiz::findConversationById(QStringLiteral("prv_p%1").arg(i));
        ASSERT_TRUE(c);
        SCOPED_TRACE(i);
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(c->lastTimestamp() * 1000));
        EXPECT_EQ(c->displayTime(), DateUtil::humanReadDate4msglist(when));
    }
}

// A large batch moves its local times to UTC with one zone look-up per local minute: the
// instants of the repeated hour when clocks go back, and those around the hour skipped when
// they go forward, must come out as they went in.
TEST_F(ConversationStoreTest, LargeBatchKeepsInstantsAcrossDaylightSaving)
{
    const ScopedZone zone("EST5EDT,M3.2.0,M11.1.0");
    const qint64 back = 1762063200; // 2025-11-02 06:00 UTC: 02:00 EDT becomes 01:00 EST
    const qint64 forward = 1741503600; // 2025-03-09 07:00 UTC: 02:00 EST becomes 03:00 EDT
    std::vector<qint64> instants;
    for (qint64 s = -3600; s <= 3600; s += 150) {
        instants.push_back(back + s);
    }
    for (qint64 s = -300; s <= 300; s += 20) {
        instants.push_back(forward + s);
    }
    ASSERT_GE(instants.size(), 64u);
    QList<MCMessagePtr> batch;
    for (size_t i = 0; i < instants.size(); ++i) {
        batch.append(serverMessage(7000 + int(i), "u2", kMe, 10, double(instants[i]), "t"));
    }
    store(batch);
    for (size_t i = 0; i < instants.size(); ++i) {
        EXPECT_EQ(scalar("SELECT CAST(serverTimestamp AS INTEGER) FROM message WHERE msgId = ?", {7000 + int(i)}),
            QString::number(instants[i]))
            << i;
        EXPECT_EQ(batch.at(qsizetype(i))->serverTime().toSecsSinceEpoch(), instants[i]);
    }
}

TEST_F(ConversationStoreTest, StoredFormJsonIsWhatQtWrites)
{
    const QVariantList maps = {
        QVariantMap{{"text", QStringLiteral("q\"b\\s/\n\r\t\b\f\x01\x1f é 中文 😀 end")}, {"empty", QString()},
            {"lone", QString(QChar(0xd800)) + QStringLiteral("x") + QString(QChar(0xdc00))}},
        QVariantMap{{"i", -5}, {"big", Q_INT64_C(9007199254740993)}, {"yes", true}, {"no", false},
            {"real", 1.5}, {"integral", 1e15}, {"tiny", 1e-7}, {"null", QVariant()}, {"u", 5u},
            {"ull", Q_UINT64_C(18446744073709551615)}},
        QVariantMap{{"list", QVariantList{1, "x", QVariantMap{{"k", false}}, QVariantList{}}}, {"map", QVariantMap{}},
            {"strings", QStringList{"a", "b"}}, {"Z", 1}, {"a", 2}, {"_", 3}},
    };
    for (const QVariant& map : maps) {
        EXPECT_EQ(CLNMessageDBUtil::storedFormJson(map.toMap()), QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
    }
    const std::vector<MCMessagePtr> messages = {
        serverMessage(1, "u2", kMe, 10, 100.25, "文本 \"quoted\"", {{"sessionId", "S"}, {"sessionName", "名"}}),
        serverMessage(2, "u2", "35", 61, 100, "", {{"contentType", "LOCATION"}, {"content", "西湖"}, {"source", 30.25}, {"extAttr0", 120.5}}),
        serverMessage(3, kMe, "u2", 10, 100, "", {{"contentType", "REVOKE"}}),
        serverMessage(4, "app", kMe, 2000, 100, "会议", {{"source", "back"}}),
    };
    for (const MCMessagePtr& message : messages) {
        const QVariantMap form = message->rawFromMessage4Saving();
        EXPECT_EQ(CLNMessageDBUtil::storedFormJson(form), QJsonDocument::fromVariant(form).toJson(QJsonDocument::Compact));
    }
}

TEST_F(ConversationStoreTest, RecentChatsFollowTheList)
{
    C2Biz::addTempEmploy(EmployEntity::employWithId("u2", QStringLiteral("赵六"), QString(), QString(), QString()));
    CLNMessageDBUtil::groupQueue()->inDatabase([](corvanel::Database& db) {
        MCGroupBiz::saveGroup2DB(db, ChatGroupEntity::groupWithDictionary({{"id", 35}, {"name", "项目组"}}), true);
    });
    const double t = now() - 3600;
    store({serverMessage(1, "u2", kMe, 10, t + 1, "a"), serverMessage(2, "u3", "35", 61, t + 2, "b"),
        serverMessage(3, "u3", "36", 61, t + 3, "unstored group"), serverMessage(4, "u7", kMe, 10, t + 4, "c"),
        serverMessage(5, "app", kMe, 2000, t + 5, "d"), serverMessage(6, "pa", kMe, 81, t + 6, "e")});

    QStringList seen;
    for (const MCRecentChat& chat : MCChatBiz::findRecentChatWith()) {
        if (const auto* employ = std::get_if<EmployEntityPtr>(&chat)) {
            seen << QStringLiteral("employ:%1:%2").arg((*employ)->employId(), (*employ)->name());
        } else {
            seen << QStringLiteral("group:%1:%2").arg(std::get<ChatGroupEntityPtr>(chat)->groupId()).arg(std::get<ChatGroupEntityPtr>(chat)->name());
        }
    }
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(seen.value(0).section(':', 0, 1), "employ:u7") << "newest first; unknown peers get a placeholder";
    EXPECT_EQ(seen.value(1), "group:35:项目组");
    EXPECT_EQ(seen.value(2), "employ:u2:赵六");
}

TEST_F(ConversationStoreTest, ListRowTextIsColouredByKind)
{
    const QColor red = MCConversation::listPrefixColor();
    EXPECT_DOUBLE_EQ(red.redF(), 1.0);
    EXPECT_NEAR(red.greenF(), 0.231, 1.0 / 65535);
    EXPECT_NEAR(red.blueF(), 0.188, 1.0 / 65535);
    EXPECT_DOUBLE_EQ(red.alphaF(), 1.0);
    const QColor grey = CLNMessageUICommon::colorWithHex("898989", 1.0);
    const QFont font = MCMessageConfig::getMsgListContentFont();
    struct Range {
        int start;
        int length;
        QColor color;
    };
    struct Case {
        const char* name;
        QString draft;
        bool mention;
        QString preview;
        QString text;
        std::vector<Range> ranges;
    };
    const std::vector<Case> cases = {
        {"draft only", "明天见", false, "preview", "[草稿] 明天见", {{0, 5, red}}},
        {"draft hides the mention", "x", true, "preview", "[草稿] x", {{0, 5, red}}},
        {"mention", "", true, "张三: 开会", "[有人@我] 张三: 开会", {{0, 7, red}, {7, 6, grey}}},
        {"plain preview", "", false, "hello", "hello", {{0, 5, grey}}},
        {"nothing yet", "", false, "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MCConversationPtr conversation = MCConversation::create();
        conversation->setDraft(c.draft);
        conversation->setSomeoneAtMe(c.mention);
        conversation->setLastMsgStringContent(c.preview);
        const MCAttributedText line = conversation->displayAttributedContent();
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(conversation->displayContent(), c.text);
        ASSERT_EQ(line.formats.size(), static_cast<qsizetype>(c.ranges.size()));
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            const QTextLayout::FormatRange& range = line.formats.at(static_cast<qsizetype>(i));
            EXPECT_EQ(range.start, c.ranges[i].start);
            EXPECT_EQ(range.length, c.ranges[i].length);
            EXPECT_EQ(range.format.foreground().color(), c.ranges[i].color);
            EXPECT_EQ(range.format.font().family(), font.family());
            EXPECT_EQ(range.format.font().pointSizeF(), font.pointSizeF());
        }
    }
}

// The message link's read queue stores while the main thread reads the list and clears counts.
TEST_F(ConversationStoreTest, ListIsSharedSafelyWithTheReadQueue)
{
    constexpr int kBatches = 40;
    std::atomic<bool> finished = false;
    std::thread reader([&] {
        for (int b = 0; b < kBatches; ++b) {
            QList<MCMessagePtr> batch;
            for (int i = 0; i < 5; ++i) {
                const int n = b * 5 + i;
                batch.append(serverMessage(1000 + n, QStringLiteral("u%1").arg(n % 7), kMe, 10, now(), "m",
                    {{"sessionId", QStringLiteral("T%1").arg(n % 7)}}));
            }
            MCChatBiz::insertNewMsgs(batch);
        }
        finished = true;
    });
    while (!finished) {
        for (const MCConversationPtr& c : MCChatBiz::findAllConversation()) {
            (void)c->displayContent();
            MCConversationCache::clearUnreadCountWithConversationId(c->conversationId(), false);
        }
        MCConversationCache::findConversationFromCacheBySessionId(QStringLiteral("T3"));
    }
    reader.join();
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message"), QString::number(kBatches * 5));
    EXPECT_EQ(MCChatBiz::findAllConversation().size(), 8); // seven peers and the notice
}

} // namespace
