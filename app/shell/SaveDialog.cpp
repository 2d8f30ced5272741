/*
 * Builds save panels that open in the download folder with a file name proposed. choosePath() runs
 * the panel from create() modally and deletes it afterwards; a caller of create() gets it
 * unopened, owned by the parent.
 */
#include "shell/SaveDialog.h"

#include <platform/StandardPaths.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace SaveDialog {

QString proposedPath(const QString& fileName)
{
    const QString folder = corvanel::StandardPaths::downloads();
    // The home folder stands in when no download folder is known. An absolute fileName is returned
    // as it is.
    return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(fileName);
}

QFileDialog* create(QWidget* parent, const QString& title, const QString& fileName)
{
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setLabelText(QFileDialog::Accept, title);
    const QString proposed = proposedPath(fileName);
    dialog->setDirectory(QFileInfo(proposed).absolutePath());
    dialog->selectFile(proposed);
    return dialog;
}

QString choosePath(QWidget* parent, const QString& title, const QString& fileName)
{
    // The parent may go while the panel is open, and the panel with it.
    QPointer<QFileDialog> dialog = create(parent, title, fileName);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog) {
        return {};
    }
    const QString chosen = accepted ? dialog->selectedFiles().value(0) : QString();
    // Otherwise each call would leave a closed panel with the parent for as long as it lives.
    delete dialog;
    return chosen;
}

} // namespace SaveDialog
