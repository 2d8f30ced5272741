#include "chat/MCPictureReadying.h"

#include "shell/ImageUtil.h"
#include "shell/PictureDecoder.h"

#include <platform/Files.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The size within `box` at the picture's proportions: never enlarged, a side never below one.
QSize fitWithin(const QSize& size, const QSize& box)
{
    if (size.width() <= box.width() && size.height() <= box.height()) {
        return size;
    }
    const double scale = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    return { std::clamp(int(std::lround(size.width() * scale)), 1, box.width()),
        std::clamp(int(std::lround(size.height() * scale)), 1, box.height()) };
}

// ---- JPEG ----------------------------------------------------------------------------------

// What a JPEG's headers say about the memory its decoder takes.
struct JpegLayout {
    bool read = false;
    QSize size;
    // A picture of several scans (progressive, or its colours in scans of their own) is decoded
    // from all its coefficients, kept at full size whatever the scale.
    qint64 coefficientBytes = 0;
};

JpegLayout jpegLayout(QByteArrayView bytes)
{
    JpegLayout layout;
    const auto at = [&](qsizetype i) { return quint8(bytes[i]); };
    qsizetype pos = 2;
    qint64 coefficients = 0;
    while (pos + 3 < bytes.size()) {
        if (at(pos) != 0xFF) {
            return layout;
        }
        const quint8 marker = at(pos + 1);
        if (marker == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const qsizetype length = (qsizetype(at(pos + 2)) << 8) | at(pos + 3);
        if (length < 2 || pos + 2 + length > bytes.size()) {
            return layout;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 8) {
            const qsizetype data = pos + 4;
            const int height = (at(data + 1) << 8) | at(data + 2);
            const int width = (at(data + 3) << 8) | at(data + 4);
            const int components = at(data + 5);
            if (length < 8 + 3 * components || components == 0) {
                return layout;
            }
            int hMax = 1;
            int vMax = 1;
            for (int i = 0; i < components; ++i) {
                hMax = std::max(hMax, at(data + 7 + 3 * i) >> 4);
                vMax = std::max(vMax, at(data + 7 + 3 * i) & 0x0F);
            }
            for (int i = 0; i < components; ++i) {
                const int h = std::max(1, at(data + 7 + 3 * i) >> 4);
                const int v = std::max(1, at(data + 7 + 3 * i) & 0x0F);
                const qint64 blocksWide = (qint64(width) * h / hMax + 7) / 8;
                const qint64 blocksHigh = (qint64(height) * v / vMax + 7) / 8;
                coefficients += (blocksWide + h) * (blocksHigh + v) * 64 * 2;
            }
            layout.size = QSize(width, height);
        }
        if (marker == 0xDA) {
            // Scans end at the picture's end marker; what a phone appends after it (a second
            // picture, a video) is not counted.
            const qsizetype end = bytes.indexOf(QByteArrayView("\xFF\xD9", 2), pos);
            int scans = 0;
            for (qsizetype scan = pos; scan >= 0 && (end < 0 || scan < end);
                 scan = bytes.indexOf(QByteArrayView("\xFF\xDA", 2), scan + 2)) {
                ++scans;
            }
            layout.read = layout.size.isValid();
            layout.coefficientBytes = scans > 1 ? coefficients : 0;
            return layout;
        }
        pos += 2 + length;
    }
    return layout;
}

// The memory Qt's JPEG reader takes for a picture of `stored` size asked for at `request`: it
// decodes at the smallest of 1/8, 2/8 ... 8/8 that is not below the request, then scales.
qint64 jpegDecodeBytes(const QSize& stored, const QSize& request, qint64 coefficientBytes)
{
    const double factor = std::min(double(stored.width()) / request.width(), double(stored.height()) / request.height());
    const int eighths = factor <= 1 ? 8 : std::clamp(int(std::ceil(8 / factor)), 1, 8);
    const qint64 decoded = ((qint64(stored.width()) * eighths + 7) / 8) * ((qint64(stored.height()) * eighths + 7) / 8) * 4;
    return decoded + coefficientBytes;
}

// ---- PNG -----------------------------------------------------------------------------------

struct PngHeader {
    bool read = false;
    QSize size;
    int bitDepth = 8;
};

PngHeader pngHeader(const QByteArray& head)
{
    PngHeader header;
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
    std::optional<RowShrinker>& shrinker, const QSize& box)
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
    shrinker.emplace(passSize(kept), fitWithin(QSize(int(width), int(height)), box), alpha);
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

// A PNG too large to decode whole, shrunk to the box as its rows arrive: what it holds is one
// row of the source and the picture it makes.
QImage shrinkPng(const QString& path, const QSize& box)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    // The source's sides were checked against the pixel bound before.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    std::vector<png_byte> row;
    std::optional<RowShrinker> shrinker;
    const bool read = pngRows(png, info, &file, row, shrinker, box);
    png_destroy_read_struct(&png, &info, nullptr);
    return read ? shrinker->image() : QImage();
}

// ---- any format ----------------------------------------------------------------------------

// Qt's reader asked for the picture within the box (it scales as it decodes where the format
// lets it, else after a whole decode the caller found affordable).
QImage readFitted(const QString& path, const QByteArray& format, QSize box, QSize* upright,
    const std::function<bool(const QSize& stored, const QSize& request)>& afford = {})
{
    QImageReader reader(path, format);
    reader.setDecideFormatFromContent(format.isEmpty()); // whatever its name says
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || qint64(stored.width()) * stored.height() > PictureDecoder::kMaxSourcePixels) {
        return {};
    }
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? stored.transposed() : stored;
    QSize fitted = fitWithin(shown, box);
    // Asked smaller where the decode at the box would take more than the budget.
    while (afford && !afford(stored, turned ? fitted.transposed() : fitted)) {
        if (box.width() <= 1 && box.height() <= 1) {
            return {};
        }
        box = QSize(std::max(1, box.width() * 7 / 8), std::max(1, box.height() * 7 / 8));
        fitted = fitWithin(shown, box);
    }
    const QSize request = turned ? fitted.transposed() : fitted;
    if (request != stored) {
        reader.setScaledSize(request);
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    if (upright) {
        *upright = shown;
    }
    // A reader that did not scale is scaled after it.
    const QSize wanted = turned ? request.transposed() : request;
    if (image.size() != wanted && (image.width() > wanted.width() || image.height() > wanted.height())) {
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage decodeJpeg(const QString& path, const QSize& box, QSize* upright)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    JpegLayout layout;
    {
        // Mapped, not copied: the check reads every byte once, and the pages go with the map.
        uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
        const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size())
                                        : file.readAll();
        if (!PictureDecoder::isWhole(bytes)) {
            return {};
        }
        layout = jpegLayout(bytes);
        if (mapped) {
            file.unmap(mapped);
        }
    }
    if (!layout.read) {
        return {};
    }
    file.close();
    return readFitted(path, "jpeg", box, upright, [&](const QSize& stored, const QSize& request) {
        return jpegDecodeBytes(stored, request, layout.coefficientBytes) <= MCPictureReadying::kBudgetBytes;
    });
}

QImage decodePng(const QString& path, const QSize& box, QSize* upright)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const PngHeader header = pngHeader(file.peek(33));
    file.close();
    if (!header.read || qint64(header.size.width()) * header.size.height() > PictureDecoder::kMaxSourcePixels) {
        return {};
    }
    const qint64 whole = qint64(header.size.width()) * header.size.height() * (header.bitDepth == 16 ? 8 : 4);
    if (whole > MCPictureReadying::kBudgetBytes) {
        if (upright) {
            *upright = header.size;
        }
        return shrinkPng(path, box);
    }
    return readFitted(path, "png", box, upright);
}

QImage decodeOther(const QString& path, const QSize& box, QSize* upright)
{
    // These formats are decoded whole, then scaled: one that does not fit is not read at all.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const bool bitmap = file.peek(2) == QByteArrayLiteral("BM");
    const QSize stored = QImageReader(&file).size();
    if (!stored.isValid() || qint64(stored.width()) * stored.height() * 4 > MCPictureReadying::kBudgetBytes) {
        return {};
    }
    // A cut-short bitmap decodes without complaint; its bytes are no more than its pixels.
    if (bitmap && (!file.seek(0) || file.size() > MCPictureReadying::kBudgetBytes || !PictureDecoder::isWhole(file.readAll()))) {
        return {};
    }
    file.close();
    return readFitted(path, QByteArray(), box, upright);
}

} // namespace

QImage MCPictureReadying::decodeWithin(const QString& source, const QSize& box, QSize* upright)
{
    // What the path names may have changed since it was chosen: an open of a pipe or a device
    // would hold this worker for ever.
    QFile file(source);
    if (box.isEmpty() || !QFileInfo(source).isFile() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray head = file.peek(8);
    file.close();
    if (head.startsWith("\xFF\xD8")) {
        return decodeJpeg(source, box, upright);
    }
    if (head.startsWith("\x89PNG")) {
        return decodePng(source, box, upright);
    }
    return decodeOther(source, box, upright);
}

MCPictureReadying::Result MCPictureReadying::ready(const QString& source, const QString& target)
{
    Result result;
    const QImage image = decodeWithin(source, kBox, &result.size);
    if (image.isNull()) {
        return result;
    }
    result.decoded = true;
    result.written = corvanel::files::writeAtomically(target, ImageUtil::img2dataJPG(image, kBox));
    return result;
}
