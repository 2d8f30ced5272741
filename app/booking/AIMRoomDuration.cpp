#include "booking/AIMRoomDuration.h"

#include "booking/BookingRead.h"

#include <platform/Clock.h>

AIMRoomDurationPtr AIMRoomDuration::roomDurationWithRaw(const QVariantMap& raw, const QDateTime& date)
{
    using namespace booking;
    const QStringList begin = read::text(raw, QStringLiteral("begin")).split(QLatin1Char(':'));
    if (begin.size() != 2) {
        return nullptr;
    }
    const QDate day = (date.isValid() ? date : corvanel::Clock::now()).toLocalTime().date();
    const qint64 minutes = corvanel::json::toInt64(begin.at(0)) * 60 + corvanel::json::toInt64(begin.at(1));
    auto duration = std::make_shared<AIMRoomDuration>();
    // Counted from midnight, so "24:00" lands on the next day rather than on no time at all.
    duration->m_beginTime = QDateTime(day, QTime(0, 0)).addSecs(minutes * 60);
    duration->m_endTime = duration->m_beginTime.addSecs(read::integer(raw, QStringLiteral("duration")) * 60);
    duration->m_isCreator = read::integer(raw, QStringLiteral("isCreator"));
    duration->m_isSelf = read::integer(raw, QStringLiteral("isSelf"));
    duration->m_status = read::integer(raw, QStringLiteral("status"));
    return duration;
}
