#include <CLNContact/C2ContactGroup.h>
#include <platform/Json.h>

#include <QStringList>

namespace json = corvanel::json;

C2ContactGroupMember::C2ContactGroupMember() = default;
C2ContactGroupMember::~C2ContactGroupMember() = default;

C2ContactGroupMemberPtr C2ContactGroupMember::groupMemberWithRaw(const QVariantMap& raw)
{
    auto member = std::make_shared<C2ContactGroupMember>();
    member->m_type = json::toInt64(raw.value(QStringLiteral("userType")), 1);
    member->m_contactId = json::toString(raw.value(QStringLiteral("contactId")));
    member->m_name = json::toString(raw.value(QStringLiteral("userName")));
    member->m_mobile = json::toString(raw.value(QStringLiteral("mobile")));
    member->m_email = json::toString(raw.value(QStringLiteral("mail")));
    return member;
}

QString C2ContactGroupMember::description() const
{
    return QStringLiteral("%1 %2_%3 手机: %4 邮箱: %5")
        .arg(m_type == 1 ? QStringLiteral("企业") : QStringLiteral("外部"), m_contactId, m_name, m_mobile,
            m_email);
}

C2ContactGroup::C2ContactGroup() = default;
C2ContactGroup::~C2ContactGroup() = default;

C2ContactGroupPtr C2ContactGroup::groupWithRaw(const QVariantMap& raw)
{
    auto group = std::make_shared<C2ContactGroup>();
    group->m_groupId = json::toInt(raw.value(QStringLiteral("groupId")));
    group->m_groupName = json::toString(raw.value(QStringLiteral("groupName")));
    const QVariant users = raw.value(QStringLiteral("users"));
    if (users.typeId() == QMetaType::QVariantList) {
        for (const QVariant& user : users.toList()) {
            group->m_members.append(C2ContactGroupMember::groupMemberWithRaw(user.toMap()));
        }
    }
    return group;
}

QString C2ContactGroup::description() const
{
    QStringList members;
    for (const C2ContactGroupMemberPtr& member : m_members) {
        members.append(member->description());
    }
    return QStringLiteral("[%1] %2\n(%3)")
        .arg(m_groupId)
        .arg(m_groupName, members.join(QStringLiteral(",\n")));
}
