#pragma once

#include "corvanel_platform_export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Lenient readers of decoded JSON values, reading the way the server's other clients do:
// a number, a numeric string ("8a" reads 8, " 12" reads 12, "abc" reads 0) or a bool.
// A missing value or JSON null reads as the fallback.
namespace corvanel::json {

CORVANEL_PLATFORM_EXPORT bool isNull(const QVariant& value); // invalid or JSON null
CORVANEL_PLATFORM_EXPORT int toInt(const QVariant& value, int fallback = 0);
CORVANEL_PLATFORM_EXPORT qint64 toInt64(const QVariant& value, qint64 fallback = 0);
CORVANEL_PLATFORM_EXPORT double toDouble(const QVariant& value, double fallback = 0);
CORVANEL_PLATFORM_EXPORT bool toBool(const QVariant& value, bool fallback = false);
// Strings as they are, numbers in their shortest decimal form, bools as "1"/"0".
CORVANEL_PLATFORM_EXPORT QString toString(const QVariant& value, const QString& fallback = {});

// Decode bytes holding a JSON object or array; nullopt-like invalid QVariant on failure.
CORVANEL_PLATFORM_EXPORT QVariant parse(const QByteArray& bytes);
// Compact JSON text of a map or list (JSON null for invalid values).
CORVANEL_PLATFORM_EXPORT QByteArray toCompactJson(const QVariant& value);

} // namespace corvanel::json

// The null-safe family on dictionaries: JSON null reads as absent.
namespace corvanel {

CORVANEL_PLATFORM_EXPORT QVariant objectForKeyNullSafe(const QVariantMap& map, const QString& key);
// The value when it is a list / map, else an empty one.
CORVANEL_PLATFORM_EXPORT QVariantList objectForKeyNullSafeArray(const QVariantMap& map, const QString& key);
CORVANEL_PLATFORM_EXPORT QVariantMap objectForKeyNullSafeDictionary(const QVariantMap& map, const QString& key);
CORVANEL_PLATFORM_EXPORT QVariant objectForKey(const QVariantMap& map, const QString& key, const QVariant& nullSafeValue);
CORVANEL_PLATFORM_EXPORT bool hasNoNullKey(const QVariantMap& map, const QString& key);
CORVANEL_PLATFORM_EXPORT bool hasNoEmptyKey(const QVariantMap& map, const QString& key);
// Copies without null values, nested maps and lists included.
CORVANEL_PLATFORM_EXPORT QVariantMap toNoNullDictionary(const QVariantMap& map);
CORVANEL_PLATFORM_EXPORT QVariantList toNoNullArray(const QVariantList& list);

} // namespace corvanel
