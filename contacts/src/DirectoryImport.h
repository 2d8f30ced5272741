#pragma once

// The full import as the synchronisation drives it (not installed).

#include "DirectoryUpdates.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace corvanel {
class DbQueue;
}

namespace contacts {

// C2Util::downloadContactWithPath, with `settle` run on the import's worker right after the
// archive is in and before `block` is called (the synchronisation's time stamp and export go
// there, so they follow the directory they belong to and stay off the main thread).
void downloadDirectoryArchive(const QString& url, std::function<void(const DirectoryUpdates::Stopped&)> settle,
    std::function<void(bool ok)> block);

// Why an archive was not imported.
struct ImportProblem {
    QString why; // in English, as the log has it
    bool tooLarge = false; // past the caps: the same archive will never be taken
};

// C2Util::importArchiveData and C2Util::importFiles into the directory of that write queue, on
// the calling thread and the threads it starts. `stopped` (or the queue's end) ends the import
// with the directory as it was. When nothing was imported, `problem` (if given) says why.
bool importArchiveInto(const std::shared_ptr<corvanel::DbQueue>& queue, const QByteArray& zipData,
    const DirectoryUpdates::Stopped& stopped = {}, ImportProblem* problem = nullptr);
bool importFilesInto(const std::shared_ptr<corvanel::DbQueue>& queue, const QHash<QString, QByteArray>& files,
    const DirectoryUpdates::Stopped& stopped = {}, ImportProblem* problem = nullptr);

} // namespace contacts
