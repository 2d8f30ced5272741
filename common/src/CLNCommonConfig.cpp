/*
 * Holds the one session of the process in memory, behind a single mutex, with two atomic flags
 * beside it. The getters copy one field per lock, so two calls in a row may straddle a login or
 * logout; isLoggedIn() and reportUserInfo() read their fields under one lock and see a single
 * state. setUserInfo() and onLogout() also keep the logger's list of secrets in step with the
 * tokens. The mutex is not recursive, so nothing that runs under it may call a getter or setter of
 * this class.
 */
#include <CLNCommon/CLNCommonConfig.h>

#include "Session_p.h"

#include <platform/Logger.h>

#include <QCoreApplication>

#include <atomic>
#include <mutex>

namespace {

struct Session {
    QString userId;
    QString token;
    QString tokenSN;
    QString domain;
    QString enterpriseName;
    QString enterpriseLogo;
    QString mainLine;
    int deviceBindState = 0;
    QString userName;
    qint64 agoraId = 0;
    // setUserInfo() leaves these two alone; setPcLoginState() and onLogout() change them.
    bool pcLogin = false;
    bool pcLoginIsWindows = false;

    // These three describe the installation rather than the user and outlast a logout. A further
    // field of this kind must also be copied in onLogout(), or it is lost there.
    QString serverURL;
    QString deviceId;
    QString clientVersion;
};

// Built on first use, as is session(), so code running during static initialization can already
// call in.
std::mutex& sessionMutex()
{
    static std::mutex m;
    return m;
}

Session& session()
{
    static Session s;
    return s;
}

// Kept outside Session, so they are read without the mutex and onLogout() does not reset them.
std::atomic<bool> g_debugMode{false};
std::atomic<bool> g_forceLogoutMode{false};

// Returns a copy made while the lock is held; a reference would let the caller read the field
// during a later write.
template <typename T>
T read(T Session::*member)
{
    std::lock_guard lock(sessionMutex());
    return session().*member;
}

template <typename T>
void write(T Session::*member, const T& value)
{
    std::lock_guard lock(sessionMutex());
    session().*member = value;
}

// The caller must hold the session mutex. Must run before the tokens are cleared, since their text
// is what identifies them to the logger.
void forgetSecrets(const Session& s)
{
    auto& logger = corvanel::Logger::instance();
    if (!s.token.isEmpty()) {
        logger.removeSecret(s.token);
    }
    if (!s.tokenSN.isEmpty()) {
        logger.removeSecret(s.tokenSN);
    }
}

} // namespace

namespace corvanel::common_p {

void setPcLoginState(bool loggedIn, bool isWindows)
{
    std::lock_guard lock(sessionMutex());
    session().pcLogin = loggedIn;
    // Keeps the rule that the Windows flag is set only along with pcLogin: a call with (false,
    // true) stores false for both.
    session().pcLoginIsWindows = loggedIn && isWindows;
}

bool pcLoginState()
{
    return read(&Session::pcLogin);
}

bool pcLoginIsWindowsState()
{
    return read(&Session::pcLoginIsWindows);
}

} // namespace corvanel::common_p

void CLNCommonConfig::setUserInfo(const QString& userId, const QString& userToken, const QString& tokenSN,
                                  const QString& userDomain, const QString& enterpriseName,
                                  const QString& enterpriseLogo, const QString& mainLine,
                                  int deviceBindState)
{
    // Secrets first, so no line written while the session changes can show the new token.
    auto& logger = corvanel::Logger::instance();
    if (!userToken.isEmpty()) {
        logger.addSecret(userToken);
    }
    if (!tokenSN.isEmpty()) {
        logger.addSecret(tokenSN);
    }
    {
        std::lock_guard lock(sessionMutex());
        Session& s = session();
        // On a login that returns the same token, the old text is also the new one. Removing it
        // would undo the addSecret() above and expose the live token in the log.
        if (s.token != userToken && !s.token.isEmpty()) {
            logger.removeSecret(s.token);
        }
        if (s.tokenSN != tokenSN && !s.tokenSN.isEmpty()) {
            logger.removeSecret(s.tokenSN);
        }
        s.userId = userId;
        s.token = userToken;
        s.tokenSN = tokenSN;
        s.domain = userDomain;
        s.enterpriseName = enterpriseName;
        s.enterpriseLogo = enterpriseLogo;
        s.mainLine = mainLine;
        s.deviceBindState = deviceBindState;
    }
    // A new session starts without the latch of the one a server ended.
    g_forceLogoutMode = false;
}

QString CLNCommonConfig::currentUserId() { return read(&Session::userId); }
QString CLNCommonConfig::currentUserToken() { return read(&Session::token); }
QString CLNCommonConfig::currentUserTokenSN() { return read(&Session::tokenSN); }
QString CLNCommonConfig::currentUserDomain() { return read(&Session::domain); }
QString CLNCommonConfig::currentMainLine() { return read(&Session::mainLine); }
QString CLNCommonConfig::currentEnterpriseName() { return read(&Session::enterpriseName); }
QString CLNCommonConfig::currentEnterpriseLogo() { return read(&Session::enterpriseLogo); }
int CLNCommonConfig::currentDeviceBindState() { return read(&Session::deviceBindState); }

bool CLNCommonConfig::isLoggedIn()
{
    // One lock for both fields, so a login or logout on another thread cannot slip in between the
    // two tests.
    std::lock_guard lock(sessionMutex());
    return !session().userId.isEmpty() && !session().token.isEmpty();
}

QString CLNCommonConfig::currentUserName() { return read(&Session::userName); }
void CLNCommonConfig::setCurrentUserName(const QString& name) { write(&Session::userName, name); }
qint64 CLNCommonConfig::currentUserAgoraId() { return read(&Session::agoraId); }
void CLNCommonConfig::setCurrentUserAgoraId(qint64 agoraId) { write(&Session::agoraId, agoraId); }

// Everything not copied into `cleared` falls back to its default, the name, the agoraId and the PC
// login flags included. The forced-logout flag stays as it is until setUserInfo() or
// setForceLogoutMode() changes it.
void CLNCommonConfig::onLogout()
{
    std::lock_guard lock(sessionMutex());
    Session& s = session();
    forgetSecrets(s);
    Session cleared;
    cleared.serverURL = s.serverURL;
    cleared.deviceId = s.deviceId;
    cleared.clientVersion = s.clientVersion;
    s = cleared;
}

QString CLNCommonConfig::serverURL() { return read(&Session::serverURL); }
void CLNCommonConfig::setServerURL(const QString& url) { write(&Session::serverURL, url); }
QString CLNCommonConfig::deviceId() { return read(&Session::deviceId); }
void CLNCommonConfig::setDeviceId(const QString& deviceId) { write(&Session::deviceId, deviceId); }

QString CLNCommonConfig::clientVersion()
{
    QString version = read(&Session::clientVersion);
    // The fallback is worked out on each call and not stored, so a version set later takes over at
    // once.
    if (version.isEmpty()) {
        version = QCoreApplication::applicationVersion();
    }
    return version;
}

void CLNCommonConfig::setClientVersion(const QString& version) { write(&Session::clientVersion, version); }

bool CLNCommonConfig::getDebugMode() { return g_debugMode; }

void CLNCommonConfig::setDebugMode(bool on)
{
    g_debugMode = on;
    auto& logger = corvanel::Logger::instance();
    logger.setDiagnosticsEnabled(on);
    logger.setConsoleEnabled(on);
}

bool CLNCommonConfig::forceLogoutMode() { return g_forceLogoutMode; }
void CLNCommonConfig::setForceLogoutMode(bool on) { g_forceLogoutMode = on; }

// Leaves out token and tokenSN, so the map carries no login secret; keep it that way when adding
// fields.
QVariantMap CLNCommonConfig::reportUserInfo()
{
    std::lock_guard lock(sessionMutex());
    // The fields are read directly because clientVersion() or any other getter would lock the
    // mutex again and hang; this is why the version fallback is repeated below.
    const Session& s = session();
    return {
        {QStringLiteral("userId"), s.userId},
        {QStringLiteral("userName"), s.userName},
        {QStringLiteral("domain"), s.domain},
        {QStringLiteral("enterpriseName"), s.enterpriseName},
        {QStringLiteral("enterpriseLogo"), s.enterpriseLogo},
        {QStringLiteral("mainLine"), s.mainLine},
        {QStringLiteral("deviceBindState"), s.deviceBindState},
        {QStringLiteral("agoraId"), s.agoraId},
        {QStringLiteral("deviceId"), s.deviceId},
        {QStringLiteral("serverURL"), s.serverURL},
        {QStringLiteral("clientVersion"),
         s.clientVersion.isEmpty() ? QCoreApplication::applicationVersion() : s.clientVersion},
        {QStringLiteral("pcLogin"), s.pcLogin},
    };
}
