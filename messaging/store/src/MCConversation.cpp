/*
 * Keeps one chat's state in step across the object's own fields, its rows in the message and
 * conversation tables, the MCConversationCache list and, for some changes, the server. Database
 * work goes through onQueue, which holds the store lock; loaders turn rows into messages there,
 * delete burned ones once reading is over, and answer their block after the step has ended. A
 * reader starts with loadMessagePage, then passes its cursors and lastRowId to loadMessagesFrom or
 * loadMessagesSince to pick up later rows. Field access takes m_mutex separately, and that lock is
 * released before sessionId() or the cache is called.
 */
#include "ConversationSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/PABiz.h>
#include <platform/Json.h>

#include <QElapsedTimer>

#include <algorithm>
#include <tuple>
#include <utility>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

using messaging::store::columnText;
using messaging::store::localized;
using messaging::store::runBound;
using messaging::store::utf8;

namespace {

constexpr double kBurnSeconds = 30.0;

// One step on a named queue under the store lock; false when the database is closed.
template<typename Work> bool onQueue(const CLNMessageDBQueuePtr& queue, Work work)
{
    // The result says whether the step ran, not what the work achieved. Callers that need the
    // outcome of their SQL carry it out through a captured variable such as done.
    if (!queue) {
        return false;
    }
    // Steps nest: sessionId() starts one of its own while setConversationAsReadWithTellServer or
    // deleteConversation is inside another. The store lock therefore has to let the same thread
    // take it again.
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    return queue->inDatabase([&](corvanel::Database& db) { work(db); }).ok();
}

// Rebuilds the message from its stored JSON, then lays over it the values kept in columns of their
// own: send state, remote unread count and whether a voice message was played.
MCMessagePtr messageFromRow(SQLite::Statement& row)
{
    const SQLite::Column raw = row.getColumn("raw");
    // This constructor copies the blob. The column's memory belongs to the statement and is gone
    // after its next step, while the message outlives the row.
    const QByteArray bytes(static_cast<const char*>(raw.getBlob()), raw.getBytes());
    const MCMessagePtr message = MCMessage::messageWithMinaRaw(corvanel::json::parse(bytes).toMap(), MCRawOrigin::Store);
    // A chat keeps every message it read; the parsed form costs several times the text.
    message->keepMinaRawAsJson(bytes);
    message->setMsgSendState(row.getColumn("msgStatus").getInt64());
    message->setRemoteUnread(row.getColumn("remoteUnread").getInt64());
    // The played flag sits on the voice body, so a voice message whose JSON yielded no such body
    // is given an empty one to carry it.
    if (message->mimeType() == MCMimeType::Voice && row.getColumn("soundPlayed").getInt() != 0) {
        auto voice = message->bodyAs<MCVoiceMessageBody>();
        if (!voice) {
            voice = MCVoiceMessageBody::create();
            message->setBody(voice);
        }
        voice->setNeverPlayed(false);
    }
    return message;
}

// The place of a row in the chat's order. The message id breaks ties between rows of equal time,
// so a page boundary can fall between two messages of the same moment without losing or repeating
// one. A missing time counts as 0.0 and sorts first.
MCMessageCursor cursorOfRow(SQLite::Statement& row)
{
    const SQLite::Column time = row.getColumn("serverTimestamp");
    return {time.isNull() ? 0.0 : time.getDouble(), QString::fromStdString(row.getColumn("msgId").getString())};
}

// The message of the current row, or nullptr for a burn-after-reading row read more than 30
// seconds ago: its id goes to `expired`, for the caller to delete once the statement is done.
MCMessagePtr liveMessageFromRow(SQLite::Statement& row, double now, QStringList& expired)
{
    const MCMessagePtr message = messageFromRow(row);
    if (message->isSecret()) {
        const SQLite::Column readTime = row.getColumn("snapReadTime");
        // A missing or zero read time means the countdown has not begun, so the message is
        // returned whatever its age.
        const double seconds = readTime.isNull() ? 0 : readTime.getDouble();
        if (seconds > 0) {
            message->setLocalSnapBeginTime(seconds);
            // The limit itself still passes: with a read time of 100.0 the message is returned at
            // 130.0 and dropped at 130.5.
            if (now - seconds > kBurnSeconds) {
                expired.append(QString::fromStdString(row.getColumn("msgId").getString()));
                return nullptr;
            }
        }
    }
    return message;
}

// Runs in the same queue step as the read that gathered the ids, so the store lock is held from
// finding a burned row to deleting it. An empty list does nothing.
void deleteExpired(corvanel::Database& db, const QStringList& expired)
{
    for (const QString& id : expired) {
        messaging::diagnostic(QStringLiteral("发现一条过期的阅后即焚消息，已经删除 [%1]").arg(id));
        runBound(db, "DELETE FROM message WHERE msgId = ?", {id});
    }
}

qint64 lastRowId(corvanel::Database& db)
{
    // The maximum covers the whole table, not one chat. On an empty table max() still returns one
    // row holding NULL, which is why the null test is needed; the answer is then 0.
    SQLite::Statement select(db.raw(), "SELECT max(rowid) FROM message");
    return select.executeStep() && !select.getColumn(0).isNull() ? select.getColumn(0).getInt64() : 0;
}

// Chats of these kinds get their messages from the server in loadMessagesWithSecret, and the paged
// loaders answer std::nullopt for them.
bool isAccountType(qint64 kind)
{
    return kind == MCChatType::PublicOrder || kind == MCChatType::ServiceAccount;
}

} // namespace

// Picks the setter's parameter type: double stays double, while QString becomes const QString&, so
// larger values are not copied twice.
template<typename T> using ArgOf = std::conditional_t<std::is_scalar_v<T>, T, const T&>;
#define SetterArg(Type) ArgOf<Type>
// Each generated getter and setter locks for its own call, so two calls in a row are not one
// consistent view. Methods that need several fields from the same moment take m_mutex once and
// read the members directly, as sortKey and archive do.
#define CONVERSATION_FIELD(Type, getter, setter, member)                                                    \
    Type MCConversation::getter() const                                                                      \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        return member;                                                                                       \
    }                                                                                                        \
    void MCConversation::setter(SetterArg(Type) value)                                                      \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        member = value;                                                                           \
    }

MCConversation::MCConversation() = default;
MCConversation::~MCConversation() = default;

// Shared ownership matters beyond lifetime: setSessionId and the block form of
// setConversationSilent reach the object through weak_from_this(), which yields nothing for a
// conversation that no shared_ptr owns.
MCConversationPtr MCConversation::create()
{
    return std::make_shared<MCConversation>();
}

CONVERSATION_FIELD(QString, conversationId, setConversationId, m_conversationId)
CONVERSATION_FIELD(QString, displayTitle, setDisplayTitle, m_displayTitle)
CONVERSATION_FIELD(QString, displayTime, setDisplayTime, m_displayTime)
CONVERSATION_FIELD(double, lastTimestamp, setLastTimestamp, m_lastTimestamp)
CONVERSATION_FIELD(double, localSortTimestamp, setLocalSortTimestamp, m_localSortTimestamp)
CONVERSATION_FIELD(QUrl, iconURL, setIconURL, m_iconURL)
CONVERSATION_FIELD(QUrl, messageIconURL, setMessageIconURL, m_messageIconURL)
CONVERSATION_FIELD(bool, isSecret, setIsSecret, m_isSecret)
CONVERSATION_FIELD(qint32, unreadCount, setUnreadCount, m_unreadCount)
CONVERSATION_FIELD(qint32, secretUnreadCount, setSecretUnreadCount, m_secretUnreadCount)
CONVERSATION_FIELD(qint32, onTop, setOnTop, m_onTop)
CONVERSATION_FIELD(qint64, type, setType, m_type)
CONVERSATION_FIELD(bool, silent, setSilent, m_silent)
CONVERSATION_FIELD(bool, readOnly, setReadOnly, m_readOnly)
CONVERSATION_FIELD(bool, someoneAtMe, setSomeoneAtMe, m_someoneAtMe)
CONVERSATION_FIELD(QString, draft, setDraft, m_draft)
CONVERSATION_FIELD(QString, lastMsgStringContent, setLastMsgStringContent, m_lastMsgStringContent)
CONVERSATION_FIELD(QString, lastMsgSenderName, setLastMsgSenderName, m_lastMsgSenderName)
CONVERSATION_FIELD(QString, lastMsgSenderId, setLastMsgSenderId, m_lastMsgSenderId)
CONVERSATION_FIELD(QList<MCMention>, lastMsgMentions, setLastMsgMentions, m_lastMsgMentions)
CONVERSATION_FIELD(bool, isSelect4ForwardMessage, setIsSelect4ForwardMessage, m_isSelect4ForwardMessage)

QImage MCConversation::icon() const
{
    std::lock_guard lock(m_mutex);
    return m_icon;
}

void MCConversation::setIcon(const QImage& value)
{
    std::lock_guard lock(m_mutex);
    m_icon = value;
}

QVariant MCConversation::lastReadAllLastMsgId() const
{
    std::lock_guard lock(m_mutex);
    return m_lastReadAllLastMsgId;
}

double MCConversation::sortKey() const
{
    std::lock_guard lock(m_mutex);
    // The later of the two times wins: a last message at 1000 and a local time of 1500 sort the
    // chat at 1500. Both are read under one lock, so they belong together.
    return m_localSortTimestamp > m_lastTimestamp ? m_localSortTimestamp : m_lastTimestamp;
}

// Gives just the field, with no database lookup, so it may be empty where sessionId() would find
// an id.
QString MCConversation::storedSessionId() const
{
    std::lock_guard lock(m_mutex);
    return m_sessionId;
}

void MCConversation::setSessionId(const QString& sessionId)
{
    {
        std::lock_guard lock(m_mutex);
        // Test and write share one lock, and an unchanged id returns early, so the cache is told
        // about real changes alone.
        if (m_sessionId == sessionId) {
            return;
        }
        m_sessionId = sessionId;
    }
    // Outside the field lock: the list takes its own lock.
    if (const MCConversationPtr self = weak_from_this().lock()) {
        MCConversationCache::_noteSessionId(self);
    }
}

QString MCConversation::conversationIdWithEmployId(const QString& employId)
{
    // An empty id stays empty instead of turning into a bare prefix, which would look like a valid
    // conversation id. The group and third-party variants keep the same rule.
    return employId.isEmpty() ? QString() : GroupKey_Private_Prefix + employId;
}

QString MCConversation::conversationIdWithGroupId(const QVariant& groupId)
{
    const QString id = corvanel::json::toString(groupId);
    return id.isEmpty() ? QString() : GroupKey_Group_Prefix + id;
}

QString MCConversation::conversationIdWith3rdParty(const QString& senderId)
{
    return senderId.isEmpty() ? QString() : GroupKey_3rd_Prefix + senderId;
}

QString MCConversation::conversationIdWith4EnterpriseNotice()
{
    return GroupKey_ServerAccount_Prefix + QStringLiteral("EntNotice");
}

QString MCConversation::toId() const
{
    const QString id = conversationId();
    // The first matching prefix is cut off. GroupKey_3rd_Prefix is not in the list, so an id built
    // by conversationIdWith3rdParty has no cut made for that prefix.
    for (const QLatin1String prefix : {GroupKey_Private_Prefix, GroupKey_Group_Prefix, GroupKey_ServerAccount_Prefix}) {
        if (id.startsWith(prefix)) {
            return id.mid(prefix.size());
        }
    }
    return id;
}

// Tries the field first, then the chat's stored messages, and keeps what it finds so that the next
// call needs no query. It can take both the store lock and m_mutex, so it must not be called with
// m_mutex held.
QString MCConversation::sessionId()
{
    const QString stored = storedSessionId();
    if (!stored.isEmpty()) {
        return stored;
    }
    QString found;
    const QString cid = conversationId();
    onQueue(CLNMessageDBUtil::findLastMessageQueue(), [&](corvanel::Database& db) {
        SQLite::Statement& select = db.cached("select sessionId from message where cid = ? and sessionId is not null");
        select.bind(1, utf8(cid));
        if (select.executeStep()) {
            found = columnText(select, 0);
        }
        // The statement is cached and used again. SQLite refuses new bindings on a statement that
        // has been stepped and not reset, so skipping this would break the next lookup.
        select.reset();
    });
    // A miss is not remembered, so a later call searches again and can succeed once a message
    // carrying a session id has been stored.
    if (!found.isEmpty()) {
        setSessionId(found);
    }
    return found;
}

void MCConversation::loadMessages(LoadBlock block)
{
    loadMessagesWithSecret(false, std::move(block));
}

void MCConversation::loadMessagesWithSecret(bool secret, LoadBlock block)
{
    const QString cid = conversationId();
    if (isAccountType(type())) {
        QString accountId;
        // The account is identified by the sender of the chat's last message. accountId is
        // captured by reference and used right after this call, so the callback has to run before
        // the call returns.
        MCChatBiz::findLastMessageWithConversationId(cid, [&](const std::optional<QVariantMap>& raw) {
            if (raw) {
                accountId = corvanel::json::toString(raw->value(QStringLiteral("senderId")));
            }
        });
        PABiz::remoteAccountMsgs(accountId, 0, [block](bool success, const QList<MCMessagePtr>& messages, const QString&) {
            if (!block) {
                return;
            }
            if (!success) {
                // std::nullopt marks a failed load, which the receiver can tell apart from an
                // empty list of messages.
                block(std::nullopt);
                return;
            }
            block(messages);
        });
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QList<MCMessagePtr> messages;
    QStringList expired;
    const bool ran = onQueue(CLNMessageDBUtil::loadMessagesWithSecretQueue(), [&](corvanel::Database& db) {
        {
            SQLite::Statement select(db.raw(),
                "SELECT * FROM message WHERE cid = ? AND secret = ? ORDER BY serverTimestamp ASC, msgId ASC");
            select.bind(1, utf8(cid));
            select.bind(2, secret ? 1 : 0);
            // Taken once, so every row of this load is judged against the same moment however long
            // the reading lasts.
            const double now = messaging::store::nowSeconds();
            while (select.executeStep()) {
                if (const MCMessagePtr message = liveMessageFromRow(select, now, expired)) {
                    messages.append(message);
                }
            }
        }
        // The scope above has already destroyed the select, so no read of the table is still open
        // when rows are deleted from it.
        deleteExpired(db, expired);
        messaging::diagnostic(QStringLiteral("allDoneTime = %1 ms").arg(static_cast<double>(timer.nsecsElapsed()) / 1e6));
    });
    // The block runs after onQueue has returned, so its work does not extend the queue step. A
    // chat without messages gives an empty list.
    if (ran && block) {
        block(messages);
    }
}

// Reads one page ending just before the cursor, or the newest page when the cursor is null. The
// work goes from new to old so that LIMIT keeps the rows nearest the cursor, and the result is
// turned round at the end.
void MCConversation::loadMessagePage(bool secret, const MCMessageCursor& before, int limit, PageBlock block)
{
    if (isAccountType(type()) || limit <= 0) {
        if (block) {
            block(std::nullopt);
        }
        return;
    }
    const QString cid = conversationId();
    MCMessagePage page;
    const bool ran = onQueue(CLNMessageDBUtil::loadMessagesWithSecretQueue(), [&](corvanel::Database& db) {
        QStringList expired;
        // Before the read: a row stored meanwhile is read again as an arrival, never skipped.
        page.lastRowId = lastRowId(db);
        {
            // Newest first along the (cid, secret, serverTimestamp, msgId) index; one row more
            // than asked tells whether older ones remain, without decoding it.
            SQLite::Statement select(db.raw(), before.isNull()
                    ? "SELECT * FROM message WHERE cid = ? AND secret = ? "
                      "ORDER BY serverTimestamp DESC, msgId DESC LIMIT ?"
                    : "SELECT * FROM message WHERE cid = ? AND secret = ? AND (serverTimestamp, msgId) < (?, ?) "
                      "ORDER BY serverTimestamp DESC, msgId DESC LIMIT ?");
            // A running index, because the cursor adds two parameters in the middle: the limit is
            // the third without a cursor and the fifth with one.
            int index = 1;
            select.bind(index++, utf8(cid));
            select.bind(index++, secret ? 1 : 0);
            if (!before.isNull()) {
                select.bind(index++, before.serverTimestamp);
                select.bind(index++, utf8(before.msgId));
            }
            select.bind(index, limit + 1);
            const double now = messaging::store::nowSeconds();
            int read = 0;
            while (select.executeStep()) {
                // With a limit of 20 the query asks for 21 rows: the 21st sets hasOlder and is not
                // added to the page, while a chat with 20 rows or fewer ends the loop by itself.
                if (read == limit) {
                    page.hasOlder = true;
                    break;
                }
                ++read;
                // Overwritten on each row, so it ends on the oldest one read. Burned rows move it
                // too; otherwise the next page could start among rows already handled. For the
                // same reason a page can hold fewer messages than the limit, or none, and still
                // have older ones behind it.
                page.first = cursorOfRow(select);
                // The newest end is recorded just for the first page. A page fetched before a
                // cursor leaves last unset, as it does not reach the chat's end.
                if (read == 1 && before.isNull()) {
                    page.last = page.first;
                }
                if (const MCMessagePtr message = liveMessageFromRow(select, now, expired)) {
                    page.messages.append(message);
                }
            }
        }
        // The rows came newest first; reversing them gives the oldest-first order that the other
        // loaders deliver.
        std::reverse(page.messages.begin(), page.messages.end());
        deleteExpired(db, expired);
    });
    if (ran && block) {
        block(page);
    }
}

// Reads again everything from a known cursor to the chat's end. If a row stored after sinceRowId
// sorts before that cursor, the start moves back to include it, because a late arrival can carry
// an older server time.
void MCConversation::loadMessagesFrom(bool secret, const MCMessageCursor& from, qint64 sinceRowId, PageBlock block)
{
    if (isAccountType(type())) {
        if (block) {
            block(std::nullopt);
        }
        return;
    }
    const QString cid = conversationId();
    MCMessagePage page;
    page.first = from;
    const bool ran = onQueue(CLNMessageDBUtil::loadMessagesWithSecretQueue(), [&](corvanel::Database& db) {
        QStringList expired;
        page.lastRowId = lastRowId(db);
        if (!page.first.isNull() && sinceRowId > 0) {
            // Rows stored since, along the rowid (few), not the conversation's index.
            SQLite::Statement arrived(db.raw(),
                "SELECT serverTimestamp, msgId FROM message WHERE rowid > ? AND +cid = ? AND +secret = ? "
                "ORDER BY serverTimestamp ASC, msgId ASC LIMIT 1");
            arrived.bind(1, static_cast<int64_t>(sinceRowId));
            arrived.bind(2, utf8(cid));
            arrived.bind(3, secret ? 1 : 0);
            if (arrived.executeStep()) {
                const MCMessageCursor oldest = cursorOfRow(arrived);
                // Compares time first and id second, like the SQL order. With a start at time 1000
                // and an arrival at 990, the start becomes 990; an arrival at 1010 leaves it
                // alone, as the read below covers it anyway.
                if (std::tie(oldest.serverTimestamp, oldest.msgId) < std::tie(page.first.serverTimestamp, page.first.msgId)) {
                    page.first = oldest;
                }
            }
        }
        const MCMessageCursor& start = page.first;
        {
            // The comparison includes the start row itself, unlike loadMessagePage, which stops
            // short of its cursor. A null start reads the whole side of the chat.
            SQLite::Statement select(db.raw(), start.isNull()
                    ? "SELECT * FROM message WHERE cid = ? AND secret = ? ORDER BY serverTimestamp ASC, msgId ASC"
                    : "SELECT * FROM message WHERE cid = ? AND secret = ? AND (serverTimestamp, msgId) >= (?, ?) "
                      "ORDER BY serverTimestamp ASC, msgId ASC");
            select.bind(1, utf8(cid));
            select.bind(2, secret ? 1 : 0);
            if (!start.isNull()) {
                select.bind(3, start.serverTimestamp);
                select.bind(4, utf8(start.msgId));
            }
            const double now = messaging::store::nowSeconds();
            while (select.executeStep()) {
                // Follows burned rows as well as returned ones, so it marks how far the read went
                // rather than the last message delivered.
                page.last = cursorOfRow(select);
                if (const MCMessagePtr message = liveMessageFromRow(select, now, expired)) {
                    page.messages.append(message);
                }
            }
        }
        // With a null start the whole side was read and nothing older can remain. Otherwise one
        // matching row settles the question, hence LIMIT 1.
        if (!start.isNull()) {
            SQLite::Statement older(db.raw(),
                "SELECT 1 FROM message WHERE cid = ? AND secret = ? AND (serverTimestamp, msgId) < (?, ?) LIMIT 1");
            older.bind(1, utf8(cid));
            older.bind(2, secret ? 1 : 0);
            older.bind(3, start.serverTimestamp);
            older.bind(4, utf8(start.msgId));
            page.hasOlder = older.executeStep();
        }
        deleteExpired(db, expired);
    });
    if (ran && block) {
        block(page);
    }
}

// Returns just the rows stored after sinceRowId, whatever their server time, so some may belong in
// the middle of what the caller already has. The caller passes the returned lastRowId to its next
// call.
void MCConversation::loadMessagesSince(bool secret, qint64 sinceRowId, PageBlock block)
{
    if (isAccountType(type())) {
        if (block) {
            block(std::nullopt);
        }
        return;
    }
    const QString cid = conversationId();
    MCMessagePage page;
    const bool ran = onQueue(CLNMessageDBUtil::loadMessagesWithSecretQueue(), [&](corvanel::Database& db) {
        QStringList expired;
        page.lastRowId = lastRowId(db);
        // Along the rowid (the few rows stored since), not the conversation's index; up to the
        // newest row seen above, so the next read starts exactly where this one ends.
        SQLite::Statement select(db.raw(),
            "SELECT * FROM message WHERE rowid > ? AND rowid <= ? AND +cid = ? AND +secret = ? "
            "ORDER BY serverTimestamp ASC, msgId ASC");
        // The lower bound is exclusive and the upper one inclusive: from 120 with a newest row of
        // 125 this reads 121 to 125, and the next call starts from 125 without a gap or a repeat.
        select.bind(1, static_cast<int64_t>(sinceRowId));
        select.bind(2, static_cast<int64_t>(page.lastRowId));
        select.bind(3, utf8(cid));
        select.bind(4, secret ? 1 : 0);
        const double now = messaging::store::nowSeconds();
        bool any = false;
        while (select.executeStep()) {
            const MCMessageCursor cursor = cursorOfRow(select);
            // std::exchange returns the old value, so first is set on the first row alone. With no
            // new rows both cursors stay unset. They are the ends in time order, not in order of
            // storage.
            if (!std::exchange(any, true)) {
                page.first = cursor;
            }
            page.last = cursor;
            if (const MCMessagePtr message = liveMessageFromRow(select, now, expired)) {
                page.messages.append(message);
            }
        }
        // Ends the read before rows are deleted, doing here what the inner scope does in the other
        // loaders.
        select.reset();
        deleteExpired(db, expired);
    });
    if (ran && block) {
        block(page);
    }
}

void MCConversation::setConversationAsRead(ReadBlock block)
{
    setConversationAsReadWithTellServer(true, std::move(block));
}

// Clears the unread count of the side being shown, secret or ordinary, then reports the newest
// server message as read if that is still needed. The local part is done even when one of the
// checks below stops the report.
void MCConversation::setConversationAsReadWithTellServer(bool tellServer, ReadBlock block)
{
    const bool secretSide = isSecret();
    if (secretSide) {
        setSecretUnreadCount(0);
    } else {
        // The badge drops by the old count, so this must come before the count is zeroed: with 5
        // unread it is lowered by 5. A silent chat leaves the badge as it is.
        if (!silent()) {
            MCMessageConfig::lowerApplicationBadge(unreadCount());
        }
        setUnreadCount(0);
    }
    const QString cid = conversationId();
    MCChatBiz::updateConversation(cid, 0, secretSide);
    const bool ran = onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) {
        QVariant lastId;
        qint64 chatType = 0;
        bool rowSecret = false;
        {
            // Ids of ten or more characters are passed over, and the rest are ordered as numbers:
            // as text "99" would rank above "100" and the wrong message would be taken for the
            // newest.
            SQLite::Statement select(db.raw(),
                "SELECT CAST(msgId AS INTEGER), chatType, secret FROM message WHERE cid = ? AND length(msgId) < 10 "
                "ORDER BY CAST(msgId AS INTEGER) DESC LIMIT 1");
            select.bind(1, utf8(cid));
            if (select.executeStep() && !select.getColumn(0).isNull()) {
                lastId = QVariant::fromValue<qint64>(select.getColumn(0).getInt64());
                chatType = select.getColumn(1).getInt64();
                rowSecret = select.getColumn(2).getInt() != 0;
            }
        }
        messaging::diagnostic(QStringLiteral("设置消息已读，当前找到的lastMsgId = %1").arg(lastId.toString()));
        // No server message yet: nothing to report.
        if (!lastId.isValid()) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            // The same newest id is not reported twice: after a report of 120, another call does
            // nothing more until a higher one such as 121 has been stored.
            if (m_lastReadAllLastMsgId.isValid() && m_lastReadAllLastMsgId.toLongLong() == lastId.toLongLong()) {
                return;
            }
        }
        // The newest message is on the secret side while the ordinary side was read, so its id is
        // not reported on the ordinary side's behalf.
        if (rowSecret && !secretSide) {
            return;
        }
        // Leaves before the id is noted, so a local-only read does not stop a later call with
        // tellServer set from reporting the same id.
        if (!tellServer) {
            return;
        }
        {
            // Held for the assignment alone: sessionId() below takes m_mutex itself.
            std::lock_guard lock(m_mutex);
            m_lastReadAllLastMsgId = lastId;
        }
        const QString session = sessionId();
        if (session.isEmpty()) {
            return;
        }
        MCChatBiz::sendFrame(CLNMessageSocketFormatter::dataFromReadConversationWithServerSessionId(
            session, QString::number(lastId.toLongLong()), static_cast<int>(chatType), rowSecret));
    });
    // True means the database step ran; it does not say that a frame was sent, since several of
    // the checks above end the step early.
    if (ran && block) {
        block(true);
    }
}

bool MCConversation::setConversationOnTop(bool onTopFlag)
{
    const qint32 value = onTopFlag ? 1 : 0;
    setOnTop(value);
    const QString cid = conversationId();
    // Stays false when the database is closed; otherwise it takes the result of the row update.
    // The field has already changed by then.
    bool done = false;
    onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) {
        done = runBound(db, "UPDATE conversation SET onTop= ? WHERE cid = ?", {onTopFlag, cid});
        messaging::diagnostic(done ? QStringLiteral("修改会话置顶成功!") : QStringLiteral("修改会话置顶失败!"));
        MCConversationCache::updateConversationOnTop(value, cid);
    });
    return done;
}

bool MCConversation::setConversationSilent(bool silentFlag)
{
    bool done = false;
    // Opens the queue step for callers outside one. Code that already holds a database uses the
    // overload taking db and shares its step.
    onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) { done = setConversationSilent(silentFlag, db); });
    return done;
}

bool MCConversation::setConversationSilent(bool silentFlag, corvanel::Database& db)
{
    // With no remote handler the server's answer is just logged, and the local change stands
    // whatever the answer is.
    return applySilent(silentFlag, db, nullptr);
}

// Switches locally at once and gives the block the server's verdict later. If the server did not
// take the change, the remote handler undoes it in the field, the row and the cache.
void MCConversation::setConversationSilent(bool silentFlag, std::function<void(bool)> block)
{
    // Held weakly, so a pending request does not keep the conversation alive. If it has gone by
    // the time of the answer there is nothing to undo, but the block is still told.
    std::weak_ptr<MCConversation> weak = weak_from_this();
    auto remote = [weak, silentFlag, block](bool taken) {
        const MCConversationPtr self = weak.lock();
        // Undone just while the field still shows the value that failed. If the user turned
        // silence on and then off before the first answer came, silent() is false, differs from
        // the captured true, and the later choice stays.
        if (!taken && self && self->silent() == silentFlag) {
            // Put back what the server never got: a switch shown on would mute nothing there.
            onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) {
                self->setSilent(!silentFlag);
                runBound(db, "UPDATE conversation SET silent= ? WHERE cid = ?", {!silentFlag, self->conversationId()});
                MCConversationCache::updateConversationInterruptState(!silentFlag, self->sessionId());
            });
        }
        if (block) {
            block(taken);
        }
    };
    bool started = false;
    onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) { started = applySilent(silentFlag, db, remote); });
    if (!started && block) {
        block(false);
    }
}

bool MCConversation::applySilent(bool silentFlag, corvanel::Database& db, const std::function<void(bool)>& remote)
{
    QString session = sessionId();
    if (session.isEmpty()) {
        // A chat or group made on this device has no message yet to carry its session id; the
        // server names sessions by a fixed rule, which the messages follow too.
        session = sessionIdByRule();
        if (!session.isEmpty()) {
            // Saved on the object and in the row, so later calls find it in the field without
            // working it out again.
            setSessionId(session);
            runBound(db, "UPDATE conversation SET sessionId = ? WHERE cid = ?", {session, conversationId()});
        }
    }
    if (session.isEmpty()) {
        // Without the server the switch would only pretend: nothing changes.
        messaging::diagnostic(QStringLiteral("会话没有sessionId，无法进行远程同步!"));
        return false;
    }
    // The local change does not wait for the server. It comes after the session check, so a chat
    // that cannot be synchronised is left untouched.
    setSilent(silentFlag);
    const bool done = runBound(db, "UPDATE conversation SET silent= ? WHERE cid = ?", {silentFlag, conversationId()});
    // The cache is addressed by session id here, while the on-top and read-only updates pass the
    // conversation id. This is a second reason why the session must not be empty by now.
    MCConversationCache::updateConversationInterruptState(silentFlag, session);
    messaging::diagnostic(done ? QStringLiteral("本地修改会话免打扰成功!") : QStringLiteral("本地修改会话免打扰失败!"));
    // checkErrorAbsent answers true for a failed reply (none, or a result other than success).
    CLNMessageNetwork::session(session, silentFlag, [remote](const CLNRequestTaskPtr&, const QVariant& reply) {
        const bool failed = CLNMessageNetwork::checkErrorAbsent(reply);
        messaging::diagnostic(failed ? QStringLiteral("远程修改会话免打扰失败!") : QStringLiteral("远程修改会话免打扰成功!"));
        if (remote) {
            remote(!failed);
        }
    });
    return done;
}

// Works out the session id by letting a message do it: a temporary one from the current user to
// the peer is asked for its own id. The rule thus stays in MCMessage, and chats cannot drift from
// it.
QString MCConversation::sessionIdByRule() const
{
    const qint64 chatType = type();
    const QString peer = toId();
    const QString self = CLNCommonConfig::currentUserId();
    // The result covers private and group chats with a peer, a signed-in user and a domain. If one
    // of these is missing the answer is empty, which applySilent treats as no session.
    if ((chatType != MCChatType::Private && chatType != MCChatType::Group) || peer.isEmpty() || self.isEmpty()
        || CLNCommonConfig::currentUserDomain().isEmpty()) {
        return QString();
    }
    MCMessage probe;
    probe.setChatType(chatType);
    probe.setFrom(self);
    probe.setTo(peer);
    return probe.sessionId();
}

bool MCConversation::setConversationReadonly(bool readOnlyFlag)
{
    setReadOnly(readOnlyFlag);
    const QString cid = conversationId();
    // Follows setConversationOnTop: the field changes first, then the row and the cache inside the
    // step, and the result is that of the row update.
    bool done = false;
    onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) {
        done = runBound(db, "UPDATE conversation SET readOnly = ? WHERE cid = ?", {readOnlyFlag, cid});
        messaging::diagnostic(done ? QStringLiteral("修改会话只读成功!") : QStringLiteral("修改会话只读失败!"));
        MCConversationCache::updateConversationReadOnly(readOnlyFlag, cid);
    });
    return done;
}

bool MCConversation::deleteConversation()
{
    const QString cid = conversationId();
    bool done = false;
    onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) {
        // The conversation row goes first, and the cache entry and messages follow just if that
        // worked, so a failed delete does not leave a listed chat stripped of its messages.
        done = runBound(db, "DELETE FROM conversation WHERE cid = ?", {cid});
        if (done) {
            messaging::diagnostic(QStringLiteral("移除会话[conversation]成功!"));
            MCConversationCache::removeConversationFromCacheWithConversationId(cid);
            // From here the result describes the message delete, so true means that both deletes
            // succeeded.
            done = runBound(db, "DELETE FROM message WHERE cid = ?", {cid});
            messaging::diagnostic(done ? QStringLiteral("移除会话[message]成功!") : QStringLiteral("移除会话[message]失败!"));
        } else {
            messaging::diagnostic(QStringLiteral("移除会话[conversation]失败!"));
        }
        const QString session = sessionId();
        if (!session.isEmpty()) {
            MCChatBiz::sendFrame(CLNMessageSocketFormatter::dataFromDeleteConversationWithConversationId(session));
        }
    });
    return done;
}

QStringList MCConversation::failedSendMessageIds() const
{
    const QString cid = conversationId();
    QStringList ids;
    onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(), "SELECT msgId FROM message WHERE cid = ? AND msgStatus = ?");
        // Picks rows whose stored state is Failed. A closed database gives an empty list, the same
        // as a chat with no failed messages.
        select.bind(1, utf8(cid));
        select.bind(2, static_cast<int64_t>(MCSendState::Failed));
        while (select.executeStep()) {
            ids.append(QString::fromUtf8(select.getColumn(0).getText()));
        }
    });
    return ids;
}

bool MCConversation::clearMessages()
{
    const QString cid = conversationId();
    bool done = false;
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::messageQueue();
    // Held across the counters and the delete, so no queue step on another thread can store a
    // message in between and have it wiped without being counted. onQueue takes this lock again on
    // the same thread.
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    setUnreadCount(0);
    setSecretUnreadCount(0);
    onQueue(queue, [&](corvanel::Database& db) {
        setLastMsgStringContent(QString());
        // The session id must be read before its rows go.
        const QString session = sessionId();
        done = runBound(db, "DELETE FROM message WHERE cid = ?", {cid});
        messaging::diagnostic(done ? QStringLiteral("移除会话[message]成功!") : QStringLiteral("移除会话[message]失败!"));
        if (!session.isEmpty()) {
            MCChatBiz::sendFrame(CLNMessageSocketFormatter::dataFromDeleteConversationWithConversationId(session));
        }
    });
    return done;
}

bool MCConversation::deleteRevokedSecretMessages()
{
    const QString cid = conversationId();
    bool done = false;
    onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) {
        // All three conditions matter: revoked messages on the ordinary side stay, and so do
        // secret ones that were not revoked.
        done = runBound(db, "DELETE FROM message WHERE cid = ? AND secret = ? AND mimeType = ?",
            {cid, true, MCMimeType::Revoked});
        messaging::diagnostic(done ? QStringLiteral("删除悄悄话中已经被撤回的消息[message]成功!")
                                   : QStringLiteral("删除悄悄话中已经被撤回的消息[message]失败!"));
    });
    return done;
}

bool MCConversation::deleteConversationSecretMessages()
{
    const QString cid = conversationId();
    bool done = false;
    onQueue(CLNMessageDBUtil::messageQueue(), [&](corvanel::Database& db) {
        // Removes the secret rows alone; the ordinary messages and the conversation row remain,
        // and this method sends no frame to the server.
        done = runBound(db, "DELETE FROM message WHERE cid = ? AND secret = ?", {cid, true});
        messaging::diagnostic((done ? QStringLiteral("移除会话%1中的悄悄话消息成功!") : QStringLiteral("移除会话%1中的悄悄话消息失败!")).arg(cid));
    });
    return done;
}

// A draft outranks a mention, and a mention outranks the plain last message.
// displayAttributedContent follows the same order, so a change here belongs there too or the two
// texts will disagree.
QString MCConversation::displayContent() const
{
    std::lock_guard lock(m_mutex);
    if (!m_draft.isEmpty()) {
        return localized("[草稿] ") + m_draft;
    }
    if (m_someoneAtMe) {
        return localized("[有人@我]") + QLatin1Char(' ') + m_lastMsgStringContent;
    }
    return m_lastMsgStringContent;
}

QColor MCConversation::listPrefixColor()
{
    // The components are fractions of one: 0.231 and 0.188 come to about 59 and 48 out of 255,
    // which makes a strong red.
    return QColor::fromRgbF(1.0f, 0.231f, 0.188f, 1.0f);
}

MCAttributedText MCConversation::displayAttributedContent() const
{
    QString draft;
    QString preview;
    bool mention = false;
    {
        // Copies the three fields together so that they match, then lets go of the lock before
        // fonts and formats are built.
        std::lock_guard lock(m_mutex);
        draft = m_draft;
        preview = m_lastMsgStringContent;
        mention = m_someoneAtMe;
    }
    const QFont font = MCMessageConfig::getMsgListContentFont();
    const auto formatted = [&font](const QColor& color) {
        QTextCharFormat format;
        format.setForeground(color);
        format.setFont(font);
        return format;
    };
    MCAttributedText line;
    if (!draft.isEmpty()) {
        const QString prefix = localized("[草稿] ");
        line.text = prefix + draft;
        // A range is a start and a length. Untranslated, the prefix is 5 characters with its
        // trailing space, so the range is 0 and 5; the draft text after it gets no format of its
        // own.
        line.formats.append({0, static_cast<int>(prefix.size()), formatted(listPrefixColor())});
        return line;
    }
    QString prefix;
    if (mention) {
        prefix = localized("[有人@我]") + QLatin1Char(' ');
        line.formats.append({0, static_cast<int>(prefix.size()), formatted(listPrefixColor())});
    }
    line.text = prefix + preview;
    // The preview's range begins where the prefix ends: after an untranslated mention prefix of 7
    // characters, a preview of 4 is start 7, length 4. Without a mention it starts at 0. An empty
    // preview adds no range.
    if (!preview.isEmpty()) {
        line.formats.append({static_cast<int>(prefix.size()), static_cast<int>(preview.size()),
            formatted(CLNMessageUICommon::colorWithHex(QStringLiteral("898989"), 1.0))});
    }
    return line;
}

QString MCConversation::description() const
{
    const QUrl icon = iconURL();
    // Passing all the texts in one arg() call fills the places in a single pass, so a title that
    // itself contains something like "%4" is not replaced by a later value.
    return QStringLiteral("[%1]%2(%3): %4 (%5)")
        .arg(conversationId(), displayTitle(), icon.isEmpty() ? QStringLiteral("无头像") : icon.toString(),
            displayContent(), displayTime());
}

QVariantMap MCConversation::archive()
{
    // Fetched before the lock because sessionId() takes m_mutex itself and may query the store. It
    // may also save the id it finds, which is why this method is not const.
    const QString session = sessionId();
    std::lock_guard lock(m_mutex);
    // The keys must match those read in fromArchive. Fields not listed, such as the read-only
    // flag, the mention mark and the icon image, are not carried over, and a restored conversation
    // has its defaults there.
    return {
        {QStringLiteral("conversationId"), m_conversationId},
        {QStringLiteral("displayTitle"), m_displayTitle},
        {QStringLiteral("displayTime"), m_displayTime},
        {QStringLiteral("lastTimestamp"), m_lastTimestamp},
        {QStringLiteral("localSortTimestamp"), m_localSortTimestamp},
        {QStringLiteral("iconURL"), m_iconURL},
        {QStringLiteral("unreadCount"), m_unreadCount},
        {QStringLiteral("secretUnreadCount"), m_secretUnreadCount},
        {QStringLiteral("onTop"), m_onTop},
        {QStringLiteral("type"), m_type},
        {QStringLiteral("sessionId"), session},
        {QStringLiteral("silent"), m_silent},
        {QStringLiteral("draft"), m_draft},
        {QStringLiteral("lastMsgStringContent"), m_lastMsgStringContent},
    };
}

MCConversationPtr MCConversation::fromArchive(const QVariantMap& archive)
{
    using namespace corvanel::json;
    const MCConversationPtr c = create();
    c->setConversationId(toString(archive.value(QStringLiteral("conversationId"))));
    c->setDisplayTitle(toString(archive.value(QStringLiteral("displayTitle"))));
    c->setDisplayTime(toString(archive.value(QStringLiteral("displayTime"))));
    c->setLastTimestamp(toDouble(archive.value(QStringLiteral("lastTimestamp"))));
    c->setLocalSortTimestamp(toDouble(archive.value(QStringLiteral("localSortTimestamp"))));
    c->setIconURL(archive.value(QStringLiteral("iconURL")).toUrl());
    c->setUnreadCount(toInt(archive.value(QStringLiteral("unreadCount"))));
    c->setSecretUnreadCount(toInt(archive.value(QStringLiteral("secretUnreadCount"))));
    c->setOnTop(toInt(archive.value(QStringLiteral("onTop"))));
    c->setType(toInt64(archive.value(QStringLiteral("type"))));
    // A non-empty id makes setSessionId notify the cache, so this follows the conversation id and
    // type: the cache receives an object that can already be identified.
    c->setSessionId(toString(archive.value(QStringLiteral("sessionId"))));
    c->setSilent(toBool(archive.value(QStringLiteral("silent"))));
    c->setDraft(toString(archive.value(QStringLiteral("draft"))));
    c->setLastMsgStringContent(toString(archive.value(QStringLiteral("lastMsgStringContent"))));
    return c;
}
