#pragma once

#include "corvanel_platform_export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>

class QIODevice;

// Small file helpers shared by every cache of the system.
namespace corvanel::files {

// Which file a path named when it was looked at: the file itself (device and inode) and the
// state of its content then (length, time of its last change). Another file put under the
// name, or this one written to, no longer matches. The time of its last change of any kind
// (`changedNs`) is the one no user can set back: a file made anew that got the freed inode of
// the one chosen, then given its length and time, still differs in it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0; // since the epoch
    // Since the epoch; 0: not known (an identity kept before it was recorded), which no file
    // looked at matches.
    qint64 changedNs = 0;
    bool isValid() const { return size >= 0; }
    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    // The same file with the same content, whatever else happened to it since (a removal of
    // its name, a change of its mode).
    bool sameContent(const FileIdentity& other) const
    {
        return sameFile(other) && size == other.size && modifiedNs == other.modifiedNs;
    }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a path names, as far as a look at it tells.
enum class Look {
    Ordinary,
    Folder,
    NotAFile, // a pipe, a device, a socket
    Missing, // nothing there, or a link to nothing
    Unreadable, // there may be something, but this user may not look (a folder on the way shut)
};

// Looks at what the path names now, links followed; `identity` is set for an ordinary file.
CORVANEL_PLATFORM_EXPORT Look lookAt(const QString& path, FileIdentity* identity = nullptr);
// Opens for reading the ordinary file the path names now, links followed. Nothing else is
// opened at all, and nothing waits: a pipe put in its place between the look and the open
// would hold a plain open until someone wrote to it. On Ordinary `fd` is the caller's to close
// and `identity` is the open file's.
CORVANEL_PLATFORM_EXPORT Look openOrdinary(const QString& path, int* fd, FileIdentity* identity);
// The identity of an open file, and when asked the number of names it has now (0: all of them
// removed); false when it cannot be looked at.
CORVANEL_PLATFORM_EXPORT bool lookAtOpened(int fd, FileIdentity* identity, quint64* links = nullptr);

// A name that is safe as one path component: every "/" and "\" becomes "_", NUL characters
// and bidirectional controls are dropped, "", "." and ".." become "_" (resp. "__"), and the
// UTF-8 form is cut to at most 255 bytes at a character boundary.
CORVANEL_PLATFORM_EXPORT QString safeFileName(const QString& name);

// The text without the bidirectional embedding, override and isolate controls (U+202A-U+202E,
// U+2066-U+2069): in a file name from outside they make "invoice\u202Efdp.sh" show as
// "invoicehs.pdf".
CORVANEL_PLATFORM_EXPORT QString withoutBidiControls(const QString& text);

// Writes bytes through a temporary file and a rename, so readers see the old or the new
// content, never half of it. Missing folders are created (0700); the file is owner-only (0600).
CORVANEL_PLATFORM_EXPORT bool writeAtomically(const QString& path, const QByteArray& bytes);
// The same for content made piece by piece, never held whole: `write` writes it to the device
// and answers whether all of it went; on false the old file stays.
CORVANEL_PLATFORM_EXPORT bool writeAtomically(const QString& path, const std::function<bool(QIODevice& out)>& write);

// A map or list written as JSON with writeAtomically(), JSON null values dropped.
CORVANEL_PLATFORM_EXPORT bool writeJson(const QString& path, const QVariant& value);
// The map or list in a JSON file; an invalid QVariant when missing or unreadable.
CORVANEL_PLATFORM_EXPORT QVariant readJson(const QString& path);

// Removes a regular file (never a folder, never following a link's target); true when no
// file is left at the path.
CORVANEL_PLATFORM_EXPORT bool removeFile(const QString& path);

// What a failed file call's errno means, in the interface language (the C library's texts
// follow its own locale).
CORVANEL_PLATFORM_EXPORT QString systemErrorText(int error);

// A folder only the owner may enter, for files other local users must not read or plant
// (in a shared temporary folder, say). Made 0700 when missing (its parent must exist). An
// existing one is taken only as it stands: a real folder, not a link; owned by `owner` (the
// effective user unless given); open to nobody else. False, with why in `why` (in the interface language), otherwise: it
// is never repaired, since a folder someone else could reach may already hold their files.
CORVANEL_PLATFORM_EXPORT bool ensurePrivateFolder(const QString& path, QString* why = nullptr, int owner = -1);

} // namespace corvanel::files
