#pragma once

// Pictures as a server sends them, for tests that serve or cache one.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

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

} // namespace corvanel::test
