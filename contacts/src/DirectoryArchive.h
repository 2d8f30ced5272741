#pragma once

// Reading the directory archive (not installed).

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace contacts {

struct UnpackedArchive {
    bool opened = false; // the bytes were a zip archive
    bool complete = false; // every expected entry was read whole
    QHash<QString, QByteArray> files; // expected file name -> content
    QString problem; // why it is not opened or not complete (for the log and the user's notice)
};

// "department.txt" and "user<4 or more digits>.txt".
bool isExpectedArchiveName(const QString& name);

// Takes only entries whose whole name is an expected plain file name; names with a folder
// part, "..", a drive or a leading slash, directories and symbolic links are skipped. Every
// taken entry is read with the password and must fit the per-entry and total size caps.
// `stopped`, asked between entries, ends the reading with the archive incomplete.
UnpackedArchive unpackArchive(const QByteArray& zipData, const QByteArray& password, qint64 maxEntryBytes,
    qint64 maxTotalBytes, const std::function<bool()>& stopped = {});

} // namespace contacts
