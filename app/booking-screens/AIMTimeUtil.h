#pragma once

#include "corvanel_app_export.h"

#include <QDateTime>
#include <QString>

// Duration texts of the meeting cells and the start of a new booking.
class CORVANEL_APP_EXPORT AIMTimeUtil {
public:
    AIMTimeUtil() = delete;

    // Whole minutes (fraction dropped): "59分钟", "1小时30分钟", "2小时".
    static QString humanReadDuration(double seconds);
    // The next quarter-hour boundary strictly after the date, counted in seconds since 1970 (a
    // date on a boundary gives the following one). Invalid stays invalid.
    static QDateTime getNext15Time(const QDateTime& date);
    // The end's clock time "H:mm" (format as given), marked "次日" when it falls on the day
    // after the begin and "+N天" when later still.
    // A repeated clock time says which one it is.
    static QString endClockText(const QDateTime& begin, const QDateTime& end, const QString& format);
    // A span as the form and the extension page name it: "2026-11-01 周日 01:00 EDT~01:30 EST",
    // its end marked as endClockText marks it. `begin` must be valid.
    static QString spanText(const QDateTime& begin, const QDateTime& end);
    // " EDT": a space and the zone's abbreviation (its UTC offset where it has none) when the
    // local clock shows `when` twice that day (the hour clocks go back); else an empty text.
    static QString repeatedHourMark(const QDateTime& when);
};
