#include "shell/CachedImageLoader.h"

#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"
#include "shell/PictureDecoder.h"

#include <CLNCommon/CLNRequest.h>
#include <platform/Dispatch.h>
#include <platform/SerialQueue.h>

#include <QCoreApplication>
#include <QFile>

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
    QFile file;
    if (!PictureDecoder::openRegular(path, file) || file.size() > kMaxRawReplyBytes) {
        return {};
    }
    const QByteArray bytes = file.read(kMaxRawReplyBytes + 1);
    return bytes.size() > kMaxRawReplyBytes ? QByteArray() : bytes;
}

// Told to the failure unless a picture too large has a receiver of its own.
struct Receivers {
    CachedImageLoader::Ready ready;
    CachedImageLoader::Failure failure;
    CachedImageLoader::Failure tooLarge;
};

void handOver(const QUrl& url, CachedImageLoader::Picture picture, Receivers receivers)
{
    corvanel::Dispatch::main([url, picture = std::move(picture), receivers = std::move(receivers)] {
        // An error page, a truncated file or a header bomb is no picture: never handed over
        // as an empty one.
        if (!picture.image.isNull()) {
            if (receivers.ready) {
                receivers.ready(url, picture);
            }
        } else if (picture.outcome == PictureDecoder::Outcome::TooLarge && receivers.tooLarge) {
            receivers.tooLarge(url);
        } else if (receivers.failure) {
            receivers.failure(url);
        }
    });
}

void download(const QUrl& url, const CachedImageLoader::Shape& shape, Receivers receivers)
{
    HelperClient::downloadResource(url,
        [url, shape, receivers = std::move(receivers)](const CLNRequestTaskPtr&, const QVariant& reply) mutable {
            const QByteArray bytes = reply.toByteArray();
            if (bytes.isEmpty()) {
                if (receivers.failure) {
                    receivers.failure(url);
                }
                return;
            }
            // Decodes run side by side on the pool, within the picture budget; the disk's work
            // stays on its one queue.
            corvanel::Dispatch::pictures([url, bytes, shape, receivers = std::move(receivers)]() mutable {
                // An avatar's photo is kept as a small square of its middle, and drawn from it.
                QByteArray kept = shape.storedSide > 0 ? PictureDecoder::squareCopy(bytes, shape.storedSide) : bytes;
                CachedImageLoader::Picture picture = CachedImageLoader::decode(kept.isEmpty() ? bytes : kept, shape);
                if (kept.isEmpty() && picture.outcome == PictureDecoder::Outcome::TooLarge) {
                    kept = bytes; // a picture all the same: kept as it came
                }
                // Only pictures are cached: an error page would otherwise stand in for one. One
                // too large to show is kept too, so that it is not downloaded again and again.
                if (picture.outcome == PictureDecoder::Outcome::NotAPicture || kept.isEmpty()) {
                    handOver(url, std::move(picture), std::move(receivers));
                    return;
                }
                diskQueue().async(
                    [url, kept, picture = std::move(picture), receivers = std::move(receivers)]() mutable {
                        if (!g_quitting) {
                            CacheMgr::saveCachedImage(url, kept);
                        }
                        handOver(url, std::move(picture), std::move(receivers));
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

namespace {

CachedImageLoader::Picture pictureOf(const PictureDecoder::Result& decoded, const CachedImageLoader::Shape& shape)
{
    CachedImageLoader::Picture picture;
    picture.outcome = decoded.outcome;
    picture.source = decoded.shown.isValid() ? decoded.shown : decoded.image.size();
    if (decoded.image.isNull()) {
        return picture;
    }
    picture.image = decoded.image;
    if (shape.grey) {
        picture.grey = PictureDecoder::grey(picture.image);
    }
    return picture;
}

void observeDecode()
{
    std::lock_guard lock(g_observerLock);
    if (g_decodeObserver) {
        g_decodeObserver();
    }
}

} // namespace

CachedImageLoader::Picture CachedImageLoader::decode(const QByteArray& bytes, const Shape& shape)
{
    observeDecode();
    if (bytes.isEmpty()) {
        return {};
    }
    return pictureOf(PictureDecoder::readBytes(bytes, { shape.bound, shape.mode }), shape);
}

CachedImageLoader::Picture CachedImageLoader::decodeFile(const QString& path, const Shape& shape)
{
    observeDecode();
    return pictureOf(PictureDecoder::readFile(path, { shape.bound, shape.mode }), shape);
}

QImage CachedImageLoader::shaped(const QImage& image, const Shape& shape)
{
    const auto smoothTo = [](const QImage& picture, const QSize& size) {
        return picture.size() == size ? picture
                                      : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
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

void CachedImageLoader::loadInBackground(
    const QUrl& url, const Shape& shape, Ready ready, Failure failure, Failure tooLarge)
{
    Receivers receivers { std::move(ready), std::move(failure), std::move(tooLarge) };
    diskQueue().async([url, shape, receivers = std::move(receivers)]() mutable {
        const QByteArray cached
            = g_quitting || url.isEmpty() ? QByteArray() : readCapped(CacheMgr::cachedImagePath(url));
        const auto fromNetwork = [url, shape](Receivers receivers) {
            corvanel::Dispatch::main([url, shape, receivers = std::move(receivers)]() mutable {
                download(url, shape, std::move(receivers));
            });
        };
        if (cached.isEmpty()) {
            fromNetwork(std::move(receivers));
            return;
        }
        // Read in the disk's order, decoded beside the other decodes.
        corvanel::Dispatch::pictures([url, shape, cached, fromNetwork, receivers = std::move(receivers)]() mutable {
            Picture picture = decode(cached, shape);
            if (picture.outcome == PictureDecoder::Outcome::NotAPicture) {
                // A cached file that no longer reads as a picture is asked for again.
                fromNetwork(std::move(receivers));
                return;
            }
            handOver(url, std::move(picture), std::move(receivers));
        });
    });
}
