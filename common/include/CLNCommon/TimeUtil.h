#pragma once

#include "clncommondevezorur_export.h"

#include <QString>

// Display names in the interface language (I18NUtil).
class CLNCOMMONDEVEZORUR_EXPORT TimeUtil {
public:
    // 1 to 12: "一月" / "January"; empty outside the range.
    static QString getMonthName(int month);
    // 1 Sunday to 7 Saturday: "星期日" / "Sunday"; empty outside the range.
    static QString getWeekDayName(int weekDay);
};
