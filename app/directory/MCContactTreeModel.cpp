/*
 * Serves a tree of four fixed roots to Qt views and reads the rows under an expandable root when a
 * view first fetches them. A fetch marks the root Loading, the answer is turned into plain RowData
 * values, and these are merged into the Node tree between aboutToApplyChange and changeApplied,
 * followed by childrenLoaded. The merge edits the existing rows by key instead of resetting the
 * model. The directory arrives whole as a DeptTree and can be read again, with the latest request
 * winning; the chat groups and contact groups are flat lists.
 */
#include "directory/MCContactTreeModel.h"
#include "directory/MCRowSync.h"
#include "shell/IsolatedText.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Dispatch.h>

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <optional>

using corvanel::Dispatch;

namespace {

const QString kRootContactGroups = QStringLiteral("sys_1");
const QString kRootGroups = QStringLiteral("sys_2");
const QString kRootDirectory = QStringLiteral("sys_3");
const QString kRootAdmins = QStringLiteral("sys_4");

QString rootTitle(const QString& key)
{
    if (key == kRootContactGroups) {
        return MCContactTreeModel::tr("联系人");
    }
    if (key == kRootGroups) {
        return MCContactTreeModel::tr("我的群组");
    }
    if (key == kRootDirectory) {
        return MCContactTreeModel::tr("企业通讯录");
    }
    if (key == kRootAdmins) {
        return MCContactTreeModel::tr("管理员");
    }
    return {};
}

} // namespace

// What a row shows, as plain values without pointers into the tree, so a worker can build lists of
// them and hand them to the main thread.
struct MCContactTreeModel::RowData {
    MCContactRowKind kind = MCContactRowKind::Placeholder;
    QString key; // root key, department id, group id or personal group id
    QString title;
    bool expandable = false;

    // Compares all four fields, while rowKey() covers only kind and key. A renamed department
    // therefore keeps its key but is unequal, which lets ChildRows::update rewrite it in place.
    bool operator==(const RowData&) const = default;
    // Unique among the rows of one parent (a list holds one placeholder at most).
    QString rowKey() const { return QString::number(int(kind)) + QLatin1Char(':') + key; }
};

// Each node is owned by its parent's vector through a unique_ptr, so its address stays the same
// when siblings are inserted or moved. The model indexes rely on this, as they carry the Node
// pointer.
struct MCContactTreeModel::Node {
    enum class Load { NotLoaded, Loading, Loaded };

    RowData data;
    Node* parent = nullptr;
    // Must equal the node's position in parent->children, because indexOf() builds indexes from
    // it; each change to the vector is followed by a renumbering.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    // Loaded is the default because only expandable roots are fetched. Departments come with their
    // sub-departments already attached, and groups and placeholders have no rows below them.
    Load load = Load::Loaded;
};

// The departments as read at one moment: the rows under "sys_3", and under each department.
struct MCContactTreeModel::DeptTree {
    // Empty unless exactly one department has no parent.
    QString rootId;
    QList<RowData> top;
    // Has an entry for each department placed in the tree except the root, with an empty list for
    // one without sub-departments.
    QHash<QString, QList<RowData>> children;
};

namespace {

using RowData = MCContactTreeModel::RowData;
using DeptTree = MCContactTreeModel::DeptTree;

RowData placeholder(const QString& text)
{
    RowData row;
    row.kind = MCContactRowKind::Placeholder;
    row.title = text;
    return row;
}

// One statement per department, as the directory's own tree is built; on a worker thread.
// A department is placed once, so rows repeated or parent links that loop do not repeat it.
DeptTree readDeptTree()
{
    // With a single parentless department, that one becomes rootId and its children form the top
    // rows, so the company itself is not shown as a row. With none or several, rootId stays empty
    // and the parentless ones are the top rows.
    DeptTree tree;
    const QList<C2DeptItemPtr> parentless = C2Biz::_queryDeptsByParentId(QString());
    tree.rootId = parentless.size() == 1 ? parentless.first()->itemId() : QString();
    QSet<QString> placed;
    if (!tree.rootId.isEmpty()) {
        // The root has no row of its own, so it is marked here; otherwise a department that lists
        // the root as its child would bring it back into the tree.
        placed.insert(tree.rootId);
    }
    // Turns query results into rows, skipping ids already placed and marking the new ones, so each
    // department has one parent in the tree and the walk below ends even on looping links.
    const auto place = [&placed](const QList<C2DeptItemPtr>& depts) {
        QList<RowData> rows;
        for (const C2DeptItemPtr& dept : depts) {
            if (placed.contains(dept->itemId())) {
                continue;
            }
            placed.insert(dept->itemId());
            RowData row;
            row.kind = MCContactRowKind::Dept;
            row.key = dept->itemId();
            row.title = dept->title1();
            rows.append(row);
        }
        return rows;
    };
    tree.top = place(tree.rootId.isEmpty() ? parentless : C2Biz::_queryDeptsByParentId(tree.rootId));
    QStringList pending;
    for (const RowData& row : std::as_const(tree.top)) {
        pending.append(row.key);
    }
    // Takes the last id first, so a department listed under two parents goes to the one read
    // first. With top rows A and B that both list C, B is read first and gets C; A then ends up
    // without rows.
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        const QList<RowData> rows = place(C2Biz::_queryDeptsByParentId(id));
        for (const RowData& row : rows) {
            pending.append(row.key);
        }
        // Stored even when there are no rows: applyDirectory() takes the keys as the list of known
        // departments, so a skipped leaf would look deleted to isDeptGone().
        tree.children.insert(id, rows);
    }
    // Runs after the walk, since only then is it known which departments got rows. One whose
    // children were all placed elsewhere does not become expandable.
    const auto markExpandable = [&tree](QList<RowData>& rows) {
        for (RowData& row : rows) {
            row.expandable = !tree.children.value(row.key).isEmpty();
        }
    };
    markExpandable(tree.top);
    for (QList<RowData>& rows : tree.children) {
        markExpandable(rows);
    }
    return tree;
}

// Builds the rows for the cached, downloaded and caller-given lists alike. An empty list gives one
// placeholder row, so an opened root is never blank.
QList<RowData> contactGroupRows(const QList<MCContactGroupRow>& groups)
{
    // The server's list is taken as it comes: a group listed twice shows once, and groups
    // without an id (all read as 0) each show.
    QList<RowData> rows;
    QSet<int> listed;
    for (const MCContactGroupRow& group : groups) {
        if (group.groupId != 0) {
            if (listed.contains(group.groupId)) {
                continue;
            }
            listed.insert(group.groupId);
        }
        RowData row;
        row.kind = MCContactRowKind::ContactGroup;
        row.key = QString::number(group.groupId);
        row.title = QStringLiteral("%1(%2)").arg(IsolatedText::isolated(group.name)).arg(group.memberCount);
        rows.append(row);
    }
    if (rows.isEmpty()) {
        rows.append(placeholder(MCContactTreeModel::tr("(没有联系人群组)")));
    }
    return rows;
}

// Copies id, name and member count out of the library's objects, so the model keeps plain values
// and does not hold on to the objects.
QList<MCContactGroupRow> contactGroupSnapshot(const QList<C2ContactGroupPtr>& groups)
{
    QList<MCContactGroupRow> out;
    for (const C2ContactGroupPtr& group : groups) {
        out.append({ group->groupId(), group->groupName(), int(group->members().size()) });
    }
    return out;
}

// No value means there is no cached list at all, which makes fetchMore() ask the server. An empty
// cached list is an answer, shown as the placeholder.
std::optional<QList<MCContactGroupRow>> cachedContactGroups()
{
    const std::optional<QList<C2ContactGroupPtr>> cached = C2ContactGroupBiz::loadGroupsFromCache();
    if (!cached) {
        return std::nullopt;
    }
    return contactGroupSnapshot(*cached);
}

QList<RowData> groupChatRows()
{
    QList<RowData> rows;
    for (const ChatGroupEntityPtr& group : MCGroupBiz::findAllGroupFromDB()) {
        RowData row;
        row.kind = MCContactRowKind::Group;
        row.key = QString::number(group->groupId());
        row.title = QStringLiteral("%1(%2)").arg(IsolatedText::isolated(group->name())).arg(group->memberCount());
        rows.append(row);
    }
    // The failure text appears only when the database gave no groups; after a failed download,
    // groups that are stored still show as usual.
    if (rows.isEmpty()) {
        rows.append(placeholder(MCGroupBiz::groupDownloadFailed() ? MCContactTreeModel::tr("(群组加载失败)")
                                                                  : MCContactTreeModel::tr("(没有群组)")));
    }
    return rows;
}

} // namespace

// Applies the same rule as readDeptTree(), but queries at the time of the call on the caller's
// thread, so it does not depend on the directory having been loaded.
QString MCContactTreeModel::rootDeptId()
{
    // A directory may have several departments without parent; only a single one is the
    // company's root (the library's own pick is merely the last of them).
    const QList<C2DeptItemPtr> top = C2Biz::_queryDeptsByParentId(QString());
    return top.size() == 1 ? top.first()->itemId() : QString();
}

MCContactTreeModel::MCContactTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    makeRoots();
}

MCContactTreeModel::~MCContactTreeModel() = default;

void MCContactTreeModel::makeRoots()
{
    m_root = std::make_unique<Node>();
    for (const QString& key : { kRootContactGroups, kRootGroups, kRootDirectory, kRootAdmins }) {
        auto node = std::make_unique<Node>();
        node->data.kind = MCContactRowKind::Module;
        node->data.key = key;
        node->data.title = rootTitle(key);
        // The administrators root has nothing to load. Being Loaded without children, it gets no
        // expander from hasChildren() and is never fetched.
        node->data.expandable = key != kRootAdmins;
        node->parent = m_root.get();
        node->row = int(m_root->children.size());
        node->load = node->data.expandable ? Node::Load::NotLoaded : Node::Load::Loaded;
        m_root->children.push_back(std::move(node));
    }
}

// An invalid index stands for the hidden m_root, so callers that need a real row must check
// isValid() themselves.
MCContactTreeModel::Node* MCContactTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

// The hidden root maps back to an invalid index, which is how Qt expects the parent of a top-level
// row to look.
QModelIndex MCContactTreeModel::indexOf(Node* node) const
{
    return node == m_root.get() || !node ? QModelIndex() : createIndex(node->row, 0, node);
}

QModelIndex MCContactTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node->children.size())) {
        return {};
    }
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex MCContactTreeModel::parent(const QModelIndex& child) const
{
    return child.isValid() ? indexOf(nodeOf(child)->parent) : QModelIndex();
}

int MCContactTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : int(nodeOf(parent)->children.size());
}

int MCContactTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// A root that is unread or loading answers from its expandable flag, so the view offers to open it
// before any rows exist.
bool MCContactTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    // Until its rows are read a root says whether it may have any; then its rows tell.
    return node->load == Node::Load::Loaded ? !node->children.empty() : node->data.expandable;
}

bool MCContactTreeModel::canFetchMore(const QModelIndex& parent) const
{
    return parent.isValid() && nodeOf(parent)->load == Node::Load::NotLoaded;
}

void MCContactTreeModel::fetchMore(const QModelIndex& parent)
{
    Node* node = nodeOf(parent);
    if (!parent.isValid() || node->load != Node::Load::NotLoaded) {
        return;
    }
    // Set before the work is queued, so further fetches of the same root return at the check above
    // instead of starting a second read.
    node->load = Node::Load::Loading;
    // The worker uses this copy; the node itself is only dereferenced in the blocks sent back to
    // the main thread.
    const RowData data = node->data;
    if (data.key == kRootDirectory) {
        startDirectoryLoad();
        return;
    }
    QPointer<QObject> guard(this);
    // Only roots load this way, and roots live as long as the model.
    Dispatch::global([guard, node, data] {
        QList<MCContactGroupRow> groups;
        QList<RowData> rows;
        if (data.key == kRootGroups) {
            rows = groupChatRows();
        } else if (data.key == kRootContactGroups) {
            const std::optional<QList<MCContactGroupRow>> cached = cachedContactGroups();
            if (!cached) {
                // Never downloaded on this computer: ask the server.
                Dispatch::main(guard, [guard, node] {
                    static_cast<MCContactTreeModel*>(guard.data())->downloadContactGroups(node);
                });
                return;
            }
            groups = *cached;
            rows = contactGroupRows(groups);
        }
        Dispatch::main(guard, [guard, node, rows = std::move(rows), groups = std::move(groups)] {
            auto* model = static_cast<MCContactTreeModel*>(guard.data());
            // For the chat groups root the groups list is empty, and storing it would wipe the
            // contact groups.
            if (node->data.key == kRootContactGroups) {
                model->m_contactGroups = groups;
            }
            model->applyChildren(node, rows);
        });
    });
}

// Does nothing until the directory has been asked for once. Afterwards it reads again even during
// a load, and the rows already shown stay until the new tree is merged.
void MCContactTreeModel::reloadDirectory()
{
    if (nodeOf(rootIndex(kRootDirectory))->load != Node::Load::NotLoaded) {
        startDirectoryLoad();
    }
}

void MCContactTreeModel::startDirectoryLoad()
{
    // Numbers the request so that an overtaken answer is dropped. If a reload raises the number
    // from 1 to 2 while the first read runs, answer 1 no longer matches, whichever of the two
    // arrives first.
    const int generation = ++m_directoryGeneration;
    QPointer<QObject> guard(this);
    Dispatch::global([guard, generation] {
        DeptTree tree = readDeptTree();
        Dispatch::main(guard, [guard, generation, tree = std::move(tree)] {
            auto* model = static_cast<MCContactTreeModel*>(guard.data());
            if (generation == model->m_directoryGeneration) {
                model->applyDirectory(tree);
                emit model->directoryApplied(generation);
            }
        });
    });
}

void MCContactTreeModel::applyDirectory(const DeptTree& tree)
{
    Node* node = nodeOf(rootIndex(kRootDirectory));
    // The load state, root id and department ids are all updated before the first signal, so a
    // slot that calls isDeptGone() already gets answers from the new tree.
    node->load = Node::Load::Loaded;
    m_directoryRead = true;
    m_rootDeptId = tree.rootId;
    m_deptIds.clear();
    for (auto it = tree.children.cbegin(); it != tree.children.cend(); ++it) {
        m_deptIds.insert(it.key());
    }
    emit aboutToApplyChange();
    syncChildren(node, tree.top, &tree);
    emit changeApplied();
    emit childrenLoaded(indexOf(node));
}

// Nothing counts as gone before the first directory read. The root is tested separately because it
// is not among the keys of DeptTree::children that fill m_deptIds.
bool MCContactTreeModel::isDeptGone(const QString& deptId) const
{
    return m_directoryRead && deptId != m_rootDeptId && !m_deptIds.contains(deptId);
}

// For the flat lists: without a department tree only this node's direct rows are merged.
void MCContactTreeModel::applyChildren(Node* node, const QList<RowData>& rows)
{
    node->load = Node::Load::Loaded;
    emit aboutToApplyChange();
    syncChildren(node, rows, nullptr);
    emit changeApplied();
    emit childrenLoaded(indexOf(node));
}

// One node's children as syncKeyedRows changes them. With a department tree, a department
// that comes in brings its sub-departments along.
struct MCContactTreeModel::ChildRows {
    MCContactTreeModel* model;
    Node* node;
    QModelIndex parent;
    // A reference, so the list must outlive this object; syncChildren() uses it only within its
    // own call.
    const QList<RowData>& wanted;
    const DeptTree* tree;

    int size() const { return int(node->children.size()); }
    QString keyAt(int row) const { return node->children[size_t(row)]->data.rowKey(); }
    void renumber(int from)
    {
        for (size_t i = size_t(from); i < node->children.size(); ++i) {
            node->children[i]->row = int(i);
        }
    }
    // Both ends are included, as Qt's row signals count them, while erase() takes an end past the
    // last: rows 1 to 2 erase the range from 1 up to 3.
    void remove(int first, int last)
    {
        model->beginRemoveRows(parent, first, last);
        node->children.erase(node->children.begin() + first, node->children.begin() + last + 1);
        renumber(first);
        model->endRemoveRows();
    }
    // Handles upward moves only, so to must be less than from. Moving row 3 to 1 in a, b, c, d
    // rotates the range b, c, d into d, b, c and gives a, d, b, c.
    void move(int from, int to)
    {
        // Qt counts the destination before the move: moving up, it is the target row itself.
        model->beginMoveRows(parent, from, from, parent, to);
        std::rotate(node->children.begin() + to, node->children.begin() + from, node->children.begin() + from + 1);
        renumber(to);
        model->endMoveRows();
    }
    // Builds the node with its whole subtree before it joins the model, so one insertion announces
    // a department and everything below it. The recursion ends because readDeptTree() places each
    // department once. The new node's own row is set later by renumber().
    std::unique_ptr<Node> make(Node* under, const RowData& data) const
    {
        auto child = std::make_unique<Node>();
        child->data = data;
        child->parent = under;
        if (tree && data.kind == MCContactRowKind::Dept) {
            for (const RowData& sub : tree->children.value(data.key)) {
                child->children.push_back(make(child.get(), sub));
                child->children.back()->row = int(child->children.size()) - 1;
            }
        }
        return child;
    }
    // first and last index the wanted list, at is the place among the current children. Wanted
    // rows 4 to 6 inserted at 2 become rows 2 to 4.
    void insert(int at, int first, int last)
    {
        model->beginInsertRows(parent, at, at + last - first);
        std::vector<std::unique_ptr<Node>> made;
        for (int i = first; i <= last; ++i) {
            made.push_back(make(node, wanted.at(i)));
        }
        node->children.insert(node->children.begin() + at, std::make_move_iterator(made.begin()),
            std::make_move_iterator(made.end()));
        renumber(at);
        model->endInsertRows();
    }
    void update(int row, int want)
    {
        Node* child = node->children[size_t(row)].get();
        const RowData& data = wanted.at(want);
        // Only a real difference is announced, so unchanged rows cause no repaint.
        if (child->data != data) {
            child->data = data;
            const QModelIndex at = model->index(row, 0, parent);
            emit model->dataChanged(at, at);
        }
    }
};

// Brings a node's children in line with the given rows, then descends through the departments if
// there is a tree.
void MCContactTreeModel::syncChildren(Node* node, const QList<RowData>& rows, const DeptTree* tree)
{
    // Most departments are as they were: those are only compared, on the GUI thread.
    const bool same = std::equal(node->children.cbegin(), node->children.cend(), rows.cbegin(), rows.cend(),
        [](const std::unique_ptr<Node>& child, const RowData& row) { return child->data == row; });
    if (!same) {
        QList<QString> keys;
        keys.reserve(rows.size());
        for (const RowData& row : rows) {
            keys.append(row.rowKey());
        }
        ChildRows target { this, node, indexOf(node), rows, tree };
        syncKeyedRows(target, keys);
    }
    // Goes on even when this level was unchanged, since a deeper one may differ. This level is
    // settled first because the indexes below it are built from its row numbers. Departments just
    // inserted already have their subtree and compare equal.
    if (tree) {
        for (const std::unique_ptr<Node>& child : node->children) {
            if (child->data.kind == MCContactRowKind::Dept) {
                syncChildren(child.get(), tree->children.value(child->data.key), tree);
            }
        }
    }
}

void MCContactTreeModel::reloadRoot(const QString& key)
{
    const QModelIndex at = rootIndex(key);
    Node* node = nodeOf(at);
    if (!at.isValid() || node->load != Node::Load::Loaded || !node->data.expandable) {
        // Not read yet (or being read): the coming read sees the new state.
        return;
    }
    // fetchMore() accepts only NotLoaded. The old children are kept meanwhile and merged with the
    // new list when it arrives.
    node->load = Node::Load::NotLoaded;
    fetchMore(at);
}

QList<MCContactGroupRow> MCContactTreeModel::contactGroups() const
{
    return m_contactGroups;
}

// Applies the list whatever the root's load state and leaves it Loaded, so a download still
// running finds the state changed and drops its answer.
void MCContactTreeModel::setContactGroups(const QList<MCContactGroupRow>& groups)
{
    m_contactGroups = groups;
    // Not read yet: the next expansion reads the cache, which the caller has brought up to date
    // or which the given list will replace.
    applyChildren(nodeOf(rootIndex(kRootContactGroups)), contactGroupRows(groups));
}

void MCContactTreeModel::downloadContactGroups(Node* node)
{
    QPointer<QObject> guard(this);
    C2ContactGroupBiz::downloadAllGroup(
        [guard, node](bool success, const QString&, const QList<C2ContactGroupPtr>& downloaded) {
            auto* model = static_cast<MCContactTreeModel*>(guard.data());
            // The model is tested first because it owns the node, which must not be read after the
            // model is gone. A state other than Loading means another list has been applied since,
            // and this answer must not replace it.
            if (!model || node->load != Node::Load::Loading) {
                return;
            }
            // A failed download leaves the placeholder row.
            model->m_contactGroups = success ? contactGroupSnapshot(downloaded) : QList<MCContactGroupRow>();
            model->applyChildren(node, contactGroupRows(model->m_contactGroups));
        });
}

bool MCContactTreeModel::isLoaded(const QModelIndex& index) const
{
    return nodeOf(index)->load == Node::Load::Loaded;
}

QModelIndex MCContactTreeModel::rootIndex(const QString& key) const
{
    for (const auto& node : m_root->children) {
        if (node->data.key == key) {
            return indexOf(node.get());
        }
    }
    return {};
}

QVariant MCContactTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const RowData& row = nodeOf(index)->data;
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case MCContactRole::Kind:
        return int(row.kind);
    case MCContactRole::Id:
        return row.key;
    case MCContactRole::Expandable:
        return row.expandable;
    default:
        return {};
    }
}

Qt::ItemFlags MCContactTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    const MCContactRowKind kind = nodeOf(index)->data.kind;
    // Roots and departments only toggle; groups and placeholders stay selected.
    if (kind == MCContactRowKind::Module || kind == MCContactRowKind::Dept) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
