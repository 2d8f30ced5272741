#pragma once

#include "media/RoomAccess.h"
#include "media/WebRtcPeer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QSet>

#include <map>
#include <memory>
#include <optional>

class QJsonArray;
class QJsonObject;
class QTimer;

namespace media {

class JanusClient;

// Where the media server is and how endpoints reach it.
// Endpoints hold no secret of the server: the call server creates the rooms and hands each
// member a RoomAccess.
struct RoomSettings {
    QUrl server;
    IceSettings ice;
    int requestTimeoutMs = 5000;
    // How long a lost session is made again before the call is given up.
    int recoverMs = 10000;
    // How long a shared screen of another may deliver no picture before its tile gives it up
    // (and takes it again with the next picture). A share sends pictures at its capture rate and
    // a key picture every two seconds even when nothing on the screen changes, so silence this
    // long means its sender is gone, while a short loss of the network passes unnoticed.
    int screenStallMs = 5000;
    // How long, beyond the others' recovery time, a feed of a lost session waits for its
    // publisher to be back in the room after the own session is made again.
    int staleFeedMs = 10000;
};

// One participant's place in the VideoRoom of a call channel: publishes its own feed (and a
// shared screen as a further feed) and subscribes to everybody else's. A feed is known by the id
// it is published under, which the media server holds to the call server's word: the
// participant's uid, or screenFeedIdOf(uid) for a shared screen. What a publisher writes in its
// display names nobody. Main thread only.
class MediaRoom : public QObject {
    Q_OBJECT
public:
    explicit MediaRoom(const RoomSettings& settings, QObject* parent = nullptr);
    ~MediaRoom() override;

    // The machine's own address that ICE can use (Janus skips loopback); empty when there is none.
    static QString ownAddress();

    void setSources(const Sources& sources) { m_sources = sources; }
    void setSinks(const Sinks& sinks) { m_sinks = sinks; }
    // Enters the room the call server made for the channel; joinFailed when the access is
    // missing or refused.
    void join(const QString& channel, const RoomAccess& access, quint64 uid);
    // The call server renewed the room's key (someone left the call): later subscriptions and
    // joins after a lost session use it, and a feed refused for the old PIN is asked for again.
    // A key of another room is ignored.
    void renewAccess(const RoomAccess& access);
    // The members of the call, by the media id the call server gave each (a member row's
    // "num"): a feed is taken only as the member whose id it is published under, and a feed of
    // anyone else is neither shown nor heard. Matched again whenever the members change: a
    // feed of someone who left goes, one of someone who came is taken. Until first given,
    // every feed of the room is taken under the id it carries.
    void setMembers(const QSet<quint64>& uids);
    // Leaves the room; left() follows (also when never joined).
    void leave();
    bool isJoined() const { return m_joined; }

    // Starts the own sources before joining (the camera test) or returns the running endpoint.
    bool startPreview(QString* error);
    // Whether the own pictures are handed out as localFrame (only while the own tile shows them).
    void setPreview(bool on);
    void setSendAudio(bool on);
    void setSendVideo(bool on);
    void setPlaybackMuted(quint64 uid, bool muted);
    void setAllPlaybackMuted(bool muted);
    bool hasFeed(quint64 uid) const;
    // Whether a participant sends no picture at all (no camera), rather than one turned off.
    bool cameraMissing(quint64 uid) const;
    bool startScreen(const Sources& screen);
    void stopScreen();
    bool isSharingScreen() const { return m_screenHandle != 0 || m_screenPeer != nullptr; }

signals:
    void joined(quint64 uid, int elapsedMs);
    void joinFailed(const QString& reason);
    void feedIn(quint64 uid, bool screen);
    void feedOut(quint64 uid, bool screen);
    void feedFrame(quint64 uid, bool screen, const QImage& frame);
    void feedAudio(quint64 uid, const QByteArray& samples, int rate);
    void feedFailed(quint64 uid, const QString& reason);
    // A participant's camera went off (on false) or came back; a feed that arrives with the
    // camera off (or without any camera, cameraMissing) says so right after feedIn.
    void feedCamera(quint64 uid, bool on);
    void localFrame(const QImage& frame);
    // 1 (excellent) to 5 (very bad), 0 unknown.
    void quality(int txQuality, int rxQuality);
    void failure(const QString& reason);
    // The session with the media server was lost and is being made again; joined again follows
    // as rejoined(), failure() when the server stays away.
    void reconnecting(const QString& reason);
    void rejoined();
    // The call server took this member's access to the room away (the call ended, or the member
    // is out of it): nothing is sent or received any more, and the room is not joined again;
    // the call server's word on the call follows.
    void accessWithdrawn();
    // The own sources stopped (a device gone, a pipeline error); the call goes on.
    void ownMediaFailed(const QString& reason);
    // The own camera (video true) or microphone went away mid-call: that stream is no longer
    // sent, the other goes on.
    void ownSourceLost(bool video, const QString& reason);
    void screenFailed(const QString& reason);
    void left();

private:
    struct Feed {
        quint64 uid = 0;
        bool screen = false;
        qint64 handle = 0;
        std::unique_ptr<WebRtcPeer> peer;
        bool announced = false;
        // Subscribed in a session that was lost: kept (and shown as before) until the feed is
        // back in the new session or a grace period has passed.
        bool stale = false;
        // Refused for a PIN the call server renewed meanwhile: asked for again with the new key.
        bool refused = false;
        // The publisher's display it was subscribed under.
        QString display;
        int rxQuality = 0;
        bool cameraOn = true;
        bool cameraMissing = false;
        // A screen that stopped delivering pictures: out of the tile until the next one.
        bool hidden = false;
        bool pictured = false;
        QElapsedTimer sincePicture;
    };

    QJsonObject request(const QString& name) const;
    void joinAsPublisher(bool retried);
    void onJoined(const QJsonObject& data);
    void publish();
    void onEvent(qint64 handle, const QJsonObject& data, const QJsonObject& jsep);
    struct Owner {
        quint64 uid = 0;
        bool screen = false;
    };
    // Whose feed this is, by its id alone; none for the own feeds and those of non-members.
    std::optional<Owner> ownerOf(qint64 feedId) const;
    void addPublishers(const QJsonArray& publishers);
    void subscribe(qint64 feedId, const QString& display);
    void removeFeed(qint64 feedId);
    void setFeedCamera(qint64 feedId, const QString& display);
    QString ownDisplay() const;
    void fail(const QString& reason);
    void recover(const QString& reason);
    void retryRecovery(const QString& reason);
    void withdraw(const QString& reason);
    void dropStaleFeeds();
    void sampleQuality();
    void publishScreen(const Sources& screen);
    // The media server or the network ended the own share: it stops here too, and is said.
    void endScreen(const QString& reason);
    void watchScreens();

    RoomSettings m_settings;
    Sources m_sources;
    Sinks m_sinks;
    JanusClient* m_janus = nullptr;
    QTimer* m_qualityTimer = nullptr;
    QTimer* m_screenWatch = nullptr;
    QString m_channel;
    RoomAccess m_access;
    qint64 m_room = 0;
    quint64 m_uid = 0;
    qint64 m_handle = 0;
    qint64 m_ownFeedId = 0;
    bool m_joining = false;
    bool m_joined = false;
    bool m_leaving = false;
    bool m_recovering = false;
    // Which session a late answer belongs to.
    int m_generation = 0;
    QElapsedTimer m_recoverClock;
    bool m_sendAudio = true;
    bool m_sendVideo = true;
    bool m_allMuted = false;
    bool m_preview = false;
    QHash<quint64, bool> m_mutedUids;
    int m_txQuality = 0;
    QElapsedTimer m_joinClock;
    std::unique_ptr<WebRtcPeer> m_publisher;
    qint64 m_screenHandle = 0;
    std::unique_ptr<WebRtcPeer> m_screenPeer;
    std::map<qint64, std::unique_ptr<Feed>> m_feeds;
    std::optional<QSet<quint64>> m_members;
    // Every publisher the room lists in the current session, by feed id, with its display: a
    // feed of someone not (yet) a member is taken once the members say so.
    std::map<qint64, QString> m_listed;
};

} // namespace media
