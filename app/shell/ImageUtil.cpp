/*
 * Finds bundled pictures by base name, encodes and resizes images, cuts them to circles and fills
 * avatar labels. Resizing and rounding both crop around the centre instead of distorting. An
 * avatar label shows the bundled unknown-person picture at once, and the loaded one replaces it if
 * the label still exists and still wants that URL. Null images and empty sizes give empty results,
 * so callers test the result.
 */
#include "shell/ImageUtil.h"

#include "shell/CachedImageLoader.h"
#include "shell/PictureDecoder.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <qdrawutil.h>

#include <cmath>

#include <algorithm>

namespace {

constexpr char kResourceFolder[] = ":/images";
constexpr char kUnknownPerson[] = "common_icon_unkown_person";
constexpr double kJpegQuality = 0.9;

// Encodes in memory and returns no bytes at all when the writer fails, never a partly written
// picture. A quality of -1 leaves the choice to Qt.
QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

// The reference points into the hash, and a later call may insert, so use it before calling again.
// A failed load is kept as a null image and is not tried again.
const QImage& keptImage(const char* name)
{
    // Read once for the process; callers get copies.
    static QHash<QString, QImage> kept;
    const QString key = QString::fromLatin1(name);
    auto it = kept.find(key);
    if (it == kept.end()) {
        it = kept.insert(key, ImageUtil::loadWithName(key));
    }
    return *it;
}

} // namespace

void StretchableImage::draw(QPainter& painter, const QRect& target) const
{
    if (pixmap.isNull()) {
        return;
    }
    // The corners inside the insets keep their size; the edges and the middle stretch to fill the
    // target.
    qDrawBorderPixmap(&painter, target, capInsets, pixmap);
}

QImage ImageUtil::loadWithName(const QString& name)
{
    // Everything from the first dot on is ignored: "photo.png" and "photo.old.png" both look for
    // "photo".
    const QString base = name.section(QLatin1Char('.'), 0, 0);
    if (base.isEmpty()) {
        return {};
    }
    const QDir folder(QString::fromLatin1(kResourceFolder));
    const QStringList matches = folder.entryList({ base + QStringLiteral(".*") }, QDir::Files);
    for (const QString& match : matches) {
        // The name filter ignores case and treats characters such as "?" as wildcards, so the base
        // is compared exactly here.
        if (match.section(QLatin1Char('.'), 0, 0) != base) {
            continue;
        }
        QImage image(folder.filePath(match));
        if (!image.isNull()) {
            return image;
        }
    }
    return {};
}

// The factor is limited to 0 to 1 and turned into a percentage, so 1.7 gives 100. Rounding
// matters: 0.29 * 100 is slightly below 29 in floating point and a plain cast would give 28.
QByteArray ImageUtil::getDataFromImage(const QImage& image, double compressionFactor)
{
    // A JPEG keeps no transparency: what shows through is white, never the black of its
    // premultiplied zeros.
    return encode(PictureDecoder::onWhite(image), "jpg",
        static_cast<int>(std::lround(std::clamp(compressionFactor, 0.0, 1.0) * 100)));
}

QByteArray ImageUtil::img2dataPNG(const QImage& image)
{
    return encode(image, "png", -1);
}

QByteArray ImageUtil::img2dataJPG(const QImage& image, const QSize& maxSize)
{
    if (image.isNull() || maxSize.isEmpty()) {
        return {};
    }
    // A thin picture keeps a pixel of its thin side.
    const QSize target = PictureDecoder::scaledToBox(image.size(), maxSize);
    if (target == image.size()) {
        return getDataFromImage(image, kJpegQuality); // already its size: no copy of a photo
    }
    return getDataFromImage(toSize(image, target), kJpegQuality);
}

// Fills the whole size and crops what does not fit. For a 400x200 image and a 100x100 size the
// ratios are 0.5 in height and 0.25 in width; the larger one wins, so the source is 200x200, taken
// from (100, 0).
QImage ImageUtil::toSize(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty()) {
        return {};
    }
    const float heightRatio = float(size.height()) / float(image.height());
    const float widthRatio = float(size.width()) / float(image.width());
    QRect source;
    if (heightRatio >= widthRatio) {
        source.setSize(QSize(static_cast<int>(std::floor(size.width() / heightRatio)), image.height()));
    } else {
        source.setSize(QSize(image.width(), static_cast<int>(std::floor(size.height() / widthRatio))));
    }
    source.moveTopLeft(QPoint((image.width() - source.width()) / 2, (image.height() - source.height()) / 2));
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Source mode writes the pixels with their own alpha instead of blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image, source);
    return result;
}

QImage ImageUtil::imageToGreyImage(const QImage& image)
{
    return PictureDecoder::grey(image);
}

QPixmap ImageUtil::circlePixmap(const QPixmap& pixmap, bool border)
{
    if (pixmap.isNull()) {
        return pixmap;
    }
    // The circle spans the shorter side: a 300x200 pixmap gives a 200x200 result taken from x =
    // 50.
    const int side = std::min(pixmap.width(), pixmap.height());
    QPixmap round(side, side);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(path);
    painter.drawPixmap(QRect(0, 0, side, side), pixmap,
        QRect((pixmap.width() - side) / 2, (pixmap.height() - side) / 2, side, side));
    if (border) {
        painter.setClipping(false);
        painter.setPen(QPen(Qt::lightGray, 0.5));
        // The pen is 0.5 wide and centred on its path, so an inset of 0.25 keeps the whole stroke
        // inside the pixmap.
        painter.drawEllipse(QRectF(0.25, 0.25, side - 0.5, side - 0.5));
    }
    return round;
}

void ImageUtil::makeViewCircleNoBorder(QWidget* view)
{
    if (!view) {
        return;
    }
    view->setProperty("circle", true);
    // A style sheet radius does not clip a label's pixmap, so the picture itself is cut round.
    if (auto* label = qobject_cast<QLabel*>(view)) {
        const QPixmap current = label->pixmap();
        if (!current.isNull()) {
            label->setPixmap(circlePixmap(current));
        }
        return;
    }
    // The radius is half the current width, 20px for a 40px view, so call this once the width is
    // settled. It replaces any style sheet the view had.
    view->setStyleSheet(QStringLiteral("border-radius: %1px;").arg(view->width() / 2));
}

void ImageUtil::makeViewCircleWithBorder(QWidget* view)
{
    if (!view) {
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(view)) {
        const QPixmap current = label->pixmap();
        if (!current.isNull()) {
            label->setPixmap(circlePixmap(current, true));
        }
        return;
    }
    view->setStyleSheet(QStringLiteral("border-radius: %1px; border: 0.5px solid lightgray;").arg(view->width() / 2));
}

void ImageUtil::setAvatarWithURL(QLabel* view, const QUrl& url)
{
    if (!view) {
        return;
    }
    // A newer request replaces the pending one: only the latest URL may set the picture.
    view->setProperty("avatarURL", url);
    // Scaling covers the label and circlePixmap() then crops: for a 40x40 label an 80x60 photo
    // becomes about 53x40, then a circle of 40. The lambda holds the bare pointer, so it may run
    // only while the label exists.
    const auto show = [view](const QImage& image) {
        const QPixmap pixmap = QPixmap::fromImage(image).scaled(
            view->size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        view->setPixmap(circlePixmap(pixmap));
    };
    show(loadWithName(QString::fromLatin1(kUnknownPerson)));
    if (!url.isValid() || url.isEmpty()) {
        return;
    }
    QPointer<QLabel> weak(view);
    // Decoded on a worker, large enough to cover the label at its pixel ratio (a 4:3 photo's
    // short side included), and kept on the disk as the square every avatar is kept as.
    CachedImageLoader::Shape shape;
    // Twice the label size, times the pixel ratio: 40x40 gives 80x80 at ratio 1 and 160x160 at
    // ratio 2.
    shape.bound = view->size() * 2 * std::max<qreal>(1.0, view->devicePixelRatioF());
    shape.storedSide = CachedImageLoader::kAvatarStoredSide;
    CachedImageLoader::loadInBackground(url, shape, [weak, show, url](const QUrl&, const CachedImageLoader::Picture& picture) {
        // The label may be gone or reused for another person by now. The pointer test must come
        // first, since show() uses the label directly.
        if (weak && weak->property("avatarURL").toUrl() == url) {
            show(picture.image);
        }
    });
}

StretchableImage ImageUtil::strechableBackgroundImage4Send()
{
    // The insets are left, top, right and bottom; they keep that border of the bubble unstretched.
    return { QPixmap::fromImage(keptImage("msg_pop_bg_send_txt_flip").copy()), QMargins(6, 23, 17, 8) };
}

StretchableImage ImageUtil::strechableBackgroundImage4Receive()
{
    return { QPixmap::fromImage(keptImage("msg_pop_bg_rec_txt").copy()), QMargins(18, 6, 7, 22) };
}
