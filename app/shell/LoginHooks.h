#pragma once

#include "corvanel_app_export.h"

#include <QString>

// Plugs the login service and screens into the shell (ShellHooks): the automatic login, the
// home screen, the logout, the login screens; and, until the area that owns it is built in,
// the forced-logout handler. Main thread only.
class CORVANEL_APP_EXPORT LoginHooks {
public:
    LoginHooks() = delete;
    static void install();
    // Shows "下线通知" with the server's text and logs out, once per session.
    static void notifyForceLogout(const QString& msg);
};
