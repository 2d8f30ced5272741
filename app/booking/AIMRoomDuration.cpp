#include "booking/AIMRoomDuration.h"

#include "booking/AIMBiz.h"
#include "booking/BookingRead.h"

#include <platform/Clock.h>

AIMRoomDurationPtr AIMRoomDuration::roomDurationWithRaw(const QVariantMap& raw, const QDateTime& date)
{
    return roomDurationWithRaw(raw, AIMBiz::enterpriseDate(date.isValid() ? date : corvanel::Clock::now()));
}

AIMRoomDurationPtr AIMRoomDuration::roomDurationWithRaw(const QVariantMap& raw, const QDate& enterpriseDay)
{
    using namespace booking;
    const QStringList begin = read::text(raw, QStringLiteral("begin")).split(QLatin1Char(':'));
    if (begin.size() != 2) {
        return nullptr;
    }
    const qint64 minutes = corvanel::json::toInt64(begin.at(0)) * 60 + corvanel::json::toInt64(begin.at(1));
    auto duration = std::make_shared<AIMRoomDuration>();
    // A clock time of the day ("24:00" is the next midnight), not an offset from midnight: on a
    // day whose clocks change the two differ by an hour.
    duration->m_beginTime = AIMBiz::enterpriseTime(enterpriseDay, minutes);
    duration->m_endTime = duration->m_beginTime.addSecs(read::integer(raw, QStringLiteral("duration")) * 60);
    duration->m_isCreator = read::integer(raw, QStringLiteral("isCreator"));
    duration->m_isSelf = read::integer(raw, QStringLiteral("isSelf"));
    duration->m_status = read::integer(raw, QStringLiteral("status"));
    return duration;
}
