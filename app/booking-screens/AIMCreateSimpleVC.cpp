/*
 * Draws the first page of booking a meeting: a header with the zones and a strip of seven days,
 * above a list of rooms with a bar of each room's day. Header and page hold the same meeting
 * object, and its begin time is the chosen day. Picking a day writes that time and signals the
 * page, which first moves the model to the new day and then asks for each room's schedule. Picking
 * zones loads another set of rooms. The model turns rooms into plain rows, the delegate paints
 * them, and a click opens either the room's details or the booking form. Answers arrive later
 * through callbacks, so the page guards them against its own end.
 */
#include "booking-screens/AIMCreateSimpleVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMRoomDetailVC.h"
#include "booking-screens/AIMSelectZoneWC.h"
#include "booking/AIMBiz.h"
#include "booking/ClockTime.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNCommon/TimeUtil.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QCalendarWidget>
#include <QShortcut>
#include <QTextCharFormat>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QtMath>

#include <algorithm>
#include <limits>

namespace {

using aimcards::hex;
using aimcards::setBackground;

// Changes a copy of the label's palette and sets it back, so the other colour roles stay as they
// were. WindowText is the role a label draws its text with.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QPushButton* flatButton(const QString& text, QWidget* parent, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // A click leaves the keyboard focus where it was, and Tab passes the button by.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #3EA4E7; padding: 0 6px; }"));
    return button;
}

// The row views click through this: a row's details button, or the row itself. A click below
// the last row reaches no row and does nothing.
} // namespace

// ---- room rows ------------------------------------------------------------------------------

AIMRoomListModel::AIMRoomListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Takes down what a row shows as plain values, so painting needs no room entity. The row does not
// follow the room by itself: setRooms, setDay and roomChanged call this again whenever the rooms,
// the day or the bookings change.
AIMRoomRow AIMRoomListModel::rowFor(const MeetingRoomEntity& room, const QDateTime& day, const QDateTime& now)
{
    AIMRoomRow row;
    row.roomId = room.roomId();
    row.name = room.name().isNull() ? QStringLiteral("") : room.name();
    row.capacity = room.capacityDesc().isNull() ? QStringLiteral("") : room.capacityDesc();
    for (const QVariant& device : room.devices()) {
        row.deviceNames.append(device.toMap().value(QStringLiteral("deviceName")).toString());
    }
    // Both lists grow together, so the same index in each belongs to one booking; a null duration
    // is left out of both.
    for (const AIMRoomDurationPtr& duration : room.durations()) {
        if (duration) {
            row.bar.busyBeginTimes.append(duration->beginTime());
            row.bar.busyEndTimes.append(duration->endTime());
        }
    }
    // The windows are the enterprise's clock times; the bar shows the user's day.
    const QDate localDay = (day.isValid() ? day : now).toLocalTime().date();
    row.bar.userAvailableBeginUnit = AIMBiz::localUnitOfEnterpriseUnit(localDay, room.userAvailableBeginUnit());
    row.bar.userAvailableEndUnit = AIMBiz::localUnitOfEnterpriseUnit(localDay, room.userAvailableEndUnit());
    // These are the windows barStart searches below, so they must be filled in before the bar's
    // begin time is set.
    row.bar.userWindows = AIMBiz::localWindowsOfEnterpriseWindow(
        localDay, room.userAvailableBeginUnit(), room.userAvailableEndUnit());
    row.bar.roomAvailableBeginUnit = AIMBiz::localUnitOfEnterpriseUnit(localDay, room.roomAvailableBeginUnit());
    row.bar.roomAvailableEndUnit = AIMBiz::localUnitOfEnterpriseUnit(localDay, room.roomAvailableEndUnit());
    // Without a valid day the windows are worked out for today, and the bar's begin time stays at
    // its default.
    if (day.isValid()) {
        row.bar.beginTime = barStart(localDay, row.bar.userWindows, now);
    }
    return row;
}

// Picks the instant the bar opens at. The earliest window that still has time left after the
// starting point decides, and its own begin counts if that is later than the starting point.
QDateTime AIMRoomListModel::barStart(const QDate& day, const QList<AIMBiz::UnitWindow>& windows, const QDateTime& now)
{
    // From now on today, from the working morning on other days; then on to where the user may
    // book, so a user whose day holds the enterprise's night sees the bookable hours, not grey.
    // The windows' instants count: an edge may lie in the second pass of an hour clocks repeat.
    const bool today = day == now.toLocalTime().date();
    const QDateTime from = today ? now : booking::clockMinutes(day, kWorkingMorningUnit);
    QList<AIMBiz::UnitWindow> sorted = windows;
    // The first match wins in the loop below, so the windows must be in order of their begin on
    // this very day.
    std::sort(sorted.begin(), sorted.end(), [&day](const AIMBiz::UnitWindow& a, const AIMBiz::UnitWindow& b) {
        return a.beginOn(day) < b.beginOn(day);
    });
    for (const AIMBiz::UnitWindow& window : std::as_const(sorted)) {
        const QDateTime begin = window.beginOn(day);
        const QDateTime end = window.endOn(day);
        // A window that ends exactly at the starting point has nothing left, and an empty or
        // reversed one never counts. Today at 10:20 with windows 08:00 to 09:00 and 13:00 to
        // 18:00, the first is passed over and the bar opens at 13:00; with a single window 09:00
        // to 18:00 it opens at 10:20.
        if (end > from && end > begin) {
            return begin <= from && today ? now : std::max(begin, from);
        }
    }
    // No window has time left from here on. Today the bar still opens at the present moment;
    // another day falls back to its earliest window, or to the working morning if there is none.
    if (today) {
        return now;
    }
    return sorted.isEmpty() ? booking::clockMinutes(day, kWorkingMorningUnit) : sorted.constFirst().beginOn(day);
}

int AIMRoomListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: Qt expects no children under a valid index, so the count is given for the root
    // only.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AIMRoomListModel::data(const QModelIndex& index, int role) const
{
    // Turns away an invalid index, one of another model and one past the last row, any of which
    // would make the access below fail.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const AIMRoomRow& row = m_rows.at(index.row());
    switch (role) {
    // Roles carry just the name and the room id. The delegate fetches the whole row through rowAt
    // instead.
    case Qt::DisplayRole:
        return row.name;
    case RoomIdRole:
        return row.roomId;
    default:
        return {};
    }
}

// Replaces the rooms and the day in one reset. Null rooms are dropped from both lists, so m_rooms
// and m_rows keep the same length and order; setDay and roomChanged rely on that.
void AIMRoomListModel::setRooms(const QList<MeetingRoomEntityPtr>& rooms, const QDateTime& day)
{
    beginResetModel();
    m_day = day;
    m_rooms.clear();
    m_rows.clear();
    // One reading of the clock serves the whole list, so two rows cannot fall on different sides
    // of midnight.
    const QDateTime now = corvanel::Clock::now();
    for (const MeetingRoomEntityPtr& room : rooms) {
        if (room) {
            m_rooms.append(room);
            m_rows.append(rowFor(*room, day, now));
        }
    }
    endResetModel();
}

// Rebuilds the rows for another day from the bookings the rooms hold at present. No row comes or
// goes, so dataChanged is enough and no reset is needed.
void AIMRoomListModel::setDay(const QDateTime& day)
{
    m_day = day;
    const QDateTime now = corvanel::Clock::now();
    for (qsizetype i = 0; i < m_rooms.size(); ++i) {
        m_rows[i] = rowFor(*m_rooms.at(i), day, now);
    }
    // An empty list would make the last row -1 and the index invalid.
    if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(rowCount() - 1));
    }
}

// Rebuilds a single row after its room's bookings changed. A schedule may arrive after another
// zone's rooms replaced the list; a room that is not found is ignored.
void AIMRoomListModel::roomChanged(const MeetingRoomEntityPtr& room)
{
    const qsizetype at = m_rooms.indexOf(room);
    if (at < 0) {
        return;
    }
    m_rows[at] = rowFor(*room, m_day, corvanel::Clock::now());
    emit dataChanged(index(static_cast<int>(at)), index(static_cast<int>(at)));
}

// Five pixels off the top and the bottom leave a gap of ten between two neighbouring panels. The
// button, the chips and the bar are all placed from this rectangle.
QRect AIMSimpleRoomDelegate::panelRect(const QRect& rect)
{
    return rect.adjusted(0, 5, 0, -5);
}

// Shared by paint and by the page's click handler, so the drawn button and the area that reacts
// stay the same. QRect's right edge is inclusive: in a row 400 wide from x 0 it is 399, and the
// button begins at 399 - 12 - 72 = 315.
QRect AIMSimpleRoomDelegate::detailButtonRect(const QRect& rect)
{
    const QRect panel = panelRect(rect);
    return { panel.right() - 12 - 72, panel.top() + 10, 72, 26 };
}

// From two fifths of the panel to 12 pixels before the button. In a row 400 wide that is x 160 and
// a width of 315 - 12 - 160 = 143; a narrow row gets width 0 rather than a negative one.
QRect AIMSimpleRoomDelegate::devicesRect(const QRect& rect)
{
    const QRect panel = panelRect(rect);
    const QRect button = detailButtonRect(rect);
    const int left = panel.left() + panel.width() * 2 / 5;
    return { left, panel.top() + 10, std::max(0, button.left() - 12 - left), 26 };
}

// Measured up from the panel's foot with the bar's own fixed height, so a change of the row height
// moves the space above the bar and not the bar's size.
QRect AIMSimpleRoomDelegate::barRect(const QRect& rect)
{
    const QRect panel = panelRect(rect);
    return { panel.left() + 8, panel.bottom() - 6 - static_cast<int>(AIMTimeBarSimpleView::kTotalHeight), panel.width() - 16,
        static_cast<int>(AIMTimeBarSimpleView::kTotalHeight) };
}

// The chips are measured and drawn with this one font; with two different ones the texts would no
// longer fit their chips.
QFont AIMSimpleRoomDelegate::chipFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

QString AIMSimpleRoomDelegate::detailButtonText()
{
    return tr("详情");
}

// Lays the chips out from the right edge, the first name rightmost, with seven pixels between
// them. In an area 143 wide, texts of 30 and 40 pixels make chips of 50 and 60: the first starts
// at 93, the offset becomes 57, and the second starts at 26. Chips may run past the area's left
// edge, so the caller has to stop in time.
QList<QRect> AIMSimpleRoomDelegate::chipRects(const QStringList& names, const QFont& font, const QRect& area)
{
    QList<QRect> rects;
    int offset = 0;
    // A practically unlimited size, so the name is measured without being wrapped or cut.
    const double largest = std::numeric_limits<float>::max();
    for (int i = 0; i < std::min<qsizetype>(kMaxChips, names.size()); ++i) {
        const int textWidth = qCeil(UICommon::text(names.at(i), QSizeF(largest, largest), font).width());
        const int chipWidth = textWidth + 20;
        const int x = area.width() - offset - chipWidth;
        offset = area.width() - x + 7;
        rects.append(QRect(area.left() + x, area.top(), chipWidth, area.height()));
    }
    return rects;
}

// The height must stay the same for every row, because the page tells its list that the item sizes
// are uniform.
QSize AIMSimpleRoomDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width(), kRowHeight };
}

// Paints from the panel up: name, capacity, device chips, details button and day bar. It needs
// AIMRoomListModel itself as the view's model; behind a proxy model the cast fails and the row
// stays blank.
void AIMSimpleRoomDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const AIMRoomListModel*>(index.model());
    if (!model) {
        return;
    }
    const AIMRoomRow row = model->rowAt(index.row());
    const QRect panel = panelRect(option.rect);
    // The view goes on using this painter for other rows, so hints, fonts and pens set here are
    // put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(panel, 6, 6);
    painter->fillPath(shape, Qt::white);

    QFont nameFont = option.font;
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    painter->setFont(nameFont);
    painter->setPen(hex("000000"));
    const QRect devices = devicesRect(option.rect);
    QFont capacityFont = option.font;
    capacityFont.setPixelSize(12);
    // The text plus 16 pixels, which gives the pill eight on each side. The same width is kept
    // free when the capacity is empty.
    const int capacityWidth = QFontMetrics(capacityFont).horizontalAdvance(row.capacity) + 16;
    // The name and its capacity come first; the device chips take what is left beside them.
    const int nameRoom = detailButtonRect(option.rect).left() - 12 - (panel.left() + 14) - capacityWidth - 10;
    // In a row 400 wide from x 0 the button begins at 315. With a capacity text of 24 pixels the
    // pill takes 40, which leaves the name 315 - 12 - 14 - 40 - 10 = 239. Below zero the width is
    // held at 0.
    const QRect nameRect(panel.left() + 14, panel.top() + 10, std::max(0, nameRoom), 26);
    const QString name = painter->fontMetrics().elidedText(row.name, Qt::ElideRight, nameRect.width());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    // Measured after shortening and while the name font is still set, since the pill is placed
    // right behind the text actually drawn.
    const int nameWidth = painter->fontMetrics().horizontalAdvance(name);
    painter->setFont(capacityFont);
    const QRect capacityRect(nameRect.left() + nameWidth + 10, nameRect.top() + 3, capacityWidth, 20);
    if (!row.capacity.isEmpty()) {
        QPainterPath pill;
        pill.addRoundedRect(capacityRect, 10, 10);
        painter->fillPath(pill, hex("EFEEF4"));
        painter->setPen(hex("898989"));
        painter->drawText(capacityRect, Qt::AlignCenter, row.capacity);
    }

    painter->setFont(chipFont());
    const QList<QRect> chips = chipRects(row.deviceNames, chipFont(), devices);
    // Where the name or, if there is one, the capacity pill ends, plus ten pixels. No chip may
    // begin left of this.
    const int chipsFrom = row.capacity.isEmpty() ? nameRect.left() + nameWidth + 10 : capacityRect.right() + 10;
    for (int i = 0; i < chips.size(); ++i) {
        if (chips.at(i).left() < chipsFrom) {
            break; // laid out from the right: the rest would cover the name or the capacity
        }
        QPainterPath chip;
        // Half a pixel inwards puts the one-pixel outline on the middle of the pixels; on whole
        // coordinates antialiasing would smear it over two.
        chip.addRoundedRect(QRectF(chips.at(i)).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->fillPath(chip, Qt::white);
        painter->setPen(hex("EDEDED"));
        painter->drawPath(chip);
        painter->setPen(hex("383838"));
        painter->drawText(chips.at(i), Qt::AlignCenter, row.deviceNames.at(i));
    }

    const QRect button = detailButtonRect(option.rect);
    QPainterPath buttonShape;
    buttonShape.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter->setPen(hex("3EA4E7"));
    painter->drawPath(buttonShape);
    painter->setFont(capacityFont);
    painter->drawText(button, Qt::AlignCenter, detailButtonText());

    // The clock is read at each drawing, not taken from the row, so a plain repaint by the page's
    // timer is enough to move the shaded part on.
    AIMTimeBarSimpleView::paintDayBar(*painter, barRect(option.rect), row.bar, corvanel::Clock::now());
    painter->restore();
}

// ---- day of the strip -----------------------------------------------------------------------

AIMHeaderDayView::AIMHeaderDayView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMHeaderDayView"));
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(44, 60);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    m_labDayUnit = new QLabel(this);
    m_labDayUnit->setObjectName(QStringLiteral("labDayUnit"));
    m_labDayUnit->setAlignment(Qt::AlignCenter);
    // The name fits the width the strip gives (fitDayName), not the other way round.
    m_labDayUnit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_labDayNun = new QLabel(this);
    m_labDayNun->setObjectName(QStringLiteral("labDayNun"));
    m_labDayNun->setAlignment(Qt::AlignCenter);
    m_labDayNun->setFixedHeight(30);
    QFont font = m_labDayNun->font();
    font.setPixelSize(15);
    m_labDayNun->setFont(font);
    layout->addWidget(m_labDayUnit);
    layout->addWidget(m_labDayNun);
}

// Shows the date and the selection the view holds at this moment. The header therefore sets both
// first and then calls this.
void AIMHeaderDayView::updateUI()
{
    m_labDayNun->setText(QString::number(m_date.day()));
    setTextColor(m_labDayNun, m_selected ? hex("FFFFFF") : hex("000000"));
    // QDate counts Monday 1 to Sunday 7; the names count Sunday 1 to Saturday 7.
    const int weekDay = m_date.dayOfWeek() % 7 + 1;
    const QDate now = corvanel::Clock::now().date();
    const bool today = m_date == now;
    if (today) {
        // A single name, so today's label has no shorter form to fall back on.
        m_dayNames = { tr("今天") };
    } else {
        // English names are long: a narrow window shows them shorter rather than cut.
        const QLocale locale = I18NUtil::isChinese() ? QLocale(QLocale::Chinese, QLocale::China)
                                                     : QLocale(QLocale::English, QLocale::UnitedStates);
        // Ordered from long to short, as fitDayName expects. The long name takes weekDay, which is
        // 2 for a Monday (1 % 7 + 1) and 1 for a Sunday (7 % 7 + 1); QLocale takes QDate's own
        // count, unconverted.
        m_dayNames = { TimeUtil::getWeekDayName(weekDay), locale.standaloneDayName(m_date.dayOfWeek(), QLocale::ShortFormat),
            locale.standaloneDayName(m_date.dayOfWeek(), QLocale::NarrowFormat) };
    }
    fitDayName();
    // A day gone by stays in the strip (seven days of one month) but cannot be chosen.
    const bool past = m_date < now;
    setTextColor(m_labDayUnit, past ? hex("BBBBBB") : hex("000000"));
    // A selected day keeps its white number even when it has gone by, since grey would be hard to
    // read on the blue circle.
    if (!m_selected) {
        setTextColor(m_labDayNun, past ? hex("BBBBBB") : hex("000000"));
    }
    setCursor(past ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

// Takes the first name that fits the label's width, or the last and shortest if none does. The
// tooltip keeps the full name. It runs after a change of date and after a change of width, as
// either can alter the result.
void AIMHeaderDayView::fitDayName()
{
    const QFontMetrics metrics(m_labDayUnit->font());
    const int room = m_labDayUnit->contentsRect().width();
    // A resize may come before updateUI has filled in the names; the text is then simply empty.
    QString name = m_dayNames.value(0);
    for (const QString& candidate : std::as_const(m_dayNames)) {
        name = candidate;
        if (metrics.horizontalAdvance(candidate) <= room) {
            break;
        }
    }
    m_labDayUnit->setText(name);
    m_labDayUnit->setToolTip(m_dayNames.value(0));
}

void AIMHeaderDayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitDayName();
}

void AIMHeaderDayView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Compared with the clock at the moment of the click, so a day that went by since the last
    // redraw is refused too.
    if (m_date < corvanel::Clock::now().date()) {
        return;
    }
    // Only this view's own mark is set here, without a repaint. The header's dateChanged,
    // connected to the signal, marks and redraws all seven days and so clears the former choice.
    m_selected = true;
    emit clicked(m_date);
}

void AIMHeaderDayView::paintEvent(QPaintEvent*)
{
    // The circle behind the day number.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle is drawn on this widget, beneath the label, and takes its place from the label's
    // geometry. The label is 30 high and the day at least 44 wide, so the circle is 30 across.
    // Unselected it is white, like the header's panel, and does not show.
    const QRect number = m_labDayNun->geometry();
    const int side = std::min(number.width(), number.height());
    const QRect circle(number.center().x() - side / 2, number.center().y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_selected ? hex("1A85FF") : hex("FFFFFF"));
    painter.drawEllipse(circle);
}

// ---- header ---------------------------------------------------------------------------------

AIMCreateHeaderView::AIMCreateHeaderView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMCreateHeaderView"));
    setFixedHeight(148);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);

    auto* zoneRow = new QHBoxLayout;
    m_labRoom = new QLabel(this);
    m_labRoom->setTextFormat(Qt::PlainText); // zone names come from the server
    m_labRoom->setObjectName(QStringLiteral("labRoom"));
    m_labRoom->setMinimumWidth(60);
    // A long list of zones must not widen the window: the label takes the width it is given, and
    // zonesChosen puts the full text in the tooltip.
    m_labRoom->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_btnArea = flatButton(tr("选择区域"), this, "btnArea");
    zoneRow->addWidget(m_labRoom, 1);
    zoneRow->addWidget(m_btnArea);
    layout->addLayout(zoneRow);

    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("lineH1"));
    line->setFixedHeight(1);
    setBackground(line, "EDEDED");
    layout->addWidget(line);

    auto* monthRow = new QHBoxLayout;
    m_labMonth = new QLabel(this);
    m_labMonth->setObjectName(QStringLiteral("labMonth"));
    QFont monthFont = m_labMonth->font();
    monthFont.setPixelSize(15);
    monthFont.setBold(true);
    m_labMonth->setFont(monthFont);
    m_btnCalendar = flatButton(tr("选择日期"), this, "btnCalendar");
    monthRow->addWidget(m_labMonth, 1);
    monthRow->addWidget(m_btnCalendar);
    layout->addLayout(monthRow);

    auto* strip = new QHBoxLayout;
    strip->setSpacing(4);
    m_btnPrevious = flatButton(QStringLiteral("‹"), this, "btnPrevious");
    m_btnNext = flatButton(QStringLiteral("›"), this, "btnNext");
    QFont arrowFont = m_btnPrevious->font();
    arrowFont.setPixelSize(22);
    m_btnPrevious->setFont(arrowFont);
    m_btnNext->setFont(arrowFont);
    strip->addWidget(m_btnPrevious);
    // Equal stretch gives the seven days the same width. Each click goes straight to dateChanged,
    // which checks the day again.
    for (int i = 0; i < 7; ++i) {
        auto* day = new AIMHeaderDayView(this);
        m_dayViews.append(day);
        strip->addWidget(day, 1);
        connect(day, &AIMHeaderDayView::clicked, this, &AIMCreateHeaderView::dateChanged);
    }
    strip->addWidget(m_btnNext);
    layout->addLayout(strip);

    // The strip follows the clock: at midnight "today" moves on and a day gone by is left.
    m_today = corvanel::Clock::now().date();
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(corvanel::Clock::scaled(kClockCheckMs));
    connect(m_clockTimer, &QTimer::timeout, this, &AIMCreateHeaderView::followClock);
    m_clockTimer->start();

    connect(m_btnPrevious, &QPushButton::clicked, this, &AIMCreateHeaderView::clickAtMovePreviousDay);
    connect(m_btnNext, &QPushButton::clicked, this, &AIMCreateHeaderView::clickAtMoveNextDay);
    connect(m_btnCalendar, &QPushButton::clicked, this, &AIMCreateHeaderView::clickAtSelectDate);
    connect(m_btnArea, &QPushButton::clicked, this, &AIMCreateHeaderView::clickAtSelectArea);
}

AIMCreateHeaderView::~AIMCreateHeaderView()
{
    // The observer registered in setMeeting captures this header, so it must be gone before the
    // header is.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    // The popup is a child of the header's parent where there is one, so it would not be deleted
    // along with the header.
    removeCalendarPopup();
}

// Takes over the meeting as a shared object and starts the strip at its day. Without a valid begin
// time the strip starts at today and no day is marked.
void AIMCreateHeaderView::setMeeting(const MeetingEntityPtr& meeting)
{
    m_meeting = meeting;
    const QDateTime begin = meeting && meeting->beginTime().isValid() ? meeting->beginTime() : corvanel::Clock::now();
    m_displayBeginDate = begin.date();
    auto& center = corvanel::NotificationCenter::defaultCenter();
    // Clears an earlier registration first; a second call would otherwise leave two observers.
    center.removeObservers(this);
    // The popup's place and size are fixed when it opens and do not follow the window, so a change
    // of width closes it.
    center.observe(kNotifyWindowWidthChanged, this, [this](const corvanel::Notification&) { removeCalendarPopup(); });
    m_labRoom->setText(tr("请选择区域楼层"));
    m_labRoom->setToolTip(QString());
    _updateDayCalendar();
}

// Runs on every tick of the timer but acts only when the date has changed since the last one.
void AIMCreateHeaderView::followClock()
{
    const QDate today = corvanel::Clock::now().date();
    if (today == m_today) {
        return;
    }
    m_today = today;
    removeCalendarPopup();
    // The strip's start is moved before the redraw below, which reads it.
    if (m_displayBeginDate.isValid() && m_displayBeginDate < today) {
        m_displayBeginDate = today;
    }
    // A chosen day that has gone by is replaced by today. dateChanged also signals the page, so
    // the rooms' bookings are asked for again.
    if (m_meeting && m_meeting->beginTime().isValid() && m_meeting->beginTime().date() < today) {
        dateChanged(today);
    }
    _updateDayCalendar();
}

// Gives the seven views their dates, starting at m_displayBeginDate, and marks the chosen one. It
// may move that start itself, and the arrows go on from the moved value.
void AIMCreateHeaderView::_updateDayCalendar()
{
    if (!m_displayBeginDate.isValid()) {
        return;
    }
    // Seven days of one month: near a month's end the strip starts earlier.
    const int month = m_displayBeginDate.month();
    // From 28 April, six days on is 4 May, so the start goes back day by day to 24 April, whose
    // sixth day on is the 30th. Every month has at least 28 days, so the loop ends within the
    // month.
    while (m_displayBeginDate.addDays(6).month() != month) {
        m_displayBeginDate = m_displayBeginDate.addDays(-1);
    }
    m_labMonth->setText(TimeUtil::getMonthName(month));
    // Without a begin time this is an invalid date, which equals none of the seven.
    const QDate chosen = m_meeting && m_meeting->beginTime().isValid() ? m_meeting->beginTime().date() : QDate();
    for (int i = 0; i < m_dayViews.size(); ++i) {
        AIMHeaderDayView* day = m_dayViews.at(i);
        day->setDate(m_displayBeginDate.addDays(i));
        day->setSelected(day->date() == chosen);
        day->updateUI();
    }
}

// Moves the meeting to another day, keeping its time of day, or taking 08:00 if it had none. It
// marks the day among those already shown but does not move the strip; callers that need that call
// _updateDayCalendar as well.
void AIMCreateHeaderView::dateChanged(const QDate& day)
{
    if (!m_meeting || !day.isValid() || day < corvanel::Clock::now().date()) {
        return;
    }
    for (AIMHeaderDayView* view : std::as_const(m_dayViews)) {
        view->setSelected(view->date() == day);
        view->updateUI();
    }
    const QTime timeOfDay = m_meeting->beginTime().isValid() ? m_meeting->beginTime().toLocalTime().time() : QTime(8, 0);
    // A time of day the chosen day skips (clocks going forward) becomes the first one after it.
    const QDateTime begin = booking::clockTime(day, timeOfDay);
    m_meeting->setBeginTime(begin);
    // The length is set to one hour whatever it was: a meeting from 14:30 to 16:30 becomes 14:30
    // to 15:30 on the new day.
    m_meeting->setEndTime(begin.addSecs(3600));
    // Sent last, because the page reads the new begin time from the shared meeting while the
    // signal is handled.
    emit needReloadRoomDuration();
}

void AIMCreateHeaderView::clickAtMovePreviousDay()
{
    // The strip goes no further back once it starts at today or at the first of a month.
    if (m_displayBeginDate == corvanel::Clock::now().date() || m_displayBeginDate.day() == 1) {
        return;
    }
    m_displayBeginDate = m_displayBeginDate.addDays(-1);
    _updateDayCalendar();
}

void AIMCreateHeaderView::clickAtMoveNextDay()
{
    m_displayBeginDate = m_displayBeginDate.addDays(1);
    _updateDayCalendar();
}

void AIMCreateHeaderView::clickAtSelectDate()
{
    // A second press replaces the calendar instead of stacking another on top of it.
    removeCalendarPopup();
    // A child widget is clipped to its parent, and the calendar is taller than the header, so it
    // is placed on the page.
    QWidget* host = parentWidget() ? parentWidget() : this;
    auto* calendar = new QCalendarWidget(host);
    calendar->setObjectName(QStringLiteral("AIMCalendarPopup"));
    // Month and weekday names in the interface's language, not the system's.
    calendar->setLocale(QLocale(I18NUtil::localeStr()));
    calendar->setAutoFillBackground(true);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const QDate today = corvanel::Clock::now().date();
    calendar->setMinimumDate(today);
    // Days gone by take no click; they look it too (the first page shows up to six weeks).
    QTextCharFormat gone;
    gone.setForeground(UICommon::colorWithHex(QStringLiteral("BBBBBB")));
    for (QDate day = today.addDays(-42); day < today; day = day.addDays(1)) {
        calendar->setDateTextFormat(day, gone);
    }
    if (m_meeting && m_meeting->beginTime().isValid()) {
        calendar->setSelectedDate(m_meeting->beginTime().date());
    }
    QFont font = calendar->font();
    font.setPixelSize(15);
    calendar->setFont(font);
    const QPoint origin = host == this ? QPoint(0, 0) : pos();
    // As wide as its seven columns need in the font chosen, so Saturday is not cut off.
    const QSize size = calendar->sizeHint().expandedTo(QSize(300, 300));
    // The header's height is fixed at 148, so the sum comes to 40 pixels below its top edge, in
    // the coordinates of the popup's parent.
    calendar->setGeometry(origin.x(), origin.y() + height() - 148 + 40, size.width(), size.height());
    // Another month's days are drawn in the palette's disabled text colour; they can be
    // chosen, so they must not look like the days gone by.
    QPalette palette = calendar->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, UICommon::colorWithHex(QStringLiteral("707070")));
    calendar->setPalette(palette);
    auto choose = [this](const QDate& day) {
        // The earliest selectable day was set when the popup opened; midnight may have passed
        // since.
        if (!m_meeting || day < corvanel::Clock::now().date()) {
            return;
        }
        // The strip's start is set first but takes effect in _updateDayCalendar, which gives the
        // views their new dates and marks the chosen one. dateChanged before it has already
        // written the day into the meeting.
        m_displayBeginDate = day;
        dateChanged(day);
        _updateDayCalendar();
        removeCalendarPopup();
    };
    connect(calendar, &QCalendarWidget::clicked, this, choose);
    // Return (or a double click) on the day moved to with the keys.
    connect(calendar, &QCalendarWidget::activated, this, choose);
    // Escape leaves without a choice, instead of reaching the main window (which hides).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), calendar);
    // The shortcut works only while the calendar or one of its children has the focus, which is
    // why the popup is given the focus below.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &AIMCreateHeaderView::removeCalendarPopup);
    calendar->show();
    calendar->raise();
    calendar->setFocus();
    m_calendar = calendar;
}

// Closes the popup if one is open, and may be called at any time. It also runs from the calendar's
// own signals, so the widget is hidden at once but deleted only when control is back in the event
// loop.
void AIMCreateHeaderView::removeCalendarPopup()
{
    if (m_calendar) {
        m_calendar->hide();
        m_calendar->deleteLater();
        m_calendar = nullptr;
    }
}

void AIMCreateHeaderView::clickAtSelectArea()
{
    AIMSelectZoneWC::selectZones(m_lastSelectedZones, this, [this](const QList<MeetingAreaEntityPtr>& zones) { zonesChosen(zones); });
}

void AIMCreateHeaderView::zonesChosen(const QList<MeetingAreaEntityPtr>& zones)
{
    // An empty choice changes nothing: the former zones, their label and the rooms stay.
    if (zones.isEmpty()) {
        return;
    }
    m_lastSelectedZones = zones;
    QStringList names;
    for (const MeetingAreaEntityPtr& zone : zones) {
        names.append(zone->name());
    }
    const QString text = names.join(tr("、"));
    m_labRoom->setText(text);
    m_labRoom->setToolTip(text);
    emit areaChanged(zones);
}

void AIMCreateHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, Qt::white);
}

// ---- page -----------------------------------------------------------------------------------

AIMCreateSimpleVC* AIMCreateSimpleVC::createInstanceWithMeeting(const MeetingEntityPtr& meeting)
{
    // The page is made without a parent, so whoever receives it has to give it one or delete it. A
    // meeting passed in is used itself, not copied: a day chosen here changes the caller's object.
    return new AIMCreateSimpleVC(meeting ? meeting : MeetingEntity::newDefaultMeeting());
}

AIMCreateSimpleVC::AIMCreateSimpleVC(const MeetingEntityPtr& meeting)
    : m_meeting(meeting)
{
    setObjectName(QStringLiteral("AIMCreateSimpleVC"));
    setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("预订会议"), false, this, {});

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 0);
    body->setSpacing(8);
    m_headerView = new AIMCreateHeaderView(this);
    body->addWidget(m_headerView);
    m_model = new AIMRoomListModel(this);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("AIMRoomTable"));
    m_tableView->setModel(m_model);
    // A view does not take ownership of its delegate; the table as its parent sees to the
    // deletion.
    m_tableView->setItemDelegate(new AIMSimpleRoomDelegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list: no sideways scrolling once the vertical bar shows.
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setResizeMode(QListView::Adjust);
    m_tableView->setUniformItemSizes(true);
    // With the viewport unfilled and the style sheet transparent, the page's grey shows in the
    // gaps between the white panels.
    m_tableView->viewport()->setAutoFillBackground(false);
    m_tableView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The button is only painted, not a widget, so the click position is tested against the same
    // rectangle paint uses. Anywhere else in the row opens the booking form.
    aimcards::onRowClick(m_tableView, [this](const QModelIndex& index, const QPoint& pos) {
        if (AIMSimpleRoomDelegate::detailButtonRect(m_tableView->visualRect(index)).contains(pos)) {
            openRoomDetail(index.data(AIMRoomListModel::RoomIdRole).toInt());
        } else {
            openBookingForm(index.row());
        }
    });
    body->addWidget(m_tableView, 1);
    layout->addLayout(body, 1);
    // The bars shade the time gone by as of their drawing: draw them again as the clock moves.
    auto* tick = new QTimer(this);
    tick->setInterval(corvanel::Clock::scaled(kRepaintMs));
    connect(tick, &QTimer::timeout, m_tableView->viewport(), qOverload<>(&QWidget::update));
    tick->start();

    connect(m_headerView, &AIMCreateHeaderView::areaChanged, this, &AIMCreateSimpleVC::headerViewAreaChanged);
    connect(m_headerView, &AIMCreateHeaderView::needReloadRoomDuration, this, [this] {
        // The bars move to the new day at once, still with the bookings at hand; the schedules
        // asked for next replace them room by room.
        m_model->setDay(m_meeting->beginTime());
        _reloadRoomDuraion();
    });
    m_headerView->setMeeting(m_meeting);
    loadRooms(QStringLiteral("-1"));
}

// Replaces the list with the rooms of the given zones, whose ids are joined by semicolons. The
// page opens with -1, before any zone has been chosen.
void AIMCreateSimpleVC::loadRooms(const QString& zoneIds)
{
    // The page may be closed before the answer arrives; the guard is then null and the answer is
    // dropped.
    QPointer<AIMCreateSimpleVC> guard(this);
    AIMBiz::findRoomsByZoneIds(zoneIds, m_meeting->beginTime(),
        [guard](bool, const QString&, const QList<MeetingRoomEntityPtr>& rooms) {
            if (!guard) {
                return;
            }
            // A failed load empties the list, quietly.
            guard->m_model->setRooms(rooms, guard->m_meeting->beginTime());
            // The schedules are asked for only now, because the requests go through the rooms the
            // model holds.
            guard->_reloadRoomDuraion();
        });
}

void AIMCreateSimpleVC::headerViewAreaChanged(const QList<MeetingAreaEntityPtr>& zones)
{
    QStringList ids;
    for (const MeetingAreaEntityPtr& zone : zones) {
        // Zones with the ids 3 and 7 become the text 3;7, the form loadRooms passes on.
        ids.append(QString::number(zone->areaId()));
    }
    loadRooms(ids.join(QLatin1Char(';')));
}

// Sends one request for each room, so every row is updated as its own answer comes in and one
// failure leaves the others alone.
void AIMCreateSimpleVC::_reloadRoomDuraion()
{
    const QDateTime day = m_meeting->beginTime();
    if (!day.isValid()) {
        return;
    }
    QPointer<AIMCreateSimpleVC> guard(this);
    for (const MeetingRoomEntityPtr& room : m_model->rooms()) {
        // The callback holds the room itself, so it stays valid even if another zone's list has
        // replaced it, and the day asked for, to compare with the day chosen by then.
        AIMBiz::findMeetingRoomScheduleWithRoomIds({ room->roomId() }, 0, day,
            [guard, room, day](bool ok, const QString&, const QList<AIMRoomDurationPtr>& durations, qint64,
                qint64, qint64, qint64, const QList<AIMBiz::UnitWindow>&) {
                // Answers arrive in any order: one for a day no longer chosen must not replace
                // the bookings of the chosen day.
                const bool stale = guard && guard->m_meeting->beginTime().date() != day.date();
                // After a failed or outdated answer the room keeps the bookings it had. Its row is
                // rebuilt all the same, with the present time.
                if (ok && !stale) {
                    room->setDurations(durations);
                }
                if (guard) {
                    guard->m_model->roomChanged(room);
                }
            });
    }
}

void AIMCreateSimpleVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back from the form or another tab: bookings may have changed meanwhile.
    if (m_wasHidden) {
        // The first showing does not come here, as the constructor has already started loading.
        // Clearing the mark allows one reload for each time the page was hidden.
        m_wasHidden = false;
        _reloadRoomDuraion();
    }
}

void AIMCreateSimpleVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_wasHidden = true;
}

void AIMCreateSimpleVC::openRoomDetail(int roomId)
{
    AIMRoomDetailVC::showWithRoomId(roomId, AIMNavigationController::of(this));
}

void AIMCreateSimpleVC::openBookingForm(int row)
{
    const MeetingRoomEntityPtr room = m_model->roomAt(row);
    AIMNavigationController* nvc = AIMNavigationController::of(this);
    // A row without a room, or a page outside a navigation controller, makes the click do nothing.
    if (!room || !nvc) {
        return;
    }
    // The clicked room replaces any rooms chosen before. It is set before the push, so the form is
    // created from a meeting that already has the room and the chosen day.
    m_meeting->setRooms({ room });
    nvc->push(AIMPages::createBookingForm(m_meeting), true);
}
