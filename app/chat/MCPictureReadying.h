#pragma once

#include <platform/Files.h>

#include <QSize>
#include <QString>

// A picture made ready to be sent: decoded straight to the size it goes at (within a box) by
// the one picture decoder, within the process's picture budget, upright as its EXIF tag says,
// laid on white where it is transparent, and written as a JPEG. What cannot be decoded within
// the budget, or is cut short, is no picture here: it goes as the file it is.
// Any thread: every call works on its own data.
class MCPictureReadying {
public:
    MCPictureReadying() = delete;

    // The box a sent picture fits in.
    static constexpr QSize kBox { 1920, 1920 };

    struct Result {
        bool decoded = false; // false: no picture within the budget; it goes as a file
        bool written = false;
        QSize size; // the picture's own size, upright
    };
    // Decodes `source` within kBox and writes it as a JPEG to `target`. The source is opened
    // once, never waiting on a pipe or a device put in its place, and decoded from that
    // descriptor, and only while it is still `chosen` (when that is known): another file put
    // under its name, or this one written to since, is no picture here.
    static Result ready(const QString& source, const QString& target, const corvanel::files::FileIdentity& chosen = {});
};
