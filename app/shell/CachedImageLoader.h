#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QUrl>

#include <functional>

// Pictures from a URL through the picture file cache (CacheMgr), for image views: the view
// shows its placeholder, calls one of these, and shows what success hands over.
class CORVANEL_APP_EXPORT CachedImageLoader {
public:
    // bytes are empty when the picture came from the cache.
    using Success = std::function<void(const QUrl& url, const QByteArray& bytes, const QImage& image)>;
    using Failure = std::function<void(const QUrl& url)>;

    CachedImageLoader() = delete;

    // A cached picture answers at once (success runs before this returns); otherwise the URL is
    // downloaded, a picture that decodes is cached, and success or failure runs on the main
    // thread.
    static void load(const QUrl& url, Success success, Failure failure = {});
    // Always downloads; the fresh picture replaces the cached one.
    static void loadNoCache(const QUrl& url, Success success, Failure failure = {});
    // As load(), for pictures asked for while drawing: the cached file is read, the picture
    // decoded and a downloaded one stored on a worker thread (a read, a decode or a write to
    // the disk on the GUI thread held the window up). Success or failure always runs later,
    // on the main thread.
    static void loadInBackground(const QUrl& url, Success success, Failure failure = {});

    // What the worker makes of a picture before handing it over.
    struct Shape {
        QSize bound; // decoded to fit within it (never enlarged); empty: at its own size
        bool cover = false; // instead cut at its centre to the bound's proportions and scaled to cover it
        bool grey = false; // also a grey copy (offline people), made once, on the worker
        // Above 0: a download is kept in the file cache as a square of its middle at most this
        // side, re-encoded (an avatar's phone photo is megabytes; its square, tens of kilobytes).
        int storedSide = 0;
    };
    struct Picture {
        QImage image; // never null
        QImage grey; // when asked for
        QByteArray bytes; // the download's bytes; empty when the picture came from the cache
    };
    using Ready = std::function<void(const QUrl& url, const Picture& picture)>;
    // As above, the picture decoded straight to `shape.bound` on a worker: a phone photo is
    // never decoded whole nor scaled on the GUI thread. Bytes that are no picture (an error
    // page, a truncated file, a header announcing too many pixels) are a failure and are not
    // cached.
    static void loadInBackground(const QUrl& url, const Shape& shape, Ready ready, Failure failure = {});
};

// The conversation list's in-memory pictures: one table for the process, never emptied.
class CORVANEL_APP_EXPORT MCImageCacheUtil {
public:
    MCImageCacheUtil() = delete;

    // The picture kept for the URL, or a null image.
    static QImage cacheImageWithURL(const QUrl& url);
    // Downloads the URL; a picture is kept and handed over, else the fallback picture is
    // handed over and nothing is kept.
    static void downloadImageWithURL(const QUrl& url, std::function<void(const QImage&)> block);
    // The picture of an unknown person, handed over when a download fails.
    static void setFallbackImage(const QImage& image);
};
