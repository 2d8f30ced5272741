#pragma once

#include "chat/MCChatRow.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class MCChatDialogModel;
class MCFileMessageBody;
class QWidget;

// What a click on a chat cell does, and the state those clicks leave (the voice that plays,
// the files that download). One per chat table; the delegates call it and draw from it.
// `changed` names a message whose cell must be drawn again. GUI thread only.
class MCChatCellActions : public QObject {
    Q_OBJECT
public:
    MCChatCellActions(MCChatDialogModel* model, QWidget* view, QObject* parent = nullptr);
    ~MCChatCellActions() override;

    // Whether the application is in front (whisper countdowns of received messages and
    // marking read wait for it). Tests replace the check.
    static bool applicationActive();
    static void setApplicationActiveCheck(std::function<bool()> check);
    static double now();

    // ---- voice: one plays at a time, in every chat table of the process ------------------------
    QString playingVoice() const { return m_playing; }
    int voiceFrame() const { return m_frame; }
    void clickVoice(const MCChatRow& row);
    void stopVoice();

    // ---- files ---------------------------------------------------------------------------------
    enum class FileClick { Open, Download, Busy };
    // Open a complete cached copy, wait for a download that runs, else download.
    static FileClick decideFileClick(bool downloading, bool downloaded);
    // Our own file that has not gone out opens from where it was picked; when that file is
    // gone the click offers to send it again (resendRequested), or says it cannot be.
    void clickFile(const MCChatRow& row);
    // What the user is told when a file's download failed: a download stopped for its pace
    // says so, as a later try may do better.
    static QString downloadFailureText(const MCFileMessageBody& file);
    // (completed, total) bytes of the file download that runs for the message.
    std::optional<QPair<qint64, qint64>> fileProgress(const QString& msgId) const;

    // ---- the rest --------------------------------------------------------------------------------
    void clickImage(const MCChatRow& row, const QPoint& globalPoint);
    void clickVideo(const MCChatRow& row);
    void clickLink(const QUrl& url);
    void clickLocation(const MCChatRow& row);
    void clickVote(const MCChatRow& row);
    // What a click on an external-app message opens.
    enum class ThirdPartyAction { None, Workflow, CalendarEvent, MeetingView, MeetingAudit, MissedCall };
    static ThirdPartyAction thirdPartyAction(const MC3rdPartyMessageBody& body);
    void clickThirdParty(const MCChatRow& row);
    void clickAvatar(const MCChatRow& row, const QRect& rectInView);
    void clickReadState(const MCChatRow& row, const QPoint& globalPoint);

signals:
    void changed(const QString& msgId);
    // The user asked to send this failed message again.
    void resendRequested(const MCMessagePtr& message);

private:
    void clickOwnUnsentFile(const MCChatRow& row, const MCFileMessageBody& file);

    QPointer<MCChatDialogModel> m_model;
    QPointer<QWidget> m_view;
    QString m_playing;
    MCMessageBodyPtr m_playingBody;
    int m_frame = 3;
    QTimer m_voiceTimer;
    QHash<QString, QPair<qint64, qint64>> m_fileProgress;
};
