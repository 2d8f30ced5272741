#pragma once

#include <platform/Json.h>
#include <platform/Logger.h>

#include <QVariantMap>

// Helpers shared by the router's source files.
namespace corvanel::router {

// A diagnostic line: written to standard output only in the common library's debug mode.
inline void debugLine(const QString& text)
{
    Logger::instance().diagnostic(text);
}

// The text of `key`, null-safe.
inline QString stringOf(const QVariantMap& map, const char* key)
{
    return json::toString(objectForKeyNullSafe(map, QString::fromLatin1(key)));
}

} // namespace corvanel::router
