#include "booking-screens/AIMTimeSelectView.h"

#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <platform/Clock.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr qint64 kQuarterSeconds = 15 * 60;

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
}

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

void AIMTimeSelectView::setUserAvailableUnits(qint64 begin, qint64 end)
{
    m_userAvailableBeginUnit = begin;
    m_userAvailableEndUnit = end;
    m_userWindows = { AIMBiz::UnitWindow { begin, end } };
}

void AIMTimeSelectView::setUserAvailableWindows(const QList<AIMBiz::UnitWindow>& windows)
{
    m_userWindows = windows;
    m_userAvailableBeginUnit = windows.isEmpty() ? 0 : windows.constFirst().begin;
    m_userAvailableEndUnit = windows.isEmpty() ? 0 : windows.constLast().end;
}

QDate AIMTimeSelectView::shownDay() const
{
    return (m_beginTime.isValid() ? m_beginTime : corvanel::Clock::now()).date();
}

QDateTime AIMTimeSelectView::timeOfShownDay(qint64 minutes) const
{
    const QDate day = shownDay();
    if (minutes >= 1440) {
        return QDateTime(day.addDays(1), QTime(0, 0));
    }
    minutes = std::max<qint64>(minutes, 0);
    return QDateTime(day, QTime(static_cast<int>(minutes / 60), static_cast<int>(minutes % 60)));
}

void AIMTimeSelectView::prepareLayout()
{
    const QDateTime now = corvanel::Clock::now();
    const QDateTime shown = m_beginTime.isValid() ? m_beginTime : now;
    const int hour = shown.time().hour();
    m_firstHour = std::min(hour + kDrawHours, 24) - kDrawHours;
    m_beginTime = QDateTime(shown.date(), QTime(m_firstHour, shown.time().minute()));

    QDateTime reference;
    if (m_delayMode) {
        reference = m_delayModeMeetingEndTime.isValid() ? m_delayModeMeetingEndTime : now;
    } else if (now.date() == m_beginTime.date()) {
        reference = now;
    } else if (m_beginTime.date() < now.date()) {
        // A day gone by (a page left open over midnight): nothing on it can be booked.
        m_disableHour = 24;
        m_disableMinutes = 0;
        return;
    }
    if (!reference.isValid()) {
        m_disableHour = -1;
        m_disableMinutes = -1;
        return;
    }
    const int h = reference.time().hour();
    const int m = reference.time().minute();
    if (m >= 46) {
        m_disableHour = h + 1;
        m_disableMinutes = 0;
    } else {
        m_disableHour = h;
        m_disableMinutes = (m + 14) / 15 * 15;
    }
}

QDateTime AIMTimeSelectView::cellStart(int column, int quarter) const
{
    return timeOfShownDay(static_cast<qint64>(m_firstHour + column) * 60 + quarter * 15);
}

bool AIMTimeSelectView::isSkippedCell(int column, int quarter) const
{
    // On the day clocks go forward the skipped hour's clock times name no instant.
    return !cellStart(column, quarter).isValid();
}

qint64 AIMTimeSelectView::disableBeginMinutes() const
{
    return m_disableHour == -1 ? 0 : static_cast<qint64>(m_disableHour) * 60 + m_disableMinutes;
}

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
        const QDateTime now = corvanel::Clock::now();
        if (cell < QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()))) {
            return true;
        }
    }
    if (cell < timeOfShownDay(disableBeginMinutes())) {
        return true;
    }
    return std::none_of(m_userWindows.cbegin(), m_userWindows.cend(), [&](const AIMBiz::UnitWindow& window) {
        return timeOfShownDay(window.begin) <= cell && cell < timeOfShownDay(window.end);
    });
}

bool AIMTimeSelectView::isSelectedTime(const QDateTime& cell) const
{
    return m_userClickBeginTime.isValid() && m_userClickBeginTime <= cell && cell < m_userClickEndTime;
}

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

QRectF AIMTimeSelectView::cellRect(int column, int quarter) const
{
    const double columnWidth = width() / static_cast<double>(kDrawHours);
    // Bars stand on the bottom edge; minute 0 is the top bar.
    const double fromBottom = (3 - quarter) * (kSmallBarHeight + kSmallBarMargin);
    return { column * columnWidth + 8, height() - fromBottom - kSmallBarHeight, columnWidth - 16, kSmallBarHeight };
}

bool AIMTimeSelectView::clickAtCell(const QDateTime& o)
{
    if (!o.isValid() || isBusyTime(o) || isUnavailTime(o)) {
        return false;
    }
    const QDateTime oNext = o.addSecs(kQuarterSeconds);
    if (m_delayMode) {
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
        painter.drawText(labelRect, Qt::AlignCenter, QStringLiteral("%1:00").arg(m_firstHour + i, 2, 10, QLatin1Char('0')));
        for (int q = 0; q < 4; ++q) {
            const QRectF bar = cellRect(i, q);
            const QDateTime start = cellStart(i, q);
            QString fill = QStringLiteral("F7F7FF");
            QString stroke = QStringLiteral("F0F0F2");
            const CellState state = isSkippedCell(i, q) ? CellState::Unavailable : cellState(start);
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
    prepareLayout();
    const QPointF point = event->position();
    for (int i = 0; i < kDrawHours; ++i) {
        for (int q = 0; q < 4; ++q) {
            if (cellRect(i, q).contains(point)) {
                if (!isSkippedCell(i, q)) {
                    clickAtCell(cellStart(i, q));
                }
                return;
            }
        }
    }
}

void AIMTimeSelectView::moveBeginHour(int delta)
{
    QDateTime shown = m_beginTime;
    if (!shown.isValid()) {
        shown = corvanel::Clock::now();
    }
    const int hour = shown.time().hour();
    if ((delta < 0 && hour == 0) || (delta > 0 && hour > 15)) {
        return;
    }
    m_beginTime = QDateTime(shown.date(), QTime(hour + delta, shown.time().minute()));
    update();
}
