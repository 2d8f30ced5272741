#pragma once

#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

// A signed-in user with the standard folders in a temporary place; the message database is
// closed again (and deleted) after each test.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { signIn(QStringLiteral("u1002"), QStringLiteral("corvanel")); }

    void TearDown() override
    {
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        CLNCommonConfig::onLogout();
    }

    static void signIn(const QString& userId, const QString& domain)
    {
        CLNCommonConfig::setUserInfo(userId, QStringLiteral("tok"), QStringLiteral("sn"), domain, QString(),
            QString(), QString(), 0);
    }

public:
    // One value of the first row of a query on the open database.
    static QString scalar(const char* sql)
    {
        QString value;
        CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
            SQLite::Statement statement(db.raw(), sql);
            if (statement.executeStep()) {
                value = QString::fromStdString(statement.getColumn(0).getString());
            }
        });
        return value;
    }

    static void exec(const char* sql)
    {
        const corvanel::DbResult result
            = CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) { db.exec(sql); });
        ASSERT_TRUE(result.ok()) << result.message.toStdString();
    }

protected:
    corvanel::test::ScopedTestRoot root;
};
