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
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <TestSupport.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;

namespace {

// Runs the built program as a later copy under `key` in the environment given.
int runCopy(QProcessEnvironment env, const QString& key, const QStringList& extra)
{
    QProcess program;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CORVANEL_PROGRAM_PATH), QStringList { QStringLiteral("--instance-key"), key } + extra);
    if (!program.waitForStarted(5000)) {
        return -1;
    }
    // The primary answers from this event loop while the later copy waits.
    if (!test::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30000)) {
        program.kill();
        program.waitForFinished();
        return -2;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
}

// Runs the built program as a later copy under `key`, with its runtime folder in `folder`.
int runSecondCopy(const QString& folder, const QString& key, const QStringList& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    return runCopy(env, key, extra);
}

} // namespace

namespace {

// Sets an environment variable (or removes it) for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedEnv()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(SingleInstance, ASecondProgramHandsItsLinkToTheFirstAndEnds)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString key = QStringLiteral("corvanel-test-%1").arg(QCoreApplication::applicationPid());
    // Where the program puts its lock and socket, as a copy started in that session would.
    ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    LocalSingleInstance primary(key);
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


// Without a runtime folder the lock goes to a folder of the user's own (0700) in the temporary
// folder, keyed to the home: another home of the same user runs a copy of its own, the same
// home is refused.
TEST(SingleInstance, WithoutARuntimeFolderEachHomeHasItsOwnPrivateLock)
{
    QTemporaryDir tmp, homeA, homeB;
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    const QString key = QStringLiteral("corvanel-test-homes");

    ScopedEnv cache("XDG_CACHE_HOME", QByteArray());
    ScopedEnv home("HOME", QFile::encodeName(homeA.path()));
    LocalSingleInstance first(key);
    ASSERT_TRUE(first.tryBecomePrimary());
    EXPECT_TRUE(first.lockFilePath().startsWith(homeA.path() + QLatin1Char('/'))) << first.lockFilePath().toStdString();
    const QString folder = QFileInfo(first.socketPath()).path();
    EXPECT_EQ(folder, QDir(tmp.path()).filePath(QStringLiteral("corvanel-%1").arg(::geteuid())));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    LocalSingleInstance sameHome(key);
    EXPECT_FALSE(sameHome.tryBecomePrimary());

    qputenv("HOME", QFile::encodeName(homeB.path()));
    LocalSingleInstance otherHome(key);
    EXPECT_TRUE(otherHome.tryBecomePrimary());

    // A folder of that name that lets others in is not used for the lock.
    QTemporaryDir tmp2;
    const QString open = QDir(tmp2.path()).filePath(QStringLiteral("corvanel-%1").arg(::geteuid()));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    qputenv("TMPDIR", QFile::encodeName(tmp2.path()));
    LocalSingleInstance elsewhere(key);
    EXPECT_NE(QFileInfo(elsewhere.socketPath()).path(), open);
}

// One profile, one copy: a copy started with another runtime folder, or with none, finds the
// copy that runs on the profile, hands its link over and ends.
TEST(SingleInstance, OneProfileRunsOneCopyWhateverTheRuntimeFolder)
{
    QTemporaryDir home, runtimeA, runtimeB, tmp;
    ScopedEnv cache("XDG_CACHE_HOME", QByteArray());
    ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(runtimeA.path()));
    const QString key = QStringLiteral("corvanel-test-profile-%1").arg(QCoreApplication::applicationPid());
    LocalSingleInstance primary(key);
    ASSERT_TRUE(primary.tryBecomePrimary());
    EXPECT_TRUE(primary.socketPath().startsWith(runtimeA.path() + QLatin1Char('/')));
    QSignalSpy received(&primary, &SingleInstance::messageReceived);

    const struct {
        const char* name;
        QByteArray runtimeFolder; // null: none named
    } cases[] = {
        { "another runtime folder", QFile::encodeName(runtimeB.path()) },
        { "no runtime folder", QByteArray() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (c.runtimeFolder.isNull()) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFile::decodeName(c.runtimeFolder));
        }
        const QString link = QStringLiteral("corvanel://meeting?id=%1").arg(received.count() + 7);
        EXPECT_EQ(runCopy(env, key, { link }), 0);
        ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty() && received.last().first().toString() == link; }, 30000));
    }
    // In-process contenders on the same profile lose too, whatever their runtime folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeB.path()));
    LocalSingleInstance other(key);
    EXPECT_FALSE(other.tryBecomePrimary());
}

// Two people on one machine, neither with a runtime folder, in a temporary folder where a
// third left a folder Qt would have used: each runs the real program as the only copy.
TEST(SingleInstance, TwoUsersWithoutARuntimeFolderEachRunTheirOwnCopy)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting programs as other users needs root";
    }
    QTemporaryDir tmp;
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 01777), 0);
    // Users without a name share Qt's fallback runtime folder; a third user holds it.
    const QString shared = QDir(tmp.path()).filePath(QStringLiteral("runtime-"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 54320, 54320), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0700), 0);

    struct Person {
        uid_t uid;
        QTemporaryDir home;
        QProcess program;
    };
    Person people[2];
    people[0].uid = 54321;
    people[1].uid = 54322;
    const auto start = [&](Person& person, int screenshotDelayMs) {
        const QByteArray homePath = QFile::encodeName(person.home.path());
        ASSERT_EQ(::chown(homePath.constData(), person.uid, person.uid), 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("HOME"), person.home.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        person.program.setProcessEnvironment(env);
        const uid_t uid = person.uid;
        person.program.setChildProcessModifier([uid] {
            if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
                ::_exit(99);
            }
        });
        person.program.start(QStringLiteral(CORVANEL_PROGRAM_PATH),
            { QStringLiteral("--server-url"), QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("--screenshot"),
                person.home.filePath(QStringLiteral("shot.png")), QStringLiteral("--screenshot-delay"),
                QString::number(screenshotDelayMs) });
        ASSERT_TRUE(person.program.waitForStarted(5000));
    };
    // The first stays up while the second starts.
    start(people[0], 60000);
    ASSERT_TRUE(test::waitUntil([&] {
        return !QDir(tmp.path()).entryList({ QStringLiteral("corvanel-*") }, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()
            || people[0].program.state() == QProcess::NotRunning;
    }, 15000));
    ASSERT_EQ(people[0].program.state(), QProcess::Running) << people[0].program.readAllStandardError().toStdString();
    start(people[1], 200);
    ASSERT_TRUE(test::waitUntil([&] { return people[1].program.state() == QProcess::NotRunning; }, 30000));
    const QByteArray said = people[1].program.readAllStandardError();
    EXPECT_FALSE(said.contains("already running")) << said.toStdString();
    EXPECT_TRUE(QFileInfo::exists(people[1].home.filePath(QStringLiteral("shot.png")))) << said.toStdString();
    people[0].program.kill();
    people[0].program.waitForFinished(5000);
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
