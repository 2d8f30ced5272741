#include "shell/CachedImageLoader.h"

#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"

#include <platform/Dispatch.h>
#include <platform/SerialQueue.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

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

void downloadInBackground(const QUrl& url, CachedImageLoader::Success success, CachedImageLoader::Failure failure)
{
    HelperClient::downloadResource(url,
        [url, success = std::move(success), failure = std::move(failure)](
            const CLNRequestTaskPtr&, const QVariant& reply) mutable {
            const QByteArray bytes = reply.toByteArray();
            if (bytes.isEmpty()) {
                if (failure) {
                    failure(url);
                }
                return;
            }
            pictureWork().async([url, bytes, success = std::move(success)]() mutable {
                const QImage image = QImage::fromData(bytes);
                // Only pictures are cached: an error page would otherwise stand in for the picture.
                if (!image.isNull() && !g_quitting) {
                    CacheMgr::saveCachedImage(url, bytes);
                }
                corvanel::Dispatch::main([url, bytes, image, success = std::move(success)] {
                    if (success) {
                        success(url, bytes, image);
                    }
                });
            });
        });
}

struct MemoryTable {
    QHash<QUrl, QImage> images;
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
    pictureWork().async([url, success = std::move(success), failure = std::move(failure)]() mutable {
        QImage cached;
        if (!g_quitting && !url.isEmpty()) {
            const QString path = CacheMgr::cachedImagePath(url);
            if (QFileInfo::exists(path)) {
                cached = QImage(path);
            }
        }
        corvanel::Dispatch::main(
            [url, cached, success = std::move(success), failure = std::move(failure)]() mutable {
                if (!cached.isNull()) {
                    if (success) {
                        success(url, {}, cached);
                    }
                    return;
                }
                downloadInBackground(url, std::move(success), std::move(failure));
            });
    });
}

void CachedImageLoader::loadNoCache(const QUrl& url, Success success, Failure failure)
{
    download(url, std::move(success), std::move(failure));
}

QImage MCImageCacheUtil::cacheImageWithURL(const QUrl& url)
{
    return table().images.value(url);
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
            table().images.insert(url, image);
            if (block) {
                block(image);
            }
        });
}

void MCImageCacheUtil::setFallbackImage(const QImage& image)
{
    table().fallback = image;
}
