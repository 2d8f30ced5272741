#include "MinaFrameLog.h"

#include <platform/Json.h>

#include <QVariantList>
#include <QVariantMap>

namespace mina::log {

namespace {

bool isSecretKey(const QString& key)
{
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("password"))
        || lower.contains(QLatin1String("passwd")) || lower.contains(QLatin1String("pwd"))
        || lower.contains(QLatin1String("secret")) || lower == QLatin1String("deviceid");
}

// Keys whose text is message content (chat text, file names, places, Base64 of whole frames).
bool isContentKey(const QString& key)
{
    static const QStringList keys{QStringLiteral("content"), QStringLiteral("source"),
        QStringLiteral("extAttr0"), QStringLiteral("extAttr1"), QStringLiteral("extAttr2"),
        QStringLiteral("body"), QStringLiteral("senderPic"), QStringLiteral("sessionIcon")};
    return keys.contains(key);
}

QVariant redactedValue(const QString& key, const QVariant& value, bool connectionFrame)
{
    const auto type = value.typeId();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList) {
        return redacted(value, connectionFrame);
    }
    if (connectionFrame && key != QLatin1String("markId")) {
        return QStringLiteral("***");
    }
    if (isSecretKey(key)) {
        return QStringLiteral("***");
    }
    if (isContentKey(key) && !corvanel::json::isNull(value)) {
        return QStringLiteral("<%1 chars>").arg(value.toString().size());
    }
    return value;
}

} // namespace

QVariant redacted(const QVariant& value, bool connectionFrame)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.insert(it.key(), redactedValue(it.key(), it.value(), connectionFrame));
        }
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& element : value.toList()) {
            out.append(redacted(element, connectionFrame));
        }
        return out;
    }
    return value;
}

QString text(const QVariant& value, bool connectionFrame)
{
    return QString::fromUtf8(corvanel::json::toCompactJson(redacted(value, connectionFrame)));
}

} // namespace mina::log
