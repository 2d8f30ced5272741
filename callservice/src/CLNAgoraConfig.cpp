/*
 * Keeps the server prefix and the app id in process memory behind one mutex, and the fallback
 * domain in the user defaults. A refresh starts a request for the app id and puts the stored id in
 * place; a good reply replaces it in memory and in the defaults.
 */
#include <CLNAgora/CLNAgoraConfig.h>

#include <CLNAgora/CLNAgoraBiz.h>

#include <platform/UserDefaults.h>

#include <mutex>

namespace {

// Guards g_appId as well as g_prefix.
std::mutex g_prefixLock;
QString g_prefix;
QString g_appId;

const QString kFallbackDomainKey = QStringLiteral("CLNAgora/fallbackDomain");
const QString kDefaultFallbackDomain = QStringLiteral("corvanel");

} // namespace

void CLNAgoraConfig::setAgoraServerPrefix(const QString& prefix)
{
    // Written on the main thread, read by the heartbeat's queue as well.
    std::lock_guard lock(g_prefixLock);
    g_prefix = prefix;
}

QString CLNAgoraConfig::agoraServerPrefix()
{
    std::lock_guard lock(g_prefixLock);
    return g_prefix;
}

QString CLNAgoraConfig::fallbackDomain()
{
    return corvanel::UserDefaults::standard().stringValue(kFallbackDomainKey, kDefaultFallbackDomain);
}

void CLNAgoraConfig::setFallbackDomain(const QString& domain)
{
    corvanel::UserDefaults::standard().setValue(kFallbackDomainKey, domain);
}

QString CLNAgoraConfig::agoraAppId()
{
    std::lock_guard lock(g_prefixLock);
    return g_appId.isEmpty() ? QString::fromLatin1(kDefaultAgoraAppId) : g_appId;
}

void CLNAgoraConfig::setAgoraAppId(const QString& appId)
{
    std::lock_guard lock(g_prefixLock);
    g_appId = appId;
}

void CLNAgoraConfig::refreshAgoraAppId()
{
    const QString key = QString::fromLatin1(kAgoraAppIdKey);
    CLNAgoraBiz::getAgoraAppId([key](bool ok, const QString&, const QString& appId) {
        // A failed or empty reply leaves both the current and the stored id as they were.
        if (!ok || appId.isEmpty()) {
            return;
        }
        setAgoraAppId(appId);
        auto& defaults = corvanel::UserDefaults::standard();
        defaults.setValue(key, appId);
        defaults.synchronize();
    });
    // Until a reply arrives, the id saved by an earlier refresh serves, or else the built-in one.
    setAgoraAppId(corvanel::UserDefaults::standard().stringValue(key, QString::fromLatin1(kDefaultAgoraAppId)));
}
