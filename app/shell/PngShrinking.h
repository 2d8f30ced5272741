#pragma once

#include <QImage>
#include <QSize>

class QIODevice;

// A PNG too large to decode whole, shrunk as libpng hands over its rows: what it holds is one
// row of the source and the picture it makes (each target pixel the mean of the source pixels
// it covers, transparency weighing colours). Qt's reader decodes palette, 16-bit and interlaced
// PNGs whole whatever size is asked. An interlaced PNG is shrunk from its last pass that has
// pixels (every other row, at full width).
// Any thread; each call works on its own data.
namespace corvanel::png {

struct Header {
    bool read = false;
    QSize size;
    int bitDepth = 8;
};

// The header at the device's position (peeked: the position stays).
Header readHeader(QIODevice& device);

// What shrinking to `target` holds besides the picture it makes.
qint64 shrinkBytes(const Header& header, const QSize& target);

// The picture from the device's position, made `target` large (its proportions are the
// caller's); ARGB32_Premultiplied when it has transparency, else RGB32. Null when it is cut
// short or damaged.
QImage shrink(QIODevice& device, const QSize& target);

} // namespace corvanel::png
