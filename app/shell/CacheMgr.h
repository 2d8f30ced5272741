#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The application's small files in the user's cache folder: structured cache files (JSON,
// written atomically, owner-only, null values left out) and downloaded pictures.
// Class methods only; errors are ignored (a failed write leaves the old file, a missing or
// unreadable file reads as nothing).
class CORVANEL_APP_EXPORT CacheMgr {
public:
    CacheMgr() = delete;

    // The account of the last remembered login (no secrets); with a stored user id it makes
    // the automatic login at start-up.
    static constexpr char kUserAccountFile[] = "FILE_USER_ACCOUNT.json";

    static QString getDownloadRoot();
    static QString getDocRoot();

    // The name with every "/" replaced by "_" (and "." / ".." made harmless), so a cache
    // name never leaves the cache folder.
    static QString formatUrlString(const QString& name);
    static QString path4relative(const QString& name);
    static QString docPath4relative(const QString& name);

    static bool fileExist(const QString& path);
    // Removes the file or folder; an empty path is ignored.
    static void deleteFile(const QString& path);
    // Removes "FILE_CONTACT.json" (every login and logout).
    static void clearAllCache();

    static std::optional<QVariantMap> loadDictFromFile(const QString& path);
    static std::optional<QVariantList> loadArrayFromFile(const QString& path);
    // Null-free copy, written atomically; answers whether the file was written.
    static bool writeFile(const QString& path, const QVariantMap& dict);
    static bool writeFile(const QString& path, const QVariantList& array);
    // A map or a list; nothing is written for JSON null or any other value.
    static bool writeFile(const QString& path, const QVariant& value);
    // Reads the array file (missing counts as empty), puts the dictionary first, writes it back.
    static void prependDictinary(const QVariantMap& dict, const QString& path);

    // Downloaded pictures, keyed by the whole URL: two hosts with the same path never share
    // a file. What they hold on the disk is bounded in bytes (pictureCacheBudget()): past it,
    // the least recently read or written go, removed on a worker. The recency is kept in
    // memory (rebuilt from the files' times on a worker at the first use) and is written to a
    // file's time when it was last written long ago, so the order outlives a restart.
    // Every reader finds a picture's file through cachedImagePath(): that is the read that
    // makes a picture recent.
    static QString cachedImagePath(const QUrl& url);
    static QImage cachedImage(const QUrl& url);
    static bool saveCachedImage(const QUrl& url, const QByteArray& data);

    // The user's setting (in megabytes) and its default.
    static constexpr char kPictureBudgetKey[] = "PictureCacheMegabytes";
    static constexpr qint64 kDefaultPictureBudgetMiB = 256;
    // The most the setting may ask for (1 TiB): more would overflow the budget in bytes.
    static constexpr qint64 kMaxPictureBudgetMiB = qint64(1) << 20;
    static qint64 pictureCacheBudget();
    // The bytes the cached pictures hold, as counted (whole once the first count has run).
    static qint64 pictureCacheBytes();
    // Removes every cached picture (a logout: colleagues' faces and the pictures of the user's
    // chats are not left to the next user of the machine). On a worker.
    static void clearPictureCache();
    // Until the count, the removals and the clears asked for so far have run (tests).
    static void waitForPictureCache();

    // A folder of the logged-in user's own under the cache folder (owner-only, made on first
    // use), keyed by the user id and the enterprise's domain as the user's databases are: what
    // the user sends is readied and kept there, and a logout the user asks for removes it
    // whole. Empty while nobody is logged in.
    static QString userFilesRoot();
    // Where that folder was kept by the user id alone, which the same id in two enterprises
    // shared (never made here). Rows stored then name their copies there by their whole path;
    // the failed-upload copies are looked for there too. Empty while nobody is logged in.
    static QString formerUserFilesRoot();
    // Removes what is the user's in the cache folder (a clearing logout: nothing of theirs is
    // left to the next user of the machine; a quit keeps it all): their own folder (and the
    // former one by the user id alone), the chat files and pictures cached for them and the
    // short-video copies made of those, their account's folder of the messaging library, and
    // the directory archive. Folders are moved aside at once, so a new session never meets the
    // removal; files go on a worker.
    static void removeUserFiles(const QString& userId, const QString& domain);
    // Until the removals asked for so far have run (tests).
    static void waitForUserFilesRemoval();

    // "CACHE_HOME_APP_<user id>.json"
    static QString filename4homeAppCache();
};
