// Booking server replies: every record reader of the booking area on one decoded object.
#include "booking/AIMBiz.h"
#include "booking/AIMMeetingMsg.h"
#include "booking/AIMRoomDuration.h"
#include "booking/MCMeetingOutsideMember.h"
#include "booking/MeetingAreaEntity.h"
#include "booking/MeetingEntity.h"
#include "booking/MeetingRoomEntity.h"

#include <platform/Json.h>

#include <QDateTime>

#include <cstddef>
#include <cstdint>

// Parses the input as JSON and hands the same map to each booking reader, then calls some methods
// of the meeting and message built from it. Results are discarded, so a run fails through a crash
// or a sanitizer report. Input that is no JSON object gives an empty map, which tests the readers
// with every field absent. The error check takes the undivided value, the time unit reader the raw
// text, and the fixed day keeps runs repeatable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QVariant value = corvanel::json::parse(bytes);
    const QVariantMap map = value.toMap();
    const QDateTime day = QDateTime::fromSecsSinceEpoch(1894006800);

    const MeetingEntityPtr meeting = MeetingEntity::meetingWithDictionary(map);
    meeting->allowConfirm();
    meeting->meetingRoomNames();
    meeting->meetingFee();
    meeting->copy();
    MeetingEntity::meetingWithTemplateRaw(map);
    MeetingRoomEntity::aimRoomWithRaw(map);
    MeetingAreaEntity::areaWithAIMRaw(map, nullptr);
    MeetingAreaEntity::areaWithDictionary(map, nullptr);
    AIMRoomDuration::roomDurationWithRaw(map, day);
    MCMeetingOutsideMember::memberWithRaw(map);
    AIMMeetingMsg::msgWithRaw(map)->isNeedConfirm();
    AIMBiz::_checkErrorAndReturnMsg(value);
    MeetingRoomEntity::_timeUnitFromString(QString::fromUtf8(bytes));
    return 0;
}
