/*
 * Carries the requests to the call server and turns their replies into a success flag, a readable
 * text and a map. Calls enter through request, which sends them, judges the reply, runs the
 * completion and then deals with a session the server no longer knows. Muting, reading the details
 * and ending a call are built on it and refuse an empty session id before anything is sent. Two
 * process-wide handlers let other code learn that a session has ended or that the user has dropped
 * out of a call.
 */
#include "CallSupport.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>

namespace {

QString compact(const QVariant& value)
{
    return QString::fromUtf8(corvanel::json::toCompactJson(value));
}

// Common path for GET and POST: logs the call, adds the session's parameters, starts the request
// and reduces every transport failure to a null reply. A completion therefore only needs to test
// the reply, not the task's error state.
CLNRequestTaskPtr send(CLNRequest::Method method, const QString& path, const QVariantMap& parameters,
                       CLNRequestCompletion result)
{
    // Logged before the session's parameters are added, so no token or serial reaches the line.
    callservice::diag(QStringLiteral("path parameters = %1 %2").arg(path, compact(parameters)));
    CLNRequest request;
    request.method = method;
    request.encoding = CLNRequest::Encoding::Json;
    request.url = CLNAbstractServiceBiz::_absURLFromPath(path);
    request.parameters = corvanel::dictionaryWithRequestParam4CAAS(parameters);
    request.responseSerializer = CLNCommonNetwork::_createJsonSerializer();
    return CLNCommonNetwork::startRequest(std::move(request),
        [result = std::move(result)](const CLNRequestTaskPtr& task, const QVariant& reply) {
            // A response without a body is treated like a transport error, so both reach the
            // completion as an invalid QVariant.
            if (!task || task->hasError() || corvanel::json::isNull(reply)) {
                callservice::diag(QStringLiteral("[operation error] =%1").arg(task ? task->errorString() : QString()));
                if (result) {
                    result(task, QVariant());
                }
                return;
            }
            // The description leaves out the query, which carries the session's token; a media
            // key in the reply is a secret from here on.
            CAASTel::keepChannelKeySecret(reply.toMap().value(QStringLiteral("resObj")).toMap());
            callservice::diag(QStringLiteral("请求[%1]返回的结果是：\n%2").arg(task->description(), compact(reply)));
            if (result) {
                result(task, reply);
            }
        });
}

// Kept inside a function so that it is constructed on first use, whichever code asks for it first.
// The member handler below follows the same pattern.
CLNAbstractServiceBiz::SessionGoneHandler& sessionGoneHandler()
{
    static CLNAbstractServiceBiz::SessionGoneHandler handler;
    return handler;
}

CLNAbstractServiceBiz::MemberGoneHandler& memberGone()
{
    static CLNAbstractServiceBiz::MemberGoneHandler handler;
    return handler;
}

// The call server's code for a session it does not know (any more).
bool answersSessionGone(const QVariant& reply)
{
    // The code is compared as text after trimming, so surrounding blanks do not hide it.
    return corvanel::json::toString(reply.toMap().value(QStringLiteral("msg"))).trimmed() == QLatin1String("404");
}

} // namespace

// There is one slot for the whole process: a new handler replaces the earlier one, and an empty
// one turns the notification off.
void CLNAbstractServiceBiz::setSessionGoneHandler(SessionGoneHandler handler)
{
    sessionGoneHandler() = std::move(handler);
}

void CLNAbstractServiceBiz::setMemberGoneHandler(MemberGoneHandler handler)
{
    memberGone() = std::move(handler);
}

// Gives the heartbeat in CLNAgoraBiz access to the handler. The reference is to the shared slot,
// so a later setMemberGoneHandler changes what it refers to.
const CLNAbstractServiceBiz::MemberGoneHandler& CLNAbstractServiceBiz::memberGoneHandler()
{
    return memberGone();
}

CLNRequestTaskPtr CLNAbstractServiceBiz::commonGetRequest(const QString& path, const QVariantMap& parameters,
                                                          CLNRequestCompletion result)
{
    return send(CLNRequest::Method::Get, path, parameters, std::move(result));
}

CLNRequestTaskPtr CLNAbstractServiceBiz::commonPostRequest(const QString& path, const QVariantMap& parameters,
                                                           CLNRequestCompletion result)
{
    return send(CLNRequest::Method::Post, path, parameters, std::move(result));
}

// Joins prefix and path with a slash whether or not the prefix ends in one: "p" and "p/" both turn
// "caas/action/stopCall" into "p/caas/action/stopCall". Paths are expected without a leading
// slash.
QString CLNAbstractServiceBiz::_absURLFromPath(const QString& path)
{
    QString prefix = CLNAgoraConfig::agoraServerPrefix();
    if (!prefix.endsWith(QLatin1Char('/'))) {
        prefix += QLatin1Char('/');
    }
    return prefix + path;
}

// Returns true when the reply is a failure, which is the reverse of what the name suggests. A null
// reply, a reply that is not a map and a "result" of 1 all count as failures.
bool CLNAbstractServiceBiz::checkErrorAbsent(const QVariant& reply)
{
    if (corvanel::json::isNull(reply) || reply.typeId() != QMetaType::QVariantMap) {
        return true;
    }
    return corvanel::json::toInt(reply.toMap().value(QStringLiteral("result"))) == 1;
}

// Translates a numeric code sent as text into a message for the user. "404", for example, becomes
// the text saying that the meeting does not exist or has ended.
QString CLNAbstractServiceBiz::errorMsgWithErrorCode(const QString& text)
{
    switch (corvanel::json::toInt(text)) {
    case 110: return callservice::text("呼叫服务器未启动.");
    case 200: return callservice::text("呼叫人数超出限制");
    case 201: return callservice::text("达到日使用上限");
    case 303: return callservice::text("用户账号与呼叫方式不匹配");
    case 401: return callservice::text("请求参数不正确");
    case 404: return callservice::text("会议不存在或已结束");
    case 405: return callservice::text("通话网络错误");
    case 406: return callservice::text("您已经使用其他终端入会了");
    // The host removed the user from this call and has not invited them again.
    case 407: return callservice::text("主持人已将你移出此会议，需主持人再次邀请才能加入");
    case 491: return callservice::text("业务欠费");
    case 504: return callservice::text("该用户尚未入会或该用户不存在");
    case 505: return callservice::text("服务端遇到意外错误");
    // Text that is not one of these codes is returned unchanged, so a message the server has
    // already worded reaches the user as it is.
    default: return text;
    }
}

// Takes the server's "msg" if there is one and the general network text otherwise. A null reply
// converts to an empty map and so ends in the network text.
QString CLNAbstractServiceBiz::failureText(const QVariant& reply)
{
    const QVariantMap map = reply.toMap();
    const QString text = corvanel::hasNoNullKey(map, QStringLiteral("msg"))
        ? corvanel::json::toString(map.value(QStringLiteral("msg")))
        : networkFailureText();
    return errorMsgWithErrorCode(text);
}

QString CLNAbstractServiceBiz::networkFailureText()
{
    return callservice::text("哎呀呀,网络通讯失败了,请稍候再试");
}

QString CLNAbstractServiceBiz::invalidSessionText()
{
    return callservice::text("无效的会议编号");
}

// Sends a GET and reports through done: on success with an empty text, on failure with a readable
// one. The reply map is passed in both cases, so a caller can still inspect the raw "msg" code.
void CLNAbstractServiceBiz::request(const QString& path, const QVariantMap& parameters,
    std::function<void(bool ok, const QString& text, const QVariantMap& reply)> done)
{
    // Remembered for the reply, which is matched to its session by this id. Requests without a
    // "sessionid", such as starting a call, leave it empty and never trigger the session handling
    // below.
    const QString sessionId = parameters.value(QStringLiteral("sessionid")).toString();
    commonGetRequest(path, parameters, [done = std::move(done), sessionId](const CLNRequestTaskPtr&, const QVariant& reply) {
        const bool failed = checkErrorAbsent(reply);
        // The completion runs before the session handling, so the caller has its own failure first
        // and the heartbeat is checked afterwards in whatever state the completion left it.
        if (done) {
            done(!failed, failed ? failureText(reply) : QString(), reply.toMap());
        }
        if (failed) {
            // The heartbeat is stopped only if it still belongs to this session, because a late
            // reply for an old call must not end the heartbeat of a newer one. The handler is told
            // either way.
            if (!sessionId.isEmpty() && answersSessionGone(reply)) {
                // Nobody is left to keep the membership alive for: a beat would only earn another 404.
                if (CLNAgoraBiz::heartbeatSessionId() == sessionId) {
                    CLNAgoraBiz::_stopHeartbeat();
                }
                // Works on a copy, so a handler that replaces itself while running does not
                // destroy the function being executed.
                if (const SessionGoneHandler gone = sessionGoneHandler()) {
                    gone(sessionId);
                }
            }
        }
    });
}

// Mutes or unmutes one participant of a session. A null status is sent with empty user, number
// type and number.
void CLNAbstractServiceBiz::set(const CAASCallStatusPtr& status, bool mute, const QString& sessionId, CAASResultBlock block)
{
    if (sessionId.isEmpty()) {
        if (block) {
            block(false, invalidSessionText());
        }
        return;
    }
    QString userId;
    if (status) {
        // Employees are identified by their id and other participants by their phone number; an
        // employee entry without an employee object gives an empty id.
        userId = status->type() != kCAASMemberEmploy ? status->phoneNumber()
                                                     : (status->employ() ? status->employ()->employId() : QString());
    }
    const QVariantMap parameters {
        { QStringLiteral("userid"), callservice::orEmpty(userId) },
        { QStringLiteral("numType"), status ? status->clientType() : QString() },
        { QStringLiteral("num"), status ? status->clientNumber() : QString() },
        { QStringLiteral("sessionid"), sessionId },
        { QStringLiteral("muteType"), mute },
    };
    request(QStringLiteral("caas/action/muteCall"), parameters,
        [block = std::move(block)](bool ok, const QString& text, const QVariantMap&) {
            if (block) {
                block(ok, text);
            }
        });
}

// Fetches the state of a session and passes it on in two forms: the parsed call and the raw
// "resObj" map, for fields that the parsed object does not keep.
void CLNAbstractServiceBiz::currentDetail(const QString& sessionId, CAASDetailBlock block)
{
    if (sessionId.isEmpty()) {
        if (block) {
            block(false, invalidSessionText(), nullptr, {});
        }
        return;
    }
    request(QStringLiteral("caas/search/callState"), { { QStringLiteral("sessionid"), sessionId } },
        [block = std::move(block)](bool ok, const QString& text, const QVariantMap& reply) {
            // Without a completion there is nobody to receive the call, so parsing is skipped.
            if (!block) {
                return;
            }
            if (!ok) {
                block(false, text, nullptr, {});
                return;
            }
            const QVariantMap data = corvanel::objectForKeyNullSafeDictionary(reply, QStringLiteral("resObj"));
            block(true, QString(), CAASTel::telWith3_0ServerData(data), data);
        });
}

// Asks the server to stop the whole session, whereas exitedWithSessionId in CLNAgoraBiz reports
// only the user's own leaving. It leaves the local heartbeat running unless the server answers
// that the session is gone.
void CLNAbstractServiceBiz::endTelWithSessionId(const QString& sessionId, qint64 callType, CAASResultBlock block)
{
    if (sessionId.isEmpty()) {
        if (block) {
            block(false, invalidSessionText());
        }
        return;
    }
    const QVariantMap parameters {
        { QStringLiteral("sessionid"), sessionId },
        { QStringLiteral("callType"), QString::number(callType) },
    };
    request(QStringLiteral("caas/action/stopCall"), parameters,
        [block = std::move(block)](bool ok, const QString& text, const QVariantMap&) {
            if (block) {
                block(ok, text);
            }
        });
}
