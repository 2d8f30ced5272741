/*
 * Builds chat groups from a database row or a server dictionary and answers questions about their
 * name, members and admins. Both builders turn employee ids into directory entries through C2Biz
 * and drop ids that cannot be resolved. The lists m_members and m_admins therefore hold no null
 * entries, and the query methods dereference them without checking. The member count is read from
 * its own field, so it may differ from the length of the member list.
 */
#include "ServiceSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/HanziUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/ChatGroupEntity.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace {

// A column that the query did not select makes getColumn throw, and the catch turns that into an
// empty text. Rows from narrower queries can therefore still build a group, but a mistyped column
// name also passes silently.
QString columnText(SQLite::Statement& row, const char* name)
{
    try {
        const SQLite::Column column = row.getColumn(name);
        return column.isNull() ? QString() : QString::fromUtf8(column.getText());
    } catch (const SQLite::Exception&) {
        return {};
    }
}

// A missing column gives 0, the same value SQLite returns for NULL, so callers cannot tell either
// from a stored 0.
qint64 columnInt64(SQLite::Statement& row, const char* name)
{
    try {
        return row.getColumn(name).getInt64();
    } catch (const SQLite::Exception&) {
        return 0;
    }
}

// Compares with isEqual rather than by pointer, so two objects for the same employee can count as
// one. Entries must not be null.
bool containsEmploy(const QList<EmployEntityPtr>& list, const EmployEntityPtr& employ)
{
    for (const EmployEntityPtr& entry : list) {
        if (entry->isEqual(employ.get())) {
            return true;
        }
    }
    return false;
}

} // namespace

ChatGroupEntity::ChatGroupEntity() = default;

ChatGroupEntityPtr ChatGroupEntity::groupWithResultSet(SQLite::Statement& row)
{
    auto group = std::make_shared<ChatGroupEntity>();
    group->m_name = columnText(row, "name");
    group->m_pinyinName = columnText(row, "namePinyin");
    group->m_groupId = static_cast<qint32>(columnInt64(row, "groupId"));
    group->m_memberCount = columnInt64(row, "memberCount");
    group->m_isDismissed = columnInt64(row, "flag") == 1;
    group->m_ownerId = columnText(row, "ownerId");
    // Admins go into both lists and so stand first among the members. With adminId "7" and
    // memberIDs "7,8", both known to the directory, admins becomes 7 and members becomes 7, 8.
    for (const QString& id : columnText(row, "adminId").split(QLatin1Char(','))) {
        if (EmployEntityPtr employ = C2Biz::findEmployById(id)) {
            group->m_admins.append(employ);
            group->m_members.append(employ);
        }
    }
    for (const QString& id : columnText(row, "memberIDs").split(QLatin1Char(','))) {
        EmployEntityPtr employ = C2Biz::findEmployById(id);
        // Needed because an admin may also be listed in memberIDs and was already added above.
        if (employ && !containsEmploy(group->m_members, employ)) {
            group->m_members.append(employ);
        }
    }
    group->m_groupIcon = messaging::remoteURL(columnText(row, "iconURL"));
    return group;
}

// The server form uses other keys than the table, such as id for the group id. It also sets no
// dismissed flag, so m_isDismissed keeps its default.
ChatGroupEntityPtr ChatGroupEntity::groupWithDictionary(const QVariantMap& dict)
{
    auto group = std::make_shared<ChatGroupEntity>();
    group->m_name = corvanel::json::toString(corvanel::objectForKeyNullSafe(dict, QStringLiteral("name")));
    // The pinyin is derived from the name here, whereas groupWithResultSet reads it from its
    // column.
    group->m_pinyinName = HanziUtil::hz2py(group->m_name);
    group->m_groupId = corvanel::json::toInt(corvanel::objectForKeyNullSafe(dict, QStringLiteral("id")));
    group->m_memberCount = corvanel::json::toInt64(corvanel::objectForKeyNullSafe(dict, QStringLiteral("memberCount")));
    group->m_ownerId = corvanel::json::toString(corvanel::objectForKeyNullSafe(dict, QStringLiteral("ownerId")));
    for (const QVariant& element : corvanel::objectForKeyNullSafeArray(dict, QStringLiteral("members"))) {
        const QVariantMap member = element.toMap();
        const QString userId = corvanel::json::toString(corvanel::objectForKeyNullSafe(member, QStringLiteral("userId")));
        EmployEntityPtr employ = C2Biz::findEmployById(userId);
        // Skipping before both appends keeps the admins a subset of the members, with members in
        // the server's order.
        if (!employ) {
            continue;
        }
        group->m_members.append(employ);
        if (corvanel::json::toBool(corvanel::objectForKeyNullSafe(member, QStringLiteral("isAdmin")))) {
            group->m_admins.append(employ);
        }
    }
    group->m_groupIcon = messaging::remoteURL(corvanel::objectForKeyNullSafe(dict, QStringLiteral("icon")));
    return group;
}

// Builds the icon address from the current user's domain and the group id, without looking at any
// group's stored icon. For domain "d" and group 12 the path is
// /resources/groupicon/d/group_12.jpg.
QUrl ChatGroupEntity::groupIconFrom(qint32 groupId)
{
    return CLNMessageNetwork::url4image(QStringLiteral("/resources/groupicon/%1/group_%2.jpg")
                                            .arg(CLNCommonConfig::currentUserDomain())
                                            .arg(groupId));
}

QString ChatGroupEntity::displayName() const
{
    if (!m_name.isEmpty()) {
        return m_name;
    }
    return QCoreApplication::translate("CLNMessage", "MCGroupChatTVC_TITLE");
}

QString ChatGroupEntity::groupNameWithMemberCount() const
{
    // Shows the stored count, not the number of resolved members: a group named "Team" with a
    // count of 5 reads "Team (5)", even if fewer employees were found.
    return QStringLiteral("%1 (%2)").arg(displayName()).arg(m_memberCount);
}

// Identity is the group id alone, so two objects for one group are equal even when their names or
// members differ. Null is never equal.
bool ChatGroupEntity::isEqual(const ChatGroupEntity* other) const
{
    return other && (other == this || other->m_groupId == m_groupId);
}

// Looks only at resolved admins: an id that the directory did not know when the group was built
// gives false. The same holds for isMember.
bool ChatGroupEntity::isAdmin(const QString& employId) const
{
    for (const EmployEntityPtr& employ : m_admins) {
        if (employ->employId() == employId) {
            return true;
        }
    }
    return false;
}

bool ChatGroupEntity::isMember(const QString& employId) const
{
    for (const EmployEntityPtr& employ : m_members) {
        if (employ->employId() == employId) {
            return true;
        }
    }
    return false;
}

QString ChatGroupEntity::adminNames() const
{
    QStringList names;
    for (const EmployEntityPtr& employ : m_admins) {
        names.append(employ->name());
    }
    return names.join(QStringLiteral(", "));
}

// Asks the directory, so it also accepts employees outside this group. employAtUid goes the other
// way but searches the members only, so it undoes this mapping for members alone.
quint64 ChatGroupEntity::uid4employId(const QString& employId) const
{
    return static_cast<quint64>(C2Biz::findEmployByIdNullSafe(employId)->agoraId());
}

EmployEntityPtr ChatGroupEntity::employAtUid(quint64 uid) const
{
    for (const EmployEntityPtr& employ : m_members) {
        // The same cast to quint64 as in uid4employId, so an id gives the same number in both
        // directions. The first match wins, and no match returns null.
        if (static_cast<quint64>(employ->agoraId()) == uid) {
            return employ;
        }
    }
    return nullptr;
}

QString ChatGroupEntity::description() const
{
    QStringList ids;
    for (const EmployEntityPtr& employ : m_members) {
        ids.append(employ->employId());
    }
    // The name and the id list are filled in by one two-argument arg call. With chained calls, a
    // group name containing "%3" would itself be replaced by the member list.
    return QStringLiteral("群id[%1] %2 成员名单 = (%3)")
        .arg(m_groupId)
        .arg(groupNameWithMemberCount(), ids.join(QStringLiteral(", ")));
}
