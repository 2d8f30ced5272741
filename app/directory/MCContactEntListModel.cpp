/*
 * Fills a flat list with the people of one department or with the administrators, and keeps it
 * current as the directory, presence and pictures change. A load raises m_generation on the GUI
 * thread, reads into plain Row values on a Dispatch::global worker and comes back through
 * Dispatch::main to applyRows, where syncKeyedRows edits m_rows through ListRows. Presence updates
 * make the same round trip but patch rows in place, without starting a new generation. The workers
 * use only copied values, so m_rows is read and changed in the main blocks and the model's own
 * calls, never in a worker.
 */
#include "directory/MCContactEntListModel.h"

#include "directory/MCAvatarCache.h"
#include "directory/MCRowSync.h"
#include "shell/AppNotifications.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/EmployEntity.h>
#include <CLNContact/C2Notifications.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QImage>
#include <QPointer>
#include <QSet>

using corvanel::Dispatch;

namespace {
constexpr qint64 kJobTypePartTime = 1;
}

MCContactPresence contactPresenceOf(const C2EmployState* state)
{
    // No known state counts as Offline, which also gives the person the grey avatar.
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
    // Presence follows the server's updates while the list shows, and names the directory's.
    auto& center = corvanel::NotificationCenter::defaultCenter();
    // The notification's content is ignored: any state change reads the presence of all rows
    // again.
    center.observe(kNotifyContactEmployStateChanged, this, [this](const corvanel::Notification&) { refreshPresence(); });
    center.observe(kNotifyContactUpdated, this, [this](const corvanel::Notification&) {
        // Before the first loadDept or loadAdmins there is no choice to repeat, and start() would
        // query an empty department id.
        if (m_started) {
            start();
        }
    });
}

void MCContactEntListModel::refreshPresence()
{
    QStringList ids;
    for (const Row& row : std::as_const(m_rows)) {
        ids.append(row.employId);
    }
    // A single empty id is the "no data" row, which has nobody to look up.
    if (ids == QStringList { QString() }) {
        return;
    }
    // Only noted, not raised: a presence read must not make a running load look outdated.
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
    // A load begun since the read makes this result stale, and that load reads presence itself.
    // The generation alone is not enough: a read begun while a load is running shares its number
    // but holds the old rows' ids. If 3 ids were read and the load then brought 4 rows, the sizes
    // differ and the result is dropped; with equal sizes, the id test below skips each row that
    // now holds someone else.
    if (generation != m_generation || ids.size() != m_rows.size()) {
        return;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].employId == ids[i] && m_rows[i].presence != presences[i]) {
            m_rows[i].presence = presences[i];
            // Avatar goes along with Presence because data() picks the grey or the coloured
            // picture by presence.
            emit dataChanged(index(i), index(i), { MCContactRole::Presence, MCContactRole::Avatar });
        }
    }
}

void MCContactEntListModel::loadDept(const QString& deptId)
{
    // The previous rows stay visible until applyRows replaces them.
    m_admins = false;
    m_deptId = deptId;
    start();
}

void MCContactEntListModel::loadAdmins()
{
    m_admins = true;
    m_deptId.clear();
    start();
}

void MCContactEntListModel::start()
{
    m_started = true;
    // With two quick loads numbered 1 and 2, a late result of 1 no longer matches m_generation and
    // applyRows drops it.
    const int generation = ++m_generation;
    const bool admins = m_admins;
    const QString deptId = m_deptId;
    QPointer<QObject> guard(this);
    Dispatch::global([guard, generation, admins, deptId] {
        const QList<EmployEntityPtr> employs = admins ? C2Biz::findAdmins() : C2Biz::queryEmploysByDeptId(deptId);
        QList<Row> rows;
        rows.reserve(employs.size());
        QSet<QString> listed;
        for (const EmployEntityPtr& employ : employs) {
            // Ids serve as row keys in applyRows, so each must be unique, and the empty one is
            // kept for the "no data" row.
            if (employ->employId().isEmpty() || listed.contains(employ->employId())) {
                continue; // a row per person
            }
            listed.insert(employ->employId());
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
        const QStringList path = admins ? QStringList() : C2Biz::findDeptAndParentsById(deptId);
        Dispatch::main(guard, [guard, generation, rows = std::move(rows), path] {
            static_cast<MCContactEntListModel*>(guard.data())->applyRows(generation, rows, path);
        });
    });
}

// The shown rows as syncKeyedRows changes them; an empty list shows its one "no data" row.
struct MCContactEntListModel::ListRows {
    MCContactEntListModel* model;
    // Refers to a local of applyRows, so a ListRows must not outlive that call.
    const QList<Row>& wanted;

    int size() const { return int(model->m_rows.size()); }
    QString keyAt(int row) const { return model->m_rows.at(row).employId; }
    // Both ends are included, hence the + 1: remove(2, 4) takes out three rows.
    void remove(int first, int last)
    {
        model->beginRemoveRows({}, first, last);
        model->m_rows.remove(first, last - first + 1);
        model->endRemoveRows();
    }
    void move(int from, int to)
    {
        // Qt counts the destination before the move: moving up, it is the target row itself.
        model->beginMoveRows({}, from, from, {}, to);
        // The destination is the final index here, which agrees with the call above only for moves
        // up: from 5 to 2 both mean row 2. A move down would need to + 1 above.
        model->m_rows.move(from, to);
        model->endMoveRows();
    }
    void insert(int at, int first, int last)
    {
        // The last new row is at + last - first: wanted rows 1 to 3 inserted at 4 become rows 4 to
        // 6.
        model->beginInsertRows({}, at, at + last - first);
        for (int i = first; i <= last; ++i) {
            model->m_rows.insert(at + i - first, wanted.at(i));
        }
        model->endInsertRows();
    }
    void update(int row, int want)
    {
        // The "no data" row's text shows once the list was read.
        if (!(model->m_rows.at(row) == wanted.at(want)) || wanted.at(want).employId.isEmpty()) {
            model->m_rows[row] = wanted.at(want);
            emit model->dataChanged(model->index(row), model->index(row));
        }
    }
};

void MCContactEntListModel::applyRows(int generation, const QList<Row>& rows, const QStringList& deptPath)
{
    if (generation != m_generation) {
        return;
    }
    const QList<Row> shown = rows.isEmpty() ? QList<Row> { Row {} } : rows;
    QList<QString> keys;
    keys.reserve(shown.size());
    for (const Row& row : shown) {
        keys.append(row.employId);
    }
    // Set before the rows are synced, because views may call data() on the signals sent meanwhile,
    // and the "no data" text depends on m_loaded.
    m_loaded = true;
    m_deptPath = deptPath;
    emit aboutToApplyChange();
    ListRows target { this, shown };
    syncKeyedRows(target, keys);
    emit changeApplied();
    emit loaded();
}

int MCContactEntListModel::rowCount(const QModelIndex& parent) const
{
    // One "no data" row for an empty list.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString MCContactEntListModel::employIdAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).employId : QString();
}

QVariant MCContactEntListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    if (row.employId.isEmpty()) {
        if (role == MCContactRole::Kind) {
            return int(MCContactRowKind::NoData);
        }
        // Until the first load is in, the row stays blank rather than claiming that there is
        // nobody.
        return role == Qt::DisplayRole && m_loaded ? tr("暂无数据") : QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        // The suffix is added for display only; row.name keeps the plain name.
        return row.partTime ? row.name + tr(" (兼职)") : row.name;
    case MCContactRole::Kind:
        return int(MCContactRowKind::Person);
    case MCContactRole::Subtitle:
        return row.job;
    case MCContactRole::PhotoURL:
        return row.photoURL;
    case MCContactRole::Avatar: {
        // The grey copy was made once, when the picture arrived: never per paint.
        auto& cache = MCAvatarCache::instance();
        return QVariant::fromValue(
            row.presence == MCContactPresence::Offline ? cache.grey(row.photoURL) : cache.image(row.photoURL));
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
        // People without a picture share the empty URL, so it must not match. The loop runs on
        // after a hit because several rows can have the same picture.
        if (!url.isEmpty() && m_rows[i].photoURL == url) {
            emit dataChanged(index(i), index(i), { MCContactRole::Avatar });
        }
    }
}
