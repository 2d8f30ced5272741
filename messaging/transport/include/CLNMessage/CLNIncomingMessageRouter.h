#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/CLNIncomingRouter.h>

#include <QVariant>
#include <QVariantMap>

// The library's own router of incoming message objects: classifies each by "cloudMsgType"
// (0 chat message, 1 transparent event by "modle", 2 device message by "type"; missing or null
// reads as 1) and carries out its effect. Words compare exactly and case-sensitively.
//
// Everything runs on the caller's thread (the link's read queue "_minaReadQueue"), including
// the store's database writes, directory lookups and the call-back object; notifications are
// posted on the main queue. The only deferred work is a revoke's retries (main queue, 1 s
// apart). CLNIncomingMessageProcess uses this router whenever no other one is set.
//
// Within a batch (startBatch/finishBatch, on the same thread) chat messages are held and stored
// in one transaction when something else comes or the batch ends; their confirmations follow
// in order once all of them are stored.
class CLNMESSAGEDEVEZORUR_EXPORT CLNIncomingMessageRouter : public CLNIncomingRouter {
public:
    void processSingleDictMsg(const QVariant& object) override;
    void startBatch() override;
    void finishBatch() override;

    // The process-wide instance the frame decoding falls back to.
    static CLNIncomingRouterPtr shared();

    // Entry point: routes one object; an object that is not a dictionary has no effect.
    static void _processSingleDictMsg(const QVariant& object);

    // cloudMsgType 0: stores the message and confirms a waiting send ("<markId>" {"success": YES}).
    static void _incomingChatMessage(const QVariantMap& message);
    // Stores the chat messages held by the batch on this thread, if any.
    static void _storeHeldChats();

    // "MSG": read receipts ("GUNREADSIZE", "READMSG"), "REVOKE", "SYNCREAD", "SENDFAIL".
    static void _transparentChatMessage(const QVariantMap& message);
    // Looks the message up at once and up to 4 more times 1 s apart (on the main queue).
    static void _revokeMessageWithDict(const QVariantMap& message, int retryTimes);
    static void _syncReadStateWithDict(const QVariantMap& message);
    static void _sendFailWithDict(const QVariantMap& message);

    // "CAL": logged only.
    static void _transparentCalendarMessage(const QVariantMap& message);
    // "AD": presence updates to the directory; other directory events to the call-back object.
    static void _transparentContactMessage(const QVariantMap& message);
    // "CAS": call events to the call-back object.
    static void _transparentMediaMessage(const QVariantMap& message);
    // "IM": forced logout, presence refresh, desktop-client logout and QR-code login.
    static void _transparentActionMessage(const QVariantMap& message);
    // "LTR": group lottery state and results.
    static void _transparentLotteryMessage(const QVariantMap& message);
    // Device messages: broadcast whole for the login screens.
    static void _processDevicePermission(const QVariantMap& message);
    static void _processDeviceRuinData(const QVariantMap& message);
};

// Per employee, the number type the last "IN"/"NORMAL" call event reported; the call windows
// read it back when they remove a member. Kept per login (the message store's logout empties
// it); safe from any thread.
class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageHelper {
public:
    CLNMessageHelper() = delete;
    // Does nothing when either is null.
    static void saveNumType(const QVariant& numType, const std::shared_ptr<class EmployEntity>& employ);
    // Invalid when the id is empty or has no entry.
    static QVariant numType4EmployId(const QString& employId);
    static void clearNumTypes();
};
