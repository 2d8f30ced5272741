// Chat messages and message events of the router: storing, confirming, read receipts, read
// states from other devices, revokes and send failures; and "ACTION" chat messages.
#include <CLNMessage/CLNActionMessageProcess.h>
#include <CLNMessage/CLNIncomingMessageRouter.h>

#include "RouterSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCLogTags.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCMessageBody.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <CLNMessage/MCNotifications.h>

using corvanel::objectForKeyNullSafe;
using corvanel::objectForKeyNullSafeArray;
using corvanel::objectForKeyNullSafeDictionary;
using corvanel::router::debugLine;
using corvanel::router::stringOf;
namespace json = corvanel::json;

namespace {

void postOnMain(const QString& name, const QVariantMap& userInfo = {})
{
    corvanel::NotificationCenter::defaultCenter().postOnMain(name, userInfo);
}

// Chat messages of the batch under way on this thread, held until something else is routed.
struct HeldChats {
    bool batching = false;
    QList<MCMessagePtr> chats;
};
thread_local HeldChats t_held;

// Stores the chats in one transaction; each one's log line and the confirmations follow.
// While the store cannot write, this waits (and so the link reads nothing more).
void storeChats(const QList<MCMessagePtr>& chats)
{
    if (!MCChatBiz::storeIncomingMsgs(chats)) {
        return;
    }
    QList<corvanel::Notification> confirmations;
    confirmations.reserve(chats.size());
    for (const MCMessagePtr& chat : chats) {
        // Bodies stay out of the log: the id, the kind and the length of the text.
        const QString text = chat->body() ? chat->body()->description() : QString();
        corvanel::logInfo(QStringLiteral("%1 markId:[%2] 消息正文:[kind %3, %4 chars]")
                              .arg(QString::fromLatin1(kMinaLogChat), chat->markId())
                              .arg(chat->mimeType())
                              .arg(text.size()));
        // The server's id lets a send whose message was deleted meanwhile remove the server's copy.
        confirmations.append({ chat->markId(),
            { { QStringLiteral("success"), true }, { QStringLiteral("msgId"), chat->msgIdString() } } });
    }
    // After the store's own main-queue work, so the rows are there when the sends settle; one
    // hand-off for all of them, posted in order.
    corvanel::Dispatch::main([confirmations = std::move(confirmations)] {
        corvanel::NotificationCenter& center = corvanel::NotificationCenter::defaultCenter();
        for (const corvanel::Notification& confirmation : confirmations) {
            center.post(confirmation.name, confirmation.userInfo);
        }
    });
}

constexpr int kRevokeRetries = 4;
constexpr int kRevokeRetryMs = 1000;

// The stored form of one message, looked up by its server id; null when no row holds it.
MCMessagePtr storedMessage(const QString& msgId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::messageQueue();
    if (!queue || msgId.isEmpty()) {
        return nullptr;
    }
    QByteArray raw;
    bool found = false;
    queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(), "SELECT raw FROM message WHERE msgId = ? ");
        select.bind(1, msgId.toStdString());
        if (select.executeStep()) {
            const SQLite::Column column = select.getColumn(0);
            raw = QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
            found = true;
        }
    });
    if (!found) {
        return nullptr;
    }
    return MCMessage::messageWithMinaRaw(json::parse(raw).toMap(), MCRawOrigin::Store);
}

// The senders the server speaks for itself; a setting, as the server's conventions vary.
QStringList systemSenders()
{
    const QString key = QString::fromLatin1(CLNActionMessageProcess::kSystemSendersSetting);
    auto& defaults = corvanel::UserDefaults::standard();
    if (!defaults.contains(key)) {
        return { QString(kGroupSystemSender), QString(GroupKey_System) };
    }
    QStringList senders;
    for (const QVariant& value : defaults.listValue(key)) {
        senders.append(value.toString());
    }
    return senders;
}

struct GroupRoles {
    bool known = false;
    QStringList admins;
    QStringList members; // administrators included
};

// Who the stored group holds as administrators and members, by id (the directory may lack some).
GroupRoles storedGroupRoles(const QString& groupId)
{
    GroupRoles roles;
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::groupQueue();
    bool numeric = false;
    const qint64 id = groupId.toLongLong(&numeric);
    if (!queue || !numeric) {
        return roles;
    }
    queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(), "SELECT adminId, memberIDs FROM chatgroup WHERE groupId = ?");
        select.bind(1, static_cast<int64_t>(id));
        if (select.executeStep()) {
            roles.known = true;
            const auto ids = [](const SQLite::Column& column) {
                return QString::fromStdString(column.getString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
            };
            roles.admins = ids(select.getColumn(0));
            roles.members = roles.admins + ids(select.getColumn(1));
        }
    });
    return roles;
}

bool isPrivilegedSender(const QString& sender, const GroupRoles& roles)
{
    return !sender.isEmpty() && (systemSenders().contains(sender) || roles.admins.contains(sender));
}

} // namespace

bool CLNActionMessageProcess::senderMayRevoke(const QString& sender, const MCMessage& original)
{
    if (sender.isEmpty() || sender == original.from() || systemSenders().contains(sender)) {
        return true; // no sender named: the server's own revoke
    }
    return original.chatType() == MCChatType::Group && storedGroupRoles(original.to()).admins.contains(sender);
}

void CLNIncomingMessageRouter::_incomingChatMessage(const QVariantMap& message)
{
    if (stringOf(message, "contentType") == QLatin1String("ACTION")) {
        // Its effect comes after the chats before it are stored, as one by one.
        _storeHeldChats();
        CLNActionMessageProcess::processAction(message);
    }
    const MCMessagePtr chat = MCMessage::messageWithMinaRaw(message);
    if (t_held.batching) {
        t_held.chats.append(chat);
        return;
    }
    storeChats({ chat });
}

void CLNIncomingMessageRouter::_storeHeldChats()
{
    if (t_held.chats.isEmpty()) {
        return;
    }
    const QList<MCMessagePtr> chats = std::exchange(t_held.chats, {});
    storeChats(chats);
}

void CLNIncomingMessageRouter::startBatch()
{
    t_held.batching = true;
}

void CLNIncomingMessageRouter::finishBatch()
{
    _storeHeldChats();
    t_held.batching = false;
}

void CLNIncomingMessageRouter::_transparentChatMessage(const QVariantMap& message)
{
    debugLine(QStringLiteral("透传消息[消息送达] = %1").arg(QString::fromUtf8(json::toCompactJson(message))));
    const QVariantMap ext = objectForKeyNullSafeDictionary(message, QStringLiteral("ext"));
    const QString operation = stringOf(ext, "msgOpeateType");
    if (operation == QLatin1String("GUNREADSIZE")) {
        const QVariantList gunreads = objectForKeyNullSafeArray(ext, QStringLiteral("gunreads"));
        for (const QVariant& element : gunreads) {
            if (element.typeId() != QMetaType::QVariantMap) {
                continue;
            }
            const QVariantMap entry = element.toMap();
            const qint64 gunread = json::toInt64(objectForKeyNullSafe(entry, QStringLiteral("gunread")), -1);
            if (gunread < 0) {
                continue;
            }
            MCChatBiz::updateRemoteUnread(gunread, stringOf(entry, "userMsgId"));
            postOnMain(kNotifyGroupMessageRemoteUnreadChanged,
                { { QStringLiteral("sessionId"), stringOf(entry, "sessionId") } });
        }
        postOnMain(kNotifyMessageRemoteUnreadChanged, { { QStringLiteral("gunreads"), gunreads } });
    } else if (operation == QLatin1String("READMSG")) {
        const QString sessionId = stringOf(ext, "sessionId");
        const bool isSecret = json::toBool(objectForKeyNullSafe(ext, QStringLiteral("isSnap")));
        MCChatBiz::updatePrivateChatRemoteUnreadWithSessionId(
            sessionId, objectForKeyNullSafe(ext, QStringLiteral("userMsgId")), isSecret);
        postOnMain(kNotifyPrivateMessageRemoteUnreadChanged,
            { { QStringLiteral("sessionId"), sessionId }, { QStringLiteral("isSecret"), isSecret } });
    } else if (operation == QLatin1String("REVOKE")) {
        _revokeMessageWithDict(message, 0);
    } else if (operation == QLatin1String("SYNCREAD")) {
        _syncReadStateWithDict(message);
    } else if (operation == QLatin1String("SENDFAIL")) {
        _sendFailWithDict(message);
    }
}

void CLNIncomingMessageRouter::_revokeMessageWithDict(const QVariantMap& message, int retryTimes)
{
    const QVariantMap ext = objectForKeyNullSafeDictionary(message, QStringLiteral("ext"));
    if (const MCMessagePtr stored = storedMessage(stringOf(ext, "userMsgId"))) {
        // The event names who asked for it when the server passes that on.
        const QString sender = stringOf(ext, "senderId").isEmpty() ? stringOf(ext, "userId") : stringOf(ext, "senderId");
        if (!CLNActionMessageProcess::senderMayRevoke(sender, *stored)) {
            corvanel::logWarning(QStringLiteral("消息框架: 忽略撤回 %1: %2 既不是发送者也不是管理员")
                                     .arg(stored->msgIdString(), sender));
            return;
        }
        stored->revokeMessage();
        return;
    }
    // The revoke may overtake its message: look again later, off the read queue.
    if (retryTimes < kRevokeRetries) {
        corvanel::Dispatch::after(
            kRevokeRetryMs, [message, retryTimes] { _revokeMessageWithDict(message, retryTimes + 1); });
    }
}

void CLNIncomingMessageRouter::_syncReadStateWithDict(const QVariantMap& message)
{
    const QVariantMap ext = objectForKeyNullSafeDictionary(message, QStringLiteral("ext"));
    const QString sessionId = stringOf(ext, "sessionId");
    const QVariant userMsgId = objectForKeyNullSafe(ext, QStringLiteral("userMsgId"));
    const bool isSnap = json::toInt(objectForKeyNullSafe(ext, QStringLiteral("isSnap"))) == 1;
    const MCConversationPtr conversation = MCConversationCache::findConversationFromCacheBySessionId(sessionId);
    debugLine(QStringLiteral("消息框架: 同步修改已经阅读的消息 通过sessionId %1 找到会话 %2")
                  .arg(sessionId, conversation ? conversation->conversationId() : QString()));
    if (!conversation) {
        return;
    }
    const QString conversationId = conversation->conversationId();
    if (isSnap) {
        debugLine(QStringLiteral("消息框架: 同步修改已经阅读的悄悄话%1成功！").arg(sessionId));
        MCConversationCache::clearUnreadCountWithConversationId(conversationId, true);
        conversation->setConversationAsReadWithTellServer(false, [sessionId, conversationId](bool) {
            debugLine(QStringLiteral("消息框架: 同步修改已经阅读的消息%1成功！").arg(sessionId));
            postOnMain(kNotifyMessageUpdated);
            postOnMain(kNotifyConversationUpdatedPrefix + conversationId);
        });
        return;
    }
    if (MCChatBiz::updateSyncReadWithSessionId(sessionId, userMsgId, conversationId)) {
        conversation->setConversationAsReadWithTellServer(false, [](bool) {});
    }
    postOnMain(kNotifyMessageUpdated);
}

void CLNIncomingMessageRouter::_sendFailWithDict(const QVariantMap& message)
{
    const QVariantMap ext = objectForKeyNullSafeDictionary(message, QStringLiteral("ext"));
    const QString markId = stringOf(ext, "markId");
    debugLine(QStringLiteral("消息框架: 消息发送失败 %1").arg(markId));
    postOnMain(markId + QStringLiteral("_fail"));
}

// ---- "ACTION" chat messages -------------------------------------------------------------------

void CLNActionMessageProcess::processAction(const QVariantMap& message)
{
    if (json::toInt(objectForKeyNullSafe(message, QStringLiteral("msgType"))) != 61) {
        return;
    }
    const int action = json::toInt(objectForKeyNullSafe(message, QStringLiteral("extAttr0")));
    if (action != 0 && action != 1) {
        return;
    }
    // A group member's client can put any content type on a chat message: only the server and
    // the group's administrators change state; anyone else's group change only fetches the
    // group anew, which is harmless. The stored rows may not list the sender yet: on a first
    // login the groups are stored before the directory, with no members.
    const QString sender = stringOf(message, "senderId");
    const QString target = stringOf(message, "target");
    const GroupRoles roles = storedGroupRoles(target);
    const bool privileged = isPrivilegedSender(sender, roles);
    if (action == 1) {
        if (!privileged) {
            corvanel::logWarning(QStringLiteral("消息框架: 忽略ACTION(只读) 群组%1 发送者%2").arg(target, sender));
            return;
        }
        _processConverasationReadonly(message);
    } else if (privileged) {
        _processGroupNeedUpdate(message);
    } else {
        _refreshGroup(message);
    }
}

void CLNActionMessageProcess::_processConverasationReadonly(const QVariantMap& message)
{
    const QString target = stringOf(message, "target");
    const QString conversationId = MCConversation::conversationIdWithGroupId(target);
    if (CLNCommonConfig::getDebugMode()) {
        corvanel::logInfo(QStringLiteral("收到ACTION消息：将群组%1设置为只读！").arg(target));
    }
    if (const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId)) {
        conversation->setConversationReadonly(true);
    }
}

void CLNActionMessageProcess::_processGroupNeedUpdate(const QVariantMap& message)
{
    const QString target = stringOf(message, "target");
    debugLine(QStringLiteral("收到ACTION消息：群组%1已变更").arg(target));
    if (const MCConversationPtr conversation
        = MCChatBiz::findConversationById(MCConversation::conversationIdWithGroupId(target))) {
        conversation->setConversationReadonly(false);
    }
    _refreshGroup(message);
}

void CLNActionMessageProcess::_refreshGroup(const QVariantMap& message)
{
    MCGroupBiz::findGroupById(
        json::toInt(objectForKeyNullSafe(message, QStringLiteral("target"))),
        [](bool success, const QString&, const ChatGroupEntityPtr& group) {
            if (!success) {
                return;
            }
            // The chat's title came from the notice, which may have arrived before the group or
            // its new name: the list and the chat header show the name fetched now.
            if (group && !group->name().isEmpty()) {
                if (const MCConversationPtr conversation = MCChatBiz::findConversationById(
                        MCConversation::conversationIdWithGroupId(QString::number(group->groupId())))) {
                    conversation->setDisplayTitle(group->name());
                }
            }
            postOnMain(kNotifyGroupDetailChanged, { { QStringLiteral("group"), QVariant::fromValue(group) } });
        });
    postOnMain(kNotifyGroupAnnoucementLastChanged);
}
