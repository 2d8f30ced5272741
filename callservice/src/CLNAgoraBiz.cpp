/*
 * Starts, joins, declines and leaves calls on the call server, and keeps the user's membership
 * alive with a heartbeat. Starting a call returns its data but no heartbeat; that begins once a
 * join has been reported successfully. It ends when the user leaves, when the server no longer
 * knows the session or the participant, or at application exit. A single heartbeat is shared by
 * the whole process, so replies are compared with its session id before they stop it. The channel
 * id helpers build the names under which the parties meet.
 */
#include "CallHeartbeat.h"
#include "CallSupport.h"

#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>

namespace {

// 30 * 1000 ms is 30 seconds between beats.
constexpr int kHeartbeatIntervalMs = 30 * 1000;

// The running heartbeat; replaced and cleared on the main thread only.
std::unique_ptr<callservice::CallHeartbeat>& heartbeat()
{
    // The holder is allocated once and never freed, so no static destructor touches it. The
    // heartbeat inside is released by stopHeartbeatAtExit instead, while Qt shuts the application
    // down.
    static auto* running = new std::unique_ptr<callservice::CallHeartbeat>();
    return *running;
}

void stopHeartbeatAtExit()
{
    heartbeat().reset();
}

// Everything other than video is named audio, including unknown values.
QString kindOf(qint64 callType)
{
    return callType == kCAASCallTypeVideo ? QStringLiteral("Video") : QStringLiteral("Audio");
}

// The call data is nested under "resObj"; without it the result is still a call object, only an
// empty one.
CAASTelPtr telOf(const QVariantMap& reply)
{
    return CAASTel::telWith3_0ServerData(corvanel::objectForKeyNullSafeDictionary(reply, QStringLiteral("resObj")));
}

// For requests where only success and text matter; the reply map is dropped, and the block may be
// empty.
void sendResult(const QString& path, const QVariantMap& parameters, CAASResultBlock block)
{
    CLNAgoraBiz::request(path, parameters, [block = std::move(block)](bool ok, const QString& text, const QVariantMap&) {
        if (block) {
            block(ok, text);
        }
    });
}

} // namespace

// Looks up the application id for the user's domain, or for the configured fallback domain when
// the user has none. On success "resObj" is the id itself rather than a map.
void CLNAgoraBiz::getAgoraAppId(CAASAppIdBlock block)
{
    const QString domain = CLNCommonConfig::currentUserDomain();
    const QVariantMap parameters {
        { QStringLiteral("name"), QStringLiteral("agoraappid") },
        { QStringLiteral("domain"), domain.isEmpty() ? CLNAgoraConfig::fallbackDomain() : domain },
    };
    request(QStringLiteral("caas/config/getDictionaryByName"), parameters,
        [block = std::move(block)](bool ok, const QString& text, const QVariantMap& reply) {
            if (!block) {
                return;
            }
            if (!ok) {
                block(false, text, QString());
                return;
            }
            block(true, QString(), corvanel::json::toString(corvanel::objectForKeyNullSafe(reply, QStringLiteral("resObj"))));
        });
}

void CLNAgoraBiz::startAudioCall(const QList<EmployEntityPtr>& callees, const QString& channelId, CAASTelBlock block)
{
    _startCall(callees, kCAASCallTypeAudio, channelId, std::move(block));
}

void CLNAgoraBiz::startVideoCall(const QList<EmployEntityPtr>& callees, const QString& channelId, CAASTelBlock block)
{
    _startCall(callees, kCAASCallTypeVideo, channelId, std::move(block));
}

// Shared by audio and video calls. The callees are sent as three parallel lists, and the block
// receives the new call on success or a null call with an error text.
void CLNAgoraBiz::_startCall(const QList<EmployEntityPtr>& callees, qint64 callType, const QString& channelId,
                             CAASTelBlock block)
{
    QVariantList ids;
    QVariantList names;
    QVariantList numbers;
    for (const EmployEntityPtr& callee : callees) {
        // A null callee is left out of all three lists at once, so position i always refers to the
        // same person in ids, names and numbers.
        if (callee) {
            ids.append(callee->employId());
            names.append(callee->name());
            numbers.append(callee->agoraId());
        }
    }
    // Every caller waits for the completion to hide its progress, so an empty list must
    // complete too.
    if (ids.isEmpty()) {
        if (block) {
            block(false, callservice::text("没有被叫用户"), nullptr);
        }
        return;
    }
    // The current user is sent twice, as the caller and as the user making the request, which is
    // why id and name each fill two parameters.
    const EmployEntityPtr own = C2Biz::findEmployByIdNullSafe(CLNCommonConfig::currentUserId());
    const QString ownId = callservice::orEmpty(own->employId());
    const QString ownName = callservice::orEmpty(own->name());
    const QVariantMap parameters {
        { QStringLiteral("caller"), ownId },
        { QStringLiteral("userid"), ownId },
        { QStringLiteral("callerName"), ownName },
        { QStringLiteral("userName"), ownName },
        { QStringLiteral("callerNumType"), QStringLiteral("MAC") },
        { QStringLiteral("callerNum"), own->agoraId() },
        { QStringLiteral("calleds"), ids },
        { QStringLiteral("calledNames"), names },
        { QStringLiteral("calledNums"), numbers },
        { QStringLiteral("callType"), callType == kCAASCallTypeAudio ? QStringLiteral("101") : QStringLiteral("102") },
        { QStringLiteral("domain"), CLNCommonConfig::currentUserDomain() },
        { QStringLiteral("channelid"), callservice::orEmpty(channelId) },
        { QStringLiteral("displayNbrMode"), 0 },
        { QStringLiteral("callName"), QStringLiteral("%1%2").arg(ownName, callservice::text("发起的通话")) },
    };
    request(QStringLiteral("caas/action/startCall"), parameters,
        [block = std::move(block)](bool ok, const QString& text, const QVariantMap& reply) {
            if (block) {
                // The reply is parsed only on success; a failed call passes a null pointer, so the
                // block must check ok before using it.
                block(ok, text, ok ? telOf(reply) : nullptr);
            }
        });
}

void CLNAgoraBiz::addEmploys(const QList<EmployEntityPtr>& employs, const QString& sessionId, CAASResultBlock block)
{
    addEmploys(employs, sessionId, false, std::move(block));
}

// Adds people to a running session, with ids, names and numbers as parallel lists like those in
// _startCall. The flag is sent as the text "true" or "false", and the shorter overload passes
// false.
void CLNAgoraBiz::addEmploys(const QList<EmployEntityPtr>& employs, const QString& sessionId, bool initiativeJoin,
                             CAASResultBlock block)
{
    QVariantList ids;
    QVariantList names;
    QVariantList numbers;
    for (const EmployEntityPtr& employ : employs) {
        if (employ) {
            ids.append(employ->employId());
            names.append(employ->name());
            numbers.append(employ->agoraId());
        }
    }
    const QVariantMap parameters {
        { QStringLiteral("userid"), ids },
        { QStringLiteral("sessionid"), callservice::orEmpty(sessionId) },
        { QStringLiteral("name"), names },
        { QStringLiteral("num"), numbers },
        { QStringLiteral("initiativeJoin"), initiativeJoin ? QStringLiteral("true") : QStringLiteral("false") },
    };
    sendResult(QStringLiteral("caas/action/addCall"), parameters, std::move(block));
}

// Takes one participant out of the session, addressed by user id together with number and number
// type. An empty number type is sent as "IOS".
void CLNAgoraBiz::removeEmploy(const QString& userId, const QString& numType, const QString& clientNum,
                               const QString& sessionId, CAASResultBlock block)
{
    const QVariantMap parameters {
        { QStringLiteral("userid"), callservice::orEmpty(userId) },
        { QStringLiteral("sessionid"), callservice::orEmpty(sessionId) },
        { QStringLiteral("num"), callservice::orEmpty(clientNum) },
        { QStringLiteral("numType"), numType.isEmpty() ? QStringLiteral("IOS") : numType },
    };
    sendResult(QStringLiteral("caas/action/removeCall"), parameters, std::move(block));
}

// Reports that the user has joined and, if the server agrees, starts the heartbeat for that
// session. The block's third argument is true only when the user is already in the call on another
// device.
void CLNAgoraBiz::joinSuccessedWithSessionId(const QString& sessionId, CAASJoinBlock block)
{
    request(QStringLiteral("caas/action/successAddCall"), callservice::ownIdentity(sessionId),
        [sessionId, block = std::move(block)](bool ok, const QString& text, const QVariantMap& reply) {
            if (ok) {
                // Started before the block runs and even without a block, so the membership is
                // kept alive regardless of the caller, and the block already sees this session as
                // the active one.
                _sendHeartbeat(sessionId);
                if (block) {
                    block(true, QString(), false, telOf(reply));
                }
                return;
            }
            // The raw code has to be read from the reply, because text has already been through
            // errorMsgWithErrorCode and "406" has become a sentence there.
            const QString rawMsg = corvanel::json::toString(corvanel::objectForKeyNullSafe(reply, QStringLiteral("msg")));
            if (!block) {
                return;
            }
            if (rawMsg == QLatin1String("406")) {
                block(false, callservice::text("您已经使用其他终端入会了"), true, nullptr);
            } else {
                block(false, text, false, nullptr);
            }
        });
}

// Declines an invitation; the reason travels in "msg". The heartbeat is not touched, so declining
// a second call leaves the current one running.
void CLNAgoraBiz::denyCallWithSessionId(const QString& sessionId, const QString& reason, CAASResultBlock block)
{
    const EmployEntityPtr own = C2Biz::findEmployByIdNullSafe(CLNCommonConfig::currentUserId());
    const QVariantMap parameters {
        { QStringLiteral("userid"), callservice::orEmpty(own->employId()) },
        { QStringLiteral("sessionid"), callservice::orEmpty(sessionId) },
        { QStringLiteral("name"), callservice::orEmpty(own->name()) },
        { QStringLiteral("numType"), QStringLiteral("MAC") },
        { QStringLiteral("num"), own->agoraId() },
        { QStringLiteral("msg"), callservice::orEmpty(reason) },
    };
    sendResult(QStringLiteral("caas/action/rejectCall"), parameters, std::move(block));
}

// Reports that the user has left. The heartbeat stays stopped even if this report fails.
void CLNAgoraBiz::exitedWithSessionId(const QString& sessionId, CAASResultBlock block)
{
    // Stopped before the report is even built, so a server that is down cannot keep it going.
    _stopHeartbeat();
    sendResult(QStringLiteral("caas/action/successRemoveCall"), callservice::ownIdentity(sessionId), std::move(block));
}

// Sends a single beat and reports its result to the block. It neither starts the repeating
// heartbeat nor handles a 504 answer, which only the beats set up in _sendHeartbeat do.
void CLNAgoraBiz::sendHeartbeatWithSessionId(const QString& sessionId, CAASResultBlock block)
{
    sendResult(QStringLiteral("caas/action/heartBeat"), callservice::ownIdentity(sessionId), std::move(block));
}

// Starts the repeating heartbeat for a session and replaces the one that was running. A 404 answer
// is handled in request; the callback here deals with 504, where the session goes on without the
// user.
void CLNAgoraBiz::_sendHeartbeat(const QString& sessionId)
{
    // A static initializer runs once, so the exit routine is registered a single time however many
    // calls are joined.
    static const bool cleanupRegistered = [] {
        qAddPostRoutine(stopHeartbeatAtExit);
        return true;
    }();
    Q_UNUSED(cleanupRegistered);
    // The old heartbeat is destroyed before the new one is constructed, so the two never exist
    // side by side.
    heartbeat().reset();
    heartbeat() = std::make_unique<callservice::CallHeartbeat>(sessionId, kHeartbeatIntervalMs, [](const QString& id) {
        request(QStringLiteral("caas/action/heartBeat"), callservice::ownIdentity(id), [id](bool ok, const QString&, const QVariantMap& reply) {
            callservice::diag(QStringLiteral("发送Agora心跳 %1").arg(ok ? 1 : 0));
            // "No such participant": the call goes on without this user, who is no longer kept in it.
            if (ok || corvanel::json::toString(reply.value(QStringLiteral("msg"))).trimmed() != QLatin1String("504")) {
                return;
            }
            // The reply may arrive after the user has joined another call, so the heartbeat is
            // stopped only if it still belongs to the session that was asked about.
            if (heartbeatSessionId() == id) {
                _stopHeartbeat();
            }
            // The handler is told the session and whether the server gave kReasonLost as the
            // reason; any other reason, or none, is passed as false.
            if (const MemberGoneHandler& gone = memberGoneHandler()) {
                gone(id, corvanel::json::toString(reply.value(QStringLiteral("reason"))) == QLatin1String(kReasonLost));
            }
        });
    });
}

// Ends whichever heartbeat is running and does nothing if there is none. Code reacting to a late
// reply therefore compares heartbeatSessionId() first.
void CLNAgoraBiz::_stopHeartbeat()
{
    heartbeat().reset();
}

// An empty result means that no heartbeat is running, so callers comparing it should hold a
// non-empty id.
QString CLNAgoraBiz::heartbeatSessionId()
{
    return heartbeat() ? heartbeat()->sessionId() : QString();
}

// Builds a channel name that both parties of a one-to-one call can work out on their own. Audio
// and video calls between the same two people get different names.
QString CLNAgoraBiz::channelIdWithEmploy(const EmployEntityPtr& peer, qint64 callType)
{
    QStringList ids { callservice::orEmpty(CLNCommonConfig::currentUserId()),
                      callservice::orEmpty(peer ? peer->employId() : QString()) };
    // Sorting removes the difference between caller and callee: u2 calling u1 and u1 calling u2 by
    // video both give "1v1_Video_u1_u2".
    std::sort(ids.begin(), ids.end());
    // The two-argument form of arg fills both places in one pass, so a percent sign within an id
    // is not taken for a placeholder.
    return QStringLiteral("1v1_%1_%2").arg(kindOf(callType), ids.join(QLatin1Char('_')));
}

// All members of a group get the same name for the same kind of call. A null group is numbered 0,
// which gives "Group_Audio_0" for an audio call.
QString CLNAgoraBiz::channelIdWithGroup(const std::shared_ptr<ChatGroupEntity>& group, qint64 callType)
{
    return QStringLiteral("Group_%1_%2").arg(kindOf(callType)).arg(group ? group->groupId() : 0);
}

// Gives a new name on each call, in upper case with dashes but no braces. Unlike the two names
// above it cannot be derived by the other side and has to be passed on.
QString CLNAgoraBiz::channelIdRandomUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
