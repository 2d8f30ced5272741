/*
 * Keeps group lotteries in memory and answers the calls that create, join, open and look them up.
 * install makes one LotteryState that the handlers share, so what one call stores the next one
 * finds, and it is gone when the handlers are. Calls on an existing lottery go through forLottery,
 * which checks the session, the lottery and the group membership in that order and then hands the
 * handler the stored entry itself. A lottery goes from open to opened once; after that nobody can
 * join and its winners stay as they are.
 */
#include "LotteryService.h"
#include "ServiceSupport.h"

#include "TestServerPrivate.h"

#include <testserver/Company.h>

#include <QDateTime>
#include <QHash>
#include <QVariantList>

#include <memory>

namespace corvanel::testserver {

namespace {

const QString kNoLottery = QStringLiteral("抽奖不存在");
const QString kNotCreator = QStringLiteral("只有发起人可以开奖");
const QString kOpened = QStringLiteral("抽奖已开奖");
const QString kMissingField = QStringLiteral("参数不完整");

struct Lottery {
    qint64 id = 0;
    QString groupId;
    QString title;
    qint64 prizeCount = 0;
    qint64 openTime = 0; // ms
    QString icon;
    QString creatorId;
    QStringList participants; // joining order
    QHash<QString, qint64> scores; // interaction scores (the message link does not feed them yet)
    bool opened = false;
    QStringList winners;
};

struct LotteryState {
    QHash<qint64, Lottery> lotteries;
    // Taken and counted up only when a creation passes its checks, so ids are unique within this
    // state and a refused request uses none up.
    qint64 nextId = 7001;
};

// Describes a lottery as one user sees it: joinFlag depends on userId and timeDiff on clientTime,
// while the other fields are the same for everyone in the group.
QVariantMap lotteryRecord(const Lottery& lottery, const QString& userId, qint64 clientTime)
{
    QVariantList top;
    // Users with equal scores come in no fixed order, because hash keys are unordered and
    // std::sort does not keep ties in place.
    QStringList ranked = lottery.scores.keys();
    std::sort(ranked.begin(), ranked.end(), [&lottery](const QString& a, const QString& b) {
        return lottery.scores.value(a) > lottery.scores.value(b);
    });
    // With fewer than three scores mid returns what there is, and with none the list goes out
    // empty.
    for (const QString& id : ranked.mid(0, 3)) {
        top.append(QVariantMap{{QStringLiteral("userId"), id}, {QStringLiteral("totalScore"), lottery.scores.value(id)}});
    }
    QVariantMap record{{QStringLiteral("lotteryId"), lottery.id}, {QStringLiteral("title"), lottery.title},
        {QStringLiteral("groupId"), lottery.groupId.toInt()}, {QStringLiteral("openState"), lottery.opened ? 1 : 0},
        {QStringLiteral("joinFlag"), lottery.participants.contains(userId) ? 1 : 0},
        {QStringLiteral("prizeCount"), lottery.prizeCount}, {QStringLiteral("openTime"), lottery.openTime},
        {QStringLiteral("creatorUserId"), lottery.creatorId}, {QStringLiteral("joinUserCount"), lottery.participants.size()},
        {QStringLiteral("winUserList"), QVariant(lottery.winners)}, {QStringLiteral("topScoreUserList"), top}};
    // The server's clock minus the client's, so the client can count down in server time.
    if (clientTime > 0) {
        // At server time 10000 a client at 9400 gets 600, and a client whose clock is ahead gets a
        // negative number. An absent or unreadable clientTime parses to 0 and leaves the field
        // out.
        record.insert(QStringLiteral("timeDiff"), QDateTime::currentMSecsSinceEpoch() - clientTime);
    }
    if (!lottery.icon.isEmpty()) {
        record.insert(QStringLiteral("icon"), lottery.icon);
    }
    return record;
}

using LotteryHandler = std::function<HttpReply(const HttpRequestRecord&, const QString& userId, Lottery& lottery)>;

// The session's user and the lottery of "groupLotteryId" in one of the user's groups.
HttpHandler forLottery(TestServer* server, std::shared_ptr<LotteryState> state, LotteryHandler handler)
{
    // The returned handler owns the inner handler and a share of the state, so both outlive the
    // install call that made them.
    return [server, state, handler = std::move(handler)](const HttpRequestRecord& request) {
        const QString userId = server->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        // Text that is no number parses to 0, which is no lottery's id since numbering starts at
        // 7001, so it ends in the same refusal as an unknown id.
        auto found = state->lotteries.find(request.param(QStringLiteral("groupLotteryId")).toLongLong());
        if (found == state->lotteries.end()) {
            return HttpReply::failure(kNoLottery);
        }
        // Membership is tested at the time of the call, not remembered from creation or joining; a
        // group that can't be found is refused like one the user is not in.
        const Group* group = server->company().group(found->groupId);
        if (!group || !group->memberIds.contains(userId)) {
            return HttpReply::failure(kNotMember);
        }
        // The handler gets a reference into the hash, so its changes last without being written
        // back. It must not insert into or remove from the hash while it uses that reference.
        return handler(request, userId, *found);
    };
}

} // namespace

void LotteryService::install(TestServer& server)
{
    TestServer* s = &server;
    auto state = std::make_shared<LotteryState>();

    server.registerHandler(QStringLiteral("vclient/groupLottery/createGroupLottery"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        HttpReply refusal;
        // A null group means memberGroup has put the answer to send into refusal.
        const Group* group = memberGroup(*s, request.param(QStringLiteral("groupId")), userId, &refusal);
        if (!group) {
            return refusal;
        }
        Lottery lottery;
        lottery.title = request.param(QStringLiteral("title")).trimmed();
        lottery.prizeCount = request.param(QStringLiteral("prizeCount")).toLongLong();
        lottery.openTime = request.param(QStringLiteral("openTime")).toLongLong();
        // Absent or unreadable numbers parse to 0, so these range checks catch them as well as
        // zero and negative values.
        if (lottery.title.isEmpty() || lottery.prizeCount < 1 || lottery.openTime <= 0) {
            return HttpReply::failure(kMissingField);
        }
        lottery.id = state->nextId++;
        lottery.groupId = group->id;
        lottery.icon = request.param(QStringLiteral("icon"));
        lottery.creatorId = userId;
        state->lotteries.insert(lottery.id, lottery);
        return HttpReply::ok({{QStringLiteral("resObj"), QVariantMap{{QStringLiteral("lotteryId"), lottery.id}}}});
    });

    server.registerHandler(QStringLiteral("vclient/groupLottery/joinGroupLottery"),
        forLottery(s, state, [](const HttpRequestRecord&, const QString& userId, Lottery& lottery) {
            if (lottery.opened) {
                return HttpReply::failure(kOpened);
            }
            // Joining again succeeds without a second entry, so nobody can hold two places in the
            // joining order and win twice.
            if (!lottery.participants.contains(userId)) {
                lottery.participants.append(userId);
            }
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("vclient/groupLottery/openGroupLottery"),
        forLottery(s, state, [](const HttpRequestRecord&, const QString& userId, Lottery& lottery) {
            if (lottery.creatorId != userId) {
                return HttpReply::failure(kNotCreator);
            }
            if (lottery.opened) {
                return HttpReply::failure(kOpened);
            }
            lottery.opened = true;
            // With three prizes and five participants the first three to join win; with three
            // prizes and two participants both win. The list is copied here once, and later
            // look-ups read it from the lottery.
            lottery.winners = lottery.participants.mid(0, int(lottery.prizeCount));
            return HttpReply::ok();
        }));

    // Shared by both look-up calls, so their records cannot drift apart; the creator's call only
    // puts an ownership check in front.
    const auto lookUp = [](const HttpRequestRecord& request, const QString& userId, Lottery& lottery) {
        return HttpReply::ok({{QStringLiteral("resObj"),
            lotteryRecord(lottery, userId, request.param(QStringLiteral("clientTime")).toLongLong())}});
    };
    server.registerHandler(QStringLiteral("vclient/groupLottery/getGroupLottery4Other"), forLottery(s, state, lookUp));
    server.registerHandler(QStringLiteral("vclient/groupLottery/getGroupLottery4Creator"),
        forLottery(s, state, [lookUp](const HttpRequestRecord& request, const QString& userId, Lottery& lottery) {
            if (lottery.creatorId != userId) {
                return HttpReply::failure(kNotCreator);
            }
            return lookUp(request, userId, lottery);
        }));
}

} // namespace corvanel::testserver
