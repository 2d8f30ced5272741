/*
 * Compresses and expands byte arrays in memory with zlib. Each call sets up and tears down its own
 * stream, so calls share no state. Both directions obey one switch: with messageGZipEnable() off,
 * the bytes pass through unchanged. A null optional means failure, which is distinct from an empty
 * array, because expanding empty input gives empty output.
 */
#include <CLNMessage/LFCGzipUtility.h>

#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Logger.h>

#include <zlib.h>

#include <algorithm>

namespace {

QString deflateInitError(int code)
{
    switch (code) {
    case Z_STREAM_ERROR: return QStringLiteral("Invalid parameter passed in to function.");
    case Z_MEM_ERROR: return QStringLiteral("Insufficient memory.");
    case Z_VERSION_ERROR: return QStringLiteral("The version of zlib.h and the version of the library linked do not match.");
    default: return QStringLiteral("Unknown error code.");
    }
}

} // namespace

std::optional<QByteArray> LFCGzipUtility::ungzipData(const QByteArray& data)
{
    return ungzipData(data, mina::kMaxInflatedBytes);
}

std::optional<QByteArray> LFCGzipUtility::ungzipData(const QByteArray& data, qsizetype maxOutput)
{
    if (!MCMessageConfig::messageGZipEnable() || data.isEmpty()) {
        return data;
    }
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    // 15-bit window, +32: recognise a gzip or a zlib header.
    if (inflateInit2(&stream, 47) != Z_OK) {
        return std::nullopt;
    }
    // At least 1, so the buffer can still grow when the input is a single byte.
    const qsizetype half = std::max<qsizetype>(data.size() / 2, 1);
    QByteArray out;
    // The one byte above maxOutput shows that the limit was passed. With 1000 bytes in and a limit
    // of 1800, the buffer is 1500, then 1801; filling all 1801 means too much.
    out.resize(std::min(data.size() + half, maxOutput + 1));
    bool ended = false;
    bool tooLarge = false;
    while (true) {
        if (qsizetype(stream.total_out) >= out.size()) {
            if (out.size() > maxOutput) {
                tooLarge = true;
                break;
            }
            out.resize(std::min(out.size() + half, maxOutput + 1));
        }
        // Recomputed on each pass, since resize() may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
        const int status = inflate(&stream, Z_SYNC_FLUSH);
        if (status == Z_STREAM_END) {
            ended = true;
            break;
        }
        // Input that is cut short ends here too: inflate() can make no progress and returns
        // Z_BUF_ERROR, leaving ended false.
        if (status != Z_OK) {
            break;
        }
    }
    const qsizetype produced = qsizetype(stream.total_out);
    const bool closed = inflateEnd(&stream) == Z_OK;
    // The second test catches a stream that ends exactly at maxOutput + 1 bytes, where the loop
    // stops before setting tooLarge.
    if (tooLarge || produced > maxOutput) {
        corvanel::logWarning(QStringLiteral("[MINA_REC] 解压后超过%1字节，丢弃").arg(maxOutput));
        return std::nullopt;
    }
    if (!closed || !ended) {
        return std::nullopt;
    }
    out.truncate(produced);
    return out;
}

std::optional<QByteArray> LFCGzipUtility::gzipData(const QByteArray& data)
{
    if (!MCMessageConfig::messageGZipEnable()) {
        return data;
    }
    if (data.isEmpty()) {
        corvanel::logWarning(QStringLiteral("gzipData: Error: Can't compress an empty or null NSData object."));
        return std::nullopt;
    }
    z_stream stream{};
    // 31 is a 15-bit window plus 16, which makes zlib write a gzip header and trailer.
    const int init = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (init != Z_OK) {
        corvanel::logWarning(QStringLiteral("gzipData: deflateInit2() Error: \"%1\" Message: \"%2\"")
                                 .arg(deflateInitError(init), QString::fromLatin1(stream.msg ? stream.msg : "")));
        return std::nullopt;
    }
    QByteArray out;
    // Large enough for incompressible input plus the gzip wrapper.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // One call is enough because the buffer has deflateBound() bytes; a status other than
    // Z_STREAM_END is a failure.
    const int status = deflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return std::nullopt;
    }
    corvanel::logInfo(QStringLiteral("gzipData: Compressed file from %1 KB to %2 KB")
                          .arg(data.size() / 1024)
                          .arg(produced / 1024));
    out.truncate(produced);
    return out;
}
