#pragma once

#include "corvanel_app_export.h"

#include <platform/Files.h>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QFile;
class QIODevice;

// The one place where the process turns the bytes of a picture into pixels, whichever view or
// worker asks: the chat's cells, the History panel, the viewer, avatars, cards, announcements,
// collections, previews, what is pasted, and what is readied to be sent.
// - A picture is decoded straight to the size it is used at (a JPEG's decoder scales by eighths
//   as it reads, a large PNG is shrunk row by row), never below that size, and then made
//   exactly that size by a Lanczos filter (Downscale.h) that keeps its fine detail.
// - What a decode truly holds is known before it starts (its pixels, and for a progressive
//   JPEG its whole-picture coefficient arrays, which no scale makes smaller) and is taken from
//   the process's PictureBudget: a picture that would need more is too large to show, and
//   large decodes take their turn.
// - A picture the decoder reads only in part (a JPEG cut short, a BMP without its last rows)
//   is no picture.
// - Only the raster formats a chat carries are read (JPEG, PNG, GIF, BMP), told by their first
//   bytes and each by its own reader: anything else, a vector document above all (its reader
//   inflates and lays out the whole document before any budget could apply), is no picture.
// Any thread (workers, as a rule: a photo takes tens of milliseconds); no state but the budget.
class CORVANEL_APP_EXPORT PictureDecoder {
public:
    PictureDecoder() = delete;

    // The largest picture a header may announce; a header that says more (a "bomb" of a few
    // bytes claiming a gigapixel) is refused before anything is allocated.
    static constexpr qint64 kMaxSourcePixels = qint64(16384) * 16384;

    enum class Outcome {
        Decoded,
        NotAPicture, // no picture, a damaged or cut one, or a file that cannot be opened
        TooLarge, // a picture, but more than the budget to decode: its file can still be opened
    };
    struct Request {
        QSize bound; // empty: the picture at its own size
        // Qt::KeepAspectRatio: within the bound, proportions kept;
        // Qt::IgnoreAspectRatio: each side no longer than the bound's (a painter stretches it);
        // Qt::KeepAspectRatioByExpanding: the centre cut to the bound's proportions, then made
        // no larger than the bound (a thin picture's cut stays small).
        // Never enlarged.
        Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
        // A picture that leaves the program (readied to be sent): a JPEG is decoded an eighth
        // finer than the least the request needs, where the budget allows, so that the filter,
        // not the decoder's coarser scaling, makes the last part of the shrink. Slower; views
        // leave it off.
        bool sharp = false;
    };
    struct Result {
        QImage image; // null unless decoded
        QSize shown; // the picture's own size, upright (its EXIF turn applied), when its header read
        Outcome outcome = Outcome::NotAPicture;
    };

    // From an open, seekable device (a file opened once, or a buffer), from its position.
    static Result read(QIODevice& device, const Request& request);
    static Result readBytes(const QByteArray& bytes, const Request& request);
    // The file is opened once, without waiting (a pipe or a device in its place is refused,
    // never read), and what is decoded is what that descriptor holds.
    static Result readFile(const QString& path, const Request& request);

    // Opens `path` for reading once and without waiting, into `file`: only an ordinary file (a
    // pipe or a device put where the path pointed would hold an open or a read for ever).
    // `identity` gets the opened file's.
    static bool openRegular(const QString& path, QFile& file, corvanel::files::FileIdentity* identity = nullptr);

    // Shorthands answering the image alone (null for any refusal).
    static QImage decode(const QByteArray& bytes, const QSize& bound = {});
    static QImage decodeFile(const QString& path, const QSize& bound = {});
    static QImage decodeToCover(const QByteArray& bytes, const QSize& box);
    static QImage decodeFileToCover(const QString& path, const QSize& box);

    // A picture already decoded, cut at its centre to the proportions of `box` and made no
    // larger than the box.
    static QImage cover(const QImage& image, const QSize& box);

    // `size` fitted within `box`, proportions kept, never enlarged, a side never below a pixel.
    static QSize fitWithin(const QSize& size, const QSize& box);
    // `size` scaled so that its larger side relative to the box becomes the box's (enlarged when
    // smaller), a side never below a pixel.
    static QSize scaledToBox(const QSize& size, const QSize& box);

    // The picture as a file cache keeps it: a square of its middle at most `side` wide,
    // re-encoded (PNG when it has transparency, else JPEG), or the bytes as they are when that
    // is no smaller. Empty for bytes decode() refuses.
    static QByteArray squareCopy(const QByteArray& bytes, int side);

    // Whether the bytes of a JPEG or a BMP are all there (what the decoders read without
    // complaint when cut short). True for every other format, whose decoders fail themselves.
    // The messaging library's reader (MCPictureBytes), which also keeps chat pictures' files.
    static bool isWhole(const QByteArray& bytes);

    // A grey copy that keeps the transparency (offline people's avatars).
    static QImage grey(const QImage& image);

    // The picture laid on white: what a JPEG, which has no transparency, must be made of.
    static QImage onWhite(const QImage& image);
};
