#pragma once

// The demo company a person can log in to (`corvanel-testserver --demo`).

#include <testserver/Company.h>

#include "corvanel_testserver_lib_export.h"

#include <QByteArray>

namespace corvanel::testserver {

// The demo accounts. Each user is employee userId of demoCompany().
struct DemoAccountInfo {
    const char* account;
    const char* password;
    const char* domain;
    const char* userId;
};
inline constexpr DemoAccountInfo kDemoAccount{"demo", "corvanel123", "corvanel", "u1002"};
// A second person of the demo company, so that two clients on one machine can call each other.
inline constexpr DemoAccountInfo kDemoAccount2{"demo2", "corvanel123", "corvanel", "u1003"};

// 4+ departments in two levels, 40 employees with Chinese and English names, two groups.
CORVANEL_TESTSERVER_LIB_EXPORT Company demoCompany();

// Adds `count` people in departments of a thousand under a branch of their own, named from
// common surnames and given-name characters, as a company of an enterprise's size has them
// ("demo/addPeople"). Answers how many were added.
CORVANEL_TESTSERVER_LIB_EXPORT int addDemoPeople(Company& company, int count);

// A small PNG served as every employee's avatar (the server has no image library).
CORVANEL_TESTSERVER_LIB_EXPORT QByteArray demoAvatarPng();

} // namespace corvanel::testserver
