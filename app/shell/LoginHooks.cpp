#include "LoginHooks.h"

#include "AccountBiz.h"
#include "LoginScreens.h"
#include "UICommon.h"
#include "UserConfig.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>

void LoginHooks::install()
{
    ShellHooks& hooks = ShellHooks::instance();
    hooks.autoLogin = [](const QString& account, const QString& password, ShellHooks::LoginDone done) {
        AccountBiz::loginWithOutcome(account, password, true, std::move(done));
    };
    hooks.comeInHome = [](const QString& userId) { NCLoginHelper::comeInHomeWithUserId(userId); };
    hooks.logout = [] { UserConfig::logout(); };
    hooks.createLoginView = [] { return new MCLoginHomeVC; };

    static bool observing = false;
    if (!observing) {
        observing = true;
        corvanel::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kNotifyForceLogout), [](const corvanel::Notification& n) {
                const QString msg = n.userInfo.value(QString::fromLatin1(kNotifyKeyMsg)).toString();
                corvanel::Dispatch::main([msg] { notifyForceLogout(msg); });
            });
    }
    if (!CLNIncomingMessageProcess::router()) {
        CLNIncomingMessageProcess::setRouter(std::make_shared<DeviceMessageRouter>());
    }
}

void LoginHooks::notifyForceLogout(const QString& msg)
{
    if (!UserConfig::getUserAlreadyLogin() || UserConfig::logoutInProgress()) {
        return;
    }
    UICommon::hideLoading();
    UICommon::sendSysNotify(QCoreApplication::translate("LoginHooks", "下线通知"), msg, UICommon::defaultSoundName());
    UserConfig::logoutWithErrMsg(msg);
}

void DeviceMessageRouter::processSingleDictMsg(const QVariant& object)
{
    const QVariantMap message = object.toMap();
    const int cloudMsgType = corvanel::json::toInt(corvanel::objectForKeyNullSafe(message, QStringLiteral("cloudMsgType")), -1);
    const QString type = corvanel::json::toString(corvanel::objectForKeyNullSafe(message, QStringLiteral("type")));
    if (cloudMsgType == 2 && type == QLatin1String("PCPERMISSION")) {
        _processDevicePermission(message);
        return;
    }
    corvanel::logInfo(QStringLiteral("incoming message not routed in this build (cloudMsgType %1)").arg(cloudMsgType));
}

void DeviceMessageRouter::_processDevicePermission(const QVariantMap& message)
{
    corvanel::Logger::instance().diagnostic(QStringLiteral("收到了设备消息：PCPERMISSION"));
    corvanel::NotificationCenter::defaultCenter().postOnMain(QStringLiteral("notifyDeviceMsgPermission"), message);
}
