#pragma once

// A JPEG as a phone takes it, for the demo server's photos and for tests: a colour field with
// fine grain, so that it weighs (some megabytes at 4032x3024) and decodes as a real photo does.
// Header-only: it needs Qt Gui, which the server's library does without.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

#include <algorithm>

namespace corvanel::testserver {

inline QByteArray phonePhotoJpeg(const QColor& base, const QSize& size = QSize(4032, 3024), quint32 seed = 0)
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

} // namespace corvanel::testserver
