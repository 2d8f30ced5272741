/*
 * Formats dates as relative or fixed text and converts them to and from milliseconds since the
 * epoch. The formatters answer an invalid date with an empty string and otherwise convert to local
 * time first, since both the day count and the printed hour depend on the zone. The relative forms
 * count calendar days up to the clock's current day and go from the nearest wording to the full
 * date.
 */
#include <CLNCommon/DateUtil.h>

#include <CLNCommon/Calendar.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNCommon/TimeUtil.h>

#include <platform/Clock.h>

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("DateUtil", text);
}

QDate today()
{
    // The day comes from corvanel::Clock, not from QDate::currentDate(), so the relative forms all
    // follow the same clock.
    return corvanel::Clock::now().toLocalTime().date();
}

// 1 Sunday .. 7 Saturday, as TimeUtil counts.
int weekDayOf(const QDate& date)
{
    // Qt counts 1 Monday to 7 Sunday: Sunday gives 7 % 7 + 1 = 1, Monday 2 and Saturday 7.
    return date.dayOfWeek() % 7 + 1;
}

QString monthDay(const QDateTime& local)
{
    return local.toString(I18NUtil::isChinese() ? QStringLiteral("M月d日") : QStringLiteral("M/d"));
}

} // namespace

QDateTime DateUtil::dateFromTimeMilles(qint64 milliseconds)
{
    // The division drops the milliseconds: 1999 becomes second 1, so a round trip through
    // timeMillesFromDate() returns 1000.
    return QDateTime::fromSecsSinceEpoch(milliseconds / 1000);
}

qint64 DateUtil::timeMillesFromDate(const QDateTime& date)
{
    // An invalid date gives 0, which is also the value of the epoch itself.
    return date.isValid() ? date.toMSecsSinceEpoch() : 0;
}

QString DateUtil::humanReadDate4msglist(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    const QDateTime local = date.toLocalTime();
    // Calendar days are counted, not spans of 24 hours: 23:59 seen two minutes later, at 00:01, is
    // already one day ago.
    const qint64 daysAgo = local.date().daysTo(today());
    if (daysAgo == 0) {
        return local.toString(QStringLiteral("HH:mm"));
    }
    if (daysAgo == 1) {
        return tr("昨天");
    }
    // Stops at six days, because seven days ago has the same weekday name as today. A future date
    // has a negative count and falls through to the date forms.
    if (daysAgo > 1 && daysAgo < 7) {
        return TimeUtil::getWeekDayName(weekDayOf(local.date()));
    }
    if (local.date().year() == today().year()) {
        return monthDay(local);
    }
    return local.toString(QStringLiteral("yyyy/M/d"));
}

QString DateUtil::humanReadDate4List(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    const QDateTime local = date.toLocalTime();
    const qint64 daysAgo = local.date().daysTo(today());
    if (daysAgo == 0) {
        return local.toString(QStringLiteral("HH:mm"));
    }
    if (daysAgo == 1) {
        return tr("昨天") + QLatin1Char(' ') + local.toString(QStringLiteral("HH:mm"));
    }
    // Future dates of this year end up here as well, tomorrow included.
    if (local.date().year() == today().year()) {
        return local.toString(QStringLiteral("MM-dd HH:mm"));
    }
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString DateUtil::humanReadOnlyDate(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    const QDateTime local = date.toLocalTime();
    const qint64 daysAgo = local.date().daysTo(today());
    if (daysAgo == 0) {
        return tr("今天");
    }
    if (daysAgo == 1) {
        return tr("昨天");
    }
    if (local.date().year() == today().year()) {
        return monthDay(local);
    }
    return local.toString(QStringLiteral("yyyy-MM-dd"));
}

QString DateUtil::date2str(const QDateTime& date)
{
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString DateUtil::date2str_yyyy_MM_dd(const QDateTime& date)
{
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString DateUtil::date2str_YearMonthDay(const QDateTime& date)
{
    return date2str_yyyy_MM_dd(date);
}

QString DateUtil::date2str_YearMonthDayI18N(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    const QDateTime local = date.toLocalTime();
    if (I18NUtil::isChinese()) {
        return local.toString(QStringLiteral("yyyy年M月d日"));
    }
    // The locale is fixed so that the month name stays English whatever the system locale is, as
    // in "Mar 5, 2024".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QStringLiteral("MMM d, yyyy"));
}

QString DateUtil::date2str_HHmm(const QDateTime& date)
{
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

QString DateUtil::date2str_MonthDayHourMinute(const QDateTime& date)
{
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

QString DateUtil::date2str_TimestampWithWeek(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    const QDateTime local = date.toLocalTime();
    return QStringLiteral("%1 %2 %3")
        .arg(local.toString(QStringLiteral("yyyy-MM-dd")), TimeUtil::getWeekDayName(weekDayOf(local.date())),
             local.toString(QStringLiteral("HH:mm")));
}

bool DateUtil::isSameDay(const QDateTime& date, const QDateTime& otherDate)
{
    // Without this check two invalid dates would compare as the same day, since null QDate values
    // are equal.
    if (!date.isValid() || !otherDate.isValid()) {
        return false;
    }
    return date.toLocalTime().date() == otherDate.toLocalTime().date();
}

QDateTime DateUtil::dateWithoutHourMinuteSecond(const QDateTime& date)
{
    return Calendar::setDateTo0_0_0(date);
}
