#include "shell/CachedImageLoader.h"

#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"

#include <QHash>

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
