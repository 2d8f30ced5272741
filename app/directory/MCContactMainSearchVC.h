#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>

class QListView;

namespace MCContactSearchRole {
enum : int {
    RowKind = Qt::UserRole + 200, // MCContactSearchModel::Kind as int
    Detail,                       // the grey text after the name: " (department)", " (12人)"
    HighlightStart,               // where the keyword starts in the name, -1 for none
    HighlightLength,
    PhotoURL,
    Avatar, // QImage of the row's own URL, null while it loads
    EmployId,
    GroupId,
};
}

// The contacts tab's search results: the matching members of the personal contact groups,
// the matching chat groups and the matching directory employees, each under its title when it
// has hits, or one "no data" row. The three searches run off the GUI thread; the answer of a
// key that a newer one overtook is dropped.
class MCContactSearchModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Section, ContactMember, Group, Employ, NoData };

    struct Row {
        Kind kind = Kind::NoData;
        QString name; // the section title, or the hit's name
        QString detail;
        int highlightStart = -1;
        int highlightLength = 0;
        QUrl photoURL;
        QString employId;
        qint32 groupId = 0;
    };

    explicit MCContactSearchModel(QObject* parent = nullptr);

    // Starts the searches for the key; an empty key empties the list at once.
    void search(const QString& key);
    QString keyword() const { return m_keyword; }
    // The answer for the latest key is in.
    bool isDone() const { return m_done; }
    QList<Row> rows() const { return m_rows; }

    // A short key can match most of the directory: the list shows the rows a page at a time, as
    // the view scrolls towards the end, so an answer never lays out 100,000 rows at once.
    static constexpr int kRowsPerFetch = 300;
    int rowCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The rows for a key, read from the three local searches (any thread).
    static QList<Row> buildRows(const QString& key);
    // The first place of the key in the name, ignoring case: (start, length), or (-1, 0).
    static QPair<int, int> highlightRange(const QString& name, const QString& key);

    void applyRows(int generation, const QList<Row>& rows);

signals:
    void searched();

private:
    void refreshAvatar(const QUrl& url);

    QList<Row> m_rows;
    int m_shown = 0; // rows handed to the view so far
    bool m_changing = false; // a reset or an insertion is being announced
    QString m_keyword;
    int m_generation = 0;
    bool m_done = true;
};

// Draws the search list's rows: section titles, hits with a round avatar, the name with the
// keyword in red and the grey detail after it, and the "no data" row.
class MCContactSearchDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The search result pane of the contacts tab. It follows the keyword the tab posts; a click
// on a person opens the one-to-one chat, on a group the group chat. Rows never stay selected.
class MCContactMainSearchVC : public QWidget {
    Q_OBJECT
public:
    explicit MCContactMainSearchVC(QWidget* parent = nullptr);
    ~MCContactMainSearchVC() override;

    QListView* tableView() const { return m_tableView; }
    MCContactSearchModel* model() const { return m_model; }

    // What a click on the row does.
    void clickAtRow(int row);

private:
    QListView* m_tableView;
    MCContactSearchModel* m_model;
};
