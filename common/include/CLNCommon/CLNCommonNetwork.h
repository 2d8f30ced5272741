#pragma once

#include "clncommondevezorur_export.h"

#include <CLNCommon/CLNRequest.h>

#include <QSslConfiguration>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkRequest;

// The one HTTP session of the process and the request core that every HTTP client of the
// system (contacts, messaging, application, call and booking clients) builds on.
//
// Requests may be started from any thread; the transfer runs on the main thread and every
// callback (progress and completion) runs there too.
//
// TLS: the system's trust store, plus the PEM certificates of the file named by the setting
// "CLNCommon/caBundlePath" when it is set. Certificate errors always fail the request.
class CLNCOMMONDEVEZORUR_EXPORT CLNCommonNetwork {
public:
    // The shared session, living on the main thread (created on first use).
    static QNetworkAccessManager* sessionManager();
    // The connections of pictures and file bodies, apart from the session's (Qt keeps six to a
    // host for each manager): downloads that crawl or stall there never hold back the logout,
    // a directory check or a message. Main thread, created on first use. Requests go here
    // through CLNRequest::Pool::Pictures; a download that streams to disk by itself may use it
    // directly.
    static QNetworkAccessManager* picturesManager();
    // How many requests of the pictures' pool run at once (6 unless changed, at least 1); the
    // others wait, first asked first run. Main thread.
    static void setPictureSlots(int count);
    static int pictureSlots();
    // Requests of the pictures' pool running and waiting now. Main thread.
    static int picturesRunning();
    static int picturesWaiting();
    // What a request of the pictures' pool must receive within each transfer time-out (or what
    // is left of the length it declared) to keep its place; the window is never shorter than
    // kMinPaceWindowMs, as a busy machine's pause is not a crawling server.
    static constexpr qint64 kMinPictureBytesPerWindow = 8 * 1024;
    static constexpr int kMinPaceWindowMs = 2000;
    // Adds the CAs of the "CLNCommon/caBundlePath" setting to the trust of an https request;
    // for requests sent on the session manager without startRequest().
    static void applyTrust(QNetworkRequest& request);
    // The TLS settings of every connection to our servers (the message link too): the system's
    // trust store plus the CAs of "CLNCommon/caBundlePath"; peers are always verified.
    static QSslConfiguration tlsConfiguration();

    // The time-outs of requests that set none: the longest silence while connecting, sending
    // or receiving, and the longest whole request (0: none). 30 s and 5 min unless changed.
    // A request sent on a manager directly sets its own (QNetworkRequest::setTransferTimeout
    // with defaultTransferTimeoutMs()): a manager's default could not be turned off per request.
    static void setDefaultTimeouts(int transferTimeoutMs, int deadlineMs);
    static int defaultTransferTimeoutMs();
    static int defaultDeadlineMs();

    // Starts a request; answers its task at once. The completion runs exactly once, on the
    // main thread, also after cancel().
    static CLNRequestTaskPtr startRequest(CLNRequest request, CLNRequestCompletion completion);

    // A new JSON reply reader (see CLNJsonResponseSerializer).
    static CLNResponseSerializerPtr _createJsonSerializer();
    // A reader handing over the body bytes.
    static CLNResponseSerializerPtr createRawSerializer();

    // base + path with exactly one "/" between them; a path that starts with "http://" or
    // "https://" (any letter case) is answered unchanged.
    static QString joinURL(const QString& base, const QString& path);
    // joinURL() of CLNCommonConfig::serverURL().
    static QString absURLFromPath(const QString& path);
    // The large version of an avatar picture: every ".jpg" becomes ".big.jpg"; an empty URL
    // stays empty.
    static QUrl bigAvatarURL(const QUrl& avatar);

    // Form-encoded POST of `parameters` after dictionaryWithRequestParam, JSON reply.
    // result(task, reply) on the main thread; reply is invalid on any failure. A forced
    // logout reply (checkForceLogout) never reaches `result`.
    static CLNRequestTaskPtr commonPostRequest(const QString& path, const QVariantMap& parameters,
                                               CLNRequestCompletion result);

    // YES (true) when the reply is an error: null, not a map, or "result" with integer value 1.
    static bool checkErrorAbsent(const QVariant& reply);

    // True when the reply is a map whose "result" reads 8 or 9 (server ended the session).
    static bool isForceLogoutReply(const QVariant& reply);
    // The text to show for a forced logout: "msg" when not empty, else the localised
    // "您的账号在另一台设备登录，请重新登录".
    static QString forceLogoutMessage(const QVariant& reply);
    // The forced-logout rule of the libraries' clients: for such a reply, switches forced
    // logout mode on, posts kNotifyForceLogout {"msg": text} (at once on the main thread,
    // else queued to it) and answers true.
    static bool checkForceLogout(const QVariant& reply);

    // Form encoding of parameters (keys in map order, UTF-8, percent-encoded); lists as
    // key[]=v, maps as key[sub]=v.
    static QByteArray queryStringFromParameters(const QVariantMap& parameters);
};
