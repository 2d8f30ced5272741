/*
 * Keeps a conversation's messages as a flat table for a list view: row 0 is the "load more" or "no
 * data" row, followed by a time separator and a cell per message. Store reads run in the
 * background, turn messages into MCChatRow snapshots and post them to the GUI thread, where the
 * rows, the id index and the window change. reload() merges a whole read, loadOlder() puts a page
 * in front and appendArrivals() adds what came since. They share one LoadState, so a read that was
 * started has to end in loadFinished(), which starts the next one wanted.
 */
#include "chat/MCChatDialogModel.h"

#include <CLNCommon/DateUtil.h>
#include <CLNMessage/MCUnsavedMessages.h>
#include <platform/Dispatch.h>

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

// What a cell shows: a change of any of these redraws and re-measures the row. Bodies are read
// anew by every load, so they are compared by what they show, not by identity.
bool sameDisplay(const MCChatRow& a, const MCChatRow& b)
{
    // The message object is left out: applySnapshot() swaps it in without a signal when everything
    // compared here is equal. A new field that a cell draws has to be added here, or a change of
    // it alone will not repaint the cell after a reload.
    return a.mimeType == b.mimeType && a.direction == b.direction && a.sendState == b.sendState
        && a.remoteUnread == b.remoteUnread && a.isSecret == b.isSecret && a.deleted == b.deleted
        && a.snapBegin == b.snapBegin && a.serverTime == b.serverTime && a.neverPlayed == b.neverPlayed
        && a.text == b.text && a.senderName == b.senderName && a.avatarURL == b.avatarURL && a.title == b.title
        && a.subtitle == b.subtitle && a.url == b.url && a.fileName == b.fileName && a.fileSize == b.fileSize
        && a.duration == b.duration && a.mediaSize == b.mediaSize && a.address == b.address && a.mentionNames == b.mentionNames;
}

// Where messages of the conversation were never stored (the disk was full when the user quit),
// a row says so and points to the history panel, which has them. A read whose rows do not start
// at the conversation's oldest message leaves out a gap before its first row, one that does not
// reach the newest a gap after its last: those belong to the next read.
QList<MCChatRow> withUnsavedMarkers(QList<MCChatRow> rows, const QList<MCUnsavedGap>& gaps, bool reachesOldest, bool reachesNewest)
{
    // The rows have to be in ascending order of time and id, since a marker goes before the first
    // row that is later than the gap's start.
    for (const MCUnsavedGap& gap : gaps) {
        // Finding either end of the gap among the rows is enough to drop its marker.
        const bool storedAfterAll = std::any_of(rows.cbegin(), rows.cend(),
            [&](const MCChatRow& row) { return row.msgId == gap.firstMsgId || row.msgId == gap.lastMsgId; });
        if (storedAfterAll) {
            continue;
        }
        // Time decides first and the numeric id breaks a tie: for a gap starting at time 100 with
        // id 7, a row at 100 with id 5 lies before it and one at 100 with id 9 after it. Rows
        // without a message are passed over.
        const auto after = std::find_if(rows.cbegin(), rows.cend(), [&](const MCChatRow& row) {
            return row.message
                && (row.serverTime > gap.first
                    || (row.serverTime == gap.first && row.msgId.toLongLong() > gap.firstMsgId.toLongLong()));
        });
        const qsizetype at = after - rows.cbegin();
        // With no rows at all, the position is both 0 and the size, so a marker then needs a read
        // that reaches both ends.
        if ((at == 0 && !reachesOldest) || (at == rows.size() && !reachesNewest)) {
            continue;
        }
        if (at > 0 && rows.at(at - 1).isUnsavedMarker()) {
            continue; // runs lost one after another leave one gap
        }
        rows.insert(at, MCChatRow::unsavedMarker(gap));
    }
    return rows;
}

// Null messages are skipped, so the result can be shorter than the input. One name map is handed
// to fromMessage() for the whole read and dropped with it, so names are not carried over to the
// next read.
QList<MCChatRow> snapshotOf(const QList<MCMessagePtr>& messages)
{
    QList<MCChatRow> rows;
    rows.reserve(messages.size());
    QHash<QString, QString> names;
    for (const MCMessagePtr& message : messages) {
        if (message) {
            rows.append(MCChatRow::fromMessage(message, &names));
        }
    }
    return rows;
}

} // namespace

// One read at a time (GUI thread): a reload asked for meanwhile makes one more afterwards, an
// older page asked for meanwhile is read after that.
struct MCChatDialogModel::LoadState {
    // Set from the start of a read until loadFinished(); the flags below record what was asked for
    // in between.
    bool running = false;
    bool again = false;
    bool olderWanted = false;
    bool arrivalsWanted = false;
    // Callbacks of reload(), told whether the number of messages changed; those in the two lists
    // below are told how many messages were added.
    QList<std::function<void(bool)>> waiting;
    QList<std::function<void(int)>> olderWaiting;
    QList<std::function<void(int)>> arrivalsWaiting;

    // Keeps `done` for the read's end; answers whether the read starts now, else it is marked
    // wanted and follows the one running.
    bool enqueue(QList<std::function<void(int)>>& waitingFor, bool& wanted, std::function<void(int)> done)
    {
        if (done) {
            waitingFor.append(std::move(done));
        }
        if (running) {
            wanted = true;
            return false;
        }
        // Marked as running before the caller has started anything, so an answer of true obliges
        // it to start the read at once.
        running = true;
        return true;
    }
};

MCChatDialogModel::MCChatDialogModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_load(std::make_shared<LoadState>())
{
}

MCChatDialogModel::~MCChatDialogModel() = default;

int MCChatDialogModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : MCChatRules::rowCountForMessages(int(m_rows.size()));
}

// A separator row gives the message it stands above; row 0 and rows past the end give null. The
// pointer leads into m_rows and must not be kept across a change of the rows.
const MCChatRow* MCChatDialogModel::rowForIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() == 0) {
        return nullptr;
    }
    const int message = MCChatRules::messageIndexForRow(index.row());
    return message >= 0 && message < messageCount() ? &m_rows.at(message) : nullptr;
}

QVariant MCChatDialogModel::data(const QModelIndex& index, int role) const
{
    // The message lookup below relies on this check: m_rows is indexed there without another test
    // of the range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const int r = index.row();
    // What this row is depends on whether there are messages, so code that makes the table empty
    // or fills an empty one has to signal row 0 too.
    if (r == 0) {
        const bool empty = m_rows.empty();
        switch (role) {
        case RowTypeRole:
            return int(empty ? RowType::NoData : RowType::LoadMore);
        case CellIdentifierRole:
            return empty ? QStringLiteral("cellNoData") : QStringLiteral("cellLoadMore");
        case EstimatedHeightRole:
            return MCChatRules::kSeparatorHeight;
        default:
            return {};
        }
    }
    const int message = MCChatRules::messageIndexForRow(r);
    const MCChatRow& row = m_rows.at(message);
    if (MCChatRules::isSeparatorRow(r)) {
        // The first message's separator is shown whatever its time. A later one depends on the
        // message before it, so a new neighbour above means the separator has to be signalled
        // again.
        const bool shown = message == 0 || MCChatRules::separatorShows(m_rows.at(message - 1).serverTime, row.serverTime);
        switch (role) {
        case RowTypeRole:
            return int(RowType::Separator);
        case CellIdentifierRole:
            return QStringLiteral("cellTime");
        case SeparatorShownRole:
            return shown;
        case Qt::DisplayRole:
        case TimeTextRole:
            return DateUtil::humanReadDate4List(row.serverTime);
        case EstimatedHeightRole:
            // A hidden separator stays in the table with height 0, so the mapping between messages
            // and rows does not depend on their times.
            return shown ? MCChatRules::kSeparatorHeight : 0;
        case MessageIdRole:
            return row.msgId;
        default:
            return {};
        }
    }
    switch (role) {
    case RowTypeRole:
        return int(RowType::Message);
    case CellKindRole:
        return int(row.cellKind());
    case CellIdentifierRole:
        return MCChatRules::cellIdentifier(row.mimeType, row.direction);
    case MessageIdRole:
        return row.msgId;
    case Qt::DisplayRole:
        return row.text;
    case EstimatedHeightRole:
        return MCChatRules::estimatedHeight(row);
    case RowPointerRole:
        // The address of the element in m_rows, under the same limit as the result of
        // rowForIndex().
        return QVariant::fromValue(&row);
    default:
        return {};
    }
}

int MCChatDialogModel::cellRowOfMessage(const QString& msgId) const
{
    const int message = indexOf(msgId);
    return message < 0 ? -1 : MCChatRules::cellRowOf(message);
}

// Tries the id index first and only then scans the rows, comparing both the id and the mark id
// with both of the row's. That finds a message whose row is still kept under its mark id from the
// time it was being sent.
int MCChatDialogModel::indexOfMessage(const MCMessage& message) const
{
    const QString id = message.msgIdString();
    if (const int found = id.isEmpty() ? -1 : indexOf(id); found >= 0) {
        return found;
    }
    QStringList keys;
    for (const QString& key : { id, message.markId() }) {
        // Empty keys are dropped, or a message without a mark id would match the first row that
        // has none either.
        if (!key.isEmpty()) {
            keys.append(key);
        }
    }
    const auto same = std::find_if(m_rows.cbegin(), m_rows.cend(), [&keys](const MCChatRow& row) {
        return keys.contains(row.msgId) || (row.message && keys.contains(row.message->markId()));
    });
    return keys.isEmpty() || same == m_rows.cend() ? -1 : int(same - m_rows.cbegin());
}

int MCChatDialogModel::indexOf(const QString& msgId) const
{
    const auto it = m_index.constFind(msgId);
    // Entries hold the position plus m_indexOrigin. After a page of 3 is put in front of freshly
    // indexed rows the origin is -3, so the entry 0 of the former first message gives 0 - (-3) =
    // 3.
    return it == m_index.cend() ? -1 : int(*it - m_indexOrigin);
}

// Merges a fresh read of the window into the rows. While another read runs, the request is only
// marked, and its callback waits for the follow-up read that loadFinished() starts.
void MCChatDialogModel::reload(std::function<void(bool)> done)
{
    if (!m_conversation) {
        if (done) {
            done(false);
        }
        return;
    }
    if (done) {
        m_load->waiting.append(std::move(done));
    }
    if (m_load->running) {
        m_load->again = true;
        return;
    }
    m_load->running = true;
    QPointer<QObject> guard(this);
    const MCConversationPtr conversation = m_conversation;
    // May be called on a worker thread, so it touches nothing of the model itself and leaves that
    // to the block posted to the GUI thread. No rows means the read failed: the rows and the
    // window then stay as they are.
    const auto apply = [this, guard](const std::optional<QList<MCChatRow>>& rows, const Window& window) {
        corvanel::Dispatch::main(guard, [this, rows, window] {
            // Those waiting hear of the last of the reloads asked for meanwhile.
            QList<std::function<void(bool)>> waiting;
            if (!m_load->again) {
                waiting = std::exchange(m_load->waiting, {});
            }
            const int before = messageCount();
            if (rows) {
                m_window = window;
                applySnapshot(*rows);
            }
            // Compares counts only: a read that redraws cells, or swaps one message for another,
            // answers false.
            const bool changed = before != messageCount();
            // The callbacks run while the read still counts as running, so a reload asked for by
            // one of them is marked and then started by loadFinished().
            for (const auto& fn : waiting) {
                fn(changed);
            }
            loadFinished();
        });
    };
    const qint64 type = conversation->type();
    if (type == MCChatType::PublicOrder || type == MCChatType::ServiceAccount) {
        // Account pages come from the server; the request starts on the GUI thread.
        conversation->loadMessagesWithSecret(conversation->isSecret(), [apply](const auto& messages) {
            // Account messages come without a window to continue and get no markers for unsaved
            // messages.
            apply(messages ? std::optional(snapshotOf(*messages)) : std::nullopt, Window {});
        });
        return;
    }
    // The window again, or the newest page when there is none yet (or it was empty) or the mode
    // changed.
    const bool secret = conversation->isSecret();
    // Copied along with the mode and page size, because the worker must not read members that the
    // GUI thread may change meanwhile.
    const Window window = m_window;
    const bool fresh = !window.valid || window.secret != secret || window.first.isNull();
    const int pageSize = m_pageSize;
    corvanel::Dispatch::global([conversation, apply, secret, window, fresh, pageSize] {
        std::optional<MCMessagePage> answer;
        // The flag is read right after the load call returns, so the callback has to run within
        // that call; if it did not run, the read counts as failed.
        bool answered = false;
        const auto take = [&](const std::optional<MCMessagePage>& page) {
            answered = true;
            answer = page;
        };
        if (fresh) {
            conversation->loadMessagePage(secret, {}, pageSize, take);
        } else {
            conversation->loadMessagesFrom(secret, window.first, window.lastRowId, take);
        }
        if (!answered || !answer) {
            apply(std::nullopt, {}); // the store is closed
            return;
        }
        // A read of the window runs up to the newest message, but reaches the oldest only when the
        // store reports nothing older.
        apply(withUnsavedMarkers(snapshotOf(answer->messages), MCUnsavedMessages::gapsOf(conversation->conversationId()),
                  !answer->hasOlder, true),
            Window { true, secret, answer->first, answer->last, answer->hasOlder, answer->lastRowId });
    });
}

// Asks for the page before the window. The callback hears 0 when there is no conversation or
// nothing older, otherwise the number of messages really put in front.
void MCChatDialogModel::loadOlder(std::function<void(int)> done)
{
    if (!m_conversation || !hasOlder()) {
        if (done) {
            done(0);
        }
        return;
    }
    if (m_load->enqueue(m_load->olderWaiting, m_load->olderWanted, std::move(done))) {
        startOlder();
    }
}

// Expects the running flag to be set already, by enqueue() or loadFinished(), and clears it
// through loadFinished() at the end.
void MCChatDialogModel::startOlder()
{
    m_loadingOlder = true;
    QPointer<QObject> guard(this);
    const MCConversationPtr conversation = m_conversation;
    const Window window = m_window;
    const int pageSize = m_pageSize;
    const QString conversationId = conversation->conversationId();
    const auto apply = [this, guard, window, conversationId](const std::optional<MCMessagePage>& page) {
        // The rows are built before the hand-over, which leaves only the merging to the GUI
        // thread.
        std::optional<QList<MCChatRow>> rows;
        if (page) {
            // The window's rows follow this page's last one.
            rows = withUnsavedMarkers(snapshotOf(page->messages), MCUnsavedMessages::gapsOf(conversationId), !page->hasOlder, true);
        }
        corvanel::Dispatch::main(guard, [this, window, page, rows] {
            m_loadingOlder = false;
            int added = 0;
            // Reads run one at a time, so the window is still the one this page continues.
            if (page && rows && m_window.valid && m_window.secret == window.secret) {
                added = prependRows(*rows);
                // An empty page has no first message, so the old one stays as the place to
                // continue from; whether there is more is taken over regardless. After a failed
                // read neither changes, and the same page can be asked for again.
                if (!page->first.isNull()) {
                    m_window.first = page->first;
                }
                m_window.hasOlder = page->hasOlder;
            }
            // The list is emptied before the callbacks run, so one that asks for the next page
            // joins a new list instead of changing the one being walked; loadFinished() then
            // starts that page.
            for (const auto& fn : std::exchange(m_load->olderWaiting, {})) {
                fn(added);
            }
            emit olderLoaded(added);
            loadFinished();
        });
    };
    corvanel::Dispatch::global([conversation, window, pageSize, apply] {
        bool answered = false;
        conversation->loadMessagePage(window.secret, window.first, pageSize, [&](const std::optional<MCMessagePage>& page) {
            answered = true;
            apply(page);
        });
        if (!answered) {
            apply(std::nullopt); // the store is closed
        }
    });
}

// Adds only what was stored since the last read, which spares merging the whole window for a new
// message. When that cannot be done in order, it falls back to a whole read, and the callback
// hears how far the table grew.
void MCChatDialogModel::appendArrivals(std::function<void(int)> done)
{
    if (!m_conversation) {
        if (done) {
            done(0);
        }
        return;
    }
    if (m_load->enqueue(m_load->arrivalsWaiting, m_load->arrivalsWanted, std::move(done))) {
        startArrivals();
    }
}

void MCChatDialogModel::startArrivals()
{
    const MCConversationPtr conversation = m_conversation;
    const Window window = m_window;
    const qint64 type = conversation->type();
    // Without a window to continue (accounts, nothing read yet, another mode) the whole read
    // is the only right one.
    if (type == MCChatType::PublicOrder || type == MCChatType::ServiceAccount || !window.valid
        || window.first.isNull() || window.last.isNull() || window.secret != conversation->isSecret()) {
        const int before = messageCount();
        QPointer<QObject> guard(this);
        // reload() starts a read only when none is running. Left set, the flag would make it mark
        // the request and return, and no read would end to act on the mark.
        m_load->running = false;
        reload([this, guard, before](bool) {
            // A whole read can also remove messages, so a shrinking table is reported as 0, not as
            // a negative number.
            const int added = guard ? std::max(0, messageCount() - before) : 0;
            for (const auto& fn : std::exchange(m_load->arrivalsWaiting, {})) {
                fn(added);
            }
        });
        return;
    }
    QPointer<QObject> guard(this);
    const QString conversationId = conversation->conversationId();
    const auto apply = [this, guard, window, conversationId](const std::optional<MCMessagePage>& page) {
        std::optional<QList<MCChatRow>> rows;
        if (page) {
            // A gap before the first arrival follows the rows shown, which have it already.
            rows = withUnsavedMarkers(snapshotOf(page->messages), MCUnsavedMessages::gapsOf(conversationId), false, true);
        }
        corvanel::Dispatch::main(guard, [this, window, page, rows] {
            int added = 0;
            bool readAgain = false;
            // Reads run one at a time, so the window is still the one this read continues.
            if (page && rows && m_window.valid && m_window.secret == window.secret
                && m_window.lastRowId == window.lastRowId) {
                // The first arrival has to come strictly after the window's last message. With the
                // last at time 100 and id 7, one at 100 with id 9 follows, while one at 99 with id
                // 12 belongs further up and cannot simply be appended. An empty read follows
                // trivially.
                const bool follows = page->first.isNull()
                    || std::tie(page->first.serverTimestamp, page->first.msgId)
                        > std::tie(window.last.serverTimestamp, window.last.msgId);
                // A message shown already, or the server's copy of one shown while it was sent
                // (its sending row is gone from the store), asks for the whole read.
                bool unseen = true;
                for (const MCChatRow& row : *rows) {
                    const QString markId = row.message ? row.message->markId() : QString();
                    unseen = unseen && indexOf(row.msgId) < 0 && (markId.isEmpty() || indexOf(markId) < 0);
                }
                if (follows && unseen) {
                    // The signal gives a position among the messages, not a table row, so it is
                    // taken before the rows grow.
                    const int first = messageCount();
                    added = appendRows(*rows);
                    // Taken over even when no message came, so the next read continues from there;
                    // the last message moves only when the page has one.
                    m_window.lastRowId = page->lastRowId;
                    if (!page->last.isNull()) {
                        m_window.last = page->last;
                    }
                    if (added > 0) {
                        emit appended(first, added);
                    }
                } else {
                    readAgain = true;
                }
            } else {
                // An answer for a window that no longer matches is read again, whereas a failed
                // read just reports 0.
                readAgain = page.has_value();
            }
            if (readAgain) {
                // A late arrival or a message already shown: the window is read again, and
                // those waiting hear of that read.
                m_load->again = true;
                const int before = messageCount();
                QPointer<QObject> self(this);
                m_load->waiting.append([this, self, before](bool) {
                    const int grew = self ? std::max(0, messageCount() - before) : 0;
                    for (const auto& fn : std::exchange(m_load->arrivalsWaiting, {})) {
                        fn(grew);
                    }
                });
            } else {
                for (const auto& fn : std::exchange(m_load->arrivalsWaiting, {})) {
                    fn(added);
                }
            }
            loadFinished();
        });
    };
    corvanel::Dispatch::global([conversation, window, apply] {
        bool answered = false;
        conversation->loadMessagesSince(window.secret, window.lastRowId, [&](const std::optional<MCMessagePage>& page) {
            answered = true;
            apply(page);
        });
        if (!answered) {
            apply(std::nullopt); // the store is closed
        }
    });
}

// Ends a read and starts at most one of those asked for meanwhile: a whole reload first, then
// arrivals, then an older page. What is not started keeps its flag and gets its turn when the next
// read ends.
void MCChatDialogModel::loadFinished()
{
    m_load->running = false;
    // The flag is cleared before the reload starts, or that reload would hold back its callbacks
    // and be followed by another without end.
    if (std::exchange(m_load->again, false)) {
        // A read of the whole window brings the arrivals as well.
        if (std::exchange(m_load->arrivalsWanted, false)) {
            // The arrivals callbacks are moved over to the reload, and the count is taken now so
            // that they hear how far it made the table grow.
            const int before = messageCount();
            QPointer<QObject> guard(this);
            m_load->waiting.append([this, guard, before](bool) {
                const int grew = guard ? std::max(0, messageCount() - before) : 0;
                for (const auto& fn : std::exchange(m_load->arrivalsWaiting, {})) {
                    fn(grew);
                }
            });
        }
        reload();
    } else if (std::exchange(m_load->arrivalsWanted, false)) {
        // startArrivals() and startOlder() do not set the flag themselves, unlike reload().
        m_load->running = true;
        startArrivals();
    } else if (std::exchange(m_load->olderWanted, false)) {
        // The read that just ended may have found that nothing older is left, so the question is
        // asked again here.
        if (hasOlder()) {
            m_load->running = true;
            startOlder();
        } else {
            for (const auto& fn : std::exchange(m_load->olderWaiting, {})) {
                fn(0);
            }
        }
    }
}

// Turns the rows shown into the incoming ones with row signals instead of a model reset. It
// removes what is gone, then walks the new order from the top, and last signals cells and
// separators whose look may have changed.
void MCChatDialogModel::applySnapshot(const QList<MCChatRow>& incoming)
{
    QList<MCChatRow> rows;
    rows.reserve(incoming.size());
    QSet<QString> wanted;
    wanted.reserve(incoming.size());
    for (const MCChatRow& row : incoming) {
        if (!wanted.contains(row.msgId)) { // a table holds a message once
            wanted.insert(row.msgId);
            rows.append(row);
        }
    }
    const bool wasEmpty = m_rows.empty();

    // The message before each one, to find the separators whose neighbour changed.
    QHash<QString, QString> previousBefore;
    previousBefore.reserve(messageCount());
    for (int i = 0; i < messageCount(); ++i) {
        previousBefore.insert(m_rows.at(i).msgId, i > 0 ? m_rows.at(i - 1).msgId : QString());
    }

    // Removals, in runs from the bottom.
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (wanted.contains(m_rows.at(i).msgId)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).msgId)) {
            --first;
        }
        beginRemoveRows({}, MCChatRules::separatorRowOf(first), MCChatRules::cellRowOf(i));
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    // The loop below looks positions up by id, and the removals have shifted them.
    reindex();

    // Then the new order: keep in place, or insert runs of new messages.
    QList<int> changedCells;
    // Before each step the first `target` rows already match the new order, so an id is found at
    // the target, further down or not at all.
    for (int target = 0; target < rows.size();) {
        const QString& id = rows.at(target).msgId;
        int current = indexOf(id);
        if (current == target) {
            if (!sameDisplay(m_rows.at(target), rows.at(target))) {
                changedCells.append(target);
            }
            // Replaced even when it looks the same, so that the row holds the newly read message.
            m_rows[target] = rows.at(target);
            ++target;
            continue;
        }
        // With A B C shown and A C B wanted, C is found at 2 while the target is 1. It is taken
        // out and inserted again before B, which then stands in its right place.
        if (current > target) {
            // Out of order (a time that changed): take it out here, it comes back below.
            beginRemoveRows({}, MCChatRules::separatorRowOf(current), MCChatRules::cellRowOf(current));
            m_rows.erase(m_rows.begin() + current);
            endRemoveRows();
            reindex();
        }
        // The run ends at the first message that is already in the table; that one is handled by a
        // later step.
        int end = target + 1;
        while (end < rows.size() && indexOf(rows.at(end).msgId) < 0) {
            ++end;
        }
        beginInsertRows({}, MCChatRules::separatorRowOf(target), MCChatRules::cellRowOf(end - 1));
        for (int i = target; i < end; ++i) {
            m_rows.insert(m_rows.begin() + i, rows.at(i));
        }
        endInsertRows();
        reindex();
        target = end;
    }
    m_loaded = true;

    // Signalled after the last insert and removal. The positions are still right, since later
    // steps change nothing above their target.
    for (int message : changedCells) {
        emitCellChanged(message);
    }
    // With A B C shown and B gone, the message before C changes from B to A, so C's separator is
    // signalled. New messages have no entry and are skipped, as their rows were just inserted.
    for (int i = 0; i < messageCount(); ++i) {
        const auto before = previousBefore.constFind(m_rows.at(i).msgId);
        const QString previous = i > 0 ? m_rows.at(i - 1).msgId : QString();
        if (before != previousBefore.cend() && *before != previous) {
            const QModelIndex separator = index(MCChatRules::separatorRowOf(i));
            emit dataChanged(separator, separator);
        }
    }
    if (wasEmpty != m_rows.empty()) {
        emit dataChanged(index(0), index(0));
    }
    emit reloaded();
}

// Puts the messages not yet shown in front, in their given order, and returns how many there were.
// Repeated ids are left out, because the index holds one position per id.
int MCChatDialogModel::prependRows(const QList<MCChatRow>& older)
{
    QList<MCChatRow> fresh;
    fresh.reserve(older.size());
    QSet<QString> seen;
    seen.reserve(older.size());
    for (const MCChatRow& row : older) {
        if (indexOf(row.msgId) < 0 && !seen.contains(row.msgId)) {
            seen.insert(row.msgId);
            fresh.append(row);
        }
    }
    if (fresh.isEmpty()) {
        return 0;
    }
    const bool wasEmpty = m_rows.empty();
    const int count = int(fresh.size());
    // One insert for the whole page: the rows already loaded stay where they are in memory, and
    // their index entries stay as they are (the origin moves instead), so a page costs the same
    // at any depth.
    beginInsertRows({}, 1, MCChatRules::cellRowOf(count - 1));
    // Pushed from the last to the first, so that the oldest ends up on top.
    for (int i = count - 1; i >= 0; --i) {
        m_rows.push_front(std::move(fresh[i]));
    }
    // The new messages take the numbers just below the old origin: with an origin of 0 and 3
    // messages they get -3, -2 and -1.
    m_indexOrigin -= count;
    for (int i = 0; i < count; ++i) {
        m_index.insert(m_rows.at(i).msgId, m_indexOrigin + i);
    }
    endInsertRows();
    // The message that was first had its separator shown whatever the time; now it has a neighbour
    // above and the time between them decides.
    if (messageCount() > count) {
        const QModelIndex separator = index(MCChatRules::separatorRowOf(count));
        emit dataChanged(separator, separator);
    }
    if (wasEmpty) {
        emit dataChanged(index(0), index(0));
    }
    return count;
}

// Adds the messages not yet shown at the end and returns how many there were. No existing
// separator needs a signal, since no message already shown gets a new neighbour above.
int MCChatDialogModel::appendRows(const QList<MCChatRow>& newer)
{
    QList<MCChatRow> fresh;
    fresh.reserve(newer.size());
    QSet<QString> seen;
    for (const MCChatRow& row : newer) {
        if (indexOf(row.msgId) < 0 && !seen.contains(row.msgId)) {
            seen.insert(row.msgId);
            fresh.append(row);
        }
    }
    if (fresh.isEmpty()) {
        return 0;
    }
    const bool wasEmpty = m_rows.empty();
    const int first = messageCount();
    const int count = int(fresh.size());
    beginInsertRows({}, MCChatRules::separatorRowOf(first), MCChatRules::cellRowOf(first + count - 1));
    for (MCChatRow& row : fresh) {
        // The size is read before the row is added, so it is the new row's position: with an
        // origin of -3 and 10 rows the entry is 7, which indexOf() turns back into 10.
        m_index.insert(row.msgId, m_indexOrigin + messageCount());
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
    m_loaded = true;
    if (wasEmpty) {
        emit dataChanged(index(0), index(0));
    }
    return count;
}

// Changes the table only, not the store; an unknown id is ignored.
void MCChatDialogModel::removeMessage(const QString& msgId)
{
    const int message = indexOf(msgId);
    if (message < 0) {
        return;
    }
    beginRemoveRows({}, MCChatRules::separatorRowOf(message), MCChatRules::cellRowOf(message));
    m_rows.erase(m_rows.begin() + message);
    endRemoveRows();
    reindex();
    // The message that moved up now follows a different one, so its separator may appear or
    // vanish. After removing the last message there is none to signal.
    if (message < messageCount()) {
        const QModelIndex separator = index(MCChatRules::separatorRowOf(message));
        emit dataChanged(separator, separator);
    }
    if (m_rows.empty()) {
        emit dataChanged(index(0), index(0));
    }
}

// Updates the snapshot in place, so the cell changes without waiting for a reload. A voice message
// already marked as played causes no signal.
void MCChatDialogModel::markVoicePlayed(const QString& msgId)
{
    const int message = indexOf(msgId);
    if (message >= 0 && m_rows.at(message).neverPlayed) {
        m_rows[message].neverPlayed = false;
        emitCellChanged(message);
    }
}

void MCChatDialogModel::setCountdownStart(const QString& msgId, double seconds)
{
    const int message = indexOf(msgId);
    if (message >= 0) {
        m_rows[message].snapBegin = seconds;
        emitCellChanged(message);
    }
}

// Signals the cell although its row is unchanged, for a redraw caused by something the row does
// not hold.
void MCChatDialogModel::refreshMessage(const QString& msgId)
{
    const int message = indexOf(msgId);
    if (message >= 0) {
        emitCellChanged(message);
    }
}

void MCChatDialogModel::emitCellChanged(int message)
{
    const QModelIndex cell = index(MCChatRules::cellRowOf(message));
    // No roles are named, which tells views that any of them may have changed.
    emit dataChanged(cell, cell);
}

// Rebuilds the index from scratch after rows moved or left, at a cost that grows with the number
// of messages. prependRows() and appendRows() keep the index up to date themselves and do without
// it.
void MCChatDialogModel::reindex()
{
    m_indexOrigin = 0;
    m_index.clear();
    m_index.reserve(messageCount());
    for (int i = 0; i < messageCount(); ++i) {
        m_index.insert(m_rows.at(i).msgId, i);
    }
}
