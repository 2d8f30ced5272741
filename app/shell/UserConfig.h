#pragma once

#include "corvanel_app_export.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

// The application's session store: the logged-in user's record in memory for the whole run,
// mirrored into the settings when the user asked to be remembered and restored at the next
// start. The password, the token and the token serial go to the platform's secret store,
// never into the settings file. Class methods only; main thread only.
class CORVANEL_APP_EXPORT UserConfig {
public:
    UserConfig() = delete;

    // Restores the record from the store; the user counts as logged in when a user id was
    // stored. Called once at start-up, before the message link connects.
    static void readUserInfo();

    // The login store. With remember-me the record is written to the store; without it only
    // "rememberMeAccount" is removed (unless keepOldUserName, as after a QR-code login).
    static void setLoginAccout(const QString& userId, const QString& name, const QString& password,
        const QString& token, const QString& tokenSn, const QString& image, const QString& domain,
        bool rememberMe, const QString& userInputAccount, const QString& enterpriseName,
        const QString& enterpriseLogo, const QString& mainLine, bool keepOldUserName);

    // True once after a remembered password could not be kept (no secret service: it is never
    // written to a file), so the login screen can say it must be typed again.
    static bool takePasswordNotStoredNotice();
    // The same without using it up.
    static bool passwordNotStoredNoticePending();
    static bool getUserAlreadyLogin();
    static QString getUserId();
    static QString getUserName();
    static QString getUserPass();
    static QString getUserToken();
    static QString getUserTokenSn();
    static QString getDeviceToken();
    static QString getUserImage();
    static QString getUserDomain();

    // These three read the store, not memory.
    static QString currentEnterpriseName(); // "Brantel系统" when none is stored
    static QString currentEnterpriseLogo(); // null when none is stored
    static QString currentMainLine(); // null when none is stored

    // Writes the picture to the store whatever the remember-me choice was; null is ignored.
    static void setUserImage(const QString& image);
    static void saveUserPass(const QString& password);
    // After a password change: the session's password, and the stored secret when one was
    // stored (a session that was not remembered stays unstored).
    static void updatePasswordAfterChange(const QString& password);
    // Empty or null is ignored.
    static void saveDeviceToken(const QString& deviceToken);

    // The message-text key: the cached one, else the stored "aesKey", else the built-in default.
    static QString AESKey();
    static void saveAESKey(const QString& key);

    static QString minaServer();
    static int minaPort();
    static void saveMinaServer(const QString& server);
    static void saveMinaPort(int port);

    static bool soundState();
    static bool apnSoundState();
    static void saveSoundState(bool on);
    static void saveApnSoundState(bool on);

    static bool allowUserChangePassword() { return true; }
    static QString loadLastRememberMeAccount();

    static void setGuestUser(bool guest);
    static bool isGuestUser();

    // The built-in default domain when the store names none.
    static QString defaultDomain();
    // The key passwords are enciphered with before the reset and change operations send them
    // (and the login hands to the common library): the setting "passwordCipherKey", whose
    // default is the built-in key.
    static QString passwordCipherKey();
    // The PEM file of extra trusted CAs for enterprise servers (empty: the system's only).
    static QString caBundlePath();
    static void setCaBundlePath(const QString& path);

    // ---- session life (UserConfigSession.cpp) ---------------------------------------------
    using ResultBlock = std::function<void(bool success, const QString& message)>;
    // Loads the server's address list, stores it under "serverConfig" and hands the known
    // addresses to their services (ServerAddressReceivers). `block` may be empty; it is not
    // called when the reply ends the session.
    static void loadServerConfig(ResultBlock block);
    // The (sid, value) entries of an address-list reply that carry a value, in order.
    static QList<QPair<QString, QString>> serverAddressesFromReply(const QVariant& reply);
    // The clearing logout (the server is told first; the local teardown runs whatever it
    // answers). A message reaches the login screen. A logout already under way absorbs
    // further calls.
    static void logout();
    static void logoutWithErrMsg(const QString& errMsg);
    // Logout without clearing, then the application quits: the program has ended within three
    // seconds whoever waits for what (the server, the call, workers still busy). Within
    // kQuitEndMs of the quit the workers are no longer waited for; the rest is the exit itself.
    static void logoutAndTernimate();
    static constexpr int kQuitEndMs = 2200;
    // The local teardown shared by every logout.
    static void _doLogoutStuff(bool clearData, const QString& errMsg);
    // True from a logout's start until its teardown has run.
    static bool logoutInProgress();

    // ---- building blocks of the logout paths ---------------------------------------------
    // What every logout clears in memory: logged-in and guest flags, user id, token, token
    // serial, picture and the cached AES key. Name, password, domain and the enterprise data
    // stay until they are overwritten.
    static void clearSessionInMemory();
    // What a clearing logout removes from the store: user id, password, picture, token,
    // token serial, "aesKey" and "contact_timestamp". The server base URL the user chose
    // stays, so the next login goes to the same server.
    static void removeStoredSession();
};
