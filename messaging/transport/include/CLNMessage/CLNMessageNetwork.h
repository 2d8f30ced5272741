#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNCommon/CLNRequest.h>
#include <CLNMessage/CLNFileUpload.h>
#include <platform/Files.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

// The messaging library's client of the enterprise server's HTTP API, built on the common
// library's request core. Completions run on the main thread. A JSON reply that reports a
// forced logout ("result" 8 or 9) never reaches its completion: "notifyForceLogout" is posted
// instead.
//
// Session parameters (token and the like) are added only to requests for the server and the
// resource server; a request or download for any other host goes out without them.
class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageNetwork {
public:
    // (task, reply): reply is invalid when the request failed. The task is null for the pieces
    // of a chunked upload.
    using Result = std::function<void(const CLNRequestTaskPtr& task, const QVariant& reply)>;
    // Raw requests: the reply holds the body as a QByteArray; invalid when the request failed
    // or no body arrived.
    using RawResult = Result;
    using Progress = std::function<void(qint64 completed, qint64 total)>;
    using DownloadSuccess = std::function<void(const CLNRequestTaskPtr& task, const QByteArray& bytes)>;
    using DownloadFailure = std::function<void(const CLNRequestTaskPtr& task, const QString& error)>;
    using UploadResult = std::function<void(bool success, const QString& fileId, const QUrl& fileUrl)>;
    using PositionResult
        = std::function<void(bool success, qint64 position, const QString& fileId, const QUrl& fileUrl)>;
    using FormBuilder = std::function<void(CLNMultipartFormData& form)>;

    // Pieces of a chunked upload are at most this long.
    static constexpr qint64 kChunkSize = 1048576;

    // ---- base URL --------------------------------------------------------------------------
    // The built-in default base URL (setting "CLNMessage/defaultServerURL" when set).
    static QString getDefaultURL();
    // "__serverURL_2_x" into the session, or the built-in default when it is missing.
    static void loadServerURL();
    // Into the session, and remembered under "__serverURL_2_x" unless it is the default.
    static void setServerURL(const QString& url);
    static QString _absURLFromPath(const QString& path);

    // The resource (storage) server's base URL, ending in "/": kept in memory once read, from
    // the user default "resourceServerAddress"; without one, the setting
    // "CLNMessage/defaultResourceServerAddress", else the server base URL's origin + "sss/".
    static QString resourceServerAddress();
    // An empty address forgets the stored one.
    static void saveResourceServerAddress(const QString& address);
    // True when the URL points at the server or at the resource server (scheme, host, port).
    static bool isSessionHost(const QUrl& url);

    // ---- URL builders (a null or JSON-null argument gives an empty URL) ------------------------
    static QUrl url4sound(const QVariant& value);
    // A picture on the server: http(s) as is, a path under the server; a "file:" address or
    // another scheme gives an empty URL.
    static QUrl url4image(const QVariant& value);
    // As url4image, and a "file:///" address of a record this client stored itself.
    static QUrl url4storedImage(const QVariant& value);
    static QUrl url4WebStr(const QVariant& value);
    static QUrl url4bigAvatar(const QVariant& value);
    static QUrl url4api(const QString& path);
    static QUrl url4register();
    static QString webAuthLoginAddress();
    static QUrl url4plist(const QVariant& value);

    // ---- requests -------------------------------------------------------------------------
    static CLNRequestTaskPtr commonPostRequest(
        const QString& path, const QVariantMap& parameters, Result result);
    static CLNRequestTaskPtr commonGetRequest(
        const QString& path, const QVariantMap& parameters, Result result);
    static CLNRequestTaskPtr httpPostNoJSON(
        const QString& path, const QVariantMap& parameters, RawResult result);
    static CLNRequestTaskPtr httpGetNoJSON(const QString& path, RawResult result);
    static CLNRequestTaskPtr downloadResource(const QUrl& url, RawResult result);
    static CLNRequestTaskPtr downloadResourceNoCache(const QUrl& url, RawResult result);
    static void downloadSoundURL(const QUrl& url, RawResult result);
    static void downloadSound(const QString& path, RawResult result);
    // maxBytes: the most the body may hold (CLNRequest::kDownload: its Content-Length, at
    // most kMaxDownloadBytes); past it the download stops and fails.
    static CLNRequestTaskPtr downloadByGet(const QUrl& url, Progress progress, DownloadSuccess success,
        DownloadFailure failure, qint64 maxBytes = CLNRequest::kDownload);
    // Multipart POST; the parameters go out unchanged.
    static CLNRequestTaskPtr postWihtFileRequest(const QString& path, const QVariantMap& parameters,
        FormBuilder buildBlock, Result result, Progress progress);

    // ---- replies ---------------------------------------------------------------------------
    static CLNResponseSerializerPtr _createJsonSerializer();
    static void _commonSuccess(const CLNRequestTaskPtr& task, const QVariant& reply, const Result& result);
    static void _commonFail(const CLNRequestTaskPtr& task, const QString& error, const Result& result);
    static bool _checkForceLogout(const QVariant& reply);
    static void _proc4permissionWithServerResponse(const QVariant& reply);
    // True (failed) for no reply, a reply that is not an object, or "result" 1.
    static bool checkErrorAbsent(const QVariant& reply);
    static bool checkErrorAndProc(const QVariant& reply);

    // ---- endpoints -------------------------------------------------------------------------
    static void groupFindMyGroups(Result result);
    static CLNRequestTaskPtr loadHistoryConversation(Result result);
    static CLNRequestTaskPtr syncBadge(qint64 badge, bool enableApsSound, Result result);
    static CLNRequestTaskPtr getConversationInterruptList(Result result);
    static CLNRequestTaskPtr session(const QString& sessionId, bool silent, Result result);
    static CLNRequestTaskPtr searchHistoryWithMsgType(
        int msgType, const QString& target, qint64 timeMillis, Result result);
    static CLNRequestTaskPtr searchHistoryWithMsgType(
        int msgType, const QString& target, const QString& seekType, const QString& msgId, Result result);
    // "key=value" pairs joined with "&", values percent-encoded, JSON nulls left out.
    static QString getRequestQueryParameter(const QVariantMap& parameters);

    // ---- chunked upload and the group picture ----------------------------------------------
    static void uploadFile(
        const QByteArray& data, const QString& fileName, UploadResult result, Progress progress);
    static void uploadFile(const QByteArray& data, const QString& fileName, const QString& fromType,
        UploadResult result, Progress progress);
    static void _uploadBigFile(const QByteArray& data, const QString& fileName, const QString& fromType,
        UploadResult result, Progress progress);
    static void _uploadPosition(const QString& fileToken, PositionResult result);
    static void _uploadChuckLoop(const QByteArray& data, const QString& fileName, const QString& fileToken,
        qint64 position, const QString& fromType, UploadResult result, Progress progress);
    static CLNRequestTaskPtr _uploadChuckFromData(const QByteArray& data, const QString& fileName,
        const QString& fileToken, qint64 uploadLocation, const QString& fromType, Result result);
    // The same chunked upload ("chat"), streamed from a file on disk. When it starts, the file
    // at the path is looked at afresh: it must be an ordinary file (a link to one counts), not
    // empty and at most `maxBytes` long, and it is opened without waiting on a pipe put in its
    // place. Its token is its MD5; each piece is read only when it goes out, from the file as
    // it was opened and never past the length it had, so a large file never sits whole in
    // memory. A file that changes, shrinks, grows or is replaced on the way fails the upload.
    // With `chosen` valid, only the file the user chose goes, as it was then: another file found
    // at the path (a folder on the way swapped for a link, a file put over the name) or the
    // chosen one written to since fails the upload as changed, before anything is read.
    // All reading runs on the file pool (Dispatch::files) in steps; once `cancelled` is set,
    // or the program ends, it stops at the next step and the upload fails. The result comes
    // on the main thread and says why it failed.
    using FileUploadResult = std::function<void(const CLNFileUpload& outcome)>;
    static void uploadFileAtPath(const QString& path, const QString& fileName, qint64 maxBytes,
        FileUploadResult result, Progress progress, std::shared_ptr<const std::atomic_bool> cancelled = {},
        const corvanel::files::FileIdentity& chosen = {});
    static void uploadAvatarWithData(const QByteArray& data, const QString& oldFileId, Result result);
    static void _uploadSmallFile(const QByteArray& data, const QString& fileName, const QString& fromType,
        UploadResult result, Progress progress);

    // The storage URLs (resource server address + "storage/file/..."), every query value
    // percent-encoded. They carry the session token: never log them.
    static QUrl uploadPositionURL(const QString& fileToken);
    static QUrl uploadChunkURL(const QString& fileToken, const QString& fileName, const QString& fromType);
    static QUrl uploadAvatarURL(const QString& oldFileId);
    static QUrl uploadSmallFileURL(const QString& fromType);
    // "bytes <first>-<last>/<total>".
    static QByteArray contentRange(qint64 first, qint64 last, qint64 total);
};
