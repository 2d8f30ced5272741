#include "booking-screens/BookingScreensArea.h"

#include "booking-screens/AIMAuditListTVC.h"
#include "booking-screens/AIMCreateOrEditVC.h"
#include "booking-screens/AIMHomeVC.h"
#include "booking-screens/AIMMeetingListTVC.h"
#include "booking-screens/AIMMessageListVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTemplateListTVC.h"
#include "shell/HomeRegistry.h"

void BookingScreensArea::install()
{
    HomeRegistry::instance().registerTab(
        QStringLiteral("meeting"), [](QWidget* parent) -> QWidget* { return new AIMHomeVC(parent); });
    AIMPages::registerEntryPage(1, [] { return AIMMeetingListTVC::createCurrent(); });
    AIMPages::registerEntryPage(2, [] { return AIMMeetingListTVC::createHistory(); });
    AIMPages::registerBookingForm(
        [](const MeetingEntityPtr& meeting) { return AIMCreateOrEditVC::createInstanceWithMeeting(meeting); });
    AIMPages::registerEntryPage(3, []() -> QWidget* { return AIMMessageListVC::createInstance(); });
    AIMPages::registerEntryPage(4, []() -> QWidget* { return AIMTemplateListTVC::createInstance(); });
    AIMPages::registerEntryPage(5, []() -> QWidget* { return AIMAuditListTVC::createInstance(); });
}
