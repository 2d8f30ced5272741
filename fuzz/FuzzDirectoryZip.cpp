// The zip container of the directory archive: only expected plain names are taken, each within
// its cap and all within the total, whatever the archive claims about itself.
// Seeds: fuzz/corpus/directory_zip (run: fuzz_directory_zip fuzz/corpus/directory_zip).
#include "../contacts/src/DirectoryArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    constexpr qint64 kEntryCap = 256 * 1024;
    constexpr qint64 kTotalCap = 1024 * 1024;
    const contacts::UnpackedArchive archive = contacts::unpackArchive(bytes, "fuzz-password", kEntryCap, kTotalCap);
    qint64 total = 0;
    for (auto it = archive.files.cbegin(); it != archive.files.cend(); ++it) {
        if (!contacts::isExpectedArchiveName(it.key()) || it.value().size() > kEntryCap) {
            std::abort();
        }
        total += it.value().size();
    }
    if (total > kTotalCap) {
        std::abort();
    }
    return 0;
}
