// What one message does to its stored row and on the message link: the local revoke, delete,
// the revoke request, the burn-after-reading start and the voice played mark.
#include <CLNMessage/MCMessage.h>

#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCMessageBody.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <CLNMessage/MCNotifications.h>


namespace {

void debugLine(const QString& text)
{
    corvanel::Logger::instance().diagnostic(text);
}

// Indexes count from 1, as SQLite numbers its markers. A null text becomes an empty std::string,
// so the bound value is an empty text and not SQL NULL.
void bindText(SQLite::Statement& statement, int index, const QString& text)
{
    statement.bind(index, text.toStdString()); // as text, copied by SQLite
}

// Runs one bound UPDATE/DELETE on the message queue under the store lock; false with the
// database's error text when it failed or the database is closed.
bool runOnMessageQueue(const std::function<void(SQLite::Database&)>& work, QString* error)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::messageQueue();
    if (!queue) {
        *error = QStringLiteral("database closed");
        return false;
    }
    // The callers' lambdas capture their locals by reference, which holds because the work has run
    // by the time this call hands back its result.
    const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) { work(db.raw()); });
    *error = result.message;
    return result.ok();
}

} // namespace

// The object changes first and the row second: rawFromMessage4Saving writes the REVOKE word only
// when it finds a revoke body, so the body must be in place before the JSON is made. The object
// stays revoked even when the update fails.
void MCMessage::revokeMessage()
{
    setMimeType(MCMimeType::Revoked);
    setBody(MCRevokeMessageBody::create());
    const QByteArray raw = corvanel::json::toCompactJson(rawFromMessage4Saving());
    const QString id = msgIdString();
    QString error;
    const bool done = runOnMessageQueue(
        [&](SQLite::Database& db) {
            // A revoked message leaves nothing to read: a received one that was unread no
            // longer counts towards its conversation's unread count.
            SQLite::Statement update(db,
                "UPDATE message SET mimeType = ?, searchContent='', raw = ?, "
                "localRead = CASE WHEN direction = ? THEN 1 ELSE localRead END WHERE msgId = ?");
            update.bind(1, static_cast<int64_t>(MCMimeType::Revoked));
            // The explicit length binds the JSON as a blob, not as text.
            update.bind(2, raw.constData(), raw.size());
            update.bind(3, static_cast<int64_t>(MCDirection::Incoming));
            bindText(update, 4, id);
            update.exec();
        },
        &error);
    const QString session = sessionId();
    if (done) {
        debugLine(QStringLiteral("修改消息为撤回状态成功"));
        // Looks only in the cache: a conversation that is not held there gets no refresh here.
        if (const MCConversationPtr conversation = MCConversationCache::findConversationFromCacheBySessionId(session)) {
            const bool refreshed = MCConversationCache::updateConversationWithConversationId(conversation->conversationId());
            debugLine(QStringLiteral("更新会话状态完成 %1").arg(refreshed ? 1 : 0));
        }
    } else {
        debugLine(QStringLiteral("修改消息为撤回状态 失败 %1").arg(error));
    }
    // Posted whether or not the row was updated; the object itself is already revoked by now.
    corvanel::NotificationCenter::defaultCenter().postOnMain(
        kNotifyMessageRevoked, { { kNotifyKeySessionId, session }, { kNotifyKeyMsgId, id } });
}

// The answer tells only whether the statement ran without error: a DELETE that matches no row
// still counts as done, and the deleted mark is set in both cases.
bool MCMessage::deleteMessage()
{
    const QString id = msgIdString();
    QString error;
    const bool done = runOnMessageQueue(
        [&](SQLite::Database& db) {
            SQLite::Statement remove(db, "DELETE FROM message WHERE msgId = ?");
            bindText(remove, 1, id);
            remove.exec();
        },
        &error);
    if (done) {
        debugLine(QStringLiteral("消息框架: 删除消息 成功！"));
        const MCConversationPtr conversation
            = MCConversationCache::findConversationFromCacheById(conversationIdFromMessage());
        // Only the newest message changes what the conversation shows.
        if (conversation && serverTime().isValid()
            && double(serverTime().toSecsSinceEpoch()) == conversation->lastTimestamp()) {
            // Server times are read as whole seconds, so a message stamped 1700000000999 ms
            // compares as 1700000000. Another message of that same second also gets here, which
            // costs one extra refresh.
            MCConversationCache::updateConversationWithConversationId(conversation->conversationId());
        }
        // A message still on its way out is removed locally only; no delete frame goes out for it.
        if (!sending()) {
            _remoteDeleteMessage(id);
        }
    } else {
        debugLine(QStringLiteral("消息框架: 删除消息 失败 %1").arg(error));
    }
    setDeleted(true);
    return done;
}

void MCMessage::_remoteDeleteMessage(const QString& msgId)
{
    const QByteArray frame = CLNMessageSocketFormatter::dataFromDeleteMessageWithMsgId(msgId);
    if (!frame.isEmpty()) {
        CLNMessageSocketMgr::sharedInstance().sendDataMsg(frame);
    }
}

// Only sends the request: neither the object nor its row changes here, that is the work of
// revokeMessage. The frame carries both the message id and the mark id, and an empty frame is not
// sent.
void MCMessage::requestRevokeSentMessage()
{
    const QByteArray frame = CLNMessageSocketFormatter::dataFromRevokeMessageWithMsg(msgIdString(), markId());
    if (!frame.isEmpty()) {
        CLNMessageSocketMgr::sharedInstance().sendDataMsg(frame);
    }
}

// startTime goes into the row as given, in the caller's unit. Only the snapReadTime column
// changes, not the stored JSON.
bool MCMessage::saveSnapMsgReadTime(double startTime)
{
    const QString id = msgIdString();
    QString error;
    const bool done = runOnMessageQueue(
        [&](SQLite::Database& db) {
            SQLite::Statement update(db, "UPDATE message SET snapReadTime = ? WHERE msgId = ?");
            update.bind(1, startTime);
            bindText(update, 2, id);
            update.exec();
        },
        &error);
    debugLine(done ? QStringLiteral("保存阅后即焚消息的阅读时间 成功!") : QStringLiteral("保存阅后即焚消息的阅读时间 失败!"));
    return done;
}

// Gives no answer, so a failed update shows only in the log. Setting the column to 1 again changes
// nothing, so repeated calls do no harm.
void MCMessage::soundMessageHasBeedPlayed()
{
    const QString id = msgIdString();
    QString error;
    const bool done = runOnMessageQueue(
        [&](SQLite::Database& db) {
            SQLite::Statement update(db, "UPDATE message SET soundPlayed = 1 WHERE msgId = ?");
            bindText(update, 1, id);
            update.exec();
        },
        &error);
    debugLine(done ? QStringLiteral("记录声音已经被播放过 成功!") : QStringLiteral("记录声音已经被播放过 失败!"));
}
