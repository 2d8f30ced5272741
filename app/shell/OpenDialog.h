#pragma once

#include "corvanel_app_export.h"

#include <QString>

class QFileDialog;
class QWidget;

// Panels that choose files to send open where a desktop's do: the folder last chosen from
// for that kind of file, else the user's Pictures or Documents folder, never the folder the
// process was started from.
namespace OpenDialog {

enum class Kind { Pictures, Documents };

// The folder a panel of `kind` opens in now.
CORVANEL_APP_EXPORT QString startFolder(Kind kind);
// Remembers the folder of a chosen file for the next panel of `kind`.
CORVANEL_APP_EXPORT void rememberChosen(Kind kind, const QString& chosenFile);
// A panel choosing existing files of `kind`, opening in startFolder(kind) and remembering the
// folder chosen from; its accept button reads `title`. Owned by `parent`.
CORVANEL_APP_EXPORT QFileDialog* create(QWidget* parent, const QString& title, Kind kind);

} // namespace OpenDialog
