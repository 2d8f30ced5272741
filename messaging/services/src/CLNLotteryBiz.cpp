/*
 * Handles group lotteries: creating, joining, opening and looking them up over HTTP, sending a
 * score over the message socket, and passing pushed events to the rest of the app. Requests
 * without a payload to return go through postResult and lookups through find, so success and
 * failure are judged the same way in both. Lookup replies and status pushes are parsed by the same
 * CLNLotteryEntity::lotteryWithRaw. Pushed events leave as notifications on the main thread, not
 * through a block.
 */
#include "ServiceSupport.h"

#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNMessage/CLNLotteryBiz.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <platform/NotificationCenter.h>

#include <cmath>

namespace {

// The key used in requests; the parser reads the id back under a different key, lotteryId.
const QString kLotteryIdParameter = QStringLiteral("groupLotteryId");

QVariant field(const QVariantMap& map, const char* key)
{
    return corvanel::objectForKeyNullSafe(map, QString::fromLatin1(key));
}

QString failureText(const QVariant& reply)
{
    return messaging::failureMessage(reply, messaging::networkFailureText());
}

// Reports only success or an error text. The reply's content is not passed on, so a caller of
// createLottery does not learn the new lottery's id from the block. A null block is accepted and
// the request still goes out.
void postResult(const QString& path, const QVariantMap& parameters, CLNLotteryBiz::ResultBlock block)
{
    CLNCommonNetwork::commonPostRequest(path, parameters, [block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!block) {
            return;
        }
        if (CLNCommonNetwork::checkErrorAbsent(reply)) {
            block(false, failureText(reply));
        } else {
            block(true, QString());
        }
    });
}

// The two lookups differ only in path. On failure the block gets a null lottery; on success the
// pointer is not null, because lotteryWithRaw creates an object whatever the map holds.
void find(const QString& path, const QVariant& lotteryId, CLNLotteryBiz::LotteryBlock block)
{
    // clientTime is the device's current time in milliseconds, taken afresh for each lookup. The
    // entity's timeDiff, which remindSecondsAt subtracts, comes from the parsed map and is not
    // computed here.
    const QVariantMap parameters{{kLotteryIdParameter, lotteryId},
        {QStringLiteral("clientTime"), DateUtil::timeMillesFromDate(QDateTime::currentDateTime())}};
    CLNCommonNetwork::commonPostRequest(path, parameters, [block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!block) {
            return;
        }
        if (CLNCommonNetwork::checkErrorAbsent(reply)) {
            block(false, failureText(reply), nullptr);
            return;
        }
        block(true, QString(),
            CLNLotteryEntity::lotteryWithRaw(
                corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"))));
    });
}

} // namespace

// Copies the identity fields only; the score is left for the caller to set. A null employee gives
// a blank participant instead of a null pointer, so lotteryWithRaw can set the score without a
// check.
CLNLotteryEmployPtr CLNLotteryEmploy::employWithEmploy(const EmployEntityPtr& employ)
{
    auto participant = std::make_shared<CLNLotteryEmploy>();
    if (employ) {
        participant->setEmployId(employ->employId());
        participant->setNameChn(employ->nameChn());
        participant->setNameEng(employ->nameEng());
        participant->setPhotoUrl(employ->photoUrl());
    }
    return participant;
}

// Used for both the resObj of a lookup and the map of a status push, so a renamed key affects both
// paths.
CLNLotteryEntityPtr CLNLotteryEntity::lotteryWithRaw(const QVariantMap& raw)
{
    auto lottery = std::make_shared<CLNLotteryEntity>();
    lottery->lotteryId = field(raw, "lotteryId");
    lottery->title = corvanel::json::toString(field(raw, "title"));
    lottery->groupId = corvanel::json::toInt(field(raw, "groupId"));
    // Only the value 1 counts as opened, and likewise as joined below. The fallback of -1 keeps a
    // value that cannot be read as a number from ever being taken for 1.
    lottery->hasOpened = corvanel::json::toInt64(field(raw, "openState"), -1) == 1;
    lottery->currentUserJoined = corvanel::json::toInt64(field(raw, "joinFlag"), -1) == 1;
    lottery->awardCount = corvanel::json::toInt64(field(raw, "prizeCount"));
    lottery->timeDiff = corvanel::json::toInt64(field(raw, "timeDiff"));
    lottery->openTime = DateUtil::dateFromTimeMilles(corvanel::json::toInt64(field(raw, "openTime")));
    lottery->creatorEmployId = corvanel::json::toString(field(raw, "creatorUserId"));
    const QString icon = corvanel::json::toString(field(raw, "icon"));
    // With no icon the URL keeps its default, and createLottery leaves out the icon parameter when
    // the URL is empty.
    if (!icon.isEmpty()) {
        lottery->lotteryImageURL = messaging::remoteURL(icon);
    }
    lottery->joinedUserCount = corvanel::json::toInt64(field(raw, "joinUserCount"));
    for (const QVariant& id : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("winUserList"))) {
        lottery->winList.append(C2Biz::findEmployByIdNullSafe(corvanel::json::toString(id)));
    }
    // Participants are appended in the order of the reply; no sorting by score happens here. The
    // score comes from the record, while name and photo come from the employee lookup.
    for (const QVariant& element : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("topScoreUserList"))) {
        const QVariantMap record = element.toMap();
        const QString userId = corvanel::json::toString(field(record, "userId"));
        CLNLotteryEmployPtr participant = CLNLotteryEmploy::employWithEmploy(C2Biz::findEmployByIdNullSafe(userId, true));
        participant->setLotteryScore(corvanel::json::toInt64(field(record, "totalScore")));
        lottery->topScoreList.append(participant);
    }
    return lottery;
}

// Seconds left until the lottery opens, corrected by timeDiff, which is in milliseconds. With
// openTime 100.7 seconds ahead and timeDiff 2000, the sum is 100.7 - 2 = 98.7, cut to 98. A
// positive timeDiff shortens the wait. Once the opening time is well past, the result is negative,
// and callers must expect that.
qint64 CLNLotteryEntity::remindSecondsAt(const QDateTime& now) const
{
    const double open = double(openTime.toMSecsSinceEpoch()) / 1000.0;
    const double current = double(now.toMSecsSinceEpoch()) / 1000.0;
    // Truncation goes towards zero, so anything between -1 and 1 second, both excluded, gives 0.
    return static_cast<qint64>(std::trunc((open - current) - double(timeDiff / 1000)));
}

qint64 CLNLotteryEntity::remindSeconds() const
{
    return remindSecondsAt(QDateTime::currentDateTime());
}

// The values are copied into the parameter map before the request is sent, so the lottery need not
// outlive the call. Only group, title, prize count, opening time and icon are sent; other fields
// set on the entity are ignored.
void CLNLotteryBiz::createLottery(const CLNLotteryEntity& lottery, ResultBlock block)
{
    QVariantMap parameters{{QStringLiteral("groupId"), lottery.groupId}, {QStringLiteral("title"), lottery.title},
        {QStringLiteral("prizeCount"), lottery.awardCount},
        {QStringLiteral("openTime"), DateUtil::timeMillesFromDate(lottery.openTime)}};
    // The icon key is left out entirely, rather than sent empty, when no image was chosen.
    if (!lottery.lotteryImageURL.isEmpty()) {
        parameters.insert(QStringLiteral("icon"), lottery.lotteryImageURL.toString());
    }
    postResult(QStringLiteral("vclient/groupLottery/createGroupLottery"), parameters, std::move(block));
}

void CLNLotteryBiz::joinLotteryWithLotteryId(const QVariant& lotteryId, ResultBlock block)
{
    postResult(QStringLiteral("vclient/groupLottery/joinGroupLottery"), {{kLotteryIdParameter, lotteryId}}, std::move(block));
}

void CLNLotteryBiz::openLotteryWithLotteryId(const QVariant& lotteryId, ResultBlock block)
{
    postResult(QStringLiteral("vclient/groupLottery/openGroupLottery"), {{kLotteryIdParameter, lotteryId}}, std::move(block));
}

void CLNLotteryBiz::findLotteryWithLotteryId(const QVariant& lotteryId, LotteryBlock block)
{
    find(QStringLiteral("vclient/groupLottery/getGroupLottery4Other"), lotteryId, std::move(block));
}

void CLNLotteryBiz::creatorFindLotteryWithLotteryId(const QVariant& lotteryId, LotteryBlock block)
{
    find(QStringLiteral("vclient/groupLottery/getGroupLottery4Creator"), lotteryId, std::move(block));
}

// Sent over the socket with no block, so the caller gets no word here on whether the score
// arrived.
void CLNLotteryBiz::daCallWithLottery(const QVariant& lotteryId, qint32 groupId, qint64 score)
{
    CLNMessageSocketMgr::sharedInstance().sendDataMsg(
        CLNMessageSocketFormatter::dataFromLotteryWithLotteryId(lotteryId, groupId, score));
}

void CLNLotteryBiz::receiveMinaPushStatus(const QVariantMap& ext)
{
    // The push is parsed before posting, so observers get a finished entity under the key
    // "lottery" and need not know the wire format.
    const CLNLotteryEntityPtr lottery = CLNLotteryEntity::lotteryWithRaw(ext);
    corvanel::NotificationCenter::defaultCenter().postOnMain(NotificationNameLotteryCreatorStatusChanged,
        {{QStringLiteral("lottery"), QVariant::fromValue(lottery)}});
}

void CLNLotteryBiz::receiveMinaLotteryOpened(const QVariantMap& ext)
{
    // Unlike the status push, the map is forwarded as it came; observers of this notification must
    // read the raw keys themselves.
    corvanel::NotificationCenter::defaultCenter().postOnMain(NotificationNameLotteryOpened, ext);
}
