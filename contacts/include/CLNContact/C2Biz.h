#pragma once

#include "clncontactdevezorur_export.h"

#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <string_view>

namespace corvanel {
class Database;
}

// The directory service: lookups, trees, search, presence and favourites over the per-user
// directory database, and its synchronisation with the server.
//
// Lookups are synchronous and may be called from any thread; each runs its statement on the
// read queue (CLNContactDBUtil::queue4Find). The process-wide caches are guarded by locks of
// their own, so callers on different threads never race on them. Records handed out are
// shared: the same cached object may reach several threads.
class CLNCONTACTDEVEZORUR_EXPORT C2Biz {
public:
    // ---- employee lookups ----------------------------------------------------------------
    // findEmployById(id, false).
    static EmployEntityPtr findEmployById(const QString& employId);
    // A person (lowest jobType first), else a department record (type 0), else the temporary
    // employee of that id, else null. Without nocache the employee cache is read and filled;
    // temporary employees are never cached. Null for an empty id.
    static EmployEntityPtr findEmployById(const QString& employId, bool nocache);
    // As findEmployById, falling back to EmployEntity::dummyEmploy(employId); never null.
    static EmployEntityPtr findEmployByIdNullSafe(const QString& employId);
    static EmployEntityPtr findEmployByIdNullSafe(const QString& employId, bool nocache);
    // The first row of the media-engine user id (lowest jobType first); never cached.
    static EmployEntityPtr findEmployByAgoraId(qint64 agoraId);
    // The row of that id in that department; a found record replaces the cache entry.
    static EmployEntityPtr findEmployByIdAndDeptId(const QString& employId, const QString& deptId);
    static void addTempEmploy(const EmployEntityPtr& employ);
    static void clearEmployCache();
    static QList<EmployEntityPtr> queryEmploysByDeptId(const QString& deptId);
    static QList<EmployEntityPtr> findAdmins();
    static QList<EmployEntityPtr> findAllEmploys();
    // Sets the picture address of every row of the id and drops the id from the cache.
    static void updateEmployPhoto(const QString& employId, const QString& photoFile);

    // ---- departments ---------------------------------------------------------------------
    // The deptId of the last row without parent; null when there is none.
    static QString findRootDeptId();
    // A cached department item (title of its first lookup), else one read from the table.
    // Null only for a null id or a department not in the table.
    static C2DeptItemPtr findDeptById(const QString& deptId);
    // Names from the top department down to the given one; stops at a department already
    // seen, so a cycle of parent links in server data ends.
    static QStringList findDeptAndParentsById(const QString& deptId);

    // ---- trees and layers ----------------------------------------------------------------
    static QList<C2DeptItemPtr> _queryDeptsByParentId(const QString& parentId);
    static QList<C2EmployItemPtr> _queryEmploysByDeptId(const QString& deptId);
    // Sub-departments followed by employees.
    static QList<C2AbstractItemPtr> buildConactLayerWithDeptId(const QString& deptId);
    // The contacts tab's department tree: root (deep -1, visible) with its top level at 0.
    static C2DeptItemPtr buildDeptTree();
    // The picker's tree of departments and employees.
    static C2DeptItemPtr buildFullContactTree();

    // ---- search and selection ------------------------------------------------------------
    // Main posts (jobType 0) whose name, English name, mobile number, pinyin or initials
    // contain the lower-cased key; a numeric key orders by the position of the key in the
    // mobile number, then its length, then the name.
    // After a change of the whole directory the previous answers stand until the search
    // index, rebuilt in the background, is in; a new picture is seen at once.
    static QList<EmployEntityPtr> searchWithKey(const QString& key);
    // Reads the directory into the search index in the background when it is not there yet
    // (after the database opens), so the first key press does not read 100,000 rows itself.
    static void warmUpSearchIndex();
    // The Chinese and the English name of everyone the search finds, each handed to `name` as
    // stored (UTF-8), read from the search index once a rebuild under way is in (built here when
    // there is none): no row is read and no lookup waits while the names are handed out. Waits
    // for the index, so for a worker thread, not the GUI thread.
    static void forEachSearchedName(const std::function<void(std::string_view)>& name);
    // Blocks until no rebuild of the search index is pending or under way.
    static void waitForSearchIndex();
    // Marks the record selected or not; a department record passes the call to its children.
    static void employDeepSelect(const EmployEntityPtr& employ, bool selected, QList<EmployEntityPtr>& selectedSet);

    // ---- presence ------------------------------------------------------------------------
    // Fetches every employee's presence, replaces the presence cache and posts
    // "notifyContactEmployStateChanged" on the main thread; a failed fetch changes nothing.
    static void updateEmployStateAndNotifyUI();
    static void employStateChangeWithEmployId(const QString& employId, bool pc, bool mobile, bool meeting);
    static C2EmployStatePtr findEmployStateByEmployId(const QString& employId);

    // ---- favourites ----------------------------------------------------------------------
    using FavorBlock = std::function<void(bool success, const QString& message)>;
    using FavorListBlock
        = std::function<void(bool success, const QString& message, const QList<EmployEntityPtr>& employs)>;
    static void addFavor(const QStringList& employIds, FavorBlock block);
    static void deleteFavor(const QString& employId, FavorBlock block);
    static void loadFavorsFromServer(FavorListBlock block);
    static void isFavorUser(const QString& employId, std::function<void(bool favor)> block);
    static void _getCachedFavorsId(std::function<void(const QSet<QString>& ids)> block);
    static QVariantList loadMyFavor();
    static void saveMyFavor(const QVariantList& favors);

    // ---- synchronisation -----------------------------------------------------------------
    // Asks the server whether the directory changed since the stored time stamp (0 with
    // force) and applies the answer: nothing, the changed rows, or the whole archive. Exactly
    // one callback runs later on the main thread, none when the reply forces a logout. The
    // database changes on a worker (lookups answer from the old directory until the change is
    // in), with the time stamp and the export; the callback follows once it is in.
    static void downloadContactWithForce(bool force, std::function<void()> success, std::function<void()> fail);
    // Removes the stored time stamp of the current user and domain.
    static void onLogout();
    static bool isEmpty();
    // "contact_time_<user id>_<domain>_1_0_7".
    static QString _saveKey4contactTimestamp();
    // Writes "SAVE_CLNCONTACTEXT_DEPARTS" and "SAVE_CLNCONTACTEXT_USERS" as the two keys of a
    // JSON object to contactExportPath(), read through the write queue (not for the main thread:
    // at 100,000 people this is some 20 MB). The synchronisation writes it after each change.
    static void saveContact4EXT();
    // The export's file, beside the user defaults (owner-only).
    static QString contactExportPath();
    // "deptId,name,nameEng,sumNumber,deep,parentId" per department whose state is not 1.
    static QStringList findAllDept();
};
