#pragma once

// Pictures as a server sends them, for tests that serve or cache one.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

#include <testserver/PhonePhoto.h>

namespace corvanel::test {

// A PNG of one colour.
inline QByteArray pngOf(const QColor& color, const QSize& size = QSize(40, 30))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A JPEG as a phone takes it (4032x3024 by default, some megabytes).
inline QByteArray phonePhoto(const QColor& color = QColor(40, 120, 200), const QSize& size = QSize(4032, 3024))
{
    return testserver::phonePhotoJpeg(color, size);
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
    quint32 crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(whole[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    crc ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i) {
        whole[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    }
    return whole;
}

} // namespace corvanel::test
