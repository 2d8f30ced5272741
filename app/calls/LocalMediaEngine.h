#pragma once

#include "calls/MediaEngine.h"

#include <QHash>
#include <QPointer>
#include <QSet>

class QCamera;
class QMediaCaptureSession;
class QTimer;
class QVideoSink;

// The media engine of this desktop: the camera test shows the local camera (when one exists),
// screen capture grabs the primary screen, and the remote participants are the ones the call
// server reports in the joined session, each shown with a generated test picture. Audio is not
// carried. Main thread only.
class CORVANEL_APP_EXPORT LocalMediaEngine : public MediaEngine {
    Q_OBJECT
public:
    // The call session the joined channel belongs to (asked at each join).
    using SessionIdSource = std::function<QString()>;

    LocalMediaEngine(const QString& appId, SessionIdSource sessionId, QObject* parent = nullptr);
    ~LocalMediaEngine() override;

    void setLogFilter(int filter) override;
    int setChannelProfile(int profile) override;
    int disableVideo() override;
    int enableVideo() override;
    int setVideoProfile(int profile, bool swapWidthAndHeight) override;
    int joinChannel(const QString& token, const QString& channel, const QString& info, quint64 uid,
        JoinDone done) override;
    int leaveChannel(LeaveDone done) override;
    int startScreenCapture(quintptr windowId, int frequency, const QRect& rect) override;
    int stopScreenCapture() override;
    int startCaptureDeviceTest(VideoSurface* view) override;
    int stopCaptureDeviceTest() override;
    int enableLocalVideo(bool enabled) override;
    int muteLocalAudioStream(bool mute) override;
    int muteRemoteAudioStream(quint64 uid, bool mute) override;
    int muteAllRemoteAudioStreams(bool mute) override;
    int setupRemoteVideo(const VideoCanvas& canvas) override;

    // What the tests and the sharing panel can see.
    bool isJoined() const { return m_state == State::Joined; }
    bool isCapturingScreen() const;
    QImage lastScreenFrame() const { return m_lastScreenFrame; }
    QList<quint64> remoteUids() const;
    // The test picture of one participant at one moment.
    static QImage testPicture(quint64 uid, int frame, const QSize& size);

private:
    enum class State { Idle, Joining, Joined, Left };

    void remoteIn(quint64 uid);
    void remoteOut(quint64 uid);
    void paintRemotes();
    void fetchPeers();

    QString m_appId;
    SessionIdSource m_sessionId;
    State m_state = State::Idle;
    quint64 m_ownUid = 0;
    bool m_video = false;
    bool m_localVideo = true;
    QSet<quint64> m_remotes;
    QHash<quint64, QPointer<VideoSurface>> m_canvases;
    QTimer* m_remoteTimer = nullptr;
    QTimer* m_qualityTimer = nullptr;
    QTimer* m_screenTimer = nullptr;
    int m_remoteFrame = 0;
    QImage m_lastScreenFrame;
    QCamera* m_camera = nullptr;
    QMediaCaptureSession* m_captureSession = nullptr;
    QVideoSink* m_cameraSink = nullptr;
    QPointer<VideoSurface> m_cameraView;
};
