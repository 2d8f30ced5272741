/*
 * Connects the shell's server address and logout events to AIMBiz, one through a stored callback,
 * the other through a notification observer.
 */
#include "booking/BookingHooks.h"

#include "booking/AIMBiz.h"
#include "shell/AccountBiz.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>

void BookingHooks::install()
{
    ServerAddressReceivers::instance().meetingServer
        = [](const QString& address) { AIMBiz::changeServerAddr(address); };
    // The next user must not inherit this one's booking rights or settings.
    static corvanel::NotificationCenter::Token logoutObserver = 0;
    // A nonzero token marks the observer as added, so a repeated call does not register it twice.
    if (logoutObserver == 0) {
        logoutObserver = corvanel::NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyOnLogout), [](const corvanel::Notification&) { AIMBiz::onLogout(); });
    }
}
