/*
 * Turns paths and picture addresses into full URLs on a configurable server and starts HTTP
 * requests through CLNCommonNetwork. JSON requests go through startJson(), which adds the session
 * parameters, and their replies pass _commonSuccess(), where a forced logout is caught before the
 * caller sees them. Raw requests go through startRaw() and deliver bytes without that check. A
 * failure of either kind reaches the callback as a null QVariant. The base address in use is held
 * by MCGlobal, and an override of the default is kept in UserDefaults.
 */
#include "shell/HelperClient.h"

#include "shell/MCGlobal.h"
#include "shell/SettingsKeys.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/DictionaryUtil.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>

namespace {

const QString kBuiltInServerURL = QStringLiteral("https://im.corvanel.com/");

QString tr(const char* text)
{
    return QCoreApplication::translate("HelperClient", text);
}

QString withSlash(const QString& base)
{
    return base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
}

// Drops one slash only, so "//a" becomes "/a". After withSlash(), "/a" and "a" give the same
// address.
QString dropOneLeadingSlash(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

bool isNothing(const QVariant& value)
{
    return corvanel::json::isNull(value);
}

bool isMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// A request that never reaches the network reports its failure only through the diagnostics;
// the task's description leaves out the query, where GET requests carry the token.
void logFailure(const CLNRequestTaskPtr& task)
{
    if (task) {
        corvanel::Logger::instance().diagnostic(QStringLiteral("HelperClient: [operation error] %1 = %2")
                                                    .arg(task->description(), task->errorString()));
    }
}

CLNRequestCompletion jsonCompletion(HelperClient::Result result)
{
    return [result = std::move(result)](const CLNRequestTaskPtr& task, const QVariant& reply) {
        if (task->hasError()) {
            HelperClient::_commonFail(task, task->errorString(), result);
        } else {
            HelperClient::_commonSuccess(task, reply, result);
        }
    };
}

// An empty body counts as a failure even when the task reports no error, so the callback gets
// either non-empty bytes or a null QVariant.
CLNRequestCompletion rawCompletion(HelperClient::Result result)
{
    return [result = std::move(result)](const CLNRequestTaskPtr& task, const QVariant& reply) {
        const bool failed = task->hasError() || reply.toByteArray().isEmpty();
        if (failed) {
            logFailure(task);
        }
        if (result) {
            result(task, failed ? QVariant() : QVariant(reply.toByteArray()));
        }
    };
}

CLNRequestTaskPtr startJson(CLNRequest::Method method, CLNRequest::Encoding encoding, const QString& path,
    const QVariantMap& parameters, HelperClient::BuildBody buildBody, HelperClient::Result result)
{
    CLNRequest request;
    request.method = method;
    request.encoding = encoding;
    request.url = HelperClient::_absURLFromPath(path);
    // Every request to the server carries the session; the step keeps keys the caller set,
    // so callers that applied it already get the same parameters.
    request.parameters = corvanel::dictionaryWithRequestParam(parameters);
    request.buildBody = std::move(buildBody);
    request.responseSerializer = HelperClient::_createJsonSerializer();
    return CLNCommonNetwork::startRequest(std::move(request), jsonCompletion(std::move(result)));
}

// Sends the parameters as given. Unlike startJson() it adds no session, so a caller that needs one
// applies dictionaryWithRequestParam() first, as httpPostNoJSON() does.
CLNRequestTaskPtr startRaw(CLNRequest::Method method, const QString& url, const QVariantMap& parameters,
    HelperClient::Result result, CLNRequest::Pool pool = CLNRequest::Pool::Session)
{
    CLNRequest request;
    request.method = method;
    request.url = url;
    request.parameters = parameters;
    request.pool = pool;
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    return CLNCommonNetwork::startRequest(std::move(request), rawCompletion(std::move(result)));
}

} // namespace

// ---- base URL -------------------------------------------------------------------------------

QString HelperClient::getDefaultURL()
{
    // A value under kServerURL replaces the built-in address as the default. setServerURL() does
    // not write this key, only kServerURL2x.
    const QString stored
        = corvanel::UserDefaults::standard().stringValue(QString::fromLatin1(settings::kServerURL));
    return stored.isEmpty() ? kBuiltInServerURL : stored;
}

// Stores the address only when it differs from the default, and otherwise deletes the stored one,
// so that an installation on the default follows it when it changes. The comparison is on exact
// text and uses what MCGlobal holds after the call.
void HelperClient::setServerURL(const QString& url)
{
    MCGlobal::setServerURL(url);
    auto& defaults = corvanel::UserDefaults::standard();
    const QString current = MCGlobal::serverURL();
    if (current == getDefaultURL()) {
        defaults.remove(QString::fromLatin1(settings::kServerURL2x));
    } else {
        defaults.setValue(QString::fromLatin1(settings::kServerURL2x), current);
    }
    defaults.synchronize();
}

// Order of preference: the override stored by setServerURL(), then kServerURL, then the built-in
// address.
void HelperClient::loadServerURL()
{
    const QString stored
        = corvanel::UserDefaults::standard().stringValue(QString::fromLatin1(settings::kServerURL2x));
    MCGlobal::setServerURL(stored.isEmpty() ? getDefaultURL() : stored);
}

// ---- addresses ------------------------------------------------------------------------------

QString HelperClient::_absURLFromPath(const QString& path)
{
    // Loads the base on first use. The other builders of server addresses read MCGlobal as it
    // stands, so loadServerURL() or setServerURL() has to run before them.
    if (MCGlobal::serverURL().isEmpty()) {
        loadServerURL();
    }
    // The path is appended unchanged and so is expected without a leading slash: "/a" would give
    // two slashes in a row, where url4api() drops one.
    return withSlash(MCGlobal::serverURL()) + path;
}

QUrl HelperClient::url4image(const QString& address)
{
    // An empty address would name the server's front page, which is no picture; a "file:"
    // address from server data would read this machine's files.
    if (address.isEmpty() || address.trimmed().startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        return {};
    }
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"))) {
        return QUrl(address);
    }
    // Whatever is not a full web address is taken as a path on the server, so "/a.png" and "a.png"
    // lead to the same picture.
    return QUrl(withSlash(MCGlobal::serverURL()) + dropOneLeadingSlash(address));
}

QUrl HelperClient::url4image(const QVariant& address)
{
    if (isNothing(address)) {
        return {};
    }
    return url4image(corvanel::json::toString(address));
}

QUrl HelperClient::url4localImage(const QString& localPath)
{
    return localPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(localPath);
}

// url4image() runs first, so relative, empty and "file:" addresses are settled before the
// big-avatar address is derived.
QUrl HelperClient::url4bigAvatar(const QString& address)
{
    return CLNCommonNetwork::bigAvatarURL(url4image(address));
}

QString HelperClient::webAuthLoginAddress()
{
    return withSlash(MCGlobal::serverURL()) + QStringLiteral("login.jsp");
}

QString HelperClient::url4register()
{
    return withSlash(MCGlobal::serverURL()) + QStringLiteral("portalManager/initReg");
}

QString HelperClient::url4api(const QString& path)
{
    return withSlash(MCGlobal::serverURL()) + dropOneLeadingSlash(path);
}

// ---- requests -------------------------------------------------------------------------------

QNetworkAccessManager* HelperClient::sessionManager()
{
    return CLNCommonNetwork::sessionManager();
}

CLNResponseSerializerPtr HelperClient::_createJsonSerializer()
{
    // JSON types plus text/plain and text/html, as the server labels some replies.
    return CLNCommonNetwork::_createJsonSerializer();
}

// As with the other JSON requests, the callback is not called at all when the reply forces a
// logout, so a caller must not count on it to end a waiting state.
CLNRequestTaskPtr HelperClient::commonGetRequest(
    const QString& path, const QVariantMap& parameters, Result result)
{
    return startJson(
        CLNRequest::Method::Get, CLNRequest::Encoding::Form, path, parameters, {}, std::move(result));
}

CLNRequestTaskPtr HelperClient::commonPostRequest(
    const QString& path, const QVariantMap& parameters, Result result)
{
    return startJson(
        CLNRequest::Method::Post, CLNRequest::Encoding::Form, path, parameters, {}, std::move(result));
}

CLNRequestTaskPtr HelperClient::postWihtFileRequest(
    const QString& path, const QVariantMap& parameters, BuildBody buildBlock, Result result)
{
    return startJson(CLNRequest::Method::Post, CLNRequest::Encoding::Multipart, path, parameters,
        std::move(buildBlock), std::move(result));
}

CLNRequestTaskPtr HelperClient::httpGetNoJSON(const QString& path, Result result)
{
    return startRaw(CLNRequest::Method::Get, _absURLFromPath(path), {}, std::move(result));
}

CLNRequestTaskPtr HelperClient::httpPostNoJSON(const QString& path, const QVariantMap& param, Result result)
{
    return startRaw(CLNRequest::Method::Post, _absURLFromPath(path),
        corvanel::dictionaryWithRequestParam(param), std::move(result));
}

CLNRequestTaskPtr HelperClient::downloadResource(const QUrl& url, Result result)
{
    // Only http(s) URLs start; anything else completes as a failure. Pictures take connections
    // of their own, never the session's.
    return startRaw(CLNRequest::Method::Get, url.toString(QUrl::FullyEncoded), {}, std::move(result),
        CLNRequest::Pool::Pictures);
}

CLNRequestTaskPtr HelperClient::downloadResourceNoCache(const QUrl& url, Result result)
{
    return downloadResource(url, std::move(result));
}

void HelperClient::_commonSuccess(
    const CLNRequestTaskPtr& task, const QVariant& responseObject, const Result& result)
{
    // A null reply reaches the callback just as a failure does, but is not logged here.
    if ((task && task->hasError()) || isNothing(responseObject)) {
        if (result) {
            result(task, QVariant());
        }
        return;
    }
    if (_checkForceLogout(responseObject)) {
        return; // the forced-logout notification takes over the screen
    }
    if (result) {
        result(task, responseObject);
    }
}

void HelperClient::_commonFail(const CLNRequestTaskPtr& task, const QString&, const Result& result)
{
    logFailure(task);
    if (result) {
        result(task, QVariant());
    }
}

// ---- replies --------------------------------------------------------------------------------

bool HelperClient::_checkForceLogout(const QVariant& reply)
{
    // While forced-logout mode is on, replies pass as normal. Several replies that arrive after
    // the session has ended therefore post one notification, and the later ones still reach their
    // callbacks.
    if (isNothing(reply) || !isMap(reply) || MCGlobal::forceLogoutMode()) {
        return false;
    }
    const QVariantMap map = reply.toMap();
    const int force = corvanel::json::toInt(corvanel::objectForKeyNullSafe(map, QStringLiteral("force")));
    // JSON null counts as missing: it has no integer value to compare.
    const QVariant result = corvanel::objectForKeyNullSafe(map, QStringLiteral("result"));
    if (isNothing(result)) {
        return false;
    }
    // Setting the lowest bit makes 8 and 9 equal, so `force` must be one of the two: 8 | 1 and 9 |
    // 1 are both 9, while 1 | 1 is 1 and 10 | 1 is 11. `result` must be 1 as well, the value
    // checkErrorAndProc() treats as an error.
    if ((force | 1) != 9 || corvanel::json::toInt(result) != 1) {
        return false;
    }
    QString text = corvanel::json::toString(corvanel::objectForKeyNullSafe(map, QStringLiteral("msg")));
    if (text.isEmpty()) {
        text = tr("您的账号在另一台设备登录，请重新登录");
    }
    // Set before posting, so that a reply handled while the observers run finds the mode on and
    // does not post again.
    MCGlobal::setForceLogoutMode(true);
    corvanel::logInfo(QStringLiteral("HelperClient: the server ended the session"));
    corvanel::NotificationCenter::defaultCenter().post(
        kNotifyForceLogout, { { kNotifyKeyMsg, text } });
    return true;
}

// True means the reply was an error and the caller should stop. A `result` of 1 marks the error; a
// missing, null or other value lets the reply through. So a `result` of 0 gives false, while 1
// with the `msg` "x" alerts "x" and gives true.
bool HelperClient::checkErrorAndProc(const QVariant& reply)
{
    // Failed requests end up here too, since _commonFail() hands their callbacks a null QVariant.
    if (isNothing(reply)) {
        UICommon::xalert(tr("服务器没有响应！"));
        return true;
    }
    if (!isMap(reply)) {
        UICommon::xalert(tr("服务器通讯录异常"));
        return true;
    }
    const QVariantMap map = reply.toMap();
    const QVariant result = corvanel::objectForKeyNullSafe(map, QStringLiteral("result"));
    if (isNothing(result) || corvanel::json::toInt(result) != 1) {
        return false;
    }
    const QVariant msg = corvanel::objectForKeyNullSafe(map, QStringLiteral("msg"));
    // An error whose `msg` is missing, empty or not a string still returns true, only without an
    // alert.
    if (msg.typeId() == QMetaType::QString && !msg.toString().isEmpty()) {
        UICommon::xalert(msg.toString());
    }
    return true;
}

bool HelperClient::checkErrorAbsent(const QVariant& reply)
{
    return CLNCommonNetwork::checkErrorAbsent(reply);
}
