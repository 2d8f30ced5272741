#pragma once

// The directory service's process-wide caches and shared query helpers (not installed).
//
// Lookups come from the main thread, the message link's queue and the call service's queues
// at once, so every cache sits behind a lock of its own; records are handed out as shared
// pointers and outlive their removal from a cache.

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/ContactTypes.h>
#include <CLNContact/EmployEntity.h>
#include <platform/DbQueue.h>

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <string>

namespace SQLite {
class Statement;
}

namespace contacts {

class DirectoryCaches {
public:
    static DirectoryCaches& instance();

    EmployEntityPtr cachedEmploy(const QString& id) const
    {
        std::lock_guard guard(m_employLock);
        return m_employs.value(id);
    }
    void storeEmploy(const QString& id, const EmployEntityPtr& employ)
    {
        std::lock_guard guard(m_employLock);
        m_employs.insert(id, employ);
    }
    void removeEmploy(const QString& id)
    {
        std::lock_guard guard(m_employLock);
        m_employs.remove(id);
    }
    void clearEmploys()
    {
        QHash<QString, EmployEntityPtr> old;
        {
            std::lock_guard guard(m_employLock);
            old.swap(m_employs);
        }
        // Records are released outside the lock.
    }

    EmployEntityPtr tempEmploy(const QString& id) const
    {
        std::lock_guard guard(m_tempLock);
        return m_temps.value(id);
    }
    void storeTempEmploy(const QString& id, const EmployEntityPtr& employ)
    {
        std::lock_guard guard(m_tempLock);
        m_temps.insert(id, employ);
    }

    C2DeptItemPtr cachedDept(const QString& id) const
    {
        std::lock_guard guard(m_deptLock);
        return m_depts.value(id);
    }
    // Answers the item now cached under the id: an earlier one wins over `item`.
    C2DeptItemPtr storeDept(const QString& id, const C2DeptItemPtr& item)
    {
        std::lock_guard guard(m_deptLock);
        auto it = m_depts.constFind(id);
        if (it != m_depts.constEnd()) {
            return it.value();
        }
        m_depts.insert(id, item);
        return item;
    }

    C2EmployStatePtr state(const QString& id) const
    {
        std::lock_guard guard(m_stateLock);
        return m_states.value(id);
    }
    void storeState(const QString& id, const C2EmployStatePtr& state)
    {
        std::lock_guard guard(m_stateLock);
        m_states.insert(id, state);
    }
    void replaceStates(QHash<QString, C2EmployStatePtr> states)
    {
        std::lock_guard guard(m_stateLock);
        m_states.swap(states);
    }

    // Everything cached belongs to the directory of the login that read it: the next login
    // (another account, another company) must not be answered from it.
    void clearAll()
    {
        clearEmploys();
        QHash<QString, EmployEntityPtr> temps;
        QHash<QString, C2DeptItemPtr> depts;
        {
            std::lock_guard guard(m_tempLock);
            temps.swap(m_temps);
        }
        {
            std::lock_guard guard(m_deptLock);
            depts.swap(m_depts);
        }
        replaceStates({});
        // Records are released outside the locks.
    }

private:
    DirectoryCaches() = default;

    mutable std::mutex m_employLock;
    QHash<QString, EmployEntityPtr> m_employs;
    mutable std::mutex m_tempLock;
    QHash<QString, EmployEntityPtr> m_temps;
    mutable std::mutex m_deptLock;
    QHash<QString, C2DeptItemPtr> m_depts;
    mutable std::mutex m_stateLock;
    QHash<QString, C2EmployStatePtr> m_states;
};

std::string utf8(const QString& text);
// `name`/`job` column for the interface language.
QString displayText(const QString& chinese, const QString& english);
// Work on the read queue; SQLITE_MISUSE without running it when the database is not open.
corvanel::DbResult inFindQueue(const corvanel::DbQueue::Work& work);
// After a commit that changed many employee rows (an import, changed rows): the employee cache
// is emptied on the read queue, so a lookup that read a row before the commit cannot store it
// afterwards, and the search index is read again in the background. Not for the read queue's
// own work.
void employsChanged();
// Every row of a "SELECT * FROM employ ..." with at most one bound text (none when null).
QList<EmployEntityPtr> queryEmploys(const std::string& sql, const QString& bound);
// The rows of a query without parameters, handed over in lists of `chunkRows` on the read queue
// while it steps on; false when the query failed (the lists handed over stand).
bool streamEmploys(const std::string& sql, qsizetype chunkRows, const std::function<void(QList<EmployEntityPtr>&&)>& chunk,
    const std::function<bool()>& stopped = {});
// The same through another queue's connection; false too when `stopped` ended it.
bool streamEmploysOn(const std::shared_ptr<corvanel::DbQueue>& queue, const std::string& sql, qsizetype chunkRows,
    const std::function<void(QList<EmployEntityPtr>&&)>& chunk, const std::function<bool()>& stopped = {});
// A department item from a row with deptId, name, nameEng, sumNumber, deep.
C2DeptItemPtr deptItemFromRow(SQLite::Statement& row);

} // namespace contacts
