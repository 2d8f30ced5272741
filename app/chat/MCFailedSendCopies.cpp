#include "chat/MCFailedSendCopies.h"

#include "chat/MCChatSendRules.h"

#include <platform/Logger.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool makePrivateFolder(const QString& path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, kPrivateFolder);
}

// Drops the oldest copies (other than `spare`) until `incoming` more bytes fit. A copy's age
// is its folder's, made with it (a copied file may keep the original's time).
void makeRoom(const QString& top, const QString& spare, qint64 incoming, qint64 maxTotalBytes)
{
    struct Copy {
        QString folder;
        qint64 size;
        QDateTime made;
    };
    QList<Copy> copies;
    qint64 total = 0;
    for (const QFileInfo& folder : QDir(top).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QFileInfo content(QDir(folder.absoluteFilePath()).filePath(QStringLiteral("content")));
        if (folder.absoluteFilePath() == spare || !content.isFile()) {
            continue;
        }
        copies.append({ folder.absoluteFilePath(), content.size(), folder.lastModified() });
        total += content.size();
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.made < b.made; });
    for (const Copy& copy : copies) {
        if (total + incoming <= maxTotalBytes) {
            break;
        }
        total -= copy.size;
        QDir(copy.folder).removeRecursively();
    }
}

} // namespace

bool MCFailedSendCopies::keep(const QString& cacheRoot, const QString& key, const QString& source, qint64 maxTotalBytes)
{
    const QString copy = MCChatSendRules::failedUploadCopyPath(cacheRoot, key);
    const QFileInfo from(source);
    if (from.absoluteFilePath() == QFileInfo(copy).absoluteFilePath()) {
        return from.isFile(); // a resend from the copy failed again: it is kept as it is
    }
    const QString folder = QFileInfo(copy).absolutePath();
    const QString top = QFileInfo(folder).absolutePath();
    QDir(folder).removeRecursively(); // an older copy for this message is replaced
    if (!from.isFile() || from.size() > maxTotalBytes) {
        corvanel::logWarning(QStringLiteral("failed upload: no copy kept (%1 bytes)").arg(from.size()));
        return false;
    }
    if (!makePrivateFolder(top)) {
        return false;
    }
    makeRoom(top, folder, from.size(), maxTotalBytes);
    if (!makePrivateFolder(folder)) {
        return false;
    }
    // Streamed by the file system, not through memory; the folder shuts others out while
    // the copy still has the original's mode.
    if (!QFile::copy(source, copy) || !QFile::setPermissions(copy, kPrivateFile)) {
        QDir(folder).removeRecursively();
        return false;
    }
    return true;
}

void MCFailedSendCopies::remove(const QString& cacheRoot, const QString& key)
{
    const QString folder = QFileInfo(MCChatSendRules::failedUploadCopyPath(cacheRoot, key)).absolutePath();
    if (QFileInfo(folder).isDir()) {
        QDir(folder).removeRecursively();
    }
}
