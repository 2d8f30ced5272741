#include "booking/BookingHooks.h"

#include "booking/AIMBiz.h"
#include "shell/AccountBiz.h"

void BookingHooks::install()
{
    ServerAddressReceivers::instance().meetingServer
        = [](const QString& address) { AIMBiz::changeServerAddr(address); };
}
