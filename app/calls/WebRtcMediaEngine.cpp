#include "calls/WebRtcMediaEngine.h"

#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <mutex>

namespace {

const QString kUrlKey = QStringLiteral("Calls/mediaServerUrl");
// The local media server that scripts/run-demo.sh starts.
const QString kDefaultUrl = QStringLiteral("http://127.0.0.1:8088/janus");

QUrl& urlOverride()
{
    static QUrl url;
    return url;
}

// Each missing device is said once per run, not at every call.
void sayOnce(std::once_flag& flag, const QString& line)
{
    std::call_once(flag, [&] { corvanel::logInfo(line); });
}

std::once_flag noCameraSaid;
std::once_flag noSoundSaid;

} // namespace

MediaServerSettings MediaServerSettings::fromUserDefaults()
{
    const corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    MediaServerSettings settings;
    // The command line, then the environment a development script sets, then the setting.
    const QString fromEnvironment = QString::fromLocal8Bit(qgetenv("CORVANEL_MEDIA_SERVER"));
    settings.url = urlOverride().isValid() ? urlOverride()
        : !fromEnvironment.isEmpty()       ? QUrl(fromEnvironment)
                                           : QUrl(defaults.stringValue(kUrlKey, kDefaultUrl));
    return settings;
}

void MediaServerSettings::setUrlOverride(const QUrl& url)
{
    urlOverride() = url;
}

MediaDevices MediaDevices::detect()
{
    MediaDevices devices;
    const QStringList cameras = QDir(QStringLiteral("/dev")).entryList({ QStringLiteral("video*") }, QDir::System);
    for (const QString& name : cameras) {
        const QFileInfo info(QStringLiteral("/dev/") + name);
        if (info.isReadable()) {
            devices.camera = info.filePath();
            break;
        }
    }
    const QByteArray pulse = qgetenv("PULSE_SERVER");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    devices.soundServer = !pulse.isEmpty()
        || (!runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/pulse/native")));
    return devices;
}

QString WebRtcMediaEngine::noCameraText()
{
    return QCoreApplication::translate("WebRtcMediaEngine", "无摄像头");
}

QString WebRtcMediaEngine::cameraLostText()
{
    return QCoreApplication::translate("WebRtcMediaEngine", "摄像头已断开");
}

WebRtcMediaEngine::WebRtcMediaEngine(const MediaServerSettings& server, const MediaDevices& devices, QObject* parent)
    : MediaEngine(parent)
    , m_server(server)
    , m_devices(devices)
{
    media::RoomSettings settings;
    settings.server = server.url;
    settings.ice.localAddress = media::MediaRoom::ownAddress();
    m_room = new media::MediaRoom(settings, this);
    // Nobody's picture or sound is taken before the call's rows say who is in it.
    m_room->setMembers({});
    applyDevices();
    connectRoom();
}

WebRtcMediaEngine::~WebRtcMediaEngine()
{
    stopCaptureDeviceTest();
}

void WebRtcMediaEngine::applyDevices()
{
    if (m_sourcesGiven) {
        m_room->setSources(m_sources);
        return;
    }
    media::Sources sources;
    if (!m_video) {
        sources.video = media::Sources::Video::None;
    } else if (!m_devices.camera.isEmpty()) {
        sources.video = media::Sources::Video::Camera;
        sources.cameraDevice = m_devices.camera;
    } else {
        // The others' tiles say "no camera" as the own one does, rather than showing a picture
        // this user never sees.
        sayOnce(noCameraSaid, QStringLiteral("calls: no camera on this machine; no picture is sent"));
        sources.video = media::Sources::Video::None;
    }
    if (m_devices.soundServer) {
        sources.audio = media::Sources::Audio::Microphone;
    } else {
        sayOnce(noSoundSaid, QStringLiteral("calls: no sound server on this machine; silence is sent and nothing is played"));
        sources.audio = media::Sources::Audio::Silence;
    }
    m_room->setSources(sources);
    media::Sinks sinks;
    sinks.audioDevice = m_devices.soundServer;
    m_room->setSinks(sinks);
}

void WebRtcMediaEngine::setSources(const media::Sources& sources)
{
    m_sources = sources;
    m_sourcesGiven = true;
    m_room->setSources(sources);
}

void WebRtcMediaEngine::setSinks(const media::Sinks& sinks)
{
    m_room->setSinks(sinks);
}

void WebRtcMediaEngine::connectRoom()
{
    connect(m_room, &media::MediaRoom::feedIn, this, [this](quint64 uid, bool screen) {
        if (m_state != State::Joined) {
            return;
        }
        // A screen takes the tile with its first picture, not before: until then the tile keeps
        // what it shows.
        if (screen) {
            return;
        }
        if (!m_remotes.contains(uid)) {
            m_remotes.insert(uid);
            emit didJoinedOfUid(uid, static_cast<int>(m_joinClock.elapsed()));
        }
    });
    connect(m_room, &media::MediaRoom::feedOut, this, [this](quint64 uid, bool screen) {
        if (screen) {
            // The screen's last picture would stand in the tile as if the share went on; the
            // camera's pictures take the tile again as they come, or the tile says the camera
            // is off as it did before.
            if (m_sharing.remove(uid)) {
                if (const QPointer<VideoSurface> view = m_canvases.value(uid); view) {
                    view->clearFrame();
                }
                emit didScreenShared(uid, false);
            }
            return;
        }
        if (!m_remotes.remove(uid)) {
            return;
        }
        m_decoded.remove(uid);
        m_cameraOff.remove(uid);
        if (const QPointer<VideoSurface> view = m_canvases.value(uid); view) {
            view->clearFrame();
        }
        emit didOfflineOfUid(uid, 0);
    });
    connect(m_room, &media::MediaRoom::feedFrame, this, &WebRtcMediaEngine::showFrame);
    connect(m_room, &media::MediaRoom::feedCamera, this, [this](quint64 uid, bool on) {
        if (m_state != State::Joined || !m_remotes.contains(uid)) {
            return;
        }
        if (on) {
            m_cameraOff.remove(uid);
        } else {
            m_cameraOff.insert(uid);
            if (const QPointer<VideoSurface> view = m_canvases.value(uid); view && !m_sharing.contains(uid)) {
                view->clearFrame();
            }
            // Someone who comes with the camera off still gets a tile, which says so.
            if (!m_decoded.contains(uid) && m_video) {
                m_decoded.insert(uid);
                emit firstRemoteVideoDecodedOfUid(uid, QSize(), static_cast<int>(m_joinClock.elapsed()));
            }
        }
        emit didVideoMuted(uid, !on);
    });
    connect(m_room, &media::MediaRoom::localFrame, this, [this](const QImage& frame) {
        if (m_cameraView && m_localVideo && !m_cameraLost && (!m_devices.camera.isEmpty() || m_sourcesGiven)) {
            m_cameraView->setFrame(frame);
        }
    });
    connect(m_room, &media::MediaRoom::quality, this, [this](int tx, int rx) {
        // Nothing measured yet says nothing; a server that is away says "down" instead. Alone
        // in the room nothing is received: the link to the media server is all there is, and
        // what is sent over it tells how good it is.
        if (m_state == State::Joined && !m_mediaServerAway && (tx != 0 || rx != 0)) {
            emit networkQuality(0, tx, rx != 0 ? rx : tx);
        }
    });
    connect(m_room, &media::MediaRoom::feedFailed, this, [this](quint64 uid, const QString& reason) {
        if (const QPointer<VideoSurface> view = m_canvases.value(uid); view) {
            view->setPlaceholderText(QCoreApplication::translate("WebRtcMediaEngine", "无法接收此参会者的音视频"));
        }
        reportError(kErrorParticipantMedia, QStringLiteral("participant %1: %2").arg(uid).arg(reason));
    });
    connect(m_room, &media::MediaRoom::reconnecting, this, [this](const QString& reason) {
        corvanel::logWarning(QStringLiteral("calls: joining the media server again: %1").arg(reason));
        setMediaServerAway(true);
    });
    connect(m_room, &media::MediaRoom::rejoined, this, [this] {
        corvanel::logInfo(QStringLiteral("calls: media server joined again"));
        setMediaServerAway(false);
    });
    // Out of the call by the call server's word (which ends the call here as it arrives): no
    // lost server to say, nor a signal that reads "down".
    connect(m_room, &media::MediaRoom::accessWithdrawn, this,
        [] { corvanel::logInfo(QStringLiteral("calls: the call server took this member's access to the media room away")); });
    connect(m_room, &media::MediaRoom::failure, this, [this](const QString& reason) {
        setMediaServerAway(true);
        reportError(kErrorMediaLost, reason);
    });
    connect(m_room, &media::MediaRoom::ownMediaFailed, this, [this](const QString& reason) {
        // A camera that went away: the own tile says so, the others keep the call.
        if (m_cameraView) {
            m_cameraView->clearFrame();
            m_cameraView->setPlaceholderText(noCameraText());
        }
        reportError(1003, QStringLiteral("own media: %1").arg(reason));
    });
    connect(m_room, &media::MediaRoom::ownSourceLost, this, [this](bool video, const QString& reason) {
        if (video) {
            m_cameraLost = true;
            if (m_cameraView) {
                m_cameraView->clearFrame();
                m_cameraView->setPlaceholderText(cameraLostText());
            }
        }
        reportError(video ? kErrorCameraLost : kErrorMicrophoneLost,
            QStringLiteral("own %1 went away: %2").arg(video ? QLatin1String("camera") : QLatin1String("microphone"), reason));
    });
    connect(m_room, &media::MediaRoom::screenFailed, this, [this](const QString& reason) {
        corvanel::logWarning(QStringLiteral("calls: screen sharing stopped: %1").arg(reason));
        if (m_state != State::Left) {
            emit screenCaptureStopped(reason);
        }
    });
}

void WebRtcMediaEngine::setMediaServerAway(bool away)
{
    m_mediaServerAway = away;
    if (away && m_state == State::Joined) {
        emit networkQuality(0, kQualityDown, kQualityDown);
    }
}

void WebRtcMediaEngine::reportError(int code, const QString& reason)
{
    if (m_state == State::Left) {
        return;
    }
    m_lastError = reason;
    corvanel::logWarning(QStringLiteral("calls: %1").arg(reason));
    // Without the media server nothing arrives: the own tile says why instead of staying black,
    // and the others' tiles do not hold a last picture as if they were still there.
    if (code == kErrorMediaServer || code == kErrorMediaLost) {
        const QString text = code == kErrorMediaServer ? QCoreApplication::translate("WebRtcMediaEngine", "无法连接音视频服务器")
                                                       : QCoreApplication::translate("WebRtcMediaEngine", "与音视频服务器的连接已断开");
        QList<QPointer<VideoSurface>> views = m_canvases.values();
        views.append(m_cameraView);
        for (const QPointer<VideoSurface>& view : std::as_const(views)) {
            if (view) {
                view->clearFrame();
                view->setPlaceholderText(text);
            }
        }
    }
    emit didOccurError(code);
}

void WebRtcMediaEngine::showFrame(quint64 uid, bool screen, const QImage& frame)
{
    if (m_state != State::Joined || !m_remotes.contains(uid)) {
        return;
    }
    // While a participant shares the screen, the tile shows the screen; a camera that is off
    // shows nothing (a late picture would freeze in the tile).
    if (!screen && (m_sharing.contains(uid) || m_cameraOff.contains(uid))) {
        return;
    }
    // A screen is a picture of its sharer too: someone who joins while a camera-less member, or
    // one whose camera pictures give way to the share, is sharing still gets that member's tile.
    if (!m_decoded.contains(uid)) {
        m_decoded.insert(uid);
        if (m_video) {
            emit firstRemoteVideoDecodedOfUid(uid, frame.size(), static_cast<int>(m_joinClock.elapsed()));
        }
    }
    if (screen && !m_sharing.contains(uid)) {
        m_sharing.insert(uid);
        emit didScreenShared(uid, true);
    }
    if (const QPointer<VideoSurface> view = m_canvases.value(uid); view) {
        view->setPlaceholderText(QString());
        view->setFrame(frame);
    }
}

void WebRtcMediaEngine::setLogFilter(int) { }

int WebRtcMediaEngine::setChannelProfile(int profile)
{
    return profile == 0 ? 0 : -1;
}

int WebRtcMediaEngine::disableVideo()
{
    m_video = false;
    applyDevices();
    return 0;
}

int WebRtcMediaEngine::enableVideo()
{
    m_video = true;
    applyDevices();
    return 0;
}

int WebRtcMediaEngine::setVideoProfile(int, bool)
{
    return 0;
}

int WebRtcMediaEngine::joinChannel(const QString& token, const QString& channel, const QString&, quint64 uid, JoinDone done)
{
    if (m_state != State::Idle || channel.isEmpty()) {
        return -1;
    }
    QString error;
    if (!media::WebRtcPeer::initialise(&error)) {
        reportError(kErrorMediaServer, error);
        return -1;
    }
    m_state = State::Joining;
    m_ownUid = uid;
    applyDevices();
    m_joinClock.start();
    auto shared = std::make_shared<JoinDone>(std::move(done));
    connect(m_room, &media::MediaRoom::joined, this, [this, channel, shared](quint64 joinedUid, int elapsedMs) {
        if (m_state != State::Joining) {
            return;
        }
        m_state = State::Joined;
        if (*shared) {
            (*shared)(channel, joinedUid, elapsedMs);
        }
    });
    connect(m_room, &media::MediaRoom::joinFailed, this, [this](const QString& reason) {
        if (m_state != State::Joining) {
            return;
        }
        reportError(kErrorMediaServer, reason);
    });
    // The key is the call server's access to the call's room; the member's token in it never
    // reaches a log line.
    const media::RoomAccess access = media::RoomAccess::fromKey(token);
    if (!access.token.isEmpty()) {
        corvanel::Logger::instance().addSecret(access.token);
    }
    m_room->join(channel, access, uid);
    return 0;
}

int WebRtcMediaEngine::leaveChannel(LeaveDone done)
{
    m_state = State::Left;
    m_remotes.clear();
    m_decoded.clear();
    m_sharing.clear();
    for (const QPointer<VideoSurface>& view : std::as_const(m_canvases)) {
        if (view) {
            view->clearFrame();
        }
    }
    m_canvases.clear();
    connect(m_room, &media::MediaRoom::left, this, [done = std::move(done)] {
        if (done) {
            done();
        }
    }, Qt::SingleShotConnection);
    m_room->leave();
    return 0;
}

int WebRtcMediaEngine::renewToken(const QString& token)
{
    const media::RoomAccess access = media::RoomAccess::fromKey(token);
    if (!access.isValid()) {
        return -1;
    }
    corvanel::Logger::instance().addSecret(access.token);
    corvanel::Logger::instance().addSecret(access.pin);
    m_room->renewAccess(access);
    return 0;
}

int WebRtcMediaEngine::startScreenCapture(quintptr windowId, int frequency, const QRect& rect)
{
    // Grabbing the screen needs an X11 display.
    const QByteArray display = qgetenv("DISPLAY");
    if (m_state != State::Joined || frequency <= 0 || display.isEmpty()
        || (QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("wayland"))) {
        return -1;
    }
    media::Sources screen;
    screen.video = media::Sources::Video::Screen;
    screen.audio = media::Sources::Audio::None;
    screen.display = QString::fromLocal8Bit(display);
    screen.windowId = windowId;
    screen.rect = rect;
    screen.fps = frequency;
    return m_room->startScreen(screen) ? 0 : -1;
}

int WebRtcMediaEngine::stopScreenCapture()
{
    m_room->stopScreen();
    return 0;
}

int WebRtcMediaEngine::startCaptureDeviceTest(VideoSurface* view)
{
    if (!view) {
        return -1;
    }
    m_cameraView = view;
    if (m_devices.camera.isEmpty() && !m_sourcesGiven) {
        view->setPlaceholderText(noCameraText());
        return 0;
    }
    view->setPlaceholderText(QString());
    m_room->setPreview(true);
    QString error;
    if (!m_room->startPreview(&error)) {
        view->setPlaceholderText(noCameraText());
        corvanel::logWarning(QStringLiteral("calls: camera cannot start: %1").arg(error));
        emit didOccurError(1003);
    }
    return 0;
}

int WebRtcMediaEngine::stopCaptureDeviceTest()
{
    m_room->setPreview(false);
    if (m_cameraView) {
        m_cameraView->clearFrame();
    }
    m_cameraView.clear();
    return 0;
}

int WebRtcMediaEngine::enableLocalVideo(bool enabled)
{
    m_localVideo = enabled;
    m_room->setSendVideo(enabled);
    if (!enabled && m_cameraView) {
        m_cameraView->clearFrame();
    }
    return 0;
}

int WebRtcMediaEngine::muteLocalAudioStream(bool mute)
{
    m_room->setSendAudio(!mute);
    return 0;
}

int WebRtcMediaEngine::muteRemoteAudioStream(quint64 uid, bool mute)
{
    if (!m_remotes.contains(uid)) {
        return -1;
    }
    m_room->setPlaybackMuted(uid, mute);
    return 0;
}

int WebRtcMediaEngine::muteAllRemoteAudioStreams(bool mute)
{
    m_room->setAllPlaybackMuted(mute);
    return 0;
}

void WebRtcMediaEngine::setMembers(const QSet<quint64>& uids)
{
    m_room->setMembers(uids);
}

bool WebRtcMediaEngine::remoteCameraMissing(quint64 uid) const
{
    return m_room->cameraMissing(uid);
}

int WebRtcMediaEngine::setupRemoteVideo(const VideoCanvas& canvas)
{
    if (!canvas.view) {
        m_canvases.remove(canvas.uid);
        return 0;
    }
    m_canvases.insert(canvas.uid, canvas.view);
    if (m_cameraOff.contains(canvas.uid) || m_sharing.contains(canvas.uid)) {
        // The tile is made after the news: it learns it as it would have.
        QMetaObject::invokeMethod(this, [this, uid = canvas.uid] {
            if (m_cameraOff.contains(uid)) {
                emit didVideoMuted(uid, true);
            }
            if (m_sharing.contains(uid)) {
                emit didScreenShared(uid, true);
            }
        }, Qt::QueuedConnection);
    }
    return 0;
}
