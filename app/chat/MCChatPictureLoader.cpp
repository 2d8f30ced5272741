/*
 * Turns a chat view's picture fit into the shape the shared image loader works with, and forwards
 * decoding, scaling and loading to that loader. A decode, from bytes or from a file, yields one
 * result that handedOver splits into the image and the optional out-parameters. A background load
 * folds the loader's three endings into one callback, guarded by the context object. The rest
 * serves painting: a box's size in device pixels, and the text drawn for a picture that was too
 * large.
 */
#include "chat/MCChatPictureLoader.h"

#include "shell/CachedImageLoader.h"

#include <QCoreApplication>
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
    // Rounded up, so the picture is not made a pixel short of its box: 100.5 logical pixels at a
    // ratio of 1.5 are 150.75, so 151. A painter without a device counts as ratio 1.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return { QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))), mode };
}

QString tooLargeToShowText()
{
    return QCoreApplication::translate("MCChatPictureLoader", "图片过大，无法显示");
}

void drawTooLargeToShow(QPainter& painter, const QRectF& box)
{
    painter.save();
    QFont font = painter.font();
    // A sixth of the box's height, held between 9 and 12 pixels: a box 60 high gives 10, one 200
    // high stops at 12.
    font.setPixelSize(std::max(9, std::min(12, int(box.height() / 6))));
    painter.setFont(font);
    painter.setPen(QColor(0x80, 0x86, 0x90));
    const QRectF lower(box.left() + 4, box.center().y() + 14, box.width() - 8, box.bottom() - box.center().y() - 14);
    painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, tooLargeToShowText());
    painter.restore();
}

void MCChatPictureLoader::setDecodeObserver(std::function<void()> observer)
{
    CachedImageLoader::setDecodeObserver(std::move(observer));
}

namespace {

QImage handedOver(const CachedImageLoader::Picture& picture, QSize* source, PictureDecoder::Outcome* outcome)
{
    if (source) {
        *source = picture.source;
    }
    if (outcome) {
        *outcome = picture.outcome;
    }
    return picture.image;
}

} // namespace

QImage MCChatPictureLoader::decode(
    const QByteArray& bytes, const MCPictureFit& fit, QSize* source, PictureDecoder::Outcome* outcome)
{
    return handedOver(CachedImageLoader::decode(bytes, shapeOf(fit)), source, outcome);
}

QImage MCChatPictureLoader::decodeFile(
    const QString& path, const MCPictureFit& fit, QSize* source, PictureDecoder::Outcome* outcome)
{
    return handedOver(CachedImageLoader::decodeFile(path, shapeOf(fit)), source, outcome);
}

QImage MCChatPictureLoader::fitted(const QImage& image, const MCPictureFit& fit)
{
    return CachedImageLoader::shaped(image, shapeOf(fit));
}

void MCChatPictureLoader::load(const QUrl& url, const MCPictureFit& fit, QObject* context, Done done)
{
    const QPointer<QObject> guard(context);
    // The three callbacks below share one Done: moved into the first of them, it would be gone for
    // the other two.
    auto shared = std::make_shared<Done>(std::move(done));
    CachedImageLoader::loadInBackground(
        url, shapeOf(fit),
        [guard, shared](const QUrl&, const CachedImageLoader::Picture& picture) {
            if (guard) {
                (*shared)(picture.image, picture.source, false);
            }
        },
        [guard, shared](const QUrl&) {
            if (guard) {
                (*shared)({}, {}, false);
            }
        },
        [guard, shared](const QUrl&) {
            if (guard) {
                (*shared)({}, {}, true);
            }
        });
}
