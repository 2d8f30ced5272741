#include "directory/MCContactEntListModel.h"

#include "directory/MCAvatarCache.h"
#include "shell/ImageUtil.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/EmployEntity.h>
#include <CLNContact/C2Notifications.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QImage>
#include <QPointer>

using corvanel::Dispatch;

namespace {
constexpr qint64 kJobTypePartTime = 1;
}

MCContactPresence contactPresenceOf(const C2EmployState* state)
{
    if (!state) {
        return MCContactPresence::Offline;
    }
    if (state->meetingOnline()) {
        return MCContactPresence::Meeting;
    }
    if (state->pcOnline()) {
        return MCContactPresence::Computer;
    }
    if (state->mobileOnline()) {
        return MCContactPresence::Phone;
    }
    return MCContactPresence::Offline;
}

MCContactEntListModel::MCContactEntListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, &MCContactEntListModel::refreshAvatar);
    // Presence follows the server's updates while the list shows.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyContactEmployStateChanged, this, [this](const corvanel::Notification&) { refreshPresence(); });
}

void MCContactEntListModel::refreshPresence()
{
    QStringList ids;
    for (const Row& row : std::as_const(m_rows)) {
        ids.append(row.employId);
    }
    if (ids.isEmpty()) {
        return;
    }
    const int generation = m_generation;
    QPointer<QObject> guard(this);
    Dispatch::global([guard, generation, ids] {
        QList<MCContactPresence> presences;
        presences.reserve(ids.size());
        for (const QString& id : ids) {
            presences.append(contactPresenceOf(C2Biz::findEmployStateByEmployId(id).get()));
        }
        Dispatch::main(guard, [guard, generation, ids, presences] {
            static_cast<MCContactEntListModel*>(guard.data())->applyPresence(generation, ids, presences);
        });
    });
}

void MCContactEntListModel::applyPresence(int generation, const QStringList& ids, const QList<MCContactPresence>& presences)
{
    if (generation != m_generation || ids.size() != m_rows.size()) {
        return;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].employId == ids[i] && m_rows[i].presence != presences[i]) {
            m_rows[i].presence = presences[i];
            emit dataChanged(index(i), index(i), { MCContactRole::Presence, MCContactRole::Avatar });
        }
    }
}

void MCContactEntListModel::loadDept(const QString& deptId)
{
    start(false, deptId);
}

void MCContactEntListModel::loadAdmins()
{
    start(true, QString());
}

void MCContactEntListModel::start(bool admins, const QString& deptId)
{
    const int generation = ++m_generation;
    m_loaded = false;
    QPointer<QObject> guard(this);
    Dispatch::global([guard, generation, admins, deptId] {
        const QList<EmployEntityPtr> employs = admins ? C2Biz::findAdmins() : C2Biz::queryEmploysByDeptId(deptId);
        QList<Row> rows;
        rows.reserve(employs.size());
        for (const EmployEntityPtr& employ : employs) {
            Row row;
            row.employId = employ->employId();
            // In the interface's language, as the profile and the conversations show them.
            row.name = employ->name();
            row.job = employ->job();
            row.photoURL = employ->url4Avatar();
            row.partTime = employ->jobType() == kJobTypePartTime;
            row.deptAdmin = employ->deptAdmin();
            row.presence = contactPresenceOf(C2Biz::findEmployStateByEmployId(row.employId).get());
            rows.append(row);
        }
        Dispatch::main(guard, [guard, generation, rows = std::move(rows)] {
            static_cast<MCContactEntListModel*>(guard.data())->applyRows(generation, rows);
        });
    });
}

void MCContactEntListModel::applyRows(int generation, const QList<Row>& rows)
{
    if (generation != m_generation) {
        return;
    }
    beginResetModel();
    m_rows = rows;
    m_loaded = true;
    endResetModel();
    emit loaded();
}

int MCContactEntListModel::rowCount(const QModelIndex& parent) const
{
    // One "no data" row for an empty list.
    return parent.isValid() ? 0 : std::max<int>(1, int(m_rows.size()));
}

QString MCContactEntListModel::employIdAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].employId : QString();
}

QVariant MCContactEntListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    if (m_rows.isEmpty()) {
        if (role == MCContactRole::Kind) {
            return int(MCContactRowKind::NoData);
        }
        return role == Qt::DisplayRole && m_loaded ? tr("暂无数据") : QVariant();
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.partTime ? row.name + tr(" (兼职)") : row.name;
    case MCContactRole::Kind:
        return int(MCContactRowKind::Person);
    case MCContactRole::Subtitle:
        return row.job;
    case MCContactRole::PhotoURL:
        return row.photoURL;
    case MCContactRole::Avatar: {
        const QImage image = MCAvatarCache::instance().image(row.photoURL);
        return QVariant::fromValue(
            row.presence == MCContactPresence::Offline && !image.isNull() ? ImageUtil::imageToGreyImage(image) : image);
    }
    case MCContactRole::Id:
        return row.employId;
    case MCContactRole::Presence:
        return int(row.presence);
    case MCContactRole::DeptAdmin:
        return row.deptAdmin;
    default:
        return {};
    }
}

Qt::ItemFlags MCContactEntListModel::flags(const QModelIndex& index) const
{
    // Rows react to clicks and never stay selected.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void MCContactEntListModel::refreshAvatar(const QUrl& url)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!url.isEmpty() && m_rows[i].photoURL == url) {
            emit dataChanged(index(i), index(i), { MCContactRole::Avatar });
        }
    }
}
