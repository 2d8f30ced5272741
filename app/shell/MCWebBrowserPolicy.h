#pragma once

#include "corvanel_app_export.h"
#include "shell/JSStationParser.h"

#include <QList>
#include <QString>
#include <QUrl>

// One navigation the embedded browser is asked to make.
struct CORVANEL_APP_EXPORT BrowserNavigation {
    QUrl url;
    // The page that shows now (its origin decides whether the bridge answers).
    QUrl pageUrl;
    bool isMainFrame = true;
    // A form submission, reload or history step: it may carry a body, so it is never loaded
    // again under another address.
    bool mayCarryBody = false;
};

// What the browser does with it.
struct CORVANEL_APP_EXPORT BrowserDecision {
    enum Action {
        Allow,
        Download, // cancel; fetch the file into the Downloads folder
        Close, // cancel; close the window
        Print, // cancel; print the window's picture
        Bridge, // cancel; answer the bridge request in `bridge`
        BridgeRefused, // cancel; a bridge address from a page the bridge does not serve
        Reload, // cancel; load `url` instead (the interface language added)
        Refused, // cancel; a scheme the browser does not open
    };
    Action action = Allow;
    QUrl url;
    JSStationParser bridge;
};

// The embedded browser's rules, free of any web view: which navigations are commands, bridge
// calls or downloads, which pages the bridge serves, and how addresses and file names are
// made safe. Main thread only (the allow-list reads the session and the app cache).
class CORVANEL_APP_EXPORT MCWebBrowserPolicy {
public:
    MCWebBrowserPolicy() = delete;

    static constexpr char kCloseCommand[] = "brantelbrowser://close";
    static constexpr char kPrintCommand[] = "brantelbrowser://print";

    // The decision for one navigation, with the given interface language ("zh", "en").
    static BrowserDecision decide(const BrowserNavigation& navigation, const QString& language);

    // ---- pages the bridge serves ------------------------------------------------------------
    // An origin as "scheme://host:port" (host in lower case, the scheme's default port filled
    // in); empty for anything but http and https.
    static QString originOf(const QUrl& url);
    // The https origin of the configured server (or its http origin when it runs on this
    // machine) and the https origins of the app centre's web apps.
    static QStringList allowedOrigins();
    // The configured server's origin when it is https or on this machine; else empty.
    static QString serverOrigin();
    static bool isAllowedOrigin(const QUrl& url);
    // Only the configured server's own pages are sent the session token (as a header).
    static bool isServerOrigin(const QUrl& url);

    // ---- addresses --------------------------------------------------------------------------
    // The address with "lang=<language>" appended, or the same address when it already holds
    // "lang=" (compared as written).
    static QUrl withLanguage(const QUrl& url, const QString& language);
    // The address without the session's secrets in its query (token, token serial, access
    // token): for the title bar and for opening in another browser.
    static QUrl withoutSecrets(const QUrl& url);
    // Schemes the browser opens at all.
    static bool isKnownScheme(const QString& scheme);

    // ---- downloads --------------------------------------------------------------------------
    static bool isDownload(const QUrl& url);
    // The proposed name of a download, already made a plain file name.
    static QString proposedFileName(const QUrl& url);
    // A plain base name: no folders, no control or reserved characters, no leading dots;
    // "download" when nothing is left.
    static QString sanitizedFileName(const QString& name);

    // ---- starting -----------------------------------------------------------------------------
    // Whether the web engine may start in a process of this user: its sandbox refuses the
    // superuser and aborts the whole program, unless the sandbox was turned off on purpose
    // (QTWEBENGINE_DISABLE_SANDBOX, or "--no-sandbox" among QTWEBENGINE_CHROMIUM_FLAGS).
    static bool engineMayStart(bool superuser, const QByteArray& chromiumFlags, const QByteArray& disableSandbox);
    // The same for this process.
    static bool engineMayStartHere();
    // What the user is told instead of a page.
    static QString engineRefusedText();
    // ... and where the browser's module is missing or does not fit this program.
    static QString engineMissingText();

    // ---- collected links ----------------------------------------------------------------------
    // Where a collected link's page may go: http and https addresses with a host.
    static bool isWebAddress(const QUrl& url);

    // ---- page calls -------------------------------------------------------------------------
    // A single-quoted JavaScript string literal holding `text` unchanged for the page.
    static QString jsStringLiteral(const QString& text);
    // The call that hands the login identity to the page.
    static QString loginResultScript(const QVariantMap& identity);
};
