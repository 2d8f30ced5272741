#include "media/MediaRoom.h"

#include "media/JanusClient.h"
#include "media/MediaLog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace media {

namespace {

constexpr int kQualityMs = 2000;
// How often a lost session is tried again.
constexpr int kRecoverRetryMs = 1000;
constexpr int kErrorUnauthorized = 433;
constexpr int kErrorIdExists = 436;
const QString kScreenSuffix = QStringLiteral("/screen");
// The bit screenFeedIdOf sets in a uid (media ids stay below it).
constexpr quint64 kScreenBit = quint64(1) << 51;
// A publisher whose camera is off says so in its display ("<uid>#camera-off"), which the media
// server hands to everyone in the room, also to those who come later.
const QString kCameraOffSuffix = QStringLiteral("#camera-off");
// One that sends no picture at all (no camera) says that instead.
const QString kNoCameraSuffix = QStringLiteral("#no-camera");

bool cameraOnIn(const QString& display)
{
    return !display.endsWith(kCameraOffSuffix) && !display.endsWith(kNoCameraSuffix);
}

int qualityOf(double loss, double rttMs)
{
    if (loss < 0.01 && rttMs < 100) {
        return 1;
    }
    if (loss < 0.03 && rttMs < 200) {
        return 2;
    }
    if (loss < 0.06 && rttMs < 350) {
        return 3;
    }
    if (loss < 0.12 && rttMs < 600) {
        return 4;
    }
    return 5;
}

// The media server's "not authorised": the token is not (or no longer) valid.
bool isRefusal(const QString& error)
{
    return error.startsWith(QLatin1String("403 "));
}

int errorCodeOf(const QJsonObject& answer)
{
    return JanusClient::pluginData(answer).value(QLatin1String("error_code")).toInt();
}

} // namespace

MediaRoom::MediaRoom(const RoomSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_janus(new JanusClient(settings.server, QString(), this))
    , m_qualityTimer(new QTimer(this))
    , m_screenWatch(new QTimer(this))
{
    m_janus->setRequestTimeout(settings.requestTimeoutMs);
    connect(m_janus, &JanusClient::event, this, &MediaRoom::onEvent);
    connect(m_janus, &JanusClient::sessionLost, this, [this](const QString& error) {
        recover(QStringLiteral("media server connection lost: %1").arg(error));
    });
    connect(m_janus, &JanusClient::accessWithdrawn, this, &MediaRoom::withdraw);
    connect(m_janus, &JanusClient::hangup, this, [this](qint64 handle, const QString& reason) {
        // The server closed the own connection (it shuts down, or lost the peer): join again.
        if (handle == m_handle && m_joined) {
            recover(QStringLiteral("media connection closed by the server: %1").arg(reason));
        } else if (handle == m_screenHandle && m_screenHandle != 0) {
            endScreen(QStringLiteral("screen connection closed by the media server: %1").arg(reason));
        }
    });
    connect(m_janus, &JanusClient::detached, this, [this](qint64 handle) {
        if (handle == m_screenHandle && m_screenHandle != 0) {
            endScreen(QStringLiteral("the media server let go of the shared screen"));
        }
    });
    m_qualityTimer->setInterval(kQualityMs);
    connect(m_qualityTimer, &QTimer::timeout, this, &MediaRoom::sampleQuality);
    m_screenWatch->setInterval(std::clamp(settings.screenStallMs / 5, 100, 1000));
    connect(m_screenWatch, &QTimer::timeout, this, &MediaRoom::watchScreens);
}

MediaRoom::~MediaRoom()
{
    m_feeds.clear();
    m_screenPeer.reset();
    m_publisher.reset();
    if (m_janus->hasSession()) {
        m_janus->destroy();
    }
}

QString MediaRoom::ownAddress()
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) || (flags & QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback()) {
                return entry.ip().toString();
            }
        }
    }
    return {};
}

QJsonObject MediaRoom::request(const QString& name) const
{
    return { { QStringLiteral("request"), name }, { QStringLiteral("room"), m_room } };
}

void MediaRoom::join(const QString& channel, const RoomAccess& access, quint64 uid)
{
    if (m_joining || m_joined || m_leaving) {
        return;
    }
    if (!access.isValid()) {
        QTimer::singleShot(0, this, [this] { emit joinFailed(QStringLiteral("the call server gave no access to the call's media room")); });
        return;
    }
    m_joining = true;
    m_channel = channel;
    m_access = access;
    m_uid = uid;
    m_room = access.room;
    m_janus->setToken(access.token);
    m_joinClock.start();
    m_janus->createSession([this](bool ok, const QString& error) {
        if (m_leaving) {
            m_janus->destroy();
            return;
        }
        if (!ok) {
            // A restarted server refuses the token until the call server has restored the
            // room: tried again until the recovery time is up.
            if (m_recovering) {
                retryRecovery(QStringLiteral("media server unreachable: %1").arg(error));
                return;
            }
            m_joining = false;
            emit joinFailed(isRefusal(error) ? QStringLiteral("media server refused the call: %1").arg(error)
                                             : QStringLiteral("media server unreachable: %1").arg(error));
            return;
        }
        m_janus->attach([this](bool ok, qint64 handle, const QString& error) {
            if (m_leaving) {
                return;
            }
            if (!ok) {
                if (m_recovering) {
                    retryRecovery(QStringLiteral("media server refused the call: %1").arg(error));
                    return;
                }
                m_joining = false;
                emit joinFailed(QStringLiteral("media server refused the call: %1").arg(error));
                return;
            }
            m_handle = handle;
            joinAsPublisher(false);
        });
    });
}

void MediaRoom::joinAsPublisher(bool retried)
{
    QJsonObject body = request(QStringLiteral("join"));
    body.insert(QStringLiteral("ptype"), QStringLiteral("publisher"));
    // Left behind by an earlier run of this user that ended abruptly, the own id is taken until
    // the server times that session out: the server picks an id then (the display names us).
    if (!retried) {
        body.insert(QStringLiteral("id"), static_cast<qint64>(m_uid));
    }
    body.insert(QStringLiteral("display"), ownDisplay());
    body.insert(QStringLiteral("pin"), m_access.pin);
    body.insert(QStringLiteral("token"), m_access.token);
    m_janus->message(m_handle, body, {}, [this, retried](bool ok, const QJsonObject& answer, const QString& error) {
        if (!m_joining) {
            return;
        }
        if (!ok && errorCodeOf(answer) == kErrorIdExists && !retried) {
            joinAsPublisher(true);
            return;
        }
        if (!ok) {
            if (m_recovering) {
                retryRecovery(QStringLiteral("media server refused the join: %1").arg(error));
                return;
            }
            m_joining = false;
            emit joinFailed(QStringLiteral("media server refused the join: %1").arg(error));
            return;
        }
        onJoined(JanusClient::pluginData(answer));
    });
}

void MediaRoom::onJoined(const QJsonObject& data)
{
    m_joining = false;
    m_joined = true;
    // The own id, also when the server picked it (the own was still taken).
    m_ownFeedId = static_cast<qint64>(data.value(QLatin1String("id")).toDouble());
    if (m_recovering) {
        m_recovering = false;
        logInfo(QStringLiteral("media server session made again after %1 ms").arg(m_recoverClock.elapsed()));
        // The others lost their sessions too and may take their whole recovery time to be back:
        // a feed is given up only when that and the wait for its publishing have passed.
        QTimer::singleShot(m_settings.recoverMs + m_settings.staleFeedMs, this, &MediaRoom::dropStaleFeeds);
        emit rejoined();
    } else {
        emit joined(m_uid, static_cast<int>(m_joinClock.elapsed()));
    }
    if (!m_joined) {
        return;
    }
    m_qualityTimer->start();
    m_screenWatch->start();
    publish();
    addPublishers(data.value(QLatin1String("publishers")).toArray());
}

bool MediaRoom::startPreview(QString* error)
{
    if (m_publisher) {
        return true;
    }
    m_publisher = WebRtcPeer::publisher(m_sources, m_settings.ice);
    connect(m_publisher.get(), &WebRtcPeer::localFrame, this, &MediaRoom::localFrame);
    connect(m_publisher.get(), &WebRtcPeer::failed, this, [this](const QString& reason) {
        if (!m_leaving) {
            logWarning(QStringLiteral("own media: %1").arg(reason));
            emit ownMediaFailed(reason);
        }
    });
    connect(m_publisher.get(), &WebRtcPeer::sourceLost, this, [this](bool video, const QString& reason) {
        if (!m_leaving) {
            logWarning(QStringLiteral("own %1 source stopped: %2").arg(video ? QLatin1String("picture") : QLatin1String("sound"), reason));
            emit ownSourceLost(video, reason);
        }
    });
    connect(m_publisher.get(), &WebRtcPeer::connectionFailed, this, [this] {
        fail(QStringLiteral("the connection to the media server failed"));
    });
    connect(m_publisher.get(), &WebRtcPeer::statistics, this, [this](bool valid, double loss, double rtt) {
        m_txQuality = valid ? qualityOf(loss, rtt) : 0;
    });
    m_publisher->setPreview(m_preview);
    if (!m_publisher->start(error)) {
        m_publisher.reset();
        return false;
    }
    m_publisher->setSendAudio(m_sendAudio);
    m_publisher->setSendVideo(m_sendVideo);
    return true;
}

void MediaRoom::publish()
{
    QString error;
    if (!startPreview(&error)) {
        // The own devices' fault, not the media server's: the member stays in the room and
        // receives the others.
        if (!m_leaving) {
            logWarning(QStringLiteral("own media cannot start: %1").arg(error));
            emit ownMediaFailed(error);
        }
        return;
    }
    connect(m_publisher.get(), &WebRtcPeer::localDescription, this, [this](const QString& type, const QString& sdp) {
        m_janus->message(m_handle, { { QStringLiteral("request"), QStringLiteral("publish") } },
            { { QStringLiteral("type"), type }, { QStringLiteral("sdp"), sdp } },
            [this, generation = m_generation](bool ok, const QJsonObject& answer, const QString& error) {
                if (generation != m_generation) {
                    return;
                }
                if (!ok && answer.isEmpty()) {
                    // Not a refusal: the server could not be reached.
                    recover(QStringLiteral("media server connection lost: %1").arg(error));
                    return;
                }
                if (!ok) {
                    fail(QStringLiteral("media server refused the own feed: %1").arg(error));
                    return;
                }
                const QJsonObject jsep = answer.value(QLatin1String("jsep")).toObject();
                if (m_publisher && !jsep.isEmpty()) {
                    m_publisher->setRemoteDescription(QStringLiteral("answer"), jsep.value(QLatin1String("sdp")).toString());
                }
            });
    });
    m_publisher->createOffer();
}

void MediaRoom::onEvent(qint64 handle, const QJsonObject& data, const QJsonObject&)
{
    if (!m_joined || (handle != m_handle && handle != m_screenHandle)) {
        return;
    }
    if (handle == m_screenHandle && (data.value(QLatin1String("leaving")).toString() == QLatin1String("ok")
                                     || data.value(QLatin1String("unpublished")).toString() == QLatin1String("ok"))) {
        // The server took the shared screen out of the room (put out, or unpublished).
        endScreen(QStringLiteral("the media server ended the shared screen"));
        return;
    }
    if (handle == m_handle) {
        if (data.value(QLatin1String("leaving")).toString() == QLatin1String("ok")
            && data.value(QLatin1String("reason")).toString() == QLatin1String("kicked")) {
            // Put out of the room by the call server (removed from the call): whether we may
            // come back is for the server to say when we try.
            recover(QStringLiteral("put out of the media room"));
            return;
        }
        addPublishers(data.value(QLatin1String("publishers")).toArray());
        // A publisher changed its display: its camera went off or on.
        if (data.contains(QLatin1String("display")) && data.contains(QLatin1String("id"))) {
            const qint64 feedId = static_cast<qint64>(data.value(QLatin1String("id")).toDouble());
            const QString display = data.value(QLatin1String("display")).toString();
            if (auto listed = m_listed.find(feedId); listed != m_listed.end()) {
                listed->second = display;
            }
            setFeedCamera(feedId, display);
        }
    }
    // A participant the call server put out of the room is "kicked".
    for (const char* key : { "leaving", "unpublished", "kicked" }) {
        const QJsonValue gone = data.value(QLatin1String(key));
        if (gone.isDouble() && handle == m_handle && static_cast<qint64>(gone.toDouble()) == static_cast<qint64>(m_uid)
            && m_ownFeedId != static_cast<qint64>(m_uid)) {
            // An earlier run held the own id, and the others know this member only by it: now
            // that it is free, the own feed takes it.
            recover(QStringLiteral("the own id in the media room is free again"));
            return;
        }
        if (gone.isDouble()) {
            m_listed.erase(static_cast<qint64>(gone.toDouble()));
            removeFeed(static_cast<qint64>(gone.toDouble()));
        }
    }
}

void MediaRoom::addPublishers(const QJsonArray& publishers)
{
    for (const QJsonValue& value : publishers) {
        const QJsonObject publisher = value.toObject();
        const qint64 feedId = static_cast<qint64>(publisher.value(QLatin1String("id")).toDouble());
        const QString display = publisher.value(QLatin1String("display")).toString();
        m_listed[feedId] = display;
        subscribe(feedId, display);
        setFeedCamera(feedId, display);
    }
}

void MediaRoom::setFeedCamera(qint64 feedId, const QString& display)
{
    const auto found = m_feeds.find(feedId);
    const bool on = cameraOnIn(display);
    if (found == m_feeds.end() || found->second->screen || found->second->cameraOn == on) {
        return;
    }
    found->second->cameraOn = on;
    found->second->cameraMissing = display.endsWith(kNoCameraSuffix);
    emit feedCamera(found->second->uid, on);
}

bool MediaRoom::cameraMissing(quint64 uid) const
{
    return std::any_of(m_feeds.begin(), m_feeds.end(),
        [uid](const auto& entry) { return entry.second->uid == uid && !entry.second->screen && entry.second->cameraMissing; });
}

QString MediaRoom::ownDisplay() const
{
    if (m_sources.video == Sources::Video::None) {
        return QString::number(m_uid) + kNoCameraSuffix;
    }
    return m_sendVideo ? QString::number(m_uid) : QString::number(m_uid) + kCameraOffSuffix;
}

std::optional<MediaRoom::Owner> MediaRoom::ownerOf(qint64 feedId) const
{
    if (feedId <= 0 || feedId == m_ownFeedId) {
        return std::nullopt;
    }
    Owner owner { quint64(feedId), false };
    if (const quint64 sharer = quint64(feedId) ^ kScreenBit; (quint64(feedId) & kScreenBit) && screenFeedIdOf(sharer) == feedId) {
        owner = { sharer, true };
    }
    if (owner.uid == m_uid || (m_members && !m_members->contains(owner.uid))) {
        return std::nullopt;
    }
    return owner;
}

void MediaRoom::setMembers(const QSet<quint64>& uids)
{
    m_members = uids;
    std::vector<qint64> gone;
    for (const auto& [id, feed] : m_feeds) {
        if (!ownerOf(id)) {
            gone.push_back(id);
        }
    }
    for (qint64 id : gone) {
        removeFeed(id);
    }
    if (!m_joined) {
        // The session's list of publishers comes with the join, and is matched then.
        return;
    }
    const std::map<qint64, QString> listed = m_listed;
    for (const auto& [id, display] : listed) {
        if (m_feeds.find(id) == m_feeds.end() && ownerOf(id)) {
            subscribe(id, display);
            setFeedCamera(id, display);
        }
    }
}

void MediaRoom::subscribe(qint64 feedId, const QString& publisherDisplay)
{
    // Whose feed it is comes from its id, which the media server lets nobody but the member
    // the call server gave it to publish under; the display only says whether a camera is off.
    const std::optional<Owner> owner = ownerOf(feedId);
    if (!owner) {
        return;
    }
    const quint64 uid = owner->uid;
    const bool screen = owner->screen;
    if (auto known = m_feeds.find(feedId); known != m_feeds.end()) {
        // A feed of the lost session is back: subscribed again without announcing it anew.
        if (!known->second->stale && !known->second->refused) {
            return;
        }
        known->second->stale = false;
        known->second->refused = false;
    } else {
        auto feed = std::make_unique<Feed>();
        feed->uid = uid;
        feed->screen = screen;
        feed->display = publisherDisplay;
        m_feeds[feedId] = std::move(feed);
        emit feedIn(uid, screen);
    }
    m_janus->attach([this, feedId, generation = m_generation](bool ok, qint64 handle, const QString& error) {
        if (generation != m_generation) {
            return;
        }
        auto found = m_feeds.find(feedId);
        if (found == m_feeds.end()) {
            if (ok) {
                m_janus->detach(handle);
            }
            return;
        }
        Feed& feed = *found->second;
        if (!ok) {
            emit feedFailed(feed.uid, error);
            return;
        }
        feed.handle = handle;
        QJsonObject body = request(QStringLiteral("join"));
        body.insert(QStringLiteral("ptype"), QStringLiteral("subscriber"));
        body.insert(QStringLiteral("pin"), m_access.pin);
        body.insert(QStringLiteral("token"), m_access.token);
        body.insert(QStringLiteral("streams"), QJsonArray { QJsonObject { { QStringLiteral("feed"), feedId } } });
        m_janus->message(handle, body, {}, [this, feedId, handle](bool ok, const QJsonObject& answer, const QString& error) {
            auto found = m_feeds.find(feedId);
            if (found == m_feeds.end() || found->second->handle != handle) {
                return;
            }
            Feed& feed = *found->second;
            const QJsonObject jsep = answer.value(QLatin1String("jsep")).toObject();
            if (!ok && errorCodeOf(answer) == kErrorUnauthorized) {
                // Asked with a PIN the call server has just renewed: tried again with the new key.
                feed.refused = true;
                feed.handle = 0;
                m_janus->detach(handle);
            }
            if (!ok || jsep.isEmpty()) {
                emit feedFailed(feed.uid, ok ? QStringLiteral("no offer") : error);
                return;
            }
            feed.peer = WebRtcPeer::subscriber(m_sinks, m_settings.ice);
            WebRtcPeer* peer = feed.peer.get();
            const quint64 uid = feed.uid;
            const bool screen = feed.screen;
            feed.pictured = false;
            feed.sincePicture.start();
            connect(peer, &WebRtcPeer::videoFrame, this, [this, feedId, uid, screen](const QImage& frame) {
                if (auto it = m_feeds.find(feedId); it != m_feeds.end()) {
                    Feed& seen = *it->second;
                    seen.pictured = true;
                    seen.sincePicture.start();
                    if (std::exchange(seen.hidden, false)) {
                        logInfo(QStringLiteral("the shared screen of %1 delivers pictures again").arg(uid));
                        emit feedIn(uid, true);
                    }
                }
                emit feedFrame(uid, screen, frame);
            });
            connect(peer, &WebRtcPeer::audioSamples, this,
                [this, uid](const QByteArray& samples, int rate) { emit feedAudio(uid, samples, rate); });
            connect(peer, &WebRtcPeer::statistics, this, [this, feedId](bool valid, double loss, double) {
                if (auto it = m_feeds.find(feedId); it != m_feeds.end()) {
                    it->second->rxQuality = valid ? qualityOf(loss, 0) : 0;
                }
            });
            connect(peer, &WebRtcPeer::connectionFailed, this, [this, uid] {
                emit feedFailed(uid, QStringLiteral("the connection to this participant failed"));
            });
            connect(peer, &WebRtcPeer::failed, this, [this, uid](const QString& reason) { emit feedFailed(uid, reason); });
            connect(peer, &WebRtcPeer::localDescription, this, [this, handle](const QString& type, const QString& sdp) {
                m_janus->message(handle, { { QStringLiteral("request"), QStringLiteral("start") }, { QStringLiteral("room"), m_room } },
                    { { QStringLiteral("type"), type }, { QStringLiteral("sdp"), sdp } }, {});
            });
            peer->setPlaybackMuted(m_allMuted || m_mutedUids.value(uid));
            QString startError;
            if (!peer->start(&startError)) {
                emit feedFailed(uid, startError);
                return;
            }
            peer->setRemoteDescription(QStringLiteral("offer"), jsep.value(QLatin1String("sdp")).toString());
        });
    });
}

void MediaRoom::renewAccess(const RoomAccess& access)
{
    if (!access.isValid() || (m_room != 0 && access.room != m_room)) {
        return;
    }
    m_access = access;
    m_janus->setToken(access.token);
    if (!m_joined) {
        return;
    }
    std::vector<std::pair<qint64, QString>> refused;
    for (const auto& [id, feed] : m_feeds) {
        if (feed->refused) {
            refused.emplace_back(id, feed->display);
        }
    }
    for (const auto& [id, display] : refused) {
        subscribe(id, display);
    }
}

void MediaRoom::removeFeed(qint64 feedId)
{
    auto found = m_feeds.find(feedId);
    if (found == m_feeds.end()) {
        return;
    }
    std::unique_ptr<Feed> feed = std::move(found->second);
    m_feeds.erase(found);
    if (feed->handle != 0) {
        m_janus->detach(feed->handle);
    }
    feed->peer.reset();
    // A silent screen already left the tile.
    if (!feed->hidden) {
        emit feedOut(feed->uid, feed->screen);
    }
}

bool MediaRoom::hasFeed(quint64 uid) const
{
    return std::any_of(m_feeds.begin(), m_feeds.end(), [uid](const auto& entry) { return entry.second->uid == uid && !entry.second->screen; });
}

void MediaRoom::setPreview(bool on)
{
    m_preview = on;
    if (m_publisher) {
        m_publisher->setPreview(on);
    }
}

void MediaRoom::setSendAudio(bool on)
{
    m_sendAudio = on;
    if (m_publisher) {
        m_publisher->setSendAudio(on);
    }
}

void MediaRoom::setSendVideo(bool on)
{
    const bool changed = m_sendVideo != on;
    m_sendVideo = on;
    if (m_publisher) {
        m_publisher->setSendVideo(on);
    }
    if (changed && m_joined && m_handle != 0) {
        QJsonObject body { { QStringLiteral("request"), QStringLiteral("configure") }, { QStringLiteral("display"), ownDisplay() } };
        m_janus->message(m_handle, body, {}, [](bool ok, const QJsonObject&, const QString& error) {
            if (!ok) {
                logWarning(QStringLiteral("camera state not told to the media server: %1").arg(error));
            }
        });
    }
}

void MediaRoom::setPlaybackMuted(quint64 uid, bool muted)
{
    m_mutedUids.insert(uid, muted);
    for (auto& [id, feed] : m_feeds) {
        if (feed->uid == uid && feed->peer) {
            feed->peer->setPlaybackMuted(m_allMuted || muted);
        }
    }
}

void MediaRoom::setAllPlaybackMuted(bool muted)
{
    m_allMuted = muted;
    for (auto& [id, feed] : m_feeds) {
        if (feed->peer) {
            feed->peer->setPlaybackMuted(muted || m_mutedUids.value(feed->uid));
        }
    }
}

void MediaRoom::sampleQuality()
{
    int rx = 0;
    for (auto& [id, feed] : m_feeds) {
        if (feed->peer) {
            feed->peer->requestStatistics();
            rx = std::max(rx, feed->rxQuality);
        }
    }
    if (m_publisher) {
        m_publisher->requestStatistics();
    }
    emit quality(m_txQuality, rx);
}

// ---- the shared screen -------------------------------------------------------------------------

bool MediaRoom::startScreen(const Sources& screen)
{
    if (!m_joined || isSharingScreen()) {
        return false;
    }
    m_screenPeer = WebRtcPeer::publisher(screen, m_settings.ice);
    QString error;
    if (!m_screenPeer->start(&error)) {
        logWarning(QStringLiteral("screen sharing cannot start: %1").arg(error));
        m_screenPeer.reset();
        return false;
    }
    connect(m_screenPeer.get(), &WebRtcPeer::failed, this, &MediaRoom::endScreen);
    // The shared window closed or the display went: the others see the sharing end.
    connect(m_screenPeer.get(), &WebRtcPeer::sourceLost, this, [this](bool, const QString& reason) { endScreen(reason); });
    // Only the screen's own connection failed (the camera's goes on): nothing of it arrives.
    connect(m_screenPeer.get(), &WebRtcPeer::connectionFailed, this,
        [this] { endScreen(QStringLiteral("the shared screen's connection to the media server failed")); });
    m_janus->attach([this](bool ok, qint64 handle, const QString& error) {
        if (!m_screenPeer) {
            if (ok) {
                m_janus->detach(handle);
            }
            return;
        }
        if (!ok) {
            stopScreen();
            emit screenFailed(error);
            return;
        }
        m_screenHandle = handle;
        QJsonObject body = request(QStringLiteral("join"));
        body.insert(QStringLiteral("ptype"), QStringLiteral("publisher"));
        body.insert(QStringLiteral("id"), screenFeedIdOf(m_uid));
        body.insert(QStringLiteral("display"), QString::number(m_uid) + kScreenSuffix);
        body.insert(QStringLiteral("pin"), m_access.pin);
        body.insert(QStringLiteral("token"), m_access.token);
        m_janus->message(handle, body, {}, [this, handle](bool ok, const QJsonObject&, const QString& error) {
            if (!m_screenPeer || handle != m_screenHandle) {
                return;
            }
            if (!ok) {
                stopScreen();
                emit screenFailed(error);
                return;
            }
            connect(m_screenPeer.get(), &WebRtcPeer::localDescription, this, [this, handle](const QString& type, const QString& sdp) {
                m_janus->message(handle, { { QStringLiteral("request"), QStringLiteral("publish") } },
                    { { QStringLiteral("type"), type }, { QStringLiteral("sdp"), sdp } },
                    [this, handle](bool ok, const QJsonObject& answer, const QString& error) {
                        if (!m_screenPeer || handle != m_screenHandle) {
                            return;
                        }
                        const QJsonObject jsep = answer.value(QLatin1String("jsep")).toObject();
                        if (!ok || jsep.isEmpty()) {
                            stopScreen();
                            emit screenFailed(error);
                            return;
                        }
                        m_screenPeer->setRemoteDescription(QStringLiteral("answer"), jsep.value(QLatin1String("sdp")).toString());
                    });
            });
            m_screenPeer->createOffer();
        });
    });
    return true;
}

void MediaRoom::stopScreen()
{
    m_screenPeer.reset();
    if (m_screenHandle != 0) {
        // Detaching unpublishes: the others see the screen feed go.
        m_janus->detach(m_screenHandle);
        m_screenHandle = 0;
    }
}

void MediaRoom::endScreen(const QString& reason)
{
    if (!isSharingScreen()) {
        return;
    }
    // Detaching what may be left tells the others at once rather than when the server times out.
    stopScreen();
    emit screenFailed(reason);
}

void MediaRoom::watchScreens()
{
    // Before its first picture a connection is still being made, which may take a few times as
    // long on a slow network.
    for (auto& [id, feed] : m_feeds) {
        if (!feed->screen || !feed->peer || feed->hidden || !feed->sincePicture.isValid()) {
            continue;
        }
        const qint64 bound = feed->pictured ? m_settings.screenStallMs : qint64(m_settings.screenStallMs) * 3;
        if (feed->sincePicture.elapsed() >= bound) {
            feed->hidden = true;
            logWarning(QStringLiteral("the shared screen of %1 delivered no picture for %2 ms; taken out of the tile")
                           .arg(feed->uid)
                           .arg(feed->sincePicture.elapsed()));
            emit feedOut(feed->uid, true);
        }
    }
}

// ---- a lost session -----------------------------------------------------------------------------

void MediaRoom::recover(const QString& reason)
{
    if (m_leaving || m_recovering || (!m_joined && !m_joining)) {
        return;
    }
    if (m_joining) {
        // Lost before the call had begun: say so as a join that failed.
        m_joining = false;
        emit joinFailed(reason);
        return;
    }
    logWarning(QStringLiteral("%1; joining again").arg(reason));
    m_recovering = true;
    ++m_generation;
    m_recoverClock.start();
    m_joined = false;
    m_qualityTimer->stop();
    m_screenWatch->stop();
    // Everything of the old session is gone on the server: the endpoints are made again.
    const bool sharing = isSharingScreen();
    m_screenPeer.reset();
    m_screenHandle = 0;
    m_publisher.reset();
    m_handle = 0;
    m_listed.clear();
    std::vector<qint64> screens;
    for (auto& [id, feed] : m_feeds) {
        feed->peer.reset();
        feed->handle = 0;
        feed->stale = true;
        if (feed->screen) {
            screens.push_back(id);
        }
    }
    // A share never outlives its sharer's session (the sharer ends it when the session goes,
    // and so does the media server when it goes itself): its last picture must not stand in
    // the sharer's tile while everyone comes back.
    for (qint64 id : screens) {
        removeFeed(id);
    }
    emit reconnecting(reason);
    if (sharing) {
        emit screenFailed(reason);
    }
    retryRecovery(reason);
}

void MediaRoom::retryRecovery(const QString& reason)
{
    if (m_leaving || !m_recovering) {
        return;
    }
    if (m_recoverClock.elapsed() >= m_settings.recoverMs) {
        m_recovering = false;
        fail(reason);
        return;
    }
    const int delay = m_recoverClock.elapsed() < 100 ? 0 : kRecoverRetryMs;
    QTimer::singleShot(delay, this, [this] {
        if (m_leaving || !m_recovering) {
            return;
        }
        m_joining = false;
        m_joined = false;
        // What is left of the old session (after a hang-up it may still be there) goes first.
        if (m_janus->hasSession()) {
            m_janus->destroy();
        }
        join(m_channel, m_access, m_uid);
    });
}

void MediaRoom::withdraw(const QString& reason)
{
    if (m_leaving || (!m_joined && !m_joining && !m_recovering)) {
        return;
    }
    // Joining again would only be refused, and would say the server was lost when it is the
    // call that ended for this member.
    logInfo(QStringLiteral("the call server took the access to the media room away (%1)").arg(reason));
    ++m_generation;
    m_joining = false;
    m_joined = false;
    m_recovering = false;
    m_qualityTimer->stop();
    m_screenWatch->stop();
    m_screenPeer.reset();
    m_screenHandle = 0;
    m_publisher.reset();
    m_handle = 0;
    for (auto& [id, feed] : m_feeds) {
        feed->peer.reset();
        feed->handle = 0;
    }
    emit accessWithdrawn();
}

void MediaRoom::dropStaleFeeds()
{
    std::vector<qint64> stale;
    for (const auto& [id, feed] : m_feeds) {
        if (feed->stale) {
            stale.push_back(id);
        }
    }
    for (qint64 id : stale) {
        removeFeed(id);
    }
}

// ---- ending --------------------------------------------------------------------------------------

void MediaRoom::fail(const QString& reason)
{
    if (m_leaving) {
        return;
    }
    logWarning(reason);
    emit failure(reason);
}

void MediaRoom::leave()
{
    if (m_leaving) {
        return;
    }
    m_leaving = true;
    m_joining = false;
    m_joined = false;
    m_qualityTimer->stop();
    m_screenWatch->stop();
    stopScreen();
    m_feeds.clear();
    m_listed.clear();
    m_publisher.reset();
    if (!m_janus->hasSession()) {
        QTimer::singleShot(0, this, &MediaRoom::left);
        return;
    }
    // The others hear of it when the session goes; wait for that (bounded by the time-out).
    auto finished = std::make_shared<bool>(false);
    auto done = [this, finished] {
        if (!*finished) {
            *finished = true;
            emit left();
        }
    };
    m_janus->message(m_handle, { { QStringLiteral("request"), QStringLiteral("leave") } }, {},
        [this, done](bool, const QJsonObject&, const QString&) { m_janus->destroy(done); });
    QTimer::singleShot(m_settings.requestTimeoutMs, this, done);
}

} // namespace media
