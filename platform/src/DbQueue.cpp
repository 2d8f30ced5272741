#include "platform/DbQueue.h"

#include "platform/SerialQueue.h"

#include <QFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <unordered_map>

namespace {

// Nothing reads SQLite's memory statistics, and keeping them takes one process-wide lock on
// every allocation SQLite makes, which connections reading side by side then queue on. SQLite
// takes the setting only before it starts, hence at load.
[[maybe_unused]] const int g_noMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

} // namespace

namespace corvanel {

struct Database::Private {
    explicit Private(SQLite::Database& db) : db(db) {}
    SQLite::Database& db;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements;
};

Database::Database(SQLite::Database& db)
    : d(std::make_unique<Private>(db))
{
}

Database::~Database() = default;

SQLite::Statement& Database::cached(const std::string& sql)
{
    auto it = d->statements.find(sql);
    if (it == d->statements.end()) {
        it = d->statements.emplace(sql, std::make_unique<SQLite::Statement>(d->db, sql)).first;
    } else {
        // A statement left mid-step by earlier work must start over with no stale values.
        // tryReset(): reset() would throw again the error of the last failed step, which
        // belongs to the work that ran it, not to this one.
        it->second->tryReset();
        it->second->clearBindings();
    }
    return *it->second;
}

int Database::exec(const std::string& sql)
{
    return d->db.exec(sql);
}

bool Database::tableExists(const std::string& table)
{
    return d->db.tableExists(table);
}

qint64 Database::lastInsertRowId() const
{
    return d->db.getLastInsertRowid();
}

SQLite::Database& Database::raw()
{
    return d->db;
}

QString likeContainsPattern(const QString& keyword)
{
    QString literal = keyword;
    // The escape character first, or the escapes added below would be doubled.
    literal.replace(u'\\', QStringLiteral("\\\\"));
    literal.replace(u'%', QStringLiteral("\\%"));
    literal.replace(u'_', QStringLiteral("\\_"));
    return u'%' + literal + u'%';
}

struct DbQueue::Private {
    QString path;
    Runs runs = Runs::OnItsThread;
    // Members below are touched only by the work's thread (the queue's, or the caller holding
    // `turn`).
    std::unique_ptr<SQLite::Database> db;
    std::unique_ptr<Database> wrapper; // holds statements: goes before db
    const Stopped* stopped = nullptr; // of the work under way
    bool unwinding = false; // rolling back: not to be interrupted
    std::atomic<bool> open{false};
    std::atomic<bool> ending{false};
    std::unique_ptr<SerialQueue> queue; // OnItsThread
    std::mutex turn; // OnCallersThread: held by the caller whose work runs
    std::atomic<std::thread::id> user{}; // that caller

    // Runs on the work's thread; the callers of one queue one after another.
    template <typename Fn>
    void run(Fn&& fn)
    {
        if (runs == Runs::OnItsThread) {
            queue->sync(fn);
            return;
        }
        const std::thread::id me = std::this_thread::get_id();
        if (user.load() == me) {
            fn(); // from the queue's own work
            return;
        }
        std::lock_guard hold(turn);
        user.store(me);
        struct Leave {
            Private* d;
            ~Leave()
            {
                d->user.store(std::thread::id{});
                if (d->ending.load()) {
                    d->closeOnQueue(); // end() was called meanwhile and left the closing to us
                }
            }
        } leave{this};
        fn();
    }

    // SQLite asks this every thousand instructions of a statement.
    static int onProgress(void* self)
    {
        const auto* d = static_cast<const Private*>(self);
        if (d->unwinding) {
            return 0;
        }
        return d->ending.load(std::memory_order_relaxed) || (d->stopped && *d->stopped && (*d->stopped)()) ? 1 : 0;
    }
    bool stopRequested() const { return ending.load() || (stopped && *stopped && (*stopped)()); }

    // Runs on the queue.
    template <typename Fn>
    DbResult guarded(const Stopped& stop, Fn&& fn)
    {
        DbResult result;
        if (!wrapper || ending.load()) {
            result.code = SQLITE_MISUSE;
            result.message = QStringLiteral("database is closed");
            return result;
        }
        const Stopped* outer = std::exchange(stopped, stop ? &stop : stopped);
        try {
            fn(result);
        } catch (const SQLite::Exception& e) {
            result.code = e.getErrorCode();
            if (result.code == SQLITE_OK) {
                result.code = SQLITE_ERROR; // SQLiteCpp's own checks carry no SQLite code
            }
            result.message = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            result.code = SQLITE_ERROR;
            result.message = QString::fromUtf8(e.what());
        }
        stopped = outer;
        return result;
    }

    void closeOnQueue()
    {
        wrapper.reset(); // finalize statements before the connection closes
        db.reset();
        open.store(false);
    }
};

DbQueue::DbQueue()
    : d(std::make_unique<Private>())
{
}

namespace {

void keepOwnerOnly(const QString& path)
{
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) {
            file.close();
        }
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString each = path + QLatin1String(suffix);
        if (QFile::exists(each)) {
            QFile::setPermissions(each, ownerOnly);
        }
    }
}

} // namespace

std::unique_ptr<DbQueue> DbQueue::open(const QString& path, const QString& queueName, DbResult* error, int busyTimeoutMs,
    Runs runs)
{
    std::unique_ptr<DbQueue> queue(new DbQueue());
    queue->d->path = path;
    queue->d->runs = runs;
    if (runs == Runs::OnItsThread) {
        queue->d->queue = std::make_unique<SerialQueue>(queueName);
    }
    DbResult result;
    queue->d->run([&] {
        try {
            // Owner-only before SQLite opens it: the journal and write-ahead files it makes
            // later take the database file's mode.
            keepOwnerOnly(path);
            // The connection is only ever used on this queue, so SQLite need not lock it on every
            // call (a directory read makes millions of column calls).
            auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, busyTimeoutMs);
            // How work is stopped (end(), a caller's Stopped): statements ask between steps.
            sqlite3_progress_handler(db->getHandle(), 1000, &Private::onProgress, queue->d.get());
            queue->d->wrapper = std::make_unique<Database>(*db);
            queue->d->db = std::move(db);
            queue->d->open.store(true);
        } catch (const SQLite::Exception& e) {
            result.code = e.getErrorCode() != SQLITE_OK ? e.getErrorCode() : SQLITE_CANTOPEN;
            result.message = QString::fromUtf8(e.what());
        }
    });
    if (error) {
        *error = result;
    }
    if (!result.ok()) {
        return nullptr;
    }
    return queue;
}

DbQueue::~DbQueue()
{
    close();
    d->queue.reset(); // runs what is left, then joins the worker
}

DbResult DbQueue::inDatabase(const Work& work, const Stopped& stopped)
{
    DbResult result;
    d->run([&] {
        result = d->guarded(stopped, [&](DbResult&) { work(*d->wrapper); });
    });
    return result;
}

DbResult DbQueue::inTransaction(const TransactionWork& work, const Stopped& stopped)
{
    DbResult result;
    d->run([&] {
        result = d->guarded(stopped, [&](DbResult& r) {
            Database& db = *d->wrapper;
            // IMMEDIATE takes the write lock up front, so a busy database waits out the busy
            // time-out at BEGIN instead of failing half-way through the work.
            db.exec("BEGIN IMMEDIATE");
            bool keep = false;
            const auto rollBack = [&] {
                if (sqlite3_get_autocommit(d->db->getHandle()) == 0) { // still inside our transaction
                    d->unwinding = true;
                    try {
                        db.exec("ROLLBACK");
                    } catch (...) {
                        d->unwinding = false;
                        throw;
                    }
                    d->unwinding = false;
                }
            };
            try {
                keep = work(db);
                // Work that was told to stop commits nothing, whatever it answered.
                if (keep && d->stopRequested()) {
                    throw SQLite::Exception("interrupted", SQLITE_INTERRUPT);
                }
                if (keep) {
                    db.exec("COMMIT");
                    r.committed = true;
                    return;
                }
            } catch (...) {
                try {
                    rollBack();
                } catch (const SQLite::Exception&) {
                    // SQLite may have rolled back already; the first error is what counts.
                }
                throw;
            }
            // A failed write (a full disk) may have ended the transaction already.
            rollBack();
        });
    });
    return result;
}

void DbQueue::close()
{
    if (d->runs == Runs::OnItsThread && !d->queue) {
        return;
    }
    d->run([this] { d->closeOnQueue(); });
}

void DbQueue::end()
{
    if (d->ending.exchange(true)) {
        return;
    }
    if (d->runs == Runs::OnItsThread) {
        if (d->queue) {
            d->queue->async([d = d.get()] { d->closeOnQueue(); }); // the destructor waits for it
        }
        return;
    }
    // The caller whose work runs closes the connection as it leaves; when none runs, here.
    std::unique_lock hold(d->turn, std::try_to_lock);
    if (hold.owns_lock()) {
        d->closeOnQueue();
    }
}

bool DbQueue::isEnding() const
{
    return d->ending.load() || !d->open.load();
}

bool DbQueue::isOpen() const
{
    return d->open.load();
}

QString DbQueue::path() const
{
    return d->path;
}

} // namespace corvanel
