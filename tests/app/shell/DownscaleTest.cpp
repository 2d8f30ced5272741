#include "shell/Downscale.h"

#include "PictureDetail.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>

// The filter as it builds without SSE2 (DownscalePlain.cpp).
namespace corvanel::plainPicture {
QImage downscaled(const QImage& image, const QSize& size);
} // namespace corvanel::plainPicture

namespace {

struct SizeCase {
    const char* name;
    QSize source;
    QSize target;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each way a side can go: a little or much smaller (the filter alone), far smaller (boxes
// first), larger, one pixel thin, and one side each way.
const SizeCase kSizes[] = {
    { "slightShrink", QSize(211, 157), QSize(200, 150) },
    { "halfAndAThird", QSize(301, 233), QSize(120, 70) },
    { "boxesFirst", QSize(1303, 977), QSize(97, 61) },
    { "boxesOfTwo", QSize(451, 333), QSize(96, 70) },
    { "grows", QSize(31, 23), QSize(90, 61) },
    { "thinTall", QSize(1, 700), QSize(1, 40) },
    { "thinWide", QSize(700, 1), QSize(40, 1) },
    { "acrossShrinksDownGrows", QSize(400, 9), QSize(57, 30) },
};

// Noise at every pixel: what a shrink must filter, and what shows a row or a column taken from
// the wrong place.
// With `alpha`, each pixel's alpha is noise too (premultiplied: no colour above it).
QImage noise(const QSize& size, bool alpha = false)
{
    QImage image(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int red = int(state & 0xFF);
            const int green = int((state >> 8) & 0xFF);
            const int blue = int((state >> 16) & 0xFF);
            line[x] = alpha ? qPremultiply(qRgba(red, green, blue, int(state >> 24))) : qRgb(red, green, blue);
        }
    }
    return image;
}

class DownscaleTest : public ::testing::TestWithParam<SizeCase> { };

// A flat colour comes out exactly that colour at every pixel, opaque or half transparent: the
// weights of every pixel, edges and boxes included, add up to one.
TEST_P(DownscaleTest, KeepsAFlatColourExactly)
{
    const SizeCase& c = GetParam();
    for (const QRgb colour : { qRgb(200, 30, 90), qPremultiply(qRgba(40, 220, 120, 128)) }) {
        const bool alpha = qAlpha(colour) < 255;
        QImage source(c.source, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        source.fill(colour);
        const QImage out = corvanel::picture::downscaled(source, c.target);
        ASSERT_EQ(out.size(), c.target);
        EXPECT_EQ(out.format(), source.format());
        int wrong = 0;
        for (int y = 0; y < out.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            wrong += int(std::count_if(line, line + out.width(), [&](QRgb p) { return p != colour; }));
        }
        EXPECT_EQ(wrong, 0) << "of " << out.width() * out.height() << " pixels, alpha " << qAlpha(colour);
    }
}

// Noise comes out as the test's own Lanczos filter makes it: within a grey level or two where
// the filter works alone; where boxes go first, as detailed, and a few levels off on the whole
// (noise at every pixel is what averaging first changes most; a row or a column out of place
// would be tens of levels off).
TEST_P(DownscaleTest, MatchesALanczosDownscale)
{
    const SizeCase& c = GetParam();
    const QImage source = noise(c.source);
    const QImage out = corvanel::picture::downscaled(source, c.target);
    ASSERT_EQ(out.size(), c.target);
    const QImage reference = corvanel::test::lanczosDownscale(source, c.target, QRect(QPoint(0, 0), c.target));
    const bool boxes = c.source.width() > 4 * c.target.width() || c.source.height() > 4 * c.target.height();
    int worst = 0;
    double total = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            const QRgb q = reference.pixel(x, y);
            for (const int d : { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q) }) {
                worst = std::max(worst, std::abs(d));
                total += std::abs(d);
            }
        }
    }
    const double mean = total / (3.0 * out.width() * out.height());
    if (boxes) {
        EXPECT_LT(mean, 5.0);
        const QRect all(QPoint(0, 0), c.target);
        EXPECT_GE(corvanel::test::sharpness(out, all), 0.9 * corvanel::test::sharpness(reference, all));
    } else {
        EXPECT_LE(worst, 2) << "mean difference " << mean;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DownscaleTest, ::testing::ValuesIn(kSizes),
    [](const auto& info) { return std::string(info.param.name); });

// Fine red lines on a transparent ground (stored as transparent black, as logos are): filtered
// premultiplied, the lines stay red however faint, never darkened by the black they sit on, and
// no colour exceeds its pixel's alpha (which premultiplied pixels cannot hold).
TEST(DownscaleAlphaTest, TransparentPixelsLendNoColour)
{
    QImage lines(QSize(331, 97), QImage::Format_ARGB32);
    lines.fill(Qt::transparent);
    for (int x = 0; x < lines.width(); x += 3) {
        for (int y = 0; y < lines.height(); ++y) {
            lines.setPixel(x, y, qRgba(230, 20, 20, 255));
        }
    }
    for (const QSize target : { QSize(300, 90), QSize(110, 31), QSize(40, 12) }) {
        const QImage out = corvanel::picture::downscaled(lines, target);
        ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(out.size(), target);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                ASSERT_TRUE(qRed(p) <= qAlpha(p) && qGreen(p) <= qAlpha(p) && qBlue(p) <= qAlpha(p))
                    << x << "," << y << " for " << target.width() << "x" << target.height();
                if (qAlpha(p) >= 48) {
                    const QRgb plain = qUnpremultiply(p);
                    EXPECT_GE(qRed(plain), 200) << x << "," << y << " alpha " << qAlpha(p);
                    EXPECT_LE(qGreen(plain), 50) << x << "," << y << " alpha " << qAlpha(p);
                }
            }
        }
    }
}

// Each kernel's SSE2 loop and the plain loop that runs where there is no SSE2 (and for the
// SSE2 build's tails) over the shapes that choose between them: widths odd and not a multiple
// of the SIMD steps, tap counts padded or not, boxes of two columns (the SSE2 build's own loop)
// and wider ones, boxes of more rows than 16-bit sums hold, and shrinks too small for boxes.
const SizeCase kKernelSizes[] = {
    { "slightShrinkOdd", QSize(211, 157), QSize(200, 151) },
    { "halfOdd", QSize(301, 233), QSize(151, 117) },
    { "third", QSize(333, 201), QSize(111, 67) },
    { "boxesOfTwo", QSize(1001, 799), QSize(211, 173) },
    { "boxesOfTwoExactly", QSize(800, 600), QSize(200, 150) },
    { "boxesOfThreeRows", QSize(1201, 961), QSize(233, 160) },
    { "boxesOfMany", QSize(1303, 977), QSize(97, 61) },
    { "boxesAcrossOnly", QSize(1203, 50), QSize(101, 41) },
    { "boxesDownOnly", QSize(50, 1203), QSize(41, 101) },
    { "boxesBeyondNarrowSums", QSize(9, 70001), QSize(3, 101) },
    { "grows", QSize(31, 23), QSize(90, 61) },
    { "growsFromFew", QSize(3, 2), QSize(11, 7) },
    { "thinTall", QSize(1, 700), QSize(1, 40) },
    { "thinWide", QSize(700, 1), QSize(40, 1) },
    { "acrossShrinksDownGrows", QSize(400, 9), QSize(57, 30) },
    { "tiny", QSize(7, 5), QSize(3, 2) },
};

class DownscaleKernelTest : public ::testing::TestWithParam<SizeCase> { };

// The plain build makes the very pixels the SSE2 build makes, opaque and transparent alike: the
// two share their fixed-point weights and rounding, so any difference is a kernel that reads,
// weighs or rounds differently.
TEST_P(DownscaleKernelTest, ThePlainBuildMakesTheSSE2BuildsPixels)
{
    const SizeCase& c = GetParam();
    for (const bool alpha : { false, true }) {
        SCOPED_TRACE(alpha ? "transparent" : "opaque");
        const QImage source = noise(c.source, alpha);
        const QImage simd = corvanel::picture::downscaled(source, c.target);
        const QImage plain = corvanel::plainPicture::downscaled(source, c.target);
        ASSERT_EQ(simd.size(), c.target);
        ASSERT_EQ(plain.size(), c.target);
        ASSERT_EQ(plain.format(), simd.format());
        int differing = 0;
        int worst = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < c.target.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(simd.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
            for (int x = 0; x < c.target.width(); ++x) {
                if (a[x] == b[x]) {
                    continue;
                }
                first = differing++ == 0 ? QPoint(x, y) : first;
                for (const int shift : { 0, 8, 16, 24 }) {
                    const int apart = int((a[x] >> shift) & 0xFF) - int((b[x] >> shift) & 0xFF);
                    worst = std::max(worst, std::abs(apart));
                }
            }
        }
        EXPECT_EQ(differing, 0) << "of " << c.target.width() * c.target.height() << " pixels, first at "
                                << first.x() << "," << first.y() << ", at most " << worst << " levels apart";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DownscaleKernelTest, ::testing::ValuesIn(kKernelSizes),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
