#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the device report tells the server about this machine.
struct CORVANEL_APP_EXPORT DeviceFacts {
    QString identityCode; // empty when the machine has none
    QString machineName; // hardware model
    QString osName;
    QString osVersion; // as the system gives it ("12", "22.04", "6.1.0-13"); may be empty
    QString deviceCompany; // hardware maker; may be empty
    std::optional<QByteArray> macAddress; // 6 bytes of the primary Ethernet interface
    int macErrorCode = 0; // why there is no address (5: no interface found)
};

// Reads the device facts of this machine.
class CORVANEL_APP_EXPORT DeviceInfo {
public:
    DeviceInfo() = delete;

    static DeviceFacts current();

    // A stable identity of this machine for this application, 32 hexadecimal characters
    // (corvanel::DeviceIdentity); empty without one.
    static QString deviceIdentityCode();
    // The hardware model (DMI product name), else "Linux PC".
    static QString machineName();
    // The first physical Ethernet-type interface under `sysClassNet`, by name.
    static std::optional<QByteArray> primaryMacAddress(
        const QString& sysClassNet = QStringLiteral("/sys/class/net"));
};
