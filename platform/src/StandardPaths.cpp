/*
 * Resolves the folders the application uses and creates those it writes to. Every lookup reads the
 * test root first: when one is set, a fixed subfolder of it replaces the platform's location.
 * Folders the application writes to go through ensured(), while pictures and documents go through
 * userFolder(), which creates nothing.
 */
#include "platform/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace corvanel {

namespace {

// Guards g_testRoot; testRoot() hands out a copy, so no caller holds the lock while touching the
// disk.
std::mutex g_mutex;
QString g_testRoot;

QString testRoot()
{
    std::lock_guard lock(g_mutex);
    return g_testRoot;
}

// The application's own folders hold databases, caches and settings: owner-only. The user's
// Downloads folder is created when missing and keeps its permissions.
QString ensured(const QString& path, bool ownerOnly)
{
    if (path.isEmpty()) {
        return path;
    }
    QDir().mkpath(path);
    constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any group or other bit triggers the reset: a folder at 0755 becomes 0700, one already at
    // 0700 is left alone.
    if (ownerOnly && (QFileInfo(path).permissions() & kOthers)) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return path;
}

QString folder(QStandardPaths::StandardLocation location, const QString& testSubfolder, bool ownerOnly = true)
{
    const QString root = testRoot();
    if (!root.isEmpty()) {
        return ensured(QDir(root).filePath(testSubfolder), ownerOnly);
    }
    return ensured(QStandardPaths::writableLocation(location), ownerOnly);
}

// A folder of the user's that the application only reads from: left as it is, or missing.
QString userFolder(QStandardPaths::StandardLocation location, const QString& testSubfolder)
{
    const QString root = testRoot();
    const QString path = root.isEmpty() ? QStandardPaths::writableLocation(location) : QDir(root).filePath(testSubfolder);
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

} // namespace

QString StandardPaths::caches()
{
    return folder(QStandardPaths::CacheLocation, QStringLiteral("Caches"));
}

QString StandardPaths::appData()
{
    return folder(QStandardPaths::AppDataLocation, QStringLiteral("AppData"));
}

QString StandardPaths::downloads()
{
    return folder(QStandardPaths::DownloadLocation, QStringLiteral("Downloads"), false);
}

QString StandardPaths::config()
{
    return folder(QStandardPaths::AppConfigLocation, QStringLiteral("Config"));
}

QString StandardPaths::pictures()
{
    return userFolder(QStandardPaths::PicturesLocation, QStringLiteral("Pictures"));
}

QString StandardPaths::documents()
{
    return userFolder(QStandardPaths::DocumentsLocation, QStringLiteral("Documents"));
}

// An empty root switches back to the platform's locations. Paths are worked out on each call, so a
// change affects later lookups but not strings already returned.
void StandardPaths::setTestRoot(const QString& root)
{
    std::lock_guard lock(g_mutex);
    g_testRoot = root;
}

} // namespace corvanel
