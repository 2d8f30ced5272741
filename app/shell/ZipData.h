#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QString>

// Zip archives of files, folders and bytes (the debug report and its attachments).
class CORVANEL_APP_EXPORT ZipData {
public:
    ZipData() = delete;

    // Archives a file or a folder into destinationPath (default: the source path with ".zip"
    // added) and answers that path; an empty text when the source is missing or the archive
    // could not be written. A folder keeps its own name as the archive's top folder; a file
    // is archived under its own name. Symbolic links are left out. The archive replaces any
    // file at the destination only once it is complete. On failure `why` (when given) gets
    // the reason in the interface language (libzip's own words go to the log).
    static QString zipURL(const QString& sourcePath, const QString& destinationPath = {}, QString* why = nullptr);

    // The bytes of an archive holding `data` as one entry (named by a new UUID); empty on
    // failure.
    static QByteArray zip(const QByteArray& data);
};
