/*
 * Builds room objects from the maps two servers send. The two factories read the same basic
 * fields, but only aimRoomWithRaw also fills the capacity, the logo, the administrator and the
 * booking windows; a room from roomWithDictionary keeps the class defaults there. Window texts
 * pass through readWindow and _timeUnitFromString, so the fields hold minutes after midnight.
 * Devices are gathered from up to three sources in turn, and a later source replaces the whole
 * list of an earlier one.
 */
#include "booking/MeetingRoomEntity.h"

#include "booking/BookingRead.h"
#include "booking/BookingTexts.h"

#include <CLNCommon/I18NUtil.h>

namespace {

using namespace booking;

QString describedRemark(const QString& remark)
{
    return remark.isEmpty() ? booking::text("暂无会议室简介") : remark;
}

QVariantMap device(const QString& deviceId, const QString& deviceName)
{
    return { { QStringLiteral("deviceId"), deviceId }, { QStringLiteral("deviceName"), deviceName } };
}

// The argument is a class code, not a head count: 1 and 2 have their own texts, and every other
// value, 0 included, reads as the largest class.
QString capacityClass(qint64 size)
{
    switch (size) {
    case 1:
        return booking::text("1-3人");
    case 2:
        return booking::text("4-9人");
    default:
        return booking::text("10人以上");
    }
}

// The pair of "HH:mm" texts under key: (begin, end) with an end of 0 read as 1440, or
// nothing when the key holds fewer than two elements.
bool readWindow(const QVariantMap& raw, const QString& key, qint64* begin, qint64* end)
{
    // On either early return the two outputs stay untouched, so the caller's fields keep what they
    // held before.
    if (!read::has(raw, key)) {
        return false;
    }
    const QVariantList window = corvanel::objectForKeyNullSafeArray(raw, key);
    if (window.size() < 2) {
        return false;
    }
    *begin = MeetingRoomEntity::_timeUnitFromString(corvanel::json::toString(window.at(0)));
    *end = MeetingRoomEntity::_timeUnitFromString(corvanel::json::toString(window.at(1)));
    // An end of midnight means the end of the day: "09:00" and "00:00" give 540 to 1440. A
    // malformed end text also parses to 0 and so becomes 1440 too.
    if (*end == 0) {
        *end = 1440;
    }
    return true;
}

} // namespace

MeetingRoomEntityPtr MeetingRoomEntity::aimRoomWithRaw(const QVariantMap& raw)
{
    auto room = std::make_shared<MeetingRoomEntity>();
    room->m_roomId = static_cast<int>(read::integer(raw, QStringLiteral("id")));
    room->m_name = read::text(raw, QStringLiteral("name"));
    room->m_remark = describedRemark(read::text(raw, QStringLiteral("remark")));
    room->m_admin = read::text(raw, QStringLiteral("adminUserId"));
    room->m_audit = read::integer(raw, QStringLiteral("audit"));
    room->m_service = read::integer(raw, QStringLiteral("rest")) == 1;

    const QStringList deviceIds = read::text(raw, QStringLiteral("deviceIds")).split(QLatin1Char(';'));
    const QStringList deviceNames = read::text(raw, QStringLiteral("deviceNames")).split(QLatin1Char(';'));
    // Ids and names are paired by position, and a surplus on either side is dropped: "3;5;" with
    // "TV;Phone" gives two devices. Splitting an empty text still yields one empty piece, which
    // the check on the id skips.
    for (qsizetype i = 0; i < qMin(deviceIds.size(), deviceNames.size()); ++i) {
        if (!deviceIds.at(i).isEmpty()) {
            room->m_devices.append(device(deviceIds.at(i), deviceNames.at(i)));
        }
    }
    if (read::has(raw, QStringLiteral("deviceList"))) {
        const bool chinese = I18NUtil::isChinese();
        QVariantList devices;
        for (const QVariant& item : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("deviceList"))) {
            const QVariantMap entry = item.toMap();
            const QVariantMap kind
                = corvanel::objectForKeyNullSafeDictionary(entry, QStringLiteral("device"));
            // The id and the state belong to the entry itself, while the name comes from the
            // nested "device" map, in the language chosen above.
            QVariantMap record = device(read::text(entry, QStringLiteral("id")),
                read::text(kind, chinese ? QStringLiteral("name") : QStringLiteral("nameEn")));
            record.insert(QStringLiteral("fixing"), read::integer(entry, QStringLiteral("state")) == 1);
            devices.append(record);
        }
        room->m_devices = devices;
    }

    room->m_intervalTime = static_cast<int>(read::integer(raw, QStringLiteral("intervalTime")));
    room->m_fee = static_cast<float>(read::number(raw, QStringLiteral("rates")));
    room->m_capacity = read::integer(raw, QStringLiteral("capacity"));
    const QString logo = read::text(raw, QStringLiteral("logo"));
    room->m_imageURL = logo.isEmpty() ? QUrl() : QUrl(logo);
    room->m_capacityDesc = capacityClass(read::integer(raw, QStringLiteral("size"), 1));

    if (read::has(raw, QStringLiteral("labels"))) {
        QVariantList devices;
        for (const QString& label : read::text(raw, QStringLiteral("labels")).split(QLatin1Char(';'))) {
            if (!label.isEmpty()) {
                // A label carries no id and no "fixing" key, so readers of devices() can't rely on
                // either.
                devices.append(device(QStringLiteral(""), label));
            }
        }
        room->m_devices = devices;
    }

    // The result is not used: without this key the room window stays at the initial 0 to 0, unlike
    // the user window below.
    readWindow(
        raw, QStringLiteral("roomAvailable"), &room->m_roomAvailableBeginUnit, &room->m_roomAvailableEndUnit);
    // Without its own window the user may book the whole day, as the room schedule reads it;
    // a window of 0 to 0 would leave nothing bookable.
    if (!readWindow(raw, QStringLiteral("userAvailable"), &room->m_userAvailableBeginUnit,
            &room->m_userAvailableEndUnit)) {
        room->m_userAvailableBeginUnit = 0;
        room->m_userAvailableEndUnit = 1440;
    }
    return room;
}

// The device list is taken over as it arrives, without the key names that aimRoomWithRaw produces.
// The parent is held weakly, so the caller must keep the area alive for parent() to find it.
MeetingRoomEntityPtr MeetingRoomEntity::roomWithDictionary(
    const QVariantMap& raw, const std::shared_ptr<MeetingAreaEntity>& parent)
{
    auto room = std::make_shared<MeetingRoomEntity>();
    room->m_parent = parent;
    room->m_roomId = static_cast<int>(read::integer(raw, QStringLiteral("id")));
    room->m_name = read::text(raw, QStringLiteral("name"));
    room->m_remark = describedRemark(read::text(raw, QStringLiteral("remark")));
    room->m_audit = read::integer(raw, QStringLiteral("audit"));
    room->m_devices = corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("deviceList"));
    room->m_intervalTime = static_cast<int>(read::integer(raw, QStringLiteral("intervalTime")));
    room->m_fee = static_cast<float>(read::number(raw, QStringLiteral("rates")));
    return room;
}

qint64 MeetingRoomEntity::_timeUnitFromString(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char(':'));
    // The 0 for a malformed text can't be told from a real "00:00"; a caller that needs the
    // difference must check the text itself.
    if (pieces.size() != 2) {
        return 0;
    }
    return corvanel::json::toInt64(pieces.at(0)) * 60 + corvanel::json::toInt64(pieces.at(1));
}

bool MeetingRoomEntity::isWebExMeetingRoom() const
{
    // Decided by the end of the name alone and case-sensitively: a name with a number after one of
    // these endings does not match.
    return m_name.endsWith(QStringLiteral("SharePoint会议室"))
        || m_name.endsWith(QStringLiteral("全时会议室")) || m_name.endsWith(QStringLiteral("Webex会议室"));
}
