#include "booking-screens/AIMSidebarTVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking/AIMBiz.h"
#include "shell/AppNotifications.h"
#include "shell/ImageUtil.h"
#include "shell/SmallWidgets.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString tx(const char* text)
{
    return QCoreApplication::translate("AIMSidebarTVC", text);
}

// Picks by clicked row; a click below the last row reaches no entry and does nothing.
} // namespace

// ---- model ----------------------------------------------------------------------------------

AIMSidebarModel::AIMSidebarModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QList<AIMSidebarEntry> AIMSidebarModel::entriesFor(bool admin)
{
    QList<AIMSidebarEntry> entries {
        { tx("预订会议"), tx("可预订一场新会议"), QStringLiteral("aim_item_preorder"), 0 },
        { tx("会议列表"), tx("正在进行的会议列表"), QStringLiteral("aim_item_current"), 0 },
        { tx("历史会议"), tx("预订结束的会议"), QStringLiteral("aim_item_history"), 0 },
        { tx("会议消息"), tx("新会议签到、延时等消息提醒"), QStringLiteral("aim_item_msg"), 0 },
        { tx("会议模版"), tx("管理你的会议模版"), QStringLiteral("aim_item_template"), 0 },
    };
    if (admin) {
        entries.append({ tx("待审核"), tx("管理员审核预订会议室"), QStringLiteral("aim_item_msg"), 0 });
    }
    return entries;
}

int AIMSidebarModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant AIMSidebarModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const AIMSidebarEntry& e = m_entries.at(index.row());
    switch (role) {
    case TitleRole:
        return e.title;
    case SubtitleRole:
        return e.subtitle;
    case IconRole:
        return e.icon;
    case BadgeRole:
        return e.badge;
    case SelectedRole:
        return index.row() == m_selected;
    default:
        return {};
    }
}

void AIMSidebarModel::setAdmin(bool admin)
{
    const bool shown = m_entries.size() > kAuditRow;
    if (m_entries.isEmpty()) {
        const QList<AIMSidebarEntry> entries = entriesFor(admin);
        beginInsertRows({}, 0, static_cast<int>(entries.size()) - 1);
        m_entries = entries;
        endInsertRows();
        return;
    }
    if (admin && !shown) {
        beginInsertRows({}, kAuditRow, kAuditRow);
        m_entries.append(entriesFor(true).at(kAuditRow));
        endInsertRows();
    } else if (!admin && shown) {
        beginRemoveRows({}, kAuditRow, kAuditRow);
        m_entries.removeAt(kAuditRow);
        endRemoveRows();
    }
}

void AIMSidebarModel::setBadge(qint64 count)
{
    if (m_entries.size() <= kMessagesRow || m_entries[kMessagesRow].badge == count) {
        return;
    }
    m_entries[kMessagesRow].badge = count;
    const QModelIndex changed = index(kMessagesRow);
    emit dataChanged(changed, changed, { BadgeRole });
}

void AIMSidebarModel::setSelectedRow(int row)
{
    const int old = m_selected;
    m_selected = row;
    for (int r : { old, row }) {
        if (r >= 0 && r < rowCount()) {
            emit dataChanged(index(r), index(r), { SelectedRole });
        }
    }
}

// ---- delegate -------------------------------------------------------------------------------

QRect AIMSidebarItemDelegate::badgeRect(const QRect& row, qint64 count)
{
    const int width = count > 9 ? 26 : 18;
    return { row.right() - 16 - width, row.center().y() - 9, width, 18 };
}

QSize AIMSidebarItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: the list gives every row the viewport's width, also after the
    // menu has narrowed (a width remembered from a wider menu would push the badge out).
    return { 1, kRowHeight };
}

void AIMSidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = index.data(AIMSidebarModel::SelectedRole).toBool();
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(row, UICommon::colorWithHex(QStringLiteral("EFEEF4")));
    const QColor content = UICommon::colorWithHex(selected ? QStringLiteral("3EA4E7") : QStringLiteral("FFFFFF"));
    painter->fillRect(row, content);
    const QColor line = UICommon::colorWithHex(selected ? QStringLiteral("3EA4E7") : QStringLiteral("F9F9F9"));
    painter->fillRect(QRect(row.left(), row.top(), row.width(), 1), line);
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), line);

    const QImage icon = ImageUtil::loadWithName(index.data(AIMSidebarModel::IconRole).toString());
    const QRect iconRect(row.left() + 16, row.center().y() - 16, 32, 32);
    if (!icon.isNull()) {
        painter->drawImage(iconRect, icon);
    }
    const qint64 badge = index.data(AIMSidebarModel::BadgeRole).toLongLong();
    const QRect badgeArea = badgeRect(row, badge);
    const int textLeft = iconRect.right() + 12;
    const int textRight = (badge > 0 ? badgeArea.left() : row.right()) - 8;

    QFont titleFont = option.font;
    titleFont.setPixelSize(15);
    painter->setFont(titleFont);
    painter->setPen(UICommon::colorWithHex(selected ? QStringLiteral("FFFFFF") : QStringLiteral("000000")));
    const QRect titleRect(textLeft, row.top() + 12, textRight - textLeft, 20);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(index.data(AIMSidebarModel::TitleRole).toString(), Qt::ElideRight, titleRect.width()));
    QFont subtitleFont = option.font;
    subtitleFont.setPixelSize(12);
    painter->setFont(subtitleFont);
    painter->setPen(UICommon::colorWithHex(selected ? QStringLiteral("FFFFFF") : QStringLiteral("898989")));
    const QRect subtitleRect(textLeft, row.top() + 34, textRight - textLeft, 18);
    painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(index.data(AIMSidebarModel::SubtitleRole).toString(), Qt::ElideRight, subtitleRect.width()));

    if (badge > 0) {
        QPainterPath shape;
        shape.addRoundedRect(badgeArea, 9, 9);
        painter->fillPath(shape, UICommon::colorWithHex(QStringLiteral("F14343")));
        QFont badgeFont = option.font;
        badgeFont.setPixelSize(11);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badgeArea, Qt::AlignCenter, MCBadgeView::textForNumber(badge));
    }
    painter->restore();
}

// ---- side menu ------------------------------------------------------------------------------

AIMSidebarTVC::AIMSidebarTVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMSidebarTVC"));
    m_model = new AIMSidebarModel(this);
    m_model->setAdmin(AIMBiz::isAdmin());
    m_model->setSelectedRow(1);

    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("AIMSidebarTable"));
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new AIMSidebarItemDelegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setUniformItemSizes(true);
    // Rows are as wide as the menu: a narrow window must not push the badge out of sight.
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setResizeMode(QListView::Adjust);
    m_tableView->setVerticalScrollBar(new MCClearScroller(Qt::Vertical, m_tableView));
    aimcards::onRowClick(m_tableView, [this](const QModelIndex& index, const QPoint&) { selectRow(index.row()); });
    QPalette palette = m_tableView->palette();
    palette.setColor(QPalette::Base, UICommon::colorWithHex(QStringLiteral("EFEEF4")));
    m_tableView->setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);

    m_unreadMsgTimer = new QTimer(this);
    m_unreadMsgTimer->setInterval(corvanel::Clock::scaled(kUnreadIntervalMs));
    connect(m_unreadMsgTimer, &QTimer::timeout, this, &AIMSidebarTVC::refreshUnreadCount);
    m_unreadMsgTimer->start();
    refreshUnreadCount();

    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyOnLogout, this, [this](const corvanel::Notification&) { m_unreadMsgTimer->stop(); });
    center.observe(kNotifyAIMSidebarTVCNeedSelect, this, [this](const corvanel::Notification& n) {
        selectRow(n.userInfo.value(kNotifyKeyRow).toInt());
    });
    center.observe(kNotifyAIMAdminChanged, this, [this](const corvanel::Notification&) { adminChanged(); });
}

AIMSidebarTVC::~AIMSidebarTVC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

void AIMSidebarTVC::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    m_model->setSelectedRow(row);
    corvanel::NotificationCenter::defaultCenter().post(kNotifyAIMeetingClickAtListMenu, { { kNotifyKeyIndex, row } });
}

void AIMSidebarTVC::refreshUnreadCount()
{
    QPointer<AIMSidebarTVC> guard(this);
    AIMBiz::findUnreadCount([guard](bool ok, const QString&, qint64 count) {
        // A reply that lands after logout stopped the polling is dropped with it.
        if (guard && ok && guard->m_unreadMsgTimer->isActive()) {
            guard->m_model->setBadge(count);
        }
    });
}

void AIMSidebarTVC::adminChanged()
{
    const bool wasOnAudit = m_model->selectedRow() == AIMSidebarModel::kAuditRow;
    m_model->setAdmin(AIMBiz::isAdmin());
    // The approvals page may not stay on show for a user who lost the right.
    if (wasOnAudit && m_model->rowCount() <= AIMSidebarModel::kAuditRow) {
        selectRow(1);
    }
}
