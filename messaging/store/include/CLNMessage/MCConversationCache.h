#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNContact/ContactTypes.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessage.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <variant>

namespace corvanel {
class Database;
}

// Someone the user chats with: the directory entry of a private conversation's peer or the
// stored group of a group conversation.
using MCRecentChat = std::variant<EmployEntityPtr, ChatGroupEntityPtr>;

// The one process-wide, ordered, in-memory list of the user's conversations.
//
// The list has its own lock. Readers get snapshot copies of the list (the conversations are
// shared objects with their own field locks). Lock order: the store lock, then the list lock;
// no database call is made while the list lock is held.
class CLNMESSAGEDEVEZORUR_EXPORT MCConversationCache {
public:
    // ---- building and filling ----------------------------------------------------------------
    // Rebuilds the list from the message database (store lock, findAllQueue), then posts
    // "notifyMessageUpdated" {"conversations": list} on the main thread.
    static void buildConversationCache();
    // Drops the list and the mention patterns.
    static void clearCache();
    // A snapshot of the list in its order; empty before the first build.
    static QList<MCConversationPtr> findAllConversationFromCache();
    // Whether a list exists (false before the first build).
    static bool hasCache();
    static MCConversationPtr findConversationFromCacheById(const QString& conversationId);
    // The listed conversation with that session id (through an index; conversations whose
    // session id is still empty look it up in the database). Nothing for an empty id.
    static MCConversationPtr findConversationFromCacheBySessionId(const QString& sessionId);
    static void removeConversationFromCacheWithConversationId(const QString& conversationId);
    // Keeps the session-id index current; MCConversation::setSessionId calls it.
    static void _noteSessionId(const MCConversationPtr& conversation);

    static bool _containsAtMeOrAll(const QString& text);
    static void _insertEnterpriseNoticeIfNeed(corvanel::Database& db);
    // The preview text of the stored form, setting the conversation's time (the message's own
    // when `msgTime` is invalid), title and icon; nullopt when the stored form cannot be read.
    static std::optional<QString> _fillConversationWithRaw(
        const QByteArray& raw, const QDateTime& msgTime, const MCConversationPtr& conversation);

    // ---- updates and ordering ----------------------------------------------------------------
    static void _sortConversations();
    static void insertConversation(const MCConversationPtr& conversation);
    static void _safeAddConversation(const MCConversationPtr& conversation);
    // An incoming message: finds the conversation by session id, then by conversation id, or
    // creates it (list entry and row); raises counts, mention flag, preview; sorts.
    static void updateConvasationCacheWithMessage(const MCMessagePtr& message);
    // A message the user sends, for the given conversation id.
    static void updateConvasationCacheWithMessage(const MCMessagePtr& message, const QString& conversationId);
    // updateConvasationCacheWithMessage for the store, right after it stored the message's
    // row, with the message's conversation id already worked out; answers the conversation
    // updated (nothing when the update failed).
    static MCConversationPtr _applyIncomingMessage(const MCMessagePtr& message, const QString& conversationId);
    // The preview is the newest message of the conversation that is sent or on its way, in the
    // chat's order (a failed one of the user's does not hold it against later ones). While
    // messages of the user's are on their way they come last: the newest of them keeps the
    // preview whatever arrives meanwhile (the server's copy of one sent before it, too).
    // Called with the store's connection after incoming messages were applied.
    static void _keepPreviewOnWhatIsOnItsWay(const QString& conversationId, corvanel::Database& db);

    // Groups the list updates of one batch of stored messages on this thread: list date texts
    // are worked out once per minute (once per day for other days), a conversation found to
    // have no stored session id is not asked again until the batch stores a message with one
    // for it, and the list is put in order once, when the outermost batch ends, instead of
    // after every message.
    class CLNMESSAGEDEVEZORUR_EXPORT UpdateBatch {
    public:
        UpdateBatch();
        ~UpdateBatch();
        UpdateBatch(const UpdateBatch&) = delete;
        UpdateBatch& operator=(const UpdateBatch&) = delete;
    };
    // The list date text of a time (DateUtil::humanReadDate4msglist), from the batch's cache
    // while a batch is open on this thread.
    static QString _listDateText(const QDateTime& time);
    static void updateConversationTime(const QDateTime& time, const QString& conversationId);
    // Recomputes counts, mention flag, preview and time from the stored rows. Always true.
    static bool updateConversationWithConversationId(const QString& conversationId);
    static void updateConversationOnTop(qint32 onTop, const QString& conversationId);
    static void updateConversationInterruptState(bool silent, const QString& sessionId);
    static void updateConversationReadOnly(bool readOnly, const QString& conversationId);
    static void clearUnreadCountWithConversationId(const QString& conversationId, bool isSecret);
    static void addDraftWithContent(const QString& draft, const QString& conversationId);
    static void removeFromDraftWithConversationId(const QString& conversationId);
    // In list order: the peer of each private conversation (a placeholder entry carrying the
    // id when the directory has none) and the group of each group conversation whose group is
    // stored; other conversations are left out.
    static QList<MCRecentChat> findRecentChatWith();

    // ---- titles and icons --------------------------------------------------------------------
    // Title and icon from the conversation kind, the directory, the group table and the
    // record (stored or server JSON of the newest message; empty for none). May write a newer
    // avatar to the directory and post "notifyUserAvatarUpdatedByMessage" {"employId"}.
    static void _fillConversationTitleAndIcon(const MCConversationPtr& conversation, const QVariantMap& rawDict);
    // The directory learnt or changed names or pictures (a first download, a change the server
    // announced): the mention patterns are made again from the user's record; private chats take
    // their peer's directory name (in the interface's language) and picture as a build would
    // give them; an unread group conversation whose unread messages mention the user by the names
    // now known is marked as a build would mark it (no mark is taken away). Reads the directory
    // once per private chat and the store once per unread group without its mark: for a worker
    // thread, not the GUI thread. Answers whether a title, an icon or a mark changed.
    static bool followDirectory();
    // The number after the first "?rd=" of an avatar address; nullopt without one.
    static std::optional<qint64> avatarStamp(const QUrl& url);
};
