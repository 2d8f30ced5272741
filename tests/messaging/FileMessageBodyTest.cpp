#include "MessagingFixture.h"
#include "Pictures.h"
#include "ProcessMemory.h"
#include "VectorDocuments.h"

#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCFileCacheMgr.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCVoicePlayer.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

using corvanel::testserver::HttpReply;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QList<MCFileRecord> downloadedRecords()
{
    QList<MCFileRecord> records;
    MCFileCacheMgr::loadCacheFiles([&](const QList<MCFileRecord>& all, const auto&, const auto&, const auto&) { records = all; });
    return records;
}

struct Outcome {
    int calls = 0;
    bool success = false;
    QByteArray bytes;
};

// What a generated cache name carries of its address: the first 32 hex digits of its SHA-256.
QString digestOf(const QString& address)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QUrl(address).toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32));
}

} // namespace

// Pure naming and description rules: no server, no database.
class FileBodyRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("t"), QStringLiteral("s"),
            QStringLiteral("ent"), QString(), QString(), QString(), 0);
        CLNCommonConfig::setServerURL(QStringLiteral("https://srv.example/"));
    }
    void TearDown() override { CLNCommonConfig::onLogout(); }

    static QString downloads() { return CLNMessageCacheMgr::downloadAttachmentDir(); }
    static QString caches() { return CLNContactCacheMgr::getDownloadRoot(); }

    corvanel::test::ScopedTestRoot root;
};

TEST_F(FileBodyRulesTest, SizeTexts)
{
    const std::pair<qint64, const char*> cases[] = {
        { 0, "0 字节" },
        { 1023, "1023 字节" },
        { 1024, "1 KB" },
        { 1048575, "1023 KB" },
        { 1048576, "1.0 MB" },
        { 1572864, "1.5 MB" },
    };
    for (const auto& [length, text] : cases) {
        EXPECT_EQ(MCFileMessageBody::displayFileSize(length), QString::fromUtf8(text)) << length;
    }
}

TEST_F(FileBodyRulesTest, FileTypesByLowerCasedSuffix)
{
    const std::tuple<const char*, int, const char*> cases[] = {
        { "REPORT.PDF", 0, "ico_pdf" },
        { "a.docx", 1, "ico_word" },
        { "deck.ppt", 2, "ico_ppt" },
        { "sheet.xlsx", 3, "ico_excel" },
        { "pic.JPEG", 4, "icon_pic" },
        { "notes.rtf", 5, "ico_txt" },
        { "song.wav", 6, "ico_music" },
        { "clip.rmvb", 7, "icon_video" },
        { "contracts", 7, "icon_video" }, // ends in "ts": no dot is required
        { "archive.zip", 8, "ico_other" },
    };
    for (const auto& [name, type, icon] : cases) {
        auto body
            = MCFileMessageBody::bodyWithFileURL(QStringLiteral("https://f.example/x/") + name, name, 1);
        EXPECT_EQ(body->fileType(), type) << name;
        EXPECT_EQ(body->displayFileIconImageName(), icon) << name;
    }
}

TEST_F(FileBodyRulesTest, ReceivedAttachmentsGetAFreeNameInTheDownloadFolder)
{
    writeFile(downloads() + "/a.txt", "one");
    writeFile(downloads() + "/a(1).txt", "two");
    auto body = MCFileMessageBody::bodyWithFileURL("https://f.example/x/123", "a.txt", 5);
    EXPECT_TRUE(body->isReceivedAttachment());
    EXPECT_EQ(body->getCacheFileAbsolutePath(), downloads() + "/a(2).txt");
    EXPECT_EQ(body->uniqueFileName(), "a(2).txt");
    EXPECT_FALSE(body->downloaded());

    // A local file, or any subclass, is cached under a generated name in the caches folder.
    auto local = MCFileMessageBody::bodyWithFileURL("https://f.example/x/123", "a.txt", 5);
    local->setIsLocalFile(true);
    EXPECT_EQ(local->getCacheFileAbsolutePath(), caches() + "/u1_file_" + digestOf("https://f.example/x/123") + "_123");
    auto voice = MCVoiceMessageBody::bodyWithFileURL("https://f.example/v/a.amr", 1, 1, true);
    EXPECT_FALSE(voice->isReceivedAttachment());
    EXPECT_EQ(voice->getCacheFileAbsolutePath(), caches() + "/u1_file_" + digestOf("https://f.example/v/a.amr") + "_a.amr");
    // The same URL names the same file again.
    auto again = MCVoiceMessageBody::bodyWithFileURL("https://f.example/v/a.amr", 1, 1, true);
    EXPECT_EQ(again->createUniqueFileName(), voice->uniqueFileName());
    auto unnamed = MCImageMessageBody::bodyWithFileURL(QUrl("abc"), QSizeF());
    EXPECT_EQ(unnamed->createUniqueFileName(), "u1_file_" + digestOf("abc") + "_abc");
}

// A cached picture, preview or voice file was found by the last part of its address alone:
// a message from a second server, or one whose sender planted a file under a colleague's next
// file id (ids count up), showed or played the first one's file, and the second server was
// never asked. Every generated name follows the whole address; the same address finds its file
// again, and a token in the address stays out of the name.
TEST_F(FileBodyRulesTest, GeneratedCacheNamesFollowTheWholeAddress)
{
    using Namer = std::function<QString(const QString& address)>;
    const std::pair<const char*, Namer> kinds[] = {
        { "voice", [](const QString& a) { return MCVoiceMessageBody::bodyWithFileURL(a, 1, 1, true)->createUniqueFileName(); } },
        { "picture", [](const QString& a) { return MCImageMessageBody::bodyWithMsgId(1, QString(), a, {}, 1)->createUniqueFileName(); } },
        { "preview", [](const QString& a) { return MCImageMessageBody::bodyWithMsgId(1, a, QString(), {}, 1)->thumbUniqueFileName(); } },
        { "short video", [](const QString& a) { return MCShortVideoMessageBody::bodyWithVideoURL(a, QString(), 1, {}, 1)->createUniqueFileName(); } },
        { "picture record", [](const QString& a) {
             return MCImageMessageBody::bodyWithRaw({ { "id", 88 }, { "ext", QVariantMap { { "picUrl", a } } } })->uniqueFileName(); } },
        { "preview record", [](const QString& a) {
             return MCImageMessageBody::bodyWithRaw({ { "id", 88 }, { "ext", QVariantMap { { "picPre", a } } } })->thumbUniqueFileName(); } },
    };
    const std::pair<const char*, const char*> alike[] = {
        { "https://a.example/storage/file/download/F000002", "https://b.example/storage/file/download/F000002" },
        { "http://127.0.0.1:8001/storage/file/download/F7.amr", "http://127.0.0.1:8002/storage/file/download/F7.amr" },
        { "https://a.example/one/F7.amr", "https://a.example/two/F7.amr" },
        { "https://a.example/storage/file/getFile?fileId=1", "https://a.example/storage/file/getFile?fileId=2" },
    };
    for (const auto& [kind, name] : kinds) {
        for (const auto& [first, second] : alike) {
            SCOPED_TRACE(std::string(kind) + " " + first);
            EXPECT_NE(name(first), name(second));
            EXPECT_EQ(name(first), name(first));
            EXPECT_TRUE(name(first).startsWith("u1_")) << name(first).toStdString();
        }
        const QString withToken = name("https://a.example/storage/file/getFile?fileId=F1&token=s3cr3t");
        EXPECT_FALSE(withToken.contains("s3cr3t")) << kind;
        EXPECT_FALSE(withToken.contains("fileId")) << kind;
        EXPECT_LE(withToken.toUtf8().size(), 200);
    }
    // The readable part stays: the last part of the path, without the query.
    const QString address = "https://a.example/storage/file/getFile?fileId=F1&token=s3cr3t";
    EXPECT_EQ(kinds[0].second(address), "u1_file_" + digestOf(address) + "_getFile");

    // A preview cached for one server's picture is not the other's.
    auto first = MCImageMessageBody::bodyWithMsgId(1, alike[0].first, alike[0].first, {}, 1);
    auto second = MCImageMessageBody::bodyWithMsgId(2, alike[0].second, alike[0].second, {}, 1);
    ASSERT_TRUE(first->saveThumbCacheData("first preview"));
    ASSERT_TRUE(first->saveFileCacheData("first picture", false));
    EXPECT_TRUE(second->loadThumbFromCache().isEmpty());
    EXPECT_TRUE(second->loadFromCache().isEmpty());
    EXPECT_EQ(MCImageMessageBody::bodyWithMsgId(3, alike[0].first, alike[0].first, {}, 1)->loadThumbFromCache(), "first preview");
}

TEST_F(FileBodyRulesTest, NamesFromPeersStayInsideTheirFolder)
{
    const QString longStem(300, u'x');
    const QString longChinese(150, u'合'); // 450 UTF-8 bytes
    struct Case {
        QString displayName;
        QString expected; // empty: only checked to be short and safe
    };
    const std::vector<Case> cases = {
        { "../../etc/passwd", "___.._etc_passwd" },
        { "..\\..\\x.txt", "___.._x.txt" },
        { ".bashrc", "_bashrc" },
        { " .profile", "_profile" },
        { "run.desktop", "run.desktop.txt" },
        { "RUN.Desktop", "RUN.Desktop.txt" },
        { "notes.desktop.md", "notes.desktop.md" },
        { "..", "file" },
        { ".", "file" },
        { "", "file" },
        { QStringLiteral("x\x01y") + QChar(0) + "z\n.txt", "xyz.txt" },
        { longStem + ".pdf", QString(196, u'x') + ".pdf" },
        { longChinese + ".doc", QString(65, u'合') + ".doc" },
        // Bidirectional controls would show "invoice\u202Efdp.sh" as "invoicehs.pdf".
        { QStringLiteral("invoice\u202Efdp.sh"), "invoicefdp.sh" },
        { QStringLiteral("\u2067a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2068g\u2069.txt"), "abcdefg.txt" },
    };
    for (const Case& c : cases) {
        auto body = MCFileMessageBody::bodyWithFileURL("https://f.example/x/1", c.displayName, 5);
        const QString path = body->getCacheFileAbsolutePath();
        EXPECT_EQ(QFileInfo(path).absolutePath(), downloads()) << c.displayName.toStdString();
        EXPECT_EQ(body->uniqueFileName(), c.expected) << c.displayName.toStdString();
        EXPECT_LE(body->uniqueFileName().toUtf8().size(), 200);
    }

    // Thumbnail names taken from a peer's preview address are one safe component as well.
    auto image = MCImageMessageBody::bodyWithMsgId(
        1, "http://f.example/p/..", "http://f.example/p/a.jpg", QSizeF(), 1);
    const QString thumbName = "u1_thumb_" + digestOf("http://f.example/p/..");
    EXPECT_EQ(image->thumbUniqueFileName(), thumbName);
    EXPECT_TRUE(image->saveThumbCacheData("thumb"));
    EXPECT_EQ(image->loadThumbFromCache(), "thumb");
    EXPECT_TRUE(QFile::exists(caches() + "/" + thumbName));
}

TEST_F(FileBodyRulesTest, ImageRecordNames)
{
    const QVariantMap record { { "id", 88 },
        { "ext",
            QVariantMap {
                { "picUrl", "http://f.example/p/big.jpg" }, { "picPre", "http://f.example/p/s.jpg" } } } };
    auto image = MCImageMessageBody::bodyWithRaw(record);
    EXPECT_EQ(image->uniqueFileName(), "u1_image_" + digestOf("http://f.example/p/big.jpg") + "_88.jpg");
    EXPECT_EQ(image->thumbUniqueFileName(), "u1_thumbImage_" + digestOf("http://f.example/p/s.jpg") + "_88.jpg");
    EXPECT_EQ(image->imageSize(), QSizeF(142, 2000));
    EXPECT_EQ(image->fileURL(), QUrl("http://f.example/p/big.jpg"));

    QVariantMap withoutId = record;
    withoutId.remove("id");
    const QString name = MCImageMessageBody::bodyWithRaw(withoutId)->uniqueFileName();
    EXPECT_EQ(name, "u1_image_" + digestOf("http://f.example/p/big.jpg") + ".jpg");
    EXPECT_EQ(MCImageMessageBody::bodyWithRaw(withoutId)->uniqueFileName(), name); // same on every read

    const QVariantMap local { { "ext", QVariantMap { { "picUrl", "FILE:///etc/passwd" } } } };
    EXPECT_TRUE(MCImageMessageBody::bodyWithRaw(local)->fileURL().isEmpty());

    auto voice = MCVoiceMessageBody::bodyWithRaw(
        { { "state", 0 }, { "ext", QVariantMap { { "wavUrl", "storage/v.amr" }, { "wavDuration", "7" } } } });
    EXPECT_EQ(voice->fileURL(), QUrl("https://srv.example/storage/v.amr"));
    EXPECT_EQ(voice->duration(), 7);
    EXPECT_TRUE(voice->neverPlayed());
    EXPECT_FALSE(MCVoiceMessageBody::bodyWithRaw({ { "state", 1 } })->neverPlayed());
}

TEST_F(FileBodyRulesTest, PreviewSizesInTheBox)
{
    const std::pair<QSizeF, QSizeF> cases[] = {
        { { 100, 150 }, { 100, 150 } },
        { { 400, 300 }, { 200, 150 } },
        { { 300, 600 }, { 100, 200 } },
        { { 200, 100 }, { 200, 100 } },
        { { 0, 300 }, { 0, 200 } },
        { { 500, 0 }, { 200, 0 } },
        // A thin picture keeps a point of its thin side.
        { { 1, 65535 }, { 1, 200 } },
        { { 65535, 1 }, { 200, 1 } },
        { { 0.25, 100 }, { 1, 100 } },
    };
    for (const auto& [in, out] : cases) {
        auto image = MCImageMessageBody::bodyWithFileURL(QUrl(), in);
        EXPECT_EQ(image->thumbSize4display(), out) << in.width() << "x" << in.height();
        auto video = MCShortVideoMessageBody::bodyWithVideoURL({}, {}, 0, in, 0);
        EXPECT_EQ(video->thumbSize4display(), out);
    }
    EXPECT_EQ(MCImageMessageBody::bodyWithFileURL(QUrl(), QSizeF(400, 300))
                  ->thumbSize4display_MacVersion(QSizeF(100, 100)),
        QSizeF(100, 75));
}

// ---- downloads against the local server ----------------------------------------------------------

class FileBodyDownloadTest : public MessagingServerTest {
protected:
    void SetUp() override
    {
        MessagingServerTest::SetUp();
        CLNMessageDBUtil::initDB();
        ASSERT_TRUE(CLNMessageDBUtil::isOpen());
        MCVoicePlayer::setFactory(MCSilentVoicePlayer::factory(&players));
    }

    void TearDown() override
    {
        MCVoicePlayer::setFactory(nullptr);
        CLNMessageDBUtil::onLogout();
        MessagingServerTest::TearDown();
    }

    QByteArray serve(const QString& path, int size = 5000)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i) {
            bytes[i] = char(i * 7);
        }
        server.setReply(path, HttpReply::raw(bytes, "application/octet-stream"));
        return bytes;
    }

    // What loadFromCacheOrDownloadk() answers for the body.
    Outcome open(const std::shared_ptr<MCFileMessageBody>& body)
    {
        auto outcome = std::make_shared<Outcome>();
        body->loadFromCacheOrDownloadk([outcome](bool success, const QByteArray& data) {
            ++outcome->calls;
            outcome->success = success;
            outcome->bytes = data;
        });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome->calls > 0; }, kWaitMs));
        return *outcome;
    }

    QList<std::shared_ptr<MCSilentVoicePlayer>> players;
};

TEST_F(FileBodyDownloadTest, WholeDownloadCachesAndRecords)
{
    const QByteArray bytes = serve("files/report.pdf");
    auto body = MCFileMessageBody::bodyWithFileURL("files/report.pdf", "report.pdf", 0);
    auto outcome = std::make_shared<Outcome>();
    QList<double> percents;
    body->download([&](double percent) { percents.append(percent); },
        [outcome](bool success, const QByteArray& data) {
            ++outcome->calls;
            outcome->success = success;
            outcome->bytes = data;
        });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome->calls > 0; }, kWaitMs));
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->bytes, bytes);
    EXPECT_EQ(body->fileLength(), bytes.size());
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), 100);

    const QString path = CLNMessageCacheMgr::downloadAttachmentDir() + "/report.pdf";
    EXPECT_EQ(body->getCacheFileAbsolutePath(), path);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_TRUE(body->downloaded());
    const QList<MCFileRecord> records = downloadedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().displayName, "report.pdf");
    EXPECT_EQ(records.first().uniqueFileName, "report.pdf");
    EXPECT_EQ(records.first().fileLength, bytes.size());

    // From the cache, at once and without a request.
    const int requests = server.requests("files/report.pdf").size();
    Outcome cached;
    body->loadFromCacheOrDownloadk([&](bool success, const QByteArray& data) {
        ++cached.calls;
        cached.success = success;
        cached.bytes = data;
    });
    EXPECT_EQ(cached.calls, 1);
    EXPECT_EQ(cached.bytes, bytes);
    EXPECT_EQ(server.requests("files/report.pdf").size(), requests);
}

TEST_F(FileBodyDownloadTest, FailuresRecordNothing)
{
    server.setReply("files/missing.pdf", HttpReply::httpStatus(404, "no"));
    auto missing = MCFileMessageBody::bodyWithFileURL("files/missing.pdf", "missing.pdf", 0);
    auto outcome = std::make_shared<Outcome>();
    missing->download(nullptr, [outcome](bool success, const QByteArray&) {
        ++outcome->calls;
        outcome->success = success;
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome->calls > 0; }, kWaitMs));
    EXPECT_FALSE(outcome->success);
    EXPECT_FALSE(QFile::exists(CLNMessageCacheMgr::downloadAttachmentDir() + "/missing.pdf"));

    // A cache file that cannot be written is a failure, not a success, and is not recorded.
    serve("files/clip.mp4");
    auto video = MCShortVideoMessageBody::bodyWithVideoURL("files/clip.mp4", QString(), 1, QSizeF(), 0);
    const QString blocked = video->getCacheFileAbsolutePath();
    ASSERT_TRUE(QDir().mkpath(blocked + "/occupied")); // a folder where the file should go
    auto written = std::make_shared<Outcome>();
    video->download(nullptr, [written](bool success, const QByteArray& data) {
        ++written->calls;
        written->success = success;
        written->bytes = data;
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return written->calls > 0; }, kWaitMs));
    EXPECT_FALSE(written->success);
    EXPECT_TRUE(written->bytes.isEmpty());
    EXPECT_TRUE(downloadedRecords().isEmpty());

    // Saving a copy reports the write's outcome too.
    auto copyTo = [&](const QString& target) {
        auto result = std::make_shared<Outcome>();
        video->downloadAndSaveToPath(target, [result](bool success) {
            ++result->calls;
            result->success = success;
        });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return result->calls > 0; }, kWaitMs));
        return result->success;
    };
    EXPECT_FALSE(copyTo(blocked));
    const QString copy = root.path() + "/elsewhere/clip.mp4";
    EXPECT_TRUE(copyTo(copy));
    EXPECT_EQ(readFile(copy).size(), 5000);
    EXPECT_TRUE(downloadedRecords().isEmpty());
}

// A picture's file holds a whole picture: an address that answers a page with 200 (a login or
// error page of a proxy) or a download cut short (a JPEG's decoder reads its first part without
// complaint) fails and stores nothing, and what an earlier version stored so is not handed out
// as the picture but asked for again.
TEST_F(FileBodyDownloadTest, APicturesFileHoldsOnlyAWholePicture)
{
    const QByteArray png = corvanel::test::pngOf(Qt::red, QSize(6, 4));
    const QByteArray jpeg = corvanel::test::phonePhoto(QColor(40, 120, 200), QSize(320, 240));
    const QByteArray cutJpeg = jpeg.left(jpeg.size() * 6 / 10);
    const QByteArray page = "<!DOCTYPE html><html><body>Please sign in</body></html>";
    const struct {
        const char* name;
        QByteArray reply;
        bool stored;
    } cases[] = {
        { "pic.png", png, true },
        { "photo.jpg", jpeg, true },
        { "page.png", page, false },
        { "cut.png", png.left(8), false }, // the signature and nothing else
        { "cut.jpg", cutJpeg, false },
    };
    const auto pictureAt = [&](const QString& path) {
        auto body = MCImageMessageBody::create();
        body->setFileURL(QUrl(server.baseUrl().toString() + path));
        return body;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("files/%1").arg(QString::fromLatin1(c.name));
        server.setReply(path, HttpReply::raw(c.reply, "image/png"));
        const auto body = pictureAt(path);
        const Outcome first = open(body);
        EXPECT_EQ(first.success, c.stored);
        EXPECT_EQ(first.bytes, c.stored ? c.reply : QByteArray());
        EXPECT_EQ(QFileInfo::exists(body->getCacheFileAbsolutePath()), c.stored);
        // Opened again: a picture from its file, anything else asked for again.
        const int requests = server.requests(path).size();
        const Outcome second = open(body);
        EXPECT_EQ(second.success, c.stored);
        EXPECT_EQ(server.requests(path).size(), c.stored ? requests : requests + 1);
    }

    // A picture that came cut short is kept once the server hands it over whole.
    {
        const QString path = QStringLiteral("files/later.jpg");
        server.setReply(path, HttpReply::raw(cutJpeg, "image/jpeg"));
        const auto body = pictureAt(path);
        EXPECT_FALSE(open(body).success);
        EXPECT_FALSE(QFileInfo::exists(body->getCacheFileAbsolutePath()));
        server.setReply(path, HttpReply::raw(jpeg, "image/jpeg"));
        const Outcome whole = open(body);
        EXPECT_TRUE(whole.success);
        EXPECT_EQ(whole.bytes, jpeg);
        EXPECT_EQ(readFile(body->getCacheFileAbsolutePath()), jpeg);
        const int requests = server.requests(path).size();
        EXPECT_EQ(open(body).bytes, jpeg);
        EXPECT_EQ(server.requests(path).size(), requests) << "read from its file";
    }

    // A page or a cut picture stored as the picture's file before this version.
    const struct {
        const char* name;
        QByteArray stored;
        QByteArray served;
    } earlier[] = { { "old.png", page, png }, { "old.jpg", cutJpeg, jpeg } };
    for (const auto& c : earlier) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("files/%1").arg(QString::fromLatin1(c.name));
        server.setReply(path, HttpReply::raw(c.served, "image/jpeg"));
        auto old = MCImageMessageBody::create();
        old->setFileURL(QUrl(server.baseUrl().toString() + path));
        writeFile(old->getCacheFileAbsolutePath(), c.stored);
        const Outcome outcome = open(old);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.bytes, c.served);
        EXPECT_EQ(readFile(old->getCacheFileAbsolutePath()), c.served);
        EXPECT_EQ(server.requests(path).size(), 1);
    }

    // Saving a copy of a picture elsewhere writes no page and no cut picture either.
    for (const char* name : { "page.png", "cut.jpg" }) {
        SCOPED_TRACE(name);
        const auto copied = pictureAt(QStringLiteral("files/%1").arg(QString::fromLatin1(name)));
        auto result = std::make_shared<Outcome>();
        const QString target = root.path() + "/saved/" + QString::fromLatin1(name);
        copied->downloadAndSaveToPath(target, [result](bool success) {
            ++result->calls;
            result->success = success;
        });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return result->calls > 0; }, kWaitMs));
        EXPECT_FALSE(result->success);
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

// A vector document is no picture's file, whatever reader Qt has for it: refused by its first
// bytes, before its reader could inflate it or lay all of it out to tell its size.
TEST_F(FileBodyDownloadTest, AVectorDocumentIsNoPicturesFile)
{
    const struct {
        const char* name;
        QByteArray reply;
    } cases[] = {
        { "drawing.svg", corvanel::test::svgOfShapes(3) },
        { "shapes.svg", corvanel::test::svgOfShapes(300000) },
        { "bomb.svgz", corvanel::test::svgzBomb(1024) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("files/%1").arg(QString::fromLatin1(c.name));
        server.setReply(path, HttpReply::raw(c.reply, "image/png"));
        auto body = MCImageMessageBody::create();
        body->setFileURL(QUrl(server.baseUrl().toString() + path));
        Outcome outcome;
        // The reply as served and as received, nothing of it inflated or laid out.
        CORVANEL_EXPECT_PEAK_RISE_BELOW(100 * 1024 * 1024, [&] { outcome = open(body); });
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(QFileInfo::exists(body->getCacheFileAbsolutePath()));

        // Nor is one stored as the picture's file before this version handed out.
        server.setReply(path, HttpReply::raw(corvanel::test::pngOf(Qt::red, QSize(6, 4)), "image/png"));
        writeFile(body->getCacheFileAbsolutePath(), c.reply);
        EXPECT_EQ(open(body).bytes, corvanel::test::pngOf(Qt::red, QSize(6, 4)));
    }
}

TEST_F(FileBodyDownloadTest, ResumableDownloadRunsOnce)
{
    const QByteArray bytes = serve("files/big.bin", 20000);
    auto body = MCFileMessageBody::bodyWithFileURL("files/big.bin", "big.bin", bytes.size());
    int finishes = 0;
    int secondFinishes = 0;
    bool success = false;
    bool downloadedInFinish = false;
    QList<QPair<qint64, qint64>> progress;
    body->resumeDownload(
        [&](qint64 done, qint64 total) {
            progress.append({ done, total });
        },
        [&](bool ok) {
            ++finishes;
            success = ok;
            downloadedInFinish = body->downloaded();
        });
    EXPECT_TRUE(body->downloading());
    EXPECT_FALSE(body->downloaded());
    body->resumeDownload(nullptr, [&](bool) { ++secondFinishes; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return finishes > 0; }, kWaitMs));
    EXPECT_TRUE(success);
    EXPECT_TRUE(downloadedInFinish);
    EXPECT_FALSE(body->downloading());
    EXPECT_EQ(server.requests("files/big.bin").size(), 1);
    EXPECT_EQ(secondFinishes, 0);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), (QPair<qint64, qint64> { bytes.size(), bytes.size() }));
    EXPECT_EQ(readFile(body->getCacheFileAbsolutePath()), bytes);
    EXPECT_TRUE(downloadedRecords().isEmpty()); // resumable downloads are not recorded

    body->setFileLength(bytes.size() + 1);
    EXPECT_FALSE(body->downloaded()); // the size must match
}

// What a peer's file message shows as its name has no bidirectional controls either.
TEST_F(FileBodyRulesTest, ShownNamesLoseBidirectionalControls)
{
    auto body = MCFileMessageBody::bodyWithFileURL("https://f.example/x/1", QStringLiteral("invoice\u202Efdp.sh"), 5);
    EXPECT_EQ(body->displayName(), "invoicefdp.sh");
    EXPECT_EQ(body->description(), "invoicefdp.sh");
    body->setDisplayName(QStringLiteral("\u2066report\u2069\u202E.exe"));
    EXPECT_EQ(body->displayName(), "report.exe");
    body->setDisplayName(QStringLiteral("عربي \u200Fname.txt")); // a right-to-left mark alone stays
    EXPECT_EQ(body->displayName(), QStringLiteral("عربي \u200Fname.txt"));
}

// A download cut off (a body that ended short, or the program killed) keeps its bytes beside
// the name it will take: nothing under the real name looks whole, and the next try, even by a
// new program, continues the same file instead of writing "big(1).bin" beside it. A second
// file of the same name that arrives while the first downloads takes another name.
TEST_F(FileBodyDownloadTest, ACutDownloadIsContinuedUnderItsOwnName)
{
    QByteArray bytes(20000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 13);
    }
    server.setReply("files/big.bin", HttpReply::closing(bytes.left(8000), "application/octet-stream"));
    auto body = MCFileMessageBody::bodyWithFileURL("files/big.bin", "big.bin", bytes.size());
    const QString path = CLNMessageCacheMgr::downloadAttachmentDir() + "/big.bin";
    std::optional<bool> outcome;
    body->resumeDownload(nullptr, [&](bool ok) { outcome = ok; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome.has_value(); }, kWaitMs));
    EXPECT_FALSE(*outcome);
    EXPECT_FALSE(body->downloaded());
    EXPECT_FALSE(QFile::exists(path));

    // As after a restart: a new body of the same message.
    auto again = MCFileMessageBody::bodyWithFileURL("files/big.bin", "big.bin", bytes.size());
    EXPECT_EQ(again->getCacheFileAbsolutePath(), path);
    HttpReply rest = HttpReply::raw(bytes.mid(8000), "application/octet-stream", 206);
    rest.headers.append({ QByteArray("Content-Range"), QByteArray("bytes 8000-19999/20000") });
    server.setReply("files/big.bin", rest);
    server.setDelay("files/big.bin", 300);
    outcome.reset();
    again->resumeDownload(nullptr, [&](bool ok) { outcome = ok; });
    ASSERT_TRUE(server.waitForRequest("files/big.bin"));
    auto other = MCFileMessageBody::bodyWithFileURL("files/other.bin", "big.bin", 10);
    EXPECT_EQ(other->getCacheFileAbsolutePath(), CLNMessageCacheMgr::downloadAttachmentDir() + "/big(1).bin");
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome.has_value(); }, kWaitMs));
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(server.lastRequest("files/big.bin")->header("Range"), QByteArray("bytes=8000-"));
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_TRUE(again->downloaded());
}

// Two files of one name, from two messages, with the same length: one cut short must not be
// continued with the other's bytes, and neither may be opened as the other, in this run or the
// next.
TEST_F(FileBodyDownloadTest, TwoFilesOfOneNameAreNeverTakenForEachOther)
{
    const QByteArray first(4096, 'A');
    const QByteArray second(4096, 'B');
    const QString folder = CLNMessageCacheMgr::downloadAttachmentDir();
    const auto download = [&](const std::shared_ptr<MCFileMessageBody>& body) {
        std::optional<bool> outcome;
        body->resumeDownload(nullptr, [&](bool ok) { outcome = ok; });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome.has_value(); }, kWaitMs));
        return outcome.value_or(false);
    };
    const auto firstBody = [] { return MCFileMessageBody::bodyWithFileURL("files/m1/slow.bin", "slow.bin", 4096); };
    const auto secondBody = [] { return MCFileMessageBody::bodyWithFileURL("files/m2/slow.bin", "slow.bin", 4096); };

    // The first stops after 20 bytes.
    server.enqueueReply("files/m1/slow.bin", HttpReply::closing(first.left(20), "application/octet-stream"));
    server.registerHandler("files/m1/slow.bin", rangedFile(first));
    server.registerHandler("files/m2/slow.bin", rangedFile(second));
    const auto a = firstBody();
    // The second message's body was drawn before the first download began: its name was free then.
    const auto drawnEarly = secondBody();
    ASSERT_EQ(drawnEarly->getCacheFileAbsolutePath(), folder + "/slow.bin");
    ASSERT_FALSE(download(a));
    ASSERT_TRUE(QFile::exists(MQLResumeManager::partialPathFor(folder + "/slow.bin")));

    // The second file, by a body made now and by the one drawn before: its own name, from zero.
    struct Case {
        const char* name;
        std::shared_ptr<MCFileMessageBody> body;
    };
    for (const Case& c : { Case { "new body", secondBody() }, Case { "body drawn before", drawnEarly } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.body->getCacheFileAbsolutePath(), folder + "/slow(1).bin");
    }
    ASSERT_TRUE(download(drawnEarly));
    EXPECT_EQ(server.lastRequest("files/m2/slow.bin")->header("Range"), QByteArray());
    EXPECT_EQ(readFile(folder + "/slow(1).bin"), second);
    EXPECT_TRUE(secondBody()->downloaded());

    // The first goes on where it stopped, from its own address, and is whole.
    EXPECT_FALSE(a->downloaded());
    ASSERT_TRUE(download(a));
    EXPECT_EQ(server.lastRequest("files/m1/slow.bin")->header("Range"), QByteArray("bytes=20-"));
    EXPECT_EQ(readFile(folder + "/slow.bin"), first);

    // As after a restart, each message opens its own file, with no request.
    const qsizetype requests = server.requests("files/m1/slow.bin").size() + server.requests("files/m2/slow.bin").size();
    for (const auto& [body, bytes] : { std::pair { firstBody(), first }, std::pair { secondBody(), second } }) {
        EXPECT_TRUE(body->downloaded());
        EXPECT_EQ(readFile(body->getCacheFileAbsolutePath()), bytes);
    }
    EXPECT_EQ(server.requests("files/m1/slow.bin").size() + server.requests("files/m2/slow.bin").size(), requests);
}

// A body that picked its name while it was free is not taken for another file of that name
// finished there since: it picks again and downloads its own.
TEST_F(FileBodyDownloadTest, AFileFinishedUnderAPickedNameIsNotTakenForAnother)
{
    const QByteArray first(300, 'A');
    const QByteArray second(300, 'B');
    const QString folder = CLNMessageCacheMgr::downloadAttachmentDir();
    server.registerHandler("files/m1/same.bin", rangedFile(first));
    server.registerHandler("files/m2/same.bin", rangedFile(second));
    auto a = MCFileMessageBody::bodyWithFileURL("files/m1/same.bin", "same.bin", 300);
    auto b = MCFileMessageBody::bodyWithFileURL("files/m2/same.bin", "same.bin", 300);
    ASSERT_EQ(a->getCacheFileAbsolutePath(), folder + "/same.bin");
    ASSERT_EQ(b->getCacheFileAbsolutePath(), folder + "/same.bin");
    std::optional<bool> outcome;
    b->resumeDownload(nullptr, [&](bool ok) { outcome = ok; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome.has_value(); }, kWaitMs));
    ASSERT_TRUE(*outcome);
    EXPECT_TRUE(b->downloaded());

    const qsizetype before = server.requests("files/m1/same.bin").size();
    EXPECT_FALSE(a->downloaded());
    EXPECT_EQ(server.requests("files/m1/same.bin").size(), before);
    EXPECT_EQ(a->getCacheFileAbsolutePath(), folder + "/same(1).bin");
    outcome.reset();
    a->resumeDownload(nullptr, [&](bool ok) { outcome = ok; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome.has_value(); }, kWaitMs));
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(readFile(folder + "/same(1).bin"), first);
    EXPECT_EQ(readFile(folder + "/same.bin"), second); // left as it was
}

// An attachment was downloaded again after every restart, each time under a new "name(n)"
// (the name is not kept with the message): a finished download is found again by its file.
TEST_F(FileBodyDownloadTest, AFinishedDownloadIsFoundAgainAfterARestart)
{
    const QByteArray bytes = serve("files/plan.pdf", 7000);
    const QString path = CLNMessageCacheMgr::downloadAttachmentDir() + "/plan.pdf";
    const auto download = [&](const std::shared_ptr<MCFileMessageBody>& body) {
        std::optional<bool> outcome;
        body->resumeDownload(nullptr, [&](bool ok) { outcome = ok; });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome.has_value(); }, 30000));
        return outcome.value_or(false);
    };
    ASSERT_TRUE(download(MCFileMessageBody::bodyWithFileURL("files/plan.pdf", "plan.pdf", bytes.size())));
    ASSERT_EQ(readFile(path), bytes);
    const qsizetype requests = server.requests("files/plan.pdf").size();

    // Twice "restarted": new bodies of the same message find the copy, whole, under its name.
    for (int run = 0; run < 2; ++run) {
        auto again = MCFileMessageBody::bodyWithFileURL("files/plan.pdf", "plan.pdf", bytes.size());
        EXPECT_TRUE(again->downloaded()) << run;
        EXPECT_EQ(again->getCacheFileAbsolutePath(), path) << run;
    }
    EXPECT_EQ(server.requests("files/plan.pdf").size(), requests) << "nothing fetched again";
    EXPECT_EQ(QDir(CLNMessageCacheMgr::downloadAttachmentDir()).entryList(QDir::Files), QStringList { "plan.pdf" });

    // Another file of the same name still gets a name of its own.
    serve("files/plan-v2.pdf", 100);
    auto other = MCFileMessageBody::bodyWithFileURL("files/plan-v2.pdf", "plan.pdf", 100);
    EXPECT_EQ(other->getCacheFileAbsolutePath(), CLNMessageCacheMgr::downloadAttachmentDir() + "/plan(1).pdf");

    // A copy the user changed or removed is not taken for the file: it is downloaded anew.
    QFile changed(path);
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("x");
    changed.close();
    auto afterEdit = MCFileMessageBody::bodyWithFileURL("files/plan.pdf", "plan.pdf", bytes.size());
    EXPECT_FALSE(afterEdit->downloaded());
    EXPECT_NE(afterEdit->getCacheFileAbsolutePath(), path);
}

TEST_F(FileBodyDownloadTest, VoicePlaysThroughThePlayerAndFinishesAfterItsDuration)
{
    const QByteArray bytes = serve("files/hello.amr", 300);
    auto voice = MCVoiceMessageBody::bodyWithFileURL("files/hello.amr", 0.05, 0, true);
    int finishes = 0;
    bool success = false;
    voice->playVoice([&](bool ok) {
        ++finishes;
        success = ok;
    });
    EXPECT_FALSE(voice->neverPlayed()); // at once
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return finishes > 0; }, kWaitMs));
    EXPECT_TRUE(success);
    ASSERT_EQ(players.size(), 1);
    EXPECT_EQ(players.first()->lastUrl(), QUrl::fromLocalFile(voice->getCacheFileAbsolutePath()));
    EXPECT_EQ(players.first()->lastVolume(), 1.0);
    EXPECT_EQ(readFile(voice->getCacheFileAbsolutePath()), bytes);
    EXPECT_EQ(voice->avplayer(), players.first());

    // Stopped right away: the player is paused and dropped, the finish still comes.
    finishes = 0;
    voice->playVoice([&](bool ok) {
        ++finishes;
        success = ok;
    });
    ASSERT_EQ(players.size(), 2); // from the cache: started synchronously
    voice->stopPlayVoice();
    EXPECT_FALSE(players.last()->isPlaying());
    EXPECT_FALSE(voice->avplayer());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return finishes > 0; }, kWaitMs));
    EXPECT_TRUE(success);

    // A file that cannot be had plays nothing.
    server.setReply("files/gone.amr", HttpReply::httpStatus(404, "no"));
    auto gone = MCVoiceMessageBody::bodyWithFileURL("files/gone.amr", 1, 0, true);
    finishes = 0;
    gone->playVoice([&](bool ok) {
        ++finishes;
        success = ok;
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return finishes > 0; }, kWaitMs));
    EXPECT_FALSE(success);
    EXPECT_FALSE(gone->neverPlayed());
    EXPECT_EQ(players.size(), 2);
}

// Two servers hold files under the same path. Each message's file comes from its own server,
// is cached apart from the other's, is found again by a body rebuilt later, and a voice plays
// its own bytes.
TEST_F(FileBodyDownloadTest, FilesWhoseAddressesEndAlikeAreEachTheirOwn)
{
    corvanel::testserver::TestServer second;
    second.setRecording(true); // the tests read back what the client sent
    ASSERT_TRUE(second.start()) << second.errorString().toStdString();
    using Maker = std::function<std::shared_ptr<MCFileMessageBody>(const QString& address)>;
    struct Case {
        const char* name;
        QString path;
        Maker make;
    };
    const Case cases[] = {
        { "voice", "storage/file/download/F000001.amr",
            [](const QString& a) { return MCVoiceMessageBody::bodyWithFileURL(a, 0.01, 0, true); } },
        { "picture", "storage/file/download/F000002",
            [](const QString& a) { return MCImageMessageBody::bodyWithMsgId(1, a, a, QSizeF(4, 4), 0); } },
        { "picture record", "storage/file/download/F000003.jpg",
            [](const QString& a) { return MCImageMessageBody::bodyWithRaw({ { "id", 7 }, { "ext", QVariantMap { { "picUrl", a } } } }); } },
        { "short video", "storage/file/download/F000004.mp4",
            [](const QString& a) { return MCShortVideoMessageBody::bodyWithVideoURL(a, QString(), 1, {}, 0); } },
    };
    const auto load = [&](const std::shared_ptr<MCFileMessageBody>& body) {
        const Outcome outcome = open(body);
        return outcome.success ? outcome.bytes : QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A picture's file must read as a picture: two pictures of their own colours.
        const bool picture = QByteArray(c.name).startsWith("picture");
        const QByteArray mine = picture ? corvanel::test::pngOf(Qt::red, QSize(6, 4)) : QByteArray("first server's ") + c.name;
        const QByteArray theirs = picture ? corvanel::test::pngOf(Qt::green, QSize(6, 4)) : QByteArray("second server's ") + c.name;
        server.setReply(c.path, HttpReply::raw(mine, "application/octet-stream"));
        second.setReply(c.path, HttpReply::raw(theirs, "application/octet-stream"));
        const QString firstAddress = server.baseUrl().toString() + c.path;
        const QString secondAddress = second.baseUrl().toString() + c.path;

        EXPECT_EQ(load(c.make(firstAddress)), mine);
        EXPECT_EQ(load(c.make(secondAddress)), theirs);
        EXPECT_EQ(second.requestCount(c.path), 1) << "the second server was asked";

        // Rebuilt, as after a restart: each finds its own copy, and nothing is asked again.
        const auto firstAgain = c.make(firstAddress);
        const auto secondAgain = c.make(secondAddress);
        EXPECT_NE(firstAgain->getCacheFileAbsolutePath(), secondAgain->getCacheFileAbsolutePath());
        EXPECT_EQ(firstAgain->loadFromCache(), mine);
        EXPECT_EQ(secondAgain->loadFromCache(), theirs);
        EXPECT_EQ(server.requestCount(c.path) + second.requestCount(c.path), 2);
    }

    // Each voice plays its own file.
    for (const auto& [address, bytes] : { std::pair { server.baseUrl().toString(), QByteArray("first server's voice") },
             std::pair { second.baseUrl().toString(), QByteArray("second server's voice") } }) {
        auto voice = cases[0].make(address + cases[0].path);
        std::optional<bool> played;
        std::static_pointer_cast<MCVoiceMessageBody>(voice)->playVoice([&](bool ok) { played = ok; });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return played.has_value(); }, kWaitMs));
        EXPECT_TRUE(*played);
        ASSERT_FALSE(players.isEmpty());
        EXPECT_EQ(readFile(players.last()->lastUrl().toLocalFile()), bytes);
    }
}

TEST_F(FileBodyDownloadTest, WavCachesAreNotRecorded)
{
    serve("files/v.wav", 100);
    auto voice = MCVoiceMessageBody::bodyWithFileURL("files/v.wav", 1, 0, true);
    auto outcome = std::make_shared<Outcome>();
    voice->download(nullptr, [outcome](bool success, const QByteArray&) {
        ++outcome->calls;
        outcome->success = success;
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome->calls > 0; }, kWaitMs));
    EXPECT_TRUE(outcome->success);
    EXPECT_TRUE(voice->uniqueFileName().endsWith(".wav"));
    EXPECT_TRUE(downloadedRecords().isEmpty());

    // An image is recorded with its thumbnail address.
    server.setReply("files/p.jpg", HttpReply::raw(corvanel::test::pngOf(Qt::blue, QSize(6, 4)), "image/jpeg"));
    auto image = MCImageMessageBody::bodyWithMsgId(1, "files/s.jpg", "files/p.jpg", QSizeF(10, 10), 0);
    auto imageOutcome = std::make_shared<Outcome>();
    image->download(nullptr, [imageOutcome](bool success, const QByteArray&) {
        ++imageOutcome->calls;
        imageOutcome->success = success;
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return imageOutcome->calls > 0; }, kWaitMs));
    const QList<MCFileRecord> records = downloadedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().thumbFileURL, image->thumbFileURL());
    EXPECT_EQ(records.first().uniqueFileName, "10001_file_" + digestOf(image->fileURL().toString()) + "_p.jpg");
}
