/*
 * Shows the mention popup and keeps one of its rows highlighted while the text keeps the keyboard.
 * The controller holds the suggestions and passes them to the model in layoutSuggestions(), which
 * also sizes the window and highlights the first row. beginForTextView() opens the popup and
 * starts watching the application's mouse presses and focus changes; cancelSuggestions() stops
 * both. The highlight lives in the list view's current index, so clicks, arrow moves and
 * fireAction() work through selectRow() and selectedRow().
 */
#include "chat/SuggestionsWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListView>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

int SuggestionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SuggestionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || !m_rows.at(index.row())) {
        return {};
    }
    const EmployEntityPtr& employ = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return employ->name();
    case Qt::ToolTipRole:
        return employ->name();
    case Qt::SizeHintRole:
        return QSize(SuggestionsWindowController::kWidth, SuggestionsWindowController::kRowHeight);
    default:
        return {};
    }
}

void SuggestionsModel::setSuggestions(const QList<EmployEntityPtr>& suggestions)
{
    // The reset makes the view drop its current index, which is why layoutSuggestions() selects a
    // row again afterwards.
    beginResetModel();
    m_rows = suggestions;
    endResetModel();
}

EmployEntityPtr SuggestionsModel::suggestionAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

SuggestionsWindowController::SuggestionsWindowController(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("mentionSuggestions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new SuggestionsModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setStyleSheet(QStringLiteral("QListView{border:1px solid #D5D2D5;border-radius:4px;background:#FFFFFF;}"
                                         "QListView::item{padding-left:8px;color:#333333;}"
                                         "QListView::item:selected{background:#1A85FF;color:#FFFFFF;}"));
    layout->addWidget(m_list);
    // Releasing the mouse over a row picks it.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        selectRow(index.row());
        fireAction();
    });
    resize(kWidth, 20);
}

SuggestionsWindowController::~SuggestionsWindowController()
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
    }
}

void SuggestionsWindowController::setSuggestions(const QList<EmployEntityPtr>& suggestions)
{
    m_suggestions = suggestions;
    if (isVisible()) {
        layoutSuggestions();
    }
}

void SuggestionsWindowController::layoutSuggestions()
{
    m_model->setSuggestions(m_suggestions);
    // The extra 2 makes room for the 1px border at top and bottom: 3 rows give 3 * 30 + 2 = 92,
    // while 5 rows would give 152 and are cut to 140, leaving the rest to scrolling.
    const int height = std::min(int(m_suggestions.size()) * kRowHeight + 2, kMaxHeight);
    // The top edge stays where it was placed.
    setFixedSize(kWidth, m_suggestions.isEmpty() ? 0 : height);
    if (layout()) {
        // Resizes the list now instead of on a later layout event, because selectRow() below
        // measures the viewport height.
        layout()->activate();
    }
    m_list->doItemsLayout();
    selectRow(m_suggestions.isEmpty() ? -1 : 0);
}

void SuggestionsWindowController::place(QTextEdit* textView, const QPoint& caretPoint)
{
    const QPoint origin = textView->mapToGlobal(QPoint(0, 0));
    // The popup is a top-level window, so move() takes screen coordinates; the offset puts it 12
    // to the right of the caret point and 24 below it.
    move(origin + caretPoint + QPoint(12, 24));
}

void SuggestionsWindowController::beginForTextView(QTextEdit* textView, const QPoint& caretPoint)
{
    if (!textView) {
        return;
    }
    m_parentTextField = textView;
    place(textView, caretPoint);
    layoutSuggestions();
    show();
    raise();
    // The popup can be opened again while it shows; the flag keeps the filter installed once,
    // matching its single removal.
    if (!m_filtering) {
        m_filtering = true;
        qApp->installEventFilter(this);
    }
    // Without this, opening again would stack a second connection next to the old one.
    disconnect(qApp, &QGuiApplication::focusWindowChanged, this, nullptr);
    // The text's window losing the focus (another application, another window) closes it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // When another application takes the focus, window is null, and that counts as a loss too.
        if (m_parentTextField && window != m_parentTextField->window()->windowHandle()) {
            cancelSuggestions();
        }
    });
}

void SuggestionsWindowController::updateFrame(QTextEdit* textView, const QPoint& caretPoint)
{
    if (!textView) {
        return;
    }
    place(textView, caretPoint);
    layoutSuggestions();
}

void SuggestionsWindowController::cancelSuggestions()
{
    m_list->scrollToTop();
    if (isVisible()) {
        hide();
    }
    disconnect(qApp, &QGuiApplication::focusWindowChanged, this, nullptr);
    if (m_filtering) {
        m_filtering = false;
        qApp->removeEventFilter(this);
    }
}

void SuggestionsWindowController::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        m_list->clearSelection();
        m_list->setCurrentIndex({});
        return;
    }
    const QModelIndex index = m_model->index(row);
    m_list->setCurrentIndex(index);
    // Rows are all one height: keep the highlighted one inside the visible rows.
    QScrollBar* bar = m_list->verticalScrollBar();
    const int visibleRows = std::max(1, m_list->viewport()->height() / kRowHeight);
    // The scroll bar counts rows in per-item mode and pixels otherwise, so its value is turned
    // into a row here and back again below.
    const int first = m_list->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? bar->value() : bar->value() / kRowHeight;
    int top = first;
    if (row < first) {
        top = row;
    } else if (row >= first + visibleRows) {
        // Scrolls just far enough to make the row the last visible one: with 4 visible rows
        // starting at row 0, moving to row 4 gives 4 - 4 + 1 = 1.
        top = row - visibleRows + 1;
    }
    if (top != first) {
        bar->setValue(m_list->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? top : top * kRowHeight);
    }
}

int SuggestionsWindowController::selectedRow() const
{
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

EmployEntityPtr SuggestionsWindowController::selectedSuggestion() const
{
    return m_model->suggestionAt(selectedRow());
}

void SuggestionsWindowController::moveUp()
{
    const int row = selectedRow();
    if (row > 0) {
        selectRow(row - 1);
    }
}

void SuggestionsWindowController::moveDown()
{
    const int row = selectedRow();
    if (row >= 0 && row + 1 < m_model->rowCount()) {
        selectRow(row + 1);
    }
}

void SuggestionsWindowController::fireAction()
{
    const EmployEntityPtr suggestion = selectedSuggestion();
    if (!suggestion) {
        return;
    }
    // Directly connected receivers run while the popup is still open; it closes after they return.
    emit picked(suggestion);
    cancelSuggestions();
}

void SuggestionsWindowController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (layout()) {
        layout()->activate();
    }
    if (const int row = selectedRow(); row >= 0) {
        // Selecting the same row again keeps the highlight but repeats the scroll calculation for
        // the new height.
        selectRow(row);
    }
}

bool SuggestionsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !isVisible()) {
        return false;
    }
    // Installed on the application, the filter also sees presses sent to QWindow objects before a
    // widget gets them; those are skipped.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        return false;
    }
    if (widget->window() == this) {
        return false;
    }
    QWidget* text = m_parentTextField;
    QWidget* parentWindow = text ? text->window() : nullptr;
    // If the text view is gone, parentWindow is null and differs from any widget's window, so this
    // branch returns before text is dereferenced below.
    if (widget->window() != parentWindow) {
        cancelSuggestions(); // another window: closes, and the click acts there
        return false;
    }
    if (widget == text || text->isAncestorOf(widget)) {
        return false; // the text itself: the caret moves and the popup stays
    }
    cancelSuggestions();
    return true; // elsewhere in the text's window: closes and does nothing else
}
