/*
 * Exercises the file cache of the contacts module inside a temporary root: turning names into
 * paths, storing lists and maps, deleting, and reading cached pictures. A test asks for a path by
 * name, writes through the manager and reads back through it, so both directions have to agree on
 * the path and the format. Loads answer with an empty optional when there is nothing usable, which
 * is distinct from an empty list.
 */
#include "ContactsTestSupport.h"
#include "ProcessMemory.h"
#include "TestSupport.h"
#include "VectorDocuments.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <platform/StandardPaths.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

class CacheMgrTest : public ::testing::Test {
protected:
    // Declared before caches because members are constructed in this order, and the root must be
    // in place when the folder is looked up.
    corvanel::test::ScopedTestRoot root;
    QString caches = corvanel::StandardPaths::caches();
};

TEST_F(CacheMgrTest, PathsLieDirectlyInTheCachesFolder)
{
    EXPECT_EQ(CLNContactCacheMgr::getDownloadRoot(), caches);
    EXPECT_EQ(CLNContactCacheMgr::getDocRoot(), caches);
    // Each slash turns into an underscore while dots inside a longer name stay, so
    // "../../etc/passwd" becomes the single file name ".._.._etc_passwd". Names made up of dots
    // alone have the dots replaced too.
    const struct {
        QString name;
        QString file;
    } cases[] = {
        { "a/b/c.png", "a_b_c.png" },
        { "FILE_FAVOR_CONTACT_IDS", "FILE_FAVOR_CONTACT_IDS" },
        { "/abs/path", "_abs_path" },
        { "../../etc/passwd", ".._.._etc_passwd" },
        { "..", "__" }, // would name the parent folder
        { ".", "_" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNContactCacheMgr::path4relative(c.name), caches + "/" + c.file) << c.name.toStdString();
        EXPECT_EQ(CLNContactCacheMgr::docPath4relative(c.name), caches + "/" + c.file);
    }
}

TEST_F(CacheMgrTest, ArrayAndDictionaryRoundTripsWithoutNulls)
{
    const QString arrayPath = CLNContactCacheMgr::path4relative("FILE_FAVOR_CONTACT_IDS");
    EXPECT_FALSE(CLNContactCacheMgr::loadArrayFromFile(arrayPath).has_value());
    // This is a valid variant that holds a null pointer, unlike a default QVariant, which holds
    // nothing.
    const QVariant null = QVariant::fromValue(nullptr);
    // Nulls are dropped at every depth used here: the four entries come back as three, and the
    // nested map loses "k" but keeps "v".
    CLNContactCacheMgr::writeFile(
        arrayPath, QVariantList { "E1", null, 3, QVariantMap { { "k", null }, { "v", "中文" } } });
    const auto array = CLNContactCacheMgr::loadArrayFromFile(arrayPath);
    ASSERT_TRUE(array.has_value());
    // QVariant compares numbers by value, so the check does not depend on which numeric type the
    // loader picks for 3.
    EXPECT_EQ(*array, (QVariantList { "E1", 3, QVariantMap { { "v", "中文" } } }));
    // Read as the other kind: nothing.
    EXPECT_FALSE(CLNContactCacheMgr::loadDictFromFile(arrayPath).has_value());

    const QString dictPath = CLNContactCacheMgr::path4relative("dict/file");
    CLNContactCacheMgr::writeFile(
        dictPath, QVariantMap { { "a", 1 }, { "b", null }, { "c", QVariantList { null, "x" } } });
    const auto dict = CLNContactCacheMgr::loadDictFromFile(dictPath);
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(*dict, (QVariantMap { { "a", 1 }, { "c", QVariantList { "x" } } }));
}

TEST_F(CacheMgrTest, NullObjectWritesNothing)
{
    // The "old" list has to survive three writes that carry neither a list nor a map: a null
    // pointer, an invalid variant and a plain string.
    const QString path = CLNContactCacheMgr::path4relative("keep");
    CLNContactCacheMgr::writeFile(path, QVariantList { "old" });
    CLNContactCacheMgr::writeFile(path, QVariant::fromValue(nullptr));
    CLNContactCacheMgr::writeFile(path, QVariant());
    CLNContactCacheMgr::writeFile(path, QVariant(QStringLiteral("text")));
    // The fallback to an empty list turns a missing file into an ordinary mismatch instead of a
    // read from an empty optional.
    EXPECT_EQ(CLNContactCacheMgr::loadArrayFromFile(path).value_or(QVariantList {}), QVariantList { "old" });
    // Through the generic entry a list is still written.
    CLNContactCacheMgr::writeFile(path, QVariant(QVariantList { "new" }));
    EXPECT_EQ(CLNContactCacheMgr::loadArrayFromFile(path).value_or(QVariantList {}), QVariantList { "new" });
}

TEST_F(CacheMgrTest, UnreadableFilesLoadAsNothing)
{
    const QString path = CLNContactCacheMgr::path4relative("broken");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[1, 2");
    // QFile buffers its writes, so the truncated text is on disk for the loader only after the
    // close.
    file.close();
    EXPECT_FALSE(CLNContactCacheMgr::loadArrayFromFile(path).has_value());
    EXPECT_FALSE(CLNContactCacheMgr::loadArrayFromFile(QString()).has_value());
}

TEST_F(CacheMgrTest, PrependKeepsNewestFirst)
{
    const QString path = CLNContactCacheMgr::path4relative("history");
    // There is no history file yet, so the first call has to start a list of one entry.
    CLNContactCacheMgr::prependDictinary({ { "n", 1 } }, path);
    CLNContactCacheMgr::prependDictinary({ { "n", 2 } }, path);
    EXPECT_EQ(CLNContactCacheMgr::loadArrayFromFile(path).value_or(QVariantList {}),
        (QVariantList { QVariantMap { { "n", 2 } }, QVariantMap { { "n", 1 } } }));
}

TEST_F(CacheMgrTest, DeleteFilesAndFolders)
{
    const QString file = CLNContactCacheMgr::path4relative("contact2.zip");
    const QString folder = CLNContactCacheMgr::docPath4relative("contact");
    CLNContactCacheMgr::writeFile(file, QVariantList { 1 });
    // The inner folder makes the target non-empty, so deleteFile has to remove a folder together
    // with its contents.
    ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
    EXPECT_TRUE(CLNContactCacheMgr::fileExist(file));
    EXPECT_TRUE(CLNContactCacheMgr::fileExist(folder));
    CLNContactCacheMgr::deleteFile(file);
    CLNContactCacheMgr::deleteFile(folder);
    CLNContactCacheMgr::deleteFile(QString());
    CLNContactCacheMgr::deleteFile(caches + "/missing");
    EXPECT_FALSE(CLNContactCacheMgr::fileExist(file));
    EXPECT_FALSE(CLNContactCacheMgr::fileExist(folder));
    // Neither the empty path nor the missing one may take the Caches folder itself away.
    EXPECT_TRUE(QDir(caches).exists());
}

TEST_F(CacheMgrTest, CachedImages)
{
    const QString name = QStringLiteral("http://host/avatar/E1.png");
    // A picture that was not saved yet comes back as a null image.
    EXPECT_TRUE(CLNContactCacheMgr::cachedImage(name).isNull());
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    CLNContactCacheMgr::saveCachedImage(name, png);
    EXPECT_TRUE(QFile::exists(caches + "/http:__host_avatar_E1.png"));
    const QImage loaded = CLNContactCacheMgr::cachedImage(name);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(4, 3));
    // PNG is lossless, so the exact colour can be expected.
    EXPECT_EQ(loaded.pixelColor(0, 0), QColor(Qt::red));
}

// A cached download is read only as a picture of a format a chat carries: a vector document
// (a drawing, a compressed one that inflates to a gibibyte) is none, and nothing of it is
// inflated or laid out.
TEST_F(CacheMgrTest, ACachedVectorDocumentIsNoImage)
{
    // The first name has no extension and the others do, so the refusal has to hold whatever the
    // name suggests.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "http://host/avatar/drawing", corvanel::test::svgOfShapes(3) },
        { "http://host/avatar/drawing.svg", corvanel::test::svgOfShapes(3) },
        { "http://host/avatar/bomb.svgz", corvanel::test::svgzBomb(1024) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        CLNContactCacheMgr::saveCachedImage(name, c.bytes);
        // The limit is 100 MiB, about a tenth of what the compressed document would inflate to, so
        // inflating it in full would exceed the limit.
        CORVANEL_EXPECT_PEAK_RISE_BELOW(
            100 * 1024 * 1024, [&] { EXPECT_TRUE(CLNContactCacheMgr::cachedImage(name).isNull()); });
    }
}

TEST_F(CacheMgrTest, PerUserFileNames)
{
    // The helper's default token is used here, and the check below makes sure that it stays out of
    // the name.
    contacts_test::login(QStringLiteral("u7"), QStringLiteral("corp"));
    EXPECT_EQ(CLNContactCacheMgr::filename4homeAppCache(), QStringLiteral("CACHE_HOME_APP_u7.json"));
    // Named after the account: the token must not show up in a file name.
    EXPECT_EQ(CLNContactCacheMgr::filename4favor(), QStringLiteral("favor_u7_corp"));
    EXPECT_FALSE(CLNContactCacheMgr::filename4favor().contains(CLNCommonConfig::currentUserToken()));
    // The fixture has no TearDown of its own, so the test ends the session it started.
    CLNCommonConfig::onLogout();
}
