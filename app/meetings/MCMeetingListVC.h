#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;

// One row of the classic meeting list, as drawn.
struct MeetingListRow {
    MeetingEntityPtr meeting; // for the row's actions only; the drawing reads the fields below
    qint64 meetingId = 0;
    QString title;
    QString host;
    QString room;
    QString time;
    QString statusText;
    QColor statusColor;
    bool allowEdit = false;
    // "确定" in the cancel alert hides the current buttons before the server answers.
    bool cancelling = false;
};

// The meetings of the current list; without meetings one "no data" row. Main thread only.
class CORVANEL_APP_EXPORT MCMeetingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCMeetingListModel(QObject* parent = nullptr);

    static MeetingListRow rowFor(const MeetingEntityPtr& meeting);
    void setMeetings(const QList<MeetingEntityPtr>& meetings);
    QList<MeetingListRow> rows() const { return m_rows; }
    const MeetingListRow* rowAt(int row) const;
    void setCancelling(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static constexpr int kNoDataRole = Qt::UserRole + 1;
    static constexpr int kMeetingHeight = 130;
    static constexpr int kNoDataHeight = 40;

private:
    QList<MeetingListRow> m_rows;
    bool m_placeholderHidden = false; // while the "no data" row is swapped for meetings
};

// Draws a meeting row (title with its status badge, host, room, time and the row's buttons)
// and the "no data" row; clicks on the buttons become signals.
class CORVANEL_APP_EXPORT MCMeetingTableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Button { None, Detail, Edit, Cancel };

    explicit MCMeetingTableCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    static QFont titleFont();
    // The title label's frame within a row's rectangle.
    static QRect titleRect(const QRect& cell);
    // The badge: 10 points right of the end of the title text, measured within the title's width.
    static QRect badgeRect(const QRect& cell, const QString& title);
    // The buttons a row shows, with where they stand.
    static QList<QPair<Button, QRect>> buttons(const QRect& cell, const MeetingListRow& row);

signals:
    void buttonClicked(int row, MCMeetingTableCellDelegate::Button button);
};

// The classic meeting list: current or past meetings, with a create button; rows open the
// detail panel, the booking form in edit mode, or cancel the meeting. Loads on
// "notifyNeedLoadCurrentMeetings", "notifyNeedLoadHistoryMeetings" and reloads its mode on
// "notifyMeetingChangedAndNeedRefresh". Main thread only.
class CORVANEL_APP_EXPORT MCMeetingListVC : public QWidget {
    Q_OBJECT
public:
    explicit MCMeetingListVC(QWidget* parent = nullptr);

    int currentMode() const { return m_currentMode; }
    MCMeetingListModel* model() const { return m_model; }
    QListView* tableView() const { return m_tableView; }
    QLabel* titleLabel() const { return m_labTitle; }
    QPushButton* createButton() const { return m_btnCreate; }

    void clickAtCreateMeeting();
    void clickAtDetail(int row);
    void clickAtEdit(int row);
    void clickAtCancelMeeting(int row);

private:
    void load(int mode);

    MCMeetingListModel* m_model = nullptr;
    QListView* m_tableView = nullptr;
    QLabel* m_labTitle = nullptr;
    QPushButton* m_btnCreate = nullptr;
    int m_currentMode = 0;
    quint64 m_loadSerial = 0;
};

// The switch between current and past meetings.
class CORVANEL_APP_EXPORT MCMeetingTypeSelectVC : public QWidget {
    Q_OBJECT
public:
    explicit MCMeetingTypeSelectVC(QWidget* parent = nullptr);
    QPushButton* currentButton() const { return m_btnCurrent; }
    QPushButton* historyButton() const { return m_btnHistory; }

    void clickAtCurrent();
    void clickAtHistory();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_btnCurrent = nullptr;
    QPushButton* m_btnHistory = nullptr;
    bool m_viewDidAppearRunOnce = false;
};

// The classic meeting home: the switch over the list, 200 to 300 points wide, beside an empty
// detail pane.
class CORVANEL_APP_EXPORT MCMeetingHomeVC : public QSplitter {
    Q_OBJECT
public:
    explicit MCMeetingHomeVC(QWidget* parent = nullptr);
    MCMeetingTypeSelectVC* typeSelect() const { return m_typeSelect; }
    MCMeetingListVC* list() const { return m_list; }

private:
    MCMeetingTypeSelectVC* m_typeSelect = nullptr;
    MCMeetingListVC* m_list = nullptr;
};
