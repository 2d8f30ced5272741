// One running copy: the real program started a second time hands its link over and ends;
// the crash reporter notes a crash in the log.

#include <platform/CrashReporter.h>
#include <platform/DeviceIdentity.h>
#include <platform/SingleInstance.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <TestSupport.h>

#include <csignal>

using namespace corvanel;

namespace {

// Runs the built program as a later copy under `key`, with its runtime folder in `folder`.
int runSecondCopy(const QString& folder, const QString& key, const QStringList& extra)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CORVANEL_PROGRAM_PATH), QStringList { QStringLiteral("--instance-key"), key } + extra);
    if (!program.waitForStarted(5000)) {
        return -1;
    }
    // The primary answers from this event loop while the later copy waits.
    if (!test::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 15000)) {
        program.kill();
        program.waitForFinished();
        return -2;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
}

} // namespace

TEST(SingleInstance, ASecondProgramHandsItsLinkToTheFirstAndEnds)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString key = QStringLiteral("corvanel-test-%1").arg(QCoreApplication::applicationPid());
    LocalSingleInstance primary(key, folder.path());
    ASSERT_TRUE(primary.tryBecomePrimary());
    EXPECT_TRUE(primary.tryBecomePrimary()); // asking again answers the same
    QSignalSpy received(&primary, &SingleInstance::messageReceived);

    const QString link = QStringLiteral("corvanel://meeting?id=42&name=%E4%BC%9A");
    EXPECT_EQ(runSecondCopy(folder.path(), key, { link }), 0);
    ASSERT_TRUE(test::waitUntil([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.first().first().toString(), link);

    // Without a link the later copy ends and the first one hears nothing.
    EXPECT_EQ(runSecondCopy(folder.path(), key, {}), 0);
    EXPECT_EQ(received.count(), 1);
}

TEST(SingleInstance, TheLockIsFreeAgainOnceThePrimaryIsGone)
{
    QTemporaryDir folder;
    const QString key = QStringLiteral("corvanel-test-release");
    {
        LocalSingleInstance first(key, folder.path());
        ASSERT_TRUE(first.tryBecomePrimary());
        // A second contender in another "copy" loses while the first holds the lock...
        LocalSingleInstance second(key, folder.path());
        EXPECT_FALSE(second.tryBecomePrimary());
        EXPECT_FALSE(second.isPrimary());
    }
    // ...and a copy started after the first ended becomes the primary.
    LocalSingleInstance third(key, folder.path());
    EXPECT_TRUE(third.tryBecomePrimary());
    // With no primary listening, a hand-over fails within its time-out.
    LocalSingleInstance other(QStringLiteral("corvanel-test-nobody"), folder.path());
    EXPECT_FALSE(other.sendToPrimary(QStringLiteral("x"), 300));
}

TEST(DeviceIdentityCode, StableHexAndNeverTheRawId)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("machine-id"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    file.close();
    const MachineIdIdentity identity({ folder.filePath(QStringLiteral("missing")), path });
    const QString code = identity.code();
    EXPECT_EQ(code.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(code).hasMatch());
    EXPECT_EQ(code, identity.code());
    EXPECT_NE(code.toLower(), QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    EXPECT_NE(code, MachineIdIdentity::codeForMachineId(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda5")));
    EXPECT_TRUE(MachineIdIdentity({ folder.filePath(QStringLiteral("missing")) }).code().isEmpty());
}

TEST(CrashReporterDeathTest, WritesOneCrashLineToTheLogAndDiesOfTheSignal)
{
    // A forked child shares the temporary folder with this process.
    GTEST_FLAG_SET(death_test_style, "fast");
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("corvanel.log"));
    EXPECT_EXIT(
        {
            SignalCrashReporter reporter(log);
            reporter.start(QStringLiteral("abc123"));
            reporter.setUserId(QStringLiteral("u42"));
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("CRASH app=abc123 user=u42 SIGSEGV\n")) << text.left(200).constData();
}
