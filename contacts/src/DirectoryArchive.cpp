#include "DirectoryArchive.h"

#include <QRegularExpression>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace contacts {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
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

bool isAes(zip_uint16_t method)
{
    return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

quint64 le(const uchar* at, int bytes)
{
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

} // namespace

bool isExpectedArchiveName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^(department\\.txt|user[0-9]{4,}\\.txt)$"));
    return pattern.match(name).hasMatch();
}

qint64 centralDirectoryEntries(const QByteArray& zipData, qint64 stopAbove)
{
    // The zip library takes every end record it finds in the archive's last 64 KiB (the longest
    // comment, the record and a Zip64 locator), reads the directory each one names, builds a
    // record for every entry of it, and even reads on past the count a record states. So every
    // candidate is counted, by its statement and by the headers really there.
    constexpr qint64 kEndRecord = 22;
    constexpr qint64 kLocator = 20;
    constexpr qint64 kZip64EndRecord = 56;
    constexpr qint64 kDirectoryHeader = 46;
    const auto* data = reinterpret_cast<const uchar*>(zipData.constData());
    const quint64 size = static_cast<quint64>(zipData.size());
    const auto signature = [data, size](quint64 at, const char* sig) {
        return at <= size && size - at >= 4 && std::memcmp(data + at, sig, 4) == 0;
    };
    qint64 most = 0;
    const qint64 from = std::max<qint64>(0, zipData.size() - (kEndRecord + 0xffff + kLocator));
    for (qint64 at = from; at + kEndRecord <= zipData.size(); ++at) {
        if (!signature(quint64(at), "PK\5\6")) {
            continue;
        }
        quint64 stated = le(data + at + 10, 2);
        quint64 directorySize = le(data + at + 12, 4);
        quint64 directoryAt = le(data + at + 16, 4);
        if (at >= kLocator && signature(quint64(at - kLocator), "PK\6\7")) {
            const quint64 zip64At = le(data + at - kLocator + 8, 8);
            if (signature(zip64At, "PK\6\6") && size - zip64At >= quint64(kZip64EndRecord)) {
                stated = std::max(stated, le(data + zip64At + 32, 8));
                directorySize = le(data + zip64At + 40, 8);
                directoryAt = le(data + zip64At + 48, 8);
            }
        }
        qint64 count = stated > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                            : qint64(stated);
        if (directoryAt <= size && directorySize <= size - directoryAt) {
            const quint64 end = directoryAt + directorySize;
            qint64 headers = 0;
            for (quint64 p = directoryAt; end - p >= quint64(kDirectoryHeader) && headers <= stopAbove
                 && signature(p, "PK\1\2");
                 ++headers) {
                p += kDirectoryHeader + le(data + p + 28, 2) + le(data + p + 30, 2) + le(data + p + 32, 2);
                if (p > end) {
                    ++headers; // the library still builds the record it could not finish
                    break;
                }
            }
            count = std::max(count, headers);
        }
        most = std::max(most, count);
        if (most > stopAbove) {
            break;
        }
    }
    return most;
}

struct ArchiveReader::Private {
    const QByteArray& zipData;
    QByteArray password;
    ArchiveCaps caps;
    std::unique_ptr<zip_t, ArchiveCloser> archive;
    QStringList names;
    struct Entry {
        zip_uint64_t index = 0;
        QString unreadable; // why it cannot be read at all, if so
    };
    QHash<QString, Entry> entries;
    qint64 total = 0; // unpacked bytes handed over so far
    qint64 entryCap = 0; // of the entry being read
    Refusal refusal = Refusal::None; // the first refusal
    QString problem;
    bool blocked = false; // nothing more is read: the archive is refused as a whole

    Private(const QByteArray& data, const QByteArray& key, const ArchiveCaps& limits)
        : zipData(data)
        , password(key)
        , caps(limits)
    {
    }

    // An entry that cannot be read is refused alone; an archive past a cap as a whole.
    bool refuse(Refusal why, const QString& text)
    {
        blocked = blocked || why != Refusal::Unreadable;
        if (refusal == Refusal::None) {
            refusal = why;
            problem = text;
        }
        return false;
    }

    void list();
    // The most the entry may unpack to; refuses it when it declares more.
    bool capEntry(const QString& name, const zip_stat_t& stat);
    bool take(qint64 entryBytes, qint64 n, const QString& name);
    bool readStored(const QString& name, zip_uint64_t index, const std::function<bool(const char*, qint64)>& piece,
        bool& stopped);
    bool readAes(const QString& name, zip_uint64_t index, const zip_stat_t& stat,
        const std::function<bool(const char*, qint64)>& piece, bool& stopped);
};

void ArchiveReader::Private::list()
{
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count > caps.maxEntries) {
        refuse(Refusal::TooLarge, QStringLiteral("the archive holds more than %1 entries").arg(caps.maxEntries));
        return;
    }
    qint64 declaredTotal = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            continue;
        }
        // Only a plain expected name is taken: a name with a folder part, "..", a drive or a
        // leading slash never matches, so nothing can be placed outside a target folder.
        const QString name = QString::fromUtf8(stat.name);
        if (!isExpectedArchiveName(name) || isSymlinkEntry(archive.get(), index) || entries.contains(name)) {
            continue; // a repeated name: the first entry stands
        }
        Entry entry { index, {} };
        // An entry whose method the library cannot read is not opened at all: opening one fails
        // and leaks inside libzip (1.7), a few hundred bytes per entry of a hostile archive.
        if (((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0))
            || ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && !zip_encryption_method_supported(stat.encryption_method, 0))) {
            entry.unreadable = QStringLiteral("%1 is packed or encrypted in a way that cannot be read").arg(name);
        }
        const qint64 declared = (stat.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(std::min<zip_uint64_t>(stat.size, 1ULL << 62)) : 0;
        if (declared > caps.maxEntryBytes) {
            refuse(Refusal::TooLarge,
                QStringLiteral("%1 unpacks to more than the cap of %2 bytes").arg(name).arg(caps.maxEntryBytes));
            return; // refused before anything is inflated
        }
        declaredTotal += declared;
        if (declaredTotal > caps.maxTotalBytes) {
            refuse(Refusal::TooLarge,
                QStringLiteral("the entries unpack to more than the cap of %1 bytes in all").arg(caps.maxTotalBytes));
            return;
        }
        names.append(name);
        entries.insert(name, entry);
    }
}

bool ArchiveReader::Private::capEntry(const QString& name, const zip_stat_t& stat)
{
    entryCap = caps.maxEntryBytes;
    if (caps.maxUnpackRatio > 0) {
        // The packed size is the directory's word, but its bytes lie within the archive.
        const qint64 packed = (stat.valid & ZIP_STAT_COMP_SIZE)
            ? qint64(std::min<zip_uint64_t>(stat.comp_size, zip_uint64_t(zipData.size())))
            : zipData.size();
        if (std::max<qint64>(packed, 1) <= caps.maxEntryBytes / caps.maxUnpackRatio) {
            entryCap = std::max<qint64>(packed, 1) * caps.maxUnpackRatio;
        }
    }
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(entryCap)) {
        return refuse(Refusal::TooLarge, QStringLiteral("%1 unpacks to more than the caps allow (%2 bytes for this entry)")
                                             .arg(name)
                                             .arg(entryCap));
    }
    return true;
}

// Counts `n` more bytes of an entry that has `entryBytes` so far, within the caps. The declared
// sizes may lie; the caps hold for what is really inflated.
bool ArchiveReader::Private::take(qint64 entryBytes, qint64 n, const QString& name)
{
    if (entryBytes + n > entryCap || total + n > caps.maxTotalBytes) {
        return refuse(Refusal::TooLarge,
            QStringLiteral("%1 unpacks to more than the caps allow (%2 bytes for this entry, %3 in all)")
                .arg(name)
                .arg(entryCap)
                .arg(caps.maxTotalBytes));
    }
    total += n;
    return true;
}

bool ArchiveReader::Private::readStored(const QString& name, zip_uint64_t index,
    const std::function<bool(const char*, qint64)>& piece, bool& stopped)
{
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index_encrypted(archive.get(), index, 0, password.constData()));
    if (!file) {
        return refuse(Refusal::Unreadable, QStringLiteral("%1 cannot be opened (another password?)").arg(name));
    }
    std::unique_ptr<char[]> buffer(new char[kPieceBytes]);
    qint64 read = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.get(), kPieceBytes);
        if (n < 0) {
            // Wrong password (the checksum), damaged data.
            return refuse(Refusal::Unreadable, QStringLiteral("%1 cannot be read (damaged, cut short or another password)").arg(name));
        }
        if (n == 0) {
            return true;
        }
        if (!take(read, n, name)) {
            return false;
        }
        read += n;
        if (!piece(buffer.get(), n)) {
            stopped = true;
            return false;
        }
    }
}

// A WinZip AES entry: libzip decrypts and checks the authentication code, the inflating is done
// here. AE-2 entries store no checksum (the code vouches for the data), which libzip would hold
// against all but the smallest; an AE-1 checksum is still compared.
bool ArchiveReader::Private::readAes(const QString& name, zip_uint64_t index, const zip_stat_t& stat,
    const std::function<bool(const char*, qint64)>& piece, bool& stopped)
{
    const auto unreadable = [this, &name] {
        return refuse(Refusal::Unreadable, QStringLiteral("%1 cannot be read (damaged, cut short or another password)").arg(name));
    };
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
        return refuse(Refusal::Unreadable, QStringLiteral("%1 is packed in a way that cannot be read").arg(name));
    }
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index_encrypted(archive.get(), index, ZIP_FL_COMPRESSED, password.constData()));
    if (!file) {
        return unreadable();
    }
    z_stream stream {};
    std::unique_ptr<z_stream, InflateEnd> inflating;
    if (stat.comp_method == ZIP_CM_DEFLATE) {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return unreadable();
        }
        inflating.reset(&stream);
    }
    std::unique_ptr<char[]> input(new char[kPieceBytes]);
    std::unique_ptr<char[]> output(new char[kPieceBytes]);
    qint64 read = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto hand = [&](const char* bytes, qint64 n) {
        if (!take(read, n, name)) {
            return false;
        }
        read += n;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(n));
        if (!piece(bytes, n)) {
            stopped = true;
            return false;
        }
        return true;
    };
    bool ended = !inflating;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), input.get(), kPieceBytes);
        if (n < 0) {
            return unreadable(); // wrong password (authentication code), damaged data
        }
        if (n == 0) {
            break;
        }
        if (!inflating) {
            if (!hand(input.get(), n)) {
                return false;
            }
            continue;
        }
        if (ended) {
            continue; // read on to the end, where the authentication code is checked
        }
        stream.next_in = reinterpret_cast<Bytef*>(input.get());
        stream.avail_in = static_cast<uInt>(n);
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(output.get());
            stream.avail_out = static_cast<uInt>(kPieceBytes);
            const int rc = inflate(&stream, Z_NO_FLUSH);
            if (rc == Z_BUF_ERROR) {
                break; // wants more input
            }
            if (rc != Z_OK && rc != Z_STREAM_END) {
                return unreadable();
            }
            const qint64 out = kPieceBytes - qint64(stream.avail_out);
            if (out > 0 && !hand(output.get(), out)) {
                return false;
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
        return unreadable(); // cut short
    }
    if ((stat.valid & ZIP_STAT_SIZE) && qint64(stat.size) != read) {
        return unreadable();
    }
    if ((stat.valid & ZIP_STAT_CRC) && stat.crc != 0 && crc != stat.crc) {
        return unreadable();
    }
    return true;
}

ArchiveReader::ArchiveReader(const QByteArray& zipData, const QByteArray& password, const ArchiveCaps& caps)
    : d(std::make_unique<Private>(zipData, password, caps))
{
    if (zipData.isEmpty()) {
        d->refuse(Refusal::NotAnArchive, QStringLiteral("the archive is empty"));
        return;
    }
    // The zip library builds some 700 bytes of records for every entry of the directory as it
    // opens the archive: a directory of 100,000 tiny entries took 67 MB per reader before any
    // cap was asked.
    if (centralDirectoryEntries(zipData, caps.maxEntries) > caps.maxEntries) {
        d->refuse(Refusal::TooLarge, QStringLiteral("the archive holds more than %1 entries").arg(caps.maxEntries));
        return;
    }
    d->archive = openArchive(zipData);
    if (!d->archive) {
        d->refuse(Refusal::NotAnArchive, QStringLiteral("not a zip archive, or cut short"));
        return;
    }
    d->list();
    if (d->refusal != Refusal::None) {
        d->archive.reset();
        d->names.clear();
        d->entries.clear();
    }
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::opened() const
{
    return d->archive != nullptr;
}

QStringList ArchiveReader::names() const
{
    return d->names;
}

bool ArchiveReader::contains(const QString& name) const
{
    return d->entries.contains(name);
}

bool ArchiveReader::read(const QString& name, const std::function<bool(const char* data, qint64 size)>& piece)
{
    if (!d->archive || d->blocked) {
        return false;
    }
    const auto it = d->entries.constFind(name);
    if (it == d->entries.constEnd()) {
        return false;
    }
    if (!it->unreadable.isEmpty()) {
        return d->refuse(Refusal::Unreadable, it->unreadable);
    }
    bool stopped = false; // by `piece`: no refusal
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(d->archive.get(), it->index, 0, &stat) != 0) {
        zip_stat_init(&stat); // nothing known: the caps that need no sizes
    }
    if (!d->capEntry(name, stat)) {
        return false;
    }
    const bool aes = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && isAes(stat.encryption_method);
    return aes ? d->readAes(name, it->index, stat, piece, stopped) : d->readStored(name, it->index, piece, stopped);
}

ArchiveReader::Refusal ArchiveReader::refusal() const
{
    return d->refusal;
}

QString ArchiveReader::problem() const
{
    return d->problem;
}

} // namespace contacts
