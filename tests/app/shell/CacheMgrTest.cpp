/*
 * Tests the cache folder from safe file names up to its clean-up at logout, against real files in
 * a temporary folder and a local server. Structured files and pictures share that folder, but only
 * pictures count against a budget. Removals run in the background, so tests call the matching wait
 * function before they look at the disk. Picture loads also answer later, which is why their
 * results are collected in callbacks and waited for. The zip tests at the end read archives back
 * with libzip instead of trusting the code that wrote them.
 */
#include "shell/CacheMgr.h"

#include "AppFixture.h"
#include "Pictures.h"
#include "shell/CachedImageLoader.h"
#include "shell/ZipData.h"

#include <CLNContact/C2Util.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <platform/NotificationCenter.h>
#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>
#include <testserver/DemoData.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <optional>

#include <zip.h>

using namespace corvanel;
using namespace corvanel::test;
using testserver::HttpReply;

namespace {

QByteArray pngBytes(QColor color)
{
    return corvanel::test::pngOf(color, QSize(4, 4));
}

// name -> content of every entry ("" for folders).
QMap<QString, QByteArray> zipEntries(const QByteArray& archive)
{
    QMap<QString, QByteArray> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The zero tells libzip not to free the buffer. It reads straight from the archive's bytes,
    // which therefore have to live until the zip is closed.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        // Opening takes over the source only when it succeeds. After a failure it still belongs to
        // the caller and has to be freed here, while after a success zip_close releases it.
        if (source) {
            zip_source_free(source);
        }
        zip_error_fini(&error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, i, 0, &stat);
        // The buffer is sized from the entry's uncompressed length, so folders give empty content.
        // An entry that cannot be opened keeps its zero bytes and then fails the comparison with
        // the expected content.
        QByteArray content(static_cast<qsizetype>(stat.size), '\0');
        if (zip_file_t* file = zip_fopen_index(zip, i, 0)) {
            zip_fread(file, content.data(), stat.size);
            zip_fclose(file);
        }
        entries.insert(QString::fromUtf8(stat.name), content);
    }
    zip_close(zip);
    zip_error_fini(&error);
    return entries;
}

// A file that cannot be opened reads as empty, the same as an empty one. Tests that need to tell
// the two apart check for existence separately.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Adds a complete logout to the application fixture, for the tests that compare it with a quit.
class CacheMgrTest : public AppFixture {
protected:
    // The logout of the settings menu, to its end.
    static void logOutAsTheUserAsks()
    {
        bool loggedOut = false;
        // The observer is registered before the logout begins, so the notification cannot be
        // missed even if it comes at once.
        const auto observer = NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyOnLogout), [&](const Notification&) { loggedOut = true; });
        UserConfig::logout();
        // The notification alone is not the end: the logout also has to report that it is no
        // longer in progress. A failed assertion leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(waitUntil([&] { return loggedOut && !UserConfig::logoutInProgress(); }, 15000));
        NotificationCenter::defaultCenter().removeObserver(observer);
    }
};

TEST_F(CacheMgrTest, CacheFileNamesStayInsideTheCacheFolder)
{
    const QDir caches(StandardPaths::caches());
    EXPECT_EQ(CacheMgr::getDownloadRoot(), StandardPaths::caches());
    EXPECT_EQ(CacheMgr::getDocRoot(), StandardPaths::caches());
    struct Case {
        const char* name;
        const char* file;
    };
    // Each slash becomes an underscore, which turns ../../etc/passwd into the single name
    // .._.._etc_passwd. Dots inside a longer name are harmless and stay, but a name made only of
    // dots would mean the folder itself or its parent, so those dots are replaced too.
    const Case cases[] = {
        { "a/b/c", "a_b_c" },
        { "/upload/a/b.jpg", "_upload_a_b.jpg" },
        { "FILE_USER_ACCOUNT.json", "FILE_USER_ACCOUNT.json" },
        { "../../etc/passwd", ".._.._etc_passwd" },
        { "..", "__" },
        { ".", "_" },
    };
    for (const Case& c : cases) {
        const QString path = CacheMgr::path4relative(QString::fromLatin1(c.name));
        EXPECT_EQ(path, caches.filePath(QString::fromLatin1(c.file))) << c.name;
        // Checks the property behind the table directly: whatever the name, the file lies
        // immediately in the cache folder and not above or below it.
        EXPECT_EQ(QFileInfo(path).absolutePath(), caches.absolutePath()) << c.name;
        EXPECT_EQ(CacheMgr::docPath4relative(QString::fromLatin1(c.name)), path);
    }
    logIn();
    // The home app cache carries the user's id in its name, so two accounts on one computer do not
    // read each other's list. It needs a login for that reason.
    EXPECT_EQ(CacheMgr::filename4homeAppCache(), QStringLiteral("CACHE_HOME_APP_u1002.json"));
}

TEST_F(CacheMgrTest, StructuredFilesAreWrittenWholeWithoutNulls)
{
    const QString path = CacheMgr::path4relative(QStringLiteral("FILE_USER_ACCOUNT.json"));
    // A null on its own is nothing to store: the write reports failure and creates no file, and
    // loading the missing file gives no value instead of an empty dictionary.
    EXPECT_FALSE(CacheMgr::writeFile(path, QVariant::fromValue(nullptr)));
    EXPECT_FALSE(CacheMgr::fileExist(path));
    EXPECT_FALSE(CacheMgr::loadDictFromFile(path).has_value());

    // Nulls are placed at two depths, because they have to be removed from inner dictionaries as
    // well as from the outermost one.
    const QVariantMap dict { { "a", 1 }, { "gone", QVariant::fromValue(nullptr) },
        { "inner", QVariantMap { { "b", "文本" }, { "n", QVariant::fromValue(nullptr) } } } };
    ASSERT_TRUE(CacheMgr::writeFile(path, dict));
    const auto loaded = CacheMgr::loadDictFromFile(path);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->value("a").toInt(), 1);
    EXPECT_FALSE(loaded->contains("gone"));
    EXPECT_EQ(loaded->value("inner").toMap(), (QVariantMap { { "b", "文本" } }));
    // The two loaders check the kind of the content: a file holding a dictionary gives no value
    // when it is read as an array.
    EXPECT_FALSE(CacheMgr::loadArrayFromFile(path).has_value());

    // Owner-only, and no temporary file left beside it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(QDir(StandardPaths::caches()).entryList(QDir::Files),
        QStringList { QStringLiteral("FILE_USER_ACCOUNT.json") });

    // A write that cannot happen leaves the old file as it was.
    const QByteArray before = readAll(path);
    // A bare number is neither a dictionary nor an array, so it is refused before the existing
    // file is touched.
    EXPECT_FALSE(CacheMgr::writeFile(path, QVariant(42)));
    const QString blocked = CacheMgr::path4relative(QStringLiteral("blocked"));
    // A folder that already has the target's name makes the write fail at the file system, unlike
    // the refusal above, which is about the value.
    QDir().mkpath(blocked);
    EXPECT_FALSE(CacheMgr::writeFile(blocked, dict));
    EXPECT_EQ(readAll(path), before);

    CacheMgr::deleteFile(path);
    // An empty path must delete nothing. The check that the cache folder still exists belongs to
    // this call.
    CacheMgr::deleteFile(QString());
    EXPECT_FALSE(CacheMgr::fileExist(path));
    EXPECT_TRUE(QDir(StandardPaths::caches()).exists());
}

TEST_F(CacheMgrTest, PrependToArrayFileAndClearAllCache)
{
    const QString path = CacheMgr::path4relative(QStringLiteral("meetingType1.json"));
    // The first call finds no file and starts a new array. The second puts its entry in front, so
    // the newest is read first, and drops the null inside it.
    CacheMgr::prependDictinary({ { "id", 1 } }, path);
    CacheMgr::prependDictinary({ { "id", 2 }, { "x", QVariant::fromValue(nullptr) } }, path);
    const auto array = CacheMgr::loadArrayFromFile(path);
    ASSERT_TRUE(array.has_value());
    ASSERT_EQ(array->size(), 2);
    EXPECT_EQ(array->at(0).toMap(), (QVariantMap { { "id", 2 } }));
    EXPECT_EQ(array->at(1).toMap(), (QVariantMap { { "id", 1 } }));

    const QString contact = CacheMgr::path4relative(QStringLiteral("FILE_CONTACT.json"));
    ASSERT_TRUE(CacheMgr::writeFile(contact, QVariantMap { { "a", 1 } }));
    // Clearing does not empty the whole folder: the contact file goes, the meeting file stays.
    CacheMgr::clearAllCache();
    EXPECT_FALSE(CacheMgr::fileExist(contact));
    EXPECT_TRUE(CacheMgr::fileExist(path));
}

TEST_F(CacheMgrTest, PicturesAreKeyedByTheWholeUrl)
{
    const QUrl a(QStringLiteral("https://a.example/upload/p.png"));
    const QUrl b(QStringLiteral("https://b.example/upload/p.png"));
    const QUrl aQuery(QStringLiteral("https://a.example/upload/p.png?v=2"));
    // The two addresses share their path and differ only in host. Keyed by path alone, a picture
    // from one server would be shown for the other; the next line asks the same of the query.
    EXPECT_NE(CacheMgr::cachedImagePath(a), CacheMgr::cachedImagePath(b));
    EXPECT_NE(CacheMgr::cachedImagePath(a), CacheMgr::cachedImagePath(aQuery));
    EXPECT_TRUE(CacheMgr::cachedImage(a).isNull());

    ASSERT_TRUE(CacheMgr::saveCachedImage(a, pngBytes(Qt::red)));
    EXPECT_EQ(CacheMgr::cachedImage(a).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(CacheMgr::cachedImage(b).isNull());
    EXPECT_EQ(
        QFileInfo(CacheMgr::cachedImagePath(a)).absolutePath(), QDir(StandardPaths::caches()).absolutePath());
}

// The picture cache within a budget of 1 MiB, filled with pictures of 200,000 bytes.
class PictureBudgetTest : public CacheMgrTest {
protected:
    // Five of these make 1,000,000 bytes and fit into the budget of 1,048,576; a sixth makes
    // 1,200,000 and does not. A removal goes down to 90 % of the budget, 943,718 bytes, which
    // leaves four pictures or 800,000 bytes.
    static constexpr qint64 kPicture = 200000;

    void SetUp() override
    {
        CacheMgrTest::SetUp();
        // The setting is a number of MiB, so 1 stands for 1,048,576 bytes.
        UserDefaults::standard().setValue(QString::fromLatin1(CacheMgr::kPictureBudgetKey), 1);
        ASSERT_EQ(CacheMgr::pictureCacheBudget(), qint64(1) << 20);
    }
    static QUrl url(const QString& name) { return QUrl(QStringLiteral("https://pics.example/") + name); }
    // Asking for the path counts as a use of the picture, as the test of the order below relies
    // on. Call this only after the last save, or the check itself changes which picture goes next.
    static bool cached(const QString& name) { return QFileInfo::exists(CacheMgr::cachedImagePath(url(name))); }
    static void save(const QString& name)
    {
        // The content is just the first letter of the name repeated, so saving does not require
        // bytes that decode as a picture. The name must not be empty.
        ASSERT_TRUE(CacheMgr::saveCachedImage(url(name), QByteArray(kPicture, name.at(0).toLatin1())));
        // The removals a write asks for have run before the next step.
        CacheMgr::waitForPictureCache();
    }
    // Adds up the files on disk, independently of the total that CacheMgr keeps, so that the tests
    // can compare the two.
    static qint64 bytesInFolder()
    {
        qint64 total = 0;
        for (const QFileInfo& info : QDir(StandardPaths::caches()).entryInfoList({ QStringLiteral("img_*") }, QDir::Files)) {
            total += info.size();
        }
        return total;
    }
};

// The setting is read within bounds: what it cannot mean is the nearest budget that works, never
// one that overflows into keeping nothing.
TEST_F(CacheMgrTest, ThePictureBudgetSettingIsReadWithinBounds)
{
    const qint64 mib = qint64(1) << 20;
    // Zero and negative values become 1 MiB. Ten trillion MiB would be about 1.05e19 bytes, more
    // than the 9.22e18 a qint64 can hold, so the setting has to be limited before it is
    // multiplied. The last case shows that the upper limit itself is still allowed.
    const struct {
        QVariant setting;
        qint64 budget;
    } cases[] = {
        { 256, 256 * mib },
        { 0, mib },
        { -5, mib },
        { qint64(10'000'000'000'000), CacheMgr::kMaxPictureBudgetMiB * mib },
        { std::numeric_limits<qint64>::max(), CacheMgr::kMaxPictureBudgetMiB * mib },
        { CacheMgr::kMaxPictureBudgetMiB, CacheMgr::kMaxPictureBudgetMiB * mib },
    };
    for (const auto& c : cases) {
        UserDefaults::standard().setValue(QString::fromLatin1(CacheMgr::kPictureBudgetKey), c.setting);
        EXPECT_EQ(CacheMgr::pictureCacheBudget(), c.budget) << c.setting.toString().toStdString();
    }
    // Under a setting far past the largest a picture is kept.
    UserDefaults::standard().setValue(QString::fromLatin1(CacheMgr::kPictureBudgetKey), qint64(10'000'000'000'000));
    const QUrl url(QStringLiteral("https://pics.example/kept.png"));
    // A budget that had overflowed to a negative number would remove this picture right after it
    // was written. The wait gives such a removal the time to happen.
    ASSERT_TRUE(CacheMgr::saveCachedImage(url, pngBytes(Qt::red)));
    CacheMgr::waitForPictureCache();
    EXPECT_TRUE(QFileInfo::exists(CacheMgr::cachedImagePath(url)));
}

TEST_F(PictureBudgetTest, TheLeastRecentlyUsedGoFirstAReadCountsAsAUse)
{
    for (const char* name : { "a", "b", "c", "d", "e" }) {
        save(QString::fromLatin1(name));
    }
    // Read back: "a" is now the most recent of the five.
    EXPECT_FALSE(CacheMgr::cachedImagePath(url(QStringLiteral("a"))).isEmpty());
    // After the read the order from oldest to newest is b, c, d, e, a. Adding f gives 1,200,000
    // bytes; without b there are still 1,000,000, above the 943,718 aimed at, so c goes too and
    // 800,000 remain.
    save(QStringLiteral("f")); // 1,200,000 bytes: past the budget, down to 90 % of it
    save(QStringLiteral("g"));
    // With g the total was 1,000,000 and nothing was removed. This save brings it to 1,200,000
    // again, and d and e are now the oldest. Had the read of "a" not counted, "a" would have been
    // gone since the first removal.
    save(QStringLiteral("h"));
    struct Case {
        const char* name;
        bool kept;
    };
    for (const Case& c : { Case { "a", true }, Case { "b", false }, Case { "c", false }, Case { "d", false },
             Case { "e", false }, Case { "f", true }, Case { "g", true }, Case { "h", true } }) {
        EXPECT_EQ(cached(QString::fromLatin1(c.name)), c.kept) << c.name;
    }
    // The running total and the files on disk must agree, or later removals would start too early
    // or too late.
    EXPECT_EQ(CacheMgr::pictureCacheBytes(), 4 * kPicture);
    EXPECT_EQ(bytesInFolder(), 4 * kPicture);
}

TEST_F(PictureBudgetTest, AtStartTheFilesTimesGiveTheOrderAndWhatIsOverTheBudgetGoes)
{
    // Pictures left by an earlier run, the newest last, and a file that is no picture.
    const QDir folder(StandardPaths::caches());
    const QDateTime now = QDateTime::currentDateTime();
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        // The names have the img_ prefix by which pictures are recognised, followed by the number
        // padded with zeros to 64 digits.
        const QString path = folder.filePath(QStringLiteral("img_%1").arg(i, 64, 10, QLatin1Char('0')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kPicture, 'x'));
        // Picture 0 is ten days old and picture 7 three days. No use has been recorded in this
        // run, so these times are the only source for the order.
        ASSERT_TRUE(file.setFileTime(now.addDays(i - 10), QFileDevice::FileModificationTime));
        paths.append(path);
    }
    const QString other = CacheMgr::path4relative(QStringLiteral("FILE_CONTACT.json"));
    // If this file were counted, four pictures and its 300,000 letters would exceed the 943,718
    // bytes aimed at, and a fifth picture would have to go. The expected four therefore also show
    // that it is ignored.
    ASSERT_TRUE(CacheMgr::writeFile(other, QVariantMap { { "a", QByteArray(300000, 'y') } }));

    CacheMgr::pictureCacheBytes(); // the first use of the folder counts it
    CacheMgr::waitForPictureCache();
    for (int i = 0; i < 8; ++i) {
        // Eight pictures make 1,600,000 bytes. The oldest four have to go before the total is
        // under 90 % of the budget.
        EXPECT_EQ(QFileInfo::exists(paths.at(i)), i >= 4) << i;
    }
    EXPECT_TRUE(QFileInfo::exists(other)) << "only pictures are counted and removed";
    EXPECT_EQ(CacheMgr::pictureCacheBytes(), 4 * kPicture);
}

TEST_F(PictureBudgetTest, APictureWrittenAgainOutlivesTheRemovalThatChoseIt)
{
    for (const char* name : { "a", "b", "c", "d", "e" }) {
        save(QString::fromLatin1(name));
    }
    // Two writes past the budget before the worker runs: "a" is written again between them.
    ASSERT_TRUE(CacheMgr::saveCachedImage(url(QStringLiteral("f")), QByteArray(kPicture, 'f')));
    // The write of "f" brings the total to 1,200,000 bytes, with "a" and "b" as the oldest. No
    // wait stands between the two writes, so a removal already decided for "a" may still be
    // pending when its new content arrives, and must then spare it.
    ASSERT_TRUE(CacheMgr::saveCachedImage(url(QStringLiteral("a")), QByteArray(kPicture, 'A')));
    CacheMgr::waitForPictureCache();
    EXPECT_TRUE(cached(QStringLiteral("a")));
    // The capital letter tells the new content from the old, so an old file that merely survived
    // would not pass.
    EXPECT_EQ(readAll(CacheMgr::cachedImagePath(url(QStringLiteral("a")))), QByteArray(kPicture, 'A'));
    // Which of the others remain depends on when the worker ran, so only the limit is checked
    // here, and on the next line that the total matches the disk.
    EXPECT_LE(bytesInFolder(), CacheMgr::pictureCacheBudget());
    EXPECT_EQ(CacheMgr::pictureCacheBytes(), bytesInFolder());
}

// A logout leaves no picture of the user's colleagues and chats behind; a quit keeps them for
// the automatic login of the next start.
TEST_F(CacheMgrTest, ALogoutRemovesThePicturesAQuitKeepsThem)
{
    const QUrl first(QStringLiteral("https://pics.example/first.png"));
    ASSERT_TRUE(CacheMgr::saveCachedImage(first, pngBytes(Qt::red)));
    logIn();
    UserConfig::_doLogoutStuff(false, QString());
    // Waiting here gives a removal that should not have been requested the time to run, so the
    // check below cannot pass just because it came too early.
    CacheMgr::waitForPictureCache();
    EXPECT_TRUE(QFileInfo::exists(CacheMgr::cachedImagePath(first)));

    logIn();
    ASSERT_NO_FATAL_FAILURE(logOutAsTheUserAsks());
    // The next user's first picture, written before the removal has run, stays.
    const QUrl next(QStringLiteral("https://pics.example/next.png"));
    // Saved on purpose without waiting for the removal that the logout asked for. That removal may
    // cover only what was there at the logout, not what is written afterwards.
    ASSERT_TRUE(CacheMgr::saveCachedImage(next, pngBytes(Qt::green)));
    CacheMgr::waitForPictureCache();
    EXPECT_FALSE(QFileInfo::exists(CacheMgr::cachedImagePath(first)));
    EXPECT_TRUE(QFileInfo::exists(CacheMgr::cachedImagePath(next)));
    // The total starts again with the logout and holds just the new user's picture.
    EXPECT_EQ(CacheMgr::pictureCacheBytes(), pngBytes(Qt::green).size());
}

// What is the user's in the cache folder goes with a logout and stays with a quit; another
// user's stays either way.
TEST_F(CacheMgrTest, ALogoutRemovesTheUsersFilesAQuitKeepsThemAndAnotherUsersStay)
{
    // Chat pictures are cached under names made for the logged-in user.
    const auto chatPicture = [] {
        // The user's id is part of both addresses, so the two users of this test get different
        // cache names.
        return MCImageMessageBody::bodyWithMsgId(1, QStringLiteral("https://pics.example/upload/t/%1.jpg").arg(CLNCommonConfig::currentUserId()),
            QStringLiteral("https://pics.example/upload/p/%1.jpg").arg(CLNCommonConfig::currentUserId()), QSizeF(40, 30), 100);
    };
    struct File {
        QString what;
        QString path;
    };
    // Works out the paths for whoever is logged in at the moment of the call. It therefore has to
    // be called during that user's session, and the list is kept for the checks made after the
    // session has ended.
    const auto filesOfTheUser = [&] {
        const auto picture = chatPicture();
        const QString cached = picture->getCacheFileAbsolutePath();
        const QString caches = CacheMgr::getDownloadRoot();
        QList<File> files {
            { QStringLiteral("chat picture"), cached },
            { QStringLiteral("chat thumbnail"), QDir(caches).filePath(picture->thumbUniqueFileName()) },
            { QStringLiteral("short-video copy"), QDir(caches).filePath(QStringLiteral("sv_%1.mp4").arg(QFileInfo(cached).fileName())) },
            { QStringLiteral("account folder"), CLNMessageCacheMgr::path4userRelative(QStringLiteral("downloadedAttachments.json")) },
        };
        // Without a folder for the user these two entries are left out. The count of eight
        // required further down makes sure that they were really part of the test.
        if (!CacheMgr::userFilesRoot().isEmpty()) {
            files.append({ QStringLiteral("readied picture"), QDir(CacheMgr::userFilesRoot()).filePath(QStringLiteral("SendImage_1_a.jpg")) });
            files.append({ QStringLiteral("failed-upload copy"),
                QDir(CacheMgr::userFilesRoot()).filePath(QStringLiteral("Corvnel_sendfail/m1/content")) });
        }
        return files;
    };
    // Creates the parent folders and writes one byte to each path. Only existence matters later,
    // so the content is the same for all. The assertions leave just this lambda, so its calls are
    // wrapped as well.
    const auto write = [](const QList<File>& files) {
        for (const File& file : files) {
            ASSERT_FALSE(file.path.isEmpty()) << file.what.toStdString();
            QDir().mkpath(QFileInfo(file.path).absolutePath());
            QFile out(file.path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file.path.toStdString();
            out.write("x");
        }
    };
    const auto expectThere = [](const QList<File>& files, bool there, const char* when) {
        for (const File& file : files) {
            EXPECT_EQ(QFileInfo::exists(file.path), there) << file.what.toStdString() << " " << when;
        }
    };

    // Another user of this computer, who quit: their files (an id that begins like ours).
    CLNCommonConfig::setUserInfo(QStringLiteral("u1002_old"), QStringLiteral("t"), QStringLiteral("s"),
        QString::fromLatin1(testserver::kDemoAccount.domain), {}, {}, {}, 0);
    // The folder names are spelled out here because u1002 is the beginning of u1002_old. A removal
    // that matched folders by the start of their name would take these along with the other
    // user's.
    const QList<File> theirs = filesOfTheUser() + QList<File> {
        { QStringLiteral("their own folder"), QDir(CacheMgr::getDocRoot()).filePath(QStringLiteral("user_u1002_old_corvanel/SendImage_2_c.jpg")) },
        { QStringLiteral("their former folder"), QDir(CacheMgr::getDocRoot()).filePath(QStringLiteral("user_u1002_old/SendImage_2_b.jpg")) } };
    ASSERT_NO_FATAL_FAILURE(write(theirs));
    CLNCommonConfig::onLogout();

    logIn();
    const QList<File> mine = filesOfTheUser() + QList<File> { { QStringLiteral("directory archive"), C2Util::archiveCopyPath() },
        { QStringLiteral("former own folder"), QDir(CacheMgr::formerUserFilesRoot()).filePath(QStringLiteral("SendImage_0_z.jpg")) } };
    // Four files from the cache, two from the user's folder and the two added here. A smaller
    // number would mean that a location went untested.
    ASSERT_EQ(mine.size(), 8);
    ASSERT_NO_FATAL_FAILURE(write(mine));
    for (const File& file : mine) {
        // If the two users shared a path, one file could not be both removed and kept, and the
        // checks below would contradict each other.
        EXPECT_TRUE(std::none_of(theirs.cbegin(), theirs.cend(), [&](const File& other) { return other.path == file.path; }))
            << file.what.toStdString();
    }

    // A quit keeps everything.
    UserConfig::_doLogoutStuff(false, QString());
    // Even after a quit the test waits for removals, so that one started by mistake would show.
    CacheMgr::waitForUserFilesRemoval();
    expectThere(mine, true, "after a quit");
    expectThere(theirs, true, "after the other's quit");

    // A logout the user asks for removes what is theirs, and only that.
    logIn();
    ASSERT_NO_FATAL_FAILURE(logOutAsTheUserAsks());
    CacheMgr::waitForUserFilesRemoval();
    expectThere(mine, false, "after the logout");
    expectThere(theirs, true, "after another's logout");
    // No folder with this working name may be left once the removal has finished. The names begin
    // with a dot, so they are listed only with the Hidden flag.
    EXPECT_TRUE(QDir(CacheMgr::getDocRoot()).entryList({ QStringLiteral(".removing_*") }, QDir::Dirs | QDir::Hidden).isEmpty());
}

// Loads asked for while drawing answer later, never before the call returns, from the cache
// without a request, else from the server, keeping only what decodes.
TEST_F(CacheMgrTest, ABackgroundLoadAnswersLaterFromTheCacheOrTheServer)
{
    server.setReply(QStringLiteral("pics/b.png"), HttpReply::raw(pngBytes(Qt::blue), "image/png"));
    server.setReply(QStringLiteral("pics/page.html"), HttpReply::raw("<html/>", "text/html"));
    const QUrl cached(baseUrl() + QStringLiteral("pics/cached.png"));
    // Only the cache has this picture. No reply was set for it on the server, so a load that
    // ignored the cache would be noticed.
    ASSERT_TRUE(CacheMgr::saveCachedImage(cached, pngBytes(Qt::red)));
    struct Case {
        const char* path;
        QColor color; // invalid: no picture
        bool fails;
        bool requested;
        bool cachedAfter;
    };
    const Case cases[] = {
        { "pics/cached.png", Qt::red, false, false, true },
        { "pics/b.png", Qt::blue, false, true, true },
        // A 200 reply that is no picture is a failure, never an empty picture.
        { "pics/page.html", QColor(), true, true, false },
        { "pics/missing.png", QColor(), true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl url(baseUrl() + QString::fromLatin1(c.path));
        QImage image;
        bool succeeded = false;
        bool failed = false;
        bool cachedWhenTold = false;
        // The default shape asks for no particular size. Both callbacks write to locals of this
        // pass, which the wait below keeps alive until one of them has run.
        CachedImageLoader::loadInBackground(
            url, CachedImageLoader::Shape {},
            [&](const QUrl& u, const CachedImageLoader::Picture& picture) {
                EXPECT_EQ(u, url);
                image = picture.image;
                // Looks into the cache from within the callback: a picture has to be stored before
                // its success is reported, so that whoever is told can read it back at once.
                cachedWhenTold = !CacheMgr::cachedImage(url).isNull();
                succeeded = true;
            },
            [&](const QUrl& u) { failed = u == url; });
        // The event loop has not run since the call, so an answer by now would have come from
        // inside it. Callers that load while drawing could then be re-entered.
        EXPECT_FALSE(succeeded || failed) << "answered before the call returned";
        ASSERT_TRUE(waitUntil([&] { return succeeded || failed; }));
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(image.isNull() ? QColor() : image.pixelColor(0, 0), c.color);
        // The server's count is not reset between the cases. That works because each path appears
        // only once in the table.
        EXPECT_EQ(server.requestCount(QString::fromLatin1(c.path)) > 0, c.requested);
        EXPECT_EQ(cachedWhenTold, c.cachedAfter && !c.fails);
        EXPECT_EQ(!CacheMgr::cachedImage(url).isNull(), c.cachedAfter);
    }
}

// A picture asked for at the size it is drawn, as the server or the cache has it.
struct ShapedCase {
    const char* name;
    // A function and not the bytes themselves, so the pictures are built when a test runs and not
    // when the suite is registered.
    QByteArray (*reply)(); // what the server answers with a 200
    bool cachedBefore; // the same bytes already in the file cache (no request)
    QSize expected; // invalid: a failure
};

QByteArray phonePhotoReply() { return phonePhoto(); }
const QSize phonePhotoSize(4032, 3024);
QByteArray errorPageReply() { return "<html><body><h1>502 Bad Gateway</h1></body></html>"; }
// The first 60 bytes still hold the signature and the header chunk, 8 and 25 bytes, so the size
// can be read. The image data is cut off, so a good header alone must not count as a picture.
QByteArray truncatedPngReply() { return pngOf(Qt::blue, QSize(400, 300)).left(60); }
QByteArray headerBombReply() { return pngHeaderBomb(); }

class ShapedLoadTest : public CacheMgrTest, public ::testing::WithParamInterface<ShapedCase> {};

TEST_P(ShapedLoadTest, HandsOverThePictureAtItsBoundAndItsGreyOrFailsAndCachesNothing)
{
    const ShapedCase& c = GetParam();
    const QString path = QStringLiteral("pics/%1").arg(QString::fromLatin1(c.name));
    const QUrl url(baseUrl() + path);
    const QByteArray bytes = c.reply();
    // The type says JPEG for each reply, even for the HTML page and the PNG. The failures expected
    // here therefore have to come from the bytes and not from the declared type.
    server.setReply(path, HttpReply::raw(bytes, "image/jpeg"));
    if (c.cachedBefore) {
        ASSERT_TRUE(CacheMgr::saveCachedImage(url, bytes));
    }
    CachedImageLoader::Shape shape;
    // The picture is fitted into this square with its proportions kept: 4032 by 3024 scaled by
    // 88/4032 gives 88 by 66.
    shape.bound = QSize(88, 88);
    shape.grey = true;
    std::optional<CachedImageLoader::Picture> got;
    bool failed = false;
    CachedImageLoader::loadInBackground(
        url, shape, [&](const QUrl&, const CachedImageLoader::Picture& picture) { got = picture; },
        [&](const QUrl& u) { failed = u == url; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value() || failed; }, kPatienceMs));
    // A cached picture goes through the same scaling as a downloaded one; the only difference
    // allowed is that no request is sent.
    EXPECT_EQ(server.requestCount(path) > 0, !c.cachedBefore);
    if (!c.expected.isValid()) {
        EXPECT_TRUE(failed);
        EXPECT_FALSE(got.has_value());
        EXPECT_FALSE(QFileInfo::exists(CacheMgr::cachedImagePath(url))) << "nothing that is no picture is cached";
        return;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->image.size(), c.expected);
    EXPECT_EQ(got->grey.size(), c.expected);
    // One pixel from the middle is enough to tell: in a grey picture its red, green and blue are
    // equal.
    const QColor grey = got->grey.pixelColor(c.expected.width() / 2, c.expected.height() / 2);
    EXPECT_TRUE(grey.red() == grey.green() && grey.green() == grey.blue()) << grey.name().toStdString();
    // The source keeps the size of the full picture, so a caller who gets 88 by 66 still learns
    // that it was 4032 by 3024.
    EXPECT_EQ(got->source, phonePhotoSize);
    // The cache holds the original bytes, not the reduced picture, so a later load can ask for a
    // different size.
    EXPECT_EQ(readAll(CacheMgr::cachedImagePath(url)), bytes) << "the bytes are stored as they came";
}

INSTANTIATE_TEST_SUITE_P(Replies, ShapedLoadTest,
    ::testing::Values(ShapedCase { "phone_photo_downloaded", phonePhotoReply, false, QSize(88, 66) },
        ShapedCase { "phone_photo_cached", phonePhotoReply, true, QSize(88, 66) },
        ShapedCase { "error_page", errorPageReply, false, QSize() },
        ShapedCase { "truncated_png", truncatedPngReply, false, QSize() },
        ShapedCase { "header_bomb", headerBombReply, false, QSize() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheMgrTest, ZipOfAFileAFolderAndBytes)
{
    const QDir work(root.path());
    const QString file = work.filePath(QStringLiteral("report.log"));
    {
        // The inner block closes the file before it is zipped, so that its content has been
        // written out by then.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("line 1\n");
    }
    // A temporary folder of its own, so other suites running at the same time do not count.
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    ASSERT_TRUE(work.mkpath(QStringLiteral("tmp")));
    qputenv("TMPDIR", work.filePath(QStringLiteral("tmp")).toUtf8());
    const QString archive = ZipData::zipURL(file);
    // Listed while TMPDIR still points to the private folder, because QDir::temp() follows that
    // variable. An empty list means that zipping cleaned up after itself.
    const QStringList leftInTmp = QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (hadTmp) {
        qputenv("TMPDIR", oldTmp);
    } else {
        // An unset variable is not the same as an empty one, so the earlier state is restored
        // exactly; the other tests of this process share the environment.
        qunsetenv("TMPDIR");
    }
    EXPECT_EQ(archive, file + QStringLiteral(".zip"));
    EXPECT_EQ(zipEntries(readAll(archive)), (QMap<QString, QByteArray> { { "report.log", "line 1\n" } }));
    EXPECT_TRUE(leftInTmp.isEmpty()) << leftInTmp.join(u' ').toStdString();

    work.mkpath(QStringLiteral("logs/sub"));
    for (const auto& [name, text] :
        { std::pair { "logs/a.txt", "A" }, std::pair { "logs/sub/b.txt", "B" } }) {
        QFile f(work.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A link to a file outside the folder. It is missing from the expected entries, so links are
    // neither followed nor stored.
    QFile::link(file, work.filePath(QStringLiteral("logs/link.log")));
    // The folder "out" does not exist yet, so zipURL has to create the target's parent itself.
    const QString folderZip
        = ZipData::zipURL(work.filePath(QStringLiteral("logs")), work.filePath(QStringLiteral("out/r.zip")));
    EXPECT_EQ(folderZip, work.filePath(QStringLiteral("out/r.zip")));
    // Entry names begin with the zipped folder's own name, and folders have entries of their own
    // that end in a slash and have no content.
    EXPECT_EQ(zipEntries(readAll(folderZip)),
        (QMap<QString, QByteArray> {
            { "logs/", "" }, { "logs/a.txt", "A" }, { "logs/sub/", "" }, { "logs/sub/b.txt", "B" } }));

    // A source that does not exist gives an empty path, which is how callers recognise a failure.
    EXPECT_TRUE(ZipData::zipURL(work.filePath(QStringLiteral("missing"))).isEmpty());

    // The length is given because the first byte is zero, and a length taken from the text would
    // stop there.
    const QByteArray data("\x00\x01binary\xff", 9);
    const auto entries = zipEntries(ZipData::zip(data));
    // Stops the test if the map is empty, as first() may not be called on an empty map.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first(), data);
}
