#pragma once

// Pictures as large as phones and cameras make them (48 megapixels, 16000-wide panoramas,
// 9000x9000 PNGs), written row by row so that making one costs a row of memory, not the
// gigabyte a whole picture would. Every picture has the same face: its top quarter green, the
// rest red on the left half and blue on the right, so that a picture that comes out turned,
// mirrored or with its colours swapped shows it.
// Links libpng and libjpeg.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <jpeglib.h>
#include <png.h>
#include <vector>

namespace corvanel::test {

inline const QColor kBigTop(40, 190, 60);
inline const QColor kBigLeft(210, 40, 40);
inline const QColor kBigRight(40, 60, 210);

// The face at pixel (x, y) of a picture of `size`.
inline QColor bigPictureColour(const QSize& size, int x, int y)
{
    if (y < size.height() / 4) {
        return kBigTop;
    }
    return x < size.width() / 2 ? kBigLeft : kBigRight;
}

struct JpegOptions {
    bool progressive = false;
    bool turned = false; // stored sideways, with the EXIF tag that turns it 90 degrees clockwise
    bool grain = false; // fine grain over the face, so that the file weighs as a camera's does
    // A checkerboard of cells a 960th of the width over the face: detail that a proper
    // downscale to 1920 wide keeps (two pixels a cell) and a blurred one loses.
    bool detail = false;
    // Detail as photographs have it, at every scale around the pixel it is sent at: gratings of
    // periods from two to twelve sent pixels (1920 wide), at several angles, over the face.
    bool texture = false;
    bool fullColour = false; // colours at full resolution (4:4:4), as photo editors export
    bool cmyk = false; // CMYK as print tools write it (Adobe's inverted inks, no black)
    int quality = 80;
};

// The checkerboard's cell for a picture `width` wide, and its offset at (x, y).
inline int bigPictureCell(int width)
{
    return std::max(1, width / 960);
}
inline int bigPictureDetail(int width, int x, int y)
{
    const int cell = bigPictureCell(width);
    return ((x / cell + y / cell) % 2) ? 28 : -28;
}

// The gratings of JpegOptions::texture: sin(a x + b y) split into tables of x and of y, so that
// a pixel costs a few multiplications.
class BigTexture {
public:
    explicit BigTexture(const QSize& size)
    {
        if (size.isEmpty()) {
            return;
        }
        const double sentPixel = double(size.width()) / 1920;
        const double periods[] = { 2.2, 3.1, 4.3, 5.9, 8.3, 11.7 };
        const double angles[] = { 0.3, 1.2, 2.0, 2.7, 0.8, 1.7 };
        for (std::size_t g = 0; g < std::size(periods); ++g) {
            const double k = 2 * M_PI / (periods[g] * sentPixel);
            const double a = k * std::cos(angles[g]);
            const double b = k * std::sin(angles[g]);
            Grating grating;
            for (int x = 0; x < size.width(); ++x) {
                grating.sinX.push_back(float(std::sin(a * x)));
                grating.cosX.push_back(float(std::cos(a * x)));
            }
            for (int y = 0; y < size.height(); ++y) {
                grating.sinY.push_back(float(std::sin(b * y)));
                grating.cosY.push_back(float(std::cos(b * y)));
            }
            m_gratings.push_back(std::move(grating));
        }
    }
    int at(int x, int y) const
    {
        float sum = 0;
        for (const Grating& g : m_gratings) {
            sum += g.sinX[std::size_t(x)] * g.cosY[std::size_t(y)]
                + g.cosX[std::size_t(x)] * g.sinY[std::size_t(y)];
        }
        return int(std::lround(sum * 9));
    }

private:
    struct Grating {
        std::vector<float> sinX, cosX, sinY, cosY;
    };
    std::vector<Grating> m_gratings;
};

inline bool writeBigJpeg(const QString& path, const QSize& size, const JpegOptions& options = {})
{
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) {
        return false;
    }
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    const std::size_t components = options.cmyk ? 4 : 3;
    info.input_components = int(components);
    info.in_color_space = options.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.fullColour) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    if (options.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    if (options.turned) {
        // Exif, a big-endian TIFF header, one entry: Orientation (0x0112), SHORT, 6.
        static const unsigned char exif[] = { 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
            0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0 };
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    std::vector<JSAMPLE> row(std::size_t(size.width()) * components);
    const BigTexture texture(options.texture ? size : QSize());
    quint32 noise = 2463534242u;
    for (int y = 0; y < size.height(); ++y) {
        const bool cellRow = options.detail && y % bigPictureCell(size.width()) == 0;
        if (options.grain || options.texture || cellRow || y == 0 || y == size.height() / 4) {
            for (int x = 0; x < size.width(); ++x) {
                const QColor colour = bigPictureColour(size, x, y);
                int grain = options.detail ? bigPictureDetail(size.width(), x, y) : 0;
                if (options.texture) {
                    grain += texture.at(x, y);
                }
                if (options.grain) {
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    grain += int(noise & 31) - 16;
                }
                // Inverted CMYK without black holds what RGB holds, and a fourth 255.
                JSAMPLE* at = row.data() + std::size_t(x) * components;
                at[0] = JSAMPLE(std::clamp(colour.red() + grain, 0, 255));
                at[1] = JSAMPLE(std::clamp(colour.green() + grain, 0, 255));
                at[2] = JSAMPLE(std::clamp(colour.blue() + grain, 0, 255));
                if (options.cmyk) {
                    at[3] = 255;
                }
            }
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(out) == 0;
}

struct PngOptions {
    bool interlaced = false;
    bool palette = false;
    bool deep = false; // 16 bits a channel, with an alpha channel (opaque)
    // With an alpha channel whose top quarter is transparent black (as logos are stored), the
    // rest opaque.
    bool transparent = false;
    bool detail = false; // the JPEGs' checkerboard over the face (not with a palette)
};

inline bool writeBigPng(const QString& path, const QSize& size, const PngOptions& options = {})
{
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) {
        return false;
    }
    const bool alpha = options.deep || options.transparent;
    const std::size_t pixel = options.palette ? 1 : (alpha ? 4 : 3) * (options.deep ? 2 : 1);
    // The rows there are: the top quarter's and the rest's, on each row of the checkerboard.
    const int cell = bigPictureCell(size.width());
    std::vector<png_byte> rows[2][2];
    for (auto& part : rows) {
        for (auto& row : part) {
            row.resize(std::size_t(size.width()) * pixel);
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    // Quick to write: rows repeat, so "up" filtering leaves zeros that deflate at once.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_UP);
    const int type = options.palette ? PNG_COLOR_TYPE_PALETTE
        : alpha                      ? PNG_COLOR_TYPE_RGBA
                                     : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, png_uint_32(size.width()), png_uint_32(size.height()), options.deep ? 16 : 8,
        type, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    const QColor colours[] = { kBigTop, kBigLeft, kBigRight };
    if (options.palette) {
        png_color palette[3];
        for (int i = 0; i < 3; ++i) {
            palette[i]
                = { png_byte(colours[i].red()), png_byte(colours[i].green()), png_byte(colours[i].blue()) };
        }
        png_set_PLTE(png, info, palette, 3);
    }
    png_write_info(png, info);
    for (int x = 0; x < size.width(); ++x) {
        for (int part = 0; part < 2; ++part) {
            const QColor colour = part == 0 && options.transparent
                ? QColor(0, 0, 0, 0)
                : bigPictureColour(size, x, part == 0 ? 0 : size.height() - 1);
            for (int parity = 0; parity < 2; ++parity) {
                const int grain = options.detail && colour.alpha() == 255
                    ? bigPictureDetail(size.width(), x, parity * cell)
                    : 0;
                const auto channel = [grain](int value) { return std::clamp(value + grain, 0, 255); };
                png_byte* at = rows[part][parity].data() + std::size_t(x) * pixel;
                if (options.palette) {
                    at[0] = png_byte(colour == kBigTop ? 0 : colour == kBigLeft ? 1 : 2);
                } else if (alpha) {
                    const int channels[] = { channel(colour.red()), channel(colour.green()),
                        channel(colour.blue()), colour.alpha() };
                    const std::size_t width = options.deep ? 2 : 1;
                    for (std::size_t c = 0; c < 4; ++c) {
                        for (std::size_t b = 0; b < width; ++b) {
                            at[width * c + b] = png_byte(channels[c]);
                        }
                    }
                } else {
                    at[0] = png_byte(channel(colour.red()));
                    at[1] = png_byte(channel(colour.green()));
                    at[2] = png_byte(channel(colour.blue()));
                }
            }
        }
    }
    // libpng picks each pass's pixels out of the full rows it is given.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < size.height(); ++y) {
            png_write_row(
                png, rows[y < size.height() / 4 ? 0 : 1][options.detail ? (y / cell) % 2 : 0].data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

// A small progressive JPEG whose frame header announces `announced`, as a hostile file does:
// a decoder that believes it keeps the whole picture's coefficients (at 16000x16000, 740 MiB)
// whatever scale it is asked for.
inline bool writeProgressiveBomb(const QString& path, const QSize& announced = QSize(16000, 16000))
{
    JpegOptions options;
    options.progressive = true;
    if (!writeBigJpeg(path, QSize(64, 64), options)) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    const qsizetype frame = bytes.indexOf(QByteArrayLiteral("\xFF\xC2"));
    if (frame < 0) {
        return false;
    }
    bytes[frame + 5] = char(announced.height() >> 8);
    bytes[frame + 6] = char(announced.height() & 0xFF);
    bytes[frame + 7] = char(announced.width() >> 8);
    bytes[frame + 8] = char(announced.width() & 0xFF);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// The bytes of writeProgressiveBomb's file.
inline QByteArray progressiveBombBytes(const QString& folder)
{
    const QString path = folder + QStringLiteral("/bomb.jpg");
    QFile file(path);
    return writeProgressiveBomb(path) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The whole picture as Qt's reader decodes it, turned upright, without its allocation limit:
// the yardstick the budgeted decodes are measured against.
inline QImage decodeWhole(const QString& path)
{
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    QImageReader::setAllocationLimit(limit);
    return image;
}

} // namespace corvanel::test
