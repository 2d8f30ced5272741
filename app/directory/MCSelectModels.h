#pragma once

#include "directory/MCSelectSelection.h"

#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

Q_DECLARE_METATYPE(MCSelectEntry)

// Roles shared by the directory's lists and the cell delegate.
namespace MCContactRole {
enum : int {
    Kind = Qt::UserRole + 1, // MCContactRowKind as int
    Subtitle,
    PhotoURL,
    Avatar, // QImage, null while loading or without a picture
    Checked, // the row's person or group is in the selection
    Entry, // MCSelectEntry, for rows that can be picked
    Expandable,
    Id, // employee or group id of a pickable row, department id, module key
};
}

enum class MCContactRowKind {
    Module, // a top-level row of the picker's tree
    Dept,
    Person,
    Group,
    ContactGroup, // a personal contact group
    OutsideContact, // a personal contact that is not in the directory: cannot be picked
    Placeholder, // "(没有群组)" and blank module rows
    NoData,
};

// The picker's module tree: one top-level row per module key ("sys_3" the company directory,
// "sys_2" my groups, "sys_5" recent conversations; any other key a blank row). Children are
// read off the GUI thread when a row is first expanded (fetchMore) and inserted when they
// arrive, so a department is read only when the user opens it.
class MCSelectTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    MCSelectTreeModel(MCSelectSelection* selection, const QStringList& modules, QObject* parent = nullptr);
    ~MCSelectTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The top-level row of a module key, or an invalid index.
    QModelIndex moduleIndex(const QString& key) const;
    // The children of a row have been read (always true for rows without children).
    bool isLoaded(const QModelIndex& index) const;

signals:
    // The children of a row were inserted.
    void childrenLoaded(const QModelIndex& parent);

public:
    struct Node;
    struct RowData;

private:
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    void applyChildren(Node* node, const QList<RowData>& rows);
    void refreshChecks();
    void refreshAvatar(const QUrl& url);

    MCSelectSelection* m_selection;
    std::unique_ptr<Node> m_root;
};

// The picker's personal contact groups tab: each group with its members. The groups come from
// the cache file, else from the server; members that lead to a directory employee can be picked.
class MCSelectContactGroupModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit MCSelectContactGroupModel(MCSelectSelection* selection, QObject* parent = nullptr);
    ~MCSelectContactGroupModel() override;

    // Reads the groups (off the GUI thread); `loaded` is emitted when they are in.
    void load();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void loaded();

public:
    struct Member {
        MCContactRowKind kind = MCContactRowKind::OutsideContact;
        MCSelectEntry entry; // title, mobile as subtitle, photo; id set for directory members
    };
    struct Group {
        int groupId = 0;
        QString name;
        QList<Member> members;
    };
    void applyGroups(const QList<Group>& groups);

private:
    MCSelectSelection* m_selection;
    QList<Group> m_groups;
};

// The picker's search list: the people matching a key in the directory (tab 0) or in the
// personal contact groups (tab 1), or one "no data" row. Searches run off the GUI thread; a
// result that arrives after a newer key was typed is dropped.
class MCSelectSearchModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCSelectSearchModel(MCSelectSelection* selection, QObject* parent = nullptr);

    void search(const QString& key, int tab);
    QString key() const { return m_key; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void applyResult(int generation, const QList<MCSelectEntry>& hits);
    // The hits of the latest key are in.
    bool isDone() const { return m_done; }

signals:
    // The hits of the latest key are in.
    void searched();

private:
    MCSelectSelection* m_selection;
    QList<MCSelectEntry> m_hits;
    QString m_key;
    int m_tab = 0;
    int m_generation = 0;
    bool m_done = true;
};

// The list of picked entries at the side of the picker, or one "no data" row when empty.
class MCSelectedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCSelectedListModel(MCSelectSelection* selection, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void sync();

    MCSelectSelection* m_selection;
    QList<MCSelectEntry> m_rows;
};
