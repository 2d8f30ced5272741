/*
 * Packs a file or folder into a zip file, or a byte array into a zip held in memory, both through
 * libzip. Adding an entry only registers its source; the contents are read and compressed in
 * zip_close, so sources must stay available until then and errors can surface that late. Ownership
 * decides the cleanup: a source belongs to the archive once it is added, and an archive that was
 * not closed successfully must be discarded.
 */
#include "shell/ZipData.h"

#include <platform/Files.h>
#include <platform/Logger.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>

#include <zip.h>

#include <cerrno>

namespace {

// Registers one file under entryName, replacing an entry of that name. Offset 0 and length -1 mean
// the whole file.
bool addFile(zip_t* archive, const QString& path, const QString& entryName)
{
    zip_source_t* source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
    if (!source) {
        return false;
    }
    if (zip_file_add(archive, entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
        < 0) {
        // The archive takes the source over only when the add succeeds, so here it is still ours
        // to free.
        zip_source_free(source);
        return false;
    }
    return true;
}

// Adds the folder under its own name, with hidden and system files but without symbolic links. The
// first failure stops the walk, and the caller then drops the whole archive.
bool addFolder(zip_t* archive, const QString& folder, const QString& skipPath)
{
    const QString root = QFileInfo(folder).fileName();
    // The root gets an entry of its own so that an empty folder still yields an archive: libzip
    // writes no file for one without entries.
    if (zip_dir_add(archive, root.toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0) {
        return false;
    }
    const QDir base(folder);
    QDirIterator it(folder,
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The destination may lie inside the folder, where an archive from an earlier run would
        // otherwise be packed into its own replacement.
        if (info.isSymLink() || info.absoluteFilePath() == skipPath) {
            continue;
        }
        // For the folder "/tmp/docs", the file "/tmp/docs/sub/a.txt" becomes "docs/sub/a.txt".
        const QString entry = root + QLatin1Char('/') + base.relativeFilePath(path);
        const bool added = info.isDir()
            ? zip_dir_add(archive, entry.toUtf8().constData(), ZIP_FL_ENC_UTF_8) >= 0
            : addFile(archive, path, entry);
        if (!added) {
            return false;
        }
    }
    return true;
}

// What went wrong, in the interface language: libzip's own texts are English only (they go to
// the log).
QString reasonOf(zip_error_t* error)
{
    QString what;
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_OPEN:
        what = QCoreApplication::translate("ZipData", "无法打开文件");
        break;
    case ZIP_ER_TMPOPEN:
        what = QCoreApplication::translate("ZipData", "无法创建临时文件");
        break;
    case ZIP_ER_RENAME:
        what = QCoreApplication::translate("ZipData", "无法把压缩文件放到目标位置");
        break;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_EOF:
        what = QCoreApplication::translate("ZipData", "读取文件出错");
        break;
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
        what = QCoreApplication::translate("ZipData", "写入压缩文件出错");
        break;
    case ZIP_ER_REMOVE:
        what = QCoreApplication::translate("ZipData", "无法删除文件");
        break;
    case ZIP_ER_NOENT:
        what = QCoreApplication::translate("ZipData", "文件不存在");
        break;
    case ZIP_ER_EXISTS:
        what = QCoreApplication::translate("ZipData", "文件已存在");
        break;
    case ZIP_ER_MEMORY:
        what = QCoreApplication::translate("ZipData", "内存不足");
        break;
    default:
        what = QCoreApplication::translate("ZipData", "压缩出错（错误码 %1）").arg(zip_error_code_zip(error));
        break;
    }
    // Only system-type errors carry an errno; its text is added in brackets after the general
    // reason.
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
        return QCoreApplication::translate("ZipData", "%1（%2）")
            .arg(what, corvanel::files::systemErrorText(zip_error_code_system(error)));
    }
    return what;
}

} // namespace

// Returns the absolute path of the archive, or a null string with the reason in `why` when that is
// given. Missing parent folders of the destination are created.
QString ZipData::zipURL(const QString& sourcePath, const QString& destinationPath, QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why) {
            *why = reason;
        }
        return QString();
    };
    // Cleaning drops a trailing slash; with "/tmp/docs/" fileName() would be empty, and so would
    // the root entry's name.
    const QFileInfo source(QDir::cleanPath(sourcePath));
    if (sourcePath.isEmpty() || !source.exists()) {
        return fail(QCoreApplication::translate("ZipData", "没有可压缩的内容"));
    }
    // Without a destination the archive goes beside the source: "/tmp/docs" gives "/tmp/docs.zip".
    const QString destination = QFileInfo(
        destinationPath.isEmpty() ? source.absoluteFilePath() + QStringLiteral(".zip") : destinationPath)
                                    .absoluteFilePath();
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // libzip says only "operation not supported" of a folder standing at the destination.
    if (QFileInfo(destination).isDir()) {
        return fail(corvanel::files::systemErrorText(EISDIR));
    }

    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(destination).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        // No archive exists to ask for its error, so the bare code is wrapped in an error object
        // that reasonOf can read.
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&details));
        const QString shown = reasonOf(&details);
        zip_error_fini(&details);
        corvanel::logWarning(QStringLiteral("ZipData: cannot create an archive (libzip error %1: %2)").arg(error).arg(reason));
        return fail(shown);
    }
    const bool added = source.isDir() ? addFolder(archive, source.absoluteFilePath(), destination)
                                      : addFile(archive, source.absoluteFilePath(), source.fileName());
    // libzip writes to a temporary file and renames it on close, so a failure leaves no
    // half-written archive behind.
    if (!added || zip_close(archive) < 0) {
        // Both texts are taken before zip_discard, which frees the archive and the error stored in
        // it. After a failed add zip_close is never reached, so nothing is written.
        const QString reason = QString::fromUtf8(zip_strerror(archive));
        corvanel::logWarning(QStringLiteral("ZipData: cannot write the archive: %1").arg(reason));
        const QString shown = reasonOf(zip_get_error(archive));
        zip_discard(archive);
        return fail(shown);
    }
    return destination;
}

// Returns an archive with a single entry, or an empty array on failure. Empty input still gives a
// non-empty result, since the archive then holds one entry of zero length.
QByteArray ZipData::zip(const QByteArray& data)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer that libzip grows as it writes the archive into it.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        zip_error_fini(&error);
        return {};
    }
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        // The archive owns the buffer only once it has been opened; until then it must be freed
        // here.
        zip_source_free(buffer);
        zip_error_fini(&error);
        return {};
    }
    zip_source_keep(buffer); // read back after the archive is closed
    QByteArray result;
    const QByteArray name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    // The bytes are not copied, and the final 0 tells libzip not to free them: `data` has to stay
    // unchanged until zip_close has read it.
    zip_source_t* entry
        = zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
    bool ok = entry != nullptr;
    if (ok && zip_file_add(archive, name.constData(), entry, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(entry);
        ok = false;
    }
    if (!ok || zip_close(archive) < 0) {
        zip_discard(archive);
        // Gives back the reference taken by zip_source_keep; zip_discard has released only the
        // archive's own.
        zip_source_free(buffer);
        zip_error_fini(&error);
        return {};
    }
    if (zip_source_open(buffer) == 0) {
        // The offset at the end is the archive's size; reading then starts again from the
        // beginning.
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            result.resize(static_cast<qsizetype>(size));
            // A short or failed read clears the result, so a truncated archive is never returned.
            if (zip_source_read(buffer, result.data(), static_cast<zip_uint64_t>(size)) != size) {
                result.clear();
            }
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return result;
}
