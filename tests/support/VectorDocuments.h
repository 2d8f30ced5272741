#pragma once

// Vector documents a hostile sender offers as pictures: Qt's SVG reader inflates and lays out
// the whole document before it can tell a size, so a small file costs gigabytes. Each is made
// in a few milliseconds, never by compressing the gigabyte.
// Links zlib.

#include <QByteArray>

#include <zlib.h>

namespace corvanel::test {

inline const QByteArray kSvgOpening = QByteArrayLiteral(
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\">\n");

// A plain document of `shapes` rectangles (300,000 weigh 17 MB).
inline QByteArray svgOfShapes(int shapes)
{
    QByteArray svg = kSvgOpening;
    svg.reserve(svg.size() + qsizetype(shapes) * 60 + 16);
    for (int i = 0; i < shapes; ++i) {
        svg += "<rect x=\"" + QByteArray::number(i % 800) + "\" y=\"" + QByteArray::number(i / 800 % 600)
            + "\" width=\"3\" height=\"3\" fill=\"#3a7\"/>\n";
    }
    return svg + "</svg>\n";
}

// A compressed document (SVGZ, a gzip member) of `mebibytes` of blank space between its
// opening and its end: about a thousandth of that on the wire. The blank mebibyte is deflated
// once, with a full flush before and after it, so that its blocks stand alone (byte-aligned,
// nothing referred to before them) and are repeated as they are; the trailer's check sum is
// combined, not computed over the whole.
inline QByteArray svgzBomb(int mebibytes)
{
    const QByteArray opening = kSvgOpening;
    const QByteArray blank(1024 * 1024, ' ');
    const QByteArray closing = QByteArrayLiteral("</svg>\n");

    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    const auto deflated = [&stream](const QByteArray& in, int flush) {
        QByteArray out(int(deflateBound(&stream, uLong(in.size()))) + 64, Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        stream.avail_in = uInt(in.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        out.truncate(out.size() - qsizetype(stream.avail_out));
        return out;
    };
    // The gzip member's header: deflate, no name, no time, from Unix.
    QByteArray svgz = QByteArray::fromHex("1f8b0800000000000203");
    svgz += deflated(opening, Z_FULL_FLUSH);
    const QByteArray blankBlocks = deflated(blank, Z_FULL_FLUSH);
    for (int i = 0; i < mebibytes; ++i) {
        svgz += blankBlocks;
    }
    svgz += deflated(closing, Z_FINISH);
    deflateEnd(&stream);

    const auto crcOf = [](const QByteArray& bytes) {
        return crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    };
    uLong crc = crcOf(opening);
    const uLong blankCrc = crcOf(blank);
    for (int i = 0; i < mebibytes; ++i) {
        crc = crc32_combine(crc, blankCrc, z_off_t(blank.size()));
    }
    crc = crc32_combine(crc, crcOf(closing), z_off_t(closing.size()));
    const quint64 length = quint64(opening.size()) + quint64(mebibytes) * quint64(blank.size()) + quint64(closing.size());
    for (const quint32 word : { quint32(crc), quint32(length) }) {
        for (int shift = 0; shift < 32; shift += 8) {
            svgz += char((word >> shift) & 0xFF);
        }
    }
    return svgz;
}

} // namespace corvanel::test
