/*
 * Supplies the shell with factories and one callback instead of finished pages: install() builds
 * no widget itself, and a page, form or picker comes into being only when its lambda is run. The
 * lambdas capture nothing, so they depend on no state of this class.
 */
#include "booking-screens/BookingScreensArea.h"

#include "booking-screens/AIMAuditListTVC.h"
#include "booking-screens/AIMCreateOrEditVC.h"
#include "booking-screens/AIMHomeVC.h"
#include "booking-screens/AIMMeetingListTVC.h"
#include "booking-screens/AIMMessageListVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTemplateListTVC.h"
#include "booking-screens/MCMeetingSelectOutsideMemberVC.h"
#include "shell/HomeRegistry.h"
#include "shell/ShellHooks.h"

void BookingScreensArea::install()
{
    HomeRegistry::instance().registerTab(
        QStringLiteral("meeting"), [](QWidget* parent) -> QWidget* { return new AIMHomeVC(parent); });
    AIMPages::registerEntryPage(1, [] { return AIMMeetingListTVC::createCurrent(); });
    AIMPages::registerEntryPage(2, [] { return AIMMeetingListTVC::createHistory(); });
    // The form is built around the meeting that the caller passes in.
    AIMPages::registerBookingForm(
        [](const MeetingEntityPtr& meeting) { return AIMCreateOrEditVC::createInstanceWithMeeting(meeting); });
    AIMPages::registerEntryPage(3, []() -> QWidget* { return AIMMessageListVC::createInstance(); });
    AIMPages::registerEntryPage(4, []() -> QWidget* { return AIMTemplateListTVC::createInstance(); });
    AIMPages::registerEntryPage(5, []() -> QWidget* { return AIMAuditListTVC::createInstance(); });
    // The classic booking form, built before this area, opens the picker through the shell.
    ShellHooks::instance().pickOutsideMembers
        = [](QWidget* parent, std::function<void(const QList<MCMeetingOutsideMemberPtr>&)> done) {
              // The empty list opens the picker with nobody ticked. done is moved on to the
              // picker, which calls it on confirmation and drops it when its close button is used.
              MCMeetingSelectOutsideMemberVC::showInParent(parent, {}, std::move(done));
          };
}
