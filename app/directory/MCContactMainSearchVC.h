#pragma once

#include <CLNContact/ContactTypes.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <memory>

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

    // What the searches of a key give: the rows made so far and all the directory hits, of
    // which the first `employsBuilt` are among the rows; the others become rows a page at a
    // time, off the GUI thread, as the list scrolls towards them.
    struct Answer {
        QList<Row> rows;
        QList<EmployEntityPtr> employs;
        qsizetype employsBuilt = 0;
    };

    explicit MCContactSearchModel(QObject* parent = nullptr);

    // Starts the searches for the key; an empty key empties the list at once.
    void search(const QString& key);
    // The directory changed: a key whose answer found nobody in it, or is still on its way
    // (read before the change, perhaps), is searched again.
    void directoryChanged();
    QString keyword() const { return m_keyword; }
    // The answer for the latest key is in.
    bool isDone() const { return m_done; }
    // The rows made so far: the shown ones, then at most a page made ahead of need.
    QList<Row> rows() const { return m_rows; }
    // Directory hits of the answer not made rows yet.
    qsizetype pendingHits() const { return m_employs.size() - m_employsBuilt; }

    // A short key can match most of the directory: the list shows the rows a page at a time, as
    // the view scrolls towards the end, so an answer never lays out 100,000 rows at once, and
    // the rows of a page are made only shortly before the view asks for them.
    static constexpr int kRowsPerFetch = 300;
    int rowCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The answer for a key, read from the three local searches (any thread), with rows up to
    // `rowLimit` (the directory title always among them when the directory has hits).
    static Answer buildAnswer(const QString& key, int rowLimit = kRowsPerFetch);
    // Every row for a key (any thread).
    static QList<Row> buildRows(const QString& key);
    // The directory rows of these hits (any thread; reads their departments).
    static QList<Row> employRows(const QList<EmployEntityPtr>& employs, qsizetype from, qsizetype count, const QString& key);
    // The first place of the key in the name, ignoring case: (start, length), or (-1, 0).
    static QPair<int, int> highlightRange(const QString& name, const QString& key);

    void applyAnswer(int generation, const Answer& answer);
    void applyRows(int generation, const QList<Row>& rows);

signals:
    void searched();

private:
    void refreshAvatar(const QUrl& url);
    // Hands the view up to a page of the rows made but not shown.
    void showMore();
    // Makes the next page of directory rows in the background unless a page is waiting.
    void buildAhead();
    void applyPage(int generation, const QList<Row>& page);

    QList<Row> m_rows;
    int m_shown = 0; // rows handed to the view so far
    bool m_changing = false; // a reset or an insertion is being announced
    QList<EmployEntityPtr> m_employs; // the answer's directory hits
    qsizetype m_employsBuilt = 0; // of which made rows, or being made
    bool m_building = false; // a page is being made
    bool m_wanted = false; // the view asked for more while the page was being made
    QString m_keyword;
    int m_generation = 0;
    // The latest generation, read by the workers so a key that was overtaken stops early.
    std::shared_ptr<std::atomic<int>> m_latest = std::make_shared<std::atomic<int>>(0);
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
