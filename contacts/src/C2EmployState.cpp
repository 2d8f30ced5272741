/*
 * Builds an employee's mobile, PC and meeting online flags from a raw map, and matches such states
 * by employee id.
 */
#include <CLNContact/C2EmployState.h>
#include <platform/Json.h>

namespace json = corvanel::json;

C2EmployStatePtr C2EmployState::stateWithRaw(const QVariantMap& raw)
{
    auto state = std::make_shared<C2EmployState>();
    state->m_employId = json::toString(raw.value(QStringLiteral("userId")));
    // Only 1 means online: a 2 gives false, as 0 does.
    state->m_mobileOnline = json::toInt64(raw.value(QStringLiteral("activeStateOfMobile"))) == 1;
    state->m_pcOnline = json::toInt64(raw.value(QStringLiteral("activeStateOfPc"))) == 1;
    state->m_meetingOnline = json::toInt64(raw.value(QStringLiteral("activeStateOfMeeting"))) == 1;
    return state;
}

bool C2EmployState::isEqual(const C2EmployState* other) const
{
    // The flags are not compared; a state with a null id equals only itself.
    return other && (other == this || (!m_employId.isNull() && m_employId == other->m_employId));
}
