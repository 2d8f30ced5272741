#pragma once

#include "corvanel_app_export.h"

#include <QString>

// The shell's two other process-wide values: the server base URL and the forced-logout latch.
// Class methods only; main thread only.
class CORVANEL_APP_EXPORT MCGlobal {
public:
    MCGlobal() = delete;

    // The URL last set, else HelperClient::getDefaultURL() (not kept in memory then).
    static QString serverURL();
    // Null or empty is ignored. Otherwise hands the URL to the common library, stores it
    // under "serverURL" and keeps it in memory.
    static void setServerURL(const QString& url);
    // Forgets the URL in memory (the stored one stays).
    static void clearServerURL();

    // The forced-logout latch. It is the common library's forced-logout mode, so one forced
    // logout per session holds for every HTTP client of the process; a new session clears it.
    static bool forceLogoutMode();
    static void setForceLogoutMode(bool on);
};
