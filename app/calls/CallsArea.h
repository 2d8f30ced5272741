#pragma once

#include "corvanel_app_export.h"

// Plugs the calls area into the shell: the messaging call-back object installed at every login
// and the media application id refreshed after it. Called once at start-up.
class CORVANEL_APP_EXPORT CallsArea {
public:
    CallsArea() = delete;
    static void install();
};
