#pragma once

#include "calls/MCAGAudioMakingCallVC.h"
#include "corvanel_app_export.h"

#include <CLNAgora/CAASTypes.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QPointer>
#include <QWidget>

#include <memory>

class CallTimer;

class QLabel;
class QMenu;
class QPushButton;

// What the voice panel and the video view have in common: the call timer and signal, the
// buttons hang up, microphone, speaker, add member and share with its menu, and the host's
// rules. The concrete view lays the controls out and says how it closes. Main thread only.
class CORVANEL_APP_EXPORT MCMeetingPanel : public QWidget {
    Q_OBJECT
public:
    ~MCMeetingPanel() override;

    void clickAtHungup();
    void clickAtMute();
    void clickAtSpeaker();
    void clickAtAddMember();
    void clickAtShareButton();
    void clickAtMenuCopyLink();
    void clickAtMenuSendMail();

    bool isHost() const { return m_isHost; }
    qint64 seconds() const { return m_seconds; }
    bool timerRunning() const { return bool(m_secondTimer); }
    bool stateMute() const { return m_stateMute; }
    bool stateSpeaker() const { return m_stateSpeaker; }
    QList<quint64> uids() const { return m_uids; }
    int signalLevel() const { return m_signalLevel; }
    bool isClosed() const { return m_closed; }

    QLabel* labTimer() const { return m_labTimer; }
    QLabel* imgSignal() const { return m_imgSignal; }
    QPushButton* btnHungup() const { return m_btnHungup; }
    QPushButton* btnMute() const { return m_btnMute; }
    QPushButton* btnSpeaker() const { return m_btnSpeaker; }
    QPushButton* btnAddMember() const { return m_btnAddMember; }
    QPushButton* btnShare() const { return m_btnShare; }
    QMenu* shareMenu() const { return m_shareMenu; }
    // The caller's ringing screen while the call rings; null otherwise.
    MCAGAudioMakingCallVC* makingCall() const { return m_makingCall; }

    // The picture name a button shows now (its "imageName" property).
    static QString imageNameOf(const QWidget* button);

    // How long the host's call rings before it ends unanswered (the callee's panel refuses by
    // itself after as long).
    static constexpr int kRingTimeoutMs = 60000;
    enum class Unanswered { Declined, NoAnswer, Busy };
    static QString textFor(Unanswered why);

signals:
    // The own microphone was muted or unmuted here (button, the server, the member list).
    void selfMuteChanged(bool mute);

protected:
    MCMeetingPanel(qint64 callType, QWidget* parent);

    // Makes the controls and applies the host's rules; the subclass then lays them out.
    void setupControls(bool darkBar);
    void observeCommon();
    void tryStartTimer();
    void setUids(const QVariant& uids);
    // Ends the meeting for this window: the timer stops, the call ends and the window goes.
    virtual void releaseAndClose() = 0;
    void stopTimer();
    void setMute(bool mute, bool touchEngine);
    // The host's ringing: ends the call when every callee refused, or nobody answered in time.
    void watchRinging();
    void onCalleeState(const QVariantMap& userInfo);
    void endUnanswered(Unanswered why);
    void stopRinging();
    static void setImage(QPushButton* button, const QString& name);
    // The bar's buttons drawn in this colour instead of white (a pale bar).
    void setIconInk(const QColor& ink);

    qint64 m_callType = 0;
    bool m_isHost = false;
    bool m_closed = false;
    qint64 m_seconds = 0;
    std::unique_ptr<CallTimer> m_secondTimer;
    std::unique_ptr<CallTimer> m_ringTimer;
    QPointer<MCAGAudioMakingCallVC> m_makingCall;
    bool m_answered = false;
    // Callees by employee id: their last state while the call rings, and whether a refusal
    // said they were in another call.
    QHash<QString, QString> m_calleeStates;
    QSet<QString> m_busyCallees;
    bool m_stateMute = false;
    bool m_stateSpeaker = false;
    QList<quint64> m_uids;
    int m_signalLevel = 0;

    QLabel* m_labTimer = nullptr;
    QLabel* m_imgSignal = nullptr;
    QPushButton* m_btnHungup = nullptr;
    QPushButton* m_btnMute = nullptr;
    QPushButton* m_btnSpeaker = nullptr;
    QPushButton* m_btnAddMember = nullptr;
    QPushButton* m_btnShare = nullptr;
    QMenu* m_shareMenu = nullptr;
};
