#include "chat/MCChatMediaCache.h"

#include "chat/MCChatLinkOpener.h"
#include "shell/CachedImageLoader.h"
#include "shell/ImageUtil.h"

#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/WebPageUtil.h>

#include <platform/Dispatch.h>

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
{
    setBudgetKiB(192 * 1024);
}

MCChatMediaCache::~MCChatMediaCache() = default;

void MCChatMediaCache::setBudgetKiB(qint64 kib)
{
    m_pictures.setMaxCost(std::max<qint64>(1, kib / 2));
    m_previews.setMaxCost(std::max<qint64>(1, kib / 2));
}

QImage MCChatMediaCache::fitted(const QImage& image)
{
    if (image.isNull() || (image.width() <= kMaxPictureSide && image.height() <= kMaxPictureSide)) {
        return image;
    }
    return image.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void MCChatMediaCache::keep(QCache<QString, QImage>& cache, const QString& msgId, const QImage& image)
{
    const QImage small = fitted(image);
    cache.insert(msgId, new QImage(small), std::max<qint64>(1, small.sizeInBytes() / 1024));
}

QImage MCChatMediaCache::picture(const MCChatRow& row)
{
    if (const QImage* known = m_pictures.object(row.msgId)) {
        return *known;
    }
    const QString k = key("p", row.msgId);
    if (!m_loading.contains(k) && !m_failed.contains(k)) {
        m_loading.insert(k);
        // Loads start after the paint that asked.
        QTimer::singleShot(0, this, [this, row] { loadPicture(row); });
    }
    return {};
}

QImage MCChatMediaCache::preview(const MCChatRow& row)
{
    if (const QImage* known = m_previews.object(row.msgId)) {
        return *known;
    }
    const QString k = key("v", row.msgId);
    if (!m_loading.contains(k) && !m_failed.contains(k) && row.imageURL.isValid()) {
        m_loading.insert(k);
        QTimer::singleShot(0, this, [this, msgId = row.msgId, url = row.imageURL] { loadPreview(msgId, url); });
    }
    return {};
}

MCChatMediaCache::LinkPreview MCChatMediaCache::linkPreview(const MCChatRow& row)
{
    if (!m_linksStarted.contains(row.msgId) && MCChatLinkOpener::isWebLink(row.url)) {
        m_linksStarted.insert(row.msgId);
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
    const QString msgId = row.msgId;
    if (!body) {
        m_loading.remove(key("p", msgId));
        return;
    }
    // The cached files are read here (the body is the GUI thread's), decoded off it, so
    // scrolling past large pictures stays smooth.
    const QByteArray full = body->fileLength() <= kFullPictureLimit ? body->loadFromCache() : QByteArray();
    const QByteArray thumb = body->loadThumbFromCache();
    if (full.isEmpty() && thumb.isEmpty()) {
        downloadThumb(msgId, body);
        return;
    }
    QPointer<MCChatMediaCache> self(this);
    corvanel::Dispatch::global([self, body, msgId, full, thumb] {
        QImage image = full.isEmpty() ? QImage() : QImage::fromData(full);
        if (image.isNull() && !thumb.isEmpty()) {
            image = QImage::fromData(thumb);
        }
        image = fitted(image);
        corvanel::Dispatch::main(QPointer<QObject>(self.data()), [self, body, msgId, image] {
            if (!self) {
                return;
            }
            if (image.isNull()) {
                self->downloadThumb(msgId, body);
                return;
            }
            self->m_loading.remove(key("p", msgId));
            self->keep(self->m_pictures, msgId, image);
            emit self->changed(msgId);
        });
    });
}

void MCChatMediaCache::downloadThumb(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body)
{
    QUrl url = body->thumbFileURL();
    const bool whole = !MCChatLinkOpener::isWebLink(url);
    if (whole) {
        // A picture without a preview address (ours once sent, for one) shows its own file,
        // which then stays in its cache.
        url = body->fileURL();
    }
    if (!MCChatLinkOpener::isWebLink(url)) {
        m_loading.remove(key("p", msgId));
        m_failed.insert(key("p", msgId));
        return;
    }
    m_progress.insert(msgId, {0, 0});
    emit changed(msgId);
    QPointer<MCChatMediaCache> self(this);
    // Through the shared session: its time-outs, its trust, and a picture's cap on the body, so
    // a server that never stops sending cannot fill the memory.
    CLNMessageNetwork::downloadByGet(
        url,
        [self, msgId](qint64 received, qint64 total) {
            if (self && self->m_progress.contains(msgId)) {
                self->m_progress.insert(msgId, {received, total});
                emit self->changed(msgId);
            }
        },
        // The answer stays bound to the message it was asked for: its picture and its cache.
        [self, msgId, body, whole](const CLNRequestTaskPtr&, const QByteArray& bytes) {
            if (self) {
                self->thumbArrived(msgId, body, whole, bytes);
            }
        },
        [self, msgId, body, whole](const CLNRequestTaskPtr&, const QString&) {
            if (self) {
                self->thumbArrived(msgId, body, whole, {});
            }
        },
        kMaxRawReplyBytes);
}

void MCChatMediaCache::thumbArrived(
    const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body, bool whole, const QByteArray& bytes)
{
    m_progress.remove(msgId);
    m_loading.remove(key("p", msgId));
    const QImage image = QImage::fromData(bytes);
    if (!image.isNull()) {
        if (whole) {
            body->saveFileCacheData(bytes, false);
        } else {
            body->saveThumbCacheData(ImageUtil::getDataFromImage(image, 0.9));
        }
        keep(m_pictures, msgId, image);
    } else {
        m_failed.insert(key("p", msgId));
    }
    emit changed(msgId);
}

void MCChatMediaCache::loadPreview(const QString& msgId, const QUrl& url)
{
    QPointer<MCChatMediaCache> self(this);
    CachedImageLoader::load(url, [self, msgId](const QUrl&, const QByteArray&, const QImage& image) {
        if (!self) {
            return;
        }
        self->m_loading.remove(key("v", msgId));
        if (image.isNull()) {
            self->m_failed.insert(key("v", msgId));
            return;
        }
        self->keep(self->m_previews, msgId, image);
        emit self->changed(msgId);
    }, [self, msgId](const QUrl&) {
        if (self) {
            self->m_loading.remove(key("v", msgId));
            self->m_failed.insert(key("v", msgId));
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
