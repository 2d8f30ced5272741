#pragma once

#include "corvanel_platform_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>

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

// Enough of the start of the bytes to tell their format, and a GIF's logical screen.
constexpr qsizetype kHeadBytes = 10;

// The most one picture read by Qt's readers may allocate. Qt's limit is process-wide, not a
// reader's own, so it is set once to what the largest single decode a picture turn can hold
// needs: the whole budget for three copies (decoded, converted, turned).
constexpr int kReaderLimitMiB = 64;

CORVANEL_PLATFORM_EXPORT Format formatOf(QByteArrayView head);

// The name of Qt's reader for the format ("jpeg", "png", "gif", "bmp"), to set on a
// QImageReader with setAutoDetectImageFormat(false), so that no other reader is tried; empty
// for None.
CORVANEL_PLATFORM_EXPORT QByteArray readerName(Format format);

// The largest picture Qt's reader of `format` can make of bytes beginning with `head` whose
// size it announces as `announced`: what a decode must be counted at. A GIF's reader tells
// the size of the first frame and then draws it on the logical screen, which may be far
// larger (a frame of no height on a screen 49,000 rows high); the other readers allocate
// what they announce. Empty when one side is unknown or nought: such a decode is counted at
// all it may hold.
CORVANEL_PLATFORM_EXPORT QSize largestDecode(Format format, QByteArrayView head, const QSize& announced);

// The reader's name for the bytes' format; empty when they are no picture.
inline QByteArray readerNameOf(QByteArrayView head)
{
    return readerName(formatOf(head));
}

} // namespace corvanel::pictures
