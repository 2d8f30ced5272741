#pragma once

// How much fine detail a shrunk picture keeps: the spread of its Laplacian, against that of a
// yardstick, the whole picture as Qt decodes it shrunk by a textbook Lanczos-3 filter in double
// precision (the kernel widened by the shrink factor, weights normalised at the edges). The
// filter is written apart from the product's, slowly and plainly, and computes only the part of
// the target that is looked at.

#include "BigPictures.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel::test {

inline double lanczos3(double x)
{
    x = std::abs(x);
    if (x == 0.0) {
        return 1.0;
    }
    if (x >= 3.0) {
        return 0.0;
    }
    const double px = 3.14159265358979323846 * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The source pixels target pixel `i` of `target` takes along a side of `source` pixels, and
// their weights (summing to one).
struct LanczosReach {
    int first = 0;
    std::vector<double> weights;
};

inline LanczosReach lanczosReach(int i, int source, int target)
{
    const double scale = double(source) / double(target);
    const double stretch = std::max(1.0, scale);
    const double centre = (i + 0.5) * scale;
    LanczosReach reach;
    reach.first = std::max(0, int(std::floor(centre - 3.0 * stretch)));
    const int last = std::min(source - 1, int(std::ceil(centre + 3.0 * stretch)));
    double total = 0;
    for (int j = reach.first; j <= last; ++j) {
        reach.weights.push_back(lanczos3((j + 0.5 - centre) / stretch));
        total += reach.weights.back();
    }
    for (double& w : reach.weights) {
        w /= total;
    }
    return reach;
}

// `whole` (opaque) shrunk to `size`; only the pixels of `area` are computed, the rest is black.
inline QImage lanczosDownscale(const QImage& whole, const QSize& size, const QRect& area)
{
    const QImage source = whole.format() == QImage::Format_RGB32 ? whole : whole.convertToFormat(QImage::Format_RGB32);
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    const QRect part = area.intersected(out.rect());
    if (source.isNull() || part.isEmpty()) {
        return out;
    }
    std::vector<LanczosReach> columns;
    for (int x = part.left(); x <= part.right(); ++x) {
        columns.push_back(lanczosReach(x, source.width(), size.width()));
    }
    // Each source row the area needs, filtered across once.
    const LanczosReach top = lanczosReach(part.top(), source.height(), size.height());
    const LanczosReach bottom = lanczosReach(part.bottom(), source.height(), size.height());
    const int firstRow = top.first;
    const int rows = bottom.first + int(bottom.weights.size()) - firstRow;
    std::vector<double> across(std::size_t(rows) * columns.size() * 3);
    for (int r = 0; r < rows; ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(firstRow + r));
        for (std::size_t c = 0; c < columns.size(); ++c) {
            double rgb[3] = { 0, 0, 0 };
            for (std::size_t k = 0; k < columns[c].weights.size(); ++k) {
                const QRgb p = line[columns[c].first + int(k)];
                const double w = columns[c].weights[k];
                rgb[0] += w * qRed(p);
                rgb[1] += w * qGreen(p);
                rgb[2] += w * qBlue(p);
            }
            std::copy(rgb, rgb + 3, across.begin() + std::ptrdiff_t((std::size_t(r) * columns.size() + c) * 3));
        }
    }
    const auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const LanczosReach reach = lanczosReach(y, source.height(), size.height());
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (std::size_t c = 0; c < columns.size(); ++c) {
            double rgb[3] = { 0, 0, 0 };
            for (std::size_t k = 0; k < reach.weights.size(); ++k) {
                const double* at = &across[(std::size_t(reach.first - firstRow + int(k)) * columns.size() + c) * 3];
                for (int ch = 0; ch < 3; ++ch) {
                    rgb[ch] += reach.weights[k] * at[ch];
                }
            }
            line[part.left() + int(c)] = qRgb(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
        }
    }
    return out;
}

// How sharp a picture is: the spread of its Laplacian over `area` (grey levels).
inline double sharpness(const QImage& image, const QRect& area)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    double squares = 0;
    qint64 count = 0;
    for (int y = std::max(1, area.top()); y < std::min(grey.height() - 1, area.bottom()); ++y) {
        const uchar* above = grey.constScanLine(y - 1);
        const uchar* line = grey.constScanLine(y);
        const uchar* below = grey.constScanLine(y + 1);
        for (int x = std::max(1, area.left()); x < std::min(grey.width() - 1, area.right()); ++x) {
            const double laplacian = 4.0 * line[x] - line[x - 1] - line[x + 1] - above[x] - below[x];
            sum += laplacian;
            squares += laplacian * laplacian;
            ++count;
        }
    }
    const double mean = sum / double(std::max<qint64>(1, count));
    return std::sqrt(std::max(0.0, squares / double(std::max<qint64>(1, count)) - mean * mean));
}

// The middle ninth of a picture of `size`, where detail is compared.
inline QRect middleNinth(const QSize& size)
{
    return { size.width() / 3, size.height() / 3, size.width() / 3, size.height() / 3 };
}

// The yardstick over `area` for the picture at `path` shrunk to `size`: decoded whole by Qt
// (BigPictures.h) and shrunk by lanczosDownscale, a pixel around `area` too,
// which the Laplacian reads.
inline QImage lanczosYardstick(const QString& path, const QSize& size, const QRect& area)
{
    const QImage whole = decodeWhole(path);
    return whole.isNull() ? whole : lanczosDownscale(whole, size, area.adjusted(-1, -1, 1, 1));
}

} // namespace corvanel::test
