#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A picture made ready to be sent: decoded straight to the size it goes at (within a box,
// never larger than it is), upright as its EXIF tag says, and written as a JPEG. Phone photos
// are 48 megapixels and panoramas 16000 wide, more than a whole decode may take, so each
// format is read within a memory budget: a JPEG scales as it decodes, a large PNG is shrunk
// row by row as its rows arrive, anything else is decoded whole only when that fits. What
// cannot be read within the budget, or is cut short, is no picture here (it goes as a file).
// Any thread: every call works on its own data.
class MCPictureReadying {
public:
    MCPictureReadying() = delete;

    // What a decode may hold besides the picture it hands over (at most the box, 14 MiB): a
    // progressive 12-megapixel JPEG's coefficients and its half-size decode, or a 12-megapixel
    // picture of a format read only whole.
    static constexpr qint64 kBudgetBytes = qint64(48) * 1024 * 1024;
    // The box a sent picture fits in.
    static constexpr QSize kBox { 1920, 1920 };

    struct Result {
        bool decoded = false; // false: no picture within the budget; it goes as a file
        bool written = false;
        QSize size; // the picture's own size, upright
    };
    // Decodes `source` within kBox and writes it as a JPEG to `target`.
    static Result ready(const QString& source, const QString& target);

    // The picture of `source` fitted within `box` (never enlarged, a side never below one
    // pixel), upright; null when it cannot be decoded within the budget or is not whole.
    // `upright` gets the picture's own size, upright.
    static QImage decodeWithin(const QString& source, const QSize& box, QSize* upright = nullptr);
};
