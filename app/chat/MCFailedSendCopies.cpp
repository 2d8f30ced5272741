#include "chat/MCFailedSendCopies.h"

#include "chat/MCChatSendRules.h"

#include <platform/Dispatch.h>
#include <platform/Logger.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using corvanel::files::FileIdentity;

constexpr QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const QLatin1String kContent("content");
// A copy being made; a crash may leave one behind.
const QLatin1String kPartial("content.part");
const QLatin1String kChosen("chosen");
// Copies are made in steps, so that the program's end or a removal is seen between two.
constexpr qint64 kCopyStep = qint64(1) << 20;

// Made only inside a folder that is there: the user's own folder is made at their login, and a
// copy finishing after a logout removed it must not make it again.
bool makePrivateFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return QFileInfo(path).isDir() && QFile::setPermissions(path, kPrivateFolder);
}

QString folderOf(const QString& cacheRoot, const QString& key)
{
    return QFileInfo(MCChatSendRules::failedUploadCopyPath(cacheRoot, key)).absolutePath();
}

// Removes the copy (and what a copy cut short left) of a message's folder, and the folder when
// nothing else is left in it.
void dropCopy(const QString& folder)
{
    QFile::remove(QDir(folder).filePath(kContent));
    QFile::remove(QDir(folder).filePath(kPartial));
    QDir().rmdir(folder);
}

// Drops the oldest copies (other than `spare`'s) until `incoming` more bytes fit. A copy's age
// is its folder's, changed when the copy came into it (a copied file may keep the original's
// time).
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
        if (folder.absoluteFilePath() == spare) {
            continue;
        }
        // Copies are made one at a time: a partial one elsewhere was cut short by a crash.
        if (QFileInfo::exists(QDir(folder.absoluteFilePath()).filePath(kPartial))) {
            QFile::remove(QDir(folder.absoluteFilePath()).filePath(kPartial));
        }
        const QFileInfo content(QDir(folder.absoluteFilePath()).filePath(kContent));
        if (!content.isFile()) {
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
        dropCopy(copy.folder);
    }
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size_t(size));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= put;
    }
    return true;
}

// Whether the open file changed since `seen` in more than the removal of its last name. Its
// time of any change is asked, not only the time of its last write: whoever writes in place can
// put the latter back, nobody the former. The removal of the file's last name moves that time
// too; it is told apart by the file having no name left where it had one at the last look
// (`named`), and `seen` moves on to it. A write and that removal between the same two looks
// read as the removal alone; other changes of that time (a rename, a new mode) count as a write,
// which a look at the file cannot tell them from.
bool changedSince(int fd, FileIdentity* seen, bool* named)
{
    FileIdentity now;
    quint64 links = 0;
    if (!corvanel::files::lookAtOpened(fd, &now, &links) || !now.sameContent(*seen)) {
        return true;
    }
    if (now.changedNs == seen->changedNs) {
        return false;
    }
    if (links == 0 && *named) {
        *named = false;
        *seen = now;
        return false;
    }
    return true;
}

// Copies the open file `from` (as `opened` describes it) into `to`, in steps. False when it
// was stopped, failed, or the file was written while it was read: the copy would be neither
// the old file nor the new one. The file removed meanwhile is copied all the same (that is
// when its copy is wanted).
bool copyOpened(int from, const FileIdentity& opened, const QString& to, const std::function<bool()>& stop)
{
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        return false;
    }
    const auto closeOut = qScopeGuard([out] { ::close(out); });
    QByteArray step;
    bool inKernel = true; // the kernel copies without the bytes passing through here, where it can
    qint64 done = 0;
    FileIdentity seen = opened;
    bool named = true; // it was opened by its name
    // Looked at before each step and after the last: a write is told from a removal in a later
    // step, and a file written early is not read to its end.
    while (!changedSince(from, &seen, &named)) {
        if (done == opened.size) {
            return true;
        }
        if (stop && stop()) {
            return false;
        }
        const qint64 want = std::min(kCopyStep, opened.size - done);
        ssize_t got = -1;
        if (inKernel) {
            loff_t at = done;
            got = ::copy_file_range(from, &at, out, nullptr, size_t(want), 0);
            if (got < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false; // between these file systems it cannot: through a buffer from here on
                continue;
            }
        } else {
            step.resize(want);
            got = ::pread(from, step.data(), size_t(want), off_t(done));
            if (got > 0 && !writeAll(out, step.constData(), got)) {
                return false;
            }
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false; // unreadable, or shorter than when it was opened
        }
        done += got;
    }
    return false;
}

// ---- copies on the file pool, one at a time (GUI thread) --------------------------------------

struct CopyJob {
    QString cacheRoot;
    QString key;
    QString source;
    FileIdentity chosen;
    bool removeSource = false;
    std::function<void(bool kept)> done;
    // Its message's copies were removed: what it wrote goes too.
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    // The session ended: it stops, and leaves what its message kept (the identity of its file).
    std::shared_ptr<std::atomic_bool> stopped = std::make_shared<std::atomic_bool>(false);
};
using CopyJobPtr = std::shared_ptr<CopyJob>;

QList<CopyJobPtr> g_waiting;
CopyJobPtr g_running;

void startNextCopy();

void copyEnded(const CopyJobPtr& job, bool kept)
{
    g_running.reset();
    if (job->cancelled->load()) {
        // Removed while it was made: what the copy wrote goes with the rest of the folder.
        QDir(folderOf(job->cacheRoot, job->key)).removeRecursively();
        kept = false;
    }
    if (job->done) {
        job->done(kept);
    }
    startNextCopy();
}

void startNextCopy()
{
    if (g_running || g_waiting.isEmpty()) {
        return;
    }
    g_running = g_waiting.takeFirst();
    corvanel::Dispatch::files([job = g_running] {
        const auto stop = [cancelled = job->cancelled, stopped = job->stopped] {
            return cancelled->load() || stopped->load() || corvanel::Dispatch::filesStopping();
        };
        const bool kept = !stop()
            && MCFailedSendCopies::keep(job->cacheRoot, job->key, job->source, MCFailedSendCopies::kMaxTotalBytes, job->chosen, stop);
        if (job->removeSource) {
            QFile::remove(job->source);
        }
        corvanel::Dispatch::main([job, kept] { copyEnded(job, kept); });
    });
}

} // namespace

bool MCFailedSendCopies::keep(const QString& cacheRoot, const QString& key, const QString& source, qint64 maxTotalBytes,
    const FileIdentity& chosen, const std::function<bool()>& stop)
{
    if (cacheRoot.isEmpty()) {
        return false; // nobody logged in: no folder of the user's own
    }
    const QString copy = MCChatSendRules::failedUploadCopyPath(cacheRoot, key);
    const QFileInfo from(source);
    if (from.absoluteFilePath() == QFileInfo(copy).absoluteFilePath()) {
        return from.isFile(); // a resend from the copy failed again: it is kept as it is
    }
    const QString folder = QFileInfo(copy).absolutePath();
    const QString top = QFileInfo(folder).absolutePath();
    dropCopy(folder); // an older copy for this message is replaced
    int fd = -1;
    FileIdentity opened;
    if (corvanel::files::openOrdinary(source, &fd, &opened) != corvanel::files::Look::Ordinary) {
        return false;
    }
    const auto closeSource = qScopeGuard([fd] { ::close(fd); });
    if (chosen.isValid() && opened != chosen) {
        corvanel::logWarning(QStringLiteral("failed upload: no copy kept, the file is no longer the one chosen"));
        return false;
    }
    if (opened.size > maxTotalBytes) {
        corvanel::logWarning(QStringLiteral("failed upload: no copy kept (%1 bytes)").arg(opened.size));
        return false;
    }
    if (!makePrivateFolder(top)) {
        return false;
    }
    makeRoom(top, folder, opened.size, maxTotalBytes);
    if (!makePrivateFolder(folder)) {
        return false;
    }
    // Made under another name and renamed when whole, so a resend never takes half a copy.
    const QString partial = QDir(folder).filePath(kPartial);
    if (!copyOpened(fd, opened, partial, stop)
        || ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(copy).constData()) != 0) {
        dropCopy(folder);
        return false;
    }
    return true;
}

void MCFailedSendCopies::keepLater(const QString& cacheRoot, const QString& key, const QString& source,
    const FileIdentity& chosen, bool removeSource, std::function<void(bool kept)> done)
{
    g_waiting.append(std::make_shared<CopyJob>(CopyJob { cacheRoot, key, source, chosen, removeSource, std::move(done) }));
    startNextCopy();
}

bool MCFailedSendCopies::copying(const QString& key)
{
    return (g_running && g_running->key == key)
        || std::any_of(g_waiting.cbegin(), g_waiting.cend(), [&](const CopyJobPtr& job) { return job->key == key; });
}

namespace {

// Copies still waiting that `which` picks are not made.
void dropWaiting(const std::function<bool(const CopyJob&)>& which)
{
    QList<CopyJobPtr> dropped;
    g_waiting.removeIf([&](const CopyJobPtr& job) {
        if (!which(*job)) {
            return false;
        }
        dropped.append(job);
        return true;
    });
    for (const CopyJobPtr& job : dropped) {
        if (job->removeSource) {
            QFile::remove(job->source);
        }
        // Later, so that whoever dropped them is not called back in the middle of it.
        corvanel::Dispatch::main([job] {
            if (job->done) {
                job->done(false);
            }
        });
    }
}

} // namespace

void MCFailedSendCopies::stopAll()
{
    dropWaiting([](const CopyJob&) { return true; });
    if (g_running) {
        g_running->stopped->store(true);
    }
}

void MCFailedSendCopies::remove(const QString& cacheRoot, const QString& key)
{
    dropWaiting([&](const CopyJob& job) { return job.key == key; });
    if (g_running && g_running->key == key) {
        // The copy may be making its folder right now: it goes once the copy has stopped.
        g_running->cancelled->store(true);
        return;
    }
    const QString folder = folderOf(cacheRoot, key);
    if (QFileInfo(folder).isDir()) {
        QDir(folder).removeRecursively();
    }
}

void MCFailedSendCopies::remember(const QString& cacheRoot, const QString& key, const FileIdentity& chosen)
{
    const QString folder = folderOf(cacheRoot, key);
    if (cacheRoot.isEmpty() || !chosen.isValid() || !makePrivateFolder(QFileInfo(folder).absolutePath())
        || !makePrivateFolder(folder)) {
        return;
    }
    // Numbers as text: an inode does not fit a JSON number's precision.
    const QJsonObject kept {
        { QStringLiteral("device"), QString::number(chosen.device) },
        { QStringLiteral("inode"), QString::number(chosen.inode) },
        { QStringLiteral("size"), QString::number(chosen.size) },
        { QStringLiteral("modifiedNs"), QString::number(chosen.modifiedNs) },
        { QStringLiteral("changedNs"), QString::number(chosen.changedNs) },
    };
    // A few bytes, written as the row is stored; what a crash cuts short reads as nothing known.
    QFile file(QDir(folder).filePath(kChosen));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, kPrivateFile)) {
        file.write(QJsonDocument(kept).toJson(QJsonDocument::Compact));
    }
}

FileIdentity MCFailedSendCopies::chosen(const QString& cacheRoot, const QString& key)
{
    QFile file(QDir(folderOf(cacheRoot, key)).filePath(kChosen));
    if (cacheRoot.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonObject kept = QJsonDocument::fromJson(file.read(4096)).object();
    bool ok[4] = {};
    FileIdentity identity;
    identity.device = kept.value(QStringLiteral("device")).toString().toULongLong(&ok[0]);
    identity.inode = kept.value(QStringLiteral("inode")).toString().toULongLong(&ok[1]);
    identity.size = kept.value(QStringLiteral("size")).toString().toLongLong(&ok[2]);
    identity.modifiedNs = kept.value(QStringLiteral("modifiedNs")).toString().toLongLong(&ok[3]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool read) { return read; })) {
        return {};
    }
    // Kept before the time of any change was: left unknown, so that the file at the path never
    // matches (no one can tell whether it is the one chosen) and only a kept copy may go.
    identity.changedNs = kept.value(QStringLiteral("changedNs")).toString().toLongLong();
    return identity;
}
