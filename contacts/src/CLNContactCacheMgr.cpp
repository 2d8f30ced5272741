#include "ContactSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <platform/Files.h>
#include <platform/Json.h>
#include <platform/PictureFormat.h>
#include <platform/StandardPaths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>

#include <unistd.h>

namespace {

QString nullText(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

} // namespace

QString CLNContactCacheMgr::getDownloadRoot()
{
    return corvanel::StandardPaths::caches();
}

QString CLNContactCacheMgr::getDocRoot()
{
    return corvanel::StandardPaths::caches();
}

QString CLNContactCacheMgr::formatUrlString(const QString& name)
{
    // Names may come from the network (image URLs).
    return corvanel::files::safeFileName(name);
}

QString CLNContactCacheMgr::path4relative(const QString& name)
{
    return getDownloadRoot() + QLatin1Char('/') + formatUrlString(name);
}

QString CLNContactCacheMgr::docPath4relative(const QString& name)
{
    return getDocRoot() + QLatin1Char('/') + formatUrlString(name);
}

bool CLNContactCacheMgr::fileExist(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

void CLNContactCacheMgr::deleteFile(const QString& path)
{
    if (!fileExist(path)) {
        return;
    }
    const QFileInfo info(path);
    const bool removed
        = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed) {
        contacts::diag(QStringLiteral("delete error = %1").arg(path));
    }
}

std::optional<QVariantList> CLNContactCacheMgr::loadArrayFromFile(const QString& path)
{
    const QVariant value = corvanel::files::readJson(path);
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return value.toList();
}

std::optional<QVariantMap> CLNContactCacheMgr::loadDictFromFile(const QString& path)
{
    const QVariant value = corvanel::files::readJson(path);
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value.toMap();
}

void CLNContactCacheMgr::writeFile(const QString& path, const QVariantList& array)
{
    if (!corvanel::files::writeJson(path, array)) {
        contacts::diag(QStringLiteral("写文件 [%1] 失败！！！").arg(path));
    }
}

void CLNContactCacheMgr::writeFile(const QString& path, const QVariantMap& dict)
{
    if (!corvanel::files::writeJson(path, dict)) {
        // The table's text carries one "%@" for the path.
        QString line = contacts::text("CLNContactCacheMgr_XieWenJianShiBai");
        if (line.contains(QLatin1String("%@"))) {
            line.replace(QLatin1String("%@"), path);
        } else {
            line += QLatin1Char(' ') + path;
        }
        contacts::diag(line);
    }
}

void CLNContactCacheMgr::writeFile(const QString& path, const QVariant& object)
{
    if (object.typeId() == QMetaType::QVariantList) {
        writeFile(path, object.toList());
    } else if (object.typeId() == QMetaType::QVariantMap) {
        writeFile(path, object.toMap());
    }
}

void CLNContactCacheMgr::prependDictinary(const QVariantMap& dict, const QString& toArrayFile)
{
    QVariantList array = loadArrayFromFile(toArrayFile).value_or(QVariantList {});
    array.prepend(dict);
    writeFile(toArrayFile, array);
}

QImage CLNContactCacheMgr::cachedImage(const QString& name)
{
    // A downloaded file: read only as the raster format its first bytes name, by that reader
    // alone (a vector document, whose reader lays out all of it, is no picture), and only an
    // ordinary file (a pipe in its place would hold the read for ever).
    int fd = -1;
    if (corvanel::files::openOrdinary(path4relative(name), &fd, nullptr) != corvanel::files::Look::Ordinary) {
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const QByteArray head = file.peek(corvanel::pictures::kHeadBytes);
    const QByteArray format = corvanel::pictures::readerNameOf(head);
    if (format.isEmpty()) {
        return {};
    }
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(false);
    // Counted at what the reader can make of it, not at what its header announces (a GIF's
    // frame of no height on a screen of 49,000 rows), and never more than Qt's readers may
    // hold of one picture.
    const QSize largest = corvanel::pictures::largestDecode(corvanel::pictures::formatOf(head), head, reader.size());
    if (largest.isEmpty() || qint64(largest.width()) * largest.height() * 4 > qint64(corvanel::pictures::kReaderLimitMiB) << 20) {
        return {};
    }
    return reader.read();
}

void CLNContactCacheMgr::saveCachedImage(const QString& name, const QByteArray& data)
{
    const QString fileName = formatUrlString(name);
    corvanel::files::writeAtomically(getDownloadRoot() + QLatin1Char('/') + fileName, data);
    contacts::diag(QStringLiteral("写入图片缓存 = %1").arg(fileName));
}

QString CLNContactCacheMgr::filename4homeAppCache()
{
    return QStringLiteral("CACHE_HOME_APP_%1.json").arg(nullText(CLNCommonConfig::currentUserId()));
}

QString CLNContactCacheMgr::filename4favor()
{
    return QStringLiteral("favor_%1_%2")
        .arg(nullText(CLNCommonConfig::currentUserId()), nullText(CLNCommonConfig::currentUserDomain()));
}

void CLNContactCacheMgr::clearAllCache()
{
    // The cache files outlive logout on purpose; nothing to clear.
}
