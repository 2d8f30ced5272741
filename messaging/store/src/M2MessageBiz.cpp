#include "ConversationSupport.h"

#include <CLNMessage/CLNActionMessageProcess.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/M2MessageBiz.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <platform/NotificationCenter.h>

#include <SQLiteCpp/Statement.h>
#include <CLNMessage/MCNotifications.h>

using messaging::store::runBound;
using messaging::store::utf8;

void M2MessageBiz::loadHistoryConversation(Completion completion)
{
    CLNMessageNetwork::loadHistoryConversation([completion](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (CLNMessageNetwork::checkErrorAbsent(reply)) {
            if (completion) {
                completion(false);
            }
            return;
        }
        const QVariant elements = reply.toMap().value(QStringLiteral("resObjs"));
        QList<MCMessagePtr> messages;
        QList<QVariantMap> actions;
        for (const QVariant& element : elements.toList()) {
            if (element.typeId() != QMetaType::QVariantMap) {
                continue;
            }
            const QVariantMap raw = element.toMap();
            if (raw.value(QStringLiteral("contentType")).toString() == QLatin1String("ACTION")) {
                actions.append(raw);
            }
            if (const MCMessagePtr message = MCMessage::messageWithMinaRaw(raw)) {
                messages.append(message);
            }
        }
        MCChatBiz::insertNewMsgs(messages, [messages] {
            _updateConversationInterruptState(messages);
            corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
        });
        // After the store, unlike a live action: on a new device the conversation an action
        // makes read-only exists only once its message is stored.
        for (const QVariantMap& action : actions) {
            CLNActionMessageProcess::processAction(action);
        }
        if (completion) {
            completion(true);
        }
    });
}

void M2MessageBiz::_updateConversationInterruptState(const QList<MCMessagePtr>& messages)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findAllGroupQueue();
    if (!queue) {
        return;
    }
    queue->inDatabase([&](corvanel::Database& db) {
        for (const MCMessagePtr& message : messages) {
            // Without a session id the statement would silence every conversation that has none.
            if (!message || !message->silent() || message->sessionId().isEmpty()) {
                continue;
            }
            MCConversationCache::updateConversationInterruptState(true, message->sessionId());
            const bool done
                = runBound(db, "UPDATE conversation SET silent = ? WHERE sessionId = ?", {true, message->sessionId()});
            messaging::diagnostic(done ? QStringLiteral("同步会话免打扰成功!") : QStringLiteral("同步会话免打扰失败!"));
        }
    });
    // Observers run after the database turn, not under the store lock.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
}

bool M2MessageBiz::needLoadHistoryConversation()
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findAllQueue();
    if (!queue) {
        return true;
    }
    qint64 others = 0;
    queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement count(db.raw(), "select count(1) from conversation where cid != ?");
        count.bind(1, utf8(MCConversation::conversationIdWith4EnterpriseNotice()));
        if (count.executeStep()) {
            others = count.getColumn(0).getInt64();
        }
    });
    return others <= 0;
}
