#pragma once

// Notification names that more than one library posts or observes.

// Posted by the HTTP clients when the server ends the session; user info {"msg": text}.
inline constexpr char kNotifyForceLogout[] = "notifyForceLogout";
// Posted by the application at every logout.
inline constexpr char kNotifyOnLogout[] = "notifyOnLogout";

// User-info key of kNotifyForceLogout.
inline constexpr char kNotifyKeyMsg[] = "msg";
