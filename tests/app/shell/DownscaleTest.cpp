#include "shell/Downscale.h"

#include "PictureDetail.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>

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
QImage noise(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = qRgb(int(state & 0xFF), int((state >> 8) & 0xFF), int((state >> 16) & 0xFF));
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

} // namespace
