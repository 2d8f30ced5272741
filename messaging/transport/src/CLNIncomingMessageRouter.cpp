/*
 * Routes one decoded message object by its cloudMsgType, then by its modle or type, to a handler
 * that turns it into delegate calls, directory or account updates, or notifications posted on the
 * main thread. A message that is not chat first has held-back chats stored, so they are in place
 * before the event acts. Handlers fetch the action delegate when they run and go without it when
 * there is none. Call events also record the number type of a member in a process-wide table,
 * which can be read later by employee id.
 */
#include <CLNMessage/CLNIncomingMessageRouter.h>

#include "RouterSupport.h"

#include <CLNMessage/CLNActionDelegate.h>
#include <CLNMessage/CLNLotteryBiz.h>
#include <CLNMessage/MCMessageConfig.h>

#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CAASConstants.h>
#include <CLNContact/EmployEntity.h>

#include <platform/Clock.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QHash>

#include <cstdio>
#include <mutex>
#include <CLNContact/C2Notifications.h>
#include <CLNMessage/MCNotifications.h>

using corvanel::objectForKeyNullSafe;
using corvanel::objectForKeyNullSafeArray;
using corvanel::objectForKeyNullSafeDictionary;
namespace json = corvanel::json;
using corvanel::router::debugLine;
using corvanel::router::stringOf;

namespace {

QString describe(const QVariant& value)
{
    return QString::fromUtf8(json::toCompactJson(value));
}

void postOnMain(const QString& name, const QVariantMap& userInfo = {})
{
    corvanel::NotificationCenter::defaultCenter().postOnMain(name, userInfo);
}

// A token serial identifies the login; the dumps of login events leave it out.
QVariantMap withoutTokenSn(QVariantMap message)
{
    // message is a copy taken by value, so masking affects the log text alone and the handler
    // still compares the real serial. Without a tokenSn in ext the copy is returned unchanged.
    QVariantMap ext = objectForKeyNullSafeDictionary(message, QStringLiteral("ext"));
    if (ext.contains(QStringLiteral("tokenSn"))) {
        ext.insert(QStringLiteral("tokenSn"), QStringLiteral("***"));
        message.insert(QStringLiteral("ext"), ext);
    }
    return message;
}

// Call events about one member of a call, by action word.
using MemberCall = void (CLNActionDelegate::*)(const CLNActionDelegate::Employ&, const QString&, const QVariantMap&);
// The actions in this table share one argument list, so a single branch of
// _transparentMediaMessage serves them. An action that passes other arguments, as agoraEmployIn
// does with numType, needs a branch of its own.
const QHash<QString, MemberCall>& memberCalls()
{
    static const QHash<QString, MemberCall> calls {
        { kCAASCallStatus_3_Prepare_Out, &CLNActionDelegate::agoraEmployNeedOut },
        { kCAASCallStatus_3_Out, &CLNActionDelegate::agoraEmployOut },
        { kCAASCallStatus_3_Reject, &CLNActionDelegate::agoraEmployReject },
        { kCAASCallStatus_3_In_And_Muted, &CLNActionDelegate::agoraEmployMuted },
        { kCAASCallStatus_3_In_And_Unmuted, &CLNActionDelegate::agoraEmployUnmuted },
        { kCAASCallStatus_RINGING, &CLNActionDelegate::telEmployRinging },
        { kCAASCallStatus_FAILED, &CLNActionDelegate::telEmployFailed },
        { kCAASCallStatus_NO_ANSWER, &CLNActionDelegate::telEmployNoAnswer },
    };
    return calls;
}

// Number type last seen for each employee id. Entries stay until clearNumTypes, and the mutex lets
// calls come from different threads.
struct NumTypes {
    std::mutex mutex;
    QHash<QString, QVariant> byEmployId;
};

NumTypes& numTypes()
{
    static NumTypes instance;
    return instance;
}

} // namespace

// ---- routing ---------------------------------------------------------------------------------

void CLNIncomingMessageRouter::processSingleDictMsg(const QVariant& object)
{
    _processSingleDictMsg(object);
}

CLNIncomingRouterPtr CLNIncomingMessageRouter::shared()
{
    static const CLNIncomingRouterPtr instance = std::make_shared<CLNIncomingMessageRouter>();
    return instance;
}

// An object that is not a dictionary is logged and dropped, as are unknown values at each level of
// the routing.
void CLNIncomingMessageRouter::_processSingleDictMsg(const QVariant& object)
{
    const bool isDictionary = object.typeId() == QMetaType::QVariantMap;
    const QVariantMap message = object.toMap();
    const QString markId = isDictionary ? stringOf(message, "markId") : QString();
    debugLine(QStringLiteral("_processSingleDictMsg 准备处理消息， markId = %1").arg(markId));
    if (!isDictionary) {
        debugLine(QStringLiteral("_processSingleDictMsg::收到错误的消息 %1").arg(object.toString()));
        debugLine(QStringLiteral("_processSingleDictMsg 处理消息完毕， markId = "));
        return;
    }

    // A message without cloudMsgType counts as 1, so it is routed by modle.
    const int cloudMsgType = json::toInt(objectForKeyNullSafe(message, QStringLiteral("cloudMsgType")), 1);
    // Chat messages, value 0, do not trigger the store. An unknown value does, although the
    // message itself is then dropped.
    if (cloudMsgType != 0) {
        // Chat messages held back are stored before anything else happens.
        _storeHeldChats();
    }
    if (cloudMsgType == 0) {
        _incomingChatMessage(message);
    } else if (cloudMsgType == 1) {
        const QString modle = stringOf(message, "modle");
        if (modle == QLatin1String("MSG")) {
            _transparentChatMessage(message);
        } else if (modle == QLatin1String("CAL")) {
            _transparentCalendarMessage(message);
        } else if (modle == QLatin1String("AD")) {
            _transparentContactMessage(message);
        } else if (modle == QLatin1String("CAS")) {
            _transparentMediaMessage(message);
        } else if (modle == QLatin1String("IM")) {
            _transparentActionMessage(message);
        } else if (modle == QLatin1String("LTR")) {
            _transparentLotteryMessage(message);
        } else {
            debugLine(QStringLiteral("收到modle功能不明的透传消息 cloudMsgType = 1， modle = %1").arg(modle));
        }
    } else if (cloudMsgType == 2) {
        const QString type = stringOf(message, "type");
        if (type == QLatin1String("PCPERMISSION")) {
            _processDevicePermission(message);
        } else if (type == QLatin1String("RUINDATA")) {
            _processDeviceRuinData(message);
        } else {
            debugLine(QStringLiteral("收到type功能不明的设备消息 cloudMsgType = 2， type = %1").arg(type));
        }
    } else {
        debugLine(QStringLiteral("收到cloudMsgType不正确的消息"));
    }
    debugLine(QStringLiteral("_processSingleDictMsg 处理消息完毕， markId = %1").arg(markId));
}

// ---- directory, call, login, lottery, calendar and device events -----------------------------

void CLNIncomingMessageRouter::_transparentCalendarMessage(const QVariantMap& message)
{
    debugLine(QStringLiteral("透传消息[日历] = %1").arg(describe(message)));
}

// A type other than USERSTATEUPDATE, or none, is passed on as a general contactUpdated. A state
// update walks changedUsers and skips elements that are not dictionaries.
void CLNIncomingMessageRouter::_transparentContactMessage(const QVariantMap& message)
{
    debugLine(QStringLiteral("透传消息[通讯录] = %1").arg(describe(message)));
    const QVariantMap ext = objectForKeyNullSafeDictionary(message, QStringLiteral("ext"));
    const CLNActionDelegatePtr delegate = MCMessageConfig::actionDelegate();
    if (stringOf(ext, "type") != QLatin1String("USERSTATEUPDATE")) {
        if (delegate) {
            delegate->contactUpdated();
        }
        return;
    }
    debugLine(QStringLiteral("CLNMessageFrame:单个通讯录用户状态更新了"));
    const QString currentUserId = CLNCommonConfig::currentUserId();
    for (const QVariant& element : objectForKeyNullSafeArray(ext, QStringLiteral("changedUsers"))) {
        if (element.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap user = element.toMap();
        const QString userId = stringOf(user, "userId");
        const int state = json::toInt(objectForKeyNullSafe(user, QStringLiteral("state")));
        // At most one flag is true: state 1 gives false, true, false, and a state outside 1 to 3
        // gives three falses. For the current user, state 1 also leads to pcLogout below, while
        // state 2 does not.
        C2Biz::employStateChangeWithEmployId(userId, state == 2, state == 1, state == 3);
        if (userId == currentUserId && state != 2 && delegate) {
            delegate->pcLogout();
        }
    }
    // Posted once after the loop, so 50 changed users cause one notification, not 50.
    postOnMain(kNotifyContactEmployStateChanged);
}

// Works out the action, user and session of a call event and calls the matching delegate method.
// The event is JSON text inside ext; an ext of another type leaves event empty, and the message is
// dropped.
void CLNIncomingMessageRouter::_transparentMediaMessage(const QVariantMap& message)
{
    debugLine(QStringLiteral("透传消息[CAAS] = %1").arg(describe(message)));
    const QVariant extValue = objectForKeyNullSafe(message, QStringLiteral("ext"));
    QVariantMap event;
    if (extValue.typeId() == QMetaType::QString) {
        QString text = extValue.toString();
        // Halves doubled backslashes. Two of them before a quote become one, which JSON reads as
        // an escaped quote; left doubled, the quote would end the string early.
        text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        event = json::parse(text.toUtf8()).toMap();
    }
    if (event.isEmpty()) {
        debugLine(QStringLiteral("未知类型的透传消息"));
        return;
    }
    debugLine(QStringLiteral("转义内容 %1").arg(describe(event)));

    QString action = stringOf(event, "action");
    QString userId;
    QVariant numType;
    const QVariant calleeValue = objectForKeyNullSafe(event, QStringLiteral("callee"));
    if (calleeValue.isValid()) {
        const QVariantMap callee = calleeValue.toMap();
        userId = stringOf(callee, "userid");
        numType = objectForKeyNullSafe(callee, QStringLiteral("numType"));
        // The event's own action wins, and the callee's status is the fallback. Without a callee,
        // numType stays invalid and saveNumType skips it.
        if (action.isEmpty()) {
            action = stringOf(callee, "status");
        }
    } else {
        userId = stringOf(event, "userid");
    }
    const QString sessionId = stringOf(event, "sessionid");
    const CLNActionDelegatePtr delegate = MCMessageConfig::actionDelegate();

    // Looked up on call, so END and unknown actions cost no directory search.
    const auto employ = [&] { return C2Biz::findEmployByIdNullSafe(userId); };
    if (action == kCAASCallStatus_3_Prepare_In) {
        // A missing callType is read as 101 and so as audio; 102, for example, gives false.
        const bool isAudio = json::toInt(objectForKeyNullSafe(event, QStringLiteral("callType")), 101) == 101;
        if (delegate) {
            delegate->agoraIncomingCall(
                C2Biz::findEmployById(userId), stringOf(event, "channelid"), sessionId, isAudio, event);
        }
    } else if (action == kCAASCallStatus_3_In || action == kCAASCallStatus_3_Normal) {
        const EmployEntityPtr member = employ();
        if (delegate) {
            delegate->agoraEmployIn(member, numType, sessionId, event);
        }
        // Runs without a delegate too, so numType4EmployId can answer later. During agoraEmployIn
        // the table still holds the earlier value; the new one is in its argument.
        CLNMessageHelper::saveNumType(numType, member);
    } else if (const auto call = memberCalls().constFind(action); call != memberCalls().constEnd()) {
        const EmployEntityPtr member = employ();
        // shared_ptr has no ->* operator, so the member pointer is applied to the raw pointer.
        if (delegate) {
            (delegate.get()->*call.value())(member, sessionId, event);
        }
    } else if (action == kCAASCallStatus_END) {
        if (delegate) {
            delegate->agoraEnded(sessionId, event);
        }
    } else {
        debugLine(QStringLiteral("未知类型的透传消息"));
    }
}

// Types 1, 3 and 6 concern one login and act only when tokenSn equals the current user's, so an
// event for another login leaves this one alone. Type 4 refreshes directory states and needs no
// match.
void CLNIncomingMessageRouter::_transparentActionMessage(const QVariantMap& message)
{
    debugLine(QStringLiteral("透传消息[交互操作] = %1").arg(describe(withoutTokenSn(message))));
    const QVariantMap ext = objectForKeyNullSafeDictionary(message, QStringLiteral("ext"));
    const int type = json::toInt(objectForKeyNullSafe(ext, QStringLiteral("type")));
    const int tokenSn = json::toInt(objectForKeyNullSafe(ext, QStringLiteral("tokenSn")));
    const bool match = tokenSn == json::toInt(CLNCommonConfig::currentUserTokenSN());
    // The serials themselves identify the login: only whether they match is written.
    debugLine(QStringLiteral("CLNMessageFrame:ext type = %1, tokenSn 与当前用户tokenSn %2")
                  .arg(type)
                  .arg(match ? QStringLiteral("相符") : QStringLiteral("不符")));
    const CLNActionDelegatePtr delegate = MCMessageConfig::actionDelegate();

    switch (type) {
    case 3: {
        if (!match) {
            return;
        }
        debugLine(QStringLiteral("CLNMessageFrame:判断为当前用户被强制注销的消息"));
        CLNCommonConfig::setForceLogoutMode(true);
        QString text = stringOf(ext, "content");
        // The standard text is for absent content; content that is present but empty is passed on
        // as it is.
        if (!objectForKeyNullSafe(ext, QStringLiteral("content")).isValid()) {
            text = QCoreApplication::translate("CLNIncomingMessageProcess", "您的账号在另一台设备登录，请重新登录");
        }
        postOnMain(kNotifyForceLogout, { { kNotifyKeyMsg, text } });
        return;
    }
    case 4:
        debugLine(QStringLiteral("CLNMessageFrame:通讯录用户状态更新了"));
        C2Biz::updateEmployStateAndNotifyUI();
        return;
    case 6:
        debugLine(QStringLiteral("CLNMessageFrame:PC端（Windows/Mac）主动登出"));
        if (!match) {
            debugLine(QStringLiteral("CLNMessageFrame:PC端（Windows/Mac）主动登出 TokenSN不符，忽略"));
            return;
        }
        // The account module is told first and the delegate second, the same order as for type 1.
        CLNAccountBiz::pcAlreadyLogout();
        if (delegate) {
            delegate->pcLogout();
        }
        return;
    case 1: {
        debugLine(QStringLiteral("CLNMessageFrame:PC端（Windows/Mac）扫码登录"));
        if (!match) {
            debugLine(QStringLiteral("CLNMessageFrame:PC端（Windows/Mac）扫码登录 TokenSN不符，忽略"));
            return;
        }
        // Another deviceType, or none, counts as not Windows.
        const bool isWindows = stringOf(ext, "deviceType") == QLatin1String("WinClient");
        CLNAccountBiz::setPcLogin(isWindows);
        if (delegate) {
            delegate->pcLogin(isWindows);
        }
        return;
    }
    default: {
        // Written also outside debug mode.
        const QByteArray line = QStringLiteral("CLNMessageFrame:未知的type类型").toUtf8();
        std::printf("%f %s\n", corvanel::Clock::nowSeconds(), line.constData());
        // stdout may be block-buffered when it goes to a file or pipe; the flush makes the line
        // appear at once.
        std::fflush(stdout);
        return;
    }
    }
}

// Hands ext on unchanged, chosen by actionType. An unknown one is reported through logWarning, not
// debugLine.
void CLNIncomingMessageRouter::_transparentLotteryMessage(const QVariantMap& message)
{
    debugLine(QStringLiteral("透传消息[群抽奖] = %1").arg(describe(message)));
    const QVariantMap ext = objectForKeyNullSafeDictionary(message, QStringLiteral("ext"));
    const QString actionType = stringOf(ext, "actionType");
    if (actionType == QLatin1String("PUSHSTATUS")) {
        CLNLotteryBiz::receiveMinaPushStatus(ext);
    } else if (actionType == QLatin1String("PUBLISHRESULT")) {
        CLNLotteryBiz::receiveMinaLotteryOpened(ext);
    } else {
        corvanel::logWarning(QStringLiteral("收到的群抽奖信息无法解析：未知的actionType"));
    }
}

// The whole message becomes the notification's userInfo, and the work is left to the listeners, as
// it is for RUINDATA.
void CLNIncomingMessageRouter::_processDevicePermission(const QVariantMap& message)
{
    debugLine(QStringLiteral("收到了设备消息：PCPERMISSION"));
    postOnMain(kNotifyDeviceMsgPermission, message);
}

void CLNIncomingMessageRouter::_processDeviceRuinData(const QVariantMap& message)
{
    debugLine(QStringLiteral("收到了设备消息：RUINDATA"));
    postOnMain(kNotifyDeviceMsgRuinData, message);
}

// ---- number types of call members -------------------------------------------------------------

void CLNMessageHelper::saveNumType(const QVariant& numType, const std::shared_ptr<EmployEntity>& employ)
{
    // An event without a number type must not wipe one already known, so it is ignored. A later
    // valid one replaces the earlier.
    if (!numType.isValid() || numType.isNull() || !employ) {
        return;
    }
    NumTypes& map = numTypes();
    std::lock_guard lock(map.mutex);
    map.byEmployId.insert(employ->employId(), numType);
}

// Returns an invalid QVariant for an empty or unknown id.
QVariant CLNMessageHelper::numType4EmployId(const QString& employId)
{
    if (employId.isEmpty()) {
        return {};
    }
    NumTypes& map = numTypes();
    std::lock_guard lock(map.mutex);
    return map.byEmployId.value(employId);
}

void CLNMessageHelper::clearNumTypes()
{
    // Declared before the lock guard and so destroyed after it: the swap is quick, and the old
    // entries are freed once the mutex is released.
    QHash<QString, QVariant> old;
    NumTypes& map = numTypes();
    std::lock_guard lock(map.mutex);
    old.swap(map.byEmployId);
}
