#include "DirectoryTestSupport.h"

#include <CLNCommon/HanziUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNContact/NumberUtil.h>
#include <platform/Files.h>
#include <testserver/DirectoryArchive.h>

#include <QDir>
#include <SQLiteCpp/Statement.h>
#include <platform/DbQueue.h>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using contacts_test::queryNumber;
using contacts_test::queryText;
using corvanel::testserver::ArchiveEncryption;
using corvanel::testserver::buildZipArchive;
using corvanel::testserver::DirectoryArchiveOptions;
using Files = QList<QPair<QString, QByteArray>>;

namespace {

const QByteArray kUserHeader = "agoraId;employId;deptId;state;order;jobType;name;nameEn;countDept;;;;;gender;photo;"
                               "mobile;fix;office;mail;mail2;job;jobEn;;entAdmin;deptAdmin;hideMobile\n";
const QByteArray kDeptHeader = "deptId;name;nameEn;order;parentId;state\n";

// A 26-field employee line; `fields` overrides by index; `count` cuts the line.
QByteArray userLine(const QString& id, const QString& dept, const QString& state, const QString& name,
    QMap<int, QString> fields = {}, int count = 26)
{
    QStringList f(26);
    f[0] = QStringLiteral("7") + id.mid(1);
    f[1] = id;
    f[2] = dept;
    f[3] = state;
    f[4] = QStringLiteral("1");
    f[5] = QStringLiteral("0");
    f[6] = name;
    f[7] = QStringLiteral("Name ") + id;
    f[8] = dept;
    f[15] = QStringLiteral("1380000") + id.mid(1);
    f[20] = QStringLiteral("工程师");
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        f[it.key()] = it.value();
    }
    return f.mid(0, count).join(QLatin1Char(';')).toUtf8() + '\n';
}

Files companyFiles()
{
    // A (root) > B > C: 2 counted rows under A, 3 under B, 4 under C; a hidden row under C.
    QByteArray users = kUserHeader;
    int n = 0;
    const auto add = [&](const char* dept, int count, const char* state) {
        for (int i = 0; i < count; ++i) {
            users += userLine(QStringLiteral("u%1").arg(++n), QString::fromLatin1(dept), QString::fromLatin1(state),
                QStringLiteral("张三"));
        }
    };
    add("A", 2, "0");
    add("B", 2, "0");
    add("B", 1, "2");
    add("C", 4, "0");
    add("C", 1, "1");
    const QByteArray depts = kDeptHeader + "A;甲;Alpha;1;;0\nB;乙;Beta;2;A;0\nC;丙;Gamma;3;B;0\n";
    return { { QStringLiteral("user0001.txt"), users }, { QStringLiteral("department.txt"), depts } };
}

QByteArray zip(const Files& files, ArchiveEncryption encryption = ArchiveEncryption::Aes256,
    const QString& password = QStringLiteral("Qm4tLr8WzK2pYc6N"))
{
    DirectoryArchiveOptions options;
    options.encryption = encryption;
    options.password = password;
    return buildZipArchive(files, options);
}

class DirectoryImportTest : public contacts_test::DirectoryFixture {
protected:
    qint64 employCount() { return queryNumber("SELECT COUNT(1) FROM employ"); }
    qint64 sumOf(const char* dept)
    {
        return queryNumber("SELECT sumNumber FROM dept WHERE deptId = ?", QString::fromLatin1(dept));
    }
    qint64 deepOf(const char* dept)
    {
        return queryNumber("SELECT deep FROM dept WHERE deptId = ?", QString::fromLatin1(dept));
    }
    // The import rebuilds the employee indexes; a rollback must bring them back too.
    QString employIndexes()
    {
        return queryText("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                         "AND tbl_name = 'employ' ORDER BY name)");
    }
    // The import enlarges the write connection's page cache for itself only.
    qint64 writeCacheSize()
    {
        qint64 size = 0;
        CLNContactDBUtil::queue4Create()->inDatabase([&](corvanel::Database& db) {
            SQLite::Statement st(db.raw(), "PRAGMA cache_size");
            size = st.executeStep() ? st.getColumn(0).getInt64() : 0;
        });
        return size;
    }
};

const QString kEmployIndexes = QStringLiteral("idx_employ_agoraId,idx_employ_deptId,idx_employ_employId");

} // namespace

// Traditional encryption and both forms of WinZip AES (AE-2 stores no checksum).
TEST_F(DirectoryImportTest, EveryEncryptionImportsWithDepthsAndRolledUpCounts)
{
    for (const ArchiveEncryption encryption :
        { ArchiveEncryption::Traditional, ArchiveEncryption::Aes256Ae1, ArchiveEncryption::Aes256 }) {
        SCOPED_TRACE(int(encryption));
        ASSERT_TRUE(C2Util::importArchiveData(zip(companyFiles(), encryption)));
        EXPECT_EQ(employCount(), 10);
        EXPECT_EQ(sumOf("A"), 9);
        EXPECT_EQ(sumOf("B"), 7);
        EXPECT_EQ(sumOf("C"), 4) << "the hidden row is stored but not counted";
        EXPECT_EQ(deepOf("A"), 0);
        EXPECT_EQ(deepOf("B"), 1);
        EXPECT_EQ(deepOf("C"), 2);
    }
    // Computed and joined columns of one row.
    EXPECT_EQ(queryText("SELECT searchNamePy FROM employ WHERE employId = 'u1'"), QStringLiteral("zhang san"));
    EXPECT_EQ(queryText("SELECT nameNumberFull FROM employ WHERE employId = 'u1'"),
        NumberUtil::string2numberFull(QStringLiteral("张三")));
    EXPECT_EQ(queryText("SELECT nameNumberShort FROM employ WHERE employId = 'u1'"), QStringLiteral("97"));
    EXPECT_EQ(queryText("SELECT deptName FROM employ WHERE employId = 'u3'"), QStringLiteral("乙"));
    EXPECT_EQ(queryNumber("SELECT state FROM employ WHERE employId = 'u10'"), 1);
    EXPECT_EQ(C2Biz::findAllEmploys().size(), 9);
}

TEST_F(DirectoryImportTest, ShortLinesNumberingGapsAndFlags)
{
    const QByteArray first = kUserHeader + userLine(QStringLiteral("u1"), QStringLiteral("A"), QStringLiteral("0"),
                                               QStringLiteral("甲"), {}, 22)
        + userLine(QStringLiteral("u2"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("乙"), {}, 21)
        + userLine(QStringLiteral("u3"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("丙"),
            { { 23, QStringLiteral("1") }, { 24, QStringLiteral("0") }, { 25, QStringLiteral("1") } })
        + "\r\n";
    const QByteArray second = kUserHeader + userLine(QStringLiteral("u4"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("丁"));
    // Fields past the 26th are ignored; the flags still come from fields 23 to 25.
    QByteArray wide = userLine(QStringLiteral("u6"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("己"),
        { { 24, QStringLiteral("1") } });
    wide.insert(wide.size() - 1, ";1;1;x;");
    const QByteArray fourth = kUserHeader + userLine(QStringLiteral("u5"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("戊"));
    ASSERT_TRUE(C2Util::importArchiveData(zip({ { QStringLiteral("user0001.txt"), first },
        { QStringLiteral("user0002.txt"), second + wide }, { QStringLiteral("user0004.txt"), fourth },
        { QStringLiteral("department.txt"), kDeptHeader + "A;甲;Alpha;1;;0\n" } })));
    EXPECT_EQ(employCount(), 4) << "21 fields is too short; file 4 follows a gap";
    EXPECT_EQ(queryNumber("SELECT enterpriseAdmin * 100 + deptAdmin * 10 + hideMobile FROM employ WHERE employId = 'u6'"), 10);
    EXPECT_EQ(queryText("SELECT jobEng FROM employ WHERE employId = 'u6'"), QString());
    EXPECT_EQ(queryNumber("SELECT enterpriseAdmin + deptAdmin + hideMobile FROM employ WHERE employId = 'u1'"), 0);
    EXPECT_EQ(queryNumber("SELECT enterpriseAdmin FROM employ WHERE employId = 'u3'"), 1);
    EXPECT_EQ(queryNumber("SELECT deptAdmin FROM employ WHERE employId = 'u3'"), 0);
    EXPECT_EQ(queryNumber("SELECT hideMobile FROM employ WHERE employId = 'u3'"), 1);
    EXPECT_EQ(sumOf("A"), 4);
}

TEST_F(DirectoryImportTest, ChildListedBeforeItsParentIsTreatedAsARoot)
{
    Files files = companyFiles();
    files[1].second = kDeptHeader + "C;丙;Gamma;3;B;0\nA;甲;Alpha;1;;0\nB;乙;Beta;2;A;0\nshort;line\n";
    ASSERT_TRUE(C2Util::importArchiveData(zip(files)));
    EXPECT_EQ(deepOf("C"), 0);
    EXPECT_EQ(sumOf("C"), 4);
    // Its subtree is rolled up as a root's; B, below A, is deeper than any level rolled up
    // above it, so it keeps its own count, and A adds B's.
    EXPECT_EQ(sumOf("B"), 3);
    EXPECT_EQ(sumOf("A"), 2 + 3);
    EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM dept"), 3);
}

// The archive with the named entry's compression method set to one no reader knows.
QByteArray withUnknownMethod(QByteArray archive, const QByteArray& name)
{
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 4)) {
        const auto* header = reinterpret_cast<const uchar*>(archive.constData() + at);
        const int nameLength = header[28] | (header[29] << 8);
        if (archive.mid(at + 46, nameLength) == name) {
            archive[at + 10] = char(0xff);
            archive[at + 11] = char(0x00);
        }
    }
    return archive;
}

TEST_F(DirectoryImportTest, FailuresLeaveTheOldDirectory)
{
    const qint64 cacheSize = writeCacheSize();
    ASSERT_TRUE(C2Util::importArchiveData(zip(companyFiles())));
    ASSERT_EQ(employCount(), 10);
    EXPECT_EQ(employIndexes(), kEmployIndexes);
    EXPECT_EQ(writeCacheSize(), cacheSize);

    // One byte of the first entry's encrypted data changed (behind its salt and verifier):
    // AE-2 has no checksum, the authentication code must catch it.
    QByteArray tampered = zip(companyFiles(), ArchiveEncryption::Aes256);
    const auto u16 = [&](int at) { return int(quint8(tampered[at])) | int(quint8(tampered[at + 1])) << 8; };
    tampered[30 + u16(26) + u16(28) + 16 + 2 + 3] ^= 0x5a;
    const QByteArray oneRow = kUserHeader + userLine(QStringLiteral("x1"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("新"));
    const QByteArray dept = kDeptHeader + "A;甲;Alpha;1;;0\n";
    const struct {
        const char* name;
        QByteArray archive;
    } cases[] = {
        { "wrong password", zip(companyFiles(), ArchiveEncryption::Aes256, QStringLiteral("wrong")) },
        { "wrong password (traditional)", zip(companyFiles(), ArchiveEncryption::Traditional, QStringLiteral("wrong")) },
        { "wrong password (AE-1)", zip(companyFiles(), ArchiveEncryption::Aes256Ae1, QStringLiteral("wrong")) },
        { "tampered AE-2 data", tampered },
        { "not a zip", QByteArray("PK\x03\x04 this is not an archive") },
        { "empty", QByteArray() },
        { "no department file", zip({ { QStringLiteral("user0001.txt"), oneRow } }) },
        { "no first employee file", zip({ { QStringLiteral("user0002.txt"), oneRow }, { QStringLiteral("department.txt"), dept } }) },
        { "no usable employee row", zip({ { QStringLiteral("user0001.txt"), kUserHeader + "a;b;c\n" }, { QStringLiteral("department.txt"), dept } }) },
        { "department file of an unknown method",
            withUnknownMethod(zip(companyFiles(), ArchiveEncryption::None), "department.txt") },
        { "entries only under folders",
            zip({ { QStringLiteral("../user0001.txt"), oneRow }, { QStringLiteral("x/department.txt"), dept } }) },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(C2Util::importArchiveData(c.archive)) << c.name;
        EXPECT_EQ(employCount(), 10) << c.name;
        EXPECT_EQ(sumOf("A"), 9) << c.name;
        EXPECT_EQ(employIndexes(), kEmployIndexes) << c.name;
        EXPECT_EQ(writeCacheSize(), cacheSize) << c.name;
    }
    EXPECT_EQ(queryText("SELECT deptName FROM employ WHERE employId = 'u3'"), QStringLiteral("乙"));
}

TEST_F(DirectoryImportTest, HostileEntriesAreSkippedAndSizesCapped)
{
    const QString folder = CLNContactCacheMgr::path4relative(QStringLiteral("contact"));
    const QString zipPath = CLNContactCacheMgr::path4relative(QStringLiteral("hostile.zip"));
    Files files = companyFiles();
    files.append({ QStringLiteral("../escape.txt"), "x" });
    files.append({ QStringLiteral("/tmp/absolute.txt"), "x" });
    files.append({ QStringLiteral("sub/user0002.txt"), "x" });
    files.append({ QStringLiteral("..\\user0003.txt"), "x" });
    files.append({ QStringLiteral("notes.txt"), "x" });
    ASSERT_TRUE(corvanel::files::writeAtomically(zipPath, zip(files)));
    ASSERT_TRUE(C2Util::decompressFile(zipPath, folder));
    QStringList written = QDir(folder).entryList(QDir::Files);
    written.sort();
    EXPECT_EQ(written, (QStringList { QStringLiteral("department.txt"), QStringLiteral("user0001.txt") }));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder).absolutePath() + QStringLiteral("/escape.txt")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/absolute.txt")));
    EXPECT_TRUE(C2Util::importArchive(zipPath));
    EXPECT_EQ(employCount(), 10);

    // An entry that inflates past the cap is not read, so the import fails as a whole.
    const C2Util::Limits saved = C2Util::limits();
    C2Util::Limits small = saved;
    small.maxEntryBytes = 512;
    C2Util::setLimits(small);
    Files big = companyFiles();
    big[0].second += QByteArray(4096, '\n');
    EXPECT_FALSE(C2Util::importArchiveData(zip(big)));
    C2Util::setLimits(saved);
    EXPECT_EQ(employCount(), 10);
}

TEST_F(DirectoryImportTest, PasswordIsASetting)
{
    C2Util::setArchivePassword(QStringLiteral("other-key"));
    EXPECT_FALSE(C2Util::importArchiveData(zip(companyFiles())));
    EXPECT_TRUE(C2Util::importArchiveData(zip(companyFiles(), ArchiveEncryption::Aes256, QStringLiteral("other-key"))));
    C2Util::setArchivePassword(QString());
    EXPECT_EQ(C2Util::archivePassword(), QStringLiteral("Qm4tLr8WzK2pYc6N"));
}

TEST_F(DirectoryImportTest, IncrementalRows)
{
    ASSERT_TRUE(C2Util::importArchiveData(zip(companyFiles())));
    const QVariantMap newDept { { QStringLiteral("deptId"), QStringLiteral("D") }, { QStringLiteral("pId"), QStringLiteral("B") },
        { QStringLiteral("name"), QStringLiteral("丁") }, { QStringLiteral("nameEn"), QStringLiteral("Delta") } };
    const QVariantMap orphanDept { { QStringLiteral("deptId"), QStringLiteral("E") }, { QStringLiteral("pId"), QStringLiteral("none") },
        { QStringLiteral("name"), QStringLiteral("戊") } };
    const auto employ = [](const char* dept, const char* name) {
        return QVariantMap { { QStringLiteral("userId"), QStringLiteral("n1") }, { QStringLiteral("contactId"), 555 },
            { QStringLiteral("userName"), QString::fromUtf8(name) }, { QStringLiteral("deptId"), QString::fromLatin1(dept) },
            { QStringLiteral("adminEntFlag"), 1 }, { QStringLiteral("hideMobileFlag"), QStringLiteral("1") },
            { QStringLiteral("mobile"), QStringLiteral("13900000000") } };
    };
    CLNContactDBUtil::queue4Create()->inDatabase([&](corvanel::Database& db) {
        C2Util::insertDeptWithRaw(newDept, db);
        C2Util::insertDeptWithRaw(orphanDept, db);
        C2Util::insertEmployWithRaw(employ("A", "甲一"), db);
        C2Util::insertEmployWithRaw(employ("D", "曾一"), db);
        C2Util::updateDeptWithRaw({ { QStringLiteral("deptId"), QStringLiteral("D") }, { QStringLiteral("pId"), QStringLiteral("B") },
                                      { QStringLiteral("name"), QStringLiteral("丁二") }, { QStringLiteral("deptState"), 0 } },
            db);
    });
    EXPECT_EQ(deepOf("D"), 2);
    EXPECT_EQ(deepOf("E"), 1);
    EXPECT_EQ(sumOf("D"), 0);
    EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM employ WHERE employId = 'n1'"), 1) << "the second insert replaces the first";
    EXPECT_EQ(queryText("SELECT deptId FROM employ WHERE employId = 'n1'"), QStringLiteral("D"));
    EXPECT_EQ(queryText("SELECT deptName FROM employ WHERE employId = 'n1'"), QStringLiteral("丁二"));
    EXPECT_EQ(queryText("SELECT searchNamePy FROM employ WHERE employId = 'n1'"), QStringLiteral("zeng yi"));
    EXPECT_EQ(queryNumber("SELECT agoraId FROM employ WHERE employId = 'n1'"), 555);
    EXPECT_EQ(queryNumber("SELECT enterpriseAdmin + hideMobile FROM employ WHERE employId = 'n1'"), 2);

    CLNContactDBUtil::queue4Create()->inDatabase([&](corvanel::Database& db) {
        QVariantMap update = employ("A", "甲二");
        update.insert(QStringLiteral("userState"), 1);
        C2Util::updateEmployWithRaw(update, db);
    });
    C2Biz::clearEmployCache();
    EXPECT_EQ(C2Biz::findEmployById(QStringLiteral("n1"))->nameChn(), QStringLiteral("甲二"));
    EXPECT_TRUE(C2Biz::searchWithKey(QStringLiteral("甲二")).isEmpty()) << "state 1 hides the row";
}

TEST_F(DirectoryImportTest, FastPinyinAgreesWithTheTransliterator)
{
    // The import composes names from per-character readings; they must read as HanziUtil does.
    const QStringList names { QStringLiteral("单田芳"), QStringLiteral("曾国藩"), QStringLiteral("长孙无忌"),
        QStringLiteral("欧阳修"), QStringLiteral("Tom张"), QStringLiteral("王2小明"), QStringLiteral("Mary Smith"),
        QStringLiteral("乐乐"), QStringLiteral("　李白　") };
    Files files = { { QStringLiteral("department.txt"), kDeptHeader + "A;甲;Alpha;1;;0\n" } };
    QByteArray users = kUserHeader;
    for (int i = 0; i < names.size(); ++i) {
        users += userLine(QStringLiteral("p%1").arg(i), QStringLiteral("A"), QStringLiteral("0"), names.at(i));
    }
    files.append({ QStringLiteral("user0001.txt"), users });
    ASSERT_TRUE(C2Util::importArchiveData(zip(files)));
    for (int i = 0; i < names.size(); ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        const QString stored = queryText("SELECT name FROM employ WHERE employId = ?", id);
        EXPECT_EQ(queryText("SELECT searchNamePy FROM employ WHERE employId = ?", id), HanziUtil::hz2py(stored)) << names.at(i).toStdString();
        EXPECT_EQ(queryText("SELECT searchNamePy4sort FROM employ WHERE employId = ?", id), HanziUtil::hz2py4sort(stored));
        EXPECT_EQ(queryText("SELECT nameNumberShort FROM employ WHERE employId = ?", id), NumberUtil::string2numberShort(stored));
    }
}

namespace {

// The process's resident memory now and at its peak since the peak was last reset (0 where /proc
// is missing).
qint64 statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Sets the uncompressed size of every entry, in the local and the central headers, to `size`.
void hideSizes(QByteArray& zip, quint32 size)
{
    const auto put32 = [&zip](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i) {
            zip[at + i] = char((value >> (8 * i)) & 0xff);
        }
    };
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        put32(at + 22, size);
    }
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        put32(at + 24, size);
    }
}

} // namespace

// A zip bomb of a few MB that inflates to 640 MiB is refused under the usual caps, and costs no
// more memory than they allow: entries that declare their sizes are refused before anything is
// inflated, entries that hide them stop at the cap. The directory stays as it was.
TEST_F(DirectoryImportTest, ZipBombsAreRefusedWithinTheCaps)
{
    ASSERT_TRUE(C2Util::importArchiveData(zip(companyFiles())));
    ASSERT_EQ(employCount(), 10);
    const C2Util::Limits caps = C2Util::limits();
    QByteArray bomb;
    {
        Files files = companyFiles();
        const QByteArray filler(64 * 1024 * 1024, '\n'); // shared by the entries
        for (int n = 2; n <= 11; ++n) {
            files.append({ QStringLiteral("user%1.txt").arg(n, 4, 10, QLatin1Char('0')), filler });
        }
        bomb = zip(files);
    }
    ASSERT_LT(bomb.size(), 8 * 1024 * 1024);
    QByteArray hidden = bomb;
    hideSizes(hidden, 1000);
    const struct {
        const char* name;
        QByteArray archive;
    } cases[] = {
        { "sizes declared", bomb },
        { "sizes hidden", hidden },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool measured = resetPeakResident();
        const qint64 before = statusBytes("VmRSS:");
        EXPECT_FALSE(C2Util::importArchiveData(c.archive));
        if (measured && before > 0) {
            // What the caps let in, once more for a growing entry's copy as it is enlarged (the
            // entries together stay within the cap, so their copies do too), and room for the
            // inflating's own buffers and the threads. Under the old caps it took 640 MiB.
            EXPECT_LT(statusBytes("VmHWM:") - before, 2 * caps.maxTotalBytes + 32 * 1024 * 1024);
        }
        EXPECT_EQ(employCount(), 10);
    }
}
