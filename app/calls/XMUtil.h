#pragma once

#include "calls/MediaEngine.h"
#include "corvanel_app_export.h"

#include <CLNAgora/CAASTypes.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class XMIncomingPrompt;

// The call controller: the only driver of the media engine. Keeps the process-wide in-call
// flag, the current call session and the media user ids in the channel; sets the engine up for
// a voice or video meeting, joins and leaves, reports the join and the exit to the call server,
// and turns engine events into the meeting notifications. Main thread only.
class CORVANEL_APP_EXPORT XMUtil : public QObject {
    Q_OBJECT
public:
    // ---- what the windows and the shell plug in ---------------------------------------------
    struct Windows {
        // The voice and the video meeting windows (shown by the caller side and after accept).
        std::function<void()> showAudioControlPanel;
        std::function<void()> showMakingCall;
    };
    static void setWindows(Windows windows);
    // Replaces how engines are made (tests); empty restores the media-server engine.
    static void setEngineFactory(MediaEngineFactory factory);
    // The incoming-call panel (the shell's status item panel by default).
    static void setIncomingPrompt(std::function<XMIncomingPrompt*()> prompt);

    // ---- set-up and state --------------------------------------------------------------------
    // Asks the call server for the media application id and keeps it ("agora_app_id").
    static void setupAgoraId();
    // The id calls are made with: the server's last one, else the setting "Calls/mediaAppId",
    // else the call-service library's built-in default.
    static QString agoraAppId();
    // Drops the id this process holds, so the next read starts again from the setting (tests).
    static void forgetAgoraId();
    static XMUtil* sharedInstance();
    static XMUtil* existingInstance();
    static bool isInChat();
    static void setInChat(bool inChat);
    static CAASTelPtr currentTel();
    static void setCurrentTel(const CAASTelPtr& tel);
    // A session only read, whose join was refused: a controller that holds it and has joined
    // nothing goes, with no report to the call server (this user was never in that call).
    static void forgetUnjoined(const QString& sessionId);
    // Brings the meeting window of the call under way to the front; false when none is open.
    static bool raiseMeetingWindow();
    // The meeting window of the call under way, when one is open.
    static QWidget* meetingWindow();
    static MediaEngine* currentAgoraEngineKit();
    // For the open conversation: {"employs": QList<EmployEntityPtr>, "channelId"} or {"error"}.
    static QVariantMap getEmploysAndChannelIdWithCallType(qint64 callType);

    // ---- starting and joining ----------------------------------------------------------------
    // False (with the error HUD) when the call cannot be set up.
    static bool createAudioWithChannelId(const QString& channelId, const CAASTelPtr& tel);
    static bool createVideoWithChannelId(const QString& channelId, const CAASTelPtr& tel);
    static bool joinAudioWithChannelId(const QString& channelId);
    static bool joinVideoWithChannelId(const QString& channelId);
    // The voice (callType other than video) or video meeting window of the joined call.
    static void showMeetingWindow(qint64 callType);
    static void promptWithCaller(const EmployEntityPtr& caller, const QString& channelId, const QString& sessionId,
        bool isAudio);
    // Ends the current call once: exit report, then leave.
    // reported: once the call server has answered the exit report (or at once without a call).
    static void terimateCall(std::function<void()> reported = {});
    // At logout: a ringing prompt is refused and the current call ended.
    static void endForLogout(std::function<void()> reported = {});
    // The call server ended the session: a prompt ringing for it stops, and when it is the
    // current call its windows close and the call ends here as after a hang-up, once; `why`,
    // when given, is said once the windows are gone.
    static void endedByServer(const QString& sessionId, const QString& why = {});
    // Someone else left the current call (`sessionId`): the call server gave its room a new
    // PIN, which the session's state now carries; the engine takes it. A state without this
    // user in it ends the call here as a removal.
    static void refreshMediaKey(const QString& sessionId);
    // What a user the call server took out of a call that goes on is told: removed by the host,
    // or lost (`lost`: nobody removed them; their heartbeats or link stopped).
    static QString removedFromCallText(bool lost = false);
    // Whether the call server's word about this user being out ("reason" of the event or of the
    // user's row) says it lost them rather than that someone removed them.
    static bool saysLost(const QVariantMap& eventOrRow);
    // Why a call ended that nobody ended: its media server went away.
    static QString mediaServerLostText();
    // What a guest is told when the host ends the call.
    static QString meetingEndedText();

    // ---- media operations --------------------------------------------------------------------
    static bool startScreenShare();
    static bool stopScreenShare();
    static void testLocalCameraWithView(VideoSurface* view);
    static void stopTestLocalCamera();
    static void muteLocalAudio(bool mute);
    // The user's own mute, as the others see it: told to the call server, whose state every
    // member list shows. Muting silences the microphone at once; unmuting opens it only once
    // the server agrees, so a host's mute is never undone here alone. The windows follow
    // through "notifyAgoraSelfMuteStateChanged".
    static void setSelfMute(bool mute);
    static bool muteByUid(quint64 uid, bool mute);
    // The media-engine user id this user publishes under in the current call: the one the call
    // server gave in the call's member rows, else the directory's (0 when there is neither).
    static quint64 ownMediaId();
    static void muteAllRemoteAudio(bool mute);
    static void shutCamera(bool off);

    // ---- the current controller's fields -------------------------------------------------------
    bool meetingStart() const { return m_meetingStart; }
    qint64 callType() const { return m_callType; }
    QList<quint64> uids() const { return m_uids; }
    bool iAmCreater() const { return m_iAmCreater; }

    // What a callee's refusal says to the call server and so to the caller: the same words in
    // every language, so that the caller's client tells a busy callee from one who declined.
    static QString refusalDeclined();
    static QString refusalBusy();

    // The level 1 (bad) to 6 (best or unknown) of a receive quality; the error text of a code.
    static int levelForQuality(int rxQuality);
    static QString textForError(int code);

private:
    XMUtil();
    ~XMUtil() override;

    bool setupEngine(bool video);
    // Holds a fresh copy of the session; a new media key in it goes to the engine. A copy the
    // call server made for a request sent when `pushedBefore` rows had been pushed is older than
    // the rows pushed since: they are laid over it again.
    void adopt(const CAASTelPtr& fresh, std::optional<quint64> pushedBefore = std::nullopt);
    void take(const CAASTelPtr& fresh, std::optional<quint64> pushedBefore);
    // Tells the engine who is in the call now, by the media ids of the call's rows.
    void tellMembers();
    void join(const QString& channelId);
    void joinMedia(const QString& channelId);
    void onJoined(MediaEngine* engine, quint64 uid);
    // Tells the call server this user is in ("successAddCall"); `then` runs once it answered so.
    void reportJoin(MediaEngine* engine, const QString& sessionId, std::function<void()> then);
    void connectEngine(MediaEngine* engine);
    bool isCurrent(const QObject* engine) const;
    void addUid(quint64 uid);
    static QVariantList uidList(const QList<quint64>& uids);
    static void discard(XMUtil* controller);

    std::unique_ptr<MediaEngine> m_engine;
    bool m_meetingStart = false;
    qint64 m_callType = 0;
    QList<quint64> m_uids;
    bool m_iAmCreater = false;
    CAASTelPtr m_tel;
    // Set when the call is being ended: a late join completion or join report does nothing.
    bool m_leaving = false;
    // This user answered before entering the room, to get the media key: reported already.
    bool m_answered = false;
    // The call server counts this user in only once the join report is answered, and refuses a
    // mute before then; the own mute asked for meanwhile (the last one) is sent after it.
    bool m_joinReported = false;
    std::optional<bool> m_heldSelfMute;
    // The latest rows the call server pushed for this call, and how many it pushed in all.
    QList<CAASCallStatusPtr> m_pushed;
    quint64 m_pushedCount = 0;
    // Asks the call server to mute or unmute this user in `tel`'s call; the microphone opens
    // once it agrees.
    static void sendSelfMute(const CAASTelPtr& tel, bool mute);
};
