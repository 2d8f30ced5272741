#pragma once

#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class C2AbstractItem;
class ChatGroupEntity;
using ChatGroupEntityPtr = std::shared_ptr<ChatGroupEntity>;

// One picked entry of the picker: a person (by main employee id, so the same employee reached
// through the tree, a contact group, the search or a recent conversation is one entry) or a
// chat group (by group id). A plain copy: rows never touch shared entities when painting.
struct MCSelectEntry {
    enum class Kind { Person, Group };

    Kind kind = Kind::Person;
    QString id; // main employee id, or the group id as text
    QString title;
    QString subtitle; // job, or "<n>人" for a group
    QUrl photoURL;
    ChatGroupEntityPtr group; // groups only: handed back as is

    bool sameAs(const MCSelectEntry& other) const { return kind == other.kind && id == other.id; }

    static MCSelectEntry person(const EmployEntity& employ);
    static MCSelectEntry person(const C2AbstractItem& item);
    static MCSelectEntry chatGroup(const ChatGroupEntityPtr& group);
};

// The picker's ordered list of picked entries, shared by its tree, tabs and search. New picks
// go to the end; removing keeps the order of the rest. The excluded ids and the maximum apply
// to every pick made through it, wherever it comes from. GUI thread only.
class MCSelectSelection : public QObject {
    Q_OBJECT
public:
    enum class Pick { Added, Removed, Excluded, Full };
    // Tree picks are refused when the list is full; tab and search picks are appended and the
    // list is then cut to its first maxCount entries (so over-long initial values shrink).
    enum class Overflow { Refuse, Cut };

    explicit MCSelectSelection(QObject* parent = nullptr);

    void setMaxCount(qint64 maxCount) { m_maxCount = maxCount; }
    qint64 maxCount() const { return m_maxCount; }
    void setExcludedIds(const QStringList& ids);
    bool isExcluded(const QString& employId) const;

    const QList<MCSelectEntry>& entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    int indexOf(const MCSelectEntry& entry) const;
    bool contains(const MCSelectEntry& entry) const { return indexOf(entry) >= 0; }
    bool containsPerson(const QString& employId) const;

    // Sets the list without checks (initial values).
    void setEntries(const QList<MCSelectEntry>& entries);
    // Removes the entry when present, else adds it within the rules.
    Pick toggle(const MCSelectEntry& entry, Overflow overflow);
    void remove(const MCSelectEntry& entry);

signals:
    void changed();

private:
    QList<MCSelectEntry> m_entries;
    QSet<QString> m_excluded;
    qint64 m_maxCount = 0;
};
