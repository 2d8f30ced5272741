#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QImageReader;

// Turns the bytes of a picture into what a view draws, on any thread but the GUI thread's
// preferred one: phone photos are megabytes and 12 megapixels, so they are decoded straight to
// the size they are drawn at (a JPEG's decoder scales as it reads) and never kept larger.
// A picture the decoder reads only in part (a JPEG cut short decodes with its lower part grey,
// a BMP with its top rows black) is no picture: every call below answers null for it.
// Thread-safe: every call works on its own data.
class CORVANEL_APP_EXPORT PictureDecoder {
public:
    PictureDecoder() = delete;

    // The largest picture a header may announce; a header that says more (a "bomb" of a few
    // bytes claiming a gigapixel) is refused before anything is allocated.
    static constexpr qint64 kMaxSourcePixels = qint64(16384) * 16384;

    // The picture scaled to fit within `bound` (keeping its proportions; never enlarged), or
    // the picture at its own size when `bound` is empty. Null for bytes that are no picture,
    // a truncated one, or a header that announces more than kMaxSourcePixels.
    static QImage decode(const QByteArray& bytes, const QSize& bound = {});
    // The same for a file on the disk.
    static QImage decodeFile(const QString& path, const QSize& bound = {});

    // The picture cut at its centre to the proportions of `box`, then scaled to `box` (never
    // enlarged: a picture smaller than the box keeps its own scale). A 4:3 photo asked for a
    // square is a square of its middle, never a squeezed or a letterboxed one. The cut is made
    // before the scale, so a panorama of 65535x1 costs no more than its box. Null as decode().
    static QImage decodeToCover(const QByteArray& bytes, const QSize& box);
    static QImage decodeFileToCover(const QString& path, const QSize& box);
    // The same read by `reader` (which a caller may have set up), telling the picture's own
    // size upright in `shown`; and the same cut of a picture already decoded.
    static QImage readCover(QImageReader& reader, const QSize& box, QSize* shown = nullptr);
    static QImage cover(const QImage& image, const QSize& box);

    // The picture as a file cache keeps it: a square of its middle at most `side` wide,
    // re-encoded (PNG when it has transparency, else JPEG), or the bytes as they are when that
    // is no smaller. Empty for bytes decode() refuses.
    static QByteArray squareCopy(const QByteArray& bytes, int side);

    // Whether the bytes of a JPEG or a BMP are all there (what the decoders read without
    // complaint when cut short). True for every other format, whose decoders fail themselves.
    // The messaging library's reader (MCPictureBytes), which also keeps chat pictures' files.
    static bool isWhole(const QByteArray& bytes);

    // A grey copy that keeps the transparency (offline people's avatars).
    static QImage grey(const QImage& image);
};
