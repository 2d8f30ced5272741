/*
 * Checks a logger mostly by what ends up on disk: the fixture points a fresh Logger at a temporary
 * folder, a test adjusts the options, calls setup() and logs, then reads the files back through
 * readAll(). Rolling by time is provoked by moving the shared Clock forward instead of waiting, so
 * the fixture resets the clock after each test. Masking is checked in the files and through
 * redact(), diagnostics through captured standard output. The exit test runs in a child process,
 * as it is about what happens while static objects are destroyed.
 */
#include <platform/Clock.h>
#include <platform/Logger.h>

#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace corvanel;

namespace {

// Joins the files in the order given; with Logger::files(), which lists the oldest first, that is
// the order of writing. A file that cannot be opened adds nothing and raises no failure, so
// callers must check the text or the line count themselves.
QString readAll(const QStringList& paths)
{
    QString text;
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            text += QString::fromUtf8(file.readAll());
        }
    }
    return text;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes the test framework skip the test body, so nothing is
        // logged without a valid folder.
        ASSERT_TRUE(dir.isValid());
        options.directory = dir.path();
        options.filePrefix = QStringLiteral("test");
        // The rolling test counts on these two values: 59 s stays in a file, 61 s leaves it, and
        // of six files three remain.
        options.rollIntervalSeconds = 60;
        options.maxFiles = 3;
    }
    void TearDown() override { Clock::reset(); }

    // Declared before the logger and so destroyed after it: the folder still exists while the
    // logger shuts down.
    QTemporaryDir dir;
    Logger::Options options;
    Logger logger;
};

} // namespace

TEST_F(LoggerTest, LinesCarryTimeAndLevel)
{
    logger.setup(options);
    // Both readings are in whole milliseconds, like the stamp, so the inclusive comparisons below
    // hold even when all three fall in the same millisecond.
    const qint64 before = Clock::nowMsecsSinceEpoch();
    logger.log(LogLevel::Error, QStringLiteral("[MINA_STATUS] 无法写入会话快照"));
    const qint64 after = Clock::nowMsecsSinceEpoch();
    logger.log(LogLevel::Warning, QStringLiteral("odd input"));
    logger.log(LogLevel::Info, QStringLiteral("normal"));
    // The piece after the last newline is empty and is skipped, so three logged lines give exactly
    // three entries.
    const QStringList lines = readAll(logger.files()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(ERROR|WARN|INFO)\] )"));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // The stamp is the local time of writing, to the millisecond.
    const QDateTime written = QDateTime::fromString(lines[0].left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The stamp is the first 23 characters: 10 for the date, a space and 12 for the time. With no
    // zone in the text it is parsed as local time.
    ASSERT_TRUE(written.isValid()) << lines[0].toStdString();
    EXPECT_GE(written.toMSecsSinceEpoch(), before);
    EXPECT_LE(written.toMSecsSinceEpoch(), after);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[ERROR] [MINA_STATUS] 无法写入会话快照")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("[WARN] odd input")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("[INFO] normal")));
}

TEST_F(LoggerTest, WarningsAreOnDiskAtOnceAndOtherLinesSoonAfter)
{
    logger.setup(options);
    const QString path = logger.currentFilePath();
    // Opens the file afresh on each call, so it sees only what the logger has really handed over,
    // not what still waits in a buffer.
    const auto onDisk = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    logger.log(LogLevel::Info, QStringLiteral("buffered"));
    logger.log(LogLevel::Warning, QStringLiteral("urgent"));
    // The warning takes the lines before it along, in order.
    EXPECT_TRUE(onDisk().endsWith(QStringLiteral("[WARN] urgent\n"))) << onDisk().toStdString();
    EXPECT_TRUE(onDisk().contains(QStringLiteral("[INFO] buffered\n")));

    // No warning follows this line to push it out, so it has to arrive by itself; the test polls
    // for it instead of expecting it at once.
    logger.log(LogLevel::Info, QStringLiteral("later"));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return onDisk().contains(QStringLiteral("[INFO] later")); }));
}

TEST_F(LoggerTest, RollsOnSetupAndIntervalKeepingAtMostMaxFiles)
{
    logger.setup(options);
    logger.log(LogLevel::Info, QStringLiteral("first"));
    const QString first = logger.currentFilePath();

    // One second short of the interval, so the next line still belongs to the first file.
    Clock::advance(59 * 1000);
    logger.log(LogLevel::Info, QStringLiteral("same file"));
    EXPECT_EQ(logger.currentFilePath(), first);

    // 59 + 2 = 61 s since the first file was begun.
    Clock::advance(2 * 1000); // past the 60 s interval
    logger.log(LogLevel::Info, QStringLiteral("second"));
    const QString second = logger.currentFilePath();
    EXPECT_NE(second, first);
    EXPECT_EQ(logger.files(), (QStringList{first, second}));

    logger.setup(options); // a new file at every setup, even within the interval
    const QString third = logger.currentFilePath();
    EXPECT_NE(third, second);

    // Each step of 61 s forces a roll, which makes six files in all: first, second, third and
    // these three. With a limit of 3 only the last three may remain.
    for (int i = 0; i < 3; ++i) {
        Clock::advance(61 * 1000);
        logger.log(LogLevel::Info, QStringLiteral("roll %1").arg(i));
    }
    const QStringList files = logger.files();
    ASSERT_EQ(files.size(), 3);
    EXPECT_FALSE(files.contains(first));
    // Checked on the disk as well, since a file could leave the list and still be left behind in
    // the folder.
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(files.last(), logger.currentFilePath());
    EXPECT_TRUE(readAll({files.last()}).contains(QStringLiteral("roll 2")));
}

// A busy stream of frames once made one file of well over a hundred megabytes: files roll by
// size too, and the folder as a whole stays within its limit, newest lines kept.
TEST_F(LoggerTest, RollsBySizeAndKeepsTheFolderWithinItsLimit)
{
    // High enough that the size limits do the work here: 16384 / 4096 allows four full files.
    options.maxFiles = 30;
    options.maxFileBytes = 4096;
    options.maxTotalBytes = 16384;
    logger.setup(options);
    // A line comes to about 106 bytes: 31 for stamp and level, 10 for "frame 999 ", 60 of filler,
    // 4 for " end" and the newline. So some 38 lines fit a file, and 1000 lines are over six times
    // the folder's limit.
    const QString filler(60, u'x');
    for (int i = 0; i < 1000; ++i) {
        logger.log(LogLevel::Info, QStringLiteral("frame %1 %2 end").arg(i).arg(filler));
    }
    // The lines are at Info level and are read without any wait, so by the time files() returns
    // all of them must be in the files.
    const QStringList files = logger.files();
    // Guards against a logger that meets the limits by throwing away far too much.
    ASSERT_GE(files.size(), 3);
    qint64 total = 0;
    for (const QString& path : files) {
        const qint64 size = QFileInfo(path).size();
        EXPECT_LE(size, options.maxFileBytes) << path.toStdString();
        total += size;
    }
    EXPECT_LE(total, options.maxTotalBytes);
    const QStringList lines = readAll(files).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        // A line split between two files, or cut when one was filled up, would lack its ending.
        ASSERT_TRUE(line.endsWith(QStringLiteral(" end"))) << line.toStdString();
    }
    EXPECT_TRUE(lines.last().contains(QStringLiteral("frame 999 ")));
    EXPECT_FALSE(readAll(files).contains(QStringLiteral("frame 0 ")));
}

// A full disk: lines the disk cannot take are left out whole (never half a line), and once it
// takes lines again the file says how many were lost. The file size limit of the process
// stands in for the disk.
TEST_F(LoggerTest, AFullDiskCutsNoLineAndTheLossIsNoted)
{
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write fail with an error that the logger can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    logger.setup(options);
    // A warning, so that it is on disk before the size is taken on the next line.
    logger.log(LogLevel::Warning, QStringLiteral("before end"));
    const qint64 used = QFileInfo(logger.currentFilePath()).size();
    struct rlimit tight = saved;
    // Room for one more line only: 31 bytes of stamp and level, 13 of "while full 0 ", 40 of
    // filler, " end" and a newline make 89. The 11 bytes left cannot hold the second. Only the
    // soft limit is lowered, so it can be raised again.
    tight.rlim_cur = rlim_t(used + 100);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    for (int i = 0; i < 5; ++i) {
        logger.log(LogLevel::Warning, QStringLiteral("while full %1 %2 end").arg(i).arg(QString(40, u'y')));
    }
    // The limit holds for the whole process, so it is lifted before the reading and checking
    // start.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    logger.log(LogLevel::Warning, QStringLiteral("after end"));
    const QStringList lines = readAll(logger.files()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // The note about lost lines is the one line allowed to lack the " end" marker; a
        // half-written line would fail here.
        EXPECT_TRUE(line.endsWith(QStringLiteral(" end")) || line.contains(QStringLiteral("lines were lost")))
            << line.toStdString();
    }
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("before end")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("after end")));
    const QString text = lines.join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("while full 0 "))); // the first fitted
    EXPECT_FALSE(text.contains(QStringLiteral("while full 4 ")));
    // Five were logged and one fitted, which leaves four.
    EXPECT_TRUE(text.contains(QStringLiteral("4 lines were lost")));
}

TEST_F(LoggerTest, CredentialsNeverReachTheFile)
{
    logger.setup(options);
    logger.addSecret(QStringLiteral("S3cr3tT0ken"));
    logger.addSecret(QStringLiteral("778899"));
    // Each line is paired with a part that must survive, so masking the whole line would not pass.
    struct Case {
        QString line;
        QString mustKeep;
    };
    // The first two lines hold secrets registered above. The others hold values nobody registered,
    // which have to be found by the key before them: in a query, in JSON with a string or a
    // number, in escaped JSON, in quotes with a space inside, and in other letter case.
    const std::vector<Case> cases = {
        {QStringLiteral("login ok, token S3cr3tT0ken issued"), QStringLiteral("login ok")},
        {QStringLiteral("[MINA_SEND] DEVICELOGIN 778899"), QStringLiteral("DEVICELOGIN")},
        {QStringLiteral("GET /api?userId=7&token=qwe123&x=1"), QStringLiteral("userId=7")},
        {QStringLiteral(R"(body {"tokenSN":"sn-4455","name":"张三"})"), QStringLiteral("张三")},
        {QStringLiteral(R"(body {"tokenSN": 5566, "a": 1})"), QStringLiteral(R"("a": 1)")},
        {QStringLiteral(R"(frame "{\"tokenId\":\"tid-9\",\"to\":\"u2\"}")"), QStringLiteral("u2")},
        {QStringLiteral("password: hunter2 for user li"), QStringLiteral("for user li")},
        {QStringLiteral("{ userPassword = pw-abc; domain = x; }"), QStringLiteral("domain = x")},
        {QStringLiteral("pwd='pw 77' passwd=pw88 aesKey=k-0011 secret: s-22"), QStringLiteral("pwd=")},
        {QStringLiteral("Token: tk-3344"), QStringLiteral("Token")},
        {QStringLiteral("AESKEY=ak-5566x USER_PASSWORD: up-77 end"), QStringLiteral("end")},
    };
    const QStringList forbidden = {"S3cr3tT0ken", "778899", "qwe123", "sn-4455", "5566", "tid-9", "hunter2",
                                   "pw-abc", "pw 77", "pw88", "k-0011", "s-22", "tk-3344", "ak-5566x", "up-77"};
    for (const Case& c : cases) {
        logger.log(LogLevel::Info, c.line);
    }
    const QString text = readAll(logger.files());
    for (const QString& secret : forbidden) {
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " leaked:\n" << text.toStdString();
    }
    for (const Case& c : cases) {
        EXPECT_TRUE(text.contains(c.mustKeep)) << c.mustKeep.toStdString();
    }
    // Words that merely look alike stay.
    EXPECT_EQ(logger.redact(QStringLiteral("tokenSNSent=1 tokens: 5")), QStringLiteral("tokenSNSent=1 tokens: 5"));

    // Once removed, the same digits pass unchanged, as no key in front of them gives them away.
    logger.removeSecret(QStringLiteral("778899"));
    EXPECT_EQ(logger.redact(QStringLiteral("seq 778899")), QStringLiteral("seq 778899"));
    // A server-chosen secret as short as "7" is masked where it stands as a value, not in
    // every number of the log; a longer one wherever it appears.
    logger.addSecret(QStringLiteral("7"));
    // With "7" registered, "sn=7" is masked, but "14:07", "17", "70" and the "7" of "7 items"
    // stay. The last row shows the long secret masked inside a longer word, leaving the X.
    const struct {
        const char* line;
        const char* redacted;
    } shortCases[] = {
        {"DEVICELOGIN sn=7 at 14:07, 17 frames, 7 items", "DEVICELOGIN sn=*** at 14:07, 17 frames, 7 items"},
        {R"({"serial":"7","count":70})", R"({"serial":"***","count":70})"},
        {"serial: 7", "serial: ***"},
        {"id S3cr3tT0kenX", "id ***X"},
    };
    for (const auto& c : shortCases) {
        EXPECT_EQ(logger.redact(QString::fromUtf8(c.line)), QString::fromUtf8(c.redacted)) << c.line;
    }
}

TEST_F(LoggerTest, DiagnosticsOnlyWhenEnabledAndRedacted)
{
    logger.addSecret(QStringLiteral("S3cr3t"));
    testing::internal::CaptureStdout();
    // Diagnostics are off until enabled. The pattern below is anchored at the start, so this text
    // would break the match if it were printed.
    logger.diagnostic(QStringLiteral("hidden"));
    logger.setDiagnosticsEnabled(true);
    logger.diagnostic(QStringLiteral("消息发送，监听:[S3cr3t] token=abc"));
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    const QRegularExpression line(QStringLiteral(R"(^\d+\.\d{6} 消息发送，监听:\[\*\*\*\] token=\*\*\*\n$)"));
    EXPECT_TRUE(line.match(out).hasMatch()) << out.toStdString();
}

TEST_F(LoggerTest, ManyThreadsWriteWholeLines)
{
    logger.setup(options);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop changes its variable while the
        // threads run and ends before they do.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                logger.log(LogLevel::Info, QStringLiteral("thread %1 line %2 end").arg(t).arg(i));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const QStringList lines = readAll(logger.files()).split(u'\n', Qt::SkipEmptyParts);
    // 4 threads times 100 lines; a lost or merged line would change the count.
    ASSERT_EQ(lines.size(), 400);
    for (const QString& l : lines) {
        ASSERT_TRUE(l.endsWith(QStringLiteral(" end"))) << l.toStdString();
    }
}

// A thread that outlives main() (a link's read queue) may log while static objects are
// destroyed: the shared logger must still be there. An exit handler registered before the
// logger's first use runs after any static made from then on is gone.
TEST(LoggerExitTest, SharedLoggerOutlivesStaticDestruction)
{
    // This style starts the test program anew for the child, which runs only this test. A plain
    // fork would inherit statics made by earlier tests, and the order of registration would no
    // longer hold.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { Logger::instance().log(LogLevel::Info, QStringLiteral("after the statics")); });
            Logger::instance().log(LogLevel::Info, QStringLiteral("first use"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
