/*
 * Exercises DbQueue against a real SQLite file in a temporary folder. The fixture opens a queue
 * and creates one table; tests then hand it lambdas through inDatabase for plain work, or through
 * inTransaction, where the lambda's bool decides between commit and rollback. Outcomes are read
 * from the returned DbResult and cross-checked by counting rows or by opening the same file on a
 * separate connection. The parameterised tests run once for each of the two Runs modes, while the
 * DbQueueOpenTest cases cover a path that cannot be opened and the permissions of the files on
 * disk.
 */
#include <platform/DbQueue.h>
#include <platform/SerialQueue.h>

#include "TestSupport.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace corvanel;

namespace {

// Each test runs with the work on the queue's own thread and on the caller's.
class DbQueueTest : public ::testing::TestWithParam<DbQueue::Runs> {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, which is why the tests use
    // queue without checking it for null.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("messages.db");
        DbResult error;
        // The 200 is the busy time-out in milliseconds; the lower bound of 150 in the busy test
        // depends on it.
        queue = DbQueue::open(path, QStringLiteral("_dbTestQueue"), &error, 200, GetParam());
        ASSERT_TRUE(queue) << error.message.toStdString();
        // Both constraints are needed later: a repeated id and a missing body must each end in
        // SQLITE_CONSTRAINT.
        ASSERT_TRUE(queue->inDatabase([](Database& db) {
            db.exec("CREATE TABLE msg (id TEXT PRIMARY KEY, body TEXT NOT NULL)");
        }).ok());
    }

    int rowCount()
    {
        // Starting at -1 keeps a count whose work never ran apart from an empty table. The lambda
        // writes to this local by reference, so the method relies on inDatabase returning only
        // once the work is over.
        int count = -1;
        queue->inDatabase([&](Database& db) {
            SQLite::Statement& q = db.cached("SELECT COUNT(*) FROM msg");
            q.executeStep();
            count = q.getColumn(0).getInt();
        });
        return count;
    }

    // To be called from inside work, with the Database that work was given. A failing exec()
    // throws, which leaves the calling lambda at once and lets the queue turn the exception into
    // its own DbResult; the empty result returned here carries no news, and the callers ignore it.
    DbResult insert(Database& db, const std::string& id, const std::string& body)
    {
        SQLite::Statement& s = db.cached("INSERT INTO msg (id, body) VALUES (?, ?)");
        s.bind(1, id);
        s.bind(2, body);
        s.exec();
        return {};
    }

    // Members are destroyed in reverse order, so the queue goes before the folder that holds its
    // file is removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<DbQueue> queue;
};

} // namespace

// A transaction can end in three ways: true commits, false rolls back and still counts as ok(),
// and an exception rolls back and is reported. The row count goes from 0 to 2, stays at 2 through
// both rollbacks, and reaches 3 with the last insert.
TEST_P(DbQueueTest, TransactionCommitsOrRollsBack)
{
    DbResult committed = queue->inTransaction([&](Database& db) {
        insert(db, "a", "one");
        insert(db, "b", "two");
        return true;
    });
    EXPECT_TRUE(committed.ok());
    EXPECT_TRUE(committed.committed);
    EXPECT_EQ(rowCount(), 2);

    DbResult declined = queue->inTransaction([&](Database& db) {
        insert(db, "c", "three");
        return false;
    });
    EXPECT_TRUE(declined.ok());
    EXPECT_FALSE(declined.committed);
    EXPECT_EQ(rowCount(), 2);

    // The return type is spelled out because the lambda has no return statement and would
    // otherwise be deduced as void.
    DbResult thrown = queue->inTransaction([&](Database& db) -> bool {
        insert(db, "d", "four");
        throw std::runtime_error("work failed");
    });
    // An exception that does not come from SQLite has no result code of its own, so it surfaces as
    // the general SQLITE_ERROR with its what() text as the message.
    EXPECT_EQ(thrown.code, SQLITE_ERROR);
    EXPECT_EQ(thrown.message, QStringLiteral("work failed"));
    EXPECT_FALSE(thrown.committed);
    EXPECT_EQ(rowCount(), 2);

    // The connection is usable after each outcome.
    EXPECT_TRUE(queue->inTransaction([&](Database& db) { insert(db, "e", "five"); return true; }).committed);
    EXPECT_EQ(rowCount(), 3);
}

TEST_P(DbQueueTest, SQLiteResultCodesSurface)
{
    struct Case {
        const char* what;
        DbQueue::Work work;
        int code;
    };
    // The cases share one table and run in order. The first runs outside a transaction, so its
    // first insert of x stays although the second fails, and the transaction at the end of the
    // test counts on that row. The codes compared are the primary ones: a duplicate id and a NULL
    // body both give SQLITE_CONSTRAINT.
    const std::vector<Case> cases = {
        {"constraint", [&](Database& db) { insert(db, "x", "1"); insert(db, "x", "2"); }, SQLITE_CONSTRAINT},
        {"not null", [&](Database& db) { db.exec("INSERT INTO msg (id) VALUES ('y')"); }, SQLITE_CONSTRAINT},
        {"syntax", [](Database& db) { db.exec("SELEC nothing"); }, SQLITE_ERROR},
        {"missing table", [](Database& db) { db.cached("SELECT * FROM nowhere"); }, SQLITE_ERROR},
    };
    for (const Case& c : cases) {
        const DbResult r = queue->inDatabase(c.work);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_FALSE(r.message.isEmpty()) << c.what;
    }

    // A failing statement inside a transaction rolls back the rows before it too.
    const DbResult r = queue->inTransaction([&](Database& db) {
        // The z1 row is valid by itself and goes in first. The duplicate x then throws, so a count
        // of 0 for z1 shows that the whole transaction was undone and not just the failing
        // statement.
        insert(db, "z1", "ok");
        insert(db, "x", "duplicate of the first case");
        return true;
    });
    EXPECT_EQ(r.code, SQLITE_CONSTRAINT);
    EXPECT_FALSE(r.committed);
    int z1 = -1;
    queue->inDatabase([&](Database& db) {
        SQLite::Statement& q = db.cached("SELECT COUNT(*) FROM msg WHERE id = ?");
        q.bind(1, "z1");
        q.executeStep();
        z1 = q.getColumn(0).getInt();
    });
    EXPECT_EQ(z1, 0);
}

TEST_P(DbQueueTest, BusyFromASecondConnectionAfterTheTimeout)
{
    SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
    // IMMEDIATE takes the write lock at once instead of at the first write, so the queue's
    // transaction is certain to find it held.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO msg (id, body) VALUES ('held', 'lock')");

    QElapsedTimer elapsed;
    elapsed.start();
    const DbResult r = queue->inTransaction([&](Database& db) { insert(db, "w", "blocked"); return true; });
    // The time bound below sits under the 200 ms, so timer rounding cannot fail the test, while a
    // refusal without any wait still would.
    EXPECT_EQ(r.code, SQLITE_BUSY);
    EXPECT_GE(elapsed.elapsed(), 150); // the 200 ms busy time-out was waited out

    other.exec("ROLLBACK");
    // The same insert on the same queue must now commit, which shows that the busy failure left no
    // transaction open behind it.
    EXPECT_TRUE(queue->inTransaction([&](Database& db) { insert(db, "w", "free"); return true; }).committed);
}

// The same SQL text gives the same Statement object, so two references to one query share their
// position and bindings: asking for it again ends whatever the first was reading.
TEST_P(DbQueueTest, CachedStatementsComeBackResetAndCleared)
{
    queue->inDatabase([&](Database& db) {
        insert(db, "a", "one");
        SQLite::Statement& first = db.cached("SELECT body FROM msg WHERE id = ?");
        first.bind(1, "a");
        ASSERT_TRUE(first.executeStep()); // left mid-step on purpose
        SQLite::Statement& again = db.cached("SELECT body FROM msg WHERE id = ?");
        EXPECT_EQ(&first, &again);
        // Bindings were cleared: NULL matches nothing.
        EXPECT_FALSE(again.executeStep());
    });
}

TEST_P(DbQueueTest, WorkFromManyThreadsIsSerialisedAndNestedCallsRunInline)
{
    queue->inDatabase([](Database& db) {
        db.exec("PRAGMA synchronous = OFF"); // this is about ordering, not durability: skip the fsyncs
        db.exec("CREATE TABLE counter (n INTEGER)");
        db.exec("INSERT INTO counter VALUES (0)");
    });
    std::vector<std::thread> threads;
    // Four threads add 1 fifty times each, so the counter must end at 200. If two pieces of work
    // overlapped, both could read 7 and both write 8, and the total would fall short.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Read, then write in a separate statement: lost updates would show if two ran at once.
                queue->inDatabase([&](Database& db) {
                    SQLite::Statement& read = db.cached("SELECT n FROM counter");
                    read.executeStep();
                    const int n = read.getColumn(0).getInt();
                    // A SELECT left on its row stays active and keeps its read transaction open,
                    // so it is ended before the update.
                    read.reset();
                    SQLite::Statement& write = db.cached("UPDATE counter SET n = ?");
                    write.bind(1, n + 1);
                    write.exec();
                });
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    int n = 0;
    const std::thread::id caller = std::this_thread::get_id();
    const DbResult r = queue->inDatabase([&](Database& db) {
        // Work on the queue's own thread can find its SerialQueue through current(); work on the
        // caller's thread involves no switch, so the thread id has to be the caller's.
        if (GetParam() == DbQueue::Runs::OnItsThread) {
            EXPECT_NE(SerialQueue::current(), nullptr);
            EXPECT_EQ(SerialQueue::current()->name(), QStringLiteral("_dbTestQueue"));
        } else {
            EXPECT_EQ(std::this_thread::get_id(), caller);
        }
        // A nested call from the queue's own work would deadlock if it were queued.
        queue->inDatabase([&](Database& inner) {
            SQLite::Statement& read = inner.cached("SELECT n FROM counter");
            read.executeStep();
            n = read.getColumn(0).getInt();
        });
        (void)db;
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(n, 200);
}

TEST_P(DbQueueTest, ClosedQueueAnswersMisuse)
{
    queue->inDatabase([&](Database& db) { insert(db, "a", "kept"); });
    queue->close();
    EXPECT_FALSE(queue->isOpen());
    bool ran = false;
    // Refused work is not run at all: ran stays false and only the code reports the refusal.
    const DbResult r = queue->inDatabase([&](Database&) { ran = true; });
    EXPECT_EQ(r.code, SQLITE_MISUSE);
    EXPECT_FALSE(ran);
    EXPECT_EQ(queue->inTransaction([](Database&) { return true; }).code, SQLITE_MISUSE);

    // The data reached the file.
    SQLite::Database check(path.toStdString(), SQLite::OPEN_READONLY);
    // Reading the column throws when the query gives no row, so a lost insert fails the test here
    // too.
    EXPECT_EQ(check.execAndGet("SELECT body FROM msg WHERE id = 'a'").getString(), "kept");
}

// end() leaves the work under way to end by itself: its statement is interrupted, nothing of it
// is committed, the connection closes as it leaves, and later work is refused. A Stopped that
// says so ends a statement the same way, the queue staying open.
TEST_P(DbQueueTest, EndedOrStoppedWorkEndsUnfinishedAndCommitsNothing)
{
    // This row is the witness for both halves below: each deletes it inside its transaction, and
    // it must be back once that work was broken off.
    queue->inTransaction([&](Database& db) { insert(db, "old", "kept"); return true; });
    // One recursive statement does all the inserting, so the lambda has no point at which it could
    // check a flag. Only an interrupt cuts it short, and the exception this raises skips the
    // return true that would commit.
    const auto longInsert = [](Database& db) {
        // A statement that runs until SQLite is told to stop (a million rows).
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                "INSERT INTO msg (id, body) SELECT 'n' || i, 'new' FROM n");
        return true;
    };

    std::atomic<bool> stop { false };
    std::atomic<bool> inside { false };
    // The second argument of inTransaction is the stop test; once it answers true, the running
    // statement is to fail with SQLITE_INTERRUPT. The call blocks until its work is out, so it
    // needs a thread of its own while the test raises the flag.
    auto stopped = std::async(std::launch::async, [&] {
        return queue->inTransaction([&](Database& db) {
            db.exec("DELETE FROM msg");
            inside = true;
            return longInsert(db);
        }, [&stop] { return stop.load(); });
    });
    // Waiting for inside guarantees that the delete has been carried out, so there is something to
    // roll back.
    ASSERT_TRUE(test::waitUntil([&] { return inside.load(); }));
    stop = true;
    const DbResult stoppedResult = stopped.get();
    EXPECT_EQ(stoppedResult.code, SQLITE_INTERRUPT);
    EXPECT_FALSE(stoppedResult.committed);
    EXPECT_EQ(rowCount(), 1) << "the stopped work's delete was rolled back";
    EXPECT_FALSE(queue->isEnding());

    // Ended while a caller's work runs: end() returns at once, the work ends by itself.
    inside = false;
    std::atomic<bool> ended { false };
    auto ending = std::async(std::launch::async, [&] {
        return queue->inTransaction([&](Database& db) {
            db.exec("DELETE FROM msg");
            inside = true;
            // Runs until ended, also when end() comes before the long statement starts.
            while (!ended.load()) {
                std::this_thread::yield();
            }
            return longInsert(db);
        });
    });
    ASSERT_TRUE(test::waitUntil([&] { return inside.load(); }));
    // The work spins until ended is set, and ended is set only after end() has returned. The long
    // insert therefore starts on a queue that is already ending, and an end() that waited for the
    // work would hang here, each side waiting for the other.
    queue->end();
    ended = true;
    EXPECT_TRUE(queue->isEnding());
    const DbResult endedResult = ending.get();
    EXPECT_EQ(endedResult.code, SQLITE_INTERRUPT);
    EXPECT_FALSE(endedResult.committed);
    // The result may arrive before the connection has closed, so the closing is polled for instead
    // of checked once.
    EXPECT_TRUE(test::waitUntil([&] { return !queue->isOpen(); })) << "the connection closes once the work is out";
    EXPECT_EQ(queue->inDatabase([](Database&) {}).code, SQLITE_MISUSE);

    SQLite::Database check(path.toStdString(), SQLite::OPEN_READONLY);
    // The list equals old only if that row came back and no new one stayed; a single kept row
    // would add its id after a comma.
    EXPECT_EQ(check.execAndGet("SELECT group_concat(id) FROM msg").getString(), "old");
}

INSTANTIATE_TEST_SUITE_P(Runs, DbQueueTest, ::testing::Values(DbQueue::Runs::OnItsThread, DbQueue::Runs::OnCallersThread),
    [](const ::testing::TestParamInfo<DbQueue::Runs>& info) {
        // The returned text becomes part of the test name, so it must be unique and free of spaces
        // and punctuation.
        return info.param == DbQueue::Runs::OnItsThread ? std::string("OnItsThread") : std::string("OnCallersThread");
    });

TEST(DbQueueOpenTest, UnopenableFileReportsTheCode)
{
    QTemporaryDir dir;
    DbResult error;
    // SQLite creates a missing database file but not missing folders, which is what makes this
    // path fail.
    auto queue = DbQueue::open(dir.filePath("missing/folder/x.db"), QStringLiteral("_badQueue"), &error);
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(error.code, SQLITE_CANTOPEN);
}

// The database and the files SQLite keeps beside it are their owner's alone, whatever the
// process's umask, also for a file an older version left readable.
TEST(DbQueueOpenTest, DatabaseAndSideFilesAreOwnerOnly)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh.db"));
    const QString old = dir.filePath(QStringLiteral("old.db"));
    {
        // SQLite takes an empty file for a blank database, so old.db opens like a new one but
        // brings its own permissions along, set to 0644 below.
        QFile leftOver(old);
        ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // A umask of 022 strips only the write bits of group and others, so a file created with the
    // usual 0644 would stay readable to them.
    const mode_t previous = ::umask(022);
    for (const QString& path : {fresh, old}) {
        SCOPED_TRACE(path.toStdString());
        DbResult error;
        auto queue = DbQueue::open(path, QStringLiteral("_dbModeQueue"), &error);
        ASSERT_TRUE(queue) << error.message.toStdString();
        bool walOn = false;
        const DbResult wrote = queue->inDatabase([&](Database& db) {
            {
                SQLite::Statement mode(db.raw(), "PRAGMA journal_mode=WAL");
                walOn = mode.executeStep() && mode.getColumn(0).getString() == "wal";
            }
            db.raw().exec("CREATE TABLE t(x)");
            db.raw().exec("INSERT INTO t VALUES(1)");
        });
        ASSERT_TRUE(wrote.ok()) << wrote.message.toStdString();
        ASSERT_TRUE(walOn);
        // SQLite normally deletes the -wal and -shm files when the last connection closes, so they
        // have to be examined before queue->close().
        for (const QString& each : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            ASSERT_TRUE(QFile::exists(each)) << each.toStdString();
            EXPECT_EQ(QFile::permissions(each) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                      QFile::Permissions()) << each.toStdString();
        }
        queue->close();
    }
    ::umask(previous);
}
