#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

class QListView;
class QTimer;

// One meeting as its row draws it, made when the list is filled (the countdown follows the
// clock of that moment).
struct AIMMeetingRow {
    qint64 status = 0;
    QString name;
    QString rooms;
    QString host;
    QString statusText;
    QColor statusColor; // invalid: the row's own colour
    QString timeDesc;
    bool alertIcon = false;
    QString beginHHmm;
    QString duration;
    QString date;
    QString timeText; // past rows: "M月d日 EEE H:mm-H:mm"
    QString pillText; // past rows
};

// The meetings of one list page; one placeholder row while the list is empty.
class CORVANEL_APP_EXPORT AIMMeetingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PlaceholderRole = Qt::UserRole + 1, HeightRole };
    AIMMeetingListModel(bool history, QObject* parent = nullptr);

    static AIMMeetingRow rowFor(const MeetingEntity& meeting, bool history, const QDateTime& now);
    // The countdown of a current meeting at `now`.
    static QString humanReadTimeDesc(const MeetingEntity& meeting, const QDateTime& now);

    void setMeetings(const QList<MeetingEntityPtr>& meetings, bool loading);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    AIMMeetingRow rowAt(int row) const { return m_rows.value(row); }
    MeetingEntityPtr meetingAt(int row) const { return m_meetings.value(row); }
    bool isEmptyList() const { return m_meetings.isEmpty(); }
    bool history() const { return m_history; }
    QString placeholderText() const;

private:
    bool m_history = false;
    bool m_loading = true;
    QList<MeetingEntityPtr> m_meetings;
    QList<AIMMeetingRow> m_rows;
};

class CORVANEL_APP_EXPORT AIMMeetingCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The current meetings (side-menu entry 1, refreshed every 60 seconds while on screen) and
// the past meetings (entry 2, loaded once per page). A click on a meeting opens its details
// on the same stack. GUI thread only.
class CORVANEL_APP_EXPORT AIMMeetingListTVC : public QWidget {
    Q_OBJECT
public:
    static AIMMeetingListTVC* createCurrent();
    static AIMMeetingListTVC* createHistory();
    ~AIMMeetingListTVC() override;

    static constexpr int kRefreshMs = 60000;

    bool history() const { return m_history; }
    bool loading() const { return m_loading; }
    bool refreshing() const;
    void _downloadData();
    void clickAtRow(int row);
    QListView* tableView() const { return m_tableView; }
    AIMMeetingListModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    explicit AIMMeetingListTVC(bool history);

    bool m_history = false;
    bool m_loading = true;
    QList<MeetingEntityPtr> m_displayMeetings;
    AIMMeetingListModel* m_model = nullptr;
    QListView* m_tableView = nullptr;
    QTimer* m_refreshTimer = nullptr;
};
