#pragma once

#include <QDateTime>
#include <QStringList>

// The five repeat fields shared by things that can repeat (meetings, schedule events).
// repeatMode: 0 no repeat, 1 weekly (repeatByWeeks holds the weekday tokens), 2 monthly (on
// repeatByMonthDay).
class RepeatItem {
public:
    virtual ~RepeatItem() = default;

    virtual qint64 repeatMode() const = 0;
    virtual void setRepeatMode(qint64 repeatMode) = 0;
    virtual QStringList repeatByWeeks() const = 0;
    virtual void setRepeatByWeeks(const QStringList& repeatByWeeks) = 0;
    virtual int repeatByMonthDay() const = 0;
    virtual void setRepeatByMonthDay(int repeatByMonthDay) = 0;
    virtual QDateTime repeatStartDate() const = 0;
    virtual void setRepeatStartDate(const QDateTime& repeatStartDate) = 0;
    virtual QDateTime repeatEndDate() const = 0;
    virtual void setRepeatEndDate(const QDateTime& repeatEndDate) = 0;
};
