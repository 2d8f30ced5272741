/*
 * Turns the raw maps of contact groups into group and member objects, the same way for a server
 * reply and for a list read back from the cache file. A member stores only the raw fields. Its
 * directory record is looked up anew by each call that needs it, so name and picture follow the
 * directory, at the price of a query each time.
 */
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>

#include <QStringList>

namespace json = corvanel::json;

C2ContactGroupMember::C2ContactGroupMember() = default;
C2ContactGroupMember::~C2ContactGroupMember() = default;

// A missing userType counts as 1, the type for which name() prefers the directory.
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

// Skips the first two characters of the contact id and reads the number after them as the agoraId:
// "x_1024" gives 1024, "x_12-3" gives 12.
EmployEntityPtr C2ContactGroupMember::employ() const
{
    if (m_contactId.size() < 2) {
        return nullptr;
    }
    // The decimal number at the start of the rest, 0 when there is none.
    const QString rest = m_contactId.mid(2);
    qsizetype end = 0;
    if (end < rest.size() && (rest[end] == QLatin1Char('-') || rest[end] == QLatin1Char('+'))) {
        ++end;
    }
    // isDigit() also accepts digits of other scripts; the limit of 128 keeps to 0 to 9.
    while (end < rest.size() && rest[end].isDigit() && rest[end].unicode() < 128) {
        ++end;
    }
    bool ok = false;
    const qint64 agoraId = rest.left(end).toLongLong(&ok);
    // An empty rest, a lone sign or a number too large for 64 bits is looked up as 0.
    return C2Biz::findEmployByAgoraId(ok ? agoraId : 0);
}

QString C2ContactGroupMember::name() const
{
    if (m_type == 1) {
        if (const EmployEntityPtr employee = employ()) {
            return employee->name();
        }
    }
    return m_name;
}

QUrl C2ContactGroupMember::photoURL() const
{
    const EmployEntityPtr employee = employ();
    return employee ? employee->url4Avatar() : QUrl();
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
    // Anything but a list leaves the group without members.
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
