#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// The reading of one page-bridge address of the embedded browser: type 0 not a bridge
// address, 1 configuration ("cln3browser://config?" with its parameters), 2 login
// ("cln3browser://login"), 3 QR scan ("cln3browser://captureqr"). An address is a bridge
// address only when it begins with the marker (letters in any case): a marker further inside
// another address names nothing.
class CORVANEL_APP_EXPORT JSStationParser {
public:
    enum Type : qint64 { None = 0, Config = 1, Login = 2, CaptureQR = 3 };
    using ConfigCompletion = std::function<void(bool success, const QString& message, const QVariant& reply)>;

    static JSStationParser initUrl(const QString& address);
    // key=value pieces split at "&", no percent decoding; a later key replaces an earlier one;
    // pieces without "=" are skipped.
    static QVariantMap subString(const QString& text);
    // Compact UTF-8 JSON.
    static QByteArray jsonData(const QVariant& object);
    // The configuration request for the parameters' "clientid" and "clientsecret"; nothing
    // happens for empty parameters.
    static void dloadConfig(const QVariantMap& parameters, ConfigCompletion completion);
    // Who is logged in, for the page: userId, userName, tokenSn, userPhoto, domain, lang (all
    // texts; empty texts without a session).
    static QVariantMap loginIdentity();

    QVariantMap data;
    qint64 type = None;
};

// The server call of the configuration bridge. Class methods only; main thread only.
class CORVANEL_APP_EXPORT JSStationService {
public:
    JSStationService() = delete;
    // POST "oauth/token" with the implicit grant; (false, message, nothing) on a failed reply,
    // (true, nothing, reply) otherwise.
    static void dloadConfigResult(const QString& clientId, const QString& secret,
        JSStationParser::ConfigCompletion completion);
};
