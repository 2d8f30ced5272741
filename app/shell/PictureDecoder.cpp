#include "shell/PictureDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {

QImage read(QImageReader& reader, const QSize& bound)
{
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid() && qint64(source.width()) * source.height() > PictureDecoder::kMaxSourcePixels) {
        return {};
    }
    QSize target = source;
    if (source.isValid() && !bound.isEmpty()) {
        // An EXIF rotation swaps the sides the reader reports against those it hands over.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize shown = turned ? source.transposed() : source;
        if (shown.width() > bound.width() || shown.height() > bound.height()) {
            QSize fitted = shown.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            target = turned ? fitted.transposed() : fitted;
            reader.setScaledSize(target);
        }
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    // A decoder scales to the nearest step it can; the rest is a smooth scale of a small picture.
    if (!bound.isEmpty() && (image.width() > bound.width() || image.height() > bound.height())) {
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace

QImage PictureDecoder::decode(const QByteArray& bytes, const QSize& bound)
{
    if (bytes.isEmpty()) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return read(reader, bound);
}

QImage PictureDecoder::decodeFile(const QString& path, const QSize& bound)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&file);
    return read(reader, bound);
}

QImage PictureDecoder::grey(const QImage& image)
{
    if (image.isNull()) {
        return {};
    }
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
    const QImage alpha = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(grey.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(alpha.constScanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), qAlpha(in[x]));
        }
    }
    return grey;
}
