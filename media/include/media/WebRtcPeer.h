#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

namespace media {

struct PeerCallbacks;

// How an endpoint's ICE agent gathers: only the given address (Janus skips loopback, so this is
// the machine's own address) and ports from the given range.
struct IceSettings {
    QString localAddress;
    int minPort = 0;
    int maxPort = 0;
};

// What a publishing endpoint sends.
struct Sources {
    enum class Video { None, Camera, TestPicture, Colour, Screen };
    enum class Audio { None, Microphone, Tone, Silence };
    Video video = Video::TestPicture;
    Audio audio = Audio::Silence;
    QString cameraDevice;
    QColor colour;
    int toneHz = 440;
    int width = 640;
    int height = 360;
    int fps = 15;
    // Screen: the X display, a window (0: the whole screen) and a rectangle (empty: all of it).
    QString display;
    quintptr windowId = 0;
    QRect rect;
    // Draws the sending time into the picture (for measuring latency).
    bool stampTime = false;
    // Tests: the picture or sound source stops after this long the way a device that goes away
    // does (an error from the source on the bus, then no more data); 0 never.
    int videoFailsAfterMs = 0;
    int audioFailsAfterMs = 0;
};

// What a receiving endpoint plays.
struct Sinks {
    // Sound goes to the desktop's output; without one it is decoded and dropped.
    bool audioDevice = false;
    // Hands the decoded sound over as mono 16-bit samples (tests, measurements).
    bool tapAudio = false;
};

// One WebRTC endpoint on GStreamer's webrtcbin: a publisher (offers Opus and VP8 from its
// sources) or a subscriber (answers an offer and decodes what arrives). Driven from the main
// thread; GStreamer's threads hand everything back to it with queued calls.
class WebRtcPeer : public QObject {
    Q_OBJECT
public:
    // Makes GStreamer ready once per process; false (with the reason) when a plugin is missing.
    static bool initialise(QString* error = nullptr);

    static std::unique_ptr<WebRtcPeer> publisher(const Sources& sources, const IceSettings& ice);
    static std::unique_ptr<WebRtcPeer> subscriber(const Sinks& sinks, const IceSettings& ice);
    ~WebRtcPeer() override;

    // Builds and starts the pipeline; false with the reason when it cannot.
    bool start(QString* error);
    // Publisher: emits localDescription with the offer once its candidates are gathered.
    void createOffer();
    // "answer" for a publisher, "offer" for a subscriber (which then emits its answer).
    void setRemoteDescription(const QString& type, const QString& sdp);

    void setSendAudio(bool on);
    void setSendVideo(bool on);
    void setPlaybackMuted(bool muted);
    bool playbackMuted() const { return m_playbackMuted; }
    // Asks for the connection's figures; statistics() follows.
    void requestStatistics();
    // Pictures of what is sent (publisher) are also handed out as localFrame.
    void setPreview(bool on);
    // The sending time (milliseconds since the epoch, lowest 32 bits) a picture of a source with
    // stampTime carries; -1 when the picture holds none.
    static qint64 timeStampOf(const QImage& picture);
    // The lowest 32 bits of now, as stamped.
    static qint64 stampNow();

signals:
    void localDescription(const QString& type, const QString& sdp);
    void videoFrame(const QImage& frame);
    void localFrame(const QImage& frame);
    void audioSamples(const QByteArray& samples, int rate);
    // The sending side's view (publisher: loss and round trip the far end reports) or the
    // receiving one (subscriber: loss of what arrives); valid false when nothing is known yet.
    void statistics(bool valid, double lossFraction, double roundTripMs);
    void connectionFailed();
    void failed(const QString& error);
    // A publisher's picture (video true) or sound source stopped: a device unplugged, the sound
    // server gone. The other stream goes on.
    void sourceLost(bool video, const QString& error);

private:
    enum class Role { Publisher, Subscriber };
    WebRtcPeer(Role role, const IceSettings& ice);

    struct Private;
    friend struct Private;
    friend struct PeerCallbacks;
    std::unique_ptr<Private> d;
    Role m_role;
    IceSettings m_ice;
    Sources m_sources;
    Sinks m_sinks;
    bool m_preview = false;
    bool m_playbackMuted = false;
};

} // namespace media
