// The booking client's rooms, zones, schedules and meetings.

#include "booking/AIMBiz.h"
#include "booking/AIMBizSupport.h"
#include "booking/ClockTime.h"

#include <CLNCommon/Base64.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Clock.h>
#include <platform/Json.h>

#include <algorithm>
#include <memory>

using namespace booking;

namespace {

// Stands in for the user's domain in findAllZonesAndRooms when the account has none.
const QString kDefaultDomainName = QStringLiteral("corvanel");

// The enterprise's day of an instant, as the server names days.
QString dayText(const QDateTime& date)
{
    return AIMBiz::enterpriseDate(date).toString(QStringLiteral("yyyy-MM-dd"));
}

// Room ids 12 and 15 become "12;15". The order given is kept and duplicates are not removed.
QString joinedIds(const QList<int>& ids)
{
    QStringList texts;
    for (int id : ids) {
        texts.append(QString::number(id));
    }
    return texts.join(QLatin1Char(';'));
}

// Used for the free text a user types, the topic and the remark, so that any characters survive
// the transport. Encoding to UTF-8 first matters, because Base64 works on bytes.
QString base64Text(const QString& text)
{
    return corvanel::base64EncodedString(text.toUtf8());
}

// A result callback from a reply: failure text, or the payload `build` makes of the reply.
template<typename T, typename Build> AIMBiz::RawResult resultOf(AIMBiz::ResultBlock<T> block, Build build)
{
    // block and build are moved into the returned callback because the reply arrives after the
    // calling method has returned; capturing them by reference would leave them dangling.
    return [block = std::move(block), build = std::move(build)](
               const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!block) {
            return;
        }
        // A null string means success, so an empty but non-null text still takes the failure
        // branch. The caller then gets a default-made T, and build is not run on a reply that
        // reports an error.
        const QString failure = AIMBiz::_checkErrorAndReturnMsg(reply);
        if (!failure.isNull()) {
            block(false, failure, T());
            return;
        }
        block(true, QString(), build(reply.toMap()));
    };
}

// The counterpart of resultOf for calls without a payload. The other messages source has a
// function of the same name; the unnamed namespaces keep the two apart, so a change to one does
// not reach the other.
AIMBiz::RawResult actionOf(AIMBiz::ActionBlock block)
{
    return [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!block) {
            return;
        }
        const QString failure = AIMBiz::_checkErrorAndReturnMsg(reply);
        block(failure.isNull(), failure);
    };
}

// Makes one entity per row in the server's order. Callers pass the array itself, since rooms lie
// directly under "data", not under data.list as meetings do.
QList<MeetingRoomEntityPtr> roomsOf(const QVariantList& list)
{
    QList<MeetingRoomEntityPtr> rooms;
    for (const QVariant& item : list) {
        rooms.append(MeetingRoomEntity::aimRoomWithRaw(item.toMap()));
    }
    return rooms;
}

// Takes the whole reply instead of a list so that findMeetings can hand it to resultOf directly as
// the build step.
QList<MeetingEntityPtr> meetingsOf(const QVariantMap& reply)
{
    const QVariantMap data = corvanel::objectForKeyNullSafeDictionary(reply, QStringLiteral("data"));
    QList<MeetingEntityPtr> meetings;
    for (const QVariant& item : corvanel::objectForKeyNullSafeArray(data, QStringLiteral("list"))) {
        meetings.append(MeetingEntity::meetingWithDictionary(item.toMap()));
    }
    return meetings;
}

// Common path of the current, past and to-be-audited lists; they differ only in the filter
// parameters they pass. As with templates, a single page is requested.
void findMeetings(const QVariantMap& parameters, AIMBiz::MeetingsBlock block)
{
    AIMBiz::commonGetRequest(QStringLiteral("smart/third/findAllMeetings"),
        corvanel::dictionaryWithRequestParam(parameters), resultOf(std::move(block), meetingsOf));
}

// Minutes of the window under key: (0, 1440) without two elements; an end of 0 is 1440.
void windowOf(const QVariantMap& data, const QString& key, qint64* begin, qint64* end)
{
    *begin = 0;
    *end = 1440;
    const QVariantList window = corvanel::objectForKeyNullSafeArray(data, key);
    // Fewer than two elements leave the whole day, 0 to 1440, set above. Elements after the second
    // are ignored.
    if (window.size() >= 2) {
        *begin = MeetingRoomEntity::_timeUnitFromString(corvanel::json::toString(window.at(0)));
        *end = MeetingRoomEntity::_timeUnitFromString(corvanel::json::toString(window.at(1)));
        // An end of midnight reads as 0, which would put it before the beginning. A window from
        // 540 to 0 therefore becomes 540 to 1440, that is 9:00 until the end of the day.
        if (*end == 0) {
            *end = 1440;
        }
    }
}

} // namespace

QString AIMBiz::defaultDomainName()
{
    return kDefaultDomainName;
}

qint64 AIMBiz::_timeUnitFromString(const QString& text)
{
    return MeetingRoomEntity::_timeUnitFromString(text);
}

// zoneIds goes out as the caller joined it. The date is turned into the enterprise's day first, so
// late in the evening a user in another time zone may ask for a different calendar day than the
// one on their clock.
void AIMBiz::findRoomsByZoneIds(const QString& zoneIds, const QDateTime& date, RoomsBlock block)
{
    const QVariantMap parameters {
        { QStringLiteral("zoneIds"), zoneIds },
        { QStringLiteral("chooseDate"), dayText(date) },
    };
    commonGetRequest(QStringLiteral("smart/third/getRoomListValidInfo"),
        corvanel::dictionaryWithRequestParam(parameters),
        resultOf(std::move(block), [](const QVariantMap& reply) {
            return roomsOf(corvanel::objectForKeyNullSafeArray(reply, QStringLiteral("data")));
        }));
}

// "data" is a single object here, so it is read as a dictionary and parsed by the same
// aimRoomWithRaw as the list rows.
void AIMBiz::findRoomDetailById(int roomId, RoomBlock block)
{
    commonGetRequest(QStringLiteral("smart/third/findRoomDetail"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("roomId"), roomId } }),
        resultOf(std::move(block), [](const QVariantMap& reply) {
            return MeetingRoomEntity::aimRoomWithRaw(
                corvanel::objectForKeyNullSafeDictionary(reply, QStringLiteral("data")));
        }));
}

// deviceIds is already one text when it arrives; nothing here splits or checks it.
void AIMBiz::reportDeviceErrorWithRoomId(int roomId, const QString& deviceIds, ActionBlock block)
{
    const QVariantMap parameters {
        { QStringLiteral("roomId"), roomId },
        { QStringLiteral("devIds"), notEmpty(deviceIds) },
    };
    commonGetRequest(QStringLiteral("smart/roomDevice/updateDeviceStateForBoard"),
        corvanel::dictionaryWithRequestParam(parameters), actionOf(std::move(block)));
}

void AIMBiz::findMeetingRoomScheduleWithRoomIds(
    const QList<int>& roomIds, qint64 meetingId, const QDateTime& date, ScheduleBlock block)
{
    // The user's day may hold two of the enterprise's days (other zones): ask for each and
    // keep what falls on the user's day.
    const QDate localDay = (date.isValid() ? date : corvanel::Clock::now()).toLocalTime().date();
    const QDateTime dayStart = booking::dayStart(localDay);
    const QDateTime dayEnd = booking::dayEnd(localDay);
    QList<QDate> days;
    // dayEnd is exclusive, so one second is taken off before asking for its day; otherwise a user
    // in the enterprise's own zone would always request tomorrow as well. Example: user at UTC+1,
    // enterprise at UTC+8. The user's 10th runs from 07:00 on the 10th to 07:00 on the 11th there,
    // so both days are requested.
    for (QDate day = enterpriseDate(dayStart); day <= enterpriseDate(dayEnd.addSecs(-1)); day = day.addDays(1)) {
        days.append(day);
    }
    // The single room and user limits can come from one reply only, so the enterprise day that
    // holds the user's noon is chosen. In the example above, noon is 19:00 on the 10th, which
    // selects the 10th.
    const QDate windowDay = enterpriseDate(booking::clockTime(localDay, QTime(12, 0)));

    // Collects the results of all the day requests. Each callback holds a shared pointer to it, so
    // it outlives this method. pending is a plain counter without a lock, so the callbacks must
    // not run at the same time. The limits start as the full day, 0 to 1440.
    struct Gathered {
        qsizetype pending = 0;
        QString failure;
        QList<AIMRoomDurationPtr> durations;
        qint64 roomStart = 0;
        qint64 roomEnd = 1440;
        qint64 userStart = 0;
        qint64 userEnd = 1440;
        QList<UnitWindow> userWindows;
    };
    auto gathered = std::make_shared<Gathered>();
    // The full count is set before the first request goes out. Counting up inside the loop could
    // let an early reply reach zero and report before the other day was asked for.
    gathered->pending = days.size();
    // Several callbacks need the one block, so it moves into shared storage; the parameter itself
    // must not be used after this line.
    auto shared = std::make_shared<ScheduleBlock>(std::move(block));
    const bool oneDay = days.size() == 1;
    for (const QDate& day : days) {
        QVariantMap parameters {
            { QStringLiteral("roomIds"), joinedIds(roomIds) },
            { QStringLiteral("chooseDate"), day.toString(QStringLiteral("yyyy-MM-dd")) },
        };
        // The id is sent only for an existing meeting. A new booking has id 0 and leaves the key
        // out altogether.
        if (meetingId > 0) {
            parameters.insert(QStringLiteral("meetingId"), meetingId);
        }
        commonGetRequest(QStringLiteral("smart/third/getRoomValidInfo"),
            corvanel::dictionaryWithRequestParam(parameters),
            [shared, gathered, day, windowDay, localDay, dayStart, dayEnd, oneDay](
                const CLNRequestTaskPtr&, const QVariant& reply) {
                const QString failure = _checkErrorAndReturnMsg(reply);
                if (!failure.isNull()) {
                    // The first failure to arrive is kept and later ones do not overwrite it. The
                    // method does not report yet, because the remaining replies still have to be
                    // counted.
                    if (gathered->failure.isNull()) {
                        gathered->failure = failure;
                    }
                } else {
                    const QVariantMap data
                        = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("data"));
                    for (const QVariant& item :
                        corvanel::objectForKeyNullSafeArray(data, QStringLiteral("schedules"))) {
                        AIMRoomDurationPtr duration = AIMRoomDuration::roomDurationWithRaw(item.toMap(), day);
                        // With two days requested, only stretches that touch the user's day stay.
                        // Both comparisons are strict, so a meeting that ends exactly at dayStart,
                        // or begins exactly at dayEnd, is left out. With one day the rows are kept
                        // without this test. Null results are dropped in either case.
                        if (duration
                            && (oneDay || (duration->beginTime() < dayEnd && dayStart < duration->endTime()))) {
                            gathered->durations.append(duration);
                        }
                    }
                    if (day == windowDay) {
                        qint64 begin = 0;
                        qint64 end = 1440;
                        windowOf(data, QStringLiteral("roomAvailable"), &begin, &end);
                        // The server's minutes count from the enterprise's midnight; they are
                        // converted to minutes of the user's day before they are stored.
                        gathered->roomStart = localUnitOfEnterpriseUnit(localDay, begin);
                        gathered->roomEnd = localUnitOfEnterpriseUnit(localDay, end);
                        // begin and end can be reused because windowOf resets both before reading,
                        // so the room's limits do not leak into the user's when "userAvailable" is
                        // missing.
                        windowOf(data, QStringLiteral("userAvailable"), &begin, &end);
                        gathered->userStart = localUnitOfEnterpriseUnit(localDay, begin);
                        gathered->userEnd = localUnitOfEnterpriseUnit(localDay, end);
                    }
                    // Unlike the limits above, this runs for every day's reply. When the user's
                    // day spans two enterprise days, each may add its own stretch, and userWindows
                    // then shows a gap that the single userStart and userEnd cannot express.
                    qint64 begin = 0;
                    qint64 end = 1440;
                    windowOf(data, QStringLiteral("userAvailable"), &begin, &end);
                    if (const auto window = localWindowOfEnterpriseWindow(localDay, day, begin, end)) {
                        gathered->userWindows.append(*window);
                    }
                }
                // The decrement has to come first in the condition, so that it runs even without a
                // receiver. With two days the first reply takes pending from 2 to 1 and leaves;
                // the second reaches 0 and goes on to report. The block is thus called once for
                // the whole set.
                if (--gathered->pending > 0 || !*shared) {
                    return;
                }
                // One failed day fails the whole schedule. Showing only the other day's meetings
                // would make occupied hours look free.
                if (!gathered->failure.isNull()) {
                    (*shared)(false, gathered->failure, {}, 0, 0, 0, 0, {});
                    return;
                }
                // Answers come in any order; the grid wants the stretches in the order of the day.
                std::sort(gathered->userWindows.begin(), gathered->userWindows.end(),
                    [&localDay](const UnitWindow& a, const UnitWindow& b) {
                        return a.beginOn(localDay) < b.beginOn(localDay);
                    });
                // Two replies may arrive in either order, so their meetings are merged by start
                // time; the stable sort keeps rows with the same start in the order they came. A
                // single day keeps the server's own order.
                if (!oneDay) {
                    std::stable_sort(gathered->durations.begin(), gathered->durations.end(),
                    [](const AIMRoomDurationPtr& a, const AIMRoomDurationPtr& b) {
                        return a->beginTime() < b->beginTime();
                    });
                }
                (*shared)(true, QString(), gathered->durations, gathered->roomStart, gathered->roomEnd,
                    gathered->userStart, gathered->userEnd, gathered->userWindows);
            });
    }
}

// The user is named with the domain attached, through _userIdWithDomain(). This list and the
// history differ only in "type", "1" here and "2" there.
void AIMBiz::findCurrentMeetings(MeetingsBlock block)
{
    findMeetings(
        { { QStringLiteral("userId"), _userIdWithDomain() }, { QStringLiteral("type"), QStringLiteral("1") },
            { QStringLiteral("pageSize"), QStringLiteral("1000") } },
        std::move(block));
}

void AIMBiz::findHistoryMeetings(MeetingsBlock block)
{
    findMeetings(
        { { QStringLiteral("userId"), _userIdWithDomain() }, { QStringLiteral("type"), QStringLiteral("2") },
            { QStringLiteral("pageSize"), QStringLiteral("1000") } },
        std::move(block));
}

// Filters by "status" and sends no "type", unlike the two lists above.
void AIMBiz::findNeedAuditMeetings(MeetingsBlock block)
{
    findMeetings({ { QStringLiteral("userId"), _userIdWithDomain() },
                     { QStringLiteral("status"), QStringLiteral("5") },
                     { QStringLiteral("pageSize"), QStringLiteral("1000") } },
        std::move(block));
}

void AIMBiz::findAllZonesAndRooms(ZonesBlock block)
{
    const QString domain = CLNCommonConfig::currentUserDomain();
    // An account without a domain would send an empty name, so the default takes its place. The
    // page size is a number here, while the meeting lists send it as text.
    const QVariantMap parameters {
        { QStringLiteral("flag"), 3 },
        { QStringLiteral("domainName"), domain.isEmpty() ? defaultDomainName() : domain },
        { QStringLiteral("pageSize"), 1000 },
    };
    commonGetRequest(QStringLiteral("smart/zone/findAllZone"),
        corvanel::dictionaryWithRequestParam(parameters),
        resultOf(std::move(block), [](const QVariantMap& reply) {
            const QVariantMap data = corvanel::objectForKeyNullSafeDictionary(reply, QStringLiteral("data"));
            QList<MeetingAreaEntityPtr> zones;
            // Only the direct children of "data" are walked here; the root itself does not become
            // a zone in the result.
            for (const QVariant& item : corvanel::objectForKeyNullSafeArray(data, QStringLiteral("child"))) {
                zones.append(MeetingAreaEntity::areaWithAIMRaw(item.toMap(), nullptr));
            }
            return zones;
        }));
}

// Asks by user and without a date, in contrast to findRoomsByZoneIds, which asks by zone for one
// day.
void AIMBiz::findAllRooms(RoomsBlock block)
{
    commonGetRequest(QStringLiteral("smart/third/findAllValidRooms"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("userId"), _userIdWithDomain() } }),
        resultOf(std::move(block), [](const QVariantMap& reply) {
            return roomsOf(corvanel::objectForKeyNullSafeArray(reply, QStringLiteral("data")));
        }));
}

// status is passed on without a range check, so the caller has to supply a value the server knows.
// "auditNum" is the same for every call.
void AIMBiz::auditMeeting(qint64 meetingId, int status, const QString& remark, ActionBlock block)
{
    const QVariantMap parameters {
        { QStringLiteral("meetingId"), meetingId },
        { QStringLiteral("status"), status },
        { QStringLiteral("remark"), notEmpty(remark) },
        { QStringLiteral("auditNum"), -1 },
    };
    commonPostRequest(QStringLiteral("smart/third/auditMeeting"),
        corvanel::dictionaryWithRequestParam(parameters), actionOf(std::move(block)));
}

// Ending and cancelling take the same two parameters and differ only in the endpoint, so the path
// is what separates them.
void AIMBiz::endMeetingWithId(qint64 meetingId, ActionBlock block)
{
    commonGetRequest(QStringLiteral("smart/board/end"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("meetingId"), meetingId },
            { QStringLiteral("userId"), _userIdWithDomain() } }),
        actionOf(std::move(block)));
}

void AIMBiz::cancelMeetingWithId(qint64 meetingId, ActionBlock block)
{
    commonGetRequest(QStringLiteral("smart/third/cancelMeeting"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("meetingId"), meetingId },
            { QStringLiteral("userId"), _userIdWithDomain() } }),
        actionOf(std::move(block)));
}

// delayMinutes is the amount to add, not a new end time, and it is sent as given, without a check
// for zero or negative values.
void AIMBiz::delayMeetingWithId(qint64 meetingId, int delayMinutes, ActionBlock block)
{
    commonGetRequest(QStringLiteral("smart/board/delay"),
        corvanel::dictionaryWithRequestParam(
            { { QStringLiteral("meetingId"), meetingId }, { QStringLiteral("userId"), _userIdWithDomain() },
                { QStringLiteral("interval"), delayMinutes } }),
        actionOf(std::move(block)));
}

// ---- the booking ----------------------------------------------------------------------------------

CLNRequestTaskPtr AIMBiz::meetingCreate(const Booking& booking, RawResult result)
{
    // Id 0 marks a booking that does not exist yet, as with templates; bookingData turns it into
    // the form the server expects.
    return _meetingSyncWithId(0, booking, std::move(result));
}

CLNRequestTaskPtr AIMBiz::meetingEdit(qint64 meetingId, const Booking& booking, RawResult result)
{
    return _meetingSyncWithId(meetingId, booking, std::move(result));
}

// Builds the submit body from a Booking without sending anything. Null attendees, outside
// attendees and attachments are left out, so one missing entity does not block the booking.
QVariantMap AIMBiz::bookingData(qint64 meetingId, const Booking& booking)
{
    const EmployEntityPtr host = C2Biz::findEmployByIdNullSafe(booking.hostId);
    const QString hostName = host ? host->name() : QString();

    QStringList members;
    for (const EmployEntityPtr& attendee : booking.attends) {
        if (attendee) {
            members.append(attendee->employId());
        }
    }
    // Outside attendees have numeric ids of their own and travel in "fuIds", separate from the
    // employees in "members".
    QStringList outsideIds;
    for (const MCMeetingOutsideMemberPtr& inviter : booking.inviters) {
        if (inviter) {
            outsideIds.append(QString::number(inviter->userId()));
        }
    }
    QVariantList files;
    for (const AIMAttachmentPtr& attachment : booking.attachments) {
        if (attachment) {
            // The server id is read at this moment, so an id the attachment receives later will
            // not be in this body.
            files.append(attachment->toJsonWithId(attachment->serverId()));
        }
    }
    // Whole seconds are the base for all three time fields below. From 9:00 to 10:30 is 5400
    // seconds, so "lastTime" is 90 minutes; the integer division drops leftover seconds, and 5430
    // also gives 90. The 64-bit type leaves room for the later multiplication by 1000.
    const qint64 start = booking.startTime.toSecsSinceEpoch();
    const qint64 end = booking.endTime.toSecsSinceEpoch();

    // Topic and remark go as Base64, the host's name as plain text with the id as fallback. Of the
    // fields from "type" down, only "type" and "fileData" depend on the booking; the others are
    // sent with the same values each time.
    QVariantMap data {
        { QStringLiteral("name"), base64Text(booking.topic) },
        { QStringLiteral("resourceId"), meetingResourceId() },
        { QStringLiteral("creatorId"), _userIdWithDomain() },
        { QStringLiteral("remark"), base64Text(booking.remark) },
        { QStringLiteral("holdId"), notEmpty(booking.hostId) },
        { QStringLiteral("holder"), hostName.isEmpty() ? notEmpty(booking.hostId) : hostName },
        { QStringLiteral("members"), members.join(QLatin1Char(';')) },
        { QStringLiteral("fuIds"), outsideIds.join(QLatin1Char(';')) },
        { QStringLiteral("roomIds"), joinedIds(booking.roomIds) },
        // Milliseconds as integers (the date's seconds times 1000).
        { QStringLiteral("startTime"), start * 1000 },
        { QStringLiteral("endTime"), end * 1000 },
        { QStringLiteral("lastTime"), (end - start) / 60 },
        { QStringLiteral("type"), booking.isCycle ? 1 : 0 },
        { QStringLiteral("otherStartTime"), 0 },
        { QStringLiteral("range"), -1 },
        { QStringLiteral("rrule"), 0 },
        { QStringLiteral("exrule"), QStringLiteral("") },
        { QStringLiteral("audit"), 0 },
        { QStringLiteral("isNeedConfirm"), 1 },
        { QStringLiteral("reserveType"), 1 },
        { QStringLiteral("fileData"), files },
    };
    // A new booking sends the text "0", an existing one its number: id 57 goes out as the number
    // 57. The QVariant wrappers give both branches one type, which the conditional operator needs.
    data.insert(
        QStringLiteral("meetingId"), meetingId != 0 ? QVariant(meetingId) : QVariant(QStringLiteral("0")));
    return data;
}

CLNRequestTaskPtr AIMBiz::_meetingSyncWithId(qint64 meetingId, const Booking& booking, RawResult result)
{
    // The whole booking is packed as JSON text under the single key "data", so nested values such
    // as the file list fit into a flat request parameter. The raw reply goes to result, and
    // checking it is left to the caller.
    const QVariantMap parameters { { QStringLiteral("data"),
        _convertDictionarayToString(bookingData(meetingId, booking)) } };
    return commonPostRequest(QStringLiteral("iwork/reservation/reserSubmit"),
        corvanel::dictionaryWithRequestParam(parameters), std::move(result));
}
