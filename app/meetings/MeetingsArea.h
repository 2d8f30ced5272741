#pragma once

#include "corvanel_app_export.h"

// Plugs the classic meeting module into the shell: meeting links through
// ShellHooks::showMeetingWithScheme, and the meeting detail panel of the home view. Called once
// at start-up.
class CORVANEL_APP_EXPORT MeetingsArea {
public:
    MeetingsArea() = delete;
    static void install();
};
