#pragma once

#include "corvanel_app_export.h"

// Plugs the meeting tab into the home view: the tab "meeting" shows AIMHomeVC, and the tab's
// messages, templates and approvals pages fill side-menu entries 3 to 5. Main thread only;
// call once at start-up.
class CORVANEL_APP_EXPORT BookingScreensArea {
public:
    BookingScreensArea() = delete;
    static void install();
};
