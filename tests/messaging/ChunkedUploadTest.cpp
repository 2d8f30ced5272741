#include "MessagingFixture.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/CLNMessageEncoding.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using corvanel::testserver::HttpReply;

namespace {

const QString kPiecePath = QStringLiteral("storage/file/saveChunkedFile");
const QString kPositionPath = QStringLiteral("storage/file/getChunkedFile");

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i) {
        data[i] = char(generator.bounded(256));
    }
    return data;
}

struct UploadOutcome {
    bool done = false;
    bool success = false;
    QString fileId;
    QUrl fileUrl;
    QList<QPair<qint64, qint64>> progress; // (completed, total)
};

} // namespace

class ChunkedUploadTest : public MessagingServerTest {
protected:
    // Starts an upload and waits for its result.
    UploadOutcome upload(const QByteArray& data, const QString& name = QStringLiteral("f.bin"))
    {
        auto outcome = std::make_shared<UploadOutcome>();
        CLNMessageNetwork::uploadFile(
            data, name,
            [outcome](bool success, const QString& fileId, const QUrl& fileUrl) {
                outcome->done = true;
                outcome->success = success;
                outcome->fileId = fileId;
                outcome->fileUrl = fileUrl;
            },
            [outcome](qint64 completed, qint64 total) {
                outcome->progress.append({ completed, total });
            });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome->done; }, kWaitMs));
        return *outcome;
    }

    QStringList sentRanges() const
    {
        QStringList ranges;
        for (const auto& request : server.requests(kPiecePath)) {
            ranges.append(QString::fromLatin1(request.header("content-range")));
        }
        return ranges;
    }
};

TEST(UploadEncoding, Md5TokenAndContentRange)
{
    EXPECT_EQ(
        CLNMessageEncoding::MD5HexDigest(QByteArray()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(CLNMessageEncoding::MD5HexDigest("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(CLNMessageEncoding::MD5Digest("abc").size(), 16);
    EXPECT_EQ(CLNMessageNetwork::contentRange(1048576, 1048576, 1048577),
        QByteArray("bytes 1048576-1048576/1048577"));
    EXPECT_EQ(CLNMessageEncoding::utf8Encoder(QStringLiteral("a b&c+中/é~<")),
        QStringLiteral("a%20b%26c%2B%E4%B8%AD%2F%C3%A9~<"));
    EXPECT_EQ(CLNMessageEncoding::simpleEncoder(QStringLiteral("a&b+c d")), QStringLiteral("a%26b%2Bc d"));
}

struct SizeCase {
    const char* name;
    qint64 size;
    QStringList ranges;
    QList<QPair<qint64, qint64>> progress;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class UploadSizeTest : public ChunkedUploadTest, public ::testing::WithParamInterface<SizeCase> { };

TEST_P(UploadSizeTest, SendsPiecesOfAtMostOneMebibyte)
{
    const SizeCase& c = GetParam();
    const QByteArray data = randomBytes(c.size, quint32(c.size));
    const UploadOutcome outcome = upload(data, QStringLiteral("报告 a&b+c.pdf"));

    EXPECT_EQ(sentRanges(), c.ranges);
    EXPECT_EQ(outcome.progress, c.progress);
    for (const auto& request : server.requests(kPiecePath)) {
        EXPECT_LE(request.body.size(), CLNMessageNetwork::kChunkSize);
        EXPECT_EQ(request.param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(data));
        EXPECT_EQ(request.param(QStringLiteral("fileName")), QStringLiteral("报告 a&b+c.pdf"));
        EXPECT_EQ(request.param(QStringLiteral("fromType")), QStringLiteral("chat"));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json;charset=utf-8"));
    }
    if (c.size == 0) {
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.fileId.isEmpty());
        return;
    }
    ASSERT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.fileId.isEmpty());
    EXPECT_EQ(downloadedBytes(outcome.fileUrl), data);
}

INSTANTIATE_TEST_SUITE_P(ChunkedUpload, UploadSizeTest,
    ::testing::Values(SizeCase { "empty", 0, {}, {} },
        SizeCase {
            "oneMebibyte", 1048576, { QStringLiteral("bytes 0-1048575/1048576") }, { { 1048576, 1048576 } } },
        SizeCase { "oneMebibytePlusOne", 1048577,
            { QStringLiteral("bytes 0-1048575/1048577"), QStringLiteral("bytes 1048576-1048576/1048577") },
            { { 1048576, 1048577 }, { 1048577, 1048577 } } },
        SizeCase { "threeMegabytes", 3000000,
            { QStringLiteral("bytes 0-1048575/3000000"), QStringLiteral("bytes 1048576-2097151/3000000"),
                QStringLiteral("bytes 2097152-2999999/3000000") },
            { { 1048576, 3000000 }, { 2097152, 3000000 }, { 3000000, 3000000 } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChunkedUploadTest, ResumesFromTheServersPositionAndSkipsWhatIsComplete)
{
    const QByteArray data = randomBytes(3000000, 7);
    const QString token = CLNMessageEncoding::MD5HexDigest(data);
    // An earlier attempt got the first piece across.
    bool firstDone = false;
    CLNMessageNetwork::_uploadChuckFromData(data, QStringLiteral("f.bin"), token, 0, QStringLiteral("chat"),
        [&](const CLNRequestTaskPtr&, const QVariant&) { firstDone = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return firstDone; }, kWaitMs));
    server.clearRequests();

    const UploadOutcome resumed = upload(data);
    ASSERT_TRUE(resumed.success);
    EXPECT_EQ(sentRanges(),
        (QStringList { QStringLiteral("bytes 1048576-2097151/3000000"),
            QStringLiteral("bytes 2097152-2999999/3000000") }));
    EXPECT_EQ(downloadedBytes(resumed.fileUrl), data);

    // The same bytes again: the position query names the file, nothing is sent.
    server.clearRequests();
    const UploadOutcome again = upload(data);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.fileId, resumed.fileId);
    EXPECT_EQ(server.requestCount(kPiecePath), 0);
    EXPECT_TRUE(again.progress.isEmpty());
}

TEST_F(ChunkedUploadTest, PositionAtOrPastTheEndFailsWithoutAPiece)
{
    server.enqueueReply(kPositionPath,
        HttpReply::ok({ { QStringLiteral("resObj"),
            QVariantMap { { QStringLiteral("fileLength"), QStringLiteral("5000") } } } }));
    const UploadOutcome outcome = upload(randomBytes(5000, 3));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(server.requestCount(kPiecePath), 0);
}

TEST_F(ChunkedUploadTest, FailedPositionQueryStartsFromZero)
{
    server.enqueueReply(kPositionPath, HttpReply::httpStatus(500));
    const QByteArray data = randomBytes(2000, 4);
    const UploadOutcome outcome = upload(data);
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(sentRanges(), QStringList { QStringLiteral("bytes 0-1999/2000") });
}

TEST_F(ChunkedUploadTest, FollowsTheServersStartButStopsWhenItRepeats)
{
    const auto piece = [](qint64 start) {
        return HttpReply::json({ { QStringLiteral("success"), true }, { QStringLiteral("fileId"), QString() },
            { QStringLiteral("start"), start } });
    };
    server.enqueueReply(kPiecePath, piece(2097152));
    server.enqueueReply(kPiecePath, piece(2097152));
    const UploadOutcome outcome = upload(randomBytes(3000000, 5));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(sentRanges(),
        (QStringList {
            QStringLiteral("bytes 0-1048575/3000000"), QStringLiteral("bytes 2097152-2999999/3000000") }));
    EXPECT_EQ(outcome.progress, (QList<QPair<qint64, qint64>> { { 2097152, 3000000 } }));
}

TEST_F(ChunkedUploadTest, PieceRepliesThatEndTheUpload)
{
    const QList<QPair<const char*, QVariantMap>> replies {
        { "startZero",
            { { QStringLiteral("success"), true }, { QStringLiteral("fileId"), QString() },
                { QStringLiteral("start"), 0 } } },
        { "successFalse", { { QStringLiteral("success"), false }, { QStringLiteral("start"), 1048576 } } },
        { "successMissing", { { QStringLiteral("start"), 1048576 } } },
    };
    for (const auto& reply : replies) {
        server.clearRequests();
        server.enqueueReply(kPiecePath, HttpReply::json(reply.second));
        const UploadOutcome outcome = upload(randomBytes(3000000, 11));
        EXPECT_FALSE(outcome.success) << reply.first;
        EXPECT_EQ(server.requestCount(kPiecePath), 1) << reply.first;
    }
}

TEST_F(ChunkedUploadTest, ForcedLogoutOnAPieceEndsTheUploadWithoutResult)
{
    bool notified = false;
    QString text;
    QObject context;
    corvanel::NotificationCenter::defaultCenter().addObserver(
        QString(kNotifyForceLogout),
        [&](const corvanel::Notification& n) {
            notified = true;
            text = n.userInfo.value(QStringLiteral("msg")).toString();
        },
        &context);
    server.enqueueReply(kPiecePath,
        HttpReply::json(
            { { QStringLiteral("result"), 9 }, { QStringLiteral("msg"), QStringLiteral("已在别处登录") } }));

    bool resulted = false;
    CLNMessageNetwork::uploadFile(
        randomBytes(3000000, 13), QStringLiteral("f.bin"),
        [&](bool, const QString&, const QUrl&) { resulted = true; }, nullptr);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return notified; }, kWaitMs));
    EXPECT_EQ(text, QStringLiteral("已在别处登录"));
    EXPECT_FALSE(resulted);
    EXPECT_EQ(server.requestCount(kPiecePath), 1);
}

TEST_F(ChunkedUploadTest, LogNamesThePieceButNeverItsToken)
{
    MCMessageConfig::setupLogging();
    const QByteArray data = randomBytes(1048577, 17);
    ASSERT_TRUE(upload(data).success);
    auto& logger = corvanel::Logger::instance();
    QFile file(logger.currentFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    logger.shutdown();
    EXPECT_TRUE(log.contains("task = POST /storage/file/saveChunkedFile offset 0 length 1048576 of 1048577"));
    EXPECT_TRUE(log.contains("task = POST /storage/file/saveChunkedFile offset 1048576 length 1 of 1048577"));
    EXPECT_FALSE(log.contains(session.token.toUtf8()));
    EXPECT_FALSE(log.contains("saveChunkedFile?"));
}

TEST_F(ChunkedUploadTest, GroupPictureGoesUpAsOneForm)
{
    QVariant reply;
    CLNMessageNetwork::uploadAvatarWithData(randomBytes(3000, 19), QStringLiteral("old&1"),
        [&](const CLNRequestTaskPtr&, const QVariant& r) { reply = r; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return reply.isValid(); }, kWaitMs));
    EXPECT_FALSE(CLNMessageNetwork::checkErrorAbsent(reply));
    const auto request = server.lastRequest(QStringLiteral("storage/file/updateheadimg"));
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->isMultipart());
    EXPECT_EQ(request->param(QStringLiteral("fileId")), QStringLiteral("old&1"));
    EXPECT_EQ(request->param(QStringLiteral("type")), QStringLiteral("group"));
    EXPECT_TRUE(request->body.contains("filename=\"avatar.jpg\""));

    server.clearRequests();
    CLNMessageNetwork::uploadAvatarWithData(QByteArray(), QStringLiteral("x"),
        [](const CLNRequestTaskPtr&, const QVariant&) { ADD_FAILURE() << "no result for empty data"; });
    EXPECT_EQ(server.requestCount(), 0);
}

// A file on disk goes up in the same pieces as its bytes would, read as each piece goes; a
// file that is missing, empty, or changes half-way fails instead of sending something else.
TEST_F(ChunkedUploadTest, FileAtPathStreamsTheSamePiecesAsItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray data = randomBytes(2500000, 11);
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(data), data.size());
    }
    const auto uploadPath = [&](const QString& file) {
        auto outcome = std::make_shared<UploadOutcome>();
        CLNMessageNetwork::uploadFileAtPath(
            file, QStringLiteral("big.bin"),
            [outcome](bool success, const QString& fileId, const QUrl& fileUrl) {
                outcome->done = true;
                outcome->success = success;
                outcome->fileId = fileId;
                outcome->fileUrl = fileUrl;
            },
            [outcome](qint64 completed, qint64 total) { outcome->progress.append({ completed, total }); });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome->done; }, kWaitMs));
        return *outcome;
    };

    const UploadOutcome streamed = uploadPath(path);
    ASSERT_TRUE(streamed.success);
    EXPECT_EQ(sentRanges(),
        (QStringList { QStringLiteral("bytes 0-1048575/2500000"), QStringLiteral("bytes 1048576-2097151/2500000"),
            QStringLiteral("bytes 2097152-2499999/2500000") }));
    for (const auto& request : server.requests(kPiecePath)) {
        EXPECT_EQ(request.param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(data));
    }
    EXPECT_EQ(downloadedBytes(streamed.fileUrl), data);

    // Missing and empty files fail without a request.
    server.clearRequests();
    QFile(dir.filePath(QStringLiteral("empty.bin"))).open(QIODevice::WriteOnly);
    for (const QString& bad : { dir.filePath(QStringLiteral("missing.bin")), dir.filePath(QStringLiteral("empty.bin")) }) {
        const UploadOutcome outcome = uploadPath(bad);
        EXPECT_FALSE(outcome.success) << bad.toStdString();
    }
    EXPECT_EQ(server.requestCount(kPiecePath), 0);
    EXPECT_EQ(server.requestCount(kPositionPath), 0);

    // The file shrinks after the first piece: the upload stops rather than sending other bytes.
    server.clearRequests();
    const QByteArray other = randomBytes(2500000, 12);
    const QString changing = dir.filePath(QStringLiteral("changing.bin"));
    {
        QFile file(changing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(other);
    }
    bool truncated = false;
    QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &server, [&](const QString& p) {
        if (p == kPiecePath && !truncated) {
            truncated = true;
            QFile file(changing);
            file.open(QIODevice::ReadWrite);
            file.resize(1000);
        }
    });
    const UploadOutcome broken = uploadPath(changing);
    EXPECT_FALSE(broken.success);
    EXPECT_EQ(server.requestCount(kPiecePath), 1);
}

// A file changed in place while it went up (same length, other bytes) is not reported as sent,
// even when the server takes the pieces without checking the digest: what it holds is neither
// the old file nor the new one. Sent again, the file goes up afresh under its new digest.
TEST_F(ChunkedUploadTest, AFileChangedWhileItWentUpIsNotReportedAsSent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.bin"));
    const QByteArray before = randomBytes(600000, 21);
    const QByteArray after = randomBytes(600000, 22);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(before), before.size());
    }
    // A server that trusts the pieces: the one piece finishes the file.
    server.setReply(kPiecePath, HttpReply::json({ { QStringLiteral("success"), true }, { QStringLiteral("start"), 600000 },
                                    { QStringLiteral("fileId"), QStringLiteral("f-trusting") },
                                    { QStringLiteral("fileUrl"), server.baseUrl().toString() + QStringLiteral("f-trusting") } }));
    bool changed = false;
    QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &server, [&](const QString& p) {
        if (p == kPiecePath && !changed) {
            changed = true;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_EQ(file.write(after), after.size());
        }
    });
    auto outcome = std::make_shared<UploadOutcome>();
    CLNMessageNetwork::uploadFileAtPath(path, QStringLiteral("notes.bin"),
        [outcome](bool success, const QString& fileId, const QUrl&) {
            outcome->done = true;
            outcome->success = success;
            outcome->fileId = fileId;
        },
        nullptr);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome->done; }, kWaitMs));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(outcome->success);
    EXPECT_TRUE(outcome->fileId.isEmpty());
    ASSERT_EQ(server.requestCount(kPiecePath), 1);
    EXPECT_EQ(server.requests(kPiecePath).first().param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(before));

    // Sent again against the real resource server: the new bytes, under their own digest.
    server.clearReplies();
    server.clearRequests();
    auto again = std::make_shared<UploadOutcome>();
    CLNMessageNetwork::uploadFileAtPath(path, QStringLiteral("notes.bin"),
        [again](bool success, const QString& fileId, const QUrl& fileUrl) {
            again->done = true;
            again->success = success;
            again->fileId = fileId;
            again->fileUrl = fileUrl;
        },
        nullptr);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return again->done; }, kWaitMs));
    ASSERT_TRUE(again->success);
    EXPECT_EQ(server.requests(kPiecePath).first().param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(after));
    EXPECT_EQ(downloadedBytes(again->fileUrl), after);
}
