#pragma once

#include <QLatin1String>

// Notifications of the directory library.

// Presence of one or more employees changed (main thread; no user info).
inline constexpr QLatin1String kNotifyContactEmployStateChanged("notifyContactEmployStateChanged");

// The directory's people or departments changed: changed rows or a whole archive are in, from a
// synchronisation of any caller (main thread, before that synchronisation's own success
// callback; no user info).
inline constexpr QLatin1String kNotifyDirectoryChanged("notifyDirectoryChanged");
