#include "shell/PngShrinking.h"

#include "shell/Downscale.h"

#include <platform/Dispatch.h>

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
    // A source row as 8-bit RGBA, the same row as the filter takes it, and what the filter holds.
    return qint64(header.size.width()) * 8 + corvanel::picture::Downscaler::bytes(header.size, target);
}

namespace {

// Rows of libpng's RGBA handed to the filter in the layout of the picture it makes.
class RowShrinker {
public:
    RowShrinker(const QSize& source, const QSize& target, bool alpha)
        : m_downscaler(source, target, alpha)
        , m_row(alpha ? std::size_t(source.width()) : 0)
        , m_alpha(alpha)
    {
    }

    bool ok() const { return m_downscaler.ok(); }

    // A row as pngRows() has libpng make it: 32-bit pixels in Format_RGB32's order in memory.
    void add(const uchar* pixels)
    {
        if (!m_alpha) {
            m_downscaler.add(pixels); // as it is: every source pixel passes here
            return;
        }
        QRgb* out = m_row.data();
        for (std::size_t x = 0, width = m_row.size(); x < width; ++x, pixels += 4) {
            // Premultiplied, so that a transparent pixel's colour counts for nothing.
            out[x] = qPremultiply(qFromUnaligned<QRgb>(pixels));
        }
        m_downscaler.add(reinterpret_cast<const uchar*>(out));
    }

    bool complete() const { return m_downscaler.complete(); }
    QImage image() const { return m_downscaler.image(); }

private:
    corvanel::picture::Downscaler m_downscaler;
    std::vector<QRgb> m_row;
    bool m_alpha = false;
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
    // Every kind read as 8-bit pixels in Format_RGB32's order in memory, as the filter takes them.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
#else
    png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
    png_set_swap_alpha(png);
#endif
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
            // A large picture takes seconds, and a quit waits for it: nobody will see it.
            if (corvanel::Dispatch::stopping()) {
                return false;
            }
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
