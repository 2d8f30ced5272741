#pragma once

#include "corvanel_app_export.h"

#include <QString>

class QFileDialog;
class QWidget;

// Save panels open in the user's download folder, as a desktop's do, never in the folder the
// process was started from.
namespace SaveDialog {

// Where a save panel proposes to put `fileName`: in the download folder.
CORVANEL_APP_EXPORT QString proposedPath(const QString& fileName);
// A save panel opening there with `fileName` proposed; its accept button reads `title`.
// Owned by `parent`.
CORVANEL_APP_EXPORT QFileDialog* create(QWidget* parent, const QString& title, const QString& fileName);
// The same panel, run modally: the chosen path, empty when cancelled.
CORVANEL_APP_EXPORT QString choosePath(QWidget* parent, const QString& title, const QString& fileName);

} // namespace SaveDialog
