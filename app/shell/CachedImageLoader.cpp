#include "shell/CachedImageLoader.h"

#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"
#include "shell/PictureDecoder.h"

#include <CLNCommon/CLNRequest.h>
#include <platform/Dispatch.h>
#include <platform/SerialQueue.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <atomic>
#include <mutex>

namespace {

std::mutex g_observerLock;
std::function<void()> g_decodeObserver;

std::atomic<bool> g_quitting { false };

// One worker for the pictures' disk work, in the order asked: a read of a file being written
// then sees the whole new file.
corvanel::SerialQueue& diskQueue()
{
    static corvanel::SerialQueue* queue = [] {
        auto* made = new corvanel::SerialQueue(QStringLiteral("pictures"));
        if (QCoreApplication::instance()) {
            // Reads still queued at quit are dropped; a write under way ends whole.
            qAddPostRoutine([] {
                g_quitting = true;
                diskQueue().sync([] {});
            });
        }
        return made;
    }();
    return *queue;
}

// The file's bytes; empty when it is missing or larger than any download may be.
QByteArray readCapped(const QString& path)
{
    // A path shown from may have become a pipe or a device meanwhile: its open or its read
    // would never end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxRawReplyBytes) {
        return {};
    }
    const QByteArray bytes = file.read(kMaxRawReplyBytes + 1);
    return bytes.size() > kMaxRawReplyBytes ? QByteArray() : bytes;
}

QImage smoothTo(const QImage& image, const QSize& size)
{
    return image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The picture's own size as it is shown, from its header alone (invalid when it tells none).
QSize shownSourceSize(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed()
                                                                                     : size;
}

// Stretched: read straight to what is kept (the decoder scales as it reads).
QImage readStretched(QImageReader& reader, const QSize& bound, QSize* source)
{
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    QImage image;
    if (!stored.isValid()) {
        // A format that tells no size before it is read.
        if (!reader.read(&image)) {
            return {};
        }
        *source = image.size();
        return smoothTo(image, bound.boundedTo(image.size()));
    }
    if (qint64(stored.width()) * stored.height() > PictureDecoder::kMaxSourcePixels) {
        return {};
    }
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? stored.transposed() : stored;
    *source = shown;
    const QSize target = shown.boundedTo(bound);
    if (target != shown) {
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    if (!reader.read(&image)) {
        return {};
    }
    return smoothTo(image, target);
}

void handOver(const QUrl& url, CachedImageLoader::Picture picture, CachedImageLoader::Ready ready,
    CachedImageLoader::Failure failure)
{
    corvanel::Dispatch::main(
        [url, picture = std::move(picture), ready = std::move(ready), failure = std::move(failure)] {
            // An error page, a truncated file or a header bomb is no picture: never handed over
            // as an empty one.
            if (picture.image.isNull()) {
                if (failure) {
                    failure(url);
                }
            } else if (ready) {
                ready(url, picture);
            }
        });
}

void download(const QUrl& url, const CachedImageLoader::Shape& shape, CachedImageLoader::Ready ready,
    CachedImageLoader::Failure failure)
{
    HelperClient::downloadResource(url,
        [url, shape, ready = std::move(ready), failure = std::move(failure)](
            const CLNRequestTaskPtr&, const QVariant& reply) mutable {
            const QByteArray bytes = reply.toByteArray();
            if (bytes.isEmpty()) {
                if (failure) {
                    failure(url);
                }
                return;
            }
            // Decodes run side by side on the pool; the disk's work stays on its one queue.
            corvanel::Dispatch::pictures(
                [url, bytes, shape, ready = std::move(ready), failure = std::move(failure)]() mutable {
                    // An avatar's photo is kept as a small square of its middle, and drawn from it.
                    const QByteArray kept
                        = shape.storedSide > 0 ? PictureDecoder::squareCopy(bytes, shape.storedSide) : bytes;
                    CachedImageLoader::Picture picture = CachedImageLoader::decode(kept, shape);
                    if (picture.image.isNull()) {
                        handOver(url, std::move(picture), std::move(ready), std::move(failure));
                        return;
                    }
                    // Only pictures are cached: an error page would otherwise stand in for one.
                    diskQueue().async([url, kept, picture = std::move(picture), ready = std::move(ready),
                                          failure = std::move(failure)]() mutable {
                        if (!g_quitting) {
                            CacheMgr::saveCachedImage(url, kept);
                        }
                        handOver(url, std::move(picture), std::move(ready), std::move(failure));
                    });
                });
        });
}

} // namespace

void CachedImageLoader::setDecodeObserver(std::function<void()> observer)
{
    std::lock_guard lock(g_observerLock);
    g_decodeObserver = std::move(observer);
}

CachedImageLoader::Picture CachedImageLoader::decode(const QByteArray& bytes, const Shape& shape)
{
    {
        std::lock_guard lock(g_observerLock);
        if (g_decodeObserver) {
            g_decodeObserver();
        }
    }
    Picture picture;
    if (bytes.isEmpty()) {
        return picture;
    }
    if (shape.mode == Qt::KeepAspectRatio || shape.bound.isEmpty()) {
        picture.image = PictureDecoder::decode(bytes, shape.bound);
        picture.source = shownSourceSize(bytes);
        if (!picture.source.isValid()) {
            picture.source = picture.image.size();
        }
    } else if (PictureDecoder::isWhole(bytes)) { // a JPEG cut short reads without an error
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        picture.image = shape.mode == Qt::IgnoreAspectRatio ? readStretched(reader, shape.bound, &picture.source)
                                                            : PictureDecoder::readCover(reader, shape.bound, &picture.source);
    }
    if (picture.image.isNull()) {
        return {};
    }
    if (shape.grey) {
        picture.grey = PictureDecoder::grey(picture.image);
    }
    return picture;
}

CachedImageLoader::Picture CachedImageLoader::decodeFile(const QString& path, const Shape& shape)
{
    return decode(readCapped(path), shape);
}

QImage CachedImageLoader::shaped(const QImage& image, const Shape& shape)
{
    const QSize bound = shape.bound;
    if (image.isNull() || bound.isEmpty()) {
        return image;
    }
    switch (shape.mode) {
    case Qt::KeepAspectRatio:
        if (image.width() <= bound.width() && image.height() <= bound.height()) {
            return image;
        }
        return image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    case Qt::IgnoreAspectRatio:
        // The painter stretches what is left; the picture itself never grows.
        return smoothTo(image, bound.boundedTo(image.size()));
    case Qt::KeepAspectRatioByExpanding:
        // Cut first, then scaled down: a thin picture is never scaled up to cover the box.
        return PictureDecoder::cover(image, bound);
    }
    return image;
}

void CachedImageLoader::loadInBackground(const QUrl& url, const Shape& shape, Ready ready, Failure failure)
{
    diskQueue().async([url, shape, ready = std::move(ready), failure = std::move(failure)]() mutable {
        const QByteArray cached
            = g_quitting || url.isEmpty() ? QByteArray() : readCapped(CacheMgr::cachedImagePath(url));
        const auto fromNetwork = [url, shape](Ready ready, Failure failure) {
            corvanel::Dispatch::main(
                [url, shape, ready = std::move(ready), failure = std::move(failure)]() mutable {
                    download(url, shape, std::move(ready), std::move(failure));
                });
        };
        if (cached.isEmpty()) {
            fromNetwork(std::move(ready), std::move(failure));
            return;
        }
        // Read in the disk's order, decoded beside the other decodes.
        corvanel::Dispatch::pictures([url, shape, cached, fromNetwork, ready = std::move(ready),
                                         failure = std::move(failure)]() mutable {
            Picture picture = decode(cached, shape);
            if (picture.image.isNull()) {
                // A cached file that no longer reads as a picture is asked for again.
                fromNetwork(std::move(ready), std::move(failure));
                return;
            }
            handOver(url, std::move(picture), std::move(ready), std::move(failure));
        });
    });
}
