/*
 * Builds the contacts tab: a tree of departments and groups on the left, and on the right either
 * one detail screen or the search results. The tree pane does not call the tab. A click or a
 * changed keyword is posted through the NotificationCenter, and the tab's observers build or
 * uncover the matching screen. Edits of personal groups go to the server first, and the tree model
 * changes only after the server accepts them. Replies arrive in callbacks that hold a QPointer,
 * since the widget that asked may be gone by then. The tab holds one detail screen at a time and
 * deletes the old one before showing the next.
 */
#include "directory/MCEntContactHomeVC.h"
#include "shell/UICommon.h"

#include "directory/MCContactCellDelegate.h"
#include "directory/MCContactEmployDetailVC.h"
#include "directory/MCContactEntListModel.h"
#include "directory/MCContactGroupMemberListVC.h"
#include "directory/MCContactMainSearchVC.h"
#include "directory/MCContactTreeModel.h"
#include "directory/MCGroupHomeVC.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/IsolatedText.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/NotificationCenter.h>

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using corvanel::NotificationCenter;

namespace {

// The tree's width limits serve twice: sizeHint() clamps its wish to them and the tab sets them as
// the pane's hard limits, so the splitter cannot be dragged beyond what the hint allows.
constexpr int kTreeMinimumWidth = 200;
constexpr int kTreeMaximumWidth = 300;

// These must equal the ids the model gives its roots: clicks and menus compare them with
// MCContactRole::Id, and rootIndex() looks a root up by them.
const QString kRootContactGroups = QStringLiteral("sys_1");
const QString kRootDirectory = QStringLiteral("sys_3");
const QString kRootAdmins = QStringLiteral("sys_4");

// An invalid index yields an empty QVariant and so kind 0, which is no real answer. Callers check
// isValid() first.
MCContactRowKind kindOf(const QModelIndex& index)
{
    return MCContactRowKind(index.data(MCContactRole::Kind).toInt());
}

NotificationCenter& center()
{
    return NotificationCenter::defaultCenter();
}

// Copies only id, name and member count out of the fetched entities, so the model's rows do not
// depend on the entities afterwards.
QList<MCContactGroupRow> contactGroupRows(const QList<C2ContactGroupPtr>& fetched)
{
    QList<MCContactGroupRow> groups;
    for (const C2ContactGroupPtr& group : fetched) {
        // The explicit int is needed where size() is wider than int: a brace initialiser refuses a
        // narrowing conversion.
        groups.append({ group->groupId(), group->groupName(), int(group->members().size()) });
    }
    return groups;
}

} // namespace

// ---- the tree pane ----------------------------------------------------------------------------

NSContactEntDeptVC::NSContactEntDeptVC(QWidget* parent)
    : QWidget(parent)
    , m_search(new QLineEdit)
    , m_tree(new QTreeView)
    , m_model(new MCContactTreeModel(this))
    , m_anchor(m_tree)
{
    m_search->setPlaceholderText(tr("搜索"));
    m_search->setClearButtonEnabled(true);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new MCContactCellDelegate(m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setFrameShape(QFrame::NoFrame);
    // A click on the row toggles it (rowClicked), and so does a click on its arrow: the tree
    // takes that click itself and reports no row click for it. A double click would toggle twice.
    m_tree->setExpandsOnDoubleClick(false);
    // The view measures one row and uses its height for all, so the delegate must give each kind
    // of row the same height.
    m_tree->setUniformRowHeights(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // One light highlight across the row, indent strip included (the delegate paints the rest).
    QPalette treeColours = m_tree->palette();
    treeColours.setColor(QPalette::Highlight, UICommon::colorWithHex(QStringLiteral("DCE8FA")));
    treeColours.setColor(QPalette::HighlightedText, UICommon::colorWithHex(QStringLiteral("272727")));
    m_tree->setPalette(treeColours);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_search);
    layout->addWidget(m_tree);

    connect(m_tree, &QTreeView::clicked, this, &NSContactEntDeptVC::rowClicked);
    connect(m_search, &QLineEdit::textChanged, this, &NSContactEntDeptVC::searchKeywordChanged);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // menuForIndex() hands over a menu that is also a child of this pane. Without the
        // unique_ptr each right click would leave one more menu alive until the pane ends.
        std::unique_ptr<QMenu> menu(menuForIndex(m_tree->indexAt(at)));
        if (!menu->isEmpty()) {
            menu->exec(m_tree->viewport()->mapToGlobal(at));
        }
    });

    // The two signals bracket each change to loaded rows, so the anchor can note the tree's place
    // before the rows move and restore it after.
    m_anchor.follow(m_model, &MCContactTreeModel::aboutToApplyChange, &MCContactTreeModel::changeApplied);
    center().observe(kNotifyContactUpdated, this, [this](const corvanel::Notification&) { m_model->reloadDirectory(); });
    center().observe(kNotifyGroupDetailChanged, this,
        [this](const corvanel::Notification&) { m_model->reloadRoot(QStringLiteral("sys_2")); });
    // Posted, for one, when the member list has added somebody to a group. The fetched list
    // replaces the rows here, because the member counts may differ.
    center().observe(kNotifyContactGroupUpdated, this,
        [this](const corvanel::Notification&) { syncContactGroupAndRefresh(true); });
}

NSContactEntDeptVC::~NSContactEntDeptVC() = default;

// Asks for the widest root title plus the fixed parts beside it, within the limits. With an indent
// of 20 and a scroll bar of 16 the fixed parts come to 20 + 38 + 16 + 8 = 82: a title of 150 gives
// 232, one of 90 gives 172 and is raised to 200, one of 250 gives 332 and is cut to 300.
QSize NSContactEntDeptVC::sizeHint() const
{
    // As the cell delegate draws a root: its margins, its picture and its bold title; beside
    // them the tree's indent and a scroll bar for when a department is open.
    QFont font = UICommon::getThinFont(14);
    font.setBold(true);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        widest = std::max(widest, metrics.horizontalAdvance(m_model->index(row, 0).data().toString()));
    }
    // The 6 + 26 + 6 stands for the margins and picture the cell delegate draws. A change of the
    // delegate's layout has to be repeated here, or root titles no longer fit.
    const int chrome = m_tree->indentation() + 6 + 26 + 6 + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    return { std::clamp(widest + chrome, kTreeMinimumWidth, kTreeMaximumWidth), QWidget::sizeHint().height() };
}

// Turns a click into a toggle, a notification, or both. Roots and departments open or close and
// lose the highlight; group rows keep it, as the selected row names the screen on the right. The
// roots of the personal groups and of my groups only toggle.
void NSContactEntDeptVC::rowClicked(const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    const MCContactRowKind kind = kindOf(index);
    const QString id = index.data(MCContactRole::Id).toString();
    if (kind == MCContactRowKind::Module) {
        m_tree->clearSelection();
        if (m_model->hasChildren(index)) {
            m_tree->setExpanded(index, !m_tree->isExpanded(index));
        }
        // The directory root stands for the top department when there is exactly one. Without one
        // there is no member list to show, and the click only toggles the root.
        if (id == kRootDirectory) {
            const QString rootId = MCContactTreeModel::rootDeptId();
            if (!rootId.isEmpty()) {
                center().post(kNotifyContactTreeNodeClickAtDept, { { kNotifyKeyDept, rootId } });
            }
        } else if (id == kRootAdmins) {
            center().post(kNotifyContactTreeNodeClickAtAdmin);
        }
        return;
    }
    // Reached by rows below the roots only, since the root branch has returned. It is posted
    // before the click's own notification, so the group setting is told to hide before a new
    // screen is built.
    center().post(kNotifyHomeNeedHideGroupSetting);
    switch (kind) {
    case MCContactRowKind::Dept:
        m_tree->clearSelection();
        if (m_model->hasChildren(index)) {
            m_tree->setExpanded(index, !m_tree->isExpanded(index));
        }
        center().post(kNotifyContactTreeNodeClickAtDept, { { kNotifyKeyDept, id } });
        break;
    case MCContactRowKind::Group:
        // The row id is text for all kinds of row, while the observer reads this value as a
        // number.
        center().post(kNotifyContactTreeNodeClickAtGroup, { { kNotifyKeyGroup, id.toInt() } });
        break;
    case MCContactRowKind::ContactGroup:
        center().post(kNotifyContactTreeNodeClickAtContactGroup, { { kNotifyKeyContactGroup, id.toInt() } });
        break;
    default:
        break;
    }
}

// Posts the empty text as well: that is what makes the tab put the detail pane back in place of
// the results.
void NSContactEntDeptVC::searchKeywordChanged(const QString& text)
{
    center().post(kNotifyContactMainSearchKeywordChanged, { { kNotifyKeyKeyword, text } });
}

// Returns a menu in every case, an empty one where the row offers nothing, so the caller tests
// isEmpty() and not null. The caller has to delete it.
QMenu* NSContactEntDeptVC::menuForIndex(const QModelIndex& index)
{
    auto* menu = new QMenu(this);
    if (!index.isValid()) {
        return menu;
    }
    const MCContactRowKind kind = kindOf(index);
    const QString id = index.data(MCContactRole::Id).toString();
    if (kind == MCContactRowKind::Module && id == kRootContactGroups) {
        menu->addAction(tr("添加分组"), this, &NSContactEntDeptVC::menuActionAddContactGroup);
    } else if (kind == MCContactRowKind::Module && id == kRootDirectory) {
        menu->addAction(tr("重新下载通讯录"), this, &NSContactEntDeptVC::forceRefreshContacts);
    } else if (kind == MCContactRowKind::ContactGroup) {
        // The actions keep the group's id and not the index: rows may move or vanish while the
        // menu is open.
        const int groupId = id.toInt();
        menu->addAction(tr("重命名"), this, [this, groupId] { menuActionRenameContactGroup(groupId); });
        menu->addAction(tr("删除该组"), this, [this, groupId] { menuActionDeleteContactGroup(groupId); });
    }
    return menu;
}

// Returns the trimmed name, or an empty string for both a cancelled dialog and a blank entry. The
// blank entry has already been reported here, so callers just stop on empty: "  A " gives "A", "
// " gives the error and an empty string.
QString NSContactEntDeptVC::askName(const QString& button, const QString& current)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(QString());
    dialog.setLabelText(tr("请输入分组名称"));
    dialog.setTextValue(current);
    dialog.setOkButtonText(button);
    dialog.setCancelButtonText(tr("取消"));
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    const QString name = dialog.textValue().trimmed();
    if (name.isEmpty()) {
        FNHUD::showError(tr("请填写分组名称"), this);
        return QString();
    }
    return name;
}

void NSContactEntDeptVC::menuActionAddContactGroup()
{
    const QString name = askName(tr("创建"), QString());
    if (!name.isEmpty()) {
        addContactGroup(name);
    }
}

void NSContactEntDeptVC::menuActionRenameContactGroup(int groupId)
{
    // Stays empty when the model does not hold the id, and the dialog then opens with a blank
    // field.
    QString current;
    for (const MCContactGroupRow& group : m_model->contactGroups()) {
        if (group.groupId == groupId) {
            current = group.name;
        }
    }
    const QString name = askName(tr("重命名"), current);
    if (!name.isEmpty()) {
        renameContactGroup(groupId, name);
    }
}

void NSContactEntDeptVC::menuActionDeleteContactGroup(int groupId)
{
    QString name;
    for (const MCContactGroupRow& group : m_model->contactGroups()) {
        if (group.groupId == groupId) {
            name = group.name;
        }
    }
    QMessageBox box(this);
    box.setText(tr("删除分组\"%1\"吗？").arg(IsolatedText::isolated(name)));
    QPushButton* remove = box.addButton(tr("删除"), QMessageBox::AcceptRole);
    box.addButton(tr("取消"), QMessageBox::RejectRole);
    box.exec();
    // With custom buttons the value exec() returns does not tell which one was pressed, so the
    // clicked button itself is compared. Cancelling or closing the box deletes nothing.
    if (box.clickedButton() == remove) {
        deleteContactGroup(groupId);
    }
}

// Asks the server to create the group and adds the row once it has answered with the new id.
// operationFinished tells the outcome of a request; a blank name sends no request and emits
// nothing.
void NSContactEntDeptVC::addContactGroup(const QString& name)
{
    // Trims and checks again although askName() did, so that a call without the dialog keeps to
    // the same rule.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        FNHUD::showError(tr("请填写分组名称"), this);
        return;
    }
    FNHUD::showLoading(tr("正在创建群组"), this);
    QPointer<NSContactEntDeptVC> guard(this);
    C2ContactGroupBiz::createGroupWithName(trimmed, [guard, trimmed](bool success, const QString& text, int groupId) {
        if (!guard) {
            return;
        }
        FNHUD::hide();
        if (!success) {
            FNHUD::showError(text, guard);
            emit guard->operationFinished(false);
            return;
        }
        // A new group starts with no members, hence the 0. Success is reported from the second
        // function, after the model has the row, which may be later than this call when the list
        // has to be fetched first.
        guard->changeContactGroups([groupId, trimmed](QList<MCContactGroupRow>& groups) { groups.append({ groupId, trimmed, 0 }); },
            [guard] { emit guard->operationFinished(true); });
    });
}

// Works as addContactGroup() does, but finds the row by id, since two groups may have the same
// name.
void NSContactEntDeptVC::renameContactGroup(int groupId, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        FNHUD::showError(tr("请填写分组名称"), this);
        return;
    }
    FNHUD::showLoading(tr("正在重命名群组"), this);
    QPointer<NSContactEntDeptVC> guard(this);
    C2ContactGroupBiz::renameGroup(groupId, trimmed, [guard, groupId, trimmed](bool success, const QString& text) {
        if (!guard) {
            return;
        }
        FNHUD::hide();
        if (!success) {
            FNHUD::showError(text, guard);
            emit guard->operationFinished(false);
            return;
        }
        guard->changeContactGroups(
            [groupId, trimmed](QList<MCContactGroupRow>& groups) {
                for (MCContactGroupRow& group : groups) {
                    if (group.groupId == groupId) {
                        group.name = trimmed;
                    }
                }
            },
            [guard, groupId, trimmed] {
                // Posted only after the model holds the new name, so an observer that looks at the
                // tree finds it already renamed.
                center().post(kNotifyContactGroupRenamed,
                    { { kNotifyKeyContactGroup, groupId }, { kNotifyKeyContactGroupName, trimmed } });
                emit guard->operationFinished(true);
            });
    });
}

// Removes the group on the server first; on failure the row stays and the error text is shown.
void NSContactEntDeptVC::deleteContactGroup(int groupId)
{
    FNHUD::showLoading(tr("正在删除……"), this);
    QPointer<NSContactEntDeptVC> guard(this);
    C2ContactGroupBiz::deleteGroup(groupId, [guard, groupId](bool success, const QString& text) {
        if (!guard) {
            return;
        }
        FNHUD::hide();
        if (!success) {
            FNHUD::showError(text, guard);
            emit guard->operationFinished(false);
            return;
        }
        guard->changeContactGroups(
            [guard, groupId](QList<MCContactGroupRow>& groups) {
                // remove_if moves the rows to keep to the front and erase cuts off the rest:
                // deleting 7 from 4, 7, 9 leaves 4, 9. An id that is not in the list changes
                // nothing.
                groups.erase(std::remove_if(groups.begin(), groups.end(),
                                 [groupId](const MCContactGroupRow& group) { return group.groupId == groupId; }),
                    groups.end());
                // The last group is gone, and setContactGroups() will put a placeholder row in its
                // place. Closing the root beforehand keeps that row from appearing in an open
                // root.
                if (groups.isEmpty()) {
                    guard->m_tree->collapse(guard->m_model->rootIndex(kRootContactGroups));
                }
            },
            [guard, groupId] {
                // Only a group that is gone ends the member list that shows it.
                center().post(kNotifyContactGroupDeleted, { { kNotifyKeyContactGroup, groupId } });
                emit guard->operationFinished(true);
            });
    });
}

// Brings the model in line with a change the server has already accepted, then calls done. With
// the root loaded all of it happens before the return; otherwise done waits for a download, and is
// not called if the pane is gone by then.
void NSContactEntDeptVC::changeContactGroups(
    const std::function<void(QList<MCContactGroupRow>&)>& edit, const std::function<void()>& done)
{
    if (m_model->isLoaded(m_model->rootIndex(kRootContactGroups))) {
        QList<MCContactGroupRow> groups = m_model->contactGroups();
        edit(groups);
        m_model->setContactGroups(groups);
        // The rows are already right, so the reply to this download does not touch them; it only
        // posts that the groups were synced.
        syncContactGroupAndRefresh(false);
        done();
        return;
    }
    // Until the root was read the model knows none of the other groups: an edit of its empty
    // list would show the one group alone, so the server's whole list comes first (the edit
    // alone only when it cannot be had).
    QPointer<NSContactEntDeptVC> guard(this);
    // The callback takes copies of edit and done: the caller's functions are temporaries that end
    // long before a later reply.
    C2ContactGroupBiz::downloadAllGroup(
        [guard, edit, done](bool success, const QString&, const QList<C2ContactGroupPtr>& fetched) {
            // Posted before the pane is checked and whatever the outcome, so other observers hear
            // of it even when this pane no longer exists.
            center().post(kNotifyContactGroupSyncedWithServer);
            if (!guard) {
                return;
            }
            // A fetched list is taken as it is. The server accepted the change before this
            // download began, so running the edit too could list a newly created group twice. On
            // failure the edit works on what the model holds by now.
            QList<MCContactGroupRow> groups = success ? contactGroupRows(fetched) : guard->m_model->contactGroups();
            if (!success) {
                edit(groups);
            }
            guard->m_model->setContactGroups(groups);
            done();
        });
}

// Downloads all personal groups and posts that they were synced, also on failure. The rows are
// replaced only if replace is set and the download succeeded, so a failed one leaves the tree as
// it was.
void NSContactEntDeptVC::syncContactGroupAndRefresh(bool replace)
{
    QPointer<NSContactEntDeptVC> guard(this);
    C2ContactGroupBiz::downloadAllGroup(
        [guard, replace](bool success, const QString&, const QList<C2ContactGroupPtr>& fetched) {
            center().post(kNotifyContactGroupSyncedWithServer);
            if (!guard || !success || !replace) {
                return;
            }
            guard->m_model->setContactGroups(contactGroupRows(fetched));
        });
}

void NSContactEntDeptVC::forceRefreshContacts()
{
    FNHUD::showLoading(tr("重新下载通讯录"), this);
    QPointer<NSContactEntDeptVC> guard(this);
    // One handler for both outcomes. It is copied into the two callbacks below, and each copy
    // carries its own guard.
    const auto done = [guard](bool success) {
        if (!guard) {
            return;
        }
        FNHUD::hide();
        if (success) {
            // What the download brought shows at once.
            guard->m_model->reloadDirectory();
            FNHUD::showSuccess(tr("重新下载通讯录成功!"), guard);
        } else {
            FNHUD::showError(tr("重新下载通讯录失败!"), guard);
        }
        emit guard->operationFinished(success);
    };
    C2Biz::downloadContactWithForce(true, [done] { done(true); }, [done] { done(false); });
    // Starts a read without waiting for the download. If it is still running when the success
    // handler asks for another, the model drops this older one. Nothing is read while the
    // departments were never loaded.
    m_model->reloadDirectory();
}

// ---- the member list --------------------------------------------------------------------------

MCContactEntListVC::MCContactEntListVC(QWidget* parent)
    : QWidget(parent)
    , m_labDept(new QLabel)
    , m_list(new QListView)
    , m_model(new MCContactEntListModel(this))
    , m_anchor(m_list)
{
    // A plain child widget does not paint its Window colour by itself; without this the white set
    // below would not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* split = new QFrame;
    split->setFixedHeight(1);
    split->setStyleSheet(QStringLiteral("background: #9DA6B7;"));
    m_labDept->setContentsMargins(12, 8, 12, 8);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new MCContactCellDelegate(m_list));
    // A click opens a chat and is not a choice to keep, so no row stays highlighted.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_labDept);
    layout->addWidget(split);
    layout->addWidget(m_list);

    m_anchor.follow(m_model, &MCContactEntListModel::aboutToApplyChange, &MCContactEntListModel::changeApplied);
    // The heading waits for the rows, because the department path is read together with them.
    connect(m_model, &MCContactEntListModel::loaded, this, &MCContactEntListVC::showDeptPath);
    connect(m_list, &QListView::clicked, this,
        [this](const QModelIndex& index) { sendPrivateMessage(m_model->employIdAt(index.row())); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        // A click beside the rows passes -1, for which menuForRow() finds no person and returns an
        // empty menu.
        std::unique_ptr<QMenu> menu(menuForRow(index.isValid() ? index.row() : -1));
        if (!menu->isEmpty()) {
            menu->exec(m_list->viewport()->mapToGlobal(at));
        }
    });
}

// The id is kept besides being loaded: the tab compares it with each new read of the directory to
// see whether this department is gone.
void MCContactEntListVC::setDeptItem(const QString& deptId)
{
    m_deptId = deptId;
    m_model->loadDept(deptId);
}

void MCContactEntListVC::showDeptPath()
{
    // Both uses of the list share the loaded signal. The administrators' title was set by
    // setShowAdmins() and must not be overwritten by a path.
    if (m_showAdmins) {
        return;
    }
    // The path as read with the rows, so a renamed department reads as it now is.
    QStringList names = m_model->deptPath();
    // The top department may bear the same name as the fixed prefix. Dropping it avoids naming it
    // twice: both 企业通讯录, 研发 and 研发 alone read as "企业通讯录/研发".
    if (!names.isEmpty() && names.first() == QStringLiteral("企业通讯录")) {
        names.removeFirst();
    }
    m_labDept->setText(QStringLiteral("%1/%2").arg(tr("企业通讯录"), names.join(QLatin1Char('/'))));
}

void MCContactEntListVC::setShowAdmins(bool showAdmins)
{
    // Set before the load starts, so showDeptPath() already knows the mode whenever loaded
    // arrives. Passing false only clears the flag and loads nothing.
    m_showAdmins = showAdmins;
    if (showAdmins) {
        m_labDept->setText(tr("管理员"));
        m_model->loadAdmins();
    }
}

// Builds the menu for one person. The caller owns the result and shows it only if it has entries.
QMenu* MCContactEntListVC::menuForRow(int row)
{
    auto* menu = new QMenu(this);
    const QString employId = m_model->employIdAt(row);
    if (employId.isEmpty()) {
        // The empty list and a click beside the rows have no menu.
        return menu;
    }
    QAction* send = menu->addAction(tr("发送即时消息"), this, [this, employId] { sendPrivateMessage(employId); });
    // The entry stays visible but disabled on the user's own row, as nobody starts a chat with
    // themselves.
    send->setEnabled(employId != CLNCommonConfig::currentUserId());
    menu->addAction(tr("查看个人资料"), this, [this, row] { viewDetail(row); });
    QMenu* groups = menu->addMenu(tr("添加联系人至"));
    // A cache that cannot be read counts as an empty one, and the submenu then shows a single
    // disabled entry instead of opening blank.
    const QList<C2ContactGroupPtr> cached = C2ContactGroupBiz::loadGroupsFromCache().value_or(QList<C2ContactGroupPtr>());
    for (const C2ContactGroupPtr& group : cached) {
        // The item carries the group's id: two groups may share a name.
        const int groupId = group->groupId();
        QAction* item = groups->addAction(group->groupName(), this,
            [this, employId, groupId] { add2ContactGroup(employId, groupId); });
        item->setData(groupId);
    }
    if (cached.isEmpty()) {
        groups->addAction(tr("没有分组"))->setEnabled(false);
    }
    return menu;
}

void MCContactEntListVC::viewDetail(int row)
{
    const EmployEntityPtr employ = C2Biz::findEmployById(m_model->employIdAt(row));
    if (!employ) {
        return;
    }
    // Beside the row's avatar at the left end of the row, opening to its right.
    const QRect rowRect = m_list->visualRect(m_model->index(row));
    MCContactEmployDetailVC::showInParent(
        this, employ, m_list->viewport(), rowRect, MCContactEmployDetailVC::EdgeLeft);
}

void MCContactEntListVC::sendPrivateMessage(const QString& employId)
{
    UICommon::startPrivateChatWithEmployId(employId);
}

// Adds the person on the server. An unknown person or group id 0 ends it without a request, and
// then operationFinished is not emitted.
void MCContactEntListVC::add2ContactGroup(const QString& employId, int groupId)
{
    const EmployEntityPtr employ = C2Biz::findEmployById(employId);
    if (!employ || groupId == 0) {
        return;
    }
    FNHUD::showLoading(tr("正在添加联系人……"), this);
    QPointer<MCContactEntListVC> guard(this);
    C2ContactGroupBiz::addEmploy(employ, groupId, [guard](bool success, const QString& text, const C2ContactGroupMemberPtr&) {
        FNHUD::hide();
        if (success) {
            // Comes before the guard check on purpose: the group has changed even if this list was
            // closed meanwhile, and the tree pane fetches the groups again on this notification.
            center().post(kNotifyContactGroupUpdated);
        }
        if (!guard) {
            return;
        }
        if (success) {
            FNHUD::showSuccess(tr("添加成功!"), guard);
        } else {
            FNHUD::showError(text, guard);
        }
        emit guard->operationFinished(success);
    });
}

// ---- the tab ----------------------------------------------------------------------------------

MCEntContactHomeVC::MCEntContactHomeVC(QWidget* parent)
    : QWidget(parent)
    , m_splitter(new QSplitter(Qt::Horizontal))
    , m_left(new NSContactEntDeptVC)
    , m_right(new QStackedWidget)
    , m_detail(new QWidget)
    , m_search(new MCContactMainSearchVC)
{
    m_left->setMinimumWidth(kTreeMinimumWidth);
    m_left->setMaximumWidth(kTreeMaximumWidth);
    m_right->addWidget(m_detail);
    m_right->addWidget(m_search);
    m_splitter->addWidget(m_left);
    m_splitter->addWidget(m_right);
    // The user can narrow the tree to its minimum width but not drag it shut.
    m_splitter->setCollapsible(0, false);
    // Extra width goes to the right side when the window grows; the tree keeps its own.
    m_splitter->setStretchFactor(1, 1);
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    center().observe(kNotifyContactTreeNodeClickAtDept, this, [this](const corvanel::Notification& note) {
        auto* list = new MCContactEntListVC;
        showScreen(list);
        // Noted before the load, as the mark for the check in directoryApplied below. If 3 reads
        // were started by now, the result of read 3 is ignored and read 4 is the first that may
        // close this list.
        m_deptShownAt = m_left->model()->directoryReads();
        list->setDeptItem(note.userInfo.value(kNotifyKeyDept).toString());
    });
    center().observe(kNotifyContactTreeNodeClickAtAdmin, this, [this](const corvanel::Notification&) {
        auto* list = new MCContactEntListVC;
        showScreen(list);
        list->setShowAdmins(true);
    });
    center().observe(kNotifyContactTreeNodeClickAtGroup, this,
        [this](const corvanel::Notification& note) { showGroup(note.userInfo.value(kNotifyKeyGroup).toInt()); });
    center().observe(kNotifyContactTreeNodeClickAtContactGroup, this, [this](const corvanel::Notification& note) {
        showContactGroup(note.userInfo.value(kNotifyKeyContactGroup).toInt());
    });
    // The search results cover the detail pane while there is a keyword.
    center().observe(kNotifyContactMainSearchKeywordChanged, this, [this](const corvanel::Notification& note) {
        // Only the visible page changes. The detail screen stays alive beneath the results and is
        // there again once the keyword is emptied.
        m_right->setCurrentWidget(note.userInfo.value(kNotifyKeyKeyword).toString().isEmpty()
                ? m_detail
                : static_cast<QWidget*>(m_search));
    });
    center().observe(kNotifyMsgListClearSelection, this, [this](const corvanel::Notification&) { clearDetail(); });
    // A department removed from the directory leaves the tree, and its member list the pane,
    // as a deleted personal group's does. Only a read begun after the list showed can tell:
    // an older one may not have seen the department yet.
    connect(m_left->model(), &MCContactTreeModel::directoryApplied, this, [this](int read) {
        // Null when the pane is empty or shows another kind of screen. The administrators' list is
        // of the same class but belongs to no department, so it is left out as well.
        const auto* list = qobject_cast<MCContactEntListVC*>(m_screen.data());
        if (list && !list->showAdmins() && read > m_deptShownAt && m_left->model()->isDeptGone(list->deptId())) {
            clearDetail();
        }
    });
}

MCEntContactHomeVC::~MCEntContactHomeVC() = default;

// Deletes the screen at once, and Qt takes a deleted widget out of its layout. With nothing shown
// it does nothing, so it may be called at any time.
void MCEntContactHomeVC::clearDetail()
{
    if (m_screen) {
        delete m_screen.data();
    }
}

// Shows a group from the local database if its record is complete, else downloads it first. The
// old screen goes at the start, so it does not stand there while the download runs.
void MCEntContactHomeVC::showGroup(qint32 groupId)
{
    clearDetail();
    const ChatGroupEntityPtr stored = MCGroupBiz::findGroupFromDBWithGroupId(groupId);
    // Complete means that there are members and that their number matches the stored count: 12
    // members with a count of 15 leads to a download.
    if (stored && !stored->members().isEmpty() && stored->members().size() == stored->memberCount()) {
        showScreen(new MCGroupDetailVC(stored));
        return;
    }
    FNHUD::showLoading(tr("下载群组详情"), this);
    QPointer<MCEntContactHomeVC> guard(this);
    MCGroupBiz::findGroupById(groupId, [guard](bool success, const QString& msg, const ChatGroupEntityPtr& group) {
        // Hidden before the guard check, so the loading sign goes away even if the tab is gone.
        FNHUD::hide();
        if (!guard) {
            return;
        }
        if (!success) {
            FNHUD::showError(msg, guard);
        } else if (group) {
            guard->showScreen(new MCGroupDetailVC(group));
        }
    });
}

// Takes the group from the cache and not from the tree's rows, which carry a count but no members.
// A group the cache lacks leaves the pane empty.
void MCEntContactHomeVC::showContactGroup(int groupId)
{
    C2ContactGroupPtr shown;
    for (const C2ContactGroupPtr& group : C2ContactGroupBiz::loadGroupsFromCache().value_or(QList<C2ContactGroupPtr>())) {
        if (group->groupId() == groupId) {
            shown = group;
        }
    }
    if (!shown) {
        clearDetail();
        return;
    }
    auto* list = new MCContactGroupMemberListVC;
    showScreen(list);
    list->setContactGroup(shown);
}

// Replaces whatever the pane shows. Adding the screen to the layout makes it a child of m_detail,
// which is why callers create it without a parent and need not delete it.
void MCEntContactHomeVC::showScreen(QWidget* screen)
{
    clearDetail();
    m_screen = screen;
    m_detail->layout()->addWidget(screen);
}

bool MCEntContactHomeVC::isSearchShown() const
{
    return m_right->currentWidget() == m_search;
}
