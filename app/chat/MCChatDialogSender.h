#pragma once

#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessage.h>

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QTextDocument;
class QWidget;

// Sending for the chat dialog: turns what the input bar hands over into messages (pictures
// and files inside a text first, then the text), uploads file contents before a message goes
// out, one upload at a time in the order asked, keeps a copy of a file whose upload failed so
// that a resend can use it, and carries out the message menu's actions. GUI thread only.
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

    // Uploads waiting behind the one that runs.
    int pendingUploads() const { return int(m_uploads.size()); }
    bool uploadRunning() const { return m_uploadRunning; }

    // The file a resend of this unsent file message would upload: its original while it is
    // there, else the copy kept when its upload failed; empty when neither is left.
    static QString resendSourceOf(const MCMessagePtr& message);

    // Where our cache keeps failed-upload copies and outgoing picture copies (tests point it
    // elsewhere).
    static QString cacheRoot();
    static void setCacheRootForTests(const QString& root);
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
    // One message waiting its turn: an upload, or (no path) a message sent as it is once
    // the ones before it have gone, or (`ticket`) the place of a picture still being readied
    // on a worker, which what follows it waits for.
    struct Upload {
        MCMessagePtr message;
        QString path;
        bool resend = false;
        quint64 ticket = 0;
    };
    // What a worker made of a picture to send.
    struct ReadyPicture {
        bool decoded = false; // false: not a picture, it goes as a file
        QString path; // the copy to upload; empty when it could not be written
        QSize size; // the picture's own size, upright
    };
    static ReadyPicture readyPicture(const QString& source, const QString& cacheRoot);
    void pictureReady(quint64 ticket, const QUrl& fileURL, const ReadyPicture& picture);
    void startNextUpload();
    void uploadFinished(const Upload& upload, bool success, const QString& fileId, const QUrl& fileUrl);
    void sendImpl(const MCMessagePtr& message, bool resend);
    void sendDiagnostics();
    void copyMessage(const MCMessagePtr& message);
    static void copyPicture(const QImage& picture);
    void saveMessage(const MCMessagePtr& message);
    void forwardMessage(const MCMessagePtr& message);
    void collectMessage(const MCMessagePtr& message);

    MCConversationPtr m_conversation;
    void showErrorOverChat(const QString& text) const;

    QPointer<QWidget> m_view;
    QList<Upload> m_uploads;
    quint64 m_lastTicket = 0;
    QSet<QString> m_temporaryFiles; // debug reports: removed once uploaded
    bool m_uploadRunning = false;
};
