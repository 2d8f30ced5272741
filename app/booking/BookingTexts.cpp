/*
 * Supplies the booking area's display texts through Qt's translation, in the "Booking" context.
 * text translates a Chinese source string directly, while named first maps a key to its Chinese
 * string through a hash filled from a constant array. Translation runs on each call and is not
 * cached, so a newly installed translator applies to texts fetched from then on.
 */
#include "booking/BookingTexts.h"

#include <QCoreApplication>
#include <QHash>

namespace booking {

namespace {

// Both pointers refer to string literals, which live as long as the program, so the hash can hold
// the text pointer without a copy.
struct NamedText {
    const char* key;
    const char* text;
};

// QT_TRANSLATE_NOOP keeps the Chinese texts visible to lupdate.
constexpr NamedText kNamedTexts[] = {
    { "MTMyMeetingVC_Status_0", QT_TRANSLATE_NOOP("Booking", "未开始") },
    { "MTMyMeetingVC_Status_1", QT_TRANSLATE_NOOP("Booking", "进行中") },
    { "MTMyMeetingVC_Status_2", QT_TRANSLATE_NOOP("Booking", "已结束") },
    { "MTMyMeetingVC_Status_3", QT_TRANSLATE_NOOP("Booking", "已取消") },
    { "MTMyMeetingVC_Status_4", QT_TRANSLATE_NOOP("Booking", "审批未通过") },
    { "MTMyMeetingVC_Status_5", QT_TRANSLATE_NOOP("Booking", "待审批") },
    { "MTMyMeetingVC_Status_6", QT_TRANSLATE_NOOP("Booking", "已归档") },
    { "MTSelectReminderTVC_MAIL", QT_TRANSLATE_NOOP("Booking", "邮件") },
    { "MTSelectReminderTVC_SMS", QT_TRANSLATE_NOOP("Booking", "短信") },
    { "MTSelectReminderTVC_PHONE", QT_TRANSLATE_NOOP("Booking", "电话") },
    { "MTCreateMeetingVC_No_Reminder", QT_TRANSLATE_NOOP("Booking", "不提醒") },
    { "Common_NoSuchItem", QT_TRANSLATE_NOOP("Booking", "无") },
    { "MTMeetingDetailVC_", QT_TRANSLATE_NOOP("Booking", "、") },
    { "RepeatMode_No", QT_TRANSLATE_NOOP("Booking", "不重复") },
    { "RepeatMode_ByMonth", QT_TRANSLATE_NOOP("Booking", "每月") },
    { "RepeatPicker_Title", QT_TRANSLATE_NOOP("Booking", "重复") },
    { "Common_Week_1", QT_TRANSLATE_NOOP("Booking", "周日") },
    { "Common_Week_2", QT_TRANSLATE_NOOP("Booking", "周一") },
    { "Common_Week_3", QT_TRANSLATE_NOOP("Booking", "周二") },
    { "Common_Week_4", QT_TRANSLATE_NOOP("Booking", "周三") },
    { "Common_Week_5", QT_TRANSLATE_NOOP("Booking", "周四") },
    { "Common_Week_6", QT_TRANSLATE_NOOP("Booking", "周五") },
    { "Common_Week_7", QT_TRANSLATE_NOOP("Booking", "周六") },
    { "common.operation.ok", QT_TRANSLATE_NOOP("Booking", "操作成功") },
};

} // namespace

QString text(const char* chinese)
{
    return QCoreApplication::translate("Booking", chinese);
}

QString named(const QString& key)
{
    // Filled once, on the first call; were a key listed twice, the later entry would replace the
    // earlier.
    static const QHash<QString, const char*> table = [] {
        QHash<QString, const char*> map;
        for (const NamedText& entry : kNamedTexts) {
            map.insert(QString::fromLatin1(entry.key), entry.text);
        }
        return map;
    }();
    const auto it = table.constFind(key);
    // "RepeatMode_No" finds 不重复 and gives its translation, or 不重复 itself when no translator has
    // one; an unknown key skips translation.
    return it == table.cend() ? key : QCoreApplication::translate("Booking", *it);
}

} // namespace booking
