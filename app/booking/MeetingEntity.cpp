#include "booking/MeetingEntity.h"

#include "booking/BookingRead.h"
#include "booking/BookingTexts.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Clock.h>

#include <QSet>

namespace {

using namespace booking;

// The channel table: code -> [mail, SMS, phone]. Any other code sets no channel.
struct Channels {
    int code;
    bool mail;
    bool sms;
    bool phone;
};
constexpr Channels kChannels[] = {
    { 0, true, true, true },
    { 1, true, false, false },
    { 2, false, true, false },
    { 3, false, false, true },
    { 4, true, false, true },
    { 5, true, true, false },
    { 6, false, true, true },
    { -1, false, false, false },
};

// Ids compare only when both are known: an absent creator is nobody, not the logged-out user.
bool sameUser(const QString& a, const QString& b)
{
    return !a.isEmpty() && a == b;
}

QStringList piecesOf(const QString& text, QChar separator)
{
    return text.isEmpty() ? QStringList() : text.split(separator);
}

QList<EmployEntityPtr> directoryMembers(const QVariantMap& raw)
{
    QList<EmployEntityPtr> members;
    const QString ids = read::text(raw, QStringLiteral("members"));
    if (ids.isEmpty()) {
        return members;
    }
    // A trailing ";" leaves an empty piece, which still yields a placeholder.
    for (const QString& id : ids.split(QLatin1Char(';'))) {
        members.append(C2Biz::findEmployByIdNullSafe(id));
    }
    return members;
}

} // namespace

// ---- factories ------------------------------------------------------------------------------------

MeetingEntityPtr MeetingEntity::newDefaultMeeting()
{
    auto meeting = std::make_shared<MeetingEntity>();
    meeting->m_holdId = UserConfig::getUserId();
    const EmployEntityPtr me = C2Biz::findEmployByIdNullSafe(UserConfig::getUserId());
    meeting->m_contact = me ? me->mobileNumber().trimmed() : QString();
    if (meeting->m_contact.isNull()) {
        meeting->m_contact = QStringLiteral("");
    }
    meeting->m_reminderTime1 = 30;
    meeting->m_beginTime = corvanel::Clock::now();
    meeting->m_repeatStartDate = meeting->m_beginTime;
    meeting->m_repeatEndDate = meeting->m_beginTime;
    meeting->m_isNeedConfirm = true;
    meeting->m_remindFlag = 4;
    return meeting;
}

MeetingEntityPtr MeetingEntity::meetingWithDictionary(const QVariantMap& raw)
{
    MeetingEntityPtr meeting = newDefaultMeeting();
    meeting->m_needRefresh = false;
    meeting->m_meetingId = read::integer(raw, QStringLiteral("id"));
    meeting->m_meetingFeeSnap = static_cast<float>(read::number(raw, QStringLiteral("cost")));

    meeting->m_rooms.clear();
    for (const QVariant& item : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("rooms"))) {
        if (MeetingRoomEntityPtr room = MeetingRoomEntity::aimRoomWithRaw(item.toMap())) {
            meeting->m_rooms.append(room);
        }
    }
    meeting->m_status = static_cast<int>(read::integer(raw, QStringLiteral("status")));
    meeting->m_meetingName = read::text(raw, QStringLiteral("name"));
    meeting->m_serverMeetingRoomNames = read::text(raw, QStringLiteral("roomNames"));
    meeting->m_creatorId = read::text(raw, QStringLiteral("creatorId"));
    meeting->m_holdId = read::text(raw, QStringLiteral("holdId"));
    meeting->m_remark = read::text(raw, QStringLiteral("remark"));

    meeting->m_confirms = corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("users"));
    meeting->m_isNeedConfirm = false;
    const QString me = CLNCommonConfig::currentUserId();
    for (const QVariant& row : meeting->m_confirms) {
        if (sameUser(read::text(row.toMap(), QStringLiteral("userId")), me)) {
            meeting->m_isNeedConfirm = true;
            break;
        }
    }
    meeting->m_remindFlag = static_cast<int>(read::integer(raw, QStringLiteral("remindType")));

    meeting->m_inviters.clear();
    const QString outsideIds = read::text(raw, QStringLiteral("fuIds"));
    if (!outsideIds.isEmpty()) {
        const QStringList ids = outsideIds.split(QLatin1Char(';'));
        const QStringList names = read::text(raw, QStringLiteral("fuNames")).split(QLatin1Char(';'));
        // Without "fuNames" there is no name list at all, so no pair.
        const qsizetype pairs
            = read::has(raw, QStringLiteral("fuNames")) ? qMin(ids.size(), names.size()) : 0;
        for (qsizetype i = 0; i < pairs; ++i) {
            meeting->m_inviters.append(MCMeetingOutsideMember::memberWithId(ids.at(i), names.at(i)));
        }
    }
    meeting->m_members = directoryMembers(raw);

    if (read::has(raw, QStringLiteral("roomDevices"))) {
        meeting->m_roomDevices = piecesOf(read::text(raw, QStringLiteral("roomDevices")), QLatin1Char(';'));
    }
    if (read::has(raw, QStringLiteral("roomDeviceID"))) {
        meeting->m_roomDeviceID = piecesOf(read::text(raw, QStringLiteral("roomDeviceID")), QLatin1Char(','));
    }
    meeting->m_beginTime = read::dateFromMillis(read::integer(raw, QStringLiteral("startTime")));
    meeting->m_endTime = read::dateFromMillis(read::integer(raw, QStringLiteral("endTime")));

    meeting->m_allowEdit = read::boolean(raw, QStringLiteral("allowEdit"));
    meeting->m_allowAudit = false;
    const qint64 status = meeting->m_status;
    if (sameUser(meeting->m_creatorId, me) && (status == 0 || status == 4 || status == 5)) {
        meeting->m_allowEdit = true;
    }

    meeting->m_attachments.clear();
    for (const QVariant& item : corvanel::objectForKeyNullSafeArray(raw, QStringLiteral("docs"))) {
        const QVariantMap doc = item.toMap();
        auto attachment = std::make_shared<AIMAttachment>();
        attachment->setServerId(read::integer(doc, QStringLiteral("id")));
        const QString path = read::text(doc, QStringLiteral("filePath"));
        attachment->setUrl(path.isEmpty() ? QUrl() : QUrl(path));
        attachment->setNeedUpload(false);
        attachment->setFileName(read::has(doc, QStringLiteral("name"))
                ? read::text(doc, QStringLiteral("name"))
                : QStringLiteral("Noname"));
        attachment->setFileId(read::text(doc, QStringLiteral("fileId")));
        attachment->setSize(static_cast<quint64>(read::integer(doc, QStringLiteral("size"))));
        meeting->m_attachments.append(attachment);
    }
    meeting->m_controlDisplayDelayMins = read::integer(raw, QStringLiteral("sysEndTime"));
    meeting->m_controlDisplayEndMins = read::integer(raw, QStringLiteral("signTime"));
    meeting->m_isSign = read::boolean(raw, QStringLiteral("isSign"));
    return meeting;
}

MeetingEntityPtr MeetingEntity::meetingWithTemplateRaw(const QVariantMap& raw)
{
    MeetingEntityPtr meeting = newDefaultMeeting();
    meeting->m_needRefresh = false;
    meeting->m_meetingId = read::integer(raw, QStringLiteral("id"));
    if (read::has(raw, QStringLiteral("roomIds")) && read::has(raw, QStringLiteral("roomNames"))) {
        const QStringList ids = read::text(raw, QStringLiteral("roomIds")).split(QLatin1Char(';'));
        const QStringList names = read::text(raw, QStringLiteral("roomNames")).split(QLatin1Char(';'));
        for (qsizetype i = 0; i < qMin(ids.size(), names.size()); ++i) {
            auto room = std::make_shared<MeetingRoomEntity>();
            room->setRoomId(corvanel::json::toInt(ids.at(i)));
            room->setName(names.at(i));
            meeting->m_rooms.append(room);
        }
    }
    meeting->m_beginTime = read::dateFromMillis(read::integer(raw, QStringLiteral("createTime")));
    meeting->m_status = read::integer(raw, QStringLiteral("status"));
    meeting->m_meetingName = read::text(raw, QStringLiteral("meetingName"));
    meeting->m_serverMeetingRoomNames = read::text(raw, QStringLiteral("roomNames"));
    meeting->m_creatorId = read::text(raw, QStringLiteral("creatorId"));
    meeting->m_members = directoryMembers(raw);
    return meeting;
}

MeetingEntityPtr MeetingEntity::copy() const
{
    auto other = std::make_shared<MeetingEntity>();
    other->m_meetingId = m_meetingId;
    other->m_admins = m_admins;
    other->m_rooms = m_rooms;
    other->m_serverMeetingRoomNames = m_serverMeetingRoomNames;
    other->m_status = m_status;
    other->m_meetingName = m_meetingName;
    other->m_remark = m_remark;
    other->m_creatorId = m_creatorId;
    other->m_holdId = m_holdId;
    other->m_contact = m_contact;
    other->m_memo = m_memo;
    other->m_reminderTime1 = m_reminderTime1;
    other->m_reminderTime2 = m_reminderTime2;
    other->m_reminderTimeUnit1 = m_reminderTimeUnit1;
    other->m_reminderTimeUnit2 = m_reminderTimeUnit2;
    other->m_members = m_members;
    other->m_inviters = m_inviters;
    other->m_roomDevices = m_roomDevices;
    other->m_roomDeviceID = m_roomDeviceID;
    other->m_confirms = m_confirms;
    other->m_beginTime = m_beginTime;
    other->m_endTime = m_endTime;
    other->m_isNeedConfirm = m_isNeedConfirm;
    other->m_remindFlag = m_remindFlag;
    other->m_isVideoMeeting = m_isVideoMeeting;
    other->m_webExHostUrl = m_webExHostUrl;
    other->m_webExMemberUrl = m_webExMemberUrl;
    other->m_cycleMeetingId = m_cycleMeetingId;
    other->m_attachments = m_attachments;
    other->m_meetingFeeSnap = m_meetingFeeSnap;
    other->m_allowEdit = m_allowEdit;
    other->m_allowAudit = m_allowAudit;
    other->m_needRefresh = m_needRefresh;
    other->m_createByGroup = m_createByGroup;
    other->m_controlDisplayDelayMins = m_controlDisplayDelayMins;
    other->m_controlDisplayEndMins = m_controlDisplayEndMins;
    other->m_isSign = m_isSign;
    // The room and the repeat fields stay out: a copy starts without repeat.
    return other;
}

// ---- reminders ------------------------------------------------------------------------------------

QList<bool> MeetingEntity::comboRemindFlag2Array(int remindFlag)
{
    for (const Channels& c : kChannels) {
        if (c.code == remindFlag) {
            return { c.mail, c.sms, c.phone };
        }
    }
    return { false, false, false };
}

int MeetingEntity::comboArray2RemindFlag(const QList<bool>& channels)
{
    const bool mail = channels.value(0);
    const bool sms = channels.value(1);
    const bool phone = channels.value(2);
    for (const Channels& c : kChannels) {
        if (c.mail == mail && c.sms == sms && c.phone == phone) {
            return c.code;
        }
    }
    return -1;
}

QStringList MeetingEntity::reminderNames()
{
    return { QStringLiteral("MTSelectReminderTVC_MAIL"), QStringLiteral("MTSelectReminderTVC_SMS"),
        QStringLiteral("MTSelectReminderTVC_PHONE") };
}

QString MeetingEntity::remindFlag2Str(int remindFlag)
{
    const QList<bool> channels = comboRemindFlag2Array(remindFlag);
    const QStringList keys = reminderNames();
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        if (channels.at(i)) {
            names.append(booking::named(keys.at(i)));
        }
    }
    return names.isEmpty() ? booking::named(QStringLiteral("MTCreateMeetingVC_No_Reminder"))
                           : names.join(QStringLiteral(", "));
}

qint64 MeetingEntity::minute4time(int value, qint64 unit)
{
    switch (unit) {
    case 0:
        return value;
    case 1:
        return qint64(value) * 60;
    case 2:
        return qint64(value) * 1440;
    default:
        return 0;
    }
}

// ---- derived --------------------------------------------------------------------------------------

EmployEntityPtr MeetingEntity::host() const
{
    return C2Biz::findEmployByIdNullSafe(m_holdId);
}

bool MeetingEntity::allowConfirm() const
{
    if (!m_isNeedConfirm || m_status != 0) {
        return false;
    }
    const QString userId = UserConfig::getUserId();
    const EmployEntityPtr hostRecord = host();
    if (sameUser(hostRecord ? hostRecord->employId() : QString(), userId) || sameUser(m_creatorId, userId)) {
        return false;
    }
    const QString me = CLNCommonConfig::currentUserId();
    for (const QVariant& item : m_confirms) {
        const QVariantMap row = item.toMap();
        if (sameUser(read::text(row, QStringLiteral("userId")), me)
            && read::integer(row, QStringLiteral("status")) == -1) {
            return true;
        }
    }
    return false;
}

bool MeetingEntity::isCurrentUserIsHostOrCreator() const
{
    const QString me = CLNCommonConfig::currentUserId();
    return sameUser(m_holdId, me) || sameUser(m_creatorId, me);
}

bool MeetingEntity::canDisplayDelayButton() const
{
    const QDateTime now = corvanel::Clock::now();
    if (now > m_endTime) {
        return false;
    }
    const QDateTime a = m_endTime.addSecs(-m_controlDisplayDelayMins * 60);
    const QDateTime b = m_beginTime.addSecs(m_controlDisplayEndMins * 60);
    return now >= qMax(a, b);
}

bool MeetingEntity::canDisplayEndButton() const
{
    const QDateTime now = corvanel::Clock::now();
    if (now > m_endTime) {
        return false;
    }
    return now > m_beginTime.addSecs(m_controlDisplayEndMins * 60);
}

bool MeetingEntity::hasReminderTime() const
{
    return m_reminderTime1 != 0 || m_reminderTime2 != 0;
}

QString MeetingEntity::meetingRoomNames() const
{
    QStringList names;
    for (const MeetingRoomEntityPtr& room : m_rooms) {
        names.append(room->name());
    }
    const QString joined = names.join(QStringLiteral(", "));
    if (!joined.isEmpty()) {
        return joined;
    }
    return m_serverMeetingRoomNames.isNull() ? QStringLiteral("") : m_serverMeetingRoomNames;
}

QString MeetingEntity::textForStatus() const
{
    return booking::named(QStringLiteral("MTMyMeetingVC_Status_%1").arg(m_status));
}

QColor MeetingEntity::colorForStatus() const
{
    switch (m_status) {
    case 4:
        return UICommon::colorWithHex(QStringLiteral("F14343"), 1.0);
    case 1:
        return UICommon::colorWithHex(QStringLiteral("68C043"), 1.0);
    default:
        return UICommon::colorWithHex(QStringLiteral("ADB6C7"), 1.0);
    }
}

QString MeetingEntity::attendeeNames() const
{
    const EmployEntityPtr hostRecord = host();
    QStringList names;
    for (const EmployEntityPtr& member : m_members) {
        if (member && !(hostRecord && member->employId() == hostRecord->employId())) {
            names.append(member->name());
        }
    }
    const QString joined = names.join(booking::named(QStringLiteral("MTMeetingDetailVC_")));
    return joined.isEmpty() ? booking::text("无") : joined;
}

QString MeetingEntity::attendeeNamesNoAD() const
{
    QStringList names;
    for (const MCMeetingOutsideMemberPtr& member : m_inviters) {
        names.append(member->name());
    }
    const QString joined = names.join(booking::named(QStringLiteral("MTMeetingDetailVC_")));
    return joined.isEmpty() ? booking::text("无") : joined;
}

QVariantList MeetingEntity::meetingRoomDevices() const
{
    QVariantList devices;
    QSet<QString> seen;
    for (const MeetingRoomEntityPtr& room : m_rooms) {
        for (const QVariant& device : room->devices()) {
            const QString name = device.toMap().value(QStringLiteral("deviceName")).toString();
            if (!seen.contains(name)) {
                seen.insert(name);
                devices.append(device);
            }
        }
    }
    return devices;
}

bool MeetingEntity::meetingNeedAudit() const
{
    for (const MeetingRoomEntityPtr& room : m_rooms) {
        if (room->audit() == 1) {
            return true;
        }
    }
    return false;
}

QString MeetingEntity::meetingAdminNames() const
{
    QStringList names;
    for (const EmployEntityPtr& admin : m_admins) {
        names.append(admin->name());
    }
    return names.isEmpty() ? booking::named(QStringLiteral("Common_NoSuchItem"))
                           : names.join(QStringLiteral(", "));
}

QString MeetingEntity::reminderTimeDescription() const
{
    if (!hasReminderTime()) {
        return booking::text("无");
    }
    QString text
        = booking::text("提前%1").arg(_readableTime(minute4time(m_reminderTime1, m_reminderTimeUnit1)));
    if (m_reminderTime2 != 0) {
        text += QStringLiteral(", %1").arg(_readableTime(minute4time(m_reminderTime2, m_reminderTimeUnit2)));
    }
    return text;
}

QString MeetingEntity::_readableTime(qint64 minutes)
{
    QString text;
    qint64 m = minutes;
    if (m >= 1440) {
        text += QStringLiteral("%1%2").arg(m / 1440).arg(booking::text("天"));
        m %= 1440;
    }
    // Exactly sixty minutes stay minutes.
    if (m > 60) {
        text += QStringLiteral("%1%2").arg(m / 60).arg(booking::text("小时"));
        m %= 60;
    }
    if (m > 0) {
        text += QStringLiteral("%1%2").arg(m).arg(booking::text("分钟"));
    }
    return text;
}

qint64 MeetingEntity::_timeFromMinutes(qint64 minutes)
{
    if (minutes == 0) {
        return 0;
    }
    if (minutes % 1440 == 0) {
        return minutes / 1440;
    }
    return minutes % 60 == 0 ? minutes / 60 : minutes;
}

qint64 MeetingEntity::_unitFromMinutes(qint64 minutes)
{
    if (minutes == 0) {
        return 0;
    }
    if (minutes % 1440 == 0) {
        return 2;
    }
    return minutes % 60 == 0 ? 1 : 0;
}

QString MeetingEntity::_name4unit(qint64 unit)
{
    switch (unit) {
    case 0:
        return booking::text("分钟");
    case 1:
        return booking::text("小时");
    case 2:
        return booking::text("天");
    default:
        return QStringLiteral("");
    }
}

float MeetingEntity::meetingFee() const
{
    const qint64 seconds = m_beginTime.secsTo(m_endTime);
    if (seconds < 60) {
        return 0;
    }
    const qint64 hours = (seconds / 60 + 59) / 60;
    float rates = 0;
    for (const MeetingRoomEntityPtr& room : m_rooms) {
        rates += room->fee();
    }
    return static_cast<float>(hours) * rates;
}

QString MeetingEntity::convert2MessageString() const
{
    return QStringLiteral("%1%2,,%3,,%4,,%5,,%6")
        .arg(booking::text("(群会议通知)"), m_meetingName, meetingRoomNames())
        .arg(m_beginTime.toMSecsSinceEpoch())
        .arg(m_endTime.toMSecsSinceEpoch())
        .arg(static_cast<int>(m_meetingId));
}

QString MeetingEntity::repeatDescription() const
{
    switch (m_repeatMode) {
    case 0:
        return booking::named(QStringLiteral("RepeatMode_No"));
    case 1: {
        if (m_repeatByWeeks.size() == 7) {
            return booking::text("每天重复");
        }
        QStringList days;
        for (const QString& token : m_repeatByWeeks) {
            days.append(booking::named(QStringLiteral("Common_Week_%1").arg(token)));
        }
        return days.join(QStringLiteral(", ")) + booking::named(QStringLiteral("RepeatPicker_Title"));
    }
    case 2:
        return QStringLiteral("%1%2%3")
            .arg(booking::named(QStringLiteral("RepeatMode_ByMonth")))
            .arg(m_repeatByMonthDay)
            .arg(booking::text("日"));
    default:
        return QStringLiteral("");
    }
}

bool MeetingEntity::isWebExEnable() const
{
    return (UICommon::notEmpty(m_webExHostUrl) || UICommon::notEmpty(m_webExMemberUrl))
        && (m_status == 0 || m_status == 1);
}

QString MeetingEntity::myWebExLink() const
{
    return isCurrentUserIsHostOrCreator() ? m_webExHostUrl : m_webExMemberUrl;
}

QString MeetingEntity::_buildWebExMemberUrl(const QString& link)
{
    if (link.isEmpty()) {
        return {};
    }
    if (link.contains(QStringLiteral("userName")) || link.contains(QStringLiteral("mailAddress"))) {
        return link;
    }
    const QString userId = CLNCommonConfig::currentUserId();
    return link
        + QStringLiteral("&userName=%1&mailAddress=%2@%3")
              .arg(userId, userId, CLNCommonConfig::currentUserDomain());
}
