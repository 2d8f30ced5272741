#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QWidget>

class AIMNavigationController;
class QPlainTextEdit;
class QPushButton;

// Rejects one booking with a reason typed by the administrator. The reason is sent as typed;
// a failure keeps the page and its text. GUI thread only.
class CORVANEL_APP_EXPORT AIMAuditDenyVC : public QWidget {
    Q_OBJECT
public:
    static AIMAuditDenyVC* showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc);

    MeetingEntityPtr meeting() const { return m_meeting; }
    QPlainTextEdit* txtView() const { return m_txtView; }
    QPushButton* btnDeny() const { return m_btnDeny; }

    void clickAtDeny();

private:
    explicit AIMAuditDenyVC(const MeetingEntityPtr& meeting);

    MeetingEntityPtr m_meeting;
    QPlainTextEdit* m_txtView = nullptr;
    QPushButton* m_btnDeny = nullptr;
};
