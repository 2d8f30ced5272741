/*
 * Turns the state of a call session into media engine events. A join completes on a later turn of
 * the event loop; peers then arrive by two routes, one fetch of the session detail and the status
 * notifications, and both lead to remoteIn, while remoteOut is driven by notifications alone.
 * These two keep the set of present uids, and a timer paints a picture for each uid in that set
 * that has a live canvas. The state never goes back to Idle, so one object joins at most one
 * channel. Camera preview and screen grabbing do not need a join, but leaving the channel ends the
 * grabbing.
 */
#include "calls/LocalMediaEngine.h"

#include "shell/AppNotifications.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCamera>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

namespace {

constexpr int kRemoteFrameMs = 100;
constexpr int kQualityMs = 2000;
const QSize kRemotePictureSize(320, 240);

// A muted participant still counts as present. The match is exact and case-sensitive, and a word
// found in neither this list nor the one below changes nothing.
bool isInWord(const QString& status)
{
    return status == QLatin1String("IN") || status == QLatin1String("NORMAL") || status == QLatin1String("MUTE");
}

bool isGoneWord(const QString& status)
{
    return status == QLatin1String("OUT") || status == QLatin1String("REJECT") || status == QLatin1String("REMOVED");
}

// 0 stands for "no usable participant": a missing status or employee gives it, and callers skip
// it.
quint64 uidOf(const CAASCallStatusPtr& status)
{
    if (!status || !status->employ()) {
        return 0;
    }
    return static_cast<quint64>(status->employ()->agoraId());
}

} // namespace

LocalMediaEngine::LocalMediaEngine(const QString& appId, SessionIdSource sessionId, QObject* parent)
    : MediaEngine(parent)
    , m_appId(appId)
    , m_sessionId(std::move(sessionId))
{
    // Both timers are only prepared here: this one starts with the first remote picture, the
    // quality timer once the join is complete.
    m_remoteTimer = new QTimer(this);
    m_remoteTimer->setInterval(kRemoteFrameMs);
    connect(m_remoteTimer, &QTimer::timeout, this, &LocalMediaEngine::paintRemotes);
    m_qualityTimer = new QTimer(this);
    m_qualityTimer->setInterval(kQualityMs);
    connect(m_qualityTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Joined) {
            // The two ratings are fixed values, not measurements.
            emit networkQuality(m_ownUid, 1, 1);
        }
    });
    // Who is in the channel is what the call server says is in the session.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyCAASStatusChanged, this,
        [this](const corvanel::Notification& n) {
            // The session id is asked for at each notification, so changes belonging to another
            // session are dropped.
            if (m_state != State::Joined || !m_sessionId
                || n.userInfo.value(kNotifyKeyCallSessionId).toString() != m_sessionId()) {
                return;
            }
            const auto status = n.userInfo.value(kNotifyKeyCallStatus).value<CAASCallStatusPtr>();
            const quint64 uid = uidOf(status);
            // A null status yields uid 0, so this return also protects the status->status() calls
            // below. The user's own changes are not remote ones.
            if (uid == 0 || uid == m_ownUid) {
                return;
            }
            if (isInWord(status->status())) {
                remoteIn(uid);
            } else if (isGoneWord(status->status())) {
                remoteOut(uid);
            }
        });
}

LocalMediaEngine::~LocalMediaEngine()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    stopCaptureDeviceTest();
}

void LocalMediaEngine::setLogFilter(int) { }

int LocalMediaEngine::setChannelProfile(int profile)
{
    // Profile 0 is the one accepted; others are refused with -1.
    return profile == 0 ? 0 : -1;
}

int LocalMediaEngine::disableVideo()
{
    // The flag is read when a remote participant comes in, so a change affects later arrivals and
    // not those already present.
    m_video = false;
    return 0;
}

int LocalMediaEngine::enableVideo()
{
    m_video = true;
    return 0;
}

int LocalMediaEngine::setVideoProfile(int, bool)
{
    return 0;
}

int LocalMediaEngine::joinChannel(const QString&, const QString& channel, const QString&, quint64 uid, JoinDone done)
{
    // Refused while joining, joined or after leaving, as well as for an empty channel name; `done`
    // is then not called.
    if (m_state != State::Idle || channel.isEmpty()) {
        return -1;
    }
    m_state = State::Joining;
    m_ownUid = uid;
    QElapsedTimer elapsed;
    elapsed.start();
    // The join finishes after this call has returned, so the caller sees the 0 before `done` runs.
    // With the engine as context, nothing runs if it is destroyed first.
    QTimer::singleShot(0, this, [this, channel, uid, elapsed, done = std::move(done)] {
        // leaveChannel may have been called in between; the join is then dropped without calling
        // `done`.
        if (m_state != State::Joining) {
            return;
        }
        // Set before `done`, so that isJoined() is already true inside the callback.
        m_state = State::Joined;
        if (done) {
            done(channel, uid, static_cast<int>(elapsed.elapsed()));
        }
        // Checked again because `done` may itself have left the channel.
        if (m_state == State::Joined) {
            m_qualityTimer->start();
            fetchPeers();
        }
    });
    return 0;
}

// Brings in those who were in the session before the join, for whom no new notification needs to
// come. A peer reported by both routes is announced once, since remoteIn ignores known uids.
void LocalMediaEngine::fetchPeers()
{
    const QString sessionId = m_sessionId ? m_sessionId() : QString();
    if (sessionId.isEmpty()) {
        return;
    }
    // The reply may come after the engine is gone or the channel was left, so the engine is held
    // weakly and its state tested again.
    CLNAbstractServiceBiz::currentDetail(sessionId,
        [self = QPointer<LocalMediaEngine>(this)](bool ok, const QString&, const CAASTelPtr& tel, const QVariantMap&) {
            if (!self || !ok || !tel || self->m_state != State::Joined) {
                return;
            }
            for (const CAASCallStatusPtr& status : tel->callerStatus()) {
                const quint64 uid = uidOf(status);
                // The uid test comes first because a null status gives 0, which stops the
                // evaluation before status->status().
                if (uid != 0 && uid != self->m_ownUid && isInWord(status->status())) {
                    self->remoteIn(uid);
                }
            }
        });
}

// Works from any state. Peers are forgotten without didOfflineOfUid signals, and the camera
// preview keeps running.
int LocalMediaEngine::leaveChannel(LeaveDone done)
{
    m_state = State::Left;
    m_remoteTimer->stop();
    m_qualityTimer->stop();
    stopScreenCapture();
    m_remotes.clear();
    m_canvases.clear();
    // `done` runs on a later turn of the event loop, when everything above is already cleared.
    QTimer::singleShot(0, this, [done = std::move(done)] {
        if (done) {
            done();
        }
    });
    return 0;
}

void LocalMediaEngine::remoteIn(quint64 uid)
{
    if (m_remotes.contains(uid)) {
        return;
    }
    m_remotes.insert(uid);
    emit didJoinedOfUid(uid, 0);
    // A slot of didJoinedOfUid may have left the channel or removed this uid, so both are tested
    // again before a picture is announced.
    if (m_state == State::Joined && m_video && m_remotes.contains(uid)) {
        emit firstRemoteVideoDecodedOfUid(uid, kRemotePictureSize, 0);
        m_remoteTimer->start();
    }
}

void LocalMediaEngine::remoteOut(quint64 uid)
{
    // A repeated or unknown departure ends here, so didOfflineOfUid is emitted once per stay.
    if (!m_remotes.remove(uid)) {
        return;
    }
    // take() also drops the registration: a participant who returns needs a new setupRemoteVideo
    // call to be painted.
    if (const QPointer<VideoSurface> view = m_canvases.take(uid); view) {
        view->clearFrame();
    }
    emit didOfflineOfUid(uid, 0);
}

QList<quint64> LocalMediaEngine::remoteUids() const
{
    // A QSet has no fixed order; sorting makes the result repeatable.
    QList<quint64> uids(m_remotes.cbegin(), m_remotes.cend());
    std::sort(uids.begin(), uids.end());
    return uids;
}

QImage LocalMediaEngine::testPicture(quint64 uid, int frame, const QSize& size)
{
    // uid 10 gets hue 470 % 360 = 110. At width 320 the bar is 40 wide and moves 8 per frame, so
    // it is back at the left edge after 40 frames, 4 seconds at the timer's pace.
    QImage image(size, QImage::Format_RGB32);
    // A colour per participant and a bar that moves, so a frozen picture is easy to tell.
    const QColor base = QColor::fromHsv(static_cast<int>((uid * 47) % 360), 120, 160);
    image.fill(base);
    QPainter painter(&image);
    const int barWidth = std::max(1, size.width() / 8);
    const int x = (frame * 8) % std::max(1, size.width());
    painter.fillRect(x, 0, barWidth, size.height(), base.lighter(150));
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(uid));
    return image;
}

void LocalMediaEngine::paintRemotes()
{
    ++m_remoteFrame;
    for (auto it = m_canvases.cbegin(); it != m_canvases.cend(); ++it) {
        // A canvas can be registered before its participant is in, and its view can be destroyed
        // while registered; both are passed over.
        if (it.value() && m_remotes.contains(it.key())) {
            it.value()->setFrame(testPicture(it.key(), m_remoteFrame, kRemotePictureSize));
        }
    }
}

int LocalMediaEngine::setupRemoteVideo(const VideoCanvas& canvas)
{
    // A canvas without a view unregisters the uid.
    if (!canvas.view) {
        m_canvases.remove(canvas.uid);
        return 0;
    }
    m_canvases.insert(canvas.uid, canvas.view);
    // Paints at once instead of leaving the view empty until the next timer tick.
    if (m_remotes.contains(canvas.uid)) {
        canvas.view->setFrame(testPicture(canvas.uid, m_remoteFrame, kRemotePictureSize));
    }
    return 0;
}

// ---- screen capture ----------------------------------------------------------------------------

bool LocalMediaEngine::isCapturingScreen() const
{
    return m_screenTimer && m_screenTimer->isActive();
}

int LocalMediaEngine::startScreenCapture(quintptr, int frequency, const QRect& rect)
{
    // Grabbing the screen needs a display server that allows it; X11 does.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || frequency <= 0) {
        return -1;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return -1;
    }
    if (!m_screenTimer) {
        m_screenTimer = new QTimer(this);
    }
    // The old connection holds the previous `rect`; left in place, each tick would grab both
    // areas.
    m_screenTimer->disconnect();
    // Whole milliseconds: a frequency of 15 gives 66 ms.
    m_screenTimer->setInterval(1000 / frequency);
    connect(m_screenTimer, &QTimer::timeout, this, [this, rect] {
        QScreen* current = QGuiApplication::primaryScreen();
        if (!current) {
            return;
        }
        // An empty rectangle means the whole primary screen, which is looked up at each tick
        // because screens can change.
        const QPixmap picture = rect.isEmpty() ? current->grabWindow(0)
                                               : current->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
        m_lastScreenFrame = picture.toImage();
    });
    m_screenTimer->start();
    return 0;
}

int LocalMediaEngine::stopScreenCapture()
{
    if (m_screenTimer) {
        // The last grabbed picture stays available through lastScreenFrame().
        m_screenTimer->stop();
    }
    return 0;
}

// ---- local camera ------------------------------------------------------------------------------

int LocalMediaEngine::startCaptureDeviceTest(VideoSurface* view)
{
    // Ends a running preview first, even when the call then fails for want of a view.
    stopCaptureDeviceTest();
    if (!view) {
        return -1;
    }
    m_cameraView = view;
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        corvanel::logInfo(QStringLiteral("camera test: no camera on this machine"));
        // A machine without a camera counts as success; the view simply gets no frames.
        return 0;
    }
    m_camera = new QCamera(device, this);
    m_captureSession = new QMediaCaptureSession(this);
    m_cameraSink = new QVideoSink(this);
    m_captureSession->setCamera(m_camera);
    m_captureSession->setVideoSink(m_cameraSink);
    connect(m_cameraSink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (m_cameraView && m_localVideo) {
            m_cameraView->setFrame(frame.toImage());
        }
    });
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        corvanel::logWarning(QStringLiteral("camera test: %1").arg(text));
        emit didOccurError(1003);
    });
    m_camera->start();
    return 0;
}

// May be called repeatedly or with no preview running, as start and the destructor do: deleting
// null pointers has no effect.
int LocalMediaEngine::stopCaptureDeviceTest()
{
    if (m_camera) {
        m_camera->stop();
    }
    // The session goes first because it refers to both the sink and the camera.
    delete m_captureSession;
    m_captureSession = nullptr;
    delete m_cameraSink;
    m_cameraSink = nullptr;
    delete m_camera;
    m_camera = nullptr;
    if (m_cameraView) {
        m_cameraView->clearFrame();
    }
    m_cameraView.clear();
    return 0;
}

int LocalMediaEngine::enableLocalVideo(bool enabled)
{
    // The camera keeps running; its frames are dropped in the sink's handler until this is
    // switched on again.
    m_localVideo = enabled;
    if (!enabled && m_cameraView) {
        m_cameraView->clearFrame();
    }
    return 0;
}

// Audio is not carried by this engine: the switches are accepted and change nothing audible.
int LocalMediaEngine::muteLocalAudioStream(bool)
{
    return 0;
}

int LocalMediaEngine::muteRemoteAudioStream(quint64 uid, bool)
{
    // Reports -1 for a uid that is not in the channel.
    return m_remotes.contains(uid) ? 0 : -1;
}

int LocalMediaEngine::muteAllRemoteAudioStreams(bool)
{
    return 0;
}
