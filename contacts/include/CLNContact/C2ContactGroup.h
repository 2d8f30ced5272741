#pragma once

#include "clncontactdevezorur_export.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QString>
#include <QVariantMap>

// A member of one of the user's personal contact groups: a directory employee (type 1) or an
// outside contact (type 2). Its item lines come from its own fields.
class CLNCONTACTDEVEZORUR_EXPORT C2ContactGroupMember : public C2AbstractItem {
public:
    C2ContactGroupMember();
    ~C2ContactGroupMember() override;

    // From a member object {"userType", "contactId", "userName", "mobile", "mail"};
    // "userType" reads 1 when missing.
    static C2ContactGroupMemberPtr groupMemberWithRaw(const QVariantMap& raw);

    QString contactId() const { return m_contactId; }
    void setContactId(const QString& value) { m_contactId = value; }
    // The name the server stored for the member.
    QString storedName() const { return m_name; }
    void setName(const QString& value) { m_name = value; }
    QString mobile() const { return m_mobile; }
    void setMobile(const QString& value) { m_mobile = value; }
    QString email() const { return m_email; }
    void setEmail(const QString& value) { m_email = value; }
    qint64 type() const { return m_type; }
    void setType(qint64 value) { m_type = value; }

    // The directory employee whose media-engine user id is the number after the first two
    // characters of contactId; looked up on every call. Null when there is none.
    EmployEntityPtr employ() const;
    // The employee's name for a directory member (type 1) that finds one, else the stored name.
    QString name() const;

    QString itemId() const override { return m_contactId; }
    QString title1() const override { return name(); }
    QUrl photoURL() const override;
    QString title2() const override { return m_mobile; }
    QString title3() const override { return m_email; }

    QString description() const override;

private:
    QString m_contactId;
    QString m_name;
    QString m_mobile;
    QString m_email;
    qint64 m_type = 1;
};

// One personal contact group with its members in the server's order.
class CLNCONTACTDEVEZORUR_EXPORT C2ContactGroup {
public:
    C2ContactGroup();
    ~C2ContactGroup();

    // From a group object {"groupId" (number or numeric text), "groupName", "users": [...]}.
    static C2ContactGroupPtr groupWithRaw(const QVariantMap& raw);

    int groupId() const { return m_groupId; }
    void setGroupId(int value) { m_groupId = value; }
    QString groupName() const { return m_groupName; }
    void setGroupName(const QString& value) { m_groupName = value; }
    QList<C2ContactGroupMemberPtr> members() const { return m_members; }
    void setMembers(const QList<C2ContactGroupMemberPtr>& value) { m_members = value; }
    bool expand() const { return m_expand; }
    void setExpand(bool value) { m_expand = value; }

    QString description() const;

private:
    int m_groupId = 0;
    QString m_groupName;
    QList<C2ContactGroupMemberPtr> m_members;
    bool m_expand = false;
};
