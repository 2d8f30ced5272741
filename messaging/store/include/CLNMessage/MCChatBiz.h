#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessage.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace corvanel {
class Database;
}

// The store service: keeps the message database and the conversation list in step with the
// messages that come and go. Every database operation takes the store lock and runs its work
// synchronously on the caller's thread.
class CLNMESSAGEDEVEZORUR_EXPORT MCChatBiz {
public:
    using Completion = std::function<void()>;
    using LastMessageBlock = std::function<void(const std::optional<QVariantMap>& raw)>;
    using FrameSink = std::function<void(const QByteArray& frame)>;

    // Plugs the conversation list into the database life cycle (build after opening, clear at
    // logout). Call once before the first CLNMessageDBUtil::initDB.
    static void installStoreHooks();

    // ---- the open conversation ---------------------------------------------------------------
    static void setCurrentConversationId(const QString& conversationId);
    static QString currentConversationId();

    // ---- list look-ups -----------------------------------------------------------------------
    static MCConversationPtr findConversationById(const QString& conversationId);
    static QList<MCConversationPtr> findAllConversation();
    static QString getConversationIdFromMessage(const MCMessagePtr& message);

    // ---- storing -----------------------------------------------------------------------------
    // Stores server messages in one transaction (a savepoint per message): duplicates are
    // skipped, the sending row under the mark id is replaced, the list is updated and
    // "notifyConversationUpdated_<cid>" {"msg"} per message, then "notifyMessageUpdated"
    // {"from": "devezorur", "msgs"} and the completion run on the main thread. An empty list
    // runs the completion at once on the caller's thread.
    static void insertNewMsgs(const QList<MCMessagePtr>& messages, Completion block = {});
    // Stores a message being sent (sending 1, read), later than every stored row of the
    // conversation; updates the list on success. Posts nothing.
    static void saveLocalMessage(const MCMessagePtr& message, const QString& conversationId);
    static void updateSendState(qint64 state, const QString& msgId);
    static void updateRemoteUnread(qint64 count, const QString& msgId);
    static void updatePrivateChatRemoteUnreadWithSessionId(
        const QString& sessionId, const QVariant& msgId, bool isSecret);
    // Marks the session's non-secret rows up to msgId read; true when msgId (a number) is the
    // conversation's highest server message id.
    static bool updateSyncReadWithSessionId(
        const QString& sessionId, const QVariant& msgId, const QString& conversationId);
    static void addSendFailConversationId(const QString& conversationId);
    static void makeAllSendingMsgFail();
    static void updateConversation(const QString& conversationId, qint64 unreadCount, bool isSecret);
    static double _maxTimestampWithConversationId(const QString& conversationId, corvanel::Database& db);

    // ---- opening conversations ---------------------------------------------------------------
    // The conversation id; empty while the database is closed.
    static QString createOrUpdateConversationWithEmployId(const QString& employId);
    static QString createOrUpdateConversationWithGroupId(qint32 groupId);
    static void findLastMessageWithConversationId(const QString& conversationId, LastMessageBlock block);

    // ---- previews ----------------------------------------------------------------------------
    static QString displayContentWithMessage(const MCMessagePtr& message);

    // ---- frames ------------------------------------------------------------------------------
    // Where read-receipt and session-delete frames go (the message link by default).
    static void sendFrame(const QByteArray& frame);
    static void setFrameSink(FrameSink sink); // empty restores the message link
};
