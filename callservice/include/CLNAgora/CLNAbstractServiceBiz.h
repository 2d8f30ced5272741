#pragma once

#include "clnagoradevezorur_export.h"

#include <CLNAgora/CAASTypes.h>
#include <CLNCommon/CLNRequest.h>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// The frame every call-server request goes through (URL, session parameters, reply rule,
// error codes) and the three operations that work on any call session: mute, state query,
// stop. Requests run on the common library's shared HTTP session with verified TLS; every
// completion runs on the main thread. Class operations only.
class CLNAGORADEVEZORUR_EXPORT CLNAbstractServiceBiz {
public:
    CLNAbstractServiceBiz() = delete;

    // ---- frame -----------------------------------------------------------------------------
    // GET with the parameters (plus the session's call-server parameters) in the query;
    // result(task, decoded reply) or (task, invalid) on any failure. May be called from any
    // thread.
    static CLNRequestTaskPtr commonGetRequest(const QString& path, const QVariantMap& parameters,
                                              CLNRequestCompletion result);
    // The same as a POST with a JSON body.
    static CLNRequestTaskPtr commonPostRequest(const QString& path, const QVariantMap& parameters,
                                               CLNRequestCompletion result);
    // The prefix with exactly one "/" added when it lacks one, then the path.
    static QString _absURLFromPath(const QString& path);
    // True when the reply is a failure: missing, not an object, or "result" reads 1.
    static bool checkErrorAbsent(const QVariant& reply);
    // The text of a call-server error code at the start of `text`; other texts unchanged.
    static QString errorMsgWithErrorCode(const QString& text);
    // The text a failed reply shows: its "msg" (a code mapped), else the network fallback.
    static QString failureText(const QVariant& reply);
    // "哎呀呀,网络通讯失败了,请稍候再试", localised.
    static QString networkFailureText();
    // "无效的会议编号", localised.
    static QString invalidSessionText();

    // ---- session operations ------------------------------------------------------------------
    // Mutes or unmutes one participant ("caas/action/muteCall").
    static void set(const CAASCallStatusPtr& status, bool mute, const QString& sessionId, CAASResultBlock block);
    // The session's state ("caas/search/callState"): (ok, text, session, raw "resObj").
    static void currentDetail(const QString& sessionId, CAASDetailBlock block);
    // Stops the session ("caas/action/stopCall"); the block may be empty.
    static void endTelWithSessionId(const QString& sessionId, qint64 callType, CAASResultBlock block = {});

    // Told on the main thread when the call server answers a request about a session with
    // code 404: the session no longer exists there (its host ended it, or the server dropped
    // it). That session's heartbeat has stopped by then. Set on the main thread.
    using SessionGoneHandler = std::function<void(const QString& sessionId)>;
    static void setSessionGoneHandler(SessionGoneHandler handler);
    // Told on the main thread when the call server answers this user's heartbeat for a session
    // with code 504: the session goes on without the user. `lost`: nobody removed the user, the
    // server lost them (their heartbeats or link stopped; the reply's "reason" "LOST"); else the
    // host removed them. The heartbeat has stopped by then. Set on the main thread.
    using MemberGoneHandler = std::function<void(const QString& sessionId, bool lost)>;
    static void setMemberGoneHandler(MemberGoneHandler handler);
    static const MemberGoneHandler& memberGoneHandler();
    // The call server's "reason" of a member out of a call whom nobody removed: it lost them.
    static constexpr const char* kReasonLost = "LOST";
    // The call server's "reason" of a call that ended because its media server went away.
    static constexpr const char* kReasonMediaLost = "MEDIA_LOST";

    // A GET judged by the reply rule: done(ok, text, reply object) on the main thread; the
    // text is null on success, the failure text otherwise. A 404 about the request's
    // "sessionid" also reaches the session-gone handler, after `done`.
    static void request(const QString& path, const QVariantMap& parameters,
                        std::function<void(bool ok, const QString& text, const QVariantMap& reply)> done);
};
