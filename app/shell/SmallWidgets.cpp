/*
 * Implements small widgets that override an event handler or set a few properties of their Qt base
 * and leave the rest to Qt. Input leaves them by two routes: the search field and the click mask
 * post to the default notification centre, while the table calls its delegate directly. The badge
 * and the centred label measure their text first and then draw it into a rectangle computed from
 * that measurement.
 */
#include "shell/SmallWidgets.h"

#include "shell/UICommon.h"

#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include "shell/AppNotifications.h"

namespace {

void post(const QString& name, const QVariantMap& info = {})
{
    corvanel::NotificationCenter::defaultCenter().post(name, info);
}

} // namespace

// ---- MCBadgeView ----------------------------------------------------------------------------

MCBadgeView::MCBadgeView(QWidget* parent)
    : QWidget(parent)
{
}

void MCBadgeView::setBadgeNumber(qint64 number)
{
    m_badgeNumber = number;
    update();
}

QString MCBadgeView::textForNumber(qint64 number)
{
    // 99 is still written out and 100 becomes the dots. Zero and negative counts are drawn as
    // numbers, since nothing here hides the badge.
    return number > kLimit ? QStringLiteral("...") : QString::number(number);
}

void MCBadgeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The radius is fixed, so the ends are fully round at a height of 18 pixels and flatten on a
    // taller badge.
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, UICommon::colorWithHex(QStringLiteral("FF3B30")));
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString text = textForNumber(m_badgeNumber);
    const QSizeF size = UICommon::text(text, QSizeF(width(), height()), font);
    // Centres the measured size: in a 30 by 18 badge, a text of 14 by 14 is drawn at (8, 2).
    painter.drawText(QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()),
        Qt::AlignCenter, text);
}

// ---- scrollers and scroll views -------------------------------------------------------------

MCClearScroller::MCClearScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    // The zero-sized add-line and sub-line rules take away the arrow buttons, leaving the whole
    // length to the track.
    setStyleSheet(QStringLiteral("QScrollBar { background: transparent; border: none; }"
                                 "QScrollBar::handle { background: rgba(0, 0, 0, 90); border-radius: 3px; }"
                                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                                 "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
}

MCHiddenScroller::MCHiddenScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// The base is deliberately not called: neither track nor handle is painted, while value, range and
// input handling stay those of QScrollBar.
void MCHiddenScroller::paintEvent(QPaintEvent*)
{
}

MCNotScrollScrollView::MCNotScrollScrollView(QWidget* parent)
    : QScrollArea(parent)
{
}

void MCNotScrollScrollView::wheelEvent(QWheelEvent* event)
{
    event->ignore(); // the parent scroll area takes it
}

// ---- keys -----------------------------------------------------------------------------------

MCSearchFieldWithKeyDownSupport::MCSearchFieldWithKeyDownSupport(QWidget* parent)
    : QLineEdit(parent)
{
}

void MCSearchFieldWithKeyDownSupport::keyReleaseEvent(QKeyEvent* event)
{
    // The base runs first, so the field has finished with the key before observers hear of it.
    QLineEdit::keyReleaseEvent(event);
    corvanel::Logger::instance().diagnostic(
        QStringLiteral("MCSearchFieldWithKeyDownSupport::keyDown keyCode = %1").arg(event->key()));
    // Qt reports the keypad key as Key_Enter and the main one as Key_Return, so both are listed.
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        post(kNotifyKeyDownInSearchField, { { QStringLiteral("key"), event->key() } });
        break;
    default:
        break;
    }
}

MCTableViewWithKeyDown::MCTableViewWithKeyDown(QWidget* parent)
    : QTableView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void MCTableViewWithKeyDown::keyPressEvent(QKeyEvent* event)
{
    // The delegate is a plain pointer that the table does not own: it must outlive the table or be
    // reset to null before it goes.
    if (m_delegate) {
        m_delegate->tableViewDidHandleEvent(this, event);
    }
    // Accepted last and in every case, so the key does not travel on to the parent widget, even
    // when the delegate called ignore() or none is set.
    event->accept();
}

// ---- rows and views -------------------------------------------------------------------------

MCHighlighTableRowDelegate::MCHighlighTableRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void MCHighlighTableRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The fill must come before the base paints, or it would cover the cell's text and icon.
    painter->fillRect(option.rect, selected ? selectionColor() : m_cellBGColor);
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_Selected; // the fill above is the selection
    // Keeps the style from drawing its focus frame around the current cell.
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
}

MCHoverView::MCHoverView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    // Without this a child widget does not paint its palette's Window colour, and setBackground()
    // would have no visible effect.
    setAutoFillBackground(true);
    setBackground(QStringLiteral("FFFFFF"));
}

void MCHoverView::setBackground(const QString& hex)
{
    // Works on a copy of the current palette, so that the other roles keep their colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(hex));
    setPalette(palette);
}

void MCHoverView::enterEvent(QEnterEvent* event)
{
    setBackground(QStringLiteral("E0E0E0"));
    QWidget::enterEvent(event);
}

void MCHoverView::leaveEvent(QEvent* event)
{
    setBackground(QStringLiteral("FFFFFF"));
    QWidget::leaveEvent(event);
}

MCThinLineSplitView::MCThinLineSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    setHandleWidth(1);
}

MaskView::MaskView(QWidget* parent)
    : QWidget(parent)
{
}

void MaskView::mousePressEvent(QMouseEvent* event)
{
    // The event stays accepted on this return, so a press of another button ends here and is not
    // passed to the parent.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    post(kNotifyHomeNeedHideGroupSetting);
    post(kNotifyHomeNeedHideGroupSharedFile);
    post(kNotifyHomeNeedHideHistoryMessage);
    post(kNotifyHomeNeedHideMeetingDetail);
}

MCMouseDownHideView::MCMouseDownHideView(QWidget* parent)
    : QWidget(parent)
{
}

void MCMouseDownHideView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        hide();
    }
}

MCBackgroundColorView::MCBackgroundColorView(QWidget* parent)
    : QWidget(parent)
{
}

void MCBackgroundColorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Filling just the exposed part is enough, because the colour is uniform.
    painter.fillRect(event->rect(), UICommon::colorWithHex(QStringLiteral("9DA6B7")));
}

MCDisableView::MCDisableView(QWidget* parent)
    : QWidget(parent)
{
    // The attribute also covers child widgets, so a control placed inside this view gets no mouse
    // events either.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

NSTextViewWithPlaceHolder::NSTextViewWithPlaceHolder(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setPlaceholderText(tr("请输入您的反馈意见（500字以内）"));
    QPalette palette = this->palette();
    // Set on the palette and not with the text, so a later setPlaceholderStr() keeps the grey.
    palette.setColor(QPalette::PlaceholderText, UICommon::colorWithHex(QStringLiteral("999999")));
    setPalette(palette);
}

// ---- vertical centring ------------------------------------------------------------------------

QRect MCVAlignFix::titleRect(const QRect& baseTitleRect, const QRect& bounds, int textHeight, bool shorten)
{
    QRect rect = baseTitleRect;
    // With bounds at y 10 and 40 high, a text 20 high gives y 20; one 60 high gives y 0.
    const int y = bounds.y() + (bounds.height() - textHeight) / 2;
    rect.moveTop(y);
    if (shorten) {
        // Takes off what moveTop() added, so a base equal to the bounds keeps its bottom edge: in
        // the example the height of 40 becomes 30 and the rectangle still ends at 50. For the
        // taller text the offset is negative and the height grows to 50.
        rect.setHeight(rect.height() - (y - bounds.y()));
    }
    return rect;
}

VerticallyCenteredTextFieldCell::VerticallyCenteredTextFieldCell(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // The text must start at the top of titleRect(), which already holds the centring offset;
    // vertical centring here would shift it a second time.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QRect VerticallyCenteredTextFieldCell::titleRect() const
{
    const QRect bounds = contentsRect();
    // Measured with the same alignment and wrap flags that paintEvent() draws with, so the height
    // fits the lines that appear.
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    const int textHeight = fontMetrics().boundingRect(bounds, flags, text()).height();
    return MCVAlignFix::titleRect(bounds, bounds, textHeight, true);
}

void VerticallyCenteredTextFieldCell::paintEvent(QPaintEvent*)
{
    // QLabel's own painting is replaced entirely: text() is drawn as plain characters, and a frame
    // or pixmap set on the label does not show.
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(titleRect(), int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0), text());
}
