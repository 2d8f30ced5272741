#pragma once

#include <QImage>
#include <QSize>

class QIODevice;

// A PNG too large to decode whole, shrunk as libpng hands over its rows: what it holds is one
// row of the source, the few rows the filter keeps (Downscale.h: Lanczos, after averaging boxes
// of whole pixels for a shrink by more than four; transparency weighing colours) and the picture
// it makes. Qt's reader decodes palette, 16-bit and interlaced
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
// short or damaged, and once the program is ending (Dispatch::stopping()).
QImage shrink(QIODevice& device, const QSize& target);

} // namespace corvanel::png
