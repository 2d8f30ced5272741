/*
 * Derives a stable code for this machine from the system's machine id. code() takes the first
 * listed file that yields text and runs it through a keyed SHA-256 hash, so the same id gives the
 * same code each time. shared() makes the machine-based object on first use unless setShared() put
 * another in its place.
 */
#include "platform/DeviceIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QStringList>

namespace corvanel {

namespace {

// The application's own view of the machine id, so the raw id never leaves the machine and
// other programs cannot link their ids to ours.
constexpr char kIdentityAppKey[] = "corvanel-device-identity";

std::unique_ptr<DeviceIdentity>& identitySlot()
{
    static std::unique_ptr<DeviceIdentity> identity;
    return identity;
}

QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Trimming drops the line end of the file, which would otherwise change the hash.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

} // namespace

DeviceIdentity::~DeviceIdentity() = default;

DeviceIdentity& DeviceIdentity::shared()
{
    auto& slot = identitySlot();
    if (!slot) {
        slot = std::make_unique<MachineIdIdentity>();
    }
    return *slot;
}

void DeviceIdentity::setShared(std::unique_ptr<DeviceIdentity> identity)
{
    identitySlot() = std::move(identity);
}

MachineIdIdentity::MachineIdIdentity(const QStringList& machineIdFiles)
    : m_files(machineIdFiles)
{
    if (m_files.isEmpty()) {
        m_files = { QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id") };
    }
}

QString MachineIdIdentity::code() const
{
    for (const QString& file : m_files) {
        const QString id = readTrimmed(file);
        if (!id.isEmpty()) {
            return codeForMachineId(id);
        }
    }
    // Reached when each file was unreadable or blank, so an empty code means no machine id was
    // found.
    return {};
}

QString MachineIdIdentity::codeForMachineId(const QString& machineId)
{
    if (machineId.isEmpty()) {
        return {};
    }
    const QByteArray digest = QMessageAuthenticationCode::hash(
        machineId.toLatin1(), QByteArray(kIdentityAppKey), QCryptographicHash::Sha256);
    // The first 16 of the digest's 32 bytes give 32 upper-case hex characters.
    return QString::fromLatin1(digest.left(16).toHex().toUpper());
}

} // namespace corvanel
