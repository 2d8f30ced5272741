#pragma once

#include "corvanel_platform_export.h"

#include <QString>

#include <optional>

namespace corvanel {

// Passwords and keys kept out of the settings file: in the desktop's secret service through
// QtKeychain, or, when none answers, in a file readable only by its owner under appData().
// Calls block until the store answers; do not call from inside a database queue.
class CORVANEL_PLATFORM_EXPORT SecretStore {
public:
    static SecretStore& instance();

    bool write(const QString& key, const QString& secret);
    std::optional<QString> read(const QString& key);
    bool remove(const QString& key);

    // True when the last call went to the owner-only file.
    bool usingFileFallback() const;
    // Tests: skip the secret service.
    void setFileFallbackOnly(bool on);
    QString fallbackFilePath() const;
};

} // namespace corvanel
