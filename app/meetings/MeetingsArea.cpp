#include "meetings/MeetingsArea.h"

#include "meetings/MCMeetingDetailVC.h"
#include "meetings/MeetingBiz.h"
#include "shell/AppNotifications.h"
#include "shell/HomeRegistry.h"
#include "shell/ShellHooks.h"

void MeetingsArea::install()
{
    ShellHooks::instance().showMeetingWithScheme
        = [](const QUrl& link, bool audit) { MeetingBiz::showMeetingWithScheme(link.toString(QUrl::FullyEncoded), audit); };
    HomeRegistry::instance().registerPanel(HomePanel::MeetingDetail, [](const QVariantMap& userInfo, QWidget* parent) {
        const MeetingEntityPtr meeting = userInfo.value(QString(kNotifyKeyMeeting)).value<MeetingEntityPtr>();
        if (!meeting) {
            return static_cast<QWidget*>(nullptr);
        }
        return static_cast<QWidget*>(
            MCMeetingDetailVC::showWithMeeting(meeting, userInfo.value(QString(kNotifyKeyAudit)).toInt() != 0, parent));
    });
}
