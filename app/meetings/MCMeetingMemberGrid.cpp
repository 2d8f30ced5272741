/*
 * Shows meeting attendees as a grid of small chips, each a round picture or initials above a name.
 * Attendees become plain rows through rowFor(), setRows() puts those rows in the model, and the
 * delegate reads them back by role when it paints. Pictures are asked of the shared avatar cache
 * at paint time instead of being kept in the rows, so when one loads later the model only has to
 * report its rows as changed. The view has no scroll bars, so its owner sizes it with
 * gridHeight().
 */
#include "meetings/MCMeetingMemberGrid.h"

#include "directory/MCAvatarCache.h"
#include "shell/HelperClient.h"
#include "shell/UICommon.h"

#include <CLNContact/EmployEntity.h>

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kPictureSide = 44;

} // namespace

// ---- model --------------------------------------------------------------------------------------

MCMeetingMemberModel::MCMeetingMemberModel(QObject* parent)
    : QAbstractListModel(parent)
{
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, &MCMeetingMemberModel::pictureLoaded);
}

MeetingMemberRow MCMeetingMemberModel::rowFor(const EmployEntityPtr& employ)
{
    if (!employ) {
        return {};
    }
    return { employ->name(), HelperClient::url4image(employ->photoUrl()), false };
}

MeetingMemberRow MCMeetingMemberModel::rowFor(const MCMeetingOutsideMemberPtr& member)
{
    if (!member) {
        return { {}, {}, true };
    }
    return { member->name(), {}, true };
}

void MCMeetingMemberModel::setRows(const QList<MeetingMemberRow>& rows)
{
    // Rows are compared in place: the common changes (one chip removed or appended) keep the
    // rest of the grid as it is.
    const qsizetype common = qMin(rows.size(), m_rows.size());
    // Rows are matched by position, not by person: going from A, B, C to A, C rewrites row 1 as C
    // and then removes row 2.
    for (qsizetype i = 0; i < common; ++i) {
        const MeetingMemberRow& a = m_rows.at(i);
        const MeetingMemberRow& b = rows.at(i);
        if (a.name != b.name || a.photo != b.photo || a.outside != b.outside) {
            m_rows[i] = b;
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (rows.size() > m_rows.size()) {
        // The bounds are inclusive and must be announced before m_rows changes: growing from 2
        // rows to 5 inserts rows 2 to 4.
        beginInsertRows({}, int(m_rows.size()), int(rows.size() - 1));
        m_rows.append(rows.mid(m_rows.size()));
        endInsertRows();
    } else if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
}

int MCMeetingMemberModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MCMeetingMemberModel::data(const QModelIndex& index, int role) const
{
    // An index that is invalid, past the last row or from another model gives an empty value,
    // which keeps m_rows.at() below within range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const MeetingMemberRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.name;
    case kPhotoRole:
        return row.photo;
    case kOutsideRole:
        return row.outside;
    default:
        return {};
    }
}

void MCMeetingMemberModel::pictureLoaded(const QUrl& url)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        // Several rows may share one picture address, so the loop goes on after a match.
        if (m_rows.at(i).photo == url) {
            emit dataChanged(index(i), index(i), { kPhotoRole });
        }
    }
}

// ---- delegate -----------------------------------------------------------------------------------

MCMeetingMemberDelegate::MCMeetingMemberDelegate(int chipWidth, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_chipWidth(chipWidth)
{
}

void MCMeetingMemberDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    // In an 80 by 80 cell at 0,0 the centre is x 39, so the picture covers x 17 to 60 and y 8 to
    // 51. That leaves the label an area of 76 by 24 starting at y 55.
    const QRect picture(cell.center().x() - kPictureSide / 2, cell.top() + 8, kPictureSide, kPictureSide);
    const QString name = index.data(Qt::DisplayRole).toString();
    QImage image;
    const QUrl photo = index.data(MCMeetingMemberModel::kPhotoRole).toUrl();
    if (photo.isValid()) {
        image = MCAvatarCache::instance().image(photo);
    }
    QPainterPath circle;
    circle.addEllipse(picture);
    if (!image.isNull()) {
        painter->setClipPath(circle);
        painter->drawImage(picture, image);
        // The clip has to end here: the name is drawn below the circle and would be cut away.
        painter->setClipping(false);
    } else {
        // Without an image from the cache the chip gets initials on a disc, grey for outside
        // attendees and blue for the others.
        const bool outside = index.data(MCMeetingMemberModel::kOutsideRole).toBool();
        painter->fillPath(circle, UICommon::colorWithHex(outside ? QStringLiteral("9A9A9A") : QStringLiteral("1A85FF")));
        painter->setPen(Qt::white);
        QFont font = painter->font();
        font.setPixelSize(11);
        painter->setFont(font);
        painter->drawText(picture, Qt::AlignCenter, UICommon::shortName4FullName(name));
    }
    painter->setPen(UICommon::colorWithHex(QStringLiteral("272727")));
    QFont font = option.font;
    font.setPixelSize(12);
    painter->setFont(font);
    const QRect label(cell.left() + 2, picture.bottom() + 4, cell.width() - 4, cell.bottom() - picture.bottom() - 4);
    painter->drawText(label, Qt::AlignHCenter | Qt::AlignTop,
        QFontMetrics(font).elidedText(name, Qt::ElideRight, label.width()));
    painter->restore();
}

QSize MCMeetingMemberDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The same size as the view's grid cells, so a chip fills its cell.
    return { m_chipWidth, MCMeetingMemberGrid::kLineHeight };
}

// ---- grid ---------------------------------------------------------------------------------------

MCMeetingMemberGrid::MCMeetingMemberGrid(int chipWidth, QWidget* parent)
    : QListView(parent)
    , m_model(new MCMeetingMemberModel(this))
{
    setModel(m_model);
    setItemDelegate(new MCMeetingMemberDelegate(chipWidth, this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    // Adjust lays the chips out again when the view's width changes, as the number that fit on a
    // line changes with it.
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setGridSize({ chipWidth, kLineHeight });
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
}

double MCMeetingMemberGrid::gridHeight(qsizetype count, int chipWidth, double width)
{
    if (count <= 0) {
        return 0.001;
    }
    if (width <= 0) {
        return double(count) * kLineHeight;
    }
    // Five chips of 80 in a width of 300: 400 / 300 is cut to 1, which gives 1 × 80 + 80 = 160.
    return std::trunc(double(count) * chipWidth / width) * kLineHeight + kLineHeight;
}
