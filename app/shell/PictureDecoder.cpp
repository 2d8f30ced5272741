#include "shell/PictureDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>

namespace {

enum class Shape { Fit, Cover };

// The rows of a JPEG's first scan follow its headers; its end marker closes the last scan.
// Inside a scan a 0xFF byte is always followed by 0x00 or a restart marker, so an end marker
// found after the first scan is the picture's own (a thumbnail's sits in a header before it,
// what a phone appends, such as a second picture or a video, sits after it).
bool jpegIsWhole(QByteArrayView bytes)
{
    const auto at = [&](qsizetype i) { return quint8(bytes[i]); };
    qsizetype pos = 2;
    while (true) {
        while (pos < bytes.size() && at(pos) == 0xFF && pos + 1 < bytes.size() && at(pos + 1) == 0xFF) {
            ++pos; // fill bytes before a marker
        }
        if (pos + 1 >= bytes.size() || at(pos) != 0xFF) {
            return false;
        }
        const quint8 marker = at(pos + 1);
        if (marker == 0xD9) {
            return false; // ended before any scan
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= bytes.size()) {
            return false;
        }
        const qsizetype length = (qsizetype(at(pos + 2)) << 8) | at(pos + 3);
        if (length < 2) {
            return false;
        }
        pos += 2 + length;
        if (marker == 0xDA) {
            break;
        }
    }
    return pos <= bytes.size() && bytes.indexOf(QByteArrayView("\xFF\xD9", 2), pos) >= 0;
}

// An uncompressed BMP announces its rows; a compressed one, its file's size.
bool bmpIsWhole(QByteArrayView bytes)
{
    if (bytes.size() < 26) {
        return false;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const qint64 fileSize = qFromLittleEndian<quint32>(data + 2);
    const qint64 offset = qFromLittleEndian<quint32>(data + 10);
    const quint32 header = qFromLittleEndian<quint32>(data + 14);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    quint32 compression = 0;
    if (header == 12) {
        width = qFromLittleEndian<quint16>(data + 18);
        height = qFromLittleEndian<quint16>(data + 20);
        bits = qFromLittleEndian<quint16>(data + 24);
    } else if (header >= 40 && bytes.size() >= 34) {
        width = qAbs(qint64(qFromLittleEndian<qint32>(data + 18)));
        height = qAbs(qint64(qFromLittleEndian<qint32>(data + 22)));
        bits = qFromLittleEndian<quint16>(data + 28);
        compression = qFromLittleEndian<quint32>(data + 30);
    } else {
        return fileSize <= bytes.size();
    }
    if (compression != 0 && compression != 3 && compression != 6) {
        return fileSize <= bytes.size();
    }
    const qint64 stride = (width * bits + 31) / 32 * 4;
    return offset + stride * height <= bytes.size();
}

// Where the cut of a cover lies in the picture as stored, and the size it is read at: the
// largest middle part of the shown picture with the box's proportions, no larger than the box.
// A turn by the picture's EXIF tag swaps the sides; the middle stays the middle.
void setCover(QImageReader& reader, const QSize& source, bool turned, const QSize& box)
{
    const QSize shown = turned ? source.transposed() : source;
    const QSize cut = box.scaled(shown, Qt::KeepAspectRatio).boundedTo(shown).expandedTo(QSize(1, 1));
    const QSize target = cut.boundedTo(box);
    const QSize storedCut = turned ? cut.transposed() : cut;
    reader.setClipRect(QRect(QPoint((source.width() - storedCut.width()) / 2, (source.height() - storedCut.height()) / 2),
        storedCut));
    if (target != cut) {
        reader.setScaledSize(turned ? target.transposed() : target);
    }
}

QImage read(QImageReader& reader, const QSize& bound, Shape shape)
{
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid() && qint64(source.width()) * source.height() > PictureDecoder::kMaxSourcePixels) {
        return {};
    }
    // An EXIF rotation swaps the sides the reader reports against those it hands over.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (source.isValid() && !bound.isEmpty()) {
        if (shape == Shape::Cover) {
            setCover(reader, source, turned, bound);
        } else {
            const QSize shown = turned ? source.transposed() : source;
            if (shown.width() > bound.width() || shown.height() > bound.height()) {
                const QSize fitted = shown.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
                reader.setScaledSize(turned ? fitted.transposed() : fitted);
            }
        }
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    if (bound.isEmpty()) {
        return image;
    }
    if (shape == Shape::Cover) {
        // A reader that could not tell its size first; else the last pixel of a rounding.
        const QSize cut = bound.scaled(image.size(), Qt::KeepAspectRatio).boundedTo(image.size()).expandedTo(QSize(1, 1));
        if (cut != image.size()) {
            image = image.copy(QRect(QPoint((image.width() - cut.width()) / 2, (image.height() - cut.height()) / 2), cut));
        }
        const QSize target = cut.boundedTo(bound);
        if (target != image.size()) {
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return image;
    }
    // A decoder scales to the nearest step it can; the rest is a smooth scale of a small picture.
    if (image.width() > bound.width() || image.height() > bound.height()) {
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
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
    if (bytes.startsWith(QByteArrayLiteral("\xFF\xD8"))) {
        return jpegIsWhole(bytes);
    }
    if (bytes.startsWith(QByteArrayLiteral("BM"))) {
        return bmpIsWhole(bytes);
    }
    return true;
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
