#include "DirectoryTestSupport.h"
#include "ProcessMemory.h"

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
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>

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

// The company with its department file holding `emptyKiB` KiB of empty lines between its first
// and second department, and C renamed 丁 so that taking it shows; beside it `paddingBytes` of
// random bytes in an entry the import never reads, which keep the archive as a whole under
// the unpack ratio.
QByteArray departmentBomb(int emptyKiB, int paddingBytes)
{
    Files files = companyFiles();
    files[1].second = kDeptHeader + "A;甲;Alpha;1;;0\n" + QByteArray(emptyKiB * 1024, '\n')
        + "B;乙;Beta;2;A;0\nC;丁;Gamma;3;B;0\n";
    QByteArray padding(paddingBytes, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(padding.data()), padding.size() / 4);
    files.append({ QStringLiteral("padding.bin"), padding });
    return zip(files);
}

} // namespace

// A zip bomb of a few MB that inflates to 640 MiB is refused under the usual caps, and costs no
// more memory than they allow: entries that declare their sizes are refused before anything is
// inflated, entries that hide them stop at the cap. A department file of empty lines is refused
// by its own unpack ratio, whatever padding the archive holds besides; with the ratio lifted it
// is read to its end in pieces, its empty lines counted as faulty rows and never kept. The
// directory stays as it was unless the archive is taken.
TEST_F(DirectoryImportTest, ZipBombsAreRefusedWithinTheCaps)
{
    ASSERT_TRUE(C2Util::importArchiveData(zip(companyFiles())));
    ASSERT_EQ(employCount(), 10);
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
    // As they came in: 2.4 MB that took the process to 2.7 GB, and 0.65 MB to 737 MB, while the
    // department file was held whole with a view of every line and every faulty one kept.
    const QByteArray deptBomb = departmentBomb(64 * 1024 - 1, 2300 * 1000); // within the 64 MiB of a file
    const QByteArray smallDeptBomb = departmentBomb(16 * 1024, 630 * 1000);
    QByteArray deptHidden = smallDeptBomb;
    hideSizes(deptHidden, 1000);
    const int ratio = C2Util::limits().maxUnpackRatio;
    ASSERT_LT(64.0 * 1024 * 1024 / double(deptBomb.size()), ratio) << "the archive as a whole is within the ratio";
    ASSERT_LT(16.0 * 1024 * 1024 / double(smallDeptBomb.size()), ratio);
    const struct {
        const char* name;
        QByteArray archive;
        int maxUnpackRatio;
        bool taken;
    } cases[] = {
        { "sizes declared", bomb, ratio, false },
        { "sizes hidden", hidden, ratio, false },
        { "a department file of 64 MiB of empty lines, padded", deptBomb, ratio, false },
        { "a department file of 16 MiB of empty lines, padded", smallDeptBomb, ratio, false },
        { "a department file of 16 MiB of empty lines, padded, sizes hidden", deptHidden, ratio, false },
        { "a department file of 16 MiB of empty lines, the ratio lifted", smallDeptBomb, 0, true },
    };
    const C2Util::Limits saved = C2Util::limits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        C2Util::Limits limits = saved;
        limits.maxUnpackRatio = c.maxUnpackRatio;
        C2Util::setLimits(limits);
        malloc_trim(0);
        const bool measured = corvanel::test::restartPeakResident();
        const qint64 before = corvanel::test::statusBytes("VmRSS:");
        EXPECT_EQ(C2Util::importArchiveData(c.archive), c.taken);
        if (measured && before > 0) {
            // The files are read in pieces, so what a bomb inflates is never held: the pieces
            // under way, the parsed runs and the threads. Holding the files whole took twice
            // the caps (190 MiB), and 640 MiB before there were caps.
            EXPECT_LT(corvanel::test::statusBytes("VmHWM:") - before, 24 * 1024 * 1024);
        }
        C2Util::setLimits(saved);
        EXPECT_EQ(employCount(), 10);
        // Every department, in its place, whatever lay between them.
        EXPECT_EQ(queryText("SELECT group_concat(deptId || ':' || name || ':' || deep, ',') FROM dept"),
            c.taken ? QStringLiteral("A:甲:0,B:乙:1,C:丁:2") : QStringLiteral("A:甲:0,B:乙:1,C:丙:2"));
        EXPECT_EQ(sumOf("A"), 9);
        EXPECT_EQ(queryText("SELECT deptName FROM employ WHERE employId = 'u8'"), c.taken ? QStringLiteral("丁") : QStringLiteral("丙"));
    }
}

namespace {

// The archive with the count of entries its end record states set to `count`, as an archiver
// writes it when it keeps only the low 16 bits.
QByteArray statingEntries(QByteArray zip, quint16 count)
{
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    for (const int field : { 8, 10 }) {
        zip[end + field] = char(count & 0xff);
        zip[end + field + 1] = char(count >> 8);
    }
    return zip;
}

QByteArray tinyEntries(int count)
{
    Files files;
    for (int n = 1; n <= count; ++n) {
        files.append({ QString::asprintf("user%04d.txt", n), QByteArray("a") });
    }
    return zip(files, ArchiveEncryption::None);
}

} // namespace

// An archive whose directory holds more entries than the cap is refused from its end record and
// the directory's headers, before the zip library reads it: the library builds some 700 bytes
// of records per entry (100,000 tiny entries took 67 MB to open, 260 MB with a reader per core,
// and the process kept them). An end record understating the count does not get past.
TEST_F(DirectoryImportTest, ArchivesOfTooManyEntriesAreRefusedBeforeTheyAreRead)
{
    ASSERT_TRUE(C2Util::importArchiveData(zip(companyFiles())));
    const struct {
        const char* name;
        QByteArray archive;
    } huge[] = {
        { "100,000 tiny entries", tinyEntries(100000) },
        { "60,000 tiny entries, the end record stating 10", statingEntries(tinyEntries(60000), 10) },
    };
    for (const auto& c : huge) {
        SCOPED_TRACE(c.name);
        malloc_trim(0); // what making the archives freed would otherwise hide what opening them takes
        const bool measured = corvanel::test::restartPeakResident();
        const qint64 before = corvanel::test::statusBytes("VmRSS:");
        EXPECT_FALSE(C2Util::importArchiveData(c.archive));
        if (measured && before > 0) {
            EXPECT_LT(corvanel::test::statusBytes("VmHWM:") - before, 8 * 1024 * 1024);
            EXPECT_LT(corvanel::test::statusBytes("VmRSS:") - before, 2 * 1024 * 1024);
        }
        EXPECT_EQ(employCount(), 10);
    }

    // The cap is exact: the company's two files and notes beside them.
    const auto withNotes = [](int entries) {
        Files files = companyFiles();
        for (int n = 0; files.size() < entries; ++n) {
            files.append({ QStringLiteral("note%1.txt").arg(n), QByteArray("x") });
        }
        return zip(files);
    };
    const C2Util::Limits saved = C2Util::limits();
    C2Util::Limits capped = saved;
    capped.maxEntries = 100;
    C2Util::setLimits(capped);
    const struct {
        const char* name;
        QByteArray archive;
        bool taken;
    } counted[] = {
        { "as many as the cap", withNotes(100), true },
        { "one more", withNotes(101), false },
        { "200, the end record stating 8", statingEntries(withNotes(200), 8), false },
    };
    for (const auto& c : counted) {
        EXPECT_EQ(C2Util::importArchiveData(c.archive), c.taken) << c.name;
        EXPECT_EQ(employCount(), 10) << c.name;
    }
    C2Util::setLimits(saved);
}

namespace {

// The greatest ratio of unpacked to packed size among the archive's entries, as its central
// directory states them.
double greatestUnpackRatio(const QByteArray& zip)
{
    const auto u32 = [&zip](qsizetype at) {
        quint32 value = 0;
        for (int i = 3; i >= 0; --i) {
            value = value << 8 | quint8(zip[at + i]);
        }
        return value;
    };
    double greatest = 0;
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        greatest = std::max(greatest, double(u32(at + 24)) / double(std::max<quint32>(u32(at + 20), 1)));
    }
    return greatest;
}

} // namespace

// What each file read may unpack to follows its own packed size: a directory's files unpack to
// some seven times theirs, a bomb to a thousand times. Either cap refuses it.
TEST_F(DirectoryImportTest, TheUnpackedCapFollowsTheArchive)
{
    corvanel::testserver::Company company = corvanel::testserver::demoCompany();
    corvanel::testserver::addDemoPeople(company, 3000);
    qint64 unpacked = 0;
    for (const auto& file : corvanel::testserver::directoryArchiveFiles(company, 1000)) {
        unpacked += file.second.size();
    }
    const QByteArray archive = corvanel::testserver::buildDirectoryArchive(company, DirectoryArchiveOptions());
    const double ratio = greatestUnpackRatio(archive);
    ASSERT_GT(ratio, 3.0);
    ASSERT_GT(ratio, double(int(ratio))) << "the file packed tightest is to pass one ratio and not the next";
    const C2Util::Limits saved = C2Util::limits();
    const struct {
        const char* name;
        int maxUnpackRatio;
        qint64 maxTotalBytes;
        bool taken;
    } cases[] = {
        { "within both", int(ratio) + 1, unpacked, true },
        { "one file packed tighter than the ratio", int(ratio), unpacked, false },
        { "more than the total", int(ratio) + 1, unpacked - 1, false },
        { "no ratio", 0, unpacked, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(C2Util::importArchiveData(zip(companyFiles())));
        C2Util::Limits limits = saved;
        limits.maxUnpackRatio = c.maxUnpackRatio;
        limits.maxTotalBytes = c.maxTotalBytes;
        C2Util::setLimits(limits);
        EXPECT_EQ(C2Util::importArchiveData(archive), c.taken);
        C2Util::setLimits(saved);
        EXPECT_EQ(employCount(), c.taken ? company.employees.size() : 10);
    }
}

namespace {

// An employee line whose photo field is `photoBytes` of letters that pack no tighter than a
// directory does.
QByteArray longLine(const QString& id, const QString& name, int photoBytes)
{
    QRandomGenerator random(quint32(qHash(id)));
    QString photo(photoBytes, Qt::Uninitialized);
    for (QChar& c : photo) {
        c = QLatin1Char(char('a' + random.bounded(26)));
    }
    return userLine(id, QStringLiteral("A"), QStringLiteral("0"), name, { { 14, photo } });
}

struct PiecesCase {
    const char* name;
    QList<QByteArray> files; // user0001.txt, user0002.txt, ...
    QStringList rows; // "id:name:photo length" of every row to come in, by id
};

} // namespace

// The employee files are read in pieces and cut into runs of whole lines as they come: every row
// comes in whole wherever the cuts fall (runs end at a thousand lines or 128 KiB, pieces at
// 64 KiB), through the archive and from files alike. Only a line past a megabyte is dropped.
TEST_F(DirectoryImportTest, EmployFilesReadInPiecesKeepEveryLineWhole)
{
    QList<PiecesCase> cases;
    const auto add = [](PiecesCase& c, int file, const QString& id, const QString& name, int photo, const QByteArray& before = {},
                         const QByteArray& after = "\n") {
        while (c.files.size() <= file) {
            c.files.append(kUserHeader);
        }
        QByteArray line = longLine(id, name, photo);
        line.chop(1);
        c.files[file] += before + line + after;
        if (photo <= 1024 * 1024) {
            c.rows.append(QStringLiteral("%1:%2:%3").arg(id, name).arg(photo));
        }
    };
    {
        PiecesCase c { "thousands of short lines in two files", {}, {} };
        for (int i = 0; i < 3000; ++i) {
            add(c, i < 2500 ? 0 : 1, QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("张%1").arg(i), 10);
        }
        cases.append(c);
    }
    {
        PiecesCase c { "lines longer than a run or a piece", {}, {} };
        for (int i = 0; i < 40; ++i) {
            add(c, 0, QStringLiteral("l%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("李%1").arg(i),
                i % 3 == 0 ? 150 * 1024 : 100 + i);
        }
        cases.append(c);
    }
    {
        PiecesCase c { "line ends and spaces to trim where runs are cut", {}, {} };
        for (int i = 0; i < 2600; ++i) {
            add(c, 0, QStringLiteral("t%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("王%1").arg(i), 5,
                i % 2 ? QStringLiteral("\u3000 ").toUtf8() : QByteArray(" \t"), i % 3 ? "\r\n" : " \u3000\n");
        }
        cases.append(c);
    }
    {
        PiecesCase c { "a line past a megabyte among others", {}, {} };
        for (int i = 0; i < 1500; ++i) {
            add(c, 0, QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("赵%1").arg(i),
                i == 700 ? 1536 * 1024 : 20);
        }
        cases.append(c);
    }
    {
        PiecesCase c { "no line break at the end", {}, {} };
        for (int i = 0; i < 1100; ++i) {
            add(c, 0, QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("钱%1").arg(i), 30, {},
                i == 1099 ? QByteArray() : QByteArray("\n"));
        }
        cases.append(c);
    }
    const QByteArray dept = kDeptHeader + "A;甲;Alpha;1;;0\n";
    for (const PiecesCase& c : cases) {
        QHash<QString, QByteArray> files { { QStringLiteral("department.txt"), dept } };
        Files zipped { { QStringLiteral("department.txt"), dept } };
        for (int n = 0; n < c.files.size(); ++n) {
            files.insert(QString::asprintf("user%04d.txt", n + 1), c.files.at(n));
            zipped.append({ QString::asprintf("user%04d.txt", n + 1), c.files.at(n) });
        }
        QStringList expected = c.rows;
        expected.sort();
        for (const bool archived : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (archived ? ", archived" : ", as files"));
            ASSERT_TRUE(C2Util::importArchiveData(zip(companyFiles())));
            ASSERT_TRUE(archived ? C2Util::importArchiveData(zip(zipped)) : C2Util::importFiles(files));
            EXPECT_EQ(employCount(), expected.size());
            const QStringList rows = queryText("SELECT group_concat(row, ',') FROM (SELECT employId || ':' || name || "
                                               "':' || length(photoUrl) AS row FROM employ ORDER BY employId)")
                                         .split(QLatin1Char(','));
            // The first row that differs, not thousands of them.
            const auto differ = std::mismatch(rows.begin(), rows.end(), expected.begin(), expected.end());
            EXPECT_TRUE(differ.first == rows.end() && differ.second == expected.end())
                << "came in: " << (differ.first == rows.end() ? "(end)" : differ.first->toStdString())
                << ", expected: " << (differ.second == expected.end() ? "(end)" : differ.second->toStdString());
            EXPECT_EQ(sumOf("A"), expected.size());
        }
    }
}
