#pragma once

#include "corvanel_app_export.h"

#include <QString>

// Plugs the login service and screens into the shell (ShellHooks): the automatic login, the
// home view, the logout, the login screens and the hot keys; and the
// forced-logout handler, which ends any session (the side bar's or a guest's). Main thread only.
class CORVANEL_APP_EXPORT LoginHooks {
public:
    LoginHooks() = delete;
    static void install();
    // Shows "下线通知" with the server's text and logs out, once per session.
    static void notifyForceLogout(const QString& msg);
};
