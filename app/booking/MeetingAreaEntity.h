#pragma once

#include "booking/MeetingRoomEntity.h"
#include "corvanel_app_export.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class MeetingAreaEntity;
using MeetingAreaEntityPtr = std::shared_ptr<MeetingAreaEntity>;

// One node of the zone (area) tree: its rooms and its child zones. Two are equal when their
// ids are.
class CORVANEL_APP_EXPORT MeetingAreaEntity : public std::enable_shared_from_this<MeetingAreaEntity> {
public:
    // A zone of the booking server's tree. The depth comes from "parIds" (pieces split at ","
    // minus one: absent gives -1, empty 0); child zones get no parent.
    static MeetingAreaEntityPtr areaWithAIMRaw(const QVariantMap& raw, const MeetingAreaEntityPtr& parent);
    // An area of the classic server's tree; rooms and child areas point back to it.
    static MeetingAreaEntityPtr areaWithDictionary(
        const QVariantMap& raw, const MeetingAreaEntityPtr& parent);

    int areaId() const { return m_areaId; }
    void setAreaId(int areaId) { m_areaId = areaId; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QList<MeetingRoomEntityPtr> rooms() const { return m_rooms; }
    void setRooms(const QList<MeetingRoomEntityPtr>& rooms) { m_rooms = rooms; }
    QList<MeetingAreaEntityPtr> zones() const { return m_zones; }
    void setZones(const QList<MeetingAreaEntityPtr>& zones) { m_zones = zones; }
    MeetingAreaEntityPtr parent() const { return m_parent.lock(); }
    void setParent(const MeetingAreaEntityPtr& parent) { m_parent = parent; }
    bool expand() const { return m_expand; }
    void setExpand(bool expand) { m_expand = expand; }
    int row() const { return m_row; }
    void setRow(int row) { m_row = row; }
    qint64 indentLevel() const { return m_indentLevel; }
    void setIndentLevel(qint64 indentLevel) { m_indentLevel = indentLevel; }

    bool operator==(const MeetingAreaEntity& other) const { return m_areaId == other.m_areaId; }

private:
    int m_areaId = 0;
    QString m_name;
    QList<MeetingRoomEntityPtr> m_rooms;
    QList<MeetingAreaEntityPtr> m_zones;
    // Parents own their children; a child only looks up.
    std::weak_ptr<MeetingAreaEntity> m_parent;
    bool m_expand = false;
    int m_row = 0;
    qint64 m_indentLevel = 0;
};
