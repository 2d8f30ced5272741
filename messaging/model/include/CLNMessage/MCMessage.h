#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCMessageBody.h>
#include <CLNMessage/MCTextMessageBody.h>

#include <QByteArray>
#include <QDateTime>
#include <QLatin1String>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTextDocument;
class ChatGroupEntity;

// Conversation keys shared with the application.
inline constexpr QLatin1String GroupKey_System("system");
inline constexpr QLatin1String GroupKey_Public_Order("order");
inline constexpr QLatin1String GroupKey_3rd_Prefix("3rdApp_");
inline constexpr QLatin1String GroupKey_Group_Prefix("grp_");
inline constexpr QLatin1String GroupKey_Private_Prefix("prv_");
inline constexpr QLatin1String GroupKey_ServerAccount_Prefix("server_");
// Sender id of group system texts.
inline constexpr QLatin1String kGroupSystemSender("group_system");

// Content kinds (MCMessage::mimeType).
namespace MCMimeType {
inline constexpr qint64 Text = 0; // also external-app messages and unknown content
inline constexpr qint64 Image = 1;
inline constexpr qint64 Voice = 2;
inline constexpr qint64 VideoCall = 3; // and every conference / Twilio record read from JSON
inline constexpr qint64 AudioCall = 4;
inline constexpr qint64 CAASCall = 5; // built locally only
inline constexpr qint64 TwilioCall = 6; // built locally only
inline constexpr qint64 Article = 7;
inline constexpr qint64 Location = 8;
inline constexpr qint64 Link = 9;
inline constexpr qint64 GroupSystem = 10;
inline constexpr qint64 File = 11;
inline constexpr qint64 Vote = 12;
inline constexpr qint64 Lottery = 13;
inline constexpr qint64 Revoked = 14;
inline constexpr qint64 Action = 15;
inline constexpr qint64 ShortVideo = 16;
inline constexpr qint64 NetworkError = 90000;
} // namespace MCMimeType

// Chat types (MCMessage::chatType).
namespace MCChatType {
inline constexpr qint64 Private = 10;
inline constexpr qint64 Group = 61;
inline constexpr qint64 PublicOrder = 81;
inline constexpr qint64 ServiceAccount = 82;
inline constexpr qint64 ThirdParty = 2000;
} // namespace MCChatType

// Send states (MCMessage::msgSendState).
namespace MCSendState {
inline constexpr qint64 Sent = 0;
inline constexpr qint64 Received = 1;
inline constexpr qint64 Sending = 2;
inline constexpr qint64 Failed = 3;
} // namespace MCSendState

// Direction (MCMessage::direction).
namespace MCDirection {
inline constexpr qint64 Outgoing = 0;
inline constexpr qint64 Incoming = 1;
} // namespace MCDirection

class MCMessage;
using MCMessagePtr = std::shared_ptr<MCMessage>;

// Where a JSON dictionary handed to a reader comes from. Only the client's own database may
// name local files: addresses in network JSON are kept only when they are http(s).
enum class MCRawOrigin { Network, Store };

// One chat message: ids, sender and target, chat type, time, send and read state, the content
// body and the JSON it was read from.
//
// Thread contract: a message is filled by the thread that builds or reads it and then shared
// (with the store, the link and the screens). After that, only the fields that sending,
// confirming, revoking and reading change may be written, from any thread, while others read
// them: ids, session id, body, kind and the send and read state. Those are atomics or sit behind
// the message's own leaf lock. The other fields are not written once the message is shared.
struct MCMessageSendState;

class CLNMESSAGEDEVEZORUR_EXPORT MCMessage : public std::enable_shared_from_this<MCMessage> {
public:
    MCMessage();
    virtual ~MCMessage();

    // ---- builders (outgoing messages; nothing is checked) ------------------------------------
    // A new UUID message id, outgoing from the current user, read, remote unread -1, sending,
    // time now.
    static MCMessagePtr _buildDefaultSendingMsg();
    static MCMessagePtr buildTextMsgWithString(const QString& text, qint64 chatType, const QString& to);
    static MCMessagePtr buildTextMsgWithText(const QTextDocument& text, qint64 chatType, const QString& to);
    static MCMessagePtr buildURLMsgWithURL(const QUrl& url, qint64 chatType, const QString& to);
    static MCMessagePtr buildGPSMsgWithAddress(
        const QString& address, const MCCoordinate& location, qint64 chatType, const QString& to);
    static MCMessagePtr buildImageMsgWithFileURL(
        const QUrl& fileURL, const QSizeF& imageSize, qint64 chatType, const QString& to);
    static MCMessagePtr buildShortVideoMsgWithVideoPath(const QString& videoPath, const QString& previewPath,
        double duration, const QSizeF& previewSize, qint64 chatType, const QString& to);
    static MCMessagePtr buildVoiceMsgWithFileURL(
        const QUrl& fileURL, double duration, qint64 fileLength, qint64 chatType, const QString& to);
    static MCMessagePtr buildAttachmentWithName(
        const QString& name, const QUrl& fileURL, qint64 fileLength, qint64 chatType, const QString& to);
    static MCMessagePtr buildArticleWithArticleBody(
        const std::shared_ptr<MCArticleMessageBody>& body, qint64 chatType, const QString& to);
    static MCMessagePtr buildLotteryWithTitle(const QString& title, int awardCount, const QDateTime& openTime,
        const QUrl& lotteryImageURL, qint32 groupId);
    // Call records carry no target: the caller sets `to` and saves them without sending.
    static MCMessagePtr buildAgoraVideoMessageWithChatType(qint64 chatType, double duration, bool success);
    static MCMessagePtr buildAgoraAudioMessageWithChatType(qint64 chatType, double duration, bool success);
    static MCMessagePtr buildAgoraCAASMessageWithChatType(qint64 chatType, double duration, bool success);
    static MCMessagePtr buildAgoraTwillioMessageWithChatType(qint64 chatType, double duration, bool success);
    // The placeholder row of a conversation whose send failed for the network (kind 90000).
    static MCMessagePtr messageWithNetworkError();

    // ---- JSON readers (never fail) ---------------------------------------------------------
    // The server form of a chat message, or the stored form (origin Store for rows of the
    // message database, which may name files on this computer).
    static MCMessagePtr messageWithMinaRaw(const QVariantMap& raw, MCRawOrigin origin = MCRawOrigin::Network);
    // A favourites or server-history record: content, sender and time only.
    static MCMessagePtr messageWithCollectionRaw(
        const QVariantMap& raw, MCRawOrigin origin = MCRawOrigin::Network);
    // One message of a service account's list (chat type 82, incoming).
    static MCMessagePtr publicAccountMessageWithRaw(const QVariantMap& raw);

    // ---- JSON writers ----------------------------------------------------------------------
    // The chat variant of the sending form (what the chat frame carries).
    QVariantMap rawFromMessage4Sending();
    // favourites false: the chat variant (server file ids); true: the favourites variant
    // (file addresses, thumbnail included).
    QVariantMap rawFromMessage4Sending(bool favourites);
    // The stored form (column raw of the message and favourites tables).
    QVariantMap rawFromMessage4Saving();
    // The keys both writers share; gives the message a mark id when it has none.
    QVariantMap _convertCommonPart();

    // ---- sending with confirmation ----------------------------------------------------------
    using SendBlock = std::function<void(bool success)>;
    using SaveBlock = std::function<void(bool saved)>;
    // Saves the message with state 2, frames it and hands it to the message link; returns at
    // once. The send settles on the main thread: confirmed by the notification named by the
    // mark id {"success": YES} (state 0), failed by "<markId>_fail" or 50 s of silence
    // (state 3, stored). Both callbacks run on the main thread; either may be empty. Only a
    // message held by a shared pointer can be sent (else it fails at once).
    void sendMessageWithConversationId(const QString& conversationId, SendBlock block, SaveBlock dbWriteCompletionBlock = {});
    // Sends again as a new attempt: the existing row goes back to state 2 (no second row), and
    // nothing left from an earlier attempt can settle this one.
    void resendWithConversationId(const QString& conversationId, SendBlock block);
    // Whether a send is waiting for its confirmation.
    bool sendUnsettled() const;
    // Messages of the process whose send waits for its confirmation: handed to the message link
    // and neither confirmed, refused nor timed out yet.
    static int unsettledSendCount();
    // The session ends: every send still waiting for its confirmation fails now (its row becomes
    // failed while the store is open), so none is left to settle in a later session.
    static void failUnsettledSends();
    // The server's own words when it refused the last attempt (a group that is gone), else
    // empty; read it in the send block.
    QString sendRefusal() const;
    // The confirmation handlers (main thread).
    void notifyMessageSendFinished(const QVariantMap& userInfo);
    void notifyMessageSendFailed();
    void _messageSendFail();

    // ---- per-message actions (store and message link) ---------------------------------------
    // The server revoked this message: kind 14 with an empty revoke body, in memory and in its
    // row; refreshes the conversation, then posts "notifyMessageRevoked" {"sessionId"} on the
    // main queue whatever the database did. Blocks the caller.
    void revokeMessage();
    // Deletes the row (refreshing the conversation when it was the newest) and, unless the
    // message is still sending, on the server. Sets deleted either way; answers the row delete.
    bool deleteMessage();
    void _remoteDeleteMessage(const QString& msgId);
    // Asks the server to revoke this sent message; nothing changes locally until it answers.
    void requestRevokeSentMessage();
    // The local start of a burn-after-reading countdown, seconds since 1970.
    bool saveSnapMsgReadTime(double startTime);
    void soundMessageHasBeedPlayed();

    // ---- helpers ---------------------------------------------------------------------------
    // The size scaled down to fit 80 x 80, never enlarged; 0 x 0 stays; a zero side stays 0.
    static QSizeF previewSize4originSize(const QSizeF& size);
    static bool isGPSMessage(const QString& text);
    static bool isURLMessage(const QString& text);
    static bool isMeetingMessage(const QString& text);
    static bool isVideoMessage(const QString& text);
    static bool isAudioMessage(const QString& text);

    // ---- identity --------------------------------------------------------------------------
    // The stored session id, derived from sender, target and chat type (and kept) when empty.
    QString sessionId() const;
    void setSessionId(const QString& sessionId);
    // "<DOMAIN>#<type>#<A>#<B>", upper-cased, as the server forms it.
    QString _createSessionIdUsingServerLogic() const;

    // A copy sharing the body; session fields, secret flag and send state stay behind.
    MCMessagePtr copy() const;
    // Equal message ids; a message without an id equals nothing.
    bool isEqual(const MCMessage& other) const;
    bool operator==(const MCMessage& other) const { return isEqual(other); }
    // "from-to: body (time)"; the body appears as kind and length, never as its text.
    QString description() const;

    // "prv_<peer>", "grp_<group>", "order", "server_<account>", "3rdApp_<app>" or "system"
    // by chat type; the empty text when the id part is missing. The store keys its
    // conversations with it.
    QString conversationIdFromMessage() const;
    std::shared_ptr<ChatGroupEntity> groupFromMessage() const;
    QString searchDisplayName() const;
    QUrl searchDisplayImageURL() const;
    QUrl previewItemURL() const;
    QString previewItemTitle() const;

    // ---- fields ----------------------------------------------------------------------------
    QVariant msgId() const;
    void setMsgId(const QVariant& msgId);
    // The id as text (numbers in full, never through a double).
    QString msgIdString() const;
    QString markId() const;
    void setMarkId(const QString& markId);
    qint64 direction() const { return m_direction; }
    void setDirection(qint64 direction) { m_direction = direction; }
    QString from() const { return m_from; }
    void setFrom(const QString& from) { m_from = from; }
    QString to() const { return m_to; }
    void setTo(const QString& to) { m_to = to; }
    QDateTime serverTime() const { return m_serverTime; }
    void setServerTime(const QDateTime& time) { m_serverTime = time; }
    qint64 chatType() const { return m_chatType; }
    void setChatType(qint64 chatType) { m_chatType = chatType; }
    qint64 msgSendState() const { return m_msgSendState; }
    void setMsgSendState(qint64 state) { m_msgSendState = state; }
    bool localRead() const { return m_localRead; }
    void setLocalRead(bool read) { m_localRead = read; }
    qint64 remoteUnread() const { return m_remoteUnread; }
    void setRemoteUnread(qint64 count) { m_remoteUnread = count; }
    bool deliver() const { return m_deliver; }
    void setDeliver(bool deliver) { m_deliver = deliver; }
    bool sending() const { return m_sending; }
    void setSending(bool sending) { m_sending = sending; }
    qint64 mimeType() const { return m_mimeType; }
    void setMimeType(qint64 mimeType) { m_mimeType = mimeType; }
    MCMessageBodyPtr body() const;
    void setBody(MCMessageBodyPtr body);
    // The body as that class, or null.
    template<typename T> std::shared_ptr<T> bodyAs() const { return std::dynamic_pointer_cast<T>(body()); }
    qint64 bindingCellRow() const { return m_bindingCellRow; }
    void setBindingCellRow(qint64 row) { m_bindingCellRow = row; }
    QVariantMap minaRaw() const;
    void setMinaRaw(const QVariantMap& raw)
    {
        m_minaRaw = raw;
        m_minaRawJson.clear();
    }
    // Keeps the raw form, if any, as the JSON it was parsed from (a fraction of the parsed map's
    // memory); minaRaw() parses it when asked. For messages read from the store, where it is
    // rarely read.
    void keepMinaRawAsJson(const QByteArray& json)
    {
        if (!m_minaRaw.isEmpty()) {
            m_minaRaw.clear();
            m_minaRawJson = json;
        }
    }
    QByteArray testRawData() const { return m_testRawData; }
    void setTestRawData(const QByteArray& data) { m_testRawData = data; }
    bool deleted() const { return m_deleted; }
    void setDeleted(bool deleted) { m_deleted = deleted; }
    double localSnapBeginTime() const { return m_localSnapBeginTime; }
    void setLocalSnapBeginTime(double seconds) { m_localSnapBeginTime = seconds; }
    bool isSecret() const { return m_isSecret; }
    void setIsSecret(bool secret) { m_isSecret = secret; }
    QString senderPic() const { return m_senderPic; }
    void setSenderPic(const QString& pic) { m_senderPic = pic; }
    QString senderName() const { return m_senderName; }
    void setSenderName(const QString& name) { m_senderName = name; }
    QString sessionName() const { return m_sessionName; }
    void setSessionName(const QString& name) { m_sessionName = name; }
    QString sessionIcon() const { return m_sessionIcon; }
    void setSessionIcon(const QString& icon) { m_sessionIcon = icon; }
    bool silent() const { return m_silent; }
    void setSilent(bool silent) { m_silent = silent; }
    QObject* cell() const { return m_cell.data(); }
    void setCell(QObject* cell) { m_cell = cell; }
    bool demoMessage() const { return m_demoMessage; }
    void setDemoMessage(bool demo) { m_demoMessage = demo; }
    qint64 searchMatchCount() const { return m_searchMatchCount; }
    void setSearchMatchCount(qint64 count) { m_searchMatchCount = count; }

private:
    // Guards m_msgId, m_markId, m_sessionId and m_body; a leaf: nothing else is locked under it.
    mutable std::mutex m_fieldMutex;
    QVariant m_msgId;
    QString m_markId;
    qint64 m_direction = 0;
    QString m_from;
    QString m_to;
    mutable QString m_sessionId; // derived on first read when empty
    QDateTime m_serverTime;
    qint64 m_chatType = 0;
    std::atomic<qint64> m_msgSendState = 0;
    std::atomic<bool> m_localRead = false;
    std::atomic<qint64> m_remoteUnread = 0;
    std::atomic<bool> m_deliver = false;
    std::atomic<bool> m_sending = false;
    std::atomic<qint64> m_mimeType = 0;
    MCMessageBodyPtr m_body;
    qint64 m_bindingCellRow = 0;
    QVariantMap m_minaRaw;
    QByteArray m_minaRawJson; // instead of m_minaRaw when not empty
    QByteArray m_testRawData;
    std::atomic<bool> m_deleted = false;
    std::atomic<double> m_localSnapBeginTime = 0;
    bool m_isSecret = false;
    QString m_senderPic;
    QString m_senderName;
    QString m_sessionName;
    QString m_sessionIcon;
    bool m_silent = false;
    QPointer<QObject> m_cell;
    bool m_demoMessage = false;
    qint64 m_searchMatchCount = 0;
    std::shared_ptr<MCMessageSendState> m_send; // created by the first send

    std::shared_ptr<MCMessageSendState> sendState();
    void startSend(const QString& conversationId, SendBlock block, SaveBlock saveBlock, bool newRow);
    void settleSend(quint64 generation, bool success);
};
