#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QPointer>
#include <QWidget>

class AIMNavigationController;
class QLabel;
class QMessageBox;
class QPushButton;

// One template on the templates stack: subject, rooms and attendees, with delete (after a
// confirmation), edit and "发起会议". Filled again each time it shows. GUI thread only.
class CORVANEL_APP_EXPORT AIMTemplateDetailVC : public QWidget {
    Q_OBJECT
public:
    // The stack becomes its first page and the details of `meeting`.
    static AIMTemplateDetailVC* showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc);

    // The attendee names joined by "、", empty for none.
    static QString memberStr(const MeetingEntity& meeting);

    MeetingEntityPtr meeting() const { return m_meeting; }
    QLabel* labName() const { return m_labName; }
    QLabel* labRooms() const { return m_labRooms; }
    QLabel* labMemberCount() const { return m_labMemberCount; }
    QLabel* txtMembers() const { return m_txtMembers; }
    QPushButton* btnDelete() const { return m_btnDelete; }
    QPushButton* btnEdit() const { return m_btnEdit; }
    QPushButton* btnCreate() const { return m_btnCreate; }
    // The delete confirmation while it is open.
    QMessageBox* deleteAlert() const;

    void fill();
    void clickAtBtnDelete();
    void clickAtBtnEdit();
    void clickAtBtnCreate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    explicit AIMTemplateDetailVC(const MeetingEntityPtr& meeting);
    void deleteTemplate();

    MeetingEntityPtr m_meeting;
    QLabel* m_labName = nullptr;
    QLabel* m_labRooms = nullptr;
    QLabel* m_labMemberCount = nullptr;
    QLabel* m_txtMembers = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnCreate = nullptr;
    QPointer<QMessageBox> m_alert;
};
