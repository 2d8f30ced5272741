/*
 * Connects the meeting module to the shell by storing callbacks; nothing is fetched or shown until
 * the shell calls one. A meeting link leads to MeetingBiz, and the detail panel is built from the
 * meeting and audit flag found in the user info.
 */
#include "meetings/MeetingsArea.h"

#include "calls/MCTelWC.h"
#include "meetings/MCMeetingDetailVC.h"
#include "meetings/MeetingBiz.h"
#include "shell/AppNotifications.h"
#include "shell/HomeRegistry.h"
#include "shell/ShellHooks.h"

void MeetingsArea::install()
{
    ShellHooks::instance().showMeetingWithScheme
        = [](const QUrl& link, bool audit) { MeetingBiz::showMeetingWithScheme(link.toString(QUrl::FullyEncoded), audit); };
    // "Call all attendees" runs in the telephone-conference window; no chat started it.
    MCMeetingDetailVC::setShowTelWindow([](const CAASTelPtr& tel) { MCTelWC::showWithTel(tel, nullptr); });
    HomeRegistry::instance().registerPanel(HomePanel::MeetingDetail, [](const QVariantMap& userInfo, QWidget* parent) {
        const MeetingEntityPtr meeting = userInfo.value(QString(kNotifyKeyMeeting)).value<MeetingEntityPtr>();
        // Without a meeting there is nothing to show, so the factory returns no widget.
        if (!meeting) {
            return static_cast<QWidget*>(nullptr);
        }
        return static_cast<QWidget*>(
            MCMeetingDetailVC::showWithMeeting(meeting, userInfo.value(QString(kNotifyKeyAudit)).toInt() != 0, parent));
    });
}
