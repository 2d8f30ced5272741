/*
 * Shows a chat's rows as a vertical list of varying heights, without asking a delegate for the
 * size of rows that have not come near the view. Each row starts with the model's estimated
 * height, and its delegate's sizeHint replaces that once the row is visible. Heights feed a lazily
 * rebuilt table of row tops, which positions rows, hit-tests points and sets the scroll range.
 * Because a height may change after a row is on screen, the view keeps its place in one of two
 * ways: pinned to the bottom, or holding a chosen row at a fixed distance from the top edge. Code
 * that changes heights must call updateGeometries() before it sets the scroll value, since the
 * scroll bar clamps to its current range.
 */
#include "chat/MCChatTableView.h"

#include "chat/MCChatDialogModel.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Pixels short of the end that still count as being at the bottom; the comparison is strict, so 9
// counts and 10 does not.
constexpr int kBottomSlack = 10;

// Message rows are told apart by their cell kind, so kind 3 gives "kind3"; other rows use their
// cell identifier as it is. Keys given to setDelegateForKey() must have the same form.
QString delegateKey(const QModelIndex& index)
{
    const auto type = MCChatDialogModel::RowType(index.data(MCChatDialogModel::RowTypeRole).toInt());
    if (type == MCChatDialogModel::RowType::Message) {
        return QStringLiteral("kind%1").arg(index.data(MCChatDialogModel::CellKindRole).toInt());
    }
    return index.data(MCChatDialogModel::CellIdentifierRole).toString();
}

} // namespace

MCChatTableView::MCChatTableView(QWidget* parent)
    : QAbstractItemView(parent)
{
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    // Row tops are kept in pixels, so the scroll bar's value has to be a pixel position too.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(20);
}

// Moves the scroll bar on the view's own behalf. The bar calls scrollContentsBy() before
// setValue() returns, and the flag tells it to leave the bottom pin and the held row alone.
void MCChatTableView::setScrollValue(int value)
{
    m_adjusting = true;
    verticalScrollBar()->setValue(value);
    m_adjusting = false;
}

MCChatTableView::~MCChatTableView() = default;

void MCChatTableView::setDelegateForKey(const QString& key, QAbstractItemDelegate* delegate)
{
    m_delegates.insert(key, delegate);
}

QAbstractItemDelegate* MCChatTableView::itemDelegateForIndex(const QModelIndex& index) const
{
    if (QAbstractItemDelegate* delegate = m_delegates.value(delegateKey(index))) {
        return delegate;
    }
    return itemDelegate();
}

// Rebuilds the running sums of heights, with one entry more than there are rows: heights 30, 0, 50
// give 0, 30, 30, 80. The last entry is the total height. Whoever changes m_heights must set
// m_offsetsDirty, or positions stay stale.
void MCChatTableView::ensureOffsets() const
{
    if (!m_offsetsDirty) {
        return;
    }
    m_offsets.resize(m_heights.size() + 1);
    qint64 y = 0;
    for (int r = 0; r < m_heights.size(); ++r) {
        m_offsets[r] = y;
        y += m_heights.at(r);
    }
    m_offsets[m_heights.size()] = y;
    m_offsetsDirty = false;
}

qint64 MCChatTableView::contentHeight() const
{
    ensureOffsets();
    return m_offsets.isEmpty() ? 0 : m_offsets.last();
}

// A row equal to the row count is accepted and gives the end of the content; anything else out of
// range gives 0.
int MCChatTableView::rowTop(int row) const
{
    ensureOffsets();
    return row >= 0 && row < m_offsets.size() ? int(m_offsets.at(row)) : 0;
}

int MCChatTableView::rowHeight(int row) const
{
    return row >= 0 && row < m_heights.size() ? m_heights.at(row) : 0;
}

bool MCChatTableView::isMeasured(int row) const
{
    return row >= 0 && row < m_measured.size() && m_measured.at(row);
}

int MCChatTableView::measuredCount() const
{
    return m_measuredCount;
}

// Answers -1 above the content, at or past its end, and when there are no rows. With tops 0, 30,
// 30 and y = 30, upper_bound runs to index 3 and the answer is row 2, not the empty row 1.
int MCChatTableView::rowAtContentY(qint64 y) const
{
    ensureOffsets();
    if (m_heights.isEmpty() || y < 0 || y >= m_offsets.last()) {
        return -1;
    }
    // The last row whose top is at or above y (rows of height 0 are skipped over).
    const auto it = std::upper_bound(m_offsets.cbegin(), m_offsets.cend() - 1, y);
    return int(it - m_offsets.cbegin()) - 1;
}

int MCChatTableView::estimateOf(int row) const
{
    return std::max(0, model()->index(row, 0).data(MCChatDialogModel::EstimatedHeightRole).toInt());
}

// The rectangle sits at the origin and carries the viewport's width, which a delegate needs to
// wrap text when measuring; paintEvent() moves it to the row's place.
QStyleOptionViewItem MCChatTableView::optionFor(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, viewport()->width(), rowHeight(row));
    return option;
}

// Replaces the row's height with what its delegate asks for, negative values becoming 0. It only
// marks the offsets dirty; the scroll range is left for the caller to update.
void MCChatTableView::measure(int row)
{
    const QModelIndex index = model()->index(row, 0);
    QStyleOptionViewItem option = optionFor(row);
    const int height = std::max(0, itemDelegateForIndex(index)->sizeHint(option, index).height());
    // Count a row only when it turns measured, so that measuring it again does not inflate the
    // count.
    if (!m_measured.at(row)) {
        m_measured[row] = true;
        ++m_measuredCount;
    }
    if (m_heights.at(row) != height) {
        m_heights[row] = height;
        m_offsetsDirty = true;
    }
}

// First and last row touching the viewport, or {-1, -1} when the scroll position lies on no row.
QPair<int, int> MCChatTableView::visibleRows() const
{
    const int top = verticalScrollBar()->value();
    const int first = rowAtContentY(top);
    if (first < 0) {
        return {-1, -1};
    }
    int last = rowAtContentY(qint64(top) + viewport()->height() - 1);
    // The content ends above the viewport's lower edge, so the last row closes the range.
    if (last < 0) {
        last = int(m_heights.size()) - 1;
    }
    return {first, last};
}

// Measures the unmeasured rows in view and corrects the scroll position for the heights that
// changed. Answers whether a row was measured.
bool MCChatTableView::layoutVisible()
{
    if (!model() || m_heights.isEmpty() || m_inLayout) {
        return false;
    }
    // Changing the range or the scroll value can lead back here; the flag stops a nested run from
    // working on half-updated positions.
    m_inLayout = true;
    bool changed = false;
    // Rows that turn out shorter than estimated let further rows into view, so measuring repeats
    // until a pass finds nothing new, with 8 passes as the bound.
    for (int pass = 0; pass < 8; ++pass) {
        const int value = verticalScrollBar()->value();
        const bool holding = m_hold.isValid();
        const int anchor = holding ? m_hold.row() : std::max(0, rowAtContentY(value));
        const qint64 anchorTop = rowTop(anchor);
        // Distance from the anchor's top to the viewport's top, negative when the anchor lies
        // lower. If a held row has its top at 500 and a distance of -40, the value is 460; should
        // a row above it grow by 30, its top becomes 530 and the value 490.
        const qint64 within = holding ? m_holdWithin : value - anchorTop;
        const auto [first, last] = visibleRows();
        bool measuredAny = false;
        if (first >= 0) {
            for (int r = first; r <= last; ++r) {
                if (!m_measured.at(r)) {
                    measure(r);
                    measuredAny = true;
                }
            }
        }
        if (!measuredAny) {
            break;
        }
        changed = true;
        updateGeometries();
        if (m_pinnedBottom) {
            setScrollValue(verticalScrollBar()->maximum());
        } else if (rowTop(anchor) != anchorTop || (holding && value - anchorTop != within)) {
            setScrollValue(int(rowTop(anchor) + within));
        }
    }
    m_inLayout = false;
    if (changed) {
        viewport()->update();
    }
    return changed;
}

// Gathers the requests made during one turn of the event loop into a single layout.
void MCChatTableView::scheduleLayout()
{
    if (m_layoutPending) {
        return;
    }
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the layout, so that a scroll caused by it can schedule another.
        m_layoutPending = false;
        layoutVisible();
    });
}

void MCChatTableView::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
    // Start over only when the row count disagrees; otherwise the heights already measured survive
    // a repeated layout.
    if (model() && m_heights.size() != model()->rowCount()) {
        rebuild();
    }
    updateGeometries();
    layoutVisible();
}

// Drops the held row and all measurements and returns to the estimates. The scroll range still has
// to be updated by the caller.
void MCChatTableView::rebuild()
{
    m_hold = QPersistentModelIndex();
    const int rows = model() ? model()->rowCount() : 0;
    m_heights.resize(rows);
    m_measured.fill(false, rows);
    m_measuredCount = 0;
    for (int r = 0; r < rows; ++r) {
        m_heights[r] = estimateOf(r);
    }
    m_offsetsDirty = true;
}

void MCChatTableView::reset()
{
    QAbstractItemView::reset();
    rebuild();
    updateGeometries();
    scheduleLayout();
}

// The model already holds the new rows here while m_heights does not, so the visible row and its
// distance are taken from the old layout before the heights are inserted.
void MCChatTableView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent.isValid()) {
        return;
    }
    const int count = end - start + 1;
    const int value = verticalScrollBar()->value();
    const int anchor = rowAtContentY(value);
    const qint64 within = anchor >= 0 ? value - rowTop(anchor) : 0;
    // Older messages arriving under the "load more" row while it is in view: the first message
    // shown stays where it is on screen while the rows above it are measured, until the user
    // scrolls.
    const bool underTopRow = !m_pinnedBottom && start == 1 && anchor == 0 && m_heights.size() > 2;
    // Row 2 is the first message, below the top row and a separator. With the value 0 and its top
    // at 60 this is -60; after 20 rows estimated at 1000 in total, row 22 has its top at 1060 and
    // the value becomes 1000.
    const qint64 firstCellWithin = underTopRow ? value - rowTop(2) : 0;
    m_heights.insert(start, count, 0);
    m_measured.insert(start, count, false);
    for (int r = start; r <= end; ++r) {
        m_heights[r] = estimateOf(r);
    }
    m_offsetsDirty = true;
    updateGeometries();
    if (m_pinnedBottom) {
        setScrollValue(verticalScrollBar()->maximum());
    } else if (underTopRow || anchor >= start) {
        // Rows came in above the first visible one: keep that one where it was, also while the
        // new rows are measured and the separator under them changes.
        const int kept = underTopRow ? 2 + count : anchor + count;
        // A persistent index follows its row through later insertions and turns invalid if the row
        // is removed, which ends the hold.
        m_hold = QPersistentModelIndex(model()->index(kept, 0));
        m_holdWithin = underTopRow ? firstCellWithin : within;
        setScrollValue(int(rowTop(kept) + m_holdWithin));
    }
    scheduleLayout();
    viewport()->update();
}

// Runs while the model still has the rows. The heights go at once, but measuring and scrolling
// wait for the event loop, when the model's row numbers match m_heights again.
void MCChatTableView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent.isValid()) {
        return;
    }
    for (int r = start; r <= end && r < m_measured.size(); ++r) {
        if (m_measured.at(r)) {
            --m_measuredCount;
        }
    }
    // Cut to the rows known here: with 10 heights, removing 8 to 12 takes out 2.
    const int count = std::min(end, int(m_heights.size()) - 1) - start + 1;
    if (count <= 0) {
        return;
    }
    m_heights.remove(start, count);
    m_measured.remove(start, count);
    m_offsetsDirty = true;
    QTimer::singleShot(0, this, [this] {
        updateGeometries();
        if (m_pinnedBottom) {
            setScrollValue(verticalScrollBar()->maximum());
        }
        layoutVisible();
        viewport()->update();
    });
}

// Message rows keep their old height until they are measured again, so the content does not jump
// to an estimate in between.
void MCChatTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || topLeft.parent().isValid()) {
        return;
    }
    // A changed row is measured again when it is (or comes) in view.
    for (int r = topLeft.row(); r <= bottomRight.row() && r < m_heights.size(); ++r) {
        if (m_measured.at(r)) {
            m_measured[r] = false;
            --m_measuredCount;
        }
        const int estimate = estimateOf(r);
        if (r % 2 == 1 || r == 0) { // separators and the first row know their height exactly
            if (m_heights.at(r) != estimate) {
                m_heights[r] = estimate;
                m_offsetsDirty = true;
            }
        }
    }
    updateGeometries();
    // Heights above the held row may have changed, so its distance from the top edge is restored.
    if (m_hold.isValid() && !m_pinnedBottom) {
        setScrollValue(int(rowTop(m_hold.row()) + m_holdWithin));
    }
    scheduleLayout();
    viewport()->update();
}

// Forgets that rows were measured but keeps their heights as estimates; rows out of view are
// measured when they are scrolled to.
void MCChatTableView::remeasureAll()
{
    m_measured.fill(false);
    m_measuredCount = 0;
    layoutVisible();
    viewport()->update();
}

QRect MCChatTableView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_heights.size()) {
        return {};
    }
    return QRect(0, rowTop(index.row()) - verticalScrollBar()->value(), viewport()->width(), rowHeight(index.row()));
}

// Measures the target first, since its own height decides the position. For a row at 1000, 100
// high, in a viewport of 400, the bottom hint gives 700 and the centre hint 850. EnsureVisible
// leaves a row that is fully in view where it is.
void MCChatTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= m_heights.size()) {
        return;
    }
    if (!m_measured.at(index.row())) {
        measure(index.row());
        updateGeometries();
    }
    // A row still held would make layoutVisible() pull the view back to it.
    m_hold = QPersistentModelIndex();
    const int top = rowTop(index.row());
    const int height = rowHeight(index.row());
    const int value = verticalScrollBar()->value();
    const int page = viewport()->height();
    int target = value;
    if (hint == PositionAtTop || (hint == EnsureVisible && top < value)) {
        target = top;
    } else if (hint == PositionAtBottom || (hint == EnsureVisible && top + height > value + page)) {
        target = top + height - page;
    } else if (hint == PositionAtCenter) {
        target = top + height / 2 - page / 2;
    }
    setScrollValue(target);
    // setScrollValue() keeps scrollContentsBy() from updating the pin, so it is settled here,
    // before layoutVisible() acts on it.
    m_pinnedBottom = isAtBottom();
    layoutVisible();
}

// Goes to the end and pins the view there, so that later insertions and height changes keep
// following it.
void MCChatTableView::scrollToBottom()
{
    if (!model()) {
        return;
    }
    // Measure the last screenful first, so the end is where it will stay.
    int covered = 0;
    // The extra 200 pixels measure some rows above the screenful as well. Heights are added after
    // measuring, so rows that shrink make the loop reach further up.
    for (int r = int(m_heights.size()) - 1; r >= 0 && covered < viewport()->height() + 200; --r) {
        if (!m_measured.at(r)) {
            measure(r);
        }
        covered += m_heights.at(r);
    }
    updateGeometries();
    m_hold = QPersistentModelIndex();
    m_pinnedBottom = true;
    setScrollValue(verticalScrollBar()->maximum());
    layoutVisible();
}

// Content shorter than the viewport gives a negative remainder and so counts as at the bottom.
bool MCChatTableView::isAtBottom() const
{
    return contentHeight() - (qint64(verticalScrollBar()->value()) + viewport()->height()) < kBottomSlack;
}

QModelIndex MCChatTableView::indexAt(const QPoint& point) const
{
    if (!model()) {
        return {};
    }
    const int row = rowAtContentY(qint64(verticalScrollBar()->value()) + point.y());
    return row >= 0 ? model()->index(row, 0) : QModelIndex();
}

QModelIndex MCChatTableView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return {};
}

int MCChatTableView::horizontalOffset() const
{
    return 0;
}

int MCChatTableView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool MCChatTableView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void MCChatTableView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags)
{
}

QRegion MCChatTableView::visualRegionForSelection(const QItemSelection&) const
{
    return {};
}

// Derives the scroll range from the current heights: content of 1000 in a viewport of 400 scrolls
// from 0 to 600, and content that fits gives 0.
void MCChatTableView::updateGeometries()
{
    const qint64 total = contentHeight();
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, int(std::max<qint64>(0, total - page)));
    QAbstractItemView::updateGeometries();
}

void MCChatTableView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // Row heights depend on the width, so a new width makes the measurements stale; a change of
    // height alone keeps them.
    if (viewport()->width() != m_lastWidth) {
        m_lastWidth = viewport()->width();
        m_measured.fill(false);
        m_measuredCount = 0;
    }
    updateGeometries();
    // The maximum moves with the viewport's height, so a pinned view has to follow it.
    if (m_pinnedBottom) {
        setScrollValue(verticalScrollBar()->maximum());
    }
    layoutVisible();
}

void MCChatTableView::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // A scroll the view did not make itself pins the bottom exactly when it reaches the end.
    if (!m_adjusting) {
        m_pinnedBottom = isAtBottom();
        m_hold = QPersistentModelIndex();
    }
    scheduleLayout();
}

// Draws with the heights known now and measures nothing; a row not yet measured appears at its
// estimated height until the scheduled layout runs.
void MCChatTableView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Qt::white);
    if (!model()) {
        return;
    }
    const auto [first, last] = visibleRows();
    if (first < 0) {
        return;
    }
    const int value = verticalScrollBar()->value();
    for (int r = first; r <= last; ++r) {
        if (m_heights.at(r) <= 0) {
            continue;
        }
        const QModelIndex index = model()->index(r, 0);
        QStyleOptionViewItem option = optionFor(r);
        // From content to viewport coordinates: a top of 500 at scroll value 460 is drawn at 40.
        option.rect.moveTop(rowTop(r) - value);
        if (!option.rect.intersects(event->rect())) {
            continue;
        }
        // Keeps a pen, font or clip set by one row's delegate from reaching the next row.
        painter.save();
        itemDelegateForIndex(index)->paint(&painter, option, index);
        painter.restore();
    }
}
