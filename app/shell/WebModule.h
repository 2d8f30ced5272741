#pragma once

#include "corvanel_app_export.h"

#include <QString>

class QUrl;
class QWidget;

// What the browser module hands the program. The program does not link the web engine: linking
// it alone makes every start pay for the engine's libraries and a shared graphics context.
struct CorvanelWebEntries {
    int version;
    void (*openWebPage)(QWidget* parent, const QUrl& url);
    QWidget* (*createLinkWebView)(const QUrl& address, QWidget* parent);
};

// The module's one exported function: `const CorvanelWebEntries* corvanel_web_entries()`.
inline constexpr char kWebModuleEntryName[] = "corvanel_web_entries";
inline constexpr int kWebModuleVersion = 1;

// Loads the browser module on first use. Main thread only.
class CORVANEL_APP_EXPORT WebModule {
public:
    WebModule() = delete;

    // Points the shell's browser entries at the module, loaded when first asked for.
    static void install();

    // The module's file, at a fixed place relative to the program's own file (never looked up
    // in the current folder or an environment path).
    static QString modulePath();

    // The module's entries; null (and logged) when it is missing or does not fit this program.
    static const CorvanelWebEntries* entries();
};
