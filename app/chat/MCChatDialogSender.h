#pragma once

#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessage.h>

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QTextDocument;
class QWidget;

// Sending for the chat dialog: turns what the input bar hands over into messages (pictures
// and files inside a text first, then the text) and hands them to the session's outbox, which
// stores, uploads and sends them whether or not this chat stays open; carries out the message
// menu's actions. GUI thread only.
class MCChatDialogSender : public QObject {
    Q_OBJECT
public:
    MCChatDialogSender(const MCConversationPtr& conversation, QWidget* view, QObject* parent = nullptr);
    ~MCChatDialogSender() override;

    // `mentions`: whom the input's text mentions (MCChatMention::mentionsIn); the text message
    // carries those its text still names.
    void sendTextMessage(const QTextDocument& input, const QList<MCMention>& mentions = {});
    void sendImageMessage(const QUrl& fileURL);
    void sendFileMessage(const QUrl& fileURL);
    // The common send path: uploads first for pictures, files and voice.
    void sendMessage(const MCMessagePtr& message, bool resend);
    // Deletes the message (store and server); posts "notifyMessageUpdated" when it was the
    // newest one of the conversation (`wasLast`).
    void deleteMessage(const MCMessagePtr& message, bool wasLast);

    // Fills the menu for a message with the actions the rules allow (nothing for none).
    void fillMenu(QMenu* menu, const MCMessagePtr& message, bool downloading, bool downloaded);
    // One action of the menu by its Chinese title (as the rules name it).
    void runMenuAction(const QString& item, const MCMessagePtr& message, bool wasLast);

    // Messages of this conversation waiting behind what is on its way (the running upload aside).
    int pendingUploads() const;
    bool uploadRunning() const;

    // The clock of the revoke rule (tests move it).
    static QDateTime now();
    static void setClockForTests(std::function<QDateTime()> clock);
    // Whether the contact picker exists to forward with.
    static bool forwardAvailable();

signals:
    // The conversation's rows changed (stored, state changed): the dialog reloads, and
    // follows the end for a message just written by the user (`toBottom`).
    void reloadNeeded(bool toBottom);

private:
    void sendDiagnostics();
    void copyMessage(const MCMessagePtr& message);
    static void copyPicture(const QImage& picture);
    void saveMessage(const MCMessagePtr& message);
    void forwardMessage(const MCMessagePtr& message);
    void collectMessage(const MCMessagePtr& message);
    void showErrorOverChat(const QString& text) const;

    MCConversationPtr m_conversation;
    QPointer<QWidget> m_view;
};
