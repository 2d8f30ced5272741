#pragma once

#include "directory/MCSelectModels.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>

#include <memory>

// One personal contact group as the contacts tab shows it.
struct MCContactGroupRow {
    int groupId = 0;
    QString name;
    int memberCount = 0;
};

// The contacts tab's tree: the roots "sys_1" (personal contact groups), "sys_2" (my groups),
// "sys_3" (company directory, its departments to any depth) and "sys_4" (administrators, a
// leaf). Children are read off the GUI thread when a row is first expanded; a department row
// opens only when it has sub-departments. Rows use MCContactRole (Kind, Id, Expandable).
class MCContactTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit MCContactTreeModel(QObject* parent = nullptr);
    ~MCContactTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QModelIndex rootIndex(const QString& key) const;
    // The department at the top of the directory: the only one without a parent, else none
    // (the first-level departments are then those without parent).
    static QString rootDeptId();
    bool isLoaded(const QModelIndex& index) const;

    // Forgets every loaded row: the roots read their children again when expanded.
    void rebuild();
    // Reads the children of a root again when they were read; its rows stay until then.
    void reloadRoot(const QString& key);
    // The personal contact groups as loaded (empty until "sys_1" was read).
    QList<MCContactGroupRow> contactGroups() const;
    // Replaces the children of "sys_1" (a placeholder row when the list is empty).
    void setContactGroups(const QList<MCContactGroupRow>& groups);

signals:
    void childrenLoaded(const QModelIndex& parent);

public:
    struct Node;
    struct RowData;

private:
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    void makeRoots();
    void applyChildren(Node* node, int generation, const QList<RowData>& rows);
    void downloadContactGroups(Node* node, int generation);
    void replaceChildren(Node* node, const QList<RowData>& rows);

    std::unique_ptr<Node> m_root;
    QList<MCContactGroupRow> m_contactGroups;
    int m_generation = 0; // loads started before a rebuild are dropped
};
