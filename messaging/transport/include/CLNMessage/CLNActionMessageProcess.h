#pragma once

#include "clnmessagedevezorur_export.h"

#include <QString>
#include <QVariantMap>

class MCMessage;

// Applies "ACTION" chat messages of group chats (chat type 61): "extAttr0" 1 makes the group
// read-only, 0 (or missing) means the group changed (its conversation writable again, the
// group fetched anew, "notifyGroupDetailChanged" {"group"} on success and
// "notifyGroupAnnoucementLastChanged" at once). Other chat types and codes change nothing.
// The router and the history loader call it on their own thread.
//
// Senders are checked against the stored group: read-only, and the writable-again of a group
// change, come only from a system sender (the setting kSystemSendersSetting, a list of user
// ids; "group_system" and "system" when unset) or an administrator; a group change from anyone
// else only makes the group be fetched anew, since the server's answer is what counts and the
// stored rows may not list its sender yet. A read-only from anyone else is ignored with a log line.
class CLNMESSAGEDEVEZORUR_EXPORT CLNActionMessageProcess {
public:
    CLNActionMessageProcess() = delete;
    static constexpr char kSystemSendersSetting[] = "CLNMessage/systemSenders";

    static void processAction(const QVariantMap& message);
    static void _processConverasationReadonly(const QVariantMap& message);
    static void _processGroupNeedUpdate(const QVariantMap& message);
    // Fetches the group anew and posts what changed, nothing more.
    static void _refreshGroup(const QVariantMap& message);
    // Whether a revoke asked for by `sender` (empty: the server itself) may withdraw
    // `original`: its own sender, a system sender or an administrator of its group.
    static bool senderMayRevoke(const QString& sender, const MCMessage& original);
};
