// Call events over the real message link: the local server pushes "CAS" events, the messaging
// library routes them to the installed call-back object, and the call follows.

#include "LinkedClientFixture.h"

#include "calls/CLNActionDelegateHandler.h"
#include "calls/MCAGAudioMakingCallVC.h"
#include "calls/MCAGVideoMakingCallVC.h"
#include "calls/MCAGVideoView.h"
#include "calls/MCMemberStatusVC.h"
#include "calls/WebRtcMediaEngine.h"
#include "calls/MCAGVideoWC.h"
#include "calls/MCAGWC.h"
#include "calls/XMIncomingPrompt.h"
#include "calls/XMUtil.h"
#include "shell/AppNotifications.h"

#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCMessageConfig.h>

#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QTest>
#include <testserver/CallService.h>

#include "CallWindowsTestSupport.h"
#include "CallsEngineFake.h"

#include <JanusServer.h>
#include <SoundServer.h>
#include <media/RoomAccess.h>

#include <algorithm>
#include <cmath>

class LinkedCallTest : public LinkedClientTest, protected calls_test::FakeCalls {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        signInAndInstall(server.baseUrl().toString(), session.userId, session.token, session.tokenSN);
        XMUtil::setIncomingPrompt([this] { return &prompt; });
        CLNActionDelegateHandler::createDelegate();
    }
    void TearDown() override
    {
        uninstall();
        MCAGWC::destory();
        MCAGVideoWC::destory();
        XMUtil::setIncomingPrompt({});
        MCMessageConfig::setActionDelegate(nullptr);
        CLNAbstractServiceBiz::setSessionGoneHandler({});
        CLNAgoraBiz::_stopHeartbeat();
        LinkedClientTest::TearDown();
    }

    // The common library speaks as this person from now on (the host or callee of a test).
    static void asUser(const corvanel::testserver::Session& s)
    {
        CLNCommonConfig::setUserInfo(s.userId, s.token, s.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
    }

    QVariantMap casEvent(const QString& action, const QString& userId, const CAASTelPtr& tel) const
    {
        return { { QStringLiteral("action"), action }, { QStringLiteral("userid"), userId },
            { QStringLiteral("sessionid"), tel->sessionId() }, { QStringLiteral("channelid"), QStringLiteral("chan-9") },
            { QStringLiteral("callType"), 102 } };
    }

    XMIncomingPrompt prompt;
};

TEST_F(LinkedCallTest, APushedInvitationRingsAndAcceptJoinsUntilTheServerTakesTheUserOut)
{
    CAASTelPtr tel;
    bool started = false;
    CLNAgoraBiz::startVideoCall({ EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("王五"), {}, {}, QStringLiteral("13900000003")) },
        QStringLiteral("chan-9"), [&](bool ok, const QString& text, const CAASTelPtr& t) {
            EXPECT_TRUE(ok) << text.toStdString();
            tel = t;
            started = true;
        });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return started; }, kWaitMs));
    ASSERT_TRUE(tel);

    ASSERT_GT(corvanel::testserver::ChatService::pushCallEvent(server, session.userId,
                  casEvent(QStringLiteral("PREPAREIN"), QStringLiteral("u1003"), tel)),
        0);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return prompt.phase() == XMIncomingPrompt::Phase::Ringing; }, kWaitMs));
    EXPECT_EQ(prompt.typeLabel()->text(), QStringLiteral("发起了视频会议……"));

    QTest::mouseClick(prompt.acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return ops.contains(QStringLiteral("enableVideo")); }, kWaitMs));
    ASSERT_FALSE(engines.isEmpty());
    engines.last()->completeJoin();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successAddCall")));

    // The server takes this user out of the call.
    QVariantMap out = casEvent(QStringLiteral("PREPAREOUT"), session.userId, tel);
    out.insert(QStringLiteral("callee"), QVariantMap { { QStringLiteral("userid"), session.userId },
                                             { QStringLiteral("status"), QStringLiteral("PREPAREOUT") } });
    ASSERT_GT(corvanel::testserver::ChatService::pushCallEvent(server, session.userId, out), 0);
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, kWaitMs));
    EXPECT_TRUE(ops.contains(QStringLiteral("leaveChannel")));
    EXPECT_FALSE(XMUtil::isInChat());
}

// A colleague's voice meeting that this user answered, then ended on the server without a
// hang-up here: by the host (the server's "Destroyed" event on the link) or by the server
// forgetting it (the next heartbeat answered 404). The meeting window closes once, the call
// ends as after a hang-up here (exit report, channel left) and the heartbeat stops.
TEST_F(LinkedCallTest, ACallEndedByTheServerClosesTheParticipantsWindowAndStopsItsHeartbeat)
{
    // The test waits for heartbeats: one every 3 s instead of every 30 s.
    corvanel::Clock::setTimeScale(0.1);
    XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
    observe(kNotifyAgoraNeedDismissViewController);
    const auto host = server.createSession(QStringLiteral("u1003"));
    const auto asUser = [this](const corvanel::testserver::Session& s) {
        CLNCommonConfig::setUserInfo(s.userId, s.token, s.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
    };
    enum class End { ByTheHost, Forgotten };
    for (const End end : { End::ByTheHost, End::Forgotten }) {
        SCOPED_TRACE(end == End::ByTheHost ? "ended by the host" : "forgotten by the server");
        posted.clear();
        ops.clear();
        // The host rings this user; the invitation comes over the link and is answered.
        CAASTelPtr tel;
        bool started = false;
        asUser(host);
        CLNAgoraBiz::startAudioCall({ EmployEntity::employWithId(session.userId, QStringLiteral("演示"), {}, {}, {}) },
            QStringLiteral("chan-e"), [&](bool ok, const QString& text, const CAASTelPtr& t) {
                EXPECT_TRUE(ok) << text.toStdString();
                tel = t;
                started = true;
            });
        asUser(session);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return started; }, kWaitMs));
        ASSERT_TRUE(tel);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return prompt.phase() == XMIncomingPrompt::Phase::Ringing; }, kWaitMs));
        QTest::mouseClick(prompt.acceptButton(), Qt::LeftButton);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return engine() && engine()->hasPendingJoin(); }, kWaitMs));
        engine()->completeJoin();
        ASSERT_TRUE(corvanel::test::waitUntil([] { return MCAGWC::existingInstance() && MCAGWC::existingInstance()->isVisible(); }, kWaitMs));
        QPointer<MCAGWC> window = MCAGWC::existingInstance();
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return CLNAgoraBiz::heartbeatSessionId() == tel->sessionId(); }, kWaitMs));
        const int beatsBefore = int(server.requests(QStringLiteral("caas/action/heartBeat")).size());
        ASSERT_TRUE(corvanel::test::waitUntil(
            [&] { return server.requests(QStringLiteral("caas/action/heartBeat")).size() > beatsBefore; }, kWaitMs));

        if (end == End::ByTheHost) {
            asUser(host);
            CLNAbstractServiceBiz::endTelWithSessionId(tel->sessionId(), kCAASCallTypeAudio);
            asUser(session);
        } else {
            ASSERT_TRUE(corvanel::testserver::CallService::dropSession(server, tel->sessionId()));
        }

        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !window; }, kWaitMs));
        ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, kWaitMs));
        EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isEmpty());
        EXPECT_FALSE(XMUtil::isInChat());
        EXPECT_EQ(ops.count(QStringLiteral("leaveChannel")), 1);
        EXPECT_EQ(count(kNotifyAgoraNeedDismissViewController), 1);
        // As after a hang-up here: the exit is reported.
        EXPECT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successRemoveCall")));
    }
}

// The host takes this user out of a running call: the server says "OUT" about this user, and
// the call ends here as after a hang-up (window, timer and media gone) with words that say why.
TEST_F(LinkedCallTest, AParticipantRemovedByTheHostLeavesTheCall)
{
    XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
    QWidget home;
    home.show();
    const auto host = server.createSession(QStringLiteral("u1003"));
    CAASTelPtr tel;
    bool started = false;
    asUser(host);
    CLNAgoraBiz::startAudioCall({ EmployEntity::employWithId(session.userId, QStringLiteral("演示"), {}, {}, {}) },
        QStringLiteral("chan-r"), [&](bool ok, const QString& text, const CAASTelPtr& t) {
            EXPECT_TRUE(ok) << text.toStdString();
            tel = t;
            started = true;
        });
    asUser(session);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return started && tel; }, kWaitMs));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return prompt.phase() == XMIncomingPrompt::Phase::Ringing; }, kWaitMs));
    QTest::mouseClick(prompt.acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return engine() && engine()->hasPendingJoin(); }, kWaitMs));
    engine()->completeJoin();
    engine()->remoteJoined(77);
    ASSERT_TRUE(corvanel::test::waitUntil([] { return MCAGWC::existingInstance() && MCAGWC::existingInstance()->isVisible(); }, kWaitMs));
    QPointer<MCAGWC> window = MCAGWC::existingInstance();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successAddCall")));

    bool removed = false;
    asUser(host);
    CLNAgoraBiz::removeEmploy(session.userId, QStringLiteral("MAC"), {}, tel->sessionId(), [&](bool ok, const QString& text) {
        EXPECT_TRUE(ok) << text.toStdString();
        removed = true;
    });
    asUser(session);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return removed; }, kWaitMs));

    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !window; }, kWaitMs));
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, kWaitMs));
    EXPECT_EQ(ops.count(QStringLiteral("leaveChannel")), 1);
    EXPECT_FALSE(XMUtil::isInChat());
    EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(calls_test::hudTexts().contains(QStringLiteral("你已被移出会议")), kWaitMs);
}

// The caller's side of a call nobody takes: the callee refuses (or is in another call), or
// lets it ring. The caller's window ends with the reason, the ring stops, and the call is
// stopped on the server, so no panel rings on for nobody.
TEST_F(LinkedCallTest, ACallerWhoseCallIsNotTakenIsToldWhyAndTheCallEnds)
{
    XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
    calls_test::ManualTimers timers;
    QWidget home;
    home.show();
    const auto callee = server.createSession(QStringLiteral("u1003"));
    struct Case {
        const char* name;
        QString refusal; // empty: the callee lets it ring
        QString shown;
    };
    const Case cases[] = {
        { "declined", QStringLiteral("拒绝接听"), QStringLiteral("对方已拒绝") },
        { "busy", QStringLiteral("会议中"), QStringLiteral("对方正在通话中") },
        { "no answer", QString(), QStringLiteral("无人接听") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ops.clear();
        CAASTelPtr tel;
        bool started = false;
        CLNAgoraBiz::startAudioCall({ EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("王五"), {}, {}, {}) },
            QStringLiteral("chan-t"), [&](bool ok, const QString& text, const CAASTelPtr& t) {
                EXPECT_TRUE(ok) << text.toStdString();
                tel = t;
                started = true;
            });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return started && tel; }, kWaitMs));
        XMUtil::setCurrentTel(tel);
        ASSERT_TRUE(XMUtil::createAudioWithChannelId(QStringLiteral("chan-t"), tel));
        engine()->completeJoin();
        QPointer<MCAGWC> window = MCAGWC::existingInstance();
        ASSERT_TRUE(window);
        MCAGAudioControlPanelVC* panel = window->panel();
        ASSERT_TRUE(panel);
        // The caller hears it ring and can give up.
        ASSERT_TRUE(panel->makingCall());
        EXPECT_TRUE(panel->makingCall()->isVisible());
        EXPECT_TRUE(panel->makingCall()->isRinging());
        const int stopsBefore = int(server.requests(QStringLiteral("caas/action/stopCall")).size());

        if (c.refusal.isEmpty()) {
            timers.advance(MCMeetingPanel::kRingTimeoutMs);
        } else {
            asUser(callee);
            CLNAgoraBiz::denyCallWithSessionId(tel->sessionId(), c.refusal, {});
            asUser(session);
        }

        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !window; }, kWaitMs));
        ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, kWaitMs));
        EXPECT_FALSE(XMUtil::isInChat());
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] { return int(server.requests(QStringLiteral("caas/action/stopCall")).size()) > stopsBefore; }, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(calls_test::hudTexts().contains(c.shown), kWaitMs);
    }
}

// A callee already in a call refuses a second one with "会议中"; the server tells everyone in
// that second call, this user included: no words about oneself appear inside one's own call.
TEST_F(LinkedCallTest, ABusyCalleeSeesNoWordsAboutHerselfInHerOwnCall)
{
    QWidget home;
    home.show();
    const auto caller = server.createSession(QStringLiteral("u1003"));
    // This user is in a call of their own.
    XMUtil::setInChat(true);
    // Watched from before the invitation: the refusal can come back before the caller's start
    // has returned. The HUD is read when the refusal is told, so a notice shown only briefly is
    // still seen.
    QList<QStringList> hudWhenRefused;
    corvanel::NotificationCenter::defaultCenter().addObserver(
        kNotifyCAASStatusChanged,
        [&hudWhenRefused](const corvanel::Notification& n) {
            if (n.userInfo.value(kNotifyKeyCallBusy).toBool()) {
                hudWhenRefused.append(calls_test::hudTexts());
            }
        },
        &context);
    CAASTelPtr tel;
    bool started = false;
    asUser(caller);
    CLNAgoraBiz::startVideoCall({ EmployEntity::employWithId(session.userId, QStringLiteral("演示"), {}, {}, {}) },
        QStringLiteral("chan-b"), [&](bool ok, const QString&, const CAASTelPtr& t) {
            EXPECT_TRUE(ok);
            tel = t;
            started = true;
        });
    asUser(session);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return started && tel; }, kWaitMs));
    // The invitation is refused as busy; the refusal comes back over the link and reaches the
    // windows as this user's state, with nothing said about it on screen.
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/rejectCall")));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !hudWhenRefused.isEmpty(); }, kWaitMs));
    for (const QString& text : hudWhenRefused.first() + calls_test::hudTexts()) {
        EXPECT_FALSE(text.endsWith(QStringLiteral("呼叫失败"))) << qPrintable(text);
    }
    XMUtil::setInChat(false);
}

// Another member leaves the call: the call server gives the room a new PIN, and this client,
// told of the departure over the link, hands the new key to its engine (its own token stays),
// so that later subscriptions and rejoins get in while the one who left cannot.
TEST_F(LinkedCallTest, AnotherMemberLeavingBringsTheRenewedKeyToTheEngine)
{
    const QString reason = corvanel::test::JanusServer::unavailableReason();
    if (!reason.isEmpty()) {
        GTEST_SKIP() << qPrintable(reason);
    }
    corvanel::test::JanusServer janus;
    ASSERT_TRUE(janus.start()) << qPrintable(janus.output());
    corvanel::testserver::CallService::setMediaServer(server, janus.adminSettings());
    const auto leaver = server.createSession(QStringLiteral("u1004"));
    CAASTelPtr tel;
    bool started = false;
    CLNAgoraBiz::startVideoCall({ EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("王五"), {}, {}, QStringLiteral("13900000003")),
                                    EmployEntity::employWithId(QStringLiteral("u1004"), QStringLiteral("赵六"), {}, {}, QStringLiteral("13900000004")) },
        QStringLiteral("chan-k"), [&](bool ok, const QString& text, const CAASTelPtr& t) {
            EXPECT_TRUE(ok) << text.toStdString();
            tel = t;
            started = true;
        });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return started; }, kWaitMs));
    ASSERT_TRUE(tel);
    const media::RoomAccess before = media::RoomAccess::fromKey(tel->channelKey());
    ASSERT_TRUE(before.isValid());
    ASSERT_TRUE(XMUtil::createVideoWithChannelId(QStringLiteral("chan-k"), tel));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return engine() && engine()->hasPendingJoin(); }, kWaitMs));
    engine()->completeJoin();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successAddCall")));

    asUser(leaver);
    bool left = false;
    CLNAbstractServiceBiz::request(QStringLiteral("caas/action/successRemoveCall"), { { QStringLiteral("sessionid"), tel->sessionId() } },
        [&](bool ok, const QString& text, const QVariantMap&) {
            EXPECT_TRUE(ok) << text.toStdString();
            left = true;
        });
    asUser(session);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return left; }, kWaitMs));

    QString renewal;
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        for (const QString& op : std::as_const(ops)) {
            if (op.startsWith(QLatin1String("renewToken "))) {
                renewal = op.mid(11);
            }
        }
        return !renewal.isEmpty();
    }, kWaitMs)) << qPrintable(ops.join(u'|'));
    const media::RoomAccess after = media::RoomAccess::fromKey(renewal);
    EXPECT_EQ(after.room, before.room);
    EXPECT_EQ(after.token, before.token);
    EXPECT_NE(after.pin, before.pin);
    ASSERT_TRUE(XMUtil::currentTel());
    EXPECT_EQ(XMUtil::currentTel()->channelKey(), renewal);
    XMUtil::terimateCall();
}

// The other person of a two-process call: calls_test_peer, spoken to line by line.
class PeerProcess {
public:
    PeerProcess()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            while (m_process.canReadLine()) {
                heard.append(QString::fromUtf8(m_process.readLine()).trimmed());
            }
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~PeerProcess() { stop(); }
    void start(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(CALLS_TEST_PEER), arguments);
    }
    void write(const QByteArray& lines) { m_process.write(lines); }
    // Leaves the call and ends; killed when it does not.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.write("quit\n");
        if (!m_process.waitForFinished(corvanel::test::kPatienceMs)) {
            m_process.kill();
            m_process.waitForFinished(corvanel::test::kPatienceMs);
        }
    }
    bool failed() const
    {
        return std::any_of(heard.cbegin(), heard.cend(), [](const QString& l) { return l.startsWith(QLatin1String("failed")); });
    }
    // Waits for the line (false when it never comes or the peer failed).
    bool heardLine(const QString& line)
    {
        return corvanel::test::waitUntil([&] { return heard.contains(line) || failed(); }, corvanel::test::kPatienceMs)
            && heard.contains(line);
    }
    // The power of each frequency in what the peer received over the last two seconds; empty
    // when it does not say.
    QList<double> powersHeard(const QList<int>& frequencies)
    {
        const qsizetype before = heard.size();
        QStringList asked;
        for (int hz : frequencies) {
            asked << QString::number(hz);
        }
        write(QStringLiteral("hear %1\n").arg(asked.join(QLatin1Char(' '))).toUtf8());
        QList<double> powers;
        corvanel::test::waitUntil([&] {
            for (qsizetype i = before; i < heard.size() && powers.isEmpty(); ++i) {
                const QStringList words = heard.at(i).split(QLatin1Char(' '));
                if (words.size() == 1 + 2 * frequencies.size() && words.first() == QLatin1String("heard")) {
                    for (qsizetype w = 2; w < words.size(); w += 2) {
                        powers << words.at(w).toDouble();
                    }
                }
            }
            return !powers.isEmpty() || failed();
        }, corvanel::test::kPatienceMs);
        return powers;
    }

    QStringList heard;

private:
    QProcess m_process;
};

// Two people in two processes through the local call server and a real media server: this
// client (its windows, engine and devices) calls the other one, a program of its own that
// answers and joins.
class TwoProcessCallTest : public LinkedCallTest {
protected:
    void SetUp() override
    {
        LinkedCallTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        const QString reason = corvanel::test::JanusServer::unavailableReason();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << qPrintable(reason);
        }
        ASSERT_TRUE(janus.start()) << qPrintable(janus.output());
        corvanel::testserver::CallService::setMediaServer(server, janus.adminSettings());
        XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
        ownUid = quint64(server.company().employee(session.userId)->agoraId);
        otherUid = quint64(server.company().employee(otherId)->agoraId);
        for (const auto& [id, uid] : { std::pair { session.userId, ownUid }, std::pair { otherId, otherUid } }) {
            const EmployEntityPtr employ = EmployEntity::employWithId(id, server.company().employee(id)->name, {}, {}, {});
            employ->setAgoraId(qint64(uid));
            C2Biz::addTempEmploy(employ);
        }
    }

    // Calls the other one with video and starts its program, with `extra` arguments and the
    // environment given; the call window once it shows.
    MCAGVideoMakingCallVC* call(const QStringList& extra = {}, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        CAASTelPtr tel;
        bool started = false;
        CLNAgoraBiz::startVideoCall({ C2Biz::findEmployById(otherId) }, QStringLiteral("1v1_Video_u1002_u1003"),
            [&](bool ok, const QString& text, const CAASTelPtr& t) {
                EXPECT_TRUE(ok) << text.toStdString();
                tel = t;
                started = true;
            });
        if (!corvanel::test::waitUntil([&] { return started; }, kWaitMs) || !tel
            || !XMUtil::createVideoWithChannelId(QStringLiteral("1v1_Video_u1002_u1003"), tel)
            || !corvanel::test::waitUntil([] { return MCAGVideoWC::existingInstance() && MCAGVideoWC::existingInstance()->isVisible(); }, kWaitMs)) {
            return nullptr;
        }
        const auto other = server.createSession(otherId);
        peer.start(QStringList { QStringLiteral("--api"), server.baseUrl().toString(), QStringLiteral("--token"), other.token,
                       QStringLiteral("--session"), tel->sessionId(), QStringLiteral("--user"), otherId, QStringLiteral("--uid"),
                       QString::number(otherUid), QStringLiteral("--media"), janus.url().toString() }
                + extra,
            environment);
        return MCAGVideoWC::existingInstance()->makingCall();
    }

    // The other one's tile in the window, once it shows pictures.
    MCAGVideoView* otherTile(MCAGVideoMakingCallVC* window)
    {
        MCAGVideoView* tile = nullptr;
        corvanel::test::waitUntil([&] {
            for (MCAGVideoView* view : window->allVideoViews()) {
                if (quint64(view->uid()) == otherUid && !view->localVideo() && view->viewVideo()->frameCount() >= 3) {
                    tile = view;
                }
            }
            return tile != nullptr;
        }, corvanel::test::kPatienceMs);
        return tile;
    }

    const QString otherId = QStringLiteral("u1003");
    quint64 ownUid = 0;
    quint64 otherUid = 0;
    corvanel::test::JanusServer janus;
    PeerProcess peer;
};

// The other one answers, mutes and turns the camera off, and this client's window shows the mute
// in the member list and the camera-off face in the tile; this user does the same from the
// window's buttons, and the other process sees both.
TEST_F(TwoProcessCallTest, MuteAndCameraOffReachTheOtherProcess)
{
    XMUtil::setEngineFactory([this](const QString&) {
        auto engine = std::make_unique<WebRtcMediaEngine>(MediaServerSettings { janus.url() }, MediaDevices {});
        media::Sources sources;
        sources.video = media::Sources::Video::TestPicture;
        sources.audio = media::Sources::Audio::Tone;
        engine->setSources(sources);
        return engine;
    });
    MCAGVideoMakingCallVC* window = call();
    ASSERT_TRUE(window);
    const auto heardLine = [&](const QString& line) { return peer.heardLine(line); };
    const QStringList& heard = peer.heard;
    ASSERT_TRUE(heardLine(QStringLiteral("frame %1").arg(ownUid))) << qPrintable(heard.join(u'|')) << qPrintable(janus.output());
    MCAGVideoView* tile = otherTile(window);
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->cameraOff());

    // The other one mutes and turns the camera off.
    peer.write("mute\ncamera-off\n");
    ASSERT_TRUE(heardLine(QStringLiteral("muted"))) << qPrintable(heard.join(u'|'));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return tile->cameraOff(); }, corvanel::test::kPatienceMs));
    EXPECT_TRUE(tile->labCameraOff()->isVisibleTo(tile));
    MCMemberStatusVC* members = MCAGVideoWC::existingInstance()->findChild<MCMemberStatusVC*>();
    ASSERT_TRUE(members);
    const QString otherName = C2Biz::findEmployById(otherId)->name();
    EXPECT_TRUE(corvanel::test::waitUntil([&] {
        const auto& rows = members->model()->rows();
        return std::any_of(rows.cbegin(), rows.cend(),
            [&](const MCMemberRow& row) { return row.name == otherName && row.stateImage == QLatin1String("mt_mute.png"); });
    }, corvanel::test::kPatienceMs));

    // This user does the same from the window's buttons.
    QTest::mouseClick(window->btnMute(), Qt::LeftButton);
    QTest::mouseClick(window->btnShutCamera(), Qt::LeftButton);
    EXPECT_TRUE(heardLine(QStringLiteral("camera %1 off").arg(ownUid))) << qPrintable(heard.join(u'|'));
    qsizetype asked = 0;
    EXPECT_TRUE(corvanel::test::waitUntil([&] {
        if (heard.count(QStringLiteral("state-end")) >= asked) {
            peer.write("state\n");
            ++asked;
        }
        return heard.contains(QStringLiteral("status %1 MUTE").arg(session.userId));
    }, corvanel::test::kPatienceMs)) << qPrintable(heard.join(u'|'));

    // Hung up here: the exit report reaches the call server and the engine leaves the room.
    QTest::mouseClick(window->btnHungup(), Qt::LeftButton);
    EXPECT_TRUE(corvanel::test::waitUntil([&] {
        return server.requestCount(QStringLiteral("caas/action/successRemoveCall")) + server.requestCount(QStringLiteral("caas/action/stopCall")) > 0;
    }, corvanel::test::kPatienceMs));
    EXPECT_TRUE(corvanel::test::waitUntil([] { return !XMUtil::isInChat(); }, corvanel::test::kPatienceMs));
}


// As on a desktop: this client's engine takes the sound server's microphone and speaker, and the
// microphone hears the speaker after a short way through the room, besides the user; the other
// one's microphone (its own sound server) hears a tone of its own. Each hears the other through
// the microphone path, and what this speaker plays of the other one is not sent back to it.
TEST_F(TwoProcessCallTest, SoundCrossesBothWaysThroughTheMicrophonesAndNoEchoGoesBack)
{
    using corvanel::test::SoundServer;
    using corvanel::test::SpeakerRecorder;
    SoundServer& sound = SoundServer::shared();
    if (!sound.running()) {
        GTEST_SKIP() << qPrintable(sound.output());
    }
    corvanel::test::SoundServerReset resetSound;
    constexpr int kRate = SoundServer::kRate;
    constexpr int kOwnHz = 440;
    constexpr int kOtherHz = 660;
    ASSERT_TRUE(sound.useSpeakerAsMicrophone(30, kOwnHz));
    SoundServer otherSound;
    ASSERT_TRUE(otherSound.start()) << qPrintable(otherSound.output());
    ASSERT_TRUE(otherSound.useToneAsMicrophone(kOtherHz));
    // The other one leaves while its sound server is still there.
    const auto stopPeer = qScopeGuard([&] { peer.stop(); });
    XMUtil::setEngineFactory([this](const QString&) {
        return std::make_unique<WebRtcMediaEngine>(MediaServerSettings { janus.url() }, MediaDevices { QString(), true });
    });
    SpeakerRecorder speaker(sound);
    SpeakerRecorder microphone(sound, QStringLiteral("room.monitor"));
    ASSERT_TRUE(speaker.recording() && microphone.recording());

    MCAGVideoMakingCallVC* window = call({ QStringLiteral("--microphone") }, otherSound.environment());
    ASSERT_TRUE(window);
    ASSERT_TRUE(peer.heardLine(QStringLiteral("frame %1").arg(ownUid))) << qPrintable(peer.heard.join(u'|'));
    // The other one's microphone comes out of this desktop's speaker.
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return speaker.meter.powerAt(kOtherHz, kRate, 4800) > 0.005; }, corvanel::test::kPatienceMs))
        << speaker.meter.powerAt(kOtherHz, kRate, 4800);
    // This desktop's microphone reaches the other one.
    double ownAtOther = 0;
    EXPECT_TRUE(corvanel::test::waitUntil([&] {
        const QList<double> powers = peer.powersHeard({ kOwnHz });
        ownAtOther = powers.value(0);
        return ownAtOther > 0.005;
    }, corvanel::test::kPatienceMs)) << ownAtOther;

    // Once the canceller has had a few seconds of the other one's sound, what it sends back of
    // the other one, against what it sends of this user, is far below what its microphone hears.
    // Measured over two seconds on either side, so that a gap in the sound on a loaded machine
    // weighs little; the other one's side receives what the microphone heard a moment earlier.
    const int settled = microphone.meter.sampleCount() + 4 * kRate;
    const int twoSeconds = 2 * kRate;
    const auto heardByMicrophoneNow = [&] {
        return microphone.meter.powerAt(kOtherHz, kRate, twoSeconds) / std::max(1e-12, microphone.meter.powerAt(kOwnHz, kRate, twoSeconds));
    };
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return microphone.meter.sampleCount() >= settled && heardByMicrophoneNow() > 0.01; },
        corvanel::test::kPatienceMs))
        << "the microphone hears the speaker: " << heardByMicrophoneNow() << "; the speaker plays the other one at "
        << speaker.meter.powerAt(kOtherHz, kRate, twoSeconds);
    const double heardByMicrophone = heardByMicrophoneNow();
    const QList<double> atOther = peer.powersHeard({ kOtherHz, kOwnHz });
    ASSERT_EQ(atOther.size(), 2);
    const double otherBack = atOther.at(0);
    const double own = atOther.at(1);
    ASSERT_GT(own, 0.0);
    const double sentBack = otherBack / own;
    RecordProperty("echo_reduction_db", QString::number(10 * std::log10(heardByMicrophone / std::max(sentBack, 1e-12)), 'f', 1).toStdString());
    // At least 14 dB less.
    EXPECT_LT(sentBack, heardByMicrophone / 25) << sentBack << " sent back against " << heardByMicrophone << " heard";

    // Hung up as a user does; the call is over here.
    QTest::mouseClick(window->btnHungup(), Qt::LeftButton);
    EXPECT_TRUE(corvanel::test::waitUntil([] { return !XMUtil::isInChat(); }, corvanel::test::kPatienceMs));
}
