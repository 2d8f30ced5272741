#pragma once

#include "clnmessagedevezorur_export.h"

#include <QString>

#include <functional>
#include <QVariantMap>

#include <optional>

// Paths and file operations of the messaging library. Cached files lie directly in the
// user's Caches folder; received attachments go to <Downloads>/Corvanel. No state, no lock:
// callable from any thread.
class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageCacheMgr {
public:
    // Every "/" replaced by "_".
    static QString formatUrlString(const QString& text);
    // A name from outside as one safe file name: "/" (and "\") become "_", NUL characters are
    // dropped, "", "." and ".." are replaced, at most 255 UTF-8 bytes.
    static QString safeName(const QString& name);

    // <Caches>/<safe flat name>.
    static QString path4relative(const QString& name);
    // <Caches>/<user id>_<domain>/<safe flat name>: cache files that belong to one account
    // (folder created 0700 when missing).
    static QString path4userRelative(const QString& name);
    // That account's folder (<Caches>/<user id>_<domain>); nothing is created.
    static QString userFolder(const QString& userId, const QString& domain);
    // <Downloads>/Corvanel; nothing is created.
    static QString downloadAttachmentDir();
    // Creates the download folder (0700) when missing, then <folder>/<safe flat name>; the
    // path is returned even when the folder cannot be made.
    static QString path4download(const QString& name);
    // The first free name in the folder: name, base(1).ext, base(2).ext, ... The extension is
    // the part from the last "."; the name is made safe first. A name `taken` answers true for
    // counts as used as well.
    static QString name4name(const QString& name, const QString& inDirectory,
        const std::function<bool(const QString& path)>& taken = {});

    static bool fileExist(const QString& path);
    // Removes a regular file (never a folder, never recursing); nothing for an empty path or
    // when nothing is there.
    static void deleteFile(const QString& path);

    // Dictionary cache files (JSON, written atomically 0600, null values dropped).
    static std::optional<QVariantMap> loadDictFromFile(const QString& path);
    static void writeFile(const QString& path, const QVariantMap& dict);
};
