#pragma once

#include "corvanel_platform_export.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace corvanel {

// A stable identity code of this computer for this application: 32 upper-case hexadecimal
// characters, the same at every call on one machine. The system's own id never leaves it.
class CORVANEL_PLATFORM_EXPORT DeviceIdentity {
public:
    virtual ~DeviceIdentity();
    // Empty when the machine has no identity to derive one from.
    virtual QString code() const = 0;

    static DeviceIdentity& shared();
    static void setShared(std::unique_ptr<DeviceIdentity> identity);
};

// An application-specific keyed hash of /etc/machine-id (else D-Bus's copy of it).
class CORVANEL_PLATFORM_EXPORT MachineIdIdentity : public DeviceIdentity {
public:
    // The files are tried in order; the defaults are the system's.
    explicit MachineIdIdentity(const QStringList& machineIdFiles = {});
    QString code() const override;

    // The code for a given machine id (empty for an empty id).
    static QString codeForMachineId(const QString& machineId);

private:
    QStringList m_files;
};

// For tests: answers the code it was given.
class CORVANEL_PLATFORM_EXPORT FakeDeviceIdentity : public DeviceIdentity {
public:
    explicit FakeDeviceIdentity(const QString& code) : m_code(code) {}
    QString code() const override { return m_code; }

private:
    QString m_code;
};

} // namespace corvanel
