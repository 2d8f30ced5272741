/*
 * Checks how dates are turned into text and back, with expected strings written out for Chinese
 * and, in some tests, English. The fixture forces Chinese through the language override before
 * each test and removes it afterwards; tests that switch to English midway rely on that reset.
 * Texts that depend on the current day are built from the Clock's date, while the fixed formats
 * use constant dates.
 */
#include <CLNCommon/Calendar.h>
#include <CLNCommon/DateUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNCommon/TimeUtil.h>

#include <platform/Clock.h>

#include <gtest/gtest.h>

namespace {

class DateUtilTest : public ::testing::Test {
protected:
    void SetUp() override { I18NUtil::setLanguage(QStringLiteral("zh")); }
    void TearDown() override { I18NUtil::setLanguage({}); }

    static QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(h, min, s));
    }
    // Steps back by calendar days and then sets the time, so daysAgo = 1 is yesterday's date at
    // h:m and not 24 hours before now.
    static QDateTime todayAt(int h, int m, int daysAgo = 0)
    {
        return QDateTime(corvanel::Clock::now().toLocalTime().date().addDays(-daysAgo), QTime(h, m));
    }
};

TEST_F(DateUtilTest, MillisecondsToWholeSecondsAndBack)
{
    // The milliseconds are cut off, not rounded: 999 would otherwise push the result up to
    // 1700000001.
    EXPECT_EQ(DateUtil::dateFromTimeMilles(1700000000999).toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(DateUtil::dateFromTimeMilles(1700000000999).time().msec(), 0);
    EXPECT_EQ(DateUtil::timeMillesFromDate(DateUtil::dateFromTimeMilles(1700000000999)), 1700000000000);
    // The way back does keep milliseconds, so the 000 in the line above comes from
    // dateFromTimeMilles alone.
    EXPECT_EQ(DateUtil::timeMillesFromDate(QDateTime::fromMSecsSinceEpoch(1234567890123)), 1234567890123);
    EXPECT_EQ(DateUtil::timeMillesFromDate(QDateTime()), 0);
}

TEST_F(DateUtilTest, ConversationListTexts)
{
    EXPECT_EQ(DateUtil::humanReadDate4msglist(todayAt(9, 5)), QStringLiteral("09:05"));
    // 23:59 yesterday may be only minutes ago, so the word depends on the calendar day and not on
    // the hours passed.
    EXPECT_EQ(DateUtil::humanReadDate4msglist(todayAt(23, 59, 1)), QStringLiteral("昨天"));
    const QDateTime threeDaysAgo = todayAt(8, 0, 3);
    // Qt counts Monday as 1 to Sunday as 7, while getWeekDayName starts with Sunday as 1. The
    // formula converts: Wednesday 3 becomes 4, and Sunday 7 becomes 7 % 7 + 1 = 1.
    EXPECT_EQ(DateUtil::humanReadDate4msglist(threeDaysAgo),
              TimeUtil::getWeekDayName(threeDaysAgo.date().dayOfWeek() % 7 + 1));
    EXPECT_TRUE(DateUtil::humanReadDate4msglist(threeDaysAgo).startsWith(QStringLiteral("星期")));
    const int lastYear = corvanel::Clock::now().toLocalTime().date().year() - 1;
    // January 5 of last year is more than 300 days back whatever today is, well beyond the weekday
    // names. Month and day are not zero-padded in this format, unlike the ones with dashes below.
    EXPECT_EQ(DateUtil::humanReadDate4msglist(local(lastYear, 1, 5, 12)), QStringLiteral("%1/1/5").arg(lastYear));
    EXPECT_EQ(DateUtil::humanReadDate4msglist(QDateTime()), QString());

    EXPECT_EQ(DateUtil::humanReadDate4List(todayAt(23, 1, 1)), QStringLiteral("昨天 23:01"));
    EXPECT_EQ(DateUtil::humanReadDate4List(local(lastYear, 12, 31, 7, 8)), QStringLiteral("%1-12-31 07:08").arg(lastYear));
    EXPECT_EQ(DateUtil::humanReadOnlyDate(todayAt(0, 0)), QStringLiteral("今天"));
    EXPECT_EQ(DateUtil::humanReadOnlyDate(local(lastYear, 2, 3)), QStringLiteral("%1-02-03").arg(lastYear));
}

TEST_F(DateUtilTest, FixedFormats)
{
    const QDateTime date = local(2024, 3, 6, 9, 5, 7); // a Wednesday
    EXPECT_EQ(DateUtil::date2str(date), QStringLiteral("2024-03-06 09:05:07"));
    EXPECT_EQ(DateUtil::date2str_yyyy_MM_dd(date), QStringLiteral("2024-03-06"));
    EXPECT_EQ(DateUtil::date2str_HHmm(date), QStringLiteral("09:05"));
    EXPECT_EQ(DateUtil::date2str_MonthDayHourMinute(date), QStringLiteral("03-06 09:05"));
    EXPECT_EQ(DateUtil::date2str_YearMonthDayI18N(date), QStringLiteral("2024年3月6日"));
    EXPECT_EQ(DateUtil::date2str_TimestampWithWeek(date), QStringLiteral("2024-03-06 星期三 09:05"));

    I18NUtil::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(DateUtil::date2str_YearMonthDayI18N(date), QStringLiteral("Mar 6, 2024"));
    // Only the weekday's name follows the language here; the order and digits stay as in the
    // Chinese text, unlike the year-month-day format above.
    EXPECT_EQ(DateUtil::date2str_TimestampWithWeek(date), QStringLiteral("2024-03-06 Wednesday 09:05"));
}

TEST_F(DateUtilTest, DayBoundsAndSameDay)
{
    const QDateTime date = local(2024, 2, 29, 13, 14, 15);
    EXPECT_EQ(Calendar::setDateTo0_0_0(date), local(2024, 2, 29));
    EXPECT_EQ(Calendar::setDateTo23_59_59(date), local(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(DateUtil::dateWithoutHourMinuteSecond(date), local(2024, 2, 29));
    EXPECT_TRUE(DateUtil::isSameDay(local(2024, 2, 29), local(2024, 2, 29, 23, 59, 59)));
    // One second apart but across midnight, from the leap day to March 1, so closeness in time
    // does not count.
    EXPECT_FALSE(DateUtil::isSameDay(local(2024, 2, 29, 23, 59, 59), local(2024, 3, 1)));
    // Two invalid dates are not the same day, although comparing their equal, null date parts
    // would say they are.
    EXPECT_FALSE(DateUtil::isSameDay(QDateTime(), QDateTime()));
}

TEST_F(DateUtilTest, MonthAndWeekdayNames)
{
    EXPECT_EQ(TimeUtil::getMonthName(1), QStringLiteral("一月"));
    EXPECT_EQ(TimeUtil::getMonthName(12), QStringLiteral("十二月"));
    EXPECT_EQ(TimeUtil::getWeekDayName(1), QStringLiteral("星期日"));
    EXPECT_EQ(TimeUtil::getWeekDayName(7), QStringLiteral("星期六"));
    // 0 and 8 lie just outside the ranges 1 to 12 and 1 to 7; such numbers give an empty string.
    EXPECT_EQ(TimeUtil::getMonthName(0), QString());
    EXPECT_EQ(TimeUtil::getWeekDayName(8), QString());
    I18NUtil::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(TimeUtil::getMonthName(1), QStringLiteral("January"));
    EXPECT_EQ(TimeUtil::getWeekDayName(1), QStringLiteral("Sunday"));
    EXPECT_EQ(TimeUtil::getWeekDayName(2), QStringLiteral("Monday"));
}

} // namespace
