/*
 * Moves a date to midnight or to 23:59:59 of its local calendar day; an invalid date gives an
 * invalid result.
 */
#include <CLNCommon/Calendar.h>

QDateTime Calendar::setDateTo0_0_0(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    return QDateTime(date.toLocalTime().date(), QTime(0, 0, 0));
}

QDateTime Calendar::setDateTo23_59_59(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    return QDateTime(date.toLocalTime().date(), QTime(23, 59, 59));
}
