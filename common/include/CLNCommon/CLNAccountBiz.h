#pragma once

#include "clncommondevezorur_export.h"

#include <CLNCommon/CLNRequest.h>

#include <QString>
#include <QVariantMap>

#include <functional>

// The account calls of the login screens (see docs/protocol.md, "Account calls"). Every
// callback runs on the main thread. A successful login, guest login or granted QR login
// stores the session in CLNCommonConfig (user, token and serial, domain, enterprise, main
// line, display name and media id).
class CLNCOMMONDEVEZORUR_EXPORT CLNAccountBiz {
public:
    using LoginBlock = std::function<void(bool success, const QString& message, const QVariantMap& reply)>;
    using ResultBlock = std::function<void(bool success, const QString& message)>;
    using StateBlock = std::function<void(int code, const QString& message, const QVariantMap& reply)>;

    // The password travels enciphered with FBEncryptorAES under `aesPrivateKey`.
    static CLNRequestTaskPtr macLogin(const QString& account, const QString& password,
                                      const QString& aesPrivateKey, const QString& deviceCode,
                                      const QString& clientVersion, LoginBlock block);
    static CLNRequestTaskPtr guestLoginWithDeviceCode(const QString& deviceCode, const QString& clientOSName,
                                                      const QString& clientVersion, ResultBlock block);
    // code 0: granted (reply in the login form); 2: not yet scanned or confirmed; 1: failed.
    static CLNRequestTaskPtr checkLoginState(const QString& uuid, const QString& clientVersion, StateBlock block);
    static CLNRequestTaskPtr saveQRCodeUUID(const QString& uuid, ResultBlock block);

    // Tell the server, end the local session whatever it answers, then call `block` once. A
    // session begun meanwhile (the caller ended this one without waiting) is left alone.
    static void logout(std::function<void()> block);
    static void guestLogout(std::function<void()> block);

    // Downloads the password rule and keeps it in the settings; block(stored) afterwards.
    static void downloadAndSavePasswordRule(std::function<void(bool stored)> block);
    // {"pass": bool, "errMsg": text, "strength": 0..3, "echoStrength": bool} against the
    // stored rule (a default rule when none is stored).
    static QVariantMap checkPasswordWithRule(const QString& password, const QString& account);

    // A desktop client of this user logged in by QR code (isWindows: it was a Windows client),
    // or logged out again.
    static void setPcLogin(bool isWindows);
    static void pcAlreadyLogout();
    static bool pcLogin();
    static bool pcLoginIsWindows();
};
