/*
 * Turns messaging paths into absolute addresses, starts the HTTP requests for them and filters the
 * replies before callers see them. Relative paths are joined to the server base URL, which is
 * loaded from the user defaults when the session has none. JSON requests run through
 * startJsonRequest or the multipart upload and end in _commonSuccess or _commonFail, where a
 * forced-logout reply stops the flow. Raw requests skip that filter and hand over the bytes, with
 * file bodies on a connection pool of their own. The resource server address is shared state
 * behind a mutex, and it decides together with the base URL which hosts get session parameters.
 */
#include "MessagingLog.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <platform/Json.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QJsonDocument>
#include <QUrlQuery>

#include <mutex>

namespace {

const QString kServerURLKey = QStringLiteral("__serverURL_2_x");
const QString kDefaultServerURLSetting = QStringLiteral("CLNMessage/defaultServerURL");
const QString kBuiltInServerURL = QStringLiteral("https://im.corvanel.com/");
const QString kResourceServerKey = QStringLiteral("resourceServerAddress");
const QString kDefaultResourceServerSetting = QStringLiteral("CLNMessage/defaultResourceServerAddress");

// Guards g_resourceServer. The mutex is not recursive, so nothing called while it is held may call
// resourceServerAddress() or saveResourceServerAddress().
std::mutex g_resourceMutex;
// Holds a saved address only. Empty means that none has been read or saved yet, and fallback
// addresses are never put here.
QString g_resourceServer;

bool hasHttpScheme(const QString& text)
{
    const QString lower = text.toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
}

// Leaves a "/" at the end alone, so applying it twice does no harm. An empty string becomes "/".
QString withSlash(QString url)
{
    if (!url.endsWith(QLatin1Char('/'))) {
        url += QLatin1Char('/');
    }
    return url;
}

// The server base URL with a "/" at its end, loading it first when the session has none.
QString base()
{
    if (CLNCommonConfig::serverURL().isEmpty()) {
        CLNMessageNetwork::loadServerURL();
    }
    return withSlash(CLNCommonConfig::serverURL());
}

// A string argument: null for a missing value, JSON null or an empty string.
bool readString(const QVariant& value, QString* text)
{
    // On a missing value *text stays untouched, while an empty string is still written to it.
    // Callers may therefore rely on the text only after a true result.
    if (corvanel::json::isNull(value)) {
        return false;
    }
    *text = value.typeId() == QMetaType::QUrl ? value.toUrl().toString() : value.toString();
    return !text->isEmpty();
}

QUrl fileURLAfterScheme(const QString& text)
{
    // "file:///a/b" -> the path "/a/b"; a directory is never meant here.
    return QUrl::fromLocalFile(QUrl::fromPercentEncoding(text.mid(7).toUtf8()));
}

// Local paths of this machine that a sound or file URL may name directly: the user's files
// and the temporary folder (where the platform keeps files picked to send).
bool isLocalFilePath(const QString& text)
{
    for (const QString& root : { QDir::homePath(), QDir::tempPath() }) {
        // The slash makes the match stop at a folder boundary: with the root "/home/al",
        // "/home/al/x.amr" matches and "/home/alice/x.amr" does not. A root of "/" is skipped
        // since every absolute path would match it.
        if (!root.isEmpty() && root != QLatin1String("/") && text.startsWith(withSlash(root))) {
            return true;
        }
    }
    return false;
}

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString replyText(const QVariant& reply)
{
    // fromVariant() gives a null document for a value that is neither an object nor an array, such
    // as a number. Such a reply is logged as its plain text instead.
    const QJsonDocument json = QJsonDocument::fromVariant(reply);
    const QString text
        = json.isNull() ? reply.toString() : QString::fromUtf8(json.toJson(QJsonDocument::Compact));
    return messaging::logExcerpt(text);
}

qint64 effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// Compares scheme, host and port but not the path. The host must not be empty, otherwise two URLs
// without a host would count as the same origin.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return !a.host().isEmpty() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

// The common path of the JSON GET and POST calls. The result callback is copied into the
// completion handler and may be empty, as _commonSuccess and _commonFail test it before calling.
CLNRequestTaskPtr startJsonRequest(CLNRequest::Method method, const QString& path,
    const QVariantMap& parameters, CLNMessageNetwork::Result result)
{
    // Resolved before the parameters are chosen, because the session host test needs the final
    // address; an absolute path may lead to another host.
    const QString url = CLNMessageNetwork::_absURLFromPath(path);
    CLNRequest request;
    request.method = method;
    request.url = url;
    // Session parameters go to our own servers only, never to a host a message named.
    request.parameters = CLNMessageNetwork::isSessionHost(QUrl(url))
        ? corvanel::dictionaryWithRequestParam(parameters)
        : parameters;
    request.responseSerializer = CLNMessageNetwork::_createJsonSerializer();
    request.downloadProgress = [](qint64 received, qint64 total) {
        messaging::diagnostic(QStringLiteral("消息框架: progress = %1/%2").arg(received).arg(total));
    };
    return CLNCommonNetwork::startRequest(
        std::move(request), [result](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (task->hasError()) {
                CLNMessageNetwork::_commonFail(task, task->errorString(), result);
            } else {
                CLNMessageNetwork::_commonSuccess(task, reply, result);
            }
        });
}

// Sends the parameters exactly as given and passes the reply on as bytes, without the
// forced-logout check of the JSON path. Requests use the session's pool unless the caller names
// another.
CLNRequestTaskPtr startRawRequest(CLNRequest::Method method, const QString& url,
    const QVariantMap& parameters, CLNMessageNetwork::RawResult result,
    CLNRequest::Pool pool = CLNRequest::Pool::Session)
{
    CLNRequest request;
    request.method = method;
    request.url = url;
    request.parameters = parameters;
    request.pool = pool;
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    return CLNCommonNetwork::startRequest(
        std::move(request), [result](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (!result) {
                return;
            }
            // An empty body is reported like a failure, with a null QVariant. A caller that must
            // tell the two apart has to ask task->hasError(), and only a real error is logged.
            if (task->hasError() || reply.toByteArray().isEmpty()) {
                if (task->hasError()) {
                    messaging::diagnostic(QStringLiteral("消息框架: [operation error] =%1")
                                              .arg(messaging::withoutUrlQueries(task->errorString())));
                }
                result(task, QVariant());
                return;
            }
            result(task, reply);
        });
}

} // namespace

// ---- base URL ------------------------------------------------------------------------------

QString CLNMessageNetwork::getDefaultURL()
{
    // The default kept in the settings comes before the built-in one. The slash at the end matters
    // to setServerURL(), which compares its address with this text as a plain string.
    return withSlash(
        corvanel::UserDefaults::standard().stringValue(kDefaultServerURLSetting, kBuiltInServerURL));
}

// Puts a base URL into CLNCommonConfig: the one the user saved or, without it, the default. base()
// calls this when the configured URL is empty, so no caller has to load it beforehand.
void CLNMessageNetwork::loadServerURL()
{
    const QString stored = corvanel::UserDefaults::standard().stringValue(kServerURLKey);
    CLNCommonConfig::setServerURL(stored.isEmpty() ? getDefaultURL() : stored);
}

void CLNMessageNetwork::setServerURL(const QString& url)
{
    CLNCommonConfig::setServerURL(url);
    auto& defaults = corvanel::UserDefaults::standard();
    // Compares and saves the value read back from CLNCommonConfig, not the argument. The default
    // itself is not stored: with the key removed, loadServerURL() asks getDefaultURL() again and
    // so follows a later change of the default.
    if (CLNCommonConfig::serverURL() == getDefaultURL()) {
        defaults.remove(kServerURLKey);
    } else {
        defaults.setValue(kServerURLKey, CLNCommonConfig::serverURL());
    }
    defaults.synchronize();
}

// Absolute http and https addresses pass unchanged. Anything else is appended to a base that ends
// in "/", so paths are written without a leading slash: "vclient/msg/syncBadge" fits, while
// "/vclient" would give a double slash.
QString CLNMessageNetwork::_absURLFromPath(const QString& path)
{
    if (hasHttpScheme(path)) {
        return path;
    }
    return base() + path;
}

// Tries four sources in turn: the cached address, the saved one, the configured default and last
// an address derived from the server URL. The result ends in "/" in the derived and configured
// cases, and saveResourceServerAddress() sees to it for the saved one.
QString CLNMessageNetwork::resourceServerAddress()
{
    std::lock_guard lock(g_resourceMutex);
    if (g_resourceServer.isEmpty()) {
        auto& defaults = corvanel::UserDefaults::standard();
        g_resourceServer = defaults.stringValue(kResourceServerKey);
        if (g_resourceServer.isEmpty()) {
            const QString configured = defaults.stringValue(kDefaultResourceServerSetting);
            if (!configured.isEmpty()) {
                // Returned without filling the cache, as is the derived address below. Both are
                // worked out again on the next call, so a changed setting or server URL takes
                // effect at once.
                return withSlash(configured);
            }
            // No address list entry yet: the enterprise's own server, never an outside host.
            QUrl derived(base());
            derived.setPath(QStringLiteral("/sss/"));
            derived.setQuery(QString());
            derived.setFragment(QString());
            return derived.toString();
        }
    }
    return g_resourceServer;
}

void CLNMessageNetwork::saveResourceServerAddress(const QString& address)
{
    if (address.isEmpty()) {
        // Forget it: the address is derived from the server again until a list names one.
        std::lock_guard lock(g_resourceMutex);
        // Both copies have to go. If only the cached one were cleared, the next
        // resourceServerAddress() would read the old address back from the defaults.
        g_resourceServer.clear();
        corvanel::UserDefaults::standard().remove(kResourceServerKey);
        return;
    }
    // The slash is added before the value is cached or saved, so both copies hold the same text
    // and later readers can append a path directly.
    const QString value = withSlash(address);
    {
        std::lock_guard lock(g_resourceMutex);
        g_resourceServer = value;
    }
    auto& defaults = corvanel::UserDefaults::standard();
    defaults.setValue(kResourceServerKey, value);
    defaults.synchronize();
}

// Tells whether a URL belongs to the base server or to the resource server. startJsonRequest()
// depends on it to decide about session parameters, so widening this test also widens the set of
// hosts that receive them.
bool CLNMessageNetwork::isSessionHost(const QUrl& url)
{
    return sameOrigin(url, QUrl(base())) || sameOrigin(url, QUrl(resourceServerAddress()));
}

// ---- URL builders ----------------------------------------------------------------------------

QUrl CLNMessageNetwork::url4sound(const QVariant& value)
{
    QString text;
    if (!readString(value, &text)) {
        return {};
    }
    // Must come before the fallback at the end, which would join an absolute local path to the
    // server URL. An absolute path outside the home and temporary folders does take that fallback
    // and becomes a server address.
    if (isLocalFilePath(text)) {
        return QUrl::fromLocalFile(text);
    }
    if (hasHttpScheme(text)) {
        return QUrl(text);
    }
    if (text.startsWith(QLatin1String("file:///"))) {
        return fileURLAfterScheme(text);
    }
    return QUrl(base() + text);
}

// A QUrl value is returned as it is, without the scheme test that strings go through. For strings,
// http and https pass, another scheme gives an empty URL, and the rest is taken as a path on the
// server. A name like "img:1.png" also parses as having a scheme and so gives an empty URL.
QUrl CLNMessageNetwork::url4image(const QVariant& value)
{
    if (value.typeId() == QMetaType::QUrl) {
        return value.toUrl();
    }
    QString text;
    if (!readString(value, &text)) {
        return {};
    }
    if (hasHttpScheme(text)) {
        return QUrl(text);
    }
    // Addresses come from peers and servers: a "file:" one (a local file shown as their
    // picture) or any other scheme is no picture address.
    if (!QUrl(text.trimmed()).scheme().isEmpty()) {
        return {};
    }
    // The base already ends in "/", so one leading slash is dropped: "/pic/1.png" and "pic/1.png"
    // lead to the same address.
    if (text.startsWith(QLatin1Char('/'))) {
        text.remove(0, 1);
    }
    return QUrl(base() + text);
}

QUrl CLNMessageNetwork::url4storedImage(const QVariant& value)
{
    QString text;
    if (value.typeId() != QMetaType::QUrl && readString(value, &text) && text.startsWith(QLatin1String("file:///"))) {
        return fileURLAfterScheme(text);
    }
    return url4image(value);
}

QUrl CLNMessageNetwork::url4WebStr(const QVariant& value)
{
    if (value.typeId() == QMetaType::QUrl) {
        return value.toUrl();
    }
    QString text;
    if (!readString(value, &text)) {
        return {};
    }
    if (hasHttpScheme(text)) {
        return QUrl(text);
    }
    return QUrl(QStringLiteral("http://") + text);
}

QUrl CLNMessageNetwork::url4bigAvatar(const QVariant& value)
{
    return CLNCommonNetwork::bigAvatarURL(url4image(value));
}

// Accepts the path with or without one leading slash. There is no test for absolute addresses
// here, so the argument has to be a path on the base server.
QUrl CLNMessageNetwork::url4api(const QString& path)
{
    QString relative = path;
    if (relative.startsWith(QLatin1Char('/'))) {
        relative.remove(0, 1);
    }
    return QUrl(base() + relative);
}

QUrl CLNMessageNetwork::url4register()
{
    return QUrl(base() + QStringLiteral("portalManager/initReg"));
}

QString CLNMessageNetwork::webAuthLoginAddress()
{
    return base() + QStringLiteral("login.jsp");
}

// Wraps a manifest address in an "itms-services" install link. A relative value is joined to the
// server URL first, because the system fetches the manifest on its own and needs the full address.
QUrl CLNMessageNetwork::url4plist(const QVariant& value)
{
    QString text;
    if (!readString(value, &text)) {
        return {};
    }
    messaging::diagnostic(QStringLiteral("消息框架: PLIST = %1").arg(text));
    const bool absolute = hasHttpScheme(text);
    const QString manifest = absolute ? text : base() + text;
    QUrl url(QStringLiteral("itms-services:///"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("download-manifest"));
    query.addQueryItem(QStringLiteral("url"), encoded(manifest));
    url.setQuery(query);
    messaging::diagnostic(absolute
            ? QStringLiteral("消息框架: 绝对路径升级地址：%1").arg(manifest)
            : QStringLiteral("消息框架: 老版本相对路径拼接升级地址 = %1").arg(manifest));
    return url;
}

// ---- requests ------------------------------------------------------------------------------

CLNRequestTaskPtr CLNMessageNetwork::commonPostRequest(
    const QString& path, const QVariantMap& parameters, Result result)
{
    return startJsonRequest(CLNRequest::Method::Post, path, parameters, std::move(result));
}

CLNRequestTaskPtr CLNMessageNetwork::commonGetRequest(
    const QString& path, const QVariantMap& parameters, Result result)
{
    return startJsonRequest(CLNRequest::Method::Get, path, parameters, std::move(result));
}

// Takes the raw path, so no session parameters are added here, whatever the host; the caller
// passes all that the request needs.
CLNRequestTaskPtr CLNMessageNetwork::httpPostNoJSON(
    const QString& path, const QVariantMap& parameters, RawResult result)
{
    return startRawRequest(CLNRequest::Method::Post, _absURLFromPath(path), parameters, std::move(result));
}

CLNRequestTaskPtr CLNMessageNetwork::httpGetNoJSON(const QString& path, RawResult result)
{
    return startRawRequest(CLNRequest::Method::Get, _absURLFromPath(path), {}, std::move(result));
}

CLNRequestTaskPtr CLNMessageNetwork::downloadResource(const QUrl& url, RawResult result)
{
    // Message bodies take the pictures' connections, never the session's.
    return startRawRequest(CLNRequest::Method::Get, _absURLFromPath(url.toString(QUrl::FullyEncoded)), {},
        std::move(result), CLNRequest::Pool::Pictures);
}

CLNRequestTaskPtr CLNMessageNetwork::downloadResourceNoCache(const QUrl& url, RawResult result)
{
    return downloadResource(url, std::move(result));
}

void CLNMessageNetwork::downloadSoundURL(const QUrl& url, RawResult result)
{
    downloadResource(url, std::move(result));
}

void CLNMessageNetwork::downloadSound(const QString& path, RawResult result)
{
    // The base is put in front here, so httpGetNoJSON() receives an address that is already
    // absolute and leaves it unchanged. The path must be relative and have no leading slash.
    httpGetNoJSON(base() + path, std::move(result));
}

// Calls either success or failure, and each may be empty. In contrast to downloadResource(), the
// URL is not joined to the base and must be absolute, and an empty body counts as success with an
// empty byte array.
CLNRequestTaskPtr CLNMessageNetwork::downloadByGet(
    const QUrl& url, Progress progress, DownloadSuccess success, DownloadFailure failure, qint64 maxBytes)
{
    CLNRequest request;
    request.method = CLNRequest::Method::Get;
    request.url = url.toString(QUrl::FullyEncoded);
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    request.maxBodyBytes = maxBytes;
    request.pool = CLNRequest::Pool::Pictures; // a file body: never on the session's connections
    // The wrapper is installed only for a real callback, since calling an empty std::function
    // throws.
    if (progress) {
        request.downloadProgress = [progress](qint64 received, qint64 total) { progress(received, total); };
    }
    return CLNCommonNetwork::startRequest(
        std::move(request), [success, failure](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (task->hasError()) {
                if (failure) {
                    failure(task, task->errorString());
                }
            } else if (success) {
                success(task, reply.toByteArray());
            }
        });
}

// Sends a multipart body that buildBlock fills in. The parameters go out as given, with no session
// parameters added as startJsonRequest() does, but the reply takes the same route through
// _commonSuccess and _commonFail.
CLNRequestTaskPtr CLNMessageNetwork::postWihtFileRequest(const QString& path, const QVariantMap& parameters,
    FormBuilder buildBlock, Result result, Progress progress)
{
    CLNRequest request;
    request.method = CLNRequest::Method::Post;
    request.url = _absURLFromPath(path);
    request.parameters = parameters;
    request.encoding = CLNRequest::Encoding::Multipart;
    request.buildBody = std::move(buildBlock);
    request.responseSerializer = _createJsonSerializer();
    request.uploadProgress = [progress](qint64 sent, qint64 total) {
        // Tested inside the handler rather than around it, because upload progress is logged even
        // when the caller wants no callback.
        if (progress) {
            progress(sent, total);
        }
        messaging::diagnostic(QStringLiteral("消息框架: progress = %1/%2").arg(sent).arg(total));
    };
    return CLNCommonNetwork::startRequest(
        std::move(request), [result](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (task->hasError()) {
                _commonFail(task, task->errorString(), result);
            } else {
                _commonSuccess(task, reply, result);
            }
        });
}

// ---- replies -------------------------------------------------------------------------------

CLNResponseSerializerPtr CLNMessageNetwork::_createJsonSerializer()
{
    return CLNCommonNetwork::_createJsonSerializer();
}

// The gate for JSON replies. An error or a null reply reaches the caller as a null QVariant, and a
// usable reply is passed on unchanged. The task may be null, which is why each use of it is
// tested.
void CLNMessageNetwork::_commonSuccess(
    const CLNRequestTaskPtr& task, const QVariant& reply, const Result& result)
{
    if ((task && task->hasError()) || corvanel::json::isNull(reply)) {
        messaging::diagnostic(QStringLiteral("消息框架: [operation error] =%1")
                                  .arg(messaging::withoutUrlQueries(task ? task->errorString() : QString())));
        if (result) {
            result(task, QVariant());
        }
        return;
    }
    // The request is named by method and path only: its query and body may carry the token.
    messaging::diagnostic(
        QStringLiteral("消息框架: 请求[%1]返回的结果是：\n%2")
            .arg(task ? task->description() : QStringLiteral("POST storage/file"), replyText(reply)));
    // On a forced logout the result callback is not called at all, so a caller must not count on
    // it to release a resource or end a waiting state. The notification sent by
    // _checkForceLogout() is the only signal then.
    if (_checkForceLogout(reply)) {
        return;
    }
    _proc4permissionWithServerResponse(reply);
    if (result) {
        result(task, reply);
    }
}

void CLNMessageNetwork::_commonFail(const CLNRequestTaskPtr& task, const QString& error, const Result& result)
{
    messaging::diagnostic(
        QStringLiteral("消息框架: [operation error] =%1").arg(messaging::withoutUrlQueries(error)));
    if (result) {
        result(task, QVariant());
    }
}

bool CLNMessageNetwork::_checkForceLogout(const QVariant& reply)
{
    if (!CLNCommonNetwork::isForceLogoutReply(reply)) {
        return false;
    }
    // The mode is set before the notification is posted, so observers already find it switched on.
    CLNCommonConfig::setForceLogoutMode(true);
    const QString text = CLNCommonNetwork::forceLogoutMessage(reply);
    corvanel::logInfo(QStringLiteral("被踢下线！"));
    // Always from the main queue and never inside the reply's own call chain.
    corvanel::NotificationCenter::defaultCenter().postOnMain(
        kNotifyForceLogout, { { kNotifyKeyMsg, text } });
    return true;
}

void CLNMessageNetwork::_proc4permissionWithServerResponse(const QVariant&) { }

bool CLNMessageNetwork::checkErrorAbsent(const QVariant& reply)
{
    return CLNCommonNetwork::checkErrorAbsent(reply);
}

bool CLNMessageNetwork::checkErrorAndProc(const QVariant& reply)
{
    return checkErrorAbsent(reply);
}

// ---- endpoints -----------------------------------------------------------------------------

void CLNMessageNetwork::groupFindMyGroups(Result result)
{
    commonGetRequest(QStringLiteral("vclient/group/getMyGroups"), corvanel::dictionaryWithRequestParam({}),
        std::move(result));
}

CLNRequestTaskPtr CLNMessageNetwork::loadHistoryConversation(Result result)
{
    return commonGetRequest(QStringLiteral("vclient/msg/getMsgSessions"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("size"), 10000 } }), std::move(result));
}

// The sound switch is sent as the text "on" or "off", not as a boolean, while the badge goes out
// as a number.
CLNRequestTaskPtr CLNMessageNetwork::syncBadge(qint64 badge, bool enableApsSound, Result result)
{
    const QVariantMap parameters {
        { QStringLiteral("badge"), badge },
        { QStringLiteral("ringon"), enableApsSound ? QStringLiteral("on") : QStringLiteral("off") },
    };
    return commonPostRequest(QStringLiteral("vclient/msg/syncBadge"),
        corvanel::dictionaryWithRequestParam(parameters), std::move(result));
}

CLNRequestTaskPtr CLNMessageNetwork::getConversationInterruptList(Result result)
{
    return commonGetRequest(QStringLiteral("vclient/msg/getInterruptList"),
        corvanel::dictionaryWithRequestParam({}), std::move(result));
}

// One call for both directions: silent = true posts to setInterrupt, false to cancelInterrupt,
// each with the same sessionId.
CLNRequestTaskPtr CLNMessageNetwork::session(const QString& sessionId, bool silent, Result result)
{
    const QString path
        = silent ? QStringLiteral("vclient/msg/setInterrupt") : QStringLiteral("vclient/msg/cancelInterrupt");
    return commonPostRequest(path,
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("sessionId"), sessionId } }),
        std::move(result));
}

// The date also sets the page size: timeMillis = 0 asks for 60 messages, any other time for up to
// 10000.
CLNRequestTaskPtr CLNMessageNetwork::searchHistoryWithMsgType(
    int msgType, const QString& target, qint64 timeMillis, Result result)
{
    const QVariantMap parameters {
        { QStringLiteral("msgType"), msgType },
        { QStringLiteral("target"), target },
        { QStringLiteral("date"), timeMillis },
        { QStringLiteral("size"), timeMillis == 0 ? 60 : 10000 },
    };
    return commonGetRequest(QStringLiteral("vclient/msg/dateSearch"),
        corvanel::dictionaryWithRequestParam(parameters), std::move(result));
}

// Pages through the history from a message instead of a date: msgId is sent as the cursor and
// seekType goes along unchanged. A page is 60 messages, or 10 in debug mode.
CLNRequestTaskPtr CLNMessageNetwork::searchHistoryWithMsgType(
    int msgType, const QString& target, const QString& seekType, const QString& msgId, Result result)
{
    const QVariantMap parameters {
        { QStringLiteral("msgType"), msgType },
        { QStringLiteral("target"), target },
        { QStringLiteral("seekType"), seekType },
        { QStringLiteral("cursor"), msgId },
        { QStringLiteral("size"), CLNCommonConfig::getDebugMode() ? 10 : 60 },
    };
    return commonGetRequest(QStringLiteral("vclient/msg/hisSearch"),
        corvanel::dictionaryWithRequestParam(parameters), std::move(result));
}

// Null values are left out, and the map's key order makes the text the same for equal maps. {"b":
// "x&y", "a": 1} gives "a=1&b=x%26y", without a leading "?"; an empty map gives an empty string.
QString CLNMessageNetwork::getRequestQueryParameter(const QVariantMap& parameters)
{
    QUrlQuery query;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (!corvanel::json::isNull(it.value())) {
            query.addQueryItem(encoded(it.key()), encoded(corvanel::json::toString(it.value())));
        }
    }
    return query.toString(QUrl::FullyEncoded);
}
