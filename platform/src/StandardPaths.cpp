#include "platform/StandardPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace corvanel {

namespace {

std::mutex g_mutex;
QString g_testRoot;

QString testRoot()
{
    std::lock_guard lock(g_mutex);
    return g_testRoot;
}

QString ensured(const QString& path)
{
    if (!path.isEmpty()) {
        QDir().mkpath(path);
    }
    return path;
}

QString folder(QStandardPaths::StandardLocation location, const QString& testSubfolder)
{
    const QString root = testRoot();
    if (!root.isEmpty()) {
        return ensured(QDir(root).filePath(testSubfolder));
    }
    return ensured(QStandardPaths::writableLocation(location));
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
    return folder(QStandardPaths::DownloadLocation, QStringLiteral("Downloads"));
}

QString StandardPaths::config()
{
    return folder(QStandardPaths::AppConfigLocation, QStringLiteral("Config"));
}

void StandardPaths::setTestRoot(const QString& root)
{
    std::lock_guard lock(g_mutex);
    g_testRoot = root;
}

} // namespace corvanel
