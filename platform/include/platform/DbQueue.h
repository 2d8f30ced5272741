#pragma once

#include "corvanel_platform_export.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace corvanel {

// The outcome of work on a DbQueue: SQLite's result code (SQLITE_OK when all went well).
struct DbResult {
    int code = 0;
    QString message;
    bool committed = false; // inTransaction only
    bool ok() const { return code == 0; }
};

// A LIKE pattern that finds `keyword` anywhere as literal text; use it with ESCAPE '\'
// so "%", "_" and "\" typed by a user match themselves.
CORVANEL_PLATFORM_EXPORT QString likeContainsPattern(const QString& keyword);

// One connection as the work on a queue sees it.
class CORVANEL_PLATFORM_EXPORT Database {
public:
    explicit Database(SQLite::Database& db);
    ~Database();

    // A prepared statement kept for the life of the connection, handed back reset with its
    // bindings cleared. Do not hold one across a nested use of the same SQL.
    SQLite::Statement& cached(const std::string& sql);
    // Runs SQL without results; answers the number of rows changed.
    int exec(const std::string& sql);
    bool tableExists(const std::string& table);
    qint64 lastInsertRowId() const;
    SQLite::Database& raw();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// One SQLite connection whose work runs one piece at a time, synchronously for the caller.
// SQLiteCpp exceptions thrown by the work end it and surface as the result code. A call from
// the queue's own work runs inline.
class CORVANEL_PLATFORM_EXPORT DbQueue {
public:
    using Work = std::function<void(Database&)>;
    using TransactionWork = std::function<bool(Database&)>; // false rolls back
    // Asked now and then while work runs; true ends it (SQLITE_INTERRUPT, nothing committed).
    using Stopped = std::function<bool()>;

    // Where the work runs while its caller waits.
    enum class Runs {
        OnItsThread, // on a worker thread of the queue's own (the queue's name is the thread's)
        // On the calling thread, callers taking turns: the work runs at the priority of the
        // thread that asked for it (a thread working below the others writes below them too,
        // and one that someone waits for does not wait for a lowered worker).
        OnCallersThread,
    };

    // Opens (creating when missing) the file. nullptr with `error` set on failure.
    static std::unique_ptr<DbQueue> open(const QString& path, const QString& queueName,
                                         DbResult* error = nullptr, int busyTimeoutMs = 5000,
                                         Runs runs = Runs::OnItsThread);
    ~DbQueue();

    DbResult inDatabase(const Work& work, const Stopped& stopped = {});
    DbResult inTransaction(const TransactionWork& work, const Stopped& stopped = {});

    // Finishes queued work and closes the connection; later work answers SQLITE_MISUSE.
    void close();
    // Closes without waiting for the work under way: its statements are interrupted, its
    // transaction rolls back, and the connection closes as it ends (at once when no work runs).
    // Later work answers SQLITE_MISUSE.
    void end();
    // Once end() or close() was called (the work under way may still be unwinding).
    bool isEnding() const;
    bool isOpen() const;
    QString path() const;

private:
    DbQueue();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace corvanel
