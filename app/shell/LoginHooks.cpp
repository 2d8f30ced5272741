/*
 * Connects the shell's hook table to the login and home code and subscribes to the forced-logout
 * notification. The notification's text goes from the observer through the main dispatch queue to
 * notifyForceLogout(), which tells the user and then ends the session.
 */
#include "shell/LoginHooks.h"

#include "shell/AccountBiz.h"
#include "shell/MCHomeVC.h"
#include "shell/MCKeyHelper.h"
#include "shell/LoginScreens.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/Dispatch.h>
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
    hooks.createHomeView = [] { return new MCHomeVC; };
    hooks.addHotKeyMonitor = [] { MCKeyHelper::sharedInstance().addMonitor(); };
    hooks.removeHotKeyMonitor = [] { MCKeyHelper::sharedInstance().removeMonitor(); };

    // A repeated install() merely reassigns the hooks, whereas a second observer would run the
    // logout handler twice for one notification.
    static bool observing = false;
    if (!observing) {
        observing = true;
        corvanel::NotificationCenter::defaultCenter().addObserver(
            kNotifyForceLogout, [](const corvanel::Notification& n) {
                const QString msg = n.userInfo.value(kNotifyKeyMsg).toString();
                corvanel::Dispatch::main([msg] { notifyForceLogout(msg); });
            });
    }
}

void LoginHooks::notifyForceLogout(const QString& msg)
{
    // A notice that comes with nobody logged in, or while a logout is already running, is dropped,
    // so repeated notices do not stack up messages.
    if (!UserConfig::getUserAlreadyLogin() || UserConfig::logoutInProgress()) {
        return;
    }
    UICommon::hideLoading();
    UICommon::sendSysNotify(QCoreApplication::translate("LoginHooks", "下线通知"), msg, UICommon::defaultSoundName());
    UserConfig::logoutWithErrMsg(msg);
}
