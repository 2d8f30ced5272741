#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/CLNFileUpload.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Files.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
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
    static QList<MCRecentChat> findRecentChatWith(); // MCConversationCache::findRecentChatWith
    static QString getConversationIdFromMessage(const MCMessagePtr& message);

    // ---- storing -----------------------------------------------------------------------------
    // Stores server messages in one transaction (a savepoint per message): duplicates are
    // skipped, the sending row under the mark id is replaced, the list is updated and
    // "notifyConversationUpdated_<cid>" {"msg"} per message, then "notifyMessageUpdated"
    // {"from": "devezorur", "msgs"} and the completion run on the main thread. An empty list
    // runs the completion at once on the caller's thread. When the store cannot write (a full
    // disk, an I/O error) nothing of the batch is kept, neither rows nor list changes, and the
    // answer is false (the completion still runs); else true.
    static bool insertNewMsgs(const QList<MCMessagePtr>& messages, Completion block = {});
    // Messages the link reads belong to the store open as it reads them (the link notes
    // CLNMessageDBUtil::opening() then, on its own thread) and are stored into that store
    // only: once it has closed (a logout, a quit), whatever opened after it, a batch read for
    // it is noted as not stored in its record (MCUnsavedMessages), never written into another
    // user's or another session's store. An IncomingBatch names that store to storeIncomingMsgs
    // on the calling thread while it lives (the link's read queue, around one batch); without
    // one, or for a batch read while no store was open, the store open when it is stored.
    class CLNMESSAGEDEVEZORUR_EXPORT IncomingBatch {
    public:
        explicit IncomingBatch(CLNMessageDBUtil::Opening store);
        ~IncomingBatch();
        IncomingBatch(const IncomingBatch&) = delete;
        IncomingBatch& operator=(const IncomingBatch&) = delete;

    private:
        CLNMessageDBUtil::Opening m_store;
        const CLNMessageDBUtil::Opening* m_outer;
    };
    // insertNewMsgs for the message link, into the batch's store (IncomingBatch): while the
    // store cannot write, the user is told once (kNotifyMessageStoreFailed) and the batch is
    // tried again every kStoreRetryMs (scaled), holding the calling thread, so the link reads
    // nothing more and the server is held back instead of messages being dropped. A batch that
    // holding was stopped for (stopHoldingIncoming), or whose store has closed, is not stored:
    // it is noted in its store's record and the answer is false. False as well when no store
    // was open for it; else true.
    static bool storeIncomingMsgs(const QList<MCMessagePtr>& messages);
    // Ends a wait of storeIncomingMsgs (logout, the link shutting down); later calls wait again.
    static void stopHoldingIncoming();
    // Whether a batch is waiting for the store to take it; a batch given up is in its store's
    // record by the time this answers false.
    static bool isHoldingIncoming();
    static constexpr int kStoreRetryMs = 3000;
    // The user's rows that the server has not dated (on their way, or failed) follow every
    // dated row of their conversation, in the order they were handed over, whatever the
    // clocks say: their serverTimestamp is this base plus their place among them, and their
    // own time stays in their stored form. A row leaves them when the server's copy replaces
    // it (or the server confirms it without one).
    static constexpr double kUndatedBase = 1e12;
    static bool isUndatedKey(double serverTimestamp) { return serverTimestamp >= kUndatedBase; }
    // Stores a message of the user's (read): one on its way (state 2) or failed (3) after
    // every row handed over before it (kUndatedBase); any other (a call's record) at its own
    // time, later than every dated row. A message whose row is there already is not stored
    // again. Updates the list when it stored the row. Posts nothing.
    static void saveLocalMessage(const MCMessagePtr& message, const QString& conversationId);
    // The user's messages that are on their way or failed, in the order they were handed over
    // (within each conversation). For what is kept for them on the disk.
    static QList<MCMessagePtr> findUnsentMessages();
    // The server confirmed a message without sending its copy (it held the message already):
    // the row is sent, and placed after the conversation's dated rows.
    static void markSentWithoutServerCopy(const QString& msgId);
    static void updateSendState(qint64 state, const QString& msgId);
    // Writes the message's current stored form (its body after an upload, its kind) over its row.
    static void updateStoredForm(const MCMessagePtr& message);
    static void updateRemoteUnread(qint64 count, const QString& msgId);
    static void updatePrivateChatRemoteUnreadWithSessionId(
        const QString& sessionId, const QVariant& msgId, bool isSecret);
    // Marks the session's non-secret rows up to msgId read; true when msgId (a number, or a text
    // of digits) is the conversation's highest server message id.
    static bool updateSyncReadWithSessionId(
        const QString& sessionId, const QVariant& msgId, const QString& conversationId);
    static void addSendFailConversationId(const QString& conversationId);
    static void updateConversation(const QString& conversationId, qint64 unreadCount, bool isSecret);
    // The latest time of the conversation's dated rows (0 when there is none).
    static double _maxTimestampWithConversationId(const QString& conversationId, corvanel::Database& db);

    // ---- read state, search, drafts and the list write-back (MCChatBizReadState.cpp) ----------
    // Message ids from the server compare as numbers: a JSON number or a text of digits. An id
    // that is neither marks nothing.
    static void updateChatLocalUnreadWithSessionId(const QString& sessionId, const QVariant& msgId, bool isSecret);
    // Text messages of the chats (not burn-after-reading, not external apps) whose searchable
    // text holds the keyword literally, newest first; with a session id only that session's.
    // Grouped: the newest match of each session with its searchMatchCount, newest first.
    static QList<MCMessagePtr> searchMsg4Chat(
        const QString& keyword, bool groupSearchResult, const QString& sessionId = QString());
    // Every message of the external applications (chat type 2000) holding the keyword.
    static QList<MCMessagePtr> searchMsg4System(const QString& keyword, bool groupSearchResult);
    static void addDraftWithContent(const QString& draft, const QString& conversationId);
    static void removeFromDraftWithConversationId(const QString& conversationId);
    // Writes each listed conversation's last time and session id back to its row, then keeps
    // the list as the snapshot "snapchat_<user id>" in the user defaults. For quitting.
    static void flushConversationCache();
    // The snapshot read back; nullopt when there is none or it cannot be read.
    static std::optional<QList<MCConversationPtr>> snapConversations();
    static QString _key4snapchat();
    // Remembers the signed-in user as the snapshot's owner (the store opening calls it).
    static void _noteSnapshotOwner();
    // Gives the conversations of the list just built the drafts that the snapshot of the
    // user's last session kept (a quit writes it; a logout that clears the data removes it).
    static void _restoreDraftsFromSnapshot();
    // Removes the snapshot and forgets the open conversation.
    static void onLogout();
    static void updateTimeDisplayForANewDay();
    static void synsUnreadCount(qint64 count, bool enableApsSound);

    // ---- opening conversations ---------------------------------------------------------------
    // The conversation id; empty while the database is closed.
    static QString createOrUpdateConversationWithEmployId(const QString& employId);
    static QString createOrUpdateConversationWithGroupId(qint32 groupId);
    static void findLastMessageWithConversationId(const QString& conversationId, LastMessageBlock block);

    // ---- previews ----------------------------------------------------------------------------
    static QString displayContentWithMessage(const MCMessagePtr& message);
    // The other person's name a preview starts with: the sender of a group message ("name: text")
    // or whoever revoked a message ("\"name\"撤回了一条消息"); empty for none.
    static QString previewSenderName(const MCMessagePtr& message);

    // ---- frames ------------------------------------------------------------------------------
    // Where read-receipt and session-delete frames go (the message link by default).
    static void sendFrame(const QByteArray& frame);
    static void setFrameSink(FrameSink sink); // empty restores the message link

    // ---- uploads to the resource server (MCChatBizUpload.cpp) ---------------------------------
    // (success, file id, file URL); id and URL are empty on failure.
    using UploadBlock = std::function<void(bool success, const QString& fileId, const QUrl& fileUrl)>;
    // (bytes the server has confirmed, the data's length).
    using UploadProgress = std::function<void(qint64 completed, qint64 total)>;
    // (success, the new file id or the text to show).
    using AvatarBlock = std::function<void(bool success, const QString& text)>;
    // Chunked uploads; they return at once and the blocks run on the main thread.
    static void uploadFile(
        const QByteArray& data, const QString& fileName, UploadBlock block, UploadProgress progress);
    static void uploadFile(const QByteArray& data, const QString& fileName, const QString& fromType,
        UploadBlock block, UploadProgress progress);
    // A chat upload streamed from the file at the path (never read whole into memory), which is
    // looked at afresh when the upload starts: an ordinary file of 1 to `maxBytes` bytes, sent
    // as it was then; with `chosen` valid, only that file as it was chosen (see
    // CLNMessageNetwork::uploadFileAtPath). Once `cancelled` is set nothing more is read or
    // sent, and the upload fails. The outcome says why an upload failed and how long the file was.
    using FileUploadBlock = std::function<void(const CLNFileUpload& outcome)>;
    static void uploadFileAtPath(const QString& path, const QString& fileName, qint64 maxBytes,
        FileUploadBlock block, UploadProgress progress, std::shared_ptr<const std::atomic_bool> cancelled = {},
        const corvanel::files::FileIdentity& chosen = {});
    // Uploads of uploadFileAtPath that have not ended yet (their block has not run).
    static int uploadsAtPathRunning();
    // Uploads a new group picture ("groupicon") and makes its URL the group's icon.
    static void changeGroupNewAvatarWithData(const QByteArray& data, qint32 groupId, AvatarBlock block);
    // Replaces the group's picture file on the server and makes the new file the group's icon.
    static void changeGroupAvatarWithData(const QByteArray& data, qint32 groupId, AvatarBlock block);
    // The resource server's address, always ending in "/"; remembered in the user defaults.
    static void saveResourceServerAddress(const QString& address);
    static QString resourceServerAddress();
};
