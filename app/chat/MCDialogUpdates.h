#pragma once

#include "chat/MCDialogListModel.h"

#include <CLNMessage/MCMessage.h>

#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <functional>

// The application badge of the conversation list: the unread counts of every conversation
// that is not silenced, burn-after-reading messages left out. GUI thread only.
class MCDialogBadge {
public:
    MCDialogBadge() = delete;
    static qint64 unreadSum(const QList<MCDialogRow>& rows);
    // "", "1"…"99", "∙∙∙".
    static QString labelFor(const QList<MCDialogRow>& rows);
    // Sets the shell's badge when its label changes.
    static void apply(const QList<MCDialogRow>& rows);
};

// Desktop notices for messages that have just been stored. GUI thread only.
class MCNewMessageNotifier {
public:
    MCNewMessageNotifier() = delete;

    // Received, not read here, and not sent with the do-not-disturb flag.
    static bool shouldNotify(const MCMessagePtr& message);
    // The notice's body: one plain line; a burn-after-reading message never shows its content.
    static QString noticeText(const MCMessagePtr& message);
    static QString whisperText();
    // The sender's name: the message's own, else the directory's, else the sender's id.
    static QString noticeTitle(const MCMessagePtr& message);
    // Raises one notice per message that passes, in order; nothing while the presentation
    // rule says no.
    static void notify(const QList<MCMessagePtr>& messages);

    // Whether notices show now. By default: while the application is not in front, or its
    // main window is minimised.
    static void setPresentationRule(std::function<bool()> rule);
    static bool presentNow();
};

// Gathers "notifyMessageUpdated" for the conversation list: any number of them within one
// interval cost one refresh. The messages of every batch that arrives meanwhile are kept in
// order, so each new message can still raise its notice. GUI thread only.
class MCMessageUpdateCoalescer : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 500;

    explicit MCMessageUpdateCoalescer(QObject* parent = nullptr);

    // One notification's user info: {"from": "devezorur", "msgs": messages} or nothing.
    void add(const QVariantMap& userInfo);
    // The interval's end: flushes what is waiting. The timer calls it; tests may too.
    void tick();
    bool pending() const { return m_pending; }
    QTimer* timer() { return &m_timer; }

signals:
    // One refresh with the messages that arrived since the last one (maybe none).
    void flushed(const QList<MCMessagePtr>& messages);

private:
    QTimer m_timer;
    bool m_pending = false;
    QList<MCMessagePtr> m_messages;
};
