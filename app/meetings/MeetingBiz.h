#pragma once

#include "booking/MCMeetingOutsideMember.h"
#include "booking/MeetingAreaEntity.h"
#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"
#include "shell/HelperClient.h"

#include <CLNContact/ContactTypes.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The classic meeting module's client of the application server (paths under "smart/third/"):
// meetings fetched, answered, approved, cancelled, listed and booked, the area tree, booked
// spans of rooms and the user's outside attendees; and the way from a meeting link to the
// meeting detail panel.
//
// Requests go through the application's HTTP client, so every one addresses the server of the
// current login, carries the session and verifies TLS. Completions run on the main thread with
// (task, decoded reply) or (task, invalid) on failure; callers judge the envelope themselves
// (HelperClient::checkErrorAbsent / checkErrorAndProc). A reply that ends the session calls
// no completion. Class methods only; main thread only.
class CORVANEL_APP_EXPORT MeetingBiz {
public:
    using Result = HelperClient::Result;
    using OutsideMembersBlock = std::function<void(const QList<MCMeetingOutsideMemberPtr>& members)>;

    MeetingBiz() = delete;

    // ---- requests ----------------------------------------------------------------------------
    // The current server's base address with the path (exactly one "/" between them).
    static QString _absURLFromPath(const QString& path);
    static CLNRequestTaskPtr commonGetRequest(const QString& path, const QVariantMap& parameters, Result result);
    static CLNRequestTaskPtr commonPostRequest(const QString& path, const QVariantMap& parameters, Result result);

    // ---- meetings ----------------------------------------------------------------------------
    // "resObj": the meeting.
    static CLNRequestTaskPtr meetingFindById(qint64 meetingId, Result result);
    // Attend (status "0") or decline ("1"); a null remark is sent as "".
    static CLNRequestTaskPtr meetingJoinConfirm(bool attend, qint64 meetingId, const QString& remark, Result result);
    // Approve (status 0) or reject (1).
    static CLNRequestTaskPtr meetingAudit(bool approve, qint64 meetingId, const QString& remark, Result result);
    static CLNRequestTaskPtr meetingCancel(qint64 meetingId, Result result);
    // "resObj" then "list": meeting rows. Offset and length are not sent.
    static CLNRequestTaskPtr findMyNewMeetings(int offset, int length, Result result);
    static CLNRequestTaskPtr findMyHistoryMeetings(int offset, int length, Result result);

    // ---- rooms -------------------------------------------------------------------------------
    // "resObj": the root area with its rooms and child areas ("child").
    static CLNRequestTaskPtr findAllRooms(Result result);
    // "resObj": [{"startTime", "endTime"}] in milliseconds, the rooms' booked spans of the day.
    static CLNRequestTaskPtr findFreeTimesByRooms(const QList<int>& roomIds, const QDateTime& date, Result result);

    // ---- booking -----------------------------------------------------------------------------
    // A new meeting (id 0). Device ids, apply id, need-reply flag, reminder code, video flag,
    // the cycle's type and dates, contact, tip1 and tip2 are accepted and not sent.
    static CLNRequestTaskPtr meetingCreate(const QString& topic, const QList<int>& roomIds,
        const QDateTime& startTime, const QDateTime& endTime, const QString& hostId,
        const QList<EmployEntityPtr>& attends, const QStringList& deviceIds, const QString& applyId,
        bool isNeedConfirm, const QList<MCMeetingOutsideMemberPtr>& inviters, int remindFlag, const QString& remark,
        bool isVideoMeeting, bool isCycle, int cycleType, const QDateTime& cycleStartDate,
        const QDateTime& cycleEndDate, const QString& cycleWeek, const QString& cycleDayForMonth,
        const QString& contact, qint64 tip1, qint64 tip2, Result result);
    // A change of meeting `meetingId`; the series id is accepted and not sent either.
    static CLNRequestTaskPtr meetingEdit(qint64 meetingId, const QString& topic, const QList<int>& roomIds,
        const QDateTime& startTime, const QDateTime& endTime, const QString& hostId,
        const QList<EmployEntityPtr>& attends, const QStringList& deviceIds, const QString& applyId,
        bool isNeedConfirm, const QList<MCMeetingOutsideMemberPtr>& inviters, int remindFlag, const QString& remark,
        bool isVideoMeeting, bool isCycle, int cycleType, const QDateTime& cycleStartDate,
        const QDateTime& cycleEndDate, const QString& cycleWeek, const QString& cycleDayForMonth,
        int cycleMeetingId, const QString& contact, qint64 tip1, qint64 tip2, Result result);
    // The parameters of a booking write, as sent.
    static QVariantMap _meetingSyncParameters(qint64 meetingId, const QString& title, const QList<int>& roomIds,
        const QDateTime& startTime, const QDateTime& endTime, const QString& hostId,
        const QList<EmployEntityPtr>& attends, const QList<MCMeetingOutsideMemberPtr>& inviters,
        const QString& remark, bool isCycle);

    // ---- outside attendees -------------------------------------------------------------------
    static CLNRequestTaskPtr addOutsideMemberWithName(
        const QString& name, const QString& phone, const QString& email, Result result);
    // Loads the user's outside attendees, keeps them for findOutsideMemberFromCacheWithId()
    // and hands them over in order; a failed request counts as none (and removes what was kept).
    static CLNRequestTaskPtr getAllOutsideMembers(OutsideMembersBlock block);
    // {"name", "phone"} of the kept attendee with that id (each "" when the row lacks it).
    static std::optional<QVariantMap> findOutsideMemberFromCacheWithId(qint64 outsideId);
    // The user default that keeps the current user's outside attendees.
    static QString outsideMembersKey();

    // ---- local -------------------------------------------------------------------------------
    static QList<MeetingEntityPtr> meetingArrayToEntity(const QVariantList& rows);
    static QList<MeetingAreaEntityPtr> areaArrayToEntity(const QVariantList& rows);

    // ---- meeting links -----------------------------------------------------------------------
    // The meeting id of a link: its "id" query parameter when that is a positive decimal
    // integer; nothing otherwise.
    static std::optional<qint64> meetingIdOfLink(const QString& link);
    // Fetches the linked meeting and posts "notifyHomeNeedShowMeetingDetail" with it ("audit"
    // 1 when asked for and the meeting awaits approval). Silent on every failure; nothing is
    // requested while nobody is logged in or the link names no meeting.
    static void showMeetingWithScheme(const QString& link, bool audit);
    // A "corvanel://newmeeting.view" or "corvanel://newmeeting.audit" link (any case): shows the
    // meeting and answers true; false for any other link.
    static bool handleMeetingLink(const QString& link);
    // A meeting app message clicked in a chat: app ids beginning "newmeeting.view" or
    // "newmeeting.audit" (any case) show the meeting of the message's link.
    static bool handleMeetingAppMessage(const QString& appId, const QString& link);
};
