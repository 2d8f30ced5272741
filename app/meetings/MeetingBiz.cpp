/*
 * Builds the meeting module's server requests and turns meeting links into a request for the
 * detail panel. Each request passes through commonGetRequest or commonPostRequest to HelperClient,
 * and the Result callback gets the reply undigested unless a method here wraps it. Two methods do:
 * getAllOutsideMembers stores the rows in the user defaults, where
 * findOutsideMemberFromCacheWithId later reads them, so a lookup finds nothing until a load has
 * succeeded. The other, showMeetingWithScheme, fetches the meeting and posts a notification that
 * carries it. The class holds no state of its own beyond that stored list.
 */
#include "meetings/MeetingBiz.h"

#include "shell/AppNotifications.h"
#include "shell/HelperClient.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QUrl>

namespace {

// Several ids travel in one parameter, separated by semicolons: {3, 7} becomes "3;7", a single id
// has no separator, and an empty list gives empty text.
QString joined(const QList<int>& ids)
{
    QStringList texts;
    for (int id : ids) {
        texts.append(QString::number(id));
    }
    return texts.join(QLatin1Char(';'));
}

// An invalid date is sent as 0, so the parameter is present in every request. The server therefore
// cannot tell a missing time from the epoch itself, which is also 0.
qint64 millisOrZero(const QDateTime& date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : 0;
}

// Reads one field of a stored row as text. A JSON null becomes a non-null empty string, so callers
// can put the result straight into a map without a check.
QString text(const QVariantMap& row, const QString& key)
{
    const QVariant value = corvanel::objectForKeyNullSafe(row, key);
    return corvanel::json::isNull(value) ? QStringLiteral("") : corvanel::json::toString(value);
}

bool startsWithNoCase(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

// ---- requests -----------------------------------------------------------------------------------

QString MeetingBiz::_absURLFromPath(const QString& path)
{
    return HelperClient::_absURLFromPath(path);
}

// The callback is moved along, not copied, so a caller that passes it with std::move must not use
// it afterwards. The returned task is the one HelperClient made.
CLNRequestTaskPtr MeetingBiz::commonGetRequest(const QString& path, const QVariantMap& parameters, Result result)
{
    return HelperClient::commonGetRequest(path, parameters, std::move(result));
}

CLNRequestTaskPtr MeetingBiz::commonPostRequest(const QString& path, const QVariantMap& parameters, Result result)
{
    return HelperClient::commonPostRequest(path, parameters, std::move(result));
}

// ---- meetings -----------------------------------------------------------------------------------

CLNRequestTaskPtr MeetingBiz::meetingFindById(qint64 meetingId, Result result)
{
    return commonGetRequest(QStringLiteral("smart/third/findMeetingDetail"),
        { { QStringLiteral("meetingId"), meetingId } }, std::move(result));
}

CLNRequestTaskPtr MeetingBiz::meetingJoinConfirm(bool attend, qint64 meetingId, const QString& remark, Result result)
{
    // The status is sent as text here, while meetingAudit sends a number. In both, the positive
    // answer is 0 and the negative one 1, the reverse of what a bool would convert to, so the flag
    // must not be passed on directly.
    return commonGetRequest(QStringLiteral("smart/third/receiptMeeting"),
        { { QStringLiteral("meetingId"), meetingId },
            { QStringLiteral("status"), attend ? QStringLiteral("0") : QStringLiteral("1") },
            { QStringLiteral("remark"), remark.isNull() ? QStringLiteral("") : remark } },
        std::move(result));
}

CLNRequestTaskPtr MeetingBiz::meetingAudit(bool approve, qint64 meetingId, const QString& remark, Result result)
{
    // Approving gives the number 0 and rejecting gives 1. The remark is replaced when null so that
    // the field holds an empty string, and auditNum is the same for both answers.
    return commonGetRequest(QStringLiteral("smart/third/auditMeeting"),
        { { QStringLiteral("meetingId"), meetingId }, { QStringLiteral("status"), approve ? 0 : 1 },
            { QStringLiteral("auditNum"), 1 },
            { QStringLiteral("remark"), remark.isNull() ? QStringLiteral("") : remark } },
        std::move(result));
}

CLNRequestTaskPtr MeetingBiz::meetingCancel(qint64 meetingId, Result result)
{
    return commonGetRequest(QStringLiteral("smart/third/cancelMeeting"),
        { { QStringLiteral("meetingId"), meetingId }, { QStringLiteral("type"), 0 } }, std::move(result));
}

CLNRequestTaskPtr MeetingBiz::findMyNewMeetings(int, int, Result result)
{
    // New and past meetings come from the same path, and only "type" tells them apart: 1 here, 2
    // in findMyHistoryMeetings. As the paging arguments are ignored, asking for a second page
    // repeats the same request.
    return commonGetRequest(
        QStringLiteral("smart/third/findAllMeetings"), { { QStringLiteral("type"), 1 } }, std::move(result));
}

CLNRequestTaskPtr MeetingBiz::findMyHistoryMeetings(int, int, Result result)
{
    return commonGetRequest(
        QStringLiteral("smart/third/findAllMeetings"), { { QStringLiteral("type"), 2 } }, std::move(result));
}

// ---- rooms --------------------------------------------------------------------------------------

CLNRequestTaskPtr MeetingBiz::findAllRooms(Result result)
{
    return commonGetRequest(QStringLiteral("smart/third/findRooms"), { { QStringLiteral("flag"), 2 } }, std::move(result));
}

// The name speaks of free times, but the request asks for the used ones; a caller has to work out
// the gaps itself. The date goes out with its time of day, not cut to midnight, and an invalid
// date goes out as 0.
CLNRequestTaskPtr MeetingBiz::findFreeTimesByRooms(const QList<int>& roomIds, const QDateTime& date, Result result)
{
    return commonGetRequest(QStringLiteral("smart/third/findRoomUsedTimes"),
        { { QStringLiteral("roomId"), joined(roomIds) }, { QStringLiteral("startDate"), millisOrZero(date) } },
        std::move(result));
}

// ---- booking ------------------------------------------------------------------------------------

QVariantMap MeetingBiz::_meetingSyncParameters(qint64 meetingId, const QString& title, const QList<int>& roomIds,
    const QDateTime& startTime, const QDateTime& endTime, const QString& hostId, const QList<EmployEntityPtr>& attends,
    const QList<MCMeetingOutsideMemberPtr>& inviters, const QString& remark, bool isCycle)
{
    // Every attendee adds a separator before the id, so "a" and "b" give ";a;b" with a leading
    // semicolon. The outside attendees below are joined without one, as in "11;12". Null entries
    // are skipped in both lists and leave no empty place.
    QString members;
    for (const EmployEntityPtr& attend : attends) {
        if (attend) {
            members += QLatin1Char(';') + attend->employId();
        }
    }
    QStringList outsideIds;
    for (const MCMeetingOutsideMemberPtr& inviter : inviters) {
        if (inviter) {
            outsideIds.append(QString::number(inviter->userId()));
        }
    }
    // The host's display name comes from the contact lookup. When the host is not found there or
    // has an empty name, the id is sent as the name too, so "holder" is only empty if hostId is.
    const EmployEntityPtr host = C2Biz::findEmployById(hostId);
    const QString holder = host && !host->name().isEmpty() ? host->name() : hostId;
    return {
        { QStringLiteral("meetingId"), meetingId },
        { QStringLiteral("name"), QString::fromLatin1(title.toUtf8().toBase64()) },
        { QStringLiteral("remark"), remark.isNull() ? QStringLiteral("") : remark },
        { QStringLiteral("creatorId"),
            QStringLiteral("%1@%2").arg(CLNCommonConfig::currentUserId(), CLNCommonConfig::currentUserDomain()) },
        { QStringLiteral("holdId"), hostId },
        { QStringLiteral("holder"), holder },
        { QStringLiteral("members"), members.isNull() ? QStringLiteral("") : members },
        { QStringLiteral("fuIds"), outsideIds.join(QLatin1Char(';')) },
        { QStringLiteral("roomIds"), joined(roomIds) },
        { QStringLiteral("startTime"), millisOrZero(startTime) },
        { QStringLiteral("endTime"), millisOrZero(endTime) },
        { QStringLiteral("type"), isCycle ? 1 : 0 },
        { QStringLiteral("range"), -1 },
        { QStringLiteral("rrule"), 0 },
        { QStringLiteral("exrule"), QStringLiteral("") },
        { QStringLiteral("audit"), 0 },
    };
}

// Creating and editing post to the same path with the same set of parameters; the id 0 is what
// marks a new meeting. The unnamed arguments have no effect on the request, so changing them at a
// call site changes nothing on the server.
CLNRequestTaskPtr MeetingBiz::meetingCreate(const QString& topic, const QList<int>& roomIds, const QDateTime& startTime,
    const QDateTime& endTime, const QString& hostId, const QList<EmployEntityPtr>& attends, const QStringList&,
    const QString&, bool, const QList<MCMeetingOutsideMemberPtr>& inviters, int, const QString& remark, bool,
    bool isCycle, int, const QDateTime&, const QDateTime&, const QString&, const QString&, const QString&, qint64,
    qint64, Result result)
{
    return commonPostRequest(QStringLiteral("smart/third/synMeeting"),
        _meetingSyncParameters(0, topic, roomIds, startTime, endTime, hostId, attends, inviters, remark, isCycle),
        std::move(result));
}

// Sends the complete set of booking fields, not just the changed ones. A caller has to pass the
// current value of everything it wants to keep, because an empty list or null remark goes out as
// empty. The meetingId must not be 0, which meetingCreate uses for a new meeting.
CLNRequestTaskPtr MeetingBiz::meetingEdit(qint64 meetingId, const QString& topic, const QList<int>& roomIds,
    const QDateTime& startTime, const QDateTime& endTime, const QString& hostId, const QList<EmployEntityPtr>& attends,
    const QStringList&, const QString&, bool, const QList<MCMeetingOutsideMemberPtr>& inviters, int,
    const QString& remark, bool, bool isCycle, int, const QDateTime&, const QDateTime&, const QString&,
    const QString&, int, const QString&, qint64, qint64, Result result)
{
    return commonPostRequest(QStringLiteral("smart/third/synMeeting"),
        _meetingSyncParameters(
            meetingId, topic, roomIds, startTime, endTime, hostId, attends, inviters, remark, isCycle),
        std::move(result));
}

// ---- outside attendees --------------------------------------------------------------------------

CLNRequestTaskPtr MeetingBiz::addOutsideMemberWithName(
    const QString& name, const QString& phone, const QString& email, Result result)
{
    // Phone and email may be null and are then sent as empty strings; the name is passed on as it
    // is. The stored list is not touched, so the new person can be looked up there only after
    // another getAllOutsideMembers.
    return commonGetRequest(QStringLiteral("smart/third/saveExtUser"),
        { { QStringLiteral("userName"), name }, { QStringLiteral("mobile"), phone.isNull() ? QStringLiteral("") : phone },
            { QStringLiteral("email"), email.isNull() ? QStringLiteral("") : email } },
        std::move(result));
}

// The user id is part of the key, so accounts with different ids on one computer keep separate
// lists. Reading and writing both go through this method and must stay on the same key.
QString MeetingBiz::outsideMembersKey()
{
    return QStringLiteral("outsideMembers_%1").arg(CLNCommonConfig::currentUserId());
}

CLNRequestTaskPtr MeetingBiz::getAllOutsideMembers(OutsideMembersBlock block)
{
    return commonGetRequest(QStringLiteral("smart/third/findFcUser"), {},
        [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
            // A failed request delivers an invalid value, which is not a map and so yields no
            // rows. From here on it is handled exactly like a reply with an empty list.
            const QVariantList rows = reply.typeId() == QMetaType::QVariantMap
                ? corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("resObj"))
                : QVariantList();
            auto& defaults = corvanel::UserDefaults::standard();
            if (rows.isEmpty()) {
                defaults.remove(outsideMembersKey());
            } else {
                // The raw rows are stored, not the entities built below, so the lookup has to use
                // the server's field names such as "userName" and "mobile".
                defaults.setValue(outsideMembersKey(), rows);
            }
            QList<MCMeetingOutsideMemberPtr> members;
            for (const QVariant& row : rows) {
                members.append(MCMeetingOutsideMember::memberWithRaw(row.toMap()));
            }
            // The block runs last, after the store is updated, so it can already call
            // findOutsideMemberFromCacheWithId for the new rows. It may be empty, in which case
            // the call only refreshes the store.
            if (block) {
                block(members);
            }
        });
}

// Searches the stored rows from the front and returns the first with a matching id; no request is
// made. The server's "userName" and "mobile" are handed out as "name" and "phone".
std::optional<QVariantMap> MeetingBiz::findOutsideMemberFromCacheWithId(qint64 outsideId)
{
    const QVariantList rows = corvanel::UserDefaults::standard().listValue(outsideMembersKey());
    for (const QVariant& item : rows) {
        const QVariantMap row = item.toMap();
        if (corvanel::json::toInt64(corvanel::objectForKeyNullSafe(row, QStringLiteral("id"))) == outsideId) {
            return QVariantMap { { QStringLiteral("name"), text(row, QStringLiteral("userName")) },
                { QStringLiteral("phone"), text(row, QStringLiteral("mobile")) } };
        }
    }
    return std::nullopt;
}

// ---- local --------------------------------------------------------------------------------------

QList<MeetingEntityPtr> MeetingBiz::meetingArrayToEntity(const QVariantList& rows)
{
    // Each row yields one entry in the same order, so an index in the result matches the index in
    // the rows. A row that is not a map is passed on as an empty map, not skipped.
    QList<MeetingEntityPtr> meetings;
    for (const QVariant& row : rows) {
        meetings.append(MeetingEntity::meetingWithDictionary(row.toMap()));
    }
    return meetings;
}

QList<MeetingAreaEntityPtr> MeetingBiz::areaArrayToEntity(const QVariantList& rows)
{
    QList<MeetingAreaEntityPtr> areas;
    for (const QVariant& row : rows) {
        areas.append(MeetingAreaEntity::areaWithDictionary(row.toMap(), nullptr));
    }
    return areas;
}

// ---- meeting links ------------------------------------------------------------------------------

std::optional<qint64> MeetingBiz::meetingIdOfLink(const QString& link)
{
    const qsizetype question = link.indexOf(QLatin1Char('?'));
    if (question < 0) {
        return std::nullopt;
    }
    // Only the parameter named exactly "id": "roomid=" or "meetingid=" name other things.
    const QStringList pairs = link.mid(question + 1).section(QLatin1Char('#'), 0, 0).split(QLatin1Char('&'));
    for (const QString& pair : pairs) {
        if (!pair.startsWith(QLatin1String("id="))) {
            continue;
        }
        const QString value = QUrl::fromPercentEncoding(pair.mid(3).toUtf8());
        // Eighteen digits are at most 999999999999999999, which fits a qint64, so the conversion
        // below cannot overflow. The length is checked after percent-decoding, so "%34%32" counts
        // as the two digits "42".
        if (value.isEmpty() || value.size() > 18) {
            return std::nullopt;
        }
        for (const QChar c : value) {
            // Comparing with '0' and '9' keeps out signs, spaces and digits of other scripts, some
            // of which other parsing or digit tests would let through.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
        }
        // The first "id" parameter decides, and later ones are not looked at: "id=0&id=5" gives
        // nothing.
        const qint64 id = value.toLongLong();
        return id > 0 ? std::optional<qint64>(id) : std::nullopt;
    }
    return std::nullopt;
}

void MeetingBiz::showMeetingWithScheme(const QString& link, bool audit)
{
    // A link opened before a login would ask the server without a session.
    if (!CLNCommonConfig::isLoggedIn()) {
        corvanel::Logger::instance().diagnostic(QStringLiteral("MeetingBiz: meeting link ignored, nobody logged in"));
        return;
    }
    const std::optional<qint64> meetingId = meetingIdOfLink(link);
    if (!meetingId) {
        return;
    }
    // The reply arrives after this method has returned, so the callback captures only the flag, by
    // value, and nothing that belongs to the link.
    meetingFindById(*meetingId, [audit](const CLNRequestTaskPtr&, const QVariant& reply) {
        // A true result is the failure case here, whatever the name suggests. If the reply is no
        // map, the message lookup runs on an empty one and the built-in text is shown.
        if (HelperClient::checkErrorAbsent(reply)) {
            // The user clicked a link: an unknown or ended meeting says so instead of nothing.
            const QVariant msg = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg"));
            const QString text = msg.typeId() == QMetaType::QString ? msg.toString() : QString();
            UICommon::showError(text.isEmpty() ? QCoreApplication::translate("MeetingBiz", "会议不存在或已结束") : text);
            return;
        }
        const QVariantMap raw = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
        const MeetingEntityPtr meeting = MeetingEntity::meetingWithDictionary(raw);
        corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyHomeNeedShowMeetingDetail),
            { { QString(kNotifyKeyMeeting), QVariant::fromValue(meeting) },
                { QString(kNotifyKeyAudit), audit && meeting->status() == 5 ? 1 : 0 } });
    });
}

// True means the link belongs to this module, not that a meeting was shown: a matching link
// without a usable id is also answered with true. Only the beginning is compared, so the query may
// follow directly.
bool MeetingBiz::handleMeetingLink(const QString& link)
{
    if (startsWithNoCase(link, QStringLiteral("corvanel://newmeeting.view"))) {
        showMeetingWithScheme(link, false);
        return true;
    }
    if (startsWithNoCase(link, QStringLiteral("corvanel://newmeeting.audit"))) {
        showMeetingWithScheme(link, true);
        return true;
    }
    return false;
}

// The app id chooses between viewing and auditing, and the link supplies just the meeting id. The
// link's own scheme is not checked here, so any link with an "id" parameter will do.
bool MeetingBiz::handleMeetingAppMessage(const QString& appId, const QString& link)
{
    if (startsWithNoCase(appId, QStringLiteral("newmeeting.view"))) {
        showMeetingWithScheme(link, false);
        return true;
    }
    if (startsWithNoCase(appId, QStringLiteral("newmeeting.audit"))) {
        showMeetingWithScheme(link, true);
        return true;
    }
    return false;
}
