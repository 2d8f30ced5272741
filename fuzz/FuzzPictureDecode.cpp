// The one decoder of pictures, over bytes as a download or a cached file hands them over: every
// format it reads (JPEG through libjpeg with its own source, headers and EXIF tag, PNG row by row
// through libpng, GIF and BMP through Qt's readers) in each shape a view asks for, and what it
// must refuse by its first bytes (SVG and SVGZ documents, whose reader Qt has). The picture
// budget keeps what a header announces from being allocated; the sanitizers and the run's
// memory limit watch the rest.
// Seeds: fuzz/corpus/picture_decode (run: fuzz_picture_decode fuzz/corpus/picture_decode).
#include "shell/PictureDecoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Arithmetic on what a header announces that overflows, or a size with a side of nought that
// divides, is a finding, not a note in the log.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The length chooses the shape, so that the seeds are pictures as they are.
    static const Qt::AspectRatioMode modes[] = { Qt::KeepAspectRatio, Qt::IgnoreAspectRatio,
        Qt::KeepAspectRatioByExpanding };
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PictureDecoder::Result result = PictureDecoder::readBytes(bytes, { QSize(64, 48), modes[size % 3] });
    if (!result.image.isNull() && (result.image.width() > 64 || result.image.height() > 48)) {
        __builtin_trap(); // larger than asked
    }
    return 0;
}
