/*
 * Draws the rows of the chat table and turns mouse events on them into calls on MCChatCellActions.
 * The base delegate does what message cells share (name strip, avatar, send mark, read label) and
 * asks each subclass for a row height, a layout, the painting of its content and its clicks.
 * Sizing, painting and hit-testing all start from the same layout functions, so a changed offset
 * moves the picture and its click area together. Subclasses work in coordinates that begin below
 * the name strip, and the base converts. The text delegate also caches laid-out documents and
 * sizes and keeps a selection, fed by both its editorEvent and an event filter on the view.
 */
#include "chat/MCChatCellDelegates.h"

#include "chat/MCChatCellActions.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCDirectoryNames.h"
#include "directory/MCAvatarCache.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"
#include "shell/IsolatedText.h"

#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/RichTextUtil.h>

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>

namespace {

// Height given to the text measurements, large enough that the wrapped text, not the box, decides
// the result.
constexpr double kUnbounded = 1e6;
const QColor kWhite(Qt::white);

QColor hex(const char* code)
{
    return UICommon::colorWithHex(QString::fromLatin1(code));
}

QColor textColor(bool outgoing)
{
    return outgoing ? kWhite : hex("272727");
}

// Height of the text wrapped at the given width. Empty text counts as 0 instead of one line, and
// the width is kept at 1 or more because callers subtract margins that can exceed a narrow table:
// 40 minus 60 would be -20.
double textHeight(const QString& text, const QFont& font, double width, Qt::Alignment align = Qt::AlignLeft)
{
    if (text.isEmpty()) {
        return 0;
    }
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), kUnbounded), int(align) | Qt::TextWordWrap, text).height();
}

QFont thin(double size)
{
    return UICommon::getThinFont(size);
}

QFont bold(double size)
{
    QFont font = UICommon::getThinFont(size);
    font.setBold(true);
    return font;
}

// The pictures of the cells are drawn here rather than shipped: a few simple shapes.
void drawPlayIcon(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kWhite, 2));
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    QPainterPath triangle;
    const QPointF c = r.center();
    // A quarter of the box: for a box of 32 it is 8, so the triangle reaches 5.6 left and 8 right
    // of the centre and is 16 high.
    const double s = r.width() / 4;
    triangle.moveTo(c.x() - s * 0.7, c.y() - s);
    triangle.lineTo(c.x() + s, c.y());
    triangle.lineTo(c.x() - s * 0.7, c.y() + s);
    triangle.closeSubpath();
    p.fillPath(triangle, kWhite);
    p.restore();
}

void drawPlaceholder(QPainter& p, const QRectF& r)
{
    p.fillRect(r, hex("E9EBEF"));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hex("B8BEC8"), 2));
    // The icon keeps its 28 by 22 size whatever the picture's size, so the callers set their clip
    // before calling.
    const QRectF icon(r.center().x() - 14, r.center().y() - 11, 28, 22);
    p.drawRoundedRect(icon, 3, 3);
    p.drawEllipse(QPointF(icon.left() + 8, icon.top() + 7), 2.5, 2.5);
    p.drawPolyline(QPolygonF({ QPointF(icon.left() + 3, icon.bottom() - 3), QPointF(icon.left() + 11, icon.top() + 11),
        QPointF(icon.left() + 17, icon.bottom() - 6), QPointF(icon.right() - 3, icon.top() + 9) }));
    p.restore();
}

// Draws a dot with up to two arcs: frame 0 shows the dot alone, 1 adds the inner arc, 2 and 3 show
// both. The arcs open to the right when pointRight is set and to the left otherwise.
void drawVoiceWaves(QPainter& p, const QRectF& r, int frame, bool pointRight, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(color);
    const double cx = pointRight ? r.left() + 3 : r.right() - 3;
    const double cy = r.center().y();
    p.drawEllipse(QPointF(cx, cy), 2, 2);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. A quarter
    // turn from -45 degrees faces right, one from 135 degrees faces left.
    const int start = pointRight ? -45 * 16 : 135 * 16;
    for (int i = 1; i <= std::min(frame, 2); ++i) {
        // The radii are 6 and 11, so the outer arc still fits a 20-pixel box with the dot 3 from
        // its edge.
        const double radius = 5.0 * i + 1;
        p.drawArc(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius), start, 90 * 16);
    }
    p.restore();
}

// One line of text whose middle is at `middle`, in a box as high as the font's line: a lower
// box clips the line's foot, where underscores and descenders are drawn.
void drawTextLineAt(QPainter& p, double x, double middle, double width, const QString& text)
{
    const double height = QFontMetricsF(p.font()).height();
    p.drawText(QRectF(x, middle - height / 2, width, height), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void drawFileIcon(QPainter& p, const QRectF& r, const QString& fileName)
{
    static const struct {
        const char* label;
        const char* color;
    } kinds[] = { { "PDF", "E0463A" }, { "DOC", "2F6BD8" }, { "PPT", "E8773A" }, { "XLS", "2E9B57" }, { "IMG", "8A5BD6" },
        { "TXT", "7A8494" }, { "AUD", "D6487E" }, { "VID", "3A9BD8" }, { "FILE", "9AA3B0" } };
    // The type number indexes the table above, so the table's order has to follow the numbers
    // fileTypeForName returns. A number above 8 shows the FILE sheet, and one below 0 the first
    // entry.
    const int type = std::clamp(MCFileMessageBody::fileTypeForName(fileName), 0, 8);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    // The sheet's outline leaves out a 10-pixel triangle at the top right, the folded corner.
    sheet.moveTo(r.left(), r.top());
    sheet.lineTo(r.right() - 10, r.top());
    sheet.lineTo(r.right(), r.top() + 10);
    sheet.lineTo(r.right(), r.bottom());
    sheet.lineTo(r.left(), r.bottom());
    sheet.closeSubpath();
    p.fillPath(sheet, hex(kinds[type].color));
    p.setPen(kWhite);
    QFont font = bold(9);
    p.setFont(font);
    p.drawText(r.adjusted(0, 10, 0, 0), Qt::AlignCenter, QString::fromLatin1(kinds[type].label));
    p.restore();
}

void drawCallIcon(QPainter& p, const QRectF& r, bool video, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6));
    if (video) {
        p.drawRoundedRect(QRectF(r.left() + 1, r.top() + 5, r.width() * 0.62, r.height() - 10), 2, 2);
        p.drawPolygon(QPolygonF({ QPointF(r.left() + r.width() * 0.66, r.center().y()),
            QPointF(r.right() - 1, r.top() + 5), QPointF(r.right() - 1, r.bottom() - 5) }));
    } else {
        QPainterPath handset;
        handset.moveTo(r.left() + 4, r.top() + 3);
        handset.cubicTo(r.left() + 1, r.top() + 9, r.left() + 9, r.bottom() - 2, r.right() - 3, r.bottom() - 4);
        p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(handset);
    }
    p.restore();
}

} // namespace

// ---- base ---------------------------------------------------------------------------------------

MCAbstractCellDelegate::MCAbstractCellDelegate(MCChatMediaCache* media, MCChatCellActions* actions, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_media(media)
    , m_actions(actions)
{
}

// Gives a pointer to the model's own row, or null when the index carries none. It must not be kept
// past a change of the model, which is why editorEvent copies the row before it acts.
const MCChatRow* MCAbstractCellDelegate::rowOf(const QModelIndex& index)
{
    return index.data(MCChatDialogModel::RowPointerRole).value<const MCChatRow*>();
}

namespace {

constexpr double kNameTop = 2; // the sender's name starts this far below the cell's top
constexpr double kNameGap = 2; // and ends this far above the content

QFont senderNameFont()
{
    return thin(11);
}

// Rounded up to whole pixels, which also makes the inset computed from it a whole number.
double senderNameHeight()
{
    return std::ceil(QFontMetricsF(senderNameFont()).height());
}

// The cell without its name strip: the height shrinks by the inset, at least to 0, and the width
// stays.
QSizeF below(const QSizeF& cell, double inset)
{
    return { cell.width(), std::max(0.0, cell.height() - inset) };
}

} // namespace

// How far the content moves down to make room for the sender's name. A name 16 high needs 2 + 16 +
// 2 = 20, which is 6 more than the 14 already free, so the inset is 6; a name 10 high or less
// needs none. Rows without an avatar or a shown name get 0.
double MCAbstractCellDelegate::nameInset(const MCChatRow& row) const
{
    if (!hasAvatar() || MCChatRules::senderNameShown(row).isEmpty()) {
        return 0;
    }
    // The content starts 14 below the top: the name needs that room and whatever its font
    // is taller, so neither the cell's edge nor the bubble cuts it.
    return std::max(0.0, kNameTop + senderNameHeight() + kNameGap - 14);
}

// The layout in coordinates of the whole cell. contentLayout counts from the foot of the name
// strip, so both rectangles move down by the inset; the spinner and read label positions are x
// values only and stay.
MCChatCellLayout MCAbstractCellDelegate::layout(const MCChatRow& row, const QSizeF& cell) const
{
    const double inset = nameInset(row);
    MCChatCellLayout lay = contentLayout(row, below(cell, inset));
    lay.content.translate(0, inset);
    lay.picture.translate(0, inset);
    return lay;
}

// The subclass gives the height without the name strip, and the inset is added here. The cast
// loses nothing, since the inset is whole. An index without a row gets a height of 20.
QSize MCAbstractCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MCChatRow* row = rowOf(index);
    const int width = option.rect.width();
    return QSize(width, row ? rowHeight(*row, width) + int(nameInset(*row)) : 20);
}

void MCAbstractCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MCChatRow* row = rowOf(index);
    if (!row) {
        return;
    }
    const QSizeF whole = option.rect.size();
    const double inset = nameInset(*row);
    const QSizeF cell = below(whole, inset);
    // Laid out for the cell without the strip, as in layout() and editorEvent, so what is drawn
    // and what is clicked agree.
    const MCChatCellLayout lay = contentLayout(*row, cell);
    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setClipRect(QRectF(QPointF(0, 0), whole));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The name is drawn while the painter still stands at the cell's top; everything after it
    // counts from below the strip.
    const QString name = hasAvatar() ? MCChatRules::senderNameShown(*row) : QString();
    if (!name.isEmpty()) {
        painter->setPen(hex("999999"));
        painter->setFont(senderNameFont());
        // The name lines up with the content. A delegate whose layout has no content rectangle
        // gets 64, which is 10 right of a received message's avatar.
        const double x = lay.content.isValid() ? lay.content.left() : 64;
        const QRectF nameRect(x, kNameTop, std::max(60.0, whole.width() - x - 60), senderNameHeight());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(painter->font()).elidedText(IsolatedText::isolated(name), Qt::ElideRight, int(nameRect.width())));
    }
    // From here on y = 0 is the foot of the strip. The new clip replaces the first one, so content
    // cannot paint over the name.
    painter->translate(0, inset);
    painter->setClipRect(QRectF(QPointF(0, 0), cell));
    paintContent(*painter, *row, cell, lay);
    if (hasAvatar()) {
        paintAvatar(*painter, *row, cell);
    }
    paintStatus(*painter, *row, cell, lay);
    painter->restore();
}

// In coordinates of the whole cell, inset included, as the click test needs it. The picture is 40
// square and 14 from the edge: in a cell 600 wide it spans 546 to 586 for a sent message and 14 to
// 54 for a received one.
QRectF MCAbstractCellDelegate::avatarRect(const MCChatRow& row, const QSizeF& cell) const
{
    const double top = 14 + nameInset(row);
    return row.outgoing() ? QRectF(cell.width() - 54, top, 40, 40) : QRectF(14, top, 40, 40);
}

// The choice goes from strongest to weakest: secret row, system picture, the sender's own picture,
// and then the unknown-person icon when none of these gave an image. A secret row is tested first,
// so its sender's picture is not even looked up.
void MCAbstractCellDelegate::paintAvatar(QPainter& painter, const MCChatRow& row, const QSizeF& cell) const
{
    // Drawn below the name strip, where the painter already stands.
    const QRectF rect = avatarRect(row, cell).translated(0, -nameInset(row));
    QImage image;
    if (row.isSecret) {
        image = {}; // a whisper message hides who sent it
    } else if (row.systemAvatar) {
        image = CLNMessageUICommon::imageNamed(QStringLiteral("app_btn_remind"));
    } else if (row.avatarURL.isValid() && !row.avatarURL.isEmpty()) {
        image = MCAvatarCache::instance().image(row.avatarURL);
    }
    // Secret rows are left without an image on purpose, so that they reach the question mark drawn
    // below.
    if (!row.isSecret && image.isNull()) {
        // Read once: looking the picture up and rendering it took more than the rest of a row.
        static const QImage unknown = ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person"));
        image = unknown;
    }
    if (!image.isNull()) {
        // Cut and scaled once: scaled at each paint, Qt scales it on its thread pool and the
        // GUI thread waits for that pool, however busy.
        painter.drawPixmap(rect.topLeft(),
            MCAvatarCache::instance().round(image, qRound(rect.width()), painter.device()->devicePixelRatioF()));
        return;
    }
    // Reached by secret rows and by others when even the unknown-person icon could not be loaded;
    // those get a plain grey disc.
    painter.save();
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.setClipPath(circle, Qt::IntersectClip);
    if (row.isSecret) {
        painter.fillRect(rect, hex("5B6472"));
        painter.setPen(kWhite);
        painter.setFont(bold(16));
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("?"));
    } else {
        painter.fillRect(rect, hex("C9CED6"));
    }
    painter.restore();
}

// Takes the size of the whole cell and answers in its coordinates, name strip included. The result
// is empty when the layout gives no place (a negative readStateX) or the rules show no label;
// painting and clicking both test for that.
QRectF MCAbstractCellDelegate::readStateRect(const MCChatRow& row, const QSizeF& whole) const
{
    const double inset = nameInset(row);
    const QSizeF cell = below(whole, inset);
    const MCChatCellLayout lay = contentLayout(row, cell);
    if (lay.readStateX < 0) {
        return {};
    }
    const MCReadStateLabel label
        = MCChatRules::readStateLabel(row, MCChatCellActions::now(), MCChatCellActions::applicationActive());
    if (!label.visible) {
        return {};
    }
    const double width = QFontMetricsF(thin(11)).horizontalAdvance(label.text) + 4;
    // readStateX is the label's right edge, so longer text grows to the left. With readStateX at
    // 500 and text 30 wide the rectangle runs from 466 to 500, and it is 20 high in the middle of
    // the content area.
    return QRectF(lay.readStateX - width, inset + (cell.height() - 20) / 2, width, 20);
}

// Draws the send mark of sent messages and the read label. A message being sent gets an arc, a
// failed one a red disc with an exclamation mark, and other states no mark.
void MCAbstractCellDelegate::paintStatus(
    QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& lay) const
{
    if (row.outgoing() && lay.spinnerX >= 0) {
        const QRectF mark(lay.spinnerX, (cell.height() - 16) / 2, 16, 16);
        if (row.sendState == MCSendState::Sending) {
            painter.save();
            painter.setPen(QPen(hex("9DA6B7"), 2, Qt::SolidLine, Qt::RoundCap));
            // The angle follows the clock, so no state is kept between paints: at 12.25 seconds
            // the fraction 0.25 gives 90 degrees. It is passed negated because Qt's angles run
            // anticlockwise and the arc should turn clockwise. It moves only as often as the cell
            // is painted.
            const int turn = int(std::fmod(MCChatCellActions::now(), 1.0) * 360);
            painter.drawArc(mark.adjusted(2, 2, -2, -2), -turn * 16, 270 * 16);
            painter.restore();
        } else if (row.sendState == MCSendState::Failed) {
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(hex("F04848"));
            painter.drawEllipse(mark);
            painter.setPen(kWhite);
            painter.setFont(bold(11));
            painter.drawText(mark, Qt::AlignCenter, QStringLiteral("!"));
            painter.restore();
        }
    }
    // The painter stands below the name strip.
    const double inset = nameInset(row);
    // readStateRect wants the whole cell, so the inset is added back to the height, and its answer
    // is moved up by the same amount to fit the translated painter.
    const QRectF rect = readStateRect(row, QSizeF(cell.width(), cell.height() + inset)).translated(0, -inset);
    if (rect.isEmpty()) {
        return;
    }
    const MCReadStateLabel label
        = MCChatRules::readStateLabel(row, MCChatCellActions::now(), MCChatCellActions::applicationActive());
    painter.setFont(thin(11));
    painter.setPen(UICommon::colorWithHex(label.colorHex));
    painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, label.text);
}

void MCAbstractCellDelegate::paintBubble(QPainter& painter, const QRectF& rect, bool outgoing) const
{
    const StretchableImage bubble
        = outgoing ? ImageUtil::strechableBackgroundImage4Send() : ImageUtil::strechableBackgroundImage4Receive();
    // Without the bubble picture a plain rounded rectangle in the direction's colour stands in, so
    // the text on it stays readable.
    if (bubble.pixmap.isNull()) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(outgoing ? hex("1A85FF") : hex("F1F2F4"));
        painter.drawRoundedRect(rect, 8, 8);
        painter.restore();
        return;
    }
    // Rounded outwards to whole pixels, so the bubble is not smaller than the rectangle its
    // content was laid out for.
    bubble.draw(painter, rect.toAlignedRect());
}

// Draws a grey track and a blue part over it. With 50 of 200 bytes and a track 100 wide, 25 are
// filled. A total of 0 or less leaves the track empty and avoids the division; the clamp holds the
// bar inside the track if more arrives than was announced.
void MCAbstractCellDelegate::paintProgress(QPainter& painter, const QRectF& rect, qint64 done, qint64 total) const
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(hex("D5D9E0"));
    painter.drawRoundedRect(rect, 2, 2);
    if (total > 0) {
        QRectF filled = rect;
        filled.setWidth(rect.width() * std::clamp(double(done) / double(total), 0.0, 1.0));
        painter.setBrush(hex("1A85FF"));
        painter.drawRoundedRect(filled, 2, 2);
    }
    painter.restore();
}

QPainterPath MCAbstractCellDelegate::pictureBubblePath(const QRectF& rect, bool outgoing)
{
    const double w = rect.width();
    const double h = rect.height();
    QPainterPath path;
    // A thin picture (a line of pixels) cannot hold the corners and the tail: its outline
    // would cross itself and leave nothing of it drawn.
    if (w < 33 || h < 41) {
        path.addRect(rect);
        return path;
    }
    // Built with the tail on the right, y down from the top; mirrored for received messages.
    const auto at = [&](double px, double py) {
        return QPointF(outgoing ? rect.left() + px : rect.left() + w - px, rect.top() + py);
    };
    path.moveTo(at(11, 0));
    path.lineTo(at(w - 22, 0));
    // Both control points lie on the corner itself, which rounds it off over 11 pixels. The body
    // ends 11 before the edge to leave room for the tail.
    path.cubicTo(at(w - 11, 0), at(w - 11, 0), at(w - 11, 11));
    path.lineTo(at(w - 11, 22));
    path.lineTo(at(w - 3, 26));
    path.lineTo(at(w - 11, 30));
    path.lineTo(at(w - 11, h - 11));
    path.cubicTo(at(w - 11, h), at(w - 11, h), at(w - 22, h));
    path.lineTo(at(11, h));
    path.cubicTo(at(0, h), at(0, h), at(0, h - 11));
    path.lineTo(at(0, 11));
    path.cubicTo(at(0, 0), at(0, 0), at(11, 0));
    path.closeSubpath();
    return path;
}

// The default for cells whose content does nothing when clicked: the event is reported as not
// handled.
bool MCAbstractCellDelegate::clickContent(
    const MCChatRow&, const QPointF&, const QSizeF&, const MCChatCellLayout&, const QPoint&)
{
    return false;
}

// Tests a left press or release against the avatar, then the read label, then the content. The
// first two take the press as well but act on the release; the content gets the release only.
// Other events and buttons are left to the view.
bool MCAbstractCellDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    const MCChatRow* row = rowOf(index);
    if (!row || !m_actions) {
        return false;
    }
    const QSizeF cell = option.rect.size();
    // Relative to the cell's top left, name strip included, as avatarRect and readStateRect
    // expect.
    const QPointF point = mouse->position() - QPointF(option.rect.topLeft());
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (hasAvatar() && avatarRect(*row, cell).contains(point)) {
        if (release) {
            // Moved back to the view's coordinates, since clickAvatar passes the rectangle on
            // together with the view.
            m_actions->clickAvatar(*row, avatarRect(*row, cell).translated(option.rect.topLeft()).toRect());
        }
        return true;
    }
    const QRectF readState = readStateRect(*row, cell);
    // A label that is visible but not clickable does not take the click, which then goes on to the
    // content.
    if (!readState.isEmpty() && readState.contains(point)
        && MCChatRules::readStateLabel(*row, MCChatCellActions::now(), MCChatCellActions::applicationActive()).clickable) {
        if (release) {
            m_actions->clickReadState(*row, mouse->globalPosition().toPoint());
        }
        return true;
    }
    if (!release) {
        // Presses on content that acts are taken too, so the table does not start a drag.
        return false;
    }
    // A row that stays (the dialog keeps no pointer): copy it, the click may reload the model.
    const MCChatRow copy = *row;
    // The same shift as in paint: the point loses the inset and the cell loses the strip, so
    // clickContent compares it with the layout that was drawn.
    const double inset = nameInset(copy);
    const QSizeF content = below(cell, inset);
    return clickContent(copy, point - QPointF(0, inset), content, contentLayout(copy, content),
        mouse->globalPosition().toPoint());
}

// ---- text and unsupported -------------------------------------------------------------------------

MCChatTextCellDelegate::MCChatTextCellDelegate(
    bool unsupported, MCChatMediaCache* media, MCChatCellActions* actions, QObject* parent)
    : MCAbstractCellDelegate(media, actions, parent)
    , m_unsupported(unsupported)
    , m_documents(kDocumentCacheSize)
    , m_sizes(kSizeCacheSize)
{
    // Selecting text needs a view as parent: its viewport delivers the mouse moves of a drag and
    // the view itself the copy key. The delegate for unsupported messages has nothing to select
    // and installs no filter.
    if (auto* view = qobject_cast<QAbstractItemView*>(parent); view && !unsupported) {
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
    }
}

QString MCChatTextCellDelegate::namesGeneration(const MCChatRow& row)
{
    // Only where a mention can end is a text laid out by the directory's names: every other
    // text keeps its layout when they change (all texts on screen laid out again stalled the
    // window after each directory change).
    return row.text.contains(QLatin1Char('@')) ? QString::number(MCDirectoryNames::generation()) : QString();
}

// Message id plus direction. The selection is remembered under this key, and selectedText relies
// on the slash right after the id.
QString MCChatTextCellDelegate::documentKey(const MCChatRow& row)
{
    return row.msgId + (row.outgoing() ? QLatin1String("/s") : QLatin1String("/r"));
}

// The text position under a point of the view, or -1 when the row has no selectable text. Points
// above the text give 0 and points below it the last position, so a drag that leaves the bubble
// still selects to the start or the end.
int MCChatTextCellDelegate::positionAt(const QModelIndex& index, const QStyleOptionViewItem& option, const QPointF& point) const
{
    const MCChatRow* row = rowOf(index);
    if (!row || m_unsupported) {
        return -1;
    }
    const double inset = nameInset(*row);
    const MCChatCellLayout lay = contentLayout(*row, below(option.rect.size(), inset));
    // The hit test needs the document laid out at the width it is drawn at, or the lines would
    // break elsewhere.
    QTextDocument* doc = document(*row, lay.picture.width());
    if (!doc) {
        return -1;
    }
    // From view to cell, to below the name strip, to the text's own corner.
    const QPointF at = point - QPointF(option.rect.topLeft()) - QPointF(0, inset) - lay.picture.topLeft();
    if (at.y() < 0) {
        return 0;
    }
    if (at.y() >= doc->size().height()) {
        // characterCount includes the closing paragraph mark: "abc" counts 4, so the last position
        // is 3.
        return doc->characterCount() - 1;
    }
    // The fuzzy test gives the nearest position for points beside a line, where an exact one would
    // give none.
    return doc->documentLayout()->hitTest(at, Qt::FuzzyHit);
}

// Starts a selection on a left press or double click on the text itself and leaves all else to the
// base. Rows of external apps are left out because their whole bubble acts as one button. On a
// press the event filter has already cleared the old selection; this sets the new one, and the
// filter then follows the drag.
bool MCChatTextCellDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    const MCChatRow* row = rowOf(index);
    if (!m_unsupported && (press || doubleClick) && row && !row->thirdParty
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QPointF point = static_cast<QMouseEvent*>(event)->position();
        const double inset = nameInset(*row);
        const MCChatCellLayout lay = contentLayout(*row, below(option.rect.size(), inset));
        const QRectF text = lay.picture.translated(QPointF(option.rect.topLeft()) + QPointF(0, inset));
        // Only the text's rectangle starts a selection; the bubble's margin around it does not.
        QTextDocument* doc = text.contains(point) ? document(*row, lay.picture.width()) : nullptr;
        if (doc) {
            const int at = positionAt(index, option, point);
            m_selectionKey = documentKey(*row);
            // A copy, so the selected text can still be copied after the cached document was
            // dropped or replaced.
            m_selectionDocument.reset(doc->clone());
            // A double click selects the word at once. No drag row is set, so moving the mouse
            // afterwards does not change the selection.
            if (doubleClick) {
                QTextCursor word(doc);
                word.setPosition(at);
                word.select(QTextCursor::WordUnderCursor);
                m_anchor = word.anchor();
                m_cursor = word.position();
                m_dragRow = QPersistentModelIndex();
            } else {
                // Anchor and cursor at the same place mean nothing is selected yet. The row is
                // kept as a persistent index because rows may be added or moved during the drag.
                m_anchor = m_cursor = at;
                m_dragRow = index;
                m_dragOption = option;
            }
            repaintSelection();
            return true;
        }
    }
    return MCAbstractCellDelegate::editorEvent(event, model, option, index);
}

// Watches two objects: the view for the copy key and its viewport for the mouse. Returning true
// ends the event here; false lets the view go on as usual.
bool MCChatTextCellDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (!view) {
        return false;
    }
    if (watched == view) {
        // The copy key copies the selected part while there is one; else whatever else has it.
        const bool shortcut = event->type() == QEvent::ShortcutOverride;
        // The key comes twice. Accepting the ShortcutOverride tells Qt not to run a shortcut for
        // it, and it then arrives as a KeyPress, which does the copying. Without the first step a
        // copy shortcut elsewhere in the window could take the key.
        if ((shortcut || event->type() == QEvent::KeyPress) && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)
            && !selectedText().isEmpty()) {
            if (shortcut) {
                event->accept();
            } else {
                copySelection();
            }
            return true;
        }
        return false;
    }
    if (watched != view->viewport()) {
        return false;
    }
    // The pointer is used only in the mouse cases below; for other event types it must not be
    // read.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A new press starts afresh (the menu's press keeps the selection for its copy).
        if (mouse->button() == Qt::LeftButton && !m_selectionKey.isEmpty()) {
            clearSelection();
            repaintSelection();
        }
        return false;
    case QEvent::MouseMove:
        if (m_dragRow.isValid() && (mouse->buttons() & Qt::LeftButton)) {
            QStyleOptionViewItem option = m_dragOption;
            // Asked again at each move because the table may have scrolled since the press; the
            // other style values stay those of the press.
            option.rect = view->visualRect(m_dragRow);
            const int at = positionAt(m_dragRow, option, mouse->position());
            // Skips the repaint while the mouse stays on the same character, and keeps the -1 of a
            // row without text out of the selection.
            if (at >= 0 && at != m_cursor) {
                m_cursor = at;
                repaintSelection();
            }
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (m_dragRow.isValid() && mouse->button() == Qt::LeftButton) {
            // The drag ends whether or not it selected anything. If it did, the release stops
            // here; if not, it goes on and can open a link.
            m_dragRow = QPersistentModelIndex();
            // A drag that selected something is no click on a link.
            return m_anchor != m_cursor;
        }
        return false;
    default:
        return false;
    }
}

// The selected part as plain text, or empty when nothing is selected. With an id given it answers
// only for that message; the slash in the comparison keeps id 12 from matching a selection in 123.
QString MCChatTextCellDelegate::selectedText(const QString& msgId) const
{
    if (!m_selectionDocument || m_anchor == m_cursor || m_anchor < 0 || m_cursor < 0
        || (!msgId.isEmpty() && !m_selectionKey.startsWith(msgId + QLatin1Char('/')))) {
        return QString();
    }
    QTextCursor cursor(m_selectionDocument.get());
    // A drag may run backwards, so the lower position is set first and the higher one closes the
    // range.
    cursor.setPosition(std::min(m_anchor, m_cursor));
    cursor.setPosition(std::max(m_anchor, m_cursor), QTextCursor::KeepAnchor);
    QTextDocument part;
    // The fragment goes into a document of its own, where the marks around mentions can be removed
    // without touching the stored selection.
    QTextCursor(&part).insertFragment(cursor.selection());
    MCChatMention::removeMarks(part);
    return RichTextUtil::stringFromAttributedString(part);
}

// Returns false and leaves the clipboard as it is when nothing is selected.
bool MCChatTextCellDelegate::copySelection() const
{
    const QString text = selectedText();
    if (text.isEmpty()) {
        return false;
    }
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void MCChatTextCellDelegate::clearSelection()
{
    m_selectionKey.clear();
    m_selectionDocument.reset();
    // Both at -1 count as no selection: they are equal and below 0, and each is tested.
    m_anchor = m_cursor = -1;
    m_dragRow = QPersistentModelIndex();
}

void MCChatTextCellDelegate::repaintSelection() const
{
    if (auto* view = qobject_cast<QAbstractItemView*>(parent())) {
        // The whole viewport, because the old and the new selection can lie in different rows.
        view->viewport()->update();
    }
}

QString MCChatTextCellDelegate::unsupportedText()
{
    return QCoreApplication::translate("MCAbstractUnsupportedTableCellView", "不支持的消息，请在手机上查看");
}

// The size the text takes when wrapped within the given width, in whole pixels and at least 17 by
// 23. rowHeight and contentLayout both use it, so row and bubble agree.
QSizeF MCChatTextCellDelegate::textSize(const MCChatRow& row, double width) const
{
    if (m_unsupported) {
        const QFontMetricsF metrics(MCMessageConfig::getChatFont());
        const QRectF box = metrics.boundingRect(
            QRectF(0, 0, std::ceil(std::max(1.0, width)), kUnbounded), Qt::TextWordWrap, unsupportedText());
        return { std::ceil(std::max(box.width(), 17.0)), std::ceil(std::max(box.height(), 23.0)) };
    }
    const auto text = std::dynamic_pointer_cast<MCTextMessageBody>(row.body);
    if (!text) {
        return { 17, 23 };
    }
    // Measured once per text, font and width while it stays in the cache; the same as
    // measuring afresh.
    const QString key = row.msgId + (row.outgoing() ? QLatin1String("/s/") : QLatin1String("/r/"))
        + QString::number(width, 'g', 17) + QLatin1Char('/') + namesGeneration(row);
    const QString source = text->stringText();
    const QFont font = MCMessageConfig::getChatFont();
    // Text, font and mention names are not part of the key but are compared here; when one has
    // changed, the entry is measured again and replaced under the same key.
    if (const MeasuredText* known = m_sizes.object(key);
        known && known->text == source && known->font == font && known->mentionNames == row.mentionNames) {
        return known->size;
    }
    // The text as it is drawn (names isolated), laid out at the width it is drawn at: a measure
    // of the text alone could fit a line where the drawn one wraps, and the bubble then cut its
    // last line off.
    constexpr double kMinWidth = 17;
    constexpr double kMinHeight = 23;
    QSizeF size(kMinWidth, kMinHeight);
    const double widest = std::ceil(std::max(width, 0.0));
    if (QTextDocument* doc = document(row, widest)) {
        // This is a height, not a count: the text's height at the full width, the least it can
        // have. Any narrower width must not exceed it.
        const double linesAtWidest = doc->size().height();
        double drawnWidth = std::ceil(std::max(doc->idealWidth(), kMinWidth));
        // First tries the width of the longest line, so that a short text gets a short bubble.
        doc->setTextWidth(drawnWidth);
        if (doc->size().height() > linesAtWidest && drawnWidth < widest) {
            // A line of words running both ways can need more than its ideal width (the spaces
            // where the directions meet): the narrowest width that keeps the widest's lines.
            double fits = widest;
            // Halves the gap between a width that wraps too much and one that fits. From 200 and
            // 300 it tries 250, which becomes the new lower end if the text grew taller and the
            // new upper end if not. The upper end fits throughout, so it is the one taken once
            // they are 1 apart.
            while (fits - drawnWidth > 1) {
                const double middle = std::floor((drawnWidth + fits) / 2);
                doc->setTextWidth(middle);
                (doc->size().height() > linesAtWidest ? drawnWidth : fits) = middle;
            }
            drawnWidth = fits;
            // The last width tried may be one that was too narrow, so the document is laid out
            // again before its height is read.
            doc->setTextWidth(drawnWidth);
        }
        size = { drawnWidth, std::ceil(std::max(doc->size().height(), kMinHeight)) };
    }
    m_sizes.insert(key, new MeasuredText { source, font, row.mentionNames, size });
    return size;
}

int MCChatTextCellDelegate::rowHeight(const MCChatRow& row, int width) const
{
    // Measured at the width the text is drawn at (see contentLayout), so the row is as tall as
    // its bubble: a narrower measure left an empty strip under long texts.
    const double measureWidth = row.outgoing() ? width - 175 : width - 135;
    const double t = textSize(row, m_unsupported ? std::ceil(measureWidth) : measureWidth).height();
    // 48 is the room around the text: 24 above it and 24 below. A text 46 high gives a row of 94,
    // and the shortest row is 23 + 48 = 71.
    return int(std::max(std::ceil(std::max(t, 23.0)) + 48, 71.0));
}

// Places the text first and the bubble around it. For a sent text 100 wide in a cell of 600, x is
// 600 - 82 - 100 = 418, and the bubble runs from 410 to 542, 4 short of the avatar. A received one
// starts at 80 with its bubble from 62 to 194. The text's rectangle is kept in `picture`, which
// painting, hit tests and selection read.
MCChatCellLayout MCChatTextCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    const double w = cell.width();
    const bool out = row.outgoing();
    const double maxWidth = out ? w - 175 : w - 135;
    const QSizeF size = textSize(row, maxWidth);
    const double x = out ? w - 82 - size.width() : 80;
    const double lead = out ? 8 : 18;
    MCChatCellLayout lay;
    lay.content = QRectF(x - lead, 14, size.width() + 32, size.height() + 20);
    lay.picture = QRectF(x, 24, size.width(), size.height()); // the text itself
    if (out) {
        lay.spinnerX = x - 30;
        lay.readStateX = x - 30;
    } else {
        lay.readStateX = x - lead + size.width() + 32 + 30;
    }
    return lay;
}

// Returns the laid-out document of a row, or null when there is no text. The cache owns it and may
// drop it at a later insertion, so callers use it at once and do not keep the pointer. One
// document serves every width asked for, so each caller passes the width it needs.
QTextDocument* MCChatTextCellDelegate::document(const MCChatRow& row, double width) const
{
    // A text or the names a mention can hold changed under the same id (a directory that
    // arrives later, the directory's names read again) make a new document.
    const QString key = documentKey(row) + QChar(0x1F) + row.text + QChar(0x1F) + row.mentionNames.join(QChar(0x1E))
        + QChar(0x1F) + namesGeneration(row);
    QTextDocument* doc = m_documents.object(key);
    if (!doc) {
        if (m_unsupported) {
            doc = new QTextDocument;
            doc->setDefaultFont(MCMessageConfig::getChatFont());
            doc->setPlainText(unsupportedText());
        } else {
            const auto text = std::dynamic_pointer_cast<MCTextMessageBody>(row.body);
            const auto source = text ? text->transientAttrText() : nullptr;
            if (!source || source->isEmpty()) {
                return nullptr;
            }
            // Cloned because the isolated mentions, the colour and the width are changed below,
            // while the message's own document has to stay as it is.
            doc = source->clone();
            MCChatMention::isolateMentions(*doc, row.mentionNames);
        }
        // Qt's default margin would make the document larger than the text's rectangle and shift
        // all its positions.
        doc->setDocumentMargin(0);
        // The direction's colour over the whole text, links included.
        QTextCursor all(doc);
        all.select(QTextCursor::Document);
        QTextCharFormat color;
        color.setForeground(textColor(row.outgoing()));
        all.mergeCharFormat(color);
        m_documents.insert(key, doc);
    }
    // Setting a width makes Qt lay the text out again, so it is left alone when it already fits,
    // as it does when a row is painted right after being measured.
    if (doc->textWidth() != width) {
        doc->setTextWidth(width);
    }
    return doc;
}

void MCChatTextCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF&, const MCChatCellLayout& lay) const
{
    paintBubble(painter, lay.content, row.outgoing());
    QTextDocument* doc = document(row, lay.picture.width());
    if (!doc) {
        return;
    }
    painter.save();
    painter.translate(lay.picture.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, textColor(row.outgoing()));
    context.clip = QRectF(QPointF(0, 0), lay.picture.size());
    // The selection belongs to one message, so other rows skip this.
    if (m_anchor != m_cursor && !m_selectionKey.isEmpty() && m_selectionKey == documentKey(row)) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(doc);
        // The positions come from the document as it was when the selection was made. If the row's
        // text has become shorter since, the clamp keeps them inside the present one.
        selection.cursor.setPosition(std::clamp(m_anchor, 0, doc->characterCount() - 1));
        selection.cursor.setPosition(std::clamp(m_cursor, 0, doc->characterCount() - 1), QTextCursor::KeepAnchor);
        // Readable on both bubbles: a light veil on the blue one, the usual blue on the white.
        selection.format.setBackground(row.outgoing() ? QColor(255, 255, 255, 110) : QColor(26, 133, 255, 70));
        context.selections.append(selection);
    }
    doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

// An external-app row reacts anywhere on its bubble; an ordinary text reacts only where a link
// lies under the point. A click on plain text reports false.
bool MCChatTextCellDelegate::clickContent(
    const MCChatRow& row, const QPointF& point, const QSizeF&, const MCChatCellLayout& lay, const QPoint&)
{
    if (!lay.content.contains(point) || !m_actions) {
        return false;
    }
    if (row.thirdParty) {
        m_actions->clickThirdParty(row);
        return true;
    }
    QTextDocument* doc = m_unsupported ? nullptr : document(row, lay.picture.width());
    if (doc) {
        const QString anchor = doc->documentLayout()->anchorAt(point - lay.picture.topLeft());
        if (!anchor.isEmpty()) {
            m_actions->clickLink(QUrl(anchor));
            return true;
        }
    }
    return false;
}

// ---- notices (group system, actions, revoked) -----------------------------------------------------

QFont MCChatNoticeCellDelegate::noticeFont()
{
    return thin(14);
}

int MCChatNoticeCellDelegate::rowHeight(const MCChatRow& row, int width) const
{
    // Matches the 40 added to the measured text below, 20 above and 20 under it, when there is no
    // text at all.
    if (row.text.isEmpty()) {
        return 40;
    }
    return int(std::ceil(textHeight(row.text, noticeFont(), width - 60, Qt::AlignHCenter))) + 40;
}

MCChatCellLayout MCChatNoticeCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    MCChatCellLayout lay;
    // Measured at the same width as in rowHeight, the cell less 30 on each side, so the lines
    // break alike and the text stands in the middle of the row.
    const double h = textHeight(row.text, noticeFont(), cell.width() - 60, Qt::AlignHCenter);
    lay.content = QRectF(30, (cell.height() - h) / 2, cell.width() - 60, h);
    return lay;
}

void MCChatNoticeCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF&, const MCChatCellLayout& lay) const
{
    painter.setPen(hex("999999"));
    painter.setFont(noticeFont());
    painter.drawText(lay.content, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, row.text);
}

// ---- pictures --------------------------------------------------------------------------------------

int MCChatImageCellDelegate::rowHeight(const MCChatRow& row, int width) const
{
    const QSizeF size = MCChatRules::pictureDisplaySize(row.mediaSize, width);
    // 10 above and below the picture. The minimum of 70 holds the avatar, which ends at 54, and
    // also the 50-pixel placeholder used when no size is known.
    return int(std::max(std::ceil(size.height()) + 20, 70.0));
}

MCChatCellLayout MCChatImageCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    QSizeF size = MCChatRules::pictureDisplaySize(row.mediaSize, cell.width());
    if (size.isEmpty()) {
        size = QSizeF(50, 50); // no size known: a small placeholder
    }
    const double x = row.outgoing() ? cell.width() - 56 - size.width() : 64;
    MCChatCellLayout lay;
    // Placed from the cell's foot: a picture 120 high makes a row of 140 and begins at 10, while
    // one only 30 high sits in the minimum row of 70 and begins at 40 - 10 = 30.
    lay.picture = QRectF(QPointF(x, cell.height() - 10 - size.height()), size);
    lay.content = lay.picture;
    if (row.outgoing()) {
        lay.spinnerX = x - 30;
        lay.readStateX = x - 30;
    } else {
        lay.readStateX = x + size.width() + 30;
    }
    return lay;
}

void MCChatImageCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF&, const MCChatCellLayout& lay) const
{
    // Kept at the size drawn here, so drawing never scales a photo.
    const QImage image
        = m_media ? m_media->picture(row, drawnFit(painter, lay.picture.size(), Qt::IgnoreAspectRatio)) : QImage();
    painter.save();
    // Intersected with the clip already set, so the shape does not lift the cell's own limits.
    painter.setClipPath(pictureBubblePath(lay.picture, row.outgoing()), Qt::IntersectClip);
    if (image.isNull()) {
        drawPlaceholder(painter, lay.picture);
    } else {
        painter.drawImage(lay.picture, image);
    }
    painter.restore();
    // Drawn after the clip is undone, over the placeholder, when the cache refused the picture for
    // its size.
    if (image.isNull() && m_media && m_media->pictureTooLarge(row.msgId)) {
        drawTooLargeToShow(painter, lay.picture);
    }
    if (image.isNull() && m_media) {
        // The bar shows only while there is no picture yet and the cache reports a download for
        // the message.
        if (const auto progress = m_media->progress(row.msgId)) {
            paintProgress(painter, QRectF(lay.picture.left() + 14, lay.picture.bottom() - 12, lay.picture.width() - 28, 4),
                progress->first, progress->second);
        }
    }
}

bool MCChatImageCellDelegate::clickContent(
    const MCChatRow& row, const QPointF& point, const QSizeF&, const MCChatCellLayout& lay, const QPoint& global)
{
    const QRectF r = lay.picture;
    const bool inside = point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom();
    // Works before the picture has arrived too, as clickImage loads it by itself.
    if (inside && m_actions) {
        m_actions->clickImage(row, global);
        return true;
    }
    return false;
}

// ---- short videos -----------------------------------------------------------------------------------

QSizeF MCChatShortVideoCellDelegate::previewSize(const MCChatRow& row)
{
    // A video of unknown size gets a 16 to 9 box of 160 by 90. Height and layout both ask here, so
    // they agree.
    return row.mediaSize.isEmpty() ? QSizeF(160, 90) : row.mediaSize;
}

int MCChatShortVideoCellDelegate::rowHeight(const MCChatRow& row, int) const
{
    // The table's width plays no part: the preview is shown at its own size, with 10 above and
    // below.
    return int(std::max(std::ceil(previewSize(row).height()) + 20, 70.0));
}

MCChatCellLayout MCChatShortVideoCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    const QSizeF size = previewSize(row);
    const double x = row.outgoing() ? cell.width() - 56 - size.width() : 64;
    MCChatCellLayout lay;
    lay.picture = QRectF(QPointF(x, cell.height() - 10 - size.height()), size);
    lay.content = lay.picture;
    if (row.outgoing()) {
        lay.spinnerX = x - 30;
        lay.readStateX = x - 30;
    } else {
        lay.readStateX = x + size.width() + 30;
    }
    return lay;
}

void MCChatShortVideoCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& lay) const
{
    const QRectF r = lay.picture;
    const QImage image = m_media ? m_media->preview(row, drawnFit(painter, r.size(), Qt::IgnoreAspectRatio)) : QImage();
    painter.save();
    painter.setClipPath(pictureBubblePath(r, row.outgoing()), Qt::IntersectClip);
    if (image.isNull()) {
        painter.fillRect(r, hex("3A3F47"));
    } else {
        painter.drawImage(r, image);
    }
    painter.restore();
    // The tail takes 11 pixels on one side, so the visible body's middle lies about 5 away from
    // the rectangle's, to the left for sent videos.
    const double shift = row.outgoing() ? -5 : 5;
    drawPlayIcon(painter, QRectF(r.left() + shift + (r.width() - 32) / 2, r.top() + (r.height() - 32) / 2, 32, 32));
    painter.setPen(kWhite);
    painter.setFont(UICommon::getThinFont(12));
    // Sits at the picture's foot, which is 10 above the cell's. A sent video needs 15 on the right
    // instead of 5, since its tail is there.
    const QRectF length(r.left(), cell.height() - 30, r.width() - (row.outgoing() ? 15 : 5), 20);
    painter.drawText(length, Qt::AlignRight | Qt::AlignVCenter, MCChatRules::videoLengthText(row.duration));
}

bool MCChatShortVideoCellDelegate::clickContent(
    const MCChatRow& row, const QPointF& point, const QSizeF&, const MCChatCellLayout& lay, const QPoint&)
{
    const QRectF r = lay.picture;
    if (point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom() && m_actions) {
        m_actions->clickVideo(row);
    }
    return true; // the cell takes every click
}

// ---- voice -------------------------------------------------------------------------------------------

int MCChatVoiceCellDelegate::rowHeight(const MCChatRow&, int) const
{
    // Fixed: the bubble begins at 16 and is 42 high whatever the duration; only its width varies.
    return 75;
}

// Left edge of the duration, which stands outside the bubble. With a bubble 80 wide in a cell of
// 600, x0 is 438 and the bubble starts at 460: "5''" is drawn at 436 and "12''" at 430, as the
// second digit needs 6 more. For a received voice it begins 6 right of the bubble.
double MCChatVoiceCellDelegate::durationX(const MCChatRow& row, double width)
{
    const double b = MCChatRules::voiceBubbleWidth(row.duration);
    if (!row.outgoing()) {
        return 62 + b + 6;
    }
    const double x0 = width - 82 - b;
    return row.duration < 10 ? x0 - 2 : x0 - 8;
}

MCChatCellLayout MCChatVoiceCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    const double b = MCChatRules::voiceBubbleWidth(row.duration);
    MCChatCellLayout lay;
    if (row.outgoing()) {
        const double x0 = cell.width() - 82 - b;
        // The bubble ends 60 from the right edge, since the 22 added here comes off the 82 in x0.
        // The gap to its left is where the duration goes, and the spinner and read label lie
        // beyond that.
        lay.content = QRectF(x0 + 22, 16, b, 42);
        lay.spinnerX = x0 - 30;
        lay.readStateX = x0 - 25;
    } else {
        lay.content = QRectF(62, 16, b, 42);
        lay.readStateX = 112 + b;
    }
    return lay;
}

void MCChatVoiceCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& lay) const
{
    const bool out = row.outgoing();
    paintBubble(painter, lay.content, out);
    const bool playing = m_actions && m_actions->playingVoice() == row.msgId;
    // A voice that is not playing shows frame 3, the full set of waves.
    const int frame = playing ? m_actions->voiceFrame() : 3;
    const double logoX = out ? lay.content.left() + 10 : lay.content.right() - 30;
    drawVoiceWaves(painter, QRectF(logoX, lay.content.top() + 11, 20, 20), frame, !out, textColor(out));
    painter.setPen(hex("999999"));
    painter.setFont(thin(13));
    // The fraction is cut off, not rounded: 12.7 shows 12. A negative duration shows 0.
    const QString length = QStringLiteral("%1''").arg(int(std::max(0.0, row.duration)));
    painter.drawText(QRectF(durationX(row, cell.width()), lay.content.top(), 30, lay.content.height()),
        Qt::AlignLeft | Qt::AlignVCenter, length);
    if (row.neverPlayed && !out) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(hex("F04848"));
        // The red dot of an unheard received voice. The duration's box ends 36 right of the
        // bubble; the dot's centre is at 40 with a radius of 4, so the two just touch.
        painter.drawEllipse(QPointF(62 + MCChatRules::voiceBubbleWidth(row.duration) + 40, lay.content.top() + 8), 4, 4);
    }
}

bool MCChatVoiceCellDelegate::clickContent(
    const MCChatRow& row, const QPointF& point, const QSizeF&, const MCChatCellLayout& lay, const QPoint&)
{
    if (lay.content.contains(point) && m_actions) {
        m_actions->clickVoice(row);
        return true;
    }
    return false;
}

// ---- files --------------------------------------------------------------------------------------------

int MCChatFileCellDelegate::rowHeight(const MCChatRow&, int) const
{
    return 80;
}

double MCChatFileCellDelegate::nameWidth(const MCChatRow& row, double width)
{
    const double fitted = QFontMetricsF(thin(14)).horizontalAdvance(row.fileName);
    // The name's own width or what the table allows, plus 8, and at least 150. In a table 600 wide
    // a name of 200 gives 208, one of 500 is held to 360 + 8 = 368, and one of 50 gets 150.
    return std::max(std::min(width - 240, fitted) + 8, 150.0);
}

MCChatCellLayout MCChatFileCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    const double l = nameWidth(row, cell.width());
    const bool out = row.outgoing();
    // With l = 150 in a cell 600 wide a sent file has cx = 304: the bubble runs from 300 to 530,
    // the icon starts at 312 and the name at 368.
    const double cx = out ? cell.width() - 82 - l - 64 : 80;
    const double lead = out ? 4 : 18;
    MCChatCellLayout lay;
    lay.content = QRectF(cx - lead, 14, l + 80, 66);
    lay.picture = QRectF(cx + 8, 24, 36, 44); // the icon
    if (out) {
        lay.spinnerX = cx - 30;
        lay.readStateX = cx - 30;
    } else {
        lay.readStateX = lay.content.left() + l + 80 + 30;
    }
    return lay;
}

void MCChatFileCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& lay) const
{
    const bool out = row.outgoing();
    paintBubble(painter, lay.content, out);
    drawFileIcon(painter, lay.picture, row.fileName);
    const double l = nameWidth(row, cell.width());
    const double labelX = lay.picture.left() + 56;
    painter.setPen(textColor(out));
    painter.setFont(thin(14));
    // Shortened in the middle, so both the beginning of the name and its extension stay visible.
    drawTextLineAt(painter, labelX, 34, l, QFontMetrics(painter.font()).elidedText(row.fileName, Qt::ElideMiddle, int(l)));
    painter.setPen(out ? QColor(255, 255, 255, 200) : hex("999999"));
    painter.setFont(thin(12));
    drawTextLineAt(painter, labelX, 54, l, row.fileSize);
    if (m_actions) {
        // The bar lies near the foot of the bubble, which spans 14 to 80, and disappears when the
        // actions drop the progress entry.
        if (const auto progress = m_actions->fileProgress(row.msgId)) {
            paintProgress(painter, QRectF(lay.content.left() + 11, 70, l + 69 - 11, 4), progress->first, progress->second);
        }
    }
}

bool MCChatFileCellDelegate::clickContent(
    const MCChatRow& row, const QPointF&, const QSizeF&, const MCChatCellLayout&, const QPoint&)
{
    if (m_actions) {
        m_actions->clickFile(row);
    }
    return true; // anywhere in the cell
}

// ---- call records -------------------------------------------------------------------------------------

int MCChatAgoraCellDelegate::rowHeight(const MCChatRow&, int) const
{
    return 70;
}

MCChatCellLayout MCChatAgoraCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    const double tw = QFontMetricsF(thin(14)).horizontalAdvance(row.text);
    // Text width plus 60 for the icon and the margins. For a sent record with text 100 wide in a
    // cell of 600, x is 358 and the bubble runs from 350 to 542, the same right edge as a text
    // bubble.
    const double c = tw + 60;
    const double x = row.outgoing() ? cell.width() - 82 - c : 80;
    MCChatCellLayout lay;
    lay.content = QRectF(x - 8, 14, c + 32, 42);
    lay.picture = QRectF(x, 25, 20, 20);
    return lay;
}

void MCChatAgoraCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF&, const MCChatCellLayout& lay) const
{
    paintBubble(painter, lay.content, true); // the sent colour in both directions
    drawCallIcon(painter, lay.picture, row.videoCall, kWhite);
    painter.setPen(kWhite);
    painter.setFont(thin(14));
    painter.drawText(QRectF(lay.picture.left() + 26, lay.content.top(), lay.content.width() - 40, lay.content.height()),
        Qt::AlignLeft | Qt::AlignVCenter, row.text);
}

// ---- articles -------------------------------------------------------------------------------------------

int MCChatArticleCellDelegate::rowHeight(const MCChatRow& row, int width) const
{
    // A throwaway body is filled only to use its own height calculation. The 28 added are the 14
    // above and below that contentLayout takes off again, and an article without a cover gets 20
    // more.
    const auto article = MCArticleMessageBody::create();
    article->setTitle(row.title);
    article->setSubtitle(row.subtitle);
    article->setImageURL(row.imageURL);
    const double extra = row.imageURL.isEmpty() ? 20 : 0;
    return int(std::ceil(article->height4message(width) + 28 + extra));
}

MCChatCellLayout MCChatArticleCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    const double f = row.outgoing() ? 8 : 22;
    MCChatCellLayout lay;
    lay.content = QRectF(84 - f, 14, cell.width() - 135, cell.height() - 28);
    const double t = cell.width() - 169;
    // The title gets at least 35 even when it is one line; the cover begins right under it.
    const double a = std::max(35.0, textHeight(row.title, bold(15), t));
    // The cover is a little over half as high as it is wide, so a width of 400 gives about 213.
    // Without a cover the height is 0, but the rectangle's bottom still marks where the subtitle
    // starts.
    const double c = row.imageURL.isEmpty() ? 0 : 0.53333 * t;
    lay.picture = QRectF(84, 14 + a, t, c);
    lay.readStateX = row.outgoing() ? 54 : (84 - f) + (cell.width() - 135) + 30;
    return lay;
}

void MCChatArticleCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& lay) const
{
    const bool out = row.outgoing();
    paintBubble(painter, lay.content, out);
    const double t = cell.width() - 169;
    // Reads the title's height back from the layout instead of measuring it again, so title and
    // cover cannot drift apart.
    const double a = lay.picture.top() - 14;
    painter.setPen(textColor(out));
    painter.setFont(bold(15));
    painter.drawText(QRectF(84, 14, t, a), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, row.title);
    painter.setFont(thin(15));
    const double s = textHeight(row.subtitle, thin(15), t);
    painter.drawText(QRectF(84, lay.picture.bottom(), t, s), Qt::TextWordWrap | Qt::AlignLeft, row.subtitle);
    if (lay.picture.height() > 0) {
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(lay.picture, 5, 5);
        painter.setClipPath(clip, Qt::IntersectClip);
        const QImage cover
            = m_media ? m_media->preview(row, drawnFit(painter, lay.picture.size(), Qt::IgnoreAspectRatio)) : QImage();
        if (cover.isNull()) {
            drawPlaceholder(painter, lay.picture);
        } else {
            painter.drawImage(lay.picture, cover);
        }
        painter.restore();
    }
}

bool MCChatArticleCellDelegate::clickContent(
    const MCChatRow& row, const QPointF& point, const QSizeF&, const MCChatCellLayout& lay, const QPoint&)
{
    if (lay.content.contains(point) && m_actions) {
        m_actions->clickLink(row.url);
        return true;
    }
    return false;
}

// ---- locations --------------------------------------------------------------------------------------------

int MCChatGPSCellDelegate::rowHeight(const MCChatRow&, int) const
{
    return 220;
}

MCChatCellLayout MCChatGPSCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    const double x = row.outgoing() ? cell.width() - 64 - 240 : 64;
    MCChatCellLayout lay;
    // A card of fixed size: with 20 above and below its 180 it fills the row's 220.
    lay.content = QRectF(x, 20, 240, 180);
    lay.readStateX = row.outgoing() ? x - 60 : x + 240 + 30;
    return lay;
}

void MCChatGPSCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF&, const MCChatCellLayout& lay) const
{
    const QRectF r = lay.content;
    painter.save();
    QPainterPath card;
    card.addRoundedRect(r, 6, 6);
    painter.setClipPath(card, Qt::IntersectClip);
    // The configured map service's picture once it arrived; until then (or without a
    // service) a drawn street grid with the pin.
    const QImage map = m_media && row.imageURL.isValid()
        ? m_media->preview(row, drawnFit(painter, r.size(), Qt::IgnoreAspectRatio))
        : QImage();
    if (!map.isNull()) {
        painter.drawImage(r, map);
    } else {
        painter.fillRect(r, hex("E8F0E3"));
        painter.setPen(QPen(hex("FFFFFF"), 6));
        for (double x = r.left() + 30; x < r.right(); x += 70) {
            painter.drawLine(QPointF(x, r.top()), QPointF(x + 20, r.bottom()));
        }
        for (double y = r.top() + 35; y < r.bottom(); y += 55) {
            painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y - 10));
        }
        // 62 from the top keeps the pin clear of the address band, which covers the card from 132
        // down.
        const QPointF pin(r.center().x(), r.top() + 62);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hex("F04848"));
        painter.drawEllipse(pin, 9, 9);
        painter.setBrush(kWhite);
        painter.drawEllipse(pin, 3.5, 3.5);
    }
    const QRectF band(r.left(), r.bottom() - 48, r.width(), 48);
    painter.fillRect(band, QColor(0, 0, 0, 150));
    painter.setPen(kWhite);
    painter.setFont(thin(13));
    // elidedText measures a single line, so it is given about two lines' worth: the band is 240
    // wide, 240 * 2 - 40 = 440, and the drawing box holds 220 per line. Word wrapping then spreads
    // the result over the band.
    painter.drawText(band.adjusted(10, 4, -10, -4), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
        QFontMetrics(painter.font()).elidedText(row.address, Qt::ElideRight, int(band.width() * 2 - 40)));
    painter.restore();
}

bool MCChatGPSCellDelegate::clickContent(
    const MCChatRow& row, const QPointF&, const QSizeF&, const MCChatCellLayout&, const QPoint&)
{
    if (m_actions) {
        m_actions->clickLocation(row);
    }
    return true; // anywhere in the cell
}

// ---- links and votes ------------------------------------------------------------------------------------------

MCChatCardCellDelegate::MCChatCardCellDelegate(bool vote, MCChatMediaCache* media, MCChatCellActions* actions, QObject* parent)
    : MCAbstractCellDelegate(media, actions, parent)
    , m_vote(vote)
{
}

int MCChatCardCellDelegate::rowHeight(const MCChatRow&, int) const
{
    return 90;
}

MCChatCellLayout MCChatCardCellDelegate::contentLayout(const MCChatRow& row, const QSizeF& cell) const
{
    const bool out = row.outgoing();
    // The card is 288 wide in both directions. In a cell of 600 a sent one has base 262 and runs
    // from 254 to 542; a received one runs from 62 to 350.
    const double base = out ? cell.width() - 288 - 50 : 80;
    const double inset = out ? 8 : 18;
    MCChatCellLayout lay;
    lay.content = QRectF(base - inset, 15, 288, 65);
    lay.picture = QRectF(out ? base + 4 : base, 25, 45, 45);
    if (out) {
        lay.spinnerX = base - 30;
        lay.readStateX = base - 30;
    } else {
        lay.readStateX = (base - inset) + 288 + 30;
    }
    return lay;
}

void MCChatCardCellDelegate::paintContent(
    QPainter& painter, const MCChatRow& row, const QSizeF&, const MCChatCellLayout& lay) const
{
    const bool out = row.outgoing();
    paintBubble(painter, lay.content, out);
    // Starts 10 right of the picture and ends 12 before the bubble's edge.
    const QRectF text(lay.picture.right() + 10, lay.content.top() + 8, lay.content.right() - lay.picture.right() - 22,
        lay.content.height() - 16);
    // A vote has its own drawn icon and shows the row's text only, so it is finished here and asks
    // for no link preview.
    if (m_vote) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(hex("F5A623"));
        painter.drawRoundedRect(lay.picture, 6, 6);
        painter.setPen(QPen(kWhite, 2.4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            const double y = lay.picture.top() + 13 + i * 10;
            painter.drawLine(QPointF(lay.picture.left() + 12, y), QPointF(lay.picture.right() - 10, y));
        }
        painter.restore();
        painter.setPen(textColor(out));
        painter.setFont(thin(14));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, row.text);
        return;
    }
    QString title;
    QString description;
    QImage thumb;
    // A link that cannot be parsed still shows its raw text, under a title that says it cannot be
    // opened.
    if (!row.url.isValid() || row.url.isEmpty()) {
        title = QCoreApplication::translate("MCAbstractURLTableCellView", "无法打开的链接");
        description = row.text;
    } else {
        title = row.url.host();
        description = row.url.toString();
        if (m_media) {
            const MCChatMediaCache::LinkPreview preview
                = m_media->linkPreview(row, drawnFit(painter, lay.picture.size(), Qt::IgnoreAspectRatio));
            if (preview.answered) {
                title = preview.title.isEmpty() ? title : preview.title;
                description = preview.description.isEmpty() ? description : preview.description;
                thumb = preview.image;
            }
        }
    }
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(lay.picture, 4, 4);
    painter.setClipPath(clip, Qt::IntersectClip);
    // Without a thumbnail a small globe is drawn: a circle, its equator and a narrow ellipse for
    // the meridians.
    if (thumb.isNull()) {
        painter.fillRect(lay.picture, hex("DDE7F5"));
        painter.setPen(QPen(hex("1A85FF"), 2));
        painter.drawEllipse(lay.picture.center(), 11, 11);
        painter.drawLine(lay.picture.center() - QPointF(11, 0), lay.picture.center() + QPointF(11, 0));
        painter.drawEllipse(lay.picture.center(), 5, 11);
    } else {
        painter.drawImage(lay.picture, thumb);
    }
    painter.restore();
    painter.setPen(textColor(out));
    painter.setFont(bold(14));
    const QFontMetrics titleMetrics(painter.font());
    painter.drawText(QRectF(text.left(), text.top(), text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(title, Qt::ElideRight, int(text.width())));
    painter.setPen(out ? QColor(255, 255, 255, 210) : hex("999999"));
    painter.setFont(thin(12));
    const QFontMetrics descMetrics(painter.font());
    painter.drawText(QRectF(text.left(), text.top() + 24, text.width(), text.height() - 24),
        Qt::AlignLeft | Qt::AlignTop, descMetrics.elidedText(description, Qt::ElideRight, int(text.width())));
}

bool MCChatCardCellDelegate::clickContent(
    const MCChatRow& row, const QPointF& point, const QSizeF&, const MCChatCellLayout& lay, const QPoint&)
{
    if (!lay.content.contains(point) || !m_actions) {
        return false;
    }
    if (m_vote) {
        m_actions->clickVote(row);
    } else {
        // Passed on even when the address is unusable; clickLink tells the user if it cannot be
        // opened.
        m_actions->clickLink(row.url);
    }
    return true;
}

// ---- rows without a message cell ----------------------------------------------------------------------------------

void MCChatNetworkErrorCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    painter->save();
    // Leaves a band 28 high in the row's 40, with 30 free at each side.
    const QRectF band = QRectF(option.rect).adjusted(30, 6, -30, -6);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(UICommon::colorWithHex(QStringLiteral("FDECEC")));
    painter->drawRoundedRect(band, 4, 4);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("E04545")));
    painter->setFont(UICommon::getThinFont(13));
    painter->drawText(band, Qt::AlignCenter,
        QCoreApplication::translate("MCChatLocalNetworkErrorTableCellView", "网络不可用，请检查网络设置"));
    painter->restore();
}

QSize MCChatNetworkErrorCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), 40);
}

// Draws the rows that hold a line of centred text and no message; the row type picks the text, and
// "load more" gets the blue of a link.
void MCChatTimeCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto type = MCChatDialogModel::RowType(index.data(MCChatDialogModel::RowTypeRole).toInt());
    QString text;
    QColor color = UICommon::colorWithHex(QStringLiteral("999999"));
    switch (type) {
    case MCChatDialogModel::RowType::Separator:
        // A hidden separator draws nothing, though it keeps whatever height the model reports for
        // it.
        if (!index.data(MCChatDialogModel::SeparatorShownRole).toBool()) {
            return;
        }
        text = index.data(MCChatDialogModel::TimeTextRole).toString();
        break;
    case MCChatDialogModel::RowType::LoadMore:
        text = QCoreApplication::translate("MCChatDialogVC", "查看更多消息");
        color = UICommon::colorWithHex(QStringLiteral("1A85FF"));
        break;
    case MCChatDialogModel::RowType::NoData:
        text = QCoreApplication::translate("MCChatDialogVC", "暂无消息");
        break;
    case MCChatDialogModel::RowType::Message:
        return;
    }
    painter->save();
    painter->setPen(color);
    painter->setFont(UICommon::getThinFont(12));
    painter->drawText(option.rect, Qt::AlignCenter, text);
    painter->restore();
}

QSize MCChatTimeCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The model decides the height. An index without that role gives 0, and the row then takes no
    // room.
    return QSize(option.rect.width(), index.data(MCChatDialogModel::EstimatedHeightRole).toInt());
}

QSize MCChatEmptyCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(option.rect.width(), index.data(MCChatDialogModel::EstimatedHeightRole).toInt());
}
