// Call events over the real message link: the local server pushes "CAS" events, the messaging
// library routes them to the installed call-back object, and the call follows.

#include "LinkedClientFixture.h"

#include "calls/CLNActionDelegateHandler.h"
#include "calls/CallsArea.h"
#include "calls/MCAGAudioMakingCallVC.h"
#include "calls/MCAGVideoMakingCallVC.h"
#include "calls/MCAGVideoView.h"
#include "calls/MCMemberStatusVC.h"
#include "calls/MCMemberListView.h"
#include "calls/WebRtcMediaEngine.h"
#include "calls/MCAGVideoWC.h"
#include "calls/MCAGWC.h"
#include "calls/XMIncomingPrompt.h"
#include "calls/XMUtil.h"
#include "shell/AppNotifications.h"
#include "shell/CLNDeepLink.h"
#include "shell/MCGlobal.h"
#include "shell/ShellHooks.h"
#include "shell/UserConfig.h"
#include "shell/IsolatedText.h"

#include <CLNAgora/CAASTel.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNTelBiz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/NotificationCenter.h>

#include <HudText.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <testserver/CallService.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "CallWindowsTestSupport.h"
#include "CallsEngineFake.h"

#include <JanusServer.h>
#include <SoundServer.h>
#include <media/RoomAccess.h>

// A window server tells the program only a moment later that the window it hid is no longer
// the active one (X11 does): until then the hidden window still counts as active.
class ActiveAfterHide : public QObject {
public:
    explicit ActiveAfterHide(QWidget* window) : m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide) {
            QApplication::setActiveWindow(m_window);
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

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
        CLNAbstractServiceBiz::setMemberGoneHandler({});
        CLNAgoraBiz::_stopHeartbeat();
        LinkedClientTest::TearDown();
    }

    // The common library speaks as this person from now on (the host or callee of a test).
    static void asUser(const corvanel::testserver::Session& s)
    {
        CLNCommonConfig::setUserInfo(s.userId, s.token, s.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
    }

    // This user starts a video call with u1003 on `channel`: the session the call server gave,
    // null when it gave none.
    CAASTelPtr startVideoCallWithU1003(const QString& channel)
    {
        CAASTelPtr tel;
        bool started = false;
        CLNAgoraBiz::startVideoCall(
            { EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("王五"), {}, {}, QStringLiteral("13900000003")) }, channel,
            [&](bool ok, const QString& text, const CAASTelPtr& t) {
                EXPECT_TRUE(ok) << text.toStdString();
                tel = t;
                started = true;
            });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return started; }, kWaitMs));
        return tel;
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
    const CAASTelPtr tel = startVideoCallWithU1003(QStringLiteral("chan-9"));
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

// The callee's arrival is pushed over the link while this user's join report is on its way:
// the report's answer, made before the callee came, does not take the callee out again, so
// the engine keeps taking the callee's pictures and sound.
TEST_F(LinkedCallTest, AnArrivalPushedWhileTheJoinReportIsOnItsWayIsNotUndoneByItsAnswer)
{
    const CAASTelPtr tel = startVideoCallWithU1003(QStringLiteral("chan-9"));
    ASSERT_TRUE(tel);
    server.holdReplies(QStringLiteral("caas/action/successAddCall"));
    auto release = qScopeGuard([this] { server.releaseHeldReplies(QStringLiteral("caas/action/successAddCall")); });
    ASSERT_TRUE(XMUtil::createVideoWithChannelId(QStringLiteral("chan-9"), tel));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return engine() && engine()->hasPendingJoin(); }, kWaitMs));
    engine()->completeJoin();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successAddCall")));

    const quint64 calleeUid = quint64(server.company().employee(QStringLiteral("u1003"))->agoraId);
    QVariantMap in = casEvent(QStringLiteral("IN"), QStringLiteral("u1003"), tel);
    in.insert(QStringLiteral("callee"), QVariantMap { { QStringLiteral("userid"), QStringLiteral("u1003") },
                                            { QStringLiteral("name"), QStringLiteral("王五") },
                                            { QStringLiteral("num"), QString::number(calleeUid) },
                                            { QStringLiteral("numType"), QStringLiteral("MAC") },
                                            { QStringLiteral("status"), QStringLiteral("IN") } });
    ASSERT_GT(corvanel::testserver::ChatService::pushCallEvent(server, session.userId, in), 0);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return engine()->members.contains(calleeUid); }, kWaitMs));

    release.dismiss();
    server.releaseHeldReplies(QStringLiteral("caas/action/successAddCall"));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return CLNAgoraBiz::heartbeatSessionId() == tel->sessionId(); }, kWaitMs));
    EXPECT_TRUE(engine()->members.contains(calleeUid));
    XMUtil::terimateCall();
}

// A colleague's voice meeting that this user answered, then ended on the server without a
// hang-up here: by the host (the server's "Destroyed" event on the link), by the server because
// its media server went away (the event says so, and so is the user told), or by the server
// forgetting it (the next heartbeat answered 404). The meeting window closes once, the call
// ends as after a hang-up here (exit report, channel left) and the heartbeat stops.
TEST_F(LinkedCallTest, ACallEndedByTheServerClosesTheParticipantsWindowAndStopsItsHeartbeat)
{
    // The test waits for heartbeats: one every 3 s instead of every 30 s.
    corvanel::Clock::setTimeScale(0.1);
    XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
    observe(kNotifyAgoraNeedDismissViewController);
    // Where the user looks once the call's window has gone, and where what is said shows.
    QWidget home;
    home.show();
    const auto host = server.createSession(QStringLiteral("u1003"));
    const auto asUser = [this](const corvanel::testserver::Session& s) {
        CLNCommonConfig::setUserInfo(s.userId, s.token, s.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
    };
    enum class End { ByTheHost, MediaServerGone, Forgotten };
    for (const End end : { End::ByTheHost, End::MediaServerGone, End::Forgotten }) {
        SCOPED_TRACE(end == End::ByTheHost ? "ended by the host" : end == End::MediaServerGone ? "its media server went away" : "forgotten by the server");
        corvanel::test::HudRecorder huds;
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
        } else if (end == End::MediaServerGone) {
            QVariantMap ended = casEvent(QStringLiteral("Destroyed"), host.userId, tel);
            ended.insert(QStringLiteral("reason"), QStringLiteral("MEDIA_LOST"));
            ASSERT_GT(corvanel::testserver::ChatService::pushCallEvent(server, session.userId, ended), 0);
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
        const QString mediaLost = QStringLiteral("音视频服务器已断开，通话已结束");
        if (end == End::MediaServerGone) {
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(mediaLost); }, kWaitMs)) << qPrintable(huds.seen());
        } else {
            EXPECT_FALSE(huds.saw(mediaLost)) << qPrintable(huds.seen());
        }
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
    // The user looks at the call.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ActiveAfterHide slowWindowServer(window);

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
    // Said where the user still looks: the call's window has gone.
    QTRY_VERIFY_WITH_TIMEOUT(calls_test::visibleHudTexts().contains(QStringLiteral("你已被移出会议")), kWaitMs);
}

// Someone logged in nowhere joins a colleague's call from its link, as a guest, and is then
// taken out of it: by the host (the "OUT" event over the guest's own message link), with
// nothing said on the link (the call server answers the guest's heartbeat "504", no such
// member, or that it lost the guest), or by the host ending the call. The guest is told which,
// the call ends there, and so does the guest's session, which existed for that call alone.
TEST_F(LinkedCallTest, AGuestTakenOutOfTheCallIsToldAndItsWindowCloses)
{
    const ShellHooks hooksBefore = ShellHooks::instance();
    const auto restoreHooks = qScopeGuard([&] { ShellHooks::instance() = hooksBefore; });
    // As the program is wired: the call area installs its parts; the link knows nobody yet.
    CallsArea::install();
    MCMessageConfig::setActionDelegate(nullptr);
    CLNAbstractServiceBiz::setSessionGoneHandler({});
    CLNAbstractServiceBiz::setMemberGoneHandler({});
    MCGlobal::setServerURL(server.baseUrl().toString());
    // Heartbeats every 3 s instead of every 30 s.
    corvanel::Clock::setTimeScale(0.1);
    QWidget home;
    home.show();
    const auto host = server.createSession(QStringLiteral("u1003"));
    enum class Out { ByTheHost, HeartbeatRefused, HeartbeatLost, CallEnded };
    const struct {
        const char* name;
        Out out;
        QString told;
    } cases[] = {
        { "removed by the host", Out::ByTheHost, QStringLiteral("你已被移出会议") },
        { "heartbeat refused", Out::HeartbeatRefused, QStringLiteral("你已被移出会议") },
        { "heartbeat refused: the call server lost the guest", Out::HeartbeatLost, QStringLiteral("你已断开与会议的连接") },
        { "the host ends the call", Out::CallEnded, QStringLiteral("会议已结束") },
    };
    for (const auto& c : cases) {
        const Out out = c.out;
        SCOPED_TRACE(c.name);
        // The host's video call with a colleague.
        CAASTelPtr tel;
        bool started = false;
        asUser(host);
        CLNAgoraBiz::startVideoCall({ EmployEntity::employWithId(QStringLiteral("u1004"), QStringLiteral("赵六"), {}, {}, {}) },
            QStringLiteral("chan-g"), [&](bool ok, const QString& text, const CAASTelPtr& t) {
                EXPECT_TRUE(ok) << text.toStdString();
                tel = t;
                started = true;
            });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return started && tel; }, kWaitMs));

        // This client, logged in nowhere, follows the link: a guest login, the question, the join.
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        UserConfig::clearSessionInMemory();
        CLNCommonConfig::setUserInfo(QString(), QString(), QString(), QStringLiteral("corvanel"), {}, {}, {}, 0);
        ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
        CLNDeepLink::handleURL(QUrl(QStringLiteral("corvanel://meeting.corvanel.com/enter?action=addAgora&sessionid=%1&callType=102").arg(tel->sessionId())));
        ASSERT_TRUE(corvanel::test::waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, kWaitMs));
        QTest::mouseClick(CLNDeepLink::confirmation()->findChild<QPushButton*>(QStringLiteral("deepLinkJoin")), Qt::LeftButton);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return engine() && engine()->hasPendingJoin(); }, kWaitMs));
        engine()->completeJoin();
        ASSERT_TRUE(UserConfig::isGuestUser());
        const QString guestId = UserConfig::getUserId();
        ASSERT_TRUE(corvanel::test::waitUntil([] { return MCAGVideoWC::existingInstance() && MCAGVideoWC::existingInstance()->isVisible(); }, kWaitMs));
        QPointer<MCAGVideoWC> window = MCAGVideoWC::existingInstance();
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return CLNAgoraBiz::heartbeatSessionId() == tel->sessionId(); }, kWaitMs));
        // The guest's message link is logged in as the guest.
        ASSERT_TRUE(corvanel::test::waitUntil([&] {
            const auto ids = server.connectionIds();
            return std::any_of(ids.begin(), ids.end(), [&](int id) { return server.linkLoginUserId(id) == guestId; });
        }, kWaitMs));
        const corvanel::testserver::Session guest { CLNCommonConfig::currentUserToken(), CLNCommonConfig::currentUserTokenSN(), guestId, true, {}, {} };
        corvanel::test::HudRecorder huds;
        // What the login screen the guest lands on says (the logout's message).
        std::optional<QString> farewell;
        const auto loggedOut = corvanel::NotificationCenter::defaultCenter().addObserver(QString(kNotifyOnLogout),
            [&](const corvanel::Notification& n) { farewell = n.userInfo.value(QStringLiteral("errMsg")).toString(); });
        const auto stopObserving = qScopeGuard([&] { corvanel::NotificationCenter::defaultCenter().removeObserver(loggedOut); });

        if (out == Out::ByTheHost) {
            bool removed = false;
            asUser(host);
            CLNAgoraBiz::removeEmploy(guestId, QStringLiteral("MAC"), {}, tel->sessionId(), [&](bool ok, const QString& text) {
                EXPECT_TRUE(ok) << text.toStdString();
                removed = true;
            });
            asUser(guest);
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return removed; }, kWaitMs));
        } else if (out == Out::CallEnded) {
            bool ended = false;
            asUser(host);
            CLNAbstractServiceBiz::endTelWithSessionId(tel->sessionId(), tel->callType(), [&](bool ok, const QString& text) {
                EXPECT_TRUE(ok) << text.toStdString();
                ended = true;
            });
            asUser(guest);
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return ended; }, kWaitMs));
        } else {
            QVariantMap lost;
            if (out == Out::HeartbeatLost) {
                lost.insert(QStringLiteral("reason"), QStringLiteral("LOST"));
            }
            server.setReply(QStringLiteral("caas/action/heartBeat"), corvanel::testserver::HttpReply::failure(QStringLiteral("504"), lost));
        }

        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !window; }, kWaitMs));
        ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, kWaitMs));
        EXPECT_EQ(ops.count(QStringLiteral("leaveChannel")), 1);
        EXPECT_FALSE(XMUtil::isInChat());
        EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isEmpty());
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(c.told); }, kWaitMs)) << qPrintable(huds.seen());
        // No longer a guest: the session ended at the server too, so the next link asks as
        // for someone logged in nowhere.
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return !UserConfig::isGuestUser() && !UserConfig::getUserAlreadyLogin(); }, kWaitMs));
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return farewell.has_value(); }, kWaitMs));
        EXPECT_EQ(*farewell, c.told);
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return !server.sessionForToken(guest.token); }, kWaitMs));
        EXPECT_GE(server.requestCount(QStringLiteral("vclient/account/guestLogout")), 1);

        server.clearReplies(QStringLiteral("caas/action/heartBeat"));
        server.clearRequests();
        ops.clear();
        UserConfig::clearSessionInMemory();
    }
}

// People join this user's call from its meeting link: a colleague and a guest. The call server
// tells every member at once over the link, and the member list shows each newcomer by the name
// the server gave, the guest marked as one (a guest is in no directory), a colleague this
// client's directory does not hold as a person, not as a number.
TEST_F(LinkedCallTest, EveryoneWhoJoinsByTheLinkAppearsInTheMemberListAndAGuestIsMarked)
{
    const CAASTelPtr tel = startVideoCallWithU1003(QStringLiteral("chan-l"));
    ASSERT_TRUE(tel);
    XMUtil::setCurrentTel(tel);
    QWidget window;
    MCMemberStatusVC& list = *MCMemberStatusVC::addToParentVC(&window, nullptr);
    const int before = list.model()->rowCount();

    const struct {
        const char* name;
        QString userId;
        bool guest;
        QString shown;
    } joiners[] = {
        { "guest", QStringLiteral("guest-71"), true, QStringLiteral("来宾甲") },
        // Not in this client's directory: the call server's name (the company's), not the id.
        { "colleague", QStringLiteral("u1005"), false, server.company().employee(QStringLiteral("u1005"))->name },
    };
    for (const auto& j : joiners) {
        SCOPED_TRACE(j.name);
        // A guest is shown under the name its login was given.
        const auto joiner = server.createSession(j.userId, j.guest, j.guest ? j.shown : QString());
        bool added = false;
        asUser(joiner);
        CLNAgoraBiz::addEmploys({ EmployEntity::employWithId(j.userId, j.shown, {}, {}, QStringLiteral("0")) }, tel->sessionId(), true,
            [&](bool ok, const QString& text) {
                EXPECT_TRUE(ok) << text.toStdString();
                added = true;
            });
        asUser(session);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return added; }, kWaitMs));
        const auto rowOf = [&] {
            const QList<MCMemberRow>& rows = list.model()->rows();
            for (int i = 0; i < rows.size(); ++i) {
                const auto& status = rows.at(i).status;
                if (status && status->employ() && status->employ()->employId() == j.userId) {
                    return i;
                }
            }
            return -1;
        };
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return rowOf() >= 0; }, kWaitMs));
        const MCMemberRow row = list.model()->rows().at(rowOf());
        EXPECT_EQ(row.status->status(), QStringLiteral("IN"));
        EXPECT_EQ(row.guest, j.guest);
        EXPECT_EQ(row.name, j.shown);
        EXPECT_FALSE(row.phone);
        EXPECT_EQ(list.model()->data(list.model()->index(rowOf()), MCMemberRowsModel::GuestRole).toBool(), j.guest);
    }
    EXPECT_EQ(list.model()->rowCount(), before + 2);
}

// Someone removed and called again is one person in every member's list. The host removes the
// guest and calls it again; the guest, logged out with its removal, follows the link again under
// a new login from the same device. The host removes a colleague and calls again; the colleague
// answers. Each member's list (the host's, a colleague's who came by the link, and a guest's,
// whose client has no directory) then holds one row per person, in the call, named as
// everywhere else: colleagues by the directory's names, guests marked as guests and named by
// their logins, never by an id.
enum class Viewer { Host, Member, Guest };

class RecalledMemberListTest : public LinkedCallTest, public ::testing::WithParamInterface<Viewer> {
protected:
    void TearDown() override
    {
        UserConfig::setGuestUser(false);
        LinkedCallTest::TearDown();
    }

    // `as` asks the call server as its client would, and waits for the answer.
    void request(const corvanel::testserver::Session& as, const QString& path, const QVariantMap& parameters)
    {
        bool answered = false;
        asUser(as);
        CLNAbstractServiceBiz::request(path, parameters, [&](bool ok, const QString& text, const QVariantMap&) {
            EXPECT_TRUE(ok) << qPrintable(path) << ": " << qPrintable(text);
            answered = true;
        });
        asUser(viewer);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return answered; }, kWaitMs)) << qPrintable(path);
    }
    void joinByLink(const corvanel::testserver::Session& as, const QString& sessionId)
    {
        bool added = false;
        asUser(as);
        CLNAgoraBiz::addEmploys({ EmployEntity::employWithId(as.userId, as.userId, {}, {}, {}) }, sessionId, [&](bool ok, const QString& text) {
            EXPECT_TRUE(ok) << qPrintable(as.userId) << ": " << qPrintable(text);
            added = true;
        });
        asUser(viewer);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return added; }, kWaitMs));
        request(as, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), sessionId } });
    }

    // The list's rows as "name (访客) [number] state", sorted.
    QStringList rowsSeen() const
    {
        QStringList seen;
        for (const MCMemberRow& row : list->model()->rows()) {
            seen << QStringLiteral("%1%2%3 %4")
                        .arg(row.name, row.guest ? QStringLiteral(" (访客)") : QString(), row.phone ? QStringLiteral(" [number]") : QString(),
                            row.status ? row.status->status() : QStringLiteral("-"));
        }
        seen.sort();
        return seen;
    }
    int rowOf(const QString& userId) const
    {
        const QList<MCMemberRow>& rows = list->model()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).status && rows.at(i).status->employ() && rows.at(i).status->employ()->employId() == userId) {
                return i;
            }
        }
        return -1;
    }

    corvanel::testserver::Session viewer;
    MCMemberStatusVC* list = nullptr;
};

TEST_P(RecalledMemberListTest, SomeoneRemovedAndCalledAgainIsOneRowNamedAsBefore)
{
    const Viewer seenBy = GetParam();
    const auto nameOf = [this](const QString& id) { return server.company().employee(id)->name; };
    // This client is the host, or one more member who came by the link: a colleague, or a guest.
    const bool hostHere = seenBy == Viewer::Host;
    const auto host = hostHere ? session : server.createSession(QStringLiteral("u1003"));
    const auto colleague = server.createSession(hostHere ? QStringLiteral("u1003") : QStringLiteral("u1004"));
    const QString guestDevice = QStringLiteral("dev-guest-41");
    const auto guest = server.createSession(QStringLiteral("guest-41"), true, QStringLiteral("访客41"), guestDevice);
    viewer = session;
    if (seenBy == Viewer::Guest) {
        // The message link, logged in as a guest; the client knows nobody of the company.
        viewer = server.createSession(QStringLiteral("guest-42"), true, QStringLiteral("访客42"), QStringLiteral("dev-guest-42"));
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.connectionCount() == 0; }, kWaitMs));
        asUser(viewer);
        UserConfig::setLoginAccout(viewer.userId, viewer.userId, {}, viewer.token, viewer.tokenSN, {}, QStringLiteral("corvanel"), false, {}, {},
            {}, {}, false);
        UserConfig::setGuestUser(true);
        ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
        ASSERT_TRUE(corvanel::test::waitUntil([&] {
            const auto ids = server.connectionIds();
            return std::any_of(ids.begin(), ids.end(), [&](int id) { return server.linkLoginUserId(id) == viewer.userId; });
        }, kWaitMs));
    } else {
        for (const QString& id : { QStringLiteral("u1002"), QStringLiteral("u1003"), QStringLiteral("u1004") }) {
            const EmployEntityPtr employ = EmployEntity::employWithId(id, nameOf(id), {}, {}, {});
            employ->setAgoraId(server.company().employee(id)->agoraId);
            C2Biz::addTempEmploy(employ);
        }
    }
    QWidget window;
    const auto showList = [&](const CAASTelPtr& tel) {
        XMUtil::setCurrentTel(tel);
        list = MCMemberStatusVC::addToParentVC(&window, nullptr);
    };

    // The host's video call with the colleague, who answers; the guest comes by the link.
    CAASTelPtr tel;
    bool started = false;
    asUser(host);
    CLNAgoraBiz::startVideoCall({ EmployEntity::employWithId(colleague.userId, nameOf(colleague.userId), {}, {}, QStringLiteral("13900000004")) },
        QStringLiteral("chan-again"), [&](bool ok, const QString& text, const CAASTelPtr& t) {
            EXPECT_TRUE(ok) << text.toStdString();
            tel = t;
            started = true;
        });
    asUser(viewer);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return started && tel; }, kWaitMs));
    if (hostHere) {
        showList(tel);
    }
    request(colleague, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), tel->sessionId() } });
    joinByLink(guest, tel->sessionId());
    if (!hostHere) {
        joinByLink(viewer, tel->sessionId());
        CAASTelPtr seen;
        CLNAbstractServiceBiz::currentDetail(tel->sessionId(), [&](bool ok, const QString& text, const CAASTelPtr& t, const QVariantMap&) {
            EXPECT_TRUE(ok) << text.toStdString();
            seen = t;
        });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return seen != nullptr; }, kWaitMs));
        showList(seen);
    }

    // The host reports its own join; everyone is in.
    request(host, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), tel->sessionId() } });
    QStringList before { nameOf(host.userId) + QStringLiteral(" IN"), nameOf(colleague.userId) + QStringLiteral(" IN"),
        QStringLiteral("访客41 (访客) IN") };
    QStringList after { nameOf(host.userId) + QStringLiteral(" IN"), nameOf(colleague.userId) + QStringLiteral(" IN"),
        QStringLiteral("访客43 (访客) IN") };
    for (QStringList* rows : { &before, &after }) {
        if (seenBy == Viewer::Member) {
            rows->append(nameOf(viewer.userId) + QStringLiteral(" IN"));
        } else if (seenBy == Viewer::Guest) {
            rows->append(QStringLiteral("访客42 (访客) IN"));
        }
        rows->sort();
    }
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return rowsSeen() == before; }, kWaitMs)) << qPrintable(rowsSeen().join(u'|'));

    // The host removes someone and calls them again: from its list here, or from its client.
    const auto removeAndCallAgain = [&](const QString& userId, const QString& shownName, bool isGuest) {
        if (hostHere) {
            const int removals = server.requestCount(QStringLiteral("caas/action/removeCall"));
            ASSERT_TRUE(list->triggerMenu(rowOf(userId), QStringLiteral("移除参会人")));
            ASSERT_TRUE(corvanel::test::waitUntil([&] {
                return server.requestCount(QStringLiteral("caas/action/removeCall")) > removals && rowOf(userId) >= 0
                    && list->model()->rows().at(rowOf(userId)).status->status() == QLatin1String("OUT");
            }, kWaitMs));
            const int calls = server.requestCount(QStringLiteral("caas/action/addCall"));
            ASSERT_TRUE(list->triggerMenu(rowOf(userId), QStringLiteral("重新发起呼叫"))) << qPrintable(list->menuTitles(rowOf(userId)).join(u'|'));
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.requestCount(QStringLiteral("caas/action/addCall")) > calls; }, kWaitMs));
        } else {
            bool done = false;
            const auto block = [&](bool ok, const QString& text) {
                EXPECT_TRUE(ok) << text.toStdString();
                done = true;
            };
            asUser(host);
            CLNAgoraBiz::removeEmploy(userId, QStringLiteral("MAC"), {}, tel->sessionId(), block);
            asUser(viewer);
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return done; }, kWaitMs));
            done = false;
            // As the host's list calls again: a guest, outside the directory, by its id as a number.
            asUser(host);
            if (isGuest) {
                CLNTelBiz::telAddPhone(userId, shownName, tel->sessionId(), block);
            } else {
                CLNTelBiz::telAddEmploy(EmployEntity::employWithId(userId, shownName, {}, {}, QStringLiteral("13900000004")), tel->sessionId(), block);
            }
            asUser(viewer);
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return done; }, kWaitMs));
        }
    };

    // The guest: removed, called again, logged out with its removal, back by the link under a
    // new login from the same device.
    removeAndCallAgain(guest.userId, QStringLiteral("访客41"), true);
    server.endSession(guest.token);
    const auto returned = server.createSession(QStringLiteral("guest-43"), true, QStringLiteral("访客43"), guestDevice);
    joinByLink(returned, tel->sessionId());
    // The colleague: removed, called again, answers.
    removeAndCallAgain(colleague.userId, nameOf(colleague.userId), false);
    request(colleague, QStringLiteral("caas/action/successAddCall"), { { QStringLiteral("sessionid"), tel->sessionId() } });

    EXPECT_TRUE(corvanel::test::waitUntil([&] { return rowsSeen() == after; }, kWaitMs))
        << "seen: " << qPrintable(rowsSeen().join(u'|')) << "; expected: " << qPrintable(after.join(u'|'));
    EXPECT_EQ(list->labCount()->text(), QStringLiteral("此会议中的人数: (%1)").arg(after.size()));
}

INSTANTIATE_TEST_SUITE_P(Lists, RecalledMemberListTest, ::testing::Values(Viewer::Host, Viewer::Member, Viewer::Guest),
    [](const ::testing::TestParamInfo<Viewer>& info) {
        switch (info.param) {
        case Viewer::Host:
            return std::string("host");
        case Viewer::Member:
            return std::string("member");
        case Viewer::Guest:
            break;
        }
        return std::string("guest");
    });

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

    // The leaver answered (and so held the room's PIN) before leaving. It speaks from a client of
    // its own: switching this client's user while its call's heartbeats and replies are under way
    // would send them as the leaver, and the call server would count the host out.
    const auto asLeaver = [&](const QString& path) {
        QNetworkAccessManager network;
        QUrl url = server.baseUrl().resolved(QUrl(path));
        url.setQuery(QUrlQuery { { QStringLiteral("token"), leaver.token }, { QStringLiteral("sessionid"), tel->sessionId() } });
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return reply->isFinished(); }, kWaitMs)) << qPrintable(path);
        return QJsonDocument::fromJson(reply->readAll()).object().toVariantMap();
    };
    const QVariantMap answered = asLeaver(QStringLiteral("caas/action/successAddCall"));
    ASSERT_EQ(answered.value(QStringLiteral("result")), QVariant(0)) << qPrintable(QJsonDocument::fromVariant(answered).toJson());
    const QVariantMap left = asLeaver(QStringLiteral("caas/action/successRemoveCall"));
    ASSERT_EQ(left.value(QStringLiteral("result")), QVariant(0)) << qPrintable(QJsonDocument::fromVariant(left).toJson());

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

// A person of the call in a process of its own (calls_test_peer) and what it has said.
class PeerProcess {
public:
    explicit PeerProcess(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            while (m_process.canReadLine()) {
                heard.append(QString::fromUtf8(m_process.readLine()).trimmed());
            }
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(CALLS_TEST_PEER), arguments);
    }
    ~PeerProcess() { stop(); }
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
    void write(const QByteArray& commands) { m_process.write(commands); }
    // Waits until the line is heard; false at once when the peer failed.
    bool hears(const QString& line)
    {
        return corvanel::test::waitUntil([&] { return heard.contains(line) || failed(); }, corvanel::test::kPatienceMs) && heard.contains(line);
    }
    bool failed() const
    {
        return std::any_of(heard.cbegin(), heard.cend(), [](const QString& l) { return l.startsWith(QLatin1String("failed")); });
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
    // The first line that starts with `prefix` (and a space), without the prefix; empty when none came.
    QString valueOf(const QString& prefix)
    {
        QString value;
        corvanel::test::waitUntil([&] {
            for (const QString& line : std::as_const(heard)) {
                if (line.startsWith(prefix + QLatin1Char(' '))) {
                    value = line.mid(prefix.size() + 1);
                    return true;
                }
            }
            return false;
        }, corvanel::test::kPatienceMs);
        return value;
    }
    // The call's state as the peer reads it, once more, until `line` is among it.
    bool readsInState(const QString& line)
    {
        qsizetype asked = 0;
        return corvanel::test::waitUntil([&] {
            if (heard.count(QStringLiteral("state-end")) >= asked) {
                write("state\n");
                ++asked;
            }
            return heard.contains(line);
        }, corvanel::test::kPatienceMs);
    }
    QString said() const { return heard.join(u'|'); }

    QStringList heard;

private:
    QProcess m_process;
};

// This user's side of a video call with u1003 through the local call server and a real media
// server: the engine publishes a test picture and tone; the directory knows both people.
class LinkedMediaCallTest : public LinkedCallTest {
protected:
    void SetUp() override
    {
        LinkedCallTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const QString reason = corvanel::test::JanusServer::unavailableReason();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << qPrintable(reason);
        }
        janus = std::make_unique<corvanel::test::JanusServer>();
        ASSERT_TRUE(janus->start()) << qPrintable(janus->output());
        corvanel::testserver::CallService::setMediaServer(server, janus->adminSettings());
        XMUtil::setEngineFactory([url = janus->url(), desktop = desktopDevices()](const QString&) {
            // As on a desktop: the sound server's microphone and speaker (and the camera if any).
            if (desktop) {
                return std::make_unique<WebRtcMediaEngine>(MediaServerSettings { url }, MediaDevices { QString(), true });
            }
            auto engine = std::make_unique<WebRtcMediaEngine>(MediaServerSettings { url }, MediaDevices {});
            media::Sources sources;
            sources.video = media::Sources::Video::TestPicture;
            sources.audio = media::Sources::Audio::Tone;
            engine->setSources(sources);
            return engine;
        });
        XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
        ownUid = quint64(server.company().employee(session.userId)->agoraId);
        otherUid = quint64(server.company().employee(otherId)->agoraId);
        for (const auto& [id, uid] : { std::pair { session.userId, ownUid }, std::pair { otherId, otherUid } }) {
            const EmployEntityPtr employ = EmployEntity::employWithId(id, server.company().employee(id)->name, {}, {}, {});
            employ->setAgoraId(qint64(uid));
            C2Biz::addTempEmploy(employ);
        }
        other = server.createSession(otherId);

        bool started = false;
        CLNAgoraBiz::startVideoCall({ C2Biz::findEmployById(otherId) }, QStringLiteral("1v1_Video_u1002_u1003"),
            [&](bool ok, const QString& text, const CAASTelPtr& t) {
                EXPECT_TRUE(ok) << text.toStdString();
                tel = t;
                started = true;
            });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return started; }, kWaitMs));
        ASSERT_TRUE(tel);
        ASSERT_TRUE(XMUtil::createVideoWithChannelId(QStringLiteral("1v1_Video_u1002_u1003"), tel));
        ASSERT_TRUE(corvanel::test::waitUntil([] { return MCAGVideoWC::existingInstance() && MCAGVideoWC::existingInstance()->isVisible(); }, kWaitMs));
        window = MCAGVideoWC::existingInstance()->makingCall();
    }

    void TearDown() override
    {
        peers.clear();
        LinkedCallTest::TearDown();
        janus.reset();
    }

    // Whether this user's engine takes the desktop's devices instead of a test picture and tone.
    virtual bool desktopDevices() const { return false; }

    // A peer in the call as `who`: answering (uid given) or joining from the link under `linkName`;
    // `extra` arguments and its environment as given.
    PeerProcess& peer(const corvanel::testserver::Session& who, quint64 uid, const QString& linkName = {}, const QStringList& extra = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QStringList arguments { QStringLiteral("--api"), server.baseUrl().toString(), QStringLiteral("--token"), who.token, QStringLiteral("--session"),
            tel->sessionId(), QStringLiteral("--user"), who.userId, QStringLiteral("--uid"), QString::number(uid), QStringLiteral("--media"),
            janus->url().toString() };
        if (!linkName.isEmpty()) {
            arguments += { QStringLiteral("--by-link"), linkName };
        }
        peers.push_back(std::make_unique<PeerProcess>(arguments + extra, environment));
        return *peers.back();
    }

    // The remote tile of `uid` once it has shown three pictures.
    MCAGVideoView* tileShowing(quint64 uid)
    {
        MCAGVideoView* tile = nullptr;
        corvanel::test::waitUntil([&] {
            for (MCAGVideoView* view : window->allVideoViews()) {
                if (quint64(view->uid()) == uid && !view->localVideo() && view->viewVideo()->frameCount() >= 3) {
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
    corvanel::testserver::Session other;
    std::unique_ptr<corvanel::test::JanusServer> janus;
    CAASTelPtr tel;
    MCAGVideoMakingCallVC* window = nullptr;
    std::vector<std::unique_ptr<PeerProcess>> peers;
};

// Two people in two processes through the local call server and a real media server: the other
// one (a program of its own) answers, mutes and turns the camera off, and this client's window
// shows the mute in the member list and the camera-off face in the tile; this user does the same
// from the window's buttons, and the other process sees both.
TEST_F(LinkedMediaCallTest, MuteAndCameraOffReachTheOtherProcess)
{
    PeerProcess& otherPeer = peer(other, otherUid);
    ASSERT_TRUE(otherPeer.hears(QStringLiteral("frame %1").arg(ownUid))) << qPrintable(otherPeer.said()) << qPrintable(janus->output());
    MCAGVideoView* tile = tileShowing(otherUid);
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->cameraOff());

    // The other one mutes and turns the camera off.
    otherPeer.write("mute\ncamera-off\n");
    ASSERT_TRUE(otherPeer.hears(QStringLiteral("muted"))) << qPrintable(otherPeer.said());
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
    EXPECT_TRUE(otherPeer.hears(QStringLiteral("camera %1 off").arg(ownUid))) << qPrintable(otherPeer.said());
    EXPECT_TRUE(otherPeer.readsInState(QStringLiteral("status %1 MUTE").arg(session.userId))) << qPrintable(otherPeer.said());

    // Hung up here: the exit report reaches the call server and the engine leaves the room.
    QTest::mouseClick(window->btnHungup(), Qt::LeftButton);
    EXPECT_TRUE(corvanel::test::waitUntil([&] {
        return server.requestCount(QStringLiteral("caas/action/successRemoveCall")) + server.requestCount(QStringLiteral("caas/action/stopCall")) > 0;
    }, corvanel::test::kPatienceMs));
    EXPECT_TRUE(corvanel::test::waitUntil([] { return !XMUtil::isInChat(); }, corvanel::test::kPatienceMs));
}

// A guest joins the call from its link while the other member is in it. The call server gives
// the guest a media id of its own: both members receive the guest's picture under the id of the
// guest's member row, and this user's window names that tile after the row, marked as a guest,
// as the member list shows the guest.
TEST_F(LinkedMediaCallTest, AGuestWhoJoinsByTheLinkIsATileNamedAndMarkedMatchingItsRow)
{
    PeerProcess& otherPeer = peer(other, otherUid);
    ASSERT_TRUE(otherPeer.hears(QStringLiteral("frame %1").arg(ownUid))) << qPrintable(otherPeer.said()) << qPrintable(janus->output());
    ASSERT_TRUE(tileShowing(otherUid));

    // The name the guest's login was given.
    const QString guestName = QStringLiteral("来宾甲");
    const auto guestSession = server.createSession(QStringLiteral("guest-31"), true, guestName);
    // The guest proposes no id: whatever it publishes under is the call server's.
    PeerProcess& guest = peer(guestSession, 0, guestName);
    const quint64 guestUid = guest.valueOf(QStringLiteral("as")).toULongLong();
    ASSERT_NE(guestUid, 0U) << qPrintable(guest.said());
    EXPECT_NE(guestUid, ownUid);
    EXPECT_NE(guestUid, otherUid);

    // This user's window: the tile of the guest's picture and the guest's row are the same person.
    QPointer<MCAGVideoView> tile = tileShowing(guestUid);
    ASSERT_TRUE(tile) << qPrintable(guest.said()) << qPrintable(janus->output());
    // The picture may come before the guest's member row, which names and marks the tile.
    const QString named = IsolatedText::isolated(guestName) + QStringLiteral(" (访客)");
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return tile && tile->guest() && tile->labName()->text() == named; }, corvanel::test::kPatienceMs))
        << qPrintable(tile ? tile->labName()->text() : QStringLiteral("(tile gone)"));
    MCMemberStatusVC* members = MCAGVideoWC::existingInstance()->findChild<MCMemberStatusVC*>();
    ASSERT_TRUE(members);
    const auto guestRow = [&]() -> std::optional<MCMemberRow> {
        for (const MCMemberRow& row : members->model()->rows()) {
            if (row.status && row.status->clientNumber() == QString::number(guestUid)) {
                return row;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return guestRow().has_value(); }, corvanel::test::kPatienceMs));
    EXPECT_TRUE(guestRow()->guest);
    EXPECT_EQ(guestRow()->name, guestName);
    // The other tiles stay who they were.
    for (MCAGVideoView* view : window->allVideoViews()) {
        if (quint64(view->uid()) == otherUid && !view->localVideo()) {
            EXPECT_FALSE(view->guest());
            EXPECT_EQ(view->labName()->text(), IsolatedText::isolated(C2Biz::findEmployById(otherId)->name()));
        }
    }

    // The other member: the guest's picture under the id of the guest's row, marked as a guest.
    EXPECT_TRUE(otherPeer.hears(QStringLiteral("frame %1").arg(guestUid))) << qPrintable(otherPeer.said());
    EXPECT_TRUE(otherPeer.readsInState(QStringLiteral("row %1 %2 guest").arg(guestSession.userId).arg(guestUid))) << qPrintable(otherPeer.said());
    // And the guest receives both members.
    EXPECT_TRUE(guest.hears(QStringLiteral("frame %1").arg(ownUid))) << qPrintable(guest.said());
    EXPECT_TRUE(guest.hears(QStringLiteral("frame %1").arg(otherUid))) << qPrintable(guest.said());
}

// As on a desktop: this client's engine takes the sound server's microphone and speaker, and the
// microphone hears the speaker after a short way through the room, besides the user; the other
// one's microphone (its own sound server) hears a tone of its own.
class DesktopSoundCallTest : public LinkedMediaCallTest {
protected:
    static constexpr int kOwnHz = 440;
    static constexpr int kOtherHz = 660;

    void SetUp() override
    {
        if (!corvanel::test::SoundServer::shared().running()) {
            GTEST_SKIP() << qPrintable(corvanel::test::SoundServer::shared().output());
        }
        // The room and the tones are in place before the call takes the devices.
        ASSERT_TRUE(corvanel::test::SoundServer::shared().useSpeakerAsMicrophone(30, kOwnHz));
        ASSERT_TRUE(otherSound.start()) << qPrintable(otherSound.output());
        ASSERT_TRUE(otherSound.useToneAsMicrophone(kOtherHz));
        LinkedMediaCallTest::SetUp();
    }
    void TearDown() override
    {
        // The other one leaves while its sound server is still there.
        LinkedMediaCallTest::TearDown();
        if (corvanel::test::SoundServer::shared().running()) {
            corvanel::test::SoundServer::shared().reset();
        }
    }
    bool desktopDevices() const override { return true; }

    corvanel::test::SoundServer otherSound;
};

// Each hears the other through the microphone path, and what this speaker plays of the other one
// is not sent back to it.
TEST_F(DesktopSoundCallTest, SoundCrossesBothWaysThroughTheMicrophonesAndNoEchoGoesBack)
{
    using corvanel::test::SoundServer;
    using corvanel::test::SpeakerRecorder;
    SoundServer& sound = SoundServer::shared();
    constexpr int kRate = SoundServer::kRate;
    SpeakerRecorder speaker(sound);
    SpeakerRecorder microphone(sound, QStringLiteral("room.monitor"));
    ASSERT_TRUE(speaker.recording() && microphone.recording());

    PeerProcess& otherPeer = peer(other, otherUid, {}, { QStringLiteral("--microphone") }, otherSound.environment());
    // This desktop has no camera: the other one receives its feed saying so.
    ASSERT_TRUE(otherPeer.hears(QStringLiteral("camera %1 off").arg(ownUid))) << qPrintable(otherPeer.said());
    // The other one's sound server's own clock, heard from its speaker.
    SpeakerRecorder otherClock(otherSound);
    ASSERT_TRUE(otherClock.recording());
    const auto clocks = [&] {
        return QStringLiteral("this desktop's speaker fell up to %1 ms behind the wall clock, the other one's sound server up to %2 ms")
            .arg(speaker.mostBehindMs())
            .arg(otherClock.mostBehindMs());
    };
    // The other one's microphone comes out of this desktop's speaker.
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return speaker.meter.powerAt(kOtherHz, kRate, 4800) > 0.005; }, corvanel::test::kPatienceMs))
        << speaker.meter.powerAt(kOtherHz, kRate, 4800) << "; " << qPrintable(clocks());
    // This desktop's microphone reaches the other one.
    double ownAtOther = 0;
    EXPECT_TRUE(corvanel::test::waitUntil([&] {
        const QList<double> powers = otherPeer.powersHeard({ kOwnHz });
        ownAtOther = powers.value(0);
        return ownAtOther > 0.005;
    }, corvanel::test::kPatienceMs)) << ownAtOther << "; " << qPrintable(clocks());

    // Once the canceller has had a few seconds of the other one's sound, what it sends back of
    // the other one, against what it sends of this user, is far below what its microphone hears.
    // Measured over two seconds on either side, so that a gap in the sound on a loaded machine
    // weighs little; the other one's side receives what the microphone heard a moment earlier.
    const int settled = microphone.meter.sampleCount() + 4 * kRate;
    const int twoSeconds = 2 * kRate;
    const auto heardByMicrophoneNow = [&] {
        return microphone.meter.powerAt(kOtherHz, kRate, twoSeconds) / std::max(1e-12, microphone.meter.powerAt(kOwnHz, kRate, twoSeconds));
    };
    // Measured once the speaker plays the other one steadily (a tenth of the own level is
    // usual): on a loaded machine the playback has gaps, and one inside the microphone's window
    // but not inside the other one's, which hears it a moment later, would compare two moments.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return microphone.meter.sampleCount() >= settled && heardByMicrophoneNow() > 0.05; },
        corvanel::test::kPatienceMs))
        << "the microphone hears the speaker: " << heardByMicrophoneNow() << "; the speaker plays the other one at "
        << speaker.meter.powerAt(kOtherHz, kRate, twoSeconds) << "; " << qPrintable(clocks());
    const double heardByMicrophone = heardByMicrophoneNow();
    const QList<double> atOther = otherPeer.powersHeard({ kOtherHz, kOwnHz });
    ASSERT_EQ(atOther.size(), 2);
    const double otherBack = atOther.at(0);
    const double own = atOther.at(1);
    ASSERT_GT(own, 0.0);
    const double sentBack = otherBack / own;
    RecordProperty("echo_reduction_db", QString::number(10 * std::log10(heardByMicrophone / std::max(sentBack, 1e-12)), 'f', 1).toStdString());
    // At least 14 dB less.
    EXPECT_LT(sentBack, heardByMicrophone / 25) << sentBack << " sent back against " << heardByMicrophone << " heard; " << qPrintable(clocks());

    // Hung up as a user does; the call is over here.
    QTest::mouseClick(window->btnHungup(), Qt::LeftButton);
    EXPECT_TRUE(corvanel::test::waitUntil([] { return !XMUtil::isInChat(); }, corvanel::test::kPatienceMs));
}

// Who speaks, and how its microphone hands over the sound.
struct SpeakerCase {
    const char* name;
    bool guest;
    // 0: the microphone hears at the clock's pace; otherwise a pipe that sat unread while nobody
    // recorded and then hands over this much sound (and what became due meanwhile) at once.
    int backlogMs;
};

// Named in the test's name by its row alone.
void PrintTo(const SpeakerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Someone in the call speaks into the microphone of a sound server of its own, as a member who
// answered or as a guest who joined by the link; this user (a member, on this desktop's sound
// server, with no microphone sound of its own) hears them at its speaker.
class HeardSpeakerTest : public LinkedMediaCallTest, public ::testing::WithParamInterface<SpeakerCase> {
protected:
    static constexpr int kSpeakerHz = 660;

    void SetUp() override
    {
        if (!corvanel::test::SoundServer::shared().running()) {
            GTEST_SKIP() << qPrintable(corvanel::test::SoundServer::shared().output());
        }
        ASSERT_TRUE(speakerSound.start()) << qPrintable(speakerSound.output());
        LinkedMediaCallTest::SetUp();
    }
    void TearDown() override
    {
        // The speaker leaves while its sound server is still there.
        LinkedMediaCallTest::TearDown();
        feeder.reset();
    }
    bool desktopDevices() const override { return true; }

    corvanel::test::SoundServer speakerSound;
    std::unique_ptr<corvanel::test::PipeFeeder> feeder;
};

// The speaker is heard at this desktop's speaker within three seconds of its first picture
// here, at the level it speaks at, and goes on being heard. A microphone that hands over
// seconds of sound at once is put back on the clock: its sender says so in its log, once.
TEST_P(HeardSpeakerTest, AMemberHearsTheSpeakerWithinThreeSecondsWhateverPaceTheMicrophoneKeeps)
{
    using corvanel::test::SoundServer;
    constexpr int kRate = SoundServer::kRate;
    const SpeakerCase row = GetParam();
    SCOPED_TRACE(row.name);
    if (row.backlogMs > 0) {
        const QString pipe = speakerSound.usePipeAsMicrophone();
        ASSERT_FALSE(pipe.isEmpty()) << qPrintable(speakerSound.output());
        feeder = std::make_unique<corvanel::test::PipeFeeder>(pipe, kSpeakerHz, row.backlogMs);
        ASSERT_TRUE(feeder->feeding());
    } else {
        ASSERT_TRUE(speakerSound.useToneAsMicrophone(kSpeakerHz));
    }
    corvanel::test::SpeakerRecorder speaker(SoundServer::shared());
    ASSERT_TRUE(speaker.recording());
    // The speaking member's sound server's own clock, heard from its speaker: how far it fell
    // behind says whether the machine starved the sending side.
    corvanel::test::SpeakerRecorder speakingClock(speakerSound);
    ASSERT_TRUE(speakingClock.recording());
    const auto clocks = [&] {
        return QStringLiteral("this desktop's speaker fell up to %1 ms behind the wall clock, the speaking member's sound server up to %2 ms")
            .arg(speaker.mostBehindMs())
            .arg(speakingClock.mostBehindMs());
    };

    quint64 speakerUid = otherUid;
    PeerProcess* speaking = nullptr;
    if (row.guest) {
        const QString name = QStringLiteral("来宾乙");
        speaking = &peer(server.createSession(QStringLiteral("guest-52"), true, name), 0, name, { QStringLiteral("--microphone") },
            speakerSound.environment());
        speakerUid = speaking->valueOf(QStringLiteral("as")).toULongLong();
        ASSERT_NE(speakerUid, 0U) << qPrintable(speaking->said());
    } else {
        speaking = &peer(other, otherUid, {}, { QStringLiteral("--microphone") }, speakerSound.environment());
    }

    // From the speaker's first picture here.
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        const QList<MCAGVideoView*> views = window->allVideoViews();
        return std::any_of(views.cbegin(), views.cend(), [&](MCAGVideoView* view) {
            return quint64(view->uid()) == speakerUid && !view->localVideo() && view->viewVideo()->frameCount() > 0;
        });
    }, corvanel::test::kPatienceMs)) << qPrintable(speaking->said()) << qPrintable(janus->output());
    // Heard within three seconds of `since` (the tone fills the last half second at the speaker
    // here: each eighth of it, so that a scrap of sound before a silence is not taken for it),
    // and then heard on, not in scraps: after half a second for the stream to settle, in at
    // least five of the next six half seconds, at about the level it is sent at (about -21 dBFS
    // once the gain control has it) over the three.
    constexpr int kHalfSecond = kRate / 2;
    const auto fillsTheLastHalfSecond = [&] {
        const int end = speaker.meter.sampleCount();
        for (int eighth = 0; eighth < 8; ++eighth) {
            if (speaker.meter.powerIn(kSpeakerHz, kRate, end - kHalfSecond + eighth * kHalfSecond / 8, kHalfSecond / 8) <= 0.002) {
                return false;
            }
        }
        return end >= kHalfSecond;
    };
    const auto hearsSteadily = [&](const QElapsedTimer& since, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(corvanel::test::waitUntil(fillsTheLastHalfSecond, corvanel::test::kPatienceMs))
            << "power " << speaker.meter.powerAt(kSpeakerHz, kRate, kHalfSecond) << "; " << qPrintable(speaking->said()) << "; " << qPrintable(clocks());
        const qint64 heardAfterMs = since.elapsed();
        RecordProperty(std::string("heard_after_ms_") + what, QString::number(heardAfterMs).toStdString());
        EXPECT_LE(heardAfterMs, 3000) << qPrintable(clocks());
        const int from = speaker.meter.sampleCount() + kHalfSecond;
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return speaker.meter.sampleCount() >= from + 6 * kHalfSecond; }, corvanel::test::kPatienceMs));
        QStringList powers;
        int heardHalves = 0;
        for (int half = 0; half < 6; ++half) {
            const double power = speaker.meter.powerIn(kSpeakerHz, kRate, from + half * kHalfSecond, kHalfSecond);
            heardHalves += power > 0.002;
            powers << QString::number(power, 'g', 2);
        }
        EXPECT_GE(heardHalves, 5) << "the tone's power in each half second: " << qPrintable(powers.join(u' ')) << "; "
                                  << qPrintable(speaking->said()) << "; " << qPrintable(clocks());
        const double dbfs = 20 * std::log10(std::max(speaker.meter.levelIn(from, 6 * kHalfSecond), 1e-9));
        RecordProperty(std::string("level_dbfs_") + what, QString::number(dbfs, 'f', 1).toStdString());
        EXPECT_GT(dbfs, -30.0) << qPrintable(clocks());
    };
    QElapsedTimer sinceFirstPicture;
    sinceFirstPicture.start();
    hearsSteadily(sinceFirstPicture, "joined");
    if (HasFatalFailure()) {
        return;
    }

    // The sender: a microphone that handed over seconds at once did so (the pipe's sound was
    // taken far faster than it plays). Mid-call, it stalls and then hands over what became due
    // meanwhile at once: the speaker is heard again within three seconds of that.
    if (row.backlogMs > 0) {
        EXPECT_GE(feeder->mostTakenInASecondMs(), 3000);
        feeder->holdFor(row.backlogMs);
        QElapsedTimer sinceHold;
        sinceHold.start();
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return speaker.meter.powerAt(kSpeakerHz, kRate, kHalfSecond) < 0.0005; },
            corvanel::test::kPatienceMs)) << "the stalled microphone is still heard";
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return sinceHold.elapsed() >= row.backlogMs; }, corvanel::test::kPatienceMs));
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        hearsSteadily(sinceRelease, "after_stall");
        EXPECT_GE(feeder->mostTakenInASecondMs(), row.backlogMs / 2);
    }

    // Each time the microphone ran ahead of the clock, its sender said so once when it began and
    // once when it ended, never per buffer; one at the clock's pace is never said to run ahead.
    const auto said = [&](const char* words) {
        return std::count_if(speaking->heard.cbegin(), speaking->heard.cend(),
            [&](const QString& line) { return line.startsWith(QLatin1String("log ")) && line.contains(QLatin1String(words)); });
    };
    const qsizetype ahead = said("ahead of the clock");
    if (row.backlogMs > 0) {
        EXPECT_GE(ahead, 1) << qPrintable(speaking->said());
        EXPECT_LE(ahead, 2) << qPrintable(speaking->said());
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return said("keeps time again") == ahead; }, corvanel::test::kPatienceMs))
            << qPrintable(speaking->said());
    } else {
        EXPECT_EQ(ahead, 0) << qPrintable(speaking->said());
    }
}

INSTANTIATE_TEST_SUITE_P(Speakers, HeardSpeakerTest,
    ::testing::Values(SpeakerCase { "member_paced", false, 0 }, SpeakerCase { "member_seconds_at_once", false, 5000 },
        SpeakerCase { "guest_by_link_paced", true, 0 }, SpeakerCase { "guest_by_link_seconds_at_once", true, 5000 }),
    [](const ::testing::TestParamInfo<SpeakerCase>& info) { return std::string(info.param.name); });
