#include "directory/MCAvatarCache.h"

#include "shell/AppNotifications.h"
#include "shell/CachedImageLoader.h"
#include "shell/ImageUtil.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>

#include <QPainter>
#include <QPainterPath>

#include <QPointer>

MCAvatarCache::MCAvatarCache()
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    const auto retryFailed = [this](const corvanel::Notification&) { m_failed.clear(); };
    center.observe(kNotifyContactUpdated, this, retryFailed);
    center.observe(kNotifyOnLogout, this, retryFailed);
}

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
    m_asked.append(url);
    if (!m_startQueued) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &MCAvatarCache::startAsked, Qt::QueuedConnection);
    }
    return {};
}

void MCAvatarCache::startAsked()
{
    // A screenful asks for its pictures in one paint (after a directory change, every one that
    // failed); their starts, spread over turns of the event loop, let the window answer between.
    constexpr int kStartsPerTurn = 4;
    m_startQueued = false;
    QPointer<MCAvatarCache> guard(this);
    for (int started = 0; started < kStartsPerTurn && !m_asked.isEmpty();) {
        const QUrl url = m_asked.takeFirst();
        if (!m_pending.contains(url)) {
            continue; // cleared since
        }
        ++started;
        CachedImageLoader::loadInBackground(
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
    }
    if (!m_asked.isEmpty()) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &MCAvatarCache::startAsked, Qt::QueuedConnection);
    }
}

QPixmap MCAvatarCache::round(const QImage& picture, int side, qreal dpr)
{
    const QString key = QStringLiteral("%1/%2/%3").arg(picture.cacheKey()).arg(side).arg(dpr);
    const auto found = m_round.constFind(key);
    if (found != m_round.constEnd()) {
        return *found;
    }
    const int pixels = qRound(side * dpr);
    QPixmap round(pixels, pixels);
    round.fill(Qt::transparent);
    {
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, pixels, pixels));
        p.setClipPath(circle);
        if (!picture.isNull()) {
            p.drawImage(QRect(0, 0, pixels, pixels), ImageUtil::toSize(picture, QSize(pixels, pixels)));
        }
    }
    round.setDevicePixelRatio(dpr);
    if (m_round.size() > 512) {
        m_round.clear();
    }
    return *m_round.insert(key, round);
}

void MCAvatarCache::clear()
{
    m_images.clear();
    m_pending.clear();
    m_asked.clear();
    m_failed.clear();
    m_round.clear();
}
