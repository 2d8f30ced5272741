#pragma once

#include "corvanel_app_export.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CallTimer;
class QLabel;
class QPushButton;
class QSoundEffect;

// The incoming-call panel: drops from the status item, rings, shows who calls and whether it
// is a voice or a video meeting, and accepts (fetches the session and joins) or refuses on the
// call server; refuses by itself after 60 seconds. Each prompt's result runs once, and accept
// and refuse are disabled while an accept waits for the server. Main thread only.
class CORVANEL_APP_EXPORT XMIncomingPrompt : public QWidget {
    Q_OBJECT
public:
    // accepted: YES when the call was joined.
    using Result = std::function<void(bool accepted)>;
    enum class Phase { Closed, Ringing, Accepting };
    static constexpr int kAutoRefuseMs = 60000;

    explicit XMIncomingPrompt(QObject* owner = nullptr);
    ~XMIncomingPrompt() override;

    // type 101 voice, 102 video; a null name shows "未知".
    void openWithName(const QString& name, const QString& channelId, const QString& sessionId, qint64 type,
        Result block);
    // A call to a group says which group, under the type (the group's name as plain text).
    void setGroupName(const QString& groupName);

    bool hasActivePanel() const { return m_hasActivePanel; }
    // Setting it from YES to NO closes the panel; other settings only tell the observers.
    void setHasActivePanel(bool active);
    Phase phase() const { return m_phase; }
    // The ring plays (not merely wanted: false where no sound can play).
    bool isRinging() const;

    void clickAtAccept();
    void clickAtDeny();
    // The caller's session ended on the server: a prompt ringing for it closes unanswered
    // (nothing to refuse any more).
    void callEnded(const QString& sessionId);
    QString sessionId() const { return m_sessionId; }

    // Writes the ring into the user's own runtime (else cache) folder and answers its path;
    // empty when it cannot be written.
    static QString ringSoundFile();

    QLabel* nameLabel() const { return m_labName; }
    QLabel* typeLabel() const { return m_labType; }
    QPushButton* acceptButton() const { return m_btnAccept; }
    QPushButton* denyButton() const { return m_btnDeny; }

signals:
    void hasActivePanelChanged(bool active);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(bool accepted);
    void closePanel();
    void placeAndShow();
    void startRinging();
    void stopRinging();
    void setButtonsEnabled(bool enabled);

    bool m_hasActivePanel = false;
    Phase m_phase = Phase::Closed;
    // Each prompt has its own number, so a server reply to an older prompt does nothing.
    quint64 m_prompt = 0;
    Result m_block;
    QString m_channelId;
    QString m_sessionId;
    bool m_isVideo = false;
    std::unique_ptr<CallTimer> m_autoDismissTimer;
    QLabel* m_imgIcon = nullptr;
    QLabel* m_labName = nullptr;
    QLabel* m_labType = nullptr;
    QPushButton* m_btnAccept = nullptr;
    QPushButton* m_btnDeny = nullptr;
    QSoundEffect* m_sound = nullptr;
};
