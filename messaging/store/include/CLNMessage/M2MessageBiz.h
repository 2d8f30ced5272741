#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCMessage.h>

#include <QList>

#include <functional>

// The first conversations of a device: on a message database created at this login the list
// is empty, so the server's recent sessions (one message each) are stored through the
// ordinary store path, their action messages applied and their do-not-disturb state carried
// over to the stored conversations.
class CLNMESSAGEDEVEZORUR_EXPORT M2MessageBiz {
public:
    using Completion = std::function<void(bool success)>;

    M2MessageBiz() = delete;

    // Returns at once; the completion runs on the main thread, true when the reply was usable.
    // The store's own "notifyMessageUpdated" and the do-not-disturb step follow it on the main
    // thread (before it when the list is empty).
    static void loadHistoryConversation(Completion completion = {});
    // Marks silent, in the list and in the rows, every conversation whose message says so;
    // never takes a conversation out of do not disturb. Posts "notifyMessageUpdated".
    static void _updateConversationInterruptState(const QList<MCMessagePtr>& messages);
    // True when no conversation but the enterprise notice is stored (or the store is closed).
    static bool needLoadHistoryConversation();
};
