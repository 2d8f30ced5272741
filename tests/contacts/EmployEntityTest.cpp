/*
 * Checks contact records from the directory table through to what callers read from them: names,
 * phone choices, equality, tree items and highlighted search text. Rows go into a temporary SQLite
 * file and come back through the readers of EmployEntity, while tests of pure getter logic build
 * records in memory. Language, login data and debug mode are process-wide settings that change
 * what a record returns, so they must be set before the record is read and put back afterwards.
 * Presence states, call status words and keypad digits are tested on their own, without the login.
 */
#include "ContactsTestSupport.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/CAASConstants.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNContact/NumberUtil.h>

#include <QDir>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

using contacts_test::ScopedLanguage;

namespace {

// A directory file made from the library's template, with rows written by the test.
class DirectoryFile {
public:
    // The database opens inside m_dir, so the directory has to exist before this initialiser runs.
    // The create flag is needed because a new temporary directory holds no dir.db yet.
    DirectoryFile()
        : m_db(QDir(m_dir.path()).filePath(QStringLiteral("dir.db")).toStdString(),
            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    {
        // The tables come from the library's own statements, so the tests read the schema the
        // library creates and not a copy kept here. They run in list order.
        for (const QString& sql : CLNContactDBUtil::templateStatements()) {
            m_db.exec(sql.toStdString());
        }
    }
    SQLite::Database& db() { return m_db; }

    // Writes one row with just the given columns; a column left out gets the table's default.
    // Column names are pasted into the SQL, since SQLite can't bind identifiers, so they must be
    // valid names from the employ table. The values are bound, so quotes or braces in them need no
    // escaping.
    void insertEmploy(const QVariantMap& columns)
    {
        // The keys of a QVariantMap come sorted, not in the order written in the test. Taking the
        // list once and using it for both the column text and the binding keeps each value with
        // its column.
        QStringList names = columns.keys();
        QStringList marks(names.size(), QStringLiteral("?"));
        SQLite::Statement insert(m_db,
            QStringLiteral("INSERT INTO employ(%1) VALUES(%2)")
                .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                .toStdString());
        // SQLite numbers its parameters from 1, not 0.
        int i = 1;
        for (const QString& name : names) {
            // Values are bound as text, numbers included. A test that needs integers in the
            // statement has to run its own SQL through db().
            insert.bind(i++, columns.value(name).toString().toStdString());
        }
        insert.exec();
    }

    // Looks a row up by the id as stored, so a part-time row needs its suffix: "E100{2}" finds it
    // and "E100" does not. If several rows share the id, the one that sorts first by jobType is
    // returned. Without a match the result is null, so callers assert it before use.
    EmployEntityPtr readEmploy(const QString& employId)
    {
        SQLite::Statement query(m_db, "SELECT * FROM employ WHERE employId = ? ORDER BY jobType");
        query.bind(1, employId.toStdString());
        return query.executeStep() ? EmployEntity::employWithEmployResultSet(query) : nullptr;
    }

private:
    // Must stay declared before m_db. Members are built in this order and destroyed in reverse, so
    // the directory is there when the database opens and is removed only after the database has
    // closed.
    QTemporaryDir m_dir;
    SQLite::Database m_db;
};

// Gives the tests a logged-in user and clears the process-wide settings afterwards. The root
// member is built before SetUp and destroyed after TearDown, so both the login and the logout run
// while it exists.
class EmployEntityTest : public ::testing::Test {
protected:
    void SetUp() override { contacts_test::login(); }
    void TearDown() override
    {
        // The login lives in static state that would otherwise carry over into the next test of
        // the same process.
        CLNCommonConfig::onLogout();
        // HiddenMobileNumber switches debug mode on and relies on this line to switch it off, even
        // when one of its checks fails.
        CLNCommonConfig::setDebugMode(false);
    }
    corvanel::test::ScopedTestRoot root;
};

// Builds an in-memory record with the id "E1" and three numbers. Null and empty arguments are
// handed on as they are, so a test can try both forms of a missing number.
EmployEntityPtr person(const QString& mobile, const QString& fix, const QString& office)
{
    auto e = EmployEntity::dummyEmploy(QStringLiteral("E1"));
    e->setMobileNumber(mobile);
    e->setFixNumber(fix);
    e->setOfficeNumber(office);
    return e;
}

// Keeps the order of the entries, so comparing the result also checks the order in which the
// numbers are offered.
QStringList codesOf(const QList<QVariantMap>& entries)
{
    QStringList codes;
    for (const QVariantMap& entry : entries) {
        codes << entry.value(QStringLiteral("code")).toString();
    }
    return codes;
}

} // namespace

// The id is cut at the first brace, whatever follows: "E1{a}{b}" gives "E1", and "{2}" gives an
// empty id. The record keeps both forms, employId() being the cut one and rawEmployId() the stored
// one. No login is needed for this, hence the plain TEST.
TEST(EmployIdTest, PartTimeSuffixIsCutBeforeFirstBrace)
{
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        { QStringLiteral("E100{2}"), QStringLiteral("E100") },
        { QStringLiteral("E100"), QStringLiteral("E100") },
        { QStringLiteral("{2}"), QStringLiteral("") },
        { QStringLiteral("E1{a}{b}"), QStringLiteral("E1") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EmployEntity::mainEmployIdWithEmployId(c.stored), c.expected) << c.stored.toStdString();
        auto e = EmployEntity::dummyEmploy(c.stored);
        EXPECT_EQ(e->employId(), c.expected);
        EXPECT_EQ(e->rawEmployId(), c.stored);
    }
}

// The name of the interface language comes first, then the other language, then the id. An empty
// text counts as missing just as a null one does. The last two cases have no name at all and show
// "E7", the cut form of "E7{1}".
TEST_F(EmployEntityTest, NameAndJobFollowTheInterfaceLanguage)
{
    const struct {
        const char* language;
        QString chn;
        QString eng;
        QString expectedName;
    } cases[] = {
        { "zh", QStringLiteral("张三"), QStringLiteral("Zhang San"), QStringLiteral("张三") },
        { "zh", QString(), QStringLiteral("Zhang San"), QStringLiteral("Zhang San") },
        { "en", QStringLiteral("张三"), QStringLiteral("Zhang San"), QStringLiteral("Zhang San") },
        { "en", QStringLiteral("张三"), QStringLiteral(""), QStringLiteral("张三") },
        { "en", QString(), QString(), QStringLiteral("E7") },
        { "zh", QStringLiteral(""), QStringLiteral(""), QStringLiteral("E7") },
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so the language of one case does not reach into the
        // next.
        ScopedLanguage language(QString::fromLatin1(c.language));
        auto e = EmployEntity::dummyEmploy(QStringLiteral("E7{1}"));
        e->setNameChn(c.chn);
        e->setNameEng(c.eng);
        // Only the Chinese title is filled. If the title fell back between languages as the name
        // does, the "en" cases would return it here instead of an empty text.
        e->setJobChn(QStringLiteral("经理"));
        e->setJobEng(QString());
        EXPECT_EQ(e->name(), c.expectedName) << c.language;
        EXPECT_EQ(e->selectDisplayTitle(), c.expectedName);
        // No fall-back for the job title.
        EXPECT_EQ(e->job(),
            QString::fromLatin1(c.language) == QLatin1String("zh") ? QStringLiteral("经理") : QString());
    }
}

// Each column gets a value of its own where its type allows, so two swapped columns show up as a
// failed check. The numbers are stored from text and have to come back as integers and flags. The
// agoraId 123456789012 doesn't fit in 32 bits, so a narrower conversion on the way would fail.
TEST_F(EmployEntityTest, RowOfTheEmployTableFillsEveryField)
{
    DirectoryFile file;
    file.insertEmploy({ { "agoraId", "123456789012" }, { "employId", "E100{2}" }, { "name", "李四" },
        { "job", "工程师" }, { "nameEng", "Li Si" }, { "jobEng", "Engineer" },
        { "photoUrl", "avatar/E100.jpg" }, { "mobileNumber", "13800138000" }, { "fixNumber", "02188886666" },
        { "officeNumber", "88" }, { "email", "li@example.com" }, { "email2", "li2@example.com" },
        { "deptId", "D2" }, { "deptName", "研发部" }, { "jobType", "1" }, { "state", "1" }, { "gender", "2" },
        { "searchNamePy", "li si" }, { "searchNamePy4sort", "lisi" }, { "enterpriseAdmin", "1" },
        { "deptAdmin", "0" }, { "hideMobile", "1" } });
    const EmployEntityPtr e = file.readEmploy(QStringLiteral("E100{2}"));
    ASSERT_TRUE(e);
    // Rows of the employ table give type 1; department rows and temporary persons give type 0 in
    // the tests further down.
    EXPECT_EQ(e->type(), 1);
    EXPECT_EQ(e->agoraId(), 123456789012LL);
    EXPECT_EQ(e->employId(), QStringLiteral("E100"));
    EXPECT_EQ(e->nameChn(), QStringLiteral("李四"));
    EXPECT_EQ(e->jobChn(), QStringLiteral("工程师"));
    EXPECT_EQ(e->nameEng(), QStringLiteral("Li Si"));
    EXPECT_EQ(e->jobEng(), QStringLiteral("Engineer"));
    EXPECT_EQ(e->photoUrl(), QStringLiteral("avatar/E100.jpg"));
    EXPECT_EQ(e->mobileNumber(), QStringLiteral("13800138000"));
    EXPECT_EQ(e->fixNumber(), QStringLiteral("02188886666"));
    EXPECT_EQ(e->officeNumber(), QStringLiteral("88"));
    EXPECT_EQ(e->email(), QStringLiteral("li@example.com"));
    EXPECT_EQ(e->email2(), QStringLiteral("li2@example.com"));
    EXPECT_EQ(e->deptId(), QStringLiteral("D2"));
    EXPECT_EQ(e->storedDeptName(), QStringLiteral("研发部"));
    EXPECT_EQ(e->jobType(), 1);
    EXPECT_EQ(e->state(), 1);
    EXPECT_EQ(e->gender(), 2);
    EXPECT_EQ(e->searchNamePy(), QStringLiteral("li si"));
    EXPECT_EQ(e->searchNamePy4sort(), QStringLiteral("lisi"));
    EXPECT_TRUE(e->enterpriseAdmin());
    EXPECT_FALSE(e->deptAdmin());
    EXPECT_TRUE(e->hideMobile());
}

// A short number is an extension and gets the company's main line in front: "021" and "88" become
// "021-88". An empty column stays empty, so the main line alone never appears as an office number.
// In the table six digits still count as an extension, while eight digits count as a complete
// number. Without a main line the column is returned unchanged.
TEST_F(EmployEntityTest, AnExtensionGoesThroughTheMainLineAndACompleteNumberStaysAsItIs)
{
    const struct {
        QString mainLine;
        QString column;
        QString expected;
    } cases[] = {
        { QStringLiteral("021"), QStringLiteral("88"), QStringLiteral("021-88") },
        { QStringLiteral("010-88886666"), QStringLiteral("1003"), QStringLiteral("010-88886666-1003") },
        { QStringLiteral("010-88886666"), QStringLiteral("100312"), QStringLiteral("010-88886666-100312") },
        { QStringLiteral("021"), QStringLiteral(""), QStringLiteral("") },
        // Already complete: a separator, a country code or a whole number's length.
        { QStringLiteral("010-88886666"), QStringLiteral("010-88881003"), QStringLiteral("010-88881003") },
        { QStringLiteral("010-88886666"), QStringLiteral("+86 10 88881003"), QStringLiteral("+86 10 88881003") },
        { QStringLiteral("010-88886666"), QStringLiteral("88881003"), QStringLiteral("88881003") },
        { QStringLiteral("010-88886666"), QStringLiteral("13800138000"), QStringLiteral("13800138000") },
        { QString(), QStringLiteral("88"), QStringLiteral("88") },
        { QString(), QStringLiteral(""), QStringLiteral("") },
    };
    DirectoryFile file;
    int n = 0;
    for (const auto& c : cases) {
        // Logs in again with the main line of this case. It has to come before the record is read,
        // because the expected number depends on the main line in force.
        contacts_test::login(QStringLiteral("u1"), QStringLiteral("d.com"), c.mainLine);
        // A fresh id for each case, E1, E2 and so on. The rows pile up in one file, and a repeated
        // id could make readEmploy return the row of an earlier case.
        const QString id = QStringLiteral("E%1").arg(++n);
        file.insertEmploy({ { "employId", id }, { "officeNumber", c.column } });
        const EmployEntityPtr e = file.readEmploy(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->officeNumber(), c.expected)
            << c.mainLine.toStdString() << " / " << c.column.toStdString();
    }
}

// Every field of a record, nulls told apart from empty texts.
QStringList fieldsOf(const EmployEntity& e)
{
    // QString compares null and empty as equal, so without the marker a reader that returned ""
    // for a NULL column would pass as identical to one that returned null.
    const auto text = [](const QString& value) { return value.isNull() ? QStringLiteral("<null>") : value; };
    // The lists are compared by position. A field added to the record has to be added here too, or
    // a difference in it between the two readers goes unnoticed.
    return { QString::number(e.type()), QString::number(e.agoraId()), text(e.rawEmployId()), text(e.nameChn()),
        text(e.jobChn()), text(e.deptId()), text(e.storedDeptName()), text(e.photoUrl()), text(e.mobileNumber()),
        text(e.fixNumber()), text(e.officeNumber()), text(e.email()), text(e.email2()), text(e.nameEng()),
        text(e.jobEng()), text(e.searchNamePy()), text(e.searchNamePy4sort()), QString::number(e.jobType()),
        QString::number(e.state()), QString::number(e.gender()), QString::number(e.enterpriseAdmin()),
        QString::number(e.deptAdmin()), QString::number(e.hideMobile()) };
}

// Two readers have to agree: employWithEmployResultSet, called once per row, and
// appendEmploysOfStatement, which walks a raw statement by itself. The row reader gives the
// expected values, so this test shows that they match, while RowOfTheEmployTableFillsEveryField
// checks the values themselves.
TEST_F(EmployEntityTest, WholeStatementReadsTheSameRecordsAsRowByRow)
{
    DirectoryFile file;
    file.insertEmploy({ { "agoraId", "123456789012" }, { "employId", "E1{2}" }, { "name", "李四" },
        { "job", "工程师" }, { "nameEng", "Li Si" }, { "photoUrl", "avatar/E1.jpg" },
        { "mobileNumber", "13800138000" }, { "officeNumber", "88" }, { "email", "li@example.com" },
        { "deptId", "D2" }, { "deptName", "研发部" }, { "jobType", "1" }, { "gender", "2" },
        { "searchNamePy", "li si" }, { "searchNamePy4sort", "lisi" }, { "hideMobile", "1" } });
    // Columns left NULL, empty texts, and numbers stored as integers.
    file.insertEmploy({ { "employId", "E2" }, { "name", "" }, { "officeNumber", "" } });
    file.db().exec("INSERT INTO employ(employId, mobileNumber, officeNumber, agoraId, enterpriseAdmin, deptAdmin) "
                   "VALUES('E3', 13900139000, 66, 7, 1, 1)");
    const struct {
        const char* sql;
        QString mainLine;
    } cases[] = {
        { "SELECT * FROM employ ORDER BY employId", QString() },
        { "SELECT * FROM employ ORDER BY employId", QStringLiteral("021") },
        // A statement without some columns reads them as empty, as the row reader does.
        { "SELECT employId, name, jobType FROM employ ORDER BY employId", QString() },
    };
    for (const auto& c : cases) {
        // The login precedes both readers, so they work under the same main line. With "021" the
        // office number "88" of the first row is joined, and both have to do it alike.
        contacts_test::login(QStringLiteral("u1"), QStringLiteral("d.com"), c.mainLine);
        QList<QStringList> rowByRow;
        // The ORDER BY in the SQL matters: the two results are compared by position, and SQLite
        // promises no row order without it.
        SQLite::Statement query(file.db(), c.sql);
        while (query.executeStep()) {
            rowByRow.append(fieldsOf(*EmployEntity::employWithEmployResultSet(query)));
        }
        sqlite3_stmt* whole = nullptr;
        // The second reader takes a plain sqlite3_stmt, so the same SQL is prepared again on the
        // connection that file already holds.
        ASSERT_EQ(sqlite3_prepare_v2(file.db().getHandle(), c.sql, -1, &whole, nullptr), SQLITE_OK);
        QList<EmployEntityPtr> employs;
        // The reader steps the statement to its end and returns SQLite's last code. SQLITE_DONE
        // means that the rows ran out, and an error on the way would show here instead of as a
        // short list.
        EXPECT_EQ(EmployEntity::appendEmploysOfStatement(whole, employs), SQLITE_DONE);
        // The statement still belongs to the caller after the read. It has to be finalized before
        // file goes away, because SQLite won't close a connection that has open statements.
        sqlite3_finalize(whole);
        QList<QStringList> read;
        for (const EmployEntityPtr& e : employs) {
            read.append(fieldsOf(*e));
        }
        // Guards the comparison below: two empty lists would be equal too, and the test would then
        // prove nothing.
        ASSERT_EQ(rowByRow.size(), 3) << c.sql;
        EXPECT_EQ(read, rowByRow) << c.sql << " / " << c.mainLine.toStdString();
    }
}

// A department is held in the same record type as a person, with fields put to another use: its
// own id goes to employId and its parent's id to deptId. So D2 under D1 reads as employId "D2" and
// deptId "D1". The query selects just four columns, and the reader has to manage with those.
TEST_F(EmployEntityTest, DepartmentRowBecomesDepartmentEntry)
{
    ScopedLanguage language(QStringLiteral("zh"));
    DirectoryFile file;
    file.db().exec("INSERT INTO dept(deptId, name, parentId, sumNumber, deep, nameEng, state) "
                   "VALUES('D2', '研发部', 'D1', 5, 1, 'R&D', 0)");
    SQLite::Statement query(file.db(), "SELECT deptId, name, parentId, nameEng FROM dept WHERE deptId = ?");
    query.bind(1, "D2");
    ASSERT_TRUE(query.executeStep());
    const EmployEntityPtr e = EmployEntity::employWithDeptResultSet(query);
    EXPECT_EQ(e->type(), 0);
    EXPECT_EQ(e->employId(), QStringLiteral("D2"));
    EXPECT_EQ(e->nameChn(), QStringLiteral("研发部"));
    EXPECT_EQ(e->nameEng(), QStringLiteral("R&D"));
    EXPECT_EQ(e->deptId(), QStringLiteral("D1"));
    EXPECT_EQ(e->description(), QStringLiteral("* 部门   研发部   "));
}

// Numbers are offered in the order mobile "1", landline "2", office "0", and missing ones are left
// out. The default code is that of the first entry offered, so "021" with no mobile gives code
// "2". A record without numbers has no entries and an empty default code, for null and for empty
// numbers alike.
TEST_F(EmployEntityTest, PhoneEntriesAndDefaultCode)
{
    const struct {
        QString mobile, fix, office;
        QStringList codes;
        QString defaultCode;
        QString callNumber;
    } cases[] = {
        { "138", "021", "88", { "1", "2", "0" }, "1", "138" },
        { "", "021", "", { "2" }, "2", "021" },
        { "", "", "88", { "0" }, "0", "88" },
        { QString(), QString(), QString(), {}, "", "" },
    };
    for (const auto& c : cases) {
        auto e = person(c.mobile, c.fix, c.office);
        EXPECT_EQ(codesOf(e->phoneNumbers()), c.codes);
        EXPECT_EQ(e->extSelectPhoneCode(), c.defaultCode);
        EXPECT_EQ(e->defaultCallNumber(), c.callNumber);
        EXPECT_EQ(e->selectedPhoneNumber(), c.callNumber);
        EXPECT_EQ(e->hasPhoneNumber(), !c.codes.isEmpty());
    }
    const QVariantMap entry = person("", "021", "")->phoneNumbers().value(0);
    EXPECT_EQ(entry.value("type").toString(), QStringLiteral("座机"));
    EXPECT_EQ(entry.value("number").toString(), QStringLiteral("021"));
}

// Reading the code stores the default it finds. The record starts with only "021", so the first
// read stores "2", and the mobile number added later no longer changes the choice although it
// would come first in a new record.
TEST_F(EmployEntityTest, DefaultCodeIsFixedByTheFirstRead)
{
    auto e = person("", "021", "");
    EXPECT_EQ(e->extSelectPhoneCode(), QStringLiteral("2"));
    e->setMobileNumber(QStringLiteral("138"));
    EXPECT_EQ(e->extSelectPhoneCode(), QStringLiteral("2"));
    EXPECT_EQ(e->defaultCallNumber(), QStringLiteral("021"));

    // Without numbers nothing is stored, so a number added later decides.
    auto bare = person(QString(), QString(), QString());
    EXPECT_EQ(bare->extSelectPhoneCode(), QStringLiteral(""));
    bare->setOfficeNumber(QStringLiteral("88"));
    EXPECT_EQ(bare->extSelectPhoneCode(), QStringLiteral("0"));

    // The "no value" marker of the localisation tables counts as no choice.
    auto marked = person("138", "", "");
    marked->setExtSelectPhoneCode(QStringLiteral("NSDictionary+Nullsafe_MoShuJu"));
    EXPECT_EQ(marked->extSelectPhoneCode(), QStringLiteral("1"));
}

// The code "0" points to an office number that is missing, so the call number comes from the
// others, mobile before landline. The fall-back isn't stored as a new choice: had the first call
// saved "2", the second would still return "021" instead of "138".
TEST_F(EmployEntityTest, ChosenCodeWithoutItsNumberFallsBackInFixedOrder)
{
    auto e = person("", "021", "");
    e->setExtSelectPhoneCode(QStringLiteral("0"));
    EXPECT_EQ(e->defaultCallNumber(), QStringLiteral("021"));
    e->setMobileNumber(QStringLiteral("138"));
    EXPECT_EQ(e->defaultCallNumber(), QStringLiteral("138"));
}

// Code "3" stands for the network call, which has no number and is recognised by its title, in
// both forms that the bool argument gives. While it is chosen, none of the three real numbers
// counts as selected. With code "2" just the landline number does.
TEST_F(EmployEntityTest, PhoneNumberSelection)
{
    auto e = person("138", "021", "88");
    e->setExtSelectPhoneCode(QStringLiteral("3"));
    EXPECT_TRUE(e->isPhoneNumberSelected(CAASConstants::title4网络电话(false)));
    EXPECT_TRUE(e->isPhoneNumberSelected(CAASConstants::title4网络电话(true)));
    for (const char* number : { "138", "021", "88" }) {
        EXPECT_FALSE(e->isPhoneNumberSelected(QString::fromLatin1(number))) << number;
    }
    e->setExtSelectPhoneCode(QStringLiteral("2"));
    EXPECT_TRUE(e->isPhoneNumberSelected(QStringLiteral("021")));
    EXPECT_FALSE(e->isPhoneNumberSelected(QStringLiteral("138")));
    EXPECT_FALSE(e->isPhoneNumberSelected(QStringLiteral("999")));
}

// The code decides which of the three fields takes the number; with an empty or null code the
// number is dropped. The single name given fills both languages, so the interface language makes
// no difference to it.
TEST_F(EmployEntityTest, TemporaryPersonStoresNumberByCode)
{
    const struct {
        QString code;
        const char* field;
    } cases[]
        = { { "1", "mobile" }, { "2", "fix" }, { "0", "office" }, { "", nullptr }, { QString(), nullptr } };
    for (const auto& c : cases) {
        auto e = EmployEntity::employWithId("X1", "外部", "a.png", c.code, "5550100");
        EXPECT_EQ(e->type(), 0);
        EXPECT_EQ(e->nameChn(), QStringLiteral("外部"));
        EXPECT_EQ(e->nameEng(), QStringLiteral("外部"));
        EXPECT_EQ(e->photoUrl(), QStringLiteral("a.png"));
        const QString field = c.field ? QString::fromLatin1(c.field) : QString();
        EXPECT_EQ(e->mobileNumber(), field == "mobile" ? QStringLiteral("5550100") : QString());
        EXPECT_EQ(e->fixNumber(), field == "fix" ? QStringLiteral("5550100") : QString());
        EXPECT_EQ(e->officeNumber(), field == "office" ? QStringLiteral("5550100") : QString());
    }
    EXPECT_EQ(EmployEntity::dummyEmploy(QString())->employId(), QStringLiteral(""));
    // Needed next to the check above, which a null QString would pass as well. An id built from
    // null has to be an empty text, not a null one.
    EXPECT_FALSE(EmployEntity::dummyEmploy(QString())->employId().isNull());
}

// A call matches when its number is a tail of the mobile number. A 13-character number first loses
// its country code: "8613800138000" is compared as "13800138000". With the plus sign it has 14
// characters, is compared whole, and is longer than the stored number, so it can't be a tail.
// "138001" occurs at the start of the mobile number, which is not enough.
TEST_F(EmployEntityTest, TelNumberMatchForCalls)
{
    auto e = person("13800138000", "", "");
    const struct {
        QString number;
        bool expected;
    } cases[] = {
        { "13800138000", true },
        { "8613800138000", true }, // 13 characters with the country code
        { "+8613800138000", false }, // 14 characters: compared whole
        { "00138000", true }, // any tail of the mobile number
        { "138001", false },
        { "8613800138001", false },
        { "", false }, // QString::endsWith("") would say yes
        { QString(), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CAASConstants::employ(e, c.number), c.expected) << c.number.toStdString();
    }
    // A person without a mobile number and a null record both answer no, so callers may pass the
    // result of a failed lookup.
    EXPECT_FALSE(CAASConstants::employ(person("", "", ""), QStringLiteral("138")));
    EXPECT_FALSE(CAASConstants::employ(nullptr, QStringLiteral("138")));
}

// Hiding changes just the text for display: it becomes empty, or in debug mode a notice that the
// number is hidden. In neither case does the number itself appear.
TEST_F(EmployEntityTest, HiddenMobileNumber)
{
    auto e = person("138", "", "");
    EXPECT_EQ(e->displayMobileNumber(), QStringLiteral("138"));
    e->setHideMobile(true);
    EXPECT_EQ(e->displayMobileNumber(), QStringLiteral(""));
    CLNCommonConfig::setDebugMode(true);
    EXPECT_EQ(e->displayMobileNumber(), QStringLiteral("号码隐藏（调试模式）"));
}

// Equality goes by the cut id, so the main job "E100" and the part-time job "E100{3}" are the same
// person. It has to hold in both directions and between records and tree items, since either side
// may be the one asked.
TEST_F(EmployEntityTest, EqualityByCutIdWithRecordsAndItems)
{
    auto main = EmployEntity::dummyEmploy(QStringLiteral("E100"));
    auto partTime = EmployEntity::dummyEmploy(QStringLiteral("E100{3}"));
    auto other = EmployEntity::dummyEmploy(QStringLiteral("E101"));
    EXPECT_TRUE(main->isEqual(partTime.get()));
    EXPECT_TRUE(partTime->isEqual(main.get()));
    EXPECT_FALSE(main->isEqual(other.get()));
    // The cast says which pointer type is meant, as isEqual is called with records and with items.
    // Null is equal to nothing.
    EXPECT_FALSE(main->isEqual(static_cast<const EmployEntity*>(nullptr)));

    C2EmployItem item;
    item.setItemId(QStringLiteral("E100{3}"));
    EXPECT_TRUE(main->isEqual(&item));
    EXPECT_TRUE(item.isEqual(main.get()));
    EXPECT_TRUE(main->toC2EmployItem()->isEqual(partTime.get()));
}

// The tree item takes its titles from the record: name, job, then mobile number. The Chinese
// language is set because title1 and title2 follow it.
TEST_F(EmployEntityTest, TreeItemFromRecord)
{
    ScopedLanguage language(QStringLiteral("zh"));
    // Set before the item is made, because the record stores only a path and the item carries a
    // full URL. The server URL ends with a slash and the path begins with one; the joined URL must
    // have just one there.
    CLNCommonConfig::setServerURL(QStringLiteral("http://127.0.0.1:1/"));
    auto e = person("138", "", "");
    e->setNameChn(QStringLiteral("王五"));
    e->setJobChn(QStringLiteral("经理"));
    e->setDeptId(QStringLiteral("D3"));
    e->setPhotoUrl(QStringLiteral("/avatar/E1.jpg"));
    e->setAdmin(true);
    const C2EmployItemPtr item = e->toC2EmployItem();
    EXPECT_EQ(item->itemId(), QStringLiteral("E1"));
    EXPECT_EQ(item->deptId(), QStringLiteral("D3"));
    EXPECT_EQ(item->title1(), QStringLiteral("王五"));
    EXPECT_EQ(item->title2(), QStringLiteral("经理"));
    EXPECT_EQ(item->title3(), QStringLiteral("138"));
    EXPECT_EQ(item->tag1(), QStringLiteral("1"));
    EXPECT_EQ(item->photoURL(), QUrl(QStringLiteral("http://127.0.0.1:1/avatar/E1.jpg")));
    EXPECT_EQ(e->cardTextDesc(), QStringLiteral("王五(经理): 138\n"));
    // The tag is worked out from the record when the item is made, so a change of the admin flag
    // shows in a newly made item.
    e->setAdmin(false);
    EXPECT_EQ(e->toC2EmployItem()->tag1(), QStringLiteral(""));
}

TEST_F(EmployEntityTest, SharedRecordReadFromManyThreads)
{
    // The lookups hand one cached record to the main thread, the message link's queue and the
    // call service's queues; the first read of the phone code stores it.
    for (int round = 0; round < 20; ++round) {
        // A new record in each round, because the stored code can be raced for only once per
        // record. The mobile number is empty, so the expected code is "2" with the number "021",
        // although an office number exists too.
        auto e = person("", "021", "88");
        // The threads only count mismatches, and the check runs once on the test's own thread
        // after they have ended.
        std::atomic_int wrong { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    if (e->extSelectPhoneCode() != QLatin1String("2")
                        || e->defaultCallNumber() != QLatin1String("021")) {
                        ++wrong;
                    }
                    // Writes to the shared record while other threads read it, so the test covers
                    // more than concurrent reads.
                    e->setExtOnline(i % 2 == 0);
                    (void)e->name();
                }
            });
        }
        // Joining has to happen within the round: the threads hold e and wrong by reference, and
        // destroying a std::thread that is still joinable ends the process.
        for (auto& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(wrong.load(), 0);
    }
}

// Only the value 1 means online, as a number or as the text "1". Another number such as 2, a null
// value and a missing key all mean offline.
TEST(EmployStateTest, PresenceFromServer)
{
    const struct {
        QVariantMap raw;
        bool mobile, pc, meeting;
    } cases[] = {
        { { { "userId", "E1" }, { "activeStateOfMobile", 1 }, { "activeStateOfPc", 1 },
              { "activeStateOfMeeting", 1 } },
            true, true, true },
        { { { "userId", "E1" }, { "activeStateOfPc", 2 } }, false, false, false },
        { { { "userId", "E1" }, { "activeStateOfPc", "1" },
              { "activeStateOfMobile", QVariant::fromValue(nullptr) } },
            false, true, false },
        { { { "userId", "E1" } }, false, false, false },
    };
    for (const auto& c : cases) {
        const C2EmployStatePtr state = C2EmployState::stateWithRaw(c.raw);
        EXPECT_EQ(state->employId(), QStringLiteral("E1"));
        EXPECT_EQ(state->mobileOnline(), c.mobile);
        EXPECT_EQ(state->pcOnline(), c.pc);
        EXPECT_EQ(state->meetingOnline(), c.meeting);
    }
    // Two states are equal when they belong to the same person, whatever their presence. Equality
    // therefore can't be used to find out whether someone's presence has changed.
    EXPECT_TRUE(
        C2EmployState::stateWithRaw({ { "userId", "E1" } })
            ->isEqual(C2EmployState::stateWithRaw({ { "userId", "E1" }, { "activeStateOfPc", 1 } }).get()));
    EXPECT_FALSE(C2EmployState::stateWithRaw(
        { { "userId",
            "E1" } })->isEqual(C2EmployState::stateWithRaw({ { "userId", "E2" } }).get()));
}

// Some status constants share one text under two names, so code that compares against either name
// has to see the same value.
TEST(CallStatusWordsTest, SharedWordsCompareEqual)
{
    EXPECT_EQ(kCAASCallStatus_3_In, kCAASCallStatus_Meeing_IN);
    EXPECT_EQ(kCAASCallStatus_3_Out, kCAASCallStatus_Meeing_OUT);
    EXPECT_EQ(kCAASCallStatus_3_In_And_Muted, kCAASCallStatus_Meeing_MUTE);
    EXPECT_EQ(kCAASCallStatus_NO_ANSWER, QStringLiteral("NOANSWER"));
    EXPECT_EQ(kCAASCallStatus_Unkown, QStringLiteral("FETCHING"));
    EXPECT_EQ(kCAASCallStatus_END, QStringLiteral("Destroyed"));
    EXPECT_EQ(kMINA_KEY_Meeting_Change_ChairMan, QStringLiteral("isChair"));
    EXPECT_FALSE(CAASConstants::alreadyInCallMeeting());
    CAASConstants::setAlreadyInCallMeeting(true);
    EXPECT_TRUE(CAASConstants::alreadyInCallMeeting());
    // The flag is static and outlives the test. Left at true, it would break the first check on
    // the flag when the test is repeated in the same process.
    CAASConstants::setAlreadyInCallMeeting(false);
}

// Chinese characters are turned into pinyin and then into keypad digits: 张三 is "zhangsan", which
// gives 94264 and 726. The short form takes only the initials, z and s, hence "97". In "Li 2-x"
// the capital L still counts as 5, while the blank, the digit and the hyphen are dropped, leaving
// "549".
TEST(NumberUtilTest, KeypadDigits)
{
    EXPECT_EQ(NumberUtil::string2numberFull(QStringLiteral("李")), QStringLiteral("54"));
    EXPECT_EQ(NumberUtil::string2numberFull(QStringLiteral("张三")), QStringLiteral("94264726"));
    EXPECT_EQ(NumberUtil::string2numberShort(QStringLiteral("张三")), QStringLiteral("97"));
    EXPECT_EQ(NumberUtil::string2numberFull(QStringLiteral("Li 2-x")), QStringLiteral("549"));
    // The letters sit at the borders of the key groups, such as s on 7 and t on 8. A capital gives
    // nothing here, although string2numberFull accepts one.
    const struct {
        char16_t c;
        const char* digit;
    } cases[] = { { u'a', "2" }, { u'c', "2" }, { u'd', "3" }, { u's', "7" }, { u't', "8" }, { u'v', "8" },
        { u'w', "9" }, { u'z', "9" }, { u'A', "" }, { u'5', "" }, { u' ', "" }, { u'张', "" } };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberUtil::_char2number(QChar(c.c)), QString::fromLatin1(c.digit)) << int(c.c);
    }
}

// The key may be the text itself, the digits of the initials or digits from the full pinyin, and
// the highlight always covers whole characters of the name. For example "4264" lies inside 94264,
// the digits of "zhang", so 张 is marked although the key skips its first letter.
TEST(NumberUtilTest, HighlightRanges)
{
    const QFont font;
    const struct {
        QString name;
        QString key;
        QString highlighted; // empty: no highlight
    } cases[] = {
        { "张三丰", "三", "三" }, // the key itself
        { "张三丰", "97", "张三" }, // initials z s f -> 9 7 3
        { "张三丰", "7", "三" },
        { "张三丰", "726", "三" }, // san: the narrowest run whose full pinyin holds the key
        { "张三丰", "4264", "张" }, // inside zhang
        { "张三丰", "", "" }, // an empty key matches nothing
        { "张三丰", "000", "" },
    };
    for (const auto& c : cases) {
        const auto text = NumberUtil::attrName(c.name, c.key, font, Qt::black, Qt::red);
        // A key that doesn't match still yields a text, only without a highlight. The optional is
        // empty just for unusable arguments, as the two checks after the loop show.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->text, c.name);
        EXPECT_EQ(text->highlightedText(), c.highlighted) << c.key.toStdString();
        EXPECT_EQ(text->hasHighlight(), !c.highlighted.isEmpty());
    }
    // A name that isn't a string and a key that is an invalid QVariant give no text at all, unlike
    // an empty key string, which gives the plain name.
    EXPECT_FALSE(
        NumberUtil::attrName(QVariant(12), QStringLiteral("1"), font, Qt::black, Qt::red).has_value());
    EXPECT_FALSE(
        NumberUtil::attrName(QStringLiteral("张三"), QVariant(), font, Qt::black, Qt::red).has_value());

    // Phone numbers are searched for the key as plain text. In "13800138000" the key "0013" begins
    // at index 3, counted from 0, and covers four digits.
    const auto phone = NumberUtil::attrPhone(
        QStringLiteral("13800138000"), QStringLiteral("0013"), font, Qt::black, Qt::red);
    ASSERT_TRUE(phone.has_value());
    EXPECT_EQ(phone->highlightStart, 3);
    EXPECT_EQ(phone->highlightLength, 4);
    EXPECT_FALSE(phone->highlightStroke);
    EXPECT_FALSE(NumberUtil::attrPhone(QStringLiteral("138"), QStringLiteral("9"), font, Qt::black, Qt::red)
                     ->hasHighlight());
}
