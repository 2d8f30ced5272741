#pragma once

#include <QImage>
#include <QSize>

#include <memory>

// The last step of every shrink of a picture: a Lanczos-3 filter, one pass across and one down.
// A scale that only blends the two or four nearest pixels (Qt's smooth scale, when it shrinks by
// less than half) softens the fine detail that the decoder's own shrink kept; this keeps it. A
// shrink by more than four first averages boxes of whole pixels, so that the filter never
// reaches over more than a dozen: as sharp, at a fraction of the work.
// It holds a few filtered rows besides the picture it makes, never a second picture.
// Any thread; each object is used by one thread at a time.
namespace corvanel::picture {

// Makes a picture `target` large (each side shrinking or growing on its own) from the rows of a
// `source`-sized one, handed over top to bottom as they are read, each `source.width()` pixels
// of Format_RGB32, or of Format_ARGB32_Premultiplied when `alpha` (filtered premultiplied, so
// that transparent pixels lend no colour).
class Downscaler {
public:
    Downscaler(const QSize& source, const QSize& target, bool alpha);
    ~Downscaler();
    Downscaler(const Downscaler&) = delete;
    Downscaler& operator=(const Downscaler&) = delete;

    bool ok() const;
    void add(const uchar* row);
    bool complete() const; // every source row handed over
    QImage image() const; // null until complete

    // What it holds besides the picture it makes, in bytes.
    static qint64 bytes(const QSize& source, const QSize& target);

private:
    struct Work;
    std::unique_ptr<Work> m_work;
};

// `image` made exactly `size` by a Downscaler (RGB32 when the image is opaque, else
// ARGB32_Premultiplied; a source in another format is converted first, as Qt's scale does). The
// image itself when it is already that size; null for a null image or an empty size.
QImage downscaled(const QImage& image, const QSize& size);

// What downscaled() holds besides the source and the picture it makes, in bytes.
qint64 downscaleBytes(const QSize& source, const QSize& size);

} // namespace corvanel::picture
