#pragma once

#include "clncommondevezorur_export.h"

#include <QString>
#include <QVariantMap>

// The process-wide session and settings every library reads. All members may be called from
// any thread; values live in memory only (the application keeps its own persistent copy).
class CLNCOMMONDEVEZORUR_EXPORT CLNCommonConfig {
public:
    // Stores the session at login. Starting a session also clears the forced-logout mode.
    // The token and its serial are registered with the logger so no log line shows them.
    static void setUserInfo(const QString& userId, const QString& userToken, const QString& tokenSN,
                            const QString& userDomain, const QString& enterpriseName,
                            const QString& enterpriseLogo, const QString& mainLine,
                            int deviceBindState);

    static QString currentUserId();
    static QString currentUserToken();
    static QString currentUserTokenSN();
    static QString currentUserDomain(); // may be empty
    static QString currentMainLine();
    static QString currentEnterpriseName();
    static QString currentEnterpriseLogo();
    static int currentDeviceBindState();
    // True while a user id and token are held.
    static bool isLoggedIn();

    static QString currentUserName();
    static void setCurrentUserName(const QString& name);
    // The media-engine user id of the current user; 0 when unknown.
    static qint64 currentUserAgoraId();
    static void setCurrentUserAgoraId(qint64 agoraId);

    // Ends the session (logout and quit): user values cleared, secrets dropped from the logger.
    // Server URL, device id, client version and debug mode stay.
    static void onLogout();

    static QString serverURL();
    static void setServerURL(const QString& url);

    static QString deviceId();
    static void setDeviceId(const QString& deviceId);

    // The short version text of the client, sent at login and on the message link. Defaults to
    // QCoreApplication::applicationVersion().
    static QString clientVersion();
    static void setClientVersion(const QString& version);

    // Debug mode switches the logger's diagnostics and console output.
    static bool getDebugMode();
    static void setDebugMode(bool on);

    static bool forceLogoutMode();
    static void setForceLogoutMode(bool on);

    // The current user for reports: id, name, domain, enterprise, main line, media id, device,
    // server and client version. Never the token or its serial.
    static QVariantMap reportUserInfo();
};
