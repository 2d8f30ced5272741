#include "directory/MCAvatarCache.h"

#include "shell/AppNotifications.h"
#include "shell/CachedImageLoader.h"
#include "shell/ImageUtil.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

const MCAvatarCache::RowScope* MCAvatarCache::s_scope = nullptr;

MCAvatarCache::RowScope::RowScope(const QWidget* view, const QModelIndex& index)
    : m_outer(s_scope)
    , m_view(qobject_cast<const QAbstractItemView*>(view))
    , m_index(index)
{
    s_scope = this;
}

MCAvatarCache::RowScope::~RowScope()
{
    s_scope = m_outer;
}

MCAvatarCache::MCAvatarCache()
{
    m_images.setMaxCost(kMaxPictureBytes);
    m_round.setMaxCost(kMaxRoundBytes);
    auto& center = corvanel::NotificationCenter::defaultCenter();
    // A picture asked for before the directory or the server had it: the views that asked
    // may be open, so the cache asks again itself and they hear loaded() when it arrives.
    center.observe(kNotifyContactUpdated, this, [this](const corvanel::Notification&) { retryFailed(); });
    // The next user of the machine starts afresh: neither a failure nor a face is kept.
    center.observe(kNotifyOnLogout, this, [this](const corvanel::Notification&) { clear(); });
}

MCAvatarCache& MCAvatarCache::instance()
{
    static MCAvatarCache* cache = new MCAvatarCache;
    return *cache;
}

int MCAvatarCache::pixelSide(int side)
{
    const qreal ratio = qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    return std::max(1, int(std::ceil(side * ratio)));
}

const MCAvatarCache::Kept* MCAvatarCache::kept(const QUrl& url, int side)
{
    if (!url.isValid() || url.isEmpty()) {
        return nullptr;
    }
    const int pixels = pixelSide(std::max(1, side));
    const Kept* found = m_images.object(url);
    if (!found || found->side < pixels) {
        ask(url, pixels);
    }
    return found;
}

QImage MCAvatarCache::image(const QUrl& url, int side)
{
    const Kept* found = kept(url, side);
    return found ? found->image : QImage();
}

QImage MCAvatarCache::grey(const QUrl& url, int side)
{
    const Kept* found = kept(url, side);
    return found ? found->grey : QImage();
}

void MCAvatarCache::ask(const QUrl& url, int pixels)
{
    if (m_failed.contains(url)) {
        return;
    }
    if (m_pending.value(url) >= pixels) {
        if (m_queued.contains(url)) {
            noteAsker(url); // drawn again while it waits: still wanted, by this row too
        }
        return;
    }
    m_pending.insert(url, pixels);
    if (!m_queued.contains(url)) {
        m_queued.insert(url);
        m_asked.append(url);
    }
    noteAsker(url);
    if (!m_startQueued) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &MCAvatarCache::startAsked, Qt::QueuedConnection);
    }
}

void MCAvatarCache::noteAsker(const QUrl& url)
{
    Askers& askers = m_askers[url];
    const RowScope* scope = s_scope;
    if (!scope || !scope->m_view) {
        askers.unscoped = true;
        return;
    }
    if (askers.unscoped) {
        return;
    }
    for (Askers::Row& row : askers.rows) {
        if (row.view == scope->m_view) {
            if (row.index != scope->m_index) {
                row.index = QPersistentModelIndex(scope->m_index);
            }
            return;
        }
    }
    askers.rows.append({ scope->m_view, QPersistentModelIndex(scope->m_index) });
}

bool MCAvatarCache::stillWanted(const QUrl& url) const
{
    const auto found = m_askers.constFind(url);
    if (found == m_askers.constEnd() || found->unscoped) {
        return true;
    }
    for (const Askers::Row& row : found->rows) {
        const QAbstractItemView* view = row.view.data();
        if (view && view->isVisible() && row.index.isValid() && view->model() == row.index.model()
            && view->visualRect(row.index).intersects(view->viewport()->rect())) {
            return true;
        }
    }
    return false;
}

void MCAvatarCache::dropUnwanted()
{
    // Rows scrolled past (or whose view closed) while their pictures waited: those loads would
    // download and decode photos nobody sees, ahead of the rows shown now.
    QList<QUrl> kept;
    kept.reserve(m_asked.size());
    for (const QUrl& url : std::as_const(m_asked)) {
        if (stillWanted(url)) {
            kept.append(url);
            continue;
        }
        m_queued.remove(url);
        m_askers.remove(url);
        m_pending.remove(url);
    }
    m_asked = std::move(kept);
}

void MCAvatarCache::startAsked()
{
    // A screenful asks for its pictures in one paint (after a directory change, every one that
    // failed); their starts, spread over turns of the event loop, let the window answer between.
    // Only a few run at once: each phone photo is megabytes on its way and while it is decoded,
    // and a fast scroll through a department asked for hundreds at once (a gigabyte and more).
    // The last asked go first: they are the rows on screen now.
    constexpr int kStartsPerTurn = 4;
    m_startQueued = false;
    if (m_running >= kMaxRunningLoads) {
        return; // the end of a running load starts the next
    }
    dropUnwanted();
    QPointer<MCAvatarCache> guard(this);
    const auto ended = [guard] {
        if (guard) {
            --guard->m_running;
            if (!guard->m_asked.isEmpty() && !guard->m_startQueued) {
                guard->m_startQueued = true;
                QMetaObject::invokeMethod(guard.data(), &MCAvatarCache::startAsked, Qt::QueuedConnection);
            }
        }
    };
    for (int started = 0; started < kStartsPerTurn && m_running < kMaxRunningLoads && !m_asked.isEmpty();) {
        const QUrl url = m_asked.takeLast();
        m_queued.remove(url);
        m_askers.remove(url);
        const int pixels = m_pending.value(url);
        if (pixels <= 0) {
            continue; // cleared since
        }
        ++started;
        ++m_running;
        CachedImageLoader::Shape shape;
        shape.bound = QSize(pixels, pixels);
        shape.mode = Qt::KeepAspectRatioByExpanding;
        shape.grey = true;
        shape.storedSide = kStoredSide;
        CachedImageLoader::loadInBackground(
            url, shape,
            [guard, pixels, ended](const QUrl& loadedUrl, const CachedImageLoader::Picture& picture) {
                ended();
                if (!guard) {
                    return;
                }
                const auto pending = guard->m_pending.constFind(loadedUrl);
                if (pending == guard->m_pending.constEnd()) {
                    return; // cleared since
                }
                if (*pending == pixels) {
                    guard->m_pending.erase(pending);
                } // else a larger one is on its way; this one stands in meanwhile
                const Kept* before = guard->m_images.object(loadedUrl);
                if (picture.image.isNull() || (before && before->side >= pixels)) {
                    return;
                }
                auto* kept = new Kept { picture.image, picture.grey, pixels };
                guard->m_images.insert(loadedUrl, kept, picture.image.sizeInBytes() + picture.grey.sizeInBytes());
                emit guard->loaded(loadedUrl);
            },
            [guard, pixels, ended](const QUrl& failedUrl) {
                ended();
                if (guard && guard->m_pending.value(failedUrl) == pixels) {
                    guard->m_pending.remove(failedUrl);
                    guard->m_failed.insert(failedUrl, pixels);
                }
            });
    }
    if (!m_asked.isEmpty() && m_running < kMaxRunningLoads) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &MCAvatarCache::startAsked, Qt::QueuedConnection);
    }
}

void MCAvatarCache::retryFailed()
{
    const QHash<QUrl, int> failed = std::exchange(m_failed, {});
    for (auto it = failed.constBegin(); it != failed.constEnd(); ++it) {
        ask(it.key(), it.value());
    }
}

QPixmap MCAvatarCache::round(const QImage& picture, int side, qreal dpr)
{
    const QString key = QStringLiteral("%1/%2/%3").arg(picture.cacheKey()).arg(side).arg(dpr);
    if (const QPixmap* found = m_round.object(key)) {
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
    m_round.insert(key, new QPixmap(round), qint64(pixels) * pixels * 4);
    return round;
}

void MCAvatarCache::clear()
{
    m_images.clear();
    m_pending.clear();
    m_asked.clear();
    m_queued.clear();
    m_askers.clear();
    m_failed.clear();
    m_round.clear();
}
