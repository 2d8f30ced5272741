#include "shell/CachedImageLoader.h"

#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"
#include "shell/PictureDecoder.h"

#include <platform/Dispatch.h>
#include <platform/SerialQueue.h>

#include <QCache>
#include <QCoreApplication>
#include <QFile>

#include <atomic>

namespace {

void download(const QUrl& url, CachedImageLoader::Success success, CachedImageLoader::Failure failure)
{
    HelperClient::downloadResource(url,
        [url, success = std::move(success), failure = std::move(failure)](
            const CLNRequestTaskPtr&, const QVariant& reply) {
            const QByteArray bytes = reply.toByteArray();
            if (bytes.isEmpty()) {
                if (failure) {
                    failure(url);
                }
                return;
            }
            const QImage image = QImage::fromData(bytes);
            // Only pictures are cached: an error page would otherwise stand in for the picture.
            if (!image.isNull()) {
                CacheMgr::saveCachedImage(url, bytes);
            }
            if (success) {
                success(url, bytes, image);
            }
        });
}

std::atomic<bool> g_quitting { false };

// One worker for the pictures' disk work, in the order asked: a read of a file being written
// then sees the whole new file.
corvanel::SerialQueue& pictureWork()
{
    static corvanel::SerialQueue* queue = [] {
        auto* made = new corvanel::SerialQueue(QStringLiteral("pictures"));
        if (QCoreApplication::instance()) {
            // Reads still queued at quit are dropped; a write under way ends whole.
            qAddPostRoutine([] {
                g_quitting = true;
                pictureWork().sync([] {});
            });
        }
        return made;
    }();
    return *queue;
}

// The picture of `bytes` in its shape; a null image for bytes that are no picture. Any thread.
CachedImageLoader::Picture shaped(const QByteArray& bytes, const CachedImageLoader::Shape& shape)
{
    CachedImageLoader::Picture picture;
    picture.image = shape.cover ? PictureDecoder::decodeToCover(bytes, shape.bound) : PictureDecoder::decode(bytes, shape.bound);
    if (shape.grey && !picture.image.isNull()) {
        picture.grey = PictureDecoder::grey(picture.image);
    }
    return picture;
}

void downloadInBackground(
    const QUrl& url, const CachedImageLoader::Shape& shape, CachedImageLoader::Ready ready, CachedImageLoader::Failure failure)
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
                    const QByteArray kept = shape.storedSide > 0 ? PictureDecoder::squareCopy(bytes, shape.storedSide) : bytes;
                    CachedImageLoader::Picture picture = shaped(kept, shape);
                    const bool isPicture = !picture.image.isNull();
                    picture.bytes = bytes;
                    auto handOver = [url, isPicture, picture = std::move(picture), ready = std::move(ready),
                                              failure = std::move(failure)]() mutable {
                        corvanel::Dispatch::main([url, isPicture, picture = std::move(picture), ready = std::move(ready),
                                                     failure = std::move(failure)] {
                            // An error page, a truncated file or a header bomb is no picture:
                            // never cached, never handed over as an empty one.
                            if (!isPicture) {
                                if (failure) {
                                    failure(url);
                                }
                            } else if (ready) {
                                ready(url, picture);
                            }
                        });
                    };
                    if (!isPicture) {
                        handOver();
                        return;
                    }
                    pictureWork().async([url, kept, handOver = std::move(handOver)]() mutable {
                        if (!g_quitting) {
                            CacheMgr::saveCachedImage(url, kept);
                        }
                        handOver();
                    });
                });
        });
}

// Costed in bytes: what it keeps is whole downloads, and a phone photo decodes to 48 MiB.
constexpr qsizetype kMemoryTableBytes = 32 * 1024 * 1024;

struct MemoryTable {
    MemoryTable() { images.setMaxCost(kMemoryTableBytes); }
    QCache<QUrl, QImage> images; // a picture larger than the bound is not kept
    QImage fallback;
};

MemoryTable& table()
{
    static MemoryTable t;
    return t;
}

} // namespace

void CachedImageLoader::load(const QUrl& url, Success success, Failure failure)
{
    const QImage cached = CacheMgr::cachedImage(url);
    if (!cached.isNull()) {
        if (success) {
            success(url, {}, cached);
        }
        return;
    }
    download(url, std::move(success), std::move(failure));
}

void CachedImageLoader::loadInBackground(const QUrl& url, Success success, Failure failure)
{
    loadInBackground(
        url, Shape {},
        [success = std::move(success)](const QUrl& loaded, const Picture& picture) {
            if (success) {
                success(loaded, picture.bytes, picture.image);
            }
        },
        std::move(failure));
}

void CachedImageLoader::loadInBackground(const QUrl& url, const Shape& shape, Ready ready, Failure failure)
{
    pictureWork().async([url, shape, ready = std::move(ready), failure = std::move(failure)]() mutable {
        QByteArray cached;
        if (!g_quitting && !url.isEmpty()) {
            QFile file(CacheMgr::cachedImagePath(url));
            if (file.open(QIODevice::ReadOnly)) {
                cached = file.readAll();
            }
        }
        const auto fromNetwork = [url, shape](Ready ready, Failure failure) {
            corvanel::Dispatch::main([url, shape, ready = std::move(ready), failure = std::move(failure)]() mutable {
                downloadInBackground(url, shape, std::move(ready), std::move(failure));
            });
        };
        if (cached.isEmpty()) {
            fromNetwork(std::move(ready), std::move(failure));
            return;
        }
        // Read in the disk's order, decoded beside the other decodes.
        corvanel::Dispatch::pictures(
            [url, shape, cached, fromNetwork, ready = std::move(ready), failure = std::move(failure)]() mutable {
                Picture picture = shaped(cached, shape);
                if (picture.image.isNull()) {
                    // A cached file that no longer reads as a picture is asked for again.
                    fromNetwork(std::move(ready), std::move(failure));
                    return;
                }
                corvanel::Dispatch::main([url, picture = std::move(picture), ready = std::move(ready)] {
                    if (ready) {
                        ready(url, picture);
                    }
                });
            });
    });
}

void CachedImageLoader::loadNoCache(const QUrl& url, Success success, Failure failure)
{
    download(url, std::move(success), std::move(failure));
}

QImage MCImageCacheUtil::cacheImageWithURL(const QUrl& url)
{
    const QImage* kept = table().images.object(url);
    return kept ? *kept : QImage();
}

void MCImageCacheUtil::downloadImageWithURL(const QUrl& url, std::function<void(const QImage&)> block)
{
    HelperClient::downloadResource(
        url, [url, block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
            const QImage image = QImage::fromData(reply.toByteArray());
            if (image.isNull()) {
                if (block) {
                    block(table().fallback);
                }
                return;
            }
            table().images.insert(url, new QImage(image), qsizetype(image.sizeInBytes()));
            if (block) {
                block(image);
            }
        });
}

void MCImageCacheUtil::setFallbackImage(const QImage& image)
{
    table().fallback = image;
}
