/*
 * Creates guest attendees either from a server record or from an id and a name already at hand,
 * turning the id into a number both ways.
 */
#include "booking/MCMeetingOutsideMember.h"

#include <platform/Json.h>

MCMeetingOutsideMemberPtr MCMeetingOutsideMember::memberWithRaw(const QVariantMap& raw)
{
    auto member = std::make_shared<MCMeetingOutsideMember>();
    member->m_userId = corvanel::json::toInt64(corvanel::objectForKeyNullSafe(raw, QStringLiteral("id")));
    member->m_name
        = corvanel::json::toString(corvanel::objectForKeyNullSafe(raw, QStringLiteral("userName")));
    member->m_phone = corvanel::json::toString(corvanel::objectForKeyNullSafe(raw, QStringLiteral("mobile")));
    member->m_email = corvanel::json::toString(corvanel::objectForKeyNullSafe(raw, QStringLiteral("email")));
    return member;
}

MCMeetingOutsideMemberPtr MCMeetingOutsideMember::memberWithId(const QString& userId, const QString& name)
{
    auto member = std::make_shared<MCMeetingOutsideMember>();
    // Text without a leading number becomes 0, and as equality compares ids alone, two such
    // members are equal whatever their names.
    member->m_userId = corvanel::json::toInt64(userId);
    member->m_name = name;
    return member;
}
