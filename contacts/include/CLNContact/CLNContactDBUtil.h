#pragma once

#include "clncontactdevezorur_export.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace corvanel {
class DbQueue;
}

// The per-user directory database and its two serialised queues: queue4Create for the
// synchronisation's writes, queue4Find for lookups. Both are two connections to one file.
class CLNCONTACTDEVEZORUR_EXPORT CLNContactDBUtil {
public:
    // <app data>/clnContact_1_0_7_<user id>_<domain>.db ("(null)" for a value not set).
    static QString getDBPath();
    // Creates the file from the template when missing, then (re)opens both queues.
    static void initDB();
    // Null before initDB() and after onLogout(). A queue handed out stays usable by its
    // holder until the work ends; after onLogout() it answers SQLITE_MISUSE.
    static std::shared_ptr<corvanel::DbQueue> queue4Create();
    static std::shared_ptr<corvanel::DbQueue> queue4Find();
    // Closes both queues and forgets what was cached for the login: records (temporary ones
    // too), departments and presence. A change of the directory under way is not waited for:
    // it ends unfinished, the directory as it was before it.
    static void onLogout();

    // The CREATE statements of the template (tables and indexes), one per entry.
    static QStringList templateStatements();
};
