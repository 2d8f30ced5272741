#pragma once

#include "clnmessagedevezorur_export.h"

#include <QVariantMap>

// Applies "ACTION" chat messages of group chats (chat type 61): "extAttr0" 1 makes the group
// read-only, 0 (or missing) means the group changed (its conversation writable again, the
// group fetched anew, "notifyGroupDetailChanged" {"group"} on success and
// "notifyGroupAnnoucementLastChanged" at once). Other chat types and codes change nothing.
// The router and the history loader call it on their own thread.
class CLNMESSAGEDEVEZORUR_EXPORT CLNActionMessageProcess {
public:
    CLNActionMessageProcess() = delete;
    static void processAction(const QVariantMap& message);
    static void _processConverasationReadonly(const QVariantMap& message);
    static void _processGroupNeedUpdate(const QVariantMap& message);
};
