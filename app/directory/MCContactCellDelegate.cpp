#include "directory/MCContactCellDelegate.h"

#include "directory/MCContactEntListModel.h"
#include "directory/MCSelectModels.h"

#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

constexpr int kPersonRowHeight = 40;
constexpr int kDeptRowHeight = 30;
constexpr int kAvatarSide = 30;

QImage placeholderAvatar()
{
    static const QImage image = ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person.png"));
    return image;
}

} // namespace

MCContactCellDelegate::MCContactCellDelegate(QObject* parent, bool deleteButtons)
    : QStyledItemDelegate(parent)
    , m_deleteButtons(deleteButtons)
{
}

QRect MCContactCellDelegate::deleteRect(const QRect& row)
{
    return QRect(row.right() - 28, row.center().y() - 10, 20, 20);
}

QSize MCContactCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = MCContactRowKind(index.data(MCContactRole::Kind).toInt());
    const int height
        = (kind == MCContactRowKind::Dept || kind == MCContactRowKind::ContactGroup) ? kDeptRowHeight : kPersonRowHeight;
    return { option.rect.width() > 0 ? option.rect.width() : 200, height };
}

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

    if (kind != MCContactRowKind::Person && kind != MCContactRowKind::Group
        && kind != MCContactRowKind::OutsideContact) {
        QFont font = UICommon::getThinFont(kind == MCContactRowKind::Module ? 14 : 13);
        font.setBold(kind == MCContactRowKind::Module);
        painter->setFont(font);
        painter->setPen(kind == MCContactRowKind::NoData || kind == MCContactRowKind::Placeholder ? secondary : primary);
        const int flags = Qt::AlignVCenter | (kind == MCContactRowKind::NoData ? Qt::AlignHCenter : Qt::AlignLeft);
        painter->drawText(rect.adjusted(6, 0, -6, 0), flags,
            painter->fontMetrics().elidedText(title, Qt::ElideRight, rect.width() - 12));
        painter->restore();
        return;
    }

    // The picture of this row's own URL only; the placeholder until it is here.
    QImage avatar = index.data(MCContactRole::Avatar).value<QImage>();
    if (avatar.isNull()) {
        avatar = placeholderAvatar();
    }
    const QRect avatarRect(rect.left() + 6, rect.center().y() - kAvatarSide / 2 + 1, kAvatarSide, kAvatarSide);
    QPainterPath circle;
    circle.addEllipse(avatarRect);
    painter->save();
    painter->setClipPath(circle);
    painter->drawImage(avatarRect, avatar);
    painter->restore();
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
    if (m_deleteButtons && (option.state & QStyle::State_MouseOver)) {
        const QRect mark = deleteRect(rect);
        painter->setPen(QPen(secondary, 1.5));
        painter->drawLine(mark.adjusted(5, 5, -5, -5).topLeft(), mark.adjusted(5, 5, -5, -5).bottomRight());
        painter->drawLine(mark.adjusted(5, 5, -5, -5).topRight(), mark.adjusted(5, 5, -5, -5).bottomLeft());
        right = mark.left() - 4;
    }

    // The name, then two spaces and the second text in grey.
    const int textLeft = avatarRect.right() + 10;
    const QFont nameFont = UICommon::getThinFont(15);
    const QFont subFont = UICommon::getThinFont(13);
    painter->setFont(nameFont);
    painter->setPen(primary);
    const int available = qMax(0, right - textLeft);
    const QString name = painter->fontMetrics().elidedText(title, Qt::ElideRight, available);
    const int nameWidth = painter->fontMetrics().horizontalAdvance(name);
    painter->drawText(QRect(textLeft, rect.top(), available, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    const QString subtitle = index.data(MCContactRole::Subtitle).toString();
    if (!subtitle.isEmpty() && nameWidth < available) {
        painter->setFont(subFont);
        painter->setPen(secondary);
        const int subLeft = textLeft + nameWidth;
        const QString sub = painter->fontMetrics().elidedText(
            QStringLiteral("  %1").arg(subtitle), Qt::ElideRight, available - nameWidth);
        painter->drawText(QRect(subLeft, rect.top(), available - nameWidth, rect.height()),
            Qt::AlignVCenter | Qt::AlignLeft, sub);
    }
    painter->restore();
}
