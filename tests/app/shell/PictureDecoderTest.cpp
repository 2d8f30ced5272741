#include "shell/PictureDecoder.h"

#include "Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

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
QByteArray headerBomb() { return pngHeaderBomb(); }
QByteArray nothing() { return {}; }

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
        DecodeCase { "header_bomb", headerBomb, QSize(72, 72), QSize() },
        DecodeCase { "empty_reply", nothing, QSize(72, 72), QSize() }),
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

} // namespace
