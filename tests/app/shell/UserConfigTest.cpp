/*
 * Checks where UserConfig keeps a session: in memory, in the settings file behind UserDefaults, or
 * in SecretStore. Most tests log in through logInRemembered() and then compare the getters, which
 * answer for the running session, with what the two stores hold. A new start is played by clearing
 * the memory, reloading the defaults and calling readUserInfo(), in that order. The other tests
 * cover the defaults of single settings and the order in which the server URL is looked up.
 */
#include "AppFixture.h"
#include "shell/CacheMgr.h"
#include "shell/SettingsKeys.h"

#include <platform/SecretStore.h>
#include <platform/UserDefaults.h>

#include <QFile>
#include <QFileInfo>

using namespace corvanel;
using namespace corvanel::test;

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Asks for the standard store at each call instead of keeping a reference, so code running after
// reloadStandard() uses what is current then.
UserDefaults& store()
{
    return UserDefaults::standard();
}

// Synchronizes first so that values just set are in the file. A file that can't be opened gives
// empty bytes, which would also satisfy a "does not contain" check; pair such checks with one for
// something that must be there.
QByteArray settingsFileBytes()
{
    store().synchronize();
    QFile file(store().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Logs in with fixed data. The suffix marks a second session, so a test can tell whose values it
// reads; picture, domain and company data are the same for all sessions and can't serve for that.
void logInRemembered(bool rememberMe, bool keepOldName = false, const QString& suffix = {})
{
    UserConfig::setLoginAccout(QStringLiteral("u1002") + suffix, QStringLiteral("王小明") + suffix,
        QStringLiteral("pa55-word") + suffix, QStringLiteral("tok-abc") + suffix,
        QStringLiteral("sn-777") + suffix, QStringLiteral("https://h/a.jpg"), QStringLiteral("corp"),
        rememberMe, QStringLiteral("wxm@corp") + suffix, QStringLiteral("示例公司"),
        QStringLiteral("logo.png"), QStringLiteral("010-1"), keepOldName);
    if (rememberMe) { // as the login service does
        // The id in the account file must match the one given to the login: the tests here that
        // expect a restored session all have this file with the same id in place.
        CacheMgr::writeFile(CacheMgr::path4relative(QString::fromLatin1(CacheMgr::kUserAccountFile)),
            QVariantMap { { QStringLiteral("id"), QStringLiteral("u1002") + suffix } });
    }
}

} // namespace

class UserConfigTest : public AppFixture { };

TEST_F(UserConfigTest, RememberedLoginRestoresAtNextStartWithSecretsOnlyInTheSecretStore)
{
    logInRemembered(true);
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());

    // The password, token and token serial never reach the settings file.
    const QByteArray settings = settingsFileBytes();
    EXPECT_FALSE(settings.contains("pa55-word"));
    EXPECT_FALSE(settings.contains("tok-abc"));
    EXPECT_FALSE(settings.contains("sn-777"));
    // Shows that the file was really read and holds the session; without it the three checks above
    // would pass on an empty file.
    EXPECT_TRUE(settings.contains("u1002"));
    // A missing secret becomes a null string, which differs from the expected text, so the check
    // fails without a separate test for presence.
    EXPECT_EQ(SecretStore::instance().read(key(settings::kSaveUserPassword)).value_or(QString()),
        QStringLiteral("pa55-word"));
    EXPECT_EQ(SecretStore::instance().read(key(settings::kSaveUserToken)).value_or(QString()),
        QStringLiteral("tok-abc"));
    EXPECT_EQ(SecretStore::instance().read(key(settings::kSaveUserTokenSn)).value_or(QString()),
        QStringLiteral("sn-777"));

    // The settings file is its owner's alone.
    EXPECT_EQ(QFileInfo(store().filePath()).permissions()
            & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());

    // A new start: the record comes back from the store.
    UserConfig::clearSessionInMemory();
    // Memory was emptied first, so no getter can answer from the old session. The reload then
    // makes the values below come from what was saved.
    UserDefaults::reloadStandard();
    UserConfig::readUserInfo();
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
    EXPECT_EQ(UserConfig::getUserId(), QStringLiteral("u1002"));
    EXPECT_EQ(UserConfig::getUserName(), QStringLiteral("王小明"));
    EXPECT_EQ(UserConfig::getUserPass(), QStringLiteral("pa55-word"));
    EXPECT_EQ(UserConfig::getUserToken(), QStringLiteral("tok-abc"));
    EXPECT_EQ(UserConfig::getUserTokenSn(), QStringLiteral("sn-777"));
    EXPECT_EQ(UserConfig::getUserImage(), QStringLiteral("https://h/a.jpg"));
    EXPECT_EQ(UserConfig::getUserDomain(), QStringLiteral("corp"));
    EXPECT_EQ(UserConfig::loadLastRememberMeAccount(), QStringLiteral("wxm@corp"));
    EXPECT_EQ(UserConfig::currentEnterpriseName(), QStringLiteral("示例公司"));
    EXPECT_EQ(UserConfig::currentEnterpriseLogo(), QStringLiteral("logo.png"));
    EXPECT_EQ(UserConfig::currentMainLine(), QStringLiteral("010-1"));
}

// The second login carries the suffix "-2", so "u1002" can come from the first session alone and
// "u1002-2" from the second.
TEST_F(UserConfigTest, LoginWithoutRememberMeChangesOnlyTheRememberedAccount)
{
    logInRemembered(true);
    logInRemembered(false, false, QStringLiteral("-2"));

    // Memory holds the new session ...
    EXPECT_EQ(UserConfig::getUserId(), QStringLiteral("u1002-2"));
    EXPECT_EQ(UserConfig::getUserToken(), QStringLiteral("tok-abc-2"));
    // ... the store keeps the earlier one, without the remembered account name.
    EXPECT_FALSE(store().contains(key(settings::kRememberMeAccount)));
    EXPECT_EQ(UserConfig::loadLastRememberMeAccount(), QString(""));
    // Read from the store itself, as the getter answers with the session in memory.
    EXPECT_EQ(store().stringValue(key(settings::kSaveUserId)), QStringLiteral("u1002"));
    EXPECT_EQ(SecretStore::instance().read(key(settings::kSaveUserToken)).value_or(QString()),
        QStringLiteral("tok-abc"));
}

TEST_F(UserConfigTest, QrCodeLoginKeepsEveryStoredKey)
{
    logInRemembered(true);
    const QByteArray before = settingsFileBytes();
    // Differs from the login in the test above by keepOldName alone, which is what spares the
    // remembered account.
    logInRemembered(false, true, QStringLiteral("-qr"));
    // Comparing the whole file catches a change to any key, including ones added later. Secrets
    // aren't in that file, so the password is checked on its own below.
    EXPECT_EQ(settingsFileBytes(), before);
    EXPECT_EQ(UserConfig::loadLastRememberMeAccount(), QStringLiteral("wxm@corp"));
    EXPECT_EQ(SecretStore::instance().read(key(settings::kSaveUserPassword)).value_or(QString()),
        QStringLiteral("pa55-word"));
}

TEST_F(UserConfigTest, RestoreRules)
{
    // Leftovers of an earlier session without a user id: not logged in.
    store().setValue(key(settings::kSaveUserName), QStringLiteral("旧名字"));
    store().setValue(key(settings::kSaveUserEnterpriseName), QStringLiteral("旧公司"));
    UserConfig::readUserInfo();
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
    // The name is loaded even though the session doesn't count as logged in, so a name alone must
    // not be taken as a sign of a login.
    EXPECT_EQ(UserConfig::getUserName(), QStringLiteral("旧名字"));

    // A user id without a domain or device token: the default domain and "" (not null).
    store().setValue(key(settings::kSaveUserId), QStringLiteral("u9"));
    CacheMgr::writeFile(CacheMgr::path4relative(QString::fromLatin1(CacheMgr::kUserAccountFile)), QVariantMap { { QStringLiteral("id"), QStringLiteral("u9") } });
    UserConfig::readUserInfo();
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
    EXPECT_EQ(UserConfig::getUserDomain(), UserConfig::defaultDomain());
    // Null and "" compare equal in Qt, so it takes both checks to pin down an empty string that is
    // not null. The login token, of which nothing is stored, stays null instead.
    EXPECT_FALSE(UserConfig::getDeviceToken().isNull());
    EXPECT_TRUE(UserConfig::getDeviceToken().isEmpty());
    EXPECT_TRUE(UserConfig::getUserToken().isNull());

    // A null token comes first to show that it doesn't get in the way of the real one saved after
    // it.
    UserConfig::saveDeviceToken(QString());
    UserConfig::saveDeviceToken(QStringLiteral("dev-1"));
    UserConfig::readUserInfo();
    EXPECT_EQ(UserConfig::getDeviceToken(), QStringLiteral("dev-1"));
}

TEST_F(UserConfigTest, ClearingLogoutRemovesSecretsAndSessionKeysButKeepsTheName)
{
    logInRemembered(true);
    // Saved so that the removal check on kAesKey below has something to find missing.
    UserConfig::saveAESKey(QStringLiteral("k0k0k0k0k0k0k0k0"));
    UserConfig::clearSessionInMemory();
    // Logging out takes both calls: the one above empties the memory, this one the stores. Left
    // out, the next readUserInfo() would find the session again.
    UserConfig::removeStoredSession();

    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
    EXPECT_TRUE(UserConfig::getUserToken().isNull());
    EXPECT_EQ(UserConfig::getUserName(), QStringLiteral("王小明"));
    // Asks for presence, not for the value, so a secret overwritten with "" instead of removed
    // would fail.
    for (const char* secret :
        { settings::kSaveUserPassword, settings::kSaveUserToken, settings::kSaveUserTokenSn }) {
        EXPECT_FALSE(SecretStore::instance().read(key(secret)).has_value()) << secret;
    }
    for (const char* removed :
        { settings::kSaveUserId, settings::kSaveUserImage, settings::kAesKey }) {
        EXPECT_FALSE(store().contains(key(removed))) << removed;
    }
    EXPECT_TRUE(store().contains(key(settings::kSaveUserName)));
    // The name is still stored but the id is gone, the same state as the leftovers in
    // RestoreRules, so a new read brings no login back.
    UserConfig::readUserInfo();
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
}

TEST_F(UserConfigTest, PictureAndPasswordWritesIgnoreRememberMe)
{
    // Not remembered, so what the store holds below comes from the two setters and not from the
    // login.
    logInRemembered(false);
    UserConfig::setUserImage(QString());
    // A null picture leaves no key at all, not an empty entry.
    EXPECT_FALSE(store().contains(key(settings::kSaveUserImage)));
    UserConfig::setUserImage(QStringLiteral("https://h/new.jpg"));
    EXPECT_EQ(store().stringValue(key(settings::kSaveUserImage)), QStringLiteral("https://h/new.jpg"));
    UserConfig::saveUserPass(QStringLiteral("n3w"));
    EXPECT_EQ(SecretStore::instance().read(key(settings::kSaveUserPassword)).value_or(QString()),
        QStringLiteral("n3w"));
    EXPECT_FALSE(settingsFileBytes().contains("n3w"));
}

TEST_F(UserConfigTest, KeysAndSettingsDefaults)
{
    EXPECT_EQ(UserConfig::AESKey(), QStringLiteral("quokka47quokka47"));
    // Memory is emptied before each stored key is tried, so an answer kept from an earlier call
    // can't hide the stored one.
    UserConfig::clearSessionInMemory();
    store().setValue(key(settings::kAesKey), QString(""));
    // An empty stored key counts as none and gives the built-in default.
    EXPECT_EQ(UserConfig::AESKey(), QStringLiteral("quokka47quokka47"));
    UserConfig::clearSessionInMemory();
    store().setValue(key(settings::kAesKey), QStringLiteral("abcdefghabcdefgh"));
    EXPECT_EQ(UserConfig::AESKey(), QStringLiteral("abcdefghabcdefgh"));

    EXPECT_EQ(UserConfig::passwordCipherKey(), QStringLiteral("Qm9kYk8FeR9fBk1K"));
    store().setValue(key(settings::kPasswordCipherKey), QStringLiteral("0123456789abcdef"));
    // No clearing was needed here: a value stored after the first call is seen by the next.
    EXPECT_EQ(UserConfig::passwordCipherKey(), QStringLiteral("0123456789abcdef"));

    EXPECT_TRUE(UserConfig::soundState());
    EXPECT_TRUE(UserConfig::apnSoundState());
    // Both sounds are on until saved otherwise, and switching this one off must leave the other
    // alone.
    UserConfig::saveSoundState(false);
    EXPECT_FALSE(UserConfig::soundState());
    EXPECT_TRUE(UserConfig::apnSoundState());

    // Before anything is saved, null and 0 stand for "not set"; there is no default server or
    // port.
    EXPECT_TRUE(UserConfig::minaServer().isNull());
    EXPECT_EQ(UserConfig::minaPort(), 0);
    UserConfig::saveMinaServer(QStringLiteral("10.0.0.1"));
    UserConfig::saveMinaPort(9999);
    EXPECT_EQ(UserConfig::minaServer(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(UserConfig::minaPort(), 9999);

    EXPECT_EQ(UserConfig::currentEnterpriseName(), QStringLiteral("Brantel系统"));
    // Unlike the name above, the logo has no default, so callers have to expect null.
    EXPECT_TRUE(UserConfig::currentEnterpriseLogo().isNull());
}

TEST_F(UserConfigTest, ServerUrlRules)
{
    const QString stored = store().stringValue(key(settings::kServerURL));
    EXPECT_EQ(stored, baseUrl());
    EXPECT_EQ(CLNCommonConfig::serverURL(), baseUrl());

    // Before any set in this run: the stored URL, not kept in memory.
    MCGlobal::clearServerURL();
    EXPECT_EQ(MCGlobal::serverURL(), baseUrl());
    store().remove(key(settings::kServerURL));
    // The key was removed after the call above. Had that call kept its answer, this one would
    // still give the local server's address.
    EXPECT_EQ(MCGlobal::serverURL(), HelperClient::getDefaultURL());
    EXPECT_TRUE(HelperClient::getDefaultURL().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(HelperClient::getDefaultURL().endsWith(QLatin1Char('/')));

    // Setting a null URL counts as setting none, so the default still answers.
    MCGlobal::setServerURL(QString());
    EXPECT_EQ(MCGlobal::serverURL(), HelperClient::getDefaultURL());

    // A set with a value leaves no second copy, as the default now reads the same text.
    HelperClient::setServerURL(QStringLiteral("https://other.example/"));
    EXPECT_EQ(MCGlobal::serverURL(), QStringLiteral("https://other.example/"));
    EXPECT_FALSE(store().contains(key(settings::kServerURL2x)));
    MCGlobal::clearServerURL();
    // Written by hand, as the set above leaves no such key. Memory is cleared first, so the
    // address checked below can come from loadServerURL() alone, and it wins over the one set
    // before.
    store().setValue(key(settings::kServerURL2x), QStringLiteral("https://second.example/"));
    HelperClient::loadServerURL();
    EXPECT_EQ(MCGlobal::serverURL(), QStringLiteral("https://second.example/"));
}

// The password is kept only by a secret service: without one it reaches no file (the token
// and its serial may use the owner-only file), the next start has none to log in with, and
// the login screen is told once.
TEST_F(UserConfigTest, PasswordIsKeptOnlyByASecretService)
{
    // One round per kind of storage; the password and the notice are the two results that differ,
    // and the rest of the loop must hold for both.
    const struct {
        const char* name;
        bool service;
        const char* password; // after a new start
        bool notice;
    } cases[] = {
        { "with a secret service", true, "pa55-word", false },
        { "without a secret service", false, "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecretStore::instance().setInMemoryServiceForTesting(c.service);
        // A password an older version left in the fallback file is never read back.
        SecretStore::instance().setInMemoryServiceForTesting(false);
        // Written with the service off, so it is stored the way a machine without one would store
        // it. The round's own setting is put back before the login, which must then leave no trace
        // of this text in the file.
        SecretStore::instance().write(key(settings::kSaveUserPassword), QStringLiteral("old-pass"));
        SecretStore::instance().setInMemoryServiceForTesting(c.service);

        logInRemembered(true);
        EXPECT_EQ(UserConfig::getUserPass(), QStringLiteral("pa55-word")) << "this session keeps it in memory";
        QFile fallback(SecretStore::instance().fallbackFilePath());
        // The fallback file need not exist, for instance when a service holds the secrets;
        // missing, it reads as empty and the checks below pass.
        const QByteArray fileBytes = fallback.open(QIODevice::ReadOnly) ? fallback.readAll() : QByteArray();
        EXPECT_FALSE(fileBytes.contains("pa55-word"));
        EXPECT_FALSE(fileBytes.contains("old-pass"));
        EXPECT_FALSE(settingsFileBytes().contains("pa55-word"));

        UserConfig::clearSessionInMemory();
        UserDefaults::reloadStandard();
        UserConfig::readUserInfo();
        // The restored session counts as logged in even without a password: the id and token are
        // enough.
        EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
        EXPECT_EQ(UserConfig::getUserPass(), QString::fromUtf8(c.password));
        EXPECT_EQ(UserConfig::getUserToken(), QStringLiteral("tok-abc"));
        // Taking the notice also uses it up, so the second call gives false in both rounds.
        EXPECT_EQ(UserConfig::takePasswordNotStoredNotice(), c.notice);
        EXPECT_FALSE(UserConfig::takePasswordNotStoredNotice()) << "said once";

        // Both rounds use the same stores, so the first must leave nothing that the second could
        // restore and mistake for its own.
        UserConfig::clearSessionInMemory();
        UserConfig::removeStoredSession();
    }
}
