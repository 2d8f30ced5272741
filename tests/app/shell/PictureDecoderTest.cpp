#include "shell/PictureBudget.h"
#include "shell/PictureDecoder.h"

#include "BigPictures.h"
#include "Pictures.h"
#include "ProcessMemory.h"
#include "TestSupport.h"
#include "VectorDocuments.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace corvanel::test;

namespace {

struct DecodeCase {
    const char* name;
    QByteArray (*bytes)();
    QSize bound;
    QSize expected; // invalid: no picture
};

QByteArray photo()
{
    static const QByteArray made = phonePhoto();
    return made;
}
QByteArray smallPng() { return pngOf(Qt::green, QSize(40, 30)); }
QByteArray htmlPage() { return "<html><body><h1>502 Bad Gateway</h1></body></html>"; }
QByteArray truncatedPng() { return pngOf(Qt::blue, QSize(400, 300)).left(60); }
// Cut short as a download that ended early: the decoders read these without complaint, the
// JPEG's lower part grey, the BMP's first rows black.
QByteArray truncatedJpeg()
{
    const QByteArray whole = photo();
    return whole.left(whole.size() * 6 / 10);
}
QByteArray truncatedProgressiveJpeg()
{
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes.left(bytes.size() - 40);
}
QByteArray truncatedBmp()
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes.left(bytes.size() / 2);
}
// What phones append after the picture's end (a second picture, a video) leaves it whole.
QByteArray photoWithTrailer() { return photo() + QByteArray(5000, '\x5a') + QByteArray("\xFF\xD8\xFF\xE1", 4); }
QByteArray headerBomb() { return pngHeaderBomb(); }
QByteArray nothing() { return {}; }
// A picture of a format a chat carries that only Qt's own reader reads.
QByteArray gif()
{
    return QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
}
QByteArray bmp() { return pictureOf(Qt::magenta, QSize(60, 40), "BMP"); }
// Formats Qt has a reader for that no chat carries: no reader is chosen by what came.
QByteArray drawing() { return svgOfShapes(3); }
QByteArray pixmap() { return pictureOf(Qt::cyan, QSize(60, 40), "PPM"); }

class PictureDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PictureDecodeTest, HandsOverAPictureWithinItsBoundOrNone)
{
    const DecodeCase& c = GetParam();
    const QImage image = PictureDecoder::decode(c.bytes(), c.bound);
    if (!c.expected.isValid()) {
        EXPECT_TRUE(image.isNull()) << image.width() << "x" << image.height();
        return;
    }
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureDecodeTest,
    ::testing::Values(
        // A phone photo drawn as a 36-point avatar at twice the pixel ratio.
        DecodeCase { "phone_photo_as_avatar", photo, QSize(72, 72), QSize(72, 54) },
        DecodeCase { "phone_photo_in_a_chat_cell", photo, QSize(400, 400), QSize(400, 300) },
        DecodeCase { "phone_photo_unbound", photo, QSize(), QSize(4032, 3024) },
        // Never enlarged.
        DecodeCase { "small_picture", smallPng, QSize(72, 72), QSize(40, 30) },
        DecodeCase { "error_page", htmlPage, QSize(72, 72), QSize() },
        DecodeCase { "truncated_png", truncatedPng, QSize(72, 72), QSize() },
        DecodeCase { "truncated_jpeg", truncatedJpeg, QSize(72, 72), QSize() },
        DecodeCase { "truncated_jpeg_unbound", truncatedJpeg, QSize(), QSize() },
        DecodeCase { "truncated_progressive_jpeg", truncatedProgressiveJpeg, QSize(72, 72), QSize() },
        DecodeCase { "truncated_bmp", truncatedBmp, QSize(72, 72), QSize() },
        DecodeCase { "photo_with_a_trailer", photoWithTrailer, QSize(72, 72), QSize(72, 54) },
        DecodeCase { "header_bomb", headerBomb, QSize(72, 72), QSize() },
        DecodeCase { "empty_reply", nothing, QSize(72, 72), QSize() },
        DecodeCase { "gif", gif, QSize(72, 72), QSize(1, 1) },
        DecodeCase { "bmp", bmp, QSize(30, 30), QSize(30, 20) },
        DecodeCase { "svg_drawing", drawing, QSize(72, 72), QSize() },
        DecodeCase { "svg_drawing_unbound", drawing, QSize(), QSize() },
        DecodeCase { "portable_pixmap", pixmap, QSize(72, 72), QSize() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureDecoderTest, APhotoTurnedByItsExifTagFitsItsBoundAsShown)
{
    // A portrait photo stored sideways, as phones do, with the tag that turns it upright.
    QImage sideways(800, 600, QImage::Format_RGB32);
    sideways.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(sideways));

    const QImage upright = PictureDecoder::decode(bytes, QSize(72, 72));
    EXPECT_EQ(upright.size(), QSize(54, 72));
}

TEST(PictureDecoderTest, AFileDecodesLikeItsBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(photo());
    file.close();
    EXPECT_EQ(PictureDecoder::decodeFile(path, QSize(72, 72)).size(), QSize(72, 54));
    EXPECT_TRUE(PictureDecoder::decodeFile(dir.filePath(QStringLiteral("missing.jpg")), QSize(72, 72)).isNull());
}

// A picture whose middle square (at its shown proportions) is green and whose rest is red: a
// cover shows green to its edges, a squeeze or a fit shows red at them.
QImage middleMarked(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    const int side = std::min(size.width(), size.height());
    for (int y = (size.height() - side) / 2; y < (size.height() + side) / 2; ++y) {
        for (int x = (size.width() - side) / 2; x < (size.width() + side) / 2; ++x) {
            image.setPixel(x, y, qRgb(0, 255, 0));
        }
    }
    return image;
}

// The EXIF orientation that asks for the turn (Qt's flags: mirror 1, flip 2, quarter turn 4).
int exifOrientation(QImageIOHandler::Transformations turn)
{
    constexpr int kOrientations[] = { 1, 2, 4, 3, 6, 7, 5, 8 };
    return kOrientations[int(turn) & 7];
}

// The JPEG with an EXIF segment holding the orientation, after its JFIF segment, as a camera
// writes it (Qt's writer writes no EXIF).
QByteArray withExifTurn(const QByteArray& jpeg, QImageIOHandler::Transformations turn)
{
    // Exif, a big-endian TIFF header, one entry: Orientation (0x0112), SHORT, one value.
    const unsigned char exif[] = { 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0,
        0, 1, 0, static_cast<unsigned char>(exifOrientation(turn)), 0, 0, 0, 0, 0, 0 };
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((sizeof exif + 2) >> 8)).append(char((sizeof exif + 2) & 0xFF));
    segment.append(reinterpret_cast<const char*>(exif), sizeof exif);
    qsizetype at = 2;
    if (jpeg.mid(2, 2) == QByteArray("\xFF\xE0", 2)) {
        at = 4 + ((uchar(jpeg.at(4)) << 8) | uchar(jpeg.at(5)));
    }
    return jpeg.left(at) + segment + jpeg.mid(at);
}

QByteArray encoded(const QImage& image, const char* format, QImageIOHandler::Transformations turn = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(turn);
    if (format == QByteArrayLiteral("JPEG")) {
        writer.setQuality(95);
    }
    writer.write(image);
    if (format == QByteArrayLiteral("JPEG") && turn != QImageIOHandler::TransformationNone && !bytes.contains("Exif")) {
        return withExifTurn(bytes, turn);
    }
    return bytes;
}

struct CoverCase {
    const char* name;
    QSize source; // as stored
    const char* format;
    QImageIOHandler::Transformations turn;
    QSize box;
    QSize expected;
};

class PictureCoverTest : public ::testing::TestWithParam<CoverCase> {};

TEST_P(PictureCoverTest, IsTheMiddleOfThePictureAtTheBoxsProportionsNeverEnlarged)
{
    const CoverCase& c = GetParam();
    const QSize shown = c.turn.testFlag(QImageIOHandler::TransformationRotate90) ? c.source.transposed() : c.source;
    // The mark is made on the shown picture; stored turned back, as a phone stores it.
    QImage stored = middleMarked(shown);
    if (c.turn.testFlag(QImageIOHandler::TransformationRotate90)) {
        stored = stored.transformed(QTransform().rotate(-90));
    }
    const QByteArray bytes = encoded(stored, c.format, c.turn);
    ASSERT_FALSE(bytes.isEmpty());
    const QImage image = PictureDecoder::decodeToCover(bytes, c.box);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.expected);
    // Green to every edge: the middle, neither squeezed nor letterboxed.
    for (const QPoint& at : { QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
             QPoint(image.width() - 1, image.height() - 1), QPoint(image.width() / 2, image.height() / 2) }) {
        const QColor colour = image.pixelColor(at);
        EXPECT_GT(colour.green(), 200) << c.name << " at " << at.x() << "," << at.y();
        EXPECT_LT(colour.red(), 60) << c.name << " at " << at.x() << "," << at.y();
    }
    // From a file alike.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("picture")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    EXPECT_EQ(PictureDecoder::decodeFileToCover(file.fileName(), c.box).size(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureCoverTest,
    ::testing::Values(
        CoverCase { "landscape_4_3", QSize(1600, 1200), "JPEG", {}, QSize(88, 88), QSize(88, 88) },
        CoverCase { "portrait_3_4", QSize(1200, 1600), "JPEG", {}, QSize(88, 88), QSize(88, 88) },
        CoverCase { "panorama", QSize(4000, 500), "JPEG", {}, QSize(88, 88), QSize(88, 88) },
        CoverCase { "sideways_portrait", QSize(1600, 1200), "JPEG", QImageIOHandler::TransformationRotate90, QSize(88, 88),
            QSize(88, 88) },
        CoverCase { "wide_box", QSize(1200, 1600), "PNG", {}, QSize(120, 60), QSize(120, 60) },
        // Smaller than its box: cut to the box's proportions, at its own scale.
        CoverCase { "small_landscape", QSize(40, 30), "PNG", {}, QSize(88, 88), QSize(30, 30) },
        CoverCase { "thin_line", QSize(60000, 2), "PNG", {}, QSize(88, 88), QSize(2, 2) },
        CoverCase { "tall_line", QSize(3, 30000), "PNG", {}, QSize(88, 88), QSize(3, 3) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureDecoderTest, ACoverRefusesWhatADecodeRefuses)
{
    const QSize box(88, 88);
    EXPECT_TRUE(PictureDecoder::decodeToCover(truncatedJpeg(), box).isNull());
    EXPECT_TRUE(PictureDecoder::decodeToCover(truncatedPng(), box).isNull());
    EXPECT_TRUE(PictureDecoder::decodeToCover(headerBomb(), box).isNull());
    EXPECT_TRUE(PictureDecoder::decodeToCover(htmlPage(), box).isNull());
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("cut.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(truncatedJpeg());
    file.close();
    EXPECT_TRUE(PictureDecoder::decodeFileToCover(file.fileName(), box).isNull());
    EXPECT_TRUE(PictureDecoder::decodeFile(file.fileName(), box).isNull());
}

TEST(PictureDecoderTest, AGreyCopyKeepsTransparencyAndLosesColour)
{
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(QColor(200, 40, 40, 255));
    picture.setPixel(0, 0, qRgba(0, 0, 255, 0));
    const QImage grey = PictureDecoder::grey(picture);
    const QRgb inside = grey.pixel(2, 2);
    EXPECT_EQ(qRed(inside), qGreen(inside));
    EXPECT_EQ(qGreen(inside), qBlue(inside));
    EXPECT_EQ(qAlpha(grey.pixel(0, 0)), 0);
    EXPECT_TRUE(PictureDecoder::grey(QImage()).isNull());
}

// ---- JPEGs read as Qt's reader reads them ------------------------------------------------------

// A picture whose four quarters differ, so that a turn, a mirror or swapped colours show.
QImage quarters(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    const QRgb colours[] = { qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(30, 40, 220), qRgb(240, 220, 30) };
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, colours[(y * 2 / size.height()) * 2 + x * 2 / size.width()]);
        }
    }
    return image;
}

// A CMYK JPEG as print tools write it (with its Adobe marker: stored inverted).
QByteArray cmykJpeg()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cmyk.jpg"));
    corvanel::test::JpegOptions options;
    options.cmyk = true;
    QFile file(path);
    return corvanel::test::writeBigJpeg(path, QSize(64, 48), options) && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                                                      : QByteArray();
}

QByteArray greyJpeg()
{
    return encoded(quarters(QSize(64, 48)).convertToFormat(QImage::Format_Grayscale8), "JPEG");
}

QByteArray progressiveJpeg()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(95);
    writer.write(quarters(QSize(64, 48)));
    return bytes;
}

struct JpegKindCase {
    const char* name;
    std::function<QByteArray()> bytes;
};

class JpegKindTest : public ::testing::TestWithParam<JpegKindCase> {};

// Every kind of JPEG and every EXIF turn comes out as Qt's own reader shows it: the same size,
// upright the same way, the same colours.
TEST_P(JpegKindTest, ReadsAsQtsReaderDoes)
{
    const QByteArray bytes = GetParam().bytes();
    ASSERT_FALSE(bytes.isEmpty());
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage expected = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull());

    const PictureDecoder::Result decoded = PictureDecoder::readBytes(bytes, {});
    ASSERT_EQ(decoded.outcome, PictureDecoder::Outcome::Decoded);
    EXPECT_EQ(decoded.shown, expected.size());
    const QImage image = decoded.image.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), expected.size());
    for (const QPointF& part : { QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75) }) {
        const QPoint at(int(part.x() * image.width()), int(part.y() * image.height()));
        const QColor mine = image.pixelColor(at);
        const QColor qts = expected.pixelColor(at);
        EXPECT_LE(std::abs(mine.red() - qts.red()) + std::abs(mine.green() - qts.green()) + std::abs(mine.blue() - qts.blue()), 12)
            << "at " << at.x() << "," << at.y() << ": " << mine.name().toStdString() << " against " << qts.name().toStdString();
    }
}

std::vector<JpegKindCase> jpegKinds()
{
    std::vector<JpegKindCase> kinds = { { "cmyk", cmykJpeg }, { "grey", greyJpeg },
        { "progressive", progressiveJpeg } };
    const struct {
        const char* name;
        QImageIOHandler::Transformations turn;
    } turns[] = { { "mirrored", QImageIOHandler::TransformationMirror },
        { "upside_down", QImageIOHandler::TransformationRotate180 },
        { "flipped", QImageIOHandler::TransformationFlip },
        { "flipped_and_turned", QImageIOHandler::TransformationFlipAndRotate90 },
        { "turned_right", QImageIOHandler::TransformationRotate90 },
        { "mirrored_and_turned", QImageIOHandler::TransformationMirrorAndRotate90 },
        { "turned_left", QImageIOHandler::TransformationRotate270 } };
    for (const auto& turn : turns) {
        kinds.push_back({ turn.name, [turn = turn.turn] { return encoded(quarters(QSize(64, 48)), "JPEG", turn); } });
    }
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegKindTest, ::testing::ValuesIn(jpegKinds()),
    [](const auto& info) { return std::string(info.param.name); });

// What a JPEG's decode holds at its peak is the picture and, for a quarter turn, its turned copy,
// whichever way its EXIF tag turns it: a mirror with a quarter turn (EXIF 5 and 7) too, where a
// mirrored copy turned would hold three pictures at once; and that is within what it took of the
// budget. The photo is asked for at exactly an eighths scale, so the decode makes nothing else
// as large: a third picture shows as a rise of a whole picture above the bound.
TEST(PictureDecoderTest, ATurnedPhotoHoldsNoMoreThanItsBudget)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Pages of code, libjpeg's rows and tables and the allocator's own that the process may
    // touch besides the pictures.
    constexpr qint64 kSlackBytes = 2 * kMiB;
    const struct {
        const char* name;
        QImageIOHandler::Transformations turn;
        int pictures; // held at once: the decode and its turned copy, or the decode mirrored in place
    } turns[] = { { "transposed (EXIF 5)", QImageIOHandler::TransformationFlipAndRotate90, 2 },
        { "transversed (EXIF 7)", QImageIOHandler::TransformationMirrorAndRotate90, 2 },
        { "turned right (EXIF 6)", QImageIOHandler::TransformationRotate90, 2 },
        { "turned left (EXIF 8)", QImageIOHandler::TransformationRotate270, 2 },
        { "upside down (EXIF 3)", QImageIOHandler::TransformationRotate180, 1 },
        { "mirrored (EXIF 2)", QImageIOHandler::TransformationMirror, 1 } };
    // Decoded at half its size, the size asked: 16 MiB a picture.
    const QSize asked(2048, 2048);
    const qint64 pictureBytes = qint64(asked.width()) * asked.height() * 4;
    const QByteArray upright = encoded(quarters(QSize(4096, 4096)), "JPEG");
    const PictureDecoder::Request request { asked, Qt::KeepAspectRatio };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.name);
        const QByteArray bytes = withExifTurn(upright, t.turn);
        // Once first, so that the code it runs is already in memory.
        ASSERT_EQ(PictureDecoder::readBytes(bytes, request).outcome, PictureDecoder::Outcome::Decoded);
        if (!restartPeakResident()) {
            GTEST_SKIP() << "the kernel does not let the peak of memory be measured again";
        }
        const qint64 before = statusBytes("VmRSS:");
        PictureBudget::resetPeak();
        const PictureDecoder::Result result = PictureDecoder::readBytes(bytes, request);
        const qint64 peak = statusBytes("VmHWM:") - before;
        ASSERT_EQ(result.outcome, PictureDecoder::Outcome::Decoded);
        EXPECT_EQ(result.image.size(), asked);
        EXPECT_LE(peak, t.pictures * pictureBytes + kSlackBytes)
            << "held " << peak / kMiB << " MiB at its peak, " << t.pictures << " pictures of "
            << pictureBytes / kMiB << " MiB";
        EXPECT_LE(peak, PictureBudget::peakHeld() + kSlackBytes)
            << "held " << peak / kMiB << " MiB at its peak, took " << PictureBudget::peakHeld() / kMiB << " MiB";
    }
}

// What no decode within the budget reads is too large to show, told apart from what is no
// picture, and refused before anything is allocated, from bytes and from a file alike.
TEST(PictureDecoderTest, APictureBeyondTheBudgetIsTooLargeToShowNotBroken)
{
    QTemporaryDir dir;
    const QByteArray bytes = corvanel::test::progressiveBombBytes(dir.path());
    ASSERT_FALSE(bytes.isEmpty());
    const QString bombPath = dir.filePath(QStringLiteral("bomb.jpg"));
    PictureBudget::resetPeak();
    for (const PictureDecoder::Result& result :
        { PictureDecoder::readBytes(bytes, { QSize(72, 72), Qt::KeepAspectRatio }),
            PictureDecoder::readFile(bombPath, { QSize(72, 72), Qt::KeepAspectRatioByExpanding }),
            PictureDecoder::readBytes(bytes, {}) }) {
        EXPECT_EQ(result.outcome, PictureDecoder::Outcome::TooLarge);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_EQ(result.shown, QSize(16000, 16000));
    }
    EXPECT_EQ(PictureBudget::peakHeld(), 0);
    EXPECT_EQ(PictureDecoder::readBytes(truncatedJpeg(), {}).outcome, PictureDecoder::Outcome::NotAPicture);
    EXPECT_EQ(PictureDecoder::readBytes(headerBomb(), {}).outcome, PictureDecoder::Outcome::NotAPicture);
}

// What stands where a picture's path pointed is judged by the descriptor the decoder opened,
// once and without waiting: a pipe, a device or a folder is no picture, at once.
TEST(PictureDecoderTest, APathThatNamesNoOrdinaryFileIsRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.jpg"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString& path : { pipe, zero, dir.path(), dir.filePath(QStringLiteral("missing.jpg")) }) {
        SCOPED_TRACE(path.toStdString());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(PictureDecoder::readFile(path, { QSize(72, 72), Qt::KeepAspectRatio }).outcome,
            PictureDecoder::Outcome::NotAPicture);
        QFile file;
        EXPECT_FALSE(PictureDecoder::openRegular(path, file));
        EXPECT_LT(clock.elapsed(), 2000);
    }
}

// A decode that does not fit beside those under way waits for them, and turns are given in the
// order asked: a small decode asked after a large one does not pass it.
TEST(PictureDecodeTurnTest, LargeDecodesTakeTheirTurnInTheOrderAsked)
{
    constexpr qint64 kMiB = 1024 * 1024;
    std::atomic<int> stage { 0 };
    std::optional<PictureBudget::Turn> first(std::in_place, 120 * kMiB);
    std::thread large([&] {
        const PictureBudget::Turn turn(120 * kMiB);
        stage.fetch_add(1);
    });
    ASSERT_TRUE(corvanel::test::waitUntil([] { return PictureBudget::waiting() == 1; }, 5000));
    std::thread small([&] {
        const PictureBudget::Turn turn(10 * kMiB);
        stage.fetch_add(10);
    });
    ASSERT_TRUE(corvanel::test::waitUntil([] { return PictureBudget::waiting() == 2; }, 5000));
    EXPECT_EQ(stage.load(), 0) << "nothing ran beside the first";
    EXPECT_EQ(PictureBudget::held(), 120 * kMiB);
    first.reset();
    large.join();
    small.join();
    EXPECT_EQ(stage.load(), 11);
    EXPECT_EQ(PictureBudget::held(), 0);
    EXPECT_EQ(PictureBudget::waiting(), 0);
}

} // namespace
