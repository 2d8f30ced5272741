#include "shell/PictureDecoder.h"

#include "shell/Downscale.h"
#include "shell/JpegReading.h"
#include "shell/PictureBudget.h"
#include "shell/PngShrinking.h"

#include <CLNMessage/MCPictureBytes.h>
#include <platform/PictureFormat.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unistd.h>

namespace {

using Outcome = PictureDecoder::Outcome;
using Request = PictureDecoder::Request;
using Decoded = PictureDecoder::Result;

constexpr qint64 kMiB = 1024 * 1024;
// A PNG whose whole decode would hold more than this is shrunk row by row instead.
constexpr qint64 kWholePngBytes = 32 * kMiB;
// Up to this a JPEG cut to a cover is decoded at twice the size asked.
constexpr qint64 kOversampledCutBytes = 4 * kMiB;

qint64 pixelBytes(const QSize& size)
{
    return qint64(size.width()) * size.height() * 4;
}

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
    const double scale
        = std::min({ 1.0, double(box.width()) / cut.width(), double(box.height()) / cut.height() });
    return { std::clamp(int(std::lround(cut.width() * scale)), 1, box.width()),
        std::clamp(int(std::lround(cut.height() * scale)), 1, box.height()) };
}

QRect centred(const QSize& whole, const QSize& part)
{
    return { QPoint((whole.width() - part.width()) / 2, (whole.height() - part.height()) / 2), part };
}

// The last step of every shrink: a filter that keeps the detail the decode's own shrink kept.
QImage smoothTo(const QImage& image, const QSize& size)
{
    return corvanel::picture::downscaled(image, size);
}

// What a request makes of a picture of `shown` size: the size the whole picture must be decoded
// at, at least, and the size handed over.
struct Plan {
    QSize atLeast;
    QSize target;
    bool cut = false;
};

Plan planFor(const QSize& shown, const Request& request)
{
    const QSize& bound = request.bound;
    if (bound.isEmpty() || shown.isEmpty()) {
        return { shown, shown, false };
    }
    switch (request.mode) {
    case Qt::IgnoreAspectRatio: {
        const QSize target = shown.boundedTo(bound);
        return { target, target, false };
    }
    case Qt::KeepAspectRatioByExpanding: {
        const QSize cut = cutSize(shown, bound);
        const QSize target = coverTarget(cut, bound);
        const double scale
            = std::max(double(target.width()) / cut.width(), double(target.height()) / cut.height());
        const QSize whole(std::clamp(int(std::ceil(shown.width() * scale - 1e-6)), 1, shown.width()),
            std::clamp(int(std::ceil(shown.height() * scale - 1e-6)), 1, shown.height()));
        return { whole, target, true };
    }
    case Qt::KeepAspectRatio:
        break;
    }
    const QSize target = PictureDecoder::fitWithin(shown, bound);
    return { target, target, false };
}

// What making the request's picture of a decoded one holds: the cut, the filter's rows and the
// scaled copy.
qint64 finishBytes(const QSize& decoded, const Plan& plan)
{
    return (plan.cut ? pixelBytes(decoded) : 0) + corvanel::picture::downscaleBytes(decoded, plan.target)
        + pixelBytes(plan.target);
}

QImage finish(const QImage& decoded, const Plan& plan, const Request& request)
{
    if (!plan.cut) {
        return smoothTo(decoded, plan.target);
    }
    const QSize cut = cutSize(decoded.size(), request.bound);
    return smoothTo(
        cut == decoded.size() ? decoded : decoded.copy(centred(decoded.size(), cut)), plan.target);
}

// A header that announces more is taken for a "bomb" of a few bytes, not for a picture.
bool tooManyPixels(const QSize& size)
{
    return qint64(size.width()) * size.height() > PictureDecoder::kMaxSourcePixels;
}

Decoded refused(Outcome outcome, const QSize& shown = {})
{
    return { QImage(), shown, outcome };
}

Decoded readJpeg(QIODevice& device, const Request& request)
{
    const qint64 start = device.pos();
    const corvanel::jpeg::Header header = corvanel::jpeg::readHeader(device);
    if (!header.read) {
        return refused(Outcome::NotAPicture);
    }
    const bool turned = header.turn.testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? header.stored.transposed() : header.stored;
    if (tooManyPixels(shown)) {
        return refused(Outcome::NotAPicture, shown);
    }
    const Plan plan = planFor(shown, request);
    // The decoder shrinks by eighths as it reads, and the Lanczos filter finishes the shrink. A
    // cut that falls inside a block blurs the colour beyond it into its edge, so a small cut is
    // decoded at twice the size asked; a large one blurs a pixel of hundreds, and decoding it at
    // twice the size took a sixth again of the processor's time for every photo avatar.
    const QSize atLeast = turned ? plan.atLeast.transposed() : plan.atLeast;
    int eighths = corvanel::jpeg::eighthsFor(header.stored, atLeast);
    if (plan.cut) {
        const int finer = corvanel::jpeg::eighthsFor(header.stored, atLeast * 2);
        if (pixelBytes(corvanel::jpeg::sizeAt(header.stored, finer)) <= kOversampledCutBytes) {
            eighths = finer;
        }
    }
    // A quarter turn holds the picture and its turned copy; a mirror alone is made in place.
    const auto costAt = [&](int at) {
        const QSize decoded = corvanel::jpeg::sizeAt(header.stored, at);
        return corvanel::jpeg::decoderBytes(header) + pixelBytes(decoded) * (turned ? 2 : 1)
            + finishBytes(decoded, plan);
    };
    qint64 cost = costAt(eighths);
    if (cost > PictureBudget::kBytes) {
        return refused(Outcome::TooLarge, shown);
    }
    // The decoder's own scaling is coarser than the filter: where it would make the whole
    // shrink, an eighth more leaves the filter a real step.
    if (request.sharp && eighths < 8 && corvanel::jpeg::sizeAt(header.stored, eighths) != atLeast) {
        const qint64 finer = costAt(eighths + 1);
        if (finer <= PictureBudget::kBytes) {
            ++eighths;
            cost = finer;
        }
    }
    const PictureBudget::Turn turn(cost);
    if (!turn.granted() || !device.seek(start)) {
        return refused(Outcome::NotAPicture, shown);
    }
    QImage image = corvanel::jpeg::decode(device, header, eighths);
    if (image.isNull()) {
        return refused(Outcome::NotAPicture, shown);
    }
    image = corvanel::jpeg::turned(std::move(image), header.turn);
    return { finish(image, plan, request), shown, Outcome::Decoded };
}

// What Qt's reader holds of a picture of `size`: decoded, converted and turned, a few copies of
// the whole, then the request made of it.
qint64 wholeReadBytes(const QSize& size, int bytesPerPixel, const Request& request)
{
    return qint64(size.width()) * size.height() * bytesPerPixel * 3
        + finishBytes(size, planFor(size, request));
}

// Qt's readers may allocate no more than the largest single picture a turn can hold.
void limitQtReaders()
{
    static_assert(qint64(corvanel::pictures::kReaderLimitMiB) * 3 * kMiB <= PictureBudget::kBytes);
    [[maybe_unused]] static const bool limited = [] {
        QImageReader::setAllocationLimit(corvanel::pictures::kReaderLimitMiB);
        return true;
    }();
}

// Qt's own reader, for the formats only it reads: decoded whole within the budget, then made
// to the request. Only the reader of the format the first bytes named is tried: none that the
// data could choose (a vector document's lays itself out whole as its size is asked). The
// decode is counted at the largest picture the reader can make of the bytes, not at the size
// it announces, and a picture that came out larger than counted is refused before any copy.
// `bytesPerPixel`: what the reader makes of a pixel (a 16-bit PNG's take eight).
Decoded readWhole(
    QIODevice& device, const Request& request, corvanel::pictures::Format format, int bytesPerPixel = 4)
{
    limitQtReaders();
    const qint64 start = device.pos();
    const bool bitmap = format == corvanel::pictures::Format::Bmp;
    QImageReader reader(&device, corvanel::pictures::readerName(format));
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    const QSize largest
        = corvanel::pictures::largestDecode(format, device.peek(corvanel::pictures::kHeadBytes), stored);
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = stored.isValid() && turned ? stored.transposed() : stored;
    if (!largest.isEmpty() && tooManyPixels(largest)) {
        return refused(Outcome::NotAPicture, shown);
    }
    // A bitmap's reader allocates what its header says; with no size there it reads nothing.
    if (bitmap && largest.isEmpty()) {
        return refused(Outcome::NotAPicture, shown);
    }
    // With no size to count, the decode takes the whole budget and the readers' own limit
    // holds its picture.
    const qint64 cost
        = largest.isEmpty() ? PictureBudget::kBytes : wholeReadBytes(largest, bytesPerPixel, request);
    if (cost > PictureBudget::kBytes) {
        return refused(Outcome::TooLarge, shown);
    }
    const PictureBudget::Turn turn(cost);
    if (!turn.granted()) {
        return refused(Outcome::NotAPicture, shown);
    }
    QImage image;
    if (bitmap) {
        // A bitmap cut short decodes without complaint; its bytes are no more than its pixels.
        const qint64 length = device.size() - start;
        if (!device.seek(start) || length > cost) {
            return refused(Outcome::NotAPicture, shown);
        }
        const QByteArray bytes = device.read(length);
        if (!PictureDecoder::isWhole(bytes) || !image.loadFromData(bytes, "BMP")) {
            return refused(Outcome::NotAPicture, shown);
        }
    } else if (!reader.read(&image)) {
        return refused(Outcome::NotAPicture, shown);
    }
    const QSize own = image.size();
    if (image.sizeInBytes() * 3 + finishBytes(own, planFor(own, request)) > cost) {
        return refused(Outcome::TooLarge, own);
    }
    return { finish(image, planFor(own, request), request), own, Outcome::Decoded };
}

Decoded readPng(QIODevice& device, const Request& request)
{
    const corvanel::png::Header header = corvanel::png::readHeader(device);
    if (!header.read) {
        return refused(Outcome::NotAPicture);
    }
    if (tooManyPixels(header.size)) {
        return refused(Outcome::NotAPicture, header.size);
    }
    const qint64 whole = qint64(header.size.width()) * header.size.height() * (header.bitDepth == 16 ? 8 : 4);
    if (whole <= kWholePngBytes) {
        return readWhole(device, request, corvanel::pictures::Format::Png, header.bitDepth == 16 ? 8 : 4);
    }
    const Plan plan = planFor(header.size, request);
    const qint64 cost = corvanel::png::shrinkBytes(header, plan.atLeast) + pixelBytes(plan.atLeast)
        + finishBytes(plan.atLeast, plan);
    if (cost > PictureBudget::kBytes) {
        return refused(Outcome::TooLarge, header.size);
    }
    const PictureBudget::Turn turn(cost);
    if (!turn.granted()) {
        return refused(Outcome::NotAPicture, header.size);
    }
    const QImage image = corvanel::png::shrink(device, plan.atLeast);
    if (image.isNull()) {
        return refused(Outcome::NotAPicture, header.size);
    }
    return { finish(image, plan, request), header.size, Outcome::Decoded };
}

} // namespace

PictureDecoder::Result PictureDecoder::read(QIODevice& device, const Request& request)
{
    if (!device.isOpen() || !device.isReadable() || device.isSequential()) {
        return refused(Outcome::NotAPicture);
    }
    using corvanel::pictures::Format;
    const Format format = corvanel::pictures::formatOf(device.peek(corvanel::pictures::kHeadBytes));
    switch (format) {
    case Format::Jpeg:
        return readJpeg(device, request);
    case Format::Png:
        return readPng(device, request);
    case Format::Gif:
    case Format::Bmp:
        return readWhole(device, request, format);
    case Format::None:
        break;
    }
    return refused(Outcome::NotAPicture);
}

PictureDecoder::Result PictureDecoder::readBytes(const QByteArray& bytes, const Request& request)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return refused(Outcome::NotAPicture);
    }
    return read(buffer, request);
}

bool PictureDecoder::openRegular(const QString& path, QFile& file, corvanel::files::FileIdentity* identity)
{
    int fd = -1;
    if (corvanel::files::openOrdinary(path, &fd, identity) != corvanel::files::Look::Ordinary) {
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

PictureDecoder::Result PictureDecoder::readFile(const QString& path, const Request& request)
{
    QFile file;
    if (!openRegular(path, file)) {
        return refused(Outcome::NotAPicture);
    }
    return read(file, request);
}

QImage PictureDecoder::decode(const QByteArray& bytes, const QSize& bound)
{
    return readBytes(bytes, { bound, Qt::KeepAspectRatio }).image;
}

QImage PictureDecoder::decodeFile(const QString& path, const QSize& bound)
{
    return readFile(path, { bound, Qt::KeepAspectRatio }).image;
}

QImage PictureDecoder::decodeToCover(const QByteArray& bytes, const QSize& box)
{
    return readBytes(bytes, { box, Qt::KeepAspectRatioByExpanding }).image;
}

QImage PictureDecoder::decodeFileToCover(const QString& path, const QSize& box)
{
    return readFile(path, { box, Qt::KeepAspectRatioByExpanding }).image;
}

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

QSize PictureDecoder::scaledToBox(const QSize& size, const QSize& box)
{
    if (size.isEmpty() || box.isEmpty()) {
        return size;
    }
    const double ratio = std::max(double(size.width()) / box.width(), double(size.height()) / box.height());
    return { std::max(1, int(std::lround(size.width() / ratio))),
        std::max(1, int(std::lround(size.height() / ratio))) };
}

QSize PictureDecoder::fitWithin(const QSize& size, const QSize& box)
{
    if (box.isEmpty() || (size.width() <= box.width() && size.height() <= box.height())) {
        return size;
    }
    return scaledToBox(size, box).boundedTo(box);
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
    const bool written
        = square.hasAlphaChannel() ? square.save(&buffer, "PNG") : square.save(&buffer, "JPEG", 88);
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

QImage PictureDecoder::onWhite(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel()) {
        return image;
    }
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}
