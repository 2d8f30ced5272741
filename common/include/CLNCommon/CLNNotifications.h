#pragma once

#include <QLatin1String>

// Notification names that more than one library posts or observes, and their user-info keys.

// Posted by the HTTP clients and the message link when the server ends the session.
inline constexpr QLatin1String kNotifyForceLogout("notifyForceLogout");
// Posted by the application at every logout.
inline constexpr QLatin1String kNotifyOnLogout("notifyOnLogout");

// kNotifyForceLogout: the server's text.
inline constexpr QLatin1String kNotifyKeyMsg("msg");
// kNotifyOnLogout: the text to show on the login screen, when the logout has one.
inline constexpr QLatin1String kNotifyKeyErrMsg("errMsg");
