/*
 * Keeps the server URL in a static string that takes precedence over HelperClient's default, and
 * passes the forced-logout flag straight through to CLNCommonConfig, holding no copy of it here.
 */
#include "shell/MCGlobal.h"

#include "shell/HelperClient.h"
#include "shell/SettingsKeys.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <platform/UserDefaults.h>

namespace {

// Built on the first call, so it does not depend on static initialisation order; the setters write
// through the returned reference.
QString& memoryURL()
{
    static QString url;
    return url;
}

} // namespace

QString MCGlobal::serverURL()
{
    const QString& url = memoryURL();
    return url.isEmpty() ? HelperClient::getDefaultURL() : url;
}

void MCGlobal::setServerURL(const QString& url)
{
    if (url.isEmpty()) {
        return;
    }
    CLNCommonConfig::setServerURL(url);
    auto& defaults = corvanel::UserDefaults::standard();
    defaults.setValue(QString::fromLatin1(settings::kServerURL), url);
    defaults.synchronize();
    memoryURL() = url;
}

void MCGlobal::clearServerURL()
{
    memoryURL() = QString();
}

bool MCGlobal::forceLogoutMode()
{
    return CLNCommonConfig::forceLogoutMode();
}

void MCGlobal::setForceLogoutMode(bool on)
{
    CLNCommonConfig::setForceLogoutMode(on);
}
