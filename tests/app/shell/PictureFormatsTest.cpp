#include "shell/CachedImageLoader.h"
#include "shell/PictureDecoder.h"

#include "ProcessMemory.h"
#include "TestSupport.h"
#include "VectorDocuments.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace corvanel::test;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A document offered as a picture, made once for the whole run.
struct Document {
    const char* name;
    const QByteArray& (*bytes)();
};

const QByteArray& bomb()
{
    // A megabyte on the wire, a gibibyte inflated.
    static const QByteArray made = svgzBomb(1024);
    return made;
}

const QByteArray& shapes()
{
    static const QByteArray made = svgOfShapes(300000);
    return made;
}

// What a view that shows pictures does with the bytes, or with the file they were kept in.
struct Use {
    const char* name;
    bool (*refused)(const QByteArray& bytes, const QString& path);
};

const Use kUses[] = {
    { "chat_picture",
        [](const QByteArray& bytes, const QString&) {
            const auto result = PictureDecoder::readBytes(bytes, { QSize(400, 400), Qt::KeepAspectRatio });
            return result.image.isNull() && result.outcome == PictureDecoder::Outcome::NotAPicture;
        } },
    { "chat_picture_file",
        [](const QByteArray&, const QString& path) {
            const auto result = PictureDecoder::readFile(path, { QSize(400, 400), Qt::KeepAspectRatio });
            return result.image.isNull() && result.outcome == PictureDecoder::Outcome::NotAPicture;
        } },
    { "avatar",
        [](const QByteArray& bytes, const QString&) {
            const CachedImageLoader::Shape shape { QSize(72, 72), Qt::KeepAspectRatioByExpanding, true,
                CachedImageLoader::kAvatarStoredSide };
            // What a download keeps, then what it draws.
            const auto picture = CachedImageLoader::decode(bytes, shape);
            return PictureDecoder::squareCopy(bytes, shape.storedSide).isEmpty() && picture.image.isNull()
                && picture.outcome == PictureDecoder::Outcome::NotAPicture;
        } },
    { "avatar_file",
        [](const QByteArray&, const QString& path) {
            const auto picture
                = CachedImageLoader::decodeFile(path, { QSize(72, 72), Qt::KeepAspectRatioByExpanding, true, 0 });
            return picture.image.isNull() && picture.outcome == PictureDecoder::Outcome::NotAPicture;
        } },
    { "cover",
        [](const QByteArray& bytes, const QString&) {
            return PictureDecoder::decodeToCover(bytes, QSize(640, 360)).isNull();
        } },
    { "cover_file",
        [](const QByteArray&, const QString& path) {
            return PictureDecoder::decodeFileToCover(path, QSize(640, 360)).isNull();
        } },
};

const Document kDocuments[] = {
    { "svgz_bomb", bomb },
    { "svg_of_300000_shapes", shapes },
};

class VectorDocumentTest : public ::testing::TestWithParam<std::tuple<Document, Use>> {};

// Whatever reader Qt has for them, a vector document is no picture: refused by its first bytes,
// before any of it is inflated or laid out.
TEST_P(VectorDocumentTest, IsNoPictureAndCostsNoMemory)
{
    const auto& [document, use] = GetParam();
    const QByteArray& bytes = document.bytes();
    ASSERT_GT(bytes.size(), 1000);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("picture"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    CORVANEL_EXPECT_PEAK_RISE_BELOW(100 * kMiB, [&] { EXPECT_TRUE(use.refused(bytes, path)); });
}

INSTANTIATE_TEST_SUITE_P(Pictures, VectorDocumentTest, ::testing::Combine(::testing::ValuesIn(kDocuments), ::testing::ValuesIn(kUses)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_as_" + std::get<1>(info.param).name;
    });

// The bomb is what it claims to be: a gzip member that inflates to a gibibyte of a document.
TEST(VectorDocumentFixture, TheBombIsSmallAndInflatesWhole)
{
    const QByteArray& svgz = bomb();
    EXPECT_LT(svgz.size(), 2 * kMiB);
    z_stream stream {};
    ASSERT_EQ(inflateInit2(&stream, MAX_WBITS + 16), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(svgz.constData()));
    stream.avail_in = uInt(svgz.size());
    QByteArray window(4 * int(kMiB), Qt::Uninitialized);
    qint64 inflated = 0;
    QByteArray start;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(window.data());
        stream.avail_out = uInt(window.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = window.size() - stream.avail_out;
        if (start.isEmpty()) {
            start = window.left(produced);
        }
        inflated += produced;
    }
    inflateEnd(&stream);
    EXPECT_EQ(status, Z_STREAM_END) << "the check sum and length of its trailer hold";
    EXPECT_GT(inflated, 1024 * kMiB);
    EXPECT_TRUE(start.startsWith(kSvgOpening));
}

} // namespace
