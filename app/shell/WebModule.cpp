/*
 * Connects the shell's two browser hooks to a separately loaded library. install() only stores the
 * callbacks; the first one that passes the policy check calls entries(), which loads the library,
 * resolves its entry function and checks the table it returns. The outcome, good or bad, is kept
 * in function statics, so later calls reuse it without touching the disk.
 */
#include "shell/WebModule.h"

#include "shell/FNHUD.h"
#include "shell/MCWebBrowserPolicy.h"
#include "shell/ShellHooks.h"

#include <platform/Logger.h>

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QUrl>

#ifndef CORVANEL_WEB_MODULE_RELPATH
#error "CORVANEL_WEB_MODULE_RELPATH names the browser module's file relative to the program"
#endif

QString WebModule::modulePath()
{
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(CORVANEL_WEB_MODULE_RELPATH)));
}

const CorvanelWebEntries* WebModule::entries()
{
    // Stays null until a table has passed the checks, so a failed first attempt makes every later
    // call return null without a retry or a second log line.
    static const CorvanelWebEntries* loaded = nullptr;
    static bool tried = false;
    if (tried) {
        return loaded;
    }
    tried = true;
    // Never unloaded: its pages and profile live until the program ends.
    auto* library = new QLibrary(modulePath(), QCoreApplication::instance());
    // A symbol the program lacks fails the load here rather than a call later.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        corvanel::logError(QStringLiteral("browser: module not loaded: %1").arg(library->errorString()));
        return nullptr;
    }
    using EntryFunction = const CorvanelWebEntries* (*)();
    const auto entry = reinterpret_cast<EntryFunction>(library->resolve(kWebModuleEntryName));
    const CorvanelWebEntries* found = entry ? entry() : nullptr;
    // The version is compared before the function pointers are read: a table of another version
    // may be laid out differently.
    if (!found || found->version != kWebModuleVersion || !found->openWebPage || !found->createLinkWebView) {
        corvanel::logError(QStringLiteral("browser: module %1 does not fit this program").arg(library->fileName()));
        return nullptr;
    }
    loaded = found;
    return loaded;
}

void WebModule::install()
{
    ShellHooks& hooks = ShellHooks::instance();
    hooks.openWebPage = [](QWidget* parent, const QUrl& url) {
        // Where the engine may not start, the module is not worth loading.
        if (!MCWebBrowserPolicy::engineMayStartHere()) {
            FNHUD::showError(MCWebBrowserPolicy::engineRefusedText(), parent);
            return;
        }
        const CorvanelWebEntries* web = entries();
        if (!web) {
            FNHUD::showError(MCWebBrowserPolicy::engineMissingText(), parent);
            return;
        }
        web->openWebPage(parent, url);
    };
    // Unlike openWebPage this shows no message: a null widget is the answer, and the caller has to
    // handle it.
    hooks.createLinkWebView = [](const QUrl& address, QWidget* parent) -> QWidget* {
        if (!MCWebBrowserPolicy::engineMayStartHere()) {
            return nullptr;
        }
        const CorvanelWebEntries* web = entries();
        return web ? web->createLinkWebView(address, parent) : nullptr;
    };
}
