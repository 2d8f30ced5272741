#pragma once

#include "booking/AIMBiz.h"
#include "corvanel_app_export.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QWidget>

class QFont;
class QPainter;

// What the compact day bar of a room row shows: the day (and the first hour wished), the
// booked stretches of that day and the window in which the current user may book (minutes
// after midnight, 1440 = end of day). The room's own window is carried, not drawn.
struct CORVANEL_APP_EXPORT AIMDayBarInput {
    QDateTime beginTime;
    QList<QDateTime> busyBeginTimes;
    QList<QDateTime> busyEndTimes;
    qint64 roomAvailableBeginUnit = 0;
    qint64 roomAvailableEndUnit = 1440;
    qint64 userAvailableBeginUnit = 0;
    qint64 userAvailableEndUnit = 1440;
    // When set, the stretches of the day in which the user may book (a day that holds the end of
    // one enterprise day and the start of the next has two); the two units above are then unused.
    QList<AIMBiz::UnitWindow> userWindows;
};

// The read-only day bar: hour bars (minute 0 at the top of each) with the bookings, the past part
// of today and the hours outside the user's window shaded. The same drawing serves the room rows'
// delegate (paintDayBar). GUI thread only.
//
// Bars are hours that pass, not clock hours, as the form's grid: the night clocks go forward has
// no bar for the skipped hour, the night they go back has the repeated hour twice. Twelve bars
// from the hour of `beginTime` when they hold every bookable hour of the day still to come and
// every booking on it; else twelve that do; else the whole day (a user far from the enterprise's
// zone may book in two stretches of the day, its two ends).
class CORVANEL_APP_EXPORT AIMTimeBarSimpleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDrawHours = 12;
    static constexpr double kBarMaxHeight = 54.0;
    static constexpr double kLabelHeight = 20;
    // The height the drawing needs: bars, gap and hour labels.
    static constexpr double kTotalHeight = kBarMaxHeight + 5 + kLabelHeight;

    explicit AIMTimeBarSimpleView(QWidget* parent = nullptr);

    AIMDayBarInput input() const { return m_input; }
    void setInput(const AIMDayBarInput& input);

    // The layout state of the last drawing (prepareLayout computes it again).
    void prepareLayout();
    int firstHour() const { return m_firstHour; }
    QList<QDateTime> columns() const { return m_columns; }
    int disableHour() const { return m_disableHour; }
    int disableMinutes() const { return m_disableMinutes; }

    // The first hour of twelve shown from the hour of `beginTime`.
    static int firstHourFor(const QDateTime& beginTime);
    // The instants at which the bars start, as of `now`; each bar lasts an hour.
    static QList<QDateTime> columnStarts(const AIMDayBarInput& input, const QDateTime& now);
    // The label of the bar starting at `column`: its hour, with the zone's abbreviation in an
    // hour the clocks repeat ("1 EDT", "1 EST").
    static QString columnLabel(const QDateTime& column);
    struct HourLabel {
        int column = 0;
        QString text;
        QRectF rect;
    };
    // The hour labels drawn over bars standing on `area`'s bottom edge, in `font`. Each label of
    // an hour the clocks repeat is drawn whole, moved off its neighbour's where both would not
    // fit; the plain labels (every other one where columns are narrow) give way to them.
    static QList<HourLabel> hourLabels(const QRectF& area, const QList<QDateTime>& columns, const QFont& font);
    // The bar of column `column` of `columnCount` when the bars stand on `area`'s bottom edge.
    static QRectF barRect(const QRectF& area, int columnCount, int column);
    // Draws the day bar into `area` as of `now`.
    static void paintDayBar(QPainter& painter, const QRectF& area, const AIMDayBarInput& input, const QDateTime& now);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AIMDayBarInput m_input;
    int m_firstHour = 0;
    QList<QDateTime> m_columns;
    int m_disableHour = -1;
    int m_disableMinutes = -1;
};
