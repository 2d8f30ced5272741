// The calls' media engine against a Janus the test starts: what one participant sends shows in
// the other's tile, screen sharing fills the sharer's tile, leaving and failures reach the
// engine's events.

#include "CallsTestSupport.h"

#include "shell/IsolatedText.h"
#include "calls/MCAGVideoView.h"
#include "calls/WebRtcMediaEngine.h"
#include "shell/AppNotifications.h"

#include <JanusServer.h>
#include <SoundMeter.h>
#include <XvfbDisplay.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>

#include <algorithm>
#include <map>

using namespace calls_test;
using corvanel::test::JanusServer;
using corvanel::test::SoundMeter;
using corvanel::test::waitUntil;

namespace {

constexpr quint64 kOwnUid = 500;
constexpr quint64 kOtherUid = 501;

QColor centreColour(const QImage& image)
{
    return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
}

bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return a.isValid() && std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

MediaServerSettings serverOf(const JanusServer& janus)
{
    return { janus.url() };
}

// A display of its own to share, the whole screen in one colour; DISPLAY names it while this
// lives.
class ScreenToShare {
public:
    ScreenToShare() = default;
    ScreenToShare(const ScreenToShare&) = delete;
    ScreenToShare& operator=(const ScreenToShare&) = delete;
    ~ScreenToShare()
    {
        if (m_x) {
            qputenv("DISPLAY", m_previous);
            XCloseDisplay(m_x);
        }
    }
    // False without an Xvfb to start.
    bool start(const QColor& colour)
    {
        if (!m_display.start()) {
            return false;
        }
        m_x = XOpenDisplay(m_display.name().constData());
        if (m_x) {
            XSetWindowBackground(m_x, DefaultRootWindow(m_x), colour.rgb() & 0xFFFFFF);
            XClearWindow(m_x, DefaultRootWindow(m_x));
            XFlush(m_x);
            m_previous = qgetenv("DISPLAY");
            qputenv("DISPLAY", m_display.name());
        }
        return true;
    }
    bool painted() const { return m_x != nullptr; }

private:
    corvanel::test::XvfbDisplay m_display;
    Display* m_x = nullptr;
    QByteArray m_previous;
};

} // namespace

class WebRtcMediaEngineTest : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const QString reason = JanusServer::unavailableReason();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << qPrintable(reason);
        }
        ASSERT_TRUE(janus.start()) << qPrintable(janus.output());
    }

    // An engine without devices that sends the given colour (and a tone).
    std::unique_ptr<WebRtcMediaEngine> engineSending(const QColor& colour)
    {
        auto engine = std::make_unique<WebRtcMediaEngine>(serverOf(janus), MediaDevices {});
        media::Sources sources;
        sources.video = media::Sources::Video::Colour;
        sources.colour = colour;
        sources.audio = media::Sources::Audio::Tone;
        engine->setSources(sources);
        engine->enableVideo();
        return engine;
    }

    // The key a member gets from the call server: a room per channel, a token per join.
    QString keyFor(const QString& channel)
    {
        if (!rooms.contains(channel)) {
            rooms.insert(channel, janus.openRoom());
        }
        return janus.member(rooms[channel]).toKey();
    }

    // Joins as the call controller does: told who is in the call first.
    void joinAndWait(MediaEngine& engine, quint64 uid, const QString& channel = QStringLiteral("chan-media"))
    {
        engine.setMembers(members);
        bool joined = false;
        ASSERT_EQ(engine.joinChannel(keyFor(channel), channel, QString(), uid, [&](const QString&, quint64, int) { joined = true; }), 0);
        ASSERT_TRUE(waitUntil([&] { return joined; }, 15000)) << qPrintable(janus.output());
    }

    JanusServer janus;
    QHash<QString, JanusServer::Room> rooms;
    // The media ids of the call's rows.
    QSet<quint64> members { kOwnUid, kOtherUid, kOwnUid + 10 };
};

TEST_F(WebRtcMediaEngineTest, TheOtherSideSeesThePictureUntilItLeaves)
{
    const QColor green(30, 200, 60);
    auto other = engineSending(green);
    auto own = engineSending(QColor(20, 20, 200));
    QStringList events;
    QObject::connect(own.get(), &MediaEngine::didJoinedOfUid, [&](quint64 uid, int) { events << QStringLiteral("joined %1").arg(uid); });
    QObject::connect(own.get(), &MediaEngine::firstRemoteVideoDecodedOfUid,
        [&](quint64 uid, QSize size, int) { events << QStringLiteral("frame %1 %2x%3").arg(uid).arg(size.width()).arg(size.height()); });
    QObject::connect(own.get(), &MediaEngine::didOfflineOfUid, [&](quint64 uid, int) { events << QStringLiteral("offline %1").arg(uid); });

    joinAndWait(*other, kOtherUid);
    joinAndWait(*own, kOwnUid);
    std::unique_ptr<MCAGVideoView> tile(
        MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), kOtherUid, own.get()));
    EXPECT_EQ(tile->labName()->text(), IsolatedText::isolated(QStringLiteral("张三")));
    ASSERT_TRUE(waitUntil([&] { return tile->viewVideo()->frameCount() >= 3; }, 15000)) << qPrintable(events.join(u','));
    EXPECT_TRUE(near(centreColour(tile->viewVideo()->frame()), green)) << qPrintable(centreColour(tile->viewVideo()->frame()).name());
    EXPECT_EQ(events.mid(0, 2), (QStringList { "joined 501", "frame 501 640x360" }));

    // A quality figure comes from the connection's statistics.
    QSignalSpy quality(own.get(), &MediaEngine::networkQuality);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& args : quality) {
            if (args.at(1).toInt() >= 1 && args.at(1).toInt() <= 5) {
                return true;
            }
        }
        return false;
    }, 10000));

    bool left = false;
    other->leaveChannel([&] { left = true; });
    ASSERT_TRUE(waitUntil([&] { return left; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("offline 501")); }, 10000));
    EXPECT_TRUE(tile->viewVideo()->frame().isNull());
    tile->destory();
    bool ownLeft = false;
    own->leaveChannel([&] { ownLeft = true; });
    EXPECT_TRUE(waitUntil([&] { return ownLeft; }, 10000));
}

// Alone in a call with a healthy media server nothing is received, yet the link is good: the
// signal shows the link's quality, never "down".
TEST_F(WebRtcMediaEngineTest, AloneInTheCallTheSignalShowsTheLink)
{
    auto own = engineSending(QColor(20, 20, 200));
    QSignalSpy quality(own.get(), &MediaEngine::networkQuality);
    joinAndWait(*own, kOwnUid, QStringLiteral("chan-alone"));
    constexpr int kReports = 3;
    ASSERT_TRUE(waitUntil([&] { return quality.size() >= kReports; }, corvanel::test::kPatienceMs));
    for (int i = 0; i < kReports; ++i) {
        const int rx = quality.at(i).at(2).toInt();
        SCOPED_TRACE(i);
        EXPECT_GE(rx, 1);
        EXPECT_LE(rx, 5);
        EXPECT_LT(XMUtil::levelForQuality(rx), 6);
    }
    bool left = false;
    own->leaveChannel([&] { left = true; });
    EXPECT_TRUE(waitUntil([&] { return left; }, corvanel::test::kPatienceMs));
}

// One side turns the camera off: through the media server the other side's tile of it shows the
// camera-off face (avatar, name, "camera off") within a second instead of a frozen picture, and
// someone who joins later sees the same; the picture comes back with the camera.
TEST_F(WebRtcMediaEngineTest, ACameraTurnedOffShowsAsSuchOnTheOtherSide)
{
    const QColor green(30, 200, 60);
    auto other = engineSending(green);
    auto own = engineSending(QColor(20, 20, 200));
    joinAndWait(*other, kOtherUid);
    joinAndWait(*own, kOwnUid);
    std::unique_ptr<MCAGVideoView> tile(
        MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), kOtherUid, own.get()));
    ASSERT_TRUE(waitUntil([&] { return tile->viewVideo()->frameCount() >= 3; }, 15000));
    EXPECT_FALSE(tile->cameraOff());

    // Within a second of this program's own time: what a loaded machine holds this process back
    // (a tick of a short timer that comes late) is not counted against the path; a path that
    // waits by itself (a poll, a delay it sets) still shows in full.
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 heldBack = 0;
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        heldBack += std::max<qint64>(0, sinceTick.restart() - 2 * ticks.interval());
    });
    clock.start();
    sinceTick.start();
    ticks.start();
    ASSERT_EQ(other->enableLocalVideo(false), 0);
    ASSERT_TRUE(waitUntil([&] { return tile->cameraOff(); }, 10000));
    ticks.stop();
    heldBack += std::max<qint64>(0, sinceTick.elapsed() - 2 * ticks.interval());
    EXPECT_LT(clock.elapsed() - heldBack, 1000) << clock.elapsed() << " ms, of which held back " << heldBack;
    EXPECT_TRUE(tile->labCameraOff()->isVisibleTo(tile.get()));
    EXPECT_TRUE(tile->labCameraOff()->text().contains(QStringLiteral("张三")));
    EXPECT_TRUE(tile->labCameraOff()->text().contains(QStringLiteral("摄像头已关闭")));
    EXPECT_TRUE(tile->viewVideo()->frame().isNull());

    // Someone who joins while the camera is off gets a tile that says so at once.
    auto later = engineSending(QColor(200, 20, 20));
    std::unique_ptr<MCAGVideoView> laterTile;
    QObject::connect(later.get(), &MediaEngine::firstRemoteVideoDecodedOfUid, [&](quint64 uid, QSize, int) {
        if (uid == kOtherUid && !laterTile) {
            laterTile.reset(MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), uid, later.get()));
        }
    });
    joinAndWait(*later, kOwnUid + 10);
    ASSERT_TRUE(waitUntil([&] { return laterTile && laterTile->cameraOff(); }, 15000));

    ASSERT_EQ(other->enableLocalVideo(true), 0);
    ASSERT_TRUE(waitUntil([&] { return !tile->cameraOff() && !laterTile->cameraOff(); }, 10000));
    const int frames = tile->viewVideo()->frameCount();
    ASSERT_TRUE(waitUntil([&] { return tile->viewVideo()->frameCount() > frames + 2; }, 15000));
    EXPECT_FALSE(tile->labCameraOff()->isVisibleTo(tile.get()));
    tile->destory();
    laterTile->destory();
}

TEST_F(WebRtcMediaEngineTest, ASharedScreenShowsInTheSharersTile)
{
    ScreenToShare screen;
    if (!screen.start(QColor(0xE0, 0xC0, 0x20))) {
        GTEST_SKIP() << "no Xvfb to share a screen of";
    }
    ASSERT_TRUE(screen.painted());

    auto sharer = engineSending(QColor(30, 200, 60));
    auto viewer = engineSending(QColor(20, 20, 200));
    joinAndWait(*sharer, kOtherUid);
    joinAndWait(*viewer, kOwnUid);
    std::unique_ptr<MCAGVideoView> tile(
        MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), kOtherUid, viewer.get()));
    ASSERT_TRUE(waitUntil([&] { return near(centreColour(tile->viewVideo()->frame()), QColor(30, 200, 60)); }, 15000));

    ASSERT_EQ(sharer->startScreenCapture(0, 5, QRect(10, 10, 200, 120)), 0);
    ASSERT_TRUE(waitUntil([&] { return near(centreColour(tile->viewVideo()->frame()), QColor(0xE0, 0xC0, 0x20)); }, 15000))
        << qPrintable(centreColour(tile->viewVideo()->frame()).name());
    EXPECT_EQ(tile->viewVideo()->frame().size(), QSize(200, 120));

    // Sharing ends: the camera picture is back.
    QSignalSpy stopped(sharer.get(), &MediaEngine::screenCaptureStopped);
    sharer->stopScreenCapture();
    ASSERT_TRUE(waitUntil([&] { return near(centreColour(tile->viewVideo()->frame()), QColor(30, 200, 60)); }, 15000));
    EXPECT_TRUE(stopped.isEmpty());

    // Shared again, and the media server hangs up the screen's connection alone: the sharer hears
    // that its share stopped, and the camera picture is back in the other's tile.
    ASSERT_EQ(sharer->startScreenCapture(0, 5, QRect(10, 10, 200, 120)), 0);
    ASSERT_TRUE(waitUntil([&] { return near(centreColour(tile->viewVideo()->frame()), QColor(0xE0, 0xC0, 0x20)); }, 15000));
    const QString screenHandle = janus.publisherHandle(media::screenFeedIdOf(kOtherUid));
    ASSERT_FALSE(screenHandle.isEmpty());
    EXPECT_EQ(janus.askAdmin(screenHandle, QStringLiteral("hangup_webrtc")).value(QLatin1String("janus")).toString(), QStringLiteral("success"));
    ASSERT_TRUE(waitUntil([&] { return !stopped.isEmpty(); }, corvanel::test::kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return near(centreColour(tile->viewVideo()->frame()), QColor(30, 200, 60)); }, 15000));
    tile->destory();
}

// A shared screen takes the sharer's tile whatever the sharer's camera does, as the tile draws
// it: no camera-off face over the screen while the share lasts, also in the tile of someone who
// joins during the share; once it ends each tile is as it was before.
TEST_F(WebRtcMediaEngineTest, ASharedScreenIsDrawnInTheSharersTileWhateverTheCamera)
{
    const QColor screenColour(0x20, 0xC0, 0xE0);
    ScreenToShare screen;
    if (!screen.start(screenColour)) {
        GTEST_SKIP() << "no Xvfb to share a screen of";
    }
    ASSERT_TRUE(screen.painted());

    const QColor cameraColour(30, 200, 60);
    const QColor coverColour(0x2B, 0x2B, 0x2B);
    enum class Camera { On, Absent, TurnedOff, TurnedOffDuringTheShare };
    struct Case {
        const char* name;
        Camera camera;
    };
    const Case cases[] = {
        { "camera on", Camera::On },
        { "no camera", Camera::Absent },
        { "camera turned off", Camera::TurnedOff },
        { "camera turned off during the share", Camera::TurnedOffDuringTheShare },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString channel = QStringLiteral("chan-share-%1").arg(int(c.camera));
        std::unique_ptr<WebRtcMediaEngine> sharer;
        if (c.camera == Camera::Absent) {
            sharer = std::make_unique<WebRtcMediaEngine>(serverOf(janus), MediaDevices {});
            sharer->enableVideo();
        } else {
            sharer = engineSending(cameraColour);
        }
        if (c.camera == Camera::TurnedOff) {
            ASSERT_EQ(sharer->enableLocalVideo(false), 0);
        }
        auto viewer = engineSending(QColor(20, 20, 200));
        auto later = engineSending(QColor(200, 20, 20));
        // Each viewer's tile of the sharer, made when the engine tells the window of it.
        std::map<MediaEngine*, std::unique_ptr<MCAGVideoView>> tiles;
        for (MediaEngine* engine : { static_cast<MediaEngine*>(viewer.get()), static_cast<MediaEngine*>(later.get()) }) {
            QObject::connect(engine, &MediaEngine::firstRemoteVideoDecodedOfUid, [&tiles, engine](quint64 uid, QSize, int) {
                if (uid == kOtherUid && !tiles[engine]) {
                    tiles[engine].reset(
                        MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), uid, engine));
                }
            });
        }
        const auto drawn = [](MCAGVideoView* tile, QPoint at) {
            const QImage image = tile->grab().toImage();
            return QColor(image.pixel(at.x() * image.width() / tile->width(), at.y() * image.height() / tile->height()));
        };
        const auto centre = [](const MCAGVideoView* tile) { return QPoint(tile->width() / 2, tile->height() / 2); };
        // What the tile shows without a share: the camera's picture, or the face that says the
        // camera is off (drawn in its own grey down to the corner, over the picture's black).
        const auto asWithoutShare = [&](MCAGVideoView* tile, bool cameraOn) {
            if (!tile) {
                return false;
            }
            if (cameraOn) {
                return !tile->viewCameraOff()->isVisibleTo(tile) && near(drawn(tile, centre(tile)), cameraColour);
            }
            return tile->viewCameraOff()->isVisibleTo(tile) && near(drawn(tile, QPoint(6, tile->height() - 6)), coverColour, 8)
                && !near(drawn(tile, centre(tile)), screenColour);
        };
        // What a tile draws, for a failure's message.
        const auto describe = [&](MCAGVideoView* tile) {
            if (!tile) {
                return QStringLiteral("no tile");
            }
            return QStringLiteral("camera off %1, screen %2, cover %3, centre %4, corner %5, frames %6")
                .arg(tile->cameraOff())
                .arg(tile->screenShared())
                .arg(tile->viewCameraOff()->isVisibleTo(tile))
                .arg(drawn(tile, centre(tile)).name(), drawn(tile, QPoint(6, tile->height() - 6)).name())
                .arg(tile->viewVideo()->frameCount());
        };
        const auto showsTheScreen = [&](MCAGVideoView* tile) {
            return tile && tile->screenShared() && !tile->viewCameraOff()->isVisibleTo(tile)
                && near(drawn(tile, centre(tile)), screenColour);
        };

        joinAndWait(*sharer, kOtherUid, channel);
        joinAndWait(*viewer, kOwnUid, channel);
        const bool cameraOnBefore = c.camera == Camera::On || c.camera == Camera::TurnedOffDuringTheShare;
        ASSERT_TRUE(waitUntil([&] { return asWithoutShare(tiles[viewer.get()].get(), cameraOnBefore); }, corvanel::test::kPatienceMs))
            << qPrintable(describe(tiles[viewer.get()].get()));
        MCAGVideoView* tile = tiles[viewer.get()].get();

        ASSERT_EQ(sharer->startScreenCapture(0, 5, QRect(10, 10, 200, 120)), 0);
        ASSERT_TRUE(waitUntil([&] { return showsTheScreen(tile); }, corvanel::test::kPatienceMs)) << qPrintable(describe(tile));
        if (c.camera == Camera::TurnedOffDuringTheShare) {
            ASSERT_EQ(sharer->enableLocalVideo(false), 0);
            ASSERT_TRUE(waitUntil([&] { return tile->cameraOff(); }, corvanel::test::kPatienceMs));
            const int frames = tile->viewVideo()->frameCount();
            ASSERT_TRUE(waitUntil([&] { return tile->viewVideo()->frameCount() > frames + 2; }, corvanel::test::kPatienceMs));
            EXPECT_TRUE(showsTheScreen(tile)) << qPrintable(describe(tile));
        }
        // Someone who joins during the share gets the sharer's tile with the screen in it.
        joinAndWait(*later, kOwnUid + 10, channel);
        ASSERT_TRUE(waitUntil([&] { return showsTheScreen(tiles[later.get()].get()); }, corvanel::test::kPatienceMs))
            << qPrintable(describe(tiles[later.get()].get()));

        // The share ends: each tile is as the camera leaves it.
        const bool cameraOnAfter = c.camera == Camera::On;
        sharer->stopScreenCapture();
        for (MediaEngine* engine : { static_cast<MediaEngine*>(viewer.get()), static_cast<MediaEngine*>(later.get()) }) {
            MCAGVideoView* seen = tiles[engine].get();
            EXPECT_TRUE(waitUntil([&] { return !seen->screenShared() && asWithoutShare(seen, cameraOnAfter); }, corvanel::test::kPatienceMs))
                << qPrintable(describe(seen));
        }

        for (auto& [engine, view] : tiles) {
            view->destory();
        }
        for (WebRtcMediaEngine* engine : { later.get(), viewer.get(), sharer.get() }) {
            bool left = false;
            engine->leaveChannel([&] { left = true; });
            EXPECT_TRUE(waitUntil([&] { return left; }, corvanel::test::kPatienceMs));
        }
    }
}

// A device that goes away mid-call (a camera unplugged, the sound server gone): the own side
// hears it in words, the other stream goes on, and the call can be left as ever.
TEST_F(WebRtcMediaEngineTest, ADeviceGoneMidCallIsSaidAndTheCallGoesOn)
{
    struct Case {
        bool video;
        int error;
    };
    for (const Case& lost : { Case { true, WebRtcMediaEngine::kErrorCameraLost }, Case { false, WebRtcMediaEngine::kErrorMicrophoneLost } }) {
        SCOPED_TRACE(lost.video ? "camera" : "microphone");
        const QString channel = QStringLiteral("chan-lost-%1").arg(lost.video);
        const QColor red(220, 30, 30);
        auto own = std::make_unique<WebRtcMediaEngine>(serverOf(janus), MediaDevices {});
        media::Sources sources;
        sources.video = media::Sources::Video::Colour;
        sources.colour = red;
        sources.audio = media::Sources::Audio::Tone;
        (lost.video ? sources.videoFailsAfterMs : sources.audioFailsAfterMs) = 6000;
        own->setSources(sources);
        own->enableVideo();
        VideoSurface ownTile;
        own->startCaptureDeviceTest(&ownTile);
        QSignalSpy ownErrors(own.get(), &MediaEngine::didOccurError);

        auto other = engineSending(QColor(20, 20, 200));
        media::Sinks tap;
        tap.tapAudio = true;
        other->setSinks(tap);
        SoundMeter heard;
        QObject::connect(other->room(), &media::MediaRoom::feedAudio, [&](quint64, const QByteArray& samples, int) { heard.add(samples); });
        QList<quint64> offline;
        QObject::connect(other.get(), &MediaEngine::didOfflineOfUid, [&](quint64 uid, int) { offline << uid; });
        joinAndWait(*own, kOwnUid, channel);
        joinAndWait(*other, kOtherUid, channel);
        std::unique_ptr<MCAGVideoView> tile(
            MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), kOwnUid, other.get()));
        ASSERT_TRUE(waitUntil([&] { return tile->viewVideo()->frameCount() >= 3 && heard.powerAt(440, 48000, 4800) > 0.01; }, 15000))
            << qPrintable(janus.output());

        // The device goes: the own side says so.
        ASSERT_TRUE(waitUntil([&] { return !ownErrors.isEmpty(); }, 15000));
        EXPECT_EQ(ownErrors.at(0).at(0).toInt(), lost.error);
        EXPECT_FALSE(XMUtil::textForError(lost.error).isEmpty());
        EXPECT_NE(XMUtil::textForError(lost.error), XMUtil::textForError(-1));
        if (lost.video) {
            EXPECT_EQ(ownTile.placeholderText(), WebRtcMediaEngine::cameraLostText());
            EXPECT_TRUE(ownTile.frame().isNull());
        }

        // The other stream goes on.
        if (lost.video) {
            const int samples = heard.sampleCount();
            ASSERT_TRUE(waitUntil([&] { return heard.sampleCount() >= samples + 48000 && heard.powerAt(440, 48000, 4800) > 0.01; }, 10000));
        } else {
            const int frames = tile->viewVideo()->frameCount();
            ASSERT_TRUE(waitUntil([&] { return tile->viewVideo()->frameCount() >= frames + 10; }, 10000));
            EXPECT_TRUE(near(centreColour(tile->viewVideo()->frame()), red));
        }
        EXPECT_TRUE(offline.isEmpty());
        EXPECT_EQ(ownErrors.size(), 1);

        // Leaving works as ever, and the other side hears of it.
        bool left = false;
        own->leaveChannel([&] { left = true; });
        ASSERT_TRUE(waitUntil([&] { return left; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return offline.contains(kOwnUid); }, 10000));
        tile->destory();
        bool otherLeft = false;
        other->leaveChannel([&] { otherLeft = true; });
        ASSERT_TRUE(waitUntil([&] { return otherLeft; }, 10000));
    }
}

// The media server goes for good mid-call: once joining again has failed, every tile says so
// in words instead of holding the last picture, and the call can be left.
TEST_F(WebRtcMediaEngineTest, TheMediaServerGoneMidCallIsSaidInTheTiles)
{
    auto other = engineSending(QColor(30, 200, 60));
    auto own = engineSending(QColor(20, 20, 200));
    VideoSurface ownTile;
    own->startCaptureDeviceTest(&ownTile);
    QSignalSpy errors(own.get(), &MediaEngine::didOccurError);
    joinAndWait(*other, kOtherUid, QStringLiteral("chan-gone"));
    joinAndWait(*own, kOwnUid, QStringLiteral("chan-gone"));
    std::unique_ptr<MCAGVideoView> tile(
        MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), kOtherUid, own.get()));
    ASSERT_TRUE(waitUntil([&] { return tile->viewVideo()->frameCount() >= 3; }, 15000));

    janus.stop();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 20000));
    EXPECT_EQ(errors.at(0).at(0).toInt(), WebRtcMediaEngine::kErrorMediaLost);
    EXPECT_TRUE(tile->viewVideo()->frame().isNull());
    EXPECT_FALSE(tile->viewVideo()->placeholderText().isEmpty());
    EXPECT_EQ(ownTile.placeholderText(), tile->viewVideo()->placeholderText());
    bool left = false;
    own->leaveChannel([&] { left = true; });
    EXPECT_TRUE(waitUntil([&] { return left; }, 10000));
    tile->destory();
}

TEST_F(WebRtcMediaEngineTest, AnUnreachableMediaServerIsAnErrorNotAHang)
{
    MediaServerSettings settings = serverOf(janus);
    settings.url = QUrl(QStringLiteral("http://127.0.0.1:%1/janus").arg(JanusServer::freePort()));
    WebRtcMediaEngine engine(settings, MediaDevices {});
    engine.enableVideo();
    QSignalSpy errors(&engine, &MediaEngine::didOccurError);
    bool joined = false;
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(engine.joinChannel(media::RoomAccess { 1, QStringLiteral("pin"), QStringLiteral("token") }.toKey(), QStringLiteral("chan-x"),
                  QString(), kOwnUid, [&](const QString&, quint64, int) { joined = true; }),
        0);
    ASSERT_TRUE(errors.wait(corvanel::test::kPatienceMs));
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(errors.at(0).at(0).toInt(), WebRtcMediaEngine::kErrorMediaServer);
    EXPECT_FALSE(joined);
    EXPECT_FALSE(XMUtil::textForError(WebRtcMediaEngine::kErrorMediaServer).isEmpty());
    // The call can still be left.
    bool left = false;
    engine.leaveChannel([&] { left = true; });
    EXPECT_TRUE(waitUntil([&] { return left; }, 3000));
}

// Without a camera the own tile says so, and the others' tile of this user says the same: no
// picture is sent that this user never sees.
TEST_F(WebRtcMediaEngineTest, WithoutACameraTheOwnTileAndTheOthersTilesSaySo)
{
    auto noCamera = std::make_unique<WebRtcMediaEngine>(serverOf(janus), MediaDevices {});
    noCamera->enableVideo();
    VideoSurface surface;
    noCamera->startCaptureDeviceTest(&surface);
    EXPECT_EQ(surface.placeholderText(), WebRtcMediaEngine::noCameraText());
    surface.resize(200, 200);
    const QImage shown = surface.grab().toImage();
    // Words drawn on black, not a black tile alone.
    bool light = false;
    for (int y = 0; y < shown.height() && !light; ++y) {
        for (int x = 0; x < shown.width() && !light; ++x) {
            light = qGray(shown.pixel(x, y)) > 128;
        }
    }
    EXPECT_TRUE(light);

    auto viewer = engineSending(QColor(20, 20, 200));
    std::unique_ptr<MCAGVideoView> tile;
    QObject::connect(viewer.get(), &MediaEngine::firstRemoteVideoDecodedOfUid, [&](quint64 uid, QSize, int) {
        if (uid == kOtherUid && !tile) {
            tile.reset(MCAGVideoView::createRemoteViewWithEmploy(C2Biz::findEmployById(QStringLiteral("e1")), uid, viewer.get()));
        }
    });
    joinAndWait(*noCamera, kOtherUid, QStringLiteral("chan-no-camera"));
    joinAndWait(*viewer, kOwnUid, QStringLiteral("chan-no-camera"));
    ASSERT_TRUE(waitUntil([&] { return tile && tile->cameraOff(); }, corvanel::test::kPatienceMs)) << qPrintable(janus.output());
    EXPECT_TRUE(tile->labCameraOff()->isVisibleTo(tile.get()));
    EXPECT_EQ(tile->labCameraOff()->text(), QStringLiteral("%1\n无摄像头").arg(IsolatedText::isolated(QStringLiteral("张三"))));
    EXPECT_EQ(tile->viewVideo()->frameCount(), 0);
    tile->destory();
}

// Nobody is taken whom the call's rows do not name: a participant they leave out is neither a
// tile nor heard until they name it, and one they no longer name goes.
TEST_F(WebRtcMediaEngineTest, OnlyThoseTheRowsNameAreTaken)
{
    constexpr quint64 kOutsiderUid = 599;
    auto other = engineSending(QColor(30, 200, 60));
    auto outsider = engineSending(QColor(220, 30, 30));
    auto own = engineSending(QColor(20, 20, 200));
    QList<quint64> joined;
    QList<quint64> offline;
    QObject::connect(own.get(), &MediaEngine::didJoinedOfUid, [&](quint64 uid, int) { joined << uid; });
    QObject::connect(own.get(), &MediaEngine::didOfflineOfUid, [&](quint64 uid, int) { offline << uid; });
    const QString channel = QStringLiteral("chan-rows");
    joinAndWait(*outsider, kOutsiderUid, channel);
    joinAndWait(*other, kOtherUid, channel);
    joinAndWait(*own, kOwnUid, channel);
    ASSERT_TRUE(waitUntil([&] { return joined.contains(kOtherUid); }, corvanel::test::kPatienceMs)) << qPrintable(janus.output());
    EXPECT_TRUE(corvanel::test::staysFalse([&] { return joined.contains(kOutsiderUid); }, 2000));

    own->setMembers({ kOwnUid, kOutsiderUid });
    EXPECT_TRUE(waitUntil([&] { return joined.contains(kOutsiderUid); }, corvanel::test::kPatienceMs));
    EXPECT_TRUE(waitUntil([&] { return offline.contains(kOtherUid); }, corvanel::test::kPatienceMs));
    EXPECT_FALSE(offline.contains(kOutsiderUid));
}

TEST_F(WebRtcMediaEngineTest, TheLocalTileCarriesTheOwnNameButNoZoom)
{
    std::unique_ptr<MCAGVideoView> tile(MCAGVideoView::createLocalView());
    EXPECT_TRUE(tile->localVideo());
    ASSERT_NE(tile->labName(), nullptr);
    // Shown isolated and as plain text, like every name a tile shows.
    EXPECT_EQ(tile->labName()->text(), IsolatedText::isolated(QStringLiteral("本人")));
    EXPECT_EQ(tile->labName()->textFormat(), Qt::PlainText);
    EXPECT_EQ(tile->btnZoom(), nullptr);
    EXPECT_EQ(tile->employ()->employId(), QStringLiteral("me"));
}
