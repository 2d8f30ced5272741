/*
 * Keeps areas, rooms, meetings and outside attendees in one in-memory state and answers the
 * "smart/third/" paths from it. install builds the seeded state once and shares it among the
 * handlers, so a write through one path shows up in the next read through another. Each request
 * passes the route wrapper first, which picks between this face and an earlier handler of the same
 * path and then resolves the session to a user id. Reads turn stored meetings into records with a
 * status worked out from the clock. Bookings go through applyBooking, which makes its checks
 * before it changes the state.
 */
#include "ClassicMeetingService.h"

#include "ServiceSupport.h"

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

namespace corvanel::testserver {

namespace {

const QString kNoMeeting = QStringLiteral("会议不存在");
const QString kNotAllowed = QStringLiteral("没有权限");
const QString kNoSubject = QStringLiteral("请输入会议主题");
const QString kNoRoom = QStringLiteral("请选择会议室");
const QString kNoHost = QStringLiteral("请选择主持人");
const QString kBadTimes = QStringLiteral("结束时间必须晚于开始时间");
const QString kTaken = QStringLiteral("该时间段会议室已被预定");
const QString kNotInvited = QStringLiteral("您未被邀请参加该会议");
const QString kNotAwaiting = QStringLiteral("该会议不需要审批");
const QString kNoName = QStringLiteral("请输入姓名");

// demoState fills rooms by position, so the order of these fields matters: a new field in the
// middle would shift the seeded values.
struct Room {
    int id = 0;
    int areaId = 0;
    QString name;
    QString adminUserId;
    // Non-zero means a booking of this room waits for approval by adminUserId; applyBooking and
    // mayApprove test only for zero or not zero.
    int audit = 0;
    int intervalTime = 0;
};

struct Area {
    int id = 0;
    // The id of the enclosing area, 0 for a top one. areaTree follows these links downwards, so
    // they must not form a cycle.
    int parentId = 0;
    QString name;
};

// One stored meeting. applyBooking keeps two pairings: fuNames has one entry per entry of fuIds at
// the same index, and the keys of replies are the members.
struct Meeting {
    qint64 id = 0;
    QString name;
    QString remark;
    QString creatorId;
    QString holdId;
    QStringList members;
    QStringList fuIds;
    QStringList fuNames;
    QList<int> roomIds;
    // Both times are milliseconds since the epoch. The end is exclusive: a meeting ending at 10:00
    // leaves the room free for one starting at 10:00.
    qint64 startMs = 0;
    qint64 endMs = 0;
    int status = 0; // as stored: 0 booked, 3 cancelled, 4 refused, 5 awaiting approval
    QMap<QString, int> replies; // attendee -> -1 no reply yet, 0 attends, 1 declines
};

struct ClassicState {
    QList<Area> areas;
    QList<Room> rooms;
    QList<Meeting> meetings;
    // The ids stored here are numbers while Meeting::fuIds holds text, so applyBooking compares
    // them as strings.
    QMap<QString, QVariantList> outsideMembers; // by user: {"id", "userName", "mobile", "email"}
    // Starts above the seeded ids 345 to 348, so a new booking can't repeat one of them; likewise
    // nextOutsideId starts above the seeded 601. Both counters are shared by all users.
    qint64 nextMeetingId = 901;
    qint64 nextOutsideId = 651;
};

// Cuts an account id at its first '@': "u1003@corp" gives "u1003", and an id without '@' comes
// back whole.
QString plainUser(const QString& id)
{
    return id.section(QLatin1Char('@'), 0, 0);
}

// Returns null for an unknown id. The pointer refers into state.rooms, which no handler changes
// after demoState has filled it.
const Room* findRoom(const ClassicState& state, int id)
{
    for (const Room& room : state.rooms) {
        if (room.id == id) {
            return &room;
        }
    }
    return nullptr;
}

// Takes the id as the request's text. Text that isn't a number and a number no meeting has both
// give null, so callers answer both with kNoMeeting. The pointer refers into state.meetings and
// must not be used after an append to that list, which may move the elements.
Meeting* findMeeting(ClassicState& state, const QString& idText)
{
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok) {
        return nullptr;
    }
    for (Meeting& meeting : state.meetings) {
        if (meeting.id == id) {
            return &meeting;
        }
    }
    return nullptr;
}

// Booked meetings run and end with the clock.
int liveStatus(const Meeting& meeting, qint64 now)
{
    // Only a stored 0 follows the clock; 3, 4 and 5 are reported as they stand, whatever the time.
    if (meeting.status != 0) {
        return meeting.status;
    }
    // For a booked meeting from 9:00 to 10:00 this gives 0 at 8:59, 1 from 9:00 on and 2 from
    // exactly 10:00 on. The values 1 and 2 exist only in replies and are not written back to the
    // meeting.
    if (now >= meeting.endMs) {
        return 2;
    }
    return now >= meeting.startMs ? 1 : 0;
}

// Tests the stored status, not the live one. A booking awaiting approval holds its rooms just like
// an approved one, so two pending bookings can't compete for the same time; cancelling or refusing
// frees the rooms.
bool blocksRooms(const Meeting& meeting)
{
    return meeting.status == 0 || meeting.status == 5;
}

// A meeting may use several rooms. Being the administrator of one room that needs approval is
// enough, and administering a room with audit 0 gives no say.
bool mayApprove(const ClassicState& state, const Meeting& meeting, const QString& user)
{
    for (int id : meeting.roomIds) {
        const Room* room = findRoom(state, id);
        if (room && room->audit != 0 && room->adminUserId == user) {
            return true;
        }
    }
    return false;
}

QVariantMap roomRecord(const Room& room)
{
    return { { QStringLiteral("id"), room.id }, { QStringLiteral("name"), room.name },
        { QStringLiteral("audit"), room.audit }, { QStringLiteral("intervalTime"), room.intervalTime },
        { QStringLiteral("adminUserId"), room.adminUserId } };
}

// Builds the record for one viewer at one moment: now decides the status, and viewer decides
// allowEdit. findAllMeetings passes the same now for its whole list, so its filter and the records
// agree even when a meeting starts or ends in between.
QVariantMap meetingRecord(const ClassicState& state, const Meeting& meeting, const QString& viewer, qint64 now)
{
    QVariantList rooms;
    QStringList names;
    for (int id : meeting.roomIds) {
        // Ids without a room are left out of both rooms and names, which keeps the two lists in
        // step.
        if (const Room* room = findRoom(state, id)) {
            rooms.append(roomRecord(*room));
            names.append(room->name);
        }
    }
    QVariantList users;
    for (auto it = meeting.replies.cbegin(); it != meeting.replies.cend(); ++it) {
        users.append(QVariantMap { { QStringLiteral("userId"), it.key() }, { QStringLiteral("status"), it.value() } });
    }
    const int status = liveStatus(meeting, now);
    return {
        { QStringLiteral("id"), meeting.id },
        { QStringLiteral("name"), meeting.name },
        { QStringLiteral("remark"), meeting.remark },
        { QStringLiteral("creatorId"), meeting.creatorId },
        { QStringLiteral("holdId"), meeting.holdId },
        { QStringLiteral("members"), meeting.members.join(QLatin1Char(';')) },
        { QStringLiteral("fuIds"), meeting.fuIds.join(QLatin1Char(';')) },
        { QStringLiteral("fuNames"), meeting.fuNames.join(QLatin1Char(';')) },
        { QStringLiteral("rooms"), rooms },
        { QStringLiteral("roomNames"), names.join(QLatin1Char(',')) },
        { QStringLiteral("startTime"), meeting.startMs },
        { QStringLiteral("endTime"), meeting.endMs },
        { QStringLiteral("status"), status },
        { QStringLiteral("users"), users },
        { QStringLiteral("allowEdit"),
            (meeting.creatorId == viewer || meeting.holdId == viewer) && (status == 0 || status == 5) },
    };
}

// Outside attendees don't count here, and neither does a room's administrator who has no part in
// the meeting.
bool involves(const Meeting& meeting, const QString& user)
{
    return meeting.creatorId == user || meeting.holdId == user || meeting.members.contains(user);
}

// Splits the ';' lists of the requests and drops empty parts, so "801;802;" gives two entries and
// an empty text gives none. Blanks around a part are kept.
QStringList pieces(const QString& text)
{
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Builds the starting data relative to today's date, so the seeded meetings keep their place
// before or after the current day whenever the server starts.
std::shared_ptr<ClassicState> demoState()
{
    auto state = std::make_shared<ClassicState>();
    const QString demoUser = QString::fromLatin1(kDemoAccount.userId);
    state->areas = { { 1, 0, QStringLiteral("总部") }, { 2, 1, QStringLiteral("分部") } };
    state->rooms = {
        { 801, 1, QStringLiteral("一号会议室"), demoUser, 0, 10 },
        { 802, 1, QStringLiteral("二号会议室"), demoUser, 1, 30 },
        { 803, 1, QStringLiteral("远程Webex会议室"), QString(), 0, 0 },
        { 804, 2, QStringLiteral("三号会议室"), QString(), 0, 15 },
        { 805, 1, QStringLiteral("全时会议室"), QString(), 0, 0 },
    };
    const QDate today = QDate::currentDate();
    // Hours are in the machine's local time zone, converted to epoch milliseconds.
    auto at = [](QDate day, int hour, int minute) { return QDateTime(day, QTime(hour, minute)).toMSecsSinceEpoch(); };
    Meeting kickOff;
    kickOff.id = 345;
    kickOff.name = QStringLiteral("项目启动会");
    kickOff.creatorId = QStringLiteral("u1003");
    kickOff.holdId = QStringLiteral("u1003");
    kickOff.members = { demoUser, QStringLiteral("u1004") };
    kickOff.fuIds = { QStringLiteral("601") };
    kickOff.fuNames = { QStringLiteral("陈先生") };
    kickOff.roomIds = { 801 };
    kickOff.startMs = at(today.addDays(1), 9, 0);
    kickOff.endMs = at(today.addDays(1), 10, 0);
    // Only members have replies. The creator and host u1003 isn't among them, so receiptMeeting
    // answers that user with kNotInvited.
    kickOff.replies = { { demoUser, -1 }, { QStringLiteral("u1004"), 0 } };
    Meeting budget;
    budget.id = 346;
    budget.name = QStringLiteral("预算审批会");
    budget.creatorId = QStringLiteral("u1004");
    budget.holdId = QStringLiteral("u1004");
    budget.members = { QStringLiteral("u1003") };
    budget.roomIds = { 802 };
    budget.startMs = at(today.addDays(2), 14, 0);
    budget.endMs = at(today.addDays(2), 15, 0);
    // Matches room 802, whose audit is 1: applyBooking would give such a booking the same status.
    // The demo user administers that room and can therefore decide on it through auditMeeting.
    budget.status = 5;
    budget.replies = { { QStringLiteral("u1003"), -1 } };
    Meeting weekly;
    weekly.id = 347;
    weekly.name = QStringLiteral("周例会");
    weekly.creatorId = demoUser;
    weekly.holdId = demoUser;
    weekly.members = { QStringLiteral("u1003"), QStringLiteral("u1004") };
    weekly.fuIds = { QStringLiteral("601") };
    weekly.fuNames = { QStringLiteral("陈先生") };
    weekly.roomIds = { 801 };
    weekly.startMs = at(today.addDays(1), 15, 0);
    weekly.endMs = at(today.addDays(1), 16, 0);
    weekly.replies = { { QStringLiteral("u1003"), 0 }, { QStringLiteral("u1004"), 1 } };
    // Stored as booked like the others; liveStatus reports it as 2 because its end has passed.
    Meeting past;
    past.id = 348;
    past.name = QStringLiteral("上周复盘");
    past.creatorId = demoUser;
    past.holdId = demoUser;
    past.members = { QStringLiteral("u1003") };
    past.roomIds = { 804 };
    past.startMs = at(today.addDays(-1), 10, 0);
    past.endMs = at(today.addDays(-1), 11, 0);
    past.replies = { { QStringLiteral("u1003"), 0 } };
    state->meetings = { kickOff, budget, weekly, past };
    state->outsideMembers[demoUser] = { QVariantMap { { QStringLiteral("id"), 601 },
        { QStringLiteral("userName"), QStringLiteral("陈先生") },
        { QStringLiteral("mobile"), QStringLiteral("13800138000") },
        { QStringLiteral("email"), QStringLiteral("chen@partner.example") } } };
    return state;
}

// Collects the area's own rooms, then calls itself for each area whose parentId is this id. With
// the seeded data, area 1 carries its four rooms and area 2 as a child, and area 2 carries room
// 804 and an empty child list.
QVariantMap areaTree(const ClassicState& state, const Area& area)
{
    QVariantList rooms;
    for (const Room& room : state.rooms) {
        if (room.areaId == area.id) {
            rooms.append(roomRecord(room));
        }
    }
    QVariantList children;
    for (const Area& child : state.areas) {
        if (child.parentId == area.id) {
            children.append(areaTree(state, child));
        }
    }
    return { { QStringLiteral("id"), area.id }, { QStringLiteral("name"), area.name },
        { QStringLiteral("rooms"), rooms }, { QStringLiteral("child"), children } };
}

// A booking write: the reply to send when it is refused, else nothing.
std::optional<HttpReply> applyBooking(ClassicState& state, const HttpRequestRecord& request, const QString& user)
{
    // The subject travels as Base64 of its UTF-8 bytes, unlike the other fields, so it has to be
    // decoded before the check for blanks.
    const QString name = QString::fromUtf8(QByteArray::fromBase64(request.param(QStringLiteral("name")).toLatin1()));
    if (name.trimmed().isEmpty()) {
        return HttpReply::failure(kNoSubject);
    }
    // The request's creatorId must name the session's user, with or without an '@' part. This
    // holds for edits too: a host changing another user's meeting sends the host's own id here,
    // and the stored creator stays.
    if (plainUser(request.param(QStringLiteral("creatorId"))) != user) {
        return HttpReply::failure(kNotAllowed);
    }
    const QString holdId = request.param(QStringLiteral("holdId"));
    if (holdId.isEmpty()) {
        return HttpReply::failure(kNoHost);
    }
    QList<int> roomIds;
    for (const QString& piece : pieces(request.param(QStringLiteral("roomIds")))) {
        // Text that isn't a number becomes 0, which no seeded room has, so it ends in the same
        // refusal as an unknown id. One bad id refuses the whole booking.
        if (!findRoom(state, piece.toInt())) {
            return HttpReply::failure(kNoRoom);
        }
        roomIds.append(piece.toInt());
    }
    if (roomIds.isEmpty()) {
        return HttpReply::failure(kNoRoom);
    }
    const qint64 startMs = request.param(QStringLiteral("startTime")).toLongLong();
    const qint64 endMs = request.param(QStringLiteral("endTime")).toLongLong();
    // Text that isn't a number converts to 0 and is refused here, as is a meeting of zero length.
    if (startMs <= 0 || endMs <= startMs) {
        return HttpReply::failure(kBadTimes);
    }
    const qint64 meetingId = request.param(QStringLiteral("meetingId")).toLongLong();
    Meeting* existing = nullptr;
    // Zero, or text that doesn't convert, means a new booking; another number must name a meeting
    // that the user created or hosts.
    if (meetingId != 0) {
        existing = findMeeting(state, QString::number(meetingId));
        if (!existing) {
            return HttpReply::failure(kNoMeeting);
        }
        if (existing->creatorId != user && existing->holdId != user) {
            return HttpReply::failure(kNotAllowed);
        }
    }
    for (const Meeting& other : state.meetings) {
        // Two spans overlap only when each starts before the other ends. Against 9:00 to 10:00, a
        // request for 10:00 to 11:00 passes and one for 9:30 to 10:30 clashes. The meeting being
        // edited is skipped, or it would block its own change of time.
        if (&other == existing || !blocksRooms(other) || other.endMs <= startMs || other.startMs >= endMs) {
            continue;
        }
        for (int id : roomIds) {
            if (other.roomIds.contains(id)) {
                return HttpReply::failure(kTaken);
            }
        }
    }
    // From here on nothing is refused, so a failed request has changed nothing and used up no id.
    // The edit works on a copy, which keeps the id, the creator and the earlier replies.
    Meeting meeting = existing ? *existing : Meeting {};
    if (!existing) {
        meeting.id = state.nextMeetingId++;
        meeting.creatorId = user;
    }
    meeting.name = name;
    meeting.remark = request.param(QStringLiteral("remark"));
    meeting.holdId = holdId;
    meeting.members = pieces(request.param(QStringLiteral("members")));
    meeting.fuIds = pieces(request.param(QStringLiteral("fuIds")));
    meeting.fuNames.clear();
    const QVariantList known = state.outsideMembers.value(user);
    for (const QString& id : std::as_const(meeting.fuIds)) {
        // Names come from the user's own outside attendees. An id not found there stands in as its
        // own name, so fuNames keeps the same length as fuIds.
        QString guestName = id;
        for (const QVariant& row : known) {
            if (row.toMap().value(QStringLiteral("id")).toString() == id) {
                guestName = row.toMap().value(QStringLiteral("userName")).toString();
            }
        }
        meeting.fuNames.append(guestName);
    }
    meeting.roomIds = roomIds;
    meeting.startMs = startMs;
    meeting.endMs = endMs;
    // Rebuilt from the new member list: those who stay keep their answer, newcomers get -1 and
    // removed members drop out. With replies u1003 = 0 and u1004 = 1, an edit to "u1003;u1005"
    // leaves u1003 = 0 and u1005 = -1.
    QMap<QString, int> replies;
    for (const QString& member : std::as_const(meeting.members)) {
        replies.insert(member, meeting.replies.value(member, -1));
    }
    meeting.replies = replies;
    bool needsApproval = false;
    for (int id : roomIds) {
        // findRoom can't give null here, because each id was looked up when roomIds was filled.
        needsApproval = needsApproval || findRoom(state, id)->audit != 0;
    }
    // Set anew on every write. An edit of an approved meeting in a room with approval waits again,
    // and an edit of a cancelled or refused one brings it back as 0 or 5.
    meeting.status = needsApproval ? 5 : 0;
    if (existing) {
        *existing = meeting;
    } else {
        // Appending may move the list's elements, but it happens only when existing is null, so no
        // pointer into the list is left in use.
        state.meetings.append(meeting);
    }
    return std::nullopt;
}

// The application server's clients send the session as a parameter; the booking server's send
// a "token" header (even an empty one while nobody is logged in).
bool isClassicRequest(const HttpRequestRecord& request)
{
    // The header's presence decides, whatever its value and whatever the parameters say. Its name
    // is compared without regard to case, as HTTP header names require.
    for (const auto& header : request.headers) {
        if (header.first.compare("token", Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return request.params.contains(QStringLiteral("token"));
}

} // namespace

void ClassicMeetingService::install(TestServer& server)
{
    TestServer* s = &server;
    // The handlers share ownership of this state, so it lives as long as one of them does. Another
    // call of install would start from fresh demo data.
    auto state = demoState();

    // Each handler runs only for a known session. Where the booking server answers the same
    // path, a request with its "token" header is handed to it.
    auto route = [s](const QString& path, std::function<HttpReply(const HttpRequestRecord&, const QString&)> handler) {
        // The earlier handler has to be fetched before registerHandler puts the new one on the
        // path. The booking server must therefore be installed before this service for the shared
        // paths to reach both.
        HttpHandler bookingFace = s->handler(path);
        s->registerHandler(path, [s, bookingFace, handler = std::move(handler)](const HttpRequestRecord& request) {
            if (bookingFace && !isClassicRequest(request)) {
                return bookingFace(request);
            }
            // An unknown session ends here, so the handlers below can rely on a user id that isn't
            // empty.
            const QString user = s->sessionForRequest(request);
            return user.isEmpty() ? HttpReply::failure(kNotLoggedIn) : handler(request, user);
        });
    };

    route(QStringLiteral("smart/third/findRooms"), [state](const HttpRequestRecord&, const QString&) {
        // The company's root holds the top areas.
        const QVariantMap root { { QStringLiteral("id"), 0 }, { QStringLiteral("name"), QString() },
            { QStringLiteral("rooms"), QVariantList() },
            { QStringLiteral("child"), QVariantList { areaTree(*state, state->areas.constFirst()) } } };
        return HttpReply::ok({ { QStringLiteral("resObj"), root } });
    });
    route(QStringLiteral("smart/third/findRoomUsedTimes"), [state](const HttpRequestRecord& request, const QString&) {
        const qint64 dayStart = request.param(QStringLiteral("startDate")).toLongLong();
        // One calendar day on from the start in local time, so the span is 23 or 25 hours long on
        // days when the clocks change.
        const qint64 dayEnd = QDateTime::fromMSecsSinceEpoch(dayStart).addDays(1).toMSecsSinceEpoch();
        const QStringList ids = pieces(request.param(QStringLiteral("roomId")));
        QVariantList spans;
        for (const Meeting& meeting : std::as_const(state->meetings)) {
            bool inRoom = false;
            for (const QString& id : ids) {
                inRoom = inRoom || meeting.roomIds.contains(id.toInt());
            }
            // Keeps meetings that touch the day at all, including one that began the day before or
            // runs past midnight. The times sent are the meeting's own, not cut to the day.
            if (inRoom && blocksRooms(meeting) && meeting.endMs > dayStart && meeting.startMs < dayEnd) {
                spans.append(QVariantMap { { QStringLiteral("startTime"), meeting.startMs },
                    { QStringLiteral("endTime"), meeting.endMs } });
            }
        }
        return HttpReply::ok({ { QStringLiteral("resObj"), spans } });
    });
    route(QStringLiteral("smart/third/findMeetingDetail"), [state](const HttpRequestRecord& request, const QString& user) {
        const Meeting* meeting = findMeeting(*state, request.param(QStringLiteral("meetingId")));
        if (!meeting) {
            return HttpReply::failure(kNoMeeting);
        }
        return HttpReply::ok(
            { { QStringLiteral("resObj"), meetingRecord(*state, *meeting, user, QDateTime::currentMSecsSinceEpoch()) } });
    });
    route(QStringLiteral("smart/third/findAllMeetings"), [state](const HttpRequestRecord& request, const QString& user) {
        // Type "1" asks for booked, running and awaiting meetings; another value gets the rest:
        // ended, cancelled and refused. Each meeting of the user thus falls into exactly one of
        // the two lists.
        const bool current = request.param(QStringLiteral("type")) == QLatin1String("1");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVariantList list;
        for (const Meeting& meeting : std::as_const(state->meetings)) {
            const int status = liveStatus(meeting, now);
            const bool isCurrent = status == 0 || status == 1 || status == 5;
            if (involves(meeting, user) && isCurrent == current) {
                list.append(meetingRecord(*state, meeting, user, now));
            }
        }
        return HttpReply::ok({ { QStringLiteral("resObj"), QVariantMap { { QStringLiteral("list"), list } } } });
    });
    route(QStringLiteral("smart/third/receiptMeeting"), [state](const HttpRequestRecord& request, const QString& user) {
        Meeting* meeting = findMeeting(*state, request.param(QStringLiteral("meetingId")));
        if (!meeting) {
            return HttpReply::failure(kNoMeeting);
        }
        if (!meeting->replies.contains(user)) {
            return HttpReply::failure(kNotInvited);
        }
        // Anything but "0" counts as declining. A later answer replaces the earlier one.
        meeting->replies.insert(user, request.param(QStringLiteral("status")) == QLatin1String("0") ? 0 : 1);
        return HttpReply::ok();
    });
    route(QStringLiteral("smart/third/auditMeeting"), [state](const HttpRequestRecord& request, const QString& user) {
        Meeting* meeting = findMeeting(*state, request.param(QStringLiteral("meetingId")));
        if (!meeting) {
            return HttpReply::failure(kNoMeeting);
        }
        // The right to approve is checked before the status, so someone who isn't an approver gets
        // kNotAllowed even for a meeting that needs no decision.
        if (!mayApprove(*state, *meeting, user)) {
            return HttpReply::failure(kNotAllowed);
        }
        if (meeting->status != 5) {
            return HttpReply::failure(kNotAwaiting);
        }
        // "0" approves, and the clock then governs the meeting as for other booked ones; another
        // value refuses it and frees its rooms.
        meeting->status = request.param(QStringLiteral("status")) == QLatin1String("0") ? 0 : 4;
        return HttpReply::ok();
    });
    route(QStringLiteral("smart/third/cancelMeeting"), [state](const HttpRequestRecord& request, const QString& user) {
        Meeting* meeting = findMeeting(*state, request.param(QStringLiteral("meetingId")));
        if (!meeting) {
            return HttpReply::failure(kNoMeeting);
        }
        if (meeting->creatorId != user && meeting->holdId != user) {
            return HttpReply::failure(kNotAllowed);
        }
        // The meeting stays in the list with status 3, so it can still be looked up, while
        // blocksRooms no longer counts it.
        meeting->status = 3;
        return HttpReply::ok();
    });
    route(QStringLiteral("smart/third/synMeeting"), [state](const HttpRequestRecord& request, const QString& user) {
        // An engaged optional is the refusal to send; an empty one means the booking is stored.
        // The reply doesn't carry the new meeting's id.
        if (auto refused = applyBooking(*state, request, user)) {
            return *refused;
        }
        return HttpReply::ok();
    });
    route(QStringLiteral("smart/third/saveExtUser"), [state](const HttpRequestRecord& request, const QString& user) {
        const QString name = request.param(QStringLiteral("userName"));
        if (name.trimmed().isEmpty()) {
            return HttpReply::failure(kNoName);
        }
        // The subscript creates the user's list on the first save. The same name saved twice gives
        // two entries with different ids.
        state->outsideMembers[user].append(QVariantMap { { QStringLiteral("id"), state->nextOutsideId++ },
            { QStringLiteral("userName"), name }, { QStringLiteral("mobile"), request.param(QStringLiteral("mobile")) },
            { QStringLiteral("email"), request.param(QStringLiteral("email")) } });
        return HttpReply::ok();
    });
    route(QStringLiteral("smart/third/findFcUser"), [state](const HttpRequestRecord&, const QString& user) {
        return HttpReply::ok({ { QStringLiteral("resObj"), state->outsideMembers.value(user) } });
    });
}

} // namespace corvanel::testserver
