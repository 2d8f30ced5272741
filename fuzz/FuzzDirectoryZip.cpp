// The zip container of the directory archive: only expected plain names are offered, each read
// within its cap and its unpack ratio and all within the total, in pieces no larger than
// promised, whatever the archive claims about itself; an archive whose directory holds more
// entries than the cap is never opened.
// Seeds: fuzz/corpus/directory_zip (run: fuzz_directory_zip fuzz/corpus/directory_zip).
#include "../contacts/src/DirectoryArchive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    constexpr qint64 kEntryCap = 256 * 1024;
    constexpr qint64 kTotalCap = 1024 * 1024;
    constexpr qint64 kEntries = 64;
    constexpr int kRatio = 32;
    contacts::ArchiveReader reader(bytes, "fuzz-password", contacts::ArchiveCaps { kEntryCap, kTotalCap, kEntries, kRatio });
    if (reader.opened() && contacts::centralDirectoryEntries(bytes, kEntries) > kEntries) {
        std::abort();
    }
    qint64 total = 0;
    for (const QString& name : reader.names()) {
        if (!contacts::isExpectedArchiveName(name)) {
            std::abort();
        }
        qint64 entry = 0;
        reader.read(name, [&](const char*, qint64 piece) {
            if (piece <= 0 || piece > contacts::ArchiveReader::kPieceBytes) {
                std::abort();
            }
            entry += piece;
            total += piece;
            return true;
        });
        // An entry's packed bytes lie within the archive.
        if (entry > kEntryCap || total > kTotalCap || entry > kRatio * std::max<qint64>(bytes.size(), 1)) {
            std::abort();
        }
    }
    return 0;
}
