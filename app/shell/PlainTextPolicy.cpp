/*
 * An event filter on the application object catches each label's polish event and switches
 * Qt::AutoText to plain text, leaving explicitly chosen formats alone.
 */
#include "shell/PlainTextPolicy.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>

namespace {

class PlainTextFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText) {
                label->setTextFormat(Qt::PlainText);
                if (label->windowType() == Qt::ToolTip) {
                    // A tool tip sized itself for the guessed format.
                    label->adjustSize();
                }
            }
        }
        // The event is only observed: returning true would keep it from the widget being polished.
        return false;
    }
};

// The application owns the filter as its parent, so this pointer turns null when the application
// is destroyed, and install() can then serve a later one.
QPointer<PlainTextFilter>& filter()
{
    static QPointer<PlainTextFilter> instance;
    return instance;
}

} // namespace

void PlainTextPolicy::install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || filter()) {
        return;
    }
    filter() = new PlainTextFilter(app);
    app->installEventFilter(filter());
}

bool PlainTextPolicy::isInstalled()
{
    return !filter().isNull();
}

bool PlainTextPolicy::showsLiterally(const QLabel* label)
{
    switch (label->textFormat()) {
    case Qt::PlainText:
        return true;
    // Not yet polished, so Qt would still guess: "a < b" counts as literal, "<b>hi</b>" does not.
    case Qt::AutoText:
        return !Qt::mightBeRichText(label->text());
    default:
        return false;
    }
}
