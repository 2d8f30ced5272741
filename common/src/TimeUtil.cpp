/*
 * Names months and weekdays in the interface language chosen by I18NUtil, asked anew on each call;
 * numbers out of range give an empty string.
 */
#include <CLNCommon/TimeUtil.h>

#include <CLNCommon/I18NUtil.h>

#include <QLocale>

namespace {

QLocale interfaceLocale()
{
    return I18NUtil::isChinese() ? QLocale(QLocale::Chinese, QLocale::China)
                                 : QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace

QString TimeUtil::getMonthName(int month)
{
    if (month < 1 || month > 12) {
        return {};
    }
    return interfaceLocale().standaloneMonthName(month, QLocale::LongFormat);
}

QString TimeUtil::getWeekDayName(int weekDay)
{
    // Days count from Sunday here, so 1 becomes Qt's 7 and 7 becomes 6, Saturday.
    if (weekDay < 1 || weekDay > 7) {
        return {};
    }
    // Qt counts Monday 1 .. Sunday 7.
    const int qtDay = weekDay == 1 ? 7 : weekDay - 1;
    return interfaceLocale().standaloneDayName(qtDay, QLocale::LongFormat);
}
