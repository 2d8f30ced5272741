#include "calls/CLNActionDelegateHandler.h"

#include "calls/XMUtil.h"
#include "shell/AccountBiz.h"
#include "shell/AppNotifications.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>

namespace {

std::shared_ptr<CLNActionDelegateHandler>& installed()
{
    static std::shared_ptr<CLNActionDelegateHandler> handler;
    return handler;
}

void post(const QString& name, const QVariantMap& userInfo = {})
{
    corvanel::NotificationCenter::defaultCenter().post(name, userInfo);
}

CAASCallStatusPtr statusOf(const QVariantMap& raw, const QString& forcedStatus = {})
{
    QVariantMap callee = raw.value(QStringLiteral("callee")).toMap();
    if (!forcedStatus.isEmpty()) {
        callee.insert(QStringLiteral("status"), forcedStatus);
    }
    return CAASCallStatus::callStatusWithRaw(callee);
}

QVariantMap stateInfo(const QString& sessionId, const CAASCallStatusPtr& status)
{
    return { { kNotifyKeyCallSessionId, sessionId }, { kNotifyKeyCallStatus, QVariant::fromValue(status) } };
}

bool isCurrentUser(const CLNActionDelegate::Employ& employ)
{
    return employ && employ->employId() == UserConfig::getUserId();
}

// A participant's new state for the windows, when the event names its session.
void postState(const QString& sessionId, const QVariantMap& raw, const QString& forcedStatus = {})
{
    if (sessionId.isEmpty()) {
        return;
    }
    const CAASCallStatusPtr status = statusOf(raw, forcedStatus);
    corvanel::Dispatch::main([sessionId, status] { post(kNotifyCAASStatusChanged, stateInfo(sessionId, status)); });
}

bool isCurrentCall(const QString& sessionId)
{
    const XMUtil* controller = XMUtil::existingInstance();
    const CAASTelPtr tel = controller ? XMUtil::currentTel() : nullptr;
    return tel && !sessionId.isEmpty() && tel->sessionId() == sessionId;
}

} // namespace

void CLNActionDelegateHandler::createDelegate()
{
    installed() = std::make_shared<CLNActionDelegateHandler>();
    MCMessageConfig::setActionDelegate(installed());
    // A session the call server answers 404 for has ended there as surely as by its event.
    CLNAbstractServiceBiz::setSessionGoneHandler([](const QString& sessionId) { sessionEnded(sessionId); });
    // The call server no longer keeps this user in a call that goes on: removed as surely as by
    // the "OUT" event, which a client without its message link at that moment never hears.
    CLNAbstractServiceBiz::setMemberGoneHandler(
        [](const QString& sessionId, bool lost) { XMUtil::endedByServer(sessionId, XMUtil::removedFromCallText(lost)); });
}

void CLNActionDelegateHandler::sessionEnded(const QString& sessionId, const QString& why)
{
    if (sessionId.isEmpty()) {
        post(kNotifyCAASEnded);
        return;
    }
    post(kNotifyCAASEnded, { { kNotifyKeyCallSessionId, sessionId } });
    // A guest has no home view to go back to: it is told why the call window went.
    XMUtil::endedByServer(sessionId, !why.isEmpty() ? why : UserConfig::isGuestUser() ? XMUtil::meetingEndedText() : QString());
}

std::shared_ptr<CLNActionDelegateHandler> CLNActionDelegateHandler::current()
{
    return installed();
}

void CLNActionDelegateHandler::agoraIncomingCall(
    const Employ& employ, const QString& channelId, const QString& sessionId, bool isAudio, const QVariantMap&)
{
    corvanel::Dispatch::main([employ, channelId, sessionId, isAudio] {
        XMUtil::promptWithCaller(employ, channelId, sessionId, isAudio);
    });
}

void CLNActionDelegateHandler::agoraEmployIn(const Employ&, const QVariant&, const QString& sessionId, const QVariantMap& raw)
{
    postState(sessionId, raw);
}

void CLNActionDelegateHandler::agoraEmployOut(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
{
    postState(sessionId, raw);
    if (sessionId.isEmpty()) {
        return;
    }
    if (!isCurrentUser(employ)) {
        corvanel::Dispatch::main([sessionId] { XMUtil::refreshMediaKey(sessionId); });
        return;
    }
    // The server counts this user out of the call (removed by the host, or lost): the call ends
    // here too, or the window, the timer and the media would go on for nobody.
    const bool lost = XMUtil::saysLost(raw);
    corvanel::Dispatch::main([sessionId, lost] { XMUtil::endedByServer(sessionId, XMUtil::removedFromCallText(lost)); });
}

void CLNActionDelegateHandler::agoraEmployReject(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
{
    const QString name = employ ? employ->name() : QString();
    const CAASCallStatusPtr status = statusOf(raw);
    const bool self = isCurrentUser(employ);
    // A callee who is in another call refuses with the words for it.
    const bool busy = raw.value(QStringLiteral("callee")).toMap().value(QStringLiteral("msg")).toString() == XMUtil::refusalBusy();
    corvanel::Dispatch::main([name, sessionId, status, self, busy] {
        // Only the call on screen hears of a refusal, and never the one who refused.
        if (XMUtil::isInChat() && !self && (sessionId.isEmpty() || isCurrentCall(sessionId))) {
            UICommon::showError(QStringLiteral("%1%2").arg(name, QCoreApplication::translate("CLNActionDelegateHandler", "呼叫失败")));
        }
        if (!sessionId.isEmpty()) {
            QVariantMap info = stateInfo(sessionId, status);
            info.insert(kNotifyKeyCallBusy, busy);
            post(kNotifyCAASStatusChanged, info);
            if (!self) {
                XMUtil::refreshMediaKey(sessionId);
            }
        }
    });
}

void CLNActionDelegateHandler::agoraEmployMuted(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
{
    if (sessionId.isEmpty()) {
        return;
    }
    const CAASCallStatusPtr status = statusOf(raw, QStringLiteral("MUTE"));
    const bool self = isCurrentUser(employ);
    corvanel::Dispatch::main([sessionId, status, self] {
        post(kNotifyCAASStatusChanged, stateInfo(sessionId, status));
        // Only a mute of this user in this user's call touches the microphone.
        if (self && isCurrentCall(sessionId)) {
            post(kNotifyAgoraActionMuteSelf, stateInfo(sessionId, status));
        }
    });
}

void CLNActionDelegateHandler::agoraEmployUnmuted(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
{
    if (sessionId.isEmpty()) {
        return;
    }
    const CAASCallStatusPtr status = statusOf(raw, QStringLiteral("IN"));
    const bool self = isCurrentUser(employ);
    corvanel::Dispatch::main([sessionId, status, self] {
        post(kNotifyCAASStatusChanged, stateInfo(sessionId, status));
        if (self && isCurrentCall(sessionId)) {
            post(kNotifyAgoraActionUnmuteSelf, stateInfo(sessionId, status));
        }
    });
}

void CLNActionDelegateHandler::agoraEmployNeedOut(const Employ& employ, const QString& sessionId, const QVariantMap&)
{
    const bool self = isCurrentUser(employ);
    corvanel::Dispatch::main([self, sessionId] {
        // Another participant's removal, or one from another call, does not end this user's call.
        if (!self || !isCurrentCall(sessionId)) {
            return;
        }
        post(kNotifyAgoraNeedDismissViewController);
        XMUtil::terimateCall();
    });
}

void CLNActionDelegateHandler::agoraEnded(const QString& sessionId, const QVariantMap& raw)
{
    // Ended by nobody: the media server went away, and everyone is told so.
    const bool mediaLost = raw.value(QStringLiteral("reason")).toString() == QLatin1String(CLNAbstractServiceBiz::kReasonMediaLost);
    corvanel::Dispatch::main([sessionId, mediaLost] { sessionEnded(sessionId, mediaLost ? XMUtil::mediaServerLostText() : QString()); });
}

void CLNActionDelegateHandler::telEmployNoAnswer(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
{
    if (isCurrentUser(employ)) {
        return;
    }
    const CAASCallStatusPtr status = statusOf(raw);
    corvanel::Dispatch::main([sessionId, status] {
        if (XMUtil::isInChat()) {
            UICommon::showError(QCoreApplication::translate("CLNActionDelegateHandler", "暂时无人接听"));
        }
        if (!sessionId.isEmpty()) {
            post(kNotifyCAASStatusChanged, stateInfo(sessionId, status));
        }
    });
}

void CLNActionDelegateHandler::telEmployRinging(const Employ&, const QString& sessionId, const QVariantMap& raw)
{
    postState(sessionId, raw);
}

void CLNActionDelegateHandler::telEmployFailed(const Employ&, const QString& sessionId, const QVariantMap& raw)
{
    postState(sessionId, raw);
}

void CLNActionDelegateHandler::contactUpdated()
{
    DataSetup::directoryChanged();
}

void CLNActionDelegateHandler::pcLogout()
{
    corvanel::Dispatch::main([] {
        if (const auto& handle = ShellHooks::instance().desktopLoggedOut) {
            handle();
        }
    });
}

void CLNActionDelegateHandler::pcLogin(bool isWindows)
{
    corvanel::Dispatch::main([isWindows] {
        if (const auto& handle = ShellHooks::instance().desktopLoggedIn) {
            handle(isWindows);
        }
    });
}
