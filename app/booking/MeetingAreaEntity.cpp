#include "booking/MeetingAreaEntity.h"

#include "booking/BookingRead.h"

namespace {

using namespace booking;

MeetingAreaEntityPtr linkedParent(const MeetingAreaEntityPtr& parent)
{
    return parent && parent->areaId() != 0 ? parent : nullptr;
}

} // namespace

MeetingAreaEntityPtr MeetingAreaEntity::areaWithAIMRaw(
    const QVariantMap& raw, const MeetingAreaEntityPtr& parent)
{
    auto area = std::make_shared<MeetingAreaEntity>();
    area->m_parent = linkedParent(parent);
    area->m_areaId = static_cast<int>(read::integer(raw, QStringLiteral("id")));
    area->m_name = read::text(raw, QStringLiteral("name"));
    // No "parIds" at all counts no pieces; an empty text is one (empty) piece.
    area->m_indentLevel = read::has(raw, QStringLiteral("parIds"))
        ? read::text(raw, QStringLiteral("parIds")).split(QLatin1Char(',')).size() - 1
        : -1;
    for (const QVariant& item : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("rooms"))) {
        area->m_rooms.append(MeetingRoomEntity::aimRoomWithRaw(item.toMap()));
    }
    for (const QVariant& item : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("child"))) {
        area->m_zones.append(areaWithAIMRaw(item.toMap(), nullptr));
    }
    return area;
}

MeetingAreaEntityPtr MeetingAreaEntity::areaWithDictionary(
    const QVariantMap& raw, const MeetingAreaEntityPtr& parent)
{
    auto area = std::make_shared<MeetingAreaEntity>();
    area->m_parent = linkedParent(parent);
    area->m_areaId = static_cast<int>(read::integer(raw, QStringLiteral("id")));
    area->m_name = read::text(raw, QStringLiteral("name"));
    for (const QVariant& item : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("rooms"))) {
        area->m_rooms.append(MeetingRoomEntity::roomWithDictionary(item.toMap(), area));
    }
    for (const QVariant& item : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("child"))) {
        area->m_zones.append(areaWithDictionary(item.toMap(), area));
    }
    return area;
}
