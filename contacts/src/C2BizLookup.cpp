// Employee and department lookups of the directory service, with their process-wide caches.

#include "C2BizCaches.h"
#include "ContactSupport.h"
#include "DirectorySearchIndex.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/DbQueue.h>
#include <platform/Logger.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QSet>

#include <memory>

namespace contacts {

// Created by the first call. C++ runs the initialisation of a function-local static once even when
// threads arrive together, which matters because lookups reach the caches both on the caller's
// thread and from work inside the read queue.
DirectoryCaches& DirectoryCaches::instance()
{
    static DirectoryCaches caches;
    return caches;
}

// The form in which texts are bound to SQLite. A null text becomes an empty string, so it is
// compared and stored as '' and not as SQL NULL.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Picks by the current language with no fallback: an empty English name is shown empty even when
// the Chinese one is filled.
QString displayText(const QString& chinese, const QString& english)
{
    return I18NUtil::isChinese() ? chinese : english;
}

// The way to the read queue for the lookups here. Callers capture locals by reference and read
// them right after the call, so the work must have finished, or never have started, when this
// returns. With no open database the work is not called and the caller's result keeps its initial
// value.
corvanel::DbResult inFindQueue(const corvanel::DbQueue::Work& work)
{
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Find();
    if (!queue) {
        // Before the database opens no query finds a row.
        return { 21 /* SQLITE_MISUSE */, QStringLiteral("directory database not open"), false };
    }
    return queue->inDatabase(work);
}

namespace {

// A statement of its own, read by column position: the search index reads the whole directory
// through here. Finalising it on the way out also lets go of the read lock.
int readEmploys(corvanel::Database& db, const std::string& sql, const QString& bound,
    const std::function<int(sqlite3_stmt*)>& read)
{
    sqlite3* handle = db.raw().getHandle();
    sqlite3_stmt* prepared = nullptr;
    const int prepareCode = sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &prepared, nullptr);
    // Takes ownership before the result code is checked, so every way out, the exceptions
    // included, finalises the statement. After a failed prepare the pointer is null and the
    // deleter is not called.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepared, sqlite3_finalize);
    if (prepareCode != SQLITE_OK) {
        throw SQLite::Exception(handle, prepareCode);
    }
    // Null means that the SQL has no parameter, while an empty text is a real value and is bound
    // as ''. A caller with a "?" in its SQL must therefore turn null into an empty text first;
    // left unbound, the parameter would be NULL and "deptId = NULL" matches no row.
    if (!bound.isNull()) {
        const std::string value = utf8(bound);
        // SQLite has to copy the bytes, because value is destroyed at the end of this block,
        // before read() steps the statement.
        sqlite3_bind_text(prepared, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
    }
    const int code = read(prepared);
    // The reader returns its last step code. Only SQLITE_DONE counts as a complete read; any other
    // code leaves as an exception.
    if (code != SQLITE_DONE) {
        throw SQLite::Exception(handle, code);
    }
    return code;
}

} // namespace

bool streamEmploys(const std::string& sql, qsizetype chunkRows, const std::function<void(QList<EmployEntityPtr>&&)>& chunk,
    const std::function<bool()>& stopped)
{
    return streamEmploysOn(CLNContactDBUtil::queue4Find(), sql, chunkRows, chunk, stopped);
}

// Lets the caller choose the connection: the directory export passes the write queue,
// streamEmploys() the read queue. The chunks are handed over while the read is still running, so
// false can come after some rows were delivered, and the caller must then drop what it has
// gathered.
bool streamEmploysOn(const std::shared_ptr<corvanel::DbQueue>& queue, const std::string& sql, qsizetype chunkRows,
    const std::function<void(QList<EmployEntityPtr>&&)>& chunk, const std::function<bool()>& stopped)
{
    if (!queue) {
        return false;
    }
    return queue->inDatabase([&](corvanel::Database& db) {
        readEmploys(db, sql, QString(), [&](sqlite3_stmt* statement) {
            return EmployEntity::readEmploysOfStatement(statement, chunkRows, chunk);
        });
    }, stopped).ok();
}

// The outcome of the read is not reported: with no open database the list is empty, just as when
// no row matches.
QList<EmployEntityPtr> queryEmploys(const std::string& sql, const QString& bound)
{
    QList<EmployEntityPtr> employs;
    inFindQueue([&](corvanel::Database& db) {
        readEmploys(db, sql, bound, [&](sqlite3_stmt* statement) {
            return EmployEntity::appendEmploysOfStatement(statement, employs);
        });
    });
    return employs;
}

} // namespace contacts

using contacts::DirectoryCaches;

// ---- employees ---------------------------------------------------------------------------

EmployEntityPtr C2Biz::findEmployById(const QString& employId)
{
    return findEmployById(employId, false);
}

// Looks in the cache, then in the employ table, then in the dept table, and last among the
// temporary employees. With nocache the cache is neither read nor filled, but the temporary
// employees are still asked.
EmployEntityPtr C2Biz::findEmployById(const QString& employId, bool nocache)
{
    if (employId.isEmpty()) {
        return nullptr;
    }
    DirectoryCaches& caches = DirectoryCaches::instance();
    if (!nocache) {
        if (EmployEntityPtr cached = caches.cachedEmploy(employId)) {
            return cached;
        }
    }
    EmployEntityPtr found;
    contacts::inFindQueue([&](corvanel::Database& db) {
        // One person can have several rows. Only the first step is taken, so the row with the
        // lowest jobType wins: with rows of jobType 0 and 1 the result is the one of 0.
        contacts::ResetOnExit personReset(db.cached("SELECT * FROM employ WHERE employId = ? ORDER BY jobType"));
        SQLite::Statement& person = personReset.statement;
        person.bind(1, contacts::utf8(employId));
        if (person.executeStep()) {
            found = EmployEntity::employWithEmployResultSet(person);
        } else {
            // The id may name a department instead of a person; its row is then wrapped in an
            // employee entity, so callers can show both in the same way.
            contacts::ResetOnExit deptReset(db.cached("SELECT deptId, name, parentId, nameEng FROM dept WHERE deptId = ?"));
        SQLite::Statement& dept = deptReset.statement;
            dept.bind(1, contacts::utf8(employId));
            if (dept.executeStep()) {
                found = EmployEntity::employWithDeptResultSet(dept);
            }
        }
        // Filled inside the read queue so a clearEmployCache() queued behind a write is not
        // undone by a lookup that read the old row.
        if (found && !nocache) {
            caches.storeEmploy(employId, found);
        }
    });
    if (found) {
        return found;
    }
    // Reached when neither table has the id or the database is not open. The hit is not copied
    // into the main cache, so a real row that arrives later is found by the next lookup.
    return caches.tempEmploy(employId);
}

EmployEntityPtr C2Biz::findEmployByIdNullSafe(const QString& employId)
{
    return findEmployByIdNullSafe(employId, false);
}

EmployEntityPtr C2Biz::findEmployByIdNullSafe(const QString& employId, bool nocache)
{
    if (EmployEntityPtr found = findEmployById(employId, nocache)) {
        return found;
    }
    return EmployEntity::dummyEmploy(employId);
}

// Runs a query on every call, because the cache is keyed by employId and cannot answer for an
// agoraId. As in findEmployById(), the lowest jobType wins among several rows.
EmployEntityPtr C2Biz::findEmployByAgoraId(qint64 agoraId)
{
    EmployEntityPtr found;
    contacts::inFindQueue([&](corvanel::Database& db) {
        contacts::ResetOnExit stReset(db.cached("SELECT * FROM employ WHERE agoraId = ? ORDER BY jobType"));
        SQLite::Statement& st = stReset.statement;
        st.bind(1, static_cast<int64_t>(agoraId));
        if (st.executeStep()) {
            found = EmployEntity::employWithEmployResultSet(st);
        }
    });
    return found;
}

// Finds the row of a person in one given department. The cache holds one record per employId and
// cannot tell the departments apart, so it is not asked first. A null deptId looks for rows with
// an empty one.
EmployEntityPtr C2Biz::findEmployByIdAndDeptId(const QString& employId, const QString& deptId)
{
    if (employId.isEmpty()) {
        return nullptr;
    }
    EmployEntityPtr found;
    contacts::inFindQueue([&](corvanel::Database& db) {
        contacts::ResetOnExit stReset(db.cached("SELECT * FROM employ WHERE employId = ? and deptId = ?"));
        SQLite::Statement& st = stReset.statement;
        st.bind(1, contacts::utf8(employId));
        st.bind(2, contacts::utf8(deptId.isNull() ? QStringLiteral("") : deptId));
        if (st.executeStep()) {
            found = EmployEntity::employWithEmployResultSet(st);
            DirectoryCaches::instance().storeEmploy(employId, found);
        }
    });
    return found;
}

// Keeps a person for whom the directory may have no row. findEmployById() asks this store last, so
// a database row takes precedence over it.
void C2Biz::addTempEmploy(const EmployEntityPtr& employ)
{
    if (!employ) {
        return;
    }
    DirectoryCaches::instance().storeTempEmploy(employ->employId(), employ);
}

void contacts::employsChanged()
{
    // Lookups fill the cache inside the read queue, so once this has run there none can still
    // hold a row read before the commit.
    if (!inFindQueue([](corvanel::Database&) { DirectoryCaches::instance().clearEmploys(); }).ok()) {
        // Without a usable queue the work above did not complete, so the cache is emptied on this
        // thread and no old record outlives the change.
        DirectoryCaches::instance().clearEmploys();
    }
    contacts::DirectorySearchIndex::invalidate();
}

// Clears at once on the calling thread, without the turn in the read queue that employsChanged()
// takes. After a commit, employsChanged() is the one that keeps running lookups from bringing old
// rows back.
void C2Biz::clearEmployCache()
{
    DirectoryCaches::instance().clearEmploys();
    // The search keeps its own copy of the records; it is read again after a change too (in
    // the background, the old copy answering meanwhile).
    contacts::DirectorySearchIndex::invalidate();
}

// The condition leaves out rows with state 1 and also those whose state is NULL, since a
// comparison with NULL is not true in SQL.
QList<EmployEntityPtr> C2Biz::queryEmploysByDeptId(const QString& deptId)
{
    return contacts::queryEmploys("SELECT * FROM employ WHERE state != 1 AND deptId = ? ",
        deptId.isNull() ? QStringLiteral("") : deptId);
}

QList<EmployEntityPtr> C2Biz::findAdmins()
{
    return contacts::queryEmploys(
        "SELECT * FROM employ WHERE state != 1 AND enterpriseAdmin != 0 ORDER BY employId", QString());
}

// Returns rows, not distinct people: someone with rows in two departments appears twice.
QList<EmployEntityPtr> C2Biz::findAllEmploys()
{
    return contacts::queryEmploys("SELECT * FROM employ WHERE state != 1", QString());
}

// Changes all rows of the person, whatever the department, and then drops what was remembered of
// them.
void C2Biz::updateEmployPhoto(const QString& employId, const QString& photoFile)
{
    // Without an id there is no row and no cache entry to change.
    if (employId.isEmpty()) {
        return;
    }
    const corvanel::DbResult result = contacts::inFindQueue([&](corvanel::Database& db) {
        contacts::ResetOnExit stReset(db.cached("UPDATE employ SET photoUrl = ? WHERE employId = ?"));
        SQLite::Statement& st = stReset.statement;
        st.bind(1, contacts::utf8(photoFile.isNull() ? QStringLiteral("") : photoFile));
        st.bind(2, contacts::utf8(employId));
        st.exec();
    });
    if (!result.ok()) {
        corvanel::logError(QStringLiteral("修改头像失败"));
    }
    // Has to follow the update: dropped earlier, the entry could be filled again from the old row.
    // It is dropped after a failed update too, and the next lookup then reads what the table
    // really holds.
    DirectoryCaches::instance().removeEmploy(employId);
    // A new picture leaves the searched texts alone: the search index swaps the record.
    contacts::DirectorySearchIndex::personChanged(employId);
}

// ---- departments -------------------------------------------------------------------------

QString C2Biz::findRootDeptId()
{
    // Stays null when no department has an empty parentId. With several such rows the last one
    // stepped over is returned, and the query sets no order among them.
    QString root;
    contacts::inFindQueue([&](corvanel::Database& db) {
        contacts::ResetOnExit stReset(db.cached("SELECT deptId FROM dept WHERE parentId = ''"));
        SQLite::Statement& st = stReset.statement;
        while (st.executeStep()) {
            const contacts::RowReader r(st);
            root = r.text("deptId");
        }
    });
    return root;
}

// Only a null id is turned away; an empty one is looked up like any other. A department that is
// not found is not remembered, so the next call asks the database again.
C2DeptItemPtr C2Biz::findDeptById(const QString& deptId)
{
    if (deptId.isNull()) {
        return nullptr;
    }
    DirectoryCaches& caches = DirectoryCaches::instance();
    if (C2DeptItemPtr cached = caches.cachedDept(deptId)) {
        return cached;
    }
    C2DeptItemPtr item;
    contacts::inFindQueue([&](corvanel::Database& db) {
        contacts::ResetOnExit stReset(db.cached("SELECT deptId, name, nameEng, sumNumber,deep FROM dept WHERE deptId = ?"));
        SQLite::Statement& st = stReset.statement;
        st.bind(1, contacts::utf8(deptId));
        if (st.executeStep()) {
            item = contacts::deptItemFromRow(st);
        }
    });
    if (!item) {
        return nullptr;
    }
    // The first item stored wins, so every caller shares one item per department.
    return caches.storeDept(deptId, item);
}

// Walks from the department up to the root and puts each name in front, so the root comes first:
// for c under b under a the result is the names of a, b, c.
QStringList C2Biz::findDeptAndParentsById(const QString& deptId)
{
    QStringList names;
    QSet<QString> seen;
    QString current = deptId;
    // The set of visited ids ends the walk when parents form a ring: with a under b and b under a,
    // starting at a, two names are returned.
    while (!current.isEmpty() && !seen.contains(current)) {
        seen.insert(current);
        // Stays null when the department has no row or the query fails, which ends the loop with
        // the names found so far.
        QString next;
        contacts::inFindQueue([&](corvanel::Database& db) {
            contacts::ResetOnExit stReset(db.cached("SELECT parentId, name, nameEng FROM dept WHERE deptId = ?"));
        SQLite::Statement& st = stReset.statement;
            st.bind(1, contacts::utf8(current));
            if (st.executeStep()) {
                const contacts::RowReader r(st);
                const QString name = contacts::displayText(r.text("name"), r.text("nameEng"));
                names.prepend(name.isNull() ? QStringLiteral("") : name);
                next = r.text("parentId");
            }
        });
        current = next;
    }
    return names;
}

namespace contacts {

// The row must already be stepped to, and its SELECT must name deptId, name, nameEng, sumNumber
// and deep. The title is chosen for the language in use at this moment, so an item kept in the
// cache does not follow a later change of language.
C2DeptItemPtr deptItemFromRow(SQLite::Statement& row)
{
    const RowReader r(row);
    auto item = std::make_shared<C2DeptItem>();
    item->setItemId(r.text("deptId"));
    item->setTitle1(displayText(r.text("name"), r.text("nameEng")));
    item->setSumNumber(static_cast<int>(r.int64("sumNumber")));
    item->setDeep(static_cast<int>(r.int64("deep")));
    return item;
}

} // namespace contacts
