#pragma once

#include "chat/MCChatRow.h"

#include <CLNMessage/MCConversation.h>

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <functional>
#include <memory>

// The rows of the chat table: row 0 ("load more", or "no data" while empty), then for every
// message of the conversation, oldest first, its time separator and its cell. GUI thread only.
//
// A reload reads the conversation off the GUI thread and applies the snapshot as removals,
// inserts and changed cells, so the view keeps what it measured for the rows that stayed and
// its place in the list. Nothing here reads the database from data().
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
    bool loaded() const { return m_loaded; }

    // Reads the conversation in the current mode (whisper or not) off the GUI thread and
    // applies it; `done` runs on the GUI thread afterwards (also when the load failed).
    void reload(std::function<void(bool changedCount)> done = {});
    // Applies a snapshot (public for tests that drive the model without a store).
    void applySnapshot(const QList<MCChatRow>& rows);
    // Inserts older messages at the top, skipping ids already shown.
    int prependRows(const QList<MCChatRow>& rows);
    // Takes the message out at once (whisper messages that burnt).
    void removeMessage(const QString& msgId);

    // The row's message was played / its countdown started: the snapshot follows at once.
    void markVoicePlayed(const QString& msgId);
    void setCountdownStart(const QString& msgId, double seconds);
    // Asks the view to draw the message's cell again (a picture or progress arrived).
    void refreshMessage(const QString& msgId);

signals:
    void reloaded();

private:
    void reindex();
    void emitCellChanged(int message);

    MCConversationPtr m_conversation;
    QList<MCChatRow> m_rows;
    QHash<QString, int> m_index; // msgId -> message index
    bool m_loaded = false;
    struct LoadState;
    std::shared_ptr<LoadState> m_load;
};
