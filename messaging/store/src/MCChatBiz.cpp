#include "ConversationSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCUnsavedMessages.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <CLNMessage/MCNotifications.h>

using messaging::store::columnText;
using messaging::store::localized;
using messaging::store::messageSummary;
using messaging::store::secondsOf;
using messaging::store::runBound;
using messaging::store::utf8;

namespace {

std::mutex g_stateMutex;
QString g_currentConversationId;
MCChatBiz::FrameSink g_frameSink;

constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kRetryMs = 500;

// Result codes of a store that cannot write: no room (SQLITE_FULL) or a failed disk write
// (SQLITE_IOERR, which a full disk may give as well). Extended codes carry them in the low byte.
// The wait of storeIncomingMsgs: one at a time (the link's read queue), ended early by
// stopHoldingIncoming, which holds until the next store opens.
struct IncomingHold {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> holding{false};
};

IncomingHold& incomingHold()
{
    static IncomingHold* hold = new IncomingHold;
    return *hold;
}

bool isWriteFailure(int code)
{
    const int primary = code & 0xff;
    return primary == 13 || primary == 10;
}

QByteArray storedForm(const MCMessagePtr& message)
{
    return CLNMessageDBUtil::storedFormJson(message->rawFromMessage4Saving());
}

void bindBlob(SQLite::Statement& statement, int index, const QByteArray& bytes)
{
    statement.bind(index, bytes.constData(), static_cast<int>(bytes.size()));
}

struct StoredOutcome {
    bool stored = false;
    bool duplicate = false;
    int errorCode = 0;
};

// What the row of one server message needs that depends on the message alone.
struct PreparedRow {
    std::atomic<bool> ready{false};
    bool failed = false; // making the stored form threw
    QString conversationId;
    QString markId; // as it was before the stored form was made
    QByteArray raw;
    std::string id, from, to, cid, session, search;
    double time = 0;
};

// Makes the row of one message; the message's time becomes the same instant in UTC, so every
// later use of it skips the time-zone lookups that a local time costs on each conversion.
void prepareRow(PreparedRow& row, const MCMessagePtr& message)
{
    try {
        message->setServerTime(message->serverTime().toUTC());
        row.conversationId = message->conversationIdFromMessage();
        row.markId = message->markId();
        row.id = utf8(message->msgIdString());
        row.from = utf8(message->from());
        row.to = utf8(message->to());
        row.cid = utf8(row.conversationId);
        row.session = utf8(message->sessionId());
        row.search = utf8(message->body() ? message->body()->description() : QString());
        row.time = secondsOf(message->serverTime());
        row.raw = storedForm(message);
    } catch (const std::exception& e) {
        row.failed = true;
        corvanel::logError(QStringLiteral("[MINA_CHAT]: 消息存储准备失败 markId:[%1] %2")
                               .arg(message->msgIdString(), messaging::exceptionExcerpt(QString::fromUtf8(e.what()))));
    }
}

// Moves local message times to UTC with one time-zone conversion per local minute and
// daylight-saving state. Each conversion of a local time goes through the C library's
// time-zone state (microseconds, behind one process-wide lock); zone offsets change on whole
// minutes, so the instants of one such minute share one offset.
class UtcConverter {
public:
    QDateTime operator()(const QDateTime& time)
    {
        if (!time.isValid() || time.timeSpec() != Qt::LocalTime) {
            return time.toUTC();
        }
        const qint64 local = QDateTime(time.date(), time.time(), Qt::UTC).toMSecsSinceEpoch();
        const qint64 minute = local >= 0 ? local / 60000 : (local - 59999) / 60000;
        const qint64 key = minute * 2 + (time.isDaylightTime() ? 1 : 0);
        auto found = m_offsets.constFind(key);
        if (found == m_offsets.constEnd()) {
            found = m_offsets.insert(key, local - time.toMSecsSinceEpoch());
        }
        return QDateTime::fromMSecsSinceEpoch(local - *found, Qt::UTC);
    }

private:
    QHash<qint64, qint64> m_offsets; // ms to subtract from the local reading, by minute and state
};

// Works out the rows of a batch ahead of the store. Everything a row needs besides the
// database depends on its message alone, so for a large batch helper threads make the rows
// in list order while the store thread writes those that are ready; a small batch makes each
// row when the store thread reaches it. Each message is touched by one thread only: a message
// listed twice is prepared once. Making a row takes no store lock (the store thread holds it
// while it waits for rows).
class RowPipeline {
public:
    explicit RowPipeline(const QList<MCMessagePtr>& messages)
        : m_messages(messages)
        , m_rows(static_cast<size_t>(messages.size()))
        , m_alias(static_cast<size_t>(messages.size()), -1)
    {
        QHash<const MCMessage*, qsizetype> first;
        first.reserve(messages.size());
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const MCMessage* message = messages.at(i).get();
            if (!message) {
                m_alias[static_cast<size_t>(i)] = i; // skipped by the store
                continue;
            }
            const auto seen = first.constFind(message);
            if (seen != first.constEnd()) {
                m_alias[static_cast<size_t>(i)] = *seen;
            } else {
                first.insert(message, i);
            }
        }
        if (messages.size() >= kParallelFrom) {
            // Times move to UTC on this thread first: a local time's conversion takes the C
            // library's time-zone lock, which the helper threads would only queue on.
            UtcConverter toUtc;
            for (qsizetype i = 0; i < messages.size(); ++i) {
                if (m_alias[static_cast<size_t>(i)] < 0) {
                    const MCMessagePtr& message = messages.at(i);
                    message->setServerTime(toUtc(message->serverTime()));
                }
            }
            const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
            const unsigned helpers = std::min(kMaxHelpers, cores - 1);
            for (unsigned h = 0; h < helpers; ++h) {
                try {
                    m_helpers.emplace_back([this] {
                        while (claimAndPrepare()) {
                        }
                    });
                } catch (const std::system_error&) {
                    break; // fewer helpers: the store thread makes the rest itself
                }
            }
        }
    }

    ~RowPipeline()
    {
        m_next.store(m_messages.size());
        for (std::thread& helper : m_helpers) {
            helper.join();
        }
    }

    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // The row of message i, made by this thread when no helper has it yet.
    PreparedRow& row(qsizetype i)
    {
        const qsizetype alias = m_alias[static_cast<size_t>(i)];
        PreparedRow& wanted = m_rows[static_cast<size_t>(alias >= 0 && alias < i ? alias : i)];
        while (!wanted.ready.load(std::memory_order_acquire)) {
            if (!claimAndPrepare()) {
                wanted.ready.wait(false, std::memory_order_acquire);
            }
        }
        return wanted;
    }

private:
    static constexpr qsizetype kParallelFrom = 64;
    static constexpr unsigned kMaxHelpers = 3;

    // Prepares the next unclaimed row; false when every row is claimed.
    bool claimAndPrepare()
    {
        const qsizetype i = m_next.fetch_add(1);
        if (i >= m_messages.size()) {
            return false;
        }
        PreparedRow& row = m_rows[static_cast<size_t>(i)];
        const qsizetype alias = m_alias[static_cast<size_t>(i)];
        if (alias < 0) {
            prepareRow(row, m_messages.at(i));
        }
        row.ready.store(true, std::memory_order_release);
        row.ready.notify_all();
        return true;
    }

    const QList<MCMessagePtr>& m_messages;
    std::vector<PreparedRow> m_rows;
    std::vector<qsizetype> m_alias; // earlier index of the same message object, else -1
    std::atomic<qsizetype> m_next{0};
    std::vector<std::thread> m_helpers;
};

// For a large batch, the connection keeps the pages it changes in memory until the commit
// instead of writing them out (and again when they change once more) as the default cache
// fills; the cache is put back afterwards.
class LargerPageCache {
public:
    LargerPageCache(CLNMessageDBQueue& queue, qsizetype messages)
        : m_queue(queue)
    {
        constexpr qsizetype kFrom = 1000;
        constexpr qsizetype kKiBPerMessage = 4;
        constexpr qsizetype kMaxKiB = 64 * 1024;
        if (messages < kFrom) {
            return;
        }
        const qsizetype wanted = std::min(kMaxKiB, messages * kKiBPerMessage);
        m_queue.inDatabase([&](corvanel::Database& db) {
            SQLite::Statement current(db.raw(), "PRAGMA cache_size");
            if (!current.executeStep()) {
                return;
            }
            const qint64 size = current.getColumn(0).getInt64();
            // Negative sizes are KiB, positive ones pages.
            const qint64 kib
                = size < 0 ? -size : size * db.raw().execAndGet("PRAGMA page_size").getInt64() / 1024;
            if (kib < wanted) {
                m_previous = size;
                db.exec("PRAGMA cache_size = -" + std::to_string(wanted));
            }
        });
    }

    ~LargerPageCache()
    {
        if (m_previous) {
            m_queue.inDatabase(
                [this](corvanel::Database& db) { db.exec("PRAGMA cache_size = " + std::to_string(*m_previous)); });
        }
    }

    LargerPageCache(const LargerPageCache&) = delete;
    LargerPageCache& operator=(const LargerPageCache&) = delete;

private:
    CLNMessageDBQueue& m_queue;
    std::optional<qint64> m_previous;
};

// The statements of one batch of server messages, prepared once for the whole batch.
struct ServerRowStatements {
    explicit ServerRowStatements(corvanel::Database& db)
        : count(db.cached("SELECT COUNT(1) FROM message WHERE msgId = ?"))
        , secretOf(db.cached("SELECT secret FROM message WHERE msgId = ?"))
        , remove(db.cached("DELETE FROM message WHERE msgId = ?"))
        , insert(db.cached(
              "INSERT INTO message(msgId, direction, `from`, `to`, serverTimestamp, chatType, msgStatus, localRead, "
              "remoteUnread, deliver, raw, cid, mimeType, sessionId, searchContent, secret) "
              "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))
    {
    }
    SQLite::Statement& count;
    SQLite::Statement& secretOf;
    SQLite::Statement& remove;
    SQLite::Statement& insert;
};

// One server message inside the batch's transaction. The server's row goes in first and the
// row stored while sending (under the mark id) is removed only once it is in, so a failed
// insert leaves the user's message where it was. A row whose id equals the mark id is a
// duplicate and never gets this far, so the order changes nothing else. Rows stored while
// sending are the user's own, so only the user's own messages look for one.
StoredOutcome storeServerMessage(ServerRowStatements& statements, const MCMessagePtr& message,
    const PreparedRow& row, const QString& currentConversation, const QString& me, bool debug)
{
    StoredOutcome outcome;
    {
        SQLite::Statement& count = statements.count;
        count.bindNoCopy(1, row.id);
        const bool stored = count.executeStep() && count.getColumn(0).getInt64() > 0;
        count.reset();
        if (stored) {
            corvanel::logInfo(QStringLiteral("[MINA_CHAT]: 收到消息markId:[%1]，数据表中已有忽略 消息正文:[%2]")
                                  .arg(message->msgIdString(), messageSummary(message)));
            outcome.duplicate = true;
            return outcome;
        }
    }
    if (row.failed) {
        return outcome;
    }
    const bool read
        = message->localRead() || (!row.conversationId.isEmpty() && row.conversationId == currentConversation);
    const qint64 direction = message->from() == me ? MCDirection::Outgoing : MCDirection::Incoming;
    const bool ownSendingRow = direction == MCDirection::Outgoing && !row.markId.isEmpty() && utf8(row.markId) != row.id;

    SQLite::Statement* running = nullptr;
    QByteArray secretRaw;
    try {
        // A whisper stays a whisper whatever the echo says: an echo without the secret flags
        // would otherwise turn it into an ordinary, permanent message.
        if (ownSendingRow && !message->isSecret()) {
            SQLite::Statement& secretOf = statements.secretOf;
            running = &secretOf;
            const std::string mark = utf8(row.markId);
            secretOf.bindNoCopy(1, mark);
            const bool sentAsWhisper = secretOf.executeStep() && secretOf.getColumn(0).getInt64() == 1;
            secretOf.reset();
            if (sentAsWhisper) {
                message->setIsSecret(true);
                secretRaw = storedForm(message);
            }
        }
        SQLite::Statement& insert = statements.insert;
        running = &insert;
        insert.bindNoCopy(1, row.id);
        insert.bind(2, static_cast<int64_t>(direction));
        insert.bindNoCopy(3, row.from);
        insert.bindNoCopy(4, row.to);
        insert.bind(5, row.time);
        insert.bind(6, static_cast<int64_t>(message->chatType()));
        insert.bind(7, static_cast<int64_t>(message->msgSendState()));
        insert.bind(8, read ? 1 : 0);
        insert.bind(9, static_cast<int64_t>(message->remoteUnread()));
        insert.bind(10, 1);
        const QByteArray& raw = secretRaw.isEmpty() ? row.raw : secretRaw;
        insert.bindNoCopy(11, raw.constData(), static_cast<int>(raw.size()));
        insert.bindNoCopy(12, row.cid);
        insert.bind(13, static_cast<int64_t>(message->mimeType()));
        insert.bindNoCopy(14, row.session);
        insert.bindNoCopy(15, row.search);
        insert.bind(16, message->isSecret() ? 1 : 0);
        insert.exec();
        insert.reset();
        outcome.stored = true;
        // Only the user's own messages have a row stored while sending.
        if (ownSendingRow) {
            SQLite::Statement& remove = statements.remove;
            running = &remove;
            const std::string mark = utf8(row.markId);
            remove.bindNoCopy(1, mark);
            remove.exec();
            remove.reset();
            if (debug) {
                messaging::diagnostic(QStringLiteral("消息框架: 删除旧消息成功 %1").arg(row.markId));
            }
        }
        if (debug) {
            messaging::diagnostic(QStringLiteral("消息框架: 插入消息成功 markId:%1").arg(message->msgIdString()));
        }
    } catch (const SQLite::Exception& e) {
        // A cached statement that failed must be reset here: a later reset would throw again.
        if (running) {
            running->tryReset();
        }
        if (outcome.stored) {
            // Only the removal of the sending row failed: both rows stay, nothing is lost.
            corvanel::logError(QStringLiteral("[MINA_CHAT]: 收到消息markId:[%1]，删除发送中的消息失败，错误原因:[%2]")
                                   .arg(message->msgIdString(), QString::fromUtf8(e.what())));
            return outcome;
        }
        outcome.errorCode = e.getErrorCode();
        corvanel::logError(QStringLiteral("[MINA_CHAT]: 收到消息markId:[%1]，写入数据库失败，错误原因:[%2] 消息正文:[%3]")
                               .arg(message->msgIdString(), QString::fromUtf8(e.what()), messageSummary(message)));
    }
    return outcome;
}

} // namespace

void MCChatBiz::installStoreHooks()
{
    CLNMessageDBUtil::Hooks hooks;
    // initDB has already failed the interrupted sends when this runs.
    hooks.afterOpen = [] {
        {
            IncomingHold& hold = incomingHold();
            std::lock_guard lock(hold.mutex);
            hold.stop = false;
        }
        _noteSnapshotOwner();
        MCConversationCache::buildConversationCache();
        _restoreDraftsFromSnapshot();
    };
    hooks.beforeLogout = [] {
        stopHoldingIncoming();
        onLogout();
    };
    hooks.flushOnLogout = [] { flushConversationCache(); };
    hooks.clearCaches = [] { MCConversationCache::clearCache(); };
    CLNMessageDBUtil::setHooks(hooks);
}

void MCChatBiz::setCurrentConversationId(const QString& conversationId)
{
    std::lock_guard lock(g_stateMutex);
    g_currentConversationId = conversationId;
}

QString MCChatBiz::currentConversationId()
{
    std::lock_guard lock(g_stateMutex);
    return g_currentConversationId;
}

MCConversationPtr MCChatBiz::findConversationById(const QString& conversationId)
{
    return MCConversationCache::findConversationFromCacheById(conversationId);
}

QList<MCConversationPtr> MCChatBiz::findAllConversation()
{
    return MCConversationCache::findAllConversationFromCache();
}

QList<MCRecentChat> MCChatBiz::findRecentChatWith()
{
    return MCConversationCache::findRecentChatWith();
}

QString MCChatBiz::getConversationIdFromMessage(const MCMessagePtr& message)
{
    return message ? message->conversationIdFromMessage() : QString();
}

bool MCChatBiz::insertNewMsgs(const QList<MCMessagePtr>& messages, Completion block)
{
    if (messages.isEmpty()) {
        if (block) {
            block();
        }
        return true;
    }
    struct Update {
        QString conversationId;
        MCMessagePtr message;
    };
    QList<Update> updates;
    QList<MCMessagePtr> retries;
    bool writeFailed = false;
    if (const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue()) {
        std::lock_guard lock(CLNMessageDBUtil::storeLock());
        updates.reserve(messages.size());
        const bool debug = CLNCommonConfig::getDebugMode();
        const QString me = CLNCommonConfig::currentUserId();
        const QString current = currentConversationId();
        const LargerPageCache cache(*queue, messages.size());
        const corvanel::DbResult result = queue->inTransaction([&](corvanel::Database& db) {
            ServerRowStatements statements(db);
            RowPipeline rows(messages);
            // The rows first, the list afterwards: a batch the store cannot take whole is
            // rolled back before the list has heard of any of it.
            QList<qsizetype> stored;
            stored.reserve(messages.size());
            for (qsizetype i = 0; i < messages.size(); ++i) {
                const MCMessagePtr& message = messages.at(i);
                if (!message) {
                    continue;
                }
                const PreparedRow& row = rows.row(i);
                const StoredOutcome outcome = storeServerMessage(statements, message, row, current, me, debug);
                if (outcome.duplicate) {
                    continue;
                }
                if (isWriteFailure(outcome.errorCode)) {
                    writeFailed = true;
                    return false;
                }
                if (!outcome.stored && (outcome.errorCode == kBusy || outcome.errorCode == kLocked)) {
                    // The retry applies the list update and the notification itself.
                    retries.append(message);
                    continue;
                }
                if (outcome.stored) {
                    stored.append(i);
                }
            }
            const MCConversationCache::UpdateBatch batch;
            for (const qsizetype i : std::as_const(stored)) {
                const MCMessagePtr& message = messages.at(i);
                const QString& conversationId = rows.row(i).conversationId;
                MCConversationCache::_applyIncomingMessage(message, conversationId);
                updates.append({conversationId, message});
                const MCConversationPtr listed
                    = MCConversationCache::findConversationFromCacheBySessionId(message->sessionId());
                // Only a message that says so changes the silence: one without "interrupt"
                // (the server's echo of one's own message, an older server) would undo it.
                if (listed && message->minaRaw().contains(QStringLiteral("interrupt"))
                    && listed->silent() != message->silent()) {
                    messaging::diagnostic(
                        QStringLiteral("发现消息的免打扰标志和会话的不一致，进行更新 %1").arg(listed->conversationId()));
                    listed->setConversationSilent(message->silent(), db);
                }
            }
            QSet<QString> touched;
            for (const Update& update : std::as_const(updates)) {
                if (!touched.contains(update.conversationId)) {
                    touched.insert(update.conversationId);
                    MCConversationCache::_keepPreviewOnWhatIsOnItsWay(update.conversationId, db);
                }
            }
            return true;
        });
        if (!result.ok() && isWriteFailure(result.code)) {
            // The commit itself found no room: what the list took is put back from the store.
            writeFailed = true;
            if (!updates.isEmpty()) {
                MCConversationCache::buildConversationCache();
            }
        }
        if (writeFailed) {
            updates.clear();
            retries.clear();
            corvanel::logError(QStringLiteral("[MINA_CHAT]: %1条消息未能写入数据库 (%2)，等待重试")
                                   .arg(messages.size())
                                   .arg(result.message));
        } else if (!result.ok() && updates.isEmpty() && (result.code == kBusy || result.code == kLocked)) {
            retries = messages;
        }
    }
    for (const MCMessagePtr& message : retries) {
        corvanel::Dispatch::after(kRetryMs, [message] { insertNewMsgs({message}); });
    }
    if (writeFailed) {
        if (block) {
            corvanel::Dispatch::main([block] { block(); });
        }
        return false;
    }
    corvanel::Dispatch::main([updates = std::move(updates), messages, block] {
        corvanel::NotificationCenter& center = corvanel::NotificationCenter::defaultCenter();
        const QString prefix = kNotifyConversationUpdatedPrefix;
        const QString key = QStringLiteral("msg");
        for (const Update& update : updates) {
            center.post(prefix + update.conversationId, {{key, QVariant::fromValue(update.message)}});
        }
        center.post(kNotifyMessageUpdated,
            {{QStringLiteral("from"), QStringLiteral("devezorur")},
                {QStringLiteral("msgs"), QVariant::fromValue(messages)}});
        if (block) {
            block();
        }
    });
    return true;
}

namespace {

thread_local const CLNMessageDBUtil::Opening* t_incomingStore = nullptr;

enum class IncomingOutcome { Stored, CannotWrite, StoreClosed };

// One try at storing the batch into its own store. Under the store lock that store can neither
// close nor give way to another one between the look and the write.
IncomingOutcome storeInto(const CLNMessageDBUtil::Opening& store, const QList<MCMessagePtr>& messages)
{
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    if (store.id == 0 || CLNMessageDBUtil::opening().id != store.id) {
        return IncomingOutcome::StoreClosed;
    }
    return MCChatBiz::insertNewMsgs(messages) ? IncomingOutcome::Stored : IncomingOutcome::CannotWrite;
}

} // namespace

MCChatBiz::IncomingBatch::IncomingBatch(CLNMessageDBUtil::Opening store)
    : m_store(std::move(store))
    , m_outer(t_incomingStore)
{
    t_incomingStore = &m_store;
}

MCChatBiz::IncomingBatch::~IncomingBatch()
{
    t_incomingStore = m_outer;
}

bool MCChatBiz::storeIncomingMsgs(const QList<MCMessagePtr>& messages)
{
    const CLNMessageDBUtil::Opening store = t_incomingStore && t_incomingStore->id != 0 ? *t_incomingStore : CLNMessageDBUtil::opening();
    if (store.id == 0) {
        corvanel::logError(QStringLiteral("[MINA_CHAT]: 没有打开的数据库，%1条消息未写入").arg(messages.size()));
        return false;
    }
    // A batch the store did not take is noted in that store's record, so the chat shows where
    // its messages are missing once that store opens again (the server's history has them).
    const auto giveUp = [&] {
        corvanel::logError(QStringLiteral("[MINA_CHAT]: 停止等待，%1条消息未写入（服务器的历史消息仍有）").arg(messages.size()));
        MCUnsavedMessages::record(messages, store.path);
    };
    IncomingOutcome outcome = storeInto(store, messages);
    if (outcome == IncomingOutcome::Stored) {
        return true;
    }
    if (outcome == IncomingOutcome::StoreClosed) {
        // Read before its store closed: its session is over, and the store open now, if any,
        // is not the one it was read for.
        giveUp();
        return false;
    }
    IncomingHold& hold = incomingHold();
    hold.holding = true;
    corvanel::logError(QStringLiteral("[MINA_CHAT]: 数据库无法写入，暂停接收消息，%1条消息等待写入").arg(messages.size()));
    corvanel::NotificationCenter::defaultCenter().postOnMain(kNotifyMessageStoreFailed, {});
    for (;;) {
        {
            std::unique_lock lock(hold.mutex);
            hold.wake.wait_for(lock, std::chrono::milliseconds(corvanel::Clock::scaled(kStoreRetryMs)),
                [&hold] { return hold.stop; });
            if (hold.stop) {
                outcome = IncomingOutcome::StoreClosed;
                break;
            }
        }
        // A stop missed because the next store opened meanwhile shows here as a closed store.
        outcome = storeInto(store, messages);
        if (outcome != IncomingOutcome::CannotWrite) {
            break;
        }
    }
    if (outcome == IncomingOutcome::Stored) {
        hold.holding = false;
        corvanel::logInfo(QStringLiteral("[MINA_CHAT]: 数据库恢复写入，继续接收消息"));
        corvanel::NotificationCenter::defaultCenter().postOnMain(kNotifyMessageStoreRecovered, {});
        return true;
    }
    giveUp();
    hold.holding = false;
    return false;
}

void MCChatBiz::stopHoldingIncoming()
{
    IncomingHold& hold = incomingHold();
    {
        std::lock_guard lock(hold.mutex);
        hold.stop = true;
    }
    hold.wake.notify_all();
}

bool MCChatBiz::isHoldingIncoming()
{
    return incomingHold().holding.load();
}

double MCChatBiz::_maxTimestampWithConversationId(const QString& conversationId, corvanel::Database& db)
{
    SQLite::Statement select(db.raw(), "SELECT MAX(serverTimestamp) FROM message WHERE cid = ? AND serverTimestamp < ?");
    select.bind(1, utf8(conversationId));
    select.bind(2, kUndatedBase);
    if (select.executeStep() && !select.getColumn(0).isNull()) {
        return select.getColumn(0).getDouble();
    }
    return 0;
}

namespace {

// The place after every undated row of the conversation.
double nextUndatedKey(const QString& conversationId, corvanel::Database& db)
{
    SQLite::Statement select(db.raw(), "SELECT MAX(serverTimestamp) FROM message WHERE cid = ? AND serverTimestamp >= ?");
    select.bind(1, utf8(conversationId));
    select.bind(2, MCChatBiz::kUndatedBase);
    const double last = select.executeStep() && !select.getColumn(0).isNull() ? select.getColumn(0).getDouble() : 0;
    return std::max(MCChatBiz::kUndatedBase, std::floor(last)) + 1;
}

bool rowExists(corvanel::Database& db, const QString& msgId)
{
    SQLite::Statement select(db.raw(), "SELECT 1 FROM message WHERE msgId = ? LIMIT 1");
    select.bind(1, utf8(msgId));
    return select.executeStep();
}

} // namespace

void MCChatBiz::saveLocalMessage(const MCMessagePtr& message, const QString& conversationId)
{
    if (!message) {
        return;
    }
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return;
    }
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    bool stored = false;
    QString error;
    queue->inDatabase([&](corvanel::Database& db) {
        // Stored when it was handed over: a later save (its send starting) leaves it as it is.
        if (rowExists(db, message->msgIdString())) {
            return;
        }
        const qint64 state = message->msgSendState();
        int64_t rowTime = 0;
        if (state == MCSendState::Sending || state == MCSendState::Failed) {
            rowTime = static_cast<int64_t>(nextUndatedKey(conversationId, db));
        } else {
            const double latest = _maxTimestampWithConversationId(conversationId, db);
            const double own = secondsOf(message->serverTime());
            rowTime = static_cast<int64_t>(std::trunc(latest + 1.0 > own ? latest + 1.0 : own));
        }
        message->setLocalRead(true);
        try {
            SQLite::Statement insert(db.raw(),
                "INSERT INTO message(msgId, direction, `from`, `to`, serverTimestamp, chatType, msgStatus, "
                "localRead, remoteUnread, deliver, raw, cid, mimeType, searchContent, sending, secret) "
                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            insert.bind(1, utf8(message->msgIdString()));
            insert.bind(2, static_cast<int64_t>(message->direction()));
            insert.bind(3, utf8(message->from()));
            insert.bind(4, utf8(message->to()));
            insert.bind(5, rowTime);
            insert.bind(6, static_cast<int64_t>(message->chatType()));
            insert.bind(7, static_cast<int64_t>(state));
            insert.bind(8, 1);
            insert.bind(9, static_cast<int64_t>(message->remoteUnread()));
            insert.bind(10, message->deliver() ? 1 : 0);
            bindBlob(insert, 11, storedForm(message));
            insert.bind(12, utf8(conversationId));
            insert.bind(13, static_cast<int64_t>(message->mimeType()));
            insert.bind(14, utf8(message->body() ? message->body()->description() : QString()));
            // A row stored failed (or a call's record) is not on its way: the next start would
            // take a flagged one for an interrupted send.
            insert.bind(15, message->sending() ? 1 : 0);
            insert.bind(16, message->isSecret() ? 1 : 0);
            insert.exec();
            stored = true;
        } catch (const SQLite::Exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (stored) {
            messaging::diagnostic(QStringLiteral("消息框架: 插入本地消息成功 %1").arg(message->msgIdString()));
            MCConversationCache::updateConvasationCacheWithMessage(message, conversationId);
        } else {
            messaging::diagnostic(QStringLiteral("消息框架: 插入本地消息失败 %1").arg(error));
        }
    });
}

QList<MCMessagePtr> MCChatBiz::findUnsentMessages()
{
    QList<MCMessagePtr> found;
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return found;
    }
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(),
            "SELECT raw, msgStatus FROM message WHERE direction = ? AND msgStatus IN (?, ?) "
            "ORDER BY cid, serverTimestamp, msgId");
        select.bind(1, static_cast<int64_t>(MCDirection::Outgoing));
        select.bind(2, static_cast<int64_t>(MCSendState::Sending));
        select.bind(3, static_cast<int64_t>(MCSendState::Failed));
        while (select.executeStep()) {
            const SQLite::Column raw = select.getColumn(0);
            const QByteArray bytes(static_cast<const char*>(raw.getBlob()), raw.getBytes());
            const MCMessagePtr message
                = MCMessage::messageWithMinaRaw(corvanel::json::parse(bytes).toMap(), MCRawOrigin::Store);
            message->setMsgSendState(select.getColumn(1).getInt64());
            found.append(message);
        }
    });
    return found;
}

void MCChatBiz::updateStoredForm(const MCMessagePtr& message)
{
    const CLNMessageDBQueuePtr queue = message ? CLNMessageDBUtil::queue() : nullptr;
    if (!queue) {
        return;
    }
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    QString error;
    queue->inDatabase([&](corvanel::Database& db) {
        try {
            SQLite::Statement update(db.raw(), "UPDATE message SET raw = ?, searchContent = ?, mimeType = ? WHERE msgId = ?");
            bindBlob(update, 1, storedForm(message));
            update.bind(2, utf8(message->body() ? message->body()->description() : QString()));
            update.bind(3, static_cast<int64_t>(message->mimeType()));
            update.bind(4, utf8(message->msgIdString()));
            update.exec();
        } catch (const SQLite::Exception& e) {
            error = QString::fromUtf8(e.what());
        }
    });
    if (!error.isEmpty()) {
        messaging::diagnostic(QStringLiteral("消息框架: 更新本地消息内容失败 %1").arg(error));
    }
}

void MCChatBiz::updateConversation(const QString& conversationId, qint64 unreadCount, bool isSecret)
{
    Q_UNUSED(unreadCount) // the only caller passes 0; the rows say what is read
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::groupQueue();
    if (!queue) {
        return;
    }
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    QString error;
    bool done = false;
    queue->inDatabase([&](corvanel::Database& db) {
        MCConversationCache::clearUnreadCountWithConversationId(conversationId, isSecret);
        done = runBound(db, "UPDATE message SET localRead = 1 WHERE cid = ? AND secret = ? AND localRead IS NOT 1",
            {conversationId, isSecret}, &error);
    });
    messaging::diagnostic(done ? QStringLiteral("消息框架: 修改消息未读数量 成功！")
                               : QStringLiteral("消息框架: 修改消息未读数量 失败 %1").arg(error));
}

namespace {

// Creates the conversation row and list entry, or refreshes the time of an existing one.
QString openConversation(const QString& conversationId, qint64 chatType, const QString& label,
    const std::function<void(const MCConversationPtr&)>& describe)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return QString();
    }
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    queue->inDatabase([&](corvanel::Database& db) {
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 nowWhole = now.toSecsSinceEpoch();
        if (runBound(db, "INSERT INTO conversation(cid, ctype, unreadCount, onTop, lastMsgTimestamp) VALUES(?, ?, 0, 0, ?)",
                {conversationId, chatType, nowWhole})) {
            messaging::diagnostic(QStringLiteral("消息框架: %1 创建会话成功").arg(label));
            const MCConversationPtr conversation = MCConversation::create();
            conversation->setConversationId(conversationId);
            conversation->setType(chatType);
            conversation->setLastTimestamp(secondsOf(now));
            conversation->setDisplayTime(DateUtil::humanReadDate4msglist(now));
            describe(conversation);
            MCConversationCache::insertConversation(conversation);
            return;
        }
        messaging::diagnostic(QStringLiteral("消息框架: %1 会话已经存在").arg(label));
        if (runBound(db, "UPDATE conversation set lastMsgTimestamp = ? WHERE cid = ?", {nowWhole, conversationId})) {
            MCConversationCache::updateConversationTime(now, conversationId);
            messaging::diagnostic(QStringLiteral("消息框架: 更新会话成功"));
        } else {
            messaging::diagnostic(QStringLiteral("消息框架: 更新会话失败 cid = %1").arg(conversationId));
        }
    });
    return conversationId;
}

} // namespace

QString MCChatBiz::createOrUpdateConversationWithEmployId(const QString& employId)
{
    return openConversation(MCConversation::conversationIdWithEmployId(employId), MCChatType::Private,
        QStringLiteral("createOrUpdateConversationWithEmployId"), [&employId](const MCConversationPtr& conversation) {
            const EmployEntityPtr employ = C2Biz::findEmployByIdNullSafe(employId);
            const QString name = employ ? employ->name() : QString();
            conversation->setDisplayTitle(name.isEmpty() ? employId : name);
            if (employ) {
                conversation->setIconURL(CLNMessageNetwork::url4image(employ->photoUrl()));
            }
        });
}

QString MCChatBiz::createOrUpdateConversationWithGroupId(qint32 groupId)
{
    return openConversation(MCConversation::conversationIdWithGroupId(groupId), MCChatType::Group,
        QStringLiteral("createOrUpdateConversationWithGroup"), [groupId](const MCConversationPtr& conversation) {
            const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(groupId);
            const QString name = group ? group->name() : QString();
            conversation->setDisplayTitle(name.isEmpty() ? localized("群消息") : name);
            if (group) {
                conversation->setIconURL(group->groupIcon());
            }
        });
}

void MCChatBiz::findLastMessageWithConversationId(const QString& conversationId, LastMessageBlock block)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findLastMessageQueue();
    if (!queue) {
        return;
    }
    queue->inDatabase([&](corvanel::Database& db) {
        std::optional<QVariantMap> raw;
        {
            SQLite::Statement select(db.raw(),
                "select raw from message where cid = ? order by serverTimestamp desc, msgId desc limit 0,1");
            select.bind(1, utf8(conversationId));
            if (select.executeStep()) {
                const SQLite::Column column = select.getColumn(0);
                const QByteArray bytes(static_cast<const char*>(column.getBlob()), column.getBytes());
                raw = corvanel::json::parse(bytes).toMap();
            }
        }
        if (block) {
            block(raw);
        }
    });
}

QString MCChatBiz::previewSenderName(const MCMessagePtr& message)
{
    if (message && message->mimeType() == MCMimeType::Revoked && message->direction() != MCDirection::Outgoing
        && message->chatType() != MCChatType::ThirdParty && message->from() != QLatin1String("system")) {
        const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(message->from());
        return sender ? sender->name() : QString();
    }
    if (!message || message->chatType() != MCChatType::Group || message->from() == kGroupSystemSender
        || message->from() == QLatin1String("system") || message->mimeType() == MCMimeType::Revoked) {
        return QString();
    }
    const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(message->from());
    if (!sender || sender->employId() == CLNCommonConfig::currentUserId()) {
        return QString();
    }
    return sender->name();
}

QString MCChatBiz::displayContentWithMessage(const MCMessagePtr& message)
{
    if (!message) {
        return QString();
    }
    const auto textBody = message->bodyAs<MCTextMessageBody>();
    if (message->chatType() == MCChatType::ThirdParty || message->from() == QLatin1String("system")) {
        return textBody ? textBody->stringText() : QString();
    }
    const QString senderName = previewSenderName(message);
    const auto labelled = [](const char* label, const QString& value) {
        return QStringLiteral("%1: %2").arg(localized(label), value);
    };
    QString text;
    switch (message->mimeType()) {
    case MCMimeType::Image:
        text = localized("MessageBiz_Title4Image");
        break;
    case MCMimeType::ShortVideo:
        text = localized("MessageBiz_Title4ShortVideo");
        break;
    case MCMimeType::Voice:
        text = localized("MessageBiz_Title4Sound");
        break;
    case MCMimeType::Location: {
        const auto gps = message->bodyAs<MCGPSMessageBody>();
        text = labelled("[位置]", gps ? gps->address() : QString());
        break;
    }
    case MCMimeType::Article: {
        const auto article = message->bodyAs<MCArticleMessageBody>();
        text = labelled("[文章]", article ? article->title() : QString());
        break;
    }
    case MCMimeType::Link: {
        const auto link = message->bodyAs<MCURLMessageBody>();
        text = labelled("[网址]", link && link->url().isValid() ? link->url().toString() : QString());
        break;
    }
    case MCMimeType::File: {
        const auto file = message->bodyAs<MCFileMessageBody>();
        text = labelled("[文件]", file ? file->displayName() : QString());
        break;
    }
    case MCMimeType::VideoCall:
        // Telephone-conference and Twilio records read back from the store carry the video kind;
        // their body still says what the call was.
        if (message->bodyAs<MCAgoraCAASMessageBody>() || message->bodyAs<MCAgoraTWILLIOMessageBody>()) {
            text = localized("[电话会议]");
        } else {
            text = localized("[视频通话]");
        }
        break;
    case MCMimeType::AudioCall:
        text = localized("[音频通话]");
        break;
    case MCMimeType::CAASCall:
    case MCMimeType::TwilioCall:
        text = localized("[电话会议]");
        break;
    case MCMimeType::Revoked: {
        if (message->direction() == MCDirection::Outgoing) {
            return localized("您撤回了一条消息");
        }
        const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(message->from());
        return QStringLiteral("\"%1\"%2").arg(sender ? sender->name() : QString(), localized("撤回了一条消息"));
    }
    case MCMimeType::Vote:
        text = localized("[投票问卷]");
        break;
    case MCMimeType::Lottery: {
        const auto lottery = message->bodyAs<MCLotteryMessageBody>();
        text = labelled("[抽奖]", lottery ? lottery->title() : QString());
        break;
    }
    default:
        text = textBody ? textBody->stringText() : localized("未知");
    }
    if (!senderName.isEmpty()) {
        return QStringLiteral("%1: %2").arg(senderName, text);
    }
    return text;
}

void MCChatBiz::sendFrame(const QByteArray& frame)
{
    FrameSink sink;
    {
        std::lock_guard lock(g_stateMutex);
        sink = g_frameSink;
    }
    if (sink) {
        sink(frame);
    } else {
        CLNMessageSocketMgr::sharedInstance().sendDataMsg(frame);
    }
}

void MCChatBiz::setFrameSink(FrameSink sink)
{
    std::lock_guard lock(g_stateMutex);
    g_frameSink = std::move(sink);
}
