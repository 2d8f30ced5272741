#include "booking-screens/AIMTimeUtil.h"

#include "booking/ClockTime.h"

#include <CLNCommon/DateUtil.h>

#include <QCoreApplication>

#include <cmath>

QString AIMTimeUtil::humanReadDuration(double seconds)
{
    const auto minutes = static_cast<qint64>(std::trunc(seconds / 60.0));
    const QString minuteUnit = QCoreApplication::translate("AIMTimeUtil", "分钟");
    if (minutes <= 59) {
        return QStringLiteral("%1%2").arg(minutes).arg(minuteUnit);
    }
    const QString hourUnit = QCoreApplication::translate("AIMTimeUtil", "小时");
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest != 0) {
        return QStringLiteral("%1%2%3%4").arg(hours).arg(hourUnit).arg(rest).arg(minuteUnit);
    }
    return QStringLiteral("%1%2").arg(hours).arg(hourUnit);
}

QDateTime AIMTimeUtil::getNext15Time(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    // Whole seconds since 1970, so the boundary does not depend on the local offset's minutes.
    const qint64 seconds = date.toSecsSinceEpoch();
    const qint64 quarter = 900;
    const qint64 floored = seconds >= 0 ? seconds / quarter : -((-seconds + quarter - 1) / quarter);
    return QDateTime::fromSecsSinceEpoch((floored + 1) * quarter);
}

QString AIMTimeUtil::endClockText(const QDateTime& begin, const QDateTime& end, const QString& format)
{
    const QString clock = end.toLocalTime().toString(format) + repeatedHourMark(end);
    if (!begin.isValid() || !end.isValid()) {
        return clock;
    }
    // A meeting ending at midnight ends on its own day.
    const qint64 days = begin.date().daysTo(end.addMSecs(-1).date());
    if (days == 1) {
        return QCoreApplication::translate("AIMTimeUtil", "次日%1").arg(clock);
    }
    if (days > 1) {
        return QCoreApplication::translate("AIMTimeUtil", "%1(+%2天)").arg(clock).arg(days);
    }
    return clock;
}

QString AIMTimeUtil::spanText(const QDateTime& begin, const QDateTime& end)
{
    // A span that runs past midnight says so at its end, as the lists and the details do.
    return QStringLiteral("%1~%2").arg(DateUtil::date2str_TimestampWithWeek(begin) + repeatedHourMark(begin),
        endClockText(begin, end.toLocalTime(), QStringLiteral("HH:mm")));
}

QString AIMTimeUtil::repeatedHourMark(const QDateTime& when)
{
    return booking::repeatedHourMark(when);
}
