/*
 * Checks the lifecycle of the contacts database, one SQLite file for each user and domain, with
 * one queue for writing and one for reading. The session decides the path, so a test logs in
 * before it calls initDB, and it has to call initDB again after switching users. Until then, and
 * after a logout, both queue getters return null. The helpers look at the real file through a
 * queue to confirm rows and columns.
 */
#include "ContactsTestSupport.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/DbQueue.h>
#include <platform/StandardPaths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

using corvanel::Database;
using corvanel::DbQueue;

namespace {

// Returns -1 without a queue, so that a missing database is not mistaken for an empty table, which
// gives 0.
int countRows(const std::shared_ptr<DbQueue>& queue, const char* table)
{
    int count = -1;
    if (!queue) {
        return count;
    }
    queue->inDatabase([&](Database& db) {
        // SQL placeholders can stand for values but not for table names, so the name is joined
        // into the text.
        SQLite::Statement query(db.raw(), std::string("SELECT COUNT(1) FROM ") + table);
        if (query.executeStep()) {
            count = query.getColumn(0).getInt();
        }
    });
    return count;
}

QStringList columnsOf(const std::shared_ptr<DbQueue>& queue, const char* table)
{
    QStringList columns;
    queue->inDatabase([&](Database& db) {
        SQLite::Statement query(db.raw(), std::string("PRAGMA table_info(") + table + ")");
        while (query.executeStep()) {
            // Each row of table_info describes one column, with its name at index 1.
            columns << QString::fromUtf8(query.getColumn(1).getText());
        }
    });
    return columns;
}

} // namespace

class DBUtilTest : public ::testing::Test {
protected:
    void SetUp() override { contacts_test::login(QStringLiteral("u1"), QStringLiteral("d.com")); }
    void TearDown() override
    {
        // The database is shut before the session is cleared and before the test root, a member of
        // the fixture, is destroyed.
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::onLogout();
    }
    corvanel::test::ScopedTestRoot root;
};

TEST_F(DBUtilTest, PathNamesUserAndDomain)
{
    EXPECT_EQ(
        CLNContactDBUtil::getDBPath(), corvanel::StandardPaths::appData() + "/clnContact_1_0_7_u1_d.com.db");
    CLNCommonConfig::onLogout();
    // Without a session, both the user and the domain part read "(null)".
    EXPECT_EQ(QFileInfo(CLNContactDBUtil::getDBPath()).fileName(),
        QStringLiteral("clnContact_1_0_7_(null)_(null).db"));
    // Values from the login reply cannot lead out of the folder.
    contacts_test::login(QStringLiteral("../../x"), QStringLiteral("a/b"));
    const QFileInfo info(CLNContactDBUtil::getDBPath());
    EXPECT_EQ(info.absolutePath(), QDir(corvanel::StandardPaths::appData()).absolutePath());
    // Slashes become underscores, so "../../x" and "a/b" end up as ".._.._x" and "a_b" in a single
    // file name.
    EXPECT_EQ(info.fileName(), QStringLiteral("clnContact_1_0_7_.._.._x_a_b.db"));
}

TEST_F(DBUtilTest, LifecycleOnARealFile)
{
    EXPECT_EQ(CLNContactDBUtil::queue4Create(), nullptr);
    EXPECT_EQ(CLNContactDBUtil::queue4Find(), nullptr);

    CLNContactDBUtil::initDB();
    ASSERT_TRUE(QFile::exists(CLNContactDBUtil::getDBPath()));
    auto write = CLNContactDBUtil::queue4Create();
    auto read = CLNContactDBUtil::queue4Find();
    ASSERT_TRUE(write);
    ASSERT_TRUE(read);
    EXPECT_NE(write, read);

    // Every column the directory's statements name, and the one the picker tree reads.
    const QStringList employColumns = columnsOf(read, "employ");
    for (const char* column : { "agoraId", "employId", "name", "photoUrl", "officeNumber", "mobileNumber",
             "fixNumber", "email", "email2", "job", "deptId", "deptName", "jobType", "state", "nameEng",
             "jobEng", "searchNamePy", "searchNamePy4sort", "nameNumberFull", "nameNumberShort",
             "orderNumber", "gender", "enterpriseAdmin", "deptAdmin", "hideMobile", "isAdmin" }) {
        EXPECT_TRUE(employColumns.contains(QLatin1String(column))) << column;
    }
    // Compared as a whole, so the order and the absence of further columns count too; for employ
    // just the presence of each column is checked.
    EXPECT_EQ(columnsOf(read, "dept"),
        (QStringList { "deptId", "name", "parentId", "sumNumber", "deep", "nameEng", "state" }));

    // A write on one connection is seen by the other.
    const auto written = write->inDatabase([](Database& db) {
        db.exec("INSERT INTO dept(deptId, name, parentId, sumNumber, deep, nameEng, state) VALUES('D1', "
                "'总部', '', 1, 0, 'HQ', 0)");
        db.exec("INSERT INTO employ(employId, name, deptId) VALUES('E1', '张三', 'D1')");
    });
    // Stops here if the inserts failed, as the counts below would then say nothing about sharing
    // between the connections.
    ASSERT_TRUE(written.ok()) << written.message.toStdString();
    EXPECT_EQ(countRows(read, "employ"), 1);

    // A second initDB opens new queues on the same file and keeps the rows.
    CLNContactDBUtil::initDB();
    auto read2 = CLNContactDBUtil::queue4Find();
    ASSERT_TRUE(read2);
    EXPECT_NE(read2, read);
    // The old queue is closed even though this test still holds a pointer to it, so holders have
    // to fetch the queue again after initDB.
    EXPECT_FALSE(read->isOpen());
    EXPECT_EQ(countRows(read2, "employ"), 1);
    EXPECT_EQ(countRows(read2, "dept"), 1);

    CLNContactDBUtil::onLogout();
    EXPECT_EQ(CLNContactDBUtil::queue4Create(), nullptr);
    EXPECT_EQ(CLNContactDBUtil::queue4Find(), nullptr);
    // A holder of the old queue gets an error, not a crash or stale data.
    EXPECT_FALSE(read2->inDatabase([](Database&) {}).ok());
    // A logout closes the queues but leaves the user's file on disk.
    EXPECT_TRUE(QFile::exists(CLNContactDBUtil::getDBPath()));
}

TEST_F(DBUtilTest, EachUserHasOwnFile)
{
    CLNContactDBUtil::initDB();
    // This row goes into the file of "u1"; the count of 0 at the end shows that "u2" does not see
    // it.
    CLNContactDBUtil::queue4Create()->inDatabase(
        [](Database& db) { db.exec("INSERT INTO employ(employId) VALUES('E1')"); });
    contacts_test::login(QStringLiteral("u2"), QStringLiteral("d.com"));
    CLNContactDBUtil::initDB();
    // The queue must point at the path for the new session, not at the earlier user's file.
    EXPECT_EQ(CLNContactDBUtil::queue4Find()->path(), CLNContactDBUtil::getDBPath());
    EXPECT_EQ(countRows(CLNContactDBUtil::queue4Find(), "employ"), 0);
}

TEST_F(DBUtilTest, FileWithoutTablesGetsTheSchema)
{
    // An empty file (left by a failed copy) must not read as an empty directory forever.
    QFile empty(CLNContactDBUtil::getDBPath());
    // Opening for writing creates a file of zero bytes, which SQLite accepts as a valid database
    // without tables, so the existence of the file does not prove that there is a schema.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    CLNContactDBUtil::initDB();
    // A count of 0 needs an existing table, since a query on a missing one fails.
    EXPECT_EQ(countRows(CLNContactDBUtil::queue4Find(), "employ"), 0);
    EXPECT_EQ(countRows(CLNContactDBUtil::queue4Find(), "dept"), 0);
}

TEST_F(DBUtilTest, TemplateCannotBeCopiedStillGivesTheSchema)
{
    // A folder in the way of the temporary file makes the template copy fail.
    ASSERT_TRUE(QDir().mkpath(CLNContactDBUtil::getDBPath() + ".creating"));
    CLNContactDBUtil::initDB();
    ASSERT_TRUE(CLNContactDBUtil::queue4Find());
    EXPECT_EQ(countRows(CLNContactDBUtil::queue4Find(), "employ"), 0);
    // An insert is tried as well, to show that the fallback database can be written and not just
    // read.
    EXPECT_TRUE(CLNContactDBUtil::queue4Create()
                    ->inDatabase([](Database& db) { db.exec("INSERT INTO employ(employId) VALUES('E1')"); })
                    .ok());
}
