#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Turns the bytes of a picture into what a view draws, on any thread but the GUI thread's
// preferred one: phone photos are megabytes and 12 megapixels, so they are decoded straight to
// the size they are drawn at (a JPEG's decoder scales as it reads) and never kept larger.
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

    // A grey copy that keeps the transparency (offline people's avatars).
    static QImage grey(const QImage& image);
};
