#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCTextMessageBody.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvanel {
class Database;
}

class MCConversation;
using MCConversationPtr = std::shared_ptr<MCConversation>;

// A text with formatted ranges (colour, font), as a list row draws it with QTextLayout. Text
// outside every range carries no format of its own.
struct MCAttributedText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// A place in a conversation's display order: server time, then message id (as text).
struct MCMessageCursor {
    double serverTimestamp = 0;
    QString msgId;
    bool isNull() const { return msgId.isEmpty() && serverTimestamp == 0; }
};

// A stretch of a conversation read from the store, oldest first.
struct MCMessagePage {
    QList<MCMessagePtr> messages;
    // The oldest row the read reached (also when that row was left out as burnt); null when the
    // stretch is empty. The next older page starts before it.
    MCMessageCursor first;
    // Messages older than `first` remain in the store.
    bool hasOlder = false;
    // The store's newest row when it was read: rows stored later have a greater one.
    qint64 lastRowId = 0;
    // The newest row the read reached, when it read up to the newest (null otherwise).
    MCMessageCursor last;
};

// One conversation of the conversation list: a private chat, a group, the public-account
// conversation ("order"), a server account, an external application or "system".
//
// The list, the message link's read queue and the main thread all touch the same objects, so
// every field sits behind the object's own small lock: accessors are safe from any thread.
// That lock is a leaf: no database call and no other lock is taken while it is held.
class CLNMESSAGEDEVEZORUR_EXPORT MCConversation : public std::enable_shared_from_this<MCConversation> {
public:
    using LoadBlock = std::function<void(const std::optional<QList<MCMessagePtr>>& messages)>;
    using ReadBlock = std::function<void(bool done)>;
    using PageBlock = std::function<void(const std::optional<MCMessagePage>& page)>;

    MCConversation();
    ~MCConversation();
    MCConversation(const MCConversation&) = delete;
    MCConversation& operator=(const MCConversation&) = delete;

    static MCConversationPtr create();

    // ---- conversation ids (no database) ------------------------------------------------------
    static QString conversationIdWithEmployId(const QString& employId);
    static QString conversationIdWithGroupId(const QVariant& groupId);
    static QString conversationIdWith3rdParty(const QString& senderId);
    static QString conversationIdWith4EnterpriseNotice();

    // The id behind the conversation id: without "prv_", "grp_" or "server_"; others unchanged.
    QString toId() const;

    // ---- operations (each takes the store lock for its database work) -------------------------
    // The stored session id, looked up among the conversation's messages while it is empty.
    QString sessionId();
    // The field alone, never the database.
    QString storedSessionId() const;
    void setSessionId(const QString& sessionId);

    // Messages of one side in ascending time; burn-after-reading rows read more than 30
    // seconds ago are deleted and left out. Accounts (81, 82) ask the public-account server.
    void loadMessagesWithSecret(bool secret, LoadBlock block);
    void loadMessages(LoadBlock block);
    // The newest `limit` messages of one side older than `before` (a null cursor: the newest of
    // all), in ascending time, with the same burn rule. Reads only those rows, so a long
    // conversation opens at the cost of one page. Not for accounts (81, 82): answers nullopt.
    void loadMessagePage(bool secret, const MCMessageCursor& before, int limit, PageBlock block);
    // Every message of one side at or after `from` (null: all), in ascending time: a window
    // already shown, read again. A message stored after the row `sinceRowId` (a page's
    // `lastRowId`) whose time lies before `from` widens the window back to it, so late arrivals
    // are never left out. The page's `first` is where the window starts now.
    void loadMessagesFrom(bool secret, const MCMessageCursor& from, qint64 sinceRowId, PageBlock block);
    // The messages of one side stored after the row `sinceRowId` (a page's `lastRowId`), in
    // ascending time, read along the rowid: what arrived since a window was read. The page's
    // `first` and `last` are the oldest and newest of them (null when none arrived).
    void loadMessagesSince(bool secret, qint64 sinceRowId, PageBlock block);
    // Clears the counts of the side shown (lowering the application badge for ordinary
    // messages of a conversation that is not silenced), marks the rows read and, with
    // tellServer, sends one read receipt per new highest server message id.
    void setConversationAsRead(ReadBlock block);
    void setConversationAsReadWithTellServer(bool tellServer, ReadBlock block);
    bool setConversationOnTop(bool onTop);
    // Stores the flag and tells the server. A conversation without a session id (a chat or
    // group made here, with no message yet) takes the one the server's rule gives it; when
    // there is none, nothing changes and the answer is false.
    bool setConversationSilent(bool silent);
    bool setConversationSilent(bool silent, corvanel::Database& db);
    // The same for a switch the user flips: when the server does not take the change
    // (unreachable, or refused) the flag is put back, unless it was changed again meanwhile,
    // and `block` (main thread) hears false; true once the server has it. A change that cannot
    // start (no session id) answers false at once.
    void setConversationSilent(bool silent, std::function<void(bool)> block);
    // The server's session id of a one-to-one or group conversation with the current user;
    // empty for other kinds or without a signed-in user and domain.
    QString sessionIdByRule() const;
    bool setConversationReadonly(bool readOnly);
    bool deleteConversation();
    bool clearMessages();
    // The ids of this conversation's messages whose send failed (a copy of their file may be
    // kept for a resend): asked before the messages are deleted, so the copies can go with them.
    QStringList failedSendMessageIds() const;
    bool deleteRevokedSecretMessages();
    bool deleteConversationSecretMessages();

    // Second line of the list row: "[草稿] " and the draft, or "[有人@我] " and the preview.
    QString displayContent() const;
    // The same line as the row draws it, in the list-content font: the "[草稿] " and
    // "[有人@我] " prefixes in red, the preview in grey ("898989"), the draft's own text with
    // no format. Call on the main thread (fonts).
    MCAttributedText displayAttributedContent() const;
    // The red of the list row's prefixes.
    static QColor listPrefixColor();
    QString description() const;

    // The archive form (the conversation snapshot): fourteen keys.
    QVariantMap archive();
    static MCConversationPtr fromArchive(const QVariantMap& archive);

    // ---- fields -----------------------------------------------------------------------------
    QString conversationId() const;
    void setConversationId(const QString& value);
    QString displayTitle() const;
    void setDisplayTitle(const QString& value);
    QString displayTime() const;
    void setDisplayTime(const QString& value);
    double lastTimestamp() const;
    void setLastTimestamp(double value);
    double localSortTimestamp() const;
    void setLocalSortTimestamp(double value);
    QImage icon() const;
    void setIcon(const QImage& value);
    QUrl iconURL() const;
    void setIconURL(const QUrl& value);
    // The peer's picture as the newest message of a private chat gave it ("sessionIcon"; empty
    // when it gave none): what the directory's picture is weighed against when the directory
    // changes. Kept in memory only.
    QUrl messageIconURL() const;
    void setMessageIconURL(const QUrl& value);
    bool isSecret() const;
    void setIsSecret(bool value);
    qint32 unreadCount() const;
    void setUnreadCount(qint32 value);
    qint32 secretUnreadCount() const;
    void setSecretUnreadCount(qint32 value);
    qint32 onTop() const;
    void setOnTop(qint32 value);
    qint64 type() const;
    void setType(qint64 value);
    bool silent() const;
    void setSilent(bool value);
    bool readOnly() const;
    void setReadOnly(bool value);
    bool someoneAtMe() const;
    void setSomeoneAtMe(bool value);
    // The unsent input, already flattened to text by the chat window (faces as "[name]",
    // pictures "[图片]", other attachments "[附件]").
    QString draft() const;
    void setDraft(const QString& value);
    QString lastMsgStringContent() const;
    void setLastMsgStringContent(const QString& value);
    // The sender's name that lastMsgStringContent starts with ("name: text"), empty when it
    // names none: lets a screen set the name apart from the text. Kept in memory only.
    QString lastMsgSenderName() const;
    void setLastMsgSenderName(const QString& value);
    // Whose name lastMsgSenderName is (empty with it): a screen names the sender by the
    // directory's name of the moment, which a first login learns after the messages.
    QString lastMsgSenderId() const;
    void setLastMsgSenderId(const QString& value);
    // Whom the last message mentions, as it says itself. Kept in memory only.
    QList<MCMention> lastMsgMentions() const;
    void setLastMsgMentions(const QList<MCMention>& value);
    bool isSelect4ForwardMessage() const;
    void setIsSelect4ForwardMessage(bool value);
    // The last id reported read to the server by this object (invalid before the first).
    QVariant lastReadAllLastMsgId() const;

    // Sort key: localSortTimestamp when greater than lastTimestamp, else lastTimestamp.
    double sortKey() const;

private:
    // Stores the flag and tells the server; `remote` (may be empty) hears whether it took it.
    bool applySilent(bool silent, corvanel::Database& db, const std::function<void(bool)>& remote);

    mutable std::mutex m_mutex;
    QString m_conversationId;
    QString m_displayTitle;
    QString m_displayTime;
    double m_lastTimestamp = 0;
    double m_localSortTimestamp = 0;
    QImage m_icon;
    QUrl m_iconURL;
    QUrl m_messageIconURL;
    bool m_isSecret = false;
    qint32 m_unreadCount = 0;
    qint32 m_secretUnreadCount = 0;
    qint32 m_onTop = 0;
    qint64 m_type = 0;
    QString m_sessionId;
    bool m_silent = false;
    bool m_readOnly = false;
    bool m_someoneAtMe = false;
    QString m_draft;
    QString m_lastMsgStringContent;
    QString m_lastMsgSenderName;
    QString m_lastMsgSenderId;
    QList<MCMention> m_lastMsgMentions;
    bool m_isSelect4ForwardMessage = false;
    QVariant m_lastReadAllLastMsgId;
};
