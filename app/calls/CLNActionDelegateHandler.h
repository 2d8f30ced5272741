#pragma once

#include "corvanel_app_export.h"

#include <CLNMessage/CLNActionDelegate.h>

// The messaging library's call-back object: call events from the message link become
// notifications for the call windows, an incoming-call prompt or the end of the local call;
// directory changes a directory refresh. Called on the link's read queue; every effect runs on
// the main thread, in the order the events came.
class CORVANEL_APP_EXPORT CLNActionDelegateHandler : public CLNActionDelegate {
public:
    // A new handler replaces the installed one (at every login).
    static void createDelegate();
    static std::shared_ptr<CLNActionDelegateHandler> current();
    // The call server ended a session (its event, or a 404 about it): the windows of that
    // session close as after a hang-up here, with no stop request and no record, and `why` is
    // said where there is one (a guest, which has no home view to go back to, is always told).
    // Main thread.
    static void sessionEnded(const QString& sessionId, const QString& why = QString());

    void agoraIncomingCall(const Employ& employ, const QString& channelId, const QString& sessionId, bool isAudio,
        const QVariantMap& raw) override;
    void agoraEmployIn(const Employ& employ, const QVariant& numType, const QString& sessionId,
        const QVariantMap& raw) override;
    void agoraEmployOut(const Employ& employ, const QString& sessionId, const QVariantMap& raw) override;
    void agoraEmployReject(const Employ& employ, const QString& sessionId, const QVariantMap& raw) override;
    void agoraEmployMuted(const Employ& employ, const QString& sessionId, const QVariantMap& raw) override;
    void agoraEmployUnmuted(const Employ& employ, const QString& sessionId, const QVariantMap& raw) override;
    void agoraEmployNeedOut(const Employ& employ, const QString& sessionId, const QVariantMap& raw) override;
    void agoraEnded(const QString& sessionId, const QVariantMap& raw) override;
    void telEmployNoAnswer(const Employ& employ, const QString& sessionId, const QVariantMap& raw) override;
    void telEmployRinging(const Employ& employ, const QString& sessionId, const QVariantMap& raw) override;
    void telEmployFailed(const Employ& employ, const QString& sessionId, const QVariantMap& raw) override;
    void contactUpdated() override;
    // Handed to the shell's handlers (ShellHooks) on the main thread.
    void pcLogout() override;
    void pcLogin(bool isWindows) override;
};
