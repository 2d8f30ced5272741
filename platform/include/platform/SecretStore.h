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

    // Where a secret may go when no secret service answers: the owner-only file, or nowhere
    // (a password: kept in clear on disk it is worth more to a thief than to the user).
    enum class Fallback { File, None };

    // False when the secret was not stored (with Fallback::None: no secret service).
    bool write(const QString& key, const QString& secret, Fallback fallback = Fallback::File);
    // With Fallback::None a copy an older version left in the file is removed, never read.
    std::optional<QString> read(const QString& key, Fallback fallback = Fallback::File);
    bool remove(const QString& key);

    // True when the last call went to the owner-only file.
    bool usingFileFallback() const;
    // Tests: skip the secret service.
    void setFileFallbackOnly(bool on);
    // Tests: a secret service that keeps secrets in memory stands in for the desktop's.
    void setInMemoryServiceForTesting(bool on);
    QString fallbackFilePath() const;
};

} // namespace corvanel
