// The video meeting window: tiles from the engine's uids, their layouts, zoom, hiding and
// departures, the buttons against the engine, and the window's frame beside the main window.

#include "CallWindowsTestSupport.h"

#include "calls/CallWindowSupport.h"
#include "calls/MCAGAudioMakingCallVC.h"
#include "calls/MCAGVideoMakingCallVC.h"
#include "calls/MCAGVideoView.h"
#include "calls/MCAGVideoWC.h"
#include "calls/MCMemberStatusVC.h"
#include "calls/XMDesktopSharePanelWC.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTranslator>

using namespace calls_test;

namespace {

constexpr int kW = 600;
constexpr int kH = 360;

class VideoMeetingTest : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        tel = startSession(kCAASCallTypeVideo);
        ASSERT_TRUE(tel);
        XMUtil::setCurrentTel(tel);
        ASSERT_TRUE(XMUtil::joinVideoWithChannelId(QStringLiteral("chan-1")));
        engine()->completeJoin();
    }
    void TearDown() override
    {
        delete container.data();
        delete view.data();
        XMDesktopSharePanelWC::close();
        MCAGVideoWC::destory();
        CallsTest::TearDown();
    }

    MCAGVideoMakingCallVC* makeView()
    {
        view = new MCAGVideoMakingCallVC;
        view->resize(kW, kH);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        return view;
    }
    // Remote video arrives for each uid; waits for the tiles and the layout.
    void addRemote(MCAGVideoMakingCallVC* v, const QList<quint64>& uids, int expectedTiles)
    {
        for (quint64 uid : uids) {
            engine()->firstFrame(uid);
        }
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return v->allVideoViews().size() == expectedTiles; }, 5000))
            << v->allVideoViews().size();
        settle(v);
    }
    static void settle(MCAGVideoMakingCallVC* v)
    {
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return v->pendingLayouts() == 0; }, 5000));
    }
    static QList<MCAGVideoView*> visibleTiles(MCAGVideoMakingCallVC* v)
    {
        QList<MCAGVideoView*> shown;
        for (MCAGVideoView* tile : v->allVideoViews()) {
            if (tile->isVisible()) {
                shown.append(tile);
            }
        }
        return shown;
    }
    MCAGVideoView* tileOf(MCAGVideoMakingCallVC* v, quint64 uid)
    {
        for (MCAGVideoView* tile : v->allVideoViews()) {
            if (quint64(tile->uid()) == uid && !tile->localVideo()) {
                return tile;
            }
        }
        return nullptr;
    }

    CAASTelPtr tel;
    QPointer<MCAGVideoMakingCallVC> view;
    QPointer<MCAGVideoContainerVC> container;
    ManualTimers timers;
};

// The grid grows with the number of tiles (columns and rows below), row 0 at the top: tile i
// in cell i, grey fillers in the rest; two tiles with the user's own are one to one instead.
TEST_F(VideoMeetingTest, TilesAreLaidOutByCountWithFillers)
{
    struct Case {
        int tiles;
        int columns;
        int rows;
        int fillers;
        int placed;
    };
    const QList<Case> cases { { 3, 2, 2, 1, 3 }, { 5, 3, 2, 1, 5 }, { 7, 3, 3, 2, 7 }, { 8, 3, 3, 1, 8 }, { 10, 3, 3, 1, 8 } };
    MCAGVideoMakingCallVC* v = makeView();
    settle(v);
    ASSERT_EQ(v->allVideoViews().size(), 1);
    MCAGVideoView* local = v->allVideoViews().first();
    EXPECT_TRUE(local->localVideo());
    EXPECT_EQ(local->geometry(), QRect(0, 0, kW, kH));
    EXPECT_TRUE(v->dummyViews().isEmpty());
    EXPECT_TRUE(ops.contains(QStringLiteral("startCaptureDeviceTest")));

    // One other: the other fills the view, the own picture is a 120 x 120 inset 40 above the bottom.
    addRemote(v, { 501 }, 2);
    EXPECT_EQ(tileOf(v, 501)->geometry(), QRect(0, 0, kW, kH));
    EXPECT_EQ(tileOf(v, 501)->employ()->employId(), QStringLiteral("e1"));
    EXPECT_EQ(local->geometry(), QRect(kW - 120, kH - 40 - 120, 120, 120));
    EXPECT_TRUE(v->dummyViews().isEmpty());

    quint64 next = 601;
    for (const Case& c : cases) {
        QList<quint64> uids;
        while (v->allVideoViews().size() + uids.size() < c.tiles) {
            uids.append(next++);
        }
        addRemote(v, uids, c.tiles);
        const QList<MCAGVideoView*> tiles = v->allVideoViews();
        // The grid stands above the button bar: its bottom row is not under it.
        const int w = kW / c.columns;
        const int h = (kH - MCAGVideoMakingCallVC::kBarHeight) / c.rows;
        EXPECT_LE(c.rows * h, v->viewButtons()->geometry().top()) << c.tiles;
        for (int i = 0; i < c.tiles; ++i) {
            if (i < c.placed) {
                EXPECT_TRUE(tiles.at(i)->isVisible()) << c.tiles << " tile " << i;
                EXPECT_EQ(tiles.at(i)->geometry(), QRect((i % c.columns) * w, (i / c.columns) * h, w, h)) << c.tiles << " tile " << i;
            } else {
                EXPECT_FALSE(tiles.at(i)->isVisible()) << c.tiles << " tile " << i;
            }
        }
        const QList<QWidget*> fillers = v->dummyViews();
        ASSERT_EQ(fillers.size(), c.fillers) << c.tiles;
        for (int f = 0; f < c.fillers; ++f) {
            const int cell = c.placed + f;
            EXPECT_EQ(fillers.at(f)->geometry(), QRect((cell % c.columns) * w, (cell / c.columns) * h, w, h)) << c.tiles;
        }
    }
    // The own uid and uids already shown never add a tile.
    const int before = int(v->allVideoViews().size());
    addRemote(v, { 500, 501, 601 }, before);
    EXPECT_EQ(v->allVideoViews().size(), before);
}

TEST_F(VideoMeetingTest, ZoomShowsOneTileAloneAndDeparturesReflow)
{
    MCAGVideoMakingCallVC* v = makeView();
    addRemote(v, { 501, 502 }, 3);
    ASSERT_EQ(v->dummyViews().size(), 1);
    MCAGVideoView* e2 = tileOf(v, 502);
    ASSERT_TRUE(e2 && e2->btnZoom());

    QTest::mouseClick(e2->btnZoom(), Qt::LeftButton);
    QTRY_COMPARE(v->currentZoomVideoView(), e2);
    settle(v);
    EXPECT_EQ(visibleTiles(v), QList<MCAGVideoView*> { e2 });
    EXPECT_EQ(e2->geometry(), QRect(0, 0, kW, kH));
    EXPECT_TRUE(v->dummyViews().isEmpty());

    // Zooming again brings the grid back.
    QTest::mouseClick(e2->btnZoom(), Qt::LeftButton);
    QTRY_VERIFY(!v->currentZoomVideoView());
    settle(v);
    EXPECT_EQ(visibleTiles(v).size(), 3);
    EXPECT_EQ(v->dummyViews().size(), 1);

    // The zoomed participant leaving clears the zoom; the two left are one to one.
    QTest::mouseClick(e2->btnZoom(), Qt::LeftButton);
    QTRY_COMPARE(v->currentZoomVideoView(), e2);
    engine()->offline(502);
    QTRY_COMPARE(v->allVideoViews().size(), 2);
    QTRY_VERIFY(!v->currentZoomVideoView());
    settle(v);
    EXPECT_TRUE(v->dummyViews().isEmpty());
    EXPECT_EQ(tileOf(v, 501)->geometry(), QRect(0, 0, kW, kH));
    EXPECT_EQ(v->allVideoViews().first()->geometry(), QRect(kW - 120, kH - 160, 120, 120));
    EXPECT_TRUE(ops.contains(QStringLiteral("setupRemoteVideo 502 2")));

    // A uid that has no tile changes nothing.
    engine()->offline(777);
    settle(v);
    EXPECT_EQ(v->allVideoViews().size(), 2);
}

// Hiding from the member list takes the tile out of the layout; two tiles without the own are a grid.
TEST_F(VideoMeetingTest, HidingFromTheMemberListReflowsTheTiles)
{
    container = new MCAGVideoContainerVC;
    container->resize(kW, kH * 3 / 2);
    container->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(container));
    MCAGVideoMakingCallVC* v = container->cvVideo();
    MCMemberStatusVC* list = container->memberList();
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(v->geometry(), QRect(0, 0, kW, kH));
    addRemote(v, { 501, 502 }, 3);
    postStatus(tel->sessionId(), participant(QStringLiteral("e1"), QStringLiteral("IN")));
    QTRY_COMPARE(list->model()->rows().at(1).status->status(), QStringLiteral("IN"));
    EXPECT_TRUE(list->model()->rows().at(1).videoMark);
    EXPECT_EQ(list->menuTitles(1), (QStringList { "静音", "隐藏视频", "移除参会人" }));

    ASSERT_TRUE(list->triggerMenu(1, QStringLiteral("隐藏视频")));
    settle(v);
    QTRY_VERIFY(!tileOf(v, 501)->isVisible());
    settle(v);
    // The own tile and e2's: one to one.
    EXPECT_EQ(tileOf(v, 502)->geometry(), QRect(0, 0, kW, kH));
    EXPECT_FALSE(list->model()->rows().at(1).videoMark);
    EXPECT_EQ(list->menuTitles(1), (QStringList { "静音", "显示视频", "移除参会人" }));

    // The own tile hidden too (through the notification the list posts): e2 alone.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyAgoraVideoHideEmploysChanged,
        { { kNotifyKeyHideEmploys, QVariant::fromValue(QList<EmployEntityPtr> { C2Biz::findEmployById(QStringLiteral("me")) }) } });
    QTRY_VERIFY(!v->allVideoViews().first()->isVisible());
    settle(v);
    // me hidden, e1 and e2 shown: two tiles, none of them the own, so a 2 x 1 grid.
    const int gridHeight = kH - MCAGVideoMakingCallVC::kBarHeight;
    EXPECT_EQ(tileOf(v, 501)->geometry(), QRect(0, 0, kW / 2, gridHeight));
    EXPECT_EQ(tileOf(v, 502)->geometry(), QRect(kW / 2, 0, kW / 2, gridHeight));

    // Full screen gives the video the whole container and hides the list.
    QTest::mouseClick(v->btnFullScreen(), Qt::LeftButton);
    EXPECT_TRUE(container->isFull());
    EXPECT_EQ(v->geometry(), container->rect());
    EXPECT_FALSE(container->cvMember()->isVisible());
    // In full screen the button offers leaving it, and entering again once out.
    EXPECT_EQ(MCMeetingPanel::imageNameOf(v->btnFullScreen()), QStringLiteral("icon_Full-screen02_normal.png"));
    QTest::mouseClick(v->btnFullScreen(), Qt::LeftButton);
    EXPECT_FALSE(container->isFull());
    EXPECT_EQ(MCMeetingPanel::imageNameOf(v->btnFullScreen()), QStringLiteral("icon_Full-screen.png"));
    EXPECT_TRUE(container->cvMember()->isVisible());
}

// The member list never scrolls sideways, however narrow the window is now or was before: every
// row takes the list's width, and names elide within it.
TEST_F(VideoMeetingTest, TheMemberListNeverScrollsSideways)
{
    const QList<QList<int>> widthsInTurn = { { 388 }, { 600, 388 }, { 388, 900, 388 }, { 900, 300 } };
    for (const QList<int>& widths : widthsInTurn) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(widths.begin(), widths.end())));
        container = new MCAGVideoContainerVC;
        container->resize(widths.first(), kH * 3 / 2);
        container->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container));
        MCMemberStatusVC* list = container->memberList();
        postStatus(tel->sessionId(), participant(QStringLiteral("e1"), QStringLiteral("IN")));
        QTRY_VERIFY(list->model()->rowCount() >= 2);
        QListView* rows = list->tableView();
        for (int width : widths) {
            container->resize(width, kH * 3 / 2);
            QTRY_COMPARE(container->width(), std::max(width, container->minimumWidth()));
            QTRY_VERIFY(rows->viewport()->width() <= container->width());
            QCoreApplication::processEvents();
            EXPECT_FALSE(rows->horizontalScrollBar()->isVisible()) << width;
            EXPECT_EQ(rows->horizontalScrollBar()->maximum(), 0) << width;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QRect shown = rows->visualRect(list->model()->index(row, 0));
                EXPECT_LE(shown.right(), rows->viewport()->width() - 1) << width << " row " << row;
                EXPECT_GE(shown.width(), rows->viewport()->width() - 1) << width << " row " << row;
            }
        }
        delete container.data();
    }
}

TEST_F(VideoMeetingTest, ButtonsDriveTheEngine)
{
    MCAGVideoMakingCallVC* v = makeView();
    settle(v);
    struct Case {
        QPushButton* button;
        QString op;
        QString image;
        QString opBack;
        QString imageBack;
    };
    const QList<Case> cases {
        { v->btnMute(), "muteLocalAudioStream 1", "icon_unmute_big", "muteLocalAudioStream 0", "icon_mute_big" },
        { v->btnSpeaker(), "muteAllRemoteAudioStreams 1", "icon_speaker02", "muteAllRemoteAudioStreams 0", "icon_speaker01" },
        { v->btnShutCamera(), "enableLocalVideo 0", "icon_video_selected", "enableLocalVideo 1", "icon_video02_selected" },
    };
    for (const Case& c : cases) {
        ops.clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(ops, QStringList { c.op });
        EXPECT_EQ(MCMeetingPanel::imageNameOf(c.button), c.image);
        ops.clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        // An unmute waits for the call server's word.
        QTRY_COMPARE_WITH_TIMEOUT(ops, QStringList { c.opBack }, 30000);
        EXPECT_EQ(MCMeetingPanel::imageNameOf(c.button), c.imageBack);
    }

    // The own tile says the camera is off, as the others' tiles of it do.
    MCAGVideoView* local = v->allVideoViews().first();
    ASSERT_TRUE(local->localVideo());
    QTest::mouseClick(v->btnShutCamera(), Qt::LeftButton);
    EXPECT_TRUE(local->cameraOff());
    EXPECT_TRUE(local->labCameraOff()->isVisible());
    QTest::mouseClick(v->btnShutCamera(), Qt::LeftButton);
    EXPECT_FALSE(local->cameraOff());
    EXPECT_FALSE(local->labCameraOff()->isVisible());

    // A share the engine cannot start says so: no panel, and the call stays on screen.
    engine()->refused = QStringList { QStringLiteral("startScreenCapture") };
    QTest::mouseClick(v->btnScreenCapture(), Qt::LeftButton);
    EXPECT_FALSE(v->screenSharing());
    EXPECT_FALSE(XMDesktopSharePanelWC::current());
    EXPECT_TRUE(v->window()->isVisible());
    EXPECT_FALSE(v->window()->isMinimized());
    QTRY_VERIFY_WITH_TIMEOUT(hudTexts().contains(QStringLiteral("桌面共享失败")), 30000);
    engine()->refused.clear();

    // Sharing the desktop starts the capture and shows the panel, and only the call window
    // steps aside (never minimised with the main window it stands over); clicking again stops
    // both and the window is back.
    ops.clear();
    QTest::mouseClick(v->btnScreenCapture(), Qt::LeftButton);
    EXPECT_TRUE(v->screenSharing());
    EXPECT_FALSE(v->window()->isVisible());
    EXPECT_FALSE(v->window()->isMinimized());
    EXPECT_TRUE(ops.contains(QStringLiteral("startScreenCapture 0 10 1")));
    ASSERT_TRUE(XMDesktopSharePanelWC::current());
    QTest::mouseClick(v->btnScreenCapture(), Qt::LeftButton);
    EXPECT_FALSE(v->screenSharing());
    EXPECT_TRUE(ops.contains(QStringLiteral("stopScreenCapture")));
    QTRY_VERIFY(!XMDesktopSharePanelWC::current());
    QTRY_VERIFY_WITH_TIMEOUT(v->window()->isVisible(), 30000);

    // The server's mute of this user counts only with this call's session id.
    const QString id = tel->sessionId();
    for (const auto& [sessionId, expectOp] : QList<QPair<QString, bool>> { { QStringLiteral("other"), false }, { id, true } }) {
        ops.clear();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyAgoraActionMuteSelf, { { kNotifyKeyCallSessionId, sessionId } });
        EXPECT_EQ(ops.contains(QStringLiteral("muteLocalAudioStream 1")), expectOp) << sessionId.toStdString();
        EXPECT_EQ(v->stateMute(), expectOp);
    }
    ops.clear();
    corvanel::NotificationCenter::defaultCenter().post(kNotifyAgoraActionUnmuteSelf, { { kNotifyKeyCallSessionId, id } });
    EXPECT_EQ(ops, QStringList { "muteLocalAudioStream 0" });
    EXPECT_EQ(MCMeetingPanel::imageNameOf(v->btnMute()), QStringLiteral("icon_mute_big"));

    // The signal follows the engine's quality.
    engine()->quality(1);
    EXPECT_EQ(v->signalLevel(), 5);
    EXPECT_FALSE(v->imgSignal()->pixmap().isNull());
}

// The media server ends a share (restarted, or the connection lost): the share ends here as by
// the panel's button, and the call window is back and says so. A stop while nothing is shared
// says nothing.
TEST_F(VideoMeetingTest, AShareTheMediaServerEndedEndsAndIsSaid)
{
    const QString said = QStringLiteral("桌面共享已中断");
    MCAGVideoWC* window = MCAGVideoWC::showMakingCall();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MCAGVideoMakingCallVC* v = window->makingCall();
    engine()->screenStopped();
    EXPECT_FALSE(v->screenSharing());
    EXPECT_FALSE(XMDesktopSharePanelWC::current());

    QTest::mouseClick(v->btnScreenCapture(), Qt::LeftButton);
    ASSERT_TRUE(v->screenSharing());
    ASSERT_TRUE(XMDesktopSharePanelWC::current());
    ASSERT_FALSE(window->isVisible());
    EXPECT_FALSE(visibleHudTexts().contains(said));
    engine()->screenStopped();
    QTRY_VERIFY_WITH_TIMEOUT(!XMDesktopSharePanelWC::current(), corvanel::test::kPatienceMs);
    EXPECT_FALSE(v->screenSharing());
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), corvanel::test::kPatienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(visibleHudTexts().contains(said), corvanel::test::kPatienceMs);

    // The button starts a new share, as after any end of one.
    ops.clear();
    QTest::mouseClick(v->btnScreenCapture(), Qt::LeftButton);
    EXPECT_TRUE(ops.contains(QStringLiteral("startScreenCapture 0 10 1")));
    EXPECT_TRUE(v->screenSharing());
}

// The timer starts with the first remote picture or another participant's "IN", once.
TEST_F(VideoMeetingTest, TimerStartsWhenSomeoneElseIsIn)
{
    MCAGVideoMakingCallVC* v = makeView();
    settle(v);
    EXPECT_TRUE(v->isHost());
    EXPECT_TRUE(v->btnShare()->isVisible());
    EXPECT_TRUE(v->btnAddMember()->isEnabled());
    postStatus(QStringLiteral("other-session"), participant(QStringLiteral("e1"), QStringLiteral("IN")));
    postStatus(tel->sessionId(), participant(QStringLiteral("me"), QStringLiteral("IN")));
    postStatus(tel->sessionId(), participant(QStringLiteral("e1"), QStringLiteral("RINGING")));
    EXPECT_FALSE(v->timerRunning());
    postStatus(tel->sessionId(), participant(QStringLiteral("e1"), QStringLiteral("IN")));
    ASSERT_TRUE(v->timerRunning());
    EXPECT_EQ(v->labTimer()->text(), QStringLiteral("00:00"));
    timers.advance(3599 * 1000);
    EXPECT_EQ(v->labTimer()->text(), QStringLiteral("59:59"));
    timers.advance(1000);
    EXPECT_EQ(v->labTimer()->text(), QStringLiteral("01:00:00"));
    postStatus(tel->sessionId(), participant(QStringLiteral("e2"), QStringLiteral("IN")));
    timers.advance(125 * 1000);
    EXPECT_EQ(v->labTimer()->text(), QStringLiteral("01:02:05"));
    EXPECT_EQ(timers.liveTimers(), 1);
}

TEST_F(VideoMeetingTest, TheWindowStandsBesideTheMainWindow)
{
    QWidget main;
    main.setGeometry(100, 60, 700, 600);
    const QRect frame = MCAGVideoWC::calcRectFromWindow(&main);
    EXPECT_EQ(frame.width(), main.frameGeometry().height() * 2 / 3);
    EXPECT_EQ(frame.height(), main.frameGeometry().height());
    EXPECT_EQ(frame.y(), main.frameGeometry().y());
    EXPECT_EQ(frame.x(), std::min(main.frameGeometry().right() + 2, UICommon::screenWidth() - frame.width() - 1));

    // Logout closes the window and ends the call.
    MCAGVideoWC* window = MCAGVideoWC::showMakingCall();
    QPointer<MCAGVideoWC> guard(window);
    ASSERT_TRUE(window->isVisible());
    corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout);
    EXPECT_FALSE(MCAGVideoWC::existingInstance());
    QTRY_VERIFY(guard.isNull());
    EXPECT_TRUE(ops.contains(QStringLiteral("leaveChannel")));
    EXPECT_FALSE(XMUtil::isInChat());
}

// A guest's call window has no home view to stand beside, only the small login window: it opens
// at the size it has beside the home view at its usual size, as it does with no window at all.
TEST_F(VideoMeetingTest, WithoutTheHomeViewTheWindowOpensAtItsUsualSize)
{
    const int height = qRound(0.83 * UICommon::screenHeight());
    const QSize usual(height * 2 / 3, height);
    QWidget login;
    login.setGeometry(100, 60, 490, 505);
    QWidget home;
    home.setGeometry(100, 60, 1000, 720);
    const struct {
        const char* name;
        const QWidget* beside;
        bool homeView;
        QSize size;
    } cases[] = {
        { "beside the home view", &home, true, QSize(home.frameGeometry().height() * 2 / 3, home.frameGeometry().height()) },
        { "a guest beside the login window", &login, false, usual },
        { "no window at all", nullptr, false, usual },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = MCAGVideoWC::frameBeside(c.beside, c.homeView);
        EXPECT_EQ(frame.size(), c.size);
        if (c.beside) {
            EXPECT_EQ(frame.y(), c.beside->frameGeometry().y());
        }
    }
}

} // namespace

// Without a window manager nobody moves a window back onto the screen: the call window opens
// wholly on the main window's screen, beside it where there is room, else centred over it.
TEST_F(VideoMeetingTest, TheWindowOpensWhollyOnTheMainWindowsScreen)
{
    const QRect wide(0, 0, 1400, 900);
    const struct {
        const char* name;
        QRect frame;
        QRect main;
        QRect placed;
    } cases[] = {
        { "beside, with room", QRect(901, 100, 400, 600), QRect(100, 100, 800, 600), QRect(901, 100, 400, 600) },
        { "past the right edge", QRect(1201, 100, 560, 600), QRect(400, 100, 800, 600), QRect(520, 100, 560, 600) },
        { "taller than the screen", QRect(901, 0, 640, 960), QRect(100, 0, 800, 960), QRect(180, 0, 640, 900) },
        { "main window partly off the left", QRect(-99, 50, 300, 400), QRect(-500, 50, 400, 400), QRect(0, 50, 300, 400) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callwindows::frameOnScreen(c.frame, c.main, wide), c.placed);
    }

    // The real window on this test's fixed screen, its main window reaching below the screen.
    QWidget main;
    const QRect area = main.screen()->availableGeometry();
    main.setGeometry(area.left() + 40, area.top() + 20, area.width() / 2, area.height() + 200);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    MCAGVideoWC* window = MCAGVideoWC::showMakingCall();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->screen(), main.screen());
    EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
                                                        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    MCAGVideoWC::destory();
}

// Esc leaves full screen as the button does: the window, the button and the list follow.
TEST_F(VideoMeetingTest, EscapeLeavesFullScreen)
{
    MCAGVideoWC* window = MCAGVideoWC::showMakingCall();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MCAGVideoMakingCallVC* v = window->makingCall();
    QTest::mouseClick(v->btnFullScreen(), Qt::LeftButton);
    ASSERT_TRUE(v->stateFullscreen());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(v->stateFullscreen());
    EXPECT_EQ(MCMeetingPanel::imageNameOf(v->btnFullScreen()), QStringLiteral("icon_Full-screen.png"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 30000);
}

// While the call rings the ringing screen and the bar share the window: in either language
// its cancel button and every button of the bar show whole, none over another.
TEST_F(VideoMeetingTest, TheRingingScreenLeavesTheBarsButtonsClear)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    for (const bool inEnglish : { false, true }) {
        SCOPED_TRACE(inEnglish ? "English" : "Chinese");
        if (inEnglish) {
            QCoreApplication::installTranslator(&english);
        }
        MCAGVideoMakingCallVC* v = makeView();
        MCAGAudioMakingCallVC* ringing = v->makingCall();
        ASSERT_TRUE(ringing);
        ASSERT_TRUE(ringing->isVisible());
        QPushButton* cancel = ringing->btnCancel();
        EXPECT_EQ(cancel->text(), inEnglish ? QStringLiteral("Cancel") : QStringLiteral("取消"));
        EXPECT_EQ(v->btnHungup()->text(), inEnglish ? QStringLiteral("Hang Up") : QStringLiteral("挂断"));
        settle(v);
        // Where a widget shows in the window, clipped by the widgets above it.
        const auto inWindow = [v](const QWidget* w) { return QRect(w->mapTo(v, QPoint(0, 0)), w->size()); };
        QList<const QWidget*> buttons { cancel };
        for (const QPushButton* b : v->viewButtons()->findChildren<QPushButton*>()) {
            if (b->isVisible()) {
                buttons.append(b);
            }
        }
        ASSERT_TRUE(buttons.contains(v->btnFullScreen()));
        ASSERT_TRUE(buttons.contains(v->btnScreenCapture()));
        for (const QWidget* b : buttons) {
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_TRUE(v->rect().contains(inWindow(b)));
            // Its text fits inside the button.
            if (const auto* push = qobject_cast<const QPushButton*>(b); push && !push->text().isEmpty()) {
                EXPECT_LE(push->fontMetrics().horizontalAdvance(push->text()), push->width()) << push->text().toStdString();
            }
            for (const QWidget* other : buttons) {
                if (other != b) {
                    EXPECT_FALSE(inWindow(b).intersects(inWindow(other))) << other->objectName().toStdString();
                }
            }
        }
        // Nothing of the bar lies over the cancel button, nor the ringing screen over the bar.
        EXPECT_FALSE(inWindow(ringing).intersects(inWindow(v->viewButtons())));
        EXPECT_EQ(v->childAt(inWindow(cancel).center()), cancel);
        EXPECT_EQ(v->childAt(inWindow(v->btnFullScreen()).center()), v->btnFullScreen());
        EXPECT_EQ(v->childAt(inWindow(v->btnScreenCapture()).center()), v->btnScreenCapture());
        delete view.data();
    }
    QCoreApplication::removeTranslator(&english);
}

// At every width the window takes, from its narrowest to its usual widths, and in either
// language, the bar shows each button and the timer whole: every text fits the box its widget
// draws it in, nothing lies over another or past the window's edge.
TEST_F(VideoMeetingTest, TheBarShowsEveryButtonAndTheTimerWholeAtAnyWidth)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    const auto scope = qScopeGuard([&english] { QCoreApplication::removeTranslator(&english); });
    // The box a push button draws its text in: inside its border and padding.
    const auto contentBox = [](const QPushButton* b) {
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        return b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    };
    for (const bool inEnglish : { false, true }) {
        SCOPED_TRACE(inEnglish ? "English" : "Chinese");
        if (inEnglish) {
            QCoreApplication::installTranslator(&english);
        }
        QPointer<MCAGVideoWC> window = MCAGVideoWC::showMakingCall();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        MCAGVideoMakingCallVC* v = window->makingCall();
        ASSERT_TRUE(v->isHost());
        EXPECT_EQ(v->btnHungup()->text(), inEnglish ? QStringLiteral("Hang Up") : QStringLiteral("挂断"));
        for (const int width : { window->minimumWidth(), 388, 460, 534, 800 }) {
            SCOPED_TRACE(width);
            window->resize(width, 600);
            QTRY_COMPARE_WITH_TIMEOUT(window->width(), std::max(width, window->minimumWidth()), corvanel::test::kPatienceMs);
            settle(v);
            // Before the call connects the host's timer says so in words; later it counts up to hours.
            for (const QString& timer : { v->labTimer()->text(), callwindows::durationText(99 * 3600 + 59 * 60 + 59) }) {
                SCOPED_TRACE(timer.toStdString());
                v->labTimer()->setText(timer);
                const auto inWindow = [&](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
                QList<const QWidget*> shown { v->labTimer(), v->imgSignal() };
                for (const QPushButton* b : v->viewButtons()->findChildren<QPushButton*>()) {
                    if (b->isVisible()) {
                        shown.append(b);
                    }
                }
                ASSERT_EQ(shown.size(), 2 + 8) << "hang up and seven icon buttons";
                for (const QWidget* w : shown) {
                    SCOPED_TRACE(w->objectName().toStdString());
                    EXPECT_TRUE(w->isVisible());
                    EXPECT_TRUE(window->rect().contains(inWindow(w)));
                    EXPECT_TRUE(inWindow(v->viewButtons()).contains(inWindow(w)));
                    for (const QWidget* other : shown) {
                        if (other != w) {
                            EXPECT_FALSE(inWindow(w).intersects(inWindow(other))) << other->objectName().toStdString();
                        }
                    }
                }
                const QRect box = contentBox(v->btnHungup());
                const QFontMetrics hangUp = v->btnHungup()->fontMetrics();
                EXPECT_LE(hangUp.horizontalAdvance(v->btnHungup()->text()), box.width());
                EXPECT_LE(hangUp.height(), box.height());
                const QFontMetrics timerFont = v->labTimer()->fontMetrics();
                EXPECT_LE(timerFont.horizontalAdvance(timer), v->labTimer()->contentsRect().width());
                EXPECT_LE(timerFont.height(), v->labTimer()->contentsRect().height());
            }
        }
        MCAGVideoWC::destory();
        QTRY_VERIFY_WITH_TIMEOUT(!window, corvanel::test::kPatienceMs);
    }
}
