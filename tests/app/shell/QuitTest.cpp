// A quit ends the program within its seconds whoever waits for what: a decode waiting its turn,
// a decode that never returns, a server that stopped answering. Work that runs in steps (a large
// PNG shrunk row by row) stops at its next one, so that the program ends well before then.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct QuitCase {
    const char* mode;
    qint64 withinMs;
};

// What the program's end waits for the workers (UserConfig::kQuitEndMs), and the exit after it.
constexpr qint64 kQuitMs = 3000;
// Nothing left to wait for: the exit alone.
constexpr qint64 kPromptQuitMs = 1000;

void PrintTo(const QuitCase& c, std::ostream* os)
{
    *os << c.mode;
}

class QuitTest : public ::testing::TestWithParam<QuitCase> { };

TEST_P(QuitTest, TheProgramHasEndedWithinItsSecondsOfAQuit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess probe;
    probe.start(QStringLiteral(QUIT_PROBE), { dir.path(), QString::fromLatin1(GetParam().mode) });
    ASSERT_TRUE(probe.waitForStarted(corvanel::test::kPatienceMs));
    // The set-up (a login, a photo written) takes what it takes; the clock starts at the quit.
    QByteArray said;
    while (!said.contains("quit\n") && probe.state() == QProcess::Running) {
        probe.waitForReadyRead(1000);
        said += probe.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("quit\n")) << probe.readAllStandardError().toStdString();
    QElapsedTimer clock;
    clock.start();
    const bool ended = probe.waitForFinished(corvanel::test::kPatienceMs);
    const qint64 elapsed = clock.elapsed();
    if (!ended) {
        probe.kill();
        probe.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the program hung after a quit";
    EXPECT_LT(elapsed, GetParam().withinMs);
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(QuitTest, QuitTest,
    ::testing::Values(QuitCase { "turn", kQuitMs }, QuitCase { "decode", kQuitMs },
        QuitCase { "server", kQuitMs }, QuitCase { "png", kPromptQuitMs }),
    [](const auto& info) { return std::string(info.param.mode); });

} // namespace
