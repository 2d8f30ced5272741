/*
 * Keeps the user's session and a group of settings, in memory and on disk. One in-memory record is
 * filled either from storage by readUserInfo() or from a login by setLoginAccout(), and most
 * session getters answer from it. Storage goes through readString() and writeString(), which send
 * the password, the token and its serial to the secret store and the other values to the user
 * defaults. A null string means "absent" in both directions. Ending a session takes two steps, one
 * for the memory and one for the storage.
 */
#include "shell/UserConfig.h"

#include "shell/CacheMgr.h"
#include "shell/SettingsKeys.h"

#include <platform/Logger.h>
#include <platform/SecretStore.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>

namespace {

const QString kDefaultDomain = QStringLiteral("corvanel");
const QString kDefaultAESKey = QStringLiteral("quokka47quokka47");
const QString kDefaultPasswordCipherKey = QStringLiteral("Qm9kYk8FeR9fBk1K");

// Null and empty differ in these strings: null means the value was never given or was cleared.
struct Session {
    QString userId;
    QString userName;
    QString password;
    QString token;
    QString tokenSn;
    QString deviceToken;
    QString image;
    QString domain;
    QString enterpriseName;
    QString enterpriseLogo;
    QString mainLine;
    QString aesKey;
    bool loggedIn = false;
    bool guest = false;
};

// One record per process, created on first use and shared by all methods of the class.
Session& session()
{
    static Session s;
    return s;
}

corvanel::UserDefaults& store()
{
    return corvanel::UserDefaults::standard();
}

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

bool isSecretKey(const char* name)
{
    // Compared as strings, since two equal C strings need not share one address.
    const QString k = key(name);
    return k == key(settings::kSaveUserPassword) || k == key(settings::kSaveUserToken)
        || k == key(settings::kSaveUserTokenSn);
}

// The password goes to the secret service or nowhere; the token and its serial may fall back
// to the owner-only file.
corvanel::SecretStore::Fallback fallbackOf(const char* name)
{
    return key(name) == key(settings::kSaveUserPassword) ? corvanel::SecretStore::Fallback::None
                                                         : corvanel::SecretStore::Fallback::File;
}

// Null for an absent key, as the record expects.
QString readString(const char* name)
{
    if (isSecretKey(name)) {
        // A missing secret becomes null, so callers handle it just like an absent key in the user
        // defaults.
        return corvanel::SecretStore::instance().read(key(name), fallbackOf(name)).value_or(QString());
    }
    // Asking first keeps an absent key (null) apart from a key stored with an empty text.
    if (!store().contains(key(name))) {
        return {};
    }
    return store().stringValue(key(name));
}

// A null value removes the key.
void writeString(const char* name, const QString& value)
{
    if (isSecretKey(name)) {
        auto& secrets = corvanel::SecretStore::instance();
        if (value.isNull()) {
            secrets.remove(key(name));
        } else if (!secrets.write(key(name), value, fallbackOf(name))) {
            // Logs the name of the key, not the value.
            corvanel::logWarning(QStringLiteral("UserConfig: the secret store refused %1").arg(key(name)));
            // Only the password has no fallback. Its failure leaves a flag in the user defaults,
            // which takePasswordNotStoredNotice() later reads and clears; a refused token is just
            // logged.
            if (fallbackOf(name) == corvanel::SecretStore::Fallback::None) {
                store().setValue(key(settings::kPasswordNotStoredNotice), true);
            }
        }
        return;
    }
    // Only null removes the key; an empty, non-null text is stored as such.
    if (value.isNull()) {
        store().remove(key(name));
    } else {
        store().setValue(key(name), value);
    }
}

void removeKey(const char* name)
{
    writeString(name, QString());
}

void hideFromLog(const QString& secret)
{
    // clearSessionInMemory() applies the same test when it takes the token and its serial out of
    // the logger again.
    if (!secret.isEmpty()) {
        corvanel::Logger::instance().addSecret(secret);
    }
}

// Null and empty both count as no key, which makes AESKey() go on to its next source.
bool usableKey(const QString& value)
{
    return !value.isEmpty();
}

} // namespace

// Overwrites the record from storage, except for the guest flag, which is not stored, and the AES
// key, which AESKey() loads when first asked.
void UserConfig::readUserInfo()
{
    Session& s = session();
    s.userId = readString(settings::kSaveUserId);
    s.userName = readString(settings::kSaveUserName);
    s.token = readString(settings::kSaveUserToken);
    s.tokenSn = readString(settings::kSaveUserTokenSn);
    s.deviceToken = readString(settings::kSaveUserDeviceToken);
    s.password = readString(settings::kSaveUserPassword);
    s.image = readString(settings::kSaveUserImage);
    s.domain = readString(settings::kSaveUserDomain);
    s.enterpriseName = readString(settings::kSaveUserEnterpriseName);
    s.enterpriseLogo = readString(settings::kSaveUserEnterpriseLogo);
    s.mainLine = readString(settings::kSaveUserMainLine);
    // A user id alone (the account file gone) is a half-finished session: logged out.
    s.loggedIn = !s.userId.isEmpty() && CacheMgr::fileExist(CacheMgr::path4relative(QString::fromLatin1(CacheMgr::kUserAccountFile)));
    // Turns an absent device token into an empty, non-null one.
    if (s.deviceToken.isNull()) {
        s.deviceToken = QStringLiteral("");
    }
    // Only an absent domain gets the default; a stored empty one is kept.
    if (s.domain.isNull()) {
        s.domain = defaultDomain();
    }
    hideFromLog(s.token);
    hideFromLog(s.tokenSn);
    hideFromLog(s.password);
}

// The record in memory is filled in any case, while rememberMe decides whether the session is also
// written to storage. For the stored values a null argument removes the key, so an older login's
// value does not survive a new one that lacks it.
void UserConfig::setLoginAccout(const QString& userId, const QString& name, const QString& password,
    const QString& token, const QString& tokenSn, const QString& image, const QString& domain,
    bool rememberMe, const QString& userInputAccount, const QString& enterpriseName,
    const QString& enterpriseLogo, const QString& mainLine, bool keepOldUserName)
{
    Session& s = session();
    s.userId = userId;
    s.userName = name;
    s.tokenSn = tokenSn;
    s.token = token;
    s.password = password;
    s.loggedIn = true;
    s.image = image;
    s.domain = domain;
    s.enterpriseName = enterpriseName;
    s.enterpriseLogo = enterpriseLogo;
    s.mainLine = mainLine;
    // Registered before the writes below, which may log a warning.
    hideFromLog(token);
    hideFromLog(tokenSn);
    hideFromLog(password);

    if (rememberMe) {
        // A null account leaves the remembered one as it was, whereas passing it on to
        // writeString() would delete it.
        if (!userInputAccount.isNull()) {
            writeString(settings::kRememberMeAccount, userInputAccount);
        }
        writeString(settings::kSaveUserId, userId);
        writeString(settings::kSaveUserName, name);
        writeString(settings::kSaveUserDomain, domain);
        writeString(settings::kSaveUserImage, image);
        writeString(settings::kSaveUserToken, token);
        writeString(settings::kSaveUserTokenSn, tokenSn);
        writeString(settings::kSaveUserPassword, password);
        writeString(settings::kSaveUserEnterpriseName, enterpriseName);
        writeString(settings::kSaveUserEnterpriseLogo, enterpriseLogo);
        writeString(settings::kSaveUserMainLine, mainLine);
    } else if (!keepOldUserName) {
        // Reached only when neither flag is set: with keepOldUserName the account name offered at
        // the next login stays.
        removeKey(settings::kRememberMeAccount);
    }
    // One synchronize() after the whole group of writes.
    store().synchronize();
}

bool UserConfig::passwordNotStoredNoticePending()
{
    // Only looks at the flag; takePasswordNotStoredNotice() is the call that uses it up.
    return store().boolValue(key(settings::kPasswordNotStoredNotice));
}

bool UserConfig::takePasswordNotStoredNotice()
{
    if (!store().boolValue(key(settings::kPasswordNotStoredNotice))) {
        return false;
    }
    // Cleared before answering, so a refusal is reported once; the next refused password write
    // sets the flag again.
    store().remove(key(settings::kPasswordNotStoredNotice));
    store().synchronize();
    return true;
}

bool UserConfig::getUserAlreadyLogin()
{
    return session().loggedIn;
}
QString UserConfig::getUserId()
{
    return session().userId;
}
QString UserConfig::getUserName()
{
    return session().userName;
}
QString UserConfig::getUserPass()
{
    return session().password;
}
QString UserConfig::getUserToken()
{
    return session().token;
}
QString UserConfig::getUserTokenSn()
{
    return session().tokenSn;
}
QString UserConfig::getDeviceToken()
{
    return session().deviceToken;
}
QString UserConfig::getUserImage()
{
    return session().image;
}
QString UserConfig::getUserDomain()
{
    return session().domain;
}

QString UserConfig::currentEnterpriseName()
{
    // Read from storage on each call, not from the session record. The fallback name is for an
    // absent value only; a stored empty name is returned empty.
    const QString stored = readString(settings::kSaveUserEnterpriseName);
    return stored.isNull() ? QStringLiteral("Brantel系统") : stored;
}

QString UserConfig::currentEnterpriseLogo()
{
    return readString(settings::kSaveUserEnterpriseLogo);
}
QString UserConfig::currentMainLine()
{
    return readString(settings::kSaveUserMainLine);
}

void UserConfig::setUserImage(const QString& image)
{
    // Null means "no change" here; passed on, it would delete the stored image.
    if (image.isNull()) {
        return;
    }
    session().image = image;
    writeString(settings::kSaveUserImage, image);
    store().synchronize();
}

void UserConfig::saveUserPass(const QString& password)
{
    session().password = password;
    hideFromLog(password);
    writeString(settings::kSaveUserPassword, password);
    store().synchronize();
}

// Follows a password change without widening where the password is kept: the record is updated in
// any case, the stored copy only if there was one.
void UserConfig::updatePasswordAfterChange(const QString& password)
{
    session().password = password;
    hideFromLog(password);
    if (!readString(settings::kSaveUserPassword).isNull()) {
        writeString(settings::kSaveUserPassword, password);
    }
}

void UserConfig::saveDeviceToken(const QString& deviceToken)
{
    // Null and empty are both ignored, so a token received earlier stays in use.
    if (deviceToken.isEmpty()) {
        return;
    }
    session().deviceToken = deviceToken;
    writeString(settings::kSaveUserDeviceToken, deviceToken);
    store().synchronize();
}

// Tries the session record, then storage, then the built-in default, and keeps the result in the
// record. Later calls return that copy until saveAESKey() or clearSessionInMemory() changes it.
QString UserConfig::AESKey()
{
    Session& s = session();
    if (usableKey(s.aesKey)) {
        return s.aesKey;
    }
    s.aesKey = readString(settings::kAesKey);
    if (usableKey(s.aesKey)) {
        return s.aesKey;
    }
    s.aesKey = kDefaultAESKey;
    return s.aesKey;
}

void UserConfig::saveAESKey(const QString& aesKey)
{
    if (aesKey.isNull()) {
        return;
    }
    // An empty key gets this far but does not stick: AESKey() finds it unusable in the record and
    // in storage and ends at the default.
    session().aesKey = aesKey;
    writeString(settings::kAesKey, aesKey);
    store().synchronize();
}

QString UserConfig::minaServer()
{
    return readString(settings::kMinaServer);
}
int UserConfig::minaPort()
{
    // Answers 0 while no port has been saved.
    return static_cast<int>(store().integerValue(key(settings::kMinaPort), 0));
}

void UserConfig::saveMinaServer(const QString& server)
{
    if (server.isNull()) {
        return;
    }
    writeString(settings::kMinaServer, server);
    store().synchronize();
}

void UserConfig::saveMinaPort(int port)
{
    store().setValue(key(settings::kMinaPort), port);
    store().synchronize();
}

bool UserConfig::soundState()
{
    // Sound counts as on until the user has saved a choice.
    return store().boolValue(key(settings::kSettingSoundState), true);
}
bool UserConfig::apnSoundState()
{
    return store().boolValue(key(settings::kSettingApnSoundState), true);
}

void UserConfig::saveSoundState(bool on)
{
    store().setValue(key(settings::kSettingSoundState), on);
    store().synchronize();
}

void UserConfig::saveApnSoundState(bool on)
{
    store().setValue(key(settings::kSettingApnSoundState), on);
    store().synchronize();
}

QString UserConfig::loadLastRememberMeAccount()
{
    // The default is an empty, non-null text, unlike the null that readString() gives for an
    // absent key.
    return store().stringValue(key(settings::kRememberMeAccount), QStringLiteral(""));
}

void UserConfig::setGuestUser(bool guest)
{
    // Held in memory only, so it is false again after a restart.
    session().guest = guest;
}
bool UserConfig::isGuestUser()
{
    return session().guest;
}

QString UserConfig::defaultDomain()
{
    return kDefaultDomain;
}

QString UserConfig::passwordCipherKey()
{
    const QString stored = store().stringValue(key(settings::kPasswordCipherKey));
    // A stored empty text counts as not set.
    return stored.isEmpty() ? kDefaultPasswordCipherKey : stored;
}

QString UserConfig::caBundlePath()
{
    return store().stringValue(key(settings::kCaBundlePath));
}

void UserConfig::setCaBundlePath(const QString& path)
{
    // No bundle is expressed by an absent key, not by an empty entry.
    if (path.isEmpty()) {
        store().remove(key(settings::kCaBundlePath));
    } else {
        store().setValue(key(settings::kCaBundlePath), path);
    }
    store().synchronize();
}

void UserConfig::clearSessionInMemory()
{
    Session& s = session();
    auto& logger = corvanel::Logger::instance();
    // Must run before the fields are cleared, because the logger needs the values themselves to
    // forget them.
    for (const QString& secret : { s.token, s.tokenSn }) {
        if (!secret.isEmpty()) {
            logger.removeSecret(secret);
        }
    }
    s.loggedIn = false;
    s.guest = false;
    // Null, as at process start.
    s.token = QString();
    s.tokenSn = QString();
    s.userId = QString();
    s.image = QString();
    // Makes the next AESKey() call look in storage again. The stored key has to go as well,
    // through removeStoredSession(), or it would be read straight back.
    s.aesKey = QString();
}

void UserConfig::removeStoredSession()
{
    // Only the listed keys go. The remembered account, the user name, the domain, the device token
    // and the enterprise fields stay stored. With the user id removed, the next readUserInfo()
    // reports no login.
    for (const char* name : { settings::kSaveUserId, settings::kSaveUserPassword, settings::kSaveUserImage,
             settings::kSaveUserToken, settings::kSaveUserTokenSn, settings::kAesKey, settings::kContactTimestamp }) {
        // Goes through writeString(), so each key is removed from the store it belongs to, secret
        // store or user defaults.
        removeKey(name);
    }
    store().synchronize();
}
