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
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QJsonDocument>
#include <QUuid>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <mutex>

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

QByteArray storedForm(const MCMessagePtr& message)
{
    return QJsonDocument::fromVariant(message->rawFromMessage4Saving()).toJson(QJsonDocument::Compact);
}

QString searchText(const MCMessagePtr& message)
{
    return message->body() ? message->body()->description() : QString();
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

// One server message inside the batch's transaction, in a savepoint of its own so a failed
// insert puts back the row stored while sending.
StoredOutcome storeServerMessage(corvanel::Database& db, const MCMessagePtr& message)
{
    StoredOutcome outcome;
    const QString msgId = message->msgIdString();
    {
        SQLite::Statement& count = db.cached("SELECT COUNT(1) FROM message WHERE msgId = ?");
        count.bind(1, utf8(msgId));
        const bool stored = count.executeStep() && count.getColumn(0).getInt64() > 0;
        count.reset();
        if (stored) {
            corvanel::logInfo(QStringLiteral("[MINA_CHAT]: 收到消息markId:[%1]，数据表中已有忽略 消息正文:[%2]")
                                  .arg(msgId, messageSummary(message)));
            outcome.duplicate = true;
            return outcome;
        }
    }
    const QString conversationId = MCChatBiz::getConversationIdFromMessage(message);
    const bool read = message->localRead() || (!conversationId.isEmpty() && conversationId == MCChatBiz::currentConversationId());
    const QString me = CLNCommonConfig::currentUserId();
    const qint64 direction = message->from() == me ? MCDirection::Outgoing : MCDirection::Incoming;

    db.cached("SAVEPOINT store_message").exec();
    SQLite::Statement* running = nullptr;
    try {
        if (!message->markId().isEmpty()) {
            SQLite::Statement& remove = db.cached("DELETE FROM message WHERE msgId = ?");
            running = &remove;
            remove.bind(1, utf8(message->markId()));
            remove.exec();
            messaging::diagnostic(QStringLiteral("消息框架: 删除旧消息成功 %1").arg(message->markId()));
        }
        SQLite::Statement& insert = db.cached(
            "INSERT INTO message(msgId, direction, `from`, `to`, serverTimestamp, chatType, msgStatus, localRead, "
            "remoteUnread, deliver, raw, cid, mimeType, sessionId, searchContent, secret) "
            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        running = &insert;
        insert.bind(1, utf8(msgId));
        insert.bind(2, static_cast<int64_t>(direction));
        insert.bind(3, utf8(message->from()));
        insert.bind(4, utf8(message->to()));
        insert.bind(5, secondsOf(message->serverTime()));
        insert.bind(6, static_cast<int64_t>(message->chatType()));
        insert.bind(7, static_cast<int64_t>(message->msgSendState()));
        insert.bind(8, read ? 1 : 0);
        insert.bind(9, static_cast<int64_t>(message->remoteUnread()));
        insert.bind(10, 1);
        bindBlob(insert, 11, storedForm(message));
        insert.bind(12, utf8(conversationId));
        insert.bind(13, static_cast<int64_t>(message->mimeType()));
        insert.bind(14, utf8(message->sessionId()));
        insert.bind(15, utf8(searchText(message)));
        insert.bind(16, message->isSecret() ? 1 : 0);
        insert.exec();
        db.cached("RELEASE store_message").exec();
        outcome.stored = true;
        messaging::diagnostic(QStringLiteral("消息框架: 插入消息成功 markId:%1").arg(msgId));
    } catch (const SQLite::Exception& e) {
        // A cached statement that failed must be reset here: a later reset would throw again.
        if (running) {
            running->tryReset();
        }
        outcome.errorCode = e.getErrorCode();
        corvanel::logError(QStringLiteral("[MINA_CHAT]: 收到消息markId:[%1]，写入数据库失败，错误原因:[%2] 消息正文:[%3]")
                               .arg(msgId, QString::fromUtf8(e.what()), messageSummary(message)));
        db.exec("ROLLBACK TO store_message");
        db.exec("RELEASE store_message");
    }
    return outcome;
}

} // namespace

void MCChatBiz::installStoreHooks()
{
    CLNMessageDBUtil::Hooks hooks;
    // initDB has already failed the interrupted sends when this runs.
    hooks.afterOpen = [] { MCConversationCache::buildConversationCache(); };
    hooks.beforeLogout = [] { setCurrentConversationId(QString()); };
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

QString MCChatBiz::getConversationIdFromMessage(const MCMessagePtr& message)
{
    return message ? message->conversationIdFromMessage() : QString();
}

void MCChatBiz::insertNewMsgs(const QList<MCMessagePtr>& messages, Completion block)
{
    if (messages.isEmpty()) {
        if (block) {
            block();
        }
        return;
    }
    struct Update {
        QString conversationId;
        MCMessagePtr message;
    };
    QList<Update> updates;
    QList<MCMessagePtr> retries;
    if (const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue()) {
        std::lock_guard lock(CLNMessageDBUtil::storeLock());
        const corvanel::DbResult result = queue->inTransaction([&](corvanel::Database& db) {
            for (const MCMessagePtr& message : messages) {
                if (!message) {
                    continue;
                }
                // The same instant in UTC: every later use of the time then skips the time-zone
                // lookups that a local time costs on each conversion.
                message->setServerTime(message->serverTime().toUTC());
                const StoredOutcome outcome = storeServerMessage(db, message);
                if (outcome.duplicate) {
                    continue;
                }
                if (!outcome.stored && (outcome.errorCode == kBusy || outcome.errorCode == kLocked)) {
                    // The retry applies the list update and the notification itself.
                    retries.append(message);
                    continue;
                }
                MCConversationCache::updateConvasationCacheWithMessage(message);
                updates.append({getConversationIdFromMessage(message), message});
                const MCConversationPtr listed
                    = MCConversationCache::findConversationFromCacheBySessionId(message->sessionId());
                if (listed && listed->silent() != message->silent()) {
                    messaging::diagnostic(
                        QStringLiteral("发现消息的免打扰标志和会话的不一致，进行更新 %1").arg(listed->conversationId()));
                    listed->setConversationSilent(message->silent(), db);
                }
            }
            return true;
        });
        if (!result.ok() && updates.isEmpty() && (result.code == kBusy || result.code == kLocked)) {
            retries = messages;
        }
    }
    for (const MCMessagePtr& message : retries) {
        corvanel::Dispatch::after(kRetryMs, [message] { insertNewMsgs({message}); });
    }
    corvanel::Dispatch::main([updates, messages, block] {
        corvanel::NotificationCenter& center = corvanel::NotificationCenter::defaultCenter();
        for (const Update& update : updates) {
            center.post(QStringLiteral("notifyConversationUpdated_") + update.conversationId,
                {{QStringLiteral("msg"), QVariant::fromValue(update.message)}});
        }
        center.post(QStringLiteral("notifyMessageUpdated"),
            {{QStringLiteral("from"), QStringLiteral("devezorur")},
                {QStringLiteral("msgs"), QVariant::fromValue(messages)}});
        if (block) {
            block();
        }
    });
}

double MCChatBiz::_maxTimestampWithConversationId(const QString& conversationId, corvanel::Database& db)
{
    SQLite::Statement select(db.raw(), "SELECT MAX(serverTimestamp) FROM message WHERE cid = ?");
    select.bind(1, utf8(conversationId));
    if (select.executeStep() && !select.getColumn(0).isNull()) {
        return select.getColumn(0).getDouble();
    }
    return 0;
}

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
        const double latest = _maxTimestampWithConversationId(conversationId, db);
        const double own = secondsOf(message->serverTime());
        const double chosen = latest + 1.0 > own ? latest + 1.0 : own;
        const auto rowTime = static_cast<int64_t>(std::trunc(chosen));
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
            insert.bind(7, static_cast<int64_t>(message->msgSendState()));
            insert.bind(8, 1);
            insert.bind(9, static_cast<int64_t>(message->remoteUnread()));
            insert.bind(10, message->deliver() ? 1 : 0);
            bindBlob(insert, 11, storedForm(message));
            insert.bind(12, utf8(conversationId));
            insert.bind(13, static_cast<int64_t>(message->mimeType()));
            insert.bind(14, utf8(searchText(message)));
            insert.bind(15, 1);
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

namespace {

// One statement on a queue under the store lock; false while closed or when it fails.
bool runOn(const CLNMessageDBQueuePtr& queue, const char* sql, const QVariantList& values, QString* error)
{
    if (!queue) {
        return false;
    }
    bool done = false;
    queue->inDatabase([&](corvanel::Database& db) { done = runBound(db, sql, values, error); });
    return done;
}

} // namespace

void MCChatBiz::updateSendState(qint64 state, const QString& msgId)
{
    QString error;
    const bool done = runOn(CLNMessageDBUtil::queue(), "UPDATE message SET msgStatus = ? WHERE msgId = ?", {state, msgId}, &error);
    messaging::diagnostic(done ? QStringLiteral("消息框架: 修改消息发送状态成功 %1").arg(msgId)
                               : QStringLiteral("消息框架: 修改消息发送状态失败 %1").arg(error));
}

void MCChatBiz::updateRemoteUnread(qint64 count, const QString& msgId)
{
    QString error;
    if (!runOn(CLNMessageDBUtil::messageQueue(), "UPDATE message SET remoteUnread = ? WHERE msgId = ?", {count, msgId}, &error)) {
        messaging::diagnostic(QStringLiteral("消息框架: 修改消息远程未读数失败 %1").arg(error));
    }
}

void MCChatBiz::updatePrivateChatRemoteUnreadWithSessionId(
    const QString& sessionId, const QVariant& msgId, bool isSecret)
{
    QString error;
    if (!runOn(CLNMessageDBUtil::messageQueue(),
            "UPDATE message SET remoteUnread = 0 WHERE sessionId = ? AND CAST(msgId as INTEGER)  <= ? AND secret = ?",
            {sessionId, corvanel::json::toInt64(msgId), isSecret}, &error)) {
        messaging::diagnostic(QStringLiteral("消息框架: 修改私聊远程未读数失败 %1").arg(error));
    }
}

bool MCChatBiz::updateSyncReadWithSessionId(
    const QString& sessionId, const QVariant& msgId, const QString& conversationId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::messageQueue();
    if (!queue) {
        return false;
    }
    // An id given as text never matches: only a number names a server message here.
    const bool numeric = msgId.typeId() == QMetaType::Int || msgId.typeId() == QMetaType::LongLong
        || msgId.typeId() == QMetaType::UInt || msgId.typeId() == QMetaType::ULongLong
        || msgId.typeId() == QMetaType::Double;
    bool newest = false;
    queue->inDatabase([&](corvanel::Database& db) {
        if (!runBound(db,
                "UPDATE message SET localRead = 1 WHERE sessionId = ? AND CAST(msgId as INTEGER)  <= ? AND secret = ?",
                {sessionId, corvanel::json::toInt64(msgId), false})) {
            return;
        }
        SQLite::Statement select(db.raw(),
            "SELECT max(cast(msgid as integer)), chatType, secret FROM message WHERE cid = ? AND length(msgid) < 10");
        select.bind(1, utf8(conversationId));
        if (select.executeStep() && !select.getColumn(0).isNull() && numeric) {
            newest = select.getColumn(0).getInt64() == msgId.toLongLong();
        }
    });
    return newest;
}

void MCChatBiz::addSendFailConversationId(const QString& conversationId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return;
    }
    std::lock_guard lock(CLNMessageDBUtil::storeLock());
    queue->inDatabase([&](corvanel::Database& db) {
        const auto rowTime = static_cast<int64_t>(std::trunc(_maxTimestampWithConversationId(conversationId, db) + 1));
        const QByteArray raw = QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("localKey"), QStringLiteral("networkError")}})
                                   .toJson(QJsonDocument::Compact);
        SQLite::Statement insert(db.raw(),
            "INSERT INTO message(msgId, direction, serverTimestamp, localRead, raw, cid, mimeType, secret) "
            "VALUES(?,?,?,?,?,?,?,0)");
        insert.bind(1, utf8(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        insert.bind(2, static_cast<int64_t>(MCDirection::Outgoing));
        insert.bind(3, rowTime);
        insert.bind(4, 1);
        bindBlob(insert, 5, raw);
        insert.bind(6, utf8(conversationId));
        insert.bind(7, static_cast<int64_t>(MCMimeType::NetworkError));
        insert.exec();
    });
}

void MCChatBiz::makeAllSendingMsgFail()
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return;
    }
    const corvanel::DbResult result = queue->inDatabase([](corvanel::Database& db) {
        db.exec("UPDATE message SET msgStatus = 3, sending = 0 WHERE sending = 1 OR msgStatus = 2");
    });
    messaging::diagnostic(result.ok() ? QStringLiteral("消息框架: 将所有发送中的消息修改为发送失败 成功！")
                                      : QStringLiteral("消息框架: 将所有发送中的消息修改为发送失败 失败 %1").arg(result.message));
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
        done = runBound(db, "UPDATE message SET localRead = 1 WHERE cid = ? AND secret = ?", {conversationId, isSecret}, &error);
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

QString MCChatBiz::displayContentWithMessage(const MCMessagePtr& message)
{
    if (!message) {
        return QString();
    }
    const auto textBody = message->bodyAs<MCTextMessageBody>();
    QString senderName;
    if (message->chatType() == MCChatType::Group && message->from() != kGroupSystemSender) {
        const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(message->from());
        if (sender && sender->employId() != CLNCommonConfig::currentUserId()) {
            senderName = sender->name();
        }
    }
    if (message->chatType() == MCChatType::ThirdParty || message->from() == QLatin1String("system")) {
        return textBody ? textBody->stringText() : QString();
    }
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
        text = localized("[视频通话]");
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
