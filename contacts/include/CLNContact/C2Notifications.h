#pragma once

#include <QLatin1String>

// Notifications of the directory library.

// Presence of one or more employees changed (main thread; no user info).
inline constexpr QLatin1String kNotifyContactEmployStateChanged("notifyContactEmployStateChanged");

// The directory's people or departments changed: changed rows or a whole archive are in, from a
// synchronisation of any caller (main thread, before that synchronisation's own success
// callback; no user info).
inline constexpr QLatin1String kNotifyDirectoryChanged("notifyDirectoryChanged");

// A new directory archive could not be loaded (not downloaded, refused or not written) and the
// directory already there stays in use. Posted on the main thread once for a run of failures,
// which ends when an archive is in or another login opens its directory; user info: kDirectoryFailureReasonKey,
// why (in English, as the log has it).
inline constexpr QLatin1String kNotifyDirectoryUpdateFailed("notifyDirectoryUpdateFailed");
// The server's directory archive is larger than the caps let in, so downloading it again will not
// help: whatever directory is there (an older one, or none) stays. Posted on the main thread for
// the same run of failures instead of kNotifyDirectoryUpdateFailed, before the download's callers
// hear of it; user info: kDirectoryFailureReasonKey.
inline constexpr QLatin1String kNotifyDirectoryTooLarge("notifyDirectoryTooLarge");
inline constexpr QLatin1String kDirectoryFailureReasonKey("reason");
