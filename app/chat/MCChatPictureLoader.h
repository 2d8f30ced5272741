#pragma once

#include "shell/PictureDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

class QPainter;

// How a view draws a picture: the size it is drawn at, in device pixels (the cell's size times
// the screen's pixel ratio), and how the picture fills it:
// - Qt::KeepAspectRatio: within the size, proportions kept (an empty size: its own size);
// - Qt::IgnoreAspectRatio: stretched over the size; the picture is made no larger than it;
// - Qt::KeepAspectRatioByExpanding: covering the size: the picture's centre cut to the size's
//   proportion, made no larger than the size (a thin picture's cut stays small; the painter
//   enlarges it over the box).
struct MCPictureFit {
    QSize size;
    Qt::AspectRatioMode mode = Qt::KeepAspectRatio;

    bool operator==(const MCPictureFit& other) const = default;
};

// What a painter draws over `size` (logical pixels) takes in the device's pixels.
MCPictureFit drawnFit(const QPainter& painter, const QSizeF& size, Qt::AspectRatioMode mode);

// What a view says in place of a picture too large to decode within the picture budget
// ("图片过大，无法显示"), and that text drawn over the lower part of the picture's box.
QString tooLargeToShowText();
void drawTooLargeToShow(QPainter& painter, const QRectF& box);

// The chat's pictures made from their bytes, straight to the size a view draws them (phone
// photos are megabytes and 12 megapixels: a JPEG's decoder scales while it reads), and loaded
// through the picture file cache: the chat's words for the one loader (CachedImageLoader).
// The decoding functions run on workers only; the loads start on the GUI thread and answer
// there, after the read, the decode and the write ran on workers.
class MCChatPictureLoader {
public:
    MCChatPictureLoader() = delete;

    // A picture at what `fit` asks, or null for bytes that are no picture (an error page, a
    // truncated file, a header that announces too many pixels) or that are too large to decode
    // within the picture budget. `source` gets the picture's own size, as shown (an EXIF
    // rotation applied), and `outcome` which it was. Worker threads.
    static QImage decode(const QByteArray& bytes, const MCPictureFit& fit, QSize* source = nullptr,
        PictureDecoder::Outcome* outcome = nullptr);
    static QImage decodeFile(const QString& path, const MCPictureFit& fit, QSize* source = nullptr,
        PictureDecoder::Outcome* outcome = nullptr);
    // A picture already decoded, made to what `fit` asks (no larger). Worker threads.
    static QImage fitted(const QImage& image, const MCPictureFit& fit);

    // The URL's picture through the picture file cache (CachedImageLoader::loadInBackground):
    // the cached file is read and decoded on workers; otherwise the URL is downloaded, decoded
    // on a worker and, when it is a picture, its bytes are stored in the cache. `done` runs later on the GUI thread, with a null image
    // on failure (`tooLarge` when it was a picture too large to decode within the picture
    // budget), unless `context` is gone. Call on the GUI thread.
    using Done = std::function<void(const QImage& image, const QSize& source, bool tooLarge)>;
    static void load(const QUrl& url, const MCPictureFit& fit, QObject* context, Done done);

    // Tests: called on the thread of every decode.
    static void setDecodeObserver(std::function<void()> observer);
};
