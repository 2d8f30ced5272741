/*
 * Drives the chunked upload client against a test server and checks which byte ranges arrive, what
 * progress and result are reported, and when an upload has to stop. An upload asks for the
 * server's position at kPositionPath, then sends pieces to kPiecePath, tagged with the MD5 of the
 * whole content as fileToken, until a reply names the file or ends the attempt. Tests steer the
 * server with prepared replies and read back the requests it recorded, clearing them between
 * phases so that counts cover one phase. Uploads from disk also check the file itself: its kind,
 * size, identity and changes on the way.
 */
#include "MessagingFixture.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/CLNMessageEncoding.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using corvanel::testserver::HttpReply;

namespace {

// Written without a leading slash, the form in which the test server reports a request; the log
// lines checked further down do carry one.
const QString kPiecePath = QStringLiteral("storage/file/saveChunkedFile");
const QString kPositionPath = QStringLiteral("storage/file/getChunkedFile");

// The same seed gives the same bytes on each run, so a failing case can be repeated. Tests that
// need two different contents, and so two different MD5 tokens, pass two seeds.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    // The array starts with undefined content, so the loop has to set each byte before the data is
    // used.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i) {
        data[i] = char(generator.bounded(256));
    }
    return data;
}

// done is kept apart from success so that a failed upload can be told from one that has not
// answered yet.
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
        // Shared with both callbacks, which hold their own references: if the wait below runs out,
        // a late answer still writes to a living object.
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
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one. After a timeout the caller gets an outcome with done and
        // success both false.
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome->done; }, kWaitMs));
        return *outcome;
    }

    // Lists the ranges in the order the server lists its requests, so comparing with an expected
    // list checks the number of pieces, their borders and their order at once.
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
    // These are the published MD5 values for empty input and for "abc". The hex form has 32
    // digits, the raw digest 16 bytes.
    EXPECT_EQ(
        CLNMessageEncoding::MD5HexDigest(QByteArray()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(CLNMessageEncoding::MD5HexDigest("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(CLNMessageEncoding::MD5Digest("abc").size(), 16);
    // The last offset in the header is inclusive, so the single byte left after the first mebibyte
    // of 1048577 bytes starts and ends at 1048576.
    EXPECT_EQ(CLNMessageNetwork::contentRange(1048576, 1048576, 1048577),
        QByteArray("bytes 1048576-1048576/1048577"));
    // Escaping works on UTF-8 bytes: 中 becomes three escapes and é two, while ~ and < stay as they
    // are. The slash is escaped as well, so a value cannot be taken for part of a path.
    EXPECT_EQ(CLNMessageEncoding::utf8Encoder(QStringLiteral("a b&c+中/é~<")),
        QStringLiteral("a%20b%26c%2B%E4%B8%AD%2F%C3%A9~<"));
    // Here only & and + are escaped and the space stays. Left bare in a query, & would end the
    // value and + could be read as a space.
    EXPECT_EQ(CLNMessageEncoding::simpleEncoder(QStringLiteral("a&b+c d")), QStringLiteral("a%26b%2Bc d"));
}

// One row of the size table. The progress pairs are running totals, not the sizes of single
// pieces, and both lists are empty when nothing is to be sent.
struct SizeCase {
    const char* name;
    qint64 size;
    QStringList ranges;
    QList<QPair<qint64, qint64>> progress;
};

// GoogleTest finds this overload through the namespace of SizeCase, so it has to stay beside the
// type; without it the parameter would be printed as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class UploadSizeTest : public ChunkedUploadTest, public ::testing::WithParamInterface<SizeCase> { };

TEST_P(UploadSizeTest, SendsPiecesOfAtMostOneMebibyte)
{
    // The size doubles as the seed, so each row uploads different content.
    const SizeCase& c = GetParam();
    const QByteArray data = randomBytes(c.size, quint32(c.size));
    // The name mixes Chinese characters, a space, & and +, so the fileName check below fails if
    // any of them is lost or splits the query.
    const UploadOutcome outcome = upload(data, QStringLiteral("报告 a&b+c.pdf"));

    EXPECT_EQ(sentRanges(), c.ranges);
    EXPECT_EQ(outcome.progress, c.progress);
    for (const auto& request : server.requests(kPiecePath)) {
        EXPECT_LE(request.body.size(), CLNMessageNetwork::kChunkSize);
        // The token is the digest of the whole content, not of the piece, which is what lets the
        // server put the pieces of one upload together.
        EXPECT_EQ(request.param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(data));
        EXPECT_EQ(request.param(QStringLiteral("fileName")), QStringLiteral("报告 a&b+c.pdf"));
        EXPECT_EQ(request.param(QStringLiteral("fromType")), QStringLiteral("chat"));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json;charset=utf-8"));
    }
    // Empty data has to end in a reported failure: the expected lists are empty, so no piece went
    // out, yet the result callback still ran.
    if (c.size == 0) {
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.fileId.isEmpty());
        return;
    }
    ASSERT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.fileId.isEmpty());
    // The round trip shows that the pieces were joined in order and without gaps, which the
    // headers alone cannot prove.
    EXPECT_EQ(downloadedBytes(outcome.fileUrl), data);
}

// The sizes sit on the piece borders: exactly 1048576 bytes make one piece, one byte more makes a
// second piece of length 1, and 3000000 bytes make two full pieces and a last one of 3000000 -
// 2097152 = 902848 bytes.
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
    // Sends a single piece directly, without the position query and the loop that uploadFile adds,
    // which leaves the server with a partly received file under this token.
    CLNMessageNetwork::_uploadChuckFromData(data, QStringLiteral("f.bin"), token, 0, QStringLiteral("chat"),
        [&](const CLNRequestTaskPtr&, const QVariant&) { firstDone = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return firstDone; }, kWaitMs));
    // Drops the first piece from the record, so that sentRanges below shows only what the resumed
    // upload sends.
    server.clearRequests();

    const UploadOutcome resumed = upload(data);
    ASSERT_TRUE(resumed.success);
    // The server already holds 1048576 bytes, so sending goes on from that offset and only two of
    // the three pieces are left.
    EXPECT_EQ(sentRanges(),
        (QStringList { QStringLiteral("bytes 1048576-2097151/3000000"),
            QStringLiteral("bytes 2097152-2999999/3000000") }));
    // Equal bytes mean that the piece from the earlier attempt and the two new ones were joined
    // into one file.
    EXPECT_EQ(downloadedBytes(resumed.fileUrl), data);

    // The same bytes again: the position query names the file, nothing is sent.
    server.clearRequests();
    const UploadOutcome again = upload(data);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.fileId, resumed.fileId);
    EXPECT_EQ(server.requestCount(kPiecePath), 0);
    // Progress is reported for pieces that got across, so an upload that sends none reports none,
    // although it succeeds.
    EXPECT_TRUE(again.progress.isEmpty());
}

TEST_F(ChunkedUploadTest, PositionAtOrPastTheEndFailsWithoutAPiece)
{
    // The position, sent as a string, equals the size of the data: nothing is left to send, but
    // the reply names no file either. The upload cannot finish from there and has to fail instead
    // of sending an empty range.
    server.enqueueReply(kPositionPath,
        HttpReply::ok({ { QStringLiteral("resObj"),
            QVariantMap { { QStringLiteral("fileLength"), QStringLiteral("5000") } } } }));
    const UploadOutcome outcome = upload(randomBytes(5000, 3));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(server.requestCount(kPiecePath), 0);
}

TEST_F(ChunkedUploadTest, FailedPositionQueryStartsFromZero)
{
    // Only the position query gets the error. Not knowing the position is no reason to give up:
    // the upload starts at offset 0, and 2000 bytes fit into one piece, 0-1999.
    server.enqueueReply(kPositionPath, HttpReply::httpStatus(500));
    const QByteArray data = randomBytes(2000, 4);
    const UploadOutcome outcome = upload(data);
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(sentRanges(), QStringList { QStringLiteral("bytes 0-1999/2000") });
}

TEST_F(ChunkedUploadTest, FollowsTheServersStartButStopsWhenItRepeats)
{
    // Builds a reply that accepts a piece without finishing the file and tells the client at which
    // offset to go on.
    const auto piece = [](qint64 start) {
        return HttpReply::json({ { QStringLiteral("success"), true }, { QStringLiteral("fileId"), QString() },
            { QStringLiteral("start"), start } });
    };
    // The first reply moves the client from 0 straight to 2097152, past the piece it would have
    // sent next. The second names 2097152 again after that piece was sent, so following it would
    // repeat the same piece without end.
    server.enqueueReply(kPiecePath, piece(2097152));
    server.enqueueReply(kPiecePath, piece(2097152));
    const UploadOutcome outcome = upload(randomBytes(3000000, 5));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(sentRanges(),
        (QStringList {
            QStringLiteral("bytes 0-1048575/3000000"), QStringLiteral("bytes 2097152-2999999/3000000") }));
    // The one entry carries the offset the server named, not the 1048576 bytes sent. The second
    // reply brought no advance and so adds no entry.
    EXPECT_EQ(outcome.progress, (QList<QPair<qint64, qint64>> { { 2097152, 3000000 } }));
}

TEST_F(ChunkedUploadTest, PieceRepliesThatEndTheUpload)
{
    // Each reply breaks one condition for going on: a start of 0 does not move forward, and a
    // start of 1048576 does not help when success is false or absent.
    const QList<QPair<const char*, QVariantMap>> replies {
        { "startZero",
            { { QStringLiteral("success"), true }, { QStringLiteral("fileId"), QString() },
                { QStringLiteral("start"), 0 } } },
        { "successFalse", { { QStringLiteral("success"), false }, { QStringLiteral("start"), 1048576 } } },
        { "successMissing", { { QStringLiteral("start"), 1048576 } } },
    };
    for (const auto& reply : replies) {
        // The count below is per reply, so the requests of the previous round have to go first.
        server.clearRequests();
        server.enqueueReply(kPiecePath, HttpReply::json(reply.second));
        const UploadOutcome outcome = upload(randomBytes(3000000, 11));
        EXPECT_FALSE(outcome.success) << reply.first;
        // 3000000 bytes would need three pieces; exactly one request shows that the client neither
        // went on nor tried again.
        EXPECT_EQ(server.requestCount(kPiecePath), 1) << reply.first;
    }
}

TEST_F(ChunkedUploadTest, ForcedLogoutOnAPieceEndsTheUploadWithoutResult)
{
    bool notified = false;
    QString text;
    // Declared after the two variables the observer writes to, so this context object is destroyed
    // before them.
    QObject context;
    corvanel::NotificationCenter::defaultCenter().addObserver(
        QString(kNotifyForceLogout),
        [&](const corvanel::Notification& n) {
            notified = true;
            text = n.userInfo.value(QStringLiteral("msg")).toString();
        },
        &context);
    // A result of 9 in the reply to a piece is handled as a forced logout: the msg text travels in
    // the notification, and the upload's own callback stays silent.
    server.enqueueReply(kPiecePath,
        HttpReply::json(
            { { QStringLiteral("result"), 9 }, { QStringLiteral("msg"), QStringLiteral("已在别处登录") } }));

    bool resulted = false;
    // No progress callback is given, so the upload also has to cope with a null one.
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
    // Logging has to be set up before the upload, or its lines would not be in the file read
    // below.
    MCMessageConfig::setupLogging();
    const QByteArray data = randomBytes(1048577, 17);
    ASSERT_TRUE(upload(data).success);
    auto& logger = corvanel::Logger::instance();
    QFile file(logger.currentFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read before the logger is shut down, so the lines have to be in the file by the time the
    // upload has ended.
    const QByteArray log = file.readAll();
    logger.shutdown();
    EXPECT_TRUE(log.contains("task = POST /storage/file/saveChunkedFile offset 0 length 1048576 of 1048577"));
    EXPECT_TRUE(log.contains("task = POST /storage/file/saveChunkedFile offset 1048576 length 1 of 1048577"));
    // session.token is the token of the login, not the fileToken of the content. The check after
    // it looks for the start of a query string, so no request parameters may be logged behind the
    // path.
    EXPECT_FALSE(log.contains(session.token.toUtf8()));
    EXPECT_FALSE(log.contains("saveChunkedFile?"));
}

TEST_F(ChunkedUploadTest, GroupPictureGoesUpAsOneForm)
{
    // An invalid QVariant stands for "no answer yet", so the wait below needs no separate flag.
    QVariant reply;
    CLNMessageNetwork::uploadAvatarWithData(randomBytes(3000, 19), QStringLiteral("old&1"),
        [&](const CLNRequestTaskPtr&, const QVariant& r) { reply = r; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return reply.isValid(); }, kWaitMs));
    EXPECT_FALSE(CLNMessageNetwork::checkErrorAbsent(reply));
    const auto request = server.lastRequest(QStringLiteral("storage/file/updateheadimg"));
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->isMultipart());
    // The ampersand has to arrive unchanged: a form field is not part of a query and must not be
    // cut or left escaped.
    EXPECT_EQ(request->param(QStringLiteral("fileId")), QStringLiteral("old&1"));
    EXPECT_EQ(request->param(QStringLiteral("type")), QStringLiteral("group"));
    EXPECT_TRUE(request->body.contains("filename=\"avatar.jpg\""));

    server.clearRequests();
    // Empty data is dropped silently, unlike in uploadFile, which reports a failure: neither a
    // request nor a callback may follow.
    CLNMessageNetwork::uploadAvatarWithData(QByteArray(), QStringLiteral("x"),
        [](const CLNRequestTaskPtr&, const QVariant&) { ADD_FAILURE() << "no result for empty data"; });
    EXPECT_EQ(server.requestCount(), 0);
}

// ---- files on disk ---------------------------------------------------------------------------

namespace {

// The counterpart of UploadOutcome for files on disk; its outcome also carries the reason for a
// failure and the length of the file.
struct PathUpload {
    bool done = false;
    CLNFileUpload outcome;
    QList<QPair<qint64, qint64>> progress;
};

// Root reads whatever the mode bits say: it looks at the file as another user would.
class AsAnotherUser {
public:
    AsAnotherUser()
    {
        // Only the real and effective user change. The saved id stays 0, which is what allows the
        // destructor to switch back. glibc applies the change to all threads of the process, so
        // reads on other threads are covered too. Without root rights nothing is switched, as the
        // mode bits then apply anyway.
        if (::geteuid() == 0) {
            m_switched = ::setresuid(65534, 65534, 0) == 0;
        }
    }
    ~AsAnotherUser()
    {
        if (m_switched) {
            // The result is stored only to quiet the warning about an ignored return value.
            [[maybe_unused]] const int back = ::setresuid(0, 0, 0);
        }
    }

private:
    bool m_switched = false;
};

} // namespace

// The size limit these uploads are given.
constexpr qint64 kLimit = 4 * CLNMessageNetwork::kChunkSize;

class FileUploadTest : public ChunkedUploadTest {
protected:
    // QTemporaryDir opens its folder to the owner alone. Without the added bits, the user that
    // AsAnotherUser switches to would already be stopped at the folder and the mode of the file
    // would never matter.
    void SetUp() override
    {
        ChunkedUploadTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Another user may look into the folder (the mode of each file decides).
        QFile::setPermissions(dir.path(),
            QFile::permissions(dir.path()) | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
    }

    // Returns without waiting, so that a test can act while the upload runs. An empty cancelled
    // pointer means that nobody cancels, and a default chosen identity means that any ordinary
    // file at the path may go.
    std::shared_ptr<PathUpload> start(const QString& path, qint64 maxBytes = kLimit,
        std::shared_ptr<const std::atomic_bool> cancelled = {}, const corvanel::files::FileIdentity& chosen = {})
    {
        auto upload = std::make_shared<PathUpload>();
        CLNMessageNetwork::uploadFileAtPath(
            path, QStringLiteral("big.bin"), maxBytes,
            [upload](const CLNFileUpload& outcome) {
                upload->done = true;
                upload->outcome = outcome;
            },
            [upload](qint64 completed, qint64 total) { upload->progress.append({ completed, total }); },
            std::move(cancelled), chosen);
        return upload;
    }
    // Hides the inherited upload that takes bytes: in the tests built on this fixture,
    // upload(path) reads from disk.
    PathUpload upload(const QString& path, qint64 maxBytes = kLimit, const corvanel::files::FileIdentity& chosen = {})
    {
        const auto started = start(path, maxBytes, {}, chosen);
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return started->done; }, kWaitMs));
        return *started;
    }

    // A file whose time of change lies an hour back, so that any write moves it on.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        // Only the time of modification goes back; the inode's change time cannot be set and shows
        // the moment of this call.
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        return path;
    }

    QTemporaryDir dir;
};

// A file on disk goes up in the same pieces as its bytes would, read as each piece goes.
TEST_F(FileUploadTest, FileAtPathStreamsTheSamePiecesAsItsBytes)
{
    const QByteArray data = randomBytes(2500000, 11);
    const QString path = write(QStringLiteral("big.bin"), data);

    const PathUpload streamed = upload(path);
    ASSERT_TRUE(streamed.outcome.success());
    // 2500000 bytes give two full pieces and a last one of 2500000 - 2097152 = 402848 bytes.
    EXPECT_EQ(streamed.outcome.length, data.size());
    EXPECT_EQ(sentRanges(),
        (QStringList { QStringLiteral("bytes 0-1048575/2500000"), QStringLiteral("bytes 1048576-2097151/2500000"),
            QStringLiteral("bytes 2097152-2499999/2500000") }));
    EXPECT_EQ(streamed.progress, (QList<QPair<qint64, qint64>> { { 1048576, 2500000 }, { 2097152, 2500000 }, { 2500000, 2500000 } }));
    for (const auto& request : server.requests(kPiecePath)) {
        // The digest of the whole file goes out with the first piece already, so the file has to
        // be read through once before any piece is sent.
        EXPECT_EQ(request.param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(data));
    }
    EXPECT_EQ(downloadedBytes(streamed.outcome.fileUrl), data);
}

// What the path holds when the upload starts is what is judged and sent, whatever it held when
// the user chose it; what may not go fails at once, before any request, and holds no reader.
// Given the file chosen, only that file goes, as it was chosen.
struct TurnCase {
    const char* name;
    // Runs after the file was written and, where chosenGiven is set, after its identity was taken,
    // but before the upload starts.
    std::function<void(const QString& path, const QString& other)> change;
    CLNFileUpload::Failure failure;
    qint64 length; // the length the outcome names (-1: none)
    bool asAnotherUser = false;
    bool chosenGiven = false; // the file at the path before the change is the one chosen
};

void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileAtItsTurnTest : public FileUploadTest, public ::testing::WithParamInterface<TurnCase> { };

TEST_P(FileAtItsTurnTest, IsJudgedAndSentAsItIsThen)
{
    const TurnCase& c = GetParam();
    const QByteArray chosen = randomBytes(300000, 31);
    const QString path = write(QStringLiteral("chosen.bin"), chosen);
    const QString other = write(QStringLiteral("other.bin"), randomBytes(700000, 32));
    corvanel::files::FileIdentity chosenFile;
    // The identity has to be taken before the change; taken later, it would describe the new file
    // and no difference could be found.
    if (c.chosenGiven) {
        ASSERT_EQ(corvanel::files::lookAt(path, &chosenFile), corvanel::files::Look::Ordinary);
    }
    c.change(path, other);
    QByteArray now;
    // The path is read here only if the upload should succeed. In the failing cases opening it
    // could block on a pipe, and reading /dev/zero would never end.
    if (c.failure == CLNFileUpload::Failure::None) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        now = file.readAll();
    }

    // Optional, so that the switch covers the upload alone; it is undone before the checks, and by
    // the destructor on any early return.
    std::optional<AsAnotherUser> user;
    if (c.asAnotherUser) {
        user.emplace();
    }
    const PathUpload result = upload(path, kLimit, chosenFile);
    user.reset();
    ASSERT_TRUE(result.done);
    EXPECT_EQ(result.outcome.failure, c.failure);
    EXPECT_EQ(result.outcome.length, c.length);
    // Opening a pipe for reading blocks until a writer comes, and none does here, so a reader that
    // opened it blindly would still be busy and this wait would fail.
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs)) << "no reader is left on the file";
    if (c.failure != CLNFileUpload::Failure::None) {
        // Not even the position query may go out, so the file has to be judged before the first
        // contact with the server.
        EXPECT_EQ(server.requestCount(kPositionPath), 0);
        EXPECT_EQ(server.requestCount(kPiecePath), 0);
        EXPECT_TRUE(result.outcome.fileId.isEmpty());
        return;
    }
    EXPECT_EQ(downloadedBytes(result.outcome.fileUrl), now);
}

namespace {

// The old file goes first because mkfifo, symlink and mkdir fail on an existing name. The name is
// passed on in the encoding of the file system, as the system calls need it. A failed ASSERT
// leaves only this helper; the test is marked as failed but runs on.
void replaceWith(const QString& path, const std::function<bool(const QByteArray&)>& make)
{
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(make(QFile::encodeName(path)));
}

bool makePipe(const QByteArray& at)
{
    return ::mkfifo(at.constData(), 0600) == 0;
}

// File times come from a coarse clock: a change within the tick of the file's last one would
// leave its time of change as it was. Waits (without running events, as it is called from one)
// until the clock has passed it.
void waitForTheFileClockToPass(const QString& path)
{
    // Uses the change time, in nanoseconds, because it moves with any write or change of
    // attributes. The seconds are widened to 64 bits before they are multiplied.
    const auto changedNs = [](const QString& file) {
        struct stat info {};
        ::stat(QFile::encodeName(file).constData(), &info);
        return qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    };
    const qint64 last = changedNs(path);
    const QString probe = path + QStringLiteral(".tick");
    QElapsedTimer waited;
    waited.start();
    // The probe lies in the same folder, so it is stamped by the same file system. The QFile is
    // closed at the end of each round, before the condition is evaluated, so the write has reached
    // the file when its time is read. The time limit keeps a clock that does not advance from
    // hanging the test.
    do {
        QFile touched(probe);
        ASSERT_TRUE(touched.open(QIODevice::WriteOnly));
        touched.write("t");
    } while (changedNs(probe) <= last && waited.elapsed() < corvanel::test::kPatienceMs);
    QFile::remove(probe);
}

void resizeTo(const QString& path, qint64 size)
{
    // ReadWrite keeps the content, whereas WriteOnly would truncate the file on opening. Growing
    // it fills the new part with zeros.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
}

} // namespace

// A length is named only where the path still leads to an ordinary, readable file that may be told
// about: kLimit + 1 for a file too large, 0 for an emptied one. Exactly kLimit still passes. With
// a chosen file, growing it gives Changed with the new length, but emptying it gives Empty, so
// emptiness outranks the change.
INSTANTIATE_TEST_SUITE_P(ChunkedUpload, FileAtItsTurnTest,
    ::testing::Values(
        TurnCase { "swappedForAPipe",
            [](const QString& path, const QString&) { replaceWith(path, makePipe); }, CLNFileUpload::Failure::NotAFile, -1 },
        TurnCase { "swappedForALinkToDevZero",
            [](const QString& path, const QString&) {
                // The link is followed and its target judged: a device has no end to read up to,
                // so it is refused like a pipe.
                replaceWith(path, [](const QByteArray& at) { return ::symlink("/dev/zero", at.constData()) == 0; });
            },
            CLNFileUpload::Failure::NotAFile, -1 },
        TurnCase { "swappedForAFolder",
            [](const QString& path, const QString&) {
                replaceWith(path, [](const QByteArray& at) { return ::mkdir(at.constData(), 0700) == 0; });
            },
            CLNFileUpload::Failure::NotAFile, -1 },
        TurnCase { "grownPastTheLimit",
            [](const QString& path, const QString&) { resizeTo(path, kLimit + 1); },
            CLNFileUpload::Failure::TooLarge, kLimit + 1 },
        TurnCase { "emptied", [](const QString& path, const QString&) { resizeTo(path, 0); }, CLNFileUpload::Failure::Empty, 0 },
        TurnCase { "removed", [](const QString& path, const QString&) { ASSERT_TRUE(QFile::remove(path)); },
            CLNFileUpload::Failure::Missing, -1 },
        TurnCase { "unreadable", [](const QString& path, const QString&) { ASSERT_TRUE(QFile::setPermissions(path, {})); },
            CLNFileUpload::Failure::Unreadable, -1, true },
        TurnCase { "grownWithinTheLimit",
            [](const QString& path, const QString&) { resizeTo(path, kLimit); }, CLNFileUpload::Failure::None,
            kLimit },
        TurnCase { "swappedForALinkToAFile",
            [](const QString& path, const QString& other) {
                // QFile::link takes the target first and the new name second. With no chosen file
                // given, a link to an ordinary file is accepted, and the 700000 bytes of its
                // target are sent.
                replaceWith(path, [&](const QByteArray& at) { return QFile::link(other, QFile::decodeName(at)); });
            },
            CLNFileUpload::Failure::None, 700000 },
        // Another file than the one chosen: nothing of it is read, nor its length told.
        TurnCase { "swappedForALinkToAFileNotChosen",
            [](const QString& path, const QString& other) {
                // The same swap as above, but now the chosen file is known. The link leads to
                // another file, so the outcome is Changed, with -1 in place of the 700000.
                replaceWith(path, [&](const QByteArray& at) { return QFile::link(other, QFile::decodeName(at)); });
            },
            CLNFileUpload::Failure::Changed, -1, false, true },
        TurnCase { "grownSinceChosen", [](const QString& path, const QString&) { resizeTo(path, kLimit); },
            CLNFileUpload::Failure::Changed, kLimit, false, true },
        TurnCase { "emptiedSinceChosen", [](const QString& path, const QString&) { resizeTo(path, 0); },
            CLNFileUpload::Failure::Empty, 0, false, true }),
    [](const auto& info) { return std::string(info.param.name); });

// A file that changes once it is on its way fails before its next piece: the server is never
// handed bytes of another file under the first one's token.
struct OnItsWayCase {
    const char* name;
    // Runs once, when the first piece reaches the server, so two of the three pieces are still to
    // be sent.
    std::function<void(const QString& path, const QString& other)> change;
    CLNFileUpload::Failure failure;
};

void PrintTo(const OnItsWayCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileOnItsWayTest : public FileUploadTest, public ::testing::WithParamInterface<OnItsWayCase> { };

TEST_P(FileOnItsWayTest, FailsBeforeItsNextPiece)
{
    const OnItsWayCase& c = GetParam();
    const QByteArray data = randomBytes(2500000, 41);
    const QString path = write(QStringLiteral("moving.bin"), data);
    // As long as the first file on purpose: when it takes the other's place, the length gives
    // nothing away.
    const QString other = write(QStringLiteral("other.bin"), randomBytes(2500000, 42));
    bool changed = false;
    // The flag limits the change to the first piece. Requests to other paths, such as the position
    // query before it, are passed over.
    QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &server, [&](const QString& p) {
        if (p == kPiecePath && !changed) {
            changed = true;
            c.change(path, other);
        }
    });
    const PathUpload result = upload(path);
    ASSERT_TRUE(result.done);
    EXPECT_TRUE(changed);
    EXPECT_EQ(result.outcome.failure, c.failure);
    // The file has to be checked again before the second piece is sent; a check at the end alone
    // would let three pieces through.
    EXPECT_EQ(server.requestCount(kPiecePath), 1);
    EXPECT_EQ(server.requests(kPiecePath).first().param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(data));
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs)) << "no reader is left on the file";
}

// Here a pipe at the path counts as Changed, not as NotAFile, since the upload began with an
// ordinary file; only a path that leads nowhere gives Missing. The grown file, at 2600000 bytes,
// is still below kLimit, so its size alone would not stop it.
INSTANTIATE_TEST_SUITE_P(ChunkedUpload, FileOnItsWayTest,
    ::testing::Values(
        OnItsWayCase { "shrunk", [](const QString& path, const QString&) { resizeTo(path, 1000); }, CLNFileUpload::Failure::Changed },
        OnItsWayCase { "grown", [](const QString& path, const QString&) { resizeTo(path, 2600000); }, CLNFileUpload::Failure::Changed },
        OnItsWayCase { "writtenInPlace",
            [](const QString& path, const QString&) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                // Bytes 2000000 to 2000999 lie in the second piece (1048576 to 2097151), which has
                // not been sent yet. The length stays at 2500000, so only the file's times show
                // the write.
                ASSERT_TRUE(file.seek(2000000));
                ASSERT_EQ(file.write(QByteArray(1000, 'x')), 1000);
            },
            CLNFileUpload::Failure::Changed },
        OnItsWayCase { "replacedByAnother",
            [](const QString& path, const QString& other) {
                // Over the old name in one step, as a save by an editor does.
                ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
            },
            CLNFileUpload::Failure::Changed },
        OnItsWayCase { "swappedForAPipe", [](const QString& path, const QString&) { replaceWith(path, makePipe); },
            CLNFileUpload::Failure::Changed },
        // Its length and time of last change of content as they were: its time of any change moved.
        OnItsWayCase { "writtenInPlaceWithItsTimeSetBack",
            [](const QString& path, const QString&) {
                struct stat before {};
                ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
                // The write has to come in a later clock tick than the file's last change, or the
                // change time, the only trace left in this case, could stay equal.
                waitForTheFileClockToPass(path);
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.seek(2000000));
                ASSERT_EQ(file.write(QByteArray(1000, 'x')), 1000);
                // Closed before the time is set back, as a write flushed afterwards would move the
                // modification time again.
                file.close();
                // The first entry, the access time, is left alone; the second restores the
                // modification time to the nanosecond. The call itself moves the change time,
                // which it offers no way to set.
                const struct timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            },
            CLNFileUpload::Failure::Changed },
        OnItsWayCase { "removed", [](const QString& path, const QString&) { ASSERT_TRUE(QFile::remove(path)); },
            CLNFileUpload::Failure::Missing }),
    [](const auto& info) { return std::string(info.param.name); });

// A file changed in place while it went up (same length, other bytes) is not reported as sent,
// even when the server takes the pieces without checking the digest: the file the user sees is
// not the one that went. Sent again, the file goes up afresh under its new digest.
TEST_F(FileUploadTest, AFileChangedWhileItWentUpIsNotReportedAsSent)
{
    // 600000 bytes fit into a single piece, so no check before a next piece can notice the change;
    // the file has to be looked at once more after the last reply.
    const QByteArray before = randomBytes(600000, 21);
    const QByteArray after = randomBytes(600000, 22);
    const QString path = write(QStringLiteral("notes.bin"), before);
    // A server that trusts the pieces: the one piece finishes the file.
    server.setReply(kPiecePath, HttpReply::json({ { QStringLiteral("success"), true }, { QStringLiteral("start"), 600000 },
                                    { QStringLiteral("fileId"), QStringLiteral("f-trusting") },
                                    { QStringLiteral("fileUrl"), server.baseUrl().toString() + QStringLiteral("f-trusting") } }));
    bool changed = false;
    QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &server, [&](const QString& p) {
        if (p == kPiecePath && !changed) {
            changed = true;
            // Opened without truncation and written from offset 0, so all 600000 bytes are
            // replaced while the length stays the same.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_EQ(file.write(after), after.size());
        }
    });
    const PathUpload first = upload(path);
    EXPECT_TRUE(changed);
    EXPECT_EQ(first.outcome.failure, CLNFileUpload::Failure::Changed);
    // The server's reply did name a file, f-trusting, but that id must not reach the caller, who
    // could otherwise pass on content the user no longer has.
    EXPECT_TRUE(first.outcome.fileId.isEmpty());
    ASSERT_EQ(server.requestCount(kPiecePath), 1);
    EXPECT_EQ(server.requests(kPiecePath).first().param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(before));

    // Sent again against the real resource server: the new bytes, under their own digest.
    server.clearReplies();
    // With the old requests gone, first() below is the piece of the second upload.
    server.clearRequests();
    const PathUpload again = upload(path);
    ASSERT_TRUE(again.outcome.success());
    EXPECT_EQ(server.requests(kPiecePath).first().param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(after));
    EXPECT_EQ(downloadedBytes(again.outcome.fileUrl), after);
}

// A cancel (a delete, a logout, a quit) reaches the reading of a large file at its next step,
// not once the whole file has been read.
TEST_F(FileUploadTest, ACancelStopsTheReadingOfALargeFileAtOnce)
{
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    {
        // Resizing an empty file to 1073741824 bytes makes a sparse one: it takes hardly any disk
        // space, but reading and hashing it still covers the full length.
        QFile sparse(path);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(1) << 30));
    }
    // How long reading it whole takes here.
    QElapsedTimer clock;
    clock.start();
    {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Md5);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly) && hash.addData(&file));
    }
    // Measured on the machine at hand, so that the limit below needs no fixed number of
    // milliseconds.
    const qint64 wholeMs = clock.elapsed();

    auto cancelled = std::make_shared<std::atomic_bool>(false);
    clock.restart();
    // The size limit is raised to exactly the size of the file; with the default kLimit the upload
    // would fail as too large before any long reading began.
    const auto started = start(path, qint64(1) << 30, cancelled);
    cancelled->store(true);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return started->done; }, kWaitMs));
    const qint64 cancelMs = clock.elapsed();
    EXPECT_EQ(started->outcome.failure, CLNFileUpload::Failure::Cancelled);
    // The cancelled upload has to end in less than a quarter of the full reading time: if the
    // whole file takes 2000 ms, in under 500 ms.
    EXPECT_LT(cancelMs * 4, wholeMs) << "cancelled after " << cancelMs << " ms; the whole file reads in " << wholeMs << " ms";
    // The query needs the digest of the whole file, which a cancelled reading never completes, so
    // the server must not hear of this upload.
    EXPECT_EQ(server.requestCount(kPositionPath), 0);
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs));
}
