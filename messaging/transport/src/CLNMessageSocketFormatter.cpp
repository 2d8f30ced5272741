/*
 * Builds the binary frames that messaging sends over its socket. Each operation fills a map and
 * passes it to _buildMsgWithIntent(), which completes it and writes a length, the intent and
 * compact JSON; only the heartbeat carries no JSON. Operations that lack a required id return an
 * empty array, which callers have to test before sending. A finished frame can then go through
 * piecesForFrame(), which cuts a large one into several smaller frames.
 */
#include <CLNMessage/CLNMessageSocketFormatter.h>

#include "MinaFrameLog.h"

#include <CLNCommon/Base64.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Json.h>
#include <platform/Logger.h>

#include <QUuid>
#include <QtEndian>

#include <cstring>

namespace {

QString key(const char* text) { return QString::fromLatin1(text); }

const QString kMarkId = QStringLiteral("markId");
const QString kDomain = QStringLiteral("domain");
const QString kOperateType = QStringLiteral("operateType");
const QString kUserId = QStringLiteral("userId");
const QString kUserMsgId = QStringLiteral("userMsgId");
const QString kSessionId = QStringLiteral("sessionId");

// Puts a 4-byte big-endian length in front, which counts the payload but not itself. A payload of
// 258 bytes starts with 00 00 01 02, and the frame is 262 bytes long.
QByteArray withLength(const QByteArray& payload)
{
    QByteArray frame(4, Qt::Uninitialized);
    const quint32 big = EndianIntConvertLToBig(quint32(payload.size()));
    std::memcpy(frame.data(), &big, sizeof big);
    frame.append(payload);
    return frame;
}

// The common start of the portal operations: the operation name and the current user's id, read at
// the moment the frame is built.
QVariantMap portalObject(const char* operateType)
{
    return {{kOperateType, key(operateType)}, {kUserId, CLNCommonConfig::currentUserId()}};
}

} // namespace

// The result is meant to be copied to memory byte by byte, not used as a number. On a
// little-endian machine the bytes are swapped, on a big-endian one they stay, so the first byte in
// memory is the highest either way.
quint32 EndianIntConvertLToBig(quint32 value)
{
    return qToBigEndian(value);
}

QString CLNMessageSocketFormatter::createMarkId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Takes the map by value, so the fields added here never reach the caller's copy. A markId already
// present is kept, otherwise a fresh one is made; the domain is filled in only if it is missing
// and known.
QByteArray CLNMessageSocketFormatter::_buildMsgWithIntent(const QString& intent, QVariantMap dict)
{
    if (!corvanel::hasNoNullKey(dict, kMarkId)) {
        dict.insert(kMarkId, createMarkId());
    }
    const QString domain = CLNCommonConfig::currentUserDomain();
    if (!corvanel::hasNoNullKey(dict, kDomain) && !domain.isEmpty()) {
        dict.insert(kDomain, domain);
    }
    const bool connectionFrame = intent == QLatin1String(mina::kIntentDeviceConnect)
        || intent == QLatin1String(mina::kIntentDeviceLogin);
    corvanel::logInfo(QStringLiteral("转换消息：意图[%1] 内容[%2]")
                          .arg(intent, mina::log::cutOmitted(mina::log::text(dict, connectionFrame))));
    // Intent and JSON follow each other with no separator; the JSON object's opening brace is the
    // first character after the intent. The length covers both, counted in UTF-8 bytes.
    return withLength(intent.toUtf8() + corvanel::json::toCompactJson(dict));
}

QByteArray CLNMessageSocketFormatter::appConnectWithDeviceId(const QString& deviceId)
{
    if (deviceId.isEmpty()) {
        return {};
    }
    QVariantMap dict{{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("clientType"), key(mina::kClientType)},
        {kMarkId, createMarkId()}};
    return _buildMsgWithIntent(key(mina::kIntentDeviceConnect), corvanel::dictionary4MinaConnect(dict));
}

QByteArray CLNMessageSocketFormatter::deviceLoginWithTokenSN(const QString& tokenSN)
{
    if (tokenSN.isEmpty()) {
        return {};
    }
    return _buildMsgWithIntent(key(mina::kIntentDeviceLogin), {{QStringLiteral("tokenSn"), tokenSN}});
}

QByteArray CLNMessageSocketFormatter::deviceLogout()
{
    return _buildMsgWithIntent(key(mina::kIntentDeviceLogout), {});
}

QByteArray CLNMessageSocketFormatter::heartBeat()
{
    // The bare payload with its length: no intent, no JSON and no markId.
    return withLength(QByteArray(mina::kHeartbeatPayload));
}

QByteArray CLNMessageSocketFormatter::dataFromSendingMessage(const QVariantMap& sendingForm)
{
    QVariantMap dict = sendingForm;
    const QString msgId = corvanel::json::toString(corvanel::objectForKeyNullSafe(dict, kUserMsgId));
    if (!msgId.isEmpty()) {
        // The message id travels as markId and replaces one already in the form. Without an id,
        // _buildMsgWithIntent() keeps the form's markId or creates one.
        dict.insert(kMarkId, msgId);
    }
    dict.remove(QStringLiteral("senderPic"));
    dict.remove(QStringLiteral("timeStamp"));
    // Removed only after its value has been copied to markId above; the other order would lose the
    // id.
    dict.remove(kUserMsgId);
    return _buildMsgWithIntent(key(mina::kIntentApp2Portal), dict);
}

QByteArray CLNMessageSocketFormatter::dataFromSendingMessage(const MCMessagePtr& message)
{
    if (!message) {
        return {};
    }
    QVariantMap form = message->rawFromMessage4Sending();
    const QString msgId = message->msgIdString();
    if (!msgId.isEmpty()) {
        // The message is changed too, so that it remembers the mark its frame carries. Revoking it
        // later reads markId() and would otherwise name a different mark.
        message->setMarkId(msgId);
        form.insert(kUserMsgId, msgId);
    }
    return dataFromSendingMessage(form);
}

// Needs both ids, otherwise the result is empty. The application badge is read while the frame is
// built, so the caller has to update it first if reading changes the count.
QByteArray CLNMessageSocketFormatter::dataFromReadConversationWithServerSessionId(
    const QString& sessionId, const QString& lastMsgId, int msgType, bool isSecret)
{
    if (sessionId.isEmpty() || lastMsgId.isEmpty()) {
        return {};
    }
    QVariantMap dict = portalObject(mina::kOpReadMsg);
    dict.insert(kSessionId, sessionId);
    dict.insert(kUserMsgId, lastMsgId);
    dict.insert(QStringLiteral("msgType"), msgType);
    dict.insert(QStringLiteral("isSnap"), isSecret ? 1 : 0);
    dict.insert(QStringLiteral("badge"), MCMessageConfig::applicationBadge());
    return _buildMsgWithIntent(key(mina::kIntentApp2Portal), dict);
}

QByteArray CLNMessageSocketFormatter::dataFromDeleteMessageWithMsgId(const QString& msgId)
{
    if (msgId.isEmpty()) {
        return {};
    }
    QVariantMap dict = portalObject(mina::kOpDeleteMsg);
    dict.insert(kUserMsgId, msgId);
    return _buildMsgWithIntent(key(mina::kIntentApp2Portal), dict);
}

QByteArray CLNMessageSocketFormatter::dataFromRevokeMessageWithMsg(const QString& msgId, const QString& markId)
{
    if (msgId.isEmpty() || markId.isEmpty()) {
        return {};
    }
    QVariantMap dict = portalObject(mina::kOpRevoke);
    dict.insert(kUserMsgId, msgId);
    // Stored under a key of its own because markId identifies the revoke frame itself, for which
    // _buildMsgWithIntent() creates a new one.
    dict.insert(QStringLiteral("revokeMarkId"), markId);
    return _buildMsgWithIntent(key(mina::kIntentApp2Portal), dict);
}

QByteArray CLNMessageSocketFormatter::dataFromRevokeMessageWithMsg(const MCMessagePtr& message)
{
    return message ? dataFromRevokeMessageWithMsg(message->msgIdString(), message->markId()) : QByteArray();
}

QByteArray CLNMessageSocketFormatter::dataFromLotteryWithLotteryId(
    const QVariant& lotteryId, qint32 groupId, qint64 score)
{
    QVariantMap dict = portalObject(mina::kOpLottery);
    dict.insert(QStringLiteral("lotteryId"), lotteryId);
    dict.insert(QStringLiteral("groupId"), groupId);
    dict.insert(QStringLiteral("score"), score);
    return _buildMsgWithIntent(key(mina::kIntentApp2Portal), dict);
}

QByteArray CLNMessageSocketFormatter::dataFromDeleteConversationWithConversationId(const QString& sessionId)
{
    if (sessionId.isEmpty()) {
        return {};
    }
    QVariantMap dict = portalObject(mina::kOpDeleteSession);
    dict.insert(kSessionId, sessionId);
    return _buildMsgWithIntent(key(mina::kIntentApp2Portal), dict);
}

// The index counts from 0 and size is the number of pieces, so three pieces carry the orders 0, 1
// and 2, each with size 3.
QByteArray CLNMessageSocketFormatter::dataFromSplitMsgStr(
    const QString& slice, const QString& uuid, quint32 index, quint32 size)
{
    return _buildMsgWithIntent(key(mina::kIntentSplit),
        {{QStringLiteral("uuid"), uuid}, {QStringLiteral("size"), size}, {QStringLiteral("order"), index},
            {QStringLiteral("body"), slice}});
}

quint32 CLNMessageSocketFormatter::pieceCountForChars(qsizetype base64Chars)
{
    if (base64Chars <= 0) {
        return 0;
    }
    // Division rounded up. If a piece held 10 characters, 10 would give 9 / 10 + 1 = 1 piece and
    // 11 would give 10 / 10 + 1 = 2. The zero case is handled above, as the formula would give 1
    // for it.
    return quint32((base64Chars - 1) / mina::kSplitPieceChars + 1);
}

QList<QByteArray> CLNMessageSocketFormatter::piecesForFrame(const QByteArray& frame)
{
    // The limit applies to the whole frame, its 4 length bytes included. An empty frame also
    // returns here, as a list with one empty entry.
    if (frame.size() <= mina::kSplitThresholdBytes) {
        return {frame};
    }
    // The length prefix is left out because each piece gets its own. Base64 text is plain ASCII,
    // so it can be cut at any position without splitting a character.
    const QString text = corvanel::base64EncodedString(frame.mid(4));
    const quint32 size = pieceCountForChars(text.size());
    // One uuid is shared by all pieces of a frame and ties them together, while each piece still
    // gets its own markId.
    const QString uuid = createMarkId();
    QList<QByteArray> pieces;
    pieces.reserve(size);
    quint32 index = 0;
    // Steps by the same piece length as pieceCountForChars(), so the loop produces exactly the
    // size announced in every piece. The last piece may be shorter.
    for (qsizetype start = 0; start < text.size(); start += mina::kSplitPieceChars, ++index) {
        pieces.append(dataFromSplitMsgStr(text.mid(start, mina::kSplitPieceChars), uuid, index, size));
    }
    return pieces;
}
