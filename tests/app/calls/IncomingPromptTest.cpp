// The incoming-call panel's prompt: ringing, accepting, closed; the result runs once.

#include "CallsTestSupport.h"

#include "calls/MCAGAudioMakingCallVC.h"
#include "calls/XMIncomingPrompt.h"

#include <SoundServer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

using namespace calls_test;

class IncomingPromptTest : public CallsTest {
protected:
    void open(const QString& sessionId, qint64 type, const QString& name = QStringLiteral("张三"))
    {
        XMUtil::setInChat(true); // as the controller does before opening
        prompt.openWithName(name, QStringLiteral("chan-1"), sessionId, type, [this](bool accepted) { results.append(accepted); });
    }

    ManualTimers timers;
    XMIncomingPrompt prompt;
    QList<bool> results;
};

TEST_F(IncomingPromptTest, ShowsCallerAndKind)
{
    struct Case {
        QString name;
        qint64 type;
        QString shownName;
        QString kind;
    };
    const QList<Case> cases { { QStringLiteral("张三"), 101, QStringLiteral("张三"), QStringLiteral("发起了语音会议……") },
        { QString(), 102, QStringLiteral("未知"), QStringLiteral("发起了视频会议……") } };
    for (const Case& c : cases) {
        open(QStringLiteral("s"), c.type, c.name);
        EXPECT_EQ(prompt.nameLabel()->text(), c.shownName);
        EXPECT_EQ(prompt.typeLabel()->text(), c.kind);
        EXPECT_TRUE(prompt.isRinging());
        EXPECT_TRUE(prompt.isVisible());
    }
    // The first prompt was ended (refused) when the second replaced it.
    EXPECT_EQ(results, QList<bool> { false });
}

TEST_F(IncomingPromptTest, RefusesByItselfAfterSixtySeconds)
{
    const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
    open(tel->sessionId(), 101);
    // Esc does not end it.
    QTest::keyClick(&prompt, Qt::Key_Escape);
    timers.advance(59999);
    EXPECT_EQ(prompt.phase(), XMIncomingPrompt::Phase::Ringing);
    EXPECT_TRUE(results.isEmpty());

    timers.advance(1);
    EXPECT_EQ(results, QList<bool> { false });
    EXPECT_EQ(prompt.phase(), XMIncomingPrompt::Phase::Closed);
    EXPECT_FALSE(prompt.isRinging());
    EXPECT_FALSE(prompt.hasActivePanel());
    EXPECT_FALSE(XMUtil::isInChat());
    EXPECT_EQ(sent(QStringLiteral("caas/action/rejectCall")).param(QStringLiteral("msg")), QStringLiteral("拒绝接听"));
    EXPECT_EQ(timers.liveTimers(), 0);
    // Later time changes nothing.
    timers.advance(120000);
    EXPECT_EQ(results.size(), 1);
}

TEST_F(IncomingPromptTest, AcceptJoinsAndRunsTheResultOnce)
{
    const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
    open(tel->sessionId(), 102);
    QTest::mouseClick(prompt.acceptButton(), Qt::LeftButton);
    EXPECT_EQ(prompt.phase(), XMIncomingPrompt::Phase::Accepting);
    // While the session is fetched: still ringing, both buttons off, clicks and time-out do nothing.
    EXPECT_TRUE(prompt.isRinging());
    EXPECT_FALSE(prompt.acceptButton()->isEnabled());
    EXPECT_FALSE(prompt.denyButton()->isEnabled());
    prompt.clickAtDeny();
    prompt.clickAtAccept();
    timers.advance(60000);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !results.isEmpty(); }, 5000));
    EXPECT_EQ(results, QList<bool> { true });
    EXPECT_EQ(prompt.phase(), XMIncomingPrompt::Phase::Closed);
    EXPECT_FALSE(prompt.isRinging());
    // The session is stored and the video engine joined; the flag stays with the call.
    EXPECT_EQ(XMUtil::currentTel()->sessionId(), tel->sessionId());
    EXPECT_TRUE(ops.contains(QStringLiteral("enableVideo")));
    EXPECT_TRUE(ops.contains(QStringLiteral("joinChannel |chan-1||500")));
    EXPECT_TRUE(XMUtil::isInChat());
    EXPECT_EQ(requests(QStringLiteral("caas/action/rejectCall")), 0);
}

TEST_F(IncomingPromptTest, AcceptingAnEndedCallShowsItEndedAndLeavesNoCall)
{
    open(QStringLiteral("gone"), 101);
    QTest::mouseClick(prompt.acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !results.isEmpty(); }, 5000));
    EXPECT_EQ(results, QList<bool> { false });
    EXPECT_FALSE(XMUtil::isInChat());
    EXPECT_TRUE(ops.isEmpty());
    EXPECT_EQ(requests(QStringLiteral("caas/action/rejectCall")), 0);
}

TEST_F(IncomingPromptTest, AReplyForAnEarlierPromptDoesNothing)
{
    const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
    server.setDelay(QStringLiteral("caas/search/callState"), 300);
    open(tel->sessionId(), 101);
    QTest::mouseClick(prompt.acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/search/callState")));
    // A new prompt takes the panel while the first accept waits, and is refused.
    open(QStringLiteral("other"), 102);
    EXPECT_EQ(results, QList<bool> { false });
    QTest::mouseClick(prompt.denyButton(), Qt::LeftButton);
    EXPECT_EQ(results, (QList<bool> { false, false }));
    // A fetch sent after the first one answers after it: by then the first reply has come
    // and neither joined nor answered again.
    bool fetched = false;
    CLNAbstractServiceBiz::currentDetail(tel->sessionId(),
        [&](bool, const QString&, const CAASTelPtr&, const QVariantMap&) { fetched = true; });
    ASSERT_TRUE(wait(fetched));
    EXPECT_TRUE(ops.isEmpty());
    EXPECT_EQ(results.size(), 2);
}

// The ring goes into the user's own runtime folder; a link planted at its name (pointing at a
// file the user can write) is replaced by the ring, and the file it points at stays as it was.
TEST(RingSoundFile, NeverWrittenThroughAPlantedLink)
{
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(runtime.isValid() && elsewhere.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString victim = elsewhere.filePath(QStringLiteral("precious.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString ringPath = QDir(runtime.path()).filePath(QStringLiteral("corvanel-incomingRing.wav"));
    ASSERT_TRUE(QFile::link(victim, ringPath));

    for (int round = 0; round < 2; ++round) {
        const QString written = XMIncomingPrompt::ringSoundFile();
        EXPECT_EQ(written, ringPath) << round;
        const QFileInfo info(ringPath);
        EXPECT_FALSE(info.isSymLink()) << round;
        EXPECT_TRUE(info.isFile()) << round;
        QFile ring(ringPath);
        ASSERT_TRUE(ring.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ring.read(4) == "RIFF") << round;
        QFile kept(victim);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("keep me")) << round;
    }
    // No half-written copies are left beside it.
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::Files | QDir::System), QStringList { "corvanel-incomingRing.wav" });
    if (savedRuntime.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
}

// The ring is heard: while the incoming prompt or the caller's screen rings, its sound reaches
// the sound server's speaker, and it stops there when the ringing ends. isRinging() says what
// the speaker does.
TEST_F(IncomingPromptTest, TheRingReachesTheSpeakerAndStopsThere)
{
    using corvanel::test::SoundServer;
    SoundServer& sound = SoundServer::shared();
    if (!sound.running()) {
        GTEST_SKIP() << qPrintable(sound.output());
    }
    QWidget meetingView;
    meetingView.resize(400, 300);
    std::unique_ptr<MCAGAudioMakingCallVC> makingCall;
    struct Ringer {
        const char* name;
        std::function<void()> ring;
        std::function<void()> end;
        std::function<bool()> ringing;
    };
    const Ringer ringers[] = {
        { "incoming prompt", [&] { open(QStringLiteral("s"), 101); }, [&] { QTest::mouseClick(prompt.denyButton(), Qt::LeftButton); },
            [&] { return prompt.isRinging(); } },
        { "caller's screen",
            [&] {
                makingCall = std::make_unique<MCAGAudioMakingCallVC>(QStringLiteral("张三"), &meetingView);
                meetingView.show();
            },
            [&] { makingCall->hide(); }, [&] { return makingCall->isRinging(); } },
    };
    constexpr int kRate = SoundServer::kRate;
    for (const Ringer& ringer : ringers) {
        SCOPED_TRACE(ringer.name);
        corvanel::test::SpeakerRecorder speaker(sound);
        ASSERT_TRUE(speaker.recording());
        ringer.ring();
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return speaker.meter.level(kRate / 10) > 0.05; }, corvanel::test::kPatienceMs))
            << speaker.meter.level(kRate / 10);
        EXPECT_TRUE(ringer.ringing());

        ringer.end();
        EXPECT_FALSE(ringer.ringing());
        // The ring pauses for a second at most: longer silence is its end.
        const int ended = speaker.meter.sampleCount();
        ASSERT_TRUE(corvanel::test::waitUntil([&] {
            return speaker.meter.sampleCount() >= ended + kRate * 6 / 5 && speaker.meter.level(kRate * 6 / 5) < 0.001;
        }, corvanel::test::kPatienceMs)) << speaker.meter.level(kRate * 6 / 5);
    }
}

// Where no sound can play, neither ringer claims to ring. A process keeps the sound server it
// met first, so this runs again in a process of its own without one.
TEST_F(IncomingPromptTest, WithoutASoundServerNothingClaimsToRing)
{
    using corvanel::test::SoundServerEnvironment;
    if (!qEnvironmentVariableIsSet(SoundServerEnvironment::kNone)) {
        QProcess self;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SoundServerEnvironment::kNone), QStringLiteral("1"));
        self.setProcessEnvironment(environment);
        self.setProcessChannelMode(QProcess::MergedChannels);
        self.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=IncomingPromptTest.WithoutASoundServerNothingClaimsToRing") });
        ASSERT_TRUE(self.waitForFinished(corvanel::test::kPatienceMs));
        const QString output = QString::fromLocal8Bit(self.readAll());
        EXPECT_EQ(self.exitCode(), 0) << qPrintable(output);
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(output);
        return;
    }
    open(QStringLiteral("s"), 101);
    EXPECT_EQ(prompt.phase(), XMIncomingPrompt::Phase::Ringing);
    EXPECT_FALSE(prompt.isRinging());
    QWidget meetingView;
    MCAGAudioMakingCallVC makingCall(QStringLiteral("张三"), &meetingView);
    meetingView.show();
    EXPECT_TRUE(makingCall.isVisible());
    EXPECT_FALSE(makingCall.isRinging());
}
