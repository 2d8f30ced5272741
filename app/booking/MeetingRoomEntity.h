#pragma once

#include "booking/AIMRoomDuration.h"
#include "corvanel_app_export.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class MeetingAreaEntity;
class MeetingRoomEntity;
using MeetingRoomEntityPtr = std::shared_ptr<MeetingRoomEntity>;

// One bookable meeting room with its devices, capacity, booking step, rate and the windows of
// the day in which it may be booked. Two rooms are equal when their ids are.
//
// Devices of a booking-server room are maps {"deviceId", "deviceName"[, "fixing"]}; labels
// win over "deviceList", which wins over "deviceIds"/"deviceNames".
class CORVANEL_APP_EXPORT MeetingRoomEntity {
public:
    // A room record of the booking server.
    static MeetingRoomEntityPtr aimRoomWithRaw(const QVariantMap& raw);
    // A room record of the classic server's area tree, under `parent`.
    static MeetingRoomEntityPtr roomWithDictionary(
        const QVariantMap& raw, const std::shared_ptr<MeetingAreaEntity>& parent);
    // "HH:mm" (hours and minutes read the lenient way) to minutes after midnight; 0 unless the
    // text splits at ":" into exactly two pieces. "8:30" gives 510, "24:00" 1440.
    static qint64 _timeUnitFromString(const QString& text);

    // The room stands for an online meeting service rather than a physical room.
    bool isWebExMeetingRoom() const;

    int roomId() const { return m_roomId; }
    void setRoomId(int roomId) { m_roomId = roomId; }
    QString remark() const { return m_remark; }
    void setRemark(const QString& remark) { m_remark = remark; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString admin() const { return m_admin; }
    void setAdmin(const QString& admin) { m_admin = admin; }
    qint64 audit() const { return m_audit; }
    void setAudit(qint64 audit) { m_audit = audit; }
    bool service() const { return m_service; }
    void setService(bool service) { m_service = service; }
    QVariantList devices() const { return m_devices; }
    void setDevices(const QVariantList& devices) { m_devices = devices; }
    QUrl imageURL() const { return m_imageURL; }
    void setImageURL(const QUrl& imageURL) { m_imageURL = imageURL; }
    int intervalTime() const { return m_intervalTime; }
    void setIntervalTime(int intervalTime) { m_intervalTime = intervalTime; }
    float fee() const { return m_fee; }
    void setFee(float fee) { m_fee = fee; }
    int row() const { return m_row; }
    void setRow(int row) { m_row = row; }
    qint64 capacity() const { return m_capacity; }
    void setCapacity(qint64 capacity) { m_capacity = capacity; }
    QString capacityDesc() const { return m_capacityDesc; }
    void setCapacityDesc(const QString& capacityDesc) { m_capacityDesc = capacityDesc; }
    std::shared_ptr<MeetingAreaEntity> parent() const { return m_parent.lock(); }
    void setParent(const std::shared_ptr<MeetingAreaEntity>& parent) { m_parent = parent; }
    QList<AIMRoomDurationPtr> durations() const { return m_durations; }
    void setDurations(const QList<AIMRoomDurationPtr>& durations) { m_durations = durations; }
    qint64 roomAvailableBeginUnit() const { return m_roomAvailableBeginUnit; }
    void setRoomAvailableBeginUnit(qint64 unit) { m_roomAvailableBeginUnit = unit; }
    qint64 roomAvailableEndUnit() const { return m_roomAvailableEndUnit; }
    void setRoomAvailableEndUnit(qint64 unit) { m_roomAvailableEndUnit = unit; }
    qint64 userAvailableBeginUnit() const { return m_userAvailableBeginUnit; }
    void setUserAvailableBeginUnit(qint64 unit) { m_userAvailableBeginUnit = unit; }
    qint64 userAvailableEndUnit() const { return m_userAvailableEndUnit; }
    void setUserAvailableEndUnit(qint64 unit) { m_userAvailableEndUnit = unit; }

    bool operator==(const MeetingRoomEntity& other) const { return m_roomId == other.m_roomId; }

private:
    int m_roomId = 0;
    QString m_remark;
    QString m_name;
    QString m_admin;
    qint64 m_audit = 0;
    bool m_service = false;
    QVariantList m_devices;
    QUrl m_imageURL;
    int m_intervalTime = 0;
    float m_fee = 0;
    int m_row = 0;
    qint64 m_capacity = 0;
    QString m_capacityDesc;
    // The tree owns its rooms; a room only looks up.
    std::weak_ptr<MeetingAreaEntity> m_parent;
    QList<AIMRoomDurationPtr> m_durations;
    qint64 m_roomAvailableBeginUnit = 0;
    qint64 m_roomAvailableEndUnit = 0;
    qint64 m_userAvailableBeginUnit = 0;
    qint64 m_userAvailableEndUnit = 0;
};
