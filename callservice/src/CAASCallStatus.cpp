/*
 * Turns a participant's state word into label, history text, colour and flags, and holds the rules
 * for telling participants apart. One table has a row per known word; rowFor finds it, and the
 * static queries and the member methods over m_status answer from it, with their own fallbacks for
 * unknown words. callStatusWithRaw builds an entry from a raw map, and setStatus keeps the mute
 * flag in step with the word. isMatch, isEqual and isSamePerson answer different identity
 * questions and cannot replace one another.
 */
#include "CallSupport.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CAASConstants.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>

#include <array>

namespace {

enum class Tint { Blue, Red, LightGray };

// The two flags part ways for a ringing participant, who is active but not yet in the call. chair
// serves both canBeChairman and isInCall, so changing it in a row affects both.
struct StatusRow {
    const QString* word;
    const char* label;   // nullptr: the word itself
    const char* history; // "": the empty text
    Tint tint;
    bool active;
    bool chair;
};

// One row per word; constants that share a text share the row.
const std::array<StatusRow, 23>& statusRows()
{
    // The array size must equal the number of rows: a spare slot would hold a null word, which
    // rowFor dereferences.
    static const std::array<StatusRow, 23> rows { {
        { &kCAASCallStatus_DISCONNECTED, "挂机", "挂机", Tint::Red, false, false },
        { &kCAASCallStatus_FAILED, "呼叫失败", "呼叫失败", Tint::Red, false, false },
        { &kCAASCallStatus_NO_ANSWER, "未应答", "未应答", Tint::Red, false, false },
        { &kCAASCallStatus_NEW, "等待呼叫", "", Tint::Blue, false, false },
        { &kCAASCallStatus_WAITING, "准备呼叫", "", Tint::Blue, false, false },
        { &kCAASCallStatus_RINGING, "等待接听", "", Tint::Blue, true, false },
        { &kCAASCallStatus_ANSWERED, "已接听", "已接听", Tint::Blue, true, true },
        { &kCAASCallStatus_CANCEL, "取消呼叫", "取消呼叫", Tint::Red, false, false },
        { &kCAASCallStatus_Forwarding, "呼叫转移", "呼叫转移", Tint::Blue, false, false },
        { &kCAASCallStatus_QUEUED, "呼叫等待", "", Tint::Red, false, false },
        { &kCAASCallStatus_Unkown, "", "", Tint::LightGray, false, false },
        { &kCAASCallStatus_Meeing_IN, "入会", "入会", Tint::Blue, true, true },
        { &kCAASCallStatus_Meeing_OUT, "出会", "出会", Tint::Red, false, false },
        { &kCAASCallStatus_Meeing_SILENCE, "闭音", "", Tint::Blue, true, true },
        { &kCAASCallStatus_Meeing_MUTE, "静音", "静音", Tint::Blue, true, true },
        { &kCAASCallStatus_Meeing_SPEAKING, nullptr, "", Tint::Red, false, false },
        { &kCAASCallStatus_REMOVED, nullptr, "", Tint::Red, false, false },
        { &kCAASCallStatus_END, nullptr, "", Tint::Red, false, false },
        { &kCAASCallStatus_3_Prepare_In, "等待入会", "等待入会", Tint::Red, false, false },
        { &kCAASCallStatus_3_Prepare_Out, "准备出会", "准备出会", Tint::Red, false, false },
        { &kCAASCallStatus_3_Normal, "已入会", "已入会", Tint::Blue, true, true },
        { &kCAASCallStatus_3_In_And_Unmuted, nullptr, "", Tint::Red, false, false },
        { &kCAASCallStatus_3_Reject, "未接听", "未接听", Tint::Red, false, false },
    } };
    return rows;
}

const StatusRow* rowFor(const QString& status)
{
    // Qt's == treats a null and an empty string as equal, so without this test a null status could
    // match a row whose word is empty.
    if (status.isNull()) {
        return nullptr;
    }
    for (const StatusRow& row : statusRows()) {
        if (*row.word == status) {
            return &row;
        }
    }
    return nullptr;
}

// The key must not be null, as its first character is read. desc4status sorts out null labels
// beforehand, and no row has a null history.
QString localised(const char* key)
{
    // The empty key has no entry: its label is the empty text.
    return *key ? callservice::text(key) : QStringLiteral("");
}

CAASColor colorOf(Tint tint)
{
    // There is no default label, so a compiler can warn when a new tint is not handled; Red leaves
    // the switch and shares the final return.
    switch (tint) {
    case Tint::Blue:
        return CAASCallStatus::blueColor();
    case Tint::LightGray:
        return CAASCallStatus::lightGrayColor();
    case Tint::Red:
        break;
    }
    return CAASCallStatus::redColor();
}

QString textOf(const QVariantMap& raw, const char* key)
{
    return corvanel::json::toString(corvanel::objectForKeyNullSafe(raw, QString::fromLatin1(key)));
}

// Two is the least width, not a limit: 7 gives "07", 123 stays "123".
QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString CAASColor::name() const
{
    // Clamping after rounding keeps each part at two hex digits: 1.2 becomes 306 and then 255, a
    // negative value becomes 0. Alpha is left out of the name.
    const auto byte = [](double component) { return qBound(0, qRound(component * 255.0), 255); };
    return QStringLiteral("#%1%2%3")
        .arg(byte(red), 2, 16, QLatin1Char('0'))
        .arg(byte(green), 2, 16, QLatin1Char('0'))
        .arg(byte(blue), 2, 16, QLatin1Char('0'));
}

CAASCallStatus::CAASCallStatus() = default;

CAASCallStatusPtr CAASCallStatus::callStatusWithRaw(const QVariantMap& raw)
{
    auto status = std::make_shared<CAASCallStatus>();
    const QString userId = textOf(raw, "userid");
    // The type rests on this lookup alone: an id the directory does not know is taken as a phone
    // number.
    if (C2Biz::findEmployById(userId)) {
        status->m_type = kCAASMemberEmploy;
    } else {
        status->m_type = kCAASMemberPhone;
        status->m_phoneNumber = userId;
    }
    // A separate entry read past the directory cache: screens may change its selected phone
    // code without touching the shared record.
    status->m_employ = C2Biz::findEmployById(userId, true);
    status->m_serverName = textOf(raw, "name");
    // The client number is settled before the fallback employee below, which receives it. Without
    // a "num" it is the employee's agoraId, or "0" when no employee was found.
    if (corvanel::hasNoEmptyKey(raw, QStringLiteral("num"))) {
        status->m_clientNumber = textOf(raw, "num");
    } else {
        status->m_clientNumber = QString::number(status->m_employ ? status->m_employ->agoraId() : 0);
    }
    // A phone entry gets an employee built from the raw values, so a set m_employ does not prove
    // that the participant is an employee; accountId and isMatch test m_type first.
    if (!status->m_employ) {
        status->m_employ = EmployEntity::employWithId(
            userId, status->m_serverName, QString(), QString(), status->m_clientNumber);
    }
    status->setStatus(textOf(raw, "status"));
    // Mute comes from a separate key and must be applied after "status": in the other order the
    // plain status would overwrite the word and clear the mute flag.
    if (raw.value(QStringLiteral("calleeConferenceStatus")).toString() == kCAASCallStatus_Meeing_MUTE) {
        status->setStatus(kCAASCallStatus_Meeing_MUTE);
    }
    status->m_clientType = textOf(raw, "numType");
    status->m_guest = raw.value(QStringLiteral("guest")).toBool();
    status->m_person = textOf(raw, "person");
    return status;
}

QString CAASCallStatus::personId() const
{
    if (!m_person.isEmpty()) {
        return m_person;
    }
    return accountId();
}

QString CAASCallStatus::accountId() const
{
    return m_type == kCAASMemberEmploy && m_employ ? m_employ->employId() : m_phoneNumber;
}

// Either a shared account or a shared person id is enough, and empty ids never match. As personId
// falls back to the account, an entry with account "u1" and no person also matches one whose
// person is "u1". Client types play no part, unlike in isEqual.
bool CAASCallStatus::isSamePerson(const CAASCallStatus& other) const
{
    if (&other == this) {
        return true;
    }
    const QString account = accountId();
    return (!account.isEmpty() && account == other.accountId()) || (!personId().isEmpty() && personId() == other.personId());
}

void CAASCallStatus::setStatus(const QString& status)
{
    m_status = status;
    // The flag is derived from the word on each call, so any state other than MUTE unmutes the
    // entry.
    m_meetingMute = status == kCAASCallStatus_Meeing_MUTE;
}

bool CAASCallStatus::isActive() const
{
    return isActiveStatus(m_status);
}

// Being in the call is not enough: an employee record is needed too, which isInCall does not ask
// for.
bool CAASCallStatus::canBeChairman() const
{
    const StatusRow* row = rowFor(m_status);
    return m_employ && row && row->chair;
}

bool CAASCallStatus::isInCall() const
{
    const StatusRow* row = rowFor(m_status);
    return row && row->chair;
}

QString CAASCallStatus::desc4status() const
{
    return desc4status(m_status);
}

QString CAASCallStatus::desc4historyStatus() const
{
    return desc4historyStatus(m_status);
}

CAASColor CAASCallStatus::color4status() const
{
    return color4status(m_status);
}

QString CAASCallStatus::desc4duration() const
{
    // A negative duration counts as 0. Hours appear only when there are any, and without padding:
    // 65 gives "01:05", 3725 gives "1:02:05".
    const qint64 seconds = qMax<qint64>(0, m_duration);
    const qint64 hours = seconds / 3600;
    const QString minutesSeconds = twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
}

// For an employee, a null or "DEFAULT" numType matches whatever phone code is selected, and any
// other must equal it. For a phone entry the number alone decides.
bool CAASCallStatus::isMatch(const QString& key, const QString& numType) const
{
    switch (m_type) {
    case kCAASMemberEmploy:
        return m_employ && m_employ->employId() == key
            && (numType.isNull() || numType == QLatin1String("DEFAULT") || numType == m_employ->extSelectPhoneCode());
    case kCAASMemberPhone:
        return m_phoneNumber == key;
    default:
        return false;
    }
}

bool CAASCallStatus::isEqual(const CAASCallStatus* other) const
{
    if (other == this) {
        return true;
    }
    if (!other) {
        return false;
    }
    switch (m_type) {
    case kCAASMemberEmploy: {
        if (!m_employ || !other->m_employ || !m_employ->isEqual(other->m_employ.get())) {
            return false;
        }
        const auto typed = [](const QString& clientType) {
            return !clientType.isNull() && clientType != QLatin1String("DEFAULT");
        };
        // Client types separate two entries only when both are known, so one employee on two
        // terminals can be listed twice. The relation is therefore not transitive: an entry
        // without a type equals both the "IOS" and the "PSTN" entry of an employee, which differ
        // from each other.
        if (typed(m_clientType) && typed(other->m_clientType)) {
            return m_clientType == other->m_clientType;
        }
        return true;
    }
    case kCAASMemberPhone:
        return m_phoneNumber == other->m_phoneNumber;
    default:
        return false;
    }
}

QString CAASCallStatus::displayName() const
{
    if (m_type == kCAASMemberEmploy && m_employ) {
        // The directory is asked on each call, so a changed name there shows up; the name from the
        // raw map is the fallback, and the one used for phone entries.
        if (const EmployEntityPtr found = C2Biz::findEmployById(m_employ->employId())) {
            return found->name();
        }
    }
    return m_serverName;
}

QString CAASCallStatus::showTitle(bool flag) const
{
    switch (m_type) {
    case kCAASMemberEmploy:
        return QStringLiteral("%1 (%2)").arg(displayName(), m_employ ? m_employ->selectedPhoneNumber(flag) : QString());
    case kCAASMemberPhone:
        return displayName();
    default:
        return QStringLiteral("");
    }
}

QString CAASCallStatus::description() const
{
    // The type is filled in first, being a plain number without markers; the four texts then go in
    // together, so a percent sign in one of them is not taken for a marker.
    return QStringLiteral("<CAASCallStatus type=%1 id=%2 status=%3 numType=%4 num=%5>")
        .arg(m_type)
        .arg(m_type == kCAASMemberEmploy && m_employ ? m_employ->employId() : m_phoneNumber, m_status,
             m_clientType, m_clientNumber);
}

QString CAASCallStatus::desc4status(const QString& status)
{
    if (status.isNull()) {
        return {};
    }
    const StatusRow* row = rowFor(status);
    // An unknown word is shown as it came, just like a known one without a label, so a new server
    // state stays visible.
    if (!row || !row->label) {
        return status;
    }
    return localised(row->label);
}

QString CAASCallStatus::desc4historyStatus(const QString& status)
{
    const StatusRow* row = rowFor(status);
    // Unlike desc4status, an unknown word gives an empty text here, as do passing states such as
    // ringing.
    return row ? localised(row->history) : QStringLiteral("");
}

CAASColor CAASCallStatus::color4status(const QString& status)
{
    const StatusRow* row = rowFor(status);
    // Unknown and null words are red, the tint the table also gives to failed and ended calls.
    return row ? colorOf(row->tint) : redColor();
}

bool CAASCallStatus::isActiveStatus(const QString& status)
{
    const StatusRow* row = rowFor(status);
    return row && row->active;
}

CAASColor CAASCallStatus::blueColor()
{
    return { 106.0 / 255.0, 85.0 / 255.0, 1.0, 1.0 };
}

CAASColor CAASCallStatus::redColor()
{
    // In 8-bit terms 0.231 is 58.9 and 0.188 is 47.9, rounded to 59 and 48, so name() gives
    // "#ff3b30".
    return { 1.0, 0.231, 0.188, 1.0 };
}

CAASColor CAASCallStatus::lightGrayColor()
{
    return { 2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1.0 };
}
