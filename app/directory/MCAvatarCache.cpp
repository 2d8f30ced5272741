#include "directory/MCAvatarCache.h"

#include "shell/CachedImageLoader.h"

#include <QPointer>

MCAvatarCache& MCAvatarCache::instance()
{
    static MCAvatarCache* cache = new MCAvatarCache;
    return *cache;
}

QImage MCAvatarCache::image(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty()) {
        return {};
    }
    const auto found = m_images.constFind(url);
    if (found != m_images.constEnd()) {
        return *found;
    }
    if (m_pending.contains(url) || m_failed.contains(url)) {
        return {};
    }
    m_pending.insert(url);
    QPointer<MCAvatarCache> guard(this);
    CachedImageLoader::load(
        url,
        [guard](const QUrl& loadedUrl, const QByteArray&, const QImage& picture) {
            if (!guard) {
                return;
            }
            guard->m_pending.remove(loadedUrl);
            guard->m_images.insert(loadedUrl, picture);
            emit guard->loaded(loadedUrl);
        },
        [guard](const QUrl& failedUrl) {
            if (guard) {
                guard->m_pending.remove(failedUrl);
                guard->m_failed.insert(failedUrl);
            }
        });
    // A cached file answers before load() returns.
    return m_images.value(url);
}

void MCAvatarCache::clear()
{
    m_images.clear();
    m_failed.clear();
}
