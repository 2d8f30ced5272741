#pragma once

#include "corvanel_platform_export.h"

#include <QByteArray>
#include <QByteArrayView>

// Which picture a file or a download holds, told by its first bytes alone. Only the raster
// formats a chat carries are pictures here: whatever else Qt has a reader for (a vector
// document, which inflates and lays itself out whole before its size is known) is never chosen
// by the data. Thread-safe: no state.
namespace corvanel::pictures {

enum class Format {
    None,
    Jpeg,
    Png,
    Gif,
    Bmp,
};

// Enough of the start of the bytes to tell their format.
constexpr qsizetype kHeadBytes = 8;

CORVANEL_PLATFORM_EXPORT Format formatOf(QByteArrayView head);

// The name of Qt's reader for the format ("jpeg", "png", "gif", "bmp"), to set on a
// QImageReader with setAutoDetectImageFormat(false), so that no other reader is tried; empty
// for None.
CORVANEL_PLATFORM_EXPORT QByteArray readerName(Format format);

// The reader's name for the bytes' format; empty when they are no picture.
inline QByteArray readerNameOf(QByteArrayView head)
{
    return readerName(formatOf(head));
}

} // namespace corvanel::pictures
