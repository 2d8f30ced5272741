#pragma once

#include "booking-screens/AIMCardList.h"
#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QList>
#include <QWidget>

class QListView;

// The approvals page of the meeting tab (administrators only): the bookings that wait for an
// approval, loaded each time the page shows and after every decision. "同意" approves at once;
// "拒绝" opens the page that asks for a reason. GUI thread only.
class CORVANEL_APP_EXPORT AIMAuditListTVC : public QWidget {
    Q_OBJECT
public:
    enum ButtonId { DenyButton = 1, AcceptButton = 2 };

    static AIMAuditListTVC* createInstance();
    ~AIMAuditListTVC() override;

    // The description of a booking card: subject, time, place and attendees, one line each.
    static QString meetingDesc(const MeetingEntity& meeting);
    static AIMCardRow rowFor(const MeetingEntity& meeting);
    static AIMCardMetrics metrics();

    QList<MeetingEntityPtr> messages() const { return m_messages; }
    bool loading() const { return m_model->loading(); }
    AIMCardListModel* model() const { return m_model; }
    AIMCardDelegate* delegate() const { return m_delegate; }
    QListView* tableView() const { return m_tableView; }

    void _downloadData();
    // A card's answer: approve at once, or open the reason page.
    void auditClick(const MeetingEntityPtr& meeting, bool accept);

protected:
    void showEvent(QShowEvent* event) override;

private:
    AIMAuditListTVC();

    QList<MeetingEntityPtr> m_messages;
    AIMCardListModel* m_model = nullptr;
    AIMCardDelegate* m_delegate = nullptr;
    QListView* m_tableView = nullptr;
};
