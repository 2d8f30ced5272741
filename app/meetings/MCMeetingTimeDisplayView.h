#pragma once

#include "booking/MeetingRoomEntity.h"
#include "corvanel_app_export.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRect>
#include <QVariantList>
#include <QWidget>

#include <optional>

// The day strip under the classic booking form's fields: an hour scale from 8:00 to 19:00, the
// stretches in which the chosen rooms are already taken on the day of the start (light: widened
// by the rooms' largest interval time; dark: the booking itself) and the chosen stretch on top.
// It asks the server for the taken stretches whenever the rooms or the day change; it takes no
// mouse or key input. The bar is the bottom 54 points, the hour labels stand above it, so the
// view needs at least 76 points of height. Main thread only.
class CORVANEL_APP_EXPORT MCMeetingTimeDisplayView : public QWidget {
    Q_OBJECT
public:
    explicit MCMeetingTimeDisplayView(QWidget* parent = nullptr);

    static constexpr int kMinHour = 8;
    static constexpr int kMaxHour = 19;
    static constexpr int kHours = kMaxHour - kMinHour;
    static constexpr double kMarginLeftAndRight = 15;
    static constexpr double kBarHeight = 54;

    // Stored only; nothing else happens until updateBusyTimeAndRedraw() or a redraw.
    void setRooms(const QList<MeetingRoomEntityPtr>& rooms) { m_rooms = rooms; }
    void setStartTime(const QDateTime& startTime) { m_startTime = startTime; }
    void setEndTime(const QDateTime& endTime) { m_endTime = endTime; }
    QList<MeetingRoomEntityPtr> rooms() const { return m_rooms; }
    QDateTime startTime() const { return m_startTime; }
    QDateTime endTime() const { return m_endTime; }

    // Fetches the rooms' taken stretches of the start's day and redraws when they arrive
    // (only with rooms and a start). A reply to an earlier request than the last is dropped.
    void updateBusyTimeAndRedraw();
    // New times; a new day or other rooms also fetch the taken stretches again.
    void updateStartTime(const QDateTime& start, const QDateTime& end, const QList<MeetingRoomEntityPtr>& rooms);

    // The taken stretches of the last successful reply (none before one, or when it had none).
    std::optional<QVariantList> busyTimes() const { return m_busyTimes; }
    double intervalMin() const { return m_intervalMin; }

    // The width of one hour on the bar.
    double hourWidth() const { return (width() - 2 * kMarginLeftAndRight) / kHours; }
    // Where a time of day stands on the bar (the day itself is ignored), in whole points.
    int xForDate(const QDateTime& date) const;
    // A taken stretch widened by the interval, kept within the stretch's own day.
    QDateTime widenedStart(const QDateTime& date) const;
    QDateTime widenedEnd(const QDateTime& date) const;

    // What a drawing pass fills on the bar, in drawing order.
    struct Stretch {
        QRect rect;
        QColor color;
    };
    QList<Stretch> stretches() const;

signals:
    // A reply changed the taken stretches.
    void busyTimesUpdated();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void addStretch(QList<Stretch>& out, const QDateTime& from, const QDateTime& to, const QColor& color) const;

    QList<MeetingRoomEntityPtr> m_rooms;
    QDateTime m_startTime;
    QDateTime m_endTime;
    std::optional<QVariantList> m_busyTimes;
    double m_intervalMin = 0;
    quint64 m_requestSerial = 0;
};
