#pragma once

#include "clnmessagedevezorur_export.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class WebPageUtil;
using WebPageUtilPtr = std::shared_ptr<WebPageUtil>;

// A link's preview (title, description, picture address), parsed by the enterprise server and
// kept in the cache file "FILE_WEBPAGE_THUMB_CACHE.json", so each address is asked for once.
// A picture address is kept only when it is http(s) once resolved against the link.
class CLNMESSAGEDEVEZORUR_EXPORT WebPageUtil {
public:
    // (link, title, description, picture address or an empty URL)
    using ParseBlock
        = std::function<void(const QUrl& url, const QString& title, const QString& desc, const QUrl& thumbImage)>;

    static constexpr char kCacheFile[] = "FILE_WEBPAGE_THUMB_CACHE.json";
    // Descriptions are cut to this many UTF-16 units (never inside a surrogate pair).
    static constexpr qsizetype kMaxDescriptionLength = 200;

    static WebPageUtilPtr createInstanceWithURL(const QUrl& url);

    // A cached address completes at once, before this returns, and sends nothing. Otherwise the
    // server is asked and the completion runs on the main thread: with the server's answer
    // (cached), or after a failure with the host and the full address (not cached). Nothing
    // happens without an address.
    void beginParse(ParseBlock block);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }

    // Inner steps, public for tests.
    static QString _cachePath();
    static std::optional<QVariantMap> _loadFromCache(const QString& key);
    static void _saveKey(const QString& key, const QString& pageTitle, const QString& pageDesc, const QUrl& thumbImage);
    // "img" of a reply as a picture address for the link: absolute or resolved against the
    // link, kept only when http(s).
    static QUrl _thumbnailFor(const QUrl& link, const QString& img);

private:
    QUrl m_url;
};
