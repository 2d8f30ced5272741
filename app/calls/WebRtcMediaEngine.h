#pragma once

#include "calls/MediaEngine.h"

#include <media/MediaRoom.h>

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>

// Where the media server is: its HTTP API address (a setting with the local server's as the
// default). No secret of the server: the call server hands each member a key per call.
struct CORVANEL_APP_EXPORT MediaServerSettings {
    QUrl url;

    static MediaServerSettings fromUserDefaults();
    // The address given on the command line for this run (empty: the setting's).
    static void setUrlOverride(const QUrl& url);
};

// The devices of this desktop: a camera (V4L2) and the sound server (PulseAudio or PipeWire).
// Without a camera no picture is sent (the tiles say so); without a sound server, silence.
struct CORVANEL_APP_EXPORT MediaDevices {
    QString camera;
    bool soundServer = false;

    static MediaDevices detect();
};

// The media engine of calls: each participant publishes microphone and camera to a Janus
// VideoRoom (one room per channel) over WebRTC (Opus, VP8, DTLS-SRTP) and subscribes to the
// others' feeds; a shared screen is a further feed that the others see in the sharer's tile.
// Main thread only.
class CORVANEL_APP_EXPORT WebRtcMediaEngine : public MediaEngine {
    Q_OBJECT
public:
    // Error codes beyond the engine contract's: the media server unreachable or refusing, the
    // connection to it lost, one participant's media failing.
    static constexpr int kErrorMediaServer = 1101;
    static constexpr int kErrorMediaLost = 1102;
    static constexpr int kErrorParticipantMedia = 1103;
    // The own camera or microphone went away mid-call; the call goes on without that stream.
    static constexpr int kErrorCameraLost = 1104;
    static constexpr int kErrorMicrophoneLost = 1105;

    WebRtcMediaEngine(const MediaServerSettings& server, const MediaDevices& devices, QObject* parent = nullptr);
    ~WebRtcMediaEngine() override;

    // Replaces what is sent and how sound is played (tests, the demo people).
    void setSources(const media::Sources& sources);
    void setSinks(const media::Sinks& sinks);
    media::MediaRoom* room() const { return m_room; }
    // The reason of the last failure, for the window's words.
    QString lastError() const { return m_lastError; }

    void setLogFilter(int filter) override;
    int setChannelProfile(int profile) override;
    int disableVideo() override;
    int enableVideo() override;
    int setVideoProfile(int profile, bool swapWidthAndHeight) override;
    int joinChannel(const QString& token, const QString& channel, const QString& info, quint64 uid,
        JoinDone done) override;
    int leaveChannel(LeaveDone done) override;
    int renewToken(const QString& token) override;
    bool needsKeyToJoin() const override { return true; }
    int startScreenCapture(quintptr windowId, int frequency, const QRect& rect) override;
    int stopScreenCapture() override;
    int startCaptureDeviceTest(VideoSurface* view) override;
    int stopCaptureDeviceTest() override;
    int enableLocalVideo(bool enabled) override;
    int muteLocalAudioStream(bool mute) override;
    int muteRemoteAudioStream(quint64 uid, bool mute) override;
    int muteAllRemoteAudioStreams(bool mute) override;
    int setupRemoteVideo(const VideoCanvas& canvas) override;
    void setMembers(const QSet<quint64>& uids) override;
    bool remoteCameraMissing(quint64 uid) const override;

    // The words the own tile shows instead of a camera picture.
    static QString noCameraText();
    // The words the own tile shows once the camera went away mid-call.
    static QString cameraLostText();

private:
    enum class State { Idle, Joining, Joined, Left };

    void connectRoom();
    void applyDevices();
    void showFrame(quint64 uid, bool screen, const QImage& frame);
    void reportError(int code, const QString& reason);
    // The media server is away (being joined again, or gone): the signal reads "down".
    void setMediaServerAway(bool away);
    static constexpr int kQualityDown = 6;

    MediaServerSettings m_server;
    MediaDevices m_devices;
    media::Sources m_sources;
    bool m_sourcesGiven = false;
    media::MediaRoom* m_room = nullptr;
    State m_state = State::Idle;
    bool m_video = false;
    bool m_localVideo = true;
    bool m_cameraLost = false;
    quint64 m_ownUid = 0;
    QElapsedTimer m_joinClock;
    QHash<quint64, QPointer<VideoSurface>> m_canvases;
    QSet<quint64> m_remotes;
    QSet<quint64> m_decoded;
    QSet<quint64> m_sharing;
    QSet<quint64> m_cameraOff;
    bool m_mediaServerAway = false;
    QPointer<VideoSurface> m_cameraView;
    QString m_lastError;
};
