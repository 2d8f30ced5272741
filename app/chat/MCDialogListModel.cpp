#include "chat/MCDialogListModel.h"

#include "chat/MCChatRow.h"
#include "chat/MCChatSendRules.h"
#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

MCDialogRow::Presence presenceOf(const MCConversationPtr& conversation)
{
    if (conversation->type() != MCChatType::Private) {
        return MCDialogRow::Presence::None;
    }
    const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(conversation->toId());
    if (!state) {
        return MCDialogRow::Presence::Offline;
    }
    if (state->meetingOnline()) {
        return MCDialogRow::Presence::Meeting;
    }
    if (state->pcOnline()) {
        return MCDialogRow::Presence::Desktop;
    }
    return state->mobileOnline() ? MCDialogRow::Presence::Mobile : MCDialogRow::Presence::Offline;
}

} // namespace

QString MCDialogRow::previewWithSenderIsolated(const QString& preview, const QString& sender, const QStringList& mentionNames)
{
    if (!sender.isEmpty() && preview.startsWith(sender + QLatin1Char(':'))) {
        return IsolatedText::isolated(sender) + MCChatMention::isolatedMentions(preview.mid(sender.size()), mentionNames);
    }
    const QString quoted = QLatin1Char('"') + sender + QLatin1Char('"');
    if (!sender.isEmpty() && preview.startsWith(quoted)) {
        return QLatin1Char('"') + IsolatedText::isolated(sender) + preview.mid(sender.size() + 1);
    }
    return MCChatMention::isolatedMentions(preview, mentionNames);
}

namespace {

MCDialogRow snapshotOf(const MCConversationPtr& c)
{
    MCDialogRow row;
    row.conversationId = c->conversationId();
    row.type = c->type();
    row.toId = c->toId();
    row.title = c->displayTitle();
    row.preview = c->displayContent();
    row.hasDraft = !c->draft().isEmpty();
    row.someoneAtMe = c->someoneAtMe();
    // Read only where a mention can be: most previews hold none.
    const QStringList mentionNames = row.preview.contains(QLatin1Char('@'))
        ? MCChatRow::mentionNamesOf(row.type, CLNCommonConfig::currentUserId(), row.toId, nullptr, c->lastMsgMentions())
        : QStringList();
    if (row.hasDraft) {
        row.previewPrefix = std::max<qsizetype>(0, row.preview.size() - c->draft().size());
        row.preview = row.preview.left(row.previewPrefix)
            + MCChatMention::isolatedMentions(row.preview.mid(row.previewPrefix), mentionNames);
    } else if (row.someoneAtMe) {
        row.previewPrefix = std::max<qsizetype>(0, row.preview.size() - c->lastMsgStringContent().size());
    }
    const QString content = c->lastMsgStringContent();
    if (!row.hasDraft && row.preview.endsWith(content)) {
        // The preview was written with the name the directory had then: a first login writes
        // a bare id when the messages come before the directory.
        QString sender = c->lastMsgSenderName();
        QString shown = content;
        if (const EmployEntityPtr employ = sender.isEmpty() ? nullptr : C2Biz::findEmployById(c->lastMsgSenderId());
            employ && !employ->name().isEmpty() && employ->name() != sender && content.startsWith(sender + QLatin1Char(':'))) {
            shown = employ->name() + content.mid(sender.size());
            sender = employ->name();
        }
        row.preview = row.preview.left(row.preview.size() - content.size())
            + MCDialogRow::previewWithSenderIsolated(shown, sender, mentionNames);
    }
    row.time = c->displayTime();
    row.sortKey = c->sortKey();
    row.unread = c->isSecret() ? c->unreadCount() + c->secretUnreadCount() : c->unreadCount();
    row.plainUnread = c->unreadCount();
    row.secretUnread = c->secretUnreadCount();
    row.onTop = c->onTop();
    row.pinned = c->onTop() != 0;
    row.silent = c->silent();
    row.readOnly = c->readOnly();
    row.presence = presenceOf(c);
    row.icon = c->icon();
    row.iconURL = c->iconURL();
    return row;
}

} // namespace

bool MCDialogRow::operator==(const MCDialogRow& o) const
{
    return conversationId == o.conversationId && type == o.type && toId == o.toId && title == o.title && preview == o.preview
        && previewPrefix == o.previewPrefix && hasDraft == o.hasDraft && someoneAtMe == o.someoneAtMe && time == o.time && sortKey == o.sortKey
        && unread == o.unread && plainUnread == o.plainUnread && secretUnread == o.secretUnread && onTop == o.onTop
        && pinned == o.pinned && silent == o.silent && readOnly == o.readOnly
        && presence == o.presence && icon.cacheKey() == o.icon.cacheKey() && iconURL == o.iconURL;
}

// One snapshot is taken at a time; changes announced meanwhile ask for one more afterwards.
struct MCDialogListModel::LoadState {
    std::mutex mutex;
    bool running = false;
    bool again = false;
};

MCDialogListModel::MCDialogListModel(QObject* parent, bool followMessageUpdates)
    : QAbstractListModel(parent)
    , m_load(std::make_shared<LoadState>())
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    const auto changed = [this](const corvanel::Notification&) { reload(); };
    if (followMessageUpdates) {
        center.observe(kNotifyMessageUpdated, this, changed);
    }
    center.observe(kNotifyContactEmployStateChanged, this, changed);
    center.observe(kNotifyDialogListJustReload, this, changed);
    center.observe(kNotifyDialogListDraftChanged, this, changed);
    center.observe(kNotifyOnLogout, this, [this](const corvanel::Notification&) { applySnapshot({}); });
    reload();
}

MCDialogListModel::~MCDialogListModel() = default;

int MCDialogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MCDialogListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const MCDialogRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case Qt::ToolTipRole:
        return row.preview;
    case Qt::DecorationRole:
        return row.icon.isNull() ? QVariant() : QVariant(row.icon);
    case ConversationIdRole:
        return row.conversationId;
    case PreviewRole:
        return row.preview;
    case TimeRole:
        return row.time;
    case UnreadRole:
        return row.unread;
    case PinnedRole:
        return row.pinned;
    case SilentRole:
        return row.silent;
    case PresenceRole:
        return int(row.presence);
    case IconURLRole:
        return row.iconURL;
    case RowRole:
        return QVariant::fromValue(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> MCDialogListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{ConversationIdRole, "conversationId"}, {TitleRole, "title"}, {PreviewRole, "preview"},
        {TimeRole, "time"}, {UnreadRole, "unread"}, {PinnedRole, "pinned"}, {SilentRole, "silent"},
        {PresenceRole, "presence"}, {IconURLRole, "iconURL"}, {RowRole, "row"}});
    return names;
}

int MCDialogListModel::rowOf(const QString& conversationId) const
{
    return m_index.value(conversationId, -1);
}

void MCDialogListModel::reload()
{
    {
        std::lock_guard lock(m_load->mutex);
        if (m_load->running) {
            m_load->again = true;
            return;
        }
        m_load->running = true;
    }
    QPointer<QObject> guard(this);
    std::shared_ptr<LoadState> load = m_load;
    corvanel::Dispatch::global([guard, load, this] {
        QList<MCDialogRow> rows;
        for (const MCConversationPtr& conversation : MCConversationCache::findAllConversationFromCache()) {
            rows.append(snapshotOf(conversation));
        }
        corvanel::Dispatch::main(guard, [this, load, rows = std::move(rows)] {
            bool again = false;
            {
                std::lock_guard lock(load->mutex);
                load->running = false;
                again = std::exchange(load->again, false);
            }
            applySnapshot(rows);
            if (again) {
                reload();
            }
        });
    });
}

bool MCDialogListModel::isLoading() const
{
    std::lock_guard lock(m_load->mutex);
    return m_load->running || m_load->again;
}

void MCDialogListModel::applySnapshot(const QList<MCDialogRow>& rows)
{
    QHash<QString, int> wanted;
    wanted.reserve(rows.size());
    QList<MCDialogRow> unique;
    unique.reserve(rows.size());
    for (const MCDialogRow& row : rows) {
        if (!wanted.contains(row.conversationId)) { // a list holds a conversation once
            wanted.insert(row.conversationId, int(unique.size()));
            unique.append(row);
        }
    }

    // Removals, from the bottom so earlier row numbers stay valid.
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (wanted.contains(m_rows.at(i).conversationId)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).conversationId)) {
            --first;
        }
        beginRemoveRows({}, first, i);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    reindexFrom(0);

    // Then walk the new order: keep, move up, or insert at each place.
    for (int target = 0; target < unique.size(); ++target) {
        const MCDialogRow& row = unique.at(target);
        const int current = m_index.value(row.conversationId, -1);
        if (current == target) {
            if (!(m_rows.at(target) == row)) {
                m_rows[target] = row;
                const QModelIndex cell = index(target);
                emit dataChanged(cell, cell);
            }
            continue;
        }
        if (current > target) {
            moveRow(current, target);
            if (!(m_rows.at(target) == row)) {
                m_rows[target] = row;
                const QModelIndex cell = index(target);
                emit dataChanged(cell, cell);
            }
            continue;
        }
        // A run of new rows goes in with one insert, so a first load of thousands of
        // conversations costs one signal and one pass over the index.
        int end = target + 1;
        while (end < unique.size() && !m_index.contains(unique.at(end).conversationId)) {
            ++end;
        }
        beginInsertRows({}, target, end - 1);
        QList<MCDialogRow> merged;
        merged.reserve(m_rows.size() + (end - target));
        merged.append(m_rows.mid(0, target));
        merged.append(unique.mid(target, end - target));
        merged.append(m_rows.mid(target));
        m_rows = std::move(merged);
        endInsertRows();
        reindexFrom(target);
        target = end - 1;
    }
    emit reloaded();
}

void MCDialogListModel::moveRow(int from, int to)
{
    // Qt counts the destination before the move: moving up, it is the target row itself.
    beginMoveRows({}, from, from, {}, to);
    m_rows.move(from, to);
    endMoveRows();
    reindexFrom(to);
}

void MCDialogListModel::reindexFrom(int first)
{
    if (first == 0) {
        m_index.clear();
    }
    for (int i = first; i < m_rows.size(); ++i) {
        m_index.insert(m_rows.at(i).conversationId, i);
    }
}
