#pragma once

#include "corvanel_app_export.h"
#include "shell/DeepLinkParser.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class QMessageBox;

// Acts on the client's links (from the command line, a second start or the desktop): opens a
// classic meeting's detail panel for a logged-in user, or joins a meeting of the call service,
// as the logged-in user or, with nobody logged in, as a guest. The meeting is read from the call
// server first (with nobody logged in, under a guest login, which ends again unless the user
// joins); joining (which turns on the microphone, and the camera for video) happens only after
// the user agreed in a dialog that names the meeting's host. Main thread only.
class CORVANEL_APP_EXPORT CLNDeepLink {
public:
    CLNDeepLink() = delete;

    // Installs handleURL as the shell's link handler.
    static void install();

    static void handleURL(const QUrl& url);
    // The action a link asks for under the current settings (server, join host).
    static DeepLinkAction actionForURL(const QUrl& url);
    // The join links' host word (setting "meetingLinkHost").
    static QString joinHost();

    // The confirmation dialog while it is open.
    static QMessageBox* confirmation();
    // The question the confirmation asks, naming the host the call server gave (none: the
    // meeting's kind alone).
    static QString confirmationText(const DeepLinkAction& action, bool asGuest, const QString& hostName);

    // `failed`: a failed join's end, given the words to say (empty when the call windows have
    // said them); without it the words are shown.
    static void _joinAgoraMeetingWithSessionId(const QString& sessionId, qint64 callType,
        std::function<void(const QString& words)> failed = {});
    static void _guestJoinAgoraMeetingWithSessionId(const QString& sessionId, qint64 callType);
};
