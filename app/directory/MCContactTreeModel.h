#pragma once

#include "directory/MCSelectModels.h"

#include <QAbstractItemModel>
#include <QList>
#include <QSet>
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
// leaf). A root's children are read off the GUI thread when it is first expanded; "sys_3" reads
// the whole department tree at once (a department row opens only when it has sub-departments),
// and reads it again on each directory change. What is read again is applied as removed, moved,
// inserted and changed rows, never as a reset, so a view keeps its open rows, its current row
// and its place. Rows use MCContactRole (Kind, Id, Expandable).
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

    // Reads the departments again when they were read (or are being read) and applies what
    // changed; the other roots follow their own notifications.
    void reloadDirectory();
    // True once the departments were read and the department is not among them (nor the top
    // one): it was removed, or is below a removed one.
    bool isDeptGone(const QString& deptId) const;
    // How many reads of the departments were started: a read numbered higher than this count
    // at some moment saw the directory as it was then or later.
    int directoryReads() const { return m_directoryGeneration; }
    // Reads the children of a root again when they were read; its rows stay until then.
    void reloadRoot(const QString& key);
    // The personal contact groups as loaded (empty until "sys_1" was read).
    QList<MCContactGroupRow> contactGroups() const;
    // Replaces the children of "sys_1" (a placeholder row when the list is empty).
    void setContactGroups(const QList<MCContactGroupRow>& groups);

    struct Node;
    struct RowData;
    struct DeptTree;

signals:
    void childrenLoaded(const QModelIndex& parent);
    // Around every change applied to loaded rows: a view notes its place before and puts it
    // back after.
    void aboutToApplyChange();
    void changeApplied();
    // The departments of that read are in.
    void directoryApplied(int read);

private:
    struct ChildRows;

    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    void makeRoots();
    void startDirectoryLoad();
    void applyDirectory(const DeptTree& tree);
    void applyChildren(Node* node, const QList<RowData>& rows);
    void downloadContactGroups(Node* node);
    void syncChildren(Node* node, const QList<RowData>& rows, const DeptTree* tree);

    std::unique_ptr<Node> m_root;
    QList<MCContactGroupRow> m_contactGroups;
    int m_directoryGeneration = 0; // a read that a newer one overtook is dropped
    bool m_directoryRead = false;
    QString m_rootDeptId; // of the departments as last read
    QSet<QString> m_deptIds;
};
