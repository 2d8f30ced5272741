#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// One row of the conversation list as a screen shows it: a plain copy taken from the store's
// list, so painting never touches a shared conversation or the database.
struct MCDialogRow {
    enum class Presence { None, Offline, Mobile, Desktop, Meeting };

    QString conversationId;
    qint64 type = 0; // the chat type of the conversation
    QString toId; // the other party's employee id, or the group id
    QString title;
    QString preview; // second line: "[草稿] …", "[有人@我] …" or the newest message
    qsizetype previewPrefix = 0; // length of the red "[草稿] " / "[有人@我] " lead of the preview
    bool hasDraft = false;
    bool someoneAtMe = false;
    QString time; // the list's date text
    double sortKey = 0;
    qint32 unread = 0; // the count the row shows (whisper messages added while in whisper mode)
    qint32 plainUnread = 0; // ordinary unread messages alone: what the application badge sums
    qint32 secretUnread = 0; // unread burn-after-reading messages
    qint32 onTop = 0; // 0 not pinned, 1 pinned, 2 the enterprise notice
    bool pinned = false;
    bool silent = false;
    bool readOnly = false;
    Presence presence = Presence::None; // private chats only
    QImage icon;
    QUrl iconURL;

    bool operator==(const MCDialogRow& other) const;

    // The preview as shown: the other person's name it starts with ("name: text",
    // "\"name\"撤回了一条消息") and each "@name" in the text isolated, so a direction control
    // in a name cannot reorder the words after it.
    // `mentionNames`: the names a mention there can hold (MCChatRow::mentionNamesOf).
    static QString previewWithSenderIsolated(
        const QString& preview, const QString& sender, const QStringList& mentionNames = {});
};
Q_DECLARE_METATYPE(MCDialogRow)

// The conversation list of the messages tab. GUI thread only.
//
// Rows are snapshots of the store's list, taken off the GUI thread whenever the store says the
// list changed ("notifyMessageUpdated" and the app's reload and draft notifications) or a
// presence changed, and applied as inserts, moves, removals and changed cells, so a view keeps
// its selection and scroll position. Nothing here reads the database.
class MCDialogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ConversationIdRole = Qt::UserRole + 1,
        TitleRole,
        PreviewRole,
        TimeRole,
        UnreadRole,
        PinnedRole,
        SilentRole,
        PresenceRole,
        IconURLRole,
        RowRole, // the whole MCDialogRow
    };

    // followMessageUpdates false: "notifyMessageUpdated" is left to the owner, which calls
    // reload() itself (the conversation list coalesces those).
    explicit MCDialogListModel(QObject* parent = nullptr, bool followMessageUpdates = true);
    ~MCDialogListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const MCDialogRow& rowAt(int row) const { return m_rows.at(row); }
    const QList<MCDialogRow>& rows() const { return m_rows; }
    // The row of a conversation, or -1.
    int rowOf(const QString& conversationId) const;

    // Takes a new snapshot now (also done on every change the store announces).
    void reload();
    // A snapshot is being taken, or another is asked for after it.
    bool isLoading() const;
    // Applies a snapshot: rows missing from it go, new ones come in at their place, others move
    // and change in place. Public for the tests that drive the model without a store.
    void applySnapshot(const QList<MCDialogRow>& rows);

signals:
    // A snapshot has been applied.
    void reloaded();

private:
    void moveRow(int from, int to);
    void reindexFrom(int first);

    QList<MCDialogRow> m_rows;
    QHash<QString, int> m_index; // conversation id -> row
    struct LoadState;
    std::shared_ptr<LoadState> m_load;
};
