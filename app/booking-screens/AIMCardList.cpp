/*
 * Draws lists of cards and turns mouse releases on them into signals. AIMCardListModel holds the
 * row snapshots and presents an empty list as one no-data row; AIMCardDelegate measures, paints
 * and hit-tests the rows, reading whole cards through rowAt. Measuring, painting and clicking
 * share the same geometry helpers, so a change to a rectangle or font must go through those
 * helpers to keep the three in step. aimCreateCardList joins a view, a model and a delegate, and
 * the aimcards functions supply texts, colours and click handling for other widgets.
 */
#include "booking-screens/AIMCardList.h"

#include "booking-screens/AIMNavigation.h"
#include "shell/UICommon.h"

#include <CLNCommon/DateUtil.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace aimcards {

QColor hex(const char* text)
{
    return UICommon::colorWithHex(QString::fromLatin1(text));
}

} // namespace aimcards

namespace {

using aimcards::hex;


// Free functions have no tr() of their own, so the translation context is named here. It has to
// match the context in the translation files.
QString cardText(const char* text)
{
    return QCoreApplication::translate("AIMCardList", text);
}

// A plain-text body with the cards' line height, laid out in `width`.
void layoutBody(QTextDocument& doc, const QString& text, int width)
{
    // The default document margin would shift the text and add to the height that textHeight
    // reports.
    doc.setDocumentMargin(0);
    doc.setDefaultFont(AIMCardDelegate::bodyFont());
    doc.setPlainText(text);
    QTextCursor cursor(&doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // kLineHeight is a factor and Qt expects a percentage here: 1.5 becomes 150.
    format.setLineHeight(AIMCardDelegate::kLineHeight * 100, QTextBlockFormat::ProportionalHeight);
    // Merged after setPlainText, which replaces the content. Each line of the text is a block of
    // its own, so the whole document is selected first.
    cursor.mergeBlockFormat(format);
    // A negative width would switch wrapping off in QTextDocument, so a very narrow list is held
    // at 1.
    doc.setTextWidth(qMax(1, width));
}

constexpr int kInset = 15;
constexpr int kButtonGap = 10;
constexpr int kNoDataHeight = AIMNoDataCell::kHeight;

} // namespace

// ---- model ----------------------------------------------------------------------------------

AIMCardListModel::AIMCardListModel(const QString& emptyText, QObject* parent)
    : QAbstractListModel(parent)
    , m_emptyText(emptyText)
{
}

// Never 0 at the top level: without cards the single row carries the loading or empty text. Use
// cardCount() or isEmpty() to ask about real cards.
int AIMCardListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return qMax(1, static_cast<int>(m_rows.size()));
}

QString AIMCardListModel::noDataText() const
{
    return m_loading ? AIMNoDataCell::loadingText() : m_emptyText;
}

QVariant AIMCardListModel::data(const QModelIndex& index, int role) const
{
    // Index 0 passes this check even without cards, because rowCount reports one row then. The
    // empty case below must therefore come before m_rows is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    if (m_rows.isEmpty()) {
        switch (role) {
        case Qt::DisplayRole:
            return noDataText();
        case NoDataRole:
            return true;
        default:
            return {};
        }
    }
    const AIMCardRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case NoDataRole:
        return false;
    case TimeRole:
        return row.timeText;
    case KindRole:
        return row.kind;
    case BadgeRole:
        return row.badge;
    case OptionRole:
        return row.optionText;
    default:
        return {};
    }
}

void AIMCardListModel::setLoading(bool loading)
{
    if (m_loading == loading) {
        return;
    }
    m_loading = loading;
    // With cards on screen the loading state is not visible, so a repaint is needed just for the
    // no-data row.
    if (m_rows.isEmpty()) {
        emit dataChanged(index(0), index(0));
    }
}

// Does not touch the loading state; a page ends that through setLoading. The reset makes the view
// measure all rows again and covers the change between no-data row and cards.
void AIMCardListModel::setRows(const QList<AIMCardRow>& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void AIMCardListModel::replaceRow(int row, const AIMCardRow& card)
{
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    // A layout change: the list measures the row again.
    emit layoutAboutToBeChanged();
    m_rows[row] = card;
    emit layoutChanged();
}

// Changes each button of the row that has this id. An unknown id changes nothing, and a row out of
// range is ignored. The enabled state does not affect a card's height, so a repaint is enough.
void AIMCardListModel::setButtonEnabled(int row, int buttonId, bool enabled)
{
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    for (AIMCardButton& button : m_rows[row].buttons) {
        if (button.id == buttonId) {
            button.enabled = enabled;
        }
    }
    emit dataChanged(index(row), index(row));
}

// ---- delegate -------------------------------------------------------------------------------

AIMCardDelegate::AIMCardDelegate(QListView* view, const AIMCardMetrics& metrics)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_metrics(metrics)
{
}

QFont AIMCardDelegate::bodyFont()
{
    QFont font = UICommon::getThinFont(15);
    font.setPixelSize(15);
    return font;
}

// Uses the same layout as paint, so the measured height is the drawn one. Rounded up, because a
// height of 67.5 cut to 67 would clip the last line.
int AIMCardDelegate::textHeight(const QString& text, int width)
{
    QTextDocument doc;
    layoutBody(doc, text, width);
    return static_cast<int>(std::ceil(doc.size().height()));
}

// The view is watched by a QPointer; 400 stands in once it is gone.
int AIMCardDelegate::listWidth() const
{
    return m_view ? m_view->viewport()->width() : 400;
}

// With the default metrics and a width of 400 the body is laid out in 350. A body 45 high gives 45
// + 110 = 155, while one of 5 gives 115 and is raised to 120.
int AIMCardDelegate::rowHeight(const AIMCardRow& row, int width) const
{
    const int body = textHeight(row.text, width - 20 - m_metrics.textMargin);
    const int extra = row.buttons.isEmpty() ? m_metrics.extraWithoutButtons : m_metrics.extraWithButtons;
    return qMax(m_metrics.minHeight, body + extra);
}

// Each card keeps 5 free above and below, so two neighbours are 10 apart.
QRect AIMCardDelegate::panelRect(const QRect& rowRect)
{
    return rowRect.adjusted(10, 5, -10, -5);
}

// The width must follow the same formula as rowHeight, or the text would wrap differently from how
// it was measured.
QRect AIMCardDelegate::textRect(const QRect& rowRect, const QString& text) const
{
    const QRect panel = panelRect(rowRect);
    const int width = rowRect.width() - 20 - m_metrics.textMargin;
    return QRect(panel.left() + kInset, panel.top() + kInset, width, textHeight(text, width));
}

QFont AIMCardDelegate::buttonFont()
{
    QFont font = UICommon::getThinFont(15);
    font.setPixelSize(15);
    return font;
}

// Works from the right edge leftwards and prepends, so rects[i] belongs to buttons[i]. In a row
// 400 wide starting at 0, two buttons of 80 start at 295 and 205.
QList<QRect> AIMCardDelegate::buttonRects(const QRect& rowRect, const QList<AIMCardButton>& buttons)
{
    const QRect panel = panelRect(rowRect);
    const QFontMetrics metrics(buttonFont());
    const int top = panel.bottom() - kInset - kButtonHeight + 1;
    QList<QRect> rects;
    // QRect::right() is the last pixel inside, so 1 is added to get the edge from which widths are
    // subtracted.
    int right = panel.right() - kInset + 1;
    for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) {
        const int width = qMax(kButtonWidth, metrics.horizontalAdvance(it->title) + 24);
        rects.prepend(QRect(right - width, top, width, kButtonHeight));
        right -= width + kButtonGap;
    }
    return rects;
}

QSize AIMCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = listWidth();
    if (index.data(AIMCardListModel::NoDataRole).toBool()) {
        return QSize(width, kNoDataHeight);
    }
    // The cast fails for a proxy model, which would leave rows at the no-data height and
    // unpainted. The view has to use the card model directly.
    const auto* model = qobject_cast<const AIMCardListModel*>(index.model());
    return QSize(width, model ? rowHeight(model->rowAt(index.row()), width) : kNoDataHeight);
}

void AIMCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(AIMCardListModel::NoDataRole).toBool()) {
        AIMNoDataCell::paint(*painter, option.rect, index.data().toString());
        return;
    }
    const auto* model = qobject_cast<const AIMCardListModel*>(index.model());
    if (!model) {
        return;
    }
    const AIMCardRow row = model->rowAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QRect panel = panelRect(option.rect);
    QPainterPath shape;
    // The half pixel puts the one-pixel border on pixel centres, so antialiasing does not blur it
    // over two.
    shape.addRoundedRect(QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->fillPath(shape, Qt::white);
    painter->setPen(QPen(hex("EEEEEE"), 1));
    painter->drawPath(shape);

    // The body, as plain text.
    const QRect body = textRect(option.rect, row.text);
    QTextDocument doc;
    layoutBody(doc, row.text, body.width());
    // Saved on its own so that the move to the body's corner does not shift the badge, date and
    // buttons drawn later.
    painter->save();
    painter->translate(body.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, hex("272727"));
    context.clip = QRectF(0, 0, body.width(), body.height());
    doc.documentLayout()->draw(painter, context);
    painter->restore();

    if (!row.badge.isEmpty()) {
        QFont font = painter->font();
        font.setPixelSize(12);
        painter->setFont(font);
        const int width = QFontMetrics(font).horizontalAdvance(row.badge) + 20;
        // The pill is 22 high with a radius of 11, which makes its ends round. Its width leaves 10
        // on each side of the text.
        const QRect pill(panel.right() - kInset - width, panel.top() + kInset, width, 22);
        QPainterPath pillShape;
        pillShape.addRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
        painter->fillPath(pillShape, Qt::white);
        painter->setPen(QPen(hex("3EA4E7"), 1));
        painter->drawPath(pillShape);
        painter->drawText(pill, Qt::AlignCenter, row.badge);
    }

    QFont small = painter->font();
    small.setPixelSize(13);
    painter->setFont(small);
    // The same strip the buttons stand in, so the date lines up with them.
    const QRect bottom(panel.left() + kInset, panel.bottom() - kInset - kButtonHeight + 1,
        panel.width() - 2 * kInset, kButtonHeight);
    painter->setPen(hex("898989"));
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, row.timeText);
    if (!row.optionText.isEmpty()) {
        painter->drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, row.optionText);
    }

    painter->setFont(buttonFont());
    const QList<QRect> places = buttonRects(option.rect, row.buttons);
    for (int i = 0; i < row.buttons.size(); ++i) {
        const AIMCardButton& button = row.buttons.at(i);
        const QRect rect = places.at(i);
        QPainterPath buttonShape;
        buttonShape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        QColor accent = hex("3EA4E7");
        if (!button.enabled) {
            accent = hex("A9D4F3");
        }
        if (button.filled) {
            painter->fillPath(buttonShape, accent);
            painter->setPen(Qt::white);
        } else {
            painter->fillPath(buttonShape, Qt::white);
            painter->setPen(QPen(accent, 1));
            painter->drawPath(buttonShape);
        }
        painter->drawText(rect, Qt::AlignCenter, button.title);
    }
    painter->restore();
}

// Acts on the release of the left button and works out the button places again with buttonRects,
// exactly as paint does. Buttons are tested before the card, since they lie inside it; the margin
// around the card belongs to neither.
bool AIMCardDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || index.data(AIMCardListModel::NoDataRole).toBool()) {
        return false;
    }
    const auto* cards = qobject_cast<const AIMCardListModel*>(model);
    if (!cards) {
        return false;
    }
    const AIMCardRow row = cards->rowAt(index.row());
    const QPoint pos = mouse->position().toPoint();
    const QList<QRect> places = buttonRects(option.rect, row.buttons);
    for (int i = 0; i < row.buttons.size(); ++i) {
        if (places.at(i).contains(pos)) {
            // A disabled button swallows the click: it is not a click on the row either.
            if (row.buttons.at(i).enabled) {
                emit buttonClicked(index.row(), row.buttons.at(i).id);
            }
            return true;
        }
    }
    if (panelRect(option.rect).contains(pos)) {
        emit rowClicked(index.row());
        return true;
    }
    return false;
}

// The view owns the delegate, while the model stays with its own parent. The delegate argument may
// be null when the caller does not need the signals.
QListView* aimCreateCardList(
    QWidget* parent, AIMCardListModel* model, AIMCardDelegate** delegate, const AIMCardMetrics& metrics)
{
    auto* view = new QListView(parent);
    view->setModel(model);
    auto* cards = new AIMCardDelegate(view, metrics);
    view->setItemDelegate(cards);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Card heights depend on the width because the text wraps, so a resize has to lay the rows out
    // again.
    view->setResizeMode(QListView::Adjust);
    view->setFocusPolicy(Qt::NoFocus);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    if (delegate) {
        *delegate = cards;
    }
    return view;
}

// ---- shared texts ---------------------------------------------------------------------------

namespace aimcards {

QString nameSeparator()
{
    return cardText("、");
}

// Names A and B give "A、B" with no count. A, B, C and D with a total of 4 give the first three
// names, "等" and "4人"; exactly three names take this form too.
QString attendeeText(const QStringList& names, int total)
{
    const QStringList kept = names.mid(0, 3);
    QString joined = kept.join(nameSeparator());
    if (names.size() < 3) {
        return joined;
    }
    joined += cardText("等");
    return cardText("%1%2人").arg(joined).arg(total);
}

// %n lets a translation choose its plural form from the count.
QString personCount(int count)
{
    return QCoreApplication::translate("AIMCardList", "%n人", nullptr, count);
}

QString dayText(const QDateTime& date)
{
    return date.isValid() ? DateUtil::date2str_YearMonthDayI18N(date) : QString();
}

void setBackground(QWidget* widget, const char* color)
{
    // Without this a child widget would not paint the palette's window colour.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, hex(color));
    widget->setPalette(palette);
}

// The style rules select QPushButton, so another kind of widget would get the font and cursor but
// not the colours. Without a focus policy, a click leaves the keyboard focus where it was.
void styleButton(QWidget* button, bool filled, int fontSize)
{
    QFont font = UICommon::getThinFont(fontSize);
    font.setPixelSize(fontSize);
    button->setFont(font);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(filled
            ? QStringLiteral("QPushButton { background: #3EA4E7; color: white; border: none; border-radius: 4px; "
                             "padding: 5px 14px; }"
                             "QPushButton:disabled { background: #A9D4F3; }")
            : QStringLiteral("QPushButton { background: white; color: #3EA4E7; border: 1px solid #3EA4E7; "
                             "border-radius: 4px; padding: 5px 14px; }"
                             "QPushButton:disabled { color: #A9D4F3; border-color: #A9D4F3; }"));
}

namespace {

// A filter on the viewport that takes over left-button releases. It is a child of the view, so the
// bare m_view pointer does not outlive its target.
class RowClicks : public QObject {
public:
    RowClicks(QAbstractItemView* view, std::function<void(const QModelIndex&, const QPoint&)> clicked)
        : QObject(view)
        , m_view(view)
        , m_clicked(std::move(clicked))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        const QPoint pos = mouse->position().toPoint();
        // The filter sits on the viewport, so the event position is already in the coordinates
        // indexAt expects.
        const QModelIndex index = m_view->indexAt(pos);
        if (index.isValid()) {
            m_clicked(index, pos);
        }
        // Consumed even off the rows, so the view and its delegate do not see left releases at
        // all. Presses and other buttons pass through.
        return true;
    }

private:
    QAbstractItemView* m_view;
    std::function<void(const QModelIndex&, const QPoint&)> m_clicked;
};

} // namespace

// Meant to be called once for a view: filters installed later run first, and the newest one would
// consume the release before an older one saw it.
void onRowClick(QAbstractItemView* view, std::function<void(const QModelIndex&, const QPoint&)> clicked)
{
    view->viewport()->installEventFilter(new RowClicks(view, std::move(clicked)));
}

} // namespace aimcards
