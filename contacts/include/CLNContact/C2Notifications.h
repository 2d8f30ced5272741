#pragma once

#include <QLatin1String>

// Notifications of the directory library.

// Presence of one or more employees changed (main thread; no user info).
inline constexpr QLatin1String kNotifyContactEmployStateChanged("notifyContactEmployStateChanged");
