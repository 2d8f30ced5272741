#pragma once

#include "corvanel_app_export.h"

#include <CLNMessage/CLNIncomingRouter.h>

#include <QVariant>

// Plugs the login service and screens into the shell (ShellHooks): the automatic login, the
// home screen, the logout, the login screens; and, until the areas that own them are built in,
// the forced-logout handler and the device-message routing of QR-code logins. Main thread only.
class CORVANEL_APP_EXPORT LoginHooks {
public:
    LoginHooks() = delete;
    static void install();
    // Shows "下线通知" with the server's text and logs out, once per session.
    static void notifyForceLogout(const QString& msg);
};

// The incoming-message routing until the full router is built in: device messages
// (cloudMsgType 2) of type "PCPERMISSION" become "notifyDeviceMsgPermission" on the main
// thread; everything else is logged and dropped. Installed only when no router is set.
class CORVANEL_APP_EXPORT DeviceMessageRouter : public CLNIncomingRouter {
public:
    void processSingleDictMsg(const QVariant& object) override;
    static void _processDevicePermission(const QVariantMap& message);
};
