#include "shell/PictureDecoder.h"

#include <CLNMessage/MCPictureBytes.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {

enum class Shape { Fit, Cover };

// What a picture read whole before it is cut may take: a format whose decoder cannot read a
// part alone (PNG) reads the whole picture, at most this many pixels (16 MiB), so a tall
// picture's cut may come out smaller than its box and the painter enlarges it.
constexpr qint64 kWholePixels = qint64(4) * 1024 * 1024;

// The centre part of a picture of `shown` size in the proportion of `box`: all of one side.
QSize cutSize(const QSize& shown, const QSize& box)
{
    const double want = double(box.width()) / box.height();
    if (double(shown.width()) / shown.height() > want) {
        return { std::clamp(int(std::lround(shown.height() * want)), 1, shown.width()), shown.height() };
    }
    return { shown.width(), std::clamp(int(std::lround(shown.width() / want)), 1, shown.height()) };
}

// A cut made no larger than the box (never enlarged).
QSize coverTarget(const QSize& cut, const QSize& box)
{
    const double scale = std::min({ 1.0, double(box.width()) / cut.width(), double(box.height()) / cut.height() });
    return { std::clamp(int(std::lround(cut.width() * scale)), 1, box.width()),
        std::clamp(int(std::lround(cut.height() * scale)), 1, box.height()) };
}

QRect centred(const QSize& whole, const QSize& part)
{
    return { QPoint((whole.width() - part.width()) / 2, (whole.height() - part.height()) / 2), part };
}

QImage smoothTo(const QImage& image, const QSize& size)
{
    return image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage read(QImageReader& reader, const QSize& bound, Shape shape)
{
    if (shape == Shape::Cover && !bound.isEmpty()) {
        return PictureDecoder::readCover(reader, bound);
    }
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid() && qint64(source.width()) * source.height() > PictureDecoder::kMaxSourcePixels) {
        return {};
    }
    // An EXIF rotation swaps the sides the reader reports against those it hands over.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (source.isValid() && !bound.isEmpty()) {
        const QSize shown = turned ? source.transposed() : source;
        if (shown.width() > bound.width() || shown.height() > bound.height()) {
            const QSize fitted = shown.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            reader.setScaledSize(turned ? fitted.transposed() : fitted);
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

QImage decodeBytes(const QByteArray& bytes, const QSize& bound, Shape shape)
{
    if (bytes.isEmpty() || !PictureDecoder::isWhole(bytes)) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return read(reader, bound, shape);
}

QImage decodePath(const QString& path, const QSize& bound, Shape shape)
{
    // Never a pipe or a device: its open or its read would never end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The formats whose decoders take a cut file for a whole one are read whole to be checked
    // (a photo is a few megabytes, which the decoder reads anyway).
    const QByteArray head = file.peek(2);
    if (head == QByteArrayLiteral("\xFF\xD8") || head == QByteArrayLiteral("BM")) {
        return decodeBytes(file.readAll(), bound, shape);
    }
    QImageReader reader(&file);
    return read(reader, bound, shape);
}

} // namespace

bool PictureDecoder::isWhole(const QByteArray& bytes)
{
    return MCPictureBytes::isWhole(bytes);
}

QImage PictureDecoder::cover(const QImage& image, const QSize& box)
{
    if (image.isNull() || box.isEmpty()) {
        return image;
    }
    const QSize cut = cutSize(image.size(), box);
    const QImage part = cut == image.size() ? image : image.copy(centred(image.size(), cut));
    return smoothTo(part, coverTarget(cut, box));
}

// The reader's clip and scale work on the picture as stored, before its EXIF turn; a centred
// cut stays centred under every turn.
QImage PictureDecoder::readCover(QImageReader& reader, const QSize& box, QSize* shownSize)
{
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    QImage image;
    if (!stored.isValid()) {
        // A format that tells no size before it is read.
        if (!reader.read(&image)) {
            return {};
        }
        if (shownSize) {
            *shownSize = image.size();
        }
        return cover(image, box);
    }
    if (qint64(stored.width()) * stored.height() > kMaxSourcePixels) {
        return {};
    }
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const auto asStored = [turned](const QSize& size) { return turned ? size.transposed() : size; };
    const QSize shown = asStored(stored);
    if (shownSize) {
        *shownSize = shown;
    }
    const QSize cut = cutSize(shown, box);
    const QSize target = coverTarget(cut, box);
    if (reader.supportsOption(QImageIOHandler::ClipRect)) {
        // Only the cut is decoded (and scaled as it is read).
        reader.setClipRect(centred(stored, asStored(cut)));
        if (target != cut) {
            reader.setScaledSize(asStored(target));
        }
        if (!reader.read(&image)) {
            return {};
        }
    } else {
        // The whole picture at the cut's scale, or smaller when that would take too much.
        double scale = double(target.width()) / cut.width();
        const double wholePixels = double(shown.width()) * shown.height() * scale * scale;
        if (wholePixels > double(kWholePixels)) {
            scale *= std::sqrt(double(kWholePixels) / wholePixels);
        }
        const QSize whole(std::max(1, int(std::lround(shown.width() * scale))),
            std::max(1, int(std::lround(shown.height() * scale))));
        if (whole != shown) {
            reader.setScaledSize(asStored(whole));
        }
        QImage read;
        if (!reader.read(&read)) {
            return {};
        }
        image = read.copy(centred(read.size(), cutSize(read.size(), box)));
    }
    // A decoder scales to the nearest step it can; the rest is a smooth scale of a small picture.
    return image.width() > target.width() || image.height() > target.height() ? smoothTo(image, target) : image;
}

QImage PictureDecoder::decode(const QByteArray& bytes, const QSize& bound)
{
    return decodeBytes(bytes, bound, Shape::Fit);
}

QImage PictureDecoder::decodeFile(const QString& path, const QSize& bound)
{
    return decodePath(path, bound, Shape::Fit);
}

QImage PictureDecoder::decodeToCover(const QByteArray& bytes, const QSize& box)
{
    return decodeBytes(bytes, box, Shape::Cover);
}

QImage PictureDecoder::decodeFileToCover(const QString& path, const QSize& box)
{
    return decodePath(path, box, Shape::Cover);
}

QByteArray PictureDecoder::squareCopy(const QByteArray& bytes, int side)
{
    const QImage square = decodeToCover(bytes, QSize(side, side));
    if (square.isNull()) {
        return {};
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    const bool written = square.hasAlphaChannel() ? square.save(&buffer, "PNG") : square.save(&buffer, "JPEG", 88);
    return written && encoded.size() < bytes.size() ? encoded : bytes;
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
