#pragma once

#include "clnmessagedevezorur_export.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class EmployEntity;

// What the messaging library reports to the application: call events, directory changes and
// desktop logins elsewhere. The application implements it and hands it to
// MCMessageConfig::setActionDelegate().
//
// Every operation is called on the message link's read queue, never on the main thread: an
// implementation returns quickly and moves user-interface work to the main thread itself.
// `employ` is the directory entry of the event's user; `raw` is the whole call event.
class CLNMESSAGEDEVEZORUR_EXPORT CLNActionDelegate {
public:
    using Employ = std::shared_ptr<EmployEntity>;

    virtual ~CLNActionDelegate();

    // 1. "PREPAREIN": an invitation to an in-app call; employ is null when the caller is not
    //    in the directory.
    virtual void agoraIncomingCall(const Employ& employ, const QString& channelId, const QString& sessionId,
        bool isAudio, const QVariantMap& raw)
        = 0;
    // 2. "IN" and "NORMAL": a participant is in the call; numType as received (may be null).
    virtual void agoraEmployIn(
        const Employ& employ, const QVariant& numType, const QString& sessionId, const QVariantMap& raw)
        = 0;
    // 3. "OUT"
    virtual void agoraEmployOut(const Employ& employ, const QString& sessionId, const QVariantMap& raw) = 0;
    // 4. "REJECT"
    virtual void agoraEmployReject(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
        = 0;
    // 5. "MUTE"
    virtual void agoraEmployMuted(const Employ& employ, const QString& sessionId, const QVariantMap& raw) = 0;
    // 6. "UNMUTE"
    virtual void agoraEmployUnmuted(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
        = 0;
    // 7. "PREPAREOUT"
    virtual void agoraEmployNeedOut(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
        = 0;
    // 8. "Destroyed": the call is over.
    virtual void agoraEnded(const QString& sessionId, const QVariantMap& raw) = 0;
    // 9. "NOANSWER"
    virtual void telEmployNoAnswer(const Employ& employ, const QString& sessionId, const QVariantMap& raw)
        = 0;
    // 10. "RINGING"
    virtual void telEmployRinging(const Employ& employ, const QString& sessionId, const QVariantMap& raw) = 0;
    // 11. "FAILED"
    virtual void telEmployFailed(const Employ& employ, const QString& sessionId, const QVariantMap& raw) = 0;
    // 12. A directory event other than a presence update.
    virtual void contactUpdated() = 0;

    // Optional: the default does nothing.
    // 13. A desktop client of this login logged out.
    virtual void pcLogout();
    // 14. A desktop client logged in by QR code for this login; isWindows when it reported
    //     "WinClient".
    virtual void pcLogin(bool isWindows);
};

using CLNActionDelegatePtr = std::shared_ptr<CLNActionDelegate>;
