/*
 * Supplies four item models around one shared selection: a tree of modules that loads each layer
 * when it is opened, a two-level tree of contact groups, a search list and the list of picked
 * entries. The first three gather rows as plain values in Dispatch::global, then bring them back
 * through Dispatch::main, where the model changes and announces the result. Check marks are asked
 * of the selection when a view reads them, so its changed signal only has to trigger a repaint.
 * The picked list instead keeps a copy of the entries and brings it in line on that signal.
 */
#include "directory/MCSelectModels.h"

#include "directory/MCAvatarCache.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QHash>
#include <QPointer>

using corvanel::Dispatch;
using corvanel::Notification;
using corvanel::NotificationCenter;

namespace {

const QString kModuleGroups = QStringLiteral("sys_2");
const QString kModuleDirectory = QStringLiteral("sys_3");
const QString kModuleRecent = QStringLiteral("sys_5");

// The conversation types recentRows() turns into rows; a conversation of another type is left out.
constexpr qint64 kChatTypePrivate = 10;
constexpr qint64 kChatTypeGroup = 61;

QString moduleTitle(const QString& key)
{
    if (key == kModuleGroups) {
        return MCSelectTreeModel::tr("我的群组");
    }
    if (key == kModuleDirectory) {
        return MCSelectTreeModel::tr("企业通讯录");
    }
    if (key == kModuleRecent) {
        return MCSelectTreeModel::tr("最近会话");
    }
    return {};
}

} // namespace

// ---- the module tree ------------------------------------------------------------------------

struct MCSelectTreeModel::RowData {
    MCContactRowKind kind = MCContactRowKind::Placeholder;
    QString key; // module key or department id
    QString title;
    MCSelectEntry entry; // persons and groups
};

// One row of the tree, whose address serves as the internal pointer of its QModelIndex. The parent
// owns it through a unique_ptr, so the address stays the same when the children vector grows;
// holding nodes by value would break indexes already handed out.
struct MCSelectTreeModel::Node {
    enum class Load { NotLoaded, Loading, Loaded };

    RowData data;
    Node* parent = nullptr;
    // Must equal the node's position in parent->children, because indexOf() builds indexes from it
    // without searching.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    // Loaded is the default so that leaves and the root are not fetched. Rows that can have
    // children are set to NotLoaded when created, then go through Loading to Loaded and do not go
    // back.
    Load load = Load::Loaded;
};

namespace {

using RowData = MCSelectTreeModel::RowData;

RowData personRow(const MCSelectEntry& entry)
{
    RowData row;
    row.kind = MCContactRowKind::Person;
    row.title = entry.title;
    row.entry = entry;
    return row;
}

RowData groupRow(const ChatGroupEntityPtr& group)
{
    RowData row;
    row.kind = MCContactRowKind::Group;
    row.entry = MCSelectEntry::chatGroup(group);
    row.title = row.entry.title;
    return row;
}

// Builds one layer under a department; an empty id asks for the top layer. A department keeps its
// id as `key`, which childrenOf() needs later to read the layer below it. An item that is not a
// department is taken as a person.
QList<RowData> directoryLayer(const QString& deptId)
{
    QList<RowData> rows;
    for (const C2AbstractItemPtr& item : C2Biz::buildConactLayerWithDeptId(deptId)) {
        if (std::dynamic_pointer_cast<C2DeptItem>(item)) {
            RowData row;
            row.kind = MCContactRowKind::Dept;
            row.key = item->itemId();
            row.title = item->title1();
            rows.append(row);
        } else {
            rows.append(personRow(MCSelectEntry::person(*item)));
        }
    }
    return rows;
}

// The top of the company directory: the departments without parent, or, when the directory
// has one company-wide department at the top, what lies under it.
QList<RowData> directoryTop()
{
    QList<RowData> top = directoryLayer(QString());
    // Skips one level at most: if the top is only A, and A holds only B, the result is B and not
    // what lies under B. A single person at the top is kept as it is.
    if (top.size() == 1 && top.first().kind == MCContactRowKind::Dept) {
        return directoryLayer(top.first().key);
    }
    return top;
}

QList<RowData> groupRows()
{
    QList<RowData> rows;
    for (const ChatGroupEntityPtr& group : MCGroupBiz::findAllGroupFromDB()) {
        rows.append(groupRow(group));
    }
    // The result is never empty: a placeholder tells a failed download from a list that really has
    // no groups. As a Placeholder it has no entry to pick and cannot be opened.
    if (rows.isEmpty()) {
        RowData none;
        none.kind = MCContactRowKind::Placeholder;
        none.title = MCGroupBiz::groupDownloadFailed() ? MCSelectTreeModel::tr("(群组加载失败)")
                                                       : MCSelectTreeModel::tr("(没有群组)");
        rows.append(none);
    }
    return rows;
}

// Keeps the order of findAllConversation() and drops conversations whose person or group cannot be
// found, as well as dismissed groups. Unlike groupRows() it may return an empty list.
QList<RowData> recentRows()
{
    // Groups are read once and indexed by id, so each group conversation costs a hash lookup
    // rather than another read of all groups.
    QHash<qint32, ChatGroupEntityPtr> groups;
    for (const ChatGroupEntityPtr& group : MCGroupBiz::findAllGroupFromDB()) {
        groups.insert(group->groupId(), group);
    }
    QList<RowData> rows;
    for (const MCConversationPtr& conversation : MCChatBiz::findAllConversation()) {
        if (conversation->type() == kChatTypePrivate) {
            if (const EmployEntityPtr employ = C2Biz::findEmployById(conversation->toId())) {
                rows.append(personRow(MCSelectEntry::person(*employ)));
            }
        } else if (conversation->type() == kChatTypeGroup) {
            // toInt() returns 0 for text that is not a number, so the flag keeps an id such as
            // "12a" from being looked up as group 0.
            bool numeric = false;
            const qint32 groupId = conversation->toId().toInt(&numeric);
            const ChatGroupEntityPtr group = numeric ? groups.value(groupId) : nullptr;
            if (group && !group->isDismissed()) {
                rows.append(groupRow(group));
            }
        }
    }
    return rows;
}

// Works from a copy of the row and touches neither nodes nor model, which lets fetchMore() call it
// from Dispatch::global. The department test comes first because there `key` is a department id;
// compared with the module keys first, an id of the same text would open the wrong list.
QList<RowData> childrenOf(const RowData& parent)
{
    if (parent.kind == MCContactRowKind::Dept) {
        return directoryLayer(parent.key);
    }
    if (parent.key == kModuleDirectory) {
        return directoryTop();
    }
    if (parent.key == kModuleGroups) {
        return groupRows();
    }
    if (parent.key == kModuleRecent) {
        return recentRows();
    }
    return {};
}

// Decides by kind and key alone, before anything is fetched, so a department counts even if it
// later proves empty. A module with an unknown key is a leaf. childrenOf() must have a branch for
// whatever is accepted here.
bool canHaveChildren(const RowData& data)
{
    return data.kind == MCContactRowKind::Dept
        || (data.kind == MCContactRowKind::Module
            && (data.key == kModuleGroups || data.key == kModuleDirectory || data.key == kModuleRecent));
}

// The roles that the four models answer alike for a person or group. Kind is not among them, since
// it depends on the model: callers must answer it first, or the view gets an empty value. The
// caller also works out `checked`.
QVariant entryData(const MCSelectEntry& entry, bool checked, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return entry.title;
    case MCContactRole::Subtitle:
        return entry.subtitle;
    case MCContactRole::PhotoURL:
        return entry.photoURL;
    case MCContactRole::Avatar:
        return QVariant::fromValue(MCAvatarCache::instance().image(entry.photoURL));
    case MCContactRole::Checked:
        return checked;
    case MCContactRole::Entry:
        return QVariant::fromValue(entry);
    case MCContactRole::Id:
        return entry.id;
    default:
        return {};
    }
}

} // namespace

MCSelectTreeModel::MCSelectTreeModel(MCSelectSelection* selection, const QStringList& modules, QObject* parent)
    : QAbstractItemModel(parent)
    , m_selection(selection)
    , m_root(std::make_unique<Node>())
{
    // Module rows are the only ones made up front, in the order given. No insert signals are
    // needed, as no view can be attached during construction. A key that moduleTitle() does not
    // know gives a row with an empty title that does not open.
    for (const QString& key : modules) {
        auto node = std::make_unique<Node>();
        node->data.kind = MCContactRowKind::Module;
        node->data.key = key;
        node->data.title = moduleTitle(key);
        node->parent = m_root.get();
        node->row = int(m_root->children.size());
        node->load = canHaveChildren(node->data) ? Node::Load::NotLoaded : Node::Load::Loaded;
        m_root->children.push_back(std::move(node));
    }
    connect(m_selection, &MCSelectSelection::changed, this, &MCSelectTreeModel::refreshChecks);
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, &MCSelectTreeModel::refreshAvatar);
}

MCSelectTreeModel::~MCSelectTreeModel() = default;

// An invalid index stands for the hidden root, as Qt's model convention has it, so callers get a
// node in either case and must check validity themselves where the root is not meant.
MCSelectTreeModel::Node* MCSelectTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

// The reverse of nodeOf(): the root becomes an invalid index, which is how parent() reports that a
// module row is at the top level. The root's own null parent is covered too.
QModelIndex MCSelectTreeModel::indexOf(Node* node) const
{
    return node == m_root.get() || !node ? QModelIndex() : createIndex(node->row, 0, node);
}

QModelIndex MCSelectTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node->children.size())) {
        return {};
    }
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex MCSelectTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) {
        return {};
    }
    return indexOf(nodeOf(child)->parent);
}

int MCSelectTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0) {
        return 0;
    }
    return int(nodeOf(parent)->children.size());
}

int MCSelectTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Answers from the load state and not from the row count alone. An unfetched department has a
// rowCount() of 0 but says true here, and that lets a view offer to open it and then call
// fetchMore(). Once loaded without children it says false.
bool MCSelectTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (node == m_root.get()) {
        return !node->children.empty();
    }
    if (!canHaveChildren(node->data)) {
        return false;
    }
    // Module rows always open; a department until it turns out to be empty.
    return node->data.kind == MCContactRowKind::Module || node->load != Node::Load::Loaded
        || !node->children.empty();
}

// Says no while a node is Loading as well, so a view that asks again before the answer arrives
// does not start a second fetch.
bool MCSelectTreeModel::canFetchMore(const QModelIndex& parent) const
{
    return parent.isValid() && nodeOf(parent)->load == Node::Load::NotLoaded;
}

void MCSelectTreeModel::fetchMore(const QModelIndex& parent)
{
    Node* node = nodeOf(parent);
    if (!parent.isValid() || node->load != Node::Load::NotLoaded) {
        return;
    }
    // Set before the work is dispatched; otherwise a repeated call would pass the check above and
    // the children would be inserted twice.
    node->load = Node::Load::Loading;
    // The lookup gets its own copy, so it does not read the node while the model is in use. The
    // node pointer is only carried along and is first used again in applyChildren().
    const RowData data = node->data;
    QPointer<QObject> guard(this);
    // Nodes are never removed while the model lives, so the pointer stays good for the guard.
    Dispatch::global([guard, node, data] {
        QList<RowData> rows = childrenOf(data);
        Dispatch::main(guard, [guard, node, rows = std::move(rows)] {
            static_cast<MCSelectTreeModel*>(guard.data())->applyChildren(node, rows);
        });
    });
}

void MCSelectTreeModel::applyChildren(Node* node, const QList<RowData>& rows)
{
    // Comes before the signals below, so that slots reacting to them already see isLoaded() as
    // true.
    node->load = Node::Load::Loaded;
    const QModelIndex parentIndex = indexOf(node);
    // An empty result must skip the insert: its range would run from 0 to -1, which
    // beginInsertRows() does not accept.
    if (!rows.isEmpty()) {
        beginInsertRows(parentIndex, 0, int(rows.size()) - 1);
        node->children.reserve(size_t(rows.size()));
        for (const RowData& row : rows) {
            auto child = std::make_unique<Node>();
            child->data = row;
            child->parent = node;
            // Taken before the child is pushed, so the size is the child's own position: 0 for the
            // first, 1 for the second.
            child->row = int(node->children.size());
            child->load = canHaveChildren(row) ? Node::Load::NotLoaded : Node::Load::Loaded;
            node->children.push_back(std::move(child));
        }
        endInsertRows();
    } else if (node->data.kind == MCContactRowKind::Dept) {
        // An empty department loses its disclosure triangle.
        emit dataChanged(parentIndex, parentIndex, { MCContactRole::Expandable });
    }
    // Sent for an empty result too, so whoever waits for the layer hears that the fetch has ended.
    emit childrenLoaded(parentIndex);
}

// True from the start for leaves and for an invalid index, which stands for the root. False covers
// both a fetch not yet asked for and one under way.
bool MCSelectTreeModel::isLoaded(const QModelIndex& index) const
{
    return nodeOf(index)->load == Node::Load::Loaded;
}

// Looks at the top level only and gives an invalid index when the key was not among the modules
// passed to the constructor.
QModelIndex MCSelectTreeModel::moduleIndex(const QString& key) const
{
    for (const auto& node : m_root->children) {
        if (node->data.key == key) {
            return indexOf(node.get());
        }
    }
    return {};
}

QVariant MCSelectTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const Node* node = nodeOf(index);
    const RowData& row = node->data;
    if (role == MCContactRole::Kind) {
        return int(row.kind);
    }
    if (role == MCContactRole::Expandable) {
        return canHaveChildren(row);
    }
    // Persons and groups have no `key`, so their Id is left to entryData() below, which returns
    // the id of the entry.
    if (role == MCContactRole::Id && row.kind != MCContactRowKind::Person && row.kind != MCContactRowKind::Group) {
        return row.key;
    }
    if (row.kind == MCContactRowKind::Person || row.kind == MCContactRowKind::Group) {
        return entryData(row.entry, m_selection->contains(row.entry), role);
    }
    if (role == Qt::DisplayRole) {
        return row.title;
    }
    return {};
}

Qt::ItemFlags MCSelectTreeModel::flags(const QModelIndex& index) const
{
    // Rows only react to clicks; none stays selected.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void MCSelectTreeModel::refreshChecks()
{
    // Check marks of loaded person and group rows, one range per parent.
    std::vector<Node*> stack { m_root.get() };
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node->children.empty()) {
            continue;
        }
        // dataChanged() covers rows of a single parent, hence one signal per opened node: five
        // children give rows 0 to 4. Modules and departments inside the range are announced as
        // well, which does no harm as data() has no Checked value for them.
        emit dataChanged(index(0, 0, indexOf(node)), index(int(node->children.size()) - 1, 0, indexOf(node)),
            { MCContactRole::Checked });
        for (const auto& child : node->children) {
            if (!child->children.empty()) {
                stack.push_back(child.get());
            }
        }
    }
}

// Walks the loaded nodes with its own stack and announces each match, since the same person may
// appear under several departments and in the recent list. Rows with children are modules or
// departments without a picture, so they are only descended into.
void MCSelectTreeModel::refreshAvatar(const QUrl& url)
{
    std::vector<Node*> stack { m_root.get() };
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        for (const auto& child : node->children) {
            if (!child->children.empty()) {
                // The test for an empty URL keeps rows without a picture from matching each other.
                stack.push_back(child.get());
            } else if (child->data.entry.photoURL == url && !url.isEmpty()) {
                const QModelIndex at = indexOf(child.get());
                emit dataChanged(at, at, { MCContactRole::Avatar });
            }
        }
    }
}

// ---- the personal contact groups tab ----------------------------------------------------------

namespace {

// Copies the groups into plain values, resolving each member's employee once, so that data() can
// answer without going back to the contact objects. Both callers in load() run it inside
// Dispatch::global.
QList<MCSelectContactGroupModel::Group> snapshotGroups(const QList<C2ContactGroupPtr>& groups)
{
    QList<MCSelectContactGroupModel::Group> out;
    for (const C2ContactGroupPtr& group : groups) {
        MCSelectContactGroupModel::Group g;
        g.groupId = group->groupId();
        g.name = group->groupName();
        for (const C2ContactGroupMemberPtr& member : group->members()) {
            MCSelectContactGroupModel::Member m;
            // Only a member with an employee becomes a Person with a full entry. The others get
            // just a name and number to show, and data() does not offer an entry for them to be
            // picked.
            if (const EmployEntityPtr employ = member->employ()) {
                m.kind = MCContactRowKind::Person;
                m.entry = MCSelectEntry::person(*employ);
                // A contact-group row reads as the book has it: its name and mobile number.
                m.entry.title = member->name().isEmpty() ? m.entry.title : member->name();
                m.entry.subtitle = member->mobile();
            } else {
                m.entry.title = member->name();
                m.entry.subtitle = member->mobile();
            }
            g.members.append(m);
        }
        out.append(g);
    }
    return out;
}

// Group rows carry no parent; member rows carry their group's row + 1.
constexpr quintptr kGroupLevel = 0;

} // namespace

MCSelectContactGroupModel::MCSelectContactGroupModel(MCSelectSelection* selection, QObject* parent)
    : QAbstractItemModel(parent)
    , m_selection(selection)
{
    connect(m_selection, &MCSelectSelection::changed, this, [this] {
        for (int g = 0; g < m_groups.size(); ++g) {
            // An empty group has to be skipped, as its range would end at row -1.
            if (!m_groups.at(g).members.isEmpty()) {
                const QModelIndex parentIndex = index(g, 0);
                emit dataChanged(index(0, 0, parentIndex), index(int(m_groups.at(g).members.size()) - 1, 0, parentIndex),
                    { MCContactRole::Checked });
            }
        }
    });
}

MCSelectContactGroupModel::~MCSelectContactGroupModel() = default;

// Tries the cache first and downloads only if the cache gives no value at all; a cached but empty
// list counts as an answer. The cached, downloaded and failed paths each end in loaded().
void MCSelectContactGroupModel::load()
{
    QPointer<QObject> guard(this);
    Dispatch::global([guard] {
        const std::optional<QList<C2ContactGroupPtr>> cached = C2ContactGroupBiz::loadGroupsFromCache();
        if (cached) {
            QList<Group> groups = snapshotGroups(*cached);
            Dispatch::main(guard, [guard, groups = std::move(groups)] {
                static_cast<MCSelectContactGroupModel*>(guard.data())->applyGroups(groups);
            });
            return;
        }
        Dispatch::main(guard, [guard] {
            C2ContactGroupBiz::downloadAllGroup(
                [guard](bool success, const QString&, const QList<C2ContactGroupPtr>& downloaded) {
                    // The callback may come after the model is gone, so it tests the guard before
                    // using it.
                    if (!guard) {
                        return;
                    }
                    if (!success) {
                        // The tab stays empty.
                        emit static_cast<MCSelectContactGroupModel*>(guard.data())->loaded();
                        return;
                    }
                    // The downloaded groups go back to Dispatch::global because the snapshot looks
                    // up an employee for every member.
                    Dispatch::global([guard, downloaded] {
                        QList<Group> groups = snapshotGroups(downloaded);
                        Dispatch::main(guard, [guard, groups = std::move(groups)] {
                            static_cast<MCSelectContactGroupModel*>(guard.data())->applyGroups(groups);
                        });
                    });
                });
        });
    });
}

// Replaces the whole list instead of merging. Member indexes carry their group's row number, so
// shifting single groups would leave those numbers pointing at the wrong group. Removing the old
// rows first also keeps a second load() from doubling them, and either step is skipped when its
// range would be empty.
void MCSelectContactGroupModel::applyGroups(const QList<Group>& groups)
{
    if (!m_groups.isEmpty()) {
        beginRemoveRows({}, 0, int(m_groups.size()) - 1);
        m_groups.clear();
        endRemoveRows();
    }
    if (!groups.isEmpty()) {
        beginInsertRows({}, 0, int(groups.size()) - 1);
        m_groups = groups;
        endInsertRows();
    }
    emit loaded();
}

QModelIndex MCSelectContactGroupModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        return row < m_groups.size() ? createIndex(row, 0, kGroupLevel) : QModelIndex();
    }
    // Members have no children; without this check a member's row would be used below as a group's
    // row.
    if (parent.internalId() != kGroupLevel) {
        return {};
    }
    // The group's row goes into the internal id raised by one, since 0 marks a group. A member of
    // the group at row 2 gets id 3, and parent() subtracts one to return to row 2.
    const Group& group = m_groups.at(parent.row());
    return row < group.members.size() ? createIndex(row, 0, quintptr(parent.row()) + 1) : QModelIndex();
}

QModelIndex MCSelectContactGroupModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kGroupLevel) {
        return {};
    }
    return createIndex(int(child.internalId() - 1), 0, kGroupLevel);
}

int MCSelectContactGroupModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        return int(m_groups.size());
    }
    // Both levels number their rows from 0, so only the internal id tells a member from a group.
    // Without this test the member at row 1 would report the children of the group at row 1.
    if (parent.column() > 0 || parent.internalId() != kGroupLevel) {
        return 0;
    }
    return int(m_groups.at(parent.row()).members.size());
}

int MCSelectContactGroupModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant MCSelectContactGroupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    if (index.internalId() == kGroupLevel) {
        const Group& group = m_groups.at(index.row());
        if (role == MCContactRole::Kind) {
            return int(MCContactRowKind::ContactGroup);
        }
        if (role == MCContactRole::Expandable) {
            return !group.members.isEmpty();
        }
        if (role == MCContactRole::Id) {
            return QString::number(group.groupId);
        }
        return role == Qt::DisplayRole ? QVariant(group.name) : QVariant();
    }
    const Member& member = m_groups.at(int(index.internalId() - 1)).members.at(index.row());
    if (role == MCContactRole::Kind) {
        return int(member.kind);
    }
    const bool pickable = member.kind == MCContactRowKind::Person;
    // Members without an employee give no entry or id, so a click handler that reads these roles
    // has nothing to pick.
    if ((role == MCContactRole::Entry || role == MCContactRole::Id) && !pickable) {
        return {};
    }
    return entryData(member.entry, pickable && m_selection->contains(member.entry), role);
}

Qt::ItemFlags MCSelectContactGroupModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- the search list --------------------------------------------------------------------------

MCSelectSearchModel::MCSelectSearchModel(MCSelectSelection* selection, QObject* parent)
    : QAbstractListModel(parent)
    , m_selection(selection)
{
    connect(m_selection, &MCSelectSelection::changed, this, [this] {
        // With no hits the single row is the "no result" text, which has no check mark to refresh.
        if (!m_hits.isEmpty()) {
            emit dataChanged(index(0), index(int(m_hits.size()) - 1), { MCContactRole::Checked });
        }
    });
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this](const QUrl& url) {
        for (int i = 0; i < m_hits.size(); ++i) {
            if (m_hits.at(i).photoURL == url) {
                emit dataChanged(index(i), index(i), { MCContactRole::Avatar });
            }
        }
    });
    // A key typed before the directory came (or answered from the one before) is asked again;
    // an answer with people stays as it is, with the picks the user is making in it.
    NotificationCenter::defaultCenter().observe(kNotifyDirectoryChanged, this, [this](const Notification&) {
        // If an answer is still due, this search starts a new generation and the earlier answer is
        // dropped when it arrives.
        if (!m_key.isEmpty() && (!m_done || m_hits.isEmpty())) {
            search(m_key, m_tab);
        }
    });
}

void MCSelectSearchModel::search(const QString& key, int tab)
{
    m_key = key;
    m_tab = tab;
    // Numbers each request so that late answers can be told apart: typing "a" and then "ab" gives
    // 1 and 2, and the answer for 1 is ignored even if it arrives last. Clearing the key raises
    // the number too, so a pending answer cannot refill an emptied list.
    const int generation = ++m_generation;
    if (key.isEmpty()) {
        applyResult(generation, {});
        return;
    }
    // Stays false until the answer for the newest generation is applied; the directory observer in
    // the constructor reads it to decide whether to ask again.
    m_done = false;
    QPointer<QObject> guard(this);
    Dispatch::global([guard, generation, key, tab] {
        QList<MCSelectEntry> hits;
        // Tab 0 searches the directory and any other value the contact groups, where members
        // without an employee are left out because they cannot be picked.
        if (tab == 0) {
            for (const EmployEntityPtr& employ : C2Biz::searchWithKey(key)) {
                hits.append(MCSelectEntry::person(*employ));
            }
        } else {
            for (const C2ContactGroupMemberPtr& member : C2ContactGroupBiz::searchWithKey(key)) {
                if (const EmployEntityPtr employ = member->employ()) {
                    hits.append(MCSelectEntry::person(*employ));
                }
            }
        }
        Dispatch::main(guard, [guard, generation, hits = std::move(hits)] {
            static_cast<MCSelectSearchModel*>(guard.data())->applyResult(generation, hits);
        });
    });
}

void MCSelectSearchModel::applyResult(int generation, const QList<MCSelectEntry>& hits)
{
    if (generation != m_generation) {
        return; // a newer key is on its way
    }
    // A new key gives a new list: nothing of the old one stays.
    beginResetModel();
    m_hits = hits;
    endResetModel();
    m_done = true;
    emit searched();
}

int MCSelectSearchModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    // Counts the "no result" row, so the model has one row even before the first search. Code that
    // indexes m_hits must therefore check for an empty list first, as data() does.
    return m_hits.isEmpty() ? 1 : int(m_hits.size());
}

QVariant MCSelectSearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (m_hits.isEmpty()) {
        if (role == MCContactRole::Kind) {
            return int(MCContactRowKind::NoData);
        }
        return role == Qt::DisplayRole ? QVariant(tr("没有找到相关结果")) : QVariant();
    }
    if (role == MCContactRole::Kind) {
        return int(MCContactRowKind::Person);
    }
    const MCSelectEntry& hit = m_hits.at(index.row());
    return entryData(hit, m_selection->contains(hit), role);
}

Qt::ItemFlags MCSelectSearchModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// ---- the picked entries -----------------------------------------------------------------------

MCSelectedListModel::MCSelectedListModel(MCSelectSelection* selection, QObject* parent)
    : QAbstractListModel(parent)
    , m_selection(selection)
{
    // A copy of its own, because the changed signal does not say what changed: sync() compares
    // this list with the selection to find out.
    m_rows = m_selection->entries();
    connect(m_selection, &MCSelectSelection::changed, this, &MCSelectedListModel::sync);
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this](const QUrl& url) {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).photoURL == url) {
                emit dataChanged(index(i), index(i), { MCContactRole::Avatar });
            }
        }
    });
}

void MCSelectedListModel::sync()
{
    // Removals and appends as row changes, so the list keeps its scroll position; the one
    // "no data" row stands for an empty list.
    const QList<MCSelectEntry>& target = m_selection->entries();
    // Goes from the bottom up so that a removal does not shift the rows still to be checked.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        bool kept = false;
        for (const MCSelectEntry& e : target) {
            if (e.sameAs(m_rows.at(i))) {
                kept = true;
                break;
            }
        }
        if (!kept) {
            // rowCount() is 1 both before and after, so this is announced as changed content. A
            // removal would tell the view that no row is left while the model still reports one.
            if (m_rows.size() == 1) {
                // The last entry turns into the "no data" row.
                m_rows.clear();
                emit dataChanged(index(0), index(0));
            } else {
                beginRemoveRows({}, i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
    }
    // What stays is in the target's order (removals keep order, picks are appended), so the
    // rest of the target is new.
    const int kept = int(m_rows.size());
    if (kept < target.size()) {
        int first = kept;
        // The reverse of the last removal: the "no data" row becomes the first entry in place. For
        // a target of A and B, row 0 changes into A and only row 1 is inserted.
        if (m_rows.isEmpty()) {
            m_rows.append(target.first());
            emit dataChanged(index(0), index(0));
            first = 1;
        }
        if (first < target.size()) {
            beginInsertRows({}, first, int(target.size()) - 1);
            for (int i = first; i < target.size(); ++i) {
                m_rows.append(target.at(i));
            }
            endInsertRows();
        }
    }
}

int MCSelectedListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    // The "no data" row counts as one, and sync() relies on this when it goes between an empty
    // list and one entry.
    return m_rows.isEmpty() ? 1 : int(m_rows.size());
}

QVariant MCSelectedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (m_rows.isEmpty()) {
        if (role == MCContactRole::Kind) {
            return int(MCContactRowKind::NoData);
        }
        return role == Qt::DisplayRole ? QVariant(tr("暂无选择")) : QVariant();
    }
    const MCSelectEntry& row = m_rows.at(index.row());
    if (role == MCContactRole::Kind) {
        return int(row.kind == MCSelectEntry::Kind::Group ? MCContactRowKind::Group : MCContactRowKind::Person);
    }
    // Everything listed here is picked by definition, so the rows report no check mark rather than
    // ask the selection.
    if (role == MCContactRole::Checked) {
        return false;
    }
    return entryData(row, false, role);
}

Qt::ItemFlags MCSelectedListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}
