#pragma once

#include "chat/MCChatRow.h"
#include "chat/MCCollectionDetailVC.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class MCChatMediaCache;
class QLabel;
class QLineEdit;
class QListView;
class QSplitter;

// The collections of the list: plain copies, in the server's order. With none there is one
// "no data" row that cannot be selected.
class MCCollectionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kRowRole = Qt::UserRole + 1; // const MCChatRow*, null for the empty row

    explicit MCCollectionListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setMessages(const QList<MCMessagePtr>& messages);
    const QList<MCChatRow>& rows() const { return m_rows; }

private:
    QList<MCChatRow> m_rows;
};

// One collection row: the sender strip (picture, name, day) over the content of its kind.
class MCCollectionCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MCCollectionCellDelegate(MCChatMediaCache* media, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row height in a list `width` wide; null row: the "no data" row.
    static int rowHeight(const MCChatRow* row, int width);

private:
    MCChatMediaCache* m_media;
};

// The collection list: a search field over the list; selecting a row posts
// kNotifyCollectionListClickAtMsg. Loads from the server when made and at every
// kNotifyMyCollectionWillAppear (which also clears the search); the search runs over the copy
// the last load stored.
class MCCollectionListVC : public QWidget {
    Q_OBJECT
public:
    explicit MCCollectionListVC(QWidget* parent = nullptr);
    ~MCCollectionListVC() override;

    void load();
    void searchKeyChanged(const QString& keyword);

    MCCollectionListModel* model() const { return m_model; }
    QListView* tableView() const { return m_table; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* loadingView() const { return m_loading; }
    const QList<MCMessagePtr>& collectionMessages() const { return m_collections; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MCCollectionListModel* m_model;
    MCChatMediaCache* m_media;
    QLineEdit* m_search;
    QListView* m_table;
    QLabel* m_loading;
    QList<MCMessagePtr> m_collections;
    quint64 m_request = 0;
};

// The collections tab ("myCollection"): the list on the left (200 to 300 wide), the selected
// collection's detail on the right.
class MCCollectionHomeVC : public QWidget {
    Q_OBJECT
public:
    explicit MCCollectionHomeVC(QWidget* parent = nullptr);
    ~MCCollectionHomeVC() override;

    void showCollection(const MCMessagePtr& message);
    void clearDetail();

    MCCollectionListVC* list() const { return m_list; }
    // The detail shown, or null.
    MCCollectionDetailOutterVC* detail() const { return m_detail; }

private:
    MCCollectionListVC* m_list;
    QWidget* m_detailColumn;
    QPointer<MCCollectionDetailOutterVC> m_detail;
};
