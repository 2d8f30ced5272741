#include "DirectoryArchive.h"

#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <QSet>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace contacts {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool isSymlinkEntry(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
        return false;
    }
    if (opsys != ZIP_OPSYS_UNIX) {
        return false;
    }
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    return S_ISLNK(mode) || S_ISDIR(mode);
}

} // namespace

bool isExpectedArchiveName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^(department\\.txt|user[0-9]{4,}\\.txt)$"));
    return pattern.match(name).hasMatch();
}

namespace {

std::unique_ptr<zip_t, ArchiveCloser> openArchive(const QByteArray& zipData)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source
        = zip_source_buffer_create(zipData.constData(), static_cast<zip_uint64_t>(zipData.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
    }
    return archive;
}

struct Entry {
    zip_uint64_t index = 0;
    QString name;
    qint64 declaredSize = -1;
    QByteArray content;
    bool ok = false;
    bool overCap = false; // unpacks to more than the caps allow (a zip bomb, or a cap too small)
};

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// What the readers of one archive may inflate, shared by them. Once one entry goes over a cap
// the archive is refused: every reader stops at its next piece, so a bomb costs no more than the
// caps, and what was inflated goes as soon as the readers are back.
struct Budget {
    qint64 maxEntryBytes = 0;
    qint64 maxTotalBytes = 0;
    std::atomic<qint64> total { 0 };
    std::atomic<bool> over { false };
};

// Appends `n` bytes within the caps.
bool take(Entry& entry, const char* bytes, qint64 n, Budget& budget)
{
    if (budget.over.load(std::memory_order_relaxed)) {
        return false;
    }
    if (entry.content.size() + n > budget.maxEntryBytes || budget.total.fetch_add(n) + n > budget.maxTotalBytes) {
        entry.overCap = true;
        budget.over = true;
        return false;
    }
    entry.content.append(bytes, static_cast<qsizetype>(n));
    return true;
}

bool isAes(zip_uint16_t method)
{
    return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

// A WinZip AES entry: libzip decrypts and checks the authentication code, the inflating is
// done here. AE-2 entries store no checksum (the code vouches for the data), which libzip
// would hold against all but the smallest; an AE-1 checksum is still compared.
void readAesEntry(zip_t* archive, Entry& entry, const zip_stat_t& stat, const QByteArray& password, Budget& budget)
{
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
        return;
    }
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index_encrypted(archive, entry.index, ZIP_FL_COMPRESSED, password.constData()));
    if (!file) {
        return;
    }
    z_stream stream {};
    std::unique_ptr<z_stream, InflateEnd> inflating;
    if (stat.comp_method == ZIP_CM_DEFLATE) {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return;
        }
        inflating.reset(&stream);
    }
    char input[64 * 1024];
    char output[64 * 1024];
    bool ended = !inflating;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), input, sizeof input);
        if (n < 0) {
            return; // wrong password (authentication code), damaged data
        }
        if (n == 0) {
            break;
        }
        if (!inflating) {
            if (!take(entry, input, n, budget)) {
                return;
            }
            continue;
        }
        if (ended) {
            continue; // read on to the end, where the authentication code is checked
        }
        stream.next_in = reinterpret_cast<Bytef*>(input);
        stream.avail_in = static_cast<uInt>(n);
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(output);
            stream.avail_out = sizeof output;
            const int rc = inflate(&stream, Z_NO_FLUSH);
            if (rc == Z_BUF_ERROR) {
                break; // wants more input
            }
            if (rc != Z_OK && rc != Z_STREAM_END) {
                return;
            }
            if (!take(entry, output, qint64(sizeof output - stream.avail_out), budget)) {
                return;
            }
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (stream.avail_in == 0 && stream.avail_out != 0) {
                break;
            }
        }
    }
    if (!ended) {
        return; // cut short
    }
    if ((stat.valid & ZIP_STAT_SIZE) && qint64(stat.size) != entry.content.size()) {
        return;
    }
    if ((stat.valid & ZIP_STAT_CRC) && stat.crc != 0) {
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(entry.content.constData()),
            static_cast<uInt>(entry.content.size()));
        if (crc != stat.crc) {
            return;
        }
    }
    entry.ok = true;
}

// Reads one entry whole with the password, within the caps. The declared size may lie; the
// caps hold for what is really inflated.
void readEntry(zip_t* archive, Entry& entry, const QByteArray& password, Budget& budget)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, entry.index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD)
        && isAes(stat.encryption_method)) {
        readAesEntry(archive, entry, stat, password, budget);
        return;
    }
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index_encrypted(archive, entry.index, 0, password.constData()));
    if (!file) {
        return;
    }
    // Room for what the entry declares, within what the caps leave: a declared size is only
    // what the archive says.
    const qint64 room = std::min(budget.maxEntryBytes, budget.maxTotalBytes - budget.total.load());
    if (entry.declaredSize > 0 && entry.declaredSize <= room) {
        entry.content.reserve(static_cast<qsizetype>(entry.declaredSize));
    }
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            return; // wrong password (CRC), damaged data
        }
        if (n == 0) {
            break;
        }
        if (!take(entry, buffer, n, budget)) {
            return;
        }
    }
    entry.ok = true;
}

} // namespace

UnpackedArchive unpackArchive(const QByteArray& zipData, const QByteArray& password, qint64 maxEntryBytes,
    qint64 maxTotalBytes, const std::function<bool()>& stopped)
{
    UnpackedArchive result;
    if (zipData.isEmpty()) {
        result.problem = QStringLiteral("the archive is empty");
        return result;
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive = openArchive(zipData);
    if (!archive) {
        result.problem = QStringLiteral("not a zip archive, or cut short");
        return result;
    }
    result.opened = true;

    bool complete = true;
    const auto refuse = [&result, &complete](const QString& problem) {
        if (result.problem.isEmpty()) {
            result.problem = problem;
        }
        complete = false;
    };
    std::vector<Entry> entries;
    QSet<QString> taken;
    qint64 declaredTotal = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            refuse(QStringLiteral("entry %1 has no readable name").arg(i));
            continue;
        }
        // Only a plain expected name is taken: a name with a folder part, "..", a drive or a
        // leading slash never matches, so nothing can be placed outside the target folder.
        const QString name = QString::fromUtf8(stat.name);
        if (!isExpectedArchiveName(name) || isSymlinkEntry(archive.get(), index) || taken.contains(name)) {
            continue; // a repeated name: the first entry stands
        }
        taken.insert(name);
        // An entry whose method the library cannot read is not opened at all: opening one fails
        // and leaks inside libzip (1.7), a few hundred bytes per entry of a hostile archive.
        if (((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0))
            || ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && !zip_encryption_method_supported(stat.encryption_method, 0))) {
            refuse(QStringLiteral("%1 is packed or encrypted in a way that cannot be read").arg(name));
            continue;
        }
        const qint64 declared = (stat.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(stat.size) : -1;
        if (declared > maxEntryBytes) {
            refuse(QStringLiteral("%1 unpacks to more than the cap of %2 bytes").arg(name).arg(maxEntryBytes));
            return result; // refused before anything is inflated
        }
        declaredTotal += std::max<qint64>(declared, 0);
        if (declaredTotal > maxTotalBytes) {
            refuse(QStringLiteral("the entries unpack to more than the cap of %1 bytes in all").arg(maxTotalBytes));
            return result;
        }
        entries.push_back(Entry { index, name, declared, {}, false });
    }

    // Each entry costs a key derivation (AES) and its inflation; readers on their own handles
    // of the same bytes share the work.
    Budget budget;
    budget.maxEntryBytes = maxEntryBytes;
    budget.maxTotalBytes = maxTotalBytes;
    std::atomic<std::size_t> next { 0 };
    const auto work = [&](zip_t* handle) {
        for (std::size_t i = next.fetch_add(1); i < entries.size(); i = next.fetch_add(1)) {
            if ((stopped && stopped()) || budget.over) {
                return; // the entries left unread make the archive incomplete
            }
            readEntry(handle, entries[i], password, budget);
            if (budget.over) {
                entries[i].content = QByteArray(); // refused: its bytes go now
            }
        }
    };
    // As many as the cores this process may use (up to eight).
    const std::size_t threads
        = std::min<std::size_t>(entries.size(), std::clamp<std::size_t>(QThread::idealThreadCount(), 1, 8));
    // Handles are opened here, one after another: opening reads the directory's dates,
    // which goes through the C library's time-zone state.
    std::vector<std::unique_ptr<zip_t, ArchiveCloser>> handles;
    for (std::size_t t = 1; t < threads; ++t) {
        if (std::unique_ptr<zip_t, ArchiveCloser> handle = openArchive(zipData)) {
            handles.push_back(std::move(handle));
        }
    }
    std::vector<std::thread> workers;
    for (const auto& handle : handles) {
        workers.emplace_back([&work, raw = handle.get()] { work(raw); });
    }
    work(archive.get());
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (budget.over) {
        // A zip bomb, or caps too small: nothing of it is handed on, and its memory goes at once.
        QString over;
        for (Entry& entry : entries) {
            if (entry.overCap && over.isEmpty()) {
                over = entry.name;
            }
            entry.content = QByteArray();
        }
        refuse(QStringLiteral("%1 unpacks to more than the caps allow (%2 bytes an entry, %3 in all)")
                   .arg(over)
                   .arg(maxEntryBytes)
                   .arg(maxTotalBytes));
        result.complete = false;
        return result;
    }
    for (Entry& entry : entries) {
        if (!entry.ok) {
            if (stopped && stopped()) {
                refuse(QStringLiteral("stopped"));
            } else {
                refuse(QStringLiteral("%1 cannot be read (damaged, cut short or another password)").arg(entry.name));
            }
            continue;
        }
        result.files.insert(entry.name, std::exchange(entry.content, QByteArray()));
    }
    result.complete = complete;
    return result;
}

} // namespace contacts
