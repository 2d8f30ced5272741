#pragma once

#include <CLNMessage/CLNFileUpload.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Files.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;

// What the user handed over to be sent, for the whole session: a chat frame hands a message
// over and may close at once. Each message is stored as a sending row the moment it is handed
// over, in that order; a picture is stored with its source and readied on a picture worker,
// files and pictures go up one at a time per conversation, and a message leaves only after
// every message of its conversation handed over before it. Conversations do not wait for each
// other. A logout (a quit too) turns what is unfinished into failed rows that "重发" takes up.
// GUI thread only.
class MCChatOutbox : public QObject {
    Q_OBJECT
public:
    static MCChatOutbox& instance();

    // A picture from a local file; a file that is no picture goes as a file. The file is
    // opened once, without waiting, and only the file read then goes, as it was then.
    void sendPicture(const MCConversationPtr& conversation, const QString& source);
    // A file from a local path; `temporary`: ours to remove once it went up (a report).
    // `chosen`: the file as the user chose it (MCChatSendRules::refusalForFile), else as the
    // path names it now. Only that file goes, as it was then.
    void sendFile(const MCConversationPtr& conversation, const QString& path, bool temporary = false,
        const corvanel::files::FileIdentity& chosen = {});
    // The common path: texts go behind what is still on its way in the conversation; pictures,
    // files and voice are uploaded first. `resend` takes up a stored failed row.
    void send(const MCConversationPtr& conversation, const MCMessagePtr& message, bool resend);
    // The user deleted the message: it is no longer sent, and its readied copy goes.
    void forget(const MCMessagePtr& message);
    // The conversation's rows were deleted (the conversation removed, or its history cleared):
    // what is on its way is stored anew at once, as sending rows in the order it was handed
    // over, and still sent; a crash at any moment leaves rows the next start fails.
    void conversationDeleted(const QString& conversationId);
    // A logout or a quit: each unfinished message becomes a failed row, uploads stop.
    void failUnfinished();

    // The view that shows errors about the conversation (its chat frame), while it is open.
    void setView(const QString& conversationId, QWidget* view);

    // Messages of the conversation still waiting for their turn (the running upload aside).
    int pending(const QString& conversationId) const;
    bool uploading(const QString& conversationId) const;
    bool idle() const;

    // The file a resend of this unsent file or picture would upload: its original while it is
    // still the file chosen, else the copy kept when its upload failed (or being made); empty
    // when neither is left.
    static QString resendSourceOf(const MCMessagePtr& message);
    // Where failed-upload copies and readied pictures are kept: the logged-in user's own folder
    // (CacheMgr::userFilesRoot; tests point it elsewhere). Empty while nobody is logged in.
    static QString cacheRoot();
    static void setCacheRootForTests(const QString& root);
    // Readied pictures that no stored message names any more (their message was failed at a
    // quit, a crash or a logout and then deleted, or never stored): removed on a worker, once
    // the user's store is open. `done` (optional) runs on the GUI thread afterwards.
    static void removeUnnamedReadiedCopies(std::function<void()> done = {});
    // The key of a message's kept copies: its id, else its mark id.
    static QString keyOf(const MCMessagePtr& message);
    // Whether the path is a picture this outbox readied (ours to remove).
    static bool isReadiedCopy(const QString& path);

signals:
    // The conversation's rows changed; `toBottom`: a row the user just handed over.
    void changed(const QString& conversationId, bool toBottom);

private:
    explicit MCChatOutbox(QObject* parent);

    using Cancel = std::shared_ptr<std::atomic_bool>;
    struct Entry {
        MCMessagePtr message;
        QString path; // what goes up; empty: the message is sent as it is
        bool resend = false; // its row is stored (every message, once handed over)
        bool readying = false; // a picture on a worker: what follows waits for it
        bool temporary = false;
        bool again = false; // a resend of a failed row
        // The file the user chose, as it was then (invalid: none known, or our own copy).
        corvanel::files::FileIdentity chosen {};
        // A resend waiting for the copy its failed upload is making: what follows waits too.
        bool copyComing = false;
    };
    // What a resend of an unsent file takes.
    struct ResendSource {
        QString path;
        corvanel::files::FileIdentity chosen;
        bool copyComing = false; // `path` is the original, used should no copy come
        bool usable = false; // something that may go is there (or coming)
    };
    static ResendSource resendSource(const MCMessagePtr& message);
    struct Lane {
        MCConversationPtr conversation;
        QList<Entry> entries;
        bool uploading = false;
        MCMessagePtr uploadingMessage;
        bool uploadingStored = true; // false once its row went with the conversation
        Cancel cancel;
    };
    // What a worker made of a picture to send.
    struct ReadyPicture {
        bool decoded = false;
        QString path; // the copy to upload; empty when it could not be written
        QSize size; // the picture's own size, upright
        QString source; // what was readied
    };
    // Stores a new file or picture message as sending and queues it.
    void handOver(const MCConversationPtr& conversation, const Entry& entry);
    static ReadyPicture readyPicture(
        const QString& source, const QString& cacheRoot, const corvanel::files::FileIdentity& chosen);
    void startReadying(const QString& conversationId, const MCMessagePtr& message, const QString& source,
        const corvanel::files::FileIdentity& chosen);
    void pictureReady(const QString& conversationId, const MCMessagePtr& message, const ReadyPicture& picture);
    void pump(const QString& conversationId);
    void uploadFinished(const QString& conversationId, const Entry& entry, const CLNFileUpload& outcome);
    // The copy of a failed upload was made (or given up): resends waiting for it go on.
    void copyFinished(const QString& key, bool kept);
    void sendNow(const QString& conversationId, const MCMessagePtr& message, bool resend);
    // `stored`: its row is there to be updated (not gone with its conversation).
    void markFailed(const QString& conversationId, const MCMessagePtr& message, bool stored);
    void showError(const QString& conversationId, const QString& text) const;
    Lane& lane(const MCConversationPtr& conversation);
    // A message stored as handed over: its chat and the conversation list show it at once.
    void storedNew(const QString& conversationId);

    QHash<QString, Lane> m_lanes;
    // Messages handed to the link, per conversation, until the server confirms them or they fail.
    QHash<QString, QList<MCMessagePtr>> m_inFlight;
    QHash<QString, QPointer<QWidget>> m_views;
    // Bumped at each logout: work of an earlier session finds it changed and stops.
    quint64 m_session = 0;
};
