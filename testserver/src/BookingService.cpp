/*
 * Serves meeting-room booking from memory: zones, rooms, meetings, templates, outside guests and
 * messages, seeded with demo data at install and then changed by the routes. Except for the room
 * picture, a request's "token" header must name a user before its handler runs. reserSubmit checks
 * time, room windows and overlaps; the meeting then stands at once or waits for auditMeeting.
 * Invitations and notices go into lists by user, which the notice routes read and answer. The
 * stored status and the status shown differ, as liveStatus derives running and ended from the
 * clock.
 */
#include "BookingService.h"

#include "ServiceSupport.h"

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QTimeZone>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace corvanel::testserver {

namespace {

const QString kMissingField = QStringLiteral("参数不完整");
const QString kNoRoom = QStringLiteral("会议室不存在");
const QString kNoMeeting = QStringLiteral("会议不存在");
const QString kTaken = QStringLiteral("该时间段会议室已被预定");
const QString kNotAllowed = QStringLiteral("没有权限");
const QString kNoMessage = QStringLiteral("消息不存在");
const QString kNoTemplate = QStringLiteral("模板不存在");
const QString kNoGuest = QStringLiteral("外部联系人不存在");
const QString kInThePast = QStringLiteral("不能预订已经过去的时间");
const QString kOutsideWindow = QStringLiteral("超出会议室可预订的时间范围");
const QString kMeetingOver = QStringLiteral("会议已经结束");

// The server itself acts on the id, zone, audit flag, device list and the two windows; the
// remaining fields are only passed on to clients.
struct Room {
    int id = 0;
    int zoneId = 0;
    QString name;
    QString remark;
    QString adminUserId;
    // 1 makes a booking wait for approval with status 5. For a meeting in several rooms, one such
    // room is enough.
    int audit = 0;
    int capacity = 0;
    int size = 1;
    int intervalTime = 15;
    double rates = 0;
    QVariantList deviceList; // {"id", "state", "device": {"name", "nameEn"}}
    // Bounds extensions through smart/board/delay, so a meeting booked until 20:00 can still be
    // delayed up to 22:00.
    QStringList roomAvailable { QStringLiteral("08:00"), QStringLiteral("22:00") };
    // Bounds new and changed bookings in reserSubmit. Both windows are "HH:mm" pairs, opening time
    // first.
    QStringList userAvailable { QStringLiteral("08:00"), QStringLiteral("20:00") };
};

// Zones form a tree through parentId, with 0 marking a top zone. The links must not form a cycle,
// because zoneRecord follows them recursively.
struct Zone {
    int id = 0;
    int parentId = 0;
    QString name;
};

// A meeting covers the time from startMs up to, but not including, endMs, both in milliseconds
// since the epoch. Meetings that touch therefore do not overlap.
struct Meeting {
    qint64 id = 0;
    QString name;
    QString remark;
    QString creatorId;
    QString holdId;
    QStringList members;
    QStringList fuIds;
    // Runs parallel to fuIds: the name at each position belongs to the id at the same position.
    QStringList fuNames;
    QList<int> roomIds;
    qint64 startMs = 0;
    qint64 endMs = 0;
    // 1 is absent from the stored values because "running" is worked out by liveStatus.
    int status = 0; // as stored: 0 booked, 3 cancelled, 4 refused, 5 awaiting approval, 2 ended early
    QMap<QString, int> replies; // attendee -> -1 not yet, 1 accepted, 2 refused
    QVariantList docs;
};

// One instance per install, shared by the route closures. Handlers work with pointers into
// meetings, and appending to that list can move its elements, so no such pointer may be kept
// across an append.
struct BookingState {
    QList<Zone> zones;
    QList<Room> rooms;
    QList<Meeting> meetings;
    QSet<QString> admins;
    QHash<QString, QList<QVariantMap>> templates; // by user
    QHash<QString, QList<QVariantMap>> guests; // by user: {"id", "userName", "mobile", "email"}
    QHash<QString, QList<QVariantMap>> messages; // by user: rows
    QVariant resourceId = 7;
    int emailState = 0;
    int smsState = 1;
    // Used first and raised afterwards: the four demo meetings take 7001 to 7004, and the first
    // one booked gets 7005.
    qint64 nextMeetingId = 7001;
    qint64 nextTemplateId = 301;
    qint64 nextGuestId = 501;
    qint64 nextMessageId = 9001;
    // For the rooms' picture addresses.
    const TestServer* server = nullptr;
};

// ---- replies ----

HttpReply answer(const QVariant& data = {}, const QString& msg = {})
{
    QVariantMap object { { QStringLiteral("status"), 0 }, { QStringLiteral("msg"), msg } };
    // "data" is left out when there is none instead of being sent as null. A count of 0 is a valid
    // variant and still goes out.
    if (data.isValid()) {
        object.insert(QStringLiteral("data"), data);
    }
    return HttpReply::json(object);
}

// Failure is told in the JSON body by status 1 and a text. The "status" inside a meeting record is
// a different scale.
HttpReply refusal(const QString& msg)
{
    return HttpReply::json({ { QStringLiteral("status"), 1 }, { QStringLiteral("msg"), msg } });
}

// The user of the request's "token" header; empty when it names no session.
QString userOf(const TestServer& server, const HttpRequestRecord& request)
{
    const auto session = server.sessionForToken(QString::fromUtf8(request.header("token")));
    return session ? session->userId : QString();
}

// "u1002@corvanel" and "u1002" name the same user.
QString plainUser(const QString& id)
{
    // Without an "@" the first section is the whole text, so a plain id passes through unchanged.
    return id.section(QLatin1Char('@'), 0, 0);
}

QString fromBase64(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

// Clock times and days are the enterprise's, in its zone.
QString hhmm(qint64 ms, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(QStringLiteral("HH:mm"));
}

// "08:30" gives 8 * 60 + 30 = 510. Text that does not split into two pieces gives 0, just like
// "00:00".
int minutesOf(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char(':'));
    return pieces.size() == 2 ? pieces.at(0).toInt() * 60 + pieces.at(1).toInt() : 0;
}

// Whether [start, end) lies inside the room's window for users on the enterprise's day of
// `start` (an end of "00:00" or "24:00" is the day's end).
bool insideWindow(const QStringList& window, qint64 start, qint64 end, const QTimeZone& zone)
{
    // A window without two clock times sets no limit.
    if (window.size() < 2) {
        return true;
    }
    const QDate day = QDateTime::fromMSecsSinceEpoch(start, zone).date();
    // Turns minutes of the day into an instant. 1440 becomes 00:00 of the next day, since QTime
    // cannot hold 24:00, while 480 becomes 08:00 of the same day.
    auto at = [&](int minutes) {
        return QDateTime(day.addDays(minutes / 1440), QTime(0, 0).addSecs((minutes % 1440) * 60), zone)
            .toMSecsSinceEpoch();
    };
    int last = minutesOf(window.at(1));
    // Without this, a window from "08:00" to "00:00" would close before it opens. "24:00" already
    // gives 1440.
    if (last == 0) {
        last = 1440;
    }
    // Both bounds belong to the day of the start, and the end may equal the closing time. With
    // 08:00 to 20:00, a meeting from 19:00 to 20:00 fits, one from 19:30 to 20:15 does not, and
    // neither does one running into the next day.
    return start >= at(minutesOf(window.at(0))) && end <= at(last);
}

// ---- records ----

const Room* findRoom(const BookingState& state, int id)
{
    for (const Room& room : state.rooms) {
        if (room.id == id) {
            return &room;
        }
    }
    return nullptr;
}

// Gives a record that may be changed in place, or null. A missing or unreadable number becomes 0
// in the callers and, as ids start at 7001, ends in null too.
Meeting* findMeeting(BookingState& state, qint64 id)
{
    for (Meeting& meeting : state.meetings) {
        if (meeting.id == id) {
            return &meeting;
        }
    }
    return nullptr;
}

// Every room's picture: a meeting room drawn small (PNG).
QByteArray roomPicture()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAPAAAACHCAIAAACnEEO8AAAB/0lEQVR42u3dsQ2DMBBAUQZiBKoUDOFJGIIxUjECE9CwQgZIRUWRKiNgCWHgeOj3J5knV9hUn+8qhamyBAJaAloCWgJaQEtAS0BLQEtAC2gJaAloCWjpSNC/iA8TjwY9zEuBSg5iAmigBTTQ2TVtelpAAw000EADDfSJoFM/xQ5ooIEGGmiggQYaaKCBBhpooIEGGmiggQYaaKCBBhpooIEGGmiggQYaaKCBBhpooIEGGmignfqOduobaDu0HRpooIEGGmiggQYaaKCBBhpooIEGGmiggQYaaKCBBhpooIEGGmiggQYaaKCBBhpooIEGGmiggQYaaKCBBhpooIEGGmiggQYaaKe+gbZD26H9p/Be/ykU0EALaKAloAW0BLQEtAS0BLSAloCWgJaAloAW0BLQ53+b1g17MhdooIEGGmiggQYL6A3Q0/gO1s4XbO6tAxpooIE2F2iggQYaLKCBBhpooIEGGmiggc6rS42uH9BAAw20gAZaQAMtoIEGGmiggQZaQAMtoIEW0EADDTTQQAMtoIEW0EALaKCBBhpooIEW0EALaKAFNNBAA51fetUqk1PfQAMNNNBAAy2g3Zzk5iQ3JwFtLtBAAw000EADDTTQQAMNNNDmAg000EADDTTQQAMNNNBAA20u0BLQEtAC2ioIaAloCWgJaAEtAS1dqz9LsAFKx3muDgAAAABJRU5ErkJggg==");
}

// Serves both as the registered prefix and as part of the logo address; sharing the constant keeps
// the two in step.
const QString kPicturePath = QStringLiteral("smart/roomPicture/");

QVariantMap roomRecord(const BookingState& state, const Room& room)
{
    // The server pointer is null while demoState runs; the logo would then be empty. The parts are
    // joined as plain text, so the base address has to end in a slash.
    const QString logo = state.server
        ? state.server->baseUrl().toString() + kPicturePath + QString::number(room.id) + QStringLiteral(".png")
        : QString();
    return {
        { QStringLiteral("logo"), logo },
        { QStringLiteral("id"), room.id },
        { QStringLiteral("name"), room.name },
        { QStringLiteral("remark"), room.remark },
        { QStringLiteral("adminUserId"), room.adminUserId },
        { QStringLiteral("audit"), room.audit },
        { QStringLiteral("rest"), 1 },
        { QStringLiteral("capacity"), room.capacity },
        { QStringLiteral("size"), room.size },
        { QStringLiteral("intervalTime"), room.intervalTime },
        { QStringLiteral("rates"), room.rates },
        { QStringLiteral("deviceList"), room.deviceList },
        { QStringLiteral("roomAvailable"), QVariant(room.roomAvailable) },
        { QStringLiteral("userAvailable"), QVariant(room.userAvailable) },
        { QStringLiteral("zoneId"), room.zoneId },
    };
}

// The status the clients see: booked meetings run and end with the clock.
int liveStatus(const Meeting& meeting, qint64 now)
{
    // Only stored status 0 moves with the clock. A meeting still awaiting approval stays 5 even
    // after its end.
    if (meeting.status != 0) {
        return meeting.status;
    }
    // The end is tested before the start. For a meeting from 10:00 to 11:00, 09:59 gives 0, 10:00
    // gives 1 and 11:00 gives 2.
    if (now >= meeting.endMs) {
        return 2;
    }
    return now >= meeting.startMs ? 1 : 0;
}

// A meeting awaiting approval holds its room as well, so the slot cannot be given away before the
// decision. The stored status is used: ending early (2) frees the rest of the slot at once, while
// a meeting over by the clock still shows in that day's schedule.
bool blocksRoom(const Meeting& meeting)
{
    return meeting.status == 0 || meeting.status == 5;
}

// The record depends on who looks and when: viewer decides allowEdit, and now decides the status.
// allowEdit is for the creator alone, matching reserSubmit, which accepts changes from nobody
// else.
QVariantMap meetingRecord(
    const BookingState& state, const Meeting& meeting, const QString& viewer, qint64 now)
{
    QVariantList rooms;
    QStringList roomNames;
    for (int id : meeting.roomIds) {
        // An unknown room id is left out of both lists, which keeps rooms and roomNames in the
        // same order and length.
        if (const Room* room = findRoom(state, id)) {
            rooms.append(roomRecord(state, *room));
            roomNames.append(room->name);
        }
    }
    QVariantList users;
    // The list comes sorted by user id, as QMap iterates by key. A member without an entry in
    // replies, like the one of the demo's past meeting, appears only in "members".
    for (auto it = meeting.replies.cbegin(); it != meeting.replies.cend(); ++it) {
        users.append(
            QVariantMap { { QStringLiteral("userId"), it.key() }, { QStringLiteral("status"), it.value() } });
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
        { QStringLiteral("roomNames"), roomNames.join(QStringLiteral(",")) },
        { QStringLiteral("startTime"), meeting.startMs },
        { QStringLiteral("endTime"), meeting.endMs },
        { QStringLiteral("status"), status },
        { QStringLiteral("remindType"), 4 },
        { QStringLiteral("users"), users },
        { QStringLiteral("docs"), meeting.docs },
        { QStringLiteral("allowEdit"), meeting.creatorId == viewer && (status == 0 || status == 5) },
        { QStringLiteral("sysEndTime"), 15 },
        { QStringLiteral("signTime"), 0 },
        { QStringLiteral("isSign"), 0 },
    };
}

// Outside guests do not count here: fuIds are ids from a user's guest list, not ids of users.
bool involves(const Meeting& meeting, const QString& user)
{
    return meeting.creatorId == user || meeting.holdId == user || meeting.members.contains(user);
}

// An invitation to `user`, answered through the two action URLs (paths under the server's
// address until the list is read, see messageRows).
void invite(BookingState& state, const Meeting& meeting, const QString& user, qint64 now)
{
    // arg() fills the lowest-numbered marker first, so the two calls take %1 and %2 and leave
    // "%26", which Qt reads as marker 26, untouched; a third arg() would replace it. Meeting 7002
    // with answer 1 gives "iwork/meeting/answer?meetingId=7002%26answer=1".
    auto link = [&](int answer) {
        // "%26" stands for "&" inside the server's stored links; clients turn it back.
        return QStringLiteral("iwork/meeting/answer?meetingId=%1%26answer=%2").arg(meeting.id).arg(answer);
    };
    const QString content = QStringLiteral("邀请您参加会议「%1」").arg(meeting.name);
    // The text travels as Base64 of its UTF-8 bytes. The meetingId is what notice/msg later uses
    // to find the meeting being answered.
    const QVariantMap message {
        { QStringLiteral("content"), QString::fromLatin1(content.toUtf8().toBase64()) },
        { QStringLiteral("timeStamp"), now },
        { QStringLiteral("type"), 1 },
        { QStringLiteral("meetingId"), meeting.id },
        { QStringLiteral("links"),
            QVariantMap {
                { QStringLiteral("re_accept"), link(1) }, { QStringLiteral("re_refuse"), link(2) } } },
    };
    // Put in front, so the newest message comes first. State 1 stands until notice/msg sets it to
    // 2.
    state.messages[user].prepend({ { QStringLiteral("id"), state.nextMessageId++ },
        { QStringLiteral("state"), 1 }, { QStringLiteral("message"), message } });
}

// A notice about a meeting (no answer asked): read with "知道了".
void notify(BookingState& state, const Meeting& meeting, const QString& user, const QString& text, qint64 now)
{
    // Carries no links, so messageRows adds no "urls" to it.
    const QVariantMap message {
        { QStringLiteral("content"), QString::fromLatin1(text.toUtf8().toBase64()) },
        { QStringLiteral("timeStamp"), now },
        { QStringLiteral("type"), 2 },
        { QStringLiteral("meetingId"), meeting.id },
    };
    // The person may be written as "u1002@corvanel"; the list is kept under "u1002".
    state.messages[plainUser(user)].prepend({ { QStringLiteral("id"), state.nextMessageId++ },
        { QStringLiteral("state"), 1 }, { QStringLiteral("message"), message } });
}

// Everyone the meeting involves except `except`, each once.
QStringList peopleOf(const Meeting& meeting, const QString& except)
{
    QStringList people;
    // Creator, holder, then members in order. Ids are compared in plain form, so except must be
    // plain too. For a meeting created and held by u1003 with members u1001 and u1005, leaving out
    // u1003 gives u1001 and u1005.
    for (const QString& person : QStringList { meeting.creatorId, meeting.holdId } + meeting.members) {
        const QString plain = plainUser(person);
        if (!plain.isEmpty() && plain != except && !people.contains(plain)) {
            people.append(plain);
        }
    }
    return people;
}

// The rows as the client reads them: "urls" is the JSON text of [{"name", "url"}] with
// absolute URLs.
QVariantList messageRows(const BookingState& state, const QString& user, const QUrl& base)
{
    QVariantList rows;
    // Each row is a copy, so the stored message keeps its relative links and only the answer
    // carries absolute ones.
    for (QVariantMap row : state.messages.value(user)) {
        QVariantMap message = row.value(QStringLiteral("message")).toMap();
        // take() removes the map from the copy, so the client gets "urls" in its place. For a
        // notice there is nothing to take and the map is empty.
        const QVariantMap links = message.take(QStringLiteral("links")).toMap();
        if (!links.isEmpty()) {
            QVariantList urls;
            for (auto it = links.cbegin(); it != links.cend(); ++it) {
                urls.append(QVariantMap { { QStringLiteral("name"), it.key() },
                    { QStringLiteral("url"), base.toString() + it.value().toString() } });
            }
            message.insert(QStringLiteral("urls"),
                QString::fromUtf8(QJsonDocument::fromVariant(urls).toJson(QJsonDocument::Compact)));
        }
        row.insert(QStringLiteral("message"), message);
        rows.append(row);
    }
    return rows;
}

// Builds what each install starts from. The ids come from the state's counters, so the order of
// creation decides them: the guest below must be the first to take 501, because the review names
// that id.
std::shared_ptr<BookingState> demoState()
{
    auto state = std::make_shared<BookingState>();
    // The demo account is the only administrator, so it alone can list and decide meetings
    // awaiting approval.
    state->admins.insert(QString::fromLatin1(kDemoAccount.userId));
    // Each row is id, parent id and name: 11 and 12 lie below 1, and 21 below 2.
    state->zones = {
        { 1, 0, QStringLiteral("总部大厦") },
        { 11, 1, QStringLiteral("3楼") },
        { 12, 1, QStringLiteral("5楼") },
        { 2, 0, QStringLiteral("研发中心") },
        { 21, 2, QStringLiteral("A座2楼") },
    };
    // The last argument becomes the device's state, where 1 is what updateDeviceStateForBoard sets
    // on a repair report. The television below starts with it.
    auto device = [](int id, const char* name, const char* nameEn, int fixing) {
        return QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("state"), fixing },
            { QStringLiteral("device"),
                QVariantMap { { QStringLiteral("name"), QString::fromUtf8(name) },
                    { QStringLiteral("nameEn"), QString::fromUtf8(nameEn) } } } };
    };
    Room starRiver;
    starRiver.id = 101;
    starRiver.zoneId = 11;
    starRiver.name = QStringLiteral("星河会议室");
    starRiver.remark = QStringLiteral("可容纳十二人，配投影仪与白板");
    starRiver.adminUserId = QStringLiteral("u1001");
    starRiver.capacity = 12;
    starRiver.size = 3;
    starRiver.rates = 100;
    starRiver.deviceList = { device(5001, "投影仪", "Projector", 0), device(5002, "白板", "Whiteboard", 0) };
    Room dawn;
    dawn.id = 102;
    dawn.zoneId = 11;
    dawn.name = QStringLiteral("晨曦会议室");
    dawn.adminUserId = QStringLiteral("u1001");
    // The one demo room that needs approval; the awaiting meeting below is booked in it.
    dawn.audit = 1;
    dawn.capacity = 6;
    dawn.size = 2;
    dawn.rates = 60;
    dawn.deviceList = { device(5003, "电视", "TV", 1) };
    Room voyage;
    voyage.id = 103;
    voyage.zoneId = 12;
    voyage.name = QStringLiteral("远航会议室");
    voyage.remark = QStringLiteral("大会议室，带视频会议终端");
    voyage.capacity = 20;
    voyage.size = 3;
    voyage.intervalTime = 30;
    voyage.rates = 150;
    voyage.deviceList
        = { device(5004, "视频会议终端", "Video conferencing", 0), device(5005, "音响", "Speakers", 0) };
    Room idea;
    idea.id = 201;
    idea.zoneId = 21;
    idea.name = QStringLiteral("创新会议室");
    idea.capacity = 4;
    idea.size = 1;
    idea.rates = 40;
    state->rooms = { starRiver, dawn, voyage, idea };

    const QDate today = QDate::currentDate();
    auto at = [](QDate day, int hour, int minute) {
        return QDateTime(day, QTime(hour, minute)).toMSecsSinceEpoch();
    };
    const QString demoUser = QString::fromLatin1(kDemoAccount.userId);
    Meeting weekly;
    weekly.id = state->nextMeetingId++;
    weekly.name = QStringLiteral("产品周会");
    weekly.remark = QStringLiteral("请带上本周进展");
    weekly.creatorId = demoUser;
    weekly.holdId = demoUser;
    weekly.members = { QStringLiteral("u1003"), QStringLiteral("u1004") };
    weekly.roomIds = { 101 };
    weekly.startMs = at(today, 10, 0);
    weekly.endMs = at(today, 11, 0);
    weekly.replies = { { QStringLiteral("u1003"), 1 }, { QStringLiteral("u1004"), -1 } };
    Meeting review;
    review.id = state->nextMeetingId++;
    review.name = QStringLiteral("需求评审");
    review.creatorId = QStringLiteral("u1003");
    review.holdId = QStringLiteral("u1003");
    review.members = { demoUser, QStringLiteral("u1005") };
    // 501 is the first value of nextGuestId, which the guest added further down receives. The name
    // is written out here because records show fuNames without looking the guest up.
    review.fuIds = { QStringLiteral("501") };
    review.fuNames = { QStringLiteral("陈先生") };
    review.roomIds = { 103 };
    review.startMs = at(today, 14, 0);
    review.endMs = at(today, 15, 30);
    review.replies = { { demoUser, -1 }, { QStringLiteral("u1005"), 1 } };
    Meeting past;
    past.id = state->nextMeetingId++;
    past.name = QStringLiteral("季度复盘");
    past.creatorId = demoUser;
    past.holdId = demoUser;
    past.members = { QStringLiteral("u1003") };
    past.roomIds = { 103 };
    past.startMs = at(today.addDays(-1), 15, 0);
    past.endMs = at(today.addDays(-1), 16, 0);
    Meeting awaiting;
    awaiting.id = state->nextMeetingId++;
    awaiting.name = QStringLiteral("客户来访接待");
    awaiting.creatorId = QStringLiteral("u1004");
    awaiting.holdId = QStringLiteral("u1004");
    awaiting.members = { demoUser };
    awaiting.roomIds = { 102 };
    awaiting.startMs = at(today.addDays(1), 9, 30);
    awaiting.endMs = at(today.addDays(1), 10, 30);
    // Places the meeting in the administrator's approval list and holds room 102 until it is
    // decided.
    awaiting.status = 5;
    state->meetings = { weekly, review, past, awaiting };

    // Templates are kept in the very shape the client receives, so findTempByPage can pass them on
    // unchanged.
    state->templates[demoUser] = { {
        { QStringLiteral("id"), state->nextTemplateId++ },
        { QStringLiteral("meetingName"), QStringLiteral("产品周会") },
        { QStringLiteral("roomIds"), QStringLiteral("101") },
        { QStringLiteral("roomNames"), QStringLiteral("星河会议室") },
        { QStringLiteral("members"), QStringLiteral("u1003;u1004") },
        { QStringLiteral("memberNames"), QStringLiteral("") },
        { QStringLiteral("holdId"), demoUser },
        { QStringLiteral("creatorId"), demoUser },
        { QStringLiteral("createTime"), at(today.addDays(-7), 9, 0) },
        { QStringLiteral("status"), 0 },
    } };
    state->guests[demoUser] = { { { QStringLiteral("id"), state->nextGuestId++ },
        { QStringLiteral("userName"), QStringLiteral("陈先生") },
        { QStringLiteral("mobile"), QStringLiteral("13800138000") },
        { QStringLiteral("email"), QStringLiteral("chen@partner.example") } } };
    // Gives the demo user an open invitation, matching the -1 in the review's replies.
    invite(*state, review, demoUser, at(today, 8, 0));
    return state;
}

// Writes a zone with its own rooms and calls itself for the zones directly below, so one call
// returns a whole branch.
QVariantMap zoneRecord(const BookingState& state, const Zone& zone, const QString& parIds)
{
    QVariantList rooms;
    for (const Room& room : state.rooms) {
        if (room.zoneId == zone.id) {
            rooms.append(roomRecord(state, room));
        }
    }
    // For zone 1, whose parIds is "0", this gives "0,1", which zones 11 and 12 receive. A zone's
    // own id is never in its own parIds.
    const QString ownIds = parIds + QLatin1Char(',') + QString::number(zone.id);
    QVariantList children;
    for (const Zone& child : state.zones) {
        if (child.parentId == zone.id) {
            children.append(zoneRecord(state, child, ownIds));
        }
    }
    return { { QStringLiteral("id"), zone.id }, { QStringLiteral("name"), zone.name },
        { QStringLiteral("parIds"), parIds }, { QStringLiteral("rooms"), rooms },
        { QStringLiteral("child"), children } };
}

// Every zone id at or below `zoneId`.
QSet<int> zonesUnder(const BookingState& state, int zoneId)
{
    QSet<int> ids { zoneId };
    // Passes over the list until one adds nothing, as a zone may be listed before its parent and a
    // single pass would miss it. From 1, the first pass adds 11 and 12 and the second ends the
    // loop. The test for ids already present guarantees that it ends.
    bool grew = true;
    while (grew) {
        grew = false;
        for (const Zone& zone : state.zones) {
            if (ids.contains(zone.parentId) && !ids.contains(zone.id)) {
                ids.insert(zone.id);
                grew = true;
            }
        }
    }
    return ids;
}

// "101;102" gives 101 and 102. Empty pieces are skipped, and a piece that is no number becomes 0,
// which is no demo room's id.
QList<int> idList(const QString& text)
{
    QList<int> ids;
    for (const QString& piece : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        ids.append(piece.toInt());
    }
    return ids;
}

} // namespace

void BookingService::install(TestServer& server)
{
    TestServer* s = &server;
    auto state = demoState();
    // demoState knows no server, so the pointer is filled in here. The state does not own it.
    state->server = s;
    // Registered directly and not through route, so pictures need no token. Whatever name follows
    // the prefix, the same picture comes back.
    s->registerPrefixHandler(kPicturePath, [](const HttpRequestRecord&) {
        return HttpReply::raw(roomPicture(), "image/png");
    });

    // Each handler runs only for a known session.
    auto route = [s](const QString& path,
                     std::function<HttpReply(const HttpRequestRecord&, const QString&)> handler) {
        s->registerHandler(path, [s, handler = std::move(handler)](const HttpRequestRecord& request) {
            const QString user = userOf(*s, request);
            // An unknown token is refused in this service's own JSON form, so clients read it like
            // its other failures.
            return user.isEmpty() ? refusal(kNotLoggedIn) : handler(request, user);
        });
    };

    // ---- session ----
    route(QStringLiteral("iwork/login/clnTokenIn"), [state](const HttpRequestRecord&, const QString& user) {
        // Administrators are told 4 and others 1. The routes consult state->admins themselves and
        // do not depend on what the client was told.
        return answer(QVariantMap { { QStringLiteral("roleId"), state->admins.contains(user) ? 4 : 1 } });
    });
    route(QStringLiteral("iwork/resource/getResourceTypeByType"),
        [state](const HttpRequestRecord&, const QString&) {
            return answer(QVariantMap { { QStringLiteral("id"), state->resourceId } });
        });
    route(QStringLiteral("iwork/noticeState/getState"), [state](const HttpRequestRecord&, const QString&) {
        return answer(QVariantMap { { QStringLiteral("emailState"), state->emailState },
            { QStringLiteral("smsState"), state->smsState } });
    });

    // ---- zones and rooms ----
    route(QStringLiteral("smart/zone/findAllZone"), [state](const HttpRequestRecord&, const QString&) {
        QVariantList top;
        // Only top zones start a branch, since zoneRecord brings in what lies below; starting from
        // each zone would list the floors twice.
        for (const Zone& zone : state->zones) {
            if (zone.parentId == 0) {
                top.append(zoneRecord(*state, zone, QStringLiteral("0")));
            }
        }
        return answer(QVariantMap { { QStringLiteral("id"), 0 },
            { QStringLiteral("name"), QStringLiteral("全部") }, { QStringLiteral("child"), top } });
    });
    route(QStringLiteral("smart/third/getRoomListValidInfo"),
        [state](const HttpRequestRecord& request, const QString&) {
            const QString zoneIds = request.param(QStringLiteral("zoneIds"));
            // chooseDate has to be filled in but does not narrow the list; the bookings of a day
            // come from getRoomValidInfo.
            if (zoneIds.isEmpty() || request.param(QStringLiteral("chooseDate")).isEmpty()) {
                return refusal(kMissingField);
            }
            QSet<int> zones;
            for (int id : idList(zoneIds)) {
                // A set keeps the rooms from repeating when a zone is asked for together with its
                // parent. Id 0, given by findAllZone to the node above all zones, works too: top
                // zones have parentId 0, so it reaches the whole tree.
                zones.unite(zonesUnder(*state, id));
            }
            QVariantList rooms;
            for (const Room& room : state->rooms) {
                // "-1" asks for the rooms of all zones and needs its own test, because no zone has
                // that id or parent.
                if (zoneIds == QLatin1String("-1") || zones.contains(room.zoneId)) {
                    rooms.append(roomRecord(*state, room));
                }
            }
            return answer(rooms);
        });
    route(QStringLiteral("smart/third/findAllValidRooms"), [state](const HttpRequestRecord&, const QString&) {
        QVariantList rooms;
        for (const Room& room : state->rooms) {
            rooms.append(roomRecord(*state, room));
        }
        return answer(rooms);
    });
    route(QStringLiteral("smart/third/findRoomDetail"),
        [state](const HttpRequestRecord& request, const QString&) {
            // A missing or unreadable roomId becomes 0, which no room has, and so ends in the
            // refusal.
            const Room* room = findRoom(*state, request.param(QStringLiteral("roomId")).toInt());
            return room ? answer(roomRecord(*state, *room)) : refusal(kNoRoom);
        });
    route(QStringLiteral("smart/roomDevice/updateDeviceStateForBoard"),
        [state](const HttpRequestRecord& request, const QString&) {
            const int roomId = request.param(QStringLiteral("roomId")).toInt();
            const QStringList deviceIds
                = request.param(QStringLiteral("devIds")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            for (Room& room : state->rooms) {
                if (room.id != roomId) {
                    continue;
                }
                for (QVariant& item : room.deviceList) {
                    // toMap() gives a copy, so the changed entry must be written back into the
                    // item; the insert alone would leave the room as it was.
                    QVariantMap entry = item.toMap();
                    if (deviceIds.contains(entry.value(QStringLiteral("id")).toString())) {
                        entry.insert(QStringLiteral("state"), 1);
                        item = entry;
                    }
                }
                return answer({}, QStringLiteral("报修成功"));
            }
            return refusal(kNoRoom);
        });
    route(QStringLiteral("smart/third/getRoomValidInfo"),
        [s, state](const HttpRequestRecord& request, const QString& user) {
            const QList<int> roomIds = idList(request.param(QStringLiteral("roomIds")));
            const QDate day = QDate::fromString(
                request.param(QStringLiteral("chooseDate")), QStringLiteral("yyyy-MM-dd"));
            // A date not in the form yyyy-MM-dd is refused here. The test for an empty list also
            // guards constFirst below.
            if (roomIds.isEmpty() || !day.isValid()) {
                return refusal(kMissingField);
            }
            // Names a meeting to leave out, so that while it is being changed its own slot does
            // not show as taken. Without the parameter this is 0, which no meeting has.
            const qint64 except = request.param(QStringLiteral("meetingId")).toLongLong();
            QVariantList schedules;
            for (const Meeting& meeting : state->meetings) {
                const bool inRooms = std::any_of(meeting.roomIds.cbegin(), meeting.roomIds.cend(),
                    [&](int id) { return roomIds.contains(id); });
                // A meeting is filed under the day on which it starts in the enterprise's zone.
                // Cancelled, refused and early-ended ones drop out through blocksRoom.
                if (!inRooms || meeting.id == except || !blocksRoom(meeting)
                    || QDateTime::fromMSecsSinceEpoch(meeting.startMs, s->bookingTimeZone()).date() != day) {
                    continue;
                }
                // A meeting from 10:00 to 11:30 lasts 5400000 ms, and 5400000 / 60000 gives a
                // duration of 90 minutes.
                schedules.append(QVariantMap { { QStringLiteral("begin"), hhmm(meeting.startMs, s->bookingTimeZone()) },
                    { QStringLiteral("duration"), (meeting.endMs - meeting.startMs) / 60000 },
                    { QStringLiteral("isCreator"), meeting.creatorId == user ? 1 : 0 },
                    { QStringLiteral("isSelf"), involves(meeting, user) ? 1 : 0 },
                    { QStringLiteral("status"), meeting.status } });
            }
            QVariantMap data { { QStringLiteral("schedules"), schedules } };
            // The schedules cover all the rooms asked for, but the two windows are those of the
            // first.
            if (const Room* room = findRoom(*state, roomIds.constFirst())) {
                data.insert(QStringLiteral("roomAvailable"), QVariant(room->roomAvailable));
                data.insert(QStringLiteral("userAvailable"), QVariant(room->userAvailable));
            }
            return answer(data);
        });

    // ---- meetings ----
    route(QStringLiteral("smart/third/findAllMeetings"),
        [s, state](const HttpRequestRecord& request, const QString& user) {
            // The parameter may only repeat who is asking; naming somebody else is refused, even
            // to an administrator.
            if (plainUser(request.param(QStringLiteral("userId"))) != user) {
                return refusal(kNotAllowed);
            }
            const QString type = request.param(QStringLiteral("type"));
            // Status "5" turns the request into the approval list. It shows meetings of all users
            // and ignores type, hence the administrator test.
            const bool awaiting = request.param(QStringLiteral("status")) == QLatin1String("5");
            if (awaiting && !state->admins.contains(user)) {
                return refusal(kNotAllowed);
            }
            const qint64 now = s->nowMsecs();
            QVariantList list;
            for (const Meeting& meeting : state->meetings) {
                const int status = liveStatus(meeting, now);
                // Type "1" lists booked, running and awaiting meetings, other values the ended,
                // cancelled and refused ones. Yesterday's demo meeting is stored as 0 but live as
                // 2, so it falls into the second group.
                const bool current = status == 0 || status == 1 || status == 5;
                const bool wanted = awaiting     ? status == 5
                    : type == QLatin1String("1") ? involves(meeting, user) && current
                                                 : involves(meeting, user) && !current;
                if (wanted) {
                    list.append(meetingRecord(*state, meeting, user, now));
                }
            }
            return answer(
                QVariantMap { { QStringLiteral("list"), list }, { QStringLiteral("total"), list.size() } });
        });
    route(QStringLiteral("smart/third/auditMeeting"),
        [s, state](const HttpRequestRecord& request, const QString& user) {
            if (!state->admins.contains(user)) {
                return refusal(kNotAllowed);
            }
            Meeting* meeting = findMeeting(*state, request.param(QStringLiteral("meetingId")).toLongLong());
            // Only a meeting still waiting can be decided. A second decision gets the same answer
            // as an unknown id.
            if (!meeting || meeting->status != 5) {
                return refusal(kNoMeeting);
            }
            // Only "0" approves; other values refuse the booking.
            const bool approved = request.param(QStringLiteral("status")) == QLatin1String("0");
            meeting->status = approved ? 0 : 4;
            const QString remark = request.param(QStringLiteral("remark"));
            // The refusal passes name and remark in one arg() call, so a "%2" inside the meeting's
            // name is not mistaken for a marker.
            const QString text = approved
                ? QStringLiteral("您预订的会议「%1」已审核通过").arg(meeting->name)
                : QStringLiteral("您预订的会议「%1」未通过审核%2")
                      .arg(meeting->name, remark.isEmpty() ? QString() : QStringLiteral("：") + remark);
            notify(*state, *meeting, meeting->creatorId, text, s->nowMsecs());
            if (approved) {
                // reserSubmit held the invitations back while the meeting was waiting, so they go
                // out now.
                for (const QString& member : meeting->members) {
                    invite(*state, *meeting, member, s->nowMsecs());
                }
            }
            return answer();
        });
    // Finds the meeting a request names and lets only its creator or holder have it. On null,
    // refused holds the answer to send; otherwise it is left as it was. The pointer goes into
    // state->meetings and is used up within the calling handler.
    auto ownMeeting
        = [state](const HttpRequestRecord& request, const QString& user, HttpReply* refused) -> Meeting* {
        Meeting* meeting = findMeeting(*state, request.param(QStringLiteral("meetingId")).toLongLong());
        if (!meeting) {
            *refused = refusal(kNoMeeting);
            return nullptr;
        }
        if (meeting->creatorId != user && meeting->holdId != user) {
            *refused = refusal(kNotAllowed);
            return nullptr;
        }
        return meeting;
    };
    route(QStringLiteral("smart/third/cancelMeeting"),
        [s, state, ownMeeting](const HttpRequestRecord& request, const QString& user) {
            HttpReply refused;
            Meeting* meeting = ownMeeting(request, user, &refused);
            if (!meeting) {
                return refused;
            }
            // The live status matters here: a meeting over by the clock is still stored as 0 but
            // can no longer be cancelled. Booked, running and awaiting ones can.
            const int status = liveStatus(*meeting, s->nowMsecs());
            if (status == 2 || status == 3 || status == 4) {
                return refusal(kMeetingOver);
            }
            meeting->status = 3;
            // The user who cancels gets no notice about it, even as creator or holder.
            for (const QString& person : peopleOf(*meeting, user)) {
                notify(*state, *meeting, person, QStringLiteral("会议「%1」已取消").arg(meeting->name), s->nowMsecs());
            }
            return answer();
        });
    route(QStringLiteral("smart/board/end"),
        [s, state, ownMeeting](const HttpRequestRecord& request, const QString& user) {
            HttpReply refused;
            Meeting* meeting = ownMeeting(request, user, &refused);
            if (!meeting) {
                return refused;
            }
            if (liveStatus(*meeting, s->nowMsecs()) != 1) {
                return refusal(kMeetingOver);
            }
            // qMin keeps the end from moving later if the clock passes the planned end between the
            // test above and this line.
            meeting->endMs = qMin(meeting->endMs, s->nowMsecs());
            // Stored, not derived, so blocksRoom lets go of the room from now on.
            meeting->status = 2;
            for (const QString& person : peopleOf(*meeting, user)) {
                notify(*state, *meeting, person, QStringLiteral("会议「%1」已结束").arg(meeting->name), s->nowMsecs());
            }
            return answer();
        });
    route(QStringLiteral("smart/board/delay"),
        [s, state, ownMeeting](const HttpRequestRecord& request, const QString& user) {
            HttpReply refused;
            Meeting* meeting = ownMeeting(request, user, &refused);
            if (!meeting) {
                return refused;
            }
            // A missing or unreadable interval becomes 0 and is refused along with negative ones,
            // so a delay can only lengthen a meeting.
            const qint64 minutes = request.param(QStringLiteral("interval")).toLongLong();
            if (minutes <= 0) {
                return refusal(kMissingField);
            }
            const qint64 now = s->nowMsecs();
            const int status = liveStatus(*meeting, now);
            if (status != 0 && status != 1) {
                return refusal(kMeetingOver);
            }
            // 30 minutes on a meeting that ends at 11:00 give 11:00 plus 1800000 ms, which is
            // 11:30.
            const qint64 end = meeting->endMs + minutes * 60000;
            for (const Meeting& other : state->meetings) {
                const bool shared = std::any_of(other.roomIds.cbegin(), other.roomIds.cend(),
                    [&](int id) { return meeting->roomIds.contains(id); });
                // Looks only at the added stretch: a clash starts before the new end and finishes
                // after the old one. When 11:00 is delayed to 11:30, a meeting from 11:15 to 12:00
                // clashes and one from 11:30 does not.
                if (shared && other.id != meeting->id && blocksRoom(other) && other.startMs < end
                    && meeting->endMs < other.endMs) {
                    return refusal(kTaken);
                }
            }
            // All the rooms are tested before the end is changed, so a refusal leaves the meeting
            // as it was.
            for (int id : meeting->roomIds) {
                const Room* room = findRoom(*state, id);
                if (room && !insideWindow(room->roomAvailable, meeting->startMs, end, s->bookingTimeZone())) {
                    return refusal(kOutsideWindow);
                }
            }
            meeting->endMs = end;
            const QString text = QStringLiteral("会议「%1」已延期至%2")
                                     .arg(meeting->name, hhmm(end, s->bookingTimeZone()));
            for (const QString& person : peopleOf(*meeting, user)) {
                notify(*state, *meeting, person, text, now);
            }
            return answer();
        });
    route(QStringLiteral("iwork/reservation/reserSubmit"),
        [s, state](const HttpRequestRecord& request, const QString& user) {
            // The whole booking comes as JSON text in one parameter. Text that does not parse
            // gives an empty map, which the test below refuses.
            const QVariantMap data
                = QJsonDocument::fromJson(request.param(QStringLiteral("data")).toUtf8()).toVariant().toMap();
            const QList<int> roomIds = idList(data.value(QStringLiteral("roomIds")).toString());
            const qint64 start = data.value(QStringLiteral("startTime")).toLongLong();
            const qint64 end = data.value(QStringLiteral("endTime")).toLongLong();
            // Missing numbers read as 0: the start is then caught by start <= 0, and a missing or
            // reversed end by end <= start.
            if (data.isEmpty() || roomIds.isEmpty() || start <= 0 || end <= start) {
                return refusal(kMissingField);
            }
            // 0 or no id asks for a new booking; another value replaces the meeting of that id.
            const qint64 meetingId = data.value(QStringLiteral("meetingId")).toLongLong();
            const qint64 now = s->nowMsecs();
            // The minute under way may still be booked, nothing before it.
            if (start < now - now % 60000) {
                // now % 60000 is the part of the current minute already gone. At 10:05:40 the
                // bound is 10:05:00, so a start at 10:05:00 passes and one at 10:04:59 is refused.
                return refusal(kInThePast);
            }
            // Unknown rooms must be refused in this loop, because the approval test further down
            // dereferences findRoom's result unchecked.
            for (int id : roomIds) {
                const Room* room = findRoom(*state, id);
                if (!room) {
                    return refusal(kNoRoom);
                }
                if (!insideWindow(room->userAvailable, start, end, s->bookingTimeZone())) {
                    return refusal(kOutsideWindow);
                }
            }
            for (const Meeting& other : state->meetings) {
                const bool shared = std::any_of(other.roomIds.cbegin(), other.roomIds.cend(),
                    [&](int id) { return roomIds.contains(id); });
                // Two spans overlap when each starts before the other ends. The strict comparison
                // lets 10:00 to 11:00 and 11:00 to 12:00 share a room. Skipping meetingId lets a
                // change overlap the meeting's own old slot.
                if (shared && other.id != meetingId && blocksRoom(other) && other.startMs < end
                    && start < other.endMs) {
                    return refusal(kTaken);
                }
            }
            Meeting meeting;
            if (meetingId != 0) {
                Meeting* existing = findMeeting(*state, meetingId);
                if (!existing) {
                    return refusal(kNoMeeting);
                }
                // Changing is for the creator alone, whereas the holder may also cancel, end or
                // delay.
                if (existing->creatorId != user) {
                    return refusal(kNotAllowed);
                }
                // A change is made on a copy and written back at the end. The copy brings along
                // the id, the creator and the earlier replies.
                meeting = *existing;
            } else {
                // Taken only after the checks on time, rooms and overlap, so refused bookings use
                // up no id.
                meeting.id = state->nextMeetingId++;
                meeting.creatorId = plainUser(data.value(QStringLiteral("creatorId")).toString());
            }
            meeting.name = fromBase64(data.value(QStringLiteral("name")).toString());
            meeting.remark = fromBase64(data.value(QStringLiteral("remark")).toString());
            meeting.holdId = data.value(QStringLiteral("holdId")).toString();
            meeting.members = data.value(QStringLiteral("members"))
                                  .toString()
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
            meeting.fuIds
                = data.value(QStringLiteral("fuIds")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
            // The copy of an existing meeting still holds its old names, which would otherwise
            // pile up.
            meeting.fuNames.clear();
            for (const QString& id : meeting.fuIds) {
                // The id stands in when the user's guest list has no such guest, which keeps
                // fuNames as long as fuIds.
                QString name = id;
                for (const QVariantMap& guest : state->guests.value(user)) {
                    if (guest.value(QStringLiteral("id")).toString() == id) {
                        name = guest.value(QStringLiteral("userName")).toString();
                    }
                }
                meeting.fuNames.append(name);
            }
            meeting.roomIds = roomIds;
            meeting.startMs = start;
            meeting.endMs = end;
            bool needsAudit = false;
            for (int id : roomIds) {
                needsAudit = needsAudit || findRoom(*state, id)->audit == 1;
            }
            // Decided afresh on each submit, so moving an approved meeting into a room with audit
            // 1 sends it back to 5.
            meeting.status = needsAudit ? 5 : 0;
            meeting.docs.clear();
            for (const QVariant& item : data.value(QStringLiteral("fileData")).toList()) {
                QVariantMap doc = item.toMap();
                // Only the file's name comes as Base64; the other keys of the entry are kept as
                // sent.
                doc.insert(QStringLiteral("name"), fromBase64(doc.value(QStringLiteral("name")).toString()));
                meeting.docs.append(doc);
            }
            // Rebuilt from the new member list: those who stay keep their answer, new ones start
            // at -1 and dropped ones disappear. If u1003 had accepted and u1005 is added, the
            // result is 1 for u1003 and -1 for u1005.
            QMap<QString, int> replies;
            for (const QString& member : meeting.members) {
                replies.insert(member, meeting.replies.value(member, -1));
            }
            meeting.replies = replies;
            if (meetingId != 0) {
                *findMeeting(*state, meetingId) = meeting;
                for (const QString& person : peopleOf(meeting, user)) {
                    notify(*state, meeting, person, QStringLiteral("会议「%1」有变更").arg(meeting.name), now);
                }
            } else {
                // The local record is used from here on and not a pointer into the list, whose
                // elements the append may have moved.
                state->meetings.append(meeting);
                // Invitations go out once the meeting stands (at once, or when approved).
                if (meeting.status == 0) {
                    for (const QString& member : meeting.members) {
                        // A submitter who is also a member gets the notice below but no
                        // invitation.
                        if (member != user) {
                            invite(*state, meeting, member, now);
                        }
                    }
                }
                notify(*state, meeting, user,
                    meeting.status == 5 ? QStringLiteral("您预订的会议「%1」已提交，等待审核").arg(meeting.name)
                                        : QStringLiteral("您预订的会议「%1」已预订成功").arg(meeting.name),
                    now);
            }
            return answer(QVariantMap { { QStringLiteral("id"), meeting.id } }, QStringLiteral("预定成功"));
        });

    // ---- templates ----
    route(QStringLiteral("smart/meetingTemp/saveOrUpdate"),
        [state](const HttpRequestRecord& request, const QString& user) {
            QList<QVariantMap>& templates = state->templates[user];
            const qint64 id = request.param(QStringLiteral("tempId")).toLongLong();
            // Built whole from the request for both a new template and a change, with the id put
            // in afterwards. Of the texts, only the meeting's name comes as Base64.
            QVariantMap record {
                { QStringLiteral("meetingName"), fromBase64(request.param(QStringLiteral("meetingName"))) },
                { QStringLiteral("roomIds"), request.param(QStringLiteral("roomIds")) },
                { QStringLiteral("roomNames"), request.param(QStringLiteral("roomNames")) },
                { QStringLiteral("members"), request.param(QStringLiteral("members")) },
                { QStringLiteral("memberNames"), request.param(QStringLiteral("memberNames")) },
                { QStringLiteral("holdId"), request.param(QStringLiteral("holdId")) },
                { QStringLiteral("holder"), request.param(QStringLiteral("holder")) },
                { QStringLiteral("creatorId"), user },
                { QStringLiteral("createTime"), QDateTime::currentMSecsSinceEpoch() },
                { QStringLiteral("status"), 0 },
            };
            // A missing or unreadable tempId also becomes 0 and so creates a template.
            if (id == 0) {
                record.insert(QStringLiteral("id"), state->nextTemplateId++);
                templates.prepend(record);
                // The saved template comes back whole, as the list shows it.
                return answer(record);
            }
            for (QVariantMap& existing : templates) {
                if (existing.value(QStringLiteral("id")).toLongLong() == id) {
                    record.insert(QStringLiteral("id"), id);
                    // The new record carries the current time; the old creation time is put back
                    // so that a change does not make the template look new. Its place in the list
                    // stays too.
                    record.insert(QStringLiteral("createTime"), existing.value(QStringLiteral("createTime")));
                    existing = record;
                    return answer(record);
                }
            }
            return refusal(kNoTemplate);
        });
    route(QStringLiteral("smart/meetingTemp/findTempByPage"),
        [state](const HttpRequestRecord&, const QString& user) {
            QVariantList list;
            // value() hands out a copy and, unlike operator[], makes no entry for a user who has
            // no templates.
            for (const QVariantMap& record : state->templates.value(user)) {
                list.append(record);
            }
            return answer(QVariantMap { { QStringLiteral("list"), list } });
        });
    route(QStringLiteral("smart/meetingTemp/delete"),
        [state](const HttpRequestRecord& request, const QString& user) {
            QList<QVariantMap>& templates = state->templates[user];
            const qint64 id = request.param(QStringLiteral("tempId")).toLongLong();
            for (qsizetype i = 0; i < templates.size(); ++i) {
                if (templates.at(i).value(QStringLiteral("id")).toLongLong() == id) {
                    // The loop ends right after the removal, so the shifted positions do not
                    // matter.
                    templates.removeAt(i);
                    return answer();
                }
            }
            return refusal(kNoTemplate);
        });

    // ---- outside attendees ----
    route(QStringLiteral("iwork/external/saveUser"),
        [state](const HttpRequestRecord& request, const QString& user) {
            // Trimmed before the test, so a name of blanks counts as missing. Mobile and email may
            // stay empty.
            const QString name = request.param(QStringLiteral("userName")).trimmed();
            if (name.isEmpty()) {
                return refusal(kMissingField);
            }
            const qint64 id = state->nextGuestId++;
            state->guests[user].append({ { QStringLiteral("id"), id }, { QStringLiteral("userName"), name },
                { QStringLiteral("mobile"), request.param(QStringLiteral("mobile")) },
                { QStringLiteral("email"), request.param(QStringLiteral("email")) } });
            return answer(QVariantMap { { QStringLiteral("id"), id } });
        });
    route(QStringLiteral("iwork/external/updateUser"),
        [state](const HttpRequestRecord& request, const QString& user) {
            for (QVariantMap& guest : state->guests[user]) {
                // The stored id is a number and the parameter is text, so both are compared as
                // text.
                if (guest.value(QStringLiteral("id")).toString() == request.param(QStringLiteral("id"))) {
                    guest.insert(QStringLiteral("userName"), request.param(QStringLiteral("userName")));
                    guest.insert(QStringLiteral("mobile"), request.param(QStringLiteral("mobile")));
                    guest.insert(QStringLiteral("email"), request.param(QStringLiteral("email")));
                    return answer();
                }
            }
            return refusal(kNoGuest);
        });
    route(QStringLiteral("iwork/external/delUser"),
        [state](const HttpRequestRecord& request, const QString& user) {
            QList<QVariantMap>& guests = state->guests[user];
            for (qsizetype i = 0; i < guests.size(); ++i) {
                if (guests.at(i).value(QStringLiteral("id")).toString()
                    == request.param(QStringLiteral("externalId"))) {
                    // Meetings keep the guest's name in their own fuNames. Only when such a
                    // meeting is submitted again does the id take the name's place.
                    guests.removeAt(i);
                    return answer();
                }
            }
            return refusal(kNoGuest);
        });
    route(
        QStringLiteral("iwork/external/getAllUser"), [state](const HttpRequestRecord&, const QString& user) {
            // For a user without guests the JSON text is "[]", which goes out as "W10=".
            QVariantList guests;
            for (const QVariantMap& guest : state->guests.value(user)) {
                guests.append(guest);
            }
            // The list travels as Base64 of its JSON text.
            return answer(QString::fromLatin1(
                QJsonDocument::fromVariant(guests).toJson(QJsonDocument::Compact).toBase64()));
        });

    // ---- meeting messages ----
    route(QStringLiteral("notice/msg/getMessageCount"),
        [state](const HttpRequestRecord& request, const QString& user) {
            // Rows hold 1 until they are handled and 2 afterwards. A missing parameter reads as 0
            // and counts nothing.
            const int wanted = request.param(QStringLiteral("state")).toInt();
            int count = 0;
            for (const QVariantMap& row : state->messages.value(user)) {
                count += row.value(QStringLiteral("state")).toInt() == wanted ? 1 : 0;
            }
            return answer(count);
        });
    route(QStringLiteral("notice/msg/getUserMessages"),
        [s, state](const HttpRequestRecord&, const QString& user) {
            // The absolute links are made at each reading from the address the server has then.
            const QVariantList rows = messageRows(*state, user, s->baseUrl());
            return answer(
                QVariantMap { { QStringLiteral("rows"), rows }, { QStringLiteral("total"), rows.size() } });
        });
    route(QStringLiteral("notice/msg"), [state](const HttpRequestRecord& request, const QString& user) {
        if (request.method != "PUT") {
            return refusal(kMissingField);
        }
        const QVariantMap body
            = QJsonDocument::fromJson(request.param(QStringLiteral("msg")).toUtf8()).toVariant().toMap();
        const QString id = body.value(QStringLiteral("id")).toString();
        // Only the user's own list is searched, so the id of another user's message ends in
        // kNoMessage.
        for (QVariantMap& row : state->messages[user]) {
            if (row.value(QStringLiteral("id")).toString() != id) {
                continue;
            }
            // Action 1 answers an invitation; other actions only mark the message as handled,
            // which is how a notice is closed.
            if (body.value(QStringLiteral("action")).toInt() == 1) {
                const QString url = body.value(QStringLiteral("url")).toString();
                // The meeting is taken from the stored message and not from the URL that the
                // client sends back.
                const qint64 meetingId = row.value(QStringLiteral("message"))
                                             .toMap()
                                             .value(QStringLiteral("meetingId"))
                                             .toLongLong();
                Meeting* meeting = findMeeting(*state, meetingId);
                // The refusal comes before the row is touched, so an invitation to a cancelled
                // meeting stays at state 1.
                if (!meeting || meeting->status == 3) {
                    return refusal(QStringLiteral("会议已取消"));
                }
                // The URL counts only for its "answer=2", which refuses; without that text the
                // answer is an acceptance. insert replaces an earlier answer, so a user can change
                // it by answering again.
                meeting->replies.insert(user, url.contains(QStringLiteral("answer=2")) ? 2 : 1);
            }
            // Takes the row out of the count for state 1, while getUserMessages still lists it.
            row.insert(QStringLiteral("state"), 2);
            return answer({}, QStringLiteral("操作成功"));
        }
        return refusal(kNoMessage);
    });
}

} // namespace corvanel::testserver
