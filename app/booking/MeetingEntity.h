#pragma once

#include "booking/AIMAttachment.h"
#include "booking/MCMeetingOutsideMember.h"
#include "booking/MeetingRoomEntity.h"
#include "corvanel_app_export.h"
#include "shell/RepeatItem.h"

#include <CLNContact/ContactTypes.h>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class MeetingEntity;
using MeetingEntityPtr = std::shared_ptr<MeetingEntity>;

// The one meeting model of both meeting modules: built from a server meeting record, from a
// template record, or as a new booking; read by every meeting screen. Pages hand the object
// itself to the pages they open; a new booking from an existing one works on copy().
//
// Status codes: 0 not yet started, 1 in progress, 2 ended, 3 cancelled, 4 approval refused,
// 5 awaiting approval, 6 archived. Reminder channel codes (remindFlag), [mail, SMS, phone]:
// 0 all three, 1 mail, 2 SMS, 3 phone, 4 mail+phone, 5 mail+SMS, 6 SMS+phone, -1 none.
// Main thread only.
class CORVANEL_APP_EXPORT MeetingEntity : public RepeatItem {
public:
    // A new booking: the current user hosts, with their directory mobile number as contact,
    // starting now, attendees asked to reply, reminders by mail and phone 30 minutes ahead.
    static MeetingEntityPtr newDefaultMeeting();
    // A meeting record of either server; never fails (absent keys give the defaults).
    static MeetingEntityPtr meetingWithDictionary(const QVariantMap& raw);
    // A template record of the booking server.
    static MeetingEntityPtr meetingWithTemplateRaw(const QVariantMap& raw);
    // An independent meeting: lists are new lists of the same elements; the room and the
    // repeat fields are left out (no repeat).
    MeetingEntityPtr copy() const;

    // ---- reminders --------------------------------------------------------------------------
    static QList<bool> comboRemindFlag2Array(int remindFlag);
    static int comboArray2RemindFlag(const QList<bool>& channels);
    static QStringList reminderNames();
    static QString remindFlag2Str(int remindFlag);
    // Unit 0 minutes, 1 hours, 2 days; any other unit gives 0.
    static qint64 minute4time(int value, qint64 unit);

    // ---- derived ----------------------------------------------------------------------------
    EmployEntityPtr host() const;
    // The current user may still reply to the invitation.
    bool allowConfirm() const;
    bool isCurrentUserIsHostOrCreator() const;
    bool canDisplayDelayButton() const;
    bool canDisplayEndButton() const;
    bool hasReminderTime() const;
    // Room names joined by ", ", else the server's room names, else "".
    QString meetingRoomNames() const;
    QString textForStatus() const;
    QColor colorForStatus() const;

    QString attendeeNames() const;
    QString attendeeNamesNoAD() const;
    // The devices of all rooms, the first of each "deviceName".
    QVariantList meetingRoomDevices() const;
    bool meetingNeedAudit() const;
    QString meetingAdminNames() const;
    QString reminderTimeDescription() const;
    static QString _readableTime(qint64 minutes);
    static qint64 _timeFromMinutes(qint64 minutes);
    static qint64 _unitFromMinutes(qint64 minutes);
    static QString _name4unit(qint64 unit);
    // Whole booked hours (minutes rounded up) times the rooms' hourly rates.
    float meetingFee() const;
    QString convert2MessageString() const;
    QString repeatDescription() const;
    bool isWebExEnable() const;
    QString myWebExLink() const;
    static QString _buildWebExMemberUrl(const QString& link);

    // ---- fields -----------------------------------------------------------------------------
    qint64 meetingId() const { return m_meetingId; }
    void setMeetingId(qint64 meetingId) { m_meetingId = meetingId; }
    QList<EmployEntityPtr> admins() const { return m_admins; }
    void setAdmins(const QList<EmployEntityPtr>& admins) { m_admins = admins; }
    QList<MeetingRoomEntityPtr> rooms() const { return m_rooms; }
    void setRooms(const QList<MeetingRoomEntityPtr>& rooms) { m_rooms = rooms; }
    QString serverMeetingRoomNames() const { return m_serverMeetingRoomNames; }
    void setServerMeetingRoomNames(const QString& names) { m_serverMeetingRoomNames = names; }
    qint64 status() const { return m_status; }
    void setStatus(qint64 status) { m_status = status; }
    QString meetingName() const { return m_meetingName; }
    void setMeetingName(const QString& meetingName) { m_meetingName = meetingName; }
    QString remark() const { return m_remark; }
    void setRemark(const QString& remark) { m_remark = remark; }
    QString creatorId() const { return m_creatorId; }
    void setCreatorId(const QString& creatorId) { m_creatorId = creatorId; }
    QString holdId() const { return m_holdId; }
    void setHoldId(const QString& holdId) { m_holdId = holdId; }
    QString contact() const { return m_contact; }
    void setContact(const QString& contact) { m_contact = contact; }
    QString memo() const { return m_memo; }
    void setMemo(const QString& memo) { m_memo = memo; }
    int reminderTime1() const { return m_reminderTime1; }
    void setReminderTime1(int value) { m_reminderTime1 = value; }
    int reminderTime2() const { return m_reminderTime2; }
    void setReminderTime2(int value) { m_reminderTime2 = value; }
    qint64 reminderTimeUnit1() const { return m_reminderTimeUnit1; }
    void setReminderTimeUnit1(qint64 unit) { m_reminderTimeUnit1 = unit; }
    qint64 reminderTimeUnit2() const { return m_reminderTimeUnit2; }
    void setReminderTimeUnit2(qint64 unit) { m_reminderTimeUnit2 = unit; }
    QList<EmployEntityPtr> members() const { return m_members; }
    void setMembers(const QList<EmployEntityPtr>& members) { m_members = members; }
    QList<MCMeetingOutsideMemberPtr> inviters() const { return m_inviters; }
    void setInviters(const QList<MCMeetingOutsideMemberPtr>& inviters) { m_inviters = inviters; }
    QStringList roomDevices() const { return m_roomDevices; }
    void setRoomDevices(const QStringList& roomDevices) { m_roomDevices = roomDevices; }
    QStringList roomDeviceID() const { return m_roomDeviceID; }
    void setRoomDeviceID(const QStringList& roomDeviceID) { m_roomDeviceID = roomDeviceID; }
    // Reply rows {"userId", "status"}; status -1 = not yet replied.
    QVariantList confirms() const { return m_confirms; }
    void setConfirms(const QVariantList& confirms) { m_confirms = confirms; }
    QDateTime beginTime() const { return m_beginTime; }
    void setBeginTime(const QDateTime& beginTime) { m_beginTime = beginTime; }
    QDateTime endTime() const { return m_endTime; }
    void setEndTime(const QDateTime& endTime) { m_endTime = endTime; }
    bool isNeedConfirm() const { return m_isNeedConfirm; }
    void setIsNeedConfirm(bool isNeedConfirm) { m_isNeedConfirm = isNeedConfirm; }
    int remindFlag() const { return m_remindFlag; }
    void setRemindFlag(int remindFlag) { m_remindFlag = remindFlag; }
    bool isVideoMeeting() const { return m_isVideoMeeting; }
    void setIsVideoMeeting(bool isVideoMeeting) { m_isVideoMeeting = isVideoMeeting; }
    QString webExHostUrl() const { return m_webExHostUrl; }
    void setWebExHostUrl(const QString& url) { m_webExHostUrl = url; }
    QString webExMemberUrl() const { return m_webExMemberUrl; }
    void setWebExMemberUrl(const QString& url) { m_webExMemberUrl = url; }
    int cycleMeetingId() const { return m_cycleMeetingId; }
    void setCycleMeetingId(int cycleMeetingId) { m_cycleMeetingId = cycleMeetingId; }
    QList<AIMAttachmentPtr> attachments() const { return m_attachments; }
    void setAttachments(const QList<AIMAttachmentPtr>& attachments) { m_attachments = attachments; }
    float meetingFeeSnap() const { return m_meetingFeeSnap; }
    void setMeetingFeeSnap(float fee) { m_meetingFeeSnap = fee; }
    bool allowEdit() const { return m_allowEdit; }
    void setAllowEdit(bool allowEdit) { m_allowEdit = allowEdit; }
    bool allowAudit() const { return m_allowAudit; }
    void setAllowAudit(bool allowAudit) { m_allowAudit = allowAudit; }
    bool needRefresh() const { return m_needRefresh; }
    void setNeedRefresh(bool needRefresh) { m_needRefresh = needRefresh; }
    bool createByGroup() const { return m_createByGroup; }
    void setCreateByGroup(bool createByGroup) { m_createByGroup = createByGroup; }
    qint64 controlDisplayDelayMins() const { return m_controlDisplayDelayMins; }
    void setControlDisplayDelayMins(qint64 minutes) { m_controlDisplayDelayMins = minutes; }
    qint64 controlDisplayEndMins() const { return m_controlDisplayEndMins; }
    void setControlDisplayEndMins(qint64 minutes) { m_controlDisplayEndMins = minutes; }
    bool isSign() const { return m_isSign; }
    void setIsSign(bool isSign) { m_isSign = isSign; }
    MeetingRoomEntityPtr room() const { return m_room; }
    void setRoom(const MeetingRoomEntityPtr& room) { m_room = room; }

    qint64 repeatMode() const override { return m_repeatMode; }
    void setRepeatMode(qint64 repeatMode) override { m_repeatMode = repeatMode; }
    QStringList repeatByWeeks() const override { return m_repeatByWeeks; }
    void setRepeatByWeeks(const QStringList& weeks) override { m_repeatByWeeks = weeks; }
    int repeatByMonthDay() const override { return m_repeatByMonthDay; }
    void setRepeatByMonthDay(int day) override { m_repeatByMonthDay = day; }
    QDateTime repeatStartDate() const override { return m_repeatStartDate; }
    void setRepeatStartDate(const QDateTime& date) override { m_repeatStartDate = date; }
    QDateTime repeatEndDate() const override { return m_repeatEndDate; }
    void setRepeatEndDate(const QDateTime& date) override { m_repeatEndDate = date; }

private:
    qint64 m_meetingId = 0;
    QList<EmployEntityPtr> m_admins;
    QList<MeetingRoomEntityPtr> m_rooms;
    QString m_serverMeetingRoomNames;
    qint64 m_status = 0;
    QString m_meetingName;
    QString m_remark;
    QString m_creatorId;
    QString m_holdId;
    QString m_contact;
    QString m_memo;
    int m_reminderTime1 = 0;
    int m_reminderTime2 = 0;
    qint64 m_reminderTimeUnit1 = 0;
    qint64 m_reminderTimeUnit2 = 0;
    QList<EmployEntityPtr> m_members;
    QList<MCMeetingOutsideMemberPtr> m_inviters;
    QStringList m_roomDevices;
    QStringList m_roomDeviceID;
    QVariantList m_confirms;
    QDateTime m_beginTime;
    QDateTime m_endTime;
    bool m_isNeedConfirm = false;
    int m_remindFlag = 0;
    bool m_isVideoMeeting = false;
    QString m_webExHostUrl;
    QString m_webExMemberUrl;
    int m_cycleMeetingId = 0;
    QList<AIMAttachmentPtr> m_attachments;
    float m_meetingFeeSnap = 0;
    bool m_allowEdit = false;
    bool m_allowAudit = false;
    bool m_needRefresh = false;
    bool m_createByGroup = false;
    qint64 m_controlDisplayDelayMins = 0;
    qint64 m_controlDisplayEndMins = 0;
    bool m_isSign = false;
    qint64 m_repeatMode = 0;
    QStringList m_repeatByWeeks;
    int m_repeatByMonthDay = 0;
    QDateTime m_repeatStartDate;
    QDateTime m_repeatEndDate;
    MeetingRoomEntityPtr m_room;
};
