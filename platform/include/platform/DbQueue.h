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

// One SQLite connection reached only through a serial queue of its own. Work runs
// synchronously on the queue; SQLiteCpp exceptions thrown by the work end it and surface
// as the result code. A call from the queue's own work runs inline.
class CORVANEL_PLATFORM_EXPORT DbQueue {
public:
    using Work = std::function<void(Database&)>;
    using TransactionWork = std::function<bool(Database&)>; // false rolls back

    // Opens (creating when missing) the file. nullptr with `error` set on failure.
    static std::unique_ptr<DbQueue> open(const QString& path, const QString& queueName,
                                         DbResult* error = nullptr, int busyTimeoutMs = 5000);
    ~DbQueue();

    DbResult inDatabase(const Work& work);
    DbResult inTransaction(const TransactionWork& work);

    // Finishes queued work and closes the connection; later work answers SQLITE_MISUSE.
    void close();
    bool isOpen() const;
    QString path() const;

private:
    DbQueue();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace corvanel
