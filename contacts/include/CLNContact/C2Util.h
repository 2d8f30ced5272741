#pragma once

#include "clncontactdevezorur_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace corvanel {
class Database;
}

// Fills the directory database from the server: the whole directory from its password-
// protected zip archive, or changed rows from the synchronisation reply.
//
// The full import never loses the directory: the archive is read completely first, and the
// old rows are replaced by the new ones in one write transaction, so any failure leaves the
// old directory in place.
class CLNCONTACTDEVEZORUR_EXPORT C2Util {
public:
    // ---- settings --------------------------------------------------------------------------
    // The archive's password (a company-wide key; never logged).
    static QString archivePassword();
    static void setArchivePassword(const QString& password);
    // Limits of one download and of what an archive may unpack to. The import reads the
    // employee files and the department file in pieces, so its memory grows neither with the
    // people nor with lines it cannot use, only with the departments it keeps: the caps only
    // stop what no directory is. A directory of 700,040 people is an archive of 15.4 MB
    // unpacking to 109 MiB (7.3 times its size; 100,040 people: 2.2 MB and 15.8 MB).
    struct Limits {
        qint64 maxArchiveBytes = 64LL * 1024 * 1024; // some 3 million people
        qint64 maxEntryBytes = 64LL * 1024 * 1024; // one file
        qint64 maxTotalBytes = 512LL * 1024 * 1024; // all files read
        // And each file read no more than this many times its own packed size (0: any): a zip
        // bomb packs a thousand to one. Entries that are never read do not count.
        int maxUnpackRatio = 32;
        // Entries of the archive's directory (a file of 1,000 people each, and the departments):
        // the zip library spends some 700 bytes on each before anything else is asked.
        int maxEntries = 4096;
        // The longest silence of the download; -1: the session's (CLNCommonNetwork).
        int transferTimeoutMs = -1;
    };
    static Limits limits();
    static void setLimits(const Limits& limits);

    // ---- full import ----------------------------------------------------------------------
    // Downloads the archive (http or https only) and imports it on a worker, the old directory
    // answering lookups until the new one is in. Called on the main thread; the completion runs
    // on the main thread once the import has ended (at once for a null address, unless
    // another archive is in flight). Of downloads asked for close together the newest stands:
    // one archive is in flight at a time, from its download to the end of its import; a later
    // download replaces one still coming, and one asked for during the import runs once after
    // it (the newest of those asked); an archive that arrives after a newer one was asked for
    // is not imported; the completion of either reports how the newer one went. An archive is
    // kept on disk (contact2.zip) only once the directory took it. When the directory already
    // there stays after a failure, kNotifyDirectoryUpdateFailed says why.
    static void downloadContactWithPath(const QString& url, std::function<void(bool ok)> block);
    // Where the last archive the directory took is kept.
    static QString archiveCopyPath();
    // Unpacks the expected text files ("user%04d.txt", "department.txt") of the archive into
    // the folder. NO when the archive cannot be opened or an expected entry cannot be read.
    static bool decompressFile(const QString& zipPath, const QString& dirPath);
    // Reads the archive file and replaces the employ and dept tables with its content, on the
    // caller's thread (a worker's: it takes half a second and more at 100,000 people). The
    // employee files are read in pieces as they are written. YES only when the archive held
    // "user0001.txt" and "department.txt", the files it takes (the employee files up to the
    // first number missing) were read whole within the caps, and at least one employee row was
    // written; otherwise the tables keep their rows.
    static bool importArchive(const QString& zipPath);
    // The same from the archive's bytes.
    static bool importArchiveData(const QByteArray& zipData);
    // The same from the unpacked texts, by file name.
    static bool importFiles(const QHash<QString, QByteArray>& files);

    // Depth of a department from the depths of those already seen: parent's depth plus one,
    // 0 for a root or a parent not seen yet; stored under the department id.
    static int _findDeep(QHash<QString, int>& depths, const QString& deptId, const QString& parentId);

    // ---- incremental rows (inside a unit of work of the write queue) -----------------------
    static void insertDeptWithRaw(const QVariantMap& raw, corvanel::Database& db);
    static void updateDeptWithRaw(const QVariantMap& raw, corvanel::Database& db);
    static void insertEmployWithRaw(const QVariantMap& raw, corvanel::Database& db);
    static void updateEmployWithRaw(const QVariantMap& raw, corvanel::Database& db);
};
