#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCMessage.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Writes the 4-byte length field: the argument with its bytes in big-endian order, so that
// storing the result as it lies in memory yields the big-endian field.
CLNMESSAGEDEVEZORUR_EXPORT quint32 EndianIntConvertLToBig(quint32 value);

// Builds every frame the client sends on the message link: a 4-byte big-endian length, the
// intent word, then compact JSON (the heartbeat: exactly "HEARTBEAT{}"). Every frame but the
// heartbeat carries "markId" (kept when the object has one) and "domain" (the session's, when
// the object has none). Builders answer an empty buffer for "nothing to send". Stateless;
// callable from any thread.
class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageSocketFormatter {
public:
    CLNMessageSocketFormatter() = delete;

    // "DEVICECONNECT" with the device id, "clientType" and the common library's connection
    // fields; nothing when the device id is empty.
    static QByteArray appConnectWithDeviceId(const QString& deviceId);
    // "DEVICELOGIN" with "tokenSn"; nothing when the serial is empty.
    static QByteArray deviceLoginWithTokenSN(const QString& tokenSN);
    static QByteArray deviceLogout();
    static QByteArray heartBeat();

    // The chat frame from a message's sending form: "markId" becomes the form's "userMsgId"
    // when it has one (the caller sets the message's own mark id to that id as well), and
    // "senderPic", "timeStamp" and "userMsgId" are left out.
    static QByteArray dataFromSendingMessage(const QVariantMap& sendingForm);
    // The chat frame of a message (its sending form, as above). When the message has an id,
    // its mark id is set to that id, so the send's confirmations carry what the frame carries.
    static QByteArray dataFromSendingMessage(const MCMessagePtr& message);
    // Read receipt; nothing when the session id or the last message id is empty.
    static QByteArray dataFromReadConversationWithServerSessionId(
        const QString& sessionId, const QString& lastMsgId, int msgType, bool isSecret);
    // Nothing when the id is empty.
    static QByteArray dataFromDeleteMessageWithMsgId(const QString& msgId);
    // Revoke of one's own message by its id and mark id; nothing when either is empty.
    static QByteArray dataFromRevokeMessageWithMsg(const QString& msgId, const QString& markId);
    static QByteArray dataFromRevokeMessageWithMsg(const MCMessagePtr& message);
    static QByteArray dataFromLotteryWithLotteryId(const QVariant& lotteryId, qint32 groupId, qint64 score);
    // Nothing when the id is empty.
    static QByteArray dataFromDeleteConversationWithConversationId(const QString& sessionId);
    // One piece of a cut frame.
    static QByteArray dataFromSplitMsgStr(const QString& slice, const QString& uuid, quint32 index, quint32 size);

    // The pieces a frame goes out as: the frame itself when it is at most kSplitThresholdBytes
    // long, else "SPLITMSGPACKET" pieces of kSplitPieceChars Base64 characters each, in order.
    static QList<QByteArray> piecesForFrame(const QByteArray& frame);
    // Pieces of Base64 text needed for a frame payload of this many Base64 characters.
    static quint32 pieceCountForChars(qsizetype base64Chars);

    // A new mark id: an upper-case UUID, 36 characters.
    static QString createMarkId();

private:
    static QByteArray _buildMsgWithIntent(const QString& intent, QVariantMap dict);
};
