#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/CLNLotteryEntity.h>
#include <CLNMessage/MCNotifications.h>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Lottery pushes are posted on the main thread: NotificationNameLotteryCreatorStatusChanged
// with {"lottery": CLNLotteryEntityPtr}, NotificationNameLotteryOpened with the push's "ext"
// dictionary, unchanged, as user info (<CLNMessage/MCNotifications.h>).

// Group lotteries: create, join, open and fetch over HTTP; lottery pushes of the message link
// turned into notifications. Completions run on the main thread; a missing one is skipped.
class CLNMESSAGEDEVEZORUR_EXPORT CLNLotteryBiz {
public:
    using ResultBlock = std::function<void(bool success, const QString& failure)>;
    using LotteryBlock = std::function<void(bool success, const QString& failure, const CLNLotteryEntityPtr& lottery)>;

    // Uses the lottery's group id, title, award count, opening time and (optional) picture.
    static void createLottery(const CLNLotteryEntity& lottery, ResultBlock block);
    static void joinLotteryWithLotteryId(const QVariant& lotteryId, ResultBlock block);
    static void openLotteryWithLotteryId(const QVariant& lotteryId, ResultBlock block);
    // As a participant sees it.
    static void findLotteryWithLotteryId(const QVariant& lotteryId, LotteryBlock block);
    // As its creator sees it.
    static void creatorFindLotteryWithLotteryId(const QVariant& lotteryId, LotteryBlock block);

    // One interaction ("LTRINTCT" frame) on the message link; dropped there when the link is
    // not ready. Nothing is awaited.
    static void daCallWithLottery(const QVariant& lotteryId, qint32 groupId, qint64 score);

    // "PUSHSTATUS": the ext dictionary as a lottery record.
    static void receiveMinaPushStatus(const QVariantMap& ext);
    // "PUBLISHRESULT".
    static void receiveMinaLotteryOpened(const QVariantMap& ext);
};
