#pragma once

// The directory archive the local server hands out: a zip of "user%04d.txt" files and
// "department.txt", each a header line and ";"-separated rows, password-protected.

#include "corvanel_testserver_lib_export.h"

#include <testserver/Company.h>
#include <testserver/ContactsData.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

namespace corvanel::testserver {

// One employee row of 26 fields (agoraId, employId, deptId, state, order, jobType, name,
// nameEn, head-count department, 4 unused, gender, photo, mobile, fixed line, office, mail,
// mail 2, job, job in English, unused, enterprise admin, department admin, hide mobile).
CORVANEL_TESTSERVER_LIB_EXPORT QString directoryEmployeeLine(const Employee& employee);
// deptId;name;nameEn;order;parentId;0
CORVANEL_TESTSERVER_LIB_EXPORT QString directoryDepartmentLine(const Department& department);

// The archive's files for the company: "user0001.txt", ... and "department.txt".
CORVANEL_TESTSERVER_LIB_EXPORT QList<QPair<QString, QByteArray>> directoryArchiveFiles(
    const Company& company, int rowsPerFile);
// A zip of the given entries, encrypted as the options say.
CORVANEL_TESTSERVER_LIB_EXPORT QByteArray buildZipArchive(
    const QList<QPair<QString, QByteArray>>& entries, const DirectoryArchiveOptions& options);
CORVANEL_TESTSERVER_LIB_EXPORT QByteArray buildDirectoryArchive(
    const Company& company, const DirectoryArchiveOptions& options);

// Incremental rows as the time-stamp check carries them.
CORVANEL_TESTSERVER_LIB_EXPORT QVariantMap directoryIncrementEmployee(const Employee& employee);
CORVANEL_TESTSERVER_LIB_EXPORT QVariantMap directoryIncrementDepartment(const Department& department);

} // namespace corvanel::testserver
