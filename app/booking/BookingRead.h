#pragma once

// The null-safe readers the booking models use on server records: JSON null reads as absent,
// numbers are read the lenient way ("8a" gives 8).

#include <platform/Json.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace booking::read {

inline bool has(const QVariantMap& raw, const QString& key)
{
    return corvanel::hasNoNullKey(raw, key);
}

inline qint64 integer(const QVariantMap& raw, const QString& key, qint64 fallback = 0)
{
    return corvanel::json::toInt64(corvanel::objectForKeyNullSafe(raw, key), fallback);
}

inline double number(const QVariantMap& raw, const QString& key)
{
    return corvanel::json::toDouble(corvanel::objectForKeyNullSafe(raw, key));
}

inline bool boolean(const QVariantMap& raw, const QString& key)
{
    return corvanel::json::toBool(corvanel::objectForKeyNullSafe(raw, key));
}

// The value as text; a null QString when absent.
inline QString text(const QVariantMap& raw, const QString& key)
{
    const QVariant value = corvanel::objectForKeyNullSafe(raw, key);
    return corvanel::json::isNull(value) ? QString() : corvanel::json::toString(value);
}

// Milliseconds since 1970 as a date of whole seconds, the milliseconds cut toward zero; an
// absent value gives the 1970 instant.
inline QDateTime dateFromMillis(qint64 millis)
{
    return QDateTime::fromSecsSinceEpoch(millis / 1000);
}

} // namespace booking::read
