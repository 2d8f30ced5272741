// Content-Range headers of resumed downloads: what is taken as a range is well-ordered and
// inside its total, so no answer can make the file be continued at the wrong place.
// Seeds: fuzz/corpus/content_range (run: fuzz_content_range fuzz/corpus/content_range).
#include <CLNMessage/MQLResumeManager.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray header(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    using Kind = MQLResumeManager::ContentRange::Kind;
    const MQLResumeManager::ContentRange range = MQLResumeManager::parseContentRange(header);
    if (range.kind == Kind::Range
        && (range.first < 0 || range.last < range.first || (range.total >= 0 && range.last >= range.total))) {
        std::abort();
    }
    if (range.kind == Kind::Unsatisfied && range.total < 0) {
        std::abort();
    }
    return 0;
}
