#include "MessagingFixture.h"

#include <CLNMessage/MQLResumeManager.h>
#include <platform/Clock.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using corvanel::testserver::HttpReply;

namespace {

const QString kFilePath = QStringLiteral("files/doc.bin");

QByteArray fullFile()
{
    QByteArray data(10000, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& c : data) {
        c = char(generator.bounded(256));
    }
    return data;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct DownloadOutcome {
    int successes = 0;
    int failures = 0;
    MQLResumeError error;
    QList<QPair<qint64, qint64>> progress;
};

} // namespace

class ResumeDownloadTest : public MessagingServerTest {
protected:
    QString target() const { return QDir(root.path()).filePath(QStringLiteral("doc.bin")); }
    QString partial() const { return MQLResumeManager::partialPathFor(target()); }
    // Leaves bytes in the partial file as a cut download of `url` (declared length) leaves them.
    void plantPartial(const QByteArray& bytes, const QUrl& url, qint64 expectedLength = 0, const QString& md5 = {})
    {
        writeFile(partial(), bytes);
        ASSERT_TRUE(MQLResumeManager::recordSource(target(), MQLResumeManager::sourceKeyFor(url, expectedLength, md5)));
    }

    MQLResumeManagerPtr makeManager(const QUrl& url, const std::shared_ptr<DownloadOutcome>& outcome)
    {
        return MQLResumeManager::resumeManagerWithURL(
            url, target(), [outcome] { ++outcome->successes; },
            [outcome](const MQLResumeError& error) {
                ++outcome->failures;
                outcome->error = error;
            },
            [outcome](qint64 received, qint64 total) {
                outcome->progress.append({ received, total });
            });
    }

    DownloadOutcome run(const QUrl& url, qint64 expectedLength = 0, qint64 maxLength = -1)
    {
        auto outcome = std::make_shared<DownloadOutcome>();
        const MQLResumeManagerPtr manager = makeManager(url, outcome);
        manager->setExpectedLength(expectedLength);
        if (maxLength > 0) {
            manager->setMaxLength(maxLength);
        }
        manager->start();
        EXPECT_TRUE(
            corvanel::test::waitUntil([&] { return outcome->successes + outcome->failures > 0; }, kWaitMs));
        return *outcome;
    }

    QUrl fileUrl() const { return QUrl(server.baseUrl().toString() + kFilePath); }
};

struct AnswerCase {
    const char* name;
    int held; // bytes of the right file already in the target; -1: no target file
    bool heldIsGarbage; // the held bytes are not the file's
    int status;
    QByteArray contentRange; // empty: none
    int bodyFrom; // the answer's body is the file from here on; -1: a short text
    int failureCode; // 0: success expected
    int expectedFileBytes; // the target holds this much of the right file afterwards; -1: held bytes
                           // unchanged
};

class ResumeAnswerTest : public ResumeDownloadTest, public ::testing::WithParamInterface<AnswerCase> { };

TEST_P(ResumeAnswerTest, EndsAsTheAnswerDemands)
{
    const AnswerCase& c = GetParam();
    const QByteArray file = fullFile();
    QByteArray held;
    if (c.held >= 0) {
        held = c.heldIsGarbage ? QByteArray(c.held, 'x') : file.left(c.held);
        plantPartial(held, fileUrl());
    }
    HttpReply reply = HttpReply::raw(
        c.bodyFrom >= 0 ? file.mid(c.bodyFrom) : QByteArray("nope"), "application/octet-stream", c.status);
    if (!c.contentRange.isEmpty()) {
        reply.headers.append({ QByteArray("Content-Range"), c.contentRange });
    }
    server.setReply(kFilePath, reply);

    const DownloadOutcome outcome = run(fileUrl());

    const auto request = server.lastRequest(kFilePath);
    ASSERT_TRUE(request);
    EXPECT_EQ(
        request->header("Range"), c.held > 0 ? "bytes=" + QByteArray::number(c.held) + '-' : QByteArray());
    EXPECT_TRUE(request->query.isEmpty());
    if (c.failureCode == 0) {
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.failures, 0);
        ASSERT_FALSE(outcome.progress.isEmpty());
        EXPECT_EQ(outcome.progress.last(), (QPair<qint64, qint64> { file.size(), file.size() }));
    } else {
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.error.code, c.failureCode);
        EXPECT_EQ(outcome.error.domain, fileUrl().toString());
    }
    const QByteArray expected = c.expectedFileBytes >= 0 ? file.left(c.expectedFileBytes) : held;
    if (c.failureCode == 0) {
        // Only the whole file takes the real name.
        EXPECT_EQ(readFile(target()), expected); // byte for byte
        EXPECT_FALSE(QFile::exists(partial()));
    } else {
        EXPECT_FALSE(QFile::exists(target()));
        EXPECT_EQ(readFile(partial()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(ResumeDownload, ResumeAnswerTest,
    ::testing::Values(AnswerCase { "fresh200", -1, false, 200, {}, 0, 0, 10000 },
        AnswerCase { "resumed206", 5000, false, 206, "bytes 5000-9999/10000", 5000, 0, 10000 },
        AnswerCase { "complete416", 10000, false, 416, "bytes */10000", -1, 0, 10000 },
        AnswerCase { "short416", 5000, false, 416, "bytes */6000", -1, 416, -1 },
        AnswerCase { "rangeIgnored200", 5000, true, 200, {}, 0, 0, 10000 },
        AnswerCase { "notFound404", 5000, false, 404, {}, -1, 404, -1 },
        AnswerCase { "serverError500", -1, false, 500, {}, -1, 500, 0 },
        AnswerCase { "conflict409", 5000, false, 409, {}, -1, 409, -1 },
        AnswerCase { "rangeNotContinuing206", 5000, false, 206, "bytes 0-9999/10000", 0, 206, -1 }),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

enum class Held { Nothing, ThisSource, SpoiltThisSource, AnotherSource, NoRecord };
enum class Digest { None, Right, Wrong };

struct SourceCase {
    const char* name;
    Held held; // 20 bytes in the partial file, and whose they are recorded to be
    bool honoursRange;
    Digest digest; // the MD5 the download is told
    bool rangeAsked; // the request continues the partial file
    int failureCode; // 0: success
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class ResumeSourceTest : public ResumeDownloadTest, public ::testing::WithParamInterface<SourceCase> { };

// A partial file is continued only with bytes of the source it was begun for, and a file whose
// MD5 is told must have it before it takes its name: the bytes of two files never end up in one.
TEST_P(ResumeSourceTest, APartialFileIsContinuedOnlyFromItsOwnSource)
{
    const SourceCase& c = GetParam();
    const QByteArray file = fullFile();
    const qint64 length = file.size();
    const QUrl otherFile(server.baseUrl().toString() + QStringLiteral("files/other/doc.bin"));
    QString md5;
    if (c.digest != Digest::None) {
        md5 = QString::fromLatin1(
            QCryptographicHash::hash(c.digest == Digest::Right ? file : file + "x", QCryptographicHash::Md5).toHex().toUpper());
    }
    switch (c.held) {
    case Held::Nothing:
        break;
    case Held::ThisSource:
        plantPartial(file.left(20), fileUrl(), length, md5);
        break;
    case Held::SpoiltThisSource:
        plantPartial(QByteArray(20, 'A'), fileUrl(), length, md5);
        break;
    case Held::AnotherSource:
        plantPartial(QByteArray(20, 'A'), otherFile, length, md5);
        break;
    case Held::NoRecord:
        writeFile(partial(), QByteArray(20, 'A'));
        break;
    }
    server.registerHandler(kFilePath, rangedFile(file, c.honoursRange));

    auto outcome = std::make_shared<DownloadOutcome>();
    const MQLResumeManagerPtr manager = makeManager(fileUrl(), outcome);
    manager->setExpectedLength(length);
    manager->setExpectedMd5(md5);
    manager->start();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome->successes + outcome->failures > 0; }, kWaitMs));

    const auto request = server.lastRequest(kFilePath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("Range"), c.rangeAsked ? QByteArray("bytes=20-") : QByteArray());
    if (c.failureCode == 0) {
        EXPECT_EQ(outcome->successes, 1);
        EXPECT_EQ(readFile(target()), file); // byte for byte: nothing of another file
    } else {
        ASSERT_EQ(outcome->failures, 1);
        EXPECT_EQ(outcome->error.code, c.failureCode);
        EXPECT_FALSE(QFile::exists(target()));
    }
    // Neither a partial file nor its record stays behind a whole file, nor behind one refused
    // for its digest (its bytes are of no use to a later try).
    EXPECT_FALSE(QFile::exists(partial()));
    EXPECT_FALSE(QFile::exists(MQLResumeManager::sourceRecordPathFor(target())));
}

INSTANTIATE_TEST_SUITE_P(ResumeDownload, ResumeSourceTest,
    ::testing::Values(SourceCase { "sameSourceContinues", Held::ThisSource, true, Digest::None, true, 0 },
        SourceCase { "sameSourceContinuesToTheRightDigest", Held::ThisSource, true, Digest::Right, true, 0 },
        SourceCase { "anotherSourceStartsAgain", Held::AnotherSource, true, Digest::None, false, 0 },
        SourceCase { "unrecordedStartsAgain", Held::NoRecord, true, Digest::None, false, 0 },
        SourceCase { "rangeIgnoredGivesTheWholeFile", Held::ThisSource, false, Digest::Right, true, 0 },
        SourceCase { "wrongDigestIsRefused", Held::Nothing, true, Digest::Wrong, false, MQLResumeManager::kWrongDigest },
        SourceCase { "spoiltPartialFailsTheDigest", Held::SpoiltThisSource, true, Digest::Right, true,
            MQLResumeManager::kWrongDigest }),
    [](const auto& info) { return std::string(info.param.name); });

// The source is known again after a restart: a new download of the same file continues it,
// one of another file under the same target begins anew.
TEST_F(ResumeDownloadTest, TheSourceOfAPartialFileOutlivesTheProgram)
{
    const QByteArray file = fullFile();
    server.enqueueReply(kFilePath, HttpReply::closing(file.left(20), "application/octet-stream"));
    server.registerHandler(kFilePath, rangedFile(file));
    const DownloadOutcome cut = run(fileUrl(), file.size());
    ASSERT_EQ(cut.error.code, MQLResumeManager::kIncomplete);
    ASSERT_EQ(readFile(partial()), file.left(20));
    const QByteArray mine = MQLResumeManager::sourceKeyFor(fileUrl(), file.size());
    EXPECT_EQ(MQLResumeManager::recordedSourceOf(target()), mine);
    EXPECT_FALSE(MQLResumeManager::partialOfAnotherSource(target(), mine));
    const QUrl other(server.baseUrl().toString() + QStringLiteral("files/other/doc.bin"));
    EXPECT_TRUE(MQLResumeManager::partialOfAnotherSource(target(), MQLResumeManager::sourceKeyFor(other, file.size())));
    // The same address with another declared length is another file.
    EXPECT_TRUE(MQLResumeManager::partialOfAnotherSource(target(), MQLResumeManager::sourceKeyFor(fileUrl(), 4096)));
    // The record holds no address (it may carry a token).
    EXPECT_FALSE(readFile(MQLResumeManager::sourceRecordPathFor(target())).contains("files"));

    // As after a restart: a new download of the same file.
    const DownloadOutcome resumed = run(fileUrl(), file.size());
    EXPECT_EQ(resumed.successes, 1);
    EXPECT_EQ(server.lastRequest(kFilePath)->header("Range"), QByteArray("bytes=20-"));
    EXPECT_EQ(readFile(target()), file);
}

TEST_F(ResumeDownloadTest, ResumesAFileKeptByTheResourceServer)
{
    QByteArray data(2500000, Qt::Uninitialized);
    QRandomGenerator generator(99);
    for (char& c : data) {
        c = char(generator.bounded(256));
    }
    QUrl stored;
    CLNMessageNetwork::uploadFile(
        data, QStringLiteral("会议 纪要.bin"),
        [&](bool ok, const QString&, const QUrl& url) {
            stored = ok ? url : QUrl(QStringLiteral("x:failed"));
        },
        nullptr);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !stored.isEmpty(); }, kWaitMs));
    ASSERT_NE(stored.scheme(), QStringLiteral("x"));

    plantPartial(data.left(1234567), stored);
    DownloadOutcome resumed = run(stored);
    EXPECT_EQ(resumed.successes, 1);
    EXPECT_EQ(readFile(target()), data);
    ASSERT_FALSE(resumed.progress.isEmpty());
    EXPECT_GT(resumed.progress.first().first, 1234567);

    EXPECT_FALSE(QFile::exists(partial()));

    // Whole in the partial file when the program ended before it took its name: the server
    // answers 416 and the file takes it now.
    ASSERT_TRUE(QFile::rename(target(), partial()));
    ASSERT_TRUE(MQLResumeManager::recordSource(target(), MQLResumeManager::sourceKeyFor(stored, data.size())));
    DownloadOutcome whole = run(stored, data.size());
    EXPECT_EQ(whole.successes, 1);
    EXPECT_EQ(readFile(target()), data);
}

TEST_F(ResumeDownloadTest, CancelReportsNothingAndKeepsThePartialFile)
{
    const QByteArray file = fullFile();
    plantPartial(file.left(3000), fileUrl());
    server.setDelay(kFilePath, 30000);
    HttpReply reply = HttpReply::raw(file.mid(3000), "application/octet-stream", 206);
    reply.headers.append({ QByteArray("Content-Range"), QByteArray("bytes 3000-9999/10000") });
    server.setReply(kFilePath, reply);

    auto first = std::make_shared<DownloadOutcome>();
    MQLResumeManagerPtr manager = makeManager(fileUrl(), first);
    manager->start();
    ASSERT_TRUE(server.waitForRequest(kFilePath));
    EXPECT_TRUE(MQLResumeManager::isTargetBusy(target()));
    manager->cancel();
    EXPECT_FALSE(manager->isRunning());
    EXPECT_FALSE(MQLResumeManager::isTargetBusy(target()));
    EXPECT_EQ(readFile(partial()), file.left(3000));
    EXPECT_FALSE(QFile::exists(target()));

    // Started again, it resumes; the cancelled run never reports.
    server.setDelay(kFilePath, 0);
    auto second = std::make_shared<DownloadOutcome>();
    MQLResumeManagerPtr again = makeManager(fileUrl(), second);
    again->start();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return second->successes + second->failures > 0; }, kWaitMs));
    EXPECT_EQ(second->successes, 1);
    EXPECT_EQ(first->successes + first->failures, 0);
    EXPECT_TRUE(first->progress.isEmpty());
    EXPECT_EQ(readFile(target()), file);
}

namespace {

qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

} // namespace

// A body that never ends (or a file far longer than its message said) once filled memory and
// disk until the program was killed: the download stops at its bound, fails, and leaves no file.
TEST_F(ResumeDownloadTest, AnEndlessBodyStopsAtTheBoundAndLeavesNothing)
{
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 kBound = 6 * kMiB;
    server.setReply(kFilePath, HttpReply::endless(QByteArray(64 * 1024, 'z'), "application/octet-stream"));
    const qint64 peakBefore = peakResidentBytes();

    const DownloadOutcome unbounded = run(fileUrl(), 0, kBound);
    EXPECT_EQ(unbounded.successes, 0);
    ASSERT_EQ(unbounded.failures, 1);
    EXPECT_EQ(unbounded.error.code, MQLResumeManager::kTooLarge);
    ASSERT_FALSE(unbounded.progress.isEmpty());
    EXPECT_LE(unbounded.progress.last().first, kBound);
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_FALSE(QFile::exists(partial()));
    // The server stopped soon after the bound: what it wrote is the bound and the buffers on
    // the way, and the memory did not take it in either.
    EXPECT_LT(server.endlessBytesWritten(), kBound + 32 * kMiB);
    if (peakBefore > 0) {
        EXPECT_LT(peakResidentBytes() - peakBefore, 48 * kMiB);
    }

    // A file declared with 1,000 bytes takes no more than that.
    const DownloadOutcome declared = run(fileUrl(), 1000);
    ASSERT_EQ(declared.failures, 1);
    EXPECT_EQ(declared.error.code, MQLResumeManager::kTooLarge);
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_FALSE(QFile::exists(partial()));
}

struct LengthCase {
    const char* name;
    int bodyBytes;        // of the file, from its start, with its Content-Length
    qint64 declared;      // the length the message gave
    int failureCode;
    int partialAfter;     // bytes kept for a later resume; -1: no partial file
};

class ResumeLengthTest : public ResumeDownloadTest, public ::testing::WithParamInterface<LengthCase> { };

// Only a file of the announced and declared length takes its name; one announced with another
// length is refused at once; a body that ends short is kept for the next try.
TEST_P(ResumeLengthTest, OnlyAWholeFileTakesItsName)
{
    const LengthCase& c = GetParam();
    const QByteArray file = fullFile();
    const QByteArray body = file.left(c.bodyBytes);
    server.setReply(kFilePath, HttpReply::raw(body, "application/octet-stream"));
    const DownloadOutcome outcome = run(fileUrl(), c.declared);
    if (c.failureCode == 0) {
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(readFile(target()), body);
        EXPECT_FALSE(QFile::exists(partial()));
        return;
    }
    EXPECT_EQ(outcome.successes, 0);
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.code, c.failureCode);
    EXPECT_FALSE(QFile::exists(target()));
    if (c.partialAfter < 0) {
        EXPECT_FALSE(QFile::exists(partial()));
    } else {
        EXPECT_EQ(readFile(partial()), file.left(c.partialAfter));
    }
}

INSTANTIATE_TEST_SUITE_P(ResumeDownload, ResumeLengthTest,
    ::testing::Values(LengthCase { "whole", 10000, 10000, 0, -1 },
        LengthCase { "wholeUndeclared", 10000, 0, 0, -1 },
        LengthCase { "announcedShorterThanDeclared", 6000, 10000, MQLResumeManager::kWrongLength, -1 },
        LengthCase { "announcedLongerThanDeclared", 10000, 1000, MQLResumeManager::kWrongLength, -1 }),
    [](const auto& info) { return std::string(info.param.name); });

// A body cut short without an error (no length announced, the connection closed) is not the
// file: it stays partial, and the next start continues it to the whole file.
TEST_F(ResumeDownloadTest, AShortBodyIsKeptPartialAndContinuedLater)
{
    const QByteArray file = fullFile();
    server.setReply(kFilePath, HttpReply::closing(file.left(6000), "application/octet-stream"));
    const DownloadOutcome cut = run(fileUrl(), file.size());
    ASSERT_EQ(cut.failures, 1);
    EXPECT_EQ(cut.error.code, MQLResumeManager::kIncomplete);
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_EQ(readFile(partial()), file.left(6000));

    HttpReply rest = HttpReply::raw(file.mid(6000), "application/octet-stream", 206);
    rest.headers.append({ QByteArray("Content-Range"), QByteArray("bytes 6000-9999/10000") });
    server.setReply(kFilePath, rest);
    const DownloadOutcome resumed = run(fileUrl(), file.size());
    EXPECT_EQ(resumed.successes, 1);
    EXPECT_EQ(server.lastRequest(kFilePath)->header("Range"), QByteArray("bytes=6000-"));
    EXPECT_EQ(readFile(target()), file);
    EXPECT_FALSE(QFile::exists(partial()));
}

struct PaceCase {
    const char* name;
    QByteArray piece;     // what the server writes each interval
    int intervalMs;       // real time
    qint64 declared;      // the file's length
    int failureCode;      // 0: success expected
};

class ResumePaceTest : public ResumeDownloadTest, public ::testing::WithParamInterface<PaceCase> {
protected:
    void SetUp() override
    {
        ResumeDownloadTest::SetUp();
        // A minute of pace becomes 1.2 s (the rule waits two real seconds at least).
        corvanel::Clock::setTimeScale(0.02);
    }
    void TearDown() override
    {
        corvanel::Clock::reset();
        ResumeDownloadTest::TearDown();
    }
};

// A server that kept the answer alive with a byte every few seconds held a download open
// without end: it now ends with kTooSlow long before the trickle would be done, keeping what
// came for the next try; a slow but steady answer still runs to the end.
TEST_P(ResumePaceTest, ATrickleEndsAndASteadyAnswerFinishes)
{
    const PaceCase& c = GetParam();
    server.setReply(kFilePath, HttpReply::trickle(c.piece, c.intervalMs, c.declared));
    auto outcome = std::make_shared<DownloadOutcome>();
    const MQLResumeManagerPtr manager = makeManager(fileUrl(), outcome);
    manager->setExpectedLength(c.declared);
    manager->start();
    // The trickle alone would take 250 s.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome->successes + outcome->failures > 0; }, 60000));
    if (c.failureCode == 0) {
        EXPECT_EQ(outcome->failures, 0) << outcome->error.message.toStdString();
        EXPECT_EQ(QFileInfo(target()).size(), c.declared);
        return;
    }
    EXPECT_EQ(outcome->successes, 0);
    ASSERT_EQ(outcome->failures, 1);
    EXPECT_EQ(outcome->error.code, c.failureCode);
    EXPECT_FALSE(QFile::exists(target()));
    // What came stays for the next start.
    EXPECT_EQ(QFileInfo(partial()).size(), outcome->progress.isEmpty() ? 0 : outcome->progress.last().first);
    EXPECT_LT(QFileInfo(partial()).size(), c.declared);
    EXPECT_FALSE(manager->isRunning());
}

INSTANTIATE_TEST_SUITE_P(ResumeDownload, ResumePaceTest,
    ::testing::Values(PaceCase { "byteEvery250ms", QByteArray(1, 'a'), 250, 1000, MQLResumeManager::kTooSlow },
        // 32 KiB every 50 ms, far above the floor even when the machine is busy.
        PaceCase { "steady", QByteArray(32 * 1024, 'b'), 50, 1024 * 1024, 0 },
        // A small file must come whole within a minute: the last bytes may not trickle.
        PaceCase { "smallFileTrickling", QByteArray(10, 'c'), 300, 20 * 1024, MQLResumeManager::kTooSlow }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentRangeTest, OnlyWellFormedRangesAreTaken)
{
    using Kind = MQLResumeManager::ContentRange::Kind;
    const struct {
        const char* header;
        Kind kind;
        qint64 first, last, total;
    } cases[] = {
        {"bytes 0-9/10", Kind::Range, 0, 9, 10},
        {"bytes 5-9/*", Kind::Range, 5, 9, -1},
        {"  bytes 100-199/1000 ", Kind::Range, 100, 199, 1000},
        {"bytes */10", Kind::Unsatisfied, -1, -1, 10},
        {"bytes */*", Kind::Invalid, -1, -1, -1},
        {"bytes 9-5/10", Kind::Invalid, -1, -1, -1},
        {"bytes 0-10/10", Kind::Invalid, -1, -1, -1},
        {"bytes -1-9/10", Kind::Invalid, -1, -1, -1},
        {"bytes 0-9", Kind::Invalid, -1, -1, -1},
        {"bytes 0-9/1x", Kind::Invalid, -1, -1, -1},
        {"bytes 0-99999999999999999999/*", Kind::Invalid, -1, -1, -1},
        {"items 0-9/10", Kind::Invalid, -1, -1, -1},
        {"", Kind::Invalid, -1, -1, -1},
    };
    for (const auto& c : cases) {
        const auto range = MQLResumeManager::parseContentRange(c.header);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        if (range.kind != Kind::Invalid) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
            EXPECT_EQ(range.total, c.total) << c.header;
        }
    }
}
