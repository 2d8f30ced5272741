#pragma once

#include "corvanel_app_export.h"

// Plugs the booking client into the shell: the "SMT4" entry of the server address list becomes
// the booking server's address, and every logout forgets the booking values of the user.
// Main thread only; call once at start-up.
class CORVANEL_APP_EXPORT BookingHooks {
public:
    BookingHooks() = delete;
    static void install();
};
