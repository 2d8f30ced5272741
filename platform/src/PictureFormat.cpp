/*
 * Recognises a picture by its leading bytes, names the matching reader and works out the largest
 * size a decode may reach. A head too short for a signature simply does not match it.
 */
#include <platform/PictureFormat.h>

#include <algorithm>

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

QSize largestDecode(Format format, QByteArrayView head, const QSize& announced)
{
    // An invalid QSize holds -1 in both sides; as 0 it ends in the empty result below.
    int width = std::max(announced.width(), 0);
    int height = std::max(announced.height(), 0);
    // A GIF header has its own screen size in bytes 6 to 9, low byte first: 0x40 0x01 reads as
    // 320. The larger of it and the announced size wins, side by side.
    if (format == Format::Gif) {
        if (head.size() < 10) {
            return {};
        }
        const auto little
            = [&head](qsizetype at) { return int(quint8(head[at])) | int(quint8(head[at + 1])) << 8; };
        width = std::max(width, little(6));
        height = std::max(height, little(8));
    }
    if (width == 0 || height == 0) {
        return {};
    }
    return { width, height };
}

} // namespace corvanel::pictures
