#include "shell/CachedImageLoader.h"

#include "Pictures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvanel::test;

// Named: the unity build joins this file with others that have helpers of the same names.
namespace picture_shape_test {

// A picture whose middle third along its long side is red and the rest blue: a cut taken from
// its centre is red, one taken from an end is blue.
QImage banded(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const bool wide = size.width() >= size.height();
    const int length = wide ? size.width() : size.height();
    for (int at = length / 3; at < length - length / 3; ++at) {
        for (int across = 0; across < (wide ? size.height() : size.width()); ++across) {
            image.setPixel(wide ? at : across, wide ? across : at, qRgb(255, 0, 0));
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format,
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(turn);
    writer.write(image);
    return bytes;
}

QByteArray thinPng()
{
    return encoded(banded(QSize(1, 65535)), "PNG");
}
QByteArray widePng()
{
    return encoded(banded(QSize(65535, 1)), "PNG");
}
QByteArray articleStrip()
{
    return encoded(banded(QSize(1, 3000)), "PNG");
}
QByteArray tallJpeg()
{
    return encoded(banded(QSize(400, 6000)), "JPEG");
}
QByteArray panoramaPng()
{
    return encoded(banded(QSize(6000, 400)), "PNG");
}
QByteArray panoramaJpeg()
{
    return encoded(banded(QSize(6000, 400)), "JPEG");
}
QByteArray smallPng()
{
    return encoded(banded(QSize(40, 30)), "PNG");
}
QByteArray photo()
{
    static const QByteArray made = phonePhoto();
    return made;
}
// Stored 800 x 600 with its red band across the middle of its width, and the tag that turns it
// upright: shown 600 x 800 with the band across the middle of its height.
QByteArray sidewaysJpeg()
{
    return encoded(banded(QSize(800, 600)), "JPEG", QImageIOHandler::TransformationRotate90);
}
QByteArray htmlPage()
{
    return "<html><body><h1>200 OK, but a login page</h1></body></html>";
}
QByteArray headerBomb()
{
    return pngHeaderBomb();
}
QByteArray truncatedPng()
{
    return pngOf(Qt::blue, QSize(400, 300)).left(60);
}

constexpr auto kWithin = Qt::KeepAspectRatio;
constexpr auto kStretch = Qt::IgnoreAspectRatio;
constexpr auto kCover = Qt::KeepAspectRatioByExpanding;

struct ShapeCase {
    const char* name;
    QByteArray (*bytes)();
    Qt::AspectRatioMode mode;
    QSize bound;
    QSize expected; // invalid: no picture
    QSize source;
    bool redCentre; // the centre of what is handed over is the picture's centre
};

bool isRed(const QColor& c)
{
    return c.red() > 190 && c.blue() < 70 && c.green() < 70;
}

class PictureShapeTest : public ::testing::TestWithParam<ShapeCase> { };

// Every picture comes out no larger than its box and no larger than it is, whatever its
// proportions: a cover cuts the picture's centre to the box's proportion before it scales.
TEST_P(PictureShapeTest, IsMadeNoLargerThanItsBoxNorThanItself)
{
    const ShapeCase& c = GetParam();
    CachedImageLoader::Shape shape;
    shape.bound = c.bound;
    shape.mode = c.mode;
    const CachedImageLoader::Picture picture = CachedImageLoader::decode(c.bytes(), shape);
    if (!c.expected.isValid()) {
        EXPECT_TRUE(picture.image.isNull()) << picture.image.width() << "x" << picture.image.height();
        return;
    }
    ASSERT_FALSE(picture.image.isNull());
    EXPECT_EQ(picture.image.size(), c.expected);
    EXPECT_EQ(picture.source, c.source);
    if (c.redCentre) {
        const QColor centre = picture.image.pixelColor(picture.image.width() / 2, picture.image.height() / 2);
        EXPECT_TRUE(isRed(centre)) << centre.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureShapeTest,
    ::testing::Values(
        // An article card's cover in the history panel (207 x 100 device pixels).
        ShapeCase {
            "cover_strip_1x3000", articleStrip, kCover, QSize(207, 100), QSize(1, 1), QSize(1, 3000), true },
        ShapeCase {
            "cover_thin_1x65535", thinPng, kCover, QSize(207, 100), QSize(1, 1), QSize(1, 65535), true },
        ShapeCase {
            "cover_wide_65535x1", widePng, kCover, QSize(207, 100), QSize(2, 1), QSize(65535, 1), true },
        ShapeCase {
            "cover_tall_jpeg", tallJpeg, kCover, QSize(200, 100), QSize(200, 100), QSize(400, 6000), true },
        ShapeCase { "cover_panorama_png", panoramaPng, kCover, QSize(100, 100), QSize(100, 100),
            QSize(6000, 400), true },
        ShapeCase { "cover_panorama_jpeg", panoramaJpeg, kCover, QSize(100, 100), QSize(100, 100),
            QSize(6000, 400), true },
        ShapeCase {
            "cover_phone_photo", photo, kCover, QSize(207, 100), QSize(207, 100), QSize(4032, 3024), false },
        ShapeCase { "cover_small_never_enlarged", smallPng, kCover, QSize(200, 100), QSize(40, 20),
            QSize(40, 30), true },
        ShapeCase { "cover_turned_by_exif", sidewaysJpeg, kCover, QSize(100, 50), QSize(100, 50),
            QSize(600, 800), true },
        // A chat or history cell draws the whole picture stretched over its box.
        ShapeCase { "stretch_thin_1x65535", thinPng, kStretch, QSize(200, 100), QSize(1, 100),
            QSize(1, 65535), false },
        ShapeCase { "stretch_wide_65535x1", widePng, kStretch, QSize(200, 100), QSize(200, 1),
            QSize(65535, 1), false },
        ShapeCase { "stretch_phone_photo", photo, kStretch, QSize(200, 100), QSize(200, 100),
            QSize(4032, 3024), false },
        ShapeCase { "stretch_turned_by_exif", sidewaysJpeg, kStretch, QSize(60, 200), QSize(60, 200),
            QSize(600, 800), false },
        ShapeCase { "stretch_small_never_enlarged", smallPng, kStretch, QSize(200, 100), QSize(40, 30),
            QSize(40, 30), false },
        // Within the box, proportions kept (collections, the picture viewer).
        ShapeCase {
            "within_thin_1x65535", thinPng, kWithin, QSize(200, 100), QSize(1, 100), QSize(1, 65535), false },
        ShapeCase { "within_panorama_png", panoramaPng, kWithin, QSize(300, 300), QSize(300, 20),
            QSize(6000, 400), false },
        // What is no picture is none, whatever the shape.
        ShapeCase { "cover_error_page", htmlPage, kCover, QSize(207, 100), QSize(), QSize(), false },
        ShapeCase { "cover_header_bomb", headerBomb, kCover, QSize(207, 100), QSize(), QSize(), false },
        ShapeCase { "cover_truncated_png", truncatedPng, kCover, QSize(207, 100), QSize(), QSize(), false },
        ShapeCase { "stretch_header_bomb", headerBomb, kStretch, QSize(207, 100), QSize(), QSize(), false },
        ShapeCase { "stretch_error_page", htmlPage, kStretch, QSize(207, 100), QSize(), QSize(), false }),
    [](const auto& info) { return std::string(info.param.name); });

// A picture already decoded is made to its shape the same way: cut first, never enlarged.
TEST(PictureShapeTest, ADecodedPictureIsCutBeforeItIsScaled)
{
    const struct {
        const char* name;
        QSize picture;
        Qt::AspectRatioMode mode;
        QSize bound;
        QSize expected;
    } cases[] = {
        { "strip_covering_a_card", QSize(1, 3000), kCover, QSize(207, 100), QSize(1, 1) },
        { "wide_strip_covering_a_card", QSize(3000, 1), kCover, QSize(207, 100), QSize(2, 1) },
        { "photo_covering_a_square", QSize(4000, 3000), kCover, QSize(100, 100), QSize(100, 100) },
        { "small_covering_a_card", QSize(40, 30), kCover, QSize(200, 100), QSize(40, 20) },
        { "strip_stretched", QSize(1, 3000), kStretch, QSize(207, 100), QSize(1, 100) },
        { "photo_within", QSize(4000, 3000), kWithin, QSize(100, 100), QSize(100, 75) },
        { "small_within", QSize(40, 30), kWithin, QSize(100, 100), QSize(40, 30) },
    };
    for (const auto& c : cases) {
        CachedImageLoader::Shape shape;
        shape.bound = c.bound;
        shape.mode = c.mode;
        const QImage made = CachedImageLoader::shaped(banded(c.picture), shape);
        EXPECT_EQ(made.size(), c.expected) << c.name;
        if (c.mode == kCover) {
            EXPECT_TRUE(isRed(made.pixelColor(made.width() / 2, made.height() / 2)))
                << c.name << ": the centre is kept";
        }
    }
}

TEST(PictureShapeTest, AFileDecodesLikeItsBytesAndAGreyCopyIsMadeWhenAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thin.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(thinPng());
    file.close();
    CachedImageLoader::Shape shape;
    shape.bound = QSize(207, 100);
    shape.mode = kCover;
    shape.grey = true;
    const CachedImageLoader::Picture picture = CachedImageLoader::decodeFile(path, shape);
    EXPECT_EQ(picture.image.size(), QSize(1, 1));
    ASSERT_EQ(picture.grey.size(), QSize(1, 1));
    const QColor grey = picture.grey.pixelColor(0, 0);
    EXPECT_TRUE(grey.red() == grey.green() && grey.green() == grey.blue());
    EXPECT_TRUE(
        CachedImageLoader::decodeFile(dir.filePath(QStringLiteral("missing.png")), shape).image.isNull());
}

} // namespace picture_shape_test
