/*
 * Holds the state of one call: its caller, creator, invited employees and phone numbers, plus a
 * list with one status entry per participant. An object is filled from a server reply, then
 * changed by merging status updates or by adding people, which extends the invitation lists and
 * the status list together. Participant and media-id lookups go through the status list, while the
 * host and control checks compare an item with the caller or creator. The naming methods reduce
 * the same state to a single name or a short participant summary.
 */
#include "CallSupport.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNTelBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CAASConstants.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>
#include <platform/Logger.h>

#include <QCoreApplication>
#include <algorithm>
#include <QJsonDocument>

namespace {

QVariant nullSafe(const QVariantMap& map, const char* key)
{
    return corvanel::objectForKeyNullSafe(map, QString::fromLatin1(key));
}

// Two selectable items name the same party: equal employees, or the very same object.
bool sameItem(const C2SelectItemPtr& a, const C2SelectItemPtr& b)
{
    if (!a || !b) {
        return false;
    }
    // Both sides must be employees for isEqual to decide. An employee paired with another kind of
    // item, or two other items, match only when both pointers refer to one object.
    const auto employA = std::dynamic_pointer_cast<EmployEntity>(a);
    const auto employB = std::dynamic_pointer_cast<EmployEntity>(b);
    if (employA && employB) {
        return employA->isEqual(employB.get());
    }
    return a == b;
}

// A text of the application's tables with a built-in wording where they have none.
QString tableText(const char* key, const QString& builtIn)
{
    // Qt's translate hands back the key itself when no translation is loaded, so getting the key
    // back means the tables have no entry.
    const QString text = QCoreApplication::translate("CLNAgora", key);
    return text == QLatin1String(key) ? builtIn : text;
}

// Starts a locally added participant as new with zero duration; the caller still has to fill in
// the employee or phone number and the client number.
CAASCallStatusPtr newParticipant(qint64 type)
{
    auto status = std::make_shared<CAASCallStatus>();
    status->setType(type);
    status->setStatus(kCAASCallStatus_NEW);
    status->setDuration(0);
    return status;
}

bool containsEqual(const QList<CAASCallStatusPtr>& statuses, const CAASCallStatusPtr& status)
{
    return std::any_of(statuses.cbegin(), statuses.cend(),
        [&status](const CAASCallStatusPtr& entry) { return status->isEqual(entry); });
}

} // namespace

CAASTel::CAASTel() = default;
CAASTel::~CAASTel() = default;

// Builds a call from the reply's "resObj" map. The call's own data sits under "conferenceinfo",
// while the participant records sit beside it under "callees", so the two are read independently.
// A missing "conferenceinfo" still yields an object, with its statuses filled from whatever
// "callees" holds.
CAASTelPtr CAASTel::telWith3_0ServerData(const QVariantMap& data)
{
    auto tel = std::make_shared<CAASTel>();
    const QVariantMap info = corvanel::objectForKeyNullSafeDictionary(data, QStringLiteral("conferenceinfo"));
    if (!info.isEmpty()) {
        tel->m_sessionId = corvanel::json::toString(nullSafe(info, "sessionid"));
        const QVariant caller = nullSafe(info, "caller");
        // An absent caller leaves m_caller null, and the methods that use it test for that. The
        // creator below is handled the same way.
        if (caller.isValid()) {
            tel->m_caller = C2Biz::findEmployByIdNullSafe(corvanel::json::toString(caller), true);
        }
        const QVariant creator = nullSafe(info, "userId");
        if (creator.isValid()) {
            tel->m_creator = C2Biz::findEmployByIdNullSafe(corvanel::json::toString(creator), true);
        }
        tel->m_callBeginTime = DateUtil::dateFromTimeMilles(corvanel::json::toInt64(nullSafe(info, "startTime")));
        tel->m_displayNumberMode = corvanel::json::toInt64(nullSafe(info, "displayNbrMode"));
        // Strict parsing rejects malformed text instead of repairing it, so m_joinURL keeps its
        // default value unless the server sent a usable link.
        const QUrl joinURL(corvanel::json::toString(nullSafe(info, "joinConferenceUrl")), QUrl::StrictMode);
        if (joinURL.isValid() && !joinURL.isEmpty()) {
            tel->m_joinURL = joinURL;
        }
        const QVariantMap mediaKey = corvanel::objectForKeyNullSafeDictionary(info, QStringLiteral("mediaKey"));
        if (!mediaKey.isEmpty()) {
            // Registered with the logger before the key is stored in the object. The whole reply
            // is passed because the helper walks down from "conferenceinfo" by itself.
            keepChannelKeySecret(data);
            // The key is kept as compact JSON text of the whole map, so a consumer has to parse it
            // again to reach single fields.
            tel->m_channelKey = QString::fromUtf8(QJsonDocument::fromVariant(mediaKey).toJson(QJsonDocument::Compact));
        }
        tel->m_callType = corvanel::json::toInt(nullSafe(info, "callType"));
        tel->m_title = corvanel::json::toString(nullSafe(info, "callName"));
        QList<EmployEntityPtr> members;
        for (const QVariant& id : corvanel::objectForKeyNullSafeArray(info, QStringLiteral("calleds"))) {
            members.append(C2Biz::findEmployByIdNullSafe(corvanel::json::toString(id), true));
        }
        tel->m_members = members;
    }
    QList<CAASCallStatusPtr> statuses;
    for (const QVariant& record : corvanel::objectForKeyNullSafeArray(data, QStringLiteral("callees"))) {
        // Records that are not maps are skipped, so one malformed entry does not spoil the rest of
        // the list.
        if (record.typeId() == QMetaType::QVariantMap) {
            statuses.append(CAASCallStatus::callStatusWithRaw(record.toMap()));
        }
    }
    tel->m_callerStatus = statuses;
    return tel;
}

// Hands the media key's token and pin to the logger as secrets. It expects the map that contains
// "conferenceinfo", not the media key itself, and has to run before such a reply is written to the
// log.
void CAASTel::keepChannelKeySecret(const QVariantMap& data)
{
    const QVariantMap key = corvanel::objectForKeyNullSafeDictionary(
        corvanel::objectForKeyNullSafeDictionary(data, QStringLiteral("conferenceinfo")), QStringLiteral("mediaKey"));
    for (const char* field : { "token", "pin" }) {
        // A missing field gives an empty text, which is not registered as a secret.
        const QString secret = corvanel::json::toString(key.value(QString::fromLatin1(field)));
        if (!secret.isEmpty()) {
            corvanel::Logger::instance().addSecret(secret);
        }
    }
}

// Replaces the first entry that isEqual accepts, keeping its position, or appends the status when
// none matches. mergeMemberStatus matches by isSamePerson instead and also removes further entries
// of that person.
void CAASTel::updateCallStatus(const CAASCallStatusPtr& status)
{
    if (!status) {
        return;
    }
    QList<CAASCallStatusPtr> statuses = m_callerStatus;
    const auto found = std::find_if(statuses.begin(), statuses.end(),
        [&status](const CAASCallStatusPtr& entry) { return entry->isEqual(status); });
    if (found != statuses.end()) {
        *found = status;
    } else {
        statuses.append(status);
    }
    m_callerStatus = statuses;
}

// Leaves exactly one entry for the person, placed where their first entry stood. With entries A1,
// B, A2 and a new status A3 for the same person as A1 and A2, the result is A3, B.
void CAASTel::mergeMemberStatus(const CAASCallStatusPtr& status)
{
    if (!status) {
        return;
    }
    QList<CAASCallStatusPtr> statuses;
    bool placed = false;
    for (const CAASCallStatusPtr& entry : std::as_const(m_callerStatus)) {
        // Null entries and other people's entries are carried over unchanged and in order.
        if (!entry || !entry->isSamePerson(*status)) {
            statuses.append(entry);
            continue;
        }
        // Later entries of the same person fall through here without being appended, which is how
        // duplicates disappear.
        if (!placed) {
            statuses.append(status);
            placed = true;
        }
    }
    if (!placed) {
        statuses.append(status);
    }
    m_callerStatus = statuses;
}

// Invites employees, skipping null ones, those already invited and the caller. Changes are
// gathered in copies and assigned at the end, and each new member also gets a fresh status entry.
void CAASTel::addMembers(const QList<EmployEntityPtr>& employs)
{
    QList<EmployEntityPtr> members = m_members;
    QList<CAASCallStatusPtr> statuses = m_callerStatus;
    const EmployEntityPtr caller = asEmploy(m_caller);
    for (const EmployEntityPtr& employ : employs) {
        if (!employ) {
            continue;
        }
        // The search runs over the growing copy, so an employee listed twice in the argument is
        // added once.
        const bool invited = std::any_of(members.cbegin(), members.cend(),
            [&employ](const EmployEntityPtr& member) { return employ->isEqual(member.get()); });
        if (invited || (caller && caller->isEqual(employ.get()))) {
            continue;
        }
        members.append(employ);
        CAASCallStatusPtr status = newParticipant(kCAASMemberEmploy);
        status->setEmploy(employ);
        status->setClientNumber(CLNTelBiz::areaCodeWithPhoneNumber(employ->defaultCallNumber()));
        // A status can already exist for someone missing from m_members, since the server sends
        // "calleds" and "callees" separately. The existing entry is then kept with its progress
        // instead of being doubled by a new one.
        if (!containsEqual(statuses, status)) {
            statuses.append(status);
        }
    }
    m_members = members;
    m_callerStatus = statuses;
}

// The phone number counterpart of addMembers. Duplicates are found by exact text, so the same
// number written with and without a dash counts as two.
void CAASTel::addPhoneNumbers(const QStringList& numbers)
{
    QStringList phoneNumbers = m_phoneNumbers;
    QList<CAASCallStatusPtr> statuses = m_callerStatus;
    for (const QString& number : numbers) {
        if (phoneNumbers.contains(number)) {
            continue;
        }
        phoneNumbers.append(number);
        CAASCallStatusPtr status = newParticipant(kCAASMemberPhone);
        status->setPhoneNumber(number);
        status->setClientNumber(CLNTelBiz::areaCodeWithPhoneNumber(number));
        if (!containsEqual(statuses, status)) {
            statuses.append(status);
        }
    }
    m_phoneNumbers = phoneNumbers;
    m_callerStatus = statuses;
}

bool CAASTel::isATelMember(const EmployEntityPtr& employ) const
{
    return employ && std::any_of(m_callerStatus.cbegin(), m_callerStatus.cend(), [&employ](const CAASCallStatusPtr& entry) {
        return entry->type() == kCAASMemberEmploy && entry->employ() && entry->employ()->isEqual(employ.get());
    });
}

// Treats the text as an employee id first and as a phone number only when no employee is found.
// Once an employee is found that answer is final, even if a phone participant has the same text as
// its number.
bool CAASTel::isATelMember(const QString& employIdOrNumber) const
{
    if (const EmployEntityPtr employ = C2Biz::findEmployById(employIdOrNumber)) {
        return isATelMember(employ);
    }
    return std::any_of(m_callerStatus.cbegin(), m_callerStatus.cend(), [&employIdOrNumber](const CAASCallStatusPtr& entry) {
        return entry->type() == kCAASMemberPhone && entry->phoneNumber() == employIdOrNumber;
    });
}

// Stricter than the overload without numType: the employee stored in the status entry must also
// have that phone code selected. The code of the employee passed in is not looked at.
bool CAASTel::isATelMember(const EmployEntityPtr& employ, const QString& numType) const
{
    return employ
        && std::any_of(m_callerStatus.cbegin(), m_callerStatus.cend(), [&employ, &numType](const CAASCallStatusPtr& entry) {
               return entry->type() == kCAASMemberEmploy && entry->employ() && entry->employ()->isEqual(employ.get())
                   && entry->employ()->extSelectPhoneCode() == numType;
           });
}

// numType counts only when the text resolves to an employee; for a plain phone number it is
// ignored.
bool CAASTel::isATelMember(const QString& employIdOrNumber, const QString& numType) const
{
    if (const EmployEntityPtr employ = C2Biz::findEmployById(employIdOrNumber)) {
        return isATelMember(employ, numType);
    }
    return isATelMember(employIdOrNumber);
}

EmployEntityPtr CAASTel::findEmployByAgoraUID(qint64 agoraUid) const
{
    if (const CAASCallStatusPtr entry = findStatusByAgoraUID(agoraUid)) {
        // A matching status entry decides the answer even when it has no employee, as with a phone
        // participant. The result is then null and the directory is not asked.
        return entry->employ();
    }
    return C2Biz::findEmployByAgoraId(agoraUid);
}

CAASCallStatusPtr CAASTel::findStatusByAgoraUID(qint64 agoraUid) const
{
    for (const CAASCallStatusPtr& entry : m_callerStatus) {
        // The media id is the client number read as an integer, and the first entry with that
        // value wins.
        if (corvanel::json::toInt64(entry->clientNumber()) == agoraUid) {
            return entry;
        }
    }
    return nullptr;
}

// Gives the media id of an employee in the call. Zero stands both for "not in the call" and for a
// number that does not give a positive id, because negative values are raised to zero.
qint64 CAASTel::mediaIdOf(const QString& userId) const
{
    for (const CAASCallStatusPtr& entry : m_callerStatus) {
        if (entry->employ() && entry->employ()->employId() == userId) {
            return std::max<qint64>(0, corvanel::json::toInt64(entry->clientNumber()));
        }
    }
    return 0;
}

bool CAASTel::isHost(const C2SelectItemPtr& item) const
{
    return sameItem(item, m_caller);
}

bool CAASTel::canControlMeeting(const C2SelectItemPtr& item) const
{
    return isMeetingChairmanOrHostOrCreate(item);
}

// Only the caller passes, and only with the same selected phone code, so the caller's employee
// record with another code selected is refused. The creator is not consulted here.
bool CAASTel::isMeetingChairmanOrHostOrCreate(const C2SelectItemPtr& item) const
{
    const EmployEntityPtr employ = asEmploy(item);
    const EmployEntityPtr caller = asEmploy(m_caller);
    return employ && caller && employ->isEqual(caller.get()) && employ->extSelectPhoneCode() == caller->extSelectPhoneCode();
}

// More lenient than canControlMeeting: the creator counts as well as the caller, and the selected
// phone code plays no part.
bool CAASTel::canControlMeeting4MeetingDetailTVC(const C2SelectItemPtr& item) const
{
    const EmployEntityPtr employ = asEmploy(item);
    if (!employ) {
        return false;
    }
    const EmployEntityPtr creator = asEmploy(m_creator);
    const EmployEntityPtr caller = asEmploy(m_caller);
    return (creator && employ->isEqual(creator.get())) || (caller && caller->isEqual(employ.get()));
}

bool CAASTel::isEmployInMembersOrHost(const EmployEntityPtr& employ) const
{
    if (!employ) {
        return false;
    }
    const EmployEntityPtr caller = asEmploy(m_caller);
    return (caller && caller->isEqual(employ.get()))
        || std::any_of(m_members.cbegin(), m_members.cend(),
               [&employ](const EmployEntityPtr& member) { return employ->isEqual(member.get()); });
}

// Picks the party to present as the other side. If someone else placed the call, that is the
// caller; if the current user placed it, it is the first invited employee, or else the first phone
// number.
CAASMember CAASTel::primaryMember() const
{
    const EmployEntityPtr caller = asEmploy(m_caller);
    // A caller that is not an employee also lands here and is returned as it is; without any
    // caller the result is empty.
    if (!caller || caller->employId() != CLNCommonConfig::currentUserId()) {
        return m_caller ? CAASMember(m_caller) : CAASMember();
    }
    if (!m_members.isEmpty() && m_members.first()) {
        return CAASMember(C2SelectItemPtr(m_members.first()));
    }
    if (!m_phoneNumbers.isEmpty()) {
        return CAASMember(m_phoneNumbers.first());
    }
    return {};
}

QString CAASTel::primaryMemberName() const
{
    const CAASMember member = primaryMember();
    if (const auto* item = std::get_if<C2SelectItemPtr>(&member)) {
        const EmployEntityPtr employ = asEmploy(*item);
        // An employee is shown by name, and any other selectable item by its display title.
        return employ ? employ->name() : (*item)->selectDisplayTitle();
    }
    if (const auto* number = std::get_if<QString>(&member)) {
        return *number;
    }
    return QStringLiteral("");
}

QString CAASTel::desc4members() const
{
    return desc4members(true, 3);
}

// Lists up to limit names, the caller first when requested, then employees, then phone numbers,
// and adds a total when the list is cut.
QString CAASTel::desc4members(bool includeCaller, qint32 limit) const
{
    QStringList shown;
    if (includeCaller && m_caller) {
        shown.append(m_caller->selectDisplayTitle());
    }
    QStringList candidates;
    for (const EmployEntityPtr& member : m_members) {
        candidates.append(member ? member->name() : QString());
    }
    candidates.append(m_phoneNumbers);
    // Starts at one to account for the caller. With limit 3 and the caller shown, two candidates
    // bring it to 3 and nothing is cut; a third brings it to 4 and sets cut.
    int counter = 1;
    bool cut = false;
    for (const QString& candidate : std::as_const(candidates)) {
        if (shown.size() < limit) {
            shown.append(candidate);
        }
        ++counter;
        if (counter > limit) {
            cut = true;
            break;
        }
    }
    QString text = shown.join(QLatin1Char(','));
    if (cut) {
        text += tableText("ChatGroupEntity_ECT", QStringLiteral("等"));
        // The total covers everybody, not just the names shown, and the extra one is the caller.
        // Two employees and one phone number give 2 + 1 + 1 = 4.
        const qsizetype count = m_members.size() + m_phoneNumbers.size() + 1;
        text = tableText("CAAS_DISPLAY_Name", QStringLiteral("%1%2人")).arg(text).arg(count);
    }
    return QStringLiteral("%1: %2").arg(callservice::text("参会人"), text);
}
