#include "shell/DeviceInfo.h"

#include <platform/DeviceIdentity.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace {

constexpr int kNoInterface = 5;

QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.read(4096)).trimmed();
}

std::optional<QByteArray> parseMac(const QString& text)
{
    const QStringList groups = text.split(QLatin1Char(':'));
    if (groups.size() != 6) {
        return std::nullopt;
    }
    QByteArray bytes;
    for (const QString& group : groups) {
        bool ok = false;
        const uint value = group.toUInt(&ok, 16);
        if (!ok || group.size() != 2) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(value));
    }
    if (bytes == QByteArray(6, '\0')) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

DeviceFacts DeviceInfo::current()
{
    DeviceFacts facts;
    facts.identityCode = deviceIdentityCode();
    facts.machineName = machineName();
    facts.osName = QStringLiteral("Linux");
    facts.osVersion = QSysInfo::productVersion();
    if (facts.osVersion == QLatin1String("unknown")) {
        facts.osVersion.clear();
    }
    facts.deviceCompany = readTrimmed(QStringLiteral("/sys/class/dmi/id/sys_vendor"));
    facts.macAddress = primaryMacAddress();
    facts.macErrorCode = facts.macAddress ? 0 : kNoInterface;
    return facts;
}

QString DeviceInfo::deviceIdentityCode()
{
    return corvanel::DeviceIdentity::shared().code();
}

QString DeviceInfo::machineName()
{
    const QString product = readTrimmed(QStringLiteral("/sys/class/dmi/id/product_name"));
    return product.isEmpty() ? QStringLiteral("Linux PC") : product;
}

std::optional<QByteArray> DeviceInfo::primaryMacAddress(const QString& sysClassNet)
{
    const QDir dir(sysClassNet);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // Wired interfaces first, as the built-in port is the primary one; then wireless ones.
    for (const bool wantWireless : { false, true }) {
        for (const QString& name : names) {
            const QString base = dir.filePath(name);
            if (!QFileInfo::exists(base + QStringLiteral("/device"))
                || readTrimmed(base + QStringLiteral("/type")) != QLatin1String("1")) {
                continue; // virtual interfaces (lo, bridges, tunnels) have no device
            }
            const bool wireless = QFileInfo::exists(base + QStringLiteral("/wireless"))
                || QFileInfo::exists(base + QStringLiteral("/phy80211"));
            if (wireless != wantWireless) {
                continue;
            }
            if (auto mac = parseMac(readTrimmed(base + QStringLiteral("/address")))) {
                return mac;
            }
        }
    }
    return std::nullopt;
}
