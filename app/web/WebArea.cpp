#include "web/WebArea.h"

#include "shell/ShellHooks.h"
#include "web/MCCollectionWebView.h"
#include "web/MCWebBrowserVC.h"

#include <platform/Logger.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt Gui's global share context setter: exported, without a public header.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

void openWebPage(QWidget* parent, const QUrl& url)
{
    if (MCWebBrowserPolicy::engineMayStartHere()) {
        WebArea::prepareEngine();
    }
    MCWebBrowserVC::showInParent(parent, url); // says why where the engine may not start
}

QWidget* createLinkWebView(const QUrl& address, QWidget* parent)
{
    if (!MCWebBrowserPolicy::engineMayStartHere()) {
        return nullptr;
    }
    WebArea::prepareEngine();
    return new MCCollectionWebView(address, parent);
}

const CorvanelWebEntries kEntries { kWebModuleVersion, &openWebPage, &createLinkWebView };

} // namespace

void WebArea::prepareEngine()
{
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    // The engine draws through a graphics context shared with the program's. Asked for before
    // the application object, Qt makes it at start-up, which costs every start as much as a bare
    // window; made here it costs only the first page. Qt warns that the attribute comes late.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts) && !QOpenGLContext::globalShareContext()) {
        auto* context = new QOpenGLContext; // lives until the program ends, as Qt's own would
        context->setFormat(QSurfaceFormat::defaultFormat());
        if (!context->create()) {
            corvanel::logWarning(QStringLiteral("browser: no shared graphics context"));
        }
        qt_gl_set_global_share_context(context);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    MCWebBrowserVC::registerSchemes();
}

const CorvanelWebEntries* WebArea::entries()
{
    return &kEntries;
}

void WebArea::install()
{
    ShellHooks& hooks = ShellHooks::instance();
    hooks.openWebPage = &openWebPage;
    hooks.createLinkWebView = &createLinkWebView;
}
