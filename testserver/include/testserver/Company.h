#pragma once

// The company the local server serves: departments, employees and groups, in memory.
// Endpoints (directory sync, groups, ...) read it; tests fill it or call seedDemo().

#include "corvanel_testserver_lib_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <testserver/ContactsData.h>

namespace corvanel::testserver {

struct CORVANEL_TESTSERVER_LIB_EXPORT Department {
    QString id;
    QString parentId;  // empty for a top-level department
    QString name;      // Chinese
    QString nameEn;
    int order = 0;
};

struct CORVANEL_TESTSERVER_LIB_EXPORT Employee {
    QString id;
    QString departmentId;
    QString name;  // Chinese
    QString nameEn;
    QString title;  // job title, Chinese
    QString titleEn;
    QString mobile;
    QString officePhone;
    QString email;
    QString photoPath;  // relative to the base URL, e.g. "avatar/u1001.png"
    qint64 agoraId = 0;  // media-engine user id
    int gender = 0;      // 0 unknown, 1 male, 2 female
    int order = 0;
};

struct CORVANEL_TESTSERVER_LIB_EXPORT Group {
    QString id;
    QString name;
    QString ownerId;
    QStringList memberIds;  // includes the owner
    QStringList adminIds;
    QString announcement;
    QString announcementTitle;  // of the announcement above; "群公告" when empty
    qint64 createTime = 0;  // ms since 1970
};

struct CORVANEL_TESTSERVER_LIB_EXPORT Company {
    QString name;    // enterprise name ("entName" of the login reply)
    QString nameEn;
    QString logoPath;  // relative to the base URL
    QString mainLine;  // switchboard number
    QList<Department> departments;
    QList<Employee> employees;
    QList<Group> groups;
    QStringList dissolvedGroupIds;  // groups dismissed by their owner: messages to them are refused
    ContactsData contacts;  // presence, personal groups, favourites (ContactsData.h)

    const Department* department(const QString& id) const;
    const Employee* employee(const QString& id) const;
    Employee* employee(const QString& id);
    const Group* group(const QString& id) const;
    Group* group(const QString& id);
    QList<const Employee*> employeesOf(const QString& departmentId) const;
    QList<const Department*> childrenOf(const QString& parentId) const;
    bool isEmpty() const { return departments.isEmpty() && employees.isEmpty() && groups.isEmpty(); }
};

} // namespace corvanel::testserver
