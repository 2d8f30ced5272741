/*
 * Signs accounts and guests in and out against the server and checks passwords against a rule the
 * server can supply. Password, guest and polled logins all pass their reply to
 * storeSessionFromReply(), which moves the identity into CLNCommonConfig, and success is reported
 * only after that worked. endSession() serves both logouts and clears the session when its request
 * ends. The password rule travels through UserDefaults: downloadAndSavePasswordRule() writes it
 * and checkPasswordWithRule() reads it later without a request. The PC login flags live in the
 * same session as the identity.
 */
#include <CLNCommon/CLNAccountBiz.h>

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNCommon/FBEncryptorAES.h>

#include "Session_p.h"

#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>

#include <algorithm>

namespace {

const QString kPasswordRuleKey = QStringLiteral("CLNCommon/passwordRule");
// Bounds how long the caller's logout block can wait for a server that does not answer.
constexpr int kLogoutTimeoutMs = 10000;
// Far above any real id, token, name or address; a longer one would be stored and sent with
// every later request.
constexpr qsizetype kMaxLoginFieldChars = 4096;

// The Chinese wording is itself the lookup key, so Qt returns it unchanged when no translation is
// loaded; changing a text here also breaks its link to the translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("CLNAccountBiz", text);
}

// What went wrong when a request brought no usable reply: a certificate that was refused and a
// reply that could not be read are told apart from a reply that never came.
QString noReplyText(const CLNRequestTaskPtr& task)
{
    if (task && task->errorKind() == CLNRequestTask::ErrorKind::Transport
        && task->networkError() == QNetworkReply::SslHandshakeFailedError) {
        return tr("服务器的证书未通过验证，连接已被拒绝");
    }
    if (task && task->errorKind() == CLNRequestTask::ErrorKind::Serialization) {
        return tr("服务器的回复无法识别");
    }
    return tr("服务器没有响应！");
}

QString replyMessage(const QVariant& reply, const QString& fallback)
{
    // A reply that is not a map becomes an empty one here, so callers may pass any reply and still
    // get their fallback.
    const QString msg = corvanel::json::toString(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg")));
    return msg.isEmpty() ? fallback : msg;
}

// Takes the session from a login reply's "resObj"; false when the reply lacks the user id or
// the token, which would leave a session that every later request fails with.
bool storeSessionFromReply(const QVariantMap& reply)
{
    using namespace corvanel;
    // "resObj" holds the user's id, domain, name and agoraId; the token, its "tokenId" (kept as
    // tokenSN) and the enterprise fields sit one level deeper in "param".
    const QVariantMap user = objectForKeyNullSafeDictionary(reply, QStringLiteral("resObj"));
    const QVariantMap param = objectForKeyNullSafeDictionary(user, QStringLiteral("param"));
    const QString userId = json::toString(objectForKeyNullSafe(user, QStringLiteral("id")));
    const QString token = json::toString(objectForKeyNullSafe(param, QStringLiteral("token")));
    // Every check comes before the first write, so a refused reply leaves the session that was
    // there untouched.
    if (userId.isEmpty() || token.isEmpty()) {
        return false;
    }
    const QString tokenSN = json::toString(objectForKeyNullSafe(param, QStringLiteral("tokenId")));
    const QString domain = json::toString(objectForKeyNullSafe(user, QStringLiteral("domain")));
    const QString entName = json::toString(objectForKeyNullSafe(param, QStringLiteral("entName")));
    const QString entLogo = json::toString(objectForKeyNullSafe(param, QStringLiteral("entLogo")));
    const QString mainLine = json::toString(objectForKeyNullSafe(param, QStringLiteral("mainLine")));
    const QString name = json::toString(objectForKeyNullSafe(user, QStringLiteral("name")));
    // A field of 4096 characters passes and one of 4097 refuses the whole login. Only the length
    // is logged, never the text, because the field may be the token, which the logger has not yet
    // been told to hide.
    for (const QString* field : {&userId, &token, &tokenSN, &domain, &entName, &entLogo, &mainLine, &name}) {
        if (field->size() > kMaxLoginFieldChars) {
            corvanel::logWarning(QStringLiteral("CLNAccountBiz: login reply refused, a field has %1 characters")
                                     .arg(field->size()));
            return false;
        }
    }
    // The reply's device bind state is not read, so each login sets it to 0. The name and the
    // agoraId are not part of setUserInfo() and must be set here, or those of the previous user
    // would stay.
    CLNCommonConfig::setUserInfo(userId, token, tokenSN, domain, entName, entLogo, mainLine, 0);
    CLNCommonConfig::setCurrentUserName(name);
    CLNCommonConfig::setCurrentUserAgoraId(json::toInt64(objectForKeyNullSafe(user, QStringLiteral("agoraId"))));
    return true;
}

// The completion handler ignores the task and the reply, so a refusal or a timeout ends the local
// session just as an accepted logout does.
void endSession(const QString& path, std::function<void()> block)
{
    CLNRequest request;
    request.method = CLNRequest::Method::Post;
    request.url = CLNCommonNetwork::absURLFromPath(path);
    // Built now, while the session still holds the token the server needs to know which login to
    // end.
    request.parameters = corvanel::dictionaryWithRequestParam();
    request.responseSerializer = CLNCommonNetwork::_createJsonSerializer();
    request.timeoutMs = kLogoutTimeoutMs;
    // Straight on the request core: a forced-logout answer must not swallow the block. The
    // caller may have ended the session without waiting for the answer, and a later session
    // may have begun since: only the session this logout was sent for is forgotten.
    const QString token = CLNCommonConfig::currentUserToken();
    CLNCommonNetwork::startRequest(std::move(request), [block, token](const CLNRequestTaskPtr&, const QVariant&) {
        // If the logout went out under token A and a login has stored token B since, the texts
        // differ and B stays. The block runs in either case, since the caller's own logout is
        // over.
        if (CLNCommonConfig::currentUserToken() == token) {
            CLNCommonConfig::onLogout();
        }
        if (block) {
            block();
        }
    });
}

// Used until a rule has been stored. A maxLength of 0 means no upper limit, so under this rule
// only an empty password or one of fewer than 6 characters fails.
QVariantMap defaultPasswordRule()
{
    return {{QStringLiteral("minLength"), 6},       {QStringLiteral("maxLength"), 0},
            {QStringLiteral("needDigit"), false},   {QStringLiteral("needLetter"), false},
            {QStringLiteral("needUpperAndLower"), false}, {QStringLiteral("needSpecial"), false},
            {QStringLiteral("notContainAccount"), false}, {QStringLiteral("echoStrength"), false}};
}

} // namespace

CLNRequestTaskPtr CLNAccountBiz::macLogin(const QString& account, const QString& password,
                                          const QString& aesPrivateKey, const QString& deviceCode,
                                          const QString& clientVersion, LoginBlock block)
{
    // The password leaves this method only in enciphered form; a null text, as opposed to an empty
    // one, is the sign that the key could not be used.
    const QString cipher = FBEncryptorAES::encryptBase64String(password, aesPrivateKey, false);
    if (cipher.isNull()) {
        corvanel::logError(QStringLiteral("CLNAccountBiz: the login key is not 16 bytes long"));
        // No request is sent in this case, so the block has to be called from here; otherwise a
        // caller waiting for it would never learn that the login failed.
        corvanel::Dispatch::main([block] {
            if (block) {
                block(false, tr("登录失败"), {});
            }
        });
        return nullptr;
    }
    // The version is kept even if the login then fails. An empty one must not overwrite the stored
    // value, which other requests send as well.
    if (!clientVersion.isEmpty()) {
        CLNCommonConfig::setClientVersion(clientVersion);
    }
    const QVariantMap parameters{
        {QStringLiteral("account"), account},
        {QStringLiteral("password"), cipher},
        {QStringLiteral("deviceCode"), deviceCode},
        {QStringLiteral("clientVersion"), clientVersion},
        {QStringLiteral("clientOSName"), QStringLiteral("MAC")},
    };
    return CLNCommonNetwork::commonPostRequest(
        QStringLiteral("vclient/account/login"), parameters, [block](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (!block) {
                return;
            }
            // The order matters: an invalid reply means nothing usable arrived, so the task
            // explains why. checkErrorAbsent() is true when the reply reports an error, and only a
            // reply without one may reach storeSessionFromReply().
            if (!reply.isValid()) {
                block(false, noReplyText(task), {});
            } else if (CLNCommonNetwork::checkErrorAbsent(reply)) {
                block(false, replyMessage(reply, tr("登录失败")), reply.toMap());
            } else if (!storeSessionFromReply(reply.toMap())) {
                // The server reported no error, yet the reply held no usable session, so this
                // counts as a failed login too.
                block(false, replyMessage(reply, tr("登录失败")), reply.toMap());
            } else {
                block(true, replyMessage(reply, {}), reply.toMap());
            }
        });
}

// Works like macLogin() without account and password: the device code identifies the guest, and
// the caller names the system. The two kinds of refusal share one branch, where the short-circuit
// keeps a reply with an error from being stored.
CLNRequestTaskPtr CLNAccountBiz::guestLoginWithDeviceCode(const QString& deviceCode, const QString& clientOSName,
                                                          const QString& clientVersion, ResultBlock block)
{
    if (!clientVersion.isEmpty()) {
        CLNCommonConfig::setClientVersion(clientVersion);
    }
    const QVariantMap parameters{
        {QStringLiteral("deviceCode"), deviceCode},
        {QStringLiteral("clientOSName"), clientOSName},
        {QStringLiteral("clientVersion"), clientVersion},
    };
    return CLNCommonNetwork::commonPostRequest(
        QStringLiteral("vclient/account/guestLogin"), parameters, [block](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (!block) {
                return;
            }
            if (!reply.isValid()) {
                block(false, noReplyText(task));
            } else if (CLNCommonNetwork::checkErrorAbsent(reply) || !storeSessionFromReply(reply.toMap())) {
                block(false, replyMessage(reply, tr("登录失败")));
            } else {
                block(true, replyMessage(reply, {}));
            }
        });
}

// Asks once per call for the state of the login known by `uuid`; repeating the question is up to
// the caller. The block gets 0 once a session is stored, 2 when the server answers 2, and 1 for
// everything else, including no reply.
CLNRequestTaskPtr CLNAccountBiz::checkLoginState(const QString& uuid, const QString& clientVersion, StateBlock block)
{
    const QVariantMap parameters{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("clientVersion"), clientVersion},
    };
    return CLNCommonNetwork::commonPostRequest(
        QStringLiteral("vclient/account/checkLoginState"), parameters,
        [block](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (!block) {
                return;
            }
            if (!reply.isValid()) {
                block(1, noReplyText(task), {});
                return;
            }
            const QVariantMap map = reply.toMap();
            const QVariant result = corvanel::objectForKeyNullSafe(map, QStringLiteral("result"));
            const int code = corvanel::json::toInt(result);
            // Tested before checkErrorAbsent(), so that a result of 2 reaches the caller as 2
            // whatever that check makes of it.
            if (code == 2) {
                block(2, replyMessage(reply, {}), map);
            } else if (!CLNCommonNetwork::checkErrorAbsent(reply) && code == 0
                       && corvanel::hasNoNullKey(map, QStringLiteral("resObj")) && storeSessionFromReply(map)) {
                // Reached only with the session stored. A result of 0 without "resObj", or with
                // one lacking the token, falls through to 1 instead.
                block(0, replyMessage(reply, {}), map);
            } else {
                block(1, replyMessage(reply, tr("登录失败")), map);
            }
        });
}

// Changes nothing locally, so the error check alone decides the outcome; the message is empty if
// the server sent none.
CLNRequestTaskPtr CLNAccountBiz::saveQRCodeUUID(const QString& uuid, ResultBlock block)
{
    return CLNCommonNetwork::commonPostRequest(
        QStringLiteral("vclient/account/saveQRCodeUUID"), {{QStringLiteral("uuid"), uuid}},
        [block](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (!block) {
                return;
            }
            if (!reply.isValid()) {
                block(false, noReplyText(task));
            } else {
                const bool failed = CLNCommonNetwork::checkErrorAbsent(reply);
                block(!failed, replyMessage(reply, {}));
            }
        });
}

void CLNAccountBiz::logout(std::function<void()> block)
{
    endSession(QStringLiteral("vclient/account/logout"), std::move(block));
}

void CLNAccountBiz::guestLogout(std::function<void()> block)
{
    endSession(QStringLiteral("vclient/account/guestLogout"), std::move(block));
}

// `stored` is false after a failed request, a reported error or a "resObj" that is not a map. A
// rule saved earlier then stays in force.
void CLNAccountBiz::downloadAndSavePasswordRule(std::function<void(bool stored)> block)
{
    CLNCommonNetwork::commonPostRequest(
        QStringLiteral("vclient/account/getPasswordRule"), {}, [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            bool stored = false;
            if (!CLNCommonNetwork::checkErrorAbsent(reply)) {
                const QVariant rule = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("resObj"));
                if (rule.typeId() == QMetaType::QVariantMap) {
                    auto& defaults = corvanel::UserDefaults::standard();
                    defaults.setValue(kPasswordRuleKey, corvanel::toNoNullDictionary(rule.toMap()));
                    defaults.synchronize();
                    stored = true;
                }
            }
            if (block) {
                block(stored);
            }
        });
}

QVariantMap CLNAccountBiz::checkPasswordWithRule(const QString& password, const QString& account)
{
    using namespace corvanel;
    const QVariantMap storedRule = UserDefaults::standard().mapValue(kPasswordRuleKey);
    // The stored rule replaces the default as a whole; keys it lacks are not filled in from
    // defaultPasswordRule().
    const QVariantMap rule = storedRule.isEmpty() ? defaultPasswordRule() : storedRule;
    const int minLength = json::toInt(objectForKeyNullSafe(rule, QStringLiteral("minLength")));
    const int maxLength = json::toInt(objectForKeyNullSafe(rule, QStringLiteral("maxLength")));
    // The second argument is the value for a missing key: a stored rule that does not mention
    // echoStrength turns it on, while the default rule says false outright.
    const bool echoStrength = json::toBool(objectForKeyNullSafe(rule, QStringLiteral("echoStrength")), !storedRule.isEmpty());

    bool hasLower = false;
    bool hasUpper = false;
    bool hasDigit = false;
    bool hasSpecial = false;
    // Goes by UTF-16 units. A Chinese character is a letter without case, so it sets none of the
    // four flags; a space or an emoji counts as special.
    for (const QChar c : password) {
        if (c.isDigit()) {
            hasDigit = true;
        } else if (c.isLower()) {
            hasLower = true;
        } else if (c.isUpper()) {
            hasUpper = true;
        } else if (!c.isLetter()) {
            hasSpecial = true;
        }
    }
    // The search over all letters catches those without case: "密码123456" satisfies needLetter
    // although hasLower and hasUpper are both false.
    const bool hasLetter = hasLower || hasUpper
        || std::any_of(password.cbegin(), password.cend(), [](QChar c) { return c.isLetter(); });
    // Only the part before "@" is compared: "amy@shop" gives "amy", and "xAmy2024" is then refused
    // because case is ignored. For "@shop" nothing is left, and the test below must skip it, since
    // every text contains the empty one.
    const QString accountName = account.section(QLatin1Char('@'), 0, 0).trimmed();

    QString error;
    // The first rule broken gives the message: "abc" under a minimum of 6 with needDigit reports
    // the length, not the missing digit.
    if (password.isEmpty()) {
        error = tr("请输入密码");
    } else if (minLength > 0 && password.size() < minLength) {
        error = tr("密码长度不能少于%1位").arg(minLength);
    } else if (maxLength > 0 && password.size() > maxLength) {
        error = tr("密码长度不能超过%1位").arg(maxLength);
    } else if (json::toBool(objectForKeyNullSafe(rule, QStringLiteral("needDigit"))) && !hasDigit) {
        error = tr("密码必须包含数字");
    } else if (json::toBool(objectForKeyNullSafe(rule, QStringLiteral("needLetter"))) && !hasLetter) {
        error = tr("密码必须包含字母");
    } else if (json::toBool(objectForKeyNullSafe(rule, QStringLiteral("needUpperAndLower"))) && !(hasUpper && hasLower)) {
        error = tr("密码必须同时包含大写和小写字母");
    } else if (json::toBool(objectForKeyNullSafe(rule, QStringLiteral("needSpecial"))) && !hasSpecial) {
        error = tr("密码必须包含特殊字符");
    } else if (json::toBool(objectForKeyNullSafe(rule, QStringLiteral("notContainAccount"))) && !accountName.isEmpty()
               && password.contains(accountName, Qt::CaseInsensitive)) {
        error = tr("密码不能包含账号");
    }

    // 0 empty, 1 weak, 2 medium, 3 strong: one point per kind of character, one for 12 or more.
    int strength = 0;
    if (!password.isEmpty()) {
        const int score = int(hasLower) + int(hasUpper) + int(hasDigit) + int(hasSpecial) + int(password.size() >= 12);
        // "abcdef12" scores 2 for lower case and digits and is medium; "abcdef123456" gains a
        // third point for its length and is strong. A password of caseless letters alone can score
        // 0 and still counts as weak.
        strength = score <= 1 ? 1 : (score == 2 ? 2 : 3);
        // A password below the minimum is weak however varied it is: "Ab1!" scores 4 but drops to
        // 1 under a minimum of 6.
        if (minLength > 0 && password.size() < minLength) {
            strength = 1;
        }
    }
    return {{QStringLiteral("pass"), error.isEmpty()},
            {QStringLiteral("errMsg"), error},
            {QStringLiteral("strength"), strength},
            {QStringLiteral("echoStrength"), echoStrength}};
}

// Kept in the session, so CLNCommonConfig::onLogout() clears it along with the identity.
void CLNAccountBiz::setPcLogin(bool isWindows)
{
    corvanel::common_p::setPcLoginState(true, isWindows);
}

void CLNAccountBiz::pcAlreadyLogout()
{
    corvanel::common_p::setPcLoginState(false, false);
}

bool CLNAccountBiz::pcLogin()
{
    return corvanel::common_p::pcLoginState();
}

// False both for a PC that is not Windows and when no PC is logged in; pcLogin() tells the two
// apart.
bool CLNAccountBiz::pcLoginIsWindows()
{
    return corvanel::common_p::pcLoginIsWindowsState();
}
