#pragma once

#include "corvanel_app_export.h"

#include <QDateTime>
#include <QVariantMap>

#include <memory>

class AIMRoomDuration;
using AIMRoomDurationPtr = std::shared_ptr<AIMRoomDuration>;

// One booked stretch of one room on one day, as the room schedule lists it.
class CORVANEL_APP_EXPORT AIMRoomDuration {
public:
    // {"begin": "H:mm", "duration": minutes, "isCreator", "isSelf", "status"}: "begin" is a
    // clock time of the enterprise's day that holds `date` (now when invalid), "duration" the
    // minutes that pass. The times kept are the user's local times. Null when "begin" is not
    // two pieces around ":".
    static AIMRoomDurationPtr roomDurationWithRaw(const QVariantMap& raw, const QDateTime& date);
    // The same on the given enterprise day.
    static AIMRoomDurationPtr roomDurationWithRaw(const QVariantMap& raw, const QDate& enterpriseDay);

    QDateTime beginTime() const { return m_beginTime; }
    void setBeginTime(const QDateTime& beginTime) { m_beginTime = beginTime; }
    QDateTime endTime() const { return m_endTime; }
    void setEndTime(const QDateTime& endTime) { m_endTime = endTime; }
    qint64 isCreator() const { return m_isCreator; }
    void setIsCreator(qint64 isCreator) { m_isCreator = isCreator; }
    qint64 isSelf() const { return m_isSelf; }
    void setIsSelf(qint64 isSelf) { m_isSelf = isSelf; }
    qint64 status() const { return m_status; }
    void setStatus(qint64 status) { m_status = status; }

private:
    QDateTime m_beginTime;
    QDateTime m_endTime;
    qint64 m_isCreator = 0;
    qint64 m_isSelf = 0;
    qint64 m_status = 0;
};
