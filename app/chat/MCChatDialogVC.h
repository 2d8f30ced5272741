#pragma once

#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCConversation.h>

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class MCChatCellActions;
class MCChatDialogModel;
class MCChatDialogSender;
class MCChatMediaCache;
class MCChatTableView;
class MCChatTextCellDelegate;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

// The upper half of the chat frame: the title bar (title, call and action buttons, the
// whisper bar) and the table of the conversation's messages, each after its time separator:
// it opens on the newest page and reads older pages as the user nears the top (or clicks
// "load more"). It keeps the conversation read while the user looks at it, follows the store's
// notifications while shown, and switches whisper mode. GUI thread only.
class MCChatDialogVC : public QWidget {
    Q_OBJECT
public:
    explicit MCChatDialogVC(const MCConversationPtr& conversation, QWidget* parent = nullptr);
    ~MCChatDialogVC() override;

    MCConversationPtr conversation() const { return m_conversation; }
    MCChatDialogModel* model() const { return m_model; }
    MCChatTableView* tableView() const { return m_table; }
    MCChatTextCellDelegate* textCells() const { return m_textCells; }
    MCChatCellActions* actions() const { return m_actions; }
    MCChatMediaCache* media() const { return m_media; }
    // Sending and the message menu's actions.
    MCChatDialogSender* sender() const { return m_sender; }
    QString titleText() const;
    bool readOnlyMode() const { return m_readOnlyMode; }
    bool gotNewMessageWhileResignKey() const { return m_gotNewMessageWhileResignKey; }
    bool secretTimerActive() const { return m_secretTimer.isActive(); }
    // The window of a clicked picture while it is open.
    QWidget* imagePreview() const { return m_preview; }

    void reloadAllMessages();
    // Reloads from the store; the table follows the end when it was there and the count changed.
    void reloadAllMessagesWithBlock(std::function<void()> block);
    // Leaves whisper mode (the whisper bar's button).
    void turnOffSecretMode();
    // One tick of the whisper timer: starts countdowns of rows in view, deletes burnt rows.
    void secretTick();

    // ---- message menu and title bar -----------------------------------------------------------
    // The message of a table row (its cell row), or null.
    MCMessagePtr messageForRow(int row) const;
    // Fills the menu for the message of that table row (empty for none).
    void fillMessageMenu(QMenu* menu, int row);
    void fillMessageMenu(QMenu* menu, const MCMessagePtr& message);
    // Runs a menu item on the message the menu was opened on, as that message is now: rows move
    // while a menu is open (a confirmation, a resend, an arrival), so the row it was opened at
    // may hold another message by then. Nothing happens when the message has gone from the
    // conversation or the item no longer applies to it (it was sent meanwhile).
    void runMessageMenuAction(const QString& item, const MCMessagePtr& openedOn);
    // The same for the message that table row holds now.
    void runMessageMenuAction(const QString& item, int row);
    QPushButton* audioButton() const { return m_btnAudio; }
    QPushButton* videoButton() const { return m_btnVideo; }
    QPushButton* specialButton() const { return m_btnSpecialAction; }
    QPushButton* groupShareFileButton() const { return m_btnGroupShareFile; }
    QPushButton* telButton() const { return m_btnTel; }
    void clickAtAudioCall();
    void clickAtVideoCall();
    void clickAtSpecialButton();
    void clickAtGroupShareFile();
    // Telephone conferences: the menu of the two kinds, then the call with every callee of
    // the conversation that has a telephone number (call type 301 domestic, 201 international).
    void clickAtTelephone();
    void startTelephone(qint64 callType);
    QList<EmployEntityPtr> telephoneCallees() const;

signals:
    // The messages were loaded and shown after an appearance.
    void messagesShown();
    // The preview of a clicked picture was asked for (the file it shows).
    void imagePreviewRequested(const QUrl& fileURL);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildUi();
    void observe();
    void setTitle();
    void loadMessagesAfterDisplay();
    void markRead();
    // `arrival`: the notification is of a message stored (else of some other change).
    void onConversationUpdated(bool arrival);
    void applyConversationUpdate();
    void appendArrivals();
    void onTableClicked(const QModelIndex& index);
    void loadMore();
    void loadOlderPage();
    void loadOlderWhenNearTop();
    void turnOnSecretMode();
    // Tells the input bar, the conversation list and the side bar that whisper mode has ended.
    void postSecretModeOff();
    void deleteBurntMessage(const MCMessagePtr& message);
    void showImagePreview(const QUrl& fileURL);
    void openImagePreview(const QUrl& fileURL, const QImage& image, double ratio);
    // The members who have and have not read a group message, beside its read count.
    void showUnreadList(const QVariantMap& userInfo);
    void updateSessionIdIfNeed();
    void updateSendingSpinner();
    void showMessageMenu(const QPoint& pos);
    void startCall(bool video);

    MCConversationPtr m_conversation;
    MCChatDialogModel* m_model = nullptr;
    MCChatTableView* m_table = nullptr;
    MCChatTextCellDelegate* m_textCells = nullptr;
    MCChatMediaCache* m_media = nullptr;
    MCChatCellActions* m_actions = nullptr;
    MCChatDialogSender* m_sender = nullptr;
    QWidget* m_viewTopToolbar = nullptr;
    QWidget* m_viewTopbarNormal = nullptr;
    QWidget* m_viewTopbarSecret = nullptr;
    QLabel* m_labChatTitle = nullptr;
    QProgressBar* m_topLoading = nullptr;
    QPushButton* m_btnAudio = nullptr;
    QPushButton* m_btnVideo = nullptr;
    QPushButton* m_btnTel = nullptr;
    QPushButton* m_btnSpecialAction = nullptr;
    QPushButton* m_btnGroupShareFile = nullptr;
    QPushButton* m_btnExitSecret = nullptr;
    QPointer<QWidget> m_preview;
    QTimer m_secretTimer;
    QTimer m_spinTimer;
    bool m_viewWillAppearRunOnce = false;
    bool m_gotNewMessageWhileResignKey = false;
    bool m_readOnlyMode = false;
    bool m_secretMode = false;
    bool m_observing = false;
    bool m_updateScheduled = false;
    bool m_pendingArrivals = false;
    bool m_pendingReload = false;
    bool m_markedReadForBatch = false;
};
