/*
 * Checks how the message cache names, places, deletes and reads back files, and how records of
 * downloaded files are stored and sorted into lists. The file tests work on a real folder below a
 * ScopedTestRoot. The record tests open the message database first, save through MCFileCacheMgr,
 * then look at the userfile table with SQL or load the records back through a callback. Names that
 * come from outside must always end up as one plain file name inside the intended folder.
 */
#include "StoreFixture.h"

#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/MCFileCacheMgr.h>
#include <platform/StandardPaths.h>

#include <QDateTime>
#include <QMap>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Creates an empty file. An ASSERT in a helper returns from the helper only, so after a failure
// the calling test records it and runs on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// One row of the naming table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct NameCase {
    const char* name;
    QStringList existing;
    QString wanted;
    QString expected;
};

} // namespace

class FreeNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    corvanel::test::ScopedTestRoot root;
};

TEST_P(FreeNameTest, FirstFreeName)
{
    const NameCase& c = GetParam();
    // The names already taken have to be on disk before the call, because name4name looks for a
    // free one in that folder.
    for (const QString& name : c.existing) {
        touch(root.path() + QLatin1Char('/') + name);
    }
    EXPECT_EQ(CLNMessageCacheMgr::name4name(c.wanted, root.path()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(MessageCache, FreeNameTest,
    ::testing::Values(NameCase{"Free", {}, "report.pdf", "report.pdf"},
        NameCase{"Taken", {"report.pdf"}, "report.pdf", "report(1).pdf"},
        NameCase{"TakenTwice", {"report.pdf", "report(1).pdf"}, "report.pdf", "report(2).pdf"},
        NameCase{"NoExtension", {"notes"}, "notes", "notes(1)"},
        NameCase{"LastDotOnly", {"x.tar.gz"}, "x.tar.gz", "x.tar(1).gz"},
        NameCase{"FolderNameTaken", {}, "..", "__"},
        NameCase{"PathIsFlattened", {}, "../../etc/passwd", ".._.._etc_passwd"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(MessageCache, PathsStayInTheirFolders)
{
    corvanel::test::ScopedTestRoot root;
    const QString caches = CLNContactCacheMgr::getDownloadRoot();
    EXPECT_EQ(CLNMessageCacheMgr::path4relative("a/b/c.png"), caches + "/a_b_c.png");
    EXPECT_EQ(CLNMessageCacheMgr::formatUrlString("a/b/c.png"), "a_b_c.png");
    // absolutePath gives the folder that holds the entry, so this shows that .. did not climb out
    // of the cache folder.
    EXPECT_EQ(QFileInfo(CLNMessageCacheMgr::path4relative("..")).absolutePath(), caches);
    // A NUL character is dropped, not replaced, and long names are cut to 255 characters, the
    // usual file system limit for one name.
    EXPECT_EQ(CLNMessageCacheMgr::safeName(QString("a") + QChar(0) + "b"), "ab");
    EXPECT_EQ(CLNMessageCacheMgr::safeName(QString(300, 'n')).size(), 255);

    // Asking for the folder does not create it; path4download does. The check that it is absent
    // therefore has to come before that call.
    const QString folder = CLNMessageCacheMgr::downloadAttachmentDir();
    EXPECT_EQ(folder, corvanel::StandardPaths::downloads() + "/Corvanel");
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(CLNMessageCacheMgr::path4download("in/box.txt"), folder + "/in_box.txt");
    ASSERT_TRUE(QFileInfo(folder).isDir());
    // The mask keeps the read bits of group and others and the enter bit of others; zero means
    // none of them is set.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
}

TEST(MessageCache, DeleteFileRemovesRegularFilesOnly)
{
    corvanel::test::ScopedTestRoot root;
    const QString folder = root.path() + "/folder";
    ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
    touch(folder + "/inner/keep.txt");
    touch(root.path() + "/file.txt");

    // Of these four calls one deletes something. A folder is left alone with its contents, and an
    // absent file or an empty path is passed over quietly.
    CLNMessageCacheMgr::deleteFile(folder);
    CLNMessageCacheMgr::deleteFile(root.path() + "/file.txt");
    CLNMessageCacheMgr::deleteFile(root.path() + "/missing.txt");
    CLNMessageCacheMgr::deleteFile(QString());

    EXPECT_TRUE(QFileInfo::exists(folder + "/inner/keep.txt"));
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/file.txt"));
    EXPECT_TRUE(CLNMessageCacheMgr::fileExist(folder));
    EXPECT_FALSE(CLNMessageCacheMgr::fileExist(QString()));
}

TEST(MessageCache, DictionaryFilesDropNullsAndReadBack)
{
    corvanel::test::ScopedTestRoot root;
    const QString path = CLNMessageCacheMgr::path4relative("dict.json");
    CLNMessageCacheMgr::writeFile(path, {{"a", 1}, {"gone", QVariant::fromValue(nullptr)}, {"s", "文本"}});
    const std::optional<QVariantMap> read = CLNMessageCacheMgr::loadDictFromFile(path);
    ASSERT_TRUE(read);
    // The null entry is not written at all, so its key is gone after reading. QVariantMap sorts
    // its keys, which makes this order certain.
    EXPECT_EQ(read->keys(), QStringList({"a", "s"}));
    EXPECT_EQ(read->value("s").toString(), "文本");
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // An absent file and text that is no JSON both give an empty optional, which a caller can tell
    // from an empty dictionary.
    EXPECT_FALSE(CLNMessageCacheMgr::loadDictFromFile(root.path() + "/missing.json"));
    QFile broken(root.path() + "/broken.json");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
    // Closing writes the buffered text out before the loader opens the file itself.
    broken.close();
    EXPECT_FALSE(CLNMessageCacheMgr::loadDictFromFile(broken.fileName()));
}

TEST_F(StoreTest, DownloadedFileRecords)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    MCFileRecord image;
    image.fileURL = QUrl("http://srv/files/a.png");
    image.displayName = "a.png";
    // Larger than 32 bits can hold (4,294,967,295), so a narrower type anywhere between record,
    // column and loaded record would show.
    image.fileLength = 5'000'000'000LL;
    image.createTime = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    image.thumbFileURL = QUrl("http://srv/files/a_thumb.png");
    image.uniqueFileName = "u-1.png";
    MCFileCacheMgr::saveCacheFile(image);
    MCFileCacheMgr::saveCacheFile(image); // no duplicate check

    // downloadTime is stored in seconds with a fraction, hence the division. The check below
    // allows one second of slack.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    MCFileRecord plain; // no address, no time: stored as now, with empty texts
    plain.displayName = "b.txt";
    MCFileCacheMgr::saveCacheFile(plain);

    EXPECT_EQ(scalar("SELECT count(*) FROM userfile"), "3");
    EXPECT_EQ(scalar("SELECT fileURL || '|' || picPre || '|' || fileLength || '|' || downloadTime || '|' || cacheFileName "
                     "FROM userfile LIMIT 1"),
        "http://srv/files/a.png|http://srv/files/a_thumb.png|5000000000|1700000000.0|u-1.png");
    // In SQLite, joining text with NULL gives NULL. Getting exactly the two separators proves that
    // the columns hold empty texts.
    EXPECT_EQ(scalar("SELECT fileURL || '|' || picPre || '|' || cacheFileName FROM userfile WHERE displayName = 'b.txt'"),
        "||");
    EXPECT_GE(scalar("SELECT downloadTime FROM userfile WHERE displayName = 'b.txt'").toDouble(), before - 1);

    QList<MCFileRecord> loaded;
    // The list is read right after the call, so the callback has to run before loadCacheFiles
    // returns.
    MCFileCacheMgr::loadCacheFiles([&](const QList<MCFileRecord>& all, const auto&, const auto&, const auto&) { loaded = all; });
    ASSERT_EQ(loaded.size(), 3);
    // The plain record got the present time, which is later than the 1,700,000,000 of the two
    // saved before it.
    EXPECT_EQ(loaded.first().displayName, "b.txt"); // newest first
    EXPECT_EQ(loaded.last().fileLength, 5'000'000'000LL);
}

// The records split by the kind of their address's file name; each list keeps newest first.
TEST_F(StoreTest, DownloadedFileRecordsByKind)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    const struct {
        const char* address;
        const char* list; // "documents", "pictures" or "others"
    } cases[] = {
        { "http://srv/f/report.PDF", "documents" },
        { "http://srv/f/plan.docx", "documents" },
        { "http://srv/f/slides.ppt", "documents" },
        { "http://srv/f/sheet.xlsx", "documents" },
        { "http://srv/f/notes.txt", "documents" },
        { "http://srv/f/photo.jpeg", "pictures" },
        { "http://srv/f/anim.gif", "pictures" },
        { "http://srv/f/song.mp3", "others" },
        { "http://srv/f/clip.mov", "others" },
        { "http://srv/f/archive.zip", "others" },
        { "http://srv/png/noext", "others" }, // only the last part of the path counts
        { "", "others" },
    };
    qint64 second = 1'700'000'000;
    for (const auto& c : cases) {
        MCFileRecord record;
        record.fileURL = QUrl(QString::fromLatin1(c.address));
        record.displayName = QString::fromLatin1(c.address);
        // Times one second apart give the newest-first order a single possible result.
        record.createTime = QDateTime::fromSecsSinceEpoch(second++);
        MCFileCacheMgr::saveCacheFile(record);
    }
    QMap<QString, QStringList> lists;
    MCFileCacheMgr::loadCacheFiles([&](const QList<MCFileRecord>& all, const QList<MCFileRecord>& documents,
                                       const QList<MCFileRecord>& pictures, const QList<MCFileRecord>& others) {
        const auto names = [](const QList<MCFileRecord>& records) {
            QStringList out;
            for (const MCFileRecord& record : records) {
                out.prepend(record.displayName); // back to the order of saving
            }
            return out;
        };
        lists.insert("all", names(all));
        lists.insert("documents", names(documents));
        lists.insert("pictures", names(pictures));
        lists.insert("others", names(others));
    });
    // Comparing whole maps also catches a record that lands in two lists or in none, and a
    // callback that never ran.
    QMap<QString, QStringList> expected;
    for (const auto& c : cases) {
        expected["all"].append(QString::fromLatin1(c.address));
        expected[QString::fromLatin1(c.list)].append(QString::fromLatin1(c.address));
    }
    EXPECT_EQ(lists, expected);
}
