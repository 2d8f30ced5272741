#pragma once

// Helpers shared by the message model's sources (not installed).

#include "../../transport/src/MessagingLog.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <QVariant>

namespace messaging::model {

// The application's translation of a Chinese-keyed text; the key itself when there is none.
inline QString localized(const char* chineseKey)
{
    return QCoreApplication::translate("CLNMessage", chineseKey);
}

// The URL when it is http(s); network JSON may not point this client at anything else.
inline QUrl remoteOnly(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? url : QUrl();
}

// True for a "file:" URL text in any case: network JSON may not name local files.
inline bool isFileURLText(const QString& text)
{
    return text.trimmed().startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

// A text value of a record: strings as they are, numbers in full; empty for null or missing.
QString textValue(const QVariant& value);

// The first 32 hex digits of the SHA-256 of the address's full text. Generated cache names
// carry it, so two addresses that end alike (two servers, or file ids that count up) never
// name the same cache file, while the address itself (and any token in it) stays out of the name.
QString addressDigest(const QUrl& address);

// A generated cache file name: "<user>_<kind>_<addressDigest>", then "_" and `readable` when
// that is not empty, then `extension`, as one safe file name (sanitizedFileName).
QString generatedCacheName(
    const QString& kind, const QUrl& address, const QString& readable, const QString& extension = {});
// Whether the file name starts with a name generatedCacheName() made for the user (any kind,
// any address); never for an empty user id.
bool startsWithGeneratedCacheNameOf(const QString& fileName, const QString& userId);

// The last segment of the address's path (never its query or fragment), as a safe file name;
// empty when it has none.
QString readablePathPart(const QUrl& address);

// One safe file name: control characters (NUL included) removed, "/" and "\" made "_",
// "", "." and ".." replaced by the fallback, and at most 200 UTF-8 bytes, the extension kept.
QString sanitizedFileName(const QString& name, const QString& fallback = QStringLiteral("file"));
// sanitizedFileName() of a name a peer chose for a file saved in the user's download folder:
// no leading dot, no desktop launcher.
QString safeAttachmentName(const QString& name);

// True when `path` names an entry directly inside `folder`.
bool liesDirectlyIn(const QString& path, const QString& folder);

// The part after the last "/" of a URL text or path.
QString lastPathComponent(const QString& text);

} // namespace messaging::model
