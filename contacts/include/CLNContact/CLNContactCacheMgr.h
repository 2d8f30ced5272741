#pragma once

#include "clncontactdevezorur_export.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Cache files of the contacts library, in the user's Caches folder. A relative cache name
// becomes a file name by turning every "/" into "_"; the files lie directly in that folder.
// Dictionaries and arrays are stored as JSON, written atomically, without null values.
class CLNCONTACTDEVEZORUR_EXPORT CLNContactCacheMgr {
public:
    static QString getDownloadRoot();
    static QString getDocRoot();
    static QString formatUrlString(const QString& name);
    static QString path4relative(const QString& name);
    static QString docPath4relative(const QString& name);

    static bool fileExist(const QString& path);
    static void deleteFile(const QString& path);

    // Nothing when the file is missing, unreadable or holds another kind of value.
    static std::optional<QVariantList> loadArrayFromFile(const QString& path);
    static std::optional<QVariantMap> loadDictFromFile(const QString& path);
    static void writeFile(const QString& path, const QVariantList& array);
    static void writeFile(const QString& path, const QVariantMap& dict);
    // A decoded JSON value: lists and maps are written as above, anything else (null
    // included) writes nothing.
    static void writeFile(const QString& path, const QVariant& object);
    // Inserts `dict` at the front of the array stored at `path` (none: an empty one).
    static void prependDictinary(const QVariantMap& dict, const QString& toArrayFile);

    // Null as well for a picture larger than one of Qt's readers may hold (kReaderLimitMiB).
    static QImage cachedImage(const QString& name);
    static void saveCachedImage(const QString& name, const QByteArray& data);

    // "CACHE_HOME_APP_<user id>.json" (a name, no folder).
    static QString filename4homeAppCache();
    // The name of the favourite-contacts list of the current user: "favor_<user id>_<domain>".
    // Named after the account, never after the session token.
    static QString filename4favor();

    static void clearAllCache();
};
