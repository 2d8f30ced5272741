#pragma once

#include "corvanel_app_export.h"
#include "shell/ShellHooks.h"

#include <CLNCommon/CLNRequest.h>

#include <QString>
#include <QVariantMap>

#include <functional>

// The login service: every way in (account and password, QR code, the automatic login) ends in
// one success sequence that establishes the session in the application, the common library and
// the messaging library, loads the server's address list and starts the post-login set-up.
// A failed address list rolls the session back, so a caller never sees a half login.
// Class methods only; main thread only.
class CORVANEL_APP_EXPORT AccountBiz {
public:
    using Block = std::function<void(bool success, const QString& message)>;
    using OutcomeBlock = std::function<void(LoginOutcome outcome, const QString& message)>;
    using StateBlock = std::function<void(int code, const QString& message, const QVariantMap& reply)>;

    AccountBiz() = delete;

    // Account as typed (or "id@domain" of the stored session). The password travels enciphered
    // with UserConfig::passwordCipherKey().
    static void login(const QString& account, const QString& password, bool rememberMe, Block block);
    // The same, telling refused credentials (Refused) from a missing server or address list
    // (Failed).
    static void loginWithOutcome(const QString& account, const QString& password, bool rememberMe,
        OutcomeBlock block);

    // The success sequence for a login reply ({"resObj": ...}).
    static void loginSuccessWithResponseObject(const QVariantMap& reply, const QString& password,
        bool rememberMe, bool keepOldUserName, Block block);
    // `typedAccount`: what the user typed, remembered for the login screen instead of the
    // session's "id@domain" (which the automatic login types, and which keeps the old one).
    static void loginSuccessWithResponseObject(const QVariantMap& reply, const QString& password,
        bool rememberMe, bool keepOldUserName, OutcomeBlock block, const QString& typedAccount = QString());

    // Whether the server granted a QR-code login (code 0, reply in the login form).
    static void checkLoginState(const QString& sessionId, StateBlock block);
    static void saveQRCodeUUID(const QString& uuid, Block block);

    // The account file's content for a login reply's resObj: the token and its serial left out.
    static QVariantMap accountFileContent(const QVariantMap& resObj);
};

// Where the addresses of the server's address list go, by "sid". Each entry may be replaced
// (the services of later areas install theirs; tests record). Main thread only.
struct CORVANEL_APP_EXPORT ServerAddressReceivers {
    using Receiver = std::function<void(const QString& address)>;
    Receiver callServerPrefix;   // "CAAS_SERVER_ADDR"
    Receiver publicAccountPrefix; // "SPS"
    Receiver resourceServer;     // "STO"
    Receiver meetingServer;      // "SMT4"

    static ServerAddressReceivers& instance();
    // The receivers of this build.
    static ServerAddressReceivers defaults();
};

// The post-login data set-up: databases, interrupted sends, directory, groups, media id and
// the device report. Class methods only; main thread only.
class CORVANEL_APP_EXPORT DataSetup {
public:
    DataSetup() = delete;

    static void downloadData4login();
    // With `reloadConfig` the address list is loaded again first (without a completion).
    static void _downloadWithoutConfig(bool reloadConfig);
    // True when the message database was created at the last set-up (recent history is then
    // downloaded by the conversation list).
    static bool needLoadHistoryMessage();

    // A call-back object of the messaging library for this login: the calls area's when it is
    // built in (ShellHooks), else one that routes directory changes and logs call events.
    static void installMessagingDelegate();
    // The server says the directory changed: fetch it (followDirectory does the rest).
    // Whichever call-back object is installed calls this, from any thread.
    static void directoryChanged();
    // From now on every change of the directory, whoever fetched it, is followed: on a worker,
    // the conversation list takes the names, pictures and mentions it now gives
    // (MCConversationCache::followDirectory), then the screens are told
    // ("notifyContactUpdated"). Any thread; once is enough.
    static void followDirectory();
    // The media engine's application id: from the setting at once, then from the call server.
    static void setupAgoraId();
};

// The move from the login screens to the home screen, and the main window's frame per user.
class CORVANEL_APP_EXPORT NCLoginHelper {
public:
    NCLoginHelper() = delete;

    // The user id is taken from the common library's session.
    static void comeInHomeWithUserId(const QString& userId);
    static void saveUserWindowFrame(QWidget* window);
    static QString _saveKeyWithUserId(const QString& userId);
};
