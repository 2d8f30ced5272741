#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCMessage.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// The server's history of private and group chats, read by day or page by page. Nothing is
// stored: the messages go to the completion only. Each call sends one request; completions
// run on the main thread, in the order the replies arrive.
class CLNMESSAGEDEVEZORUR_EXPORT CLNHistoryMsgBiz {
public:
    // (true, null text, messages in the server's order) or (false, text, empty list); the text
    // is null when no reply arrived.
    using HistoryBlock
        = std::function<void(bool success, const QString& msg, const QList<MCMessagePtr>& messages)>;

    // Seek types of a position query.
    static constexpr char kSeekFirst[] = "FIRST";
    static constexpr char kSeekPrevious[] = "PRE";
    static constexpr char kSeekNext[] = "NEXT";
    static constexpr char kSeekEnd[] = "END";

    // By day: an invalid date asks for no day ("date" 0).
    static void searchHistoryWithEmployId(const QString& employId, const QDateTime& date, HistoryBlock block);
    static void searchHistoryWithGroupId(qint32 groupId, const QDateTime& date, HistoryBlock block);
    // By position: `msgId` (number or text; invalid for none) is the cursor.
    static void searchHistoryWithEmployId(
        const QString& employId, const QString& seekType, const QVariant& msgId, HistoryBlock block);
    static void searchHistoryWithGroupId(
        qint32 groupId, const QString& seekType, const QVariant& msgId, HistoryBlock block);
    // The page before `msgId`, or the last page when there is no id.
    static void searchHistoryWithEmployId(const QString& employId, const QVariant& msgId, HistoryBlock block);
    static void searchHistoryWithGroupId(qint32 groupId, const QVariant& msgId, HistoryBlock block);

    // The start of the day that holds `date` in its own time zone (local midnight for a local
    // time), in ms since 1970; 0 for an invalid date.
    static qint64 _dayStartMillis(const QDateTime& date);
    static void _searchHistoryWithMsgType(
        qint64 msgType, const QVariant& target, const QDateTime& date, HistoryBlock block);
    static void _searchHistoryWithMsgType(qint64 msgType, const QVariant& target, const QString& seekType,
        const QVariant& msgId, HistoryBlock block);
    static void _searchHistoryWithMsgType(
        qint64 msgType, const QVariant& target, const QVariant& msgId, HistoryBlock block);
};
