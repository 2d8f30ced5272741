#pragma once

#include "corvanel_app_export.h"

#include <CLNCommon/CLNRequest.h>

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QNetworkAccessManager;
struct DeviceFacts;

// The application's client of the enterprise server's general HTTP API, on the common
// library's request core (one shared session, TLS always verified, an optional CA bundle).
//
// Every JSON request goes to the server base URL, with the session's request parameters
// added, and completes on the main thread with (task, decoded reply) or (task, invalid) on
// any failure. A reply that ends the session (result 1 with force 8 or 9) calls no completion:
// the forced-logout latch is set and "notifyForceLogout" {"msg"} is posted, once per session.
//
// Callers judge a reply with checkErrorAndProc() (alerts) or checkErrorAbsent() (silent), then
// read their payload key. Class methods only; main thread only.
class CORVANEL_APP_EXPORT HelperClient {
public:
    using Result = CLNRequestCompletion;
    using BuildBody = std::function<void(CLNMultipartFormData&)>;

    HelperClient() = delete;

    // ---- base URL ------------------------------------------------------------------------
    // The stored "serverURL", else the built-in default.
    static QString getDefaultURL();
    static void setServerURL(const QString& url);
    static void loadServerURL();

    // ---- addresses -----------------------------------------------------------------------
    // Base URL, "/" unless the base ends with one, then the path exactly as given.
    static QString _absURLFromPath(const QString& path);
    // Picture addresses named by the server: an http(s) URL as it is, else a path under the
    // base URL. "file:" addresses (any case) and empty texts give no URL: local pictures
    // go through url4localImage().
    static QUrl url4image(const QString& address);
    static QUrl url4image(const QVariant& address); // JSON null gives no URL
    // A picture file on this machine.
    static QUrl url4localImage(const QString& localPath);
    static QUrl url4bigAvatar(const QString& address);
    static QString webAuthLoginAddress();
    static QString url4register();
    static QString url4api(const QString& path);

    // ---- requests ------------------------------------------------------------------------
    // The shared HTTP session of the process.
    static QNetworkAccessManager* sessionManager();
    static CLNResponseSerializerPtr _createJsonSerializer();

    static CLNRequestTaskPtr commonGetRequest(
        const QString& path, const QVariantMap& parameters, Result result);
    static CLNRequestTaskPtr commonPostRequest(
        const QString& path, const QVariantMap& parameters, Result result);
    // The path may carry a query. Parameters become form fields before the parts of buildBlock.
    static CLNRequestTaskPtr postWihtFileRequest(
        const QString& path, const QVariantMap& parameters, BuildBody buildBlock, Result result);

    // Raw bodies: result(task, bytes), or (task, invalid) on failure or an empty body.
    static CLNRequestTaskPtr httpGetNoJSON(const QString& path, Result result);
    static CLNRequestTaskPtr httpPostNoJSON(const QString& path, const QVariantMap& param, Result result);
    // An absolute http(s) URL, with nothing of the session added (it may name another host).
    static CLNRequestTaskPtr downloadResource(const QUrl& url, Result result);
    static CLNRequestTaskPtr downloadResourceNoCache(const QUrl& url, Result result);

    static void _commonSuccess(
        const CLNRequestTaskPtr& task, const QVariant& responseObject, const Result& result);
    static void _commonFail(const CLNRequestTaskPtr& task, const QString& error, const Result& result);

    // ---- replies -------------------------------------------------------------------------
    // True when the reply ends the session; sets the latch and posts "notifyForceLogout".
    static bool _checkForceLogout(const QVariant& reply);
    // True on error, with an alert through UICommon::xalert().
    static bool checkErrorAndProc(const QVariant& reply);
    // True on error, silently.
    static bool checkErrorAbsent(const QVariant& reply);

    // ---- operations ----------------------------------------------------------------------
    // Passwords are enciphered with UserConfig::passwordCipherKey(). When that fails (a key
    // that is not 16 bytes) nothing is sent and result(nullptr, invalid) runs on the main
    // thread; the answered task is then null.
    static CLNRequestTaskPtr resetPasswordByEmail(const QString& email, Result result);
    static CLNRequestTaskPtr resetPasswordByPhone(const QString& mobile, Result result);
    static CLNRequestTaskPtr resetPasswordByPhoneStep2(
        const QString& mobile, const QString& password, const QString& validateCode, Result result);
    static CLNRequestTaskPtr updateMyPwd(
        const QString& oldPassword, const QString& newPassword, Result result);

    // The device report after each login; the reply is not looked at.
    static CLNRequestTaskPtr recordDeviceInfo(Result result = {});
    // The report's fields for these facts (user id for a machine without an identity code).
    static QVariantMap deviceReportParameters(const DeviceFacts& facts, const QString& userId);

    static CLNRequestTaskPtr versionGetLast(Result result);
    static CLNRequestTaskPtr checkContactTimestamp(Result result);
    static CLNRequestTaskPtr regSendSMS(const QString& email, const QString& phoneNum, Result result);
    static CLNRequestTaskPtr regCheckDomain(const QString& email, const QString& domain, Result result);
    static CLNRequestTaskPtr regCreateDomain(const QString& domainId, const QString& email,
        const QString& validateCode, const QString& enterpriseName, Result result);
    static CLNRequestTaskPtr regCreateUser(const QString& userName, const QString& email,
        const QString& domain, const QString& password, const QString& tel, const QString& dept,
        const QString& job, const QString& otherPhone, Result result);
    static CLNRequestTaskPtr regGetGuestAccount(Result result);
    static CLNRequestTaskPtr deleteMsg(const QStringList& msgIds, Result result);
    static CLNRequestTaskPtr deletePublicAccountMsgWithIds(const QStringList& msgIds, Result result);
    static CLNRequestTaskPtr deleteChatHistoryWith(const QString& target, Result result);
    static CLNRequestTaskPtr deletePublicAccountMsgs(Result result);
    static CLNRequestTaskPtr deleteServerAccountMsgs(const QString& target, Result result);
    static CLNRequestTaskPtr readPublicAccountMsgs(int unReadSize, Result result);
    static CLNRequestTaskPtr readServerAccountMsgs(const QString& target, int unReadSize, Result result);
    static CLNRequestTaskPtr loadPrivateChat(
        qint64 offsetId, int length, const QString& employId, Result result);
    static CLNRequestTaskPtr loadGroupChat(qint64 offsetId, int length, qint64 groupId, Result result);
    static CLNRequestTaskPtr loadLastMessageByDialog(qint64 offset, int length, Result result);
    static CLNRequestTaskPtr uploadMyPhoto(const QByteArray& jpegData, Result result);
    static CLNRequestTaskPtr paSendMsg(const QString& pubAccount, const QString& content,
        const QByteArray& pic, const QSizeF& picPreviewSize, const QByteArray& wav, double audioDuration,
        Result result);

    // The employId of each element (anything with employId()) joined by ",".
    template<typename Range> static QString array2StringJoin(const Range& items)
    {
        QStringList ids;
        for (const auto& item : items) {
            ids.append(item->employId());
        }
        return ids.join(QLatin1Char(','));
    }
};
