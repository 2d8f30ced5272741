#include "chat/MCChatMediaCache.h"

#include "chat/MCChatLinkOpener.h"
#include "shell/CachedImageLoader.h"
#include "shell/ImageUtil.h"

#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/WebPageUtil.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {

constexpr qint64 kFullPictureLimit = 499999;

QString key(const char* kind, const QString& msgId)
{
    return QString::fromLatin1(kind) + msgId;
}

} // namespace

MCChatMediaCache::MCChatMediaCache(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

MCChatMediaCache::~MCChatMediaCache() = default;

QImage MCChatMediaCache::picture(const MCChatRow& row)
{
    const auto it = m_pictures.constFind(row.msgId);
    if (it != m_pictures.cend()) {
        return *it;
    }
    if (!m_started.contains(key("p", row.msgId))) {
        m_started.insert(key("p", row.msgId));
        // Loads start after the paint that asked.
        QTimer::singleShot(0, this, [this, row] { loadPicture(row); });
    }
    return {};
}

QImage MCChatMediaCache::preview(const MCChatRow& row)
{
    const auto it = m_previews.constFind(row.msgId);
    if (it != m_previews.cend()) {
        return *it;
    }
    if (!m_started.contains(key("v", row.msgId)) && row.imageURL.isValid()) {
        m_started.insert(key("v", row.msgId));
        QTimer::singleShot(0, this, [this, msgId = row.msgId, url = row.imageURL] { loadPreview(msgId, url); });
    }
    return {};
}

MCChatMediaCache::LinkPreview MCChatMediaCache::linkPreview(const MCChatRow& row)
{
    if (!m_started.contains(key("l", row.msgId)) && MCChatLinkOpener::isWebLink(row.url)) {
        m_started.insert(key("l", row.msgId));
        QTimer::singleShot(0, this, [this, msgId = row.msgId, url = row.url] { loadLinkPreview(msgId, url); });
    }
    return m_links.value(row.msgId);
}

std::optional<QPair<qint64, qint64>> MCChatMediaCache::progress(const QString& msgId) const
{
    const auto it = m_progress.constFind(msgId);
    return it == m_progress.cend() ? std::nullopt : std::optional(*it);
}

void MCChatMediaCache::loadPicture(const MCChatRow& row)
{
    const auto body = std::dynamic_pointer_cast<MCImageMessageBody>(row.body);
    if (!body) {
        return;
    }
    QImage image;
    if (body->fileLength() <= kFullPictureLimit) {
        const QByteArray bytes = body->loadFromCache();
        if (!bytes.isEmpty()) {
            image = QImage::fromData(bytes);
        }
    }
    if (image.isNull()) {
        const QByteArray thumb = body->loadThumbFromCache();
        if (!thumb.isEmpty()) {
            image = QImage::fromData(thumb);
        }
    }
    if (!image.isNull()) {
        m_pictures.insert(row.msgId, image);
        emit changed(row.msgId);
        return;
    }
    downloadThumb(row.msgId, body);
}

void MCChatMediaCache::downloadThumb(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body)
{
    const QUrl url = body->thumbFileURL();
    if (!MCChatLinkOpener::isWebLink(url)) {
        return;
    }
    QNetworkReply* reply = m_network->get(QNetworkRequest(url));
    m_progress.insert(msgId, {0, 0});
    emit changed(msgId);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, msgId](qint64 received, qint64 total) {
        m_progress.insert(msgId, {received, total});
        emit changed(msgId);
    });
    // The reply stays bound to the message it was asked for: its picture and its cache.
    connect(reply, &QNetworkReply::finished, this, [this, reply, msgId, body] {
        reply->deleteLater();
        m_progress.remove(msgId);
        const QImage image = reply->error() == QNetworkReply::NoError ? QImage::fromData(reply->readAll()) : QImage();
        if (!image.isNull()) {
            body->saveThumbCacheData(ImageUtil::getDataFromImage(image, 0.9));
            m_pictures.insert(msgId, image);
        }
        emit changed(msgId);
    });
}

void MCChatMediaCache::loadPreview(const QString& msgId, const QUrl& url)
{
    QPointer<MCChatMediaCache> self(this);
    CachedImageLoader::load(url, [self, msgId](const QUrl&, const QByteArray&, const QImage& image) {
        if (self && !image.isNull()) {
            self->m_previews.insert(msgId, image);
            emit self->changed(msgId);
        }
    });
}

void MCChatMediaCache::loadLinkPreview(const QString& msgId, const QUrl& url)
{
    m_linkRequests[msgId] += 1;
    QPointer<MCChatMediaCache> self(this);
    WebPageUtil::createInstanceWithURL(url)->beginParse(
        [self, msgId](const QUrl&, const QString& title, const QString& desc, const QUrl& thumb) {
            if (!self) {
                return;
            }
            LinkPreview& preview = self->m_links[msgId];
            preview.answered = true;
            preview.title = title;
            preview.description = desc;
            emit self->changed(msgId);
            if (MCChatLinkOpener::isWebLink(thumb)) {
                CachedImageLoader::load(thumb, [self, msgId](const QUrl&, const QByteArray&, const QImage& image) {
                    if (self && !image.isNull()) {
                        self->m_links[msgId].image = image;
                        emit self->changed(msgId);
                    }
                });
            }
        });
}
