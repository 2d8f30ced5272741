// The store service's second half: read state reported by the server, send states, the local
// keyword search, drafts, and writing the conversation list back when the application quits.

#include "ConversationSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

using messaging::store::columnText;
using messaging::store::nowSeconds;
using messaging::store::runBound;
using messaging::store::utf8;

namespace {

// Whose snapshot the store holds: the session is cleared before the store's logout runs, so
// the key cannot always be rebuilt from it then.
std::mutex g_snapshotMutex;
// Guarded by g_snapshotMutex. Both _key4snapchat and _noteSnapshotOwner set it whenever the
// current user id is not empty, and nothing here clears it, so the last known user stays available
// after logout.
QString g_snapshotOwner;

// One statement on the general queue; false while closed or when it fails.
bool runOnQueue(const char* sql, const QVariantList& values, QString* error)
{
    // One local handle serves both the null check and the call, so both act on the same queue.
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return false;
    }
    // Starts as false so that a block which never runs, or which stops before the assignment,
    // counts as a failure. The block captures locals by reference and done is read right after the
    // call, so inDatabase has to finish the block before it returns.
    bool done = false;
    queue->inDatabase([&](corvanel::Database& db) { done = runBound(db, sql, values, error); });
    return done;
}

// A server message id as a number: a JSON number or a text of decimal digits. Bound as text,
// an id such as "abc" would compare above every number and mark the whole session.
std::optional<qint64> numericMessageId(const QVariant& id)
{
    // Every type not listed, including an invalid variant, falls to the default and yields
    // nullopt. Callers must test the result before they build any SQL values from it.
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return id.toLongLong();
    case QMetaType::ULongLong:
        // An unsigned value above the signed maximum would turn negative in the conversion, and a
        // "<= ?" test against it would then compare with the wrong bound.
        if (id.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return id.toLongLong();
    case QMetaType::Double: {
        // JSON numbers can arrive as doubles: 12.0 gives 12, while 12.5, NaN and the infinities
        // give nullopt. The range test has to come before the cast, because casting an
        // out-of-range double to an integer is undefined in C++.
        const double value = id.toDouble();
        // 2^63 itself does not fit; every double below it that is whole does.
        if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<qint64>(value);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = id.toString().trimmed();
        // The empty test is needed because all_of is true for an empty range. The digit test also
        // turns down signs, which toLongLong alone would accept: " 42 " gives 42 after trimming,
        // "-5" gives nullopt.
        const bool digits = !text.isEmpty()
            && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        // Stays false when the digit test fails. toLongLong also leaves it false when the digits
        // overflow 64 bits, so a number that is too long becomes nullopt and not a clipped value.
        bool ok = false;
        const qint64 value = digits ? text.toLongLong(&ok) : 0;
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Runs one search statement whose column 0 is the stored message and column 1 its session id;
// values are bound as text in the order of the placeholders. With grouped set, the result has one
// message per session, carrying the number of readable matches. Grouping takes the first row of a
// session as its newest, so the SQL has to sort newest first.
QList<MCMessagePtr> runSearch(const char* sql, const QStringList& values, bool grouped)
{
    QList<MCMessagePtr> found;
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return found;
    }
    QHash<QString, MCMessagePtr> bySession;
    const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(), sql);
        int index = 1;
        for (const QString& value : values) {
            select.bind(index++, utf8(value));
        }
        while (select.executeStep()) {
            const SQLite::Column column = select.getColumn(0);
            // The bytes are copied here because SQLite's column pointer is only valid until the
            // next step. A NULL column gives an empty array, which does not parse to a map and is
            // skipped below.
            const QByteArray raw(static_cast<const char*>(column.getBlob()), column.getBytes());
            const QVariant parsed = corvanel::json::parse(raw);
            if (parsed.typeId() != QMetaType::QVariantMap) {
                continue; // a row whose stored form is unreadable gives no message
            }
            const MCMessagePtr message = MCMessage::messageWithMinaRaw(parsed.toMap(), MCRawOrigin::Store);
            if (!message) {
                continue;
            }
            // The session id comes from the row's own column and is set before grouping, which
            // uses it as the key.
            message->setSessionId(columnText(select, 1));
            if (!grouped) {
                found.append(message);
                continue;
            }
            // Without a session id there is nothing to group by, so such a row is dropped here,
            // while an ungrouped search has already kept it above.
            if (message->sessionId().isEmpty()) {
                continue;
            }
            // The hash and the list hold the same message pointer, so raising the count here also
            // changes the entry in found. Rows of sessions A, B, A give two entries: A with a
            // count of 2 and B with a count of 1.
            if (const MCMessagePtr newest = bySession.value(message->sessionId())) {
                newest->setSearchMatchCount(newest->searchMatchCount() + 1);
            } else {
                message->setSearchMatchCount(1);
                bySession.insert(message->sessionId(), message);
                found.append(message);
            }
        }
    });
    // A failure part way through the rows discards what was collected, so callers get an empty
    // list and not a partial one.
    if (!result.ok()) {
        messaging::diagnostic(QStringLiteral("消息框架: 搜索消息失败 %1").arg(result.message));
        return {};
    }
    if (grouped) {
        // The SQL sorted by the serverTimestamp column, while this sorts by the time the message
        // object itself reports. The sort is stable, so sessions with equal times keep the order
        // of the query.
        std::stable_sort(found.begin(), found.end(),
            [](const MCMessagePtr& a, const MCMessagePtr& b) { return a->serverTime() > b->serverTime(); });
    }
    return found;
}

} // namespace

void MCChatBiz::updateSendState(qint64 state, const QString& msgId)
{
    QString error;
    // The sending flag goes with the state: a row left flagged would count as interrupted
    // at the next start, and a failed send must not look as if it were still going.
    const qint64 sending = state == MCSendState::Sending ? 1 : 0;
    if (runOnQueue("UPDATE message SET msgStatus = ?, sending = ? WHERE msgId = ?", {state, sending, msgId}, &error)) {
        messaging::diagnostic(QStringLiteral("消息框架: 更新消息%1的发送状态为%2").arg(msgId).arg(state));
    } else {
        messaging::diagnostic(QStringLiteral("消息框架: 更新消息发送状态失败 %1").arg(error));
    }
}

// Marks a message as sent and, if its timestamp is at or above kUndatedBase, gives it a real one:
// the newest dated row of the same cid plus 0.001, or the current time plus 0.001 when there is
// none. With a newest dated row at 1700.5 the message gets 1700.501, and a second one handled
// afterwards gets 1700.502, so their order holds. A row that already has a date keeps it. The
// values are listed in the order of ?1, ?2 and ?3.
void MCChatBiz::markSentWithoutServerCopy(const QString& msgId)
{
    QString error;
    // Its place among the dated rows is unknown: it stays where it shows, after the newest.
    if (runOnQueue("UPDATE message SET msgStatus = 0, sending = 0, serverTimestamp = CASE WHEN serverTimestamp >= ?1 "
                   "THEN COALESCE((SELECT MAX(m.serverTimestamp) FROM message AS m WHERE m.cid = message.cid "
                   "AND m.serverTimestamp < ?1), ?2) + 0.001 ELSE serverTimestamp END WHERE msgId = ?3",
            {kUndatedBase, nowSeconds(), msgId}, &error)) {
        messaging::diagnostic(QStringLiteral("消息框架: 更新消息%1的发送状态为0").arg(msgId));
    } else {
        messaging::diagnostic(QStringLiteral("消息框架: 更新消息发送状态失败 %1").arg(error));
    }
}

void MCChatBiz::updateRemoteUnread(qint64 count, const QString& msgId)
{
    QString error;
    if (runOnQueue("UPDATE message SET remoteUnread = ? WHERE msgId = ?", {count, msgId}, &error)) {
        messaging::diagnostic(QStringLiteral("消息框架: 更新消息%1的未读数量成功！").arg(msgId));
    } else {
        messaging::diagnostic(QStringLiteral("消息框架: 更新消息的未读数量失败 %1").arg(error));
    }
}

void MCChatBiz::updatePrivateChatRemoteUnreadWithSessionId(
    const QString& sessionId, const QVariant& msgId, bool isSecret)
{
    // The && below stops before *id is read when the id is not a number; the log then shows the
    // text preset in error.
    const std::optional<qint64> id = numericMessageId(msgId);
    QString error = QStringLiteral("message id is not a number");
    // Works as a high-water mark: for id 120, rows 118 and 120 of the session are cleared and 121
    // keeps its count. The cast makes the comparison numeric, since as text "99" would sort above
    // "100". Only rows whose secret flag equals isSecret are touched.
    if (id
        && runOnQueue(
            "UPDATE message SET remoteUnread = 0 WHERE sessionId = ? AND CAST(msgId as INTEGER)  <= ? AND secret = ?",
            {sessionId, *id, isSecret}, &error)) {
        messaging::diagnostic(QStringLiteral("消息框架: 更新私聊消息%1的未读数量成功！").arg(*id));
    } else {
        messaging::diagnostic(QStringLiteral("消息框架: 更新私聊消息的未读数量失败 %1").arg(error));
    }
}

void MCChatBiz::updateChatLocalUnreadWithSessionId(const QString& sessionId, const QVariant& msgId, bool isSecret)
{
    // The same "up to this id" rule as for the remote count, but applied to localRead. Only a
    // failure is logged.
    const std::optional<qint64> id = numericMessageId(msgId);
    QString error = QStringLiteral("message id is not a number");
    if (!id
        || !runOnQueue(
            "UPDATE message SET localRead = 1 WHERE sessionId = ? AND CAST(msgId as INTEGER)  <= ? AND secret = ?",
            {sessionId, *id, isSecret}, &error)) {
        messaging::diagnostic(QStringLiteral("消息框架: 更新消息的已读状态失败 %1").arg(error));
    }
}

// Marks the session's non-secret rows as read up to msgId, then tells the caller whether that id
// is the highest server id stored for conversationId. True means the whole conversation can be
// shown as read; false covers both "newer messages remain" and every failure. With stored ids 101
// and 105, msgId 105 returns true and 101 returns false.
bool MCChatBiz::updateSyncReadWithSessionId(
    const QString& sessionId, const QVariant& msgId, const QString& conversationId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return false;
    }
    const std::optional<qint64> id = numericMessageId(msgId);
    if (!id) {
        messaging::diagnostic(QStringLiteral("消息框架: 同步消息的已读状态失败 %1").arg(QStringLiteral("message id is not a number")));
        return false;
    }
    // Kept apart from newest so that a failed UPDATE, which leaves its text in error, can be told
    // from a failure in the later SELECT, which shows up in result. In the second case the rows
    // are already marked although the method returns false.
    bool marked = false;
    bool newest = false;
    QString error;
    const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) {
        marked = runBound(db,
            "UPDATE message SET localRead = 1 WHERE sessionId = ? AND CAST(msgId as INTEGER)  <= ? AND secret = ?",
            {sessionId, *id, false}, &error);
        if (!marked) {
            return;
        }
        // Local rows carry UUIDs; only the short ids are the server's numbers.
        SQLite::Statement select(db.raw(),
            "SELECT CAST(msgId AS INTEGER), chatType, secret FROM message WHERE cid = ? AND length(msgId) < 10 "
                "ORDER BY CAST(msgId AS INTEGER) DESC LIMIT 1");
        select.bind(1, utf8(conversationId));
        // No row means the conversation holds no short id, so newest stays false.
        if (select.executeStep() && !select.getColumn(0).isNull()) {
            newest = select.getColumn(0).getInt64() == *id;
        }
    });
    if (!marked) {
        messaging::diagnostic(QStringLiteral("消息框架: 同步消息的已读状态失败 %1").arg(error));
        return false;
    }
    if (!result.ok()) {
        messaging::diagnostic(QStringLiteral("消息框架: 同步消息的已读状态失败 %1").arg(result.message));
        return false;
    }
    if (newest) {
        messaging::diagnostic(QStringLiteral("同步消息已读状态，发现整个会话可以设置为已读"));
    }
    messaging::diagnostic(QStringLiteral("消息框架: 同步消息的已读状态成功 msgId = %1").arg(*id));
    return newest;
}

// Inserts a local placeholder row that shows a network error at the end of the conversation. It
// gets a fresh UUID as msgId, is stored as already read, and carries only a localKey in its raw
// JSON.
void MCChatBiz::addSendFailConversationId(const QString& conversationId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return;
    }
    queue->inDatabase([&](corvanel::Database& db) {
        // Adding 1 before the fraction is cut off below keeps the row after the newest one. With
        // now at 1000.7 and the newest at 1000.2, the larger value is 1001.2 and 1001 is stored;
        // cutting off 1000.7 directly would give 1000, which sorts before 1000.2. The lookup uses
        // the db handle this block already holds.
        const double later = std::max(nowSeconds(), _maxTimestampWithConversationId(conversationId, db) + 1);
        const QByteArray raw = QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("localKey"), QStringLiteral("networkError")}})
                                   .toJson(QJsonDocument::Compact);
        SQLite::Statement insert(db.raw(),
            "INSERT INTO message(msgId, direction, serverTimestamp, localRead, raw, cid, mimeType, secret) "
            "VALUES(?,?,?,?,?,?,?,0)");
        insert.bind(1, utf8(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        insert.bind(2, static_cast<int64_t>(MCDirection::Outgoing));
        insert.bind(3, static_cast<int64_t>(std::trunc(later)));
        insert.bind(4, 1);
        insert.bind(5, raw.constData(), static_cast<int>(raw.size()));
        insert.bind(6, utf8(conversationId));
        insert.bind(7, static_cast<int64_t>(MCMimeType::NetworkError));
        insert.exec();
    });
}

// ---- search ------------------------------------------------------------------------------------

QList<MCMessagePtr> MCChatBiz::searchMsg4Chat(const QString& keyword, bool groupSearchResult, const QString& sessionId)
{
    // An empty session id searches all sessions. Both statements leave out secret rows and
    // chatType 2000, and take only mimeType 0. The C++ literal '\\' reaches SQLite as a single
    // backslash, which must be the character likeContainsPattern escapes with. The newest-first
    // order is what runSearch relies on for grouping.
    if (!sessionId.isEmpty()) {
        return runSearch("SELECT `raw`, sessionId FROM message WHERE secret=0 AND sessionId=? AND chatType!=2000 "
                         "AND mimeType=0 AND searchContent LIKE ? ESCAPE '\\' ORDER BY serverTimestamp DESC, msgId DESC",
            {sessionId, corvanel::likeContainsPattern(keyword)}, groupSearchResult);
    }
    return runSearch("SELECT `raw`, sessionId FROM message WHERE secret=0 AND chatType!=2000 AND mimeType=0 "
                     "AND searchContent LIKE ? ESCAPE '\\' ORDER BY serverTimestamp DESC, msgId DESC",
        {corvanel::likeContainsPattern(keyword)}, groupSearchResult);
}

QList<MCMessagePtr> MCChatBiz::searchMsg4System(const QString& keyword, bool groupSearchResult)
{
    // The counterpart of searchMsg4Chat for chatType 2000; it filters by neither secret nor
    // mimeType.
    return runSearch("SELECT `raw`, sessionId FROM message WHERE chatType=2000 AND searchContent LIKE ?  ESCAPE '\\' "
                     "ORDER BY serverTimestamp DESC, msgId DESC",
        {corvanel::likeContainsPattern(keyword)}, groupSearchResult);
}

// ---- drafts ------------------------------------------------------------------------------------

void MCChatBiz::addDraftWithContent(const QString& draft, const QString& conversationId)
{
    // Only a null draft is ignored here; an empty but non-null text is passed on to the cache.
    if (draft.isNull() || conversationId.isEmpty()) {
        return;
    }
    // The list shows the draft in its own content font; the text carries no attributes here.
    MCConversationCache::addDraftWithContent(draft, conversationId);
}

void MCChatBiz::removeFromDraftWithConversationId(const QString& conversationId)
{
    if (conversationId.isEmpty()) {
        return;
    }
    MCConversationCache::removeFromDraftWithConversationId(conversationId);
}

// ---- write-back, snapshot and session chores ---------------------------------------------------

void MCChatBiz::flushConversationCache()
{
    messaging::diagnostic(QStringLiteral("将缓存内容更新到数据库"));
    if (!MCConversationCache::hasCache()) {
        return;
    }
    const QList<MCConversationPtr> conversations = MCConversationCache::findAllConversationFromCache();
    if (conversations.isEmpty()) {
        // The list was cleared at the end of a session (the quit's own flush runs after it):
        // writing it would replace the snapshot that session left with nothing.
        return;
    }
    if (const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue()) {
        // One transaction: at quit every row is written in one go.
        queue->inTransaction([&](corvanel::Database& db) {
            for (const MCConversationPtr& conversation : conversations) {
                // A conversation without a session id is left out of the table update, so the
                // stored sessionId is not overwritten with an empty one. It still goes into the
                // snapshot below.
                const QString sessionId = conversation->sessionId();
                if (sessionId.isEmpty()) {
                    continue;
                }
                const QString cid = conversation->conversationId();
                if (runBound(db, "UPDATE conversation SET lastMsgTimestamp = ?, sessionId = ? WHERE cid = ?",
                        {conversation->lastTimestamp(), sessionId, cid})) {
                    messaging::diagnostic(QStringLiteral("消息框架: 更新缓存到会话成功"));
                } else {
                    messaging::diagnostic(QStringLiteral("消息框架: 更新缓存到会话失败 cid = %1").arg(cid));
                }
            }
            // Returned whether or not single rows failed: a failed row is logged and does not make
            // the block report failure for the others.
            return true;
        });
    }
    // An exception while archiving or storing is logged and ends here, so it does not reach the
    // caller during quit.
    try {
        QVariantList archived;
        archived.reserve(conversations.size());
        for (const MCConversationPtr& conversation : conversations) {
            archived.append(conversation->archive());
        }
        const QByteArray bytes = QJsonDocument(QJsonArray::fromVariantList(archived)).toJson(QJsonDocument::Compact);
        corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
        defaults.setValue(_key4snapchat(), bytes);
        defaults.synchronize();
    } catch (const std::exception& e) {
        corvanel::logError(QStringLiteral("无法写入会话快照 %1").arg(messaging::exceptionExcerpt(QString::fromUtf8(e.what()))));
    }
}

// Returns nullopt when no snapshot is stored or it cannot be parsed, and an empty list when the
// stored array has no usable entries. Callers can thus tell "no snapshot" from "nothing in it".
std::optional<QList<MCConversationPtr>> MCChatBiz::snapConversations()
{
    const QVariant stored = corvanel::UserDefaults::standard().value(_key4snapchat());
    // flushConversationCache stores a QByteArray, so a value of another type is treated as no
    // snapshot.
    if (stored.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        corvanel::logError(QStringLiteral("无法读取会话快照"));
        return std::nullopt;
    }
    QList<MCConversationPtr> conversations;
    for (const QVariant& element : document.array().toVariantList()) {
        // Array elements that are not JSON objects are skipped, and the rest of the snapshot is
        // still used.
        if (element.typeId() == QMetaType::QVariantMap) {
            conversations.append(MCConversation::fromArchive(element.toMap()));
        }
    }
    return conversations;
}

void MCChatBiz::_restoreDraftsFromSnapshot()
{
    const std::optional<QList<MCConversationPtr>> snapshot = snapConversations();
    if (!snapshot) {
        return;
    }
    for (const MCConversationPtr& kept : *snapshot) {
        // Entries are checked for null before use. Only the draft text and the conversation id are
        // taken from the snapshot; its other fields are ignored here.
        const QString draft = kept ? kept->draft() : QString();
        if (draft.isEmpty()) {
            continue;
        }
        // Only conversations the database still has: a draft brings none back.
        MCConversationCache::addDraftWithContent(draft, kept->conversationId());
    }
}

// Builds the defaults key and, as a side effect, remembers the current user. For user "42" it
// gives "snapchat_42", and the same again after the session is cleared, because the empty id falls
// back to g_snapshotOwner. Writing, reading and removing the snapshot all go through this method,
// so they agree on the key.
QString MCChatBiz::_key4snapchat()
{
    QString user = CLNCommonConfig::currentUserId();
    // Taken after currentUserId has returned, so the mutex is not held during that call.
    std::lock_guard lock(g_snapshotMutex);
    if (user.isEmpty()) {
        user = g_snapshotOwner;
    } else {
        g_snapshotOwner = user;
    }
    return QStringLiteral("snapchat_%1").arg(user);
}

void MCChatBiz::_noteSnapshotOwner()
{
    const QString user = CLNCommonConfig::currentUserId();
    // An empty id is ignored, so a call made after the session is cleared does not wipe the owner
    // that onLogout needs for its key.
    if (!user.isEmpty()) {
        std::lock_guard lock(g_snapshotMutex);
        g_snapshotOwner = user;
    }
}

void MCChatBiz::onLogout()
{
    // Usually runs with the session already cleared, so the key depends on the owner remembered
    // earlier. A flush with a non-empty cache after this point would write a snapshot again.
    corvanel::UserDefaults::standard().remove(_key4snapchat());
    setCurrentConversationId(QString());
}

// The readable time depends on the current day, so texts made yesterday go stale at midnight
// without any new message. This rebuilds them from the cached timestamps.
void MCChatBiz::updateTimeDisplayForANewDay()
{
    for (const MCConversationPtr& conversation : MCConversationCache::findAllConversationFromCache()) {
        const double last = conversation->lastTimestamp();
        // A conversation without a positive timestamp has no date to format and keeps the text it
        // has.
        if (last > 0) {
            conversation->setDisplayTime(DateUtil::humanReadDate4msglist(messaging::store::dateOfSeconds(last)));
        }
    }
}

void MCChatBiz::synsUnreadCount(qint64 count, bool enableApsSound)
{
    // The callback is empty, so the outcome of the badge request is not looked at and a failure
    // goes unreported here.
    CLNMessageNetwork::syncBadge(count, enableApsSound, [](const CLNRequestTaskPtr&, const QVariant&) {});
}
