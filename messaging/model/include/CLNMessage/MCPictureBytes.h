#pragma once

#include "clnmessagedevezorur_export.h"

#include <QByteArrayView>

// What the bytes of a picture say about themselves before anything is decoded. The bytes come
// from the network or from files a download left: every length they announce is checked
// against what is there, never trusted. Thread-safe: no state.
class CLNMESSAGEDEVEZORUR_EXPORT MCPictureBytes {
public:
    MCPictureBytes() = delete;

    // Whether the bytes of a JPEG or a BMP are all there: their decoders read a file cut short
    // without complaint (a JPEG's lower part grey, a BMP's first rows black), so a cut download
    // would pass for the picture. True for every other format, whose decoders fail themselves.
    // Bytes appended after a whole picture (what phones add: a second picture, a video) leave
    // it whole.
    static bool isWhole(QByteArrayView bytes);
};
