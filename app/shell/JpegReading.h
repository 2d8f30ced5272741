#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QSize>

class QIODevice;

// A JPEG read with libjpeg itself rather than through Qt's reader: its headers tell exactly what
// the decode will hold (a progressive or multi-scan picture keeps every coefficient of the whole
// picture, whatever the scale), its decoder is held to that, it scales by eighths while it
// decodes, a file that ends before its last scan is refused instead of coming out half grey,
// and the bytes are read from the device piece by piece (never mapped: a file cut short while
// mapped would end the process).
// Any thread; each call works on its own data.
namespace corvanel::jpeg {

struct Header {
    bool read = false;
    QSize stored; // as stored, before its EXIF turn
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    qint64 coefficientBytes = 0; // held whatever the scale; 0 for a single-scan picture
};

// The headers of the JPEG at the device's position (the position is given back).
Header readHeader(QIODevice& device);

// The fewest eighths (1 to 8) of `stored` that are no smaller than `atLeast` on either side,
// and the size the decoder makes at that scale.
int eighthsFor(const QSize& stored, const QSize& atLeast);
QSize sizeAt(const QSize& stored, int eighths);

// What the decoder itself holds (the coefficient arrays and its working rows) besides the
// picture it fills.
qint64 decoderBytes(const Header& header);

// The picture from the device's position, decoded at `eighths` of its size, as stored (not
// turned), with libjpeg held to decoderBytes(). Null when the JPEG is cut short, damaged, not
// the one `header` read, or has more scans than any camera writes.
QImage decode(QIODevice& device, const Header& header, int eighths);

// The picture turned as its EXIF tag says (Qt's order: mirror and flip, then the quarter turn).
// Given the only reference to it, it holds at most the picture and one copy: two with a
// quarter turn, one (mirrored in place) without.
QImage turned(QImage image, QImageIOHandler::Transformations turn);

} // namespace corvanel::jpeg
