#pragma once

#include "clncontactdevezorur_export.h"

#include <CLNCommon/CLNRequest.h>
#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// (task, reply): the decoded JSON object for JSON requests, the bytes for raw requests, an
// invalid QVariant on any failure. Always called on the main thread.
using CLNContactResult = CLNRequestCompletion;

// The contacts library's HTTP client on the common library's request core: URL building,
// JSON and raw requests, the reply envelope check, forced logout and the contacts API.
//
// A reply whose "result" is 8 or 9 never reaches the caller: forced-logout mode is switched
// on and "notifyForceLogout" {"msg"} is posted on the main thread instead.
class CLNCONTACTDEVEZORUR_EXPORT CLNContactNetwork {
public:
    // ---- addresses -----------------------------------------------------------------------
    // The built-in base address (a setting default of the application may replace it).
    static QString getDefaultURL();
    // Sets the session's base address and remembers it in "__serverURL_2_x" unless it is
    // the built-in one.
    static void setServerURL(const QString& address);
    // The remembered address, else the built-in one, into the session.
    static void loadServerURL();

    // base + ("/" unless base ends in "/") + path; an http(s) URL (any case) unchanged.
    static QString _absURLFromPath(const QString& path);
    static QUrl url4api(const QString& path);
    static QUrl url4sound(const QString& path);
    static QUrl url4register();
    static QString webAuthLoginAddress();
    // Avatars and files named by the server or a peer: an http(s) URL as it is, a path
    // relative to the base address. "file:" URLs and empty texts give no URL: local files
    // are reached only through url4pickedFile().
    static QUrl url4image(const QString& pathOrUrl);
    // url4image() with every ".jpg" turned into ".big.jpg".
    static QUrl url4bigAvatar(const QString& avatarPath);
    static QUrl url4plist(const QString& manifest);
    // A file the user picked on this machine.
    static QUrl url4pickedFile(const QString& localPath);

    // ---- general requests -----------------------------------------------------------------
    // GET with `parameters` as they are (in the query), JSON reply.
    static CLNRequestTaskPtr commonGetRequest(
        const QString& path, const QVariantMap& parameters, CLNContactResult result);
    // Form-encoded POST with the session's request parameters added, JSON reply.
    static CLNRequestTaskPtr commonPostRequest(
        const QString& path, const QVariantMap& parameters, CLNContactResult result);
    // Multipart POST; buildBlock appends the file parts. JSON reply.
    static CLNRequestTaskPtr postWihtFileRequest(const QString& path, const QVariantMap& parameters,
        std::function<void(CLNMultipartFormData&)> buildBlock, CLNContactResult result);
    // Raw replies: result(task, bytes), or (task, invalid) on an error or an empty body.
    static CLNRequestTaskPtr httpGetNoJSON(const QString& pathOrUrl, CLNContactResult result);
    static CLNRequestTaskPtr httpPostNoJSON(
        const QString& path, const QVariantMap& param, CLNContactResult result);
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Success = std::function<void(const CLNRequestTaskPtr& task, const QByteArray& data)>;
    using Failure = std::function<void(const CLNRequestTaskPtr& task, const QString& error)>;
    static CLNRequestTaskPtr downloadByGet(
        const QUrl& url, Progress progress, Success success, Failure failure);
    static CLNRequestTaskPtr downloadResource(const QUrl& url, CLNContactResult result);
    static CLNRequestTaskPtr downloadResourceNoCache(const QUrl& url, CLNContactResult result);
    static void downloadSound(const QString& path, CLNContactResult result);
    static void downloadSoundURL(const QUrl& url, CLNContactResult result);

    // ---- reply checks ---------------------------------------------------------------------
    // True when the reply is an error: missing, not an object, or "result" reads 1.
    static bool checkErrorAbsent(const QVariant& reply);
    static bool checkErrorAndProc(const QVariant& reply);
    // For "result" 8 or 9: forced-logout mode on, "notifyForceLogout" posted, true.
    static bool _checkForceLogout(const QVariant& reply);
    static void _proc4permissionWithServerResponse(const QVariant& reply);
    // The records' employee ids joined with ",".
    static QString array2StringJoin(const QList<EmployEntityPtr>& employs);

    // ---- contacts API (GET under "vclient/contacts/", session parameters added) -----------
    static CLNRequestTaskPtr checkServerContactTimestamp(qint64 timeStamp, CLNContactResult block);
    static CLNRequestTaskPtr getUserOnlineInfo(CLNContactResult result);
    static CLNRequestTaskPtr contactGroupFindAll(CLNContactResult result);
    static CLNRequestTaskPtr contactGroupAddEmploy(
        const EmployEntityPtr& employ, int toGourpId, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupAddName(const QString& name, const QString& mobile,
        const QString& email, int toGourpId, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupAddContacts(
        const QStringList& contactIds, int toGourpId, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupRemoveContacts(
        const QStringList& contactIds, int fromGroupId, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupDeleteByContactId(const QString& contactId, CLNContactResult result);
    // Without ids nothing is sent: result(null, invalid) at once and a null task.
    static CLNRequestTaskPtr contactGroupResortGroup(
        int groupId, const std::optional<QStringList>& contactIds, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupResortGroups(
        const std::optional<QList<int>>& groupIds, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupCreateGroupWithName(
        const QString& groupName, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupUpdateGroupWithName(
        int groupId, const QString& withName, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupUpdateGroupGroupName(
        int groupId, const QString& groupName, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupMoveMember(
        const QString& contactId, int newGroupId, CLNContactResult result);
    static CLNRequestTaskPtr contactGroupDeleteGroup(int groupId, CLNContactResult result);
};
