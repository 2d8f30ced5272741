#include "shell/CacheMgr.h"

#include "AppFixture.h"
#include "Pictures.h"
#include "shell/CachedImageLoader.h"
#include "shell/ZipData.h"

#include <platform/StandardPaths.h>
#include <testserver/DemoData.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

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
    zip_source_t* source = zip_source_buffer_create(archive.constData(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        if (source) {
            zip_source_free(source);
        }
        zip_error_fini(&error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, i, 0, &stat);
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

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CacheMgrTest : public AppFixture { };

TEST_F(CacheMgrTest, CacheFileNamesStayInsideTheCacheFolder)
{
    const QDir caches(StandardPaths::caches());
    EXPECT_EQ(CacheMgr::getDownloadRoot(), StandardPaths::caches());
    EXPECT_EQ(CacheMgr::getDocRoot(), StandardPaths::caches());
    struct Case {
        const char* name;
        const char* file;
    };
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
        EXPECT_EQ(QFileInfo(path).absolutePath(), caches.absolutePath()) << c.name;
        EXPECT_EQ(CacheMgr::docPath4relative(QString::fromLatin1(c.name)), path);
    }
    logIn();
    EXPECT_EQ(CacheMgr::filename4homeAppCache(), QStringLiteral("CACHE_HOME_APP_u1002.json"));
}

TEST_F(CacheMgrTest, StructuredFilesAreWrittenWholeWithoutNulls)
{
    const QString path = CacheMgr::path4relative(QStringLiteral("FILE_USER_ACCOUNT.json"));
    EXPECT_FALSE(CacheMgr::writeFile(path, QVariant::fromValue(nullptr)));
    EXPECT_FALSE(CacheMgr::fileExist(path));
    EXPECT_FALSE(CacheMgr::loadDictFromFile(path).has_value());

    const QVariantMap dict { { "a", 1 }, { "gone", QVariant::fromValue(nullptr) },
        { "inner", QVariantMap { { "b", "文本" }, { "n", QVariant::fromValue(nullptr) } } } };
    ASSERT_TRUE(CacheMgr::writeFile(path, dict));
    const auto loaded = CacheMgr::loadDictFromFile(path);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->value("a").toInt(), 1);
    EXPECT_FALSE(loaded->contains("gone"));
    EXPECT_EQ(loaded->value("inner").toMap(), (QVariantMap { { "b", "文本" } }));
    EXPECT_FALSE(CacheMgr::loadArrayFromFile(path).has_value());

    // Owner-only, and no temporary file left beside it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(QDir(StandardPaths::caches()).entryList(QDir::Files),
        QStringList { QStringLiteral("FILE_USER_ACCOUNT.json") });

    // A write that cannot happen leaves the old file as it was.
    const QByteArray before = readAll(path);
    EXPECT_FALSE(CacheMgr::writeFile(path, QVariant(42)));
    const QString blocked = CacheMgr::path4relative(QStringLiteral("blocked"));
    QDir().mkpath(blocked);
    EXPECT_FALSE(CacheMgr::writeFile(blocked, dict));
    EXPECT_EQ(readAll(path), before);

    CacheMgr::deleteFile(path);
    CacheMgr::deleteFile(QString());
    EXPECT_FALSE(CacheMgr::fileExist(path));
    EXPECT_TRUE(QDir(StandardPaths::caches()).exists());
}

TEST_F(CacheMgrTest, PrependToArrayFileAndClearAllCache)
{
    const QString path = CacheMgr::path4relative(QStringLiteral("meetingType1.json"));
    CacheMgr::prependDictinary({ { "id", 1 } }, path);
    CacheMgr::prependDictinary({ { "id", 2 }, { "x", QVariant::fromValue(nullptr) } }, path);
    const auto array = CacheMgr::loadArrayFromFile(path);
    ASSERT_TRUE(array.has_value());
    ASSERT_EQ(array->size(), 2);
    EXPECT_EQ(array->at(0).toMap(), (QVariantMap { { "id", 2 } }));
    EXPECT_EQ(array->at(1).toMap(), (QVariantMap { { "id", 1 } }));

    const QString contact = CacheMgr::path4relative(QStringLiteral("FILE_CONTACT.json"));
    ASSERT_TRUE(CacheMgr::writeFile(contact, QVariantMap { { "a", 1 } }));
    CacheMgr::clearAllCache();
    EXPECT_FALSE(CacheMgr::fileExist(contact));
    EXPECT_TRUE(CacheMgr::fileExist(path));
}

TEST_F(CacheMgrTest, PicturesAreKeyedByTheWholeUrl)
{
    const QUrl a(QStringLiteral("https://a.example/upload/p.png"));
    const QUrl b(QStringLiteral("https://b.example/upload/p.png"));
    const QUrl aQuery(QStringLiteral("https://a.example/upload/p.png?v=2"));
    EXPECT_NE(CacheMgr::cachedImagePath(a), CacheMgr::cachedImagePath(b));
    EXPECT_NE(CacheMgr::cachedImagePath(a), CacheMgr::cachedImagePath(aQuery));
    EXPECT_TRUE(CacheMgr::cachedImage(a).isNull());

    ASSERT_TRUE(CacheMgr::saveCachedImage(a, pngBytes(Qt::red)));
    EXPECT_EQ(CacheMgr::cachedImage(a).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(CacheMgr::cachedImage(b).isNull());
    EXPECT_EQ(
        QFileInfo(CacheMgr::cachedImagePath(a)).absolutePath(), QDir(StandardPaths::caches()).absolutePath());
}

// Loads asked for while drawing answer later, never before the call returns, from the cache
// without a request, else from the server, keeping only what decodes.
TEST_F(CacheMgrTest, ABackgroundLoadAnswersLaterFromTheCacheOrTheServer)
{
    server.setReply(QStringLiteral("pics/b.png"), HttpReply::raw(pngBytes(Qt::blue), "image/png"));
    server.setReply(QStringLiteral("pics/page.html"), HttpReply::raw("<html/>", "text/html"));
    const QUrl cached(baseUrl() + QStringLiteral("pics/cached.png"));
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
        CachedImageLoader::loadInBackground(
            url, CachedImageLoader::Shape {},
            [&](const QUrl& u, const CachedImageLoader::Picture& picture) {
                EXPECT_EQ(u, url);
                image = picture.image;
                cachedWhenTold = !CacheMgr::cachedImage(url).isNull();
                succeeded = true;
            },
            [&](const QUrl& u) { failed = u == url; });
        EXPECT_FALSE(succeeded || failed) << "answered before the call returned";
        ASSERT_TRUE(waitUntil([&] { return succeeded || failed; }));
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(image.isNull() ? QColor() : image.pixelColor(0, 0), c.color);
        EXPECT_EQ(server.requestCount(QString::fromLatin1(c.path)) > 0, c.requested);
        EXPECT_EQ(cachedWhenTold, c.cachedAfter && !c.fails);
        EXPECT_EQ(!CacheMgr::cachedImage(url).isNull(), c.cachedAfter);
    }
}

// A picture asked for at the size it is drawn, as the server or the cache has it.
struct ShapedCase {
    const char* name;
    QByteArray (*reply)(); // what the server answers with a 200
    bool cachedBefore; // the same bytes already in the file cache (no request)
    QSize expected; // invalid: a failure
};

QByteArray phonePhotoReply() { return phonePhoto(); }
const QSize phonePhotoSize(4032, 3024);
QByteArray errorPageReply() { return "<html><body><h1>502 Bad Gateway</h1></body></html>"; }
QByteArray truncatedPngReply() { return pngOf(Qt::blue, QSize(400, 300)).left(60); }
QByteArray headerBombReply() { return pngHeaderBomb(); }

class ShapedLoadTest : public CacheMgrTest, public ::testing::WithParamInterface<ShapedCase> {};

TEST_P(ShapedLoadTest, HandsOverThePictureAtItsBoundAndItsGreyOrFailsAndCachesNothing)
{
    const ShapedCase& c = GetParam();
    const QString path = QStringLiteral("pics/%1").arg(QString::fromLatin1(c.name));
    const QUrl url(baseUrl() + path);
    const QByteArray bytes = c.reply();
    server.setReply(path, HttpReply::raw(bytes, "image/jpeg"));
    if (c.cachedBefore) {
        ASSERT_TRUE(CacheMgr::saveCachedImage(url, bytes));
    }
    CachedImageLoader::Shape shape;
    shape.bound = QSize(88, 88);
    shape.grey = true;
    std::optional<CachedImageLoader::Picture> got;
    bool failed = false;
    CachedImageLoader::loadInBackground(
        url, shape, [&](const QUrl&, const CachedImageLoader::Picture& picture) { got = picture; },
        [&](const QUrl& u) { failed = u == url; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value() || failed; }, kPatienceMs));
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
    const QColor grey = got->grey.pixelColor(c.expected.width() / 2, c.expected.height() / 2);
    EXPECT_TRUE(grey.red() == grey.green() && grey.green() == grey.blue()) << grey.name().toStdString();
    EXPECT_EQ(got->source, phonePhotoSize);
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
    const QStringList leftInTmp = QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (hadTmp) {
        qputenv("TMPDIR", oldTmp);
    } else {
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
    QFile::link(file, work.filePath(QStringLiteral("logs/link.log")));
    const QString folderZip
        = ZipData::zipURL(work.filePath(QStringLiteral("logs")), work.filePath(QStringLiteral("out/r.zip")));
    EXPECT_EQ(folderZip, work.filePath(QStringLiteral("out/r.zip")));
    EXPECT_EQ(zipEntries(readAll(folderZip)),
        (QMap<QString, QByteArray> {
            { "logs/", "" }, { "logs/a.txt", "A" }, { "logs/sub/", "" }, { "logs/sub/b.txt", "B" } }));

    EXPECT_TRUE(ZipData::zipURL(work.filePath(QStringLiteral("missing"))).isEmpty());

    const QByteArray data("\x00\x01binary\xff", 9);
    const auto entries = zipEntries(ZipData::zip(data));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first(), data);
}
