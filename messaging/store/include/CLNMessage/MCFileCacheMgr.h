#pragma once

#include "clnmessagedevezorur_export.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// The fields of a file content body that a downloaded-file record keeps. The store takes
// this small struct rather than the body class, so it does not depend on the message model;
// a file body converts itself into one (thumbFileURL only for an image body).
struct MCFileRecord {
    QUrl fileURL;
    QString displayName;
    qint64 fileLength = 0;
    QDateTime createTime;   // invalid or 0: now
    QUrl thumbFileURL;      // image bodies only
    QString uniqueFileName; // name of the local copy
};

// Records of downloaded files in table userfile of the message database.
class CLNMESSAGEDEVEZORUR_EXPORT MCFileCacheMgr {
public:
    // One row per call (no duplicate check); nothing while the database is closed.
    static void saveCacheFile(const MCFileRecord& body);
    using CacheFilesBlock = std::function<void(const QList<MCFileRecord>& all, const QList<MCFileRecord>& documents,
        const QList<MCFileRecord>& pictures, const QList<MCFileRecord>& others)>;
    // Every record, newest first, read in one block on the group queue, and the same records
    // by the kind of their file address's name: documents (PDF, Word, PowerPoint, Excel,
    // text), pictures, and the rest.
    static void loadCacheFiles(const CacheFilesBlock& completion);

    // Where the finished download of a received attachment was saved, by its file address.
    // The name is not kept with the message, and a resumable download is not recorded in
    // userfile, so without this a restart downloaded the file again under a new "name(n)".
    // Kept per account in a small cache file (the newest kMaxRememberedAttachments); main
    // thread only.
    static constexpr int kMaxRememberedAttachments = 5000;
    static void rememberAttachment(const QUrl& fileURL, const QString& cacheFileName);
    // Null when none was remembered.
    static QString rememberedAttachment(const QUrl& fileURL);
};
