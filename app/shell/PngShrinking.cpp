#include "shell/PngShrinking.h"

#include <QIODevice>
#include <QtEndian>

#include <png.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvanel::png {

Header readHeader(QIODevice& device)
{
    const QByteArray head = device.peek(33);
    Header header;
    if (head.size() < 29 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR") {
        return header;
    }
    const auto* data = reinterpret_cast<const uchar*>(head.constData());
    const quint32 width = qFromBigEndian<quint32>(data + 16);
    const quint32 height = qFromBigEndian<quint32>(data + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return header;
    }
    header.read = true;
    header.size = QSize(int(width), int(height));
    header.bitDepth = data[24];
    return header;
}

qint64 shrinkBytes(const Header& header, const QSize& target)
{
    // A source row as 8-bit RGBA, and a sum of four channels for every target column.
    return qint64(header.size.width()) * 4 + qint64(target.width()) * 16 + qint64(target.width()) * 8;
}

namespace {

// Averages rows of RGBA pixels, as they arrive, into a picture of the target size; a side
// that grows takes the nearest row or column.
class RowShrinker {
public:
    RowShrinker(const QSize& source, const QSize& target, bool alpha)
        : m_source(source)
        , m_image(target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
        , m_sums(std::size_t(target.width()) * 4, 0)
    {
        // Where each target column starts in the source; the last ends at the source's edge.
        for (int x = 0; x < target.width(); ++x) {
            const auto [from, to] = span(x, source.width(), target.width());
            m_from.push_back(from);
            m_to.push_back(to);
        }
    }

    bool ok() const { return !m_image.isNull(); }

    void add(const uchar* rgba)
    {
        if (m_image.hasAlphaChannel()) {
            sumRow<true>(rgba);
        } else {
            sumRow<false>(rgba);
        }
        ++m_rowsSummed;
        ++m_sourceRow;
        while (m_row < m_image.height() && span(m_row, m_source.height(), m_image.height()).second <= m_sourceRow) {
            emitRow();
            ++m_row;
            // A row that grows is the same source row again.
            if (m_row < m_image.height() && span(m_row, m_source.height(), m_image.height()).first < m_sourceRow) {
                continue;
            }
            std::fill(m_sums.begin(), m_sums.end(), 0);
            m_rowsSummed = 0;
        }
    }

    bool complete() const { return m_row == m_image.height(); }
    QImage image() const { return m_image; }

private:
    // Colours are summed premultiplied, so that a transparent pixel's colour counts for nothing.
    // Every source pixel passes here: plain pointers, nothing called per pixel.
    template<bool Alpha> void sumRow(const uchar* rgba)
    {
        const int* from = m_from.data();
        const int* to = m_to.data();
        quint32* sum = m_sums.data();
        for (int x = 0, width = m_image.width(); x < width; ++x, sum += 4) {
            quint32 red = 0;
            quint32 green = 0;
            quint32 blue = 0;
            quint32 alpha = 0;
            const uchar* end = rgba + 4 * std::size_t(to[x]);
            for (const uchar* pixel = rgba + 4 * std::size_t(from[x]); pixel < end; pixel += 4) {
                if constexpr (Alpha) {
                    red += (pixel[0] * quint32(pixel[3]) + 127) / 255;
                    green += (pixel[1] * quint32(pixel[3]) + 127) / 255;
                    blue += (pixel[2] * quint32(pixel[3]) + 127) / 255;
                    alpha += pixel[3];
                } else {
                    red += pixel[0];
                    green += pixel[1];
                    blue += pixel[2];
                    alpha += 255;
                }
            }
            sum[0] += red;
            sum[1] += green;
            sum[2] += blue;
            sum[3] += alpha;
        }
    }

    // The source pixels [first, second) that make target pixel `i` of `target` along a side.
    static std::pair<int, int> span(int i, int source, int target)
    {
        const int from = int(qint64(i) * source / target);
        return { from, std::max(from + 1, int(qint64(i + 1) * source / target)) };
    }

    void emitRow()
    {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(m_row));
        for (int x = 0; x < m_image.width(); ++x) {
            const quint32 count = quint32(m_to[std::size_t(x)] - m_from[std::size_t(x)]) * m_rowsSummed;
            const quint32* sum = &m_sums[std::size_t(x) * 4];
            const auto mean = [count](quint32 total) { return int((total + count / 2) / count); };
            line[x] = qRgba(mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3]));
        }
    }

    QSize m_source;
    QImage m_image;
    std::vector<int> m_from;
    std::vector<int> m_to;
    std::vector<quint32> m_sums;
    quint32 m_rowsSummed = 0;
    int m_sourceRow = 0;
    int m_row = 0;
};

void pngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (file->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length)) {
        png_error(png, "cut short");
    }
}

void pngQuiet(png_structp, png_const_charp) { }

void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Everything libpng may jump out of lives in the caller: this frame holds nothing to destroy.
bool pngRows(png_structp png, png_infop info, QIODevice* file, std::vector<png_byte>& row,
    std::optional<RowShrinker>& shrinker, const QSize& target)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, file, pngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // Every kind read as 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    // An interlaced picture comes as seven smaller ones, each the whole picture at a coarser
    // grid; the last that has pixels is read (every other row at full width, for most).
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    const int passes = interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    const auto passSize = [&](int pass) {
        return interlaced ? QSize(int(PNG_PASS_COLS(width, pass)), int(PNG_PASS_ROWS(height, pass)))
                          : QSize(int(width), int(height));
    };
    int kept = passes - 1;
    while (kept > 0 && passSize(kept).isEmpty()) {
        --kept;
    }
    shrinker.emplace(passSize(kept), target, alpha);
    if (!shrinker->ok()) {
        return false;
    }
    for (int pass = 0; pass <= kept; ++pass) {
        const QSize size = passSize(pass);
        if (size.isEmpty()) {
            continue; // libpng skips a pass without pixels
        }
        for (int y = 0; y < size.height(); ++y) {
            png_read_row(png, row.data(), nullptr);
            if (pass == kept) {
                shrinker->add(row.data());
            }
        }
    }
    return shrinker->complete();
}

} // namespace

QImage shrink(QIODevice& device, const QSize& target)
{
    if (target.isEmpty()) {
        return {};
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    // The caller checked the sides against its pixel bound.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    std::vector<png_byte> row;
    std::optional<RowShrinker> shrinker;
    const bool read = pngRows(png, info, &device, row, shrinker, target);
    png_destroy_read_struct(&png, &info, nullptr);
    return read ? shrinker->image() : QImage();
}

} // namespace corvanel::png
