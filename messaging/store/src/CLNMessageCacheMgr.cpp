/*
 * Works out where cached and downloaded files live on disk, and reads, writes and deletes them
 * there. Most names pass through formatUrlString and then safeName, so a URL path ends up as a
 * single file name inside its folder. The per-user and download paths also create their folder on
 * the way, while path4relative and userFolder only compute text. No state is kept between calls.
 */
#include "StoreLog.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <platform/Files.h>
#include <platform/StandardPaths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A folder that already exists keeps its permissions; only a new one is narrowed to its owner.
void makeOwnerOnlyFolder(const QString& path)
{
    if (QFileInfo(path).isDir()) {
        return;
    }
    if (QDir().mkpath(path)) {
        QFile::setPermissions(path, kOwnerOnlyFolder);
    }
}

} // namespace

// Cannot be undone: "a/b" and "a_b" both give "a_b".
QString CLNMessageCacheMgr::formatUrlString(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('/'), QLatin1Char('_'));
    return result;
}

QString CLNMessageCacheMgr::safeName(const QString& name)
{
    return corvanel::files::safeFileName(name);
}

QString CLNMessageCacheMgr::path4relative(const QString& name)
{
    return CLNContactCacheMgr::getDownloadRoot() + QLatin1Char('/') + safeName(formatUrlString(name));
}

QString CLNMessageCacheMgr::userFolder(const QString& userId, const QString& domain)
{
    return CLNContactCacheMgr::getDownloadRoot() + QLatin1Char('/') + safeName(userId + QLatin1Char('_') + domain);
}

QString CLNMessageCacheMgr::path4userRelative(const QString& name)
{
    // The user is read on each call, so a path kept across a change of login still points into the
    // former user's folder.
    const QString folder = userFolder(CLNCommonConfig::currentUserId(), CLNCommonConfig::currentUserDomain());
    makeOwnerOnlyFolder(folder);
    return folder + QLatin1Char('/') + safeName(formatUrlString(name));
}

QString CLNMessageCacheMgr::downloadAttachmentDir()
{
    return corvanel::StandardPaths::downloads() + QStringLiteral("/Corvanel");
}

QString CLNMessageCacheMgr::path4download(const QString& name)
{
    const QString folder = downloadAttachmentDir();
    makeOwnerOnlyFolder(folder); // a failure is left to the writer of the file
    return folder + QLatin1Char('/') + safeName(formatUrlString(name));
}

// Nothing is created here, so the name is free only at the moment of the check. `taken`, which may
// be empty, lets the caller rule out further paths that are not on disk.
QString CLNMessageCacheMgr::name4name(
    const QString& name, const QString& inDirectory, const std::function<bool(const QString& path)>& taken)
{
    const QString safe = safeName(name);
    const QDir folder(inDirectory);
    const auto used = [&](const QString& candidate) {
        return folder.exists(candidate) || (taken && taken(folder.filePath(candidate)));
    };
    if (!used(safe)) {
        return safe;
    }
    // Only the last dot splits the name: "a.tar.gz" is tried next as "a.tar(1).gz", and "notes" as
    // "notes(1)".
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? safe : safe.left(dot);
    const QString extension = dot < 0 ? QString() : safe.mid(dot);
    for (qint64 counter = 1;; ++counter) {
        // Cleaned before the test, so the name checked is exactly the name returned.
        const QString candidate = safeName(QStringLiteral("%1(%2)%3").arg(base).arg(counter).arg(extension));
        if (!used(candidate)) {
            return candidate;
        }
    }
}

bool CLNMessageCacheMgr::fileExist(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

void CLNMessageCacheMgr::deleteFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).exists()) {
        return;
    }
    const bool removed = corvanel::files::removeFile(path);
    messaging::diagnostic(QStringLiteral("消息框架: deleteFile %1 结果 = %2").arg(path).arg(removed ? 1 : 0));
}

std::optional<QVariantMap> CLNMessageCacheMgr::loadDictFromFile(const QString& path)
{
    const QVariant value = corvanel::files::readJson(path);
    // An empty map still counts as a result; nullopt means the content was not a map.
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value.toMap();
}

void CLNMessageCacheMgr::writeFile(const QString& path, const QVariantMap& dict)
{
    // The caller is not told of a failure; it shows only in the diagnostic output.
    if (!corvanel::files::writeJson(path, dict)) {
        messaging::diagnostic(QStringLiteral("消息框架: 写文件失败 %1").arg(path));
    }
}
