#include "chat/MCChatPictureLoader.h"

#include "shell/CachedImageLoader.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {

CachedImageLoader::Shape shapeOf(const MCPictureFit& fit)
{
    CachedImageLoader::Shape shape;
    shape.bound = fit.size;
    shape.mode = fit.mode;
    return shape;
}

} // namespace

MCPictureFit drawnFit(const QPainter& painter, const QSizeF& size, Qt::AspectRatioMode mode)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return { QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))), mode };
}

void MCChatPictureLoader::setDecodeObserver(std::function<void()> observer)
{
    CachedImageLoader::setDecodeObserver(std::move(observer));
}

QImage MCChatPictureLoader::decode(const QByteArray& bytes, const MCPictureFit& fit, QSize* source)
{
    const CachedImageLoader::Picture picture = CachedImageLoader::decode(bytes, shapeOf(fit));
    if (source) {
        *source = picture.source;
    }
    return picture.image;
}

QImage MCChatPictureLoader::decodeFile(const QString& path, const MCPictureFit& fit, QSize* source)
{
    const CachedImageLoader::Picture picture = CachedImageLoader::decodeFile(path, shapeOf(fit));
    if (source) {
        *source = picture.source;
    }
    return picture.image;
}

QImage MCChatPictureLoader::fitted(const QImage& image, const MCPictureFit& fit)
{
    return CachedImageLoader::shaped(image, shapeOf(fit));
}

void MCChatPictureLoader::load(const QUrl& url, const MCPictureFit& fit, QObject* context, Done done)
{
    const QPointer<QObject> guard(context);
    auto shared = std::make_shared<Done>(std::move(done));
    CachedImageLoader::loadInBackground(
        url, shapeOf(fit),
        [guard, shared](const QUrl&, const CachedImageLoader::Picture& picture) {
            if (guard) {
                (*shared)(picture.image, picture.source);
            }
        },
        [guard, shared](const QUrl&) {
            if (guard) {
                (*shared)({}, {});
            }
        });
}
