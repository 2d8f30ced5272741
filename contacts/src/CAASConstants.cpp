/*
 * Supplies the string values that call and meeting states are compared against, one process-wide
 * in-meeting flag, and small helpers for matching an employee to a phone number and choosing a
 * call title. The flag is the only mutable state here; the other functions work from their
 * arguments alone.
 */
#include "ContactSupport.h"

#include <CLNContact/CAASConstants.h>
#include <CLNContact/EmployEntity.h>

#include <atomic>

const QString kCAASCallStatus_DISCONNECTED = QStringLiteral("DISCONNECTED");
const QString kCAASCallStatus_FAILED = QStringLiteral("FAILED");
const QString kCAASCallStatus_NO_ANSWER = QStringLiteral("NOANSWER");
const QString kCAASCallStatus_NEW = QStringLiteral("NEW");
const QString kCAASCallStatus_WAITING = QStringLiteral("WAITING");
const QString kCAASCallStatus_RINGING = QStringLiteral("RINGING");
const QString kCAASCallStatus_ANSWERED = QStringLiteral("ANSWERED");
const QString kCAASCallStatus_CANCEL = QStringLiteral("CANCEL");
const QString kCAASCallStatus_Forwarding = QStringLiteral("Forwarding");
const QString kCAASCallStatus_QUEUED = QStringLiteral("QUEUED");
// The text differs from the name here, and case varies across the set ("Forwarding", "Destroyed"),
// while QString's == is case-sensitive, so keep each spelling exact.
const QString kCAASCallStatus_Unkown = QStringLiteral("FETCHING");
const QString kCAASCallStatus_Meeing_IN = QStringLiteral("IN");
const QString kCAASCallStatus_Meeing_OUT = QStringLiteral("OUT");
const QString kCAASCallStatus_Meeing_SILENCE = QStringLiteral("SILENCE");
const QString kCAASCallStatus_Meeing_MUTE = QStringLiteral("MUTE");
const QString kCAASCallStatus_Meeing_SPEAKING = QStringLiteral("SPEAKING");
const QString kCAASCallStatus_REMOVED = QStringLiteral("REMOVED");
const QString kCAASCallStatus_END = QStringLiteral("Destroyed");
const QString kCAASCallStatus_3_Prepare_In = QStringLiteral("PREPAREIN");
const QString kCAASCallStatus_3_Prepare_Out = QStringLiteral("PREPAREOUT");
// Same text as kCAASCallStatus_Meeing_IN; OUT and MUTE are shared likewise, so the string alone
// cannot tell which set a status belongs to.
const QString kCAASCallStatus_3_In = QStringLiteral("IN");
const QString kCAASCallStatus_3_Normal = QStringLiteral("NORMAL");
const QString kCAASCallStatus_3_In_And_Muted = QStringLiteral("MUTE");
const QString kCAASCallStatus_3_In_And_Unmuted = QStringLiteral("UNMUTE");
const QString kCAASCallStatus_3_Out = QStringLiteral("OUT");
const QString kCAASCallStatus_3_Reject = QStringLiteral("REJECT");
const QString kMINA_KEY_Meeting_Locked = QStringLiteral("LOCKED");
const QString kMINA_KEY_Meeting_Unlocked = QStringLiteral("ENDLOCKED");
const QString kMINA_KEY_Meeting_Change_ChairMan = QStringLiteral("isChair");

namespace {
// Starts false in each process. Single reads and writes are atomic, but a test followed by a set
// is not one atomic step.
std::atomic_bool g_alreadyInCallMeeting { false };
}

bool CAASConstants::alreadyInCallMeeting()
{
    return g_alreadyInCallMeeting.load();
}

void CAASConstants::setAlreadyInCallMeeting(bool value)
{
    g_alreadyInCallMeeting.store(value);
}

bool CAASConstants::employ(const EmployEntityPtr& employ, const QString& hasTelNumber)
{
    // QString::endsWith("") is true where the call server's clients answer NO for an empty
    // number, so an empty number must be refused before the comparison.
    if (!employ || hasTelNumber.isEmpty()) {
        return false;
    }
    QString number = hasTelNumber;
    // Both tests matter: 8613800000000 (13 characters) becomes 13800000000, while an 11-digit
    // number that merely begins with 86 stays whole.
    if (number.size() == 13 && number.startsWith(QLatin1String("86"))) {
        number = number.mid(2);
    }
    // A suffix match lets a stored number that carries a prefix still match the bare one.
    return employ->mobileNumber().endsWith(number);
}

QString CAASConstants::title4网络电话(bool video)
{
    return video ? contacts::text("视频会议") : contacts::text("网络电话");
}
