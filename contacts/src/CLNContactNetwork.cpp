/*
 * Builds the addresses, requests and reply handling for the contacts server's API. A call for a
 * contact or group operation goes through apiGet() and commonGetRequest(), which turn its path
 * into a full address, attach a serializer and hand the request to
 * CLNCommonNetwork::startRequest(). The answer comes back through one of the completion wrappers,
 * which filter failures before the caller's callback sees the reply. The base address is held by
 * CLNCommonConfig and mirrored in the user defaults, and it is loaded on first use if nobody has
 * set it.
 */
#include "ContactSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>
#include <platform/UserDefaults.h>

#include <QFileInfo>
#include <QStringList>

namespace {

// Saving and loading both depend on this exact key. Changing it would leave addresses already
// stored unread, and loadServerURL() would fall back to the default.
const QString kServerURLKey = QStringLiteral("__serverURL_2_x");

QString baseAddress()
{
    // Only a null address triggers loading; an empty but non-null one is returned as it is. Every
    // address joined to the base passes through here, so no caller has to load the address first.
    if (CLNCommonConfig::serverURL().isNull()) {
        CLNContactNetwork::loadServerURL();
    }
    return CLNCommonConfig::serverURL();
}

// The base address followed by exactly what is given, with a "/" between when needed.
QString joinBase(const QString& rest)
{
    const QString base = baseAddress();
    // Only the end of the base is examined. A slash at the start of rest is kept, so a base ending
    // in "/" and a rest of "/a" give "//a"; callers that don't want this use dropOneLeadingSlash()
    // first.
    return base + (base.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + rest;
}

// Removes a single slash at most: "/a/b" becomes "a/b", while "//a" becomes "/a".
QString dropOneLeadingSlash(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

// Surrounding blanks and letter case are ignored, so " FILE:/x" is recognised too. The url4...
// methods use this to refuse local files where a server address is expected.
bool isFileScheme(const QString& text)
{
    return text.trimmed().startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

// Accepts a null task, which the completions can meet, and then logs an empty error text.
void logFailure(const CLNRequestTaskPtr& task)
{
    contacts::diag(QStringLiteral("[operation error] =%1").arg(task ? task->errorString() : QString()));
}

// The JSON completion: failures reach the caller as an invalid reply, a forced logout never.
CLNRequestCompletion jsonCompletion(CLNContactResult result)
{
    return [result = std::move(result)](const CLNRequestTaskPtr& task, const QVariant& reply) {
        // The null test must stay first, since the tests after it dereference the task. A JSON
        // null counts as a failure as well, so a caller that receives a valid reply never has to
        // test for it.
        if (!task || task->hasError() || !reply.isValid() || corvanel::json::isNull(reply)) {
            logFailure(task);
            if (result) {
                result(task, QVariant());
            }
            return;
        }
        // The task's description leaves out the query, where GET requests carry the token.
        contacts::diag(
            QStringLiteral("请求[%1]返回的结果是：\n%2")
                .arg(task->description(), QString::fromUtf8(corvanel::json::toCompactJson(reply))));
        // This check runs before the permission hook and the callback, so a reply that ends the
        // session isn't processed as ordinary data. Callers must not rely on their callback to
        // release something in that case.
        if (CLNContactNetwork::_checkForceLogout(reply)) {
            return;
        }
        CLNContactNetwork::_proc4permissionWithServerResponse(reply);
        if (result) {
            result(task, reply);
        }
    };
}

// Counterpart of jsonCompletion() for plain bytes: nothing is parsed, and neither the logout check
// nor the permission hook is run.
CLNRequestCompletion rawCompletion(CLNContactResult result)
{
    return [result = std::move(result)](const CLNRequestTaskPtr& task, const QVariant& reply) {
        // An empty body is treated as a failure, so a valid QVariant handed to the caller holds at
        // least one byte.
        const bool failed = !task || task->hasError() || reply.toByteArray().isEmpty();
        if (failed) {
            logFailure(task);
        }
        if (result) {
            result(task, failed ? QVariant() : QVariant(reply.toByteArray()));
        }
    };
}

CLNRequest makeRequest(CLNRequest::Method method, const QString& url, const QVariantMap& parameters)
{
    CLNRequest request;
    request.method = method;
    request.url = url;
    request.parameters = parameters;
    // Default progress handler that only logs. downloadByGet() replaces it when its caller
    // supplies one.
    request.downloadProgress = [](qint64 received, qint64 total) {
        contacts::diag(QStringLiteral("progress = %1/%2").arg(received).arg(total));
    };
    return request;
}

// Shared path of the contacts API calls below. The parameters go through
// dictionaryWithRequestParam() here because commonGetRequest() sends them exactly as given,
// whereas commonPostRequest() does that step itself.
CLNRequestTaskPtr apiGet(const char* path, const QVariantMap& parameters, CLNContactResult result)
{
    return CLNContactNetwork::commonGetRequest(
        QString::fromLatin1(path), corvanel::dictionaryWithRequestParam(parameters), std::move(result));
}

// Converts each value through QVariant, so T must be a type QVariant can turn into a string. The
// integers 3 and 5 with "," give "3,5", and an empty list gives an empty string.
template<typename T> QString joined(const QList<T>& values, const QString& separator)
{
    QStringList texts;
    for (const T& value : values) {
        texts.append(QVariant::fromValue(value).toString());
    }
    return texts.join(separator);
}

} // namespace

// ---- addresses -----------------------------------------------------------------------------

QString CLNContactNetwork::getDefaultURL()
{
    return QStringLiteral("https://im.corvanel.com/");
}

void CLNContactNetwork::setServerURL(const QString& address)
{
    CLNCommonConfig::setServerURL(address);
    corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    // Read back from the configuration rather than taken from the argument, so the comparison and
    // the stored value use the address that is really in effect.
    const QString stored = CLNCommonConfig::serverURL();
    if (stored == getDefaultURL()) {
        // The default is represented by the absence of the key. Such an installation takes
        // whatever getDefaultURL() returns at the next load, instead of being pinned to today's
        // value.
        defaults.remove(kServerURLKey);
    } else {
        defaults.setValue(kServerURLKey, stored);
    }
    defaults.synchronize();
}

void CLNContactNetwork::loadServerURL()
{
    // An empty stored value selects the default. The result goes straight to CLNCommonConfig, not
    // through setServerURL() of this class, so loading never writes to the defaults.
    const QString stored = corvanel::UserDefaults::standard().stringValue(kServerURLKey);
    CLNCommonConfig::setServerURL(stored.isEmpty() ? getDefaultURL() : stored);
}

// Lets the request methods take either a full address or a path below the server. Since a full
// http or https address is returned untouched, passing one that has already been joined does not
// add the base twice.
QString CLNContactNetwork::_absURLFromPath(const QString& path)
{
    if (path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return path;
    }
    return joinBase(path);
}

// "/a/b" and "a/b" lead to the same address. There is no test for a full address here, so the path
// has to be relative to the server.
QUrl CLNContactNetwork::url4api(const QString& path)
{
    return QUrl(joinBase(dropOneLeadingSlash(path)));
}

QUrl CLNContactNetwork::url4sound(const QString& path)
{
    // A local file yields an empty QUrl, which callers can detect with isEmpty().
    if (isFileScheme(path)) {
        return {};
    }
    return QUrl(joinBase(path));
}

QUrl CLNContactNetwork::url4register()
{
    return QUrl(joinBase(QStringLiteral("portalManager/initReg")));
}

QString CLNContactNetwork::webAuthLoginAddress()
{
    return joinBase(QStringLiteral("login.jsp"));
}

QUrl CLNContactNetwork::url4image(const QString& pathOrUrl)
{
    // An empty path would name the server's front page, which is no picture.
    if (pathOrUrl.isEmpty() || isFileScheme(pathOrUrl)) {
        return {};
    }
    // Pictures may be hosted elsewhere: a full address is used as it stands, and only other values
    // are placed below the server.
    if (pathOrUrl.startsWith(QLatin1String("http://")) || pathOrUrl.startsWith(QLatin1String("https://"))) {
        return QUrl(pathOrUrl);
    }
    return QUrl(joinBase(dropOneLeadingSlash(pathOrUrl)));
}

QUrl CLNContactNetwork::url4bigAvatar(const QString& avatarPath)
{
    // The picture address is resolved first, so bigAvatarURL() receives a full address, or an
    // empty QUrl when url4image() refuses the path.
    return CLNCommonNetwork::bigAvatarURL(url4image(avatarPath));
}

QUrl CLNContactNetwork::url4plist(const QString& manifest)
{
    contacts::diag(QStringLiteral("PLIST = %1").arg(manifest));
    if (manifest.isNull() || isFileScheme(manifest)) {
        return {};
    }
    // This is the iOS scheme for installing an app from a manifest. The system fetches the
    // manifest itself, so what follows "url=" has to be a full address, which is why a relative
    // one is joined to the base below.
    const QString prefix = QStringLiteral("itms-services:///?action=download-manifest&url=");
    // The lower-case copy serves only the scheme test. The address is built from the original
    // text, because paths can be case-sensitive.
    const QString lower = manifest.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
        contacts::diag(QStringLiteral("绝对路径升级地址：%1").arg(manifest));
        return QUrl(prefix + manifest);
    }
    const QString address = prefix + joinBase(manifest);
    contacts::diag(QStringLiteral("老版本相对路径拼接升级地址 = %1").arg(address));
    return QUrl(address);
}

QUrl CLNContactNetwork::url4pickedFile(const QString& localPath)
{
    // Without this, an empty path would not be told apart from a chosen file. A path to a missing
    // file still gets its address, with a logged length of 0.
    if (localPath.isEmpty()) {
        return {};
    }
    const QUrl url = QUrl::fromLocalFile(localPath);
    contacts::diag(QStringLiteral("%1 长度 = %2").arg(localPath).arg(QFileInfo(localPath).size()));
    return url;
}

// ---- general requests ----------------------------------------------------------------------

CLNRequestTaskPtr CLNContactNetwork::commonGetRequest(
    const QString& path, const QVariantMap& parameters, CLNContactResult result)
{
    // The parameters are sent as received; apiGet() has already completed them for the calls in
    // this file.
    CLNRequest request = makeRequest(CLNRequest::Method::Get, _absURLFromPath(path), parameters);
    request.responseSerializer = CLNCommonNetwork::_createJsonSerializer();
    return CLNCommonNetwork::startRequest(std::move(request), jsonCompletion(std::move(result)));
}

CLNRequestTaskPtr CLNContactNetwork::commonPostRequest(
    const QString& path, const QVariantMap& parameters, CLNContactResult result)
{
    // Callers pass only their own parameters, since dictionaryWithRequestParam() is applied here.
    CLNRequest request = makeRequest(
        CLNRequest::Method::Post, _absURLFromPath(path), corvanel::dictionaryWithRequestParam(parameters));
    request.encoding = CLNRequest::Encoding::Form;
    request.responseSerializer = CLNCommonNetwork::_createJsonSerializer();
    return CLNCommonNetwork::startRequest(std::move(request), jsonCompletion(std::move(result)));
}

CLNRequestTaskPtr CLNContactNetwork::postWihtFileRequest(const QString& path, const QVariantMap& parameters,
    std::function<void(CLNMultipartFormData&)> buildBlock, CLNContactResult result)
{
    // The parameters go out as given, without the dictionaryWithRequestParam() step of
    // commonPostRequest(). The file parts come from buildBlock, which is moved into the request
    // and so must own or outlive-proof whatever it captures.
    CLNRequest request = makeRequest(CLNRequest::Method::Post, _absURLFromPath(path), parameters);
    request.encoding = CLNRequest::Encoding::Multipart;
    request.buildBody = std::move(buildBlock);
    request.responseSerializer = CLNCommonNetwork::_createJsonSerializer();
    return CLNCommonNetwork::startRequest(std::move(request), jsonCompletion(std::move(result)));
}

// The callback gets the body as a QByteArray, or an invalid QVariant after a failure or an empty
// body.
CLNRequestTaskPtr CLNContactNetwork::httpGetNoJSON(const QString& pathOrUrl, CLNContactResult result)
{
    CLNRequest request = makeRequest(CLNRequest::Method::Get, _absURLFromPath(pathOrUrl), {});
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    return CLNCommonNetwork::startRequest(std::move(request), rawCompletion(std::move(result)));
}

CLNRequestTaskPtr CLNContactNetwork::httpPostNoJSON(
    const QString& path, const QVariantMap& param, CLNContactResult result)
{
    CLNRequest request = makeRequest(CLNRequest::Method::Post, _absURLFromPath(path), param);
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    return CLNCommonNetwork::startRequest(std::move(request), rawCompletion(std::move(result)));
}

CLNRequestTaskPtr CLNContactNetwork::downloadByGet(
    const QUrl& url, Progress progress, Success success, Failure failure)
{
    // The address is used directly, without _absURLFromPath(), so it has to be absolute. The fully
    // encoded form keeps blanks and non-ASCII characters valid in the request.
    CLNRequest request = makeRequest(CLNRequest::Method::Get, url.toString(QUrl::FullyEncoded), {});
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    // Replaces the request's usual body limit with the one meant for downloads.
    request.maxBodyBytes = CLNRequest::kDownload;
    request.pool = CLNRequest::Pool::Pictures; // a file body: never on the session's connections
    if (progress) {
        request.downloadProgress = std::move(progress);
    }
    return CLNCommonNetwork::startRequest(std::move(request),
        [success = std::move(success), failure = std::move(failure)](
            const CLNRequestTaskPtr& task, const QVariant& reply) {
            // Exactly one of the two callbacks is chosen here, and either may be empty. Unlike in
            // rawCompletion(), an empty body without an error counts as success.
            if (!task || task->hasError()) {
                if (failure) {
                    failure(task, task ? task->errorString() : QString());
                }
                return;
            }
            if (success) {
                success(task, reply.toByteArray());
            }
        });
}

CLNRequestTaskPtr CLNContactNetwork::downloadResource(const QUrl& url, CLNContactResult result)
{
    // A relative address is accepted here, in contrast to downloadByGet(), and is completed with
    // the server's base address.
    CLNRequest request = makeRequest(CLNRequest::Method::Get, _absURLFromPath(url.toString(QUrl::FullyEncoded)), {});
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    request.pool = CLNRequest::Pool::Pictures; // pictures and sounds: never on the session's connections
    return CLNCommonNetwork::startRequest(std::move(request), rawCompletion(std::move(result)));
}

CLNRequestTaskPtr CLNContactNetwork::downloadResourceNoCache(const QUrl& url, CLNContactResult result)
{
    return downloadResource(url, std::move(result));
}

void CLNContactNetwork::downloadSound(const QString& path, CLNContactResult result)
{
    // The path is always joined to the base, so it must be relative. The returned task is dropped;
    // the caller sees it only as the argument of the callback.
    httpGetNoJSON(joinBase(path), std::move(result));
}

void CLNContactNetwork::downloadSoundURL(const QUrl& url, CLNContactResult result)
{
    downloadResource(url, std::move(result));
}

// ---- reply checks --------------------------------------------------------------------------

bool CLNContactNetwork::checkErrorAbsent(const QVariant& reply)
{
    // Replies that are not a map carry no "result" field and pass as free of error. That includes
    // the invalid QVariant delivered after a failed request, so callers must test isValid()
    // separately.
    if (reply.typeId() != QMetaType::QVariantMap) {
        return true;
    }
    // Only 1 means success: a map with "result" 0 or 2 is reported as an error.
    return corvanel::json::toInt64(reply.toMap().value(QStringLiteral("result"))) == 1;
}

bool CLNContactNetwork::checkErrorAndProc(const QVariant& reply)
{
    return checkErrorAbsent(reply);
}

bool CLNContactNetwork::_checkForceLogout(const QVariant& reply)
{
    return CLNCommonNetwork::checkForceLogout(reply);
}

void CLNContactNetwork::_proc4permissionWithServerResponse(const QVariant&)
{
    // No permission rules are attached to the contacts API's replies.
}

QString CLNContactNetwork::array2StringJoin(const QList<EmployEntityPtr>& employs)
{
    QStringList ids;
    for (const EmployEntityPtr& employ : employs) {
        // Null entries are skipped without leaving a gap, so the ids 7, null, 9 give "7,9".
        if (employ) {
            ids.append(employ->employId());
        }
    }
    return ids.join(QLatin1Char(','));
}

// ---- contacts API --------------------------------------------------------------------------

CLNRequestTaskPtr CLNContactNetwork::checkServerContactTimestamp(qint64 timeStamp, CLNContactResult block)
{
    return apiGet(
        "vclient/contacts/checkUpdate", { { QStringLiteral("timeStamp"), timeStamp } }, std::move(block));
}

CLNRequestTaskPtr CLNContactNetwork::getUserOnlineInfo(CLNContactResult result)
{
    return apiGet("vclient/contacts/getUserOnlineInfo", {}, std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupFindAll(CLNContactResult result)
{
    return apiGet("vclient/contacts/getPersonalGroupsAndUsers", {}, std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupAddEmploy(
    const EmployEntityPtr& employ, int toGourpId, CLNContactResult result)
{
    // An employee from the directory is identified by userId and sent with userType "1". A null
    // employ still sends the request, with empty id and name.
    return apiGet("vclient/contacts/savePersonalUser",
        { { QStringLiteral("userType"), QStringLiteral("1") },
            { QStringLiteral("userId"), employ ? employ->employId() : QString() },
            { QStringLiteral("userName"), employ ? employ->name() : QString() },
            { QStringLiteral("groupId"), toGourpId } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupAddName(
    const QString& name, const QString& mobile, const QString& email, int toGourpId, CLNContactResult result)
{
    // Adds a person by name alone: userId stays empty and userType is "2". Null mobile and email
    // are replaced by empty strings, so both keys carry a real string value.
    return apiGet("vclient/contacts/savePersonalUser",
        { { QStringLiteral("userType"), QStringLiteral("2") },
            { QStringLiteral("userId"), QStringLiteral("") }, { QStringLiteral("userName"), name },
            { QStringLiteral("mobile"), mobile.isNull() ? QStringLiteral("") : mobile },
            { QStringLiteral("mail"), email.isNull() ? QStringLiteral("") : email },
            { QStringLiteral("groupId"), toGourpId } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupAddContacts(
    const QStringList& contactIds, int toGourpId, CLNContactResult result)
{
    // All ids travel in one request as a comma-separated list, so an id must not contain a comma
    // itself.
    return apiGet("vclient/contacts/addPersonalUserToGroup",
        { { QStringLiteral("contactId"), contactIds.join(QLatin1Char(',')) },
            { QStringLiteral("groupId"), toGourpId } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupRemoveContacts(
    const QStringList& contactIds, int fromGroupId, CLNContactResult result)
{
    return apiGet("vclient/contacts/removePersonalUserFromGroup",
        { { QStringLiteral("contactId"), contactIds.join(QLatin1Char(',')) },
            { QStringLiteral("groupId"), fromGroupId } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupDeleteByContactId(
    const QString& contactId, CLNContactResult result)
{
    return apiGet("vclient/contacts/deletePersonalUser", { { QStringLiteral("contactId"), contactId } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupResortGroup(
    int groupId, const std::optional<QStringList>& contactIds, CLNContactResult result)
{
    // An absent list means there is nothing to send. The callback then runs before this method
    // returns, with a null task, so callers must not hold a lock it needs. A present but empty
    // list is still sent.
    if (!contactIds) {
        if (result) {
            result(nullptr, QVariant());
        }
        return nullptr;
    }
    return apiGet("vclient/contacts/updatePersonalUserOrder",
        { { QStringLiteral("contactId"), contactIds->join(QLatin1Char(',')) },
            { QStringLiteral("groupId"), groupId } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupResortGroups(
    const std::optional<QList<int>>& groupIds, CLNContactResult result)
{
    // Same contract as contactGroupResortGroup(): without a list the callback runs at once with a
    // null task, and null is returned.
    if (!groupIds) {
        if (result) {
            result(nullptr, QVariant());
        }
        return nullptr;
    }
    // The order of the list is the order sent; groups 4, 2, 9 become "4,2,9".
    return apiGet("vclient/contacts/updatePersonalGroupOrder",
        { { QStringLiteral("groupId"), joined(*groupIds, QStringLiteral(",")) } }, std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupCreateGroupWithName(
    const QString& groupName, CLNContactResult result)
{
    return apiGet("vclient/contacts/savePersonalGroup", { { QStringLiteral("groupName"), groupName } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupUpdateGroupWithName(
    int groupId, const QString& withName, CLNContactResult result)
{
    return apiGet("vclient/contacts/updatePersonalGroup",
        { { QStringLiteral("groupName"), withName }, { QStringLiteral("groupId"), groupId } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupUpdateGroupGroupName(
    int groupId, const QString& groupName, CLNContactResult result)
{
    return contactGroupUpdateGroupWithName(groupId, groupName, std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupMoveMember(
    const QString& contactId, int newGroupId, CLNContactResult result)
{
    // Only the contact and its target group are sent; the group it leaves is not part of the
    // request.
    return apiGet("vclient/contacts/addPersonalUserListToGroup",
        { { QStringLiteral("contactId"), contactId }, { QStringLiteral("groupId"), newGroupId } },
        std::move(result));
}

CLNRequestTaskPtr CLNContactNetwork::contactGroupDeleteGroup(int groupId, CLNContactResult result)
{
    return apiGet("vclient/contacts/deletePersonalGroup", { { QStringLiteral("groupId"), groupId } },
        std::move(result));
}
