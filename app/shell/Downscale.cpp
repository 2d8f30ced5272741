#include "shell/Downscale.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace corvanel::picture {

namespace {

constexpr double kLobes = 3.0;
constexpr double kPi = 3.14159265358979323846;
// Where the alpha byte of an ARGB32 pixel sits in memory.
constexpr int kAlphaByte = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;

double lanczos(double x)
{
    x = std::abs(x);
    if (x < 1e-9) {
        return 1.0;
    }
    if (x >= kLobes) {
        return 0.0;
    }
    const double px = kPi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// Weights in fixed point: 14 bits of fraction keep the sums within 32 bits and let SSE2 multiply
// pairs of 16-bit pixels and weights in one step.
constexpr int kBits = 14;
constexpr int kOne = 1 << kBits;

// For each target pixel of one side: the first source pixel it takes and `count` weights (zero
// past its reach), so that the inner loops have one length: a multiple of four where the source
// is long enough.
struct Taps {
    int count = 1;
    std::vector<int> first;
    std::vector<qint16> weights;
};

// A side of the shrink: `source` pixels first averaged in boxes of `box` pixels (when it shrinks
// by four or more, so that the filter is left a shrink of two to four and reaches over two dozen
// pixels at most), the `reduced` pixels that makes (the last box may be narrower), then
// filtered to `target`.
struct Side {
    int source = 1;
    int box = 1;
    int reduced = 1;
    int target = 1;
};

Side sideFor(int source, int target)
{
    Side side { source, std::max(1, source / target / 2), 1, target };
    side.reduced = (source + side.box - 1) / side.box;
    return side;
}

// How far the reduced side reaches, in reduced pixels, and the filter's pixels per target pixel.
double reducedScale(const Side& side)
{
    return double(side.source) / side.box / side.target;
}

int tapCount(const Side& side)
{
    if (side.reduced == side.target && side.box == 1) {
        return 1;
    }
    const double support = kLobes * std::max(1.0, reducedScale(side));
    const int count = int(std::floor(2 * support)) + 1;
    // Padded with zero weights to what the SIMD loops take at once, where the source has room.
    for (const int step : { 4, 2 }) {
        const int padded = (count + step - 1) / step * step;
        if (padded <= side.reduced) {
            return padded;
        }
    }
    return std::min(side.reduced, count);
}

Taps tapsFor(const Side& side)
{
    const int source = side.reduced;
    const int target = side.target;
    Taps taps;
    taps.count = tapCount(side);
    taps.first.resize(std::size_t(target));
    taps.weights.assign(std::size_t(target) * std::size_t(taps.count), 0);
    if (taps.count == 1 && source == target) {
        for (int i = 0; i < target; ++i) {
            taps.first[std::size_t(i)] = i;
            taps.weights[std::size_t(i)] = kOne;
        }
        return taps;
    }
    const double scale = reducedScale(side);
    // Shrinking widens the kernel so that it averages what falls between target pixels.
    const double stretch = std::max(1.0, scale);
    const double support = kLobes * stretch;
    std::vector<double> weights(std::size_t(taps.count));
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale;
        const int low = std::max(0, int(std::ceil(centre - support - 0.5)));
        const int high = std::min(source - 1, int(std::floor(centre + support - 0.5)));
        const int first = std::max(0, std::min(low, source - taps.count));
        double sum = 0;
        std::fill(weights.begin(), weights.end(), 0.0);
        for (int j = low; j <= high && j - first < taps.count; ++j) {
            weights[std::size_t(j - first)] = lanczos((j + 0.5 - centre) / stretch);
            sum += weights[std::size_t(j - first)];
        }
        taps.first[std::size_t(i)] = first;
        qint16* out = taps.weights.data() + std::size_t(i) * std::size_t(taps.count);
        if (std::abs(sum) < 1e-9) {
            // Cannot happen with a source pixel inside the kernel's middle lobe; the nearest
            // pixel keeps the picture whole if it ever did.
            out[std::clamp(int(centre) - first, 0, taps.count - 1)] = kOne;
            continue;
        }
        // Rounded, and what rounding lost given to the largest, so that a flat colour stays
        // exactly that colour (an opaque alpha stays 255).
        int total = 0;
        int largest = 0;
        for (int k = 0; k < taps.count; ++k) {
            out[k] = qint16(std::lround(weights[std::size_t(k)] / sum * kOne));
            total += out[k];
            largest = out[k] > out[largest] ? k : largest;
        }
        out[largest] = qint16(out[largest] + kOne - total);
    }
    return taps;
}

// The rows filtered across keep five bits of fraction in 16 bits, and room for the overshoot of
// the filter's lobes (from -1024 to 1023): a byte between the passes would round twice and cut
// off what the second pass needs to come back to the right value.
constexpr int kExtra = 5;
constexpr int kAcrossShift = kBits - kExtra;
constexpr int kDownShift = kBits + kExtra;

inline qint16 toKept(int sum)
{
    return qint16(std::clamp((sum + (1 << (kAcrossShift - 1))) >> kAcrossShift, -32768, 32767));
}

inline uchar toByte(int sum)
{
    return uchar(std::clamp((sum + (1 << (kDownShift - 1))) >> kDownShift, 0, 255));
}

#ifdef __SSE2__
// Two neighbouring 16-bit weights as one 32-bit lane, repeated: what _mm_madd_epi16 pairs with
// two pixels' channels side by side (x86 is little-endian, so the first weight is the low half).
inline __m128i weightPair(const qint16* weight)
{
    return _mm_set1_epi32(qFromUnaligned<qint32>(weight));
}

// The channels of pixels 0 and 1 of `pixels` (four 16-bit channels each) side by side: b0 b1 g0
// g1 r0 r1 a0 a1.
inline __m128i sideBySide(__m128i pixels)
{
    return _mm_unpacklo_epi16(pixels, _mm_srli_si128(pixels, 8));
}
#endif

// One source row filtered across, into `out` (target width, four channels a pixel).
void filterAcross(const uchar* source, const Taps& taps, qint16* out, int width)
{
    const int count = taps.count;
    if (count == 1 && taps.weights.front() == kOne && taps.first.back() == width - 1) {
        for (std::size_t i = 0, end = std::size_t(width) * 4; i < end; ++i) {
            out[i] = qint16(source[i] << kExtra); // this side keeps its size
        }
        return;
    }
    int x = 0;
#ifdef __SSE2__
    if (count % 4 == 0) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi32(1 << (kAcrossShift - 1));
        for (; x < width; ++x) {
            const uchar* in = source + std::size_t(taps.first[std::size_t(x)]) * 4;
            const qint16* weight = taps.weights.data() + std::size_t(x) * std::size_t(count);
            __m128i sum = half;
            for (int k = 0; k < count; k += 4) {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k));
                const __m128i first = sideBySide(_mm_unpacklo_epi8(four, zero));
                const __m128i second = sideBySide(_mm_unpackhi_epi8(four, zero));
                sum = _mm_add_epi32(sum, _mm_madd_epi16(first, weightPair(weight + k)));
                sum = _mm_add_epi32(sum, _mm_madd_epi16(second, weightPair(weight + k + 2)));
            }
            sum = _mm_packs_epi32(_mm_srai_epi32(sum, kAcrossShift), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), sum);
        }
    }
#endif
    for (; x < width; ++x) {
        const uchar* in = source + std::size_t(taps.first[std::size_t(x)]) * 4;
        const qint16* weight = taps.weights.data() + std::size_t(x) * std::size_t(count);
        int sum[4] = { 0, 0, 0, 0 };
        for (int k = 0; k < count; ++k) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += int(in[4 * k + c]) * weight[k];
            }
        }
        for (int c = 0; c < 4; ++c) {
            out[4 * x + c] = toKept(sum[c]);
        }
    }
}

// The rows filtered across that a target row takes, filtered down into `out` (`channels` of them).
void filterDown(const qint16* const* rows, const qint16* weight, int count, uchar* out, std::size_t channels)
{
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (kDownShift - 1));
    __m128i pairs[64];
    const int used = (count + 1) / 2;
    if (used <= 64) {
        for (int k = 0; k < count / 2; ++k) {
            pairs[k] = weightPair(weight + 2 * k);
        }
        if (count % 2) {
            pairs[used - 1] = _mm_set1_epi32(int(quint16(weight[count - 1])));
        }
        for (; i + 8 <= channels; i += 8) {
            __m128i low = half;
            __m128i high = half;
            for (int k = 0; k < used; ++k) {
                // The same channels of two rows side by side, against the two rows' weights.
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k] + i));
                const __m128i b = 2 * k + 1 < count ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k + 1] + i)) : zero;
                low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[k]));
                high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[k]));
            }
            const __m128i words = _mm_packs_epi32(_mm_srai_epi32(low, kDownShift), _mm_srai_epi32(high, kDownShift));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, zero));
        }
    }
#endif
    for (; i < channels; ++i) {
        int sum = 0;
        for (int k = 0; k < count; ++k) {
            sum += int(rows[k][i]) * weight[k];
        }
        out[i] = toByte(sum);
    }
}

} // namespace

struct Downscaler::Work {
    Work(const QSize& source, const QSize& target, bool alpha)
        : m_source(source)
        , m_image(target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
        , m_acrossSide(sideFor(source.width(), target.width()))
        , m_downSide(sideFor(source.height(), target.height()))
        , m_across(tapsFor(m_acrossSide))
        , m_down(tapsFor(m_downSide))
    {
        m_filtered.resize(std::size_t(target.width()) * 4 * std::size_t(m_down.count));
        m_rows.resize(std::size_t(m_down.count));
        if (m_boxes) {
            // 255 times the rows of a box fits 16 bits up to 257 rows.
            const std::size_t channels = std::size_t(source.width()) * 4;
            if (m_downSide.box <= 257) {
                m_narrowSums.resize(channels);
            } else {
                m_wideSums.resize(channels);
            }
            m_reducedRow.resize(std::size_t(m_acrossSide.reduced) * 4);
        }
    }

    void add(const uchar* row);
    void addReduced(const uchar* row);

    QSize m_source;
    QImage m_image;
    Side m_acrossSide;
    Side m_downSide;
    Taps m_across;
    Taps m_down;
    bool m_boxes = m_acrossSide.box > 1 || m_downSide.box > 1;
    // Each source column's channels, over the box's rows so far: one of the two.
    std::vector<quint16> m_narrowSums;
    std::vector<quint32> m_wideSums;
    std::vector<uchar> m_reducedRow;
    int m_boxRows = 0;
    std::vector<qint16> m_filtered; // the reduced rows filtered across that are still needed
    std::vector<const qint16*> m_rows;
    int m_sourceRow = 0;
    int m_next = 0; // reduced rows filtered across so far
    int m_row = 0; // target rows made so far
};

Downscaler::Downscaler(const QSize& source, const QSize& target, bool alpha)
{
    if (!source.isEmpty() && !target.isEmpty()) {
        m_work = std::make_unique<Work>(source, target, alpha);
    }
}

Downscaler::~Downscaler() = default;

bool Downscaler::ok() const
{
    return m_work && !m_work->m_image.isNull();
}

void Downscaler::add(const uchar* row)
{
    if (ok()) {
        m_work->add(row);
    }
}

bool Downscaler::complete() const
{
    return ok() && m_work->m_row == m_work->m_image.height();
}

QImage Downscaler::image() const
{
    return complete() ? m_work->m_image : QImage();
}

void Downscaler::Work::add(const uchar* row)
{
    if (m_sourceRow >= m_source.height()) {
        return;
    }
    ++m_sourceRow;
    if (!m_boxes) {
        addReduced(row);
        return;
    }
    // Each source column summed down over the box's rows (the first row stored, not added),
    // then the columns of each box summed once its last row is in: every source pixel costs
    // one add, in 16 bits while a column's sum fits them.
    const std::size_t bytes = std::size_t(m_source.width()) * 4;
    const bool first = m_boxRows == 0;
    std::size_t i = 0;
    if (!m_narrowSums.empty()) {
        quint16* sums = m_narrowSums.data();
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= bytes; i += 16) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            auto* at = reinterpret_cast<__m128i*>(sums + i);
            const __m128i low = _mm_unpacklo_epi8(in, zero);
            const __m128i high = _mm_unpackhi_epi8(in, zero);
            _mm_storeu_si128(at, first ? low : _mm_add_epi16(_mm_loadu_si128(at), low));
            _mm_storeu_si128(at + 1, first ? high : _mm_add_epi16(_mm_loadu_si128(at + 1), high));
        }
#endif
        for (; i < bytes; ++i) {
            sums[i] = quint16((first ? 0 : sums[i]) + row[i]);
        }
    } else {
        quint32* sums = m_wideSums.data();
        for (; i < bytes; ++i) {
            sums[i] = (first ? 0 : sums[i]) + row[i];
        }
    }
    ++m_boxRows;
    if (m_boxRows < m_downSide.box && m_sourceRow < m_source.height()) {
        return;
    }
    const int box = m_acrossSide.box;
    const int width = m_source.width();
    int x = 0;
#ifdef __SSE2__
    if (box == 2 && !m_narrowSums.empty() && m_boxRows <= 128) {
        // The usual shrink of a large PNG to the box: two boxes of two columns at once, their
        // sums still in 16 bits.
        const __m128i zero = _mm_setzero_si128();
        const __m128 share = _mm_set1_ps(1.0f / float(2 * m_boxRows));
        const __m128 half = _mm_set1_ps(0.5f);
        const auto means = [&](__m128i sums) {
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sums), share), half));
        };
        for (; 2 * (x + 2) <= width; x += 2) {
            const auto* at = reinterpret_cast<const __m128i*>(m_narrowSums.data() + std::size_t(x) * 8);
            const __m128i a = _mm_loadu_si128(at);
            const __m128i b = _mm_loadu_si128(at + 1);
            const __m128i boxes = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
            const __m128i words = _mm_packs_epi32(means(_mm_unpacklo_epi16(boxes, zero)), means(_mm_unpackhi_epi16(boxes, zero)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(m_reducedRow.data() + std::size_t(x) * 4), _mm_packus_epi16(words, zero));
        }
    }
#endif
    for (; x < m_acrossSide.reduced; ++x) {
        const int from = x * box;
        const int to = std::min(from + box, width);
        quint64 channels[4] = { 0, 0, 0, 0 };
        int column = from;
#ifdef __SSE2__
        // The four channels of a column at once, while the box's sums fit 31 bits.
        if (qint64(to - from) * m_boxRows <= (qint64(1) << 23)) {
            const __m128i zero = _mm_setzero_si128();
            __m128i lanes = zero;
            if (!m_narrowSums.empty()) {
                for (; column < to; ++column) {
                    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_narrowSums.data() + std::size_t(column) * 4));
                    lanes = _mm_add_epi32(lanes, _mm_unpacklo_epi16(four, zero));
                }
            } else {
                for (; column < to; ++column) {
                    lanes = _mm_add_epi32(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_wideSums.data() + std::size_t(column) * 4)));
                }
            }
            const __m128 share = _mm_set1_ps(1.0f / float((to - from) * m_boxRows));
            const __m128i means = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(lanes), share), _mm_set1_ps(0.5f)));
            qToUnaligned(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(means, zero), zero)),
                m_reducedRow.data() + std::size_t(x) * 4);
            continue;
        }
#endif
        for (; column < to; ++column) {
            for (std::size_t c = 0; c < 4; ++c) {
                const std::size_t at = std::size_t(column) * 4 + c;
                channels[c] += m_narrowSums.empty() ? m_wideSums[at] : m_narrowSums[at];
            }
        }
        // A multiplication rather than a division: this runs for every box.
        const double share = 1.0 / (double(to - from) * m_boxRows);
        for (int c = 0; c < 4; ++c) {
            m_reducedRow[std::size_t(x) * 4 + std::size_t(c)] = uchar(std::min(255.0, double(channels[c]) * share + 0.5));
        }
    }
    m_boxRows = 0;
    addReduced(m_reducedRow.data());
}

void Downscaler::Work::addReduced(const uchar* row)
{
    const int width = m_image.width();
    const std::size_t channels = std::size_t(width) * 4;
    const int kept = m_down.count;
    filterAcross(row, m_across, m_filtered.data() + channels * std::size_t(m_next % kept), width);
    ++m_next;
    // Every target row whose reach the rows in hand now cover.
    while (m_row < m_image.height() && m_down.first[std::size_t(m_row)] + kept <= m_next) {
        const int first = m_down.first[std::size_t(m_row)];
        for (int k = 0; k < kept; ++k) {
            m_rows[std::size_t(k)] = m_filtered.data() + channels * std::size_t((first + k) % kept);
        }
        uchar* out = m_image.scanLine(m_row);
        filterDown(m_rows.data(), m_down.weights.data() + std::size_t(m_row) * std::size_t(kept), kept, out, channels);
        if (m_image.hasAlphaChannel()) {
            // The lobes may lift a colour past its pixel's alpha, which premultiplied cannot hold.
            for (int x = 0; x < width; ++x) {
                uchar* pixel = out + 4 * x;
                for (int c = 0; c < 4; ++c) {
                    pixel[c] = std::min(pixel[c], pixel[kAlphaByte]);
                }
            }
        }
        ++m_row;
    }
}

qint64 Downscaler::bytes(const QSize& source, const QSize& target)
{
    if (source.isEmpty() || target.isEmpty()) {
        return 0;
    }
    const Side across = sideFor(source.width(), target.width());
    const Side down = sideFor(source.height(), target.height());
    const qint64 sums = down.box <= 257 ? qint64(sizeof(quint16)) : qint64(sizeof(quint32));
    const qint64 boxes = across.box > 1 || down.box > 1 ? qint64(source.width()) * 4 * sums + qint64(across.reduced) * 4 : 0;
    const qint64 rows = tapCount(down);
    // The boxes' sums and row, the filtered rows kept for the pass down, and both sides' weights.
    return boxes + rows * target.width() * 4 * qint64(sizeof(qint16))
        + (qint64(target.width()) * tapCount(across) + qint64(target.height()) * rows) * qint64(sizeof(qint16))
        + qint64(target.width() + target.height()) * qint64(sizeof(int));
}

QImage downscaled(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty()) {
        return {};
    }
    if (image.size() == size) {
        return image;
    }
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage source = image.format() == format ? image : image.convertToFormat(format);
    Downscaler downscaler(source.size(), size, alpha);
    if (source.isNull() || !downscaler.ok()) {
        return {};
    }
    for (int y = 0; y < source.height(); ++y) {
        downscaler.add(source.constScanLine(y));
    }
    return downscaler.image();
}

qint64 downscaleBytes(const QSize& source, const QSize& size)
{
    return Downscaler::bytes(source, size);
}

} // namespace corvanel::picture
