#pragma once

// Helpers shared by the services area (not installed).

#include "../../store/src/StoreLog.h"

#include <CLNMessage/CLNMessageNetwork.h>
#include <platform/Json.h>

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <QVariant>

namespace messaging {

// The fixed failure text of the services, through the localisation tables.
inline QString networkFailureText()
{
    return QCoreApplication::translate("CLNMessage", "哎呀呀,网络通讯失败了,请稍候再试");
}

// The reply's "msg" when it holds one that is not null, else `fallback`.
inline QString failureMessage(const QVariant& reply, const QString& fallback)
{
    const QVariant msg = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg"));
    if (msg.isValid() && !msg.isNull()) {
        return corvanel::json::toString(msg);
    }
    return fallback;
}

// An address taken from a server or peer record: http, https or a path relative to the
// server. Any other scheme ("file:", "javascript:", ...) gives no URL: a record must not point
// the client at its own files.
inline QUrl remoteURL(const QVariant& value)
{
    if (value.typeId() == QMetaType::QUrl) {
        const QString scheme = value.toUrl().scheme().toLower();
        return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? value.toUrl() : QUrl();
    }
    const QString text = corvanel::json::toString(value).trimmed();
    if (text.isEmpty()) {
        return {};
    }
    const QString scheme = QUrl(text).scheme().toLower();
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return {};
    }
    return CLNMessageNetwork::url4image(text);
}

} // namespace messaging
