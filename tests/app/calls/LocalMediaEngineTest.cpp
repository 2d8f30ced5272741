// The desktop's own media engine: join and leave order, participants from the call server's
// session with test pictures, nothing after the leave.

#include "CallsTestSupport.h"

#include "calls/LocalMediaEngine.h"
#include "calls/MCAGVideoView.h"
#include "shell/AppNotifications.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNCommon/CLNCommonConfig.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace calls_test;

// Drives a LocalMediaEngine through join, participant changes and leave, and records its signals
// as short strings in order, so that a test can compare whole sequences such as "joined 501",
// "frame 501". The fixture starts a real session on the test server and hands the engine a
// callable that yields its id. Arrivals and departures are mostly simulated by posting call status
// notifications, which bypass the server; one test joins a second user through the server instead.
// Joins and leaves finish asynchronously, so a test waits for the completion before it relies on
// the result.
class LocalMediaEngineTest : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        tel = startSession(kCAASCallTypeVideo);
        // The id is looked up at each call of the lambda, not copied here, and comes out empty
        // while tel is null.
        engine = std::make_unique<LocalMediaEngine>(QStringLiteral("app-1"), [this] { return tel ? tel->sessionId() : QString(); });
        // Must exist before the engine can emit anything: the handlers below dereference it
        // without a check.
        events = std::make_unique<QStringList>();
        QObject::connect(engine.get(), &MediaEngine::didJoinedOfUid, [this](quint64 uid, int) { events->append(QStringLiteral("joined %1").arg(uid)); });
        QObject::connect(engine.get(), &MediaEngine::firstRemoteVideoDecodedOfUid,
            [this](quint64 uid, QSize, int) { events->append(QStringLiteral("frame %1").arg(uid)); });
        QObject::connect(engine.get(), &MediaEngine::didOfflineOfUid, [this](quint64 uid, int) { events->append(QStringLiteral("offline %1").arg(uid)); });
    }
    void TearDown() override
    {
        // The connections have no context object, so they last as long as the engine. Destroying
        // it first keeps a late signal from reaching the event list or the base fixture after
        // those are gone.
        engine.reset();
        CallsTest::TearDown();
    }

    // Plays the call server's status push for one user. The session id is a parameter so that a
    // test can also post for a session that is not the engine's.
    void participant(const QString& userId, const QString& status, const QString& sessionId)
    {
        const CAASCallStatusPtr s = CAASCallStatus::callStatusWithRaw(
            { { QStringLiteral("userid"), userId }, { QStringLiteral("status"), status } });
        corvanel::NotificationCenter::defaultCenter().post(kNotifyCAASStatusChanged,
            { { kNotifyKeyCallSessionId, sessionId }, { kNotifyKeyCallStatus, QVariant::fromValue(s) } });
    }

    CAASTelPtr tel;
    std::unique_ptr<LocalMediaEngine> engine;
    std::unique_ptr<QStringList> events;
};

TEST_F(LocalMediaEngineTest, ParticipantsOfTheSessionComeAndGoWithTestPictures)
{
    engine->enableVideo();
    bool joined = false;
    ASSERT_EQ(engine->joinChannel(QString(), QStringLiteral("chan-1"), QString(), 500,
                  [&](const QString& channel, quint64 uid, int) {
                      EXPECT_EQ(channel, QStringLiteral("chan-1"));
                      EXPECT_EQ(uid, 500u);
                      // The completion comes before any remote event.
                      EXPECT_TRUE(events->isEmpty());
                      joined = true;
                  }),
        0);
    // Before the completion, a participant's arrival is not an event of this channel yet.
    participant(QStringLiteral("e1"), QStringLiteral("IN"), tel->sessionId());
    // This also shows that a return value of 0 means the join was accepted, not that it is
    // complete.
    EXPECT_TRUE(events->isEmpty());
    ASSERT_TRUE(wait(joined));

    VideoSurface surface;
    participant(QStringLiteral("e1"), QStringLiteral("IN"), tel->sessionId());
    // A repeated IN must add nothing: e1 is posted three times in all, once before the completion,
    // yet the list holds a single pair for it.
    participant(QStringLiteral("e1"), QStringLiteral("IN"), tel->sessionId());
    // The user's own state and other sessions are not remote participants.
    participant(QStringLiteral("me"), QStringLiteral("IN"), tel->sessionId());
    participant(QStringLiteral("e2"), QStringLiteral("IN"), QStringLiteral("elsewhere"));
    // Nothing waits between the posts and this check, so the engine has to emit while the
    // notification is being posted. The frame event also comes without a surface being bound.
    EXPECT_EQ(*events, (QStringList { "joined 501", "frame 501" }));
    engine->setupRemoteVideo({ 501, &surface, 2 });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return surface.frameCount() >= 3; }, 5000));
    EXPECT_EQ(surface.frame().size(), QSize(320, 240));
    EXPECT_EQ(engine->muteRemoteAudioStream(501, true), 0);
    // 502 is e2, whose only IN so far named another session, so the engine does not know that uid
    // and returns an error.
    EXPECT_NE(engine->muteRemoteAudioStream(502, true), 0);

    participant(QStringLiteral("e1"), QStringLiteral("OUT"), tel->sessionId());
    EXPECT_EQ(events->last(), QStringLiteral("offline 501"));
    EXPECT_TRUE(engine->remoteUids().isEmpty());

    bool left = false;
    engine->leaveChannel([&] { left = true; });
    ASSERT_TRUE(wait(left));
    // Three entries by now: joined, frame and offline for 501. The IN that follows names the right
    // session, so only the leave can keep the count at three.
    const int before = int(events->size());
    participant(QStringLiteral("e2"), QStringLiteral("IN"), tel->sessionId());
    EXPECT_EQ(events->size(), before);
    // A second join on a used engine is refused.
    EXPECT_NE(engine->joinChannel(QString(), QStringLiteral("chan-1"), QString(), 500, {}), 0);
}

TEST_F(LocalMediaEngineTest, AVoiceCallHasNoPictures)
{
    // The fixture's session is a video call here too; this call alone makes the engine a voice
    // one.
    engine->disableVideo();
    bool joined = false;
    engine->joinChannel(QString(), QStringLiteral("chan-1"), QString(), 500, [&](const QString&, quint64, int) { joined = true; });
    ASSERT_TRUE(wait(joined));
    participant(QStringLiteral("e2"), QStringLiteral("IN"), tel->sessionId());
    // With video enabled a "frame 502" would follow at once, as it does for e1 in the test above.
    EXPECT_EQ(*events, QStringList { "joined 502" });
}

TEST_F(LocalMediaEngineTest, ALeaveBeforeTheJoinCompletesCancelsIt)
{
    bool joined = false;
    bool left = false;
    engine->joinChannel(QString(), QStringLiteral("chan-1"), QString(), 500, [&](const QString&, quint64, int) { joined = true; });
    // No event loop turn runs between the two calls, so the join is still pending when the leave
    // arrives.
    engine->leaveChannel([&] { left = true; });
    ASSERT_TRUE(wait(left));
    EXPECT_FALSE(joined);
}

TEST(LocalMediaEngineScreen, CaptureNeedsADisplayThatAllowsIt)
{
    // No fixture and no session: an empty callable will do, since this engine never joins a
    // channel.
    LocalMediaEngine engine(QStringLiteral("app-1"), {});
    // Offscreen there is no screen to grab: refused, and stopping is always fine.
    EXPECT_NE(engine.startScreenCapture(0, 10, QRect()), 0);
    EXPECT_FALSE(engine.isCapturingScreen());
    EXPECT_EQ(engine.stopScreenCapture(), 0);
    // Test pictures differ per participant and move over time.
    const QImage a = LocalMediaEngine::testPicture(501, 1, QSize(64, 48));
    // The pictures share one size, because QImage also compares unequal when sizes differ. Here
    // only the uid changes, and on the next line only the second argument.
    EXPECT_NE(a, LocalMediaEngine::testPicture(502, 1, QSize(64, 48)));
    EXPECT_NE(a, LocalMediaEngine::testPicture(501, 2, QSize(64, 48)));
}

TEST_F(LocalMediaEngineTest, ARemoteTileShowsItsParticipantUntilDestroyed)
{
    engine->enableVideo();
    bool joined = false;
    engine->joinChannel(QString(), QStringLiteral("chan-1"), QString(), 500, [&](const QString&, quint64, int) { joined = true; });
    ASSERT_TRUE(wait(joined));
    participant(QStringLiteral("e1"), QStringLiteral("IN"), tel->sessionId());

    std::unique_ptr<MCAGVideoView> tile(
        MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), 501, engine.get()));
    EXPECT_EQ(tile->size(), QSize(200, 200));
    EXPECT_EQ(tile->labName()->text(), QStringLiteral("张三"));
    // The test never calls setupRemoteVideo, so creating the tile must have bound its surface to
    // uid 501.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return tile->viewVideo()->frameCount() >= 2; }, 5000));

    QObject* zoomed = nullptr;
    corvanel::NotificationCenter::defaultCenter().addObserver(kNotifyAgoraVideoZoomView,
        [&](const corvanel::Notification& n) { zoomed = n.userInfo.value(kNotifyKeyView).value<QObject*>(); }, &context);
    QTest::mouseClick(tile->btnZoom(), Qt::LeftButton);
    EXPECT_EQ(zoomed, tile.get());

    // This ends the tile's pictures but does not delete the object; the unique_ptr still owns it,
    // and its counter is read again below.
    tile->destory();
    const int frames = tile->viewVideo()->frameCount();
    // Pictures keep coming for a bound tile only: a second tile bound later gets them, this one not.
    std::unique_ptr<MCAGVideoView> other(
        MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), 501, engine.get()));
    // Three pictures on the second tile prove that the engine kept producing for 501 meanwhile,
    // which gives the unchanged count of the first tile its meaning.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return other->viewVideo()->frameCount() >= 3; }, 5000));
    EXPECT_EQ(tile->viewVideo()->frameCount(), frames);
}

TEST_F(LocalMediaEngineTest, TheLocalTileCarriesTheOwnNameButNoZoom)
{
    std::unique_ptr<MCAGVideoView> tile(MCAGVideoView::createLocalView());
    EXPECT_TRUE(tile->localVideo());
    ASSERT_NE(tile->labName(), nullptr);
    EXPECT_EQ(tile->labName()->text(), QStringLiteral("本人"));
    // A local tile returns null here, so code that handles both kinds of tile must check before
    // using the button.
    EXPECT_EQ(tile->btnZoom(), nullptr);
    EXPECT_EQ(tile->employ()->employId(), QStringLiteral("me"));
}

TEST_F(LocalMediaEngineTest, ThoseAlreadyInTheSessionAppearAtTheJoin)
{
    // e1 joins first, on its own login.
    const corvanel::testserver::Session other = server.createSession(QStringLiteral("e1"));
    // The user info is global: the join request below goes out as e1 until it is set back.
    CLNCommonConfig::setUserInfo(other.userId, other.token, other.tokenSN, QStringLiteral("d.com"), {}, {}, {}, 0);
    bool reported = false;
    CLNAgoraBiz::joinSuccessedWithSessionId(tel->sessionId(), [&](bool ok, const QString&, bool, const CAASTelPtr&) {
        EXPECT_TRUE(ok);
        reported = true;
    });
    ASSERT_TRUE(wait(reported));
    // Stopped before the identity changes back, so that no heartbeat from e1's join runs on into
    // the part played as "me".
    CLNAgoraBiz::_stopHeartbeat();
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("d.com"), {}, {}, {}, 0);

    engine->enableVideo();
    engine->joinChannel(QString(), QStringLiteral("chan-1"), QString(), 500, {});
    // No status is posted in this test, so both events must come from the engine finding e1 in the
    // session by itself.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return events->size() == 2; }, 5000));
    EXPECT_EQ(*events, (QStringList { "joined 501", "frame 501" }));
    // The user's own uid, 500, is not listed, although "me" is in the session as well.
    EXPECT_EQ(engine->remoteUids(), QList<quint64> { 501 });
}
