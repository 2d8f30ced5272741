// The application's named operations on the general HTTP API.
#include "shell/DeviceInfo.h"
#include "shell/HelperClient.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNCommon/FBEncryptorAES.h>
#include <CLNCommon/I18NUtil.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>

#include <QVersionNumber>

#include <optional>

namespace {

using Result = HelperClient::Result;

// get() and post() pass their parameters through here. The two uploads go straight to
// postWihtFileRequest() and put the token into their path themselves.
QVariantMap withSession(const QVariantMap& parameters)
{
    return corvanel::dictionaryWithRequestParam(parameters);
}

// Paths are plain ASCII literals without a leading slash, which suits the Latin-1 conversion. The
// completion is moved onwards, so an operation must not touch its own result after calling this.
CLNRequestTaskPtr get(const char* path, const QVariantMap& parameters, Result result)
{
    return HelperClient::commonGetRequest(
        QString::fromLatin1(path), withSession(parameters), std::move(result));
}

CLNRequestTaskPtr post(const char* path, const QVariantMap& parameters, Result result)
{
    return HelperClient::commonPostRequest(
        QString::fromLatin1(path), withSession(parameters), std::move(result));
}

// Gives the enciphered, Base64-encoded password, or no value when enciphering failed. Callers have
// to test the optional before they build a request.
std::optional<QString> encipher(const QString& password)
{
    const QString text = FBEncryptorAES::encryptBase64String(password, UserConfig::passwordCipherKey(), true);
    // Null is the failure sign, not emptiness: a text that is empty but not null would be returned
    // as a value.
    if (text.isNull()) {
        return std::nullopt;
    }
    return text;
}

// A password that cannot be enciphered is never sent in its place.
CLNRequestTaskPtr failWithoutSending(Result result)
{
    corvanel::logWarning(QStringLiteral("HelperClient: the password cipher key is not usable; nothing sent"));
    // The failure arrives as a completion, just as a failed request would, so callers need a
    // single error path. The completion may be an empty std::function, and calling one of those
    // throws, hence the test inside.
    corvanel::Dispatch::main([result = std::move(result)] {
        if (result) {
            result(nullptr, QVariant());
        }
    });
    // There is no request to follow or cancel, so the caller gets a null task.
    return nullptr;
}

// Prepares a value for a query that is written into a path by hand. The encoding works on UTF-8
// and its output is plain ASCII, so fromLatin1() loses nothing. For example "a+b&c" becomes
// "a%2Bb%26c", which keeps the "&" from starting another query field.
QString percentEncoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString formattedVersion(const QString& version)
{
    const QVersionNumber number = QVersionNumber::fromString(version);
    if (number.isNull()) {
        return QStringLiteral("0.0.0");
    }
    return QStringLiteral("%1.%2.%3")
        .arg(number.majorVersion())
        .arg(number.minorVersion())
        .arg(number.microVersion());
}

// Writes the hardware address as lower-case hex pairs joined by colons. Without an address it logs
// the error code, padded to eight hex digits (5 appears as 0x00000005), and returns a fixed text,
// so the report still goes out.
QString formattedMac(const DeviceFacts& facts)
{
    if (!facts.macAddress) {
        corvanel::Logger::instance().diagnostic(
            QStringLiteral("获取Mac地址失败 0x%1").arg(facts.macErrorCode, 8, 16, QLatin1Char('0')));
        return QStringLiteral("00:00:00:00:00");
    }
    // The address is brought to exactly six bytes: longer ones are cut here and shorter ones are
    // filled with zeros below. Because of the cut, the fill count cannot be negative. The two
    // bytes 0A 1B end up as "0a:1b:00:00:00:00".
    QByteArray bytes = facts.macAddress->left(6);
    bytes.append(QByteArray(6 - bytes.size(), '\0'));
    return QString::fromLatin1(bytes.toHex(':'));
}

} // namespace

// ---- passwords ------------------------------------------------------------------------------

CLNRequestTaskPtr HelperClient::resetPasswordByEmail(const QString& email, Result result)
{
    // The mail address travels in the "userId" field. Both phone operations put the mobile number
    // into that same field.
    return post(
        "vclient/password/sendResetInfoByMail", { { QStringLiteral("userId"), email } }, std::move(result));
}

CLNRequestTaskPtr HelperClient::resetPasswordByPhone(const QString& mobile, Result result)
{
    return get(
        "vclient/password/sendResetInfoBySms", { { QStringLiteral("userId"), mobile } }, std::move(result));
}

// Completes the reset that resetPasswordByPhone() began: it sends the new password with the code
// the user received, which goes into the "phoneUnique" field. The password is enciphered before
// the request is built, so a failure leaves through failWithoutSending().
CLNRequestTaskPtr HelperClient::resetPasswordByPhoneStep2(
    const QString& mobile, const QString& password, const QString& validateCode, Result result)
{
    const auto enciphered = encipher(password);
    if (!enciphered) {
        return failWithoutSending(std::move(result));
    }
    return post("vclient/password/resetBySms",
        { { QStringLiteral("phoneUnique"), validateCode }, { QStringLiteral("userId"), mobile },
            { QStringLiteral("password"), *enciphered } },
        std::move(result));
}

// Both passwords are enciphered before either is checked, and one failure is enough to stop the
// request. The completion then runs once, even if both failed.
CLNRequestTaskPtr HelperClient::updateMyPwd(
    const QString& oldPassword, const QString& newPassword, Result result)
{
    const auto oldText = encipher(oldPassword);
    const auto newText = encipher(newPassword);
    if (!oldText || !newText) {
        return failWithoutSending(std::move(result));
    }
    return get("vclient/password/updatePwd",
        { { QStringLiteral("oldPassword"), *oldText }, { QStringLiteral("newPassword"), *newText } },
        std::move(result));
}

// ---- device report --------------------------------------------------------------------------

QVariantMap HelperClient::deviceReportParameters(const DeviceFacts& facts, const QString& userId)
{
    // A machine without an identity code is named after its user: user "42" reports
    // "NoDeviceCode_42". Two users of such a machine therefore report two different device ids.
    const QString deviceId
        = facts.identityCode.isEmpty() ? QStringLiteral("NoDeviceCode_%1").arg(userId) : facts.identityCode;
    return {
        { QStringLiteral("deviceId"), deviceId },
        { QStringLiteral("deviceModel"), facts.machineName },
        { QStringLiteral("osVersion"), formattedVersion(facts.osVersion) },
        { QStringLiteral("osName"), facts.osName },
        { QStringLiteral("deviceCompany"), facts.deviceCompany },
        { QStringLiteral("macAddr"), formattedMac(facts) },
    };
}

// The device facts and the user id are read at the moment of the call. The user id must already be
// stored by then, or the substitute device id would be built without it.
CLNRequestTaskPtr HelperClient::recordDeviceInfo(Result result)
{
    return post("vclient/device/report",
        deviceReportParameters(DeviceInfo::current(), UserConfig::getUserId()), std::move(result));
}

// ---- the rest of the catalogue --------------------------------------------------------------

CLNRequestTaskPtr HelperClient::versionGetLast(Result result)
{
    // The client type here is "iphone", while regCreateUser() sends "ios". Each literal belongs to
    // its own request, so do not merge them into one shared constant.
    return get("helper/version3/last",
        { { QStringLiteral("clientType"), QStringLiteral("iphone") },
            { QStringLiteral("nowVersion"), CLNCommonConfig::clientVersion() } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::checkContactTimestamp(Result result)
{
    // No parameters of its own; the request carries just what withSession() adds.
    return get("helper/contacts/getLatestContactsVersion", {}, std::move(result));
}

CLNRequestTaskPtr HelperClient::regSendSMS(const QString& email, const QString& phoneNum, Result result)
{
    return post("helper/register/sendPhoneVerifyCode",
        { { QStringLiteral("email"), email }, { QStringLiteral("phoneNum"), phoneNum } }, std::move(result));
}

CLNRequestTaskPtr HelperClient::regCheckDomain(const QString& email, const QString& domain, Result result)
{
    // The domain goes out as "domainName", as in regCreateUser(). regCreateDomain() identifies its
    // domain by "domainId" instead.
    return post("helper/register/getDomainInfo",
        { { QStringLiteral("email"), email }, { QStringLiteral("domainName"), domain } }, std::move(result));
}

CLNRequestTaskPtr HelperClient::regCreateDomain(const QString& domainId, const QString& email,
    const QString& validateCode, const QString& enterpriseName, Result result)
{
    // The code is named "verifyCode" here, whereas the password reset sends its code as
    // "phoneUnique".
    return post("helper/register/registerDomain",
        { { QStringLiteral("domainId"), domainId }, { QStringLiteral("email"), email },
            { QStringLiteral("verifyCode"), validateCode },
            { QStringLiteral("enterpriseName"), enterpriseName } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::regCreateUser(const QString& userName, const QString& email,
    const QString& domain, const QString& password, const QString& tel, const QString& dept,
    const QString& job, const QString& otherPhone, Result result)
{
    // Replaces a null text and lets any other text through unchanged, an empty one included. It is
    // applied to the department, the job and the other phone, which a caller may leave null; the
    // remaining fields are sent as they were given.
    const auto orEmpty = [](const QString& text) { return text.isNull() ? QStringLiteral("") : text; };
    return post("helper/register/registerUser",
        { { QStringLiteral("userName"), userName }, { QStringLiteral("email"), email },
            { QStringLiteral("domainName"), domain }, { QStringLiteral("password"), password },
            { QStringLiteral("phoneNum"), tel }, { QStringLiteral("department"), orEmpty(dept) },
            { QStringLiteral("post"), orEmpty(job) }, { QStringLiteral("otherPhone"), orEmpty(otherPhone) },
            { QStringLiteral("clientType"), QStringLiteral("ios") } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::regGetGuestAccount(Result result)
{
    return get("register/getGuestUser", {}, std::move(result));
}

CLNRequestTaskPtr HelperClient::deleteMsg(const QStringList& msgIds, Result result)
{
    // The ids travel as one comma-separated field: "7", "8" and "9" become "7,8,9". An id must
    // therefore not contain a comma. An empty list is not caught here and still sends a request.
    return post("helper/msg/delMsgById", { { QStringLiteral("msgId"), msgIds.join(QLatin1Char(',')) } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::deletePublicAccountMsgWithIds(const QStringList& msgIds, Result result)
{
    // Same joined form as deleteMsg() but a different address, so the caller has to know which
    // kind of message its ids belong to.
    return post("helper/pubaccount/delMsgById",
        { { QStringLiteral("msgId"), msgIds.join(QLatin1Char(',')) } }, std::move(result));
}

CLNRequestTaskPtr HelperClient::deleteChatHistoryWith(const QString& target, Result result)
{
    // Three operations share this address and differ by "msgType": "10" with a target here, "81"
    // without a target, and "82" with a target. A wrong type would aim the removal at another kind
    // of conversation.
    return get("helper/msg/batchRemove",
        { { QStringLiteral("msgType"), QStringLiteral("10") }, { QStringLiteral("target"), target } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::deletePublicAccountMsgs(Result result)
{
    // No target is sent, so the request names no single account.
    return get(
        "helper/msg/batchRemove", { { QStringLiteral("msgType"), QStringLiteral("81") } }, std::move(result));
}

CLNRequestTaskPtr HelperClient::deleteServerAccountMsgs(const QString& target, Result result)
{
    // Apart from the type, this is the same request as deleteChatHistoryWith().
    return get("helper/msg/batchRemove",
        { { QStringLiteral("msgType"), QStringLiteral("82") }, { QStringLiteral("target"), target } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::readPublicAccountMsgs(int unReadSize, Result result)
{
    // Uses the same type values as the removals: "81" without a target here, "82" with one in
    // readServerAccountMsgs(). The unread count is passed on unchecked.
    return get("helper/msg/batchRead",
        { { QStringLiteral("msgType"), QStringLiteral("81") }, { QStringLiteral("unReadSize"), unReadSize } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::readServerAccountMsgs(const QString& target, int unReadSize, Result result)
{
    return get("helper/msg/batchRead",
        { { QStringLiteral("msgType"), QStringLiteral("82") }, { QStringLiteral("target"), target },
            { QStringLiteral("unReadSize"), unReadSize } },
        std::move(result));
}

// Private and group history come from one address. The type tells the server how to read the
// target: 10 goes with an employId text, 61 with a numeric group id. Both fields have to change
// together.
CLNRequestTaskPtr HelperClient::loadPrivateChat(
    qint64 offsetId, int length, const QString& employId, Result result)
{
    return get("helper/msg/getSessionMsgs",
        { { QStringLiteral("offsetId"), offsetId }, { QStringLiteral("size"), length },
            { QStringLiteral("target"), employId }, { QStringLiteral("type"), 10 } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::loadGroupChat(qint64 offsetId, int length, qint64 groupId, Result result)
{
    // The type is a number in the history requests, while the removals and the read marks send
    // "msgType" as text.
    return get("helper/msg/getSessionMsgs",
        { { QStringLiteral("offsetId"), offsetId }, { QStringLiteral("size"), length },
            { QStringLiteral("target"), groupId }, { QStringLiteral("type"), 61 } },
        std::move(result));
}

CLNRequestTaskPtr HelperClient::loadLastMessageByDialog(qint64 offset, int length, Result result)
{
    // The position is called "offset" here, not "offsetId" as in the two history requests.
    return get("helper/msg/getMsgSessions",
        { { QStringLiteral("offset"), offset }, { QStringLiteral("size"), length } }, std::move(result));
}

CLNRequestTaskPtr HelperClient::uploadMyPhoto(const QByteArray& jpegData, Result result)
{
    // The token is part of the path because this upload does not pass through withSession(). It
    // must be encoded, since a "+" or "&" in it would change the meaning of the query.
    const QString path = QStringLiteral("vclient/client/changePhoto?token=%1")
                             .arg(percentEncoded(UserConfig::getUserToken()));
    // The builder holds its own QByteArray, so the bytes stay valid whenever it runs, even after
    // the caller has dropped its copy. Qt shares the data, so the capture does not duplicate the
    // photo.
    return postWihtFileRequest(
        path, {},
        [jpegData](CLNMultipartFormData& form) {
            // The part is labelled as JPEG without looking at the bytes, so the caller has to
            // supply JPEG data.
            form.appendPartWithFileData(jpegData, QStringLiteral("fileUpload"), QStringLiteral("avatar.jpg"),
                QStringLiteral("image/jpeg"));
        },
        std::move(result));
}

// Sends text, a picture and an optional sound as one multipart form. Language and token travel in
// the query, the message's description in form fields, and the media as file parts.
CLNRequestTaskPtr HelperClient::paSendMsg(const QString& pubAccount, const QString& content,
    const QByteArray& pic, const QSizeF& picPreviewSize, const QByteArray& wav, double audioDuration,
    Result result)
{
    // Both values go into a single arg() call on purpose, because it replaces the markers in one
    // pass. With two chained calls, a "%2B" inside the encoded language would itself be taken for
    // the marker %2 and be filled with the token.
    const QString path
        = QStringLiteral("helper/pubaccount/replayMessage?lang=%1&token=%2")
              .arg(percentEncoded(I18NUtil::localeStr()), percentEncoded(UserConfig::getUserToken()));
    // Numbers and texts are mixed as the fields need them. The preview size is written as whole
    // numbers with a comma between, rounded rather than cut: 120.6 by 80.2 becomes "121,80".
    const QVariantMap fields {
        { QStringLiteral("pubAccount"), pubAccount },
        { QStringLiteral("content"), content },
        { QStringLiteral("replyMsgId"), 0 },
        { QStringLiteral("recipients"), QStringLiteral("") },
        { QStringLiteral("version"), 2 },
        { QStringLiteral("addr"), QStringLiteral("") },
        { QStringLiteral("msgType"), 81 },
        { QStringLiteral("wavDuration"), audioDuration },
        { QStringLiteral("previewSize"),
            QStringLiteral("%1,%2")
                .arg(picPreviewSize.width(), 0, 'f', 0)
                .arg(picPreviewSize.height(), 0, 'f', 0) },
        { QStringLiteral("lat"), 0.0 },
        { QStringLiteral("lng"), 0.0 },
    };
    return postWihtFileRequest(
        path, fields,
        [pic, wav](CLNMultipartFormData& form) {
            // The picture part is added unconditionally and comes first. Both parts use the name
            // "fileUpload", so they differ by file name and content type.
            form.appendPartWithFileData(pic, QStringLiteral("fileUpload"), QStringLiteral("imageFile.jpg"),
                QStringLiteral("image/jpeg"));
            // Without a recording the sound part is left out altogether, although "wavDuration" is
            // still among the fields.
            if (!wav.isEmpty()) {
                form.appendPartWithFileData(wav, QStringLiteral("fileUpload"), QStringLiteral("wavFile.wav"),
                    QStringLiteral("audio/x-wav"));
            }
        },
        std::move(result));
}
