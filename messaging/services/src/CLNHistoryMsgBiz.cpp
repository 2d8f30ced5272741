/*
 * Fetches chat history from the server for a private chat or a group, either by day or by paging
 * around a message id. The public overloads only choose the chat type and wrap the target id; the
 * three _searchHistoryWithMsgType overloads turn date, seek type or message id into request
 * arguments. The replies go through handleReply, which parses the records, marks them as outgoing
 * or incoming and calls the block. Nothing is stored locally.
 */
#include "ServiceSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNHistoryMsgBiz.h>
#include <CLNMessage/CLNMessageNetwork.h>

#include <QTimeZone>

#include <cmath>

namespace {

// The failure text of a reply: its "msg" when it holds text, else the query kind's fixed text;
// null when no reply arrived at all.
QString failureText(const QVariant& reply, const char* fallbackKey)
{
    // An invalid QVariant yields a null string, so the block can tell "no reply" from a refusal,
    // which carries text. A valid reply that is not a map converts to an empty map and ends up
    // with the fallback text.
    if (!reply.isValid()) {
        return {};
    }
    const QString msg
        = corvanel::json::toString(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg")));
    return msg.isEmpty() ? QCoreApplication::translate("CLNMessage", fallbackKey) : msg;
}

// Reply handling shared by both query kinds.
CLNMessageNetwork::Result handleReply(const char* fallbackKey, CLNHistoryMsgBiz::HistoryBlock block)
{
    return [fallbackKey, block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!block) {
            return;
        }
        if (CLNMessageNetwork::checkErrorAbsent(reply)) {
            block(false, failureText(reply, fallbackKey), {});
            return;
        }
        // Read when the reply arrives, not when the request is sent, so directions follow the user
        // who is current at that moment.
        const QString userId = CLNCommonConfig::currentUserId();
        QList<MCMessagePtr> messages;
        for (const QVariant& element :
            corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("resObjs"))) {
            const MCMessagePtr message = MCMessage::messageWithCollectionRaw(element.toMap());
            // A record without a sender is never the user's own.
            const bool mine = !message->from().isEmpty() && message->from() == userId;
            message->setDirection(mine ? MCDirection::Outgoing : MCDirection::Incoming);
            messages.append(message);
        }
        block(true, QString(), messages);
    };
}

// Ids as the server wrote them: an integral number never turns into exponent notation.
QString idText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // 9007199254740992 is 2 to the power 53; below it a double holds each integer exactly and
        // the cast to qint64 cannot overflow. So 12345678.0 becomes "12345678", while 1.5, NaN and
        // larger values fall through to the general conversion.
        if (std::abs(number) < 9007199254740992.0 && number == std::trunc(number)) {
            return QString::number(qint64(number));
        }
    }
    return corvanel::json::toString(value);
}

} // namespace

// For 15:30 at UTC+8 the result is 00:00 at UTC+8, which is 16:00 UTC on the previous day. An
// invalid date gives 0.
qint64 CLNHistoryMsgBiz::_dayStartMillis(const QDateTime& date)
{
    if (!date.isValid()) {
        return 0;
    }
    // The midnight that begins the day as the person who chose it sees it: in the date's own
    // zone or offset (the local zone for a local time), not the UTC day.
    const QDateTime start = date.timeSpec() == Qt::TimeZone
        ? date.date().startOfDay(date.timeZone())
        : date.date().startOfDay(date.timeSpec(), date.offsetFromUtc());
    return start.toMSecsSinceEpoch();
}

void CLNHistoryMsgBiz::searchHistoryWithEmployId(
    const QString& employId, const QDateTime& date, HistoryBlock block)
{
    _searchHistoryWithMsgType(MCChatType::Private, employId, date, std::move(block));
}

void CLNHistoryMsgBiz::searchHistoryWithGroupId(qint32 groupId, const QDateTime& date, HistoryBlock block)
{
    // The id is widened to qint64 inside the QVariant, so idText sees an integer and skips its
    // handling of doubles.
    _searchHistoryWithMsgType(MCChatType::Group, QVariant(qint64(groupId)), date, std::move(block));
}

void CLNHistoryMsgBiz::searchHistoryWithEmployId(
    const QString& employId, const QString& seekType, const QVariant& msgId, HistoryBlock block)
{
    _searchHistoryWithMsgType(MCChatType::Private, employId, seekType, msgId, std::move(block));
}

void CLNHistoryMsgBiz::searchHistoryWithGroupId(
    qint32 groupId, const QString& seekType, const QVariant& msgId, HistoryBlock block)
{
    _searchHistoryWithMsgType(
        MCChatType::Group, QVariant(qint64(groupId)), seekType, msgId, std::move(block));
}

void CLNHistoryMsgBiz::searchHistoryWithEmployId(
    const QString& employId, const QVariant& msgId, HistoryBlock block)
{
    _searchHistoryWithMsgType(MCChatType::Private, QVariant(employId), msgId, std::move(block));
}

void CLNHistoryMsgBiz::searchHistoryWithGroupId(qint32 groupId, const QVariant& msgId, HistoryBlock block)
{
    _searchHistoryWithMsgType(MCChatType::Group, QVariant(qint64(groupId)), msgId, std::move(block));
}

void CLNHistoryMsgBiz::_searchHistoryWithMsgType(
    qint64 msgType, const QVariant& target, const QDateTime& date, HistoryBlock block)
{
    CLNMessageNetwork::searchHistoryWithMsgType(int(msgType), idText(target), _dayStartMillis(date),
        handleReply("查询历史记录失败", std::move(block)));
}

void CLNHistoryMsgBiz::_searchHistoryWithMsgType(qint64 msgType, const QVariant& target,
    const QString& seekType, const QVariant& msgId, HistoryBlock block)
{
    // A null id is sent as cursor "0", so the request carries a cursor in either case.
    const QString cursor = corvanel::json::isNull(msgId) ? QStringLiteral("0") : idText(msgId);
    CLNMessageNetwork::searchHistoryWithMsgType(int(msgType), idText(target), seekType, cursor,
        handleReply("分页查询历史记录失败", std::move(block)));
}

void CLNHistoryMsgBiz::_searchHistoryWithMsgType(
    qint64 msgType, const QVariant& target, const QVariant& msgId, HistoryBlock block)
{
    // Without a message id the query uses kSeekEnd and cursor 0; with one it uses kSeekPrevious
    // from that id. A caller can therefore pass null for the first page and a message id from it
    // for the next. Both cases go on to the seekType overload and share its failure text.
    const bool none = corvanel::json::isNull(msgId);
    _searchHistoryWithMsgType(msgType, target, QString::fromLatin1(none ? kSeekEnd : kSeekPrevious),
        none ? QVariant(0) : msgId, std::move(block));
}
