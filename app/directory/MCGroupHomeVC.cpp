/*
 * Shows the groups in a list beside the details of the chosen one, with the two sides joined only
 * by notifications. Picking a row posts kNotifyGroupListSelectOneGroup, after a fetch when the
 * group has no members yet, and the container answers by replacing its detail view. That view
 * keeps its group in m_group, swaps it for the newer copy that kNotifyGroupDetailChanged brings,
 * and sends it along when the settings are asked for. MCGroupHomeVC only builds both sides and the
 * splitter between them.
 */
#include "directory/MCGroupHomeVC.h"

#include "directory/MCContactCellDelegate.h"
#include "directory/MCGroupModels.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/UICommon.h"
#include "shell/IsolatedText.h"

#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/NotificationCenter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

using corvanel::NotificationCenter;

// ---- the list ---------------------------------------------------------------------------------

MCGroupListVC::MCGroupListVC(QWidget* parent)
    : QWidget(parent)
    , m_list(new QListView)
    , m_model(new MCGroupListModel(this))
{
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted along with the list.
    m_list->setItemDelegate(new MCContactCellDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    // The view may measure one row and use that size for the rest, which holds only while the
    // delegate gives every row the same size.
    m_list->setUniformItemSizes(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { pickRow(index.row()); });
    m_model->load();
}

void MCGroupListVC::pickRow(int row)
{
    const ChatGroupEntityPtr group = m_model->groupAt(row);
    if (!group) {
        return;
    }
    // An empty member list is taken to mean that the details have not been fetched. A group with
    // members is posted at once, without asking the server.
    if (!group->members().isEmpty()) {
        NotificationCenter::defaultCenter().post(kNotifyGroupListSelectOneGroup, { { kNotifyKeyGroup, QVariant::fromValue(group) } });
        return;
    }
    FNHUD::showLoading(tr("获取群组详情……"), window());
    QPointer<MCGroupListVC> guard(this);
    MCGroupBiz::findGroupById(group->groupId(), [guard](bool success, const QString& msg, const ChatGroupEntityPtr& fetched) {
        // Hidden before the guard is looked at, so the loading notice goes away even when the list
        // was destroyed during the fetch.
        FNHUD::hide();
        if (!guard) {
            return;
        }
        // A failure shows the server call's message and selects nothing. A success with a null
        // group shows and posts nothing, yet fetchFinished(true) is still emitted.
        if (!success) {
            FNHUD::showError(msg, guard->window());
        } else if (fetched) {
            NotificationCenter::defaultCenter().post(kNotifyGroupListSelectOneGroup, { { kNotifyKeyGroup, QVariant::fromValue(fetched) } });
        }
        emit guard->fetchFinished(success);
    });
}

// ---- the details ------------------------------------------------------------------------------

MCGroupDetailVC::MCGroupDetailVC(const ChatGroupEntityPtr& group, QWidget* parent)
    : QWidget(parent)
    , m_group(group)
    , m_labGroupName(new QLabel)
    , m_members(new QListView)
    , m_model(new MCGroupMemberModel(false, this))
    , m_btnDialog(new QPushButton(tr("发起会话")))
    , m_btnSetting(new QPushButton(tr("群设置")))
{
    // A child widget lets its parent's background show through unless it fills its own. The fill
    // takes the palette's Window colour, so both the flag and the palette are needed for white.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    QFont nameFont = UICommon::getThinFont(16);
    nameFont.setBold(true);
    m_labGroupName->setFont(nameFont);
    // A null group is accepted: the name and the member list stay empty, and both button handlers
    // do nothing.
    m_labGroupName->setText(group ? IsolatedText::isolated(group->displayName()) : QString());
    m_labGroupName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_btnDialog->setObjectName(QStringLiteral("btnDialog"));
    m_btnDialog->setCursor(Qt::PointingHandCursor);
    m_btnDialog->setMinimumSize(100, 30);
    m_btnDialog->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-size: 13px; background: #0099FB; border: none; border-radius: 4px; padding: 0 16px; }"));
    m_btnSetting->setObjectName(QStringLiteral("btnSetting"));
    m_btnSetting->setCursor(Qt::PointingHandCursor);
    m_btnSetting->setFlat(true);
    m_btnSetting->setStyleSheet(QStringLiteral("QPushButton { color: #1A85FF; border: none; font-size: 13px; }"));

    auto* split = new QFrame;
    split->setFixedHeight(1);
    split->setStyleSheet(QStringLiteral("background: #9DA6B7;"));

    m_model->setTileMode(true);
    m_model->setMembers(group ? group->members() : QList<EmployEntityPtr>());
    m_members->setModel(m_model);
    m_members->setViewMode(QListView::IconMode);
    m_members->setFlow(QListView::LeftToRight);
    m_members->setWrapping(true);
    // Adjust lays the tiles out again whenever the view is resized, so the number of columns
    // follows the width: at 96 a tile, some 480 pixels hold about five. Static keeps the user from
    // dragging tiles out of place.
    m_members->setResizeMode(QListView::Adjust);
    m_members->setMovement(QListView::Static);
    m_members->setIconSize(QSize(48, 48));
    // Each tile as wide as its own name within the grid: sizes made uniform would all take the
    // first member's, cutting every longer name.
    m_members->setGridSize(QSize(96, 86));
    m_members->setSelectionMode(QAbstractItemView::NoSelection);
    m_members->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_members->setFrameShape(QFrame::NoFrame);
    m_members->setTextElideMode(Qt::ElideRight);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 12);
    header->addWidget(m_labGroupName, 1);
    header->addWidget(m_btnSetting);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 20);
    footer->addStretch();
    footer->addWidget(m_btnDialog);
    footer->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(split);
    // The members take all the spare height, which keeps the header at the top and the footer at
    // the bottom.
    layout->addWidget(m_members, 1);
    layout->addLayout(footer);

    connect(m_btnDialog, &QPushButton::clicked, this, &MCGroupDetailVC::clickAtChat);
    connect(m_btnSetting, &QPushButton::clicked, this, &MCGroupDetailVC::clickAtGroupSetting);
    // Members added or removed and a new name in the settings show here at once.
    NotificationCenter::defaultCenter().observe(kNotifyGroupDetailChanged, this, [this](const corvanel::Notification& note) {
        const auto changed = note.userInfo.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>();
        // The notification reaches every open detail view whichever group changed, so the ids are
        // compared; a view without a group ignores them all.
        if (!changed || !m_group || changed->groupId() != m_group->groupId()) {
            return;
        }
        m_group = changed;
        m_labGroupName->setText(IsolatedText::isolated(changed->displayName()));
        // An empty list leaves the tiles as they are, in line with pickRow(), where no members
        // means not fetched. The name and m_group have been replaced by then all the same.
        if (!changed->members().isEmpty()) {
            m_model->setMembers(changed->members());
        }
    });
}

MCGroupDetailVC* MCGroupDetailVC::showGroup(const ChatGroupEntityPtr& group, QWidget* container)
{
    if (!container->layout()) {
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The old view is deleted at once, which also takes it out of the layout, so the container
    // holds one detail view at a time. Pointers to the earlier view end here, and the call must
    // not come from one of that view's own handlers. findChildren() returns a separate list, so
    // deleting does not disturb the loop.
    for (QWidget* old : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete old;
    }
    auto* detail = new MCGroupDetailVC(group, container);
    container->layout()->addWidget(detail);
    return detail;
}

void MCGroupDetailVC::clickAtChat()
{
    if (m_group) {
        UICommon::startGroupChatWithGroupId(m_group->groupId());
    }
}

void MCGroupDetailVC::clickAtGroupSetting()
{
    if (m_group) {
        // Sends the group as last updated by kNotifyGroupDetailChanged, not necessarily the one
        // the view was built with.
        NotificationCenter::defaultCenter().post(kNotifyHomeNeedShowGroupSetting, { { kNotifyKeyGroup, QVariant::fromValue(m_group) } });
    }
}

// ---- the tab ----------------------------------------------------------------------------------

MCGroupDetailContainerVC::MCGroupDetailContainerVC(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout made above is the one showGroup() finds and reuses for each selection. A
    // notification without a group leaves the current details in place.
    NotificationCenter::defaultCenter().observe(kNotifyGroupListSelectOneGroup, this, [this](const corvanel::Notification& note) {
        const auto group = note.userInfo.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>();
        if (group) {
            m_detail = MCGroupDetailVC::showGroup(group, this);
        }
    });
}

MCGroupHomeVC::MCGroupHomeVC(QWidget* parent)
    : QWidget(parent)
    , m_splitter(new QSplitter(Qt::Horizontal))
    , m_left(new MCGroupListVC)
    , m_detail(new MCGroupDetailContainerVC)
{
    m_left->setMinimumWidth(200);
    m_left->setMaximumWidth(300);
    m_splitter->addWidget(m_left);
    m_splitter->addWidget(m_detail);
    // Without this the list could be dragged shut in spite of its minimum width, as a splitter
    // lets its children collapse by default.
    m_splitter->setCollapsible(0, false);
    // Only the details have a stretch factor, so a window made 200 wider gives the 200 to them and
    // the list keeps its width.
    m_splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
}
