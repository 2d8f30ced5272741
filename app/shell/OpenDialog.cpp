/*
 * Picks the folder a file panel opens in and remembers, separately for each kind, where files were
 * last chosen. create() opens its panel in startFolder(). When files are selected, the first goes
 * to rememberChosen(), whose stored folder the next startFolder() reads back.
 */
#include "shell/OpenDialog.h"

#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace OpenDialog {

namespace {

QString lastFolderKey(Kind kind)
{
    return kind == Kind::Pictures ? QStringLiteral("OpenDialog/lastPictureFolder")
                                  : QStringLiteral("OpenDialog/lastDocumentFolder");
}

// Gives an empty string for an empty path, a missing folder or a plain file, so a remembered
// folder deleted since then falls back to the usual one.
QString existingFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir() ? QDir(path).absolutePath() : QString();
}

} // namespace

QString startFolder(Kind kind)
{
    const QString last = existingFolder(corvanel::UserDefaults::standard().stringValue(lastFolderKey(kind)));
    if (!last.isEmpty()) {
        return last;
    }
    // A home without the desktop's folders (a fresh account) opens at home.
    const QString usual = kind == Kind::Pictures ? corvanel::StandardPaths::pictures() : corvanel::StandardPaths::documents();
    return usual.isEmpty() ? QDir::homePath() : QDir(usual).absolutePath();
}

void rememberChosen(Kind kind, const QString& chosenFile)
{
    // For "/home/a/x.png" this stores "/home/a"; if that folder does not exist, the earlier value
    // stays.
    const QString folder = existingFolder(QFileInfo(chosenFile).absolutePath());
    if (!folder.isEmpty()) {
        corvanel::UserDefaults::standard().setValue(lastFolderKey(kind), folder);
    }
}

QFileDialog* create(QWidget* parent, const QString& title, Kind kind)
{
    auto* dialog = new QFileDialog(parent, title, startFolder(kind));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, title);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [kind](const QStringList& files) {
        if (!files.isEmpty()) {
            rememberChosen(kind, files.first());
        }
    });
    return dialog;
}

} // namespace OpenDialog
