/*
 * Builds picker entries from employees, contact items and chat groups, and keeps the ordered list
 * of picks. Identity is kind plus id: lookup, duplicate check and removal all go through sameAs().
 * toggle() applies the exclusions and the maximum, and a call that alters the list ends in
 * changed(), which listeners use to refresh.
 */
#include "directory/MCSelectSelection.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/ChatGroupEntity.h>

MCSelectEntry MCSelectEntry::person(const EmployEntity& employ)
{
    MCSelectEntry entry;
    entry.kind = Kind::Person;
    entry.id = employ.employId();
    entry.title = employ.name();
    entry.subtitle = employ.job();
    entry.photoURL = employ.url4Avatar();
    return entry;
}

MCSelectEntry MCSelectEntry::person(const C2AbstractItem& item)
{
    MCSelectEntry entry;
    entry.kind = Kind::Person;
    entry.id = EmployEntity::mainEmployIdWithEmployId(item.itemId());
    entry.title = item.title1();
    entry.subtitle = item.title2();
    entry.photoURL = item.photoURL();
    return entry;
}

// Precondition: group is not null, since its fields are read at once.
MCSelectEntry MCSelectEntry::chatGroup(const ChatGroupEntityPtr& group)
{
    MCSelectEntry entry;
    entry.kind = Kind::Group;
    entry.id = QString::number(group->groupId());
    entry.title = group->name();
    entry.subtitle = QStringLiteral("%1%2").arg(group->memberCount()).arg(QObject::tr("人"));
    entry.photoURL = group->groupIcon();
    entry.group = group;
    return entry;
}

MCSelectSelection::MCSelectSelection(QObject* parent)
    : QObject(parent)
{
}

void MCSelectSelection::setExcludedIds(const QStringList& ids)
{
    m_excluded.clear();
    for (const QString& id : ids) {
        m_excluded.insert(id);
    }
}

bool MCSelectSelection::isExcluded(const QString& employId) const
{
    return m_excluded.contains(employId);
}

int MCSelectSelection::indexOf(const MCSelectEntry& entry) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).sameAs(entry)) {
            return i;
        }
    }
    return -1;
}

bool MCSelectSelection::containsPerson(const QString& employId) const
{
    // The probe keeps the default kind, Person, so a group with the same id text does not match.
    MCSelectEntry probe;
    probe.id = employId;
    return contains(probe);
}

void MCSelectSelection::setEntries(const QList<MCSelectEntry>& entries)
{
    m_entries.clear();
    for (const MCSelectEntry& entry : entries) {
        // Of several entries with the same kind and id, the first one stays.
        if (!contains(entry)) {
            m_entries.append(entry);
        }
    }
    emit changed();
}

MCSelectSelection::Pick MCSelectSelection::toggle(const MCSelectEntry& entry, Overflow overflow)
{
    // Removal comes first, so an excluded person already in the list can still be taken out.
    const int at = indexOf(entry);
    if (at >= 0) {
        m_entries.removeAt(at);
        emit changed();
        return Pick::Removed;
    }
    if (entry.kind == MCSelectEntry::Kind::Person && isExcluded(entry.id)) {
        return Pick::Excluded;
    }
    // A maximum below 1 means no limit.
    const bool full = m_maxCount >= 1 && m_entries.size() >= m_maxCount;
    if (full && overflow == Overflow::Refuse) {
        return Pick::Full;
    }
    m_entries.append(entry);
    if (full) {
        // With a maximum of 3 and 3 entries, the new fourth is cut off again; 5 initial entries
        // shrink to their first 3. The new entry is lost in both cases, hence Full.
        m_entries.resize(qsizetype(m_maxCount));
        emit changed();
        return Pick::Full;
    }
    emit changed();
    return Pick::Added;
}

void MCSelectSelection::remove(const MCSelectEntry& entry)
{
    const int at = indexOf(entry);
    if (at >= 0) {
        m_entries.removeAt(at);
        emit changed();
    }
}
