#include "shell/CacheMgr.h"

#include "shell/UserConfig.h"

#include <platform/Files.h>
#include <platform/StandardPaths.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString CacheMgr::getDownloadRoot()
{
    return corvanel::StandardPaths::caches();
}

QString CacheMgr::getDocRoot()
{
    return corvanel::StandardPaths::caches();
}

QString CacheMgr::formatUrlString(const QString& name)
{
    return corvanel::files::safeFileName(name);
}

QString CacheMgr::path4relative(const QString& name)
{
    return QDir(getDownloadRoot()).filePath(formatUrlString(name));
}

QString CacheMgr::docPath4relative(const QString& name)
{
    return QDir(getDocRoot()).filePath(formatUrlString(name));
}

bool CacheMgr::fileExist(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

void CacheMgr::deleteFile(const QString& path)
{
    if (path.isEmpty()) {
        return;
    }
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
    } else if (info.exists() || info.isSymLink()) {
        QFile::remove(path);
    }
}

void CacheMgr::clearAllCache()
{
    deleteFile(path4relative(QStringLiteral("FILE_CONTACT.json")));
}

std::optional<QVariantMap> CacheMgr::loadDictFromFile(const QString& path)
{
    const QVariant value = corvanel::files::readJson(path);
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value.toMap();
}

std::optional<QVariantList> CacheMgr::loadArrayFromFile(const QString& path)
{
    const QVariant value = corvanel::files::readJson(path);
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return value.toList();
}

bool CacheMgr::writeFile(const QString& path, const QVariantMap& dict)
{
    return corvanel::files::writeJson(path, dict);
}

bool CacheMgr::writeFile(const QString& path, const QVariantList& array)
{
    return corvanel::files::writeJson(path, array);
}

bool CacheMgr::writeFile(const QString& path, const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        return writeFile(path, value.toMap());
    }
    if (value.typeId() == QMetaType::QVariantList) {
        return writeFile(path, value.toList());
    }
    return false;
}

void CacheMgr::prependDictinary(const QVariantMap& dict, const QString& path)
{
    QVariantList array = loadArrayFromFile(path).value_or(QVariantList());
    array.prepend(dict);
    writeFile(path, array);
}

QString CacheMgr::cachedImagePath(const QUrl& url)
{
    const QByteArray digest
        = QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256)
              .toHex();
    return path4relative(QStringLiteral("img_%1").arg(QString::fromLatin1(digest)));
}

QImage CacheMgr::cachedImage(const QUrl& url)
{
    if (url.isEmpty()) {
        return {};
    }
    const QString path = cachedImagePath(url);
    if (!QFileInfo::exists(path)) {
        return {};
    }
    return QImage(path);
}

bool CacheMgr::saveCachedImage(const QUrl& url, const QByteArray& data)
{
    if (url.isEmpty()) {
        return false;
    }
    return corvanel::files::writeAtomically(cachedImagePath(url), data);
}

QString CacheMgr::filename4homeAppCache()
{
    return QStringLiteral("CACHE_HOME_APP_%1.json").arg(UserConfig::getUserId());
}
