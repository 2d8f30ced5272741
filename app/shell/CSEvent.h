#pragma once

#include "corvanel_app_export.h"
#include "shell/RepeatItem.h"

#include <CLNContact/ContactTypes.h>

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class CSEvent;
using CSEventPtr = std::shared_ptr<CSEvent>;

// An entry of the enterprise calendar. Main thread only.
class CORVANEL_APP_EXPORT CSAbstractItem {
public:
    virtual ~CSAbstractItem() = default;

    bool isEqual(const CSAbstractItem& other) const { return eventId == other.eventId; }
    virtual bool canEdit() const { return true; }
    virtual QDateTime showDate() const { return {}; }

    qint32 eventId = 0;
    QString title;
    QString content;
    QDateTime createTime;
    bool hasReminder = false;
    QDateTime reminderTime;
    QVariantList alert;
    QString domain;
    QString subject;
    QString createUserId;
    qint64 state = 0;
};

// The recurrence of an event ("scheduleRecurrence").
struct CORVANEL_APP_EXPORT CSRepeatTimer {
    qint64 repeaterMode = 0; // 0 never, 1 daily, 2 weekly, 3 monthly, 4 yearly, 5 custom
    QString daysOfWeek;
    qint32 dayOfMonth = 0;
    // {"m": month, "d": day of month}; a value the server left out is left out here too.
    QVariantMap month;
    QDateTime repeaterStartDate;
    QDateTime repeaterEndDate;
    qint64 endType = 0;
    qint32 recurrenceId = 0;
    qint32 recurrenceInterval = 0;
    qint32 customType = 0;
};

// One user's answer to a shared event: 0 not answered, 1 accepted, any other value refused.
struct CORVANEL_APP_EXPORT CSShareAnswer {
    QString userId;
    qint64 userState = 0;
    qint64 shareId = 0;
};

// A schedule event as the detail record describes it. Each event keeps the answers of its own
// share list, so two events never show each other's answer.
class CORVANEL_APP_EXPORT CSEvent : public CSAbstractItem, public RepeatItem {
public:
    // The event of a detail record ("resObj" of the detail reply).
    static CSEventPtr initEventDic(const QVariantMap& record);
    // An independent copy (lists copied, the same employees).
    CSEventPtr copy() const;

    // The creator is the current user.
    bool canEdit() const override;
    QDateTime showDate() const override { return beginTime; }
    QColor color4icon() const { return Qt::black; }

    QString repeatNewModeDescription() const;
    QString repeatModeDescription() const;
    QString repeatDateDescription() const;

    // The answer of the user in this event's share list; 0 when the user is not in it.
    qint64 userStateFor(const QString& userId) const;
    const QList<CSShareAnswer>& shares() const { return m_shares; }

    QDateTime beginTime;
    QDateTime endTime;
    qint32 day = 0;
    bool isAllDay = false;
    qint64 eventType = 1; // 1 own, 2 shared
    qint32 reminderMinute = 0;
    qint32 beforeTime = 0;
    qint64 remindType = 0;
    bool isRecurrence = false;
    QList<int> selectIndexs;
    QList<int> selectAlerts;
    bool isEditing = false;
    QDateTime currentDate;
    EmployEntityPtr creator;
    // The people the event is shared with that the directory knows.
    QList<EmployEntityPtr> cooperate;
    bool isSpanDay = false;
    QDateTime spanBeginTime;
    QDateTime spanEndTime;
    CSRepeatTimer recurrence;

    // ---- RepeatItem (the older repeat form; not filled from the detail record) ----
    qint64 repeatMode() const override { return m_repeatMode; }
    void setRepeatMode(qint64 repeatMode) override { m_repeatMode = repeatMode; }
    QStringList repeatByWeeks() const override { return m_repeatByWeeks; }
    void setRepeatByWeeks(const QStringList& repeatByWeeks) override { m_repeatByWeeks = repeatByWeeks; }
    int repeatByMonthDay() const override { return m_repeatByMonthDay; }
    void setRepeatByMonthDay(int repeatByMonthDay) override { m_repeatByMonthDay = repeatByMonthDay; }
    QDateTime repeatStartDate() const override { return m_repeatStartDate; }
    void setRepeatStartDate(const QDateTime& date) override { m_repeatStartDate = date; }
    QDateTime repeatEndDate() const override { return m_repeatEndDate; }
    void setRepeatEndDate(const QDateTime& date) override { m_repeatEndDate = date; }

private:
    QList<CSShareAnswer> m_shares;
    qint64 m_repeatMode = 0;
    QStringList m_repeatByWeeks;
    int m_repeatByMonthDay = 0;
    QDateTime m_repeatStartDate;
    QDateTime m_repeatEndDate;
};

// The two server calls of schedule events. Class methods only; main thread only.
class CORVANEL_APP_EXPORT CSEventBiz {
public:
    CSEventBiz() = delete;
    static void getEventDetail(qint64 eventId, std::function<void(bool success, const CSEventPtr& event)> block);
    // Answer code 1 accept, 2 deny.
    static void responseEventShare(qint64 eventId, qint64 responseType, std::function<void(bool success)> block);
};
