#pragma once

#include "corvanel_app_export.h"

#include "shell/PictureDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

// The one loader of pictures from a URL through the picture file cache (CacheMgr), for every
// view that draws one: the view shows its placeholder, asks for the picture at the size it
// draws it, and shows what comes back. The cache's file is read, and a download stored, on one
// disk queue in the order asked (a read then sees a whole file); decodes run beside each other
// on the picture workers. Nothing is read, decoded, scaled or written on the GUI thread.
class CORVANEL_APP_EXPORT CachedImageLoader {
public:
    CachedImageLoader() = delete;

    // The side of the square an avatar is kept at in the file cache (Shape::storedSide), the
    // user's own and everyone else's: the profile's zoomed avatar (240 points) at twice the
    // pixel ratio.
    static constexpr int kAvatarStoredSide = 512;

    // What the worker makes of a picture before handing it over, in device pixels. The picture
    // is never made larger than `bound`, nor larger than it is.
    struct Shape {
        QSize bound; // empty: at its own size
        // Qt::KeepAspectRatio: within the bound, proportions kept;
        // Qt::IgnoreAspectRatio: each side no longer than the bound's (the painter stretches it);
        // Qt::KeepAspectRatioByExpanding: the centre of the picture cut to the bound's
        // proportion first, then made no larger than the bound (the painter enlarges a thin
        // or small picture's cut, so a 1 x 65535 strip never turns into gigabytes).
        Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
        bool grey = false; // also a grey copy (offline people), made once, on the worker
        // Above 0: a download is kept in the file cache as a square of its middle at most this
        // side, re-encoded (an avatar's phone photo is megabytes; its square, tens of kilobytes).
        int storedSide = 0;
    };
    struct Picture {
        QImage image; // never null when handed over
        QImage grey; // when asked for
        QSize source; // the picture's own size as shown (an EXIF rotation applied)
        PictureDecoder::Outcome outcome = PictureDecoder::Outcome::NotAPicture;
    };
    using Ready = std::function<void(const QUrl& url, const Picture& picture)>;
    using Failure = std::function<void(const QUrl& url)>;

    // The cached file is read and decoded on workers; otherwise the URL is downloaded, decoded
    // on a worker and, when it is a picture, its bytes are stored in the cache. Bytes that are
    // no picture (an error page, a truncated file, a header announcing too many pixels) are a
    // failure and are not cached. A picture too large to decode within the picture budget is
    // kept, and told to `tooLarge` (to `failure` when there is none). Ready, failure or too
    // large always runs later, on the main thread. Call on the main thread.
    static void loadInBackground(
        const QUrl& url, const Shape& shape, Ready ready, Failure failure = {}, Failure tooLarge = {});

    // The picture of `bytes` in its shape; a null image for bytes that are no picture or too
    // large to decode (PictureDecoder). Worker threads.
    static Picture decode(const QByteArray& bytes, const Shape& shape);
    // The same for a file, read through one descriptor as it decodes.
    static Picture decodeFile(const QString& path, const Shape& shape);
    // A picture already decoded, made to the shape (never larger). Worker threads.
    static QImage shaped(const QImage& image, const Shape& shape);

    // Tests: called on the thread of every decode.
    static void setDecodeObserver(std::function<void()> observer);
};
