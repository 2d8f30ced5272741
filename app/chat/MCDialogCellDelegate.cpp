#include "chat/MCDialogCellDelegate.h"

#include "chat/MCDialogListModel.h"

#include "directory/MCAvatarCache.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"
#include "shell/IsolatedText.h"

#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessage.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kMargin = 12;
constexpr int kTextLeft = kMargin + MCDialogCellDelegate::kAvatarSide + 10;

QImage resourceImage(const QString& name)
{
    static QHash<QString, QImage> images;
    auto found = images.constFind(name);
    if (found == images.constEnd()) {
        found = images.insert(name, ImageUtil::loadWithName(name));
    }
    return *found;
}

QString badgeText(qint32 count)
{
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

// Draws the small "no bell" mark of a silenced conversation.
void drawSilentMark(QPainter* painter, const QRect& r, const QColor& color)
{
    painter->save();
    QPen pen(color, 1.2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    QPainterPath bell;
    bell.moveTo(r.left() + 2, r.bottom() - 3);
    bell.lineTo(r.right() - 2, r.bottom() - 3);
    bell.moveTo(r.left() + 3.5, r.bottom() - 3);
    bell.cubicTo(r.left() + 3.5, r.top() + 1, r.right() - 3.5, r.top() + 1, r.right() - 3.5, r.bottom() - 3);
    painter->drawPath(bell);
    painter->drawLine(QPointF(r.left() + 1, r.top() + 1), QPointF(r.right() - 1, r.bottom() - 1));
    painter->restore();
}

// The whisper mark: a small flame for unread burn-after-reading messages.
void drawWhisperMark(QPainter* painter, const QRect& r)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(UICommon::colorWithHex(QStringLiteral("FF8A00")));
    QPainterPath flame;
    const QRectF f = QRectF(r).adjusted(2, 0, -2, 0);
    flame.moveTo(f.center().x(), f.top());
    flame.cubicTo(f.right() + 1, f.top() + f.height() * 0.45, f.right(), f.bottom(), f.center().x(), f.bottom());
    flame.cubicTo(f.left(), f.bottom(), f.left() - 1, f.top() + f.height() * 0.45, f.center().x(), f.top());
    painter->drawPath(flame);
    painter->restore();
}

} // namespace

MCDialogCellDelegate::MCDialogCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QSize MCDialogCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width() > 0 ? option.rect.width() : 250, rowHeight() };
}

QFont MCDialogCellDelegate::titleFont()
{
    return UICommon::getThinFont(14);
}

QFont MCDialogCellDelegate::previewFont()
{
    return UICommon::getThinFont(12);
}

namespace {

constexpr int kLineGap = 4; // between the title and the preview

// The two lines' heights, from the fonts: a fixed height cut the descenders ("u_peer" read
// "u peer") where a font's lines are taller than the row planned for.
std::pair<int, int> lineHeights()
{
    return { QFontMetrics(MCDialogCellDelegate::titleFont()).height(), QFontMetrics(MCDialogCellDelegate::previewFont()).height() };
}

} // namespace

int MCDialogCellDelegate::rowHeight()
{
    const auto [title, preview] = lineHeights();
    return std::max(kRowHeight, title + kLineGap + preview + 2 * 6);
}

QRect MCDialogCellDelegate::titleRect(const QRect& row, int right)
{
    const auto [title, preview] = lineHeights();
    const int top = row.top() + (row.height() - (title + kLineGap + preview)) / 2;
    return { row.left() + kTextLeft, top, std::max(0, right - row.left() - kTextLeft), title };
}

QRect MCDialogCellDelegate::previewRect(const QRect& row, int right)
{
    const QRect title = titleRect(row, right);
    return { title.left(), title.bottom() + 1 + kLineGap, title.width(), lineHeights().second };
}

MCDialogCellDelegate::Mark MCDialogCellDelegate::unreadMark(const MCDialogRow& row)
{
    if (row.unread == 0) {
        return Mark::None;
    }
    if (row.silent || row.conversationId == GroupKey_Public_Order) {
        return Mark::Dot;
    }
    return Mark::Badge;
}

bool MCDialogCellDelegate::showsSilentMark(const MCDialogRow& row)
{
    return row.silent;
}

bool MCDialogCellDelegate::showsWhisperMark(const MCDialogRow& row)
{
    return row.secretUnread > 0;
}

QString MCDialogCellDelegate::presenceImage(const MCDialogRow& row)
{
    switch (row.presence) {
    case MCDialogRow::Presence::Meeting:
        return QStringLiteral("icon_busy.png");
    case MCDialogRow::Presence::Desktop:
        return QStringLiteral("icon_computer.png");
    case MCDialogRow::Presence::Mobile:
        return QStringLiteral("icon_iphone.png");
    default:
        return {};
    }
}

QImage MCDialogCellDelegate::avatarOf(const MCDialogRow& row) const
{
    QImage image;
    if (row.iconURL.isValid() && !row.iconURL.isEmpty()) {
        // Null until it has arrived; the grey copy is the cache's, made once.
        auto& cache = MCAvatarCache::instance();
        image = row.presence == MCDialogRow::Presence::Offline ? cache.grey(row.iconURL) : cache.image(row.iconURL);
    } else if (!row.icon.isNull()) {
        image = row.icon;
    } else if (row.onTop == 2) {
        image = resourceImage(QStringLiteral("home_icon_EntNotice.png"));
    }
    if (image.isNull()) {
        // While a picture loads (or when it failed) the notice keeps its own mark.
        image = resourceImage(row.onTop == 2 ? QStringLiteral("home_icon_EntNotice.png")
                                             : QStringLiteral("common_icon_unkown_person.png"));
    }
    return image;
}

QRect MCDialogCellDelegate::avatarRect(const QRect& row)
{
    return { row.left() + kMargin, row.top() + (row.height() - kAvatarSide) / 2, kAvatarSide, kAvatarSide };
}

QRect MCDialogCellDelegate::badgeRect(const QRect& row, const QString& text, const QFont& font)
{
    const int width = std::max(18, QFontMetrics(font).horizontalAdvance(text) + 10);
    // Beside the preview line, wherever the fonts put it.
    const int middle = previewRect(row, row.right()).center().y();
    return { row.right() - kMargin - width + 1, middle - 8, width, 18 };
}

void MCDialogCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MCDialogRow row = index.data(MCDialogListModel::RowRole).value<MCDialogRow>();
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QColor ground = row.onTop != 0 ? UICommon::colorWithHex(QStringLiteral("E4F6FF")) : QColor(Qt::white);
    if (option.state & QStyle::State_Selected) {
        ground = UICommon::colorWithHex(QStringLiteral("C9E6FB"));
    } else if (option.state & QStyle::State_MouseOver) {
        ground = ground.darker(104);
    }
    painter->fillRect(rect, ground);

    // Picture and presence.
    const QRect avatar = avatarRect(rect);
    painter->drawPixmap(avatar, MCAvatarCache::instance().round(avatarOf(row), kAvatarSide, painter->device()->devicePixelRatioF()));
    const QString presence = presenceImage(row);
    if (!presence.isEmpty()) {
        const QImage mark = resourceImage(presence);
        if (!mark.isNull()) {
            painter->drawImage(QRect(avatar.right() - 12, avatar.bottom() - 12, 14, 14), mark);
        }
    }

    // Right column: time beside the title, marks beside the preview.
    const int titleMiddle = titleRect(rect, rect.right()).center().y();
    const int previewMiddle = previewRect(rect, rect.right()).center().y();
    QFont timeFont = UICommon::getThinFont(11);
    painter->setFont(timeFont);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
    const QFontMetrics timeMetrics(timeFont);
    const int timeWidth = row.time.isEmpty() ? 0 : timeMetrics.horizontalAdvance(row.time);
    const QRect timeRect(rect.right() - kMargin - timeWidth, titleMiddle - timeMetrics.height() / 2, timeWidth + 1,
        timeMetrics.height());
    painter->drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.time);

    int marksLeft = rect.right() - kMargin;
    QFont badgeFont = UICommon::getThinFont(10);
    switch (unreadMark(row)) {
    case Mark::Badge: {
        const QString text = badgeText(row.unread);
        const QRect badge = badgeRect(rect, text, badgeFont);
        painter->setPen(Qt::NoPen);
        painter->setBrush(UICommon::colorWithHex(QStringLiteral("F74C31")));
        painter->drawRoundedRect(badge, 9, 9);
        painter->setPen(Qt::white);
        painter->setFont(badgeFont);
        painter->drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, text);
        marksLeft = badge.left() - 4;
        break;
    }
    case Mark::Dot: {
        const QRect dot(rect.right() - kMargin - 8, previewMiddle - 3, 8, 8);
        painter->setPen(Qt::NoPen);
        painter->setBrush(UICommon::colorWithHex(QStringLiteral("F74C31")));
        painter->drawEllipse(dot);
        marksLeft = dot.left() - 4;
        break;
    }
    case Mark::None:
        break;
    }
    if (showsSilentMark(row)) {
        const QRect mark(marksLeft - 13, previewMiddle - 6, 13, 13);
        drawSilentMark(painter, mark, UICommon::colorWithHex(QStringLiteral("AAAAAA")));
        marksLeft = mark.left() - 4;
    }
    if (showsWhisperMark(row)) {
        const QRect mark(marksLeft - 12, previewMiddle - 6, 12, 14);
        drawWhisperMark(painter, mark);
        marksLeft = mark.left() - 4;
    }

    // Title and preview, plain text, cut with an ellipsis.
    const QFont title = titleFont();
    painter->setFont(title);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("272727")));
    const QRect titleLine = titleRect(rect, timeRect.left() - 8);
    painter->drawText(titleLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(title).elidedText(IsolatedText::isolated(row.title), Qt::ElideRight, titleLine.width()));

    const QFont preview = previewFont();
    painter->setFont(preview);
    const QFontMetrics previewMetrics(preview);
    QRect previewLine = previewRect(rect, marksLeft - 4);
    const QString prefix = row.preview.left(row.previewPrefix);
    const QString rest = row.preview.mid(row.previewPrefix);
    // The line keeps the interface's direction whatever script the message starts with: a
    // right-to-left sender or mention would otherwise turn it round and push the text out of sight.
    // A cut text ends with its ellipsis where its reading ends.
    const QChar direction = QGuiApplication::layoutDirection() == Qt::RightToLeft ? QChar(0x200F) : QChar(0x200E);
    const QString restLine = QString(rest).replace(u'\n', u' ');
    if (!prefix.isEmpty()) {
        painter->setPen(MCConversation::listPrefixColor());
        const QString shownPrefix = previewMetrics.elidedText(prefix, Qt::ElideRight, previewLine.width());
        painter->drawText(previewLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownPrefix);
        previewLine.setLeft(previewLine.left() + previewMetrics.horizontalAdvance(shownPrefix));
    }
    painter->setPen(UICommon::colorWithHex(QStringLiteral("898989")));
    const QString shownRest = previewMetrics.elidedText(restLine, Qt::ElideRight, previewLine.width());
    painter->drawText(previewLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        direction + (shownRest == restLine ? shownRest : IsolatedText::withEllipsisAfterItsWords(shownRest)));
    painter->restore();
}
