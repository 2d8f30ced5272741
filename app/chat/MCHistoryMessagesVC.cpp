/*
 * Shows a conversation's history as fetched from the server, by page or by day. Page buttons and
 * the calendar both start a numbered request, and the answer to the latest one replaces the rows
 * of the model. The model hands each MCChatRow to the delegate as a pointer, and the delegate
 * measures and paints by message type. Clicks reach clickRow() through an event filter on the
 * list's viewport and are passed on by type. Pictures, voice playback and download progress change
 * without touching the model and lead to repaints alone.
 */
#include "chat/MCHistoryMessagesVC.h"

#include "chat/MCChatCellActions.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCListRowText.h"
#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNHistoryMsgBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessageBody.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextCharFormat>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNoDataHeight = 40;
constexpr int kNameTop = 6;
constexpr int kNameHeight = 18;
// A text row's words: below the name line, inset on both sides, a margin under them.
constexpr double kTextLeft = 12;
// 6 + 18 + 4 = 28. cardRect() works out the same top, and the fixed heights in rowHeight() count
// on it.
constexpr double kTextTop = kNameTop + kNameHeight + 4;
constexpr double kTextBottom = 20;
// Stands for no limit in height, so that measure() wraps by width alone.
constexpr double kUnbounded = 1e6;

QString trText(const char* text)
{
    // One translation context for the free functions, the model, the delegate and the panel, the
    // same one QT_TRANSLATE_NOOP names for the page tips.
    return QCoreApplication::translate("MCHistoryMessagesVC", text);
}

QFont nameFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

QSizeF measure(const QString& text, const QFont& font, double width)
{
    // The width is rounded up and kept at 1 or more, so a very narrow cell, where the caller's
    // subtraction goes below zero, still gives a usable box.
    const QRectF box = QFontMetricsF(font).boundingRect(
        QRectF(0, 0, std::max(1.0, std::ceil(width)), kUnbounded), Qt::TextWordWrap | Qt::AlignHCenter, text);
    return box.size();
}

// A picture that will not come, told apart from one still loading (a plain box): the chat's
// failure mark, centred on where the picture would be (a thin picture's box is narrower).
void drawFailureMark(QPainter& painter, const QPointF& centre)
{
    const QRectF mark(centre.x() - 8, centre.y() - 8, 16, 16);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(UICommon::colorWithHex(QString::fromLatin1(MCHistoryCellDelegate::kFailureColorHex)));
    painter.drawEllipse(mark);
    QFont bold;
    bold.setPixelSize(11);
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(mark, Qt::AlignCenter, QStringLiteral("!"));
    painter.restore();
}

} // namespace

// ---- model ---------------------------------------------------------------------------------------

MCHistoryMessagesModel::MCHistoryMessagesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int MCHistoryMessagesModel::rowCount(const QModelIndex& parent) const
{
    // Never 0 for the root: without messages there is one row that carries the "no data" text.
    // Callers that need the real number of messages must use rows().
    return parent.isValid() ? 0 : std::max(1, int(m_rows.size()));
}

QVariant MCHistoryMessagesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    // With no messages row 0 passes checkIndex() although m_rows has no element, so this must be
    // known before at() is called.
    const bool empty = m_rows.isEmpty();
    if (role == kRowRole) {
        // The pointer leads into m_rows and is good until the next setMessages() or
        // removeMessage(): fetch it anew for each use. The "no data" row gives a null pointer,
        // which sizeHint(), paint() and clickRow() test for. The cast keeps both branches one
        // type, the one value<const MCChatRow*>() looks for.
        return QVariant::fromValue(empty ? static_cast<const MCChatRow*>(nullptr) : &m_rows.at(index.row()));
    }
    if (role == Qt::DisplayRole && empty) {
        return trText("暂无消息");
    }
    return {};
}

Qt::ItemFlags MCHistoryMessagesModel::flags(const QModelIndex& index) const
{
    // Enabled but not selectable or editable, and that goes for the "no data" row too.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void MCHistoryMessagesModel::setMessages(const QList<MCMessagePtr>& messages, const QStringList& mentionNames)
{
    QList<MCChatRow> rows;
    QHash<QString, QString> names;
    for (const MCMessagePtr& message : messages) {
        MCChatRow row = MCChatRow::fromMessage(message, &names);
        // A server page names no conversation in its messages: the panel's own gives the names.
        if (row.text.contains(QLatin1Char('@'))) {
            const auto text = message->bodyAs<MCTextMessageBody>();
            // The names of the conversation come first, then those the message itself mentions. A
            // body that is not text adds none.
            row.mentionNames = mentionNames + MCChatMention::namesOf(text ? text->mentions() : QList<MCMention>());
        }
        // Every history row names its sender, sent or received, private or group.
        const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(row.from);
        // The id stands in when the directory has no such person or no name for them, so the name
        // line is not left blank.
        row.senderName = sender && !sender->name().isEmpty() ? sender->name() : row.from;
        rows.append(std::move(row));
    }
    // The new rows are complete before the reset begins, so the lookups above run while the views
    // still hold a consistent old list.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void MCHistoryMessagesModel::removeMessage(const QString& msgId)
{
    const auto found = std::find_if(m_rows.cbegin(), m_rows.cend(), [&](const MCChatRow& row) { return row.msgId == msgId; });
    // An empty id is refused, as it would match the first row that has no id of its own.
    if (msgId.isEmpty() || found == m_rows.cend()) {
        return;
    }
    const int at = int(found - m_rows.cbegin());
    // rowCount() is 1 before and after this removal. beginRemoveRows() would announce a loss that
    // the count does not show, and the view would fall out of step.
    if (m_rows.size() == 1) {
        // The last message leaves the "no data" row: the row stays, what it shows changes.
        beginResetModel();
        m_rows.clear();
        endResetModel();
        return;
    }
    beginRemoveRows({}, at, at);
    m_rows.removeAt(at);
    endRemoveRows();
}

QVariant MCHistoryMessagesModel::firstMsgId() const
{
    // The starting point for the previous page, as lastMsgId() is for the next one. With no
    // messages both give an invalid QVariant, and the request then goes out without a starting
    // message.
    return m_rows.isEmpty() ? QVariant() : m_rows.first().message->msgId();
}

QVariant MCHistoryMessagesModel::lastMsgId() const
{
    return m_rows.isEmpty() ? QVariant() : m_rows.last().message->msgId();
}

// ---- cells ---------------------------------------------------------------------------------------

MCHistoryCellDelegate::MCHistoryCellDelegate(MCChatMediaCache* media, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_media(media)
{
}

void MCHistoryCellDelegate::setActions(MCChatCellActions* actions)
{
    m_actions = actions;
}

QString MCHistoryCellDelegate::fileSizeLine(const MCChatRow& row, std::optional<int> percent)
{
    // No percentage means no download is running. At 100 the plain size is back even before the
    // end of the download is reported. At 45 the line reads "下载中 (45%)".
    if (!percent || *percent >= 100) {
        return row.fileSize;
    }
    return QStringLiteral("%1 (%2%)").arg(trText("下载中")).arg(*percent);
}

bool MCHistoryCellDelegate::hasCell(qint64 mimeType)
{
    // Must agree with the switch in paint(). Types left out, such as 3, 4 and 14, still get a
    // height from rowHeight(), but paint() leaves them blank, without even a name line.
    switch (mimeType) {
    case 0: case 1: case 2: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 15: case 16:
        return true;
    default:
        return false;
    }
}

QFont MCHistoryCellDelegate::noticeFont()
{
    return UICommon::getThinFont(14);
}

QString MCHistoryCellDelegate::unsupportedText()
{
    return trText("不支持的消息，请在手机上查看");
}

// Heights here and rectangles in paint() are two halves of one layout: a change of an inset or
// margin in one needs the same change in the other, or content is cut off.
int MCHistoryCellDelegate::rowHeight(const MCChatRow* row, int width)
{
    if (!row) {
        return kNoDataHeight;
    }
    const double w = width;
    switch (row->mimeType) {
    case 0:
        // The words wrap at the width less 12 on each side, as in paint(). A text 40 high gives 40
        // + 28 + 20 = 88; a very low one is raised to 56.
        return int(std::ceil(std::max(MCListRowText(*row, w - 2 * kTextLeft).height() + kTextTop + kTextBottom, 56.0)));
    case 1:
    case 16:
        // 28 for the name line above and 10 below, which pictureRect() leaves free. A thumbnail
        // 120 high gives a row of 158.
        return int(std::ceil(std::max(MCChatRules::thumbSize(*row).height() + 10 + 28, 70.0)));
    case 2:
        return 90;
    case 3:
    case 4:
        return 70;
    case 7:
    case 8:
        return 180;
    case 10:
    case 15:
    case 14:
        // 60 is the inset of 30 on both sides that paint() uses. The extra 40 becomes 20 above and
        // 20 below, as the text is centred.
        return int(std::ceil(measure(row->text, noticeFont(), w - 60).height() + 40));
    case 13: {
        const double h = std::ceil(measure(unsupportedText(), MCMessageConfig::getChatFont(), std::ceil(w - 42)).height());
        return int(std::max(std::ceil(std::max(h, 23.0)) + 48, 56.0));
    }
    case 90000:
        return 40;
    default:
        // Of the types 0 to 16 this leaves 5, 6, 9, 11 and 12, at 100 each. Any other number,
        // below 0 or unknown, gets a thin strip of 20.
        return row->mimeType >= 0 && row->mimeType <= 16 ? 100 : 20;
    }
}

QString MCHistoryCellDelegate::nameLine(const MCChatRow& row)
{
    // Both values go in through one arg() call. With chained calls a marker such as %1 inside a
    // sender's name would be filled with the time.
    return QStringLiteral("%1  %2").arg(IsolatedText::isolated(row.senderName), DateUtil::date2str_MonthDayHourMinute(row.serverTime));
}

QString MCHistoryCellDelegate::nameColorHex(const MCChatRow& row)
{
    return row.direction == MCDirection::Outgoing ? QStringLiteral("59997E") : QStringLiteral("1A85FF");
}

double MCHistoryCellDelegate::voiceBubbleWidth(double durationSeconds)
{
    // Grows from 50 at 0 seconds to 200 at a minute and stays there: 30 seconds give 125, 90 give
    // 200. A negative duration counts as 0.
    return std::min(std::max(durationSeconds, 0.0) / 60.0, 1.0) * 150 + 50;
}

// clickRow() tests clicks against this same rectangle, so the area that reacts is the bubble
// drawn. In the 90 high voice row it runs from y 31 to 73, clear of the name line that ends at 24.
QRectF MCHistoryCellDelegate::voiceBubbleRect(const QSize& cell, double durationSeconds)
{
    // 17 points above the bottom edge, 42 high.
    return { 12, cell.height() - 17.0 - 42, voiceBubbleWidth(durationSeconds), 42 };
}

QRectF MCHistoryCellDelegate::cardRect(const QSize& cell)
{
    // In a row of 180 the card is 180 - 28 - 10 = 142 high, in one of 100 it is 62.
    const double top = kNameTop + kNameHeight + 4;
    return { 12, top, cell.width() - 24.0, cell.height() - top - 10 };
}

QRectF MCHistoryCellDelegate::pictureRect(const MCChatRow& row, const QSize& cell)
{
    const QSizeF size = MCChatRules::thumbSize(row);
    // Hung from the bottom edge: when the minimum height of 70 applies, the spare room lies above
    // the picture. A thumbnail 20 high then starts at y 40.
    return { 12, cell.height() - 10 - size.height(), size.width(), size.height() };
}

QSize MCHistoryCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* row = index.data(MCHistoryMessagesModel::kRowRole).value<const MCChatRow*>();
    // The width comes first because the height depends on how the words wrap in it.
    const int width = MCListRowText::rowWidth(option, 260);
    return { width, rowHeight(row, width) };
}

void MCHistoryCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* row = index.data(MCHistoryMessagesModel::kRowRole).value<const MCChatRow*>();
    // Each way out of this method needs its restore(), or the shifted origin would carry over into
    // the next row.
    painter->save();
    // From here on coordinates count from the row's own corner, as the rectangle helpers expect.
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    const QSize cell = option.rect.size();
    if (!row) {
        painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
        painter->drawText(QRect(QPoint(0, 0), cell), Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    if (!hasCell(row->mimeType)) {
        painter->restore();
        return;
    }
    // Notices stand centred on their own and name no sender.
    const bool notice = row->mimeType == 10 || row->mimeType == 15;
    if (!notice) {
        painter->setFont(nameFont());
        painter->setPen(UICommon::colorWithHex(nameColorHex(*row)));
        const QRectF nameRect(12, kNameTop, cell.width() - 24.0, kNameHeight);
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(nameFont()).elidedText(nameLine(*row), Qt::ElideRight, nameRect.width()));
    }
    const QColor black(Qt::black);
    const QColor boxColor = UICommon::colorWithHex(QStringLiteral("E7E7E7"));
    // Leaves the painter without a brush, so that a later outline is not filled by accident.
    const auto drawBox = [&](const QRectF& rect) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(boxColor);
        painter->drawRoundedRect(rect, 6, 6);
        painter->setBrush(Qt::NoBrush);
    };
    const auto drawTextBlock = [&](const QString& text, const QFont& font, const QRectF& rect, int flags) {
        painter->setFont(font);
        painter->setPen(black);
        painter->drawText(rect, flags | Qt::TextWordWrap, text);
    };
    switch (row->mimeType) {
    case 0:
        MCListRowText(*row, cell.width() - 2 * kTextLeft).draw(painter, QPointF(kTextLeft, kTextTop), black);
        break;
    case 1:
    case 16: {
        const QRectF rect = pictureRect(*row, cell);
        const MCPictureFit fit = drawnFit(*painter, rect.size(), Qt::IgnoreAspectRatio);
        // A null image leaves the grey box. The cache's changed signal repaints the viewport, and
        // this line then asks again.
        const QImage image = row->mimeType == 1 ? m_media->picture(*row, fit) : m_media->preview(*row, fit);
        if (image.isNull()) {
            painter->fillRect(rect, boxColor);
            // Too large is asked before failed, so that it gets its own drawing. The preview of
            // type 16 shows neither and keeps the plain box.
            if (row->mimeType == 1 && m_media->pictureTooLarge(row->msgId)) {
                drawTooLargeToShow(*painter, rect);
            } else if (row->mimeType == 1 && m_media->pictureFailed(row->msgId)) {
                drawFailureMark(*painter, rect.center());
            }
        } else {
            painter->drawImage(rect, image);
        }
        if (row->mimeType == 16) {
            const QRectF play(rect.x() + (rect.width() - 32) / 2, rect.y() + (rect.height() - 32) / 2, 32, 32);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0, 0, 0, 120));
            painter->drawEllipse(play);
            QPainterPath triangle;
            // The corners lie at x 12, 24 and 12, which average 16: the triangle's centre of mass
            // is the middle of the 32 wide disc, so it does not look shifted to the left.
            triangle.moveTo(play.left() + 12, play.top() + 9);
            triangle.lineTo(play.left() + 24, play.center().y());
            triangle.lineTo(play.left() + 12, play.bottom() - 9);
            triangle.closeSubpath();
            painter->fillPath(triangle, Qt::white);
        }
        break;
    }
    case 2: {
        const QRectF bubble = voiceBubbleRect(cell, row->duration);
        painter->setPen(UICommon::colorWithHex(QStringLiteral("D9D9D9")));
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(bubble, 6, 6);
        painter->setBrush(Qt::NoBrush);
        // A speaker: a dot and two arcs; while the clip plays the arcs come one by one.
        const bool playing = m_actions && m_actions->playingVoice() == row->msgId;
        // Frame 3 is the idle picture, with both arcs.
        const int frame = playing ? m_actions->voiceFrame() : 3;
        const QPointF mouth(bubble.left() + 14, bubble.center().y());
        const QColor ink = UICommon::colorWithHex(playing ? QStringLiteral("1A85FF") : QStringLiteral("666666"));
        painter->setPen(QPen(ink, 1.6));
        painter->setBrush(ink);
        painter->drawEllipse(mouth, 2.0, 2.0);
        painter->setBrush(Qt::NoBrush);
        const double radii[] = { 6.0, 10.5 };
        // While playing, frame 0 shows the dot alone, frame 1 one arc, and frames from 2 up both.
        // The cap at 2 also keeps the index inside radii.
        const int arcs = frame >= 3 ? 2 : frame;
        for (int arc = 0; arc < arcs; ++arc) {
            const double r = radii[arc];
            // Qt counts angles in sixteenths of a degree. The arc starts at -45 and spans 90
            // degrees, so it opens to the right of the dot.
            painter->drawArc(QRectF(mouth.x() - r, mouth.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
        }
        painter->setPen(UICommon::colorWithHex(QStringLiteral("666666")));
        painter->drawText(QRectF(bubble.right() + 6, bubble.top(), 60, bubble.height()), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("%1''").arg(int(row->duration)));
        break;
    }
    case 7: {
        const QRectF card = cardRect(cell);
        drawBox(card);
        // The last adjustment puts the bottom edge 48 below the card's top whatever the card's
        // height. The title thus has y 8 to 48, and the cover starts at 52; in a card 142 high it
        // ends at 134.
        drawTextBlock(row->title, QFont(), card.adjusted(8, 8, -8, -card.height() + 48), Qt::AlignLeft | Qt::AlignTop);
        const QRectF cover = card.adjusted(8, 52, -8, -8);
        // Made on a worker to cover the box, cut from its top left.
        const QImage image = m_media->preview(*row, drawnFit(*painter, cover.size(), Qt::KeepAspectRatioByExpanding));
        if (!image.isNull()) {
            painter->drawImage(cover, image);
        }
        break;
    }
    case 8: {
        const QRectF card = cardRect(cell);
        drawBox(card);
        drawTextBlock(row->address, QFont(), card.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignBottom);
        break;
    }
    case 9: {
        const QRectF card = cardRect(cell);
        drawBox(card);
        QString title;
        QString subtitle;
        if (row->url.isValid() && !row->url.isEmpty()) {
            const QRectF thumb(card.right() - 48, card.top() + 8, 40, 40);
            const MCChatMediaCache::LinkPreview preview
                = m_media->linkPreview(*row, drawnFit(*painter, thumb.size(), Qt::IgnoreAspectRatio));
            title = preview.title;
            subtitle = preview.description;
            if (!preview.image.isNull()) {
                painter->drawImage(thumb, preview.image);
            }
        } else {
            title = trText("无法打开的链接");
            subtitle = row->text;
        }
        QFont bold;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(black);
        // 64 is 8 on the left, 48 for the picture with its margin, and a gap of 8. In a card 276
        // wide the text ends at 220 and the picture starts at 228.
        const double textWidth = row->url.isEmpty() ? card.width() - 16 : card.width() - 64; // room for the picture
        const QRectF titleRect(card.left() + 8, card.top() + 8, textWidth, 20);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(bold).elidedText(title, Qt::ElideRight, titleRect.width()));
        painter->setFont(QFont());
        painter->setPen(UICommon::colorWithHex(QStringLiteral("666666")));
        painter->drawText(QRectF(card.left() + 8, card.top() + 30, textWidth, card.height() - 34),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle);
        break;
    }
    case 10:
    case 15: {
        // The same font and width as in rowHeight(), so the text wraps into the number of lines
        // the row was made for.
        const QSizeF size = measure(row->text, noticeFont(), cell.width() - 60.0);
        painter->setFont(noticeFont());
        painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
        painter->drawText(QRectF(30, (cell.height() - size.height()) / 2, cell.width() - 60.0, size.height()),
            Qt::AlignHCenter | Qt::TextWordWrap, row->text);
        break;
    }
    case 11: {
        const QRectF card = cardRect(cell);
        drawBox(card);
        const QImage icon = UICommon::imageNamed(row->fileIcon).toImage();
        const QRectF iconRect(card.left() + 8, card.top() + (card.height() - 40) / 2, 40, 40);
        if (!icon.isNull()) {
            painter->drawImage(iconRect, icon);
        }
        // 56 is the icon's margin of 8, its width of 40 and a gap of 8.
        const QRectF text = card.adjusted(56, 8, -8, -8);
        painter->setPen(black);
        painter->setFont(QFont());
        // Shortened in the middle, so that the end of the name with its extension stays readable.
        painter->drawText(QRectF(text.left(), text.top(), text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(QFont()).elidedText(row->fileName, Qt::ElideMiddle, text.width()));
        painter->setPen(UICommon::colorWithHex(QStringLiteral("888888")));
        // Asked at each repaint and not stored in the row. A delegate that was given no source
        // shows the plain size.
        const std::optional<int> percent = m_percent ? m_percent(row->msgId) : std::nullopt;
        painter->drawText(QRectF(text.left(), text.bottom() - 20, text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
            fileSizeLine(*row, percent));
        break;
    }
    case 12: {
        const QRectF card = cardRect(cell);
        drawBox(card);
        drawTextBlock(row->text, QFont(), card.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignVCenter);
        break;
    }
    case 13:
        drawTextBlock(unsupportedText(), MCMessageConfig::getChatFont(),
            QRectF(12, kNameTop + kNameHeight + 4, cell.width() - 24.0, cell.height()), Qt::AlignLeft | Qt::AlignTop);
        break;
    default:
        break;
    }
    painter->restore();
}

// ---- panel ---------------------------------------------------------------------------------------

MCHistoryMessagesVC::MCHistoryMessagesVC(const MCConversationPtr& conversation, QWidget* parent)
    : QWidget(parent)
    , m_conversation(conversation)
    , m_model(new MCHistoryMessagesModel(this))
    , m_media(new MCChatMediaCache(this))
    , m_table(new MCTextRowsListView(this))
    , m_actions(new MCChatCellActions(nullptr, m_table, this))
    , m_dateLabel(new QLabel(this))
    , m_picker(new QCalendarWidget(this))
    , m_dateButton(new QPushButton(this))
    , m_closeButton(new QPushButton(this))
    , m_selectedDate(QDate::currentDate())
{
    setObjectName(QStringLiteral("MCHistoryMessagesVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCHistoryMessagesVC { background: white; border-left: 1px solid #9DA6B7; }"
                                 "#historyBottom { background: #ECECEC; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 8, 8, 8);
    auto* title = new QLabel(trText("聊天记录"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    top->addWidget(title);
    top->addStretch();
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setFlat(true);
    m_closeButton->setToolTip(trText("关闭"));
    m_closeButton->setFixedSize(24, 24);
    top->addWidget(m_closeButton);
    layout->addLayout(top);

    m_table->setModel(m_model);
    auto* delegate = new MCHistoryCellDelegate(m_media, m_table);
    delegate->setActions(m_actions);
    // Progress is kept in the panel by message id, not in the model, so a running download still
    // shows its percentage when its page is left and opened again.
    delegate->setDownloadPercent([this](const QString& msgId) { return downloadPercent(msgId); });
    m_table->setItemDelegate(delegate);
    connect(m_actions, &MCChatCellActions::changed, this, &MCHistoryMessagesVC::updateRow);
    // A message recalled while the panel shows it goes, as it is gone from the server's pages.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyMessageRevoked, this, [this](const corvanel::Notification& n) {
        m_model->removeMessage(n.userInfo.value(kNotifyKeyMsgId).toString());
    });
    // Mentions drawn before the directory's names were in are laid out again with them.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyDirectoryNamesChanged, this, [this](const corvanel::Notification&) { m_table->doItemsLayout(); });
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setResizeMode(QListView::Adjust);
    // Rows differ in height, so the list must ask sizeHint() for each of them and not reuse the
    // first answer.
    m_table->setUniformItemSizes(false);
    m_table->setMouseTracking(true);
    m_table->setStyleSheet(QStringLiteral("QListView { background: white; }"));
    layout->addWidget(m_table, 1);
    // Rows are measured for the width they get: while the panel finds its width the page
    // grows, and the bottom moves with it.
    connect(m_table->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_keepBottom) {
            m_table->verticalScrollBar()->setValue(maximum);
        }
    });
    // The setValue() above does not raise actionTriggered, so following the bottom does not switch
    // itself off. Scrolling with the bar does, and the page then stays where the user put it.
    connect(m_table->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_keepBottom = false; });

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("historyBottom"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(6, 4, 6, 4);
    bar->setSpacing(2);
    const struct {
        const char* seek;
        const char* text;
        const char* tip;
    } pages[] = {
        { CLNHistoryMsgBiz::kSeekFirst, "|◀", QT_TRANSLATE_NOOP("MCHistoryMessagesVC", "第一页") },
        { CLNHistoryMsgBiz::kSeekPrevious, "◀", QT_TRANSLATE_NOOP("MCHistoryMessagesVC", "上一页") },
        { CLNHistoryMsgBiz::kSeekNext, "▶", QT_TRANSLATE_NOOP("MCHistoryMessagesVC", "下一页") },
        { CLNHistoryMsgBiz::kSeekEnd, "▶|", QT_TRANSLATE_NOOP("MCHistoryMessagesVC", "最后一页") },
    };
    for (const auto& page : pages) {
        auto* button = new QPushButton(QString::fromUtf8(page.text), bottom);
        // The seek type doubles as the button's object name, by which pageButton() finds it.
        button->setObjectName(QString::fromLatin1(page.seek));
        button->setToolTip(trText(page.tip));
        button->setFlat(true);
        button->setFixedSize(26, 24);
        // The handler keeps its own copy, as the table of pages ends with the constructor.
        const QString seek = QString::fromLatin1(page.seek);
        connect(button, &QPushButton::clicked, this, [this, seek] { loadMessageByPage(seek); });
        m_pageButtons.append(button);
        bar->addWidget(button);
    }
    bar->addStretch();
    bar->addWidget(m_dateLabel);
    // The chosen day and the button that opens the picker beside it.
    m_dateButton->setText(QStringLiteral("▾"));
    m_dateButton->setToolTip(trText("按日期查找"));
    m_dateButton->setFlat(true);
    m_dateButton->setFixedSize(22, 24);
    m_dateLabel->setToolTip(trText("日期"));
    bar->addWidget(m_dateButton);
    layout->addWidget(bottom);

    m_picker->setWindowFlags(Qt::Popup);
    m_picker->setGridVisible(true);
    m_picker->hide();
    m_dateLabel->setText(DateUtil::date2str_yyyy_MM_dd(m_selectedDate.startOfDay()));

    // The panel does not hide itself: it posts a notification and leaves that to whoever observes
    // it.
    connect(m_closeButton, &QPushButton::clicked, this,
        [] { corvanel::NotificationCenter::defaultCenter().post(kNotifyHomeNeedHideHistoryMessage); });
    connect(m_dateButton, &QPushButton::clicked, this, &MCHistoryMessagesVC::showDatePicker);
    connect(m_picker, &QCalendarWidget::clicked, this, [this](const QDate& day) {
        m_picker->hide();
        searchByDate(day);
    });
    // Enter raises activated, and a double click can raise it after clicked. The day is then
    // searched twice, and the request number lets the later answer count.
    connect(m_picker, &QCalendarWidget::activated, this, [this](const QDate& day) {
        m_picker->hide();
        searchByDate(day);
    });
    // A repaint is enough: row heights come from the row's own data and not from the picture that
    // has arrived.
    connect(m_media, &MCChatMediaCache::changed, m_table->viewport(), qOverload<>(&QWidget::update));
    // Mouse events of an item view go to its viewport, not to the view itself.
    m_table->viewport()->installEventFilter(this);

    // Comes last, when the model, the delegate and the scroll handlers are in place for the
    // answer.
    loadMessageByPage(QString::fromLatin1(CLNHistoryMsgBiz::kSeekEnd));
}

MCHistoryMessagesVC::~MCHistoryMessagesVC()
{
    corvanel::logInfo(QStringLiteral("MCHistoryMessagesVC [dealloc]"));
    // The observers' handlers hold a bare pointer to the panel and must not run after it is gone.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

bool MCHistoryMessagesVC::eventFilter(QObject* watched, QEvent* event)
{
    // The event is looked at and then passed on, so the list still handles the release itself.
    // Other mouse buttons, and the empty space under the last row, do nothing.
    if (watched == m_table->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint pos = mouse->position().toPoint();
            const QModelIndex index = m_table->indexAt(pos);
            if (index.isValid()) {
                clickRow(index, pos);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* MCHistoryMessagesVC::create(const QVariantMap& userInfo, QWidget* parent)
{
    const auto conversation = userInfo.value(kNotifyKeyConversation).value<MCConversationPtr>();
    // Without a conversation there is no panel: later methods use m_conversation without testing
    // it.
    if (!conversation) {
        return nullptr;
    }
    return new MCHistoryMessagesVC(conversation, parent);
}

QPushButton* MCHistoryMessagesVC::pageButton(const QString& seekType) const
{
    for (QPushButton* button : m_pageButtons) {
        if (button->objectName() == seekType) {
            return button;
        }
    }
    return nullptr;
}

void MCHistoryMessagesVC::loadMessageByPage(const QString& seekType)
{
    // Stays invalid for the first and the last page, which need no message to start from.
    QVariant msgId;
    if (seekType == QLatin1String(CLNHistoryMsgBiz::kSeekPrevious)) {
        msgId = m_model->firstMsgId();
    } else if (seekType == QLatin1String(CLNHistoryMsgBiz::kSeekNext)) {
        msgId = m_model->lastMsgId();
    }
    UICommon::showLoading(trText("加载历史消息"));
    // Pages and days share this counter. If page request 5 is followed by day request 6, the
    // answer to 5 is dropped whenever it comes, and the loading display stays until 6 is answered.
    const quint64 request = ++m_request;
    QPointer<MCHistoryMessagesVC> self(this);
    auto block = [self, request](bool success, const QString& msg, const QList<MCMessagePtr>& messages) {
        if (self && request == self->m_request) {
            self->handlePage(success, msg, messages);
        }
    };
    if (m_conversation->type() == MCChatType::Private) {
        CLNHistoryMsgBiz::searchHistoryWithEmployId(m_conversation->toId(), seekType, msgId, block);
    } else {
        // toId() holds the group's number as text. toInt() gives 0 when it is no number.
        CLNHistoryMsgBiz::searchHistoryWithGroupId(m_conversation->toId().toInt(), seekType, msgId, block);
    }
}

void MCHistoryMessagesVC::showDatePicker()
{
    // Read at each opening, as the panel may stay open past midnight. The null date below clears
    // the formats of all days, so a day greyed last time looks normal once it has come.
    const QDate today = QDate::currentDate();
    m_picker->setMaximumDate(today);
    // The days after today that the month shows cannot be chosen: they look it.
    m_picker->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat future;
    future.setForeground(UICommon::colorWithHex(QStringLiteral("C8C8C8")));
    // The calendar shows six weeks of seven days, so no visible day lies further ahead than 42.
    for (int ahead = 1; ahead <= 42; ++ahead) {
        m_picker->setDateTextFormat(today.addDays(ahead), future);
    }
    m_picker->setSelectedDate(std::min(m_selectedDate, today));
    // The size must be settled before the position is worked out from it.
    m_picker->adjustSize();
    // The picker opens above the button, with their right edges in line. A picker of 250 by 200
    // over the 22 wide button starts at (-228, -200) from the button's corner.
    const QPoint below = m_dateButton->mapToGlobal(QPoint(m_dateButton->width() - m_picker->width(), -m_picker->height()));
    m_picker->move(below);
    m_picker->show();
}

void MCHistoryMessagesVC::searchByDate(const QDate& day)
{
    if (!day.isValid() || day > QDate::currentDate()) {
        return; // no future days
    }
    // The chosen day and its label change before the answer is in, and stay changed when the
    // search fails or finds nothing.
    m_selectedDate = day;
    m_dateLabel->setText(DateUtil::date2str_yyyy_MM_dd(day.startOfDay()));
    UICommon::showLoading(trText("搜索该日期的会话消息"));
    const quint64 request = ++m_request;
    QPointer<MCHistoryMessagesVC> self(this);
    auto block = [self, request](bool success, const QString& msg, const QList<MCMessagePtr>& messages) {
        if (self && request == self->m_request) {
            self->handleDay(success, msg, messages);
        }
    };
    // Local midnight of the chosen day: the day as the user sees it.
    const QDateTime start = day.startOfDay();
    if (m_conversation->type() == MCChatType::Private) {
        CLNHistoryMsgBiz::searchHistoryWithEmployId(m_conversation->toId(), start, block);
    } else {
        CLNHistoryMsgBiz::searchHistoryWithGroupId(m_conversation->toId().toInt(), start, block);
    }
}

void MCHistoryMessagesVC::handlePage(bool success, const QString& msg, const QList<MCMessagePtr>& messages)
{
    UICommon::hideLoading();
    if (!success) {
        UICommon::showError(msg.isEmpty() ? trText("分页查询历史记录失败") : msg);
        return;
    }
    // An empty page leaves the present rows alone, so paging past either end does not blank the
    // panel.
    if (messages.isEmpty()) {
        UICommon::showOnlyText(trText("没有更多消息了"));
        return;
    }
    m_model->setMessages(messages, mentionNames());
    scroll2bottom();
}

void MCHistoryMessagesVC::handleDay(bool success, const QString& msg, const QList<MCMessagePtr>& messages)
{
    UICommon::hideLoading();
    if (!success) {
        UICommon::showError(msg.isEmpty() ? trText("查询历史记录失败") : msg);
        return;
    }
    // Unlike an empty page, an empty day does replace the rows: the list must not show another
    // day's messages under the chosen date. The model then shows its "no data" row.
    m_model->setMessages(messages, mentionNames());
    if (messages.isEmpty()) {
        UICommon::showOnlyText(trText("该日期没有聊天内容"));
        return;
    }
    scroll2bottom();
}

void MCHistoryMessagesVC::scroll2bottom()
{
    // The list lays its new rows out lazily: asking for the last row's place lays them out
    // first, so the bottom is the new page's bottom and not the old one's.
    const int rows = m_model->rowCount();
    if (rows > 0) {
        m_table->scrollTo(m_model->index(rows - 1, 0), QAbstractItemView::PositionAtBottom);
    }
    m_table->scrollToBottom();
    // From now on the rangeChanged handler follows the bottom while late measuring makes the page
    // grow.
    m_keepBottom = true;
}

void MCHistoryMessagesVC::clickRow(const QModelIndex& index, const QPoint& pos)
{
    const auto* row = index.data(MCHistoryMessagesModel::kRowRole).value<const MCChatRow*>();
    if (!row) {
        return;
    }
    const QRect rect = m_table->visualRect(index);
    // Relative to the row, as the delegate's rectangles are. In a voice row at y 300, a click at
    // (40, 350) becomes (40, 50) and hits the bubble.
    const QPoint local = pos - rect.topLeft();
    switch (row->mimeType) {
    case 2: {
        // Voice rows react on the bubble alone; the other types handled here react anywhere in the
        // row.
        if (!MCHistoryCellDelegate::voiceBubbleRect(rect.size(), row->duration).contains(local)) {
            return;
        }
        // One clip at a time; a second click stops it.
        m_actions->clickVoice(*row);
        return;
    }
    case 1:
        m_actions->clickImage(*row, m_table->viewport()->mapToGlobal(pos));
        return;
    case 7:
    case 9:
        // Web addresses only; anything else shows "无法打开的链接".
        m_actions->clickLink(row->url);
        return;
    case 8:
        m_actions->clickLocation(*row);
        return;
    case 11:
        downloadFile(*row);
        return;
    case 12:
        // A body of another kind, or an address that is not valid, makes the click do nothing.
        if (const auto vote = std::dynamic_pointer_cast<MCVoteMessageBody>(row->body)) {
            const QUrl url = vote->voteURLWithGroupId(row->to.toInt());
            if (url.isValid()) {
                UICommon::openURLByInnerBrowser(url);
            }
        }
        return;
    case 16:
        m_actions->clickVideo(*row);
        return;
    default:
        return;
    }
}

void MCHistoryMessagesVC::downloadFile(const MCChatRow& row)
{
    const auto file = std::dynamic_pointer_cast<MCFileMessageBody>(row.body);
    if (!file) {
        return;
    }
    // The file is there and nothing is still writing it, so it is shown in its folder without a
    // new download.
    if (file->downloaded() && !file->downloading()) {
        UICommon::showInFinder(QUrl::fromLocalFile(file->getCacheFileAbsolutePath()));
        return;
    }
    UICommon::showLoading(trText("下载中"));
    // An entry means this panel already has a download running for the message. A second
    // resumeDownload() would report into the same entry.
    if (m_downloadPercent.contains(row.msgId)) {
        return; // the running download reports and ends for this row
    }
    // The handlers keep the id and not the row, which goes as soon as another page is loaded.
    const QString msgId = row.msgId;
    // Entered before the download starts: if it ended within the call, an entry made afterwards
    // would stay and block the next click.
    m_downloadPercent.insert(msgId, 0);
    updateRow(msgId);
    QPointer<MCHistoryMessagesVC> self(this);
    file->resumeDownload(
        [self, msgId](qint64 completed, qint64 total) {
            if (self) {
                // Whole percents, rounded down: 3 of 8 gives 37. An unknown total of 0 counts as 0
                // percent and avoids a division by zero.
                self->m_downloadPercent.insert(msgId, total > 0 ? int(completed * 100 / total) : 0);
                self->updateRow(msgId);
            }
        },
        [self, msgId, file](bool success) {
            // What follows runs even when the panel is closed meanwhile: the loading display is
            // not the panel's own, and the user still learns how the download ended. The captured
            // file keeps the message body alive until then.
            UICommon::hideLoading();
            if (self) {
                self->m_downloadPercent.remove(msgId);
                self->updateRow(msgId);
            }
            if (!success) {
                UICommon::showError(MCChatCellActions::downloadFailureText(*file));
                return;
            }
            UICommon::showInFinder(QUrl::fromLocalFile(file->getCacheFileAbsolutePath()));
        });
}

std::optional<int> MCHistoryMessagesVC::downloadPercent(const QString& msgId) const
{
    const auto it = m_downloadPercent.constFind(msgId);
    return it == m_downloadPercent.cend() ? std::nullopt : std::optional<int>(*it);
}

QStringList MCHistoryMessagesVC::mentionNames() const
{
    return MCChatRow::mentionNamesOf(m_conversation->type(), CLNCommonConfig::currentUserId(), m_conversation->toId());
}

void MCHistoryMessagesVC::updateRow(const QString& msgId)
{
    if (msgId.isEmpty()) {
        return;
    }
    // A message that is not on the present page is simply not found, and nothing is repainted.
    const QList<MCChatRow>& rows = m_model->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).msgId == msgId) {
            // Repaints the cell without measuring it again, which is enough because neither the
            // percentage nor the voice frame enters into rowHeight().
            m_table->update(m_model->index(i, 0));
        }
    }
}
