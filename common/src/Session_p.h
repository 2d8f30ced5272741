#pragma once

// State of the account calls kept beside the session, so that onLogout() clears it too.
namespace corvanel::common_p {

void setPcLoginState(bool loggedIn, bool isWindows);
bool pcLoginState();
bool pcLoginIsWindowsState();

} // namespace corvanel::common_p
