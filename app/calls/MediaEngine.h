#pragma once

#include "corvanel_app_export.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

// A surface an engine draws pictures into: the local camera or one remote participant.
// Frames are handed over as images and drawn scaled to fit on black. Main thread only.
class CORVANEL_APP_EXPORT VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent = nullptr);

    void setFrame(const QImage& frame);
    void clearFrame();
    QImage frame() const { return m_frame; }
    // Words shown on black while there is no picture ("No camera", a failed connection).
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholder; }
    // How many frames arrived since creation (a stalled source shows in tests and logs).
    int frameCount() const { return m_frames; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    QString m_placeholder;
    int m_frames = 0;
};

// Where the picture of one remote participant goes. renderMode 2 fits the picture into the
// surface without cropping.
struct VideoCanvas {
    quint64 uid = 0;
    QPointer<VideoSurface> view;
    int renderMode = 2;
};

// The real-time media engine the call controller drives: exactly the operations it uses.
// Operations return 0 when accepted. Events and completions are delivered on the main thread:
// the join completion before any remote event of that channel, nothing once the leave
// completion has run. Created per call with the media application id.
class CORVANEL_APP_EXPORT MediaEngine : public QObject {
    Q_OBJECT
public:
    // (channel, uid joined with, milliseconds the join took)
    using JoinDone = std::function<void(const QString& channel, quint64 uid, int elapsedMs)>;
    using LeaveDone = std::function<void()>;

    explicit MediaEngine(QObject* parent = nullptr) : QObject(parent) { }
    ~MediaEngine() override;

    virtual void setLogFilter(int filter) = 0;
    // 0 communication (everyone talks).
    virtual int setChannelProfile(int profile) = 0;
    virtual int disableVideo() = 0;
    virtual int enableVideo() = 0;
    virtual int setVideoProfile(int profile, bool swapWidthAndHeight) = 0;
    // token: the key the call server handed this member for the call (CAASTel::channelKey()).
    virtual int joinChannel(const QString& token, const QString& channel, const QString& info, quint64 uid,
        JoinDone done)
        = 0;
    virtual int leaveChannel(LeaveDone done) = 0;
    // Whether joinChannel needs the call server's key: a called member then answers first, since
    // the key comes with the answer.
    virtual bool needsKeyToJoin() const { return false; }
    // The call server handed this member a new key for the joined call (the room's PIN was
    // renewed when someone left): later subscriptions and rejoins use it.
    virtual int renewToken(const QString& token) = 0;
    // windowId 0 and an empty rectangle: the whole screen; frequency in frames a second.
    virtual int startScreenCapture(quintptr windowId, int frequency, const QRect& rect) = 0;
    virtual int stopScreenCapture() = 0;
    virtual int startCaptureDeviceTest(VideoSurface* view) = 0;
    virtual int stopCaptureDeviceTest() = 0;
    virtual int enableLocalVideo(bool enabled) = 0;
    virtual int muteLocalAudioStream(bool mute) = 0;
    virtual int muteRemoteAudioStream(quint64 uid, bool mute) = 0;
    virtual int muteAllRemoteAudioStreams(bool mute) = 0;
    virtual int setupRemoteVideo(const VideoCanvas& canvas) = 0;
    // The members of the call by the media id the call server gave each (the member rows'
    // "num"), told again whenever the rows change: a participant's picture and sound are taken
    // only under the id it publishes under when that is a member's, never by a name it gave.
    virtual void setMembers(const QSet<quint64>& uids) = 0;
    // Whether a remote participant has no camera at all (its tile says so rather than "off").
    virtual bool remoteCameraMissing(quint64 uid) const = 0;

signals:
    void didJoinedOfUid(quint64 uid, int elapsedMs);
    void firstRemoteVideoDecodedOfUid(quint64 uid, QSize size, int elapsedMs);
    void didOfflineOfUid(quint64 uid, int reason);
    // A remote participant turned the camera off (muted true) or on again; one without a
    // camera comes with it off.
    void didVideoMuted(quint64 uid, bool muted);
    // A remote participant's shared screen took that participant's tile (sharing true), or left
    // it: the share ended or stopped delivering pictures. Told again to a tile set up later.
    void didScreenShared(quint64 uid, bool sharing);
    // Qualities from 1 (excellent) to 5 (very bad); 0 unknown, 6 down.
    void networkQuality(quint64 uid, int txQuality, int rxQuality);
    void didOccurError(int code);
    // The shared screen stopped without being asked to (the media server ended it, the shared
    // display went away): nothing of it reaches the others any more.
    void screenCaptureStopped(const QString& reason);
};

// Makes the engine of one call from the media application id.
using MediaEngineFactory = std::function<std::unique_ptr<MediaEngine>(const QString& appId)>;
