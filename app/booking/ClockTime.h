#pragma once

#include "corvanel_app_export.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

// Where a calendar day and a clock time meet. On the day clocks go forward some clock times name
// no instant, and QDateTime(day, time) is then invalid; on the day they go back some name two,
// and which one QDateTime picks depends on earlier conversions. Every day-and-clock-time of the
// booking screens is built here, so each always names one instant, and the same one.
namespace booking {

// The instant the local clock shows `time` on `day`: inside a skipped stretch the first instant
// after it; in a repeated stretch the first of the two. Midnight at the end of the day is
// clockTime(day.addDays(1), QTime(0, 0)).
CORVANEL_APP_EXPORT QDateTime clockTime(const QDate& day, const QTime& time);
// The same in `zone` (the result stays in that zone).
CORVANEL_APP_EXPORT QDateTime clockTime(const QDate& day, const QTime& time, const QTimeZone& zone);

// `minutes` after the start of `day` on its clock face (1440 is the next midnight), as above.
CORVANEL_APP_EXPORT QDateTime clockMinutes(const QDate& day, qint64 minutes);

// The local start and end (the next day's start) of `day`.
CORVANEL_APP_EXPORT QDateTime dayStart(const QDate& day);
CORVANEL_APP_EXPORT QDateTime dayEnd(const QDate& day);

// `when` in local time, cut back to the start of its minute or of its local hour.
CORVANEL_APP_EXPORT QDateTime startOfMinute(const QDateTime& when);
CORVANEL_APP_EXPORT QDateTime startOfHour(const QDateTime& when);

// " EDT": a space and the zone's abbreviation (its UTC offset where it has none) when the local
// clock shows `when` twice that day (the hour clocks go back); else an empty text. Every time
// shown in such an hour carries it, so the two passes are told apart.
CORVANEL_APP_EXPORT QString repeatedHourMark(const QDateTime& when);

} // namespace booking
