#include "booking-screens/AIMTimeBarSimpleView.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMTimeUtil.h"
#include "booking/ClockTime.h"
#include "shell/UICommon.h"

#include <platform/Clock.h>

#include <QFontMetricsF>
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

namespace {

using Stretch = std::pair<QDateTime, QDateTime>;

// The end of the time gone by on today's bar: the running quarter counts as past.
QDateTime pastEnd(const QDateTime& now)
{
    const QDateTime hour = booking::startOfHour(now);
    return hour.addSecs((now.toLocalTime().time().minute() / 15 + 1) * 15 * 60);
}

// The user's windows on the shown day as instants, cut to the day, in the order of the day. An
// edge in an hour the clocks repeat is the pass the server meant, where the window says.
QList<Stretch> windowInstants(const AIMDayBarInput& input, const QDate& day)
{
    QList<AIMBiz::UnitWindow> windows = input.userWindows;
    if (windows.isEmpty()) {
        windows.append({ input.userAvailableBeginUnit, input.userAvailableEndUnit });
    }
    const QDateTime dayStart = booking::dayStart(day);
    const QDateTime dayEnd = booking::dayEnd(day);
    QList<Stretch> stretches;
    for (const AIMBiz::UnitWindow& window : std::as_const(windows)) {
        const QDateTime from = std::max(window.beginOn(day), dayStart);
        const QDateTime to = std::min(window.endOn(day), dayEnd);
        if (from < to) {
            stretches.append({ from, to });
        }
    }
    std::sort(stretches.begin(), stretches.end());
    return stretches;
}

// The start of the local quarter hour `when` falls in.
QDateTime quarterFloor(const QDateTime& when)
{
    const QDateTime minute = booking::startOfMinute(when);
    return minute.addSecs(-(minute.time().minute() % 15) * 60);
}

// The parts of the shown day outside every window of the user, in whole quarters: a gap starts
// at the start of the quarter it starts in; a window starting off the hour leaves the quarter it
// starts in shaded as well.
QList<Stretch> shadedInstants(const AIMDayBarInput& input, const QDate& day)
{
    QList<Stretch> gaps;
    QDateTime from = booking::dayStart(day);
    for (const auto& [begin, end] : windowInstants(input, day)) {
        if (begin > from) {
            gaps.append({ from, begin });
        }
        from = std::max(from, end);
    }
    const QDateTime dayEnd = booking::dayEnd(day);
    if (from < dayEnd) {
        gaps.append({ from, dayEnd });
    }
    for (auto& [begin, end] : gaps) {
        begin = quarterFloor(begin);
        const QDateTime local = end.toLocalTime();
        const bool onTheHour = local.time().minute() == 0 && local.time().second() == 0 && local.time().msec() == 0;
        end = end >= dayEnd || onTheHour ? end : quarterFloor(end).addSecs(15 * 60);
    }
    return gaps;
}

// The booked stretches cut to the shown day.
QList<Stretch> busyInstants(const AIMDayBarInput& input, const QDate& day)
{
    QList<Stretch> stretches;
    const QDateTime dayStart = booking::dayStart(day);
    const QDateTime dayEnd = booking::dayEnd(day);
    const qsizetype n = std::min(input.busyBeginTimes.size(), input.busyEndTimes.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (!input.busyBeginTimes.at(i).isValid() || !input.busyEndTimes.at(i).isValid()) {
            continue;
        }
        const QDateTime from = std::max(input.busyBeginTimes.at(i), dayStart);
        const QDateTime to = std::min(input.busyEndTimes.at(i), dayEnd);
        if (from < to) {
            stretches.append({ from, to });
        }
    }
    return stretches;
}

// Fills the part of the bar starting at `column` that `stretch` covers.
void fillStretch(QPainter& painter, const QRectF& bar, const QDateTime& column, const Stretch& stretch,
    const QColor& color)
{
    const QDateTime columnEnd = column.addSecs(3600);
    const QDateTime from = std::max(stretch.first, column);
    const QDateTime to = std::min(stretch.second, columnEnd);
    if (from >= to) {
        return;
    }
    if (from == column && to == columnEnd) {
        fillRounded(painter, bar, color);
        return;
    }
    fillMinutes(painter, bar, column.secsTo(from) / 60.0, column.secsTo(to) / 60.0, color);
}

} // namespace

QList<QDateTime> AIMTimeBarSimpleView::columnStarts(const AIMDayBarInput& input, const QDateTime& now)
{
    const QDateTime wished = (input.beginTime.isValid() ? input.beginTime : now).toLocalTime();
    const QDate day = wished.date();
    const QDateTime dayStart = booking::dayStart(day);
    const QDateTime dayEnd = booking::dayEnd(day);
    const QDateTime latest = dayEnd.addSecs(-kDrawHours * 3600);
    auto twelveFrom = [&](const QDateTime& first) {
        QList<QDateTime> columns;
        const QDateTime start = std::max(std::min(booking::startOfHour(first), latest), dayStart);
        for (int i = 0; i < kDrawHours; ++i) {
            columns.append(start.addSecs(i * 3600));
        }
        return columns;
    };

    // What must be seen: the bookable stretches and the bookings, from the running hour on today.
    const QDateTime from = day == now.toLocalTime().date() ? std::max(booking::startOfHour(now), dayStart) : dayStart;
    QList<Stretch> content = windowInstants(input, day);
    content.append(busyInstants(input, day));
    QDateTime low;
    QDateTime high;
    for (const auto& [begin, end] : std::as_const(content)) {
        const QDateTime a = std::max(begin, from);
        if (a >= end) {
            continue;
        }
        low = low.isValid() ? std::min(low, a) : a;
        high = high.isValid() ? std::max(high, end) : end;
    }

    const QList<QDateTime> wishedColumns = twelveFrom(wished);
    if (!low.isValid() || (wishedColumns.constFirst() <= low && high <= wishedColumns.constLast().addSecs(3600))) {
        return wishedColumns;
    }
    if (booking::startOfHour(low).secsTo(high) <= kDrawHours * 3600) {
        return twelveFrom(low);
    }
    QList<QDateTime> whole;
    for (QDateTime column = dayStart; column < dayEnd; column = column.addSecs(3600)) {
        whole.append(column);
    }
    return whole;
}

void AIMTimeBarSimpleView::prepareLayout()
{
    const QDateTime now = corvanel::Clock::now();
    m_columns = columnStarts(m_input, now);
    m_firstHour = m_columns.isEmpty() ? 0 : m_columns.constFirst().toLocalTime().time().hour();
    if (m_input.beginTime.isValid() && m_input.beginTime.toLocalTime().date() == now.toLocalTime().date()) {
        m_disableHour = now.toLocalTime().time().hour();
        m_disableMinutes = now.toLocalTime().time().minute();
    } else {
        m_disableHour = -1;
        m_disableMinutes = -1;
    }
}

QString AIMTimeBarSimpleView::columnLabel(const QDateTime& column)
{
    return QString::number(column.toLocalTime().time().hour()) + AIMTimeUtil::repeatedHourMark(column);
}

QList<AIMTimeBarSimpleView::HourLabel> AIMTimeBarSimpleView::hourLabels(
    const QRectF& area, const QList<QDateTime>& columns, const QFont& font)
{
    // A little room between labels, so neighbours do not run together.
    constexpr double kGap = 4;
    const int count = static_cast<int>(columns.size());
    const double columnWidth = area.width() / std::max(count, 1);
    const double top = area.bottom() - kBarMaxHeight - 5 - kLabelHeight;
    const QFontMetricsF metrics(font);
    auto centred = [&](int column, const QString& text) {
        const double width = metrics.horizontalAdvance(text);
        return HourLabel { column, text,
            QRectF(area.left() + (column + 0.5) * columnWidth - width / 2, top, width, kLabelHeight) };
    };

    // The two passes of a repeated hour must both be named: their labels are placed first.
    QList<HourLabel> marked;
    for (int i = 0; i < count; ++i) {
        if (!AIMTimeUtil::repeatedHourMark(columns.at(i)).isEmpty()) {
            marked.append(centred(i, columnLabel(columns.at(i))));
        }
    }
    // Two that would touch part at the middle between their bars; then any still touching are
    // pushed on to the right, and all are kept inside the area from the right end back.
    for (qsizetype k = 1; k < marked.size(); ++k) {
        QRectF& left = marked[k - 1].rect;
        QRectF& right = marked[k].rect;
        if (left.right() + kGap > right.left()) {
            const double middle = (left.center().x() + right.center().x()) / 2;
            left.moveRight(std::min(left.right(), middle - kGap / 2));
            right.moveLeft(std::max(right.left(), middle + kGap / 2));
        }
    }
    for (qsizetype k = 0; k < marked.size(); ++k) {
        const double least = k == 0 ? area.left() : marked.at(k - 1).rect.right() + kGap;
        marked[k].rect.moveLeft(std::max(marked.at(k).rect.left(), least));
    }
    for (qsizetype k = marked.size() - 1; k >= 0; --k) {
        const double most = k == marked.size() - 1 ? area.right() : marked.at(k + 1).rect.left() - kGap;
        marked[k].rect.moveRight(std::min(marked.at(k).rect.right(), most));
    }

    // The plain labels: every other one where the columns are too narrow for each, kept inside
    // the area, and none that would touch a marked one.
    const int step = columnWidth < metrics.horizontalAdvance(QStringLiteral("00")) + kGap ? 2 : 1;
    QList<HourLabel> labels;
    qsizetype next = 0;
    for (int i = 0; i < count; ++i) {
        if (next < marked.size() && marked.at(next).column == i) {
            labels.append(marked.at(next++));
            continue;
        }
        if (i % step != 0) {
            continue;
        }
        HourLabel plain = centred(i, columnLabel(columns.at(i)));
        plain.rect.moveLeft(std::max(plain.rect.left(), area.left()));
        plain.rect.moveRight(std::min(plain.rect.right(), area.right()));
        const bool clear = std::none_of(marked.cbegin(), marked.cend(), [&](const HourLabel& other) {
            return plain.rect.adjusted(-kGap, 0, kGap, 0).intersects(other.rect);
        });
        if (clear) {
            labels.append(plain);
        }
    }
    return labels;
}

QRectF AIMTimeBarSimpleView::barRect(const QRectF& area, int columnCount, int column)
{
    const int count = std::max(columnCount, 1);
    const double columnWidth = area.width() / count;
    // Ten points between bars of twelve; as much of a column between more of them.
    const double gap = 10.0 * std::min(1.0, static_cast<double>(kDrawHours) / count);
    return { area.left() + column * columnWidth + gap / 2, area.bottom() - kBarMaxHeight, columnWidth - gap,
        kBarMaxHeight };
}

void AIMTimeBarSimpleView::paintDayBar(
    QPainter& painter, const QRectF& area, const AIMDayBarInput& input, const QDateTime& now)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area);
    const QList<QDateTime> columns = columnStarts(input, now);
    const int count = static_cast<int>(columns.size());
    const QDate day = (input.beginTime.isValid() ? input.beginTime : now).toLocalTime().date();
    const QColor shade = hex("DCDCDC");
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    painter.setFont(font);

    QList<Stretch> shaded = shadedInstants(input, day);
    if (input.beginTime.isValid() && day == now.toLocalTime().date()) {
        shaded.append({ booking::dayStart(day), pastEnd(now) });
    }
    for (int i = 0; i < count; ++i) {
        const QRectF bar = barRect(area, count, i);
        QPainterPath path;
        path.addRoundedRect(bar, kRadius, kRadius);
        painter.fillPath(path, hex("F7F7FF"));
        painter.setPen(hex("F0F0F2"));
        painter.drawPath(path);

        for (const Stretch& stretch : std::as_const(shaded)) {
            fillStretch(painter, bar, columns.at(i), stretch, shade);
        }
    }

    painter.setPen(hex("383838"));
    for (const HourLabel& label : hourLabels(area, columns, font)) {
        painter.drawText(label.rect, Qt::AlignCenter | Qt::TextDontClip, label.text);
    }

    const QColor busy = hex("CBE0F8");
    for (const Stretch& stretch : busyInstants(input, day)) {
        for (int i = 0; i < count; ++i) {
            fillStretch(painter, barRect(area, count, i), columns.at(i), stretch, busy);
        }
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
