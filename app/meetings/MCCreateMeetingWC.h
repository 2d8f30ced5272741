#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QPointer>
#include <QRect>
#include <QVariant>
#include <QWidget>

#include <functional>

class MCMeetingMemberGrid;
class MCMeetingTimeDisplayView;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The content of the classic booking form: rooms, start and end, topic, host, attendees from
// the directory and outside attendees, with the day timeline under the fields. It edits the
// meeting object it is given in place (in edit mode the list row's own object) and sends it
// through MeetingBiz. Main thread only.
class CORVANEL_APP_EXPORT MCCreateMeetingVC : public QWidget {
    Q_OBJECT
public:
    enum Row { RowRooms, RowStartTime, RowEndTime, RowName, RowHost, RowInner, RowInnerMembers, RowOutter,
        RowOutterMembers, RowCount };

    explicit MCCreateMeetingVC(QWidget* parent = nullptr);

    // 0 create, 1 edit (title "修改会议", button "修改").
    void setMode(int mode);
    int mode() const { return m_mode; }
    void setMeeting(const MeetingEntityPtr& meeting);
    MeetingEntityPtr meeting() const { return m_meeting; }

    // 40 for every row but the two chip rows, whose height follows their attendees.
    double rowHeight(int row) const;

    // Row actions.
    void clickAtRooms();
    void clickAtHost();
    void _clickAtAddInnerMember();
    void _clickAtAddOutterMember();
    void removeInnerMember(int index);
    void removeOutterMember(int index);
    void _changeBeginTime(const QDateTime& date);
    void _changeEndTime(const QDateTime& date);
    void clickAtSubmit();
    void _clickAtClose();

    // Adds attendees as the pickers hand them over (duplicates and the host skipped, with the
    // error HUD "已经忽略了重复参会人").
    void addInnerMembers(const QList<EmployEntityPtr>& picked);
    void addOutterMembers(const QList<MCMeetingOutsideMemberPtr>& picked);
    // The picked host: its id, and its mobile number as contact when it has one.
    void setHost(const EmployEntityPtr& host);

    // The parts, for the screens' tests.
    QLabel* titleLabel() const { return m_labTitle; }
    QPushButton* okButton() const { return m_btnOk; }
    QLineEdit* topicField() const { return m_txtTopic; }
    QLabel* roomsLabel() const { return m_labRooms; }
    QLabel* hostLabel() const { return m_labHost; }
    QDateTimeEdit* startPicker() const { return m_startPicker; }
    QDateTimeEdit* endPicker() const { return m_endPicker; }
    MCMeetingMemberGrid* innerGrid() const { return m_innerGrid; }
    MCMeetingMemberGrid* outterGrid() const { return m_outterGrid; }
    MCMeetingTimeDisplayView* timeDisplayView() const { return m_timeDisplayView; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadData();
    double tableWidth() const;

    MeetingEntityPtr m_meeting;
    int m_mode = 0;
    QLabel* m_labTitle = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnClose = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<QWidget*> m_rowViews;
    QLabel* m_labRooms = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    QLineEdit* m_txtTopic = nullptr;
    QLabel* m_labHost = nullptr;
    MCMeetingMemberGrid* m_innerGrid = nullptr;
    MCMeetingMemberGrid* m_outterGrid = nullptr;
    MCMeetingTimeDisplayView* m_timeDisplayView = nullptr;
    bool m_loading = false;
};

// The window of the classic booking form. One form exists at a time; opening another replaces
// it (its completion is then never called). The completion receives (false, none) when the
// form closes, after a successful submit too. Main thread only.
class CORVANEL_APP_EXPORT MCCreateMeetingWC : public QWidget {
    Q_OBJECT
public:
    using Block = std::function<void(bool ok, const QVariant& payload)>;

    static void createWithRooms(const QList<MeetingRoomEntityPtr>& rooms, Block block);
    static void editWithMeeting(const MeetingEntityPtr& meeting, Block block);
    static void exit();
    static MCCreateMeetingWC* current();

    MCCreateMeetingVC* content() const { return m_content; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MCCreateMeetingWC(QRect parentFrame);
    static void open(int mode, const MeetingEntityPtr& meeting, Block block);

    QRect m_parentWindowFrame;
    MCCreateMeetingVC* m_content = nullptr;
};
