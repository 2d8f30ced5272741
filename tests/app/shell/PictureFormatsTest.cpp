#include "ProcessMemory.h"
#include "TestSupport.h"
#include "UnderstatedPictures.h"
#include "VectorDocuments.h"
#include "shell/CachedImageLoader.h"
#include "shell/PictureDecoder.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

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
            const auto picture = CachedImageLoader::decodeFile(
                path, { QSize(72, 72), Qt::KeepAspectRatioByExpanding, true, 0 });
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

class VectorDocumentTest : public ::testing::TestWithParam<std::tuple<Document, Use>> { };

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

INSTANTIATE_TEST_SUITE_P(Pictures, VectorDocumentTest,
    ::testing::Combine(::testing::ValuesIn(kDocuments), ::testing::ValuesIn(kUses)), [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_as_" + std::get<1>(info.param).name;
    });

// A picture whose header tells less than its reader makes of it.
struct Understated {
    const char* name;
    QByteArray (*bytes)();
};

const Understated kUnderstated[] = {
    // 78 bytes announcing 1024 x 0, drawn on a screen of 1024 x 49000: 191 MiB.
    { "gif_of_no_height_on_a_tall_screen", [] { return gifOnScreen(QSize(1024, 49000), QSize(1024, 0)); } },
    // Announcing 1024 x 100, drawn on a screen of 1024 x 40000: 156 MiB.
    { "gif_frame_on_a_larger_screen", [] { return gifOnScreen(QSize(1024, 40000), QSize(100, 100)); } },
    { "png_holding_more_rows_than_announced", [] { return pngHolding(QSize(16, 16), QSize(6000, 6000)); } },
    { "bmp_holding_more_pixels_than_announced", [] { return bmpHolding(QSize(16, 16), 48 * kMiB); } },
};

// What a view that shows pictures makes of the bytes, or of the file they were kept in, and
// the most it may show.
struct View {
    const char* name;
    QImage (*show)(const QByteArray& bytes, const QString& path);
    QSize bound;
};

CachedImageLoader::Shape avatarShape(int side)
{
    return { QSize(side, side), Qt::KeepAspectRatioByExpanding, true, CachedImageLoader::kAvatarStoredSide };
}

const View kViews[] = {
    { "chat_picture",
        [](const QByteArray& bytes, const QString&) {
            return PictureDecoder::readBytes(bytes, { QSize(400, 400), Qt::KeepAspectRatio }).image;
        },
        QSize(400, 400) },
    { "avatar",
        [](const QByteArray& bytes, const QString&) {
            // What a download keeps, then what it draws.
            const QByteArray kept = PictureDecoder::squareCopy(bytes, CachedImageLoader::kAvatarStoredSide);
            const QImage drawn = CachedImageLoader::decode(bytes, avatarShape(72)).image;
            return kept.isEmpty() ? QImage() : drawn;
        },
        QSize(72, 72) },
    { "cover",
        [](const QByteArray& bytes, const QString&) {
            return PictureDecoder::decodeToCover(bytes, QSize(640, 360));
        },
        QSize(640, 360) },
    { "announcement",
        [](const QByteArray& bytes, const QString&) {
            return CachedImageLoader::decode(bytes, avatarShape(240)).image;
        },
        QSize(240, 240) },
    // At the next start, from the file the cache kept.
    { "after_a_restart",
        [](const QByteArray&, const QString& path) {
            return CachedImageLoader::decodeFile(path, avatarShape(72)).image;
        },
        QSize(72, 72) },
    { "chat_picture_after_a_restart",
        [](const QByteArray&, const QString& path) {
            return PictureDecoder::readFile(path, { QSize(400, 400), Qt::KeepAspectRatio }).image;
        },
        QSize(400, 400) },
};

class UnderstatedPictureTest : public ::testing::TestWithParam<std::tuple<Understated, View>> { };

// Counted at what its reader makes of it, not at what its header says: shown within its view,
// or refused, and never decoded outside the picture budget.
TEST_P(UnderstatedPictureTest, IsCountedAtWhatItHolds)
{
    const auto& [picture, view] = GetParam();
    const QByteArray bytes = picture.bytes();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("picture"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    QImage shown;
    CORVANEL_EXPECT_PEAK_RISE_BELOW(100 * kMiB, [&] { shown = view.show(bytes, path); });
    if (!shown.isNull()) {
        EXPECT_LE(shown.width(), view.bound.width());
        EXPECT_LE(shown.height(), view.bound.height());
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, UnderstatedPictureTest,
    ::testing::Combine(::testing::ValuesIn(kUnderstated), ::testing::ValuesIn(kViews)), [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_as_" + std::get<1>(info.param).name;
    });

// Four received at once, as a chat's cells ask for them, wait for no turn of their size.
TEST(UnderstatedPictureFixture, FourAtOnceHoldLittle)
{
    const QByteArray bytes = kUnderstated[0].bytes();
    CORVANEL_EXPECT_PEAK_RISE_BELOW(100 * kMiB, [&] {
        std::vector<std::thread> cells;
        for (int i = 0; i < 4; ++i) {
            cells.emplace_back([&bytes] {
                EXPECT_TRUE(PictureDecoder::readBytes(bytes, { QSize(400, 400), Qt::KeepAspectRatio })
                                .image.isNull());
            });
        }
        for (auto& cell : cells) {
            cell.join();
        }
    });
}

// The GIFs are what they claim: Qt's reader announces less than it then decodes.
TEST(UnderstatedPictureFixture, TheGifsAnnounceLessThanTheyDecodeTo)
{
    const struct {
        QSize screen, frame, announced;
    } cases[] = {
        { QSize(1024, 49000), QSize(1024, 0), QSize(1024, 0) },
        { QSize(1024, 40000), QSize(100, 100), QSize(1024, 100) },
    };
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(256);
    for (const auto& c : cases) {
        QByteArray bytes = gifOnScreen(c.screen, c.frame);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer, "gif");
        EXPECT_EQ(reader.size(), c.announced);
        EXPECT_EQ(reader.read().size(), c.screen);
    }
    QImageReader::setAllocationLimit(limit);
}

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
