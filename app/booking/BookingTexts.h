#pragma once

#include "corvanel_app_export.h"

#include <QString>

// The texts of the booking area. Chinese texts are their own keys; named keys ("RepeatMode_No",
// "MTMyMeetingVC_Status_3") resolve to the Chinese text of the area's table first, and the
// key itself shows when the table has none. Both then go through the translation.
namespace booking {

CORVANEL_APP_EXPORT QString text(const char* chinese);
CORVANEL_APP_EXPORT QString named(const QString& key);

} // namespace booking
