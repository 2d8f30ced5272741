/*
 * Paints and sizes directory rows from what the model's roles return. sizeHint() and paint() sort
 * rows by the same test, so they have to change together: a person or outside contact with a valid
 * presence gets the tall row and paintMember(), kinds without an avatar end early as one line of
 * text, and the rest get a small avatar, marks and up to two texts. Marks at the row's end are
 * laid out first, and the texts are cut to the width left over. Avatars are read from the model
 * inside a MCAvatarCache::RowScope, with a placeholder standing in for a null picture.
 */
#include "directory/MCContactCellDelegate.h"

#include "directory/MCAvatarCache.h"
#include "directory/MCContactEntListModel.h"
#include "directory/MCSelectModels.h"

#include "shell/ImageUtil.h"
#include "shell/UICommon.h"
#include "shell/IsolatedText.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

// Also the height of each kind that sizeHint() does not single out, such as modules.
constexpr int kPersonRowHeight = 40;
constexpr int kMemberRowHeight = 70; // a member list's person: name over job, presence, badge
// Like kAvatarSide, this stays within MCAvatarCache::kListSide (44); a larger side would have to
// be asked for from the cache by its own size.
constexpr int kMemberAvatarSide = 40;
constexpr int kDeptRowHeight = 30;
constexpr int kAvatarSide = 30;

QImage placeholderAvatar()
{
    // Loaded on the first call and then shared: returning a QImage copies a reference, not the
    // pixels, so each paint can ask for it.
    static const QImage image = ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person.png"));
    return image;
}

// The picture in a circle filling `box`: its middle at the box's proportions, never squeezed
// (the cache hands over squares; a placeholder or an older picture may be of any shape).
void drawRoundAvatar(QPainter* painter, const QRect& box, const QImage& picture)
{
    // The largest area of the box's proportions that fits in the picture, taken from its middle.
    // For a 40 by 40 box and a 300 by 200 picture, the cut is 200 by 200 and starts at x = 50, y =
    // 0.
    const QSize cut = box.size().scaled(picture.size(), Qt::KeepAspectRatio).boundedTo(picture.size());
    const QRect source(QPoint((picture.width() - cut.width()) / 2, (picture.height() - cut.height()) / 2), cut);
    QPainterPath circle;
    circle.addEllipse(box);
    // The clip has to end with the picture, or the texts and marks drawn afterwards would be cut
    // to the circle.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(box, picture, source);
    painter->restore();
}

// How a person is reachable, drawn small: busy (in a meeting), a computer, a phone.
void drawPresence(QPainter* painter, const QRect& box, MCContactPresence presence)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(box).adjusted(1, 1, -1, -1);
    switch (presence) {
    case MCContactPresence::Meeting:
        painter->setPen(Qt::NoPen);
        painter->setBrush(UICommon::colorWithHex(QStringLiteral("F5414E")));
        painter->drawEllipse(r);
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(r.left() + 4, r.center().y()), QPointF(r.right() - 4, r.center().y()));
        break;
    case MCContactPresence::Computer: {
        const QColor green = UICommon::colorWithHex(QStringLiteral("2BC26B"));
        painter->setPen(QPen(green, 1.5));
        painter->setBrush(Qt::NoBrush);
        // With r 14 high, the screen spans 1 to 9.68 from the top, the stand goes on to 13 and the
        // foot lies at 13.5.
        const QRectF screen(r.left(), r.top() + 1, r.width(), r.height() * 0.62);
        painter->drawRoundedRect(screen, 1.5, 1.5);
        painter->drawLine(QPointF(r.center().x(), screen.bottom()), QPointF(r.center().x(), r.bottom() - 1));
        painter->drawLine(QPointF(r.left() + 3, r.bottom() - 0.5), QPointF(r.right() - 3, r.bottom() - 0.5));
        break;
    }
    case MCContactPresence::Phone: {
        const QColor blue = UICommon::colorWithHex(QStringLiteral("1A85FF"));
        painter->setPen(QPen(blue, 1.5));
        painter->setBrush(Qt::NoBrush);
        const QRectF body(r.center().x() - r.width() * 0.3, r.top(), r.width() * 0.6, r.height());
        painter->drawRoundedRect(body, 2, 2);
        painter->setBrush(blue);
        painter->setPen(Qt::NoPen);
        painter->drawEllipse(QPointF(body.center().x(), body.bottom() - 2.5), 1, 1);
        break;
    }
    case MCContactPresence::Offline:
        break;
    }
    painter->restore();
}

// The pictures of the tree's roots: people, groups, the company, administrators, recent
// chats. False for any other key.
bool drawRootIcon(QPainter* painter, const QRect& box, const QString& key, const QColor& tint)
{
    // Saved before the key is looked at and restored on the single way out, so an unknown key
    // leaves the caller's pen and brush as they were.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(tint, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    const QRectF r = QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5);
    // Draws a head and the curve of the shoulders, both in proportion to `size`. At 15 the head's
    // radius is 3.3, the shoulders are 12 wide, and the curve peaks 6 below the head's centre,
    // clear of the head.
    const auto person = [&](const QPointF& head, qreal size) {
        painter->drawEllipse(head, size * 0.22, size * 0.22);
        QPainterPath shoulders;
        shoulders.moveTo(head.x() - size * 0.4, head.y() + size * 0.68);
        shoulders.quadTo(head.x(), head.y() + size * 0.12, head.x() + size * 0.4, head.y() + size * 0.68);
        painter->drawPath(shoulders);
    };
    bool known = true;
    if (key == QLatin1String("sys_1")) {
        person(QPointF(r.center().x(), r.top() + r.height() * 0.3), r.height());
    } else if (key == QLatin1String("sys_2")) {
        // Two figures of unequal size share the width: in a 15 wide area the left one starts at
        // 0.3 and the right one ends at 15.
        person(QPointF(r.left() + r.width() * 0.36, r.top() + r.height() * 0.32), r.height() * 0.85);
        person(QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.38), r.height() * 0.7);
    } else if (key == QLatin1String("sys_3")) {
        const QRectF building(r.left() + r.width() * 0.15, r.top(), r.width() * 0.7, r.height());
        painter->drawRect(building);
        for (int row = 0; row < 3; ++row) {
            const qreal y = building.top() + building.height() * (0.22 + row * 0.24);
            painter->drawLine(QPointF(building.left() + 3, y), QPointF(building.left() + 5, y));
            painter->drawLine(QPointF(building.right() - 5, y), QPointF(building.right() - 3, y));
        }
    } else if (key == QLatin1String("sys_4")) {
        person(QPointF(r.center().x(), r.top() + r.height() * 0.3), r.height());
        // The brush is set after the person is drawn, so the figure stays an outline and the
        // narrow triangle alone is filled.
        painter->setBrush(tint);
        painter->drawPolygon(QPolygonF({ QPointF(r.center().x(), r.top() + r.height() * 0.62),
            QPointF(r.center().x() + 2, r.bottom() - 1), QPointF(r.center().x() - 2, r.bottom() - 1) }));
    } else if (key == QLatin1String("sys_5")) {
        painter->drawEllipse(r);
        painter->drawLine(r.center(), QPointF(r.center().x(), r.top() + 4));
        painter->drawLine(r.center(), QPointF(r.right() - 4, r.center().y()));
    } else {
        known = false;
    }
    painter->restore();
    return known;
}

} // namespace

// Runs inside paint()'s save and restore, so it may leave font, pen and brush changed. The caller
// has checked that the presence is valid; an invalid one would read as 0 here.
void MCContactCellDelegate::paintMember(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect rect = option.rect;
    const auto presence = MCContactPresence(index.data(MCContactRole::Presence).toInt());
    QImage avatar;
    {
        // The scope has to be alive while data() runs, since that is when the cache is asked for
        // the picture; it ends before the drawing starts.
        const MCAvatarCache::RowScope asking(option.widget, index);
        avatar = index.data(MCContactRole::Avatar).value<QImage>();
    }
    if (avatar.isNull()) {
        avatar = placeholderAvatar();
    }
    const QRect avatarRect(rect.left() + 12, rect.center().y() - kMemberAvatarSide / 2, kMemberAvatarSide, kMemberAvatarSide);
    drawRoundAvatar(painter, avatarRect, avatar);

    const int textLeft = avatarRect.right() + 12;
    int right = rect.right() - 12;
    // Presence at the row's end; offline people have none (and a grey picture).
    if (presence != MCContactPresence::Offline) {
        // The mark takes 16 and a gap of 10 from the text. In a row 300 wide starting at 0,
        // `right` goes from 287 to 261, and with the text starting at 63 that leaves 198.
        drawPresence(painter, QRect(right - 16, rect.center().y() - 8, 16, 16), presence);
        right -= 16 + 10;
    }
    // A very narrow column would make this negative.
    const int available = qMax(0, right - textLeft);
    const QRect nameLine(textLeft, rect.top() + 12, available, rect.height() / 2 - 12);
    const QRect jobLine(textLeft, rect.center().y() + 2, available, rect.height() / 2 - 14);

    const QString badge = index.data(MCContactRole::DeptAdmin).toBool() ? tr("管理员") : QString();
    const QFont badgeFont = UICommon::getThinFont(10);
    // Ten more than the text, which is centred, so 5 on either side.
    const int badgeWidth = badge.isEmpty() ? 0 : QFontMetrics(badgeFont).horizontalAdvance(badge) + 10;

    painter->setFont(UICommon::getThinFont(15));
    painter->setPen(UICommon::colorWithHex(QStringLiteral("000000")));
    // Room for the badge and its gap of 8 is taken off before the name is cut, so a long name
    // cannot push the badge out. With 198 available and a badge of 40, the name gets 150 and the
    // badge ends where the text area does.
    const QString name = painter->fontMetrics().elidedText(
        IsolatedText::isolated(index.data(Qt::DisplayRole).toString()), Qt::ElideRight,
        qMax(0, available - (badgeWidth ? badgeWidth + 8 : 0)));
    painter->drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (badgeWidth) {
        // The department administrator's badge follows the name.
        const int x = textLeft + painter->fontMetrics().horizontalAdvance(name) + 8;
        const QRect tag(x, nameLine.center().y() - 8, badgeWidth, 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(UICommon::colorWithHex(QStringLiteral("1A85FF")));
        painter->drawRoundedRect(tag, 3, 3);
        // The font may change from here on: the badge's place was measured above with the name's
        // font still set.
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(tag, Qt::AlignCenter, badge);
    }
    painter->setFont(UICommon::getThinFont(13));
    painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
    painter->drawText(jobLine, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(index.data(MCContactRole::Subtitle).toString(), Qt::ElideRight, available));
}

MCContactCellDelegate::MCContactCellDelegate(QObject* parent, bool deleteButtons)
    : QStyledItemDelegate(parent)
    , m_deleteButtons(deleteButtons)
{
}

// A 20 by 20 square, 9 short of the row's last pixel: for a row 300 by 40 at the origin it covers
// 271 to 290 across and 9 to 28 down. Hit tests should use this method too, so that they agree
// with what paint() draws.
QRect MCContactCellDelegate::deleteRect(const QRect& row)
{
    return QRect(row.right() - 28, row.center().y() - 10, 20, 20);
}

// The test for a member must stay the same as the one in paint(): paintMember() laid out in a row
// 40 high would leave the name a line of 8.
QSize MCContactCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = MCContactRowKind(index.data(MCContactRole::Kind).toInt());
    const bool member = (kind == MCContactRowKind::Person || kind == MCContactRowKind::OutsideContact)
        && index.data(MCContactRole::Presence).isValid();
    const int height = (kind == MCContactRowKind::Dept || kind == MCContactRowKind::ContactGroup) ? kDeptRowHeight
        : member                                                                                ? kMemberRowHeight
                                                                                                : kPersonRowHeight;
    // The rectangle may be empty when a size is asked for before the view has laid the row out;
    // 200 stands in for the width then.
    return { option.rect.width() > 0 ? option.rect.width() : 200, height };
}

// The painter is shared by the view's rows, so each of the three ways out restores what is saved
// here.
void MCContactCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = MCContactRowKind(index.data(MCContactRole::Kind).toInt());
    const QRect rect = option.rect;
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(rect, UICommon::colorWithHex(QStringLiteral("F0F2F5")));
    }
    const QColor primary = UICommon::colorWithHex(QStringLiteral("272727"));
    const QColor secondary = UICommon::colorWithHex(QStringLiteral("999999"));

    // Painted after the hover colour, so a selected row under the pointer shows the selection.
    if (option.state & QStyle::State_Selected) {
        // The whole row, as the tree paints its indent strip in the same colour.
        painter->fillRect(rect, option.palette.highlight());
    }
    // Any kind other than these three is drawn as a single line of text, which includes a kind
    // added later without a branch of its own.
    if (kind != MCContactRowKind::Person && kind != MCContactRowKind::Group
        && kind != MCContactRowKind::OutsideContact) {
        QFont font = UICommon::getThinFont(kind == MCContactRowKind::Module ? 14 : 13);
        font.setBold(kind == MCContactRowKind::Module);
        painter->setFont(font);
        painter->setPen(kind == MCContactRowKind::NoData || kind == MCContactRowKind::Placeholder ? secondary : primary);
        QRect textRect = rect.adjusted(6, 0, -6, 0);
        if (kind == MCContactRowKind::Module) {
            // The root's own picture, blue while it is open, and its title in blue then too.
            const bool open = option.state & QStyle::State_Open;
            const QColor tint = UICommon::colorWithHex(open ? QStringLiteral("1A85FF") : QStringLiteral("9DA6B7"));
            // The title moves right by the icon's 18 and a gap of 8 if an icon was drawn; a module
            // with another key keeps its title at the margin. The font and pen set above survive
            // the call.
            if (drawRootIcon(painter, QRect(textRect.left(), rect.center().y() - 9, 18, 18),
                    index.data(MCContactRole::Id).toString(), tint)) {
                textRect.setLeft(textRect.left() + 26);
            }
            if (open) {
                painter->setPen(UICommon::colorWithHex(QStringLiteral("1A85FF")));
            }
        }
        const int flags = Qt::AlignVCenter | (kind == MCContactRowKind::NoData ? Qt::AlignHCenter : Qt::AlignLeft);
        painter->drawText(textRect, flags, painter->fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));
        painter->restore();
        return;
    }

    // Validity is tested first because a missing presence would convert to 0 and pass for a real
    // state.
    if ((kind == MCContactRowKind::Person || kind == MCContactRowKind::OutsideContact)
        && index.data(MCContactRole::Presence).isValid()) {
        paintMember(painter, option, index);
        painter->restore();
        return;
    }

    // The picture of this row's own URL only; the placeholder until it is here.
    QImage avatar;
    {
        const MCAvatarCache::RowScope asking(option.widget, index);
        avatar = index.data(MCContactRole::Avatar).value<QImage>();
    }
    if (avatar.isNull()) {
        avatar = placeholderAvatar();
    }
    // center() rounds down in a row of even height, and the 1 makes up for it: at 40 high the
    // avatar covers 5 to 34, with 5 free above and below.
    const QRect avatarRect(rect.left() + 6, rect.center().y() - kAvatarSide / 2 + 1, kAvatarSide, kAvatarSide);
    drawRoundAvatar(painter, avatarRect, avatar);
    // How a member-list person is reachable: a dot on the avatar (busy red, computer green,
    // phone blue); offline people have none and a grey picture.
    const QVariant presence = index.data(MCContactRole::Presence);
    if (presence.isValid() && MCContactPresence(presence.toInt()) != MCContactPresence::Offline) {
        static const QHash<int, QString> colours { { int(MCContactPresence::Meeting), QStringLiteral("F5414E") },
            { int(MCContactPresence::Computer), QStringLiteral("2BC26B") },
            { int(MCContactPresence::Phone), QStringLiteral("1A85FF") } };
        const QRect dot(avatarRect.right() - 9, avatarRect.bottom() - 9, 10, 10);
        painter->setPen(QPen(Qt::white, 1.5));
        painter->setBrush(UICommon::colorWithHex(colours.value(presence.toInt())));
        painter->drawEllipse(dot);
    }

    int right = rect.right() - 8;
    if (index.data(MCContactRole::Checked).toBool()) {
        const QRect mark(right - 16, rect.center().y() - 8, 16, 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(UICommon::colorWithHex(QStringLiteral("1A85FF")));
        painter->drawEllipse(mark);
        painter->setPen(QPen(Qt::white, 2));
        painter->drawPolyline(QPolygon(QList<QPoint> { QPoint(mark.left() + 4, mark.center().y()),
            QPoint(mark.left() + 7, mark.bottom() - 4), QPoint(mark.right() - 3, mark.top() + 5) }));
        right -= 24;
    }
    // The cross is inset by 5 within the square, and the text gives way to it while the pointer is
    // over the row, so a long name may be cut shorter then.
    if (m_deleteButtons && (option.state & QStyle::State_MouseOver)) {
        const QRect mark = deleteRect(rect);
        painter->setPen(QPen(secondary, 1.5));
        painter->drawLine(mark.adjusted(5, 5, -5, -5).topLeft(), mark.adjusted(5, 5, -5, -5).bottomRight());
        painter->drawLine(mark.adjusted(5, 5, -5, -5).topRight(), mark.adjusted(5, 5, -5, -5).bottomLeft());
        right = mark.left() - 4;
    }

    // The name, then two spaces and the second text in grey; when both do not fit on one line
    // (English department names) and the row has room, the second text goes under the name.
    const int textLeft = avatarRect.right() + 10;
    const QFont nameFont = UICommon::getThinFont(15);
    const QFont subFont = UICommon::getThinFont(13);
    painter->setFont(nameFont);
    painter->setPen(primary);
    const int available = qMax(0, right - textLeft);
    // The name has the first claim on the width; the second text gets what is left beside it, or a
    // line of its own.
    const QString name = painter->fontMetrics().elidedText(IsolatedText::isolated(title), Qt::ElideRight, available);
    const int nameWidth = painter->fontMetrics().horizontalAdvance(name);
    const QString subtitle = index.data(MCContactRole::Subtitle).toString();
    const QFontMetrics subMetrics(subFont);
    // Judged as the line would be drawn: a second text the eliding would cut goes under the name.
    const QString beside = QStringLiteral("  %1").arg(subtitle);
    // Two lines need at least 18 each, hence 36. With 246 available and a name of 100, the second
    // text stays beside the name if it fits in 146 with its two spaces.
    const bool underName = !subtitle.isEmpty() && rect.height() >= 36
        && subMetrics.elidedText(beside, Qt::ElideRight, available - nameWidth) != beside;
    if (underName) {
        // Bottom and top alignment make the two lines meet at the row's middle.
        const int half = rect.height() / 2;
        painter->drawText(QRect(textLeft, rect.top(), available, half), Qt::AlignBottom | Qt::AlignLeft, name);
        painter->setFont(subFont);
        painter->setPen(secondary);
        // A bracketed text that is cut keeps its closing bracket.
        QString sub = subMetrics.elidedText(subtitle, Qt::ElideRight, available);
        if (sub != subtitle && subtitle.startsWith(QLatin1Char('(')) && subtitle.endsWith(QLatin1Char(')'))) {
            // The width of both brackets is set aside before the inner text is cut, so the result
            // still fits. Different first and last characters mean at least two of them, so the
            // length cannot go below zero.
            const QString inner = subtitle.mid(1, subtitle.size() - 2);
            sub = QStringLiteral("(%1)").arg(subMetrics.elidedText(
                inner, Qt::ElideRight, qMax(0, available - subMetrics.horizontalAdvance(QStringLiteral("()")))));
        }
        painter->drawText(QRect(textLeft, rect.top() + half, available, rect.height() - half),
            Qt::AlignTop | Qt::AlignLeft, sub);
    } else {
        painter->drawText(QRect(textLeft, rect.top(), available, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    }
    // The two spaces at the start of `beside` are the gap, so it starts right where the name ends.
    // A name that fills the width leaves nothing to draw in.
    if (!underName && !subtitle.isEmpty() && nameWidth < available) {
        painter->setFont(subFont);
        painter->setPen(secondary);
        const int subLeft = textLeft + nameWidth;
        const QString sub = painter->fontMetrics().elidedText(beside, Qt::ElideRight, available - nameWidth);
        painter->drawText(QRect(subLeft, rect.top(), available - nameWidth, rect.height()),
            Qt::AlignVCenter | Qt::AlignLeft, sub);
    }
    painter->restore();
}
