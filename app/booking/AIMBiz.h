#pragma once

#include "booking/AIMAttachment.h"
#include "booking/AIMMeetingMsg.h"
#include "booking/AIMRoomDuration.h"
#include "booking/MCMeetingOutsideMember.h"
#include "booking/MeetingAreaEntity.h"
#include "booking/MeetingEntity.h"
#include "booking/MeetingRoomEntity.h"
#include "corvanel_app_export.h"

#include <CLNCommon/CLNRequest.h>
#include <CLNContact/ContactTypes.h>

#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// The client of the meeting-room booking server: class methods and a few process-wide values
// (base URL, administrator flag, reminder text, meeting resource id), no instances.
//
// Requests go to the base URL that the server address list names ("SMT4"), on the shared HTTP
// session of the common library: TLS verified, a transfer time-out on each request (a request
// that times out reads as no reply), the header "token" only towards the booking server's own
// scheme, host and port. Replies carry the envelope {"status" (1 failure), "msg", "data"}.
//
// Every callback runs on the main thread. Call from the main thread, except the two booking
// operations, which may start from any thread.
class CORVANEL_APP_EXPORT AIMBiz {
public:
    // (task, decoded reply or invalid): the caller judges the reply.
    using RawResult = CLNRequestCompletion;
    // (success, failure text).
    using ActionBlock = std::function<void(bool ok, const QString& msg)>;
    template<typename T>
    using ResultBlock = std::function<void(bool ok, const QString& msg, const T& payload)>;
    using RoomsBlock = ResultBlock<QList<MeetingRoomEntityPtr>>;
    using RoomBlock = ResultBlock<MeetingRoomEntityPtr>;
    using MeetingsBlock = ResultBlock<QList<MeetingEntityPtr>>;
    using ZonesBlock = ResultBlock<QList<MeetingAreaEntityPtr>>;
    // A stretch [begin, end) of the user's day in minutes after midnight (1440: the day's end),
    // and, where it was read from the server, the same edges as instants: on the day clocks go
    // back a clock minute names two instants, and only the instant says which one an edge is.
    struct CORVANEL_APP_EXPORT UnitWindow {
        UnitWindow() = default;
        UnitWindow(qint64 b, qint64 e, const QDateTime& from = {}, const QDateTime& to = {})
            : begin(b)
            , end(e)
            , beginAt(from)
            , endAt(to)
        {
        }
        qint64 begin = 0;
        qint64 end = 1440;
        QDateTime beginAt;
        QDateTime endAt;
        bool operator==(const UnitWindow&) const = default;
        // The edges on the user's `day`: the instants where known, else the clock minutes there.
        QDateTime beginOn(const QDate& day) const;
        QDateTime endOn(const QDate& day) const;
    };
    // Durations and the two windows of the day in minutes after midnight (0 to 1440), as read
    // on the enterprise day that holds the user's noon; then every stretch of the user's day in
    // which the user may book, from each enterprise day the user's day touches (a user east or
    // west of the enterprise sees the end of one enterprise day and the start of the next).
    using ScheduleBlock
        = std::function<void(bool ok, const QString& msg, const QList<AIMRoomDurationPtr>& durations,
            qint64 roomStart, qint64 roomEnd, qint64 userStart, qint64 userEnd,
            const QList<UnitWindow>& userWindows)>;
    using CountBlock = std::function<void(bool ok, const QString& msg, qint64 count)>;
    using MessagesBlock = std::function<void(
        bool ok, const QString& msg, const QList<AIMMeetingMsgPtr>& messages, qint64 unreadCount)>;
    using OutsideMembersBlock = std::function<void(const QList<MCMeetingOutsideMemberPtr>& members)>;

    // The arguments of a booking (new or changed) that reach the request, with the ones the
    // form passes along unsent.
    struct Booking {
        QString topic;
        QList<int> roomIds;
        QDateTime startTime;
        QDateTime endTime;
        QString hostId;
        QList<EmployEntityPtr> attends;
        QStringList deviceIds; // not sent
        QVariant applyId; // not sent
        bool isNeedConfirm = true; // not sent: "isNeedConfirm" is always 1
        QList<MCMeetingOutsideMemberPtr> inviters;
        int remindFlag = 4; // not sent
        QString remark;
        bool isVideoMeeting = false; // not sent
        bool isCycle = false;
        int cycleType = 0; // not sent
        QDateTime cycleStartDate; // not sent
        QDateTime cycleEndDate; // not sent
        QString cycleWeek; // not sent
        QString cycleDayForMonth; // not sent
        int cycleMeetingId = 0; // not sent
        QString contact; // not sent
        int tip1 = 0; // not sent
        int tip2 = 0; // not sent
        QList<AIMAttachmentPtr> attachments;
    };

    AIMBiz() = delete;

    // ---- connection -------------------------------------------------------------------------
    // A valid http(s) URL with a host becomes the base URL (with a final "/") and is
    // registered; anything else changes nothing and sends nothing.
    static void changeServerAddr(const QString& address);
    // The base URL; on first use without one, the common library's server URL, kept.
    static QString _meetingClient();
    // A path joined to the base URL with exactly one "/"; http(s) URLs unchanged.
    static QString _absURLFromPath(const QString& path);
    // Registers the session token with the booking server, which loads the administrator flag,
    // then the resource id and the reminder text. A failure retries 3 seconds later while a
    // user is logged in. One registration runs at a time (a call meanwhile runs once more after
    // it) and at most one retry waits. The callback is never called.
    static void registToken2MeetingWithBlock(const std::function<void()>& block = {});
    static void getMeetingResourceId();
    static void getMeetingReminderType();
    static bool isAdmin();
    // Forgets the administrator flag, the reminder text and the resource id (at logout).
    // "notifyAIMAdminChanged" is posted whenever the flag changes.
    static void onLogout();
    static QString commonReminderText();
    // The resource id the booking submit sends: the loaded one, "4" while none is known.
    static QVariant meetingResourceId();
    // "<user id>@<domain>".
    static QString _userIdWithDomain();
    // The transfer time-out of every request, in rule milliseconds.
    static constexpr int kRequestTimeoutMs = 30000;

    static CLNRequestTaskPtr commonGetRequest(
        const QString& path, const QVariantMap& parameters, RawResult result);
    static CLNRequestTaskPtr commonPostRequest(
        const QString& path, const QVariantMap& parameters, RawResult result);
    // The flag has no effect: this server's replies never end the session.
    static CLNRequestTaskPtr commonPostRequest(
        const QString& path, const QVariantMap& parameters, bool checkForceLogout, RawResult result);

    // Failure text of a reply, or a null text on success.
    static QString _checkErrorAndReturnMsg(const QVariant& reply);
    // True on failure, with the text in an alert (none for status 1 with an empty "msg").
    static bool checkErrorAndProc(const QVariant& reply);
    // Compact one-line JSON of a map.
    static QString _convertDictionarayToString(const QVariantMap& dictionary);

    // ---- rooms, zones, schedules and meetings -----------------------------------------------
    static void findRoomsByZoneIds(const QString& zoneIds, const QDateTime& date, RoomsBlock block);
    static void findRoomDetailById(int roomId, RoomBlock block);
    static void reportDeviceErrorWithRoomId(int roomId, const QString& deviceIds, ActionBlock block);
    static void findMeetingRoomScheduleWithRoomIds(
        const QList<int>& roomIds, qint64 meetingId, const QDateTime& date, ScheduleBlock block);
    static void findCurrentMeetings(MeetingsBlock block);
    static void findHistoryMeetings(MeetingsBlock block);
    static void findNeedAuditMeetings(MeetingsBlock block);
    static void findAllZonesAndRooms(ZonesBlock block);
    static void findAllRooms(RoomsBlock block);
    static void auditMeeting(qint64 meetingId, int status, const QString& remark, ActionBlock block);
    static void endMeetingWithId(qint64 meetingId, ActionBlock block);
    static void cancelMeetingWithId(qint64 meetingId, ActionBlock block);
    static void delayMeetingWithId(qint64 meetingId, int delayMinutes, ActionBlock block);
    static CLNRequestTaskPtr meetingCreate(const Booking& booking, RawResult result);
    static CLNRequestTaskPtr meetingEdit(qint64 meetingId, const Booking& booking, RawResult result);
    static CLNRequestTaskPtr _meetingSyncWithId(qint64 meetingId, const Booking& booking, RawResult result);
    // The booking's "data" object (before it becomes JSON text).
    static QVariantMap bookingData(qint64 meetingId, const Booking& booking);
    // The domain sent with the zone tree when the session has none.
    static QString defaultDomainName();
    static qint64 _timeUnitFromString(const QString& text);

    // ---- the enterprise's clock -------------------------------------------------------------
    // The booking server speaks clock times and days ("H:mm", "yyyy-MM-dd") in the enterprise's
    // zone: the setting "MEETING_ENTERPRISE_TIME_ZONE" (an IANA id), else the machine's zone.
    // Instants are shown in the user's (local) zone.
    static QTimeZone enterpriseTimeZone();
    // An empty or unknown id goes back to the machine's zone.
    static void setEnterpriseTimeZone(const QByteArray& ianaId);
    // The enterprise's calendar day at an instant.
    static QDate enterpriseDate(const QDateTime& instant);
    // The instant `minutes` after the start of an enterprise day, counted on the clock face
    // (1440 is the next midnight), so a day whose clocks change keeps its hours.
    static QDateTime enterpriseTime(const QDate& day, qint64 minutes);
    // A window edge of the server (minutes of the enterprise's day) as minutes of the user's
    // day `localDay` (0 to 1440), read on the enterprise day that holds the user's noon.
    static qint64 localUnitOfEnterpriseUnit(const QDate& localDay, qint64 unit);
    // The part of the enterprise day's window [begin, end) that falls on the user's day, or none.
    static std::optional<UnitWindow> localWindowOfEnterpriseWindow(
        const QDate& localDay, const QDate& enterpriseDay, qint64 begin, qint64 end);
    // The same window [begin, end) taken on every enterprise day the user's day touches, as the
    // stretches of the user's day it gives, in the order of the day.
    static QList<UnitWindow> localWindowsOfEnterpriseWindow(const QDate& localDay, qint64 begin, qint64 end);

    // ---- templates, outside attendees and meeting messages ----------------------------------
    static CLNRequestTaskPtr templateCreate(const QString& topic, const QList<int>& roomIds,
        const QStringList& roomNames, const QString& hostId, const QList<EmployEntityPtr>& attends,
        RawResult result);
    static CLNRequestTaskPtr templateEdit(qint64 templateId, const QString& topic, const QList<int>& roomIds,
        const QStringList& roomNames, const QString& hostId, const QList<EmployEntityPtr>& attends,
        RawResult result);
    static CLNRequestTaskPtr _templateSycnWithId(qint64 templateId, const QString& topic,
        const QList<int>& roomIds, const QStringList& roomNames, const QString& hostId,
        const QList<EmployEntityPtr>& attends, RawResult result);
    static void findTemplates(MeetingsBlock block);
    static void deleteTemplateById(qint64 templateId, ActionBlock block);

    static CLNRequestTaskPtr addOutsideMemberWithName(
        const QString& name, const QString& phone, const QString& email, RawResult result);
    static void editOutsideMember(const MCMeetingOutsideMemberPtr& member, ActionBlock block);
    static void deleteOutsideMember(const MCMeetingOutsideMemberPtr& member, ActionBlock block);
    static void getAllOutsideMembers(OutsideMembersBlock block);
    // The name of the current user's cache of outside attendees ("AIMoutsideMembers_<id>").
    static QString _saveKey4Outside();
    // Its owner-only file in the Caches folder.
    static QString outsideMembersCachePath();

    static void findUnreadCount(CountBlock block);
    static void findAllMessages(MessagesBlock block);
    static void makeMessageRead(const AIMMeetingMsgPtr& message, ActionBlock block);
    // Answers an invitation with its accept or refuse URL. A reply with status 1 fails; then
    // `refused`, when given, is called first: the server took the answer and will not have it
    // (the meeting was cancelled meanwhile), unlike an answer that never arrived.
    static void performMessageActionWith(const AIMMeetingMsgPtr& message, const QUrl& actionUrl, ActionBlock block,
        std::function<void()> refused = {});
    // GET of a message's action URL; nothing of the session goes to another host.
    static void clickAtMeetingActionURL(const QUrl& url, ActionBlock block);

    // ---- tests ------------------------------------------------------------------------------
    // Forgets the base URL, the loaded values and any registration in flight or waiting.
    static void resetForTesting();
};
