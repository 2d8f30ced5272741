/*
 * Builds pictures in memory, some complete, some cut short and some with crafted headers, and
 * checks the verdict of MCPictureBytes::isWhole on each. The builder functions feed a table that
 * pairs a way to make the bytes with the expected answer, and one parameterized test runs once per
 * row. The table holds function pointers, so no picture is encoded until its test runs. A new case
 * needs just a new row, plus a builder if the existing ones can't shape its bytes.
 */
#include "Pictures.h"

#include <CLNMessage/MCPictureBytes.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

namespace {

QByteArray jpegOf(const QSize& size, bool progressive = false)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The channels vary from pixel to pixel, so the scan takes up far more bytes than the
            // headers and a cut at a fraction of the file lands inside it. At x = 40, y = 3 the
            // colour is (280 % 256, 15, 40 ^ 3) = (24, 15, 43).
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    // A progressive file holds several scans, so one cut near its end still has complete scans
    // before the cut.
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QByteArray photo()
{
    // Encoded once, on first use. The cases that cut or extend it work on copies, so the shared
    // bytes stay unchanged.
    static const QByteArray made = jpegOf(QSize(320, 240));
    return made;
}

// A phone's photo carries a small JPEG of itself, end marker included, in a header before
// its own picture.
QByteArray photoWithThumbnail()
{
    const QByteArray thumbnail = jpegOf(QSize(16, 12));
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + thumbnail;
    QByteArray segment("\xFF\xE1", 2);
    // The segment's length is big-endian and counts its own two bytes but not the marker: a
    // payload of 600 bytes gives 602, stored as 02 5A.
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    // The segment goes right after the two-byte start marker, ahead of the photo's other headers.
    return photo().left(2) + segment + photo().mid(2);
}

QByteArray bmpOf(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// A BMP's file header and info header (40 bytes) as a crafted file may announce them,
// followed by `pixels` bytes.
QByteArray bmpHeader(qint32 width, qint32 height, quint16 bits, quint32 compression, quint32 fileSize, int pixels)
{
    // Fields not written below stay zero. Neither `pixels` nor `fileSize` is checked against the
    // sides, which lets a case announce more than it holds.
    QByteArray bytes(54 + pixels, '\0');
    auto* data = reinterpret_cast<uchar*>(bytes.data());
    data[0] = 'B';
    data[1] = 'M';
    qToLittleEndian<quint32>(fileSize, data + 2);
    // Pixels start after the 14-byte file header and the 40-byte info header.
    qToLittleEndian<quint32>(54, data + 10);
    qToLittleEndian<quint32>(40, data + 14);
    qToLittleEndian<qint32>(width, data + 18);
    qToLittleEndian<qint32>(height, data + 22);
    qToLittleEndian<quint16>(1, data + 26);
    qToLittleEndian<quint16>(bits, data + 28);
    qToLittleEndian<quint32>(compression, data + 30);
    return bytes;
}

// The older, short header (12 bytes) with 16-bit sides: 3 x 2 pixels of 24 bits, rows of 12.
QByteArray os2Bmp()
{
    // 26 is the 14-byte file header plus the 12-byte one; 24 is two rows of 3 x 3 = 9 bytes, each
    // padded to 12.
    QByteArray bytes(26 + 24, '\x40');
    auto* data = reinterpret_cast<uchar*>(bytes.data());
    data[0] = 'B';
    data[1] = 'M';
    qToLittleEndian<quint32>(bytes.size(), data + 2);
    // The reserved field has to be cleared by hand, as the array is filled with 0x40 and not with
    // zeros.
    qToLittleEndian<quint32>(0, data + 6);
    qToLittleEndian<quint32>(26, data + 10);
    qToLittleEndian<quint32>(12, data + 14);
    qToLittleEndian<quint16>(3, data + 18);
    qToLittleEndian<quint16>(2, data + 20);
    qToLittleEndian<quint16>(1, data + 22);
    qToLittleEndian<quint16>(24, data + 24);
    return bytes;
}

struct WholeCase {
    const char* name;
    // A plain function pointer, so a lambda used here can't capture anything.
    QByteArray (*bytes)();
    bool whole;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WholeCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const WholeCase& c, std::ostream* out)
{
    *out << c.name;
}

// The names become test names: keep them unique, with letters, digits and underscores only. The
// cut cases often miss by a single byte. The top-down picture needs 3 rows of 4 x 4 bytes, 48 in
// all, and fails with 47; the compressed one announces 75 bytes and holds 74.
const WholeCase kCases[] = {
    { "jpeg", [] { return photo(); }, true },
    { "jpeg_cut_in_its_scan", [] { return photo().left(photo().size() * 6 / 10); }, false },
    { "jpeg_without_its_end_marker", [] { return photo().chopped(2); }, false },
    { "jpeg_cut_in_its_headers", [] { return photo().left(120); }, false },
    { "jpeg_with_what_a_phone_appends", [] { return photo() + QByteArray(3000, '\x5a') + QByteArray("\xFF\xD8\xFF", 3); }, true },
    { "jpeg_with_a_thumbnail", photoWithThumbnail, true },
    // The thumbnail's end marker is not the picture's.
    { "jpeg_with_a_thumbnail_cut_in_its_scan", [] { return photoWithThumbnail().left(photoWithThumbnail().size() * 7 / 10); }, false },
    { "progressive_jpeg_cut_in_a_later_scan", [] { return jpegOf(QSize(320, 240), true).chopped(40); }, false },
    { "jpeg_header_longer_than_the_file", [] { return QByteArray("\xFF\xD8\xFF\xE0\xFF\xF0JFIF", 10); }, false },
    { "jpeg_ended_before_any_scan", [] { return QByteArray("\xFF\xD8\xFF\xD9", 4); }, false },
    { "jpeg_of_fill_bytes", [] { return QByteArray("\xFF\xD8") + QByteArray(64, '\xFF'); }, false },
    { "bmp", [] { return bmpOf(QSize(30, 20)); }, true },
    { "bmp_cut_in_its_rows", [] { return bmpOf(QSize(30, 20)).chopped(1); }, false },
    { "bmp_cut_in_its_header", [] { return bmpOf(QSize(30, 20)).left(30); }, false },
    { "bmp_of_a_file_header_alone", [] { return bmpOf(QSize(30, 20)).left(14); }, false },
    { "bmp_short_header", os2Bmp, true },
    { "bmp_short_header_cut", [] { return os2Bmp().chopped(3); }, false },
    // Top-down rows: a negative height.
    { "bmp_top_down", [] { return bmpHeader(4, -3, 32, 0, 54 + 48, 48); }, true },
    { "bmp_top_down_cut", [] { return bmpHeader(4, -3, 32, 0, 54 + 48, 47); }, false },
    // Compressed rows are counted by the file's size.
    { "bmp_compressed", [] { return bmpHeader(100, 100, 8, 1, 54 + 20, 20); }, true },
    { "bmp_compressed_cut", [] { return bmpHeader(100, 100, 8, 1, 54 + 21, 20); }, false },
    // Rows times height past 64 bits: 2^31 x 2^31 pixels of 4 bytes wrap to 0 bytes.
    { "bmp_whose_size_overflows", [] { return bmpHeader(INT_MIN, INT_MIN, 32, 0, 54, 0); }, false },
    { "bmp_of_the_largest_rows", [] { return bmpHeader(INT_MAX, INT_MAX, 0xFFFF, 0, 54, 64); }, false },
    { "bmp_whose_pixels_start_past_its_end", [] { return bmpHeader(0, 0, 32, 0, 54, 0).replace(10, 4, "\xFF\xFF\xFF\x7F", 4); }, false },
    { "bmp_without_pixels", [] { return bmpHeader(0, 0, 32, 0, 54, 0); }, true },
    // Other formats' decoders fail by themselves.
    { "png", [] { return corvanel::test::pngOf(Qt::red); }, true },
    { "page", [] { return QByteArray("<html><body>502</body></html>"); }, true },
};

class PictureBytesTest : public ::testing::TestWithParam<WholeCase> {};

TEST_P(PictureBytesTest, AJpegOrBmpIsWholeOnlyWhenEveryByteItAnnouncesIsThere)
{
    EXPECT_EQ(MCPictureBytes::isWhole(GetParam().bytes()), GetParam().whole);
}

// Names each test after its row instead of its index, so inserting a row doesn't rename the ones
// after it.
INSTANTIATE_TEST_SUITE_P(Pictures, PictureBytesTest, ::testing::ValuesIn(kCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
