#pragma once

#include "clnmessagedevezorur_export.h"

#include <platform/DbQueue.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

// The per-user message database: one SQLite file per user id and domain, made from the
// library's template, upgraded at every opening and repaired when corrupt.
//
// How the seven named queues are realised: one SQLite connection guarded by the one
// process-wide recursive store lock, reached through seven named accessors. A block runs
// synchronously on the caller's thread while that thread holds the store lock, so all
// message-database work is serial, a block may call into another store operation (the lock
// is taken again by the same thread, the same connection answers), and a batch of incoming
// messages can run in one transaction. The statements use the platform's corvanel::Database
// wrapper (SQLiteCpp with cached statements). Do not keep a cached statement across a nested
// store call that may run the same SQL.
//
// Closed state (before initDB and after a logout): every accessor answers nullptr, and a
// queue handed out earlier does no work: its block is not run and the result says
// SQLITE_MISUSE.
class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageDBQueue {
public:
    using Work = std::function<void(corvanel::Database&)>;
    using TransactionWork = std::function<bool(corvanel::Database&)>; // false rolls back

    ~CLNMessageDBQueue();

    // The accessor's name ("queue", "messageQueue", ...), for log lines.
    QString name() const;
    QString path() const;
    bool isOpen() const;

    // Takes the store lock, runs the block on this thread, releases the lock. SQLiteCpp
    // exceptions thrown by the block end it and come back as the result code.
    corvanel::DbResult inDatabase(const Work& work);
    // As inDatabase, inside a transaction (a savepoint when one is already open on this
    // connection, so a nested batch joins the outer one).
    corvanel::DbResult inTransaction(const TransactionWork& work);

    struct Connection; // the one connection, defined inside the store

private:
    friend class CLNMessageDBUtil;
    CLNMessageDBQueue(QString name, std::shared_ptr<Connection> connection);
    QString m_name;
    std::shared_ptr<Connection> m_connection;
};

using CLNMessageDBQueuePtr = std::shared_ptr<CLNMessageDBQueue>;

class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageDBUtil {
public:
    // Schema version in the file name: a new version starts a new file.
    static constexpr char kSchemaVersion[] = "1_0_7";

    // The store lock: one recursive lock for the whole process, held around every access to
    // the message database. The queues take it themselves; callers that run several blocks as
    // one step hold it around them.
    static std::recursive_mutex& storeLock();

    // <app data>/clnMessage_1_0_7_<user id>_<domain>.db; user id and domain made safe as
    // file-name parts (CLNMessageCacheMgr::safeName: an empty value becomes "_").
    static QString getDBPath();
    // The path set by the last initDB (kept after logout).
    static QString currentDBPath();

    // Opens the database of the session's user. True when the file was created or re-created
    // from the template during this call, false when an existing file was opened or opening
    // failed.
    static bool initDB();
    static bool isOpen();
    // The store open now: a new id at each opening (0 while closed) and its file. Read without
    // waiting behind the store lock, so the GUI thread may note which store a piece of work
    // belongs to; under the store lock it cannot change.
    struct Opening {
        quint64 id = 0;
        QString path;
    };
    static Opening opening();

    // The seven named queues; nullptr while the database is closed.
    static CLNMessageDBQueuePtr queue();
    static CLNMessageDBQueuePtr loadMessagesWithSecretQueue();
    static CLNMessageDBQueuePtr messageQueue();
    static CLNMessageDBQueuePtr groupQueue();
    static CLNMessageDBQueuePtr findAllQueue();
    static CLNMessageDBQueuePtr findAllGroupQueue();
    static CLNMessageDBQueuePtr findLastMessageQueue();

    // Logout that clears the user's data: the logout hooks, then closing (under the store
    // lock) and deleting the file with its -wal, -shm and -journal side files.
    static void onLogoutAndDeleteDatabase();
    // Logout that keeps the file.
    static void onLogout();

    // Folds the write-ahead log into the file, so a copy of the file alone (the debug report)
    // holds every committed row. False while closed or when SQLite refuses.
    static bool checkpoint();

    // Every row still sending (sending 1 or state 2) becomes failed (state 3, sending 0).
    // Runs at every initDB; the store service calls it after login as well.
    static bool markSendingMessagesFailed();

    // Services above the database (the conversation list, the chat service) plug into the
    // life cycle here instead of the database knowing them.
    struct Hooks {
        std::function<void()> afterOpen;     // end of initDB: rebuild the conversation list
        std::function<void()> beforeLogout;  // MCChatBiz onLogout
        std::function<void()> flushOnLogout; // onLogout only: write the conversation list back
        std::function<void()> clearCaches;   // drop the in-memory conversation list
    };
    static void setHooks(const Hooks& hooks);

    // The SQL script of the template (tables and indexes); empty when the resource is missing.
    static QString templateScript();

    // The compact JSON text of a stored form (column `raw`), byte for byte what
    // QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact) writes, without that
    // path's detour through CBOR values for the texts, integers, flags, lists and maps that
    // stored forms are made of.
    static QByteArray storedFormJson(const QVariantMap& map);

    // Inner steps, public for tests.
    static bool _copyRawDatabase2Path(const QString& path);
    static void _fixBadDatabase(const QString& path);
    // False when the file reported corruption (SQLITE_CORRUPT or SQLITE_NOTADB).
    static bool _updateOldDatabase();

    // The external applications whose conversation ids were once their display names.
    struct ExternalApp {
        const char* code;
        const char* nameEng;
        const char* nameChn;
    };
    static const QList<ExternalApp>& externalApps();
};
