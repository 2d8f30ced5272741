#pragma once

#include <QString>
#include <QUrl>

// How the upload of a file from disk ended. The file is looked at again when its upload
// starts: what goes up is the file as it was then, never read past the length it had.
struct CLNFileUpload {
    enum class Failure {
        None,
        Network, // the resource server refused the file or could not be reached
        Cancelled,
        Missing, // nothing at the path any more
        NotAFile, // a folder, a pipe, a device: no ordinary file
        Unreadable,
        Empty,
        TooLarge,
        Changed, // changed, or another file put in its place, while it was read or sent
    };

    Failure failure = Failure::Network;
    QString fileId;
    QUrl fileUrl;
    // The file's length when its upload started (what was sent on success); -1 when the file
    // could not be looked at.
    qint64 length = -1;

    bool success() const { return failure == Failure::None; }
    // The file itself is why it was not sent (rather than the server, the network or a cancel).
    bool fileRefused() const
    {
        return failure != Failure::None && failure != Failure::Network && failure != Failure::Cancelled;
    }
};
