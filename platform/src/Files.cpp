/*
 * Examines, opens, writes and removes files, and prepares folders that one user alone may use.
 * Paths are sorted into kinds by what stat reports, and opening repeats that check on the
 * descriptor it obtained. Content goes out through a temporary file that replaces the target on
 * commit, and the JSON functions sit on top of that writer and the json helpers. Failures come
 * back as a Look value, false, an invalid QVariant or a translated reason.
 */
#include "platform/Files.h"

#include "platform/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel::files {

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder needs the execute bit to be entered, so this amounts to mode 0700 where files get 0600.
constexpr auto kOwnerOnlyFolder = kOwnerOnly | QFileDevice::ExeOwner;
// Counted in UTF-8 bytes, not characters: 85 Chinese characters of three bytes each already fill
// it.
constexpr qsizetype kMaxNameBytes = 255;

FileIdentity identityOfStat(const struct stat& info)
{
    FileIdentity identity;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.size = qint64(info.st_size);
    // Seconds and nanoseconds share one 64-bit count: 2 s and 5 ns become 2000000005. Changes
    // within the same second therefore stay distinguishable where the file system records them.
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return identity;
}

Look lookOfStat(const struct stat& info)
{
    if (S_ISDIR(info.st_mode)) {
        return Look::Folder;
    }
    return S_ISREG(info.st_mode) ? Look::Ordinary : Look::NotAFile;
}

// A link into a folder this user may not enter names something that may well be there.
Look lookOfError(int error)
{
    // ENOTDIR means that a middle part of the path is not a folder, so nothing can exist below it.
    return error == ENOENT || error == ENOTDIR ? Look::Missing : Look::Unreadable;
}

} // namespace

// Follows links: one to a regular file is Ordinary, a dangling one is Missing. The identity is
// filled for Ordinary alone and otherwise left as it was.
Look lookAt(const QString& path, FileIdentity* identity)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return lookOfError(errno);
    }
    const Look look = lookOfStat(info);
    if (look == Look::Ordinary && identity) {
        *identity = identityOfStat(info);
    }
    return look;
}

// On Ordinary the caller owns the descriptor and must close it; with any other result it is -1 and
// nothing stays open.
Look openOrdinary(const QString& path, int* fd, FileIdentity* identity)
{
    *fd = -1;
    // Looked at first, so that no device is ever opened (opening some has effects of its own).
    const Look named = lookAt(path);
    if (named != Look::Ordinary) {
        return named;
    }
    // The path may name something else by now. O_NONBLOCK keeps a FIFO from blocking the open,
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int opened = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
        return lookOfError(errno);
    }
    struct stat info {};
    // Asks the descriptor rather than the path, so the kind and the identity describe the very
    // file that was opened.
    const Look look = ::fstat(opened, &info) == 0 ? lookOfStat(info) : Look::Unreadable;
    if (look != Look::Ordinary) {
        ::close(opened);
        return look;
    }
    *fd = opened;
    if (identity) {
        *identity = identityOfStat(info);
    }
    return Look::Ordinary;
}

// Accepts a descriptor of any kind, without the regular-file check. Both outputs are optional and
// stay untouched on failure.
bool lookAtOpened(int fd, FileIdentity* identity, quint64* links)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    if (identity) {
        *identity = identityOfStat(info);
    }
    if (links) {
        *links = quint64(info.st_nlink);
    }
    return true;
}

QString withoutBidiControls(const QString& text)
{
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        // Embeddings and overrides, then isolates. All of them lie below U+10000, so testing
        // single UTF-16 units is enough.
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    };
    if (std::none_of(text.cbegin(), text.cend(), isControl)) {
        return text;
    }
    QString result = text;
    result.removeIf(isControl);
    return result;
}

QString safeFileName(const QString& name)
{
    QString result = withoutBidiControls(name);
    result.replace(QLatin1Char('/'), QLatin1Char('_'));
    result.replace(QLatin1Char('\\'), QLatin1Char('_'));
    result.remove(QChar(0));
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String("..")) {
        // These names cannot serve as a file's own name. Underscores of the same length replace
        // them: ".." becomes "__", and an empty name becomes "_".
        return QString(qMax<qsizetype>(result.size(), 1), QLatin1Char('_'));
    }
    if (result.toUtf8().size() <= kMaxNameBytes) {
        return result;
    }
    // Cut by code points so no surrogate pair or UTF-8 sequence is split.
    QString cut;
    qsizetype bytes = 0;
    for (const uint codePoint : result.toUcs4()) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
        const qsizetype size = one.toUtf8().size();
        // Stops at the first code point that does not fit: after 84 characters of three bytes
        // (252), a four-byte emoji would reach 256, so the name ends at 252.
        if (bytes + size > kMaxNameBytes) {
            break;
        }
        bytes += size;
        cut += one;
    }
    return cut;
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    // A short write counts as failure, which makes the other overload discard the new content.
    return writeAtomically(path, [&bytes](QIODevice& out) { return out.write(bytes) == bytes.size(); });
}

// The target keeps its earlier content until commit renames the finished temporary file over it.
// The callback reports by its result whether everything was written.
bool writeAtomically(const QString& path, const std::function<bool(QIODevice& out)>& write)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            return false;
        }
        // Reached only for a folder just created here; an existing folder keeps its permissions.
        QFile::setPermissions(folder, kOwnerOnlyFolder);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Set before the callback runs, so the mode is narrowed before any content arrives.
    file.setPermissions(kOwnerOnly);
    if (!write(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Expects a list or a map: whatever is not a QVariantList goes through toMap. Nulls are dropped
// before writing.
bool writeJson(const QString& path, const QVariant& value)
{
    QVariant clean;
    if (value.typeId() == QMetaType::QVariantList) {
        clean = toNoNullArray(value.toList());
    } else {
        clean = toNoNullDictionary(value.toMap());
    }
    return writeAtomically(path, json::toCompactJson(clean));
}

// A file that cannot be opened and one that does not parse both give an invalid QVariant, so
// callers cannot tell them apart.
QVariant readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return json::parse(file.readAll());
}

bool removeFile(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; the second test keeps such a link
    // from passing as already removed.
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    // A link to a folder also reports isDir, but only the link itself would go, so it may be
    // removed.
    if (info.isDir() && !info.isSymLink()) {
        return false;
    }
    return QFile::remove(path);
}

QString systemErrorText(int error)
{
    // The C library's own texts follow its locale, not the interface language.
    switch (error) {
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("Files", "没有权限");
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("Files", "磁盘空间不足");
    case EROFS:
        return QCoreApplication::translate("Files", "磁盘只读");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("Files", "上级文件夹不存在");
    case EEXIST:
        return QCoreApplication::translate("Files", "同名的文件已存在");
    case EISDIR:
        return QCoreApplication::translate("Files", "同名的文件夹已存在");
    case ELOOP:
        return QCoreApplication::translate("Files", "链接层数过多");
    case ENAMETOOLONG:
        return QCoreApplication::translate("Files", "路径过长");
    case EMFILE:
    case ENFILE:
        return QCoreApplication::translate("Files", "打开的文件过多");
    case EIO:
        return QCoreApplication::translate("Files", "读写出错");
    default:
        return QCoreApplication::translate("Files", "系统错误 %1").arg(error);
    }
}

bool ensurePrivateFolder(const QString& path, QString* why, int owner)
{
    const auto refuse = [why](const QString& text) {
        if (why) {
            *why = text;
        }
        return false;
    };
    if (path.isEmpty()) {
        return refuse(QCoreApplication::translate("Files", "未指定文件夹"));
    }
    const QByteArray native = QFile::encodeName(path);
    // Creates the last folder only. An existing entry is not an error yet: it has to pass the same
    // checks as a new one.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        return refuse(QCoreApplication::translate("Files", "无法创建：%1").arg(systemErrorText(error)));
    }
    // lstat: a link is judged as itself, never by the folder it points to.
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        const int error = errno;
        return refuse(QCoreApplication::translate("Files", "无法读取：%1").arg(systemErrorText(error)));
    }
    if (S_ISLNK(info.st_mode)) {
        return refuse(QCoreApplication::translate("Files", "它是一个链接"));
    }
    if (!S_ISDIR(info.st_mode)) {
        return refuse(QCoreApplication::translate("Files", "它不是文件夹"));
    }
    // A negative owner stands for the effective user of this process.
    const uid_t expected = owner >= 0 ? uid_t(owner) : ::geteuid();
    if (info.st_uid != expected) {
        return refuse(QCoreApplication::translate("Files", "它属于用户 %1").arg(info.st_uid));
    }
    // Any group or other bit refuses the folder, and its mode is not changed: 0755 leaves 0055 and
    // fails, 0700 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return refuse(QCoreApplication::translate("Files", "其他用户也能使用它（权限 %1）")
                          .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    if (why) {
        why->clear();
    }
    return true;
}

} // namespace corvanel::files
