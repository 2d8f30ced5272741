#pragma once

#include "corvanel_app_export.h"

// Plugs the meeting tab into the home view: the tab "meeting" shows AIMHomeVC. Main thread
// only; call once at start-up.
class CORVANEL_APP_EXPORT BookingScreensArea {
public:
    BookingScreensArea() = delete;
    static void install();
};
