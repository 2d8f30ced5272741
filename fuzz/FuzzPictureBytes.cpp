// The wholeness readers of JPEG and BMP bytes, which see downloads and cached files as they
// are: whatever a header announces, they read only the bytes there (the sanitizers watch the
// reads and the arithmetic), and what they call whole stays whole when more bytes follow, as
// a phone's appended data or the rest of a download does. The format is told by the first two
// bytes, so only cuts past them are compared.
// Seeds: fuzz/corpus/picture_bytes (run: fuzz_picture_bytes fuzz/corpus/picture_bytes).
#include <CLNMessage/MCPictureBytes.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// An overflow in what a header announces is a finding, not a note in the log.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A view of the fuzzer's own buffer, with nothing after it: a read past the end is caught.
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool whole = MCPictureBytes::isWhole(bytes);
    if (whole || bytes.size() <= 2) {
        return 0;
    }
    for (const qsizetype cut : { qsizetype(2), qsizetype(26), qsizetype(34), bytes.size() / 2, bytes.size() - 1 }) {
        if (cut >= 2 && cut < bytes.size() && MCPictureBytes::isWhole(bytes.first(cut))) {
            std::abort(); // a part was whole, the bytes it begins are not
        }
    }
    return 0;
}
