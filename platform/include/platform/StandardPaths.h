#pragma once

#include "corvanel_platform_export.h"

#include <QString>

namespace corvanel {

// The folders the system keeps its files in. Each getter creates its folder when missing.
class CORVANEL_PLATFORM_EXPORT StandardPaths {
public:
    static QString caches();    // per-user caches (cache files, downloaded message files)
    static QString appData();   // documents of the application (databases, logs)
    static QString downloads(); // the user's Downloads folder
    static QString config();    // where the user defaults file lives
    // The user's Pictures and Documents folders, never created here: empty when missing.
    static QString pictures();
    static QString documents();

    // Tests: put all these folders under `root` (empty restores the real ones).
    static void setTestRoot(const QString& root);
};

} // namespace corvanel
