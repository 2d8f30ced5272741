/*
 * Draws one day as a ruler of hours, with the rooms' taken times and the chosen meeting time laid
 * over it. updateStartTime() is the way in: a new day or other rooms lead to a request for the
 * taken times, while a mere change of hours only repaints. The reply is kept as raw entries, and
 * stretches() turns these into coloured rectangles at each paint. Positions therefore follow the
 * current width, and xForDate() is the one place where a time becomes an x.
 */
#include "meetings/MCMeetingTimeDisplayView.h"

#include "meetings/MeetingBiz.h"
#include "shell/HelperClient.h"
#include "shell/UICommon.h"

#include <platform/Json.h>

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

QColor hexColor(const char* hex, double alpha = 1.0)
{
    return UICommon::colorWithHex(QString::fromLatin1(hex), alpha);
}

// Order counts: rooms 1, 2 and rooms 2, 1 are different. Two null entries are equal, a null and a
// room are not.
bool sameRooms(const QList<MeetingRoomEntityPtr>& a, const QList<MeetingRoomEntityPtr>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [](const MeetingRoomEntityPtr& x, const MeetingRoomEntityPtr& y) {
            return x && y ? x->roomId() == y->roomId() : x == y;
        });
}

// The largest interval is used for the whole strip, since the taken times of all the rooms share
// one bar. Without rooms it is 0, which widens nothing.
double largestInterval(const QList<MeetingRoomEntityPtr>& rooms)
{
    double largest = 0;
    for (const MeetingRoomEntityPtr& room : rooms) {
        if (room) {
            largest = std::max<double>(largest, room->intervalTime());
        }
    }
    return largest;
}

// Milliseconds since 1970 read as whole seconds, the remainder dropped; nothing when the value
// is missing or no number.
QDateTime secondsOf(const QVariantMap& entry, const QString& key)
{
    const QVariant value = corvanel::objectForKeyNullSafe(entry, key);
    bool ok = false;
    const double millis = value.toDouble(&ok);
    if (corvanel::json::isNull(value) || !ok || value.typeId() == QMetaType::QString) {
        return {};
    }
    return QDateTime::fromSecsSinceEpoch(qint64(millis) / 1000);
}

} // namespace

MCMeetingTimeDisplayView::MCMeetingTimeDisplayView(QWidget* parent)
    : QWidget(parent)
{
    // The hour labels are painted from 76 above the bottom edge, so a lower widget would cut them
    // off.
    setMinimumHeight(76);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MCMeetingTimeDisplayView::updateBusyTimeAndRedraw()
{
    if (m_rooms.isEmpty() || !m_startTime.isValid()) {
        return;
    }
    QList<int> ids;
    for (const MeetingRoomEntityPtr& room : std::as_const(m_rooms)) {
        ids.append(room ? room->roomId() : 0);
    }
    const QDateTime day(m_startTime.toLocalTime().date(), QTime(0, 0));
    // Each request takes a new number and its handler keeps a copy, which shows on arrival whether
    // a later request has been made.
    const quint64 serial = ++m_requestSerial;
    QPointer<MCMeetingTimeDisplayView> self(this);
    MeetingBiz::findFreeTimesByRooms(ids, day, [self, serial](const CLNRequestTaskPtr&, const QVariant& reply) {
        // Only the last request speaks: an older day's stretches never replace the new day's.
        if (!self || serial != self->m_requestSerial || HelperClient::checkErrorAbsent(reply)) {
            return;
        }
        const QVariant spans = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("resObj"));
        if (corvanel::json::isNull(spans)) {
            self->m_busyTimes.reset();
        } else {
            // A reply that is no list counts as no taken times.
            self->m_busyTimes = spans.typeId() == QMetaType::QVariantList ? spans.toList() : QVariantList();
        }
        self->m_intervalMin = largestInterval(self->m_rooms);
        self->update();
        emit self->busyTimesUpdated();
    });
}

void MCMeetingTimeDisplayView::updateStartTime(
    const QDateTime& start, const QDateTime& end, const QList<MeetingRoomEntityPtr>& rooms)
{
    // Has to be worked out before m_startTime is overwritten below. Days are compared in local
    // time, as the strip shows local hours.
    const bool sameDay = start.isValid() && m_startTime.isValid()
        && start.toLocalTime().date() == m_startTime.toLocalTime().date();
    m_startTime = start;
    m_endTime = end;
    if (sameDay && sameRooms(rooms, m_rooms)) {
        update();
        return;
    }
    m_rooms = rooms;
    if (m_rooms.isEmpty() || !m_startTime.isValid()) {
        // Nothing to fetch: the chosen stretch is drawn over what was taken before.
        update();
        return;
    }
    // The new day is drawn with its own taken stretches, when they arrive.
    updateBusyTimeAndRedraw();
}

// Uses the local time of day and ignores the date and the seconds. Times outside the hours shown
// are held at the nearer edge; half past the first hour lies half an hour's width right of the
// left margin.
int MCMeetingTimeDisplayView::xForDate(const QDateTime& date) const
{
    const QTime time = date.toLocalTime().time();
    double x = 0;
    if (time.hour() >= kMaxHour) {
        x = width() - kMarginLeftAndRight;
    } else if (time.hour() < kMinHour) {
        x = kMarginLeftAndRight;
    } else {
        x = (time.minute() / 60.0 + (time.hour() - kMinHour)) * hourWidth() + kMarginLeftAndRight;
    }
    return int(std::trunc(x));
}

// Moves a start earlier by the rooms' interval without leaving its day. With 30 minutes, 09:00
// becomes 08:30, but 00:10 would become 23:40 the day before; the hour has then grown instead of
// shrunk, so 00:00 of the original day is returned.
QDateTime MCMeetingTimeDisplayView::widenedStart(const QDateTime& date) const
{
    const QDateTime local = date.toLocalTime();
    const QDateTime start = local.addSecs(-qint64(m_intervalMin * 60));
    if (local.time().hour() < start.time().hour()) {
        return QDateTime(start.date().addDays(1), QTime(0, 0));
    }
    return start;
}

// The counterpart for ends: with 30 minutes, 23:50 would reach 00:20 and is held at 23:59 of its
// own day. An end at exactly 00:00 belongs to the day before, so it becomes 23:59 of that day.
QDateTime MCMeetingTimeDisplayView::widenedEnd(const QDateTime& date) const
{
    const QDateTime local = date.toLocalTime();
    const QDateTime end = local.addSecs(qint64(m_intervalMin * 60));
    const bool midnight = local.time().hour() == 0 && local.time().minute() == 0;
    if (!midnight && end.time().hour() >= local.time().hour()) {
        return end;
    }
    return QDateTime(end.date().addDays(-1), QTime(23, 59));
}

void MCMeetingTimeDisplayView::addStretch(
    QList<Stretch>& out, const QDateTime& from, const QDateTime& to, const QColor& color) const
{
    if (!from.isValid() || !to.isValid() || from > to) {
        return;
    }
    const int x1 = xForDate(from);
    const int x2 = xForDate(to);
    // Equal positions pass and give a rectangle of no width, which paints nothing.
    if (x2 < x1) {
        return;
    }
    const int barTop = height() - int(kBarHeight);
    out.append({ QRect(x1, barTop, x2 - x1, int(kBarHeight)), color });
}

QList<MCMeetingTimeDisplayView::Stretch> MCMeetingTimeDisplayView::stretches() const
{
    QList<Stretch> out;
    if (m_startTime.isValid() && m_endTime.isValid() && m_busyTimes) {
        for (const QVariant& item : std::as_const(*m_busyTimes)) {
            if (item.typeId() != QMetaType::QVariantMap) {
                continue;
            }
            const QVariantMap entry = item.toMap();
            const QDateTime start = secondsOf(entry, QStringLiteral("startTime"));
            const QDateTime end = secondsOf(entry, QStringLiteral("endTime"));
            if (!start.isValid() || !end.isValid()) {
                continue;
            }
            // The order of the list is the order of painting: the pale widened band first, the
            // stronger taken time over it, and the chosen time last, on top of them all.
            addStretch(out, widenedStart(start), widenedEnd(end), hexColor("FF943D", 0.3));
            addStretch(out, start, end, hexColor("FF943D", 0.8));
        }
    }
    if (m_startTime.isValid() && m_endTime.isValid()) {
        addStretch(out, m_startTime, m_endTime, hexColor("499DFF", 0.8));
    }
    return out;
}

void MCMeetingTimeDisplayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double w = hourWidth();
    const double barTop = height() - kBarHeight;
    // One device pixel in logical units, for example 0.5 at a scale of 2, to keep the lines thin.
    const double t = 1.0 / UICommon::screenScale();
    const QColor line = hexColor("9DA6B7");

    QFont labelFont = UICommon::getThinFont(11);
    labelFont.setPixelSize(11);
    painter.setFont(labelFont);
    painter.setPen(hexColor("999999"));
    // One label more than there are hours, as both ends of the bar are labelled. Each is 42 wide
    // and starts 21 to the left of its line, which centres it.
    for (int i = 0; i <= kHours; ++i) {
        const QRectF label(i * w + kMarginLeftAndRight - 21, height() - 76.0, 42, 18);
        painter.drawText(label, Qt::AlignCenter, QStringLiteral("%1:00").arg(kMinHour + i));
    }

    const QRectF bar(kMarginLeftAndRight, barTop, width() - 2 * kMarginLeftAndRight, kBarHeight);
    painter.fillRect(bar, Qt::white);
    painter.setPen(QPen(line, t));
    painter.drawRect(bar);
    // Starts at 1 and stops before kHours because the frame already draws both outer edges.
    for (int i = 1; i < kHours; ++i) {
        painter.fillRect(QRectF(i * w + kMarginLeftAndRight, barTop, t, kBarHeight), line);
    }
    for (int i = 1; i < kHours * 4; ++i) {
        if (i % 4 == 0) {
            continue;
        }
        // Counted in quarter hours: odd steps are the 15 and 45 minute marks, 4 long, and the
        // remaining even steps are the half hours, 10 long. Full hours were skipped above.
        const double length = i % 2 == 1 ? 4 : 10;
        const double x = kMarginLeftAndRight + i * w / 4;
        painter.fillRect(QRectF(x, height() - length, t, length), line);
        painter.fillRect(QRectF(x, barTop, t, length), line);
    }

    // Painted last in see-through colours, so the ruler's lines still show beneath the stretches.
    for (const Stretch& stretch : stretches()) {
        painter.fillRect(stretch.rect, stretch.color);
    }
}
