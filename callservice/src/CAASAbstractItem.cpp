/*
 * Keeps the record of one call in memory: its caller, employee members, bare phone numbers and the
 * status entries of its participants. The record-based updateCallStatus rebuilds the status list
 * from raw maps, while the key-based one changes or removes entries in place and keeps the member
 * and number lists in step with a removal. The two create methods split the mixed callee list into
 * those same two lists. Questions about the caller go through asEmploy, so they have a defined
 * answer when the caller is not an employee.
 */
#include "CallSupport.h"

#include <CLNAgora/CAASAbstractItem.h>
#include <CLNAgora/CAASCallStatus.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CAASConstants.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>

CAASAbstractItem::CAASAbstractItem() = default;
CAASAbstractItem::~CAASAbstractItem() = default;

// A null item, or one of another class, gives null, so callers must test the result.
EmployEntityPtr CAASAbstractItem::asEmploy(const C2SelectItemPtr& item)
{
    return std::dynamic_pointer_cast<EmployEntity>(item);
}

void CAASAbstractItem::updateCallStatus(const QString& key, qint64 duration, const QString& state, const QString& numType)
{
    // Speaking passes to the entries that match the key and leaves the others. A matched entry
    // also goes to the IN state, which clears its mute flag through setStatus; the duration is not
    // used here.
    if (state == kCAASCallStatus_Meeing_SPEAKING) {
        for (const CAASCallStatusPtr& entry : std::as_const(m_callerStatus)) {
            if (entry->isMatch(key, numType)) {
                entry->setSpeaking(true);
                entry->setStatus(kCAASCallStatus_Meeing_IN);
            } else {
                entry->setSpeaking(false);
            }
        }
        return;
    }

    // The match is only noted in the loop and the lists change afterwards, since editing
    // m_callerStatus while walking it would upset the iteration. The shared pointer also keeps the
    // entry alive once the list has let go of it.
    CAASCallStatusPtr removed;
    for (const CAASCallStatusPtr& entry : std::as_const(m_callerStatus)) {
        if (!entry->isMatch(key, numType)) {
            continue;
        }
        if (state == kCAASCallStatus_REMOVED) {
            removed = entry;
            break;
        }
        entry->setDuration(duration);
        entry->setStatus(state);
        // setStatus leaves the speaking flag alone, so a muted entry has to drop it here.
        if (state == kCAASCallStatus_Meeing_MUTE) {
            entry->setSpeaking(false);
        }
    }
    if (!removed) {
        return;
    }
    if (removed->type() == kCAASMemberEmploy && removed->employ()) {
        QList<EmployEntityPtr> members = m_members;
        members.removeIf([&removed](const EmployEntityPtr& member) { return removed->employ()->isEqual(member.get()); });
        m_members = members;
    } else if (removed->type() == kCAASMemberPhone) {
        QStringList numbers = m_phoneNumbers;
        numbers.removeAll(removed->phoneNumber());
        m_phoneNumbers = numbers;
    }
    QList<CAASCallStatusPtr> statuses = m_callerStatus;
    // isEqual decides, not pointer identity, so duplicates let in by allowDuplicate leave together
    // with the entry found.
    statuses.removeIf([&removed](const CAASCallStatusPtr& entry) { return removed->isEqual(entry); });
    m_callerStatus = statuses;
}

// Builds a fresh list and puts it in place at the end, so earlier entries are gone and an empty
// record list clears the statuses.
void CAASAbstractItem::updateCallStatus(const QVariantList& records, const QString& defaultState, bool allowDuplicate)
{
    QList<CAASCallStatusPtr> statuses;
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        const QString callee = corvanel::json::toString(corvanel::objectForKeyNullSafe(record, QStringLiteral("callee")));
        if (callee.isEmpty()) {
            continue;
        }
        auto status = std::make_shared<CAASCallStatus>();
        if (const EmployEntityPtr employ = C2Biz::findEmployById(callee, true)) {
            status->setType(kCAASMemberEmploy);
            status->setEmploy(employ);
            // isMatch later compares numType with this code, so an update for one phone type can
            // skip an employee called on another.
            employ->setExtSelectPhoneCode(
                corvanel::json::toString(corvanel::objectForKeyNullSafe(record, QStringLiteral("calleeNbrType"))));
        } else {
            status->setType(kCAASMemberPhone);
            status->setPhoneNumber(callee);
        }
        QString state = corvanel::json::toString(corvanel::objectForKeyNullSafe(record, QStringLiteral("callState")));
        if (state == kCAASCallStatus_Unkown) {
            state = defaultState;
        }
        status->setStatus(state);
        const QVariant bill = corvanel::objectForKeyNullSafe(record, QStringLiteral("billDuring"));
        // A valid billDuring wins, even when it is 0; otherwise during is read. The value is in
        // milliseconds but the entry holds whole seconds: 65400 is stored as 65, which
        // desc4duration shows as 01:05.
        const qint64 durationMs = corvanel::json::toInt64(
            bill.isValid() ? bill : corvanel::objectForKeyNullSafe(record, QStringLiteral("during")));
        status->setDuration(durationMs / 1000);
        const qint64 start = corvanel::json::toInt64(corvanel::objectForKeyNullSafe(record, QStringLiteral("startTime")));
        if (start != 0) {
            status->setBeginTime(DateUtil::dateFromTimeMilles(start));
        }
        // The sum needs the duration in milliseconds, not the stored seconds: start 1000000 and
        // duration 65400 end at 1065400.
        if (start + durationMs != 0) {
            status->setEndTime(DateUtil::dateFromTimeMilles(start + durationMs));
        }
        // Equality ignores state and times, so unless duplicates are allowed the first record of a
        // participant stays and later ones are dropped.
        const bool taken = std::any_of(statuses.cbegin(), statuses.cend(),
            [&status](const CAASCallStatusPtr& entry) { return entry->isEqual(status); });
        if (allowDuplicate || !taken) {
            statuses.append(status);
        }
    }
    m_callerStatus = statuses;
}

QString CAASAbstractItem::callerName() const
{
    const EmployEntityPtr caller = asEmploy(m_caller);
    return caller ? caller->name() : QStringLiteral("");
}

// Without an employee as caller this is false, even if the current user id is empty.
bool CAASAbstractItem::mainCallerIsMe() const
{
    const EmployEntityPtr caller = asEmploy(m_caller);
    return caller && caller->employId() == CLNCommonConfig::currentUserId();
}

QUrl CAASAbstractItem::mainCallAvatorURL() const
{
    const EmployEntityPtr caller = asEmploy(m_caller);
    return caller ? caller->url4Avatar() : QUrl();
}

void CAASAbstractItem::createMembersFromMixMembers()
{
    QList<EmployEntityPtr> members;
    for (const CAASMixedMember& member : std::as_const(m_mixedMembers)) {
        // get_if gives null for a bare number, and the second test drops a null employee, so
        // m_members holds no null pointers after this.
        if (const auto* employ = std::get_if<EmployEntityPtr>(&member); employ && *employ) {
            members.append(*employ);
        }
    }
    m_members = members;
}

// Numbers are taken as they stand and in list order; empty or repeated ones stay.
void CAASAbstractItem::createPhoneNumbersFromMixMembers()
{
    QStringList numbers;
    for (const CAASMixedMember& member : std::as_const(m_mixedMembers)) {
        if (const auto* number = std::get_if<QString>(&member)) {
            numbers.append(*number);
        }
    }
    m_phoneNumbers = numbers;
}

QString CAASAbstractItem::description() const
{
    QStringList memberIds;
    for (const EmployEntityPtr& member : m_members) {
        memberIds.append(member ? member->employId() : QString());
    }
    // One arg call fills the three markers in a single pass; chained calls would take a "%2"
    // inside an id for a marker.
    return QStringLiteral("sessionId = %1, members = (%2), phoneNumber = (%3)")
        .arg(m_sessionId.isEmpty() ? QStringLiteral("无") : m_sessionId, memberIds.join(QStringLiteral(", ")),
             m_phoneNumbers.join(QStringLiteral(", ")));
}

QString CAASAbstractItem::desc4members() const
{
    return QStringLiteral("");
}
