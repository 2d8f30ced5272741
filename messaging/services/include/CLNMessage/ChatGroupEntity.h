#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace SQLite {
class Statement;
}

class ChatGroupEntity;
using ChatGroupEntityPtr = std::shared_ptr<ChatGroupEntity>;

// One group chat of the signed-in user. Members and administrators are directory entries
// looked up when the group is built; ids the directory lacks are dropped, so `members` may be
// shorter than `memberCount`.
class CLNMESSAGEDEVEZORUR_EXPORT ChatGroupEntity {
public:
    ChatGroupEntity();

    // From the current row of a query over table chatgroup: administrators first in members.
    static ChatGroupEntityPtr groupWithResultSet(SQLite::Statement& row);
    // From a group object of the server's JSON; an empty map gives an empty group.
    static ChatGroupEntityPtr groupWithDictionary(const QVariantMap& dict);
    // <server>/resources/groupicon/<domain>/group_<id>.jpg
    static QUrl groupIconFrom(qint32 groupId);

    QString displayName() const;
    // "<display name> (<member count>)".
    QString groupNameWithMemberCount() const;
    bool isEqual(const ChatGroupEntity* other) const;
    bool isAdmin(const QString& employId) const;
    bool isMember(const QString& employId) const;
    // Administrators' names joined with ", ".
    QString adminNames() const;
    quint64 uid4employId(const QString& employId) const;
    EmployEntityPtr employAtUid(quint64 uid) const;
    QString description() const;

    qint32 groupId() const { return m_groupId; }
    void setGroupId(qint32 value) { m_groupId = value; }
    QString name() const { return m_name; }
    void setName(const QString& value) { m_name = value; }
    QString pinyinName() const { return m_pinyinName; }
    void setPinyinName(const QString& value) { m_pinyinName = value; }
    QUrl groupIcon() const { return m_groupIcon; }
    void setGroupIcon(const QUrl& value) { m_groupIcon = value; }
    QList<EmployEntityPtr> members() const { return m_members; }
    void setMembers(const QList<EmployEntityPtr>& value) { m_members = value; }
    QList<EmployEntityPtr> admins() const { return m_admins; }
    void setAdmins(const QList<EmployEntityPtr>& value) { m_admins = value; }
    qint64 memberCount() const { return m_memberCount; }
    void setMemberCount(qint64 value) { m_memberCount = value; }
    // The group's owner, who alone may dismiss it; empty when the server did not say (a server
    // that does not send it, or a row stored before the database kept owners).
    QString ownerId() const { return m_ownerId; }
    void setOwnerId(const QString& value) { m_ownerId = value; }
    bool isDismissed() const { return m_isDismissed; }
    void setIsDismissed(bool value) { m_isDismissed = value; }
    bool isSelect4ForwardMessage() const { return m_isSelect4ForwardMessage; }
    void setIsSelect4ForwardMessage(bool value) { m_isSelect4ForwardMessage = value; }

private:
    qint32 m_groupId = 0;
    QString m_name;
    QString m_pinyinName;
    QUrl m_groupIcon;
    QList<EmployEntityPtr> m_members;
    QList<EmployEntityPtr> m_admins;
    qint64 m_memberCount = 0;
    QString m_ownerId;
    bool m_isDismissed = false;
    bool m_isSelect4ForwardMessage = false;
};

// Carried in notifications' user info (the home view's group panels).
Q_DECLARE_METATYPE(ChatGroupEntityPtr)
