#pragma once

#include "booking/AIMBiz.h"
#include "corvanel_app_export.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QWidget>

// The hour grid of the booking form and of the extension page: eight hours as columns of four
// quarter-hour cells (minute 0 at the top), busy, unavailable and selected cells marked, and a
// span of quarter hours chosen click by click. In extend mode (delayMode) the span always
// starts at the meeting's current end. A null QDateTime stands for "none". GUI thread only.
//
// The layout state (firstHour, disableHour, disableMinutes) is computed again before every
// drawing and every click from the inputs and corvanel::Clock, and the view is redrawn every
// minute so cells gone by look it. Columns are hours that pass, not clock hours: on the day clocks
// go forward the skipped hour has no column, on the day they go back the repeated hour has two.
class CORVANEL_APP_EXPORT AIMTimeSelectView : public QWidget {
    Q_OBJECT
public:
    enum class CellState { Free, Busy, Unavailable, Selected };

    explicit AIMTimeSelectView(QWidget* parent = nullptr);

    // ---- inputs ----------------------------------------------------------------------------
    QDateTime beginTime() const { return m_beginTime; }
    void setBeginTime(const QDateTime& beginTime) { m_beginTime = beginTime; }
    // Shifts the shown hours by whole hours that pass (the grid's arrows), within the day.
    void moveBeginHour(int delta);
    // Starts and (exclusive) ends of the booked stretches, position by position.
    QList<QDateTime> busyBeginTimes() const { return m_busyBeginTimes; }
    QList<QDateTime> busyEndTimes() const { return m_busyEndTimes; }
    void setBusyTimes(const QList<QDateTime>& begins, const QList<QDateTime>& ends);
    QDateTime userClickBeginTime() const { return m_userClickBeginTime; }
    QDateTime userClickEndTime() const { return m_userClickEndTime; }
    void setUserClickTimes(const QDateTime& begin, const QDateTime& end);
    bool delayMode() const { return m_delayMode; }
    void setDelayMode(bool delayMode) { m_delayMode = delayMode; }
    QDateTime delayModeMeetingEndTime() const { return m_delayModeMeetingEndTime; }
    void setDelayModeMeetingEndTime(const QDateTime& end) { m_delayModeMeetingEndTime = end; }
    // Minutes after midnight (1440 = end of day). The room's window is kept for the caller.
    qint64 roomAvailableBeginUnit() const { return m_roomAvailableBeginUnit; }
    qint64 roomAvailableEndUnit() const { return m_roomAvailableEndUnit; }
    void setRoomAvailableUnits(qint64 begin, qint64 end);
    qint64 userAvailableBeginUnit() const { return m_userAvailableBeginUnit; }
    qint64 userAvailableEndUnit() const { return m_userAvailableEndUnit; }
    void setUserAvailableUnits(qint64 begin, qint64 end);
    // The user's day may hold several bookable stretches (the end of one enterprise day and the
    // start of the next), in the order of the day; their instants, where set, decide (an edge in
    // an hour the clocks repeat). The units above become the first begin and the last end; no
    // stretch at all leaves no cell available.
    QList<AIMBiz::UnitWindow> userAvailableWindows() const { return m_userWindows; }
    void setUserAvailableWindows(const QList<AIMBiz::UnitWindow>& windows);

    // ---- layout ----------------------------------------------------------------------------
    static constexpr int kDrawHours = 8;
    static constexpr double kSmallBarHeight = 35;
    static constexpr double kSmallBarMargin = 4;
    static constexpr double kBarMaxHeight = 4 * kSmallBarHeight + 12;
    static constexpr double kLabelHeight = 20;

    // Recomputes firstHour, beginTime and the earliest bookable time.
    void prepareLayout();
    // The clock hour of the first column, and the instant it starts.
    int firstHour() const { return m_firstHour; }
    QDateTime firstColumnStart() const { return m_firstColumnStart; }
    // The clock hour a column's label shows, and the label: "01:00", with the zone's
    // abbreviation in an hour the clocks repeat ("01:00 EDT", "01:00 EST").
    int columnHour(int column) const;
    QString columnLabel(int column) const;
    // -1 and -1 when the shown day has no earliest bookable time.
    int disableHour() const { return m_disableHour; }
    int disableMinutes() const { return m_disableMinutes; }

    // The start of the cell of column (0 to 7) and quarter (0 to 3) in the last layout.
    QDateTime cellStart(int column, int quarter) const;
    // The time `minutes` after midnight of the shown day (1440: the next midnight).
    QDateTime timeOfShownDay(qint64 minutes) const;
    CellState cellState(const QDateTime& cellStart) const;
    // The first quarter of the shown day that is neither busy nor unavailable; none when no
    // quarter of the day can be taken.
    QDateTime firstBookableCell() const;
    bool isBusyTime(const QDateTime& cellStart) const;
    bool isUnavailTime(const QDateTime& cellStart) const;
    bool isSelectedTime(const QDateTime& cellStart) const;
    // The cell's bar in widget coordinates.
    QRectF cellRect(int column, int quarter) const;

    // One click on the cell starting at `cell`: false (and nothing changes) when the cell is
    // busy or unavailable. Otherwise the span changes, timeSelectViewChanged is emitted and the
    // view is redrawn.
    bool clickAtCell(const QDateTime& cell);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void timeSelectViewChanged(AIMTimeSelectView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QDate shownDay() const;
    // The first column's start for a wished time of the shown day: its hour, kept within the day.
    QDateTime firstColumnFor(const QDateTime& wished) const;

    QDateTime m_beginTime;
    QList<QDateTime> m_busyBeginTimes;
    QList<QDateTime> m_busyEndTimes;
    QDateTime m_userClickBeginTime;
    QDateTime m_userClickEndTime;
    bool m_delayMode = false;
    QDateTime m_delayModeMeetingEndTime;
    qint64 m_roomAvailableBeginUnit = 0;
    qint64 m_roomAvailableEndUnit = 1440;
    qint64 m_userAvailableBeginUnit = 0;
    qint64 m_userAvailableEndUnit = 1440;
    QList<AIMBiz::UnitWindow> m_userWindows { AIMBiz::UnitWindow {} };

    int m_firstHour = 0;
    QDateTime m_firstColumnStart;
    // No cell before this instant is bookable; none: no such limit.
    QDateTime m_earliest;
    int m_disableHour = -1;
    int m_disableMinutes = -1;
};
