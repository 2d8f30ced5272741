#include "shell/JpegReading.h"

#include <platform/Dispatch.h>

#include <QIODevice>
#include <QTransform>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace corvanel::jpeg {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
// Cameras and editors write at most a few dozen scans; thousands of tiny ones would hold a
// worker for minutes on a few megabytes.
constexpr int kMaxScans = 500;
// What libjpeg allocates besides the coefficient arrays: tables and a few rows of samples
// (which grow with the width: counted apart).
constexpr qint64 kDecoderSlackBytes = qint64(2) * 1024 * 1024;

struct Failure {
    jpeg_error_mgr manager; // first: libjpeg's pointer is to it
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

void noMessage(j_common_ptr, int) { }
void noOutput(j_common_ptr) { }

// Also ends a decode once the program is ending: nobody will see it, and a quit waits for it.
void countScans(j_common_ptr info)
{
    if (corvanel::Dispatch::stopping()
        || (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)) {
        ERREXIT(info, JERR_NOT_COMPILED); // any error ends the decode
    }
}

// The device read a piece at a time. Its end before the picture's end marker is an error, never
// the fake end marker libjpeg's own sources insert (which leaves the rest grey).
struct Source {
    jpeg_source_mgr manager; // first: libjpeg's pointer is to it
    QIODevice* device = nullptr;
    std::array<JOCTET, kChunkBytes> buffer;
};

void startSource(j_decompress_ptr) { }
void endSource(j_decompress_ptr) { }

boolean fillSource(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<Source*>(info->src);
    const qint64 got = source->device->read(reinterpret_cast<char*>(source->buffer.data()), kChunkBytes);
    if (got <= 0) {
        ERREXIT(info, JERR_INPUT_EOF);
    }
    source->manager.next_input_byte = source->buffer.data();
    source->manager.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

void skipSource(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<Source*>(info->src);
    if (count <= 0) {
        return;
    }
    while (std::size_t(count) > source->manager.bytes_in_buffer) {
        count -= long(source->manager.bytes_in_buffer);
        fillSource(info);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= std::size_t(count);
}

std::unique_ptr<Source> sourceOf(QIODevice& device)
{
    auto source = std::make_unique<Source>();
    source->manager.init_source = startSource;
    source->manager.fill_input_buffer = fillSource;
    source->manager.skip_input_data = skipSource;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = endSource;
    source->device = &device;
    return source;
}

void quietErrors(jpeg_decompress_struct& info, Failure& failure)
{
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jumpOut;
    failure.manager.emit_message = noMessage;
    failure.manager.output_message = noOutput;
}

// The EXIF orientation tag of an APP1 marker, as Qt's reader turns it.
QImageIOHandler::Transformations turnOf(const jpeg_saved_marker_ptr markers)
{
    for (jpeg_saved_marker_ptr marker = markers; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 14
            || std::memcmp(marker->data, "Exif\0\0", 6) != 0) {
            continue;
        }
        const JOCTET* tiff = marker->data + 6;
        const std::size_t length = marker->data_length - 6;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) {
            continue;
        }
        const auto at16 = [&](std::size_t i) -> quint32 {
            return big ? quint32(tiff[i] << 8 | tiff[i + 1]) : quint32(tiff[i + 1] << 8 | tiff[i]);
        };
        const auto at32 = [&](std::size_t i) -> quint32 { return big ? at16(i) << 16 | at16(i + 2) : at16(i + 2) << 16 | at16(i); };
        const std::size_t directory = at32(4);
        if (directory > length || length - directory < 2) {
            continue;
        }
        const std::size_t entries = at16(directory);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t entry = directory + 2 + 12 * i;
            if (entry + 12 > length) {
                break;
            }
            if (at16(entry) != 0x0112) {
                continue;
            }
            switch (at16(entry + 8)) {
            case 2: return QImageIOHandler::TransformationMirror;
            case 3: return QImageIOHandler::TransformationRotate180;
            case 4: return QImageIOHandler::TransformationFlip;
            case 5: return QImageIOHandler::TransformationFlipAndRotate90;
            case 6: return QImageIOHandler::TransformationRotate90;
            case 7: return QImageIOHandler::TransformationMirrorAndRotate90;
            case 8: return QImageIOHandler::TransformationRotate270;
            default: return QImageIOHandler::TransformationNone;
            }
        }
    }
    return QImageIOHandler::TransformationNone;
}

qint64 roundUp(qint64 value, qint64 step)
{
    return step > 0 ? (value + step - 1) / step * step : value;
}

// Everything libjpeg may jump out of runs in these two: their frames hold nothing to destroy.
bool headerOf(jpeg_decompress_struct& info, Failure& failure, Source& source, Header& header)
{
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.src = &source.manager;
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    header.stored = QSize(int(std::min<JDIMENSION>(info.image_width, 0x7FFFFFFF)),
        int(std::min<JDIMENSION>(info.image_height, 0x7FFFFFFF)));
    header.turn = turnOf(info.marker_list);
    if (jpeg_has_multiple_scans(&info)) {
        // Kept for the whole picture, padded to whole blocks of each component's sampling.
        for (int i = 0; i < info.num_components; ++i) {
            const jpeg_component_info& component = info.comp_info[i];
            header.coefficientBytes += roundUp(component.width_in_blocks, component.h_samp_factor)
                * roundUp(component.height_in_blocks, component.v_samp_factor) * qint64(sizeof(JBLOCK));
        }
    }
    header.read = !header.stored.isEmpty();
    jpeg_destroy_decompress(&info);
    return true;
}

bool rowsOf(jpeg_decompress_struct& info, Failure& failure, Source& source, const Header& header, int eighths,
    uchar* bits, qsizetype bytesPerLine, JSAMPLE* cmykRow, jpeg_progress_mgr& progress)
{
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.src = &source.manager;
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (QSize(int(info.image_width), int(info.image_height)) != header.stored) {
        ERREXIT(&info, JERR_IMAGE_TOO_BIG); // not the file the header came from
    }
    info.scale_num = unsigned(eighths);
    info.scale_denom = 8;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX; // Format_RGB32's order in memory
#else
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_XRGB;
#endif
    jpeg_calc_output_dimensions(&info);
    if (QSize(int(info.output_width), int(info.output_height)) != sizeAt(header.stored, eighths)) {
        ERREXIT(&info, JERR_IMAGE_TOO_BIG);
    }
    // Beyond this libjpeg would need a backing store, which it does not have: an error, not
    // more memory.
    info.mem->max_memory_to_use = long(std::min<qint64>(decoderBytes(header), LONG_MAX));
    progress.progress_monitor = countScans;
    info.progress = &progress;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        uchar* line = bits + qsizetype(info.output_scanline) * bytesPerLine;
        JSAMPROW row = cmyk ? cmykRow : line;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            ERREXIT(&info, JERR_INPUT_EOF);
        }
        if (cmyk) {
            // Stored inverted, as every CMYK JPEG's writer does.
            auto* out = reinterpret_cast<QRgb*>(line);
            for (JDIMENSION x = 0; x < info.output_width; ++x, row += 4) {
                const int k = row[3];
                out[x] = qRgb(k * row[0] / 255, k * row[1] / 255, k * row[2] / 255);
            }
        }
    }
    // Read up to the end marker: a file cut after its last row is cut all the same.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

Header readHeader(QIODevice& device)
{
    const qint64 start = device.pos();
    Header header;
    auto source = sourceOf(device);
    jpeg_decompress_struct info {};
    Failure failure {};
    quietErrors(info, failure);
    if (!headerOf(info, failure, *source, header)) {
        header = {};
    }
    device.seek(start);
    return header;
}

int eighthsFor(const QSize& stored, const QSize& atLeast)
{
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize size = sizeAt(stored, eighths);
        if (size.width() >= atLeast.width() && size.height() >= atLeast.height()) {
            return eighths;
        }
    }
    return 8;
}

QSize sizeAt(const QSize& stored, int eighths)
{
    // As libjpeg rounds: up.
    return { int((qint64(stored.width()) * eighths + 7) / 8), int((qint64(stored.height()) * eighths + 7) / 8) };
}

qint64 decoderBytes(const Header& header)
{
    // A few rows of every component at full width, for upsampling and colour conversion.
    return header.coefficientBytes + kDecoderSlackBytes + qint64(header.stored.width()) * 4 * 48;
}

QImage decode(QIODevice& device, const Header& header, int eighths)
{
    if (!header.read || eighths < 1 || eighths > 8) {
        return {};
    }
    const QSize size = sizeAt(header.stored, eighths);
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    std::vector<JSAMPLE> cmykRow(std::size_t(size.width()) * 4);
    auto source = sourceOf(device);
    jpeg_decompress_struct info {};
    Failure failure {};
    jpeg_progress_mgr progress {};
    quietErrors(info, failure);
    if (!rowsOf(info, failure, *source, header, eighths, image.bits(), image.bytesPerLine(), cmykRow.data(), progress)) {
        return {};
    }
    return image;
}

QImage turned(QImage image, QImageIOHandler::Transformations turn)
{
    const bool mirror = turn.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = turn.testFlag(QImageIOHandler::TransformationFlip);
    if (!turn.testFlag(QImageIOHandler::TransformationRotate90)) {
        image.mirror(mirror, flip); // in place
        return image;
    }
    // Turned first and mirrored after, in place, so that no more than the picture and its
    // turned copy are ever alive (a mirrored copy turned would be a third). A mirror made after
    // a quarter turn runs across the other axis: a mirror before it is a flip after it.
    QImage result = image.transformed(QTransform().rotate(90));
    image = QImage();
    result.mirror(flip, mirror);
    return result;
}

} // namespace corvanel::jpeg
