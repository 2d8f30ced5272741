#pragma once

#include "corvanel_app_export.h"

// Plugs the chat area into the shell: the messages tab ("dialog") of the home view and the
// screenshot tool (ShellHooks::startScreenSnap). Called once at start-up.
class CORVANEL_APP_EXPORT ChatArea {
public:
    ChatArea() = delete;
    static void install();
};
