#include "chat/MCChatPictureLoader.h"

#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"
#include "shell/PictureDecoder.h"

#include <CLNCommon/CLNRequest.h>
#include <platform/Dispatch.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPaintDevice>

#include <cmath>

#include <mutex>

namespace {

std::mutex g_observerLock;
std::function<void()> g_decodeObserver;

// The picture's own size as it is shown, from its header alone.
QSize shownSourceSize(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
}

} // namespace

MCPictureFit drawnFit(const QPainter& painter, const QSizeF& size, Qt::AspectRatioMode mode)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return { QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))), mode };
}

void MCChatPictureLoader::setDecodeObserver(std::function<void()> observer)
{
    std::lock_guard lock(g_observerLock);
    g_decodeObserver = std::move(observer);
}

QImage MCChatPictureLoader::decode(const QByteArray& bytes, const MCPictureFit& fit, QSize* source)
{
    {
        std::lock_guard lock(g_observerLock);
        if (g_decodeObserver) {
            g_decodeObserver();
        }
    }
    const QSize own = shownSourceSize(bytes);
    if (source) {
        *source = own;
    }
    // What the decoder reads to: within the size, or covering it when the picture fills it.
    QSize box = fit.size;
    if (fit.mode != Qt::KeepAspectRatio && own.isValid() && !fit.size.isEmpty()) {
        box = own.scaled(fit.size, Qt::KeepAspectRatioByExpanding).expandedTo(QSize(1, 1));
    }
    const QImage image = PictureDecoder::decode(bytes, box);
    if (source && !image.isNull() && !own.isValid()) {
        *source = image.size();
    }
    return fitted(image, fit);
}

QImage MCChatPictureLoader::decodeFile(const QString& path, const MCPictureFit& fit, QSize* source)
{
    QFile file(path);
    // Our own cache holds nothing larger than a download may be; anything else is not read whole.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRawReplyBytes) {
        return {};
    }
    return decode(file.readAll(), fit, source);
}

QImage MCChatPictureLoader::fitted(const QImage& image, const MCPictureFit& fit)
{
    if (image.isNull() || fit.size.isEmpty()) {
        return image;
    }
    switch (fit.mode) {
    case Qt::KeepAspectRatio:
        if (image.width() <= fit.size.width() && image.height() <= fit.size.height()) {
            return image;
        }
        return image.scaled(fit.size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    case Qt::IgnoreAspectRatio: {
        // The painter stretches what is left; the picture itself never grows.
        const QSize target = fit.size.boundedTo(image.size());
        return target == image.size() ? image : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    case Qt::KeepAspectRatioByExpanding:
        if (image.size() == fit.size) {
            return image;
        }
        return image.scaled(fit.size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
            .copy(QRect(QPoint(0, 0), fit.size));
    }
    return image;
}

void MCChatPictureLoader::load(const QUrl& url, const MCPictureFit& fit, QObject* context, Done done)
{
    const QPointer<QObject> guard(context);
    corvanel::Dispatch::pictures([url, fit, guard, done = std::move(done)]() mutable {
        QSize source;
        QImage image;
        const QString path = url.isEmpty() ? QString() : CacheMgr::cachedImagePath(url);
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            image = decodeFile(path, fit, &source);
        }
        corvanel::Dispatch::main(guard, [url, fit, guard, image, source, done = std::move(done)]() mutable {
            if (!image.isNull()) {
                done(image, source);
                return;
            }
            HelperClient::downloadResource(url,
                [url, fit, guard, done = std::move(done)](const CLNRequestTaskPtr&, const QVariant& reply) mutable {
                    const QByteArray bytes = reply.toByteArray();
                    if (!guard) {
                        return;
                    }
                    if (bytes.isEmpty()) {
                        done({}, {});
                        return;
                    }
                    corvanel::Dispatch::pictures([url, fit, guard, bytes, done = std::move(done)]() mutable {
                        QSize source;
                        const QImage image = decode(bytes, fit, &source);
                        // Only pictures are cached: an error page would otherwise stand in for one.
                        if (!image.isNull()) {
                            CacheMgr::saveCachedImage(url, bytes);
                        }
                        corvanel::Dispatch::main(guard, [image, source, done = std::move(done)] { done(image, source); });
                    });
                });
        });
    });
}
