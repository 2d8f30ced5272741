#include "booking/ClockTime.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace booking {

namespace {

// The longest stretch any zone skips or repeats is well under a day; a day's worth of minutes
// bounds the search for the end of a skipped stretch.
constexpr int kMinutesSearched = 24 * 60;

QDateTime resolve(const QDate& day, const QTime& time, const std::function<QDateTime(const QDate&, const QTime&)>& make)
{
    if (!day.isValid()) {
        return {};
    }
    const QTime clock = time.isValid() ? QTime(time.hour(), time.minute(), time.second()) : QTime(0, 0);
    QDateTime when = make(day, clock);
    if (!when.isValid()) {
        // Skipped: walk the clock face on to the first minute that names an instant.
        QDateTime naive(day, QTime(clock.hour(), clock.minute()), Qt::UTC);
        for (int i = 0; i < kMinutesSearched && !when.isValid(); ++i) {
            naive = naive.addSecs(60);
            when = make(naive.date(), naive.time());
        }
        return when;
    }
    // Repeated: the earlier instant showing the same clock time (gaps of an hour or half of one).
    for (const int back : { 3600, 1800 }) {
        const QDateTime earlier = when.addSecs(-back);
        if (earlier.date() == when.date() && earlier.time() == when.time()) {
            return earlier;
        }
    }
    return when;
}

} // namespace

QDateTime clockTime(const QDate& day, const QTime& time)
{
    return resolve(day, time, [](const QDate& d, const QTime& t) { return QDateTime(d, t); });
}

QDateTime clockTime(const QDate& day, const QTime& time, const QTimeZone& zone)
{
    return resolve(day, time, [&zone](const QDate& d, const QTime& t) { return QDateTime(d, t, zone); });
}

QDateTime clockMinutes(const QDate& day, qint64 minutes)
{
    minutes = std::max<qint64>(minutes, 0);
    const qint64 rest = minutes % 1440;
    return clockTime(day.addDays(minutes / 1440), QTime(static_cast<int>(rest / 60), static_cast<int>(rest % 60)));
}

QDateTime dayStart(const QDate& day)
{
    return clockTime(day, QTime(0, 0));
}

QDateTime dayEnd(const QDate& day)
{
    return clockTime(day.addDays(1), QTime(0, 0));
}

QDateTime startOfMinute(const QDateTime& when)
{
    if (!when.isValid()) {
        return {};
    }
    const QDateTime local = when.toLocalTime();
    return local.addMSecs(-(local.time().second() * 1000 + local.time().msec()));
}

QDateTime startOfHour(const QDateTime& when)
{
    const QDateTime minute = startOfMinute(when);
    return minute.isValid() ? minute.addSecs(-minute.time().minute() * 60) : minute;
}

QString repeatedHourMark(const QDateTime& when)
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

} // namespace booking
