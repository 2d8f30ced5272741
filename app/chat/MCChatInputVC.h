#pragma once

#include "chat/MCPickFaceVC.h"

#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCConversation.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class MCChatDialogVC;
class MCChatTextView;
class QFileDialog;
class QHBoxLayout;
class QPushButton;
class SuggestionsWindowController;

// The lower half of the chat frame: the tool buttons of the conversation (attachments, faces,
// pictures, screenshot, vote, whisper mode), the "历史消息" button, the message text and the
// send button. Return sends after the checks (not blank, link up, at most 5000 characters);
// Ctrl+Return breaks the line. It keeps a draft per conversation, hands a group's members to
// the text for mentions and gives the mention popup the arrows and Return while it shows.
// GUI thread only.
class MCChatInputVC : public QWidget {
    Q_OBJECT
public:
    MCChatInputVC(const MCConversationPtr& conversation, MCChatDialogVC* dialog, QWidget* parent = nullptr);
    ~MCChatInputVC() override;

    MCChatTextView* textView() const { return m_txtView; }
    SuggestionsWindowController* suggestionsController() const { return m_suggestions; }
    QWidget* buttonRow() const { return m_viewButton; }
    QPushButton* historyButton() const { return m_btnMessageRecord; }
    QPushButton* sendButton() const { return m_btnSend; }
    // The tool buttons shown now, by tool tip.
    QStringList toolButtonTips() const;
    QPushButton* toolButton(const QString& tip) const;
    QWidget* facePicker() const { return m_popupFaceVC.data(); }

    // Return: the checks, then the text goes to the dialog and the input empties. False when
    // refused (the refusal shows in the error HUD and the text stays).
    bool sendCurrentText();
    // Whether the link to the message server is up (tests replace the check).
    static void setLinkConnectedCheck(std::function<bool()> check);
    static bool linkConnected();

    // Drafts: taken back when the bar shows, stored when it hides.
    void takeBackDraft();
    void storeDraft();

    // The tool actions.
    void clickAtInsertAttachment();
    void clickAtInsertFace();
    void clickAtInsertPhoto();
    void clickAtScreenSnap();
    void clickAtVote();
    void clickAtTurnOnSecretMode();
    void clickAtViewHistory();
    // Pastes what the clipboard holds (a finished screenshot) into the text.
    void pasteFromClipboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Row { Group, Private, Whisper, None };
    void buildButtonRow(Row row, bool remind = false);
    void loadMembers();
    void observe();
    void showSuggestions(const QList<EmployEntityPtr>& suggestions);
    void openFiles(bool pictures);

    MCConversationPtr m_conversation;
    QPointer<MCChatDialogVC> m_dialogVC;
    MCChatTextView* m_txtView = nullptr;
    SuggestionsWindowController* m_suggestions = nullptr;
    QWidget* m_viewButton = nullptr;
    QHBoxLayout* m_buttonLayout = nullptr;
    QPushButton* m_btnMessageRecord = nullptr;
    QPushButton* m_btnSecret = nullptr;
    QPushButton* m_btnSend = nullptr;
    QPointer<QFileDialog> m_photoPanel;
    QPointer<MCPickFaceVC> m_popupFaceVC;
    double m_lastClickAtSendFace = 0;
    double m_lastClickAtVote = 0;
    bool m_draftTaken = false;
};
