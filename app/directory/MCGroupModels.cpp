/*
 * Feeds list views with group chats, group members and shared files, each model holding a snapshot
 * that is swapped as a whole inside a model reset and then read by rowCount(), data() and flags().
 * Group rows are read in the background and come back with a generation number that decides
 * whether they are still wanted; members and files are set directly by the caller. Avatars are not
 * stored in the rows: data() asks a shared cache, and the cache's signal makes the group and
 * member models announce the rows showing that picture.
 */
#include "directory/MCGroupModels.h"

#include "directory/MCAvatarCache.h"
#include "shell/ImageUtil.h"

#include <CLNCommon/DateUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Dispatch.h>

#include <QPainter>
#include <QPixmap>
#include <QPointer>

using corvanel::Dispatch;

// ---- the group list ---------------------------------------------------------------------------

MCGroupListModel::MCGroupListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, &MCGroupListModel::refreshAvatar);
}

// Returns before the rows are there; applyRows() finishes the work and emits loaded(). It may be
// called again while an earlier read is still running.
void MCGroupListModel::load()
{
    // Taken before the work is queued, so call order decides and not finishing order: two quick
    // calls get 1 and 2, and if read 2 arrives first, read 1 is dropped later.
    const int generation = ++m_generation;
    QPointer<QObject> guard(this);
    Dispatch::global([guard, generation] {
        QList<Row> rows;
        for (const ChatGroupEntityPtr& group : MCGroupBiz::findAllGroupFromDB()) {
            // Title and icon are worked out here in the background, so painting only returns
            // stored values.
            rows.append({ group, group->groupNameWithMemberCount(), group->groupIcon() });
        }
        Dispatch::main(guard, [guard, generation, rows = std::move(rows)] {
            static_cast<MCGroupListModel*>(guard.data())->applyRows(generation, rows);
        });
    });
}

void MCGroupListModel::applyRows(int generation, const QList<Row>& rows)
{
    // With m_generation at 2, rows marked 1 are ignored and loaded() is not emitted for them.
    if (generation != m_generation) {
        return;
    }
    beginResetModel();
    m_rows = rows;
    // Set before the reset ends, because views ask for data again then and an empty result must
    // already show its text.
    m_loaded = true;
    endResetModel();
    emit loaded();
}

ChatGroupEntityPtr MCGroupListModel::groupAt(int row) const
{
    // Checked against m_rows and not rowCount(), which reports 1 for an empty list.
    return row >= 0 && row < m_rows.size() ? m_rows[row].group : nullptr;
}

int MCGroupListModel::rowCount(const QModelIndex& parent) const
{
    // No groups give 1 row (the placeholder), five groups give 5; a valid parent gives 0 because
    // the list is flat.
    return parent.isValid() ? 0 : std::max<int>(1, int(m_rows.size()));
}

QVariant MCGroupListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    // Has to come before m_rows is indexed: the placeholder is row 0 with no entry behind it.
    if (m_rows.isEmpty()) {
        if (role == MCContactRole::Kind) {
            return int(MCContactRowKind::NoData);
        }
        // Until a first read has been applied the placeholder stays blank, so "no groups" is not
        // claimed too early.
        if (role != Qt::DisplayRole || !m_loaded) {
            return {};
        }
        return MCGroupBiz::groupDownloadFailed() ? tr("群组加载失败") : tr("没有群组");
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.title;
    case MCContactRole::Kind:
        return int(MCContactRowKind::Group);
    case MCContactRole::Id:
        return row.group->groupId();
    case MCContactRole::PhotoURL:
        return row.icon;
    case MCContactRole::Avatar:
        return QVariant::fromValue(MCAvatarCache::instance().image(row.icon));
    default:
        return {};
    }
}

Qt::ItemFlags MCGroupListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || m_rows.isEmpty()) {
        return Qt::NoItemFlags; // the "no data" row cannot be picked
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void MCGroupListModel::refreshAvatar(const QUrl& url)
{
    // Goes through the whole list, as several groups can share an icon. The empty check keeps rows
    // without an icon from matching an empty address.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!url.isEmpty() && m_rows[i].icon == url) {
            emit dataChanged(index(i), index(i), { MCContactRole::Avatar });
        }
    }
}

// ---- members ----------------------------------------------------------------------------------

MCGroupMemberModel::MCGroupMemberModel(bool noDataRow, QObject* parent)
    : QAbstractListModel(parent)
    , m_noDataRow(noDataRow)
{
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, &MCGroupMemberModel::refreshAvatar);
}

// Null entries are dropped from both lists together, so m_members and m_rows keep the same length
// and order, which memberAt() and data() rely on. Checked and locked ids are kept, since they are
// matched by employee id and not by row.
void MCGroupMemberModel::setMembers(const QList<EmployEntityPtr>& members)
{
    QList<Row> rows;
    QList<EmployEntityPtr> kept;
    for (const EmployEntityPtr& employ : members) {
        if (employ) {
            kept.append(employ);
            rows.append({ employ->employId(), employ->name(), employ->deptName(), employ->url4Avatar() });
        }
    }
    beginResetModel();
    m_members = kept;
    m_rows = rows;
    endResetModel();
}

void MCGroupMemberModel::setCheckedIds(const QStringList& ids)
{
    m_checked = ids;
    // An empty list has no valid first and last index to announce.
    if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), { MCContactRole::Checked, Qt::DecorationRole });
    }
}

void MCGroupMemberModel::setLockedIds(const QStringList& ids, const QString& toolTip)
{
    m_locked = ids;
    m_lockedToolTip = toolTip;
    if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), { Qt::ToolTipRole });
    }
}

bool MCGroupMemberModel::isLocked(int row) const
{
    return row >= 0 && row < m_rows.size() && m_locked.contains(m_rows[row].employId);
}

EmployEntityPtr MCGroupMemberModel::memberAt(int row) const
{
    return row >= 0 && row < m_members.size() ? m_members[row] : nullptr;
}

int MCGroupMemberModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    // An empty list counts as 1 row with the placeholder and 0 without it.
    return m_noDataRow ? std::max<int>(1, int(m_rows.size())) : int(m_rows.size());
}

QVariant MCGroupMemberModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    if (m_rows.isEmpty()) {
        if (role == MCContactRole::Kind) {
            return int(MCContactRowKind::NoData);
        }
        return role == Qt::DisplayRole ? tr("没有找到相关的群成员") : QVariant();
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    // Both values go into one arg() call, which replaces in a single pass, so a "%2" inside a name
    // is not taken for a placeholder.
    case Qt::ToolTipRole: {
        // The department whole, wherever the row had to cut it.
        const QString who = row.deptName.isEmpty() ? row.name : QStringLiteral("%1 (%2)").arg(row.name, row.deptName);
        return m_locked.contains(row.employId) ? QStringLiteral("%1\n%2").arg(who, m_lockedToolTip) : who;
    }
    case Qt::DecorationRole: {
        if (!m_tiles) {
            return {};
        }
        QImage image = MCAvatarCache::instance().image(row.avatar);
        // Stands in until the cache has the picture; refreshAvatar() then has the tile drawn
        // again.
        if (image.isNull()) {
            image = ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person"));
        }
        QPixmap pixmap = ImageUtil::circlePixmap(
            QPixmap::fromImage(image.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        // The mark sits in the lower right corner: on a 48 by 48 pixmap it starts at (30, 30) and
        // is 18 wide.
        if (m_checked.contains(row.employId)) {
            QPainter painter(&pixmap);
            painter.drawImage(QRect(pixmap.width() - 18, pixmap.height() - 18, 18, 18),
                ImageUtil::loadWithName(QStringLiteral("group_check")));
        }
        return pixmap;
    }
    case MCContactRole::Checked:
        return m_checked.contains(row.employId);
    case MCContactRole::Kind:
        return int(MCContactRowKind::Person);
    case MCContactRole::Id:
        return row.employId;
    case MCContactRole::Subtitle:
        return row.deptName.isEmpty() ? QString() : QStringLiteral("(%1)").arg(row.deptName);
    case MCContactRole::PhotoURL:
        return row.avatar;
    case MCContactRole::Avatar:
        return QVariant::fromValue(MCAvatarCache::instance().image(row.avatar));
    default:
        return {};
    }
}

Qt::ItemFlags MCGroupMemberModel::flags(const QModelIndex& index) const
{
    // Locked members lose all flags, but their tool tip with the reason is still answered by
    // data().
    if (!index.isValid() || m_rows.isEmpty() || isLocked(index.row())) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void MCGroupMemberModel::refreshAvatar(const QUrl& url)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!url.isEmpty() && m_rows[i].avatar == url) {
            // Both roles are announced because tiles show the decoration while plain rows use the
            // avatar.
            emit dataChanged(index(i), index(i), { MCContactRole::Avatar, Qt::DecorationRole });
        }
    }
}

// ---- shared files -----------------------------------------------------------------------------

MCGroupSharedFileModel::MCGroupSharedFileModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void MCGroupSharedFileModel::setFiles(const QList<MCFileRecord>& files)
{
    beginResetModel();
    m_files = files;
    endResetModel();
}

std::optional<MCFileRecord> MCGroupSharedFileModel::fileAt(int row) const
{
    if (row < 0 || row >= m_files.size()) {
        return std::nullopt;
    }
    return m_files[row];
}

int MCGroupSharedFileModel::fileKind(const MCFileRecord& file)
{
    // For the path "/a/b/report.pdf" the last slash is at 4, so the name starts at 5:
    // "report.pdf". Without a slash the index is -1 and the whole path is used.
    const QString path = file.fileURL.path();
    return MCFileMessageBody::fileTypeForName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

QString MCGroupSharedFileModel::iconName(const MCFileRecord& file)
{
    // A temporary message body is given just the address, so the icon follows the same rule as
    // file messages.
    auto body = MCFileMessageBody::create();
    body->setFileURL(file.fileURL);
    return body->displayFileIconImageName();
}

int MCGroupSharedFileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max<int>(1, int(m_files.size()));
}

QVariant MCGroupSharedFileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    // As in the other models, the placeholder is answered before m_files is indexed.
    if (m_files.isEmpty()) {
        if (role == MCSharedFileRole::NoData) {
            return true;
        }
        return role == Qt::DisplayRole ? tr("暂无文件") : QVariant();
    }
    const MCFileRecord& file = m_files[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case MCSharedFileRole::Name:
        return file.displayName;
    case MCSharedFileRole::Size:
        return MCFileMessageBody::displayFileSize(file.fileLength);
    case MCSharedFileRole::Date:
        return DateUtil::date2str_YearMonthDay(file.createTime);
    case MCSharedFileRole::IconName:
        return iconName(file);
    case MCSharedFileRole::NoData:
        return false;
    default:
        return {};
    }
}

Qt::ItemFlags MCGroupSharedFileModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || m_files.isEmpty()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
