#pragma once

#include <QAbstractItemView>
#include <QHash>
#include <QPersistentModelIndex>
#include <QVector>

// The chat table: one column of rows of very different heights, drawn by a delegate per cell
// kind. A conversation may hold 100,000 messages, so a row is measured (its delegate's
// sizeHint) only when it comes into view; until then it is laid out at the model's estimate.
// When rows above the first visible one change height, the view keeps that row where it was
// on screen (older rows arriving at the top keep the first message shown in place), and a view
// pinned to the bottom stays at the bottom. GUI thread only.
class MCChatTableView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit MCChatTableView(QWidget* parent = nullptr);
    ~MCChatTableView() override;

    // The delegate for rows whose CellIdentifierRole (or, for message rows, cell kind) is
    // `key`; the view owns none of them.
    void setDelegateForKey(const QString& key, QAbstractItemDelegate* delegate);
    QAbstractItemDelegate* itemDelegateForIndex(const QModelIndex& index) const override;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

    // The rows that intersect the viewport (first, last), or (-1, -1).
    QPair<int, int> visibleRows() const;
    // Scrolls to the end and stays there while rows below are measured.
    void scrollToBottom();
    // Less than 10 points from the end.
    bool isAtBottom() const;
    // Forgets every measured height (the width changed, or the cells' contents did) and
    // measures the visible rows again.
    void remeasureAll();
    // The height the row is laid out with now, and whether it has been measured.
    int rowHeight(int row) const;
    bool isMeasured(int row) const;
    int measuredCount() const;
    qint64 contentHeight() const;
    int rowTop(int row) const;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void reset() override;

private:
    void rebuild();
    int estimateOf(int row) const;
    void measure(int row);
    // Measures the rows in view, keeping the first visible row in place; answers whether
    // anything changed.
    bool layoutVisible();
    void scheduleLayout();
    void setScrollValue(int value);
    void ensureOffsets() const;
    int rowAtContentY(qint64 y) const;
    QStyleOptionViewItem optionFor(int row) const;

    QVector<int> m_heights;
    QVector<bool> m_measured;
    mutable QVector<qint64> m_offsets; // m_offsets[r] = top of row r; one more entry: the end
    mutable bool m_offsetsDirty = true;
    int m_measuredCount = 0;
    int m_lastWidth = -1;
    bool m_pinnedBottom = false;
    bool m_layoutPending = false;
    bool m_inLayout = false;
    bool m_adjusting = false; // the view itself moves the scroll bar
    // A row kept at one place on screen (its top at m_holdWithin above the viewport's top)
    // while rows above it change, until the user scrolls.
    QPersistentModelIndex m_hold;
    qint64 m_holdWithin = 0;
    QHash<QString, QAbstractItemDelegate*> m_delegates;
};
