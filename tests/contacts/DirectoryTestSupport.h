#pragma once

// A directory database in a temporary folder, filled row by row, for the directory service
// tests.

#include "ContactsTestSupport.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/DbQueue.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace contacts_test {

// Inserts one row; `values` maps column names to values (text, integers).
inline void insertRow(const char* table, const QVariantMap& values)
{
    QStringList columns;
    QStringList marks;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        columns << it.key();
        marks << QStringLiteral("?");
    }
    const std::string sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                                .arg(QString::fromLatin1(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                .toStdString();
    const corvanel::DbResult result = CLNContactDBUtil::queue4Create()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement st(db.raw(), sql);
        int i = 1;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it, ++i) {
            if (it.value().typeId() == QMetaType::QString) {
                st.bind(i, it.value().toString().toStdString());
            } else {
                st.bind(i, static_cast<int64_t>(it.value().toLongLong()));
            }
        }
        st.exec();
    });
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
}

inline void insertEmploy(const QString& id, const QString& deptId, const QString& name, QVariantMap more = {})
{
    more.insert(QStringLiteral("employId"), id);
    more.insert(QStringLiteral("deptId"), deptId);
    more.insert(QStringLiteral("name"), name);
    insertRow("employ", more);
}

inline void insertDept(const QString& id, const QString& parentId, const QString& name, QVariantMap more = {})
{
    more.insert(QStringLiteral("deptId"), id);
    more.insert(QStringLiteral("parentId"), parentId);
    more.insert(QStringLiteral("name"), name);
    insertRow("dept", more);
}

// Runs a single-value query on the read queue; -1 when it gives no row.
inline qint64 queryNumber(const std::string& sql, const QString& bound = QString())
{
    qint64 value = -1;
    CLNContactDBUtil::queue4Find()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement st(db.raw(), sql);
        if (!bound.isNull()) {
            st.bind(1, bound.toStdString());
        }
        if (st.executeStep()) {
            value = st.getColumn(0).getInt64();
        }
    });
    return value;
}

inline QString queryText(const std::string& sql, const QString& bound = QString())
{
    QString value;
    CLNContactDBUtil::queue4Find()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement st(db.raw(), sql);
        if (!bound.isNull()) {
            st.bind(1, bound.toStdString());
        }
        if (st.executeStep() && !st.getColumn(0).isNull()) {
            value = QString::fromUtf8(st.getColumn(0).getText());
        }
    });
    return value;
}

// A logged-in user with an open, empty directory database in a temporary folder. The
// process-wide employee cache is emptied around each test.
class DirectoryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        login(QStringLiteral("u1"), QStringLiteral("d.com"));
        CLNContactDBUtil::initDB();
        C2Biz::clearEmployCache();
    }
    void TearDown() override
    {
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::onLogout();
    }
    corvanel::test::ScopedTestRoot root;
    ScopedLanguage language { QStringLiteral("zh") };
};

// The demo user logged in against a local server seeded with the demo company, with an open,
// empty directory database.
class ServerDirectoryFixture : public ::testing::Test {
protected:
    const QString user = QString::fromLatin1(corvanel::testserver::kDemoAccount.userId);
    const QString domain = QString::fromLatin1(corvanel::testserver::kDemoAccount.domain);

    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        CLNCommonConfig::setServerURL(server.baseUrl().toString());
        login(user, domain, QString(), server.createSession(user).token);
        CLNCommonConfig::setForceLogoutMode(false);
        CLNContactDBUtil::initDB();
        C2Biz::clearEmployCache();
    }
    void TearDown() override
    {
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setForceLogoutMode(false);
        CLNCommonConfig::setServerURL(QString());
    }

    corvanel::test::ScopedTestRoot root;
    ScopedLanguage language { QStringLiteral("zh") };
    corvanel::testserver::TestServer server;
};

} // namespace contacts_test
