#pragma once

// Pictures as a server sends them, for tests that serve or cache one.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

#include <algorithm>

namespace corvanel::test {

// A picture of one colour in a format Qt writes ("PNG", "BMP", "PPM"...).
inline QByteArray pictureOf(const QColor& color, const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG of one colour.
inline QByteArray pngOf(const QColor& color, const QSize& size = QSize(40, 30))
{
    return pictureOf(color, size, "PNG");
}

// A JPEG as a phone takes it (4032x3024 by default, some megabytes): a colour field with fine
// grain, so that it weighs and decodes as a real photo does. The demo server makes its own.
inline QByteArray phonePhoto(const QColor& base = QColor(40, 120, 200), const QSize& size = QSize(4032, 3024), quint32 seed = 0)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 noise = 2463534242u + seed;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int grain = int(noise & 31) - 16;
            line[x] = qRgb(std::clamp(base.red() + grain + x * 40 / size.width(), 0, 255),
                std::clamp(base.green() + grain, 0, 255),
                std::clamp(base.blue() + grain - y * 40 / size.height(), 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The CRC-32 a PNG chunk carries over its type and data.
inline quint32 crc32OfBytes(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xffffffffu;
}

// A PNG whose header announces `size` (with a valid checksum) and whose data then ends: a few
// bytes that would take gigabytes if believed.
inline QByteArray pngHeaderBomb(const QSize& size = QSize(60000, 60000))
{
    QByteArray whole = pngOf(Qt::red, QSize(2, 2));
    // The IHDR's width and height, big-endian, right after the signature and the chunk's head.
    for (int i = 0; i < 4; ++i) {
        whole[16 + i] = char((quint32(size.width()) >> (24 - 8 * i)) & 0xff);
        whole[20 + i] = char((quint32(size.height()) >> (24 - 8 * i)) & 0xff);
    }
    // The chunk's CRC-32 covers its type and data (bytes 12 to 28).
    const quint32 crc = crc32OfBytes(whole.mid(12, 17));
    for (int i = 0; i < 4; ++i) {
        whole[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    }
    return whole;
}

} // namespace corvanel::test
