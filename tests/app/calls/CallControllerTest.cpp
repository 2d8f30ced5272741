// The call controller against the local call server, with an engine that records its
// operations: set-up order, join and exit reports, engine events as notifications.

#include "CallsTestSupport.h"

#include "calls/MCAGWC.h"
#include "calls/XMIncomingPrompt.h"
#include "shell/AppNotifications.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNContact/CAASConstants.h>
#include <platform/UserDefaults.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTranslator>

using namespace calls_test;

namespace {

QList<quint64> uidsOf(const QVariantMap& info)
{
    QList<quint64> uids;
    for (const QVariant& v : info.value(kNotifyKeyUids).toList()) {
        uids.append(v.toULongLong());
    }
    return uids;
}

} // namespace

class CallControllerTest : public CallsTest { };

TEST_F(CallControllerTest, VoiceAndVideoSetUpTheEngineInOrderAndJoinWithTheOwnMediaId)
{
    struct Case {
        qint64 callType;
        QStringList setup;
        QString window;
    };
    const QList<Case> cases {
        { kCAASCallTypeAudio, { "create app-1", "setLogFilter 0", "setChannelProfile 0", "disableVideo" }, "audio" },
        { kCAASCallTypeVideo,
            { "create app-1", "setLogFilter 0", "setChannelProfile 0", "enableVideo", "setVideoProfile 54 0" },
            "video" },
    };
    observe(kNotifyAgoraCurrentUserJoinRoom);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callType);
        ++round;
        ops.clear();
        windows.clear();
        const CAASTelPtr tel = startSession(c.callType);
        ASSERT_TRUE(tel);
        const bool started = c.callType == kCAASCallTypeAudio ? XMUtil::createAudioWithChannelId(QStringLiteral("chan-1"), tel)
                                                             : XMUtil::createVideoWithChannelId(QStringLiteral("chan-1"), tel);
        ASSERT_TRUE(started);
        QStringList expected = c.setup;
        expected.append(QStringLiteral("joinChannel |chan-1||500"));
        EXPECT_EQ(ops, expected);
        // The creator's window shows before the join completes.
        EXPECT_EQ(windows, QStringList { c.window });
        EXPECT_TRUE(XMUtil::isInChat());
        EXPECT_TRUE(XMUtil::sharedInstance()->iAmCreater());

        engine()->completeJoin();
        EXPECT_EQ(XMUtil::sharedInstance()->uids(), QList<quint64> { 500 });
        const auto joinRoom = postsOf(kNotifyAgoraCurrentUserJoinRoom);
        EXPECT_EQ(joinRoom.size(), c.callType == kCAASCallTypeVideo ? 1 : 0);
        // The join is reported and the heartbeat runs for the session.
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return requests(QStringLiteral("caas/action/successAddCall")) == round; }, 5000));
        EXPECT_EQ(server.lastRequest(QStringLiteral("caas/action/successAddCall"))->param(QStringLiteral("sessionid")), tel->sessionId());
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return CLNAgoraBiz::heartbeatSessionId() == tel->sessionId(); }, 5000));

        // Hanging up reports the exit, stops the heartbeat and leaves; the leave completion
        // clears the flag and discards the controller.
        XMUtil::terimateCall();
        EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isEmpty());
        EXPECT_EQ(ops.last(), QStringLiteral("leaveChannel"));
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return requests(QStringLiteral("caas/action/successRemoveCall")) == round; }, 5000));
        EXPECT_EQ(server.lastRequest(QStringLiteral("caas/action/successRemoveCall"))->param(QStringLiteral("sessionid")), tel->sessionId());
        ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 5000));
        EXPECT_FALSE(XMUtil::isInChat());
        // A window still open asks for the call once it is over: there is none, and asking
        // brings no controller back.
        EXPECT_EQ(XMUtil::currentTel(), nullptr);
        EXPECT_EQ(XMUtil::existingInstance(), nullptr);
        posted.clear();
    }
}

// Our engine needs no application id: a call made before the server has named one goes ahead
// with the call-service library's built-in id.
TEST_F(CallControllerTest, BeforeTheServerNamesAnApplicationIdCallsUseTheBuiltInOne)
{
    corvanel::UserDefaults::standard().remove(QStringLiteral("agora_app_id"));
    const QString builtIn = QString::fromLatin1(CLNAgoraConfig::kDefaultAgoraAppId);
    EXPECT_EQ(XMUtil::agoraAppId(), builtIn);
    ASSERT_TRUE(XMUtil::createAudioWithChannelId(QStringLiteral("chan-1"), std::make_shared<CAASTel>()));
    EXPECT_EQ(ops.value(0), QStringLiteral("create ") + builtIn);
    EXPECT_TRUE(XMUtil::isInChat());
    EXPECT_EQ(windows, QStringList { QStringLiteral("audio") });
    XMUtil::terimateCall();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 5000));

    // A setting may name one; the server's answer then takes over and is kept.
    corvanel::UserDefaults::standard().setValue(QStringLiteral("Calls/mediaAppId"), QStringLiteral("from-setting"));
    EXPECT_EQ(XMUtil::agoraAppId(), QStringLiteral("from-setting"));
    XMUtil::setupAgoraId();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::agoraAppId() == QStringLiteral("corvanel-local-media-app"); }, 5000));
    EXPECT_EQ(corvanel::UserDefaults::standard().stringValue(QStringLiteral("agora_app_id")),
        QStringLiteral("corvanel-local-media-app"));
    // The call-service configuration holds the same id (one request feeds both).
    EXPECT_EQ(CLNAgoraConfig::agoraAppId(), QStringLiteral("corvanel-local-media-app"));
}

TEST_F(CallControllerTest, EngineEventsBecomeMeetingNotifications)
{
    for (const auto& name : { kNotifyAgoraAudioUIDChanged, kNotifyAgoraVideoUIDChanged, kNotifyAgoraDidOfflineOfUid,
             kNotifyAgoraNetworkQuality }) {
        observe(name);
    }
    // A joiner of a voice meeting.
    XMUtil::setCurrentTel(startSession(kCAASCallTypeAudio));
    ASSERT_TRUE(XMUtil::joinAudioWithChannelId(QStringLiteral("chan-1")));
    EXPECT_TRUE(windows.isEmpty());
    engine()->completeJoin();

    engine()->remoteJoined(501);
    engine()->remoteJoined(501);
    engine()->remoteJoined(502);
    // The same uid is listed once; every report is posted; the joiner's window shows at the first.
    const auto audio = postsOf(kNotifyAgoraAudioUIDChanged);
    ASSERT_EQ(audio.size(), 3);
    EXPECT_EQ(uidsOf(audio.at(1)), (QList<quint64> { 500, 501 }));
    EXPECT_EQ(uidsOf(audio.at(2)), (QList<quint64> { 500, 501, 502 }));
    EXPECT_EQ(windows, QStringList { "audio" });
    EXPECT_TRUE(XMUtil::sharedInstance()->meetingStart());

    // A first frame counts in a voice meeting too.
    engine()->firstFrame(503);
    ASSERT_EQ(postsOf(kNotifyAgoraVideoUIDChanged).size(), 1);
    EXPECT_EQ(uidsOf(postsOf(kNotifyAgoraVideoUIDChanged).at(0)), (QList<quint64> { 500, 501, 502, 503 }));

    engine()->offline(501);
    ASSERT_EQ(postsOf(kNotifyAgoraDidOfflineOfUid).size(), 1);
    const QVariantMap offline = postsOf(kNotifyAgoraDidOfflineOfUid).at(0);
    EXPECT_EQ(offline.value(kNotifyKeyUid).toULongLong(), 501u);
    EXPECT_EQ(uidsOf(offline), (QList<quint64> { 500, 502, 503 }));

    // Quality: 6 - rx for 1..5, else 6.
    const QList<QPair<int, int>> levels { { 1, 5 }, { 3, 3 }, { 5, 1 }, { 0, 6 }, { 6, 6 }, { 9, 6 } };
    for (const auto& [rx, level] : levels) {
        engine()->quality(rx);
        EXPECT_EQ(postsOf(kNotifyAgoraNetworkQuality).last().value(kNotifyKeyLevel).toInt(), level) << rx;
    }
}

TEST_F(CallControllerTest, RemoteJoinInAVideoMeetingChangesNothing)
{
    observe(kNotifyAgoraAudioUIDChanged);
    XMUtil::setCurrentTel(startSession(kCAASCallTypeVideo));
    ASSERT_TRUE(XMUtil::joinVideoWithChannelId(QStringLiteral("chan-1")));
    engine()->completeJoin();
    engine()->remoteJoined(501);
    EXPECT_TRUE(postsOf(kNotifyAgoraAudioUIDChanged).isEmpty());
    EXPECT_EQ(XMUtil::sharedInstance()->uids(), QList<quint64> { 500 });
}

TEST(CallControllerTexts, ErrorCodesAndQualityLevels)
{
    const QList<QPair<int, QString>> errors { { 0, {} }, { 18, {} }, { 17, QStringLiteral("无法进入会议频道") },
        { 1002, QStringLiteral("无法建立呼叫") }, { 1003, QStringLiteral("无法启动摄像头，请再试一次") },
        { 1501, QStringLiteral("未授权访问摄像头，请设置") }, { 2, QStringLiteral("遇到了意外的错误") } };
    for (const auto& [code, text] : errors) {
        EXPECT_EQ(XMUtil::textForError(code), text) << code;
    }
}

// An engine error shows in the meeting window for a while; the call goes on.
TEST_F(CallControllerTest, EngineErrorsShowInTheMeetingWindow)
{
    XMUtil::setCurrentTel(startSession(kCAASCallTypeAudio));
    ASSERT_TRUE(XMUtil::joinAudioWithChannelId(QStringLiteral("chan-1")));
    engine()->completeJoin();
    MCAGWC* window = MCAGWC::showAudioControlPanel();
    const auto toasts = [window] {
        QStringList texts;
        for (QLabel* label : window->findChildren<QLabel*>(QStringLiteral("UICommonToast"))) {
            if (label->isVisible()) {
                texts << label->text();
            }
        }
        return texts;
    };
    engine()->error(18);
    EXPECT_TRUE(toasts().isEmpty());
    engine()->error(1003);
    EXPECT_EQ(toasts(), QStringList { "无法启动摄像头，请再试一次" });
    // A newer error replaces the older one, and it goes by itself.
    engine()->error(2);
    QTRY_COMPARE(toasts(), QStringList { "遇到了意外的错误" });
    QTRY_VERIFY_WITH_TIMEOUT(toasts().isEmpty(), UICommon::kToastMs + 2000);
    EXPECT_TRUE(XMUtil::isInChat());
    EXPECT_FALSE(ops.contains(QStringLiteral("leaveChannel")));
    MCAGWC::destory();
}

TEST_F(CallControllerTest, JoinedOnAnotherDeviceEndsTheCallAndClosesTheWindows)
{
    observe(kNotifyAgoraNeedDismissViewController);
    const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
    ASSERT_TRUE(XMUtil::createVideoWithChannelId(QStringLiteral("chan-1"), tel));
    server.enqueueReply(QStringLiteral("caas/action/successAddCall"), corvanel::testserver::HttpReply::failure(QStringLiteral("406")));
    engine()->completeJoin();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !postsOf(kNotifyAgoraNeedDismissViewController).isEmpty(); }, 5000));
    EXPECT_TRUE(ops.contains(QStringLiteral("leaveChannel")));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successRemoveCall")));
    EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isEmpty());
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 5000));
    EXPECT_FALSE(XMUtil::isInChat());
}

TEST_F(CallControllerTest, TheCallEndsOnceAndALateJoinIsIgnored)
{
    const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
    ASSERT_TRUE(XMUtil::createAudioWithChannelId(QStringLiteral("chan-1"), tel));
    FakeMediaEngine* fake = engine();
    fake->holdLeave = true;
    ASSERT_TRUE(fake->hasPendingJoin());

    // Logout and window close together, before the join has completed.
    XMUtil::terimateCall();
    XMUtil::terimateCall();
    EXPECT_EQ(ops.count(QStringLiteral("leaveChannel")), 1);
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successRemoveCall")));

    fake->completeJoin();
    fake->completeLeave();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 5000));
    // The exit was the last word: no join report, no heartbeat, one exit.
    EXPECT_EQ(requests(QStringLiteral("caas/action/successAddCall")), 0);
    EXPECT_EQ(requests(QStringLiteral("caas/action/successRemoveCall")), 1);
    EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isEmpty());
    EXPECT_FALSE(XMUtil::isInChat());
    // Ending with no call does nothing.
    XMUtil::terimateCall();
    EXPECT_EQ(XMUtil::existingInstance(), nullptr);
}

TEST_F(CallControllerTest, AJoinReportThatReturnsAfterTheLeaveStopsItsHeartbeat)
{
    const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
    ASSERT_TRUE(XMUtil::createAudioWithChannelId(QStringLiteral("chan-1"), tel));
    // The report's reply is held until the call has ended, however long the ending takes.
    server.holdReplies(QStringLiteral("caas/action/successAddCall"));
    engine()->completeJoin();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successAddCall")));
    XMUtil::terimateCall();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 5000));
    // The report's reply comes after the exit and starts a heartbeat, which the controller
    // stops again at once. Anything the server says of the call now (the user is out of it)
    // would stop the beat as well: the beat's answers are held, and what shows that the report
    // has come back is a request sent after it, answered later still, that names no call.
    server.holdReplies(QStringLiteral("caas/action/heartBeat"));
    server.releaseHeldReplies(QStringLiteral("caas/action/successAddCall"));
    const QString later = QStringLiteral("vclient/test/later");
    server.setReply(later, corvanel::testserver::HttpReply::ok());
    server.setDelay(later, 300);
    bool fetched = false;
    CLNCommonNetwork::commonPostRequest(later, {}, [&](const CLNRequestTaskPtr&, const QVariant&) { fetched = true; });
    ASSERT_TRUE(wait(fetched));
    EXPECT_TRUE(CLNAgoraBiz::heartbeatSessionId().isEmpty());
    server.releaseHeldReplies(QStringLiteral("caas/action/heartBeat"));
}

TEST_F(CallControllerTest, EventsOfAReplacedEngineAreIgnored)
{
    observe(kNotifyAgoraVideoUIDChanged);
    XMUtil::setCurrentTel(startSession(kCAASCallTypeVideo));
    ASSERT_TRUE(XMUtil::joinVideoWithChannelId(QStringLiteral("chan-1")));
    QPointer<FakeMediaEngine> first = engine();
    ASSERT_TRUE(XMUtil::joinVideoWithChannelId(QStringLiteral("chan-1")));
    ASSERT_NE(first.data(), engine());
    if (first) {
        first->firstFrame(777);
        first->completeJoin();
    }
    EXPECT_TRUE(postsOf(kNotifyAgoraVideoUIDChanged).isEmpty());
    EXPECT_TRUE(XMUtil::sharedInstance()->uids().isEmpty());
    EXPECT_EQ(requests(QStringLiteral("caas/action/successAddCall")), 0);
}

TEST_F(CallControllerTest, MediaOperationsReachTheEngine)
{
    XMUtil::setCurrentTel(startSession(kCAASCallTypeVideo));
    ASSERT_TRUE(XMUtil::joinVideoWithChannelId(QStringLiteral("chan-1")));
    ops.clear();
    EXPECT_TRUE(XMUtil::startScreenShare());
    EXPECT_TRUE(XMUtil::stopScreenShare());
    XMUtil::muteLocalAudio(true);
    EXPECT_TRUE(XMUtil::muteByUid(501, true));
    EXPECT_FALSE(XMUtil::muteByUid(404, true));
    XMUtil::muteAllRemoteAudio(false);
    XMUtil::shutCamera(true);
    EXPECT_EQ(ops, (QStringList { "startScreenCapture 0 10 1", "stopScreenCapture", "muteLocalAudioStream 1",
                       "muteRemoteAudioStream 501 1", "muteRemoteAudioStream 404 1", "muteAllRemoteAudioStreams 0",
                       "enableLocalVideo 0" }));
}

TEST_F(CallControllerTest, AnIncomingCallWhileBusyIsRefusedWithoutAPanel)
{
    XMIncomingPrompt prompt;
    XMUtil::setIncomingPrompt([&prompt] { return &prompt; });
    const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
    XMUtil::setInChat(true);
    XMUtil::promptWithCaller(C2Biz::findEmployById(QStringLiteral("e1")), QStringLiteral("chan-1"), tel->sessionId(), true);
    const auto refusal = sent(QStringLiteral("caas/action/rejectCall"));
    EXPECT_EQ(refusal.param(QStringLiteral("msg")), QStringLiteral("会议中"));
    EXPECT_EQ(prompt.phase(), XMIncomingPrompt::Phase::Closed);
    EXPECT_EQ(requests(QStringLiteral("caas/search/callState")), 0);
}

// A refusal carries the call server's words whatever the callee's language: the caller's
// client reads them to tell a callee in another call from one who declined.
TEST_F(CallControllerTest, RefusalsSayTheSameWordsInEveryLanguage)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    const auto scope = qScopeGuard([&english] { QCoreApplication::removeTranslator(&english); });
    XMIncomingPrompt prompt;
    XMUtil::setIncomingPrompt([&prompt] { return &prompt; });
    const QString path = QStringLiteral("caas/action/rejectCall");
    const auto refusalNumber = [&](int n) {
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return requests(path) >= n; }, corvanel::test::kPatienceMs));
        return server.lastRequest(path).value_or(corvanel::testserver::HttpRequestRecord {}).param(QStringLiteral("msg"));
    };
    int refusals = 0;
    for (const bool inEnglish : { false, true }) {
        SCOPED_TRACE(inEnglish ? "English" : "Chinese");
        if (inEnglish) {
            QCoreApplication::installTranslator(&english);
        }
        const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
        // In another call: refused at once as busy.
        XMUtil::setInChat(true);
        XMUtil::promptWithCaller(C2Biz::findEmployById(QStringLiteral("e1")), QStringLiteral("chan-1"), tel->sessionId(), true);
        EXPECT_EQ(refusalNumber(++refusals), QStringLiteral("会议中"));
        XMUtil::setInChat(false);
        // Free: the panel rings and the user refuses it.
        XMUtil::promptWithCaller(C2Biz::findEmployById(QStringLiteral("e1")), QStringLiteral("chan-1"), tel->sessionId(), true);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return prompt.phase() == XMIncomingPrompt::Phase::Ringing; }, corvanel::test::kPatienceMs));
        QTest::mouseClick(prompt.denyButton(), Qt::LeftButton);
        EXPECT_EQ(refusalNumber(++refusals), QStringLiteral("拒绝接听"));
    }
}

TEST_F(CallControllerTest, AnIncomingCallOpensThePanelOnceTheSessionIsKnown)
{
    XMIncomingPrompt prompt;
    XMUtil::setIncomingPrompt([&prompt] { return &prompt; });
    // A session that does not exist is dropped without a refusal.
    XMUtil::promptWithCaller(nullptr, QStringLiteral("chan-x"), QStringLiteral("nope"), true);
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/search/callState")));

    const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
    XMUtil::promptWithCaller(C2Biz::findEmployById(QStringLiteral("e1")), QStringLiteral("chan-1"), tel->sessionId(), false);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return prompt.phase() == XMIncomingPrompt::Phase::Ringing; }, 5000));
    EXPECT_TRUE(XMUtil::isInChat());
    EXPECT_EQ(prompt.nameLabel()->text(), QStringLiteral("张三"));
    EXPECT_EQ(prompt.typeLabel()->text(), QStringLiteral("发起了视频会议……"));
    EXPECT_EQ(requests(QStringLiteral("caas/action/rejectCall")), 0);

    // A second call while the first rings is refused on the server.
    XMUtil::promptWithCaller(C2Biz::findEmployById(QStringLiteral("e2")), QStringLiteral("chan-2"), tel->sessionId(), true);
    EXPECT_EQ(sent(QStringLiteral("caas/action/rejectCall")).param(QStringLiteral("msg")), QStringLiteral("会议中"));
    EXPECT_EQ(prompt.nameLabel()->text(), QStringLiteral("张三"));
}

// Callees and channel of the open conversation, over a real message database.
class CalleesTest : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        MCChatBiz::installStoreHooks();
        CLNMessageDBUtil::initDB();
        saveGroup(7, { "me", "e1", "e2" });
        saveGroup(8, { "me" }); // members not loaded yet
    }
    void TearDown() override
    {
        MCChatBiz::setCurrentConversationId(QString());
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        CallsTest::TearDown();
    }
    static void saveGroup(qint32 id, const QStringList& memberIds)
    {
        auto group = std::make_shared<ChatGroupEntity>();
        group->setGroupId(id);
        group->setName(QStringLiteral("群%1").arg(id));
        QList<EmployEntityPtr> members;
        for (const QString& memberId : memberIds) {
            members.append(C2Biz::findEmployById(memberId));
        }
        group->setMembers(members);
        CLNMessageDBUtil::groupQueue()->inDatabase([&](corvanel::Database& db) { MCGroupBiz::saveGroup2DB(db, group, true); });
    }
    static QStringList ids(const QVariantMap& result)
    {
        QStringList list;
        for (const EmployEntityPtr& e : result.value(QStringLiteral("employs")).value<QList<EmployEntityPtr>>()) {
            list.append(e->employId());
        }
        return list;
    }
};

TEST_F(CalleesTest, PrivateAndGroupConversations)
{
    struct Case {
        QString conversation;
        qint64 callType;
        QStringList employs;
        QString channelId;
        QString error;
    };
    const QList<Case> cases {
        { MCChatBiz::createOrUpdateConversationWithEmployId(QStringLiteral("e1")), kCAASCallTypeAudio, { "e1" },
            QStringLiteral("1v1_Audio_e1_me"), {} },
        { MCChatBiz::createOrUpdateConversationWithEmployId(QStringLiteral("ghost")), kCAASCallTypeAudio, {}, {},
            QStringLiteral("无效的员工编号") },
        // The user is never among the callees of a group call.
        { MCChatBiz::createOrUpdateConversationWithGroupId(7), kCAASCallTypeVideo, { "e1", "e2" },
            QStringLiteral("Group_Video_7"), {} },
        { MCChatBiz::createOrUpdateConversationWithGroupId(8), kCAASCallTypeVideo, {}, {},
            QStringLiteral("群成员尚未加载，请稍后再试") },
        { QString(), kCAASCallTypeAudio, {}, {}, QStringLiteral("请先选择一个会话") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conversation.toStdString());
        MCChatBiz::setCurrentConversationId(c.conversation);
        const QVariantMap result = XMUtil::getEmploysAndChannelIdWithCallType(c.callType);
        EXPECT_EQ(result.value(QStringLiteral("error")).toString(), c.error);
        EXPECT_EQ(ids(result), c.employs);
        EXPECT_EQ(result.value(QStringLiteral("channelId")).toString(), c.channelId);
    }
}

// Logout and quit leave the call first: by the time they go on, the call server has taken the
// exit report (with the session still valid) and the others see the user out.
TEST_F(CallControllerTest, EndingForLogoutReportsTheExitBeforeGoingOn)
{
    const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
    ASSERT_TRUE(tel);
    ASSERT_TRUE(XMUtil::createVideoWithChannelId(QStringLiteral("chan-1"), tel));
    engine()->completeJoin();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return requests(QStringLiteral("caas/action/successAddCall")) == 1; }, 30000));
    // The callee is in too, so the call outlives the user's leaving.
    const corvanel::testserver::Session callee = server.createSession(QStringLiteral("e1"));
    const auto ask = [&](const QString& path) {
        QNetworkAccessManager network;
        QUrl url = server.baseUrl().resolved(QUrl(path));
        url.setQuery(QStringLiteral("token=%1&sessionid=%2").arg(callee.token, tel->sessionId()));
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        corvanel::test::waitUntil([&] { return reply->isFinished(); }, 30000);
        return QJsonDocument::fromJson(reply->readAll()).object().toVariantMap();
    };
    ask(QStringLiteral("caas/action/successAddCall"));

    QString ownStatusWhenReported;
    bool reported = false;
    XMUtil::endForLogout([&] {
        for (const QVariant& row : ask(QStringLiteral("caas/search/callState")).value(QStringLiteral("resObj")).toMap().value(QStringLiteral("callees")).toList()) {
            if (row.toMap().value(QStringLiteral("userid")) == QStringLiteral("me")) {
                ownStatusWhenReported = row.toMap().value(QStringLiteral("status")).toString();
            }
        }
        reported = true;
    });
    ASSERT_TRUE(wait(reported, 30000));
    EXPECT_EQ(ownStatusWhenReported, QStringLiteral("OUT"));

    // Without a call there is nothing to wait for.
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 30000));
    bool again = false;
    XMUtil::endForLogout([&] { again = true; });
    EXPECT_TRUE(again);
}

// The engine joins with the key the call server handed this member for the call.
TEST_F(CallControllerTest, TheJoinCarriesTheMembersKeyFromTheCallServer)
{
    auto tel = std::make_shared<CAASTel>();
    tel->setChannelKey(QStringLiteral(R"({"pin":"p","room":7,"token":"t"})"));
    ASSERT_TRUE(XMUtil::createVideoWithChannelId(QStringLiteral("chan-1"), tel));
    EXPECT_EQ(ops.last(), QStringLiteral(R"(joinChannel {"pin":"p","room":7,"token":"t"}|chan-1||500)"));
    XMUtil::terimateCall();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 30000));
}

// The engine takes the pictures and sound of those the call's rows say are in the call, by the
// media id each row carries (never anyone rung, refused or gone), and hears again whenever a
// row changes.
TEST_F(CallControllerTest, TheEngineIsToldWhoIsInTheCallByTheMediaIdsOfTheRows)
{
    const auto row = [](const char* userId, const char* num, const QString& status) {
        return CAASCallStatus::callStatusWithRaw({ { QStringLiteral("userid"), QString::fromLatin1(userId) },
            { QStringLiteral("num"), QString::fromLatin1(num) }, { QStringLiteral("status"), status } });
    };
    auto tel = std::make_shared<CAASTel>();
    tel->setSessionId(QStringLiteral("s-rows"));
    tel->setCallerStatus({ row("e1", "501", QStringLiteral("IN")), row("e2", "502", kCAASCallStatus_RINGING),
        row("guest-1", "9001", QStringLiteral("MUTE")) });
    ASSERT_TRUE(XMUtil::createVideoWithChannelId(QStringLiteral("chan-1"), tel));
    ASSERT_TRUE(engine());
    EXPECT_EQ(engine()->members, (QSet<quint64> { 501, 9001 }));

    const struct {
        const char* what;
        QString sessionId;
        CAASCallStatusPtr status;
        QSet<quint64> members;
    } changes[] = {
        { "the one rung answers", tel->sessionId(), row("e2", "502", QStringLiteral("IN")), { 501, 502, 9001 } },
        { "a member leaves", tel->sessionId(), row("e1", "501", QStringLiteral("OUT")), { 502, 9001 } },
        { "a row of another call", QStringLiteral("s-other"), row("e1", "501", QStringLiteral("IN")), { 502, 9001 } },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        corvanel::NotificationCenter::defaultCenter().post(kNotifyCAASStatusChanged,
            { { kNotifyKeyCallSessionId, change.sessionId },
                { kNotifyKeyCallStatus, QVariant::fromValue(change.status) } });
        EXPECT_EQ(engine()->members, change.members);
    }
    XMUtil::terimateCall();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 30000));
}
