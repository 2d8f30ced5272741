#include "directory/MCContactTreeModel.h"
#include "shell/IsolatedText.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Dispatch.h>

#include <QPointer>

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

struct MCContactTreeModel::RowData {
    MCContactRowKind kind = MCContactRowKind::Placeholder;
    QString key; // root key, department id, group id or personal group id
    QString title;
    bool expandable = false;
};

struct MCContactTreeModel::Node {
    enum class Load { NotLoaded, Loading, Loaded };

    RowData data;
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    Load load = Load::Loaded;
};

namespace {

using RowData = MCContactTreeModel::RowData;

RowData placeholder(const QString& text)
{
    RowData row;
    row.kind = MCContactRowKind::Placeholder;
    row.title = text;
    return row;
}

QList<RowData> deptRows(const QString& parentId)
{
    QList<RowData> rows;
    for (const C2DeptItemPtr& dept : C2Biz::_queryDeptsByParentId(parentId)) {
        RowData row;
        row.kind = MCContactRowKind::Dept;
        row.key = dept->itemId();
        row.title = dept->title1();
        row.expandable = !C2Biz::_queryDeptsByParentId(row.key).isEmpty();
        rows.append(row);
    }
    return rows;
}

QList<RowData> contactGroupRows(const QList<MCContactGroupRow>& groups)
{
    QList<RowData> rows;
    for (const MCContactGroupRow& group : groups) {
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

QList<MCContactGroupRow> contactGroupSnapshot(const QList<C2ContactGroupPtr>& groups)
{
    QList<MCContactGroupRow> out;
    for (const C2ContactGroupPtr& group : groups) {
        out.append({ group->groupId(), group->groupName(), int(group->members().size()) });
    }
    return out;
}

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
    if (rows.isEmpty()) {
        rows.append(placeholder(MCGroupBiz::groupDownloadFailed() ? MCContactTreeModel::tr("(群组加载失败)")
                                                                  : MCContactTreeModel::tr("(没有群组)")));
    }
    return rows;
}

} // namespace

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
        node->data.expandable = key != kRootAdmins;
        node->parent = m_root.get();
        node->row = int(m_root->children.size());
        node->load = node->data.expandable ? Node::Load::NotLoaded : Node::Load::Loaded;
        m_root->children.push_back(std::move(node));
    }
}

void MCContactTreeModel::rebuild()
{
    beginResetModel();
    ++m_generation;
    m_contactGroups.clear();
    makeRoots();
    endResetModel();
}

MCContactTreeModel::Node* MCContactTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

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

bool MCContactTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    return node == m_root.get() ? !node->children.empty() : node->data.expandable;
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
    node->load = Node::Load::Loading;
    const RowData data = node->data;
    const int generation = m_generation;
    QPointer<QObject> guard(this);
    // A node lives until the next rebuild; the generation tells a load of an older tree.
    Dispatch::global([guard, node, data, generation] {
        QList<MCContactGroupRow> groups;
        QList<RowData> rows;
        if (data.kind == MCContactRowKind::Dept) {
            rows = deptRows(data.key);
        } else if (data.key == kRootDirectory) {
            rows = deptRows(rootDeptId());
        } else if (data.key == kRootGroups) {
            rows = groupChatRows();
        } else if (data.key == kRootContactGroups) {
            const std::optional<QList<MCContactGroupRow>> cached = cachedContactGroups();
            if (!cached) {
                // Never downloaded on this computer: ask the server.
                Dispatch::main(guard, [guard, node, generation] {
                    static_cast<MCContactTreeModel*>(guard.data())->downloadContactGroups(node, generation);
                });
                return;
            }
            groups = *cached;
            rows = contactGroupRows(groups);
        }
        Dispatch::main(guard, [guard, node, generation, rows = std::move(rows), groups = std::move(groups)] {
            auto* model = static_cast<MCContactTreeModel*>(guard.data());
            if (generation != model->m_generation) {
                return;
            }
            if (node->data.key == kRootContactGroups && node->data.kind == MCContactRowKind::Module) {
                model->m_contactGroups = groups;
            }
            model->applyChildren(node, generation, rows);
        });
    });
}

void MCContactTreeModel::applyChildren(Node* node, int, const QList<RowData>& rows)
{
    node->load = Node::Load::Loaded;
    replaceChildren(node, rows);
    const QModelIndex parentIndex = indexOf(node);
    if (rows.isEmpty() && node->data.kind == MCContactRowKind::Dept) {
        node->data.expandable = false;
        emit dataChanged(parentIndex, parentIndex, { MCContactRole::Expandable });
    }
    emit childrenLoaded(parentIndex);
}

void MCContactTreeModel::replaceChildren(Node* node, const QList<RowData>& rows)
{
    const QModelIndex parentIndex = indexOf(node);
    if (!node->children.empty()) {
        beginRemoveRows(parentIndex, 0, int(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    if (rows.isEmpty()) {
        return;
    }
    beginInsertRows(parentIndex, 0, int(rows.size()) - 1);
    for (const RowData& row : rows) {
        auto child = std::make_unique<Node>();
        child->data = row;
        child->parent = node;
        child->row = int(node->children.size());
        child->load = row.expandable ? Node::Load::NotLoaded : Node::Load::Loaded;
        node->children.push_back(std::move(child));
    }
    endInsertRows();
}

void MCContactTreeModel::reloadRoot(const QString& key)
{
    const QModelIndex at = rootIndex(key);
    Node* node = nodeOf(at);
    if (!at.isValid() || node->load != Node::Load::Loaded || !node->data.expandable) {
        // Not read yet (or being read): the coming read sees the new state.
        return;
    }
    node->load = Node::Load::NotLoaded;
    fetchMore(at);
}

QList<MCContactGroupRow> MCContactTreeModel::contactGroups() const
{
    return m_contactGroups;
}

void MCContactTreeModel::setContactGroups(const QList<MCContactGroupRow>& groups)
{
    m_contactGroups = groups;
    Node* node = nodeOf(rootIndex(kRootContactGroups));
    // Not read yet: the next expansion reads the cache, which the caller has brought up to date
    // or which the given list will replace.
    node->load = Node::Load::Loaded;
    replaceChildren(node, contactGroupRows(groups));
}

void MCContactTreeModel::downloadContactGroups(Node* node, int generation)
{
    QPointer<QObject> guard(this);
    C2ContactGroupBiz::downloadAllGroup(
        [guard, node, generation](bool success, const QString&, const QList<C2ContactGroupPtr>& downloaded) {
            auto* model = static_cast<MCContactTreeModel*>(guard.data());
            if (!model || generation != model->m_generation || node->load != Node::Load::Loading) {
                return;
            }
            // A failed download leaves the placeholder row.
            model->m_contactGroups = success ? contactGroupSnapshot(downloaded) : QList<MCContactGroupRow>();
            model->applyChildren(node, generation, contactGroupRows(model->m_contactGroups));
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
