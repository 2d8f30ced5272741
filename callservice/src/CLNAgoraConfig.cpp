#include <CLNAgora/CLNAgoraConfig.h>

#include <platform/UserDefaults.h>

#include <mutex>

namespace {

std::mutex g_prefixLock;
QString g_prefix;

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
