#include "shell/CacheMgr.h"

#include "shell/PictureDecoder.h"
#include "shell/UserConfig.h"

#include <CLNContact/C2Util.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/MCFileMessageBody.h>

#include <platform/Files.h>
#include <platform/SerialQueue.h>
#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr char kPicturePrefix[] = "img_";
constexpr int kPictureNameLength = 4 + 64; // the prefix and a SHA-256 in hex
// A file's time is brought up to date when it is this much older than its last read.
constexpr qint64 kStampSlackMs = 10 * 60 * 1000;
// Removals go down to this share of the budget, so that they do not run at every write.
constexpr qint64 kLowWaterPercent = 90;

bool isPictureName(const QString& name)
{
    return name.size() == kPictureNameLength && name.startsWith(QLatin1String(kPicturePrefix));
}

// What the picture files of the cache folder hold and when each was last used. Any thread.
class PictureIndex {
public:
    static PictureIndex& instance()
    {
        static PictureIndex* index = new PictureIndex;
        return *index;
    }

    void touch(const QString& folder, const QString& name)
    {
        std::lock_guard lock(m_mutex);
        follow(folder);
        const qint64 now = nextUse();
        const auto found = m_files.find(name);
        if (found == m_files.end()) {
            return;
        }
        found->used = now;
        if (now - found->stamped > kStampSlackMs) {
            found->stamped = now;
            const QString path = QDir(folder).filePath(name);
            m_work.async([path, now] {
                QFile file(path);
                if (file.open(QIODevice::ReadWrite)) {
                    file.setFileTime(QDateTime::fromMSecsSinceEpoch(now), QFileDevice::FileModificationTime);
                }
            });
        }
    }

    // A file about to be written is never removed under its writer.
    void writing(const QString& folder, const QString& name)
    {
        std::lock_guard lock(m_mutex);
        follow(folder);
        ++m_writing[name];
    }

    // bytes < 0: the write failed.
    void written(const QString& folder, const QString& name, qint64 bytes)
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_writing.find(name); found != m_writing.end() && --*found <= 0) {
            m_writing.erase(found);
        }
        follow(folder);
        if (bytes < 0) {
            return;
        }
        const qint64 now = nextUse();
        Entry& entry = m_files[name];
        m_total += bytes - entry.bytes;
        entry = { bytes, now, now };
        evictIfOver(folder);
    }

    qint64 total()
    {
        std::lock_guard lock(m_mutex);
        follow(CacheMgr::getDownloadRoot());
        return m_total;
    }

    void clear(const QString& folder)
    {
        std::lock_guard lock(m_mutex);
        follow(folder);
        m_files.clear();
        m_total = 0;
        m_built = true; // a count still queued finds nothing to count
        m_work.async([this, folder] {
            const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            for (const QString& name : names) {
                if (!isPictureName(name)) {
                    continue;
                }
                std::lock_guard lock(m_mutex);
                // Written since the clear (a new login's pictures): kept.
                if (m_folder == folder && (m_files.contains(name) || m_writing.contains(name))) {
                    continue;
                }
                QFile::remove(QDir(folder).filePath(name));
            }
        });
    }

    void wait() { m_work.sync([] {}); }

private:
    struct Entry {
        qint64 bytes = 0;
        qint64 used = 0; // ms since the epoch
        qint64 stamped = 0; // the file's time as last known
    };

    PictureIndex()
        : m_work(QStringLiteral("picture-cache"))
    {
    }

    // The time of a use, in ms since the epoch as the files' times are, and later than every
    // use before it (two in the same millisecond keep their order). Under the lock.
    qint64 nextUse()
    {
        m_lastUse = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastUse + 1);
        return m_lastUse;
    }

    // The index describes one folder (tests give each case a folder of its own); the first use
    // of a folder counts its files on the worker. Under the lock.
    void follow(const QString& folder)
    {
        if (folder == m_folder) {
            return;
        }
        m_folder = folder;
        m_files.clear();
        m_total = 0;
        m_built = false;
        m_evicting = false;
        m_work.async([this, folder] { build(folder); });
    }

    void build(const QString& folder)
    {
        const QFileInfoList found = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
        std::lock_guard lock(m_mutex);
        if (folder != m_folder || m_built) {
            return;
        }
        QHash<QString, Entry> files;
        qint64 total = 0;
        for (const QFileInfo& info : found) {
            if (!isPictureName(info.fileName())) {
                continue;
            }
            const qint64 time = info.lastModified().toMSecsSinceEpoch();
            Entry entry { info.size(), time, time };
            // Read or written since the count began: that use is the newer.
            const auto early = m_files.constFind(info.fileName());
            if (early != m_files.constEnd()) {
                entry.used = std::max(entry.used, early->used);
                entry.stamped = std::max(entry.stamped, early->stamped);
            }
            total += entry.bytes;
            files.insert(info.fileName(), entry);
        }
        m_files = std::move(files);
        m_total = total;
        m_built = true;
        evictIfOver(folder);
    }

    // Under the lock.
    void evictIfOver(const QString& folder)
    {
        if (!m_built || m_evicting || m_total <= CacheMgr::pictureCacheBudget()) {
            return;
        }
        m_evicting = true;
        m_work.async([this, folder] { evict(folder); });
    }

    void evict(const QString& folder)
    {
        std::vector<std::pair<QString, qint64>> victims;
        {
            std::lock_guard lock(m_mutex);
            m_evicting = false;
            if (folder != m_folder) {
                return;
            }
            const qint64 budget = CacheMgr::pictureCacheBudget();
            const qint64 lowWater = budget / 100 * kLowWaterPercent;
            if (m_total <= budget) {
                return;
            }
            std::vector<std::pair<qint64, QString>> byAge;
            byAge.reserve(std::size_t(m_files.size()));
            for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
                byAge.emplace_back(it->used, it.key());
            }
            std::sort(byAge.begin(), byAge.end());
            for (const auto& [used, name] : byAge) {
                if (m_total <= lowWater) {
                    break;
                }
                const Entry entry = m_files.take(name);
                m_total -= entry.bytes;
                victims.emplace_back(name, entry.used);
            }
        }
        const QDir dir(folder);
        for (const auto& victim : victims) {
            std::lock_guard lock(m_mutex);
            // Written again since it was chosen, or being written: the new file stays.
            if (m_folder == folder && (m_files.contains(victim.first) || m_writing.contains(victim.first))) {
                continue;
            }
            QFile::remove(dir.filePath(victim.first));
        }
    }

    std::mutex m_mutex;
    QString m_folder;
    QHash<QString, Entry> m_files;
    QHash<QString, int> m_writing; // and how many writers
    qint64 m_total = 0;
    qint64 m_lastUse = 0;
    bool m_built = false;
    bool m_evicting = false;
    corvanel::SerialQueue m_work; // counts, removals, file times: never the GUI thread's
};

// Short videos are copied for playing as "sv_<the cache file's name>.mp4".
constexpr char kShortVideoCopyPrefix[] = "sv_";
// A user's folder being removed is first renamed to this and a new UUID.
constexpr char kSetAsidePrefix[] = ".removing_";

corvanel::SerialQueue& userFileRemovals()
{
    static auto* queue = new corvanel::SerialQueue(QStringLiteral("user-files"));
    return *queue;
}

// Keyed as the user's databases are, by the user id and the enterprise's domain: one user id may
// be taken in two enterprises whose users share this computer.
QString userFolderOf(const QString& userId, const QString& domain)
{
    return QDir(CacheMgr::getDocRoot()).filePath(CacheMgr::formatUrlString(QStringLiteral("user_%1_%2").arg(userId, domain)));
}

QString formerUserFolderOf(const QString& userId)
{
    return QDir(CacheMgr::getDocRoot()).filePath(CacheMgr::formatUrlString(QStringLiteral("user_%1").arg(userId)));
}

// Renames the folder to a name of its own beside it; answers that name, or nothing when there
// was no folder. One that cannot be renamed is removed at once.
QString setAside(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) {
        return {};
    }
    const QString aside = QDir(info.absolutePath())
                              .filePath(QLatin1String(kSetAsidePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (QDir().rename(folder, aside)) {
        return aside;
    }
    QDir(folder).removeRecursively();
    return {};
}

} // namespace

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

namespace {

QString pictureName(const QUrl& url)
{
    const QByteArray digest
        = QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256)
              .toHex();
    return QLatin1String(kPicturePrefix) + QString::fromLatin1(digest);
}

} // namespace

QString CacheMgr::cachedImagePath(const QUrl& url)
{
    const QString folder = getDownloadRoot();
    const QString name = pictureName(url);
    PictureIndex::instance().touch(folder, name);
    return QDir(folder).filePath(name);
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
    return PictureDecoder::decodeFile(path);
}

bool CacheMgr::saveCachedImage(const QUrl& url, const QByteArray& data)
{
    if (url.isEmpty()) {
        return false;
    }
    const QString folder = getDownloadRoot();
    const QString name = pictureName(url);
    auto& index = PictureIndex::instance();
    index.writing(folder, name);
    const bool saved = corvanel::files::writeAtomically(QDir(folder).filePath(name), data);
    index.written(folder, name, saved ? data.size() : -1);
    return saved;
}

qint64 CacheMgr::pictureCacheBudget()
{
    const qint64 megabytes
        = corvanel::UserDefaults::standard().integerValue(QLatin1String(kPictureBudgetKey), kDefaultPictureBudgetMiB);
    return std::clamp<qint64>(megabytes, 1, kMaxPictureBudgetMiB) << 20;
}

qint64 CacheMgr::pictureCacheBytes()
{
    return PictureIndex::instance().total();
}

void CacheMgr::clearPictureCache()
{
    PictureIndex::instance().clear(getDownloadRoot());
}

void CacheMgr::waitForPictureCache()
{
    // Twice: a count's removals are queued behind it.
    PictureIndex::instance().wait();
    PictureIndex::instance().wait();
}

QString CacheMgr::userFilesRoot()
{
    const QString userId = UserConfig::getUserId();
    if (userId.isEmpty()) {
        return {};
    }
    const QString path = userFolderOf(userId, UserConfig::getUserDomain());
    if (!QFileInfo(path).isDir()) {
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return path;
}

QString CacheMgr::formerUserFilesRoot()
{
    const QString userId = UserConfig::getUserId();
    return userId.isEmpty() ? QString() : formerUserFolderOf(userId);
}

void CacheMgr::removeUserFiles(const QString& userId, const QString& domain)
{
    if (userId.isEmpty()) {
        return;
    }
    QStringList aside;
    for (const QString& folder :
        { userFolderOf(userId, domain), formerUserFolderOf(userId), CLNMessageCacheMgr::userFolder(userId, domain) }) {
        const QString moved = setAside(folder);
        if (!moved.isEmpty()) {
            aside.append(moved);
        }
    }
    QFile::remove(C2Util::archiveCopyPath());
    userFileRemovals().async([aside, userId, cache = getDownloadRoot()] {
        for (const QString& folder : aside) {
            QDir(folder).removeRecursively();
        }
        const QDir dir(cache);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString cached = name.startsWith(QLatin1String(kShortVideoCopyPrefix))
                ? name.mid(QLatin1String(kShortVideoCopyPrefix).size())
                : name;
            if (MCFileMessageBody::isCacheFileNameOf(cached, userId)) {
                QFile::remove(dir.filePath(name));
            }
        }
        // What an earlier removal that the program's end cut short left aside.
        for (const QString& name : dir.entryList({ QLatin1String(kSetAsidePrefix) + u'*' }, QDir::Dirs | QDir::Hidden)) {
            QDir(dir.filePath(name)).removeRecursively();
        }
    });
}

void CacheMgr::waitForUserFilesRemoval()
{
    userFileRemovals().sync([] {});
}

QString CacheMgr::filename4homeAppCache()
{
    return QStringLiteral("CACHE_HOME_APP_%1.json").arg(UserConfig::getUserId());
}
