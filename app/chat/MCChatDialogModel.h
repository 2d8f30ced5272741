#pragma once

#include "chat/MCChatRow.h"

#include <CLNMessage/MCConversation.h>

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

// The rows of the chat table: row 0 ("load more", or "no data" while empty), then for every
// message loaded, oldest first, its time separator and its cell. GUI thread only.
//
// A long conversation is held as a window reaching from some message to the newest: the first
// load reads the newest page, loadOlder() widens the window by one page at the top, and a
// reload reads the window again (from its oldest place on, so it also brings new messages, late
// arrivals older than the window and what changed in pages loaded earlier). Every read runs off the GUI thread, one at a time, and
// its snapshot is applied as removals, inserts and changed cells, so the view keeps what it
// measured for the rows that stayed and its place in the list. Nothing here reads the database
// from data().
class MCChatDialogModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowType { LoadMore, NoData, Separator, Message };
    enum Role {
        RowTypeRole = Qt::UserRole + 1,
        CellKindRole, // int(MCChatCellKind) of a message row
        CellIdentifierRole, // "cellTextSend", ... ; "cellTime", "cellLoadMore", "cellNoData"
        MessageIdRole,
        SeparatorShownRole, // separators: whether the row takes its 20 points
        TimeTextRole, // separators: the time as the list shows it
        EstimatedHeightRole, // a height to lay the row out with until it is measured
        RowPointerRole, // const MCChatRow* of a message row (valid until the next change)
    };

    explicit MCChatDialogModel(QObject* parent = nullptr);
    ~MCChatDialogModel() override;

    void setConversation(const MCConversationPtr& conversation) { m_conversation = conversation; }
    MCConversationPtr conversation() const { return m_conversation; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int messageCount() const { return int(m_rows.size()); }
    const MCChatRow& messageAt(int message) const { return m_rows.at(message); }
    // The message of a row (separator or cell), or nullptr.
    const MCChatRow* rowForIndex(const QModelIndex& index) const;
    // The cell row of a message id, or -1.
    int cellRowOfMessage(const QString& msgId) const;
    // The message index of the message, or -1. A row's key changes when the server confirms
    // its message: the confirmed row still carries the mark, which an unsent message's id is.
    int indexOfMessage(const MCMessage& message) const;
    bool loaded() const { return m_loaded; }

    // Messages a page holds: the first load reads that many of the newest, loadOlder() as many
    // more.
    static constexpr int kDefaultPageSize = 200;
    void setPageSize(int messages) { m_pageSize = std::max(1, messages); }
    int pageSize() const { return m_pageSize; }
    // Older messages remain in the store beyond the loaded window.
    bool hasOlder() const { return m_window.valid && m_window.hasOlder; }
    bool loadingOlder() const { return m_loadingOlder; }

    // Reads the window in the current mode (whisper or not) off the GUI thread and applies it;
    // the first load, and one after the mode changed, reads the newest page instead. `done` runs
    // on the GUI thread afterwards (also when the load failed).
    void reload(std::function<void(bool changedCount)> done = {});
    // Reads what was stored after the window's last read off the GUI thread and adds it at the
    // end; anything that sorts before the newest message shown (a late arrival) reads the window
    // again as reload() does. `done` gets the number of messages added by the read.
    void appendArrivals(std::function<void(int added)> done = {});
    // Reads the page before the window off the GUI thread and inserts it at the top; `done`
    // gets the number of messages added (0 when nothing older remains or the read failed).
    // Accounts page through their server instead (the dialog's load more).
    void loadOlder(std::function<void(int added)> done = {});
    // Applies a snapshot (public for tests that drive the model without a store).
    void applySnapshot(const QList<MCChatRow>& rows);
    // Inserts older messages at the top in one step, skipping ids already shown.
    int prependRows(const QList<MCChatRow>& rows);
    // Adds newer messages at the end in one step, skipping ids already shown.
    int appendRows(const QList<MCChatRow>& rows);
    // Takes the message out at once (whisper messages that burnt).
    void removeMessage(const QString& msgId);

    // The row's message was played / its countdown started: the snapshot follows at once.
    void markVoicePlayed(const QString& msgId);
    void setCountdownStart(const QString& msgId, double seconds);
    // Asks the view to draw the message's cell again (a picture or progress arrived).
    void refreshMessage(const QString& msgId);

signals:
    void reloaded();
    // A page of older messages was inserted at the top (also with none added).
    void olderLoaded(int added);
    // Messages that arrived were added at the end, from message index `first` on.
    void appended(int first, int count);

private:
    // The stretch of the conversation the rows hold: from `first` to the newest message.
    struct Window {
        bool valid = false;
        bool secret = false;
        MCMessageCursor first;
        MCMessageCursor last; // the newest row read (null: unknown, the next read is a reload)
        bool hasOlder = false;
        qint64 lastRowId = 0; // the store's newest row at the last read of the window
    };

    void reindex();
    // The message index of an id, or -1.
    int indexOf(const QString& msgId) const;
    void emitCellChanged(int message);
    void startOlder();
    void startArrivals();
    // One read ended: runs what was asked for meanwhile.
    void loadFinished();

    MCConversationPtr m_conversation;
    // A deque: a page goes in at the front without moving the rows loaded before it, however
    // many they are, and references to rows stay valid across it.
    std::deque<MCChatRow> m_rows;
    // msgId -> message index + m_indexOrigin: a page inserted at the top lowers the origin
    // instead of renumbering every message below it.
    QHash<QString, qint64> m_index;
    qint64 m_indexOrigin = 0;
    bool m_loaded = false;
    Window m_window;
    int m_pageSize = kDefaultPageSize;
    bool m_loadingOlder = false;
    struct LoadState;
    std::shared_ptr<LoadState> m_load;
};
