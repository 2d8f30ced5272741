#include <platform/PictureFormat.h>

namespace corvanel::pictures {

Format formatOf(QByteArrayView head)
{
    // A JPEG's start-of-image marker is followed by another marker at once.
    if (head.startsWith(QByteArrayView("\xFF\xD8\xFF", 3))) {
        return Format::Jpeg;
    }
    if (head.startsWith(QByteArrayView("\x89PNG\r\n\x1A\n", 8))) {
        return Format::Png;
    }
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        return Format::Gif;
    }
    if (head.startsWith("BM")) {
        return Format::Bmp;
    }
    return Format::None;
}

QByteArray readerName(Format format)
{
    switch (format) {
    case Format::Jpeg:
        return QByteArrayLiteral("jpeg");
    case Format::Png:
        return QByteArrayLiteral("png");
    case Format::Gif:
        return QByteArrayLiteral("gif");
    case Format::Bmp:
        return QByteArrayLiteral("bmp");
    case Format::None:
        break;
    }
    return {};
}

} // namespace corvanel::pictures
