// The messaging call-back object: call events from the link's read queue become
// notifications, prompts and call ends on the main thread.

#include "CallsTestSupport.h"

#include "calls/CLNActionDelegateHandler.h"
#include "calls/XMIncomingPrompt.h"
#include "shell/AppNotifications.h"
#include "shell/ShellHooks.h"
#include "calls/CallsArea.h"

#include <CLNCommon/CLNNotifications.h>

#include <CLNAgora/CAASCallStatus.h>
#include <CLNMessage/MCMessageConfig.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QThread>

using namespace calls_test;

namespace {

// Builds the raw payload that goes with an event. The session id sits at the top level and the
// participant's id and state are nested under "callee", so a test can give the payload a state
// that differs from the one the called method stands for.
QVariantMap event(const QString& userId, const QString& status, const QString& sessionId)
{
    return { { QStringLiteral("sessionid"), sessionId },
        { QStringLiteral("callee"),
            QVariantMap { { QStringLiteral("userid"), userId }, { QStringLiteral("status"), status },
                { QStringLiteral("numType"), QStringLiteral("MAC") } } } };
}

} // namespace

// Handler calls are made on a worker thread through onReadQueue(), while their effects appear on
// the main thread. Tests therefore wait with waitUntil() before they check posts, windows or
// hooks.
class CallEventsTest : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        // createDelegate() installs the handler in MCMessageConfig, and current() then returns
        // that same object, so the order of these two lines matters.
        CLNActionDelegateHandler::createDelegate();
        handler = CLNActionDelegateHandler::current();
        for (const auto& name : { kNotifyCAASStatusChanged, kNotifyCAASEnded, kNotifyAgoraActionMuteSelf,
                 kNotifyAgoraActionUnmuteSelf, kNotifyAgoraNeedDismissViewController, kNotifyContactUpdated }) {
            observe(name);
        }
    }
    void TearDown() override
    {
        // The delegate is held statically by MCMessageConfig, not by the fixture. It is cleared
        // here so that this test's handler does not stay installed for the next one.
        MCMessageConfig::setActionDelegate(nullptr);
        CallsTest::TearDown();
    }

    // Runs the call on another thread, as the message link does, and waits for it to return.
    void onReadQueue(const std::function<void()>& call)
    {
        // wait() blocks the calling thread, so the main event loop does not turn while the call
        // runs. Work the handler queues for the main thread is delivered only afterwards, and a
        // handler that blocked on the main thread would hang here. Because of the wait, the
        // lambdas may capture the test's locals by reference.
        QThread* thread = QThread::create(call);
        thread->start();
        thread->wait();
        delete thread;
    }

    static EmployEntityPtr employ(const char* id) { return C2Biz::findEmployById(QString::fromLatin1(id)); }

    // Joins a voice call of a fresh session, so "me" has a current call.
    CAASTelPtr inCall()
    {
        // The order is fixed: the session comes first, joining with its record creates the engine,
        // and completeJoin() then fires the completion the fake engine has been holding. Without
        // that last step the join would stay pending.
        const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
        XMUtil::createAudioWithChannelId(QStringLiteral("chan-1"), tel);
        engine()->completeJoin();
        return tel;
    }

    std::shared_ptr<CLNActionDelegateHandler> handler;
};

TEST_F(CallEventsTest, CreateDelegateInstallsANewHandlerEachTime)
{
    EXPECT_EQ(MCMessageConfig::actionDelegate(), handler);
    // The fixture still holds the first handler, so its address cannot be reused and the
    // inequality below really means a second object.
    CLNActionDelegateHandler::createDelegate();
    EXPECT_NE(MCMessageConfig::actionDelegate(), handler);
    EXPECT_EQ(MCMessageConfig::actionDelegate(), CLNActionDelegateHandler::current());
}

TEST_F(CallEventsTest, StateEventsReachTheWindowsInOrderOnTheMainThread)
{
    QList<Qt::HANDLE> threads;
    corvanel::NotificationCenter::defaultCenter().addObserver(kNotifyCAASStatusChanged,
        [&](const corvanel::Notification&) { threads.append(QThread::currentThreadId()); }, &context);
    const auto e1 = employ("e1");
    onReadQueue([&] {
        handler->agoraEmployIn(e1, QStringLiteral("MAC"), QStringLiteral("s1"), event("e1", "IN", "s1"));
        handler->telEmployRinging(e1, QStringLiteral("s1"), event("e1", "RINGING", "s1"));
        // The payloads of the mute and unmute calls contradict the methods: mute carries "IN" and
        // unmute carries "MUTE". The expected list has "MUTE" and then "IN", so these states must
        // come from the method called and not from the map.
        handler->agoraEmployMuted(e1, QStringLiteral("s1"), event("e1", "IN", "s1"));
        handler->agoraEmployUnmuted(e1, QStringLiteral("s1"), event("e1", "MUTE", "s1"));
        handler->telEmployFailed(e1, QStringLiteral("s1"), event("e1", "FAILED", "s1"));
        handler->agoraEmployOut(e1, QStringLiteral("s1"), event("e1", "OUT", "s1"));
        // Without a session id nothing is posted.
        handler->agoraEmployIn(e1, QVariant(), QString(), event("e1", "IN", QString()));
    });
    // Seven calls are made, but only the six that carry "s1" count as posts.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return postsOf(kNotifyCAASStatusChanged).size() == 6; }, 5000));
    QStringList states;
    for (const QVariantMap& info : postsOf(kNotifyCAASStatusChanged)) {
        EXPECT_EQ(info.value(kNotifyKeyCallSessionId).toString(), QStringLiteral("s1"));
        states.append(info.value(kNotifyKeyCallStatus).value<CAASCallStatusPtr>()->status());
    }
    // Mute and unmute force the participant's state.
    EXPECT_EQ(states, (QStringList { "IN", "RINGING", "MUTE", "IN", "FAILED", "OUT" }));
    for (Qt::HANDLE thread : threads) {
        EXPECT_EQ(thread, QThread::currentThreadId());
    }
    // Another participant's mute does not touch this user's microphone.
    EXPECT_TRUE(postsOf(kNotifyAgoraActionMuteSelf).isEmpty());
    EXPECT_TRUE(postsOf(kNotifyAgoraActionUnmuteSelf).isEmpty());
}

TEST_F(CallEventsTest, MuteAboutThisUserActsOnlyInTheCurrentCall)
{
    const CAASTelPtr tel = inCall();
    const auto me = employ("me");
    // All three events update the participant's state, but only the two for the running session
    // reach the microphone. That gives three status posts, one mute and one unmute.
    onReadQueue([&] {
        handler->agoraEmployMuted(me, QStringLiteral("other-session"), event("me", "IN", "other-session"));
        handler->agoraEmployMuted(me, tel->sessionId(), event("me", "IN", tel->sessionId()));
        handler->agoraEmployUnmuted(me, tel->sessionId(), event("me", "MUTE", tel->sessionId()));
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return postsOf(kNotifyCAASStatusChanged).size() == 3; }, 5000));
    // Asserted rather than expected, because at(0) on the next line needs an element.
    ASSERT_EQ(postsOf(kNotifyAgoraActionMuteSelf).size(), 1);
    EXPECT_EQ(postsOf(kNotifyAgoraActionMuteSelf).at(0).value(kNotifyKeyCallSessionId).toString(), tel->sessionId());
    EXPECT_EQ(postsOf(kNotifyAgoraActionUnmuteSelf).size(), 1);
}

TEST_F(CallEventsTest, PrepareOutEndsTheCallOnlyForThisUserInThisCall)
{
    const CAASTelPtr tel = inCall();
    onReadQueue([&] {
        handler->agoraEmployNeedOut(employ("e1"), tel->sessionId(), event("e1", "PREPAREOUT", tel->sessionId()));
        handler->agoraEmployNeedOut(employ("me"), QStringLiteral("other"), event("me", "PREPAREOUT", "other"));
        // A later event on the same queue: once it has arrived, the two above have been handled.
        handler->agoraEnded(QStringLiteral("marker"), {});
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !postsOf(kNotifyCAASEnded).isEmpty(); }, 5000));
    EXPECT_TRUE(postsOf(kNotifyAgoraNeedDismissViewController).isEmpty());
    EXPECT_FALSE(ops.contains(QStringLiteral("leaveChannel")));

    onReadQueue([&] {
        handler->agoraEmployNeedOut(employ("me"), tel->sessionId(), event("me", "PREPAREOUT", tel->sessionId()));
    });
    // The fake engine completes a leave on a later turn of the event loop, so the controller is
    // still there when the event has just been handled. Waiting for it to disappear covers the
    // whole path from event to ended call.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return XMUtil::existingInstance() == nullptr; }, 5000));
    EXPECT_EQ(postsOf(kNotifyAgoraNeedDismissViewController).size(), 1);
    EXPECT_TRUE(ops.contains(QStringLiteral("leaveChannel")));
    EXPECT_FALSE(XMUtil::isInChat());
}

TEST_F(CallEventsTest, RejectAndNoAnswerAndEnd)
{
    // Five calls give two status posts and two end posts: the event about "me" adds nothing to
    // either list.
    onReadQueue([&] {
        // No call running: no HUD, but the lists still learn the state.
        handler->agoraEmployReject(employ("e1"), QStringLiteral("s1"), event("e1", "REJECT", "s1"));
        // About this user: ignored altogether.
        handler->telEmployNoAnswer(employ("me"), QStringLiteral("s1"), event("me", "NOANSWER", "s1"));
        handler->telEmployNoAnswer(employ("e2"), QStringLiteral("s1"), event("e2", "NOANSWER", "s1"));
        handler->agoraEnded(QStringLiteral("s1"), {});
        handler->agoraEnded(QString(), {});
    });
    // The end events were sent last from the same thread, so once both are in, the states sent
    // before them have arrived too.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return postsOf(kNotifyCAASEnded).size() >= 2; }, 5000));
    QStringList ended;
    for (const QVariantMap& info : postsOf(kNotifyCAASEnded)) {
        ended.append(info.value(kNotifyKeyCallSessionId).toString());
    }
    // An end without a session id is still posted, unlike a state event without one. A missing key
    // also reads as an empty string here, so the last check of the test looks at the map itself to
    // show that the key is absent.
    ASSERT_EQ(ended, (QStringList { QStringLiteral("s1"), QString() }));
    QStringList who;
    for (const QVariantMap& info : postsOf(kNotifyCAASStatusChanged)) {
        who.append(info.value(kNotifyKeyCallStatus).value<CAASCallStatusPtr>()->status());
    }
    EXPECT_EQ(who, (QStringList { "REJECT", "NOANSWER" }));
    EXPECT_EQ(postsOf(kNotifyCAASEnded).at(0).value(kNotifyKeyCallSessionId).toString(), QStringLiteral("s1"));
    EXPECT_TRUE(postsOf(kNotifyCAASEnded).at(1).isEmpty());
}

TEST_F(CallEventsTest, AnIncomingCallRingsThePanel)
{
    XMIncomingPrompt prompt;
    XMUtil::setIncomingPrompt([&prompt] { return &prompt; });
    const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
    const auto caller = employ("e1");
    onReadQueue([&] { handler->agoraIncomingCall(caller, QStringLiteral("chan-1"), tel->sessionId(), true, {}); });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return prompt.phase() == XMIncomingPrompt::Phase::Ringing; }, 5000));
    // The in-chat flag is set while the call is still ringing, before any answer, and refusing has
    // to clear it again.
    EXPECT_TRUE(XMUtil::isInChat());
    QTest::mouseClick(prompt.denyButton(), Qt::LeftButton);
    EXPECT_EQ(sent(QStringLiteral("caas/action/rejectCall")).param(QStringLiteral("msg")), QStringLiteral("拒绝接听"));
    EXPECT_FALSE(XMUtil::isInChat());
}

TEST_F(CallEventsTest, DesktopLoginsElsewhereReachTheShellOnTheMainThread)
{
    QStringList seen;
    ShellHooks& hooks = ShellHooks::instance();
    // Each entry records the thread its hook ran on, so one list checks both order and thread. The
    // bool is formatted as a number: pcLogin(true) on the main thread gives "in 1 main".
    hooks.desktopLoggedOut = [&] { seen.append(QThread::currentThread() == QCoreApplication::instance()->thread() ? "out main" : "out worker"); };
    hooks.desktopLoggedIn = [&](bool isWindows) {
        seen.append(QStringLiteral("in %1 %2").arg(isWindows).arg(QThread::currentThread() == QCoreApplication::instance()->thread() ? "main" : "worker"));
    };
    onReadQueue([&] {
        handler->pcLogin(true);
        handler->pcLogout();
    });
    const bool delivered = corvanel::test::waitUntil([&] { return seen.size() == 2; }, 5000);
    // The hooks belong to a singleton and capture the local list by reference. They are cleared
    // before ASSERT_TRUE, which returns from the test on failure and would otherwise leave them
    // pointing at a dead list.
    hooks.desktopLoggedOut = nullptr;
    hooks.desktopLoggedIn = nullptr;
    ASSERT_TRUE(delivered);
    EXPECT_EQ(seen, (QStringList { "in 1 main", "out main" }));
}

TEST_F(CallEventsTest, LogoutRefusesARingingCallSoTheNextSessionCanBeCalled)
{
    CallsArea::install();
    XMIncomingPrompt prompt;
    XMUtil::setIncomingPrompt([&prompt] { return &prompt; });
    const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
    // The prompt is raised directly on the main thread, without the handler, since only the logout
    // matters here. Ringing is still awaited, so that the logout meets a call in that phase.
    XMUtil::promptWithCaller(employ("e1"), QStringLiteral("chan-1"), tel->sessionId(), true);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return prompt.phase() == XMIncomingPrompt::Phase::Ringing; }, 5000));

    // Nothing is awaited after this post: the checks below rely on the observers having closed the
    // prompt and sent the refusal before post() returns.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout);
    EXPECT_EQ(prompt.phase(), XMIncomingPrompt::Phase::Closed);
    EXPECT_FALSE(XMUtil::isInChat());
    EXPECT_EQ(sent(QStringLiteral("caas/action/rejectCall")).param(QStringLiteral("msg")), QStringLiteral("拒绝接听"));
    // The call-back object and the application id come from the calls area at login.
    EXPECT_TRUE(bool(ShellHooks::instance().installActionDelegate));
    // Both hooks are only tested for being set; neither is called here.
    EXPECT_TRUE(bool(ShellHooks::instance().refreshMediaAppId));
}
