#pragma once

#include "booking/MeetingAreaEntity.h"
#include "booking/MeetingEntity.h"
#include "booking/MeetingRoomEntity.h"
#include "booking-screens/AIMTimeBarSimpleView.h"
#include "corvanel_app_export.h"

#include <QAbstractListModel>
#include <QCalendarWidget>
#include <QDateTime>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class AIMNavigationBar;
class QLabel;
class QPushButton;
class QTimer;

// One room row of the room list, as drawn: a snapshot of the room and the chosen day.
struct AIMRoomRow {
    int roomId = 0;
    QString name;
    QString capacity;
    QStringList deviceNames;
    AIMDayBarInput bar;
};

// The rooms of the chosen zones with their bookings of the chosen day. Rows are snapshots; the
// rooms themselves are kept to be handed to the booking form.
class CORVANEL_APP_EXPORT AIMRoomListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1, RoomIdRole };

    explicit AIMRoomListModel(QObject* parent = nullptr);

    // The row of a room for the chosen day, its bar starting where barStart says.
    static AIMRoomRow rowFor(const MeetingRoomEntity& room, const QDateTime& day, const QDateTime& now);
    // Where a row's day bar starts on the user's `day`: the first minute the user may book from
    // now (today) or from 08:00 (other days) on; before 08:00 when nothing is bookable later.
    static QDateTime barStart(const QDate& day, const QList<AIMBiz::UnitWindow>& windows, const QDateTime& now);
    static constexpr qint64 kWorkingMorningUnit = 8 * 60;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A new list replaces the old one.
    void setRooms(const QList<MeetingRoomEntityPtr>& rooms, const QDateTime& day);
    // The chosen day changed: every row is drawn again for it.
    void setDay(const QDateTime& day);
    // The room's bookings changed.
    void roomChanged(const MeetingRoomEntityPtr& room);

    QList<MeetingRoomEntityPtr> rooms() const { return m_rooms; }
    MeetingRoomEntityPtr roomAt(int row) const { return m_rooms.value(row); }
    AIMRoomRow rowAt(int row) const { return m_rows.value(row); }

private:
    QList<MeetingRoomEntityPtr> m_rooms;
    QList<AIMRoomRow> m_rows;
    QDateTime m_day;
};

// Draws a room row: name, capacity, up to four device chips laid from the right, the details
// button and the day bar.
class CORVANEL_APP_EXPORT AIMSimpleRoomDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 138;
    static constexpr int kMaxChips = 4;

    // The parts of a row drawn in `rect`.
    static QRect panelRect(const QRect& rect);
    static QRect detailButtonRect(const QRect& rect);
    static QRect devicesRect(const QRect& rect);
    static QRect barRect(const QRect& rect);
    // The chips of the first four devices within `area`: the first at the right edge, each
    // next one 7 points further left, each as wide as its text plus 20.
    static QList<QRect> chipRects(const QStringList& names, const QFont& font, const QRect& area);
    static QFont chipFont();
    static QString detailButtonText();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// One day of the header's seven-day strip; a click chooses it.
class CORVANEL_APP_EXPORT AIMHeaderDayView : public QWidget {
    Q_OBJECT
public:
    explicit AIMHeaderDayView(QWidget* parent = nullptr);

    QDate date() const { return m_date; }
    void setDate(const QDate& date) { m_date = date; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    void updateUI();

    QLabel* labDayUnit() const { return m_labDayUnit; }
    QLabel* labDayNun() const { return m_labDayNun; }

signals:
    void clicked(const QDate& date);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The day's name as long as the label's width takes it ("Wednesday", "Wed", "W").
    void fitDayName();

    QDate m_date;
    bool m_selected = false;
    QStringList m_dayNames; // longest first
    QLabel* m_labDayUnit = nullptr;
    QLabel* m_labDayNun = nullptr;
};

// The header of the room list: the chosen zones, the month, seven days of one month with
// buttons to move them, a calendar and the zone chooser. It shares the page's meeting: a day
// choice sets its begin time (keeping the time of day) and an end one hour later.
class CORVANEL_APP_EXPORT AIMCreateHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit AIMCreateHeaderView(QWidget* parent = nullptr);
    ~AIMCreateHeaderView() override;

    void setMeeting(const MeetingEntityPtr& meeting);
    MeetingEntityPtr meeting() const { return m_meeting; }

    // The first day of the strip, and the strip rebuilt from it (seven days of one month).
    QDate displayBeginDate() const { return m_displayBeginDate; }
    void _updateDayCalendar();
    QList<AIMHeaderDayView*> dayViews() const { return m_dayViews; }
    QList<MeetingAreaEntityPtr> lastSelectedZones() const { return m_lastSelectedZones; }

    void clickAtMovePreviousDay();
    void clickAtMoveNextDay();
    void clickAtSelectDate();
    void clickAtSelectArea();
    // The day chosen (a day of the strip or of the calendar).
    void dateChanged(const QDate& day);
    // The zones confirmed in the chooser.
    void zonesChosen(const QList<MeetingAreaEntityPtr>& zones);

    // The calendar while it is open, else null.
    QCalendarWidget* calendarPopup() const { return m_calendar; }
    void removeCalendarPopup();
    // How often the strip looks whether the day has changed, in rule milliseconds.
    static constexpr int kClockCheckMs = 30000;

    QLabel* labMonth() const { return m_labMonth; }
    QLabel* labRoom() const { return m_labRoom; }
    QPushButton* btnPrevious() const { return m_btnPrevious; }
    QPushButton* btnNext() const { return m_btnNext; }
    QPushButton* btnCalendar() const { return m_btnCalendar; }
    QPushButton* btnArea() const { return m_btnArea; }

signals:
    void areaChanged(const QList<MeetingAreaEntityPtr>& zones);
    void needReloadRoomDuration();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followClock();

    MeetingEntityPtr m_meeting;
    QDate m_today;
    QTimer* m_clockTimer = nullptr;
    QDate m_displayBeginDate;
    QList<MeetingAreaEntityPtr> m_lastSelectedZones;
    QList<AIMHeaderDayView*> m_dayViews;
    QLabel* m_labMonth = nullptr;
    QLabel* m_labRoom = nullptr;
    QPushButton* m_btnPrevious = nullptr;
    QPushButton* m_btnNext = nullptr;
    QPushButton* m_btnCalendar = nullptr;
    QPushButton* m_btnArea = nullptr;
    QPointer<QCalendarWidget> m_calendar;
};

// The booking page of the meeting tab: the rooms of the chosen zones with their bookings of the
// chosen day. A click on a row opens the booking form for that room; a row's details button
// opens the room's details. GUI thread only.
class CORVANEL_APP_EXPORT AIMCreateSimpleVC : public QWidget {
    Q_OBJECT
public:
    static AIMCreateSimpleVC* createInstanceWithMeeting(const MeetingEntityPtr& meeting);

    MeetingEntityPtr meeting() const { return m_meeting; }
    AIMCreateHeaderView* headerView() const { return m_headerView; }
    QListView* tableView() const { return m_tableView; }
    AIMRoomListModel* roomModel() const { return m_model; }

    // The header's zones: the rooms of those zones for the meeting's day.
    void headerViewAreaChanged(const QList<MeetingAreaEntityPtr>& zones);
    // Fetches the bookings of every listed room for the meeting's day.
    void _reloadRoomDuraion();
    void openRoomDetail(int roomId);
    void openBookingForm(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    explicit AIMCreateSimpleVC(const MeetingEntityPtr& meeting);
    void loadRooms(const QString& zoneIds);

    static constexpr int kRepaintMs = 60 * 1000;
    bool m_wasHidden = false;

    MeetingEntityPtr m_meeting;
    AIMCreateHeaderView* m_headerView = nullptr;
    QListView* m_tableView = nullptr;
    AIMRoomListModel* m_model = nullptr;
};
