#pragma once

#include "clnmessagedevezorur_export.h"

#include <QByteArray>

#include <optional>

// gzip over zlib for "GZIP" frames, gated by MCMessageConfig::messageGZipEnable(): while the
// switch is off both operations answer their input unchanged.
class CLNMESSAGEDEVEZORUR_EXPORT LFCGzipUtility {
public:
    LFCGzipUtility() = delete;

    // Inflates a gzip or zlib stream. Nothing when the stream is broken, does not end, or
    // inflates to more than `maxOutput` bytes. Empty input is answered unchanged.
    static std::optional<QByteArray> ungzipData(const QByteArray& data);
    static std::optional<QByteArray> ungzipData(const QByteArray& data, qsizetype maxOutput);
    // Deflates into a gzip stream; nothing for empty input or a zlib failure.
    static std::optional<QByteArray> gzipData(const QByteArray& data);
};
