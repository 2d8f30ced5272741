/*
 * Shows the members of one contact group as a list and carries out the changes the user asks for.
 * setContactGroup copies the group's members into m_displayGroupMembers, and reload hands that
 * list to the model, which turns it into plain rows in the same order, so a row number means the
 * same in both. Deletes and adds go to C2ContactGroupBiz and change the list only after a
 * successful answer; kNotifyContactGroupUpdated then tells other listeners. Deletion and renaming
 * of the group and new outside members arrive as notifications, matched by group id.
 */
#include "directory/MCContactGroupMemberListVC.h"

#include "directory/MCAvatarCache.h"
#include "directory/MCContactCellDelegate.h"
#include "directory/MCContactEmployDetailVC.h"
#include "directory/MCContactEntListModel.h"
#include "directory/MCContactGroupAddOutterVC.h"
#include "directory/MCSelectModels.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"
#include "shell/IsolatedText.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using corvanel::NotificationCenter;

namespace {

constexpr int kMemberRowHeight = 70;

// The directory's person cell on the member list's taller rows.
class MemberDelegate : public MCContactCellDelegate {
public:
    using MCContactCellDelegate::MCContactCellDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The same height for each row, which setUniformItemSizes on the view counts on.
        return { MCContactCellDelegate::sizeHint(option, index).width(), kMemberRowHeight };
    }
};

// A note without the key yields 0, since an invalid QVariant converts to 0.
int groupIdOf(const corvanel::Notification& note)
{
    return note.userInfo.value(kNotifyKeyContactGroup).toInt();
}

} // namespace

// ---- the rows ---------------------------------------------------------------------------------

MCContactGroupMemberModel::MCContactGroupMemberModel(QObject* parent)
    : QAbstractListModel(parent)
{
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, &MCContactGroupMemberModel::refreshAvatar);
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyContactEmployStateChanged, this, [this](const corvanel::Notification&) { refreshPresence(); });
}

// Looks up each employee's state again and reports just the rows whose value moved, so a state
// change does not repaint the whole list. Rows without an employee id, such as outside contacts,
// have no state to look up.
void MCContactGroupMemberModel::refreshPresence()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (row.employId.isEmpty()) {
            continue;
        }
        const int presence = int(contactPresenceOf(C2Biz::findEmployStateByEmployId(row.employId).get()));
        if (presence != row.presence) {
            row.presence = presence;
            // The avatar role goes along because data() picks the grey or the coloured picture by
            // presence.
            emit dataChanged(index(i), index(i), { MCContactRole::Presence, MCContactRole::Avatar });
        }
    }
}

// Expects non-null members. The rows are completed in a local list and swapped in between the two
// reset calls, so views see the old content or the new, not a half-built mix.
void MCContactGroupMemberModel::setMembers(const QList<C2ContactGroupMemberPtr>& members)
{
    QList<Row> rows;
    rows.reserve(members.size());
    for (const C2ContactGroupMemberPtr& member : members) {
        Row row;
        row.contactId = member->contactId();
        row.employMember = member->type() == 1;
        // An employee member can come without its entity. It then stays a Person row but shows the
        // member's mobile number, has no photo and keeps the default presence 3, so it counts as
        // offline.
        const EmployEntityPtr employ = row.employMember ? member->employ() : nullptr;
        row.name = member->name();
        row.subtitle = employ ? employ->job() : member->mobile();
        row.photoURL = employ ? employ->url4Avatar() : QUrl();
        if (employ) {
            row.employId = employ->employId();
            row.presence = int(contactPresenceOf(C2Biz::findEmployStateByEmployId(row.employId).get()));
        }
        rows.append(row);
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int MCContactGroupMemberModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children. With no members the count is still 1,
    // for the row that says so; with 5 members it is 5.
    return parent.isValid() ? 0 : std::max<int>(1, int(m_rows.size()));
}

QVariant MCContactGroupMemberModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // Must come before m_rows.at(): the single row reported for an empty list has no entry behind
    // it.
    if (m_rows.isEmpty()) {
        if (role == MCContactRole::Kind) {
            return int(MCContactRowKind::NoData);
        }
        return role == Qt::DisplayRole ? QVariant(tr("暂无联系人")) : QVariant();
    }
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case MCContactRole::Kind:
        return int(row.employMember ? MCContactRowKind::Person : MCContactRowKind::OutsideContact);
    case MCContactRole::Subtitle:
        return row.subtitle;
    case MCContactRole::PhotoURL:
        return row.photoURL;
    case MCContactRole::Avatar: {
        // Staff who are offline show a grey picture.
        auto& cache = MCAvatarCache::instance();
        // Outside contacts carry the default offline presence too, so without the employMember
        // test their pictures would turn grey.
        const bool grey = row.employMember && row.presence == int(MCContactPresence::Offline);
        return QVariant::fromValue(grey ? cache.grey(row.photoURL) : cache.image(row.photoURL));
    }
    case MCContactRole::Presence:
        return row.presence;
    case MCContactRole::Id:
        return row.contactId;
    default:
        return {};
    }
}

Qt::ItemFlags MCContactGroupMemberModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return m_rows.isEmpty() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Several members can share a picture, so the search goes on after a hit. The empty URL is
// excluded because it would match the rows without a photo.
void MCContactGroupMemberModel::refreshAvatar(const QUrl& url)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!url.isEmpty() && m_rows.at(i).photoURL == url) {
            emit dataChanged(index(i), index(i), { MCContactRole::Avatar });
        }
    }
}

// ---- the list ---------------------------------------------------------------------------------

MCContactGroupMemberListVC::MCContactGroupMemberListVC(QWidget* parent)
    : QWidget(parent)
    , m_labDept(new QLabel)
    , m_btnAdd(new QPushButton(tr("添加")))
    , m_tableView(new QListView)
    , m_model(new MCContactGroupMemberModel(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* viewSplit = new QFrame;
    viewSplit->setFixedHeight(1);
    viewSplit->setStyleSheet(QStringLiteral("background: #9DA6B7;"));
    m_btnAdd->setCursor(Qt::PointingHandCursor);
    m_btnAdd->setStyleSheet(QStringLiteral(
        "QPushButton { color: #1A85FF; border: 1px solid #1A85FF; border-radius: 4px; padding: 3px 12px; }"));
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new MemberDelegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setUniformItemSizes(true);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->addWidget(m_labDept, 1);
    header->addWidget(m_btnAdd);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(viewSplit);
    layout->addWidget(m_tableView);

    connect(m_btnAdd, &QPushButton::clicked, this, &MCContactGroupMemberListVC::clickAtAddMember);
    // The position comes in viewport coordinates, which indexAt and the viewport's mapToGlobal
    // both expect. A click below the last row gives -1. exec blocks until the menu closes, and
    // after that unique_ptr frees it.
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_tableView->indexAt(at);
        std::unique_ptr<QMenu> menu(menuForRow(index.isValid() ? index.row() : -1));
        menu->exec(m_tableView->viewport()->mapToGlobal(at));
    });

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.observe(kNotifyContactGroupDeleted, this, [this](const corvanel::Notification& note) {
        if (!m_contactGroup || groupIdOf(note) != m_contactGroup->groupId()) {
            return;
        }
        // The group is gone: nothing here can be changed any more.
        m_labDept->setText(tr("联系人"));
        m_displayGroupMembers.clear();
        // m_contactGroup is kept, so the hidden button is what marks the group as deleted: the two
        // handlers below test isHidden() and ignore later news about it. isHidden() reports an
        // explicit hide, whereas isVisible() would also be false while the pane itself is not on
        // screen.
        m_btnAdd->hide();
        reload();
    });
    center.observe(kNotifyContactGroupRenamed, this, [this](const corvanel::Notification& note) {
        const QString name = note.userInfo.value(kNotifyKeyContactGroupName).toString();
        if (!m_contactGroup || groupIdOf(note) != m_contactGroup->groupId() || name.isEmpty() || m_btnAdd->isHidden()) {
            return;
        }
        // The group object gets the name as well, so showing it again through setContactGroup
        // gives the new title.
        m_contactGroup->setGroupName(name);
        m_labDept->setText(QStringLiteral("%1/%2").arg(tr("联系人"), IsolatedText::isolated(name)));
    });
    center.observe(kNotifyContactGroupAddedOutterMember, this, [this](const corvanel::Notification& note) {
        const auto member = note.userInfo.value(kNotifyKeyNewMember).value<C2ContactGroupMemberPtr>();
        if (!m_contactGroup || groupIdOf(note) != m_contactGroup->groupId() || !member || m_btnAdd->isHidden()) {
            return;
        }
        appendMember(member);
        // The dialog announces only the new member; this passes on the general news of a changed
        // group, which the other add and the delete post in their own callbacks.
        NotificationCenter::defaultCenter().post(kNotifyContactGroupUpdated);
    });
}

MCContactGroupMemberListVC::~MCContactGroupMemberListVC()
{
    corvanel::logInfo(QStringLiteral("MCContactGroupMemberListVC [dealloc]"));
}

// Switches the pane to a group or, with null, empties it: no members, no add button and nothing
// after the slash in the title. The member list is a copy, so appending and removing here leave
// the group's own list as it is. Showing the button also lifts the mark that a deleted group left
// behind.
void MCContactGroupMemberListVC::setContactGroup(const C2ContactGroupPtr& group)
{
    m_contactGroup = group;
    m_labDept->setText(
        QStringLiteral("%1/%2").arg(tr("联系人"), group ? IsolatedText::isolated(group->groupName()) : QString()));
    m_displayGroupMembers = group ? group->members() : QList<C2ContactGroupMemberPtr>();
    m_btnAdd->setVisible(group != nullptr);
    reload();
}

void MCContactGroupMemberListVC::reload()
{
    m_model->setMembers(m_displayGroupMembers);
}

// Null for -1 and for the "no data" row: with an empty list even row 0 is out of range. The row
// actions rely on this instead of checking the number themselves.
C2ContactGroupMemberPtr MCContactGroupMemberListVC::memberAt(int row) const
{
    return row >= 0 && row < m_displayGroupMembers.size() ? m_displayGroupMembers.at(row) : nullptr;
}

void MCContactGroupMemberListVC::appendMember(const C2ContactGroupMemberPtr& member)
{
    // The server answers an add of someone already in the group with the same contact.
    for (const C2ContactGroupMemberPtr& shown : std::as_const(m_displayGroupMembers)) {
        if (shown->contactId() == member->contactId()) {
            return;
        }
    }
    m_displayGroupMembers.append(member);
    reload();
}

// The actions keep the row number and look the member up when triggered. Sending and the profile
// need an employee entity, so outside contacts get the delete entry alone; on a row without a
// member that entry does nothing, as removeMember returns early.
QMenu* MCContactGroupMemberListVC::menuForRow(int row)
{
    auto* menu = new QMenu(this);
    const C2ContactGroupMemberPtr member = memberAt(row);
    const EmployEntityPtr employ = member && member->type() == 1 ? member->employ() : nullptr;
    if (employ) {
        QAction* send = menu->addAction(tr("发送即时消息"), this, [this, row] { sendPrivateMessage(row); });
        // Shown but greyed out on the user's own row.
        send->setEnabled(employ->employId() != CLNCommonConfig::currentUserId());
        menu->addAction(tr("查看个人资料"), this, [this, row] { viewDetail(row); });
    }
    menu->addAction(tr("删除联系人"), this, [this, row] { removeMember(row); });
    return menu;
}

void MCContactGroupMemberListVC::sendPrivateMessage(int row)
{
    const C2ContactGroupMemberPtr member = memberAt(row);
    const EmployEntityPtr employ = member ? member->employ() : nullptr;
    if (employ) {
        MCContactEmployDetailVC::openConversationWith(employ->employId());
    }
}

void MCContactGroupMemberListVC::viewDetail(int row)
{
    const C2ContactGroupMemberPtr member = memberAt(row);
    const EmployEntityPtr employ = member ? member->employ() : nullptr;
    if (!employ) {
        return;
    }
    // Beside the row's avatar at the left end of the row, opening to its right.
    const QRect rowRect = m_tableView->visualRect(m_model->index(row));
    MCContactEmployDetailVC::showInParent(this, employ, m_tableView->viewport(),
        QRect(rowRect.left(), rowRect.top(), rowRect.width(), rowRect.height()), MCContactEmployDetailVC::EdgeLeft);
}

void MCContactGroupMemberListVC::removeMember(int row)
{
    const C2ContactGroupMemberPtr member = memberAt(row);
    if (!member) {
        return;
    }
    FNHUD::showLoading(tr("正在删除联系人……"), this);
    QPointer<MCContactGroupMemberListVC> guard(this);
    // The id is kept rather than the row, because rows may have shifted by the time the answer
    // comes.
    const QString contactId = member->contactId();
    C2ContactGroupBiz::deleteMember(contactId, [guard, contactId](bool success, const QString& text) {
        FNHUD::hide();
        if (success) {
            // Posted ahead of the guard test: the member is deleted, and other listeners must hear
            // of it even if this pane is gone.
            NotificationCenter::defaultCenter().post(kNotifyContactGroupUpdated);
        }
        if (!guard) {
            return;
        }
        if (!success) {
            FNHUD::showError(text, guard);
            emit guard->operationFinished(false);
            return;
        }
        guard->m_displayGroupMembers.removeIf(
            [&contactId](const C2ContactGroupMemberPtr& shown) { return shown->contactId() == contactId; });
        guard->reload();
        emit guard->operationFinished(true);
    });
}

QMenu* MCContactGroupMemberListVC::addMenu()
{
    auto* menu = new QMenu(QStringLiteral("Setting Menu"), this);
    menu->addAction(tr("添加联系人"), this, &MCContactGroupMemberListVC::addEmployMember);
    menu->addAction(tr("添加外部联系人"), this, &MCContactGroupMemberListVC::addOutterMember);
    return menu;
}

void MCContactGroupMemberListVC::clickAtAddMember()
{
    // The menu has this widget as its parent, so without the unique_ptr each click would leave one
    // more menu behind until the pane goes.
    std::unique_ptr<QMenu> menu(addMenu());
    menu->exec(QCursor::pos());
}

void MCContactGroupMemberListVC::addEmployMember()
{
    QPointer<MCContactGroupMemberListVC> guard(this);
    MCSelectWC::showSelect({}, { QStringLiteral("sys_3") }, 0, QString(), false, { CLNCommonConfig::currentUserId() },
        tr("不能选择自己"), [guard](bool ok, const QList<MCSelectItem>& items) {
            if (!guard || !ok) {
                return;
            }
            QList<EmployEntityPtr> employs;
            for (const MCSelectItem& item : items) {
                // A selection can hold items without an employee, and addEmploys reads its entries
                // without a null test, so they are dropped here. Of 3 items with one lacking an
                // employee, 2 are sent.
                if (item.employ) {
                    employs.append(item.employ);
                }
            }
            guard->addEmploys(employs);
        });
}

// Sends one request per employee, with the group id read once. Each answer is handled alone: if
// the second of 3 fails, the other two are still added, the error names the one that failed, and
// operationFinished is emitted 3 times as long as the pane lives. New rows appear in the order of
// the answers.
void MCContactGroupMemberListVC::addEmploys(const QList<EmployEntityPtr>& employs)
{
    if (!m_contactGroup) {
        return;
    }
    const int groupId = m_contactGroup->groupId();
    QPointer<MCContactGroupMemberListVC> guard(this);
    for (const EmployEntityPtr& employ : employs) {
        const QString name = employ->name();
        C2ContactGroupBiz::addEmploy(employ, groupId,
            [guard, name](bool success, const QString& text, const C2ContactGroupMemberPtr& member) {
                if (success) {
                    NotificationCenter::defaultCenter().post(kNotifyContactGroupUpdated);
                }
                if (!guard) {
                    return;
                }
                if (success && member) {
                    guard->appendMember(member);
                } else if (!success) {
                    FNHUD::showError(QStringLiteral("%1[%2]%3\n%4").arg(tr("添加"), name, tr("失败"), text), guard);
                }
                emit guard->operationFinished(success);
            });
    }
}

void MCContactGroupMemberListVC::addOutterMember()
{
    if (m_contactGroup) {
        // The dialog reports back through kNotifyContactGroupAddedOutterMember, not to this call;
        // the observer set up in the constructor adds the row.
        MCContactGroupAddOutterVC::showInParent(this, m_contactGroup);
    }
}
