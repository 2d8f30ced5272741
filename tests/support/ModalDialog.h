#pragma once

// A dialog a screen runs modally (exec()), looked at from inside its own event loop.

#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>

#include <functional>

namespace corvanel::test {

// Runs `open`, which is to show a modal `Dialog` and wait in it; `look` reads the dialog once it
// is the active modal window, which is then rejected. Answers whether it was seen. A dialog that
// does not turn up within kPatienceMs is rejected wherever it is, so the test goes on.
template <typename Dialog>
bool lookAtModal(const std::function<void()>& open, const std::function<void(Dialog*)>& look)
{
    bool seen = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            poll.stop();
            seen = true;
            look(dialog);
            dialog->reject();
        } else if (elapsed.elapsed() > kPatienceMs) {
            poll.stop();
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* stray = qobject_cast<Dialog*>(top)) {
                    stray->reject();
                }
            }
        }
    });
    poll.start();
    open();
    poll.stop();
    return seen;
}

// Where the save panel that `open` runs modally proposes to save: its folder and the file it
// names (both empty when no save panel opened).
struct SaveProposal {
    QString folder;
    QString file;
};
inline SaveProposal saveProposal(const std::function<void()>& open)
{
    SaveProposal proposal;
    lookAtModal<QFileDialog>(open, [&](QFileDialog* dialog) {
        if (dialog->acceptMode() == QFileDialog::AcceptSave) {
            proposal = { dialog->directory().absolutePath(), dialog->selectedFiles().value(0) };
        }
    });
    return proposal;
}

} // namespace corvanel::test
