#include "chat/MCChatMediaCache.h"

#include "chat/MCChatLinkOpener.h"
#include "shell/ImageUtil.h"

#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/WebPageUtil.h>

#include <platform/Dispatch.h>
#include <platform/Files.h>

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

constexpr qint64 kFullPictureLimit = 499999;

QString key(const char* kind, const QString& msgId)
{
    return QString::fromLatin1(kind) + msgId;
}

// What a picture is made to when the caller names no size.
MCPictureFit orDefault(const MCPictureFit& fit)
{
    if (!fit.size.isEmpty()) {
        return fit;
    }
    return { QSize(MCChatMediaCache::kMaxPictureSide, MCChatMediaCache::kMaxPictureSide), Qt::KeepAspectRatio };
}

// A detached body that only reads and writes the message's thumbnail file, for a worker: the
// message's own body belongs to the GUI thread.
std::shared_ptr<MCImageMessageBody> thumbFileOf(const MCImageMessageBody& body)
{
    auto file = MCImageMessageBody::create();
    file->setThumbUniqueFileName(body.thumbUniqueFileName());
    return file;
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
    m_previews.setMaxCost(std::max<qint64>(1, kib * 3 / 8));
    m_linkImages.setMaxCost(std::max<qint64>(1, kib / 8));
}

qint64 MCChatMediaCache::keptKiB() const
{
    return m_pictures.totalCost() + m_previews.totalCost() + m_linkImages.totalCost();
}

bool MCChatMediaCache::wantsAnother(const Kept& kept, const MCPictureFit& fit)
{
    if (kept.fit == fit) {
        return false;
    }
    if (kept.fit.mode != fit.mode) {
        return true;
    }
    const QSize have = kept.image.size();
    const QSize want = fit.size;
    // Drawn larger: only when the picture has more to give than what is kept.
    const bool reduced
        = kept.source.isValid() && (have.width() < kept.source.width() || have.height() < kept.source.height());
    if (reduced && (want.width() > kept.fit.size.width() + 2 || want.height() > kept.fit.size.height() + 2)) {
        return true;
    }
    // Drawn much smaller: the memory is given back.
    return have.width() * 4 > want.width() * 5 && have.height() * 4 > want.height() * 5;
}

QImage MCChatMediaCache::lookUp(Store& store, const char* kind, const QString& msgId, const MCPictureFit& fit, bool& load)
{
    const QString k = key(kind, msgId);
    load = false;
    if (const Kept* kept = store.object(msgId)) {
        if (!m_loading.contains(k) && !m_fixed.contains(k) && wantsAnother(*kept, fit)) {
            m_loading.insert(k);
            load = true;
        }
        return kept->image;
    }
    if (!m_loading.contains(k) && !m_failed.contains(k)) {
        m_loading.insert(k);
        load = true;
    }
    return {};
}

QImage MCChatMediaCache::picture(const MCChatRow& row, const MCPictureFit& asked)
{
    const MCPictureFit fit = orDefault(asked);
    bool load = false;
    const QImage image = lookUp(m_pictures, "p", row.msgId, fit, load);
    if (load) {
        // Loads start after the paint that asked.
        QTimer::singleShot(0, this, [this, row, fit] { loadPicture(row, fit); });
    }
    return image;
}

QImage MCChatMediaCache::preview(const MCChatRow& row, const MCPictureFit& asked)
{
    const MCPictureFit fit = orDefault(asked);
    if (!row.imageURL.isValid()) {
        const Kept* kept = m_previews.object(row.msgId);
        return kept ? kept->image : QImage();
    }
    bool load = false;
    const QImage image = lookUp(m_previews, "v", row.msgId, fit, load);
    if (load) {
        QTimer::singleShot(0, this,
            [this, msgId = row.msgId, url = row.imageURL, fit] { loadInto(m_previews, "v", msgId, url, fit); });
    }
    return image;
}

MCChatMediaCache::LinkPreview MCChatMediaCache::linkPreview(const MCChatRow& row, const MCPictureFit& asked)
{
    if (!m_linksStarted.contains(row.msgId) && MCChatLinkOpener::isWebLink(row.url)) {
        m_linksStarted.insert(row.msgId);
        QTimer::singleShot(0, this, [this, msgId = row.msgId, url = row.url] { loadLinkPreview(msgId, url); });
    }
    LinkPreview preview = m_links.value(row.msgId);
    if (MCChatLinkOpener::isWebLink(preview.imageURL)) {
        const MCPictureFit fit = orDefault(asked);
        bool load = false;
        preview.image = lookUp(m_linkImages, "l", row.msgId, fit, load);
        if (load) {
            QTimer::singleShot(0, this, [this, msgId = row.msgId, url = preview.imageURL, fit] {
                loadInto(m_linkImages, "l", msgId, url, fit);
            });
        }
    }
    return preview;
}

bool MCChatMediaCache::pictureFailed(const QString& msgId) const
{
    return m_failed.contains(key("p", msgId));
}

bool MCChatMediaCache::pictureTooLarge(const QString& msgId) const
{
    return m_tooLarge.contains(key("p", msgId));
}

std::optional<QPair<qint64, qint64>> MCChatMediaCache::progress(const QString& msgId) const
{
    const auto it = m_progress.constFind(msgId);
    return it == m_progress.cend() ? std::nullopt : std::optional(*it);
}

void MCChatMediaCache::loadPicture(const MCChatRow& row, const MCPictureFit& fit)
{
    const auto body = std::dynamic_pointer_cast<MCImageMessageBody>(row.body);
    const QString msgId = row.msgId;
    if (!body) {
        m_loading.remove(key("p", msgId));
        return;
    }
    // Where the cached files are is asked of the body here (it is the GUI thread's); they are
    // read and decoded on a worker, so a chat full of photos stays smooth. A picture without a
    // thumbnail of its own is read from its file whatever its length.
    const bool whole = !MCChatLinkOpener::isWebLink(body->thumbFileURL());
    const QString fullPath
        = whole || body->fileLength() <= kFullPictureLimit ? body->getCacheFileAbsolutePath() : QString();
    // A picture of the user's own not on the server yet (being readied, going up, or failed)
    // is in the file it was sent from, until its upload puts it in the cache.
    const QString ownFile
        = row.outgoing() && body->fileURL().isLocalFile() ? body->fileURL().toLocalFile() : QString();
    const auto thumbFile = thumbFileOf(*body);
    const QPointer<QObject> guard(this);
    corvanel::Dispatch::pictures([this, guard, body, msgId, fit, fullPath, ownFile, thumbFile] {
        using Outcome = PictureDecoder::Outcome;
        QSize source;
        QImage image;
        bool tooLarge = false;
        const auto fromFile = [&](const QString& path) {
            Outcome outcome = Outcome::NotAPicture;
            image = MCChatPictureLoader::decodeFile(path, fit, &source, &outcome);
            tooLarge = tooLarge || outcome == Outcome::TooLarge;
        };
        if (!fullPath.isEmpty() && QFileInfo::exists(fullPath)) {
            fromFile(fullPath);
        }
        if (image.isNull() && !ownFile.isEmpty() && QFileInfo::exists(ownFile)) {
            fromFile(ownFile);
        }
        if (image.isNull()) {
            const QByteArray thumb = thumbFile->loadThumbFromCache();
            if (!thumb.isEmpty()) {
                image = MCChatPictureLoader::decode(thumb, fit, &source);
            }
        }
        corvanel::Dispatch::main(guard, [this, body, msgId, fit, image, source, tooLarge] {
            pictureRead(msgId, body, fit, image, source, tooLarge);
        });
    });
}

void MCChatMediaCache::pictureRead(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body,
    const MCPictureFit& fit, const QImage& image, const QSize& source, bool tooLarge)
{
    if (image.isNull() && !m_pictures.contains(msgId)) {
        downloadThumb(msgId, body, fit, tooLarge);
        return;
    }
    // A picture read again for another size that is no longer on the disk keeps what it has.
    loadDone(m_pictures, "p", msgId, fit, image, source);
}

void MCChatMediaCache::downloadThumb(
    const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body, const MCPictureFit& fit, bool fullTooLarge)
{
    QUrl url = body->thumbFileURL();
    const bool whole = !MCChatLinkOpener::isWebLink(url);
    if (whole && fullTooLarge) {
        // Its own file is here and too large: downloading it again would change nothing.
        loadDone(m_pictures, "p", msgId, fit, {}, {}, true);
        return;
    }
    if (whole) {
        // A picture without a preview address (ours once sent, for one) shows its own file,
        // which then stays in its cache.
        url = body->fileURL();
    }
    if (!MCChatLinkOpener::isWebLink(url)) {
        loadDone(m_pictures, "p", msgId, fit, {}, {}, fullTooLarge);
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
        [self, msgId, body, whole, fit, fullTooLarge](const CLNRequestTaskPtr&, const QByteArray& bytes) {
            if (self) {
                self->thumbArrived(msgId, body, whole, bytes, fit, fullTooLarge);
            }
        },
        [self, msgId, body, whole, fit, fullTooLarge](const CLNRequestTaskPtr&, const QString&) {
            if (self) {
                self->thumbArrived(msgId, body, whole, {}, fit, fullTooLarge);
            }
        },
        kMaxRawReplyBytes);
}

void MCChatMediaCache::thumbArrived(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body, bool whole,
    const QByteArray& bytes, const MCPictureFit& fit, bool fullTooLarge)
{
    if (bytes.isEmpty()) {
        m_progress.remove(msgId);
        loadDone(m_pictures, "p", msgId, fit, {}, {}, fullTooLarge);
        return;
    }
    const QString path = whole ? body->getCacheFileAbsolutePath() : QString();
    const auto thumbFile = thumbFileOf(*body);
    const QPointer<QObject> guard(this);
    corvanel::Dispatch::pictures([this, guard, msgId, body, whole, bytes, fit, path, thumbFile, fullTooLarge] {
        using Outcome = PictureDecoder::Outcome;
        QSize source;
        QImage image;
        bool stored = false;
        Outcome outcome = Outcome::NotAPicture;
        if (whole) {
            image = MCChatPictureLoader::decode(bytes, fit, &source, &outcome);
            // Only a picture is kept: an error page would otherwise stand in for it. One too
            // large to show is kept all the same, to be saved.
            stored = outcome != Outcome::NotAPicture && !path.isEmpty() && corvanel::files::writeAtomically(path, bytes);
        } else {
            // The thumbnail is stored as a JPEG, no larger than a cell ever shows it, and what
            // this cell draws is made from that.
            const MCPictureFit largest { QSize(kMaxPictureSide, kMaxPictureSide), Qt::KeepAspectRatio };
            const QImage thumb = MCChatPictureLoader::decode(bytes, largest, &source, &outcome);
            if (!thumb.isNull()) {
                thumbFile->saveThumbCacheData(ImageUtil::getDataFromImage(thumb, 0.9));
                image = MCChatPictureLoader::fitted(thumb, fit);
            }
        }
        const bool tooLarge = image.isNull() && (fullTooLarge || outcome == Outcome::TooLarge);
        const qint64 length = bytes.size();
        corvanel::Dispatch::main(guard, [this, msgId, body, fit, image, source, stored, length, tooLarge] {
            m_progress.remove(msgId);
            if (stored) {
                body->setFileLength(length); // as the file now in its cache holds
            }
            loadDone(m_pictures, "p", msgId, fit, image, source, tooLarge);
        });
    });
}

void MCChatMediaCache::loadInto(Store& store, const char* kind, const QString& msgId, const QUrl& url, const MCPictureFit& fit)
{
    MCChatPictureLoader::load(
        url, fit, this, [this, &store, kind, msgId, fit](const QImage& image, const QSize& source, bool tooLarge) {
            loadDone(store, kind, msgId, fit, image, source, tooLarge);
        });
}

void MCChatMediaCache::loadDone(Store& store, const char* kind, const QString& msgId, const MCPictureFit& fit,
    const QImage& image, const QSize& source, bool tooLarge)
{
    const QString k = key(kind, msgId);
    m_loading.remove(k);
    if (image.isNull()) {
        // Asked no more: a failed first load shows its placeholder, a failed load for another
        // size keeps the picture it has.
        (store.contains(msgId) ? m_fixed : m_failed).insert(k);
        if (tooLarge && !store.contains(msgId)) {
            m_tooLarge.insert(k);
        }
        emit changed(msgId);
        return;
    }
    m_fixed.remove(k);
    // Larger than the whole budget: not kept, and not loaded again and again.
    if (!store.insert(msgId, new Kept { image, fit, source }, std::max<qint64>(1, image.sizeInBytes() / 1024))) {
        m_failed.insert(k);
    }
    emit changed(msgId);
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
            // The picture is loaded when a cell asks for it at its size.
            preview.imageURL = MCChatLinkOpener::isWebLink(thumb) ? thumb : QUrl();
            emit self->changed(msgId);
        });
}
