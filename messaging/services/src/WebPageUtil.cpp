/*
 * Supplies the title, description and thumbnail of a web link, from a cache file on disk or else
 * from the server. beginParse looks the link up by its encoded address; on a miss it posts the
 * address, fills gaps in the reply with the link's own host and address, stores the result and
 * hands it to the block. The cache file is the state shared by all instances, and one lock covers
 * its reads and writes. Thumbnails from the server and from the cache pass the same address check.
 */
#include "ServiceSupport.h"

#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/MCTextUtil.h>
#include <CLNMessage/WebPageUtil.h>

#include <mutex>

namespace {

const QString kPageTitle = QStringLiteral("pageTitle");
const QString kPageDesc = QStringLiteral("pageDesc");
const QString kThumbImage = QStringLiteral("thumbImage");

// Every read-change-write of the cache file goes under this lock.
std::mutex& cacheLock()
{
    // A plain mutex, not a recursive one: code holding it must not call _loadFromCache or
    // _saveKey, or it would deadlock.
    static std::mutex lock;
    return lock;
}

QString fullText(const QUrl& url)
{
    // This form serves as cache key, request parameter and fallback description; with another
    // format, entries already on disk would no longer be found.
    return url.toString(QUrl::FullyEncoded);
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

WebPageUtilPtr WebPageUtil::createInstanceWithURL(const QUrl& url)
{
    auto util = std::make_shared<WebPageUtil>();
    util->setUrl(url);
    return util;
}

QString WebPageUtil::_cachePath()
{
    // The path is not per user, so the accounts on this device share the cached pages.
    return CLNMessageCacheMgr::path4relative(QString::fromLatin1(kCacheFile));
}

std::optional<QVariantMap> WebPageUtil::_loadFromCache(const QString& key)
{
    std::lock_guard lock(cacheLock());
    const std::optional<QVariantMap> cache = CLNMessageCacheMgr::loadDictFromFile(_cachePath());
    if (!cache) {
        return std::nullopt;
    }
    // An absent key gives an invalid variant, so this one test covers both a miss and an entry of
    // the wrong shape.
    const QVariant entry = cache->value(key);
    if (entry.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return entry.toMap();
}

void WebPageUtil::_saveKey(const QString& key, const QString& pageTitle, const QString& pageDesc, const QUrl& thumbImage)
{
    QVariantMap entry;
    if (!pageTitle.isNull()) {
        entry.insert(kPageTitle, pageTitle);
    }
    if (!pageDesc.isNull()) {
        entry.insert(kPageDesc, pageDesc);
    }
    if (!thumbImage.isEmpty()) {
        entry.insert(kThumbImage, fullText(thumbImage));
    }
    std::lock_guard lock(cacheLock());
    const QString path = _cachePath();
    // Reading, inserting and writing stay under one lock; otherwise two pages saved at once could
    // each write back a map lacking the other's entry. With no loadable file the map starts empty.
    QVariantMap cache = CLNMessageCacheMgr::loadDictFromFile(path).value_or(QVariantMap());
    cache.insert(key, entry);
    CLNMessageCacheMgr::writeFile(path, cache);
}

QUrl WebPageUtil::_thumbnailFor(const QUrl& link, const QString& img)
{
    if (img.isEmpty()) {
        return {};
    }
    const QString lower = img.toLower();
    const QUrl candidate = lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))
        ? QUrl(img)
        : link.resolved(QUrl(img));
    // Only a web address may reach an image loader: no "file:", "javascript:" or the like.
    return isWebAddress(candidate) ? candidate : QUrl();
}

// An empty URL returns without running the block. A cache hit runs it before this method returns,
// a miss only once the reply is in, so callers must cope with both orders.
void WebPageUtil::beginParse(ParseBlock block)
{
    if (m_url.isEmpty()) {
        return;
    }
    const QUrl link = m_url;
    const QString key = fullText(link);
    if (const std::optional<QVariantMap> cached = _loadFromCache(key)) {
        if (block) {
            block(link, corvanel::json::toString(cached->value(kPageTitle)),
                corvanel::json::toString(cached->value(kPageDesc)),
                _thumbnailFor(link, corvanel::json::toString(cached->value(kThumbImage))));
        }
        return;
    }
    // The handler captures copies and not this object, so the instance may be gone when the reply
    // arrives.
    CLNMessageNetwork::commonPostRequest(QStringLiteral("vclient/assist/parsePage"), {{QStringLiteral("url"), key}},
        [link, key, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (CLNMessageNetwork::checkErrorAbsent(reply)) {
                if (block) {
                    block(link, link.host(), key, QUrl());
                }
                return;
            }
            const QVariantMap page = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
            QString title = corvanel::json::toString(corvanel::objectForKeyNullSafe(page, QStringLiteral("title")));
            if (title.isEmpty()) {
                title = link.host();
            }
            QString desc = MCTextUtil::truncated(
                corvanel::json::toString(corvanel::objectForKeyNullSafe(page, QStringLiteral("des"))),
                kMaxDescriptionLength);
            if (desc.isEmpty()) {
                desc = key;
            }
            const QUrl thumb
                = _thumbnailFor(link, corvanel::json::toString(corvanel::objectForKeyNullSafe(page, QStringLiteral("img"))));
            // Fallback texts are cached too, so a page without a title is not requested again
            // while its entry lasts.
            _saveKey(key, title.isNull() ? QStringLiteral("") : title, desc, thumb);
            if (block) {
                block(link, title, desc, thumb);
            }
        });
}
