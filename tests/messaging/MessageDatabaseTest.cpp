/*
 * Checks the message database from opening to logout: creating, upgrading or replacing the file,
 * the named queues, transactions, and the write-ahead log. Work reaches SQLite as blocks handed to
 * a queue, and all the queue accessors share one lock and one connection, so blocks from different
 * threads never overlap while nested ones on the same thread may. initDB must run before queues
 * exist, and after logout the accessors return null until it runs again. Tests look at results
 * with SQL through the store, or open the file with a connection of their own.
 */
#include "StoreFixture.h"

#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/MCFileCacheMgr.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/StandardPaths.h>

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Column.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A file of an older schema: no secret, snapReadTime, soundPlayed or senderName columns, the
// old "mina" log table, external-app conversations under display names and a send left over.
void writeOldDatabase(const QString& path)
{
    // A connection of its own, bypassing the store. It closes when the function returns, before
    // initDB opens the same file.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE message (msgId TEXT, direction INTEGER, `from` TEXT, `to` TEXT, serverTimestamp REAL, "
            "chatType INTEGER, msgStatus INTEGER, localRead INTEGER, remoteUnread INTEGER, deliver INTEGER, raw BLOB, "
            "cid TEXT, mimeType INTEGER, sessionId TEXT, searchContent TEXT, sending INTEGER)");
    db.exec("CREATE TABLE conversation (cid TEXT UNIQUE, ctype INTEGER, unreadCount INTEGER, onTop INTEGER, "
            "lastMsgTimestamp REAL, sessionId TEXT, silent INTEGER, readOnly INTEGER)");
    db.exec("CREATE TABLE chatgroup (groupId INTEGER, adminId TEXT, iconURL TEXT, memberCount INTEGER, name TEXT, "
            "memberIDs TEXT, namePinyin TEXT, flag INTEGER)");
    db.exec("CREATE TABLE favor (msgId TEXT, raw BLOB, searchContent TEXT)");
    db.exec("CREATE TABLE userfile (fileURL TEXT, displayName TEXT, fileLength INTEGER, downloadTime REAL, "
            "picPre TEXT, cacheFileName TEXT)");
    db.exec("CREATE TABLE mina (line TEXT)");
    // The rows feed separate checks: '1' shows the values given to new columns, 'local-1' is an
    // unfinished send, '2' has an app name that gets translated and '3' one that does not.
    db.exec("INSERT INTO message(msgId, chatType, msgStatus, sending, cid, `from`) VALUES "
            "('1', 10, 0, 0, 'prv_u1', 'u1'), "
            "('local-1', 10, 2, 1, 'prv_u1', 'u1002'), "
            "('2', 2000, 1, 0, '3rdApp_协同办公', '协同办公'), "
            "('3', 2000, 1, 0, '3rdApp_Unknown App', 'x')");
    // The conversation uses the app's English name and message '2' its Chinese one; after the
    // upgrade both must carry the same code id.
    db.exec("INSERT INTO conversation(cid, ctype) VALUES ('3rdApp_Office Automation', 2000), ('prv_u1', 10)");
    db.exec("INSERT INTO chatgroup(groupId, adminId, memberIDs, name, flag) VALUES (501, 'u1002', 'u1002,u1003', 'old', 0)");
}

QStringList columnsOf(const char* table)
{
    QStringList columns;
    CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement info(db.raw(), std::string("PRAGMA table_info(") + table + ")");
        while (info.executeStep()) {
            columns.append(QString::fromStdString(info.getColumn(1).getString()));
        }
    });
    return columns;
}

// One starting state of the file and what opening it must lead to. prepare runs before initDB, and
// check runs after it, with the database open.
struct OpenCase {
    const char* name;
    std::function<void(const QString& path)> prepare; // nothing: no file
    // True when a new, empty database was built, whether there was no file or an unusable one.
    // False when the file found there was kept.
    bool fresh;                                        // initDB's answer
    std::function<void()> check;
};

} // namespace

// StoreTest already is a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class InitDBTest : public StoreTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(InitDBTest, OpensRepairsOrKeeps)
{
    const OpenCase& c = GetParam();
    const QString path = CLNMessageDBUtil::getDBPath();
    // The nullptr of the first case makes an empty std::function, and calling that would throw.
    if (c.prepare) {
        c.prepare(path);
    }
    EXPECT_EQ(CLNMessageDBUtil::initDB(), c.fresh);
    // Holds for all cases, even the one whose upgrade fails: the store stays open on the file.
    ASSERT_TRUE(CLNMessageDBUtil::isOpen());
    EXPECT_EQ(CLNMessageDBUtil::currentDBPath(), path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    c.check();
}

INSTANTIATE_TEST_SUITE_P(MessageDatabase, InitDBTest,
    ::testing::Values(
        OpenCase{"NoFile", nullptr, true,
            [] {
                EXPECT_TRUE(columnsOf("chatgroup").contains("ownerId"));
                // The name is joined into the query, so the count is 1 for a table that exists and
                // 0 otherwise.
                for (const char* table : {"message", "conversation", "chatgroup", "favor", "userfile"}) {
                    EXPECT_EQ(StoreTest::scalar((std::string("SELECT count(*) FROM sqlite_master WHERE name = '")
                                                    + table + "'")
                                                    .c_str()),
                        QStringLiteral("1"))
                        << table;
                }
                // New rows start not secret and not played.
                StoreTest::exec("INSERT INTO message(msgId) VALUES ('9')");
                // Joining with NULL gives NULL in SQLite, so 0/0 also proves that both columns
                // have a default.
                EXPECT_EQ(StoreTest::scalar("SELECT secret || '/' || soundPlayed FROM message"), QStringLiteral("0/0"));
                // cid is unique: the conversation code relies on the failing insert.
                StoreTest::exec("INSERT INTO conversation(cid) VALUES ('prv_a')");
                // The refused insert does not throw out of the queue; it comes back as a result
                // that is not ok.
                const corvanel::DbResult again = CLNMessageDBUtil::queue()->inDatabase(
                    [](corvanel::Database& db) { db.exec("INSERT INTO conversation(cid) VALUES ('prv_a')"); });
                EXPECT_FALSE(again.ok());
            }},
        OpenCase{"ExistingFileWithRows",
            [](const QString&) {
                // A first run through the store itself builds the file, adds a row and closes it.
                // The initDB of the test body is then the second open, which must answer false and
                // keep the row.
                CLNMessageDBUtil::initDB();
                StoreTest::exec("INSERT INTO message(msgId, msgStatus, sending) VALUES ('42', 1, 0)");
                CLNMessageDBUtil::onLogout(); // keeps the file
            },
            false, [] { EXPECT_EQ(StoreTest::scalar("SELECT count(*) FROM message WHERE msgId = '42'"), "1"); }},
        OpenCase{"OldSchemaIsUpgraded", writeOldDatabase, false,
            [] {
                const QStringList message = columnsOf("message");
                EXPECT_TRUE(message.contains("secret") && message.contains("snapReadTime") && message.contains("soundPlayed"));
                EXPECT_TRUE(columnsOf("favor").contains("senderName"));
                // Groups keep their owner; a group stored before names none until saved again.
                EXPECT_TRUE(columnsOf("chatgroup").contains("ownerId"));
                // Reads the old group through the code the program uses, so a column the upgrade
                // left out would show here and not just in the schema list.
                const ChatGroupEntityPtr old = MCGroupBiz::findGroupFromDBWithGroupId(501);
                ASSERT_TRUE(old);
                EXPECT_EQ(old->name(), "old");
                EXPECT_TRUE(old->ownerId().isEmpty());
                EXPECT_EQ(StoreTest::scalar("SELECT count(*) FROM sqlite_master WHERE name = 'mina'"), "0");
                // Marking read and the newest server id find their rows through indexes.
                EXPECT_EQ(StoreTest::scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                            "('idx_message_unread', 'idx_message_cid_server_id')"),
                    "2");
                // Old rows: not secret, already played.
                EXPECT_EQ(StoreTest::scalar("SELECT secret || '/' || soundPlayed FROM message WHERE msgId = '1'"), "0/1");
                // A send interrupted by the earlier run has failed.
                EXPECT_EQ(StoreTest::scalar("SELECT msgStatus || '/' || sending FROM message WHERE msgId = 'local-1'"),
                    "3/0");
                // External apps: display-name ids become code ids, others stay.
                EXPECT_EQ(StoreTest::scalar("SELECT count(*) FROM conversation WHERE cid = '3rdApp_OAS'"), "1");
                // Both columns must change together: the sender becomes the code and the
                // conversation id is the prefix plus that code.
                EXPECT_EQ(StoreTest::scalar("SELECT `from` || '|' || cid FROM message WHERE msgId = '2'"), "OAS|3rdApp_OAS");
                EXPECT_EQ(StoreTest::scalar("SELECT cid FROM message WHERE msgId = '3'"), "3rdApp_Unknown App");
            }},
        OpenCase{"GarbageFileIsReplaced",
            [](const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // The text does not begin with the header SQLite expects, so it is no database.
                // Unlike a failed upgrade, this allows the file to be replaced.
                file.write(QByteArray("this is no database at all, just text ").repeated(200));
                // A stale journal beside it must not be replayed into the new file.
                QFile journal(path + "-journal");
                ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
                journal.write(QByteArray(512, 'x'));
            },
            true,
            [] {
                EXPECT_EQ(StoreTest::scalar("SELECT count(*) FROM message"), "0");
                EXPECT_TRUE(columnsOf("message").contains("soundPlayed"));
                EXPECT_FALSE(QFileInfo::exists(CLNMessageDBUtil::currentDBPath() + "-journal"));
            }},
        OpenCase{"ZeroedHeaderIsReplaced",
            [](const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // Zeros in place of the header are not the same as an empty file, which SQLite
                // would accept as a new database.
                file.write(QByteArray(8192, '\0'));
            },
            true, [] { EXPECT_EQ(StoreTest::scalar("SELECT count(*) FROM chatgroup"), "0"); }},
        OpenCase{"OtherErrorKeepsTheFile",
            [](const QString& path) {
                // A database without a message table: the upgrade fails, but not as corruption.
                SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                // The file is sound but not the expected one. initDB answers false and the row
                // survives: data is thrown away for an unreadable file, not for any error that
                // turns up.
                db.exec("CREATE TABLE keepme (v TEXT)");
                db.exec("INSERT INTO keepme VALUES ('still here')");
            },
            false, [] { EXPECT_EQ(StoreTest::scalar("SELECT v FROM keepme"), "still here"); }}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(StoreTest, FileIsPerUserAndDomainWithSafeNames)
{
    // User and domain are both part of the file name, so the same user in another domain gets a
    // separate database.
    const QString corvanel = CLNMessageDBUtil::getDBPath();
    EXPECT_TRUE(corvanel.endsWith("/clnMessage_1_0_7_u1002_corvanel.db")) << corvanel.toStdString();
    signIn(QStringLiteral("u1002"), QStringLiteral("other"));
    EXPECT_NE(CLNMessageDBUtil::getDBPath(), corvanel);
    // Names from the login reply cannot leave the folder.
    signIn(QStringLiteral("../../x"), QStringLiteral(".."));
    // The user ../../x becomes .._.._x and the domain .. becomes two underscores. With the
    // separator between them, three underscores stand before the extension.
    const QFileInfo escaped(CLNMessageDBUtil::getDBPath());
    EXPECT_EQ(escaped.absolutePath(), QFileInfo(corvanel).absolutePath());
    EXPECT_EQ(escaped.fileName(), QStringLiteral("clnMessage_1_0_7_.._.._x___.db"));
    // An empty domain still fills its place with one underscore, so together with the separator
    // there are two.
    signIn(QStringLiteral("u1"), QString());
    EXPECT_TRUE(CLNMessageDBUtil::getDBPath().endsWith("/clnMessage_1_0_7_u1__.db"));
}

TEST_F(StoreTest, LogoutClosesDeletesAndEverythingIsANoOpUntilTheNextOpen)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    const QString path = CLNMessageDBUtil::currentDBPath();
    // Taken before the logout to show what a queue pointer still in someone's hands does
    // afterwards.
    const CLNMessageDBQueuePtr held = CLNMessageDBUtil::messageQueue();
    exec("INSERT INTO message(msgId) VALUES ('1')");
    // A journal left by a crash of another build lies beside the file (the open connection
    // owns -wal and -shm, which must not be touched while it runs).
    QFile journal(path + "-journal");
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();

    // Has to remove the side files along with the database, since a journal left behind would
    // belong to a file that no longer exists.
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();

    EXPECT_FALSE(CLNMessageDBUtil::isOpen());
    for (const QString& file : {path, path + "-wal", path + "-shm", path + "-journal"}) {
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    }
    // Without an open database every accessor answers null, so callers have to check before they
    // use a queue.
    EXPECT_EQ(CLNMessageDBUtil::queue(), nullptr);
    EXPECT_EQ(CLNMessageDBUtil::loadMessagesWithSecretQueue(), nullptr);
    EXPECT_EQ(CLNMessageDBUtil::messageQueue(), nullptr);
    EXPECT_EQ(CLNMessageDBUtil::groupQueue(), nullptr);
    EXPECT_EQ(CLNMessageDBUtil::findAllQueue(), nullptr);
    EXPECT_EQ(CLNMessageDBUtil::findAllGroupQueue(), nullptr);
    EXPECT_EQ(CLNMessageDBUtil::findLastMessageQueue(), nullptr);
    bool ran = false;
    EXPECT_FALSE(held->isOpen());
    // The old queue object still exists but refuses the block: the result is not ok and the block
    // never runs.
    EXPECT_FALSE(held->inDatabase([&](corvanel::Database&) { ran = true; }).ok());
    EXPECT_FALSE(ran);
    // These callers meet a null queue and must return quietly with empty answers. The check for
    // the file at the end makes sure none of them created it again.
    MCFileCacheMgr::saveCacheFile(MCFileRecord{});
    EXPECT_TRUE(MCGroupBiz::findAllGroupFromDB().isEmpty());
    EXPECT_EQ(MCGroupBiz::findGroupFromDBWithGroupId(1), nullptr);
    EXPECT_FALSE(CLNMessageDBUtil::markSendingMessagesFailed());
    EXPECT_FALSE(QFileInfo::exists(path));

    // True means a new file was built, and the row stored before the logout is gone with the old
    // one.
    EXPECT_TRUE(CLNMessageDBUtil::initDB());
    EXPECT_EQ(scalar("SELECT count(*) FROM message"), "0");
}

TEST_F(StoreTest, LogoutRunsTheServicesHooksInOrder)
{
    QStringList calls;
    // The four hooks are given in the order after open, before logout, flush, clear. The last also
    // records whether the database is open, because it must run before the close.
    CLNMessageDBUtil::setHooks({[&] { calls << "afterOpen"; }, [&] { calls << "beforeLogout"; },
        [&] { calls << "flush"; }, [&] { calls << "clear:" + QString::number(CLNMessageDBUtil::isOpen()); }});
    CLNMessageDBUtil::initDB();
    CLNMessageDBUtil::onLogout();
    CLNMessageDBUtil::initDB();
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    // The hooks hold references to the local list, so they are removed before it goes out of
    // scope.
    CLNMessageDBUtil::setHooks({});
    // A plain logout flushes pending work. A logout that deletes the database skips the flush, as
    // the rows would be lost anyway.
    EXPECT_EQ(calls, QStringList({"afterOpen", "beforeLogout", "flush", "clear:1", "afterOpen", "beforeLogout", "clear:1"}));
}

TEST_F(StoreTest, NamedQueuesReenterTheStoreLockOnOneConnection)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    QString seen;
    // The blocks inside use other queues on the same thread. A lock that could not be entered
    // again would hang here.
    const corvanel::DbResult outer = CLNMessageDBUtil::queue()->inTransaction([&](corvanel::Database& db) {
        db.exec("INSERT INTO message(msgId) VALUES ('outer')");
        // A conversation step inside a message step: another queue, the same thread.
        CLNMessageDBUtil::findAllQueue()->inDatabase([&](corvanel::Database& inner) {
            CLNMessageDBUtil::groupQueue()->inDatabase([&](corvanel::Database& innermost) {
                SQLite::Statement read(innermost.raw(), "SELECT msgId FROM message");
                if (read.executeStep()) {
                    // The row is not committed yet, and another connection could not see it;
                    // finding it proves that the nested queues share the outer one's connection.
                    seen = QString::fromStdString(read.getColumn(0).getString());
                }
            });
            inner.exec("INSERT INTO conversation(cid) VALUES ('prv_1')");
        });
        // A nested batch that gives up leaves the outer one intact.
        const corvanel::DbResult nested = CLNMessageDBUtil::messageQueue()->inTransaction([](corvanel::Database& n) {
            n.exec("INSERT INTO message(msgId) VALUES ('nested')");
            // Returning false asks for a rollback. That is a choice and not an error, so the
            // result is ok yet not committed.
            return false;
        });
        EXPECT_TRUE(nested.ok());
        EXPECT_FALSE(nested.committed);
        return true;
    });
    ASSERT_TRUE(outer.ok()) << outer.message.toStdString();
    EXPECT_TRUE(outer.committed);
    EXPECT_EQ(seen, "outer");
    // group_concat joins all ids, so a nested row that survived would show up as a second name.
    EXPECT_EQ(scalar("SELECT group_concat(msgId) FROM message"), "outer");
    EXPECT_EQ(scalar("SELECT count(*) FROM conversation"), "1") << scalar("SELECT group_concat(cid) FROM conversation").toStdString();
}

TEST_F(StoreTest, FailingBatchRollsBackAndReportsTheCode)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    const corvanel::DbResult result = CLNMessageDBUtil::queue()->inTransaction([](corvanel::Database& db) {
        db.exec("INSERT INTO message(msgId) VALUES ('a')");
        // There is no such table, so this statement fails and the block is left before its return.
        // The row inserted above must be rolled back with it.
        db.exec("INSERT INTO nosuchtable VALUES (1)");
        return true;
    });
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(scalar("SELECT count(*) FROM message"), "0");
    // The connection is usable afterwards, outside any transaction.
    exec("INSERT INTO message(msgId) VALUES ('b')");
    EXPECT_EQ(scalar("SELECT count(*) FROM message"), "1");
}

TEST_F(StoreTest, WorkFromManyThreadsIsSerial)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    exec("INSERT INTO conversation(cid, unreadCount) VALUES ('c', 0)");
    // Pointers to the seven accessors, one thread for each, so that two queues with separate locks
    // would be found out.
    const std::vector<CLNMessageDBQueuePtr (*)()> accessors = {&CLNMessageDBUtil::queue,
        &CLNMessageDBUtil::messageQueue, &CLNMessageDBUtil::groupQueue, &CLNMessageDBUtil::findAllQueue,
        &CLNMessageDBUtil::findAllGroupQueue, &CLNMessageDBUtil::findLastMessageQueue,
        &CLNMessageDBUtil::loadMessagesWithSecretQueue};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    for (auto accessor : accessors) {
        // The accessor is captured by value because the loop variable changes. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, accessor] {
            for (int i = 0; i < kRounds; ++i) {
                accessor()->inDatabase([&](corvanel::Database& db) {
                    // fetch_add returns the value before the addition; anything but 0 means
                    // another block is still inside.
                    if (inside.fetch_add(1) != 0) {
                        ++overlaps;
                    }
                    // Read, then write: a lost update shows when two blocks interleave.
                    SQLite::Statement read(db.raw(), "SELECT unreadCount FROM conversation WHERE cid = 'c'");
                    // The row has to be fetched before its column can be read. Columns count from
                    // 0, while the bound parameter below counts from 1.
                    read.executeStep();
                    const int count = read.getColumn(0).getInt();
                    SQLite::Statement write(db.raw(), "UPDATE conversation SET unreadCount = ? WHERE cid = 'c'");
                    write.bind(1, count + 1);
                    write.exec();
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    // 7 threads with 40 rounds each make 280. One lost update would leave the count lower.
    EXPECT_EQ(scalar("SELECT unreadCount FROM conversation WHERE cid = 'c'"), QString::number(kRounds * 7));
}

TEST_F(StoreTest, LogoutWaitsForTheRunningBlock)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
            started = true;
            // Many inserts keep the block busy long enough for the logout to arrive while it is
            // still running.
            for (int i = 0; i < 200; ++i) {
                db.exec("INSERT INTO message(msgId) VALUES ('x')");
            }
            finished = true;
        });
    });
    // Waits until the block is really inside the queue. Otherwise the logout could come first and
    // the block would be refused.
    while (!started) {
        std::this_thread::yield();
    }
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    // Read before the join on purpose: the logout itself must have waited. After the join the flag
    // would be set in any case.
    EXPECT_TRUE(finished.load());
    worker.join();
}

TEST_F(StoreTest, CheckpointLeavesEveryRowInTheFileAlone)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    exec("INSERT INTO message(msgId) VALUES ('in-the-log')");
    // New rows live in the write-ahead log at first. The checkpoint moves them into the main file,
    // which is the part copied below.
    ASSERT_TRUE(CLNMessageDBUtil::checkpoint());
    // The debug report copies the file without its side files.
    const QString copy = root.path() + "/message.db";
    ASSERT_TRUE(QFile::copy(CLNMessageDBUtil::getDBPath(), copy));
    // Opened apart from the store, and with no log beside it, the copy can show only what the main
    // file holds.
    SQLite::Database db(copy.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM message").getInt(), 1);
}

namespace {

// Whether every frame of the write-ahead log has been copied into the file, read from the
// log's shared index as SQLite lays it out: the header's last frame (offset 16) against the
// checkpoint's count of copied frames (offset 96), both in the machine's byte order.
bool logFullyCopied(const QString& path)
{
    QFile index(path + "-shm");
    if (!index.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The last field needed is 4 bytes at offset 96, so exactly 100 bytes must be there; a shorter
    // index counts as not copied yet.
    const QByteArray head = index.read(100);
    if (head.size() < 100) {
        return false;
    }
    quint32 lastFrame = 0;
    quint32 copied = 0;
    // memcpy reads the numbers without asking for any alignment of the byte buffer.
    std::memcpy(&lastFrame, head.constData() + 16, sizeof lastFrame);
    std::memcpy(&copied, head.constData() + 96, sizeof copied);
    // An empty log would have 0 on both sides, so the last frame must be above zero for the
    // comparison to count.
    return lastFrame > 0 && copied == lastFrame;
}

} // namespace

// The write-ahead log is copied into the file off the committing thread: after large commits
// the copy completes by itself, the log is started over instead of growing with every batch,
// every row stays readable, and a logout in the middle of a copy still removes every file.
TEST_F(StoreTest, LargeCommitsAreCopiedIntoTheFileAndTheLogStaysBounded)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    const QString path = CLNMessageDBUtil::currentDBPath();
    // The test rests on the -wal and -shm files, and those exist in this journal mode only.
    ASSERT_EQ(scalar("PRAGMA journal_mode"), QStringLiteral("wal"));
    constexpr int kRowsPerBatch = 1100; // about a page each: past the log's copy threshold
    constexpr int kBatches = 6;
    const std::string blob(3500, 'x');
    int stored = 0;
    // Stores one batch of about 3.85 MB (1100 * 3500 bytes) in one transaction. stored grows after
    // a success only, so ids run on from batch to batch: big-0 to big-1099, then from big-1100.
    const auto storeBatch = [&] {
        const corvanel::DbResult result = CLNMessageDBUtil::queue()->inTransaction([&](corvanel::Database& db) {
            SQLite::Statement insert(db.raw(), "INSERT INTO message(msgId, raw) VALUES(?, ?)");
            for (int i = 0; i < kRowsPerBatch; ++i) {
                insert.bind(1, "big-" + std::to_string(stored + i));
                insert.bind(2, blob.data(), int(blob.size()));
                insert.exec();
                // A statement that has run must be reset before it can be bound and run again.
                insert.reset();
            }
            return true;
        });
        ASSERT_TRUE(result.ok()) << result.message.toStdString();
        stored += kRowsPerBatch;
    };
    qint64 logAfterFirst = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        SCOPED_TRACE(batch);
        storeBatch();
        // The copy happens in the background, so this polls for up to 20 seconds. Waiting for a
        // full copy lets the next batch start the log over from its beginning.
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return logFullyCopied(path); }, 20000));
        // The log after one batch is the yardstick. Started over each time it stays near this
        // size, well under the limit of twice as much, while six batches in a row would take about
        // six times.
        if (batch == 0) {
            logAfterFirst = QFileInfo(path + "-wal").size();
        }
    }
    // Never copied or never started over, the log would hold all six batches.
    EXPECT_LT(QFileInfo(path + "-wal").size(), 2 * logAfterFirst);
    EXPECT_EQ(scalar("SELECT count(*) FROM message WHERE msgId LIKE 'big-%'").toInt(), stored);
    {
        // A separate read-only connection sees what is committed, not what the store's own
        // connection remembers. Its block closes it before the logout deletes the files.
        SQLite::Database reader(path.toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM message WHERE msgId LIKE 'big-%'").getInt(), stored);
        EXPECT_EQ(reader.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }

    storeBatch(); // its copy may be under way when the user logs out
    // The logout must wait for a copy in progress or end it, because a copy that went on
    // afterwards could keep the files or bring them back.
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    for (const QString& file : {path, path + "-wal", path + "-shm"}) {
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    }
}
