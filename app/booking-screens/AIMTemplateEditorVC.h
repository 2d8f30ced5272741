#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QWidget>

class AIMNavigationController;
class QLabel;
class QLineEdit;
class QPushButton;

// The template editor: subject, rooms and attendees of one template, saved to the booking
// server. It works on a copy of the record it is given, so leaving without saving changes
// nothing. A template id of 0 creates a template; any other edits that one. After a save the
// stack becomes its first page and the saved template's details. GUI thread only.
class CORVANEL_APP_EXPORT AIMTEmplateEditorVC : public QWidget {
    Q_OBJECT
public:
    static AIMTEmplateEditorVC* showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc);

    // The first failed check of a save, in order, or a null text when the record may be saved.
    static QString validate(const QString& subject, const MeetingEntity& meeting);

    MeetingEntityPtr meeting() const { return m_meeting; }
    QLineEdit* txtName() const { return m_txtName; }
    QLabel* labRooms() const { return m_labRooms; }
    QLabel* labMemberCount() const { return m_labMemberCount; }
    QLabel* txtMembers() const { return m_txtMembers; }
    QPushButton* btnSave() const { return m_btnSave; }
    QPushButton* btnRooms() const { return m_btnRooms; }
    QPushButton* btnMembers() const { return m_btnMembers; }

    void clickAtSelectRooms();
    void clickAtSelectMembers();
    void clickAtBtnSave();
    // A confirmed room choice: an empty one changes nothing.
    void roomsChosen(const QList<MeetingRoomEntityPtr>& rooms);
    // A confirmed attendee choice; the host is left out.
    void membersChosen(const QList<EmployEntityPtr>& members);
    void _updateMembersAndOutsides();

protected:
    void showEvent(QShowEvent* event) override;

private:
    explicit AIMTEmplateEditorVC(const MeetingEntityPtr& meeting);
    void fill();

    MeetingEntityPtr m_meeting;
    QLineEdit* m_txtName = nullptr;
    QLabel* m_labRooms = nullptr;
    QLabel* m_labMemberCount = nullptr;
    QLabel* m_txtMembers = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnRooms = nullptr;
    QPushButton* m_btnMembers = nullptr;
};
