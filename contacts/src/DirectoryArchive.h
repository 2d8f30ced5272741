#pragma once

// Reading the directory archive (not installed).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace contacts {

// "department.txt" and "user<4 or more digits>.txt".
bool isExpectedArchiveName(const QString& name);

// What an archive may hold and unpack to.
struct ArchiveCaps {
    qint64 maxEntryBytes = 0; // one entry, unpacked
    qint64 maxTotalBytes = 0; // the entries read, unpacked, together
    qint64 maxEntries = 0; // entries in the archive's directory
    // An entry read unpacks to no more than this many times its own packed size (0: any). Taken
    // per entry, so that bytes of the archive that are never read cannot make room for a bomb.
    int maxUnpackRatio = 0;
};

// The most entries that the archive's central directory may make the zip library read, counted
// from the end records and the directory's own headers without building anything per entry;
// the count stops once it passes `stopAbove`. 0 when there is no end record.
qint64 centralDirectoryEntries(const QByteArray& zipData, qint64 stopAbove);

// The expected plain files of an archive, read one at a time with the password and handed over
// in pieces as they are inflated, so that a file never needs to be held whole.
//
// Only an entry whose whole name is an expected plain file name is offered: names with a folder
// part, "..", a drive or a leading slash, directories and symbolic links are skipped, and of a
// repeated name the first entry stands. An archive whose directory holds more entries than the
// caps allow is refused before the zip library reads its directory. Not thread-safe: one thread
// reads at a time.
class ArchiveReader {
public:
    enum class Refusal {
        None,
        NotAnArchive, // empty, not a zip archive, or cut short
        TooLarge, // more entries, or more unpacked bytes, than the caps allow
        Unreadable, // damaged, encrypted with another password, or packed in an unknown way
    };

    static constexpr qint64 kPieceBytes = 64 * 1024;

    // `zipData` must outlive the reader.
    ArchiveReader(const QByteArray& zipData, const QByteArray& password, const ArchiveCaps& caps);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    bool opened() const;
    // The expected names the archive holds, in archive order.
    QStringList names() const;
    bool contains(const QString& name) const;

    // Hands the entry's unpacked bytes to `piece`, at most kPieceBytes at a time; `piece`
    // answering false ends the reading (then false is answered, with no refusal). False when
    // the entry is not there or cannot be read whole within the caps: the pieces handed over
    // are then not the entry and are to be dropped. An entry that declares more than its caps
    // allow is refused before anything of it is inflated.
    bool read(const QString& name, const std::function<bool(const char* data, qint64 size)>& piece);

    // Why the archive, or the last entry read, was refused; the problem in words for the log.
    Refusal refusal() const;
    QString problem() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace contacts
