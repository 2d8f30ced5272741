#pragma once

// A form POST to the local server as another person's client makes it, for tests where a
// second person acts: the reply's JSON object (empty when none came within the time).

#include "TestSupport.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace corvanel::test {

inline QVariantMap postForm(QNetworkAccessManager& nam, const QUrl& baseUrl, const QString& token, const QString& path,
    const QList<QPair<QString, QString>>& params, int timeoutMs)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("token"), token);
    for (const auto& [key, value] : params) {
        form.addQueryItem(key, value);
    }
    QNetworkRequest request(baseUrl.resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(nam.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
    if (!waitUntil([&] { return reply->isFinished(); }, timeoutMs)) {
        return {};
    }
    return QJsonDocument::fromJson(reply->readAll()).toVariant().toMap();
}

} // namespace corvanel::test
