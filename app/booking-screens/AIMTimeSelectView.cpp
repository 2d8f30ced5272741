/*
 * Draws a grid of quarter-hour cells for part of one day and turns clicks on them into a begin and
 * end time. Painting and clicking both run prepareLayout() first, which fixes the first column and
 * the earliest bookable instant; cellStart() and cellRect() then map a column and quarter to an
 * instant and a rectangle. Cells are instants counted in elapsed seconds, so days with a clock
 * change need no special case. cellState() judges a cell from the bookings, the clock, the user's
 * windows and the current choice, and clickAtCell() changes that choice and emits
 * timeSelectViewChanged.
 */
#include "booking-screens/AIMTimeSelectView.h"

#include "booking-screens/AIMTimeUtil.h"
#include "booking/ClockTime.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <platform/Clock.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 kQuarterSeconds = 15 * 60;
constexpr int kRepaintMs = 60 * 1000;

QFont labelFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    return font;
}

} // namespace

AIMTimeSelectView::AIMTimeSelectView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMTimeSelectView"));
    // Cells gone by turn grey as the clock moves on, a chosen one included.
    auto* tick = new QTimer(this);
    tick->setInterval(corvanel::Clock::scaled(kRepaintMs));
    // update() is overloaded, so qOverload<>() picks the one without arguments. The repaint runs
    // prepareLayout() again, which moves m_earliest along with the clock.
    connect(tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    tick->start();
}

// The lists are cut to equal length because isBusyTime() walks the begins and reads the end at the
// same index unchecked.
void AIMTimeSelectView::setBusyTimes(const QList<QDateTime>& begins, const QList<QDateTime>& ends)
{
    // Positions pair up; a stray begin or end without its partner is left out.
    const qsizetype n = std::min(begins.size(), ends.size());
    m_busyBeginTimes = begins.mid(0, n);
    m_busyEndTimes = ends.mid(0, n);
}

void AIMTimeSelectView::setUserClickTimes(const QDateTime& begin, const QDateTime& end)
{
    m_userClickBeginTime = begin;
    m_userClickEndTime = end;
}

void AIMTimeSelectView::setRoomAvailableUnits(qint64 begin, qint64 end)
{
    m_roomAvailableBeginUnit = begin;
    m_roomAvailableEndUnit = end;
}

// Replaces any windows set before with this single one; of the two user setters, the last called
// wins.
void AIMTimeSelectView::setUserAvailableUnits(qint64 begin, qint64 end)
{
    m_userAvailableBeginUnit = begin;
    m_userAvailableEndUnit = end;
    m_userWindows = { AIMBiz::UnitWindow { begin, end } };
}

// Availability is tested against the windows themselves, since the unit pair spans any gap between
// them: 0-120 and 720-1440 give 0 and 1440. The pair takes the first begin and last end in the
// order given. An empty list leaves nothing bookable.
void AIMTimeSelectView::setUserAvailableWindows(const QList<AIMBiz::UnitWindow>& windows)
{
    m_userWindows = windows;
    m_userAvailableBeginUnit = windows.isEmpty() ? 0 : windows.constFirst().begin;
    m_userAvailableEndUnit = windows.isEmpty() ? 0 : windows.constLast().end;
}

QDate AIMTimeSelectView::shownDay() const
{
    return (m_beginTime.isValid() ? m_beginTime : corvanel::Clock::now()).toLocalTime().date();
}

QDateTime AIMTimeSelectView::timeOfShownDay(qint64 minutes) const
{
    return booking::clockMinutes(shownDay(), minutes);
}

// Works on the day of the wished time. At 20:30 on a 24-hour day the hour start 20:00 is cut to
// 16:00, so the columns end at midnight. The day start is applied last and wins over the other
// bound.
QDateTime AIMTimeSelectView::firstColumnFor(const QDateTime& wished) const
{
    const QDate day = wished.toLocalTime().date();
    // Eight hours from the wished one, or the day's last eight (a day has 23, 24 or 25 hours).
    const QDateTime latest = booking::dayEnd(day).addSecs(-kDrawHours * 3600);
    return std::max(std::min(booking::startOfHour(wished), latest), booking::dayStart(day));
}

// Must run before cellStart() and isUnavailTime() are relied on. It also writes m_beginTime: if
// that was unset, the current time is pinned there, so the view stays on that day even after
// midnight passes.
void AIMTimeSelectView::prepareLayout()
{
    const QDateTime now = corvanel::Clock::now();
    const QDateTime shown = (m_beginTime.isValid() ? m_beginTime : now).toLocalTime();
    m_firstColumnStart = firstColumnFor(shown);
    m_firstHour = m_firstColumnStart.time().hour();
    // The wished minute is kept, so the same wish gives the same columns next time.
    m_beginTime = m_firstColumnStart.addSecs(shown.time().minute() * 60);

    QDateTime reference;
    m_earliest = QDateTime();
    m_disableHour = -1;
    m_disableMinutes = -1;
    if (m_delayMode) {
        // An extension counts from the meeting's end instead of the clock; the clock serves only
        // when no end is set.
        reference = m_delayModeMeetingEndTime.isValid() ? m_delayModeMeetingEndTime : now;
    } else if (now.toLocalTime().date() == shownDay()) {
        reference = now;
    } else if (shownDay() < now.toLocalTime().date()) {
        // A day gone by (a page left open over midnight): nothing on it can be booked.
        m_disableHour = 24;
        m_disableMinutes = 0;
        // Every cell of the day starts before its end, so isUnavailTime() rejects them all.
        m_earliest = booking::dayEnd(shownDay());
        return;
    }
    // No reference means a later day: m_earliest stays invalid and sets no lower bound.
    if (!reference.isValid()) {
        return;
    }
    // The next quarter hour from the reference's minute on (a minute of 46 or more: the next hour).
    const QDateTime minute = booking::startOfMinute(reference);
    const int m = minute.time().minute();
    // Integer division rounds up to a quarter: minute 45 stays 45, 31 becomes 45, and 46 becomes
    // 60.
    const int roundedUp = (m + 14) / 15 * 15;
    m_earliest = minute.addSecs((roundedUp - m) * 60);
    // At 23:50 this gives hour 24 and minute 0. Cells are judged by m_earliest, not by this pair.
    m_disableHour = roundedUp == 60 ? minute.time().hour() + 1 : minute.time().hour();
    m_disableMinutes = roundedUp % 60;
}

// Read from the cell's instant rather than as m_firstHour + column, which would be wrong after a
// skipped or repeated hour.
int AIMTimeSelectView::columnHour(int column) const
{
    return cellStart(column, 0).time().hour();
}

QString AIMTimeSelectView::columnLabel(int column) const
{
    return QStringLiteral("%1:00").arg(columnHour(column), 2, 10, QLatin1Char('0'))
        + AIMTimeUtil::repeatedHourMark(cellStart(column, 0));
}

QDateTime AIMTimeSelectView::cellStart(int column, int quarter) const
{
    // Until prepareLayout() has run there is no first column, so the current time stands in.
    const QDateTime first = m_firstColumnStart.isValid() ? m_firstColumnStart : firstColumnFor(corvanel::Clock::now());
    return first.addSecs(static_cast<qint64>(column) * 3600 + quarter * kQuarterSeconds);
}

// The end is exclusive: a booking from 10:00 to 10:30 takes the 10:00 and 10:15 cells and leaves
// 10:30 free.
bool AIMTimeSelectView::isBusyTime(const QDateTime& cell) const
{
    for (qsizetype i = 0; i < m_busyBeginTimes.size(); ++i) {
        if (m_busyBeginTimes.at(i) <= cell && cell < m_busyEndTimes.at(i)) {
            return true;
        }
    }
    return false;
}

bool AIMTimeSelectView::isUnavailTime(const QDateTime& cell) const
{
    // An extension starts at the meeting's end, whatever day is shown.
    if (m_delayMode && m_delayModeMeetingEndTime.isValid() && cell < m_delayModeMeetingEndTime) {
        return true;
    }
    // A cell that started in an earlier minute is gone, whatever day is shown.
    if (!m_delayMode) {
        // Reads the clock afresh, while m_earliest dates from the last prepareLayout(). Comparing
        // with the start of the minute keeps the 10:00 cell open until 10:01.
        if (cell < booking::startOfMinute(corvanel::Clock::now())) {
            return true;
        }
    }
    if (m_earliest.isValid() && cell < m_earliest) {
        return true;
    }
    const QDate day = shownDay();
    // One window holding the cell's start is enough; a window's end is exclusive.
    return std::none_of(m_userWindows.cbegin(), m_userWindows.cend(), [&](const AIMBiz::UnitWindow& window) {
        return window.beginOn(day) <= cell && cell < window.endOn(day);
    });
}

bool AIMTimeSelectView::isSelectedTime(const QDateTime& cell) const
{
    return m_userClickBeginTime.isValid() && m_userClickBeginTime <= cell && cell < m_userClickEndTime;
}

// The order decides: a chosen cell that has since been booked or gone by shows as busy or
// unavailable, though the chosen times themselves stay set.
AIMTimeSelectView::CellState AIMTimeSelectView::cellState(const QDateTime& cell) const
{
    if (isBusyTime(cell)) {
        return CellState::Busy;
    }
    if (isUnavailTime(cell)) {
        return CellState::Unavailable;
    }
    return isSelectedTime(cell) ? CellState::Selected : CellState::Free;
}

// Searches the whole shown day, not just the visible columns, and returns an invalid time when
// nothing is left. It uses m_earliest as the last prepareLayout() set it.
QDateTime AIMTimeSelectView::firstBookableCell() const
{
    const QDate day = shownDay();
    const QDateTime end = booking::dayEnd(day);
    for (QDateTime cell = booking::dayStart(day); cell < end; cell = cell.addSecs(kQuarterSeconds)) {
        if (!isBusyTime(cell) && !isUnavailTime(cell)) {
            return cell;
        }
    }
    return {};
}

QRectF AIMTimeSelectView::cellRect(int column, int quarter) const
{
    const double columnWidth = width() / static_cast<double>(kDrawHours);
    // Bars stand on the bottom edge; minute 0 is the top bar.
    const double fromBottom = (3 - quarter) * (kSmallBarHeight + kSmallBarMargin);
    return { column * columnWidth + 8, height() - fromBottom - kSmallBarHeight, columnWidth - 16, kSmallBarHeight };
}

// Returns false, with no signal and no change, for a cell that cannot be booked. Otherwise the
// choice is one run from b up to, not including, e. With 10:00-11:00 chosen, clicking 10:45 gives
// 10:00-10:45, 10:15 gives 10:00-10:30, 10:00 clears it, and 11:30 extends it to 11:45.
bool AIMTimeSelectView::clickAtCell(const QDateTime& o)
{
    if (!o.isValid() || isBusyTime(o) || isUnavailTime(o)) {
        return false;
    }
    const QDateTime oNext = o.addSecs(kQuarterSeconds);
    if (m_delayMode) {
        // An extension's begin is fixed to the meeting's end on every click, so only the end can
        // move. An unset end starts at the same instant, meaning nothing is chosen yet.
        m_userClickBeginTime = m_delayModeMeetingEndTime;
        if (!m_userClickEndTime.isValid()) {
            m_userClickEndTime = m_delayModeMeetingEndTime;
        }
    }
    QDateTime& b = m_userClickBeginTime;
    QDateTime& e = m_userClickEndTime;
    auto clear = [&] {
        b = QDateTime();
        e = QDateTime();
    };
    if (!b.isValid() || o < b) {
        b = o;
        e = oNext;
    } else if (o == b) {
        // Begin and end coincide only before the first quarter of an extension is chosen; this
        // click takes it rather than clearing.
        if (m_delayMode && e == o) {
            e = oNext;
        } else {
            clear();
        }
    } else if (e == oNext) {
        e = o;
    } else if (o < e) {
        e = oNext;
    } else {
        bool blocked = false;
        // Starts at b, not at e, so a chosen cell that has gone by since also blocks the
        // extension.
        for (QDateTime cell = b; cell <= o; cell = cell.addSecs(kQuarterSeconds)) {
            if (isBusyTime(cell) || isUnavailTime(cell)) {
                blocked = true;
                break;
            }
        }
        if (!blocked) {
            e = oNext;
        } else if (m_delayMode) {
            clear();
        } else {
            // A run may not cross a blocked cell, so a new one starts at the click. An extension
            // cannot start elsewhere and is cleared instead.
            b = o;
            e = oNext;
        }
    }
    emit timeSelectViewChanged(this);
    update();
    return true;
}

QSize AIMTimeSelectView::sizeHint() const
{
    return { kDrawHours * 64, static_cast<int>(kBarMaxHeight + 5 + kLabelHeight) };
}

QSize AIMTimeSelectView::minimumSizeHint() const
{
    return { kDrawHours * 32, static_cast<int>(kBarMaxHeight + 5 + kLabelHeight) };
}

void AIMTimeSelectView::paintEvent(QPaintEvent*)
{
    prepareLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double columnWidth = width() / static_cast<double>(kDrawHours);
    const QImage busyIcon = ImageUtil::loadWithName(QStringLiteral("aim_icon_busy.png"));
    painter.setFont(labelFont());
    for (int i = 0; i < kDrawHours; ++i) {
        const QRectF labelRect(i * columnWidth, height() - (kBarMaxHeight + 5) - kLabelHeight, columnWidth, kLabelHeight);
        painter.setPen(UICommon::colorWithHex(QStringLiteral("383838")));
        painter.drawText(labelRect, Qt::AlignCenter, columnLabel(i));
        for (int q = 0; q < 4; ++q) {
            const QRectF bar = cellRect(i, q);
            const QDateTime start = cellStart(i, q);
            QString fill = QStringLiteral("F7F7FF");
            QString stroke = QStringLiteral("F0F0F2");
            const CellState state = cellState(start);
            if (state == CellState::Busy) {
                fill = QStringLiteral("CBE0F8");
            } else if (state == CellState::Unavailable) {
                fill = QStringLiteral("DCDCDC");
            } else if (state == CellState::Selected) {
                fill = QStringLiteral("1A85FF");
                stroke = fill;
            }
            QPainterPath path;
            path.addRoundedRect(bar, 2, 2);
            painter.fillPath(path, UICommon::colorWithHex(fill));
            painter.setPen(UICommon::colorWithHex(stroke));
            painter.drawPath(path);
            if (state == CellState::Busy && !busyIcon.isNull()) {
                // The icon is fitted into the bar less 5 on each side, keeping its proportions,
                // and centred there.
                const QRectF iconRect = bar.adjusted(5, 5, -5, -5);
                const QSizeF fitted = QSizeF(busyIcon.size()).scaled(iconRect.size(), Qt::KeepAspectRatio);
                painter.drawImage(QRectF(iconRect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                    busyIcon);
            }
        }
    }
}

void AIMTimeSelectView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Brings the columns and m_earliest up to date before the hit test. A click between bars
    // matches no cell and does nothing.
    prepareLayout();
    const QPointF point = event->position();
    for (int i = 0; i < kDrawHours; ++i) {
        for (int q = 0; q < 4; ++q) {
            if (cellRect(i, q).contains(point)) {
                clickAtCell(cellStart(i, q));
                return;
            }
        }
    }
}

// A move that would leave the day is refused, not shortened: from a first column of 16:00 on a
// 24-hour day, one hour later changes nothing. The minute is carried over, and the chosen times
// are untouched.
void AIMTimeSelectView::moveBeginHour(int delta)
{
    const QDateTime shown = (m_beginTime.isValid() ? m_beginTime : corvanel::Clock::now()).toLocalTime();
    const QDate day = shown.date();
    const QDateTime first = firstColumnFor(shown).addSecs(static_cast<qint64>(delta) * 3600);
    if (first < booking::dayStart(day) || first.addSecs(kDrawHours * 3600) > booking::dayEnd(day)) {
        return;
    }
    m_beginTime = first.addSecs(shown.time().minute() * 60);
    update();
}
