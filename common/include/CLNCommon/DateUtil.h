#pragma once

#include "clncommondevezorur_export.h"

#include <QDateTime>
#include <QString>

// Dates: server times are milliseconds since 1970, local times QDateTime in local time.
// Display words are keyed by their Chinese wording (QCoreApplication::translate, context
// "DateUtil"); month and weekday names follow the interface language (TimeUtil).
class CLNCOMMONDEVEZORUR_EXPORT DateUtil {
public:
    // Whole seconds: the milliseconds are divided by 1000 (integer division).
    static QDateTime dateFromTimeMilles(qint64 milliseconds);
    static qint64 timeMillesFromDate(const QDateTime& date);

    // Conversation list: today "HH:mm"; yesterday "昨天"; 2 to 6 days ago the weekday name;
    // otherwise this year "M月d日" (English "M/d"), else "yyyy/M/d". Empty for an invalid date.
    static QString humanReadDate4msglist(const QDateTime& date);
    // Lists with times: today "HH:mm"; yesterday "昨天 HH:mm"; this year "MM-dd HH:mm";
    // else "yyyy-MM-dd HH:mm".
    static QString humanReadDate4List(const QDateTime& date);
    // Day only: "今天", "昨天", this year "M月d日" (English "M/d"), else "yyyy-MM-dd".
    static QString humanReadOnlyDate(const QDateTime& date);

    // "yyyy-MM-dd HH:mm:ss".
    static QString date2str(const QDateTime& date);
    // "yyyy-MM-dd".
    static QString date2str_yyyy_MM_dd(const QDateTime& date);
    // "yyyy-MM-dd" as well (file lists).
    static QString date2str_YearMonthDay(const QDateTime& date);
    // "yyyy年M月d日" in Chinese, "MMM d, yyyy" in English.
    static QString date2str_YearMonthDayI18N(const QDateTime& date);
    // "HH:mm".
    static QString date2str_HHmm(const QDateTime& date);
    // "MM-dd HH:mm".
    static QString date2str_MonthDayHourMinute(const QDateTime& date);
    // "yyyy-MM-dd <weekday> HH:mm", e.g. "2024-03-06 星期三 09:05".
    static QString date2str_TimestampWithWeek(const QDateTime& date);

    // Same local calendar day.
    static bool isSameDay(const QDateTime& date, const QDateTime& otherDate);
    // The local day at 00:00:00.
    static QDateTime dateWithoutHourMinuteSecond(const QDateTime& date);
};
