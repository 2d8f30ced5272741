/*
 * Turns a login reply of the server into a running session. loginWithOutcome sends the credentials
 * and passes a granted reply to loginSuccessWithResponseObject, which stores the session in
 * UserConfig and CLNCommonConfig, starts the notification relay and then asks for the server
 * configuration. Success is reported once that configuration has loaded; if it fails, the session
 * is undone first and the failure reported afterwards. Callers with a plain bool callback take the
 * same path by way of toOutcomeBlock. The receivers at the end hold the functions that pass server
 * addresses on to the libraries.
 */
#include "shell/AccountBiz.h"

#include "shell/AppDelegate.h"
#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"
#include "shell/MCGlobal.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/PABiz.h>
#include <platform/Json.h>
#include <platform/Logger.h>

#include <QCoreApplication>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("AccountBiz", source);
}

void diagnostic(const QString& line)
{
    corvanel::Logger::instance().diagnostic(line);
}

QString stringFor(const QVariantMap& map, const char* key)
{
    return corvanel::json::toString(corvanel::objectForKeyNullSafe(map, QString::fromLatin1(key)));
}

// A session the address list did not complete: undone in memory, in the common library and in
// the relay, so nobody sees a half login. What was stored stays for the next attempt.
void rollBackSession()
{
    // Undone in the reverse of the order in which the success sequence set them up: relay, common
    // library, then UserConfig.
    MCNotifyCenter::onLogout();
    CLNCommonConfig::onLogout();
    UserConfig::clearSessionInMemory();
}

// Refused and Failed both reach the bool callback as false, with the message unchanged. The empty
// check sits inside the wrapper, so the returned function can be called even when the caller gave
// no block.
AccountBiz::OutcomeBlock toOutcomeBlock(AccountBiz::Block block)
{
    return [block = std::move(block)](LoginOutcome outcome, const QString& message) {
        if (block) {
            block(outcome == LoginOutcome::Success, message);
        }
    };
}

} // namespace

void AccountBiz::login(const QString& account, const QString& password, bool rememberMe, Block block)
{
    loginWithOutcome(account, password, rememberMe, toOutcomeBlock(std::move(block)));
}

// The reply may arrive after this call has returned, so the password, the flag and the callback
// are captured by value. The account is sent as given and only the copy to be remembered is
// trimmed: " bob " is remembered as "bob".
void AccountBiz::loginWithOutcome(
    const QString& account, const QString& password, bool rememberMe, OutcomeBlock block)
{
    CLNAccountBiz::macLogin(account, password, UserConfig::passwordCipherKey(), UICommon::deviceIdentityCode(),
        QCoreApplication::applicationVersion(),
        [account, password, rememberMe, block](bool success, const QString& message, const QVariantMap& reply) {
            if (success) {
                loginSuccessWithResponseObject(reply, password, rememberMe, false, block, account.trimmed());
                return;
            }
            if (block) {
                // The server answered and said no; anything else (no reply) is a failed attempt.
                block(reply.isEmpty() ? LoginOutcome::Failed : LoginOutcome::Refused, message);
            }
        });
}

void AccountBiz::loginSuccessWithResponseObject(const QVariantMap& reply, const QString& password,
    bool rememberMe, bool keepOldUserName, Block block)
{
    loginSuccessWithResponseObject(reply, password, rememberMe, keepOldUserName, toOutcomeBlock(std::move(block)));
}

void AccountBiz::loginSuccessWithResponseObject(const QVariantMap& reply, const QString& password,
    bool rememberMe, bool keepOldUserName, OutcomeBlock block, const QString& typedAccount)
{
    using namespace corvanel;
    // Clearing comes before this login writes anything, so the account file written further down
    // cannot be swept away with the old cache.
    CacheMgr::clearAllCache();
    MCGlobal::setForceLogoutMode(false);

    const QVariantMap resObj = objectForKeyNullSafeDictionary(reply, QStringLiteral("resObj"));
    const QString userId = stringFor(resObj, "id");
    const QString domain = stringFor(resObj, "domain");
    const QString name = stringFor(resObj, "name");
    if (const auto& crashUser = ShellHooks::instance().crashReportUser) {
        crashUser(userId, name);
    }
    const QString photoURL = stringFor(resObj, "photoURL");
    const QVariantMap param = objectForKeyNullSafeDictionary(resObj, QStringLiteral("param"));
    const QString token = stringFor(param, "token");
    const QString tokenSn = stringFor(param, "tokenId");
    const QString enterpriseName = stringFor(param, "entName");
    const QString enterpriseLogo = stringFor(param, "entLogo");
    const QString mainLine = stringFor(param, "mainLine");

    // The session's secrets never reach the log: only whether they came.
    diagnostic(QStringLiteral("登录信息如下：token = %1 tokenSN = %2")
                   .arg(token.isEmpty() ? QStringLiteral("(无)") : QStringLiteral("(已收到)"),
                       tokenSn.isEmpty() ? QStringLiteral("(无)") : QStringLiteral("(已收到)")));

    const QString image = HelperClient::url4image(photoURL).toString();
    // The login screen offers the account as the user typed it; the automatic login types the
    // session's "id@domain", and a null account keeps what was remembered.
    const QString sessionAccount = QStringLiteral("%1@%2").arg(userId, domain);
    // With id 7 and domain d1 the session account is "7@d1". An empty typed account gives "7@d1",
    // typing "7@d1" gives the null string, and typing "bob" gives "bob".
    const QString remembered = typedAccount.isEmpty() ? sessionAccount
        : typedAccount == sessionAccount                ? QString()
                                                        : typedAccount;
    UserConfig::setLoginAccout(userId, name, password, token, tokenSn, image, domain, rememberMe, remembered,
        enterpriseName, enterpriseLogo, mainLine, keepOldUserName);
    CLNCommonConfig::setDebugMode(false);
    CLNCommonConfig::setUserInfo(userId, token, tokenSn, domain, enterpriseName, enterpriseLogo, mainLine, 0);
    CLNCommonConfig::setCurrentUserName(name);
    DataSetup::installMessagingDelegate();
    if (rememberMe) {
        CacheMgr::writeFile(CacheMgr::path4relative(QString::fromLatin1(CacheMgr::kUserAccountFile)),
            accountFileContent(resObj));
    }
    // The relay starts after the session data is in place, because from here on it reacts to new
    // messages and kick-offs.
    MCNotifyCenter::onLogin();

    UserConfig::loadServerConfig([block](bool success, const QString&) {
        if (success) {
            DataSetup::downloadData4login();
            if (block) {
                block(LoginOutcome::Success, QString());
            }
            return;
        }
        // Rolled back before the callback runs, so a caller that reacts to Failed already finds
        // the session undone.
        rollBackSession();
        if (block) {
            block(LoginOutcome::Failed, text("加载数据失败，请稍后重试"));
        }
    });
}

void AccountBiz::checkLoginState(const QString& sessionId, StateBlock block)
{
    CLNAccountBiz::checkLoginState(sessionId, QCoreApplication::applicationVersion(), std::move(block));
}

void AccountBiz::saveQRCodeUUID(const QString& uuid, Block block)
{
    CLNAccountBiz::saveQRCodeUUID(uuid, std::move(block));
}

// Works on copies, so the caller's reply keeps its token. The nested map is a copy too and has to
// be inserted again for the removals to count; the check keeps a reply without "param" from
// gaining an empty one. For example, a param of token and entName is written with entName alone.
QVariantMap AccountBiz::accountFileContent(const QVariantMap& resObj)
{
    QVariantMap content = resObj;
    QVariantMap param = corvanel::objectForKeyNullSafeDictionary(content, QStringLiteral("param"));
    param.remove(QStringLiteral("token"));
    param.remove(QStringLiteral("tokenId"));
    if (content.contains(QStringLiteral("param"))) {
        content.insert(QStringLiteral("param"), param);
    }
    return content;
}

// ---- address list ---------------------------------------------------------------------------

ServerAddressReceivers& ServerAddressReceivers::instance()
{
    // Built from the defaults on the first call and handed out by reference, so an entry replaced
    // by one caller stays replaced for all later ones.
    static ServerAddressReceivers receivers = defaults();
    return receivers;
}

// Gives a fresh set on each call, untouched by what was replaced in instance(); assigning it to
// instance() restores the original receivers.
ServerAddressReceivers ServerAddressReceivers::defaults()
{
    ServerAddressReceivers receivers;
    receivers.callServerPrefix = [](const QString& address) { CLNAgoraConfig::setAgoraServerPrefix(address); };
    receivers.publicAccountPrefix = [](const QString& address) { PABiz::saveServerPrefix(address); };
    receivers.resourceServer = [](const QString& address) { CLNMessageNetwork::saveResourceServerAddress(address); };
    receivers.meetingServer = [](const QString& address) {
        corvanel::logInfo(QStringLiteral("meeting server address not handed over (booking not in this build): %1").arg(address));
    };
    return receivers;
}
