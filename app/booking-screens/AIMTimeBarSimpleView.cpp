#include "booking-screens/AIMTimeBarSimpleView.h"

#include "booking-screens/AIMCardList.h"
#include "booking/ClockTime.h"
#include "shell/UICommon.h"

#include <platform/Clock.h>

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace {

constexpr double kRadius = 4;

using aimcards::hex;

// White pieces over the corners of `bar`, so a plain fill inside it keeps rounded corners.
void patchCorners(QPainter& painter, const QRectF& bar)
{
    const QColor white = hex("FFFFFF");
    const QPointF corners[4] = { bar.topLeft(), bar.topRight(), bar.bottomLeft(), bar.bottomRight() };
    for (const QPointF& corner : corners) {
        const double dx = corner.x() == bar.left() ? kRadius : -kRadius;
        const double dy = corner.y() == bar.top() ? kRadius : -kRadius;
        QPainterPath piece(corner);
        piece.lineTo(corner + QPointF(dx, 0));
        piece.cubicTo(corner, corner, corner + QPointF(0, dy));
        piece.closeSubpath();
        painter.fillPath(piece, white);
    }
}

void fillRounded(QPainter& painter, const QRectF& bar, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(bar, kRadius, kRadius);
    painter.fillPath(path, color);
}

// Fills the part of `bar` between minute `from` and minute `to` of its hour (0 at the top).
void fillMinutes(QPainter& painter, const QRectF& bar, double from, double to, const QColor& color)
{
    if (to <= from) {
        return;
    }
    const double top = bar.top() + from / 60.0 * bar.height();
    const double bottom = bar.top() + to / 60.0 * bar.height();
    painter.fillRect(QRectF(bar.left(), top, bar.width(), bottom - top), color);
    patchCorners(painter, bar);
}

// The quarter fraction of the hour's top shaded for the minute of the earliest time.
double pastFraction(int minute)
{
    if (minute >= 45) {
        return 1.0;
    }
    if (minute >= 30) {
        return 0.75;
    }
    return minute >= 15 ? 0.5 : 0.25;
}

// The parts of the day outside every window, in minutes, in whole quarters: a gap starts at the
// start of the quarter it starts in; a window starting off the hour leaves the quarter it starts
// in shaded as well.
QList<std::pair<qint64, qint64>> shadedStretches(const AIMDayBarInput& input)
{
    QList<AIMBiz::UnitWindow> windows = input.userWindows;
    if (windows.isEmpty()) {
        windows.append({ input.userAvailableBeginUnit, input.userAvailableEndUnit });
    }
    std::sort(windows.begin(), windows.end(),
        [](const AIMBiz::UnitWindow& a, const AIMBiz::UnitWindow& b) { return a.begin < b.begin; });
    QList<std::pair<qint64, qint64>> gaps;
    qint64 from = 0;
    for (const AIMBiz::UnitWindow& window : windows) {
        const qint64 begin = std::clamp<qint64>(window.begin, 0, 1440);
        const qint64 end = std::clamp<qint64>(window.end, 0, 1440);
        if (end <= begin) {
            continue;
        }
        if (begin > from) {
            gaps.append({ from, begin });
        }
        from = std::max(from, end);
    }
    if (from < 1440) {
        gaps.append({ from, 1440 });
    }
    for (auto& [begin, end] : gaps) {
        begin = begin / 15 * 15;
        end = end % 60 == 0 ? end : end / 15 * 15 + 15;
    }
    return gaps;
}

} // namespace

AIMTimeBarSimpleView::AIMTimeBarSimpleView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMTimeBarSimpleView"));
    // The time gone by is shaded as of the drawing: draw again as the clock moves.
    auto* tick = new QTimer(this);
    tick->setInterval(corvanel::Clock::scaled(60 * 1000));
    connect(tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    tick->start();
}

void AIMTimeBarSimpleView::setInput(const AIMDayBarInput& input)
{
    m_input = input;
    update();
}

int AIMTimeBarSimpleView::firstHourFor(const QDateTime& beginTime)
{
    const int hour = beginTime.isValid() ? beginTime.time().hour() : 0;
    return std::min(hour + kDrawHours, 24) - kDrawHours;
}

void AIMTimeBarSimpleView::prepareLayout()
{
    m_firstHour = firstHourFor(m_input.beginTime);
    const QDateTime now = corvanel::Clock::now();
    if (m_input.beginTime.isValid() && m_input.beginTime.toLocalTime().date() == now.toLocalTime().date()) {
        m_disableHour = now.time().hour();
        m_disableMinutes = now.time().minute();
    } else {
        m_disableHour = -1;
        m_disableMinutes = -1;
    }
}

QRectF AIMTimeBarSimpleView::barRect(const QRectF& area, int firstHour, int hour)
{
    const double columnWidth = area.width() / kDrawHours;
    return { area.left() + (hour - firstHour) * columnWidth + 5, area.bottom() - kBarMaxHeight, columnWidth - 10,
        kBarMaxHeight };
}

void AIMTimeBarSimpleView::paintDayBar(
    QPainter& painter, const QRectF& area, const AIMDayBarInput& input, const QDateTime& now)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area);
    const int first = firstHourFor(input.beginTime);
    int disableHour = -1;
    int disableMinutes = -1;
    if (input.beginTime.isValid() && input.beginTime.toLocalTime().date() == now.toLocalTime().date()) {
        disableHour = now.toLocalTime().time().hour();
        disableMinutes = now.toLocalTime().time().minute();
    }
    const double columnWidth = area.width() / kDrawHours;
    const QColor shade = hex("DCDCDC");
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    painter.setFont(font);
    const QList<std::pair<qint64, qint64>> gaps = shadedStretches(input);
    for (int i = 0; i < kDrawHours; ++i) {
        const int hour = first + i;
        const QRectF bar = barRect(area, first, hour);
        QPainterPath path;
        path.addRoundedRect(bar, kRadius, kRadius);
        painter.fillPath(path, hex("F7F7FF"));
        painter.setPen(hex("F0F0F2"));
        painter.drawPath(path);

        const QRectF label(area.left() + i * columnWidth, area.bottom() - kBarMaxHeight - 5 - kLabelHeight,
            columnWidth, kLabelHeight);
        painter.setPen(hex("383838"));
        painter.drawText(label, Qt::AlignCenter, QString::number(hour));

        if (hour < disableHour) {
            fillRounded(painter, bar, shade);
        } else if (hour == disableHour) {
            fillMinutes(painter, bar, 0, pastFraction(disableMinutes) * 60, shade);
        }

        for (const auto& [gapBegin, gapEnd] : gaps) {
            const qint64 from = std::max<qint64>(gapBegin, hour * 60) - hour * 60;
            const qint64 to = std::min<qint64>(gapEnd, (hour + 1) * 60) - hour * 60;
            if (from == 0 && to == 60) {
                fillRounded(painter, bar, shade);
            } else if (from < to) {
                fillMinutes(painter, bar, static_cast<double>(from), static_cast<double>(to), shade);
            }
        }
    }

    const QColor busy = hex("CBE0F8");
    const qsizetype n = std::min(input.busyBeginTimes.size(), input.busyEndTimes.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The part of the stretch on the shown day: one that began the evening before shows
        // from midnight on, one that runs past midnight up to it.
        if (!input.beginTime.isValid() || !input.busyBeginTimes.at(i).isValid() || !input.busyEndTimes.at(i).isValid()) {
            continue;
        }
        const QDate day = input.beginTime.toLocalTime().date();
        const QDateTime start = std::max(input.busyBeginTimes.at(i), booking::dayStart(day)).toLocalTime();
        const QDateTime end = std::min(input.busyEndTimes.at(i), booking::dayEnd(day));
        if (end <= start) {
            continue;
        }
        const int bh = start.time().hour();
        const int bm = start.time().minute();
        // Minutes on the clock face, so one ending at midnight fills hour 23.
        const qint64 endMinutes
            = end >= booking::dayEnd(day) ? 1440 : end.toLocalTime().time().hour() * 60 + end.toLocalTime().time().minute();
        const int eh = static_cast<int>(endMinutes / 60);
        const int em = static_cast<int>(endMinutes % 60);
        if (bh == eh) {
            fillMinutes(painter, barRect(area, first, bh), bm, std::max(em, bm), busy);
            continue;
        }
        if (eh < bh) {
            continue;
        }
        fillMinutes(painter, barRect(area, first, bh), bm, 60, busy);
        for (int hour = bh + 1; hour < eh; ++hour) {
            fillRounded(painter, barRect(area, first, hour), busy);
        }
        fillMinutes(painter, barRect(area, first, eh), 0, em, busy);
    }
    painter.restore();
}

QSize AIMTimeBarSimpleView::sizeHint() const
{
    return { kDrawHours * 40, static_cast<int>(kTotalHeight) };
}

QSize AIMTimeBarSimpleView::minimumSizeHint() const
{
    return { kDrawHours * 20, static_cast<int>(kTotalHeight) };
}

void AIMTimeBarSimpleView::paintEvent(QPaintEvent*)
{
    prepareLayout();
    QPainter painter(this);
    paintDayBar(painter, QRectF(rect()), m_input, corvanel::Clock::now());
}
