#include "StoreLog.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNIncomingMessageRouter.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCUnsavedMessages.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Files.h>
#include <platform/Logger.h>
#include <platform/StandardPaths.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Copies the write-ahead log back into the database file on a thread and connection of its
// own, so the thread that commits (the link's read queue among others) never waits for the
// copy and its syncs. A copy runs after commits have left kCopyFromPages pages in the log; the
// writer restarts the log at its next transaction once everything in it has been copied.
class WalCopier {
public:
    static constexpr int kCopyFromPages = 1000; // SQLite's own automatic checkpoint
    // Should the copies fall this far behind, the committing thread copies itself, so the log
    // stays bounded whatever happens to this thread.
    static constexpr int kWriterCopiesFromPages = 8 * kCopyFromPages;

    explicit WalCopier(std::string path) : m_path(std::move(path)) {}
    ~WalCopier() { stop(); }

    WalCopier(const WalCopier&) = delete;
    WalCopier& operator=(const WalCopier&) = delete;

    // SQLite's hook after each commit in WAL mode, on the committing thread.
    static int committed(void* context, sqlite3* handle, const char*, int pages)
    {
        auto* copier = static_cast<WalCopier*>(context);
        if (pages >= kWriterCopiesFromPages) {
            sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (pages >= kCopyFromPages) {
            copier->request();
        }
        return SQLITE_OK;
    }

    // Waits for a copy under way; nothing is copied afterwards.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void request()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
            m_wanted = true;
            if (!m_thread.joinable()) {
                try {
                    m_thread = std::thread([this] { run(); });
                } catch (const std::system_error&) {
                    return; // no thread: the writer copies once the log is long
                }
            }
        }
        m_wake.notify_all();
    }

    void run()
    {
        std::unique_ptr<SQLite::Database> db;
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
            if (m_stopping) {
                break;
            }
            m_wanted = false;
            lock.unlock();
            try {
                if (!db) {
                    // Never creates the file: a file gone meanwhile is left gone.
                    db = std::make_unique<SQLite::Database>(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
                    // A first read opens the connection's view of the log.
                    db->execAndGet("SELECT count(*) FROM sqlite_master");
                }
                // PASSIVE: copies what no reader still needs and never waits for the writer.
                sqlite3_wal_checkpoint_v2(db->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            } catch (const SQLite::Exception&) {
                db.reset(); // tried again at the next request; the writer's bound still holds
            }
            lock.lock();
        }
        lock.unlock();
        db.reset();
    }

    const std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

struct CLNMessageDBQueue::Connection {
    QString path;
    // Touched only while the store lock is held.
    std::unique_ptr<SQLite::Database> db;
    std::unique_ptr<corvanel::Database> wrapper; // holds cached statements: goes before db
    std::unique_ptr<WalCopier> walCopier;         // stops before db closes
    int savepointDepth = 0;
    std::atomic<bool> open{false};

    ~Connection() { close(); }

    // Once the file is in WAL mode: the log is copied into the file off the committing thread.
    void copyLogInBackground()
    {
        walCopier = std::make_unique<WalCopier>(path.toStdString());
        sqlite3_wal_hook(db->getHandle(), &WalCopier::committed, walCopier.get());
    }

    void close()
    {
        if (walCopier) {
            if (db) {
                sqlite3_wal_hook(db->getHandle(), nullptr, nullptr);
            }
            // Its connection closes first, so closing db is the last close and folds the log
            // into the file as before.
            walCopier.reset();
        }
        wrapper.reset();
        db.reset();
        open.store(false);
    }
};

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Every use of the connection, its statements included, holds the store lock (or, while the
// file is upgraded, comes before the connection is published), so SQLite's own per-call mutex
// would only be taken and released again on every step and column.
int openFlags()
{
    return SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX;
}

std::recursive_mutex g_storeLock;

// The process-wide state, guarded by the store lock.
struct StoreState {
    QString dbPath;
    std::shared_ptr<CLNMessageDBQueue::Connection> connection;
    CLNMessageDBQueuePtr queue;
    CLNMessageDBQueuePtr findAllQueue;
    CLNMessageDBQueuePtr findAllGroupQueue;
    CLNMessageDBQueuePtr messageQueue;
    CLNMessageDBQueuePtr groupQueue;
    CLNMessageDBQueuePtr loadMessagesWithSecretQueue;
    CLNMessageDBQueuePtr findLastMessageQueue;
    CLNMessageDBUtil::Hooks hooks;
};

StoreState& state()
{
    static StoreState s;
    return s;
}

// The opening of the store, beside the store lock (changed only under it, read without it).
std::mutex g_openingLock;
CLNMessageDBUtil::Opening g_opening;
quint64 g_lastOpeningId = 0;

void setOpening(const QString& path)
{
    std::lock_guard lock(g_openingLock);
    g_opening = path.isEmpty() ? CLNMessageDBUtil::Opening {} : CLNMessageDBUtil::Opening { ++g_lastOpeningId, path };
}

corvanel::DbResult closedResult()
{
    corvanel::DbResult result;
    result.code = SQLITE_MISUSE;
    result.message = QStringLiteral("message database is closed");
    return result;
}

template <typename Fn>
corvanel::DbResult guarded(Fn&& fn)
{
    corvanel::DbResult result;
    try {
        fn(result);
    } catch (const SQLite::Exception& e) {
        result.code = e.getErrorCode() != SQLITE_OK ? e.getErrorCode() : SQLITE_ERROR;
        result.message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        result.code = SQLITE_ERROR;
        result.message = QString::fromUtf8(e.what());
    }
    return result;
}

std::shared_ptr<CLNMessageDBQueue::Connection> openConnection(const QString& path, QString* error)
{
    auto connection = std::make_shared<CLNMessageDBQueue::Connection>();
    connection->path = path;
    try {
        connection->db = std::make_unique<SQLite::Database>(path.toStdString(), openFlags(), 5000);
        connection->wrapper = std::make_unique<corvanel::Database>(*connection->db);
        connection->open.store(true);
        QFile::setPermissions(path, kOwnerOnly);
    } catch (const SQLite::Exception& e) {
        *error = QString::fromUtf8(e.what());
        return nullptr;
    }
    return connection;
}

bool isCorruptionCode(int code)
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

QStringList sideFiles(const QString& path)
{
    return {path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal")};
}

// The connection whose upgrade is running inside initDB (not yet published); initDB runs one
// at a time under g_initLock.
std::mutex g_initLock;
std::shared_ptr<CLNMessageDBQueue::Connection> g_upgrading;

} // namespace

// ---- CLNMessageDBQueue ----------------------------------------------------------------------

CLNMessageDBQueue::CLNMessageDBQueue(QString name, std::shared_ptr<Connection> connection)
    : m_name(std::move(name))
    , m_connection(std::move(connection))
{
}

CLNMessageDBQueue::~CLNMessageDBQueue() = default;

QString CLNMessageDBQueue::name() const
{
    return m_name;
}

QString CLNMessageDBQueue::path() const
{
    return m_connection ? m_connection->path : QString();
}

bool CLNMessageDBQueue::isOpen() const
{
    return m_connection && m_connection->open.load();
}

corvanel::DbResult CLNMessageDBQueue::inDatabase(const Work& work)
{
    std::lock_guard lock(g_storeLock);
    if (!m_connection || !m_connection->wrapper) {
        return closedResult();
    }
    corvanel::Database& db = *m_connection->wrapper;
    return guarded([&](corvanel::DbResult&) { work(db); });
}

corvanel::DbResult CLNMessageDBQueue::inTransaction(const TransactionWork& work)
{
    std::lock_guard lock(g_storeLock);
    if (!m_connection || !m_connection->wrapper) {
        return closedResult();
    }
    Connection& connection = *m_connection;
    corvanel::Database& db = *connection.wrapper;
    sqlite3* handle = connection.db->getHandle();
    return guarded([&](corvanel::DbResult& result) {
        const bool outer = sqlite3_get_autocommit(handle) != 0;
        const std::string savepoint = "cln_store_" + std::to_string(connection.savepointDepth + 1);
        // IMMEDIATE takes the write lock up front, so a busy file waits at BEGIN instead of
        // failing half-way through the batch.
        db.exec(outer ? "BEGIN IMMEDIATE" : "SAVEPOINT " + savepoint);
        ++connection.savepointDepth;
        bool keep = false;
        try {
            keep = work(db);
        } catch (...) {
            --connection.savepointDepth;
            try {
                if (outer) {
                    if (sqlite3_get_autocommit(handle) == 0) {
                        db.exec("ROLLBACK");
                    }
                } else {
                    db.exec("ROLLBACK TO " + savepoint);
                    db.exec("RELEASE " + savepoint);
                }
            } catch (const SQLite::Exception&) {
                // SQLite may have rolled back already; the first error is what counts.
            }
            throw;
        }
        --connection.savepointDepth;
        if (keep) {
            db.exec(outer ? "COMMIT" : "RELEASE " + savepoint);
            result.committed = true;
            return;
        }
        if (outer) {
            db.exec("ROLLBACK");
        } else {
            db.exec("ROLLBACK TO " + savepoint);
            db.exec("RELEASE " + savepoint);
        }
    });
}

// ---- CLNMessageDBUtil ------------------------------------------------------------------------

std::recursive_mutex& CLNMessageDBUtil::storeLock()
{
    return g_storeLock;
}

QString CLNMessageDBUtil::getDBPath()
{
    const QString fileName = QStringLiteral("clnMessage_%1_%2_%3.db")
                                 .arg(QLatin1String(kSchemaVersion),
                                     CLNMessageCacheMgr::safeName(CLNCommonConfig::currentUserId()),
                                     CLNMessageCacheMgr::safeName(CLNCommonConfig::currentUserDomain()));
    return corvanel::StandardPaths::appData() + QLatin1Char('/') + fileName;
}

QString CLNMessageDBUtil::currentDBPath()
{
    std::lock_guard lock(g_storeLock);
    return state().dbPath;
}

QString CLNMessageDBUtil::templateScript()
{
    QFile file(QStringLiteral(":/CLNMessage/clnMessage.sql"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

bool CLNMessageDBUtil::_copyRawDatabase2Path(const QString& path)
{
    // Whatever was there goes, side files included: a stale -wal or -journal next to a new
    // file would be replayed into it.
    corvanel::files::removeFile(path);
    for (const QString& side : sideFiles(path)) {
        corvanel::files::removeFile(side);
    }

    // The template is built beside the target and moved into place, so a failure never
    // leaves a half-made file under the real name.
    const QString temporary = path + QStringLiteral(".creating");
    corvanel::files::removeFile(temporary);
    QString error;
    const QString script = templateScript();
    if (script.trimmed().isEmpty()) {
        error = QStringLiteral("template resource missing");
    } else {
        try {
            SQLite::Database db(temporary.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            QFile::setPermissions(temporary, kOwnerOnly);
            SQLite::Transaction transaction(db);
            db.exec(script.toStdString()); // the whole script: SQLite runs its statements in turn
            transaction.commit();
        } catch (const SQLite::Exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (error.isEmpty() && !QFile::rename(temporary, path)) {
        error = QStringLiteral("cannot move %1 into place").arg(temporary);
    }
    if (!error.isEmpty()) {
        corvanel::files::removeFile(temporary);
        corvanel::logError(QStringLiteral("消息框架: 严重问题：无法复制数据库 %1").arg(error));
        return false;
    }
    QFile::setPermissions(path, kOwnerOnly);
    messaging::diagnostic(QStringLiteral("消息框架: 复制数据库成功！"));
    return true;
}

void CLNMessageDBUtil::_fixBadDatabase(const QString& path)
{
    corvanel::logError(QStringLiteral("消息框架: 原消息数据库被损坏，需要重新创建"));
    _copyRawDatabase2Path(path);
}

const QList<CLNMessageDBUtil::ExternalApp>& CLNMessageDBUtil::externalApps()
{
    static const QList<ExternalApp> apps = {
        {"OAS", "Office Automation", "协同办公"},
        {"HRM", "Human Resources", "人力资源"},
        {"CRM", "Customer Relations", "客户关系"},
        {"ERP", "Resource Planning", "资源计划"},
        {"FIN", "Finance", "财务报销"},
        {"ATT", "Attendance", "考勤打卡"},
        {"MTG", "Meetings", "会议管理"},
        {"DOC", "Documents", "公文流转"},
        {"B10001", "IT Service Desk", "IT服务台"},
        {"B10002", "Visitor Registration", "访客登记"},
        {"B10003", "Car Booking", "用车申请"},
        {"B10004", "Canteen", "员工餐厅"},
    };
    return apps;
}

namespace {

// One upgrade statement: its outcome goes to the debug output only; answers the connection's
// error code (SQLITE_OK on success).
int upgradeStep(corvanel::Database& db, const std::string& sql, const QString& debugText)
{
    int code = SQLITE_OK;
    try {
        db.exec(sql);
    } catch (const SQLite::Exception& e) {
        code = e.getErrorCode() != SQLITE_OK ? e.getErrorCode() : SQLITE_ERROR;
    }
    messaging::diagnostic(debugText.arg(code == SQLITE_OK ? 1 : 0));
    return code;
}

bool runBound(corvanel::Database& db, const char* sql, const QStringList& values)
{
    try {
        SQLite::Statement statement(db.raw(), sql);
        for (int i = 0; i < values.size(); ++i) {
            statement.bind(i + 1, values.at(i).toStdString());
        }
        statement.exec();
        return true;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

} // namespace

bool CLNMessageDBUtil::_updateOldDatabase()
{
    const std::shared_ptr<CLNMessageDBQueue::Connection> connection = g_upgrading;
    if (!connection || !connection->wrapper) {
        return true;
    }
    corvanel::Database& db = *connection->wrapper;
    const int first = upgradeStep(db, "ALTER TABLE message ADD COLUMN secret BOOLEAN",
        QStringLiteral("消息框架数据库升级 --> 1. message表添加secret字段 %1"));
    // A damaged file shows itself on the first statement; SQLite says "malformed" (11) or, for
    // a file that is no database at all, "not a database" (26).
    if (isCorruptionCode(first)) {
        return false;
    }
    upgradeStep(db, "UPDATE message SET secret = 0 WHERE secret IS NULL",
        QStringLiteral("消息框架数据库升级 --> 2. message表将值为NULL的secret字段设置为0 %1"));
    upgradeStep(db, "ALTER TABLE message ADD COLUMN snapReadTime TIMESTAMP",
        QStringLiteral("消息框架数据库升级 --> 3. message表添加snapReadTime字段 %1"));
    upgradeStep(db, "ALTER TABLE favor ADD COLUMN senderName VARCHAR(100)",
        QStringLiteral("消息框架数据库升级 --> 4. favor表添加senderName字段 %1"));
    upgradeStep(db, "ALTER TABLE message ADD COLUMN soundPlayed BOOLEAN",
        QStringLiteral("消息框架数据库升级 --> 5. message表添加soundPlayed字段 %1"));
    upgradeStep(db, "UPDATE message SET soundPlayed = 1 WHERE soundPlayed IS NULL",
        QStringLiteral("消息框架数据库升级 --> 6. message表将值为NULL的soundPlayed字段设置为1 %1"));
    upgradeStep(db, "DROP TABLE IF EXISTS \"mina\"", QStringLiteral("消息框架数据库升级 --> 7. 删除mina日志表 %1"));

    // Conversation ids of external applications that once held a display name get the code.
    static const char kConversationSql[]
        = "UPDATE conversation SET cid = ? WHERE ctype = 2000 AND (cid = ? OR cid = ?)";
    static const char kMessageSql[]
        = "UPDATE message SET `from` = ?, cid = ? WHERE chatType = 2000 AND (cid = ? OR cid = ?)";
    qsizetype index = 0;
    for (const ExternalApp& app : externalApps()) {
        const QString code = QString::fromUtf8(app.code);
        const QString newId = QStringLiteral("3rdApp_") + code;
        const QString oldEng = QStringLiteral("3rdApp_") + QString::fromUtf8(app.nameEng);
        const QString oldChn = QStringLiteral("3rdApp_") + QString::fromUtf8(app.nameChn);
        const bool conversationDone = runBound(db, kConversationSql, {newId, oldEng, oldChn});
        messaging::diagnostic(QStringLiteral("消息框架数据库升级 --> 8.%1 修复conversation数据表中错误 %2 %3")
                                  .arg(index)
                                  .arg(QString::fromUtf8(kConversationSql))
                                  .arg(conversationDone ? 1 : 0));
        const bool messageDone = runBound(db, kMessageSql, {code, newId, oldEng, oldChn});
        messaging::diagnostic(QStringLiteral("消息框架数据库升级 --> 9.%1 修复message数据表中错误 %2 %3")
                                  .arg(index)
                                  .arg(QString::fromUtf8(kMessageSql))
                                  .arg(messageDone ? 1 : 0));
        ++index;
    }
    // The conversation list finds each conversation's newest non-secret row through this index.
    upgradeStep(db,
        "CREATE INDEX IF NOT EXISTS idx_message_cid_secret_time ON message(cid, secret, serverTimestamp, msgId)",
        QStringLiteral("消息框架数据库升级 --> 10. message表添加会话最新消息索引 %1"));
    // ...and counts each conversation's burn-after-reading messages to the user through this one.
    upgradeStep(db, "CREATE INDEX IF NOT EXISTS idx_message_secret_to ON message(secret, `to`, cid)",
        QStringLiteral("消息框架数据库升级 --> 11. message表添加悄悄话计数索引 %1"));
    // Favourites are stored once each: older files may hold copies from repeated loads.
    upgradeStep(db,
        "DELETE FROM favor WHERE msgId IS NOT NULL AND rowid NOT IN "
        "(SELECT MIN(rowid) FROM favor WHERE msgId IS NOT NULL GROUP BY msgId)",
        QStringLiteral("消息框架数据库升级 --> 12. favor表删除重复收藏 %1"));
    upgradeStep(db, "CREATE UNIQUE INDEX IF NOT EXISTS idx_favor_msgId_unique ON favor(msgId)",
        QStringLiteral("消息框架数据库升级 --> 13. favor表添加msgId唯一索引 %1"));
    // Marking a conversation read touches its unread rows only, found through this index...
    upgradeStep(db, "CREATE INDEX IF NOT EXISTS idx_message_unread ON message(cid, secret) WHERE localRead IS NOT 1",
        QStringLiteral("消息框架数据库升级 --> 14. message表添加未读消息索引 %1"));
    // ...and finds the conversation's newest server id (local rows carry longer UUIDs) here.
    upgradeStep(db,
        "CREATE INDEX IF NOT EXISTS idx_message_cid_server_id ON message(cid, CAST(msgId AS INTEGER)) "
        "WHERE length(msgId) < 10",
        QStringLiteral("消息框架数据库升级 --> 15. message表添加服务器消息号索引 %1"));
    // The owner alone may dismiss a group; kept with it so the settings know before the server
    // answers. Rows of older files stay without one until the group is saved again.
    upgradeStep(db, "ALTER TABLE chatgroup ADD COLUMN ownerId TEXT",
        QStringLiteral("消息框架数据库升级 --> 16. chatgroup表添加ownerId字段 %1"));
    return true;
}

bool CLNMessageDBUtil::initDB()
{
    std::lock_guard initLock(g_initLock);
    bool created = true;
    try {
        const QString path = getDBPath();
        {
            std::lock_guard lock(g_storeLock);
            state().dbPath = path;
        }
        messaging::diagnostic(QStringLiteral("消息框架: clnMessage.db路径 =  %1").arg(path));

        if (CLNMessageCacheMgr::fileExist(path)) {
            created = false;
            messaging::diagnostic(QStringLiteral("消息框架: 原消息数据库存在，不进行复制"));
        } else {
            _copyRawDatabase2Path(path);
        }

        QString error;
        g_upgrading = openConnection(path, &error);
        if (!g_upgrading) {
            corvanel::logError(QStringLiteral("消息框架: 打开消息数据库失败 %1").arg(error));
        } else {
            messaging::diagnostic(QStringLiteral("消息框架: __msgGlobalDBQueue.openFlags = %1")
                                      .arg(openFlags()));
        }
        if (g_upgrading && !_updateOldDatabase()) {
            g_upgrading->close();
            g_upgrading.reset();
            _fixBadDatabase(path);
            created = true;
            g_upgrading = openConnection(path, &error);
            if (g_upgrading && !_updateOldDatabase()) {
                messaging::diagnostic(QStringLiteral("尝试修复数据库失败！"));
            }
        }
        std::shared_ptr<CLNMessageDBQueue::Connection> connection = std::exchange(g_upgrading, nullptr);
        if (connection) {
            // Write-ahead logging: readers do not wait for a writer and a commit costs no sync
            // of the whole file. Left as it is when the file refuses (it then keeps its journal).
            try {
                const std::string mode = connection->db->execAndGet("PRAGMA journal_mode=WAL").getString();
                connection->db->exec("PRAGMA synchronous=NORMAL");
                if (mode == "wal") {
                    connection->copyLogInBackground();
                }
            } catch (const SQLite::Exception& e) {
                messaging::diagnostic(QStringLiteral("消息框架: 无法切换日志模式 %1").arg(QString::fromUtf8(e.what())));
            }
        }

        {
            std::lock_guard lock(g_storeLock);
            StoreState& s = state();
            if (s.connection && s.connection != connection) {
                s.connection->close();
            }
            s.connection = connection;
            auto make = [&connection](const char* name) {
                return connection ? CLNMessageDBQueuePtr(new CLNMessageDBQueue(QString::fromLatin1(name), connection))
                                  : CLNMessageDBQueuePtr();
            };
            s.queue = make("queue");
            s.findAllQueue = make("findAllQueue");
            s.messageQueue = make("messageQueue");
            s.groupQueue = make("groupQueue");
            s.findAllGroupQueue = make("findAllGroupQueue");
            s.findLastMessageQueue = make("findLastMessageQueue");
            s.loadMessagesWithSecretQueue = make("loadMessagesWithSecretQueue");
            setOpening(connection ? path : QString());
        }

        markSendingMessagesFailed();
        MCUnsavedMessages::open(path);
        Hooks hooks;
        {
            std::lock_guard lock(g_storeLock);
            hooks = state().hooks;
        }
        if (hooks.afterOpen) {
            hooks.afterOpen();
        }
        return created;
    } catch (const std::exception& e) {
        g_upgrading.reset();
        corvanel::logError(QStringLiteral("CLNMEssageDBUtil:initDB 异常 = %1")
                               .arg(messaging::exceptionExcerpt(QString::fromUtf8(e.what()))));
        return false;
    }
}

bool CLNMessageDBUtil::isOpen()
{
    std::lock_guard lock(g_storeLock);
    return state().connection && state().connection->open.load();
}

CLNMessageDBUtil::Opening CLNMessageDBUtil::opening()
{
    std::lock_guard lock(g_openingLock);
    return g_opening;
}

CLNMessageDBQueuePtr CLNMessageDBUtil::queue()
{
    std::lock_guard lock(g_storeLock);
    return state().queue;
}

CLNMessageDBQueuePtr CLNMessageDBUtil::loadMessagesWithSecretQueue()
{
    std::lock_guard lock(g_storeLock);
    return state().loadMessagesWithSecretQueue;
}

CLNMessageDBQueuePtr CLNMessageDBUtil::messageQueue()
{
    std::lock_guard lock(g_storeLock);
    return state().messageQueue;
}

CLNMessageDBQueuePtr CLNMessageDBUtil::groupQueue()
{
    std::lock_guard lock(g_storeLock);
    return state().groupQueue;
}

CLNMessageDBQueuePtr CLNMessageDBUtil::findAllQueue()
{
    std::lock_guard lock(g_storeLock);
    return state().findAllQueue;
}

CLNMessageDBQueuePtr CLNMessageDBUtil::findAllGroupQueue()
{
    std::lock_guard lock(g_storeLock);
    return state().findAllGroupQueue;
}

CLNMessageDBQueuePtr CLNMessageDBUtil::findLastMessageQueue()
{
    std::lock_guard lock(g_storeLock);
    return state().findLastMessageQueue;
}

namespace {

// Waits for the block that holds the store lock, then closes the one connection and forgets
// the seven accessors.
void closeQueues()
{
    std::lock_guard lock(g_storeLock);
    StoreState& s = state();
    s.queue.reset();
    s.findAllQueue.reset();
    s.findAllGroupQueue.reset();
    s.messageQueue.reset();
    s.groupQueue.reset();
    s.loadMessagesWithSecretQueue.reset();
    s.findLastMessageQueue.reset();
    if (s.connection) {
        s.connection->close();
        s.connection.reset();
    }
    setOpening({});
}

CLNMessageDBUtil::Hooks currentHooks()
{
    std::lock_guard lock(g_storeLock);
    return state().hooks;
}

} // namespace

void CLNMessageDBUtil::onLogoutAndDeleteDatabase()
{
    const Hooks hooks = currentHooks();
    if (hooks.beforeLogout) {
        hooks.beforeLogout();
    }
    if (hooks.clearCaches) {
        hooks.clearCaches();
    }
    // The unread count of a user whose data is gone must not reach the next login's frames.
    MCMessageConfig::setApplicationBadge(0);
    // What the link reported about other users belongs to this login.
    CLNMessageHelper::clearNumTypes();
    closeQueues();
    const QString path = currentDBPath();
    if (path.isEmpty()) {
        return;
    }
    CLNMessageCacheMgr::deleteFile(path);
    for (const QString& side : sideFiles(path)) {
        CLNMessageCacheMgr::deleteFile(side);
    }
    // The record of messages never stored goes with the messages.
    MCUnsavedMessages::open({});
    CLNMessageCacheMgr::deleteFile(MCUnsavedMessages::pathFor(path));
    messaging::diagnostic(QStringLiteral("删除消息数据库 %1").arg(path));
}

void CLNMessageDBUtil::onLogout()
{
    const Hooks hooks = currentHooks();
    if (hooks.beforeLogout) {
        hooks.beforeLogout();
    }
    if (hooks.flushOnLogout) {
        hooks.flushOnLogout();
    }
    if (hooks.clearCaches) {
        hooks.clearCaches();
    }
    MCMessageConfig::setApplicationBadge(0);
    // What the link reported about other users belongs to this login.
    CLNMessageHelper::clearNumTypes();
    closeQueues();
}

bool CLNMessageDBUtil::checkpoint()
{
    const CLNMessageDBQueuePtr q = queue();
    if (!q) {
        return false;
    }
    return q->inDatabase([](corvanel::Database& db) { db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); }).ok();
}

bool CLNMessageDBUtil::markSendingMessagesFailed()
{
    const CLNMessageDBQueuePtr q = queue();
    if (!q) {
        return false;
    }
    const corvanel::DbResult result = q->inDatabase([](corvanel::Database& db) {
        SQLite::Statement& statement
            = db.cached("UPDATE message SET msgStatus = ?, sending = 0 WHERE sending = 1 OR msgStatus = ?");
        statement.bind(1, 3);
        statement.bind(2, 2);
        statement.exec();
    });
    if (result.ok()) {
        messaging::diagnostic(QStringLiteral("消息框架: 将所有发送中的消息修改为发送失败 成功！"));
    } else {
        messaging::diagnostic(QStringLiteral("消息框架: 将所有发送中的消息修改为发送失败 失败 %1").arg(result.message));
    }
    return result.ok();
}

void CLNMessageDBUtil::setHooks(const Hooks& hooks)
{
    std::lock_guard lock(g_storeLock);
    state().hooks = hooks;
}

// ---- stored forms -------------------------------------------------------------------------

namespace {

char hexDigit(unsigned value)
{
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendEscaped(QByteArray& out, QStringView text)
{
    out.append('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out.append(static_cast<char>(u));
                continue;
            }
            out.append('\\');
            switch (u) {
            case '"':
                out.append('"');
                break;
            case '\\':
                out.append('\\');
                break;
            case '\b':
                out.append('b');
                break;
            case '\f':
                out.append('f');
                break;
            case '\n':
                out.append('n');
                break;
            case '\r':
                out.append('r');
                break;
            case '\t':
                out.append('t');
                break;
            default:
                out.append("u00");
                out.append(hexDigit(u >> 4));
                out.append(hexDigit(u & 0xf));
            }
        } else if (u < 0x800) {
            out.append(static_cast<char>(0xc0 | (u >> 6)));
            out.append(static_cast<char>(0x80 | (u & 0x3f)));
        } else if (!QChar::isSurrogate(u)) {
            out.append(static_cast<char>(0xe0 | (u >> 12)));
            out.append(static_cast<char>(0x80 | ((u >> 6) & 0x3f)));
            out.append(static_cast<char>(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t c = QChar::surrogateToUcs4(u, text[++i].unicode());
            out.append(static_cast<char>(0xf0 | (c >> 18)));
            out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.append(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            // A lone surrogate cannot be UTF-8: it is written as an escape, as Qt does.
            out.append("\\u");
            out.append(hexDigit((u >> 12) & 0xf));
            out.append(hexDigit((u >> 8) & 0xf));
            out.append(hexDigit((u >> 4) & 0xf));
            out.append(hexDigit(u & 0xf));
        }
    }
    out.append('"');
}

void appendJson(QByteArray& out, const QVariant& value);

void appendObject(QByteArray& out, const QVariantMap& map)
{
    out.append('{');
    bool first = true;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!first) {
            out.append(',');
        }
        first = false;
        appendEscaped(out, it.key());
        out.append(':');
        appendJson(out, it.value());
    }
    out.append('}');
}

void appendJson(QByteArray& out, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        appendEscaped(out, *static_cast<const QString*>(value.constData()));
        return;
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out.append(QByteArray::number(value.toLongLong()));
        return;
    case QMetaType::QVariantMap:
        appendObject(out, *static_cast<const QVariantMap*>(value.constData()));
        return;
    case QMetaType::QVariantList: {
        out.append('[');
        bool first = true;
        for (const QVariant& item : *static_cast<const QVariantList*>(value.constData())) {
            if (!first) {
                out.append(',');
            }
            first = false;
            appendJson(out, item);
        }
        out.append(']');
        return;
    }
    default: {
        // Anything else (reals, nulls, unsigned and other types) as Qt writes it: the value
        // alone, cut out of a one-key object.
        const QByteArray object
            = QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("v"), value}}).toJson(QJsonDocument::Compact);
        constexpr qsizetype kPrefix = 5; // {"v":
        out.append(object.mid(kPrefix, object.size() - kPrefix - 1));
    }
    }
}

} // namespace

QByteArray CLNMessageDBUtil::storedFormJson(const QVariantMap& map)
{
    QByteArray out;
    out.reserve(512);
    appendObject(out, map);
    return out;
}
