#pragma once

#include "corvanel_app_export.h"

// Plugs the directory area into the home view: the contacts and groups tabs and the group
// settings and shared-files panels. Called once at start-up.
class CORVANEL_APP_EXPORT DirectoryArea {
public:
    DirectoryArea() = delete;
    static void install();
};
