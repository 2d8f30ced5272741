#pragma once

#include "booking-screens/AIMCardList.h"
#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QList>
#include <QWidget>

class QListView;
class QPushButton;

// The templates page of the meeting tab: the user's meeting templates, loaded each time the
// page shows. A card opens the template's details, its "发起会议" starts a booking from it
// ("notifyAIMTemplateCreate"), and "新建会议模版" opens the editor for a new template.
// GUI thread only.
class CORVANEL_APP_EXPORT AIMTemplateListTVC : public QWidget {
    Q_OBJECT
public:
    enum ButtonId { StartButton = 1 };

    static AIMTemplateListTVC* createInstance();

    // The summary of a template card: subject, place and attendees, one line each.
    static QString meetingDesc(const MeetingEntity& meeting);
    static AIMCardRow rowFor(const MeetingEntity& meeting);
    static AIMCardMetrics metrics();

    QList<MeetingEntityPtr> displayMeetings() const { return m_displayMeetings; }
    bool loading() const { return m_model->loading(); }
    AIMCardListModel* model() const { return m_model; }
    AIMCardDelegate* delegate() const { return m_delegate; }
    QListView* tableView() const { return m_tableView; }
    QPushButton* btnCreate() const { return m_btnCreate; }

    void _downloadData();
    void clickAtRow(int row);
    void clickAtCreateTemplate();
    void clickAtCreateByTemplate(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    AIMTemplateListTVC();

    QList<MeetingEntityPtr> m_displayMeetings;
    AIMCardListModel* m_model = nullptr;
    AIMCardDelegate* m_delegate = nullptr;
    QListView* m_tableView = nullptr;
    QPushButton* m_btnCreate = nullptr;
};
