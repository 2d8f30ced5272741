#include "booking-screens/AIMTimeUtil.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>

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

QString AIMTimeUtil::repeatedHourMark(const QDateTime& when)
{
    if (!when.isValid()) {
        return {};
    }
    const QDateTime local = when.toLocalTime();
    // Clocks go back by an hour, or half of one in a few zones.
    bool repeated = false;
    for (const qint64 shift : { -3600, 3600, -1800, 1800 }) {
        const QDateTime other = local.addSecs(shift).toLocalTime();
        repeated = repeated || (other.date() == local.date() && other.time() == local.time());
    }
    if (!repeated) {
        return {};
    }
    const QString abbreviation = local.timeZoneAbbreviation();
    if (!abbreviation.isEmpty() && abbreviation.at(0).isLetter()) {
        return QLatin1Char(' ') + abbreviation;
    }
    const int offset = local.offsetFromUtc();
    return QStringLiteral(" UTC%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
        .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
}
