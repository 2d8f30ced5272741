#pragma once

#include "corvanel_app_export.h"
#include "shell/MCPopupWindowHelper.h"
#include "shell/MCWebBrowserPolicy.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QLabel;
class QPushButton;
class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;
class MCWebBrowserVC;

// The web page of the embedded browser: every navigation goes through the browser's rules,
// new windows open in the same view, and file inputs get an image chooser.
class CORVANEL_APP_EXPORT MCWebBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    MCWebBrowserPage(QWebEngineProfile* profile, MCWebBrowserVC* browser);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    MCWebBrowserVC* m_browser;
};

// The embedded browser: a window with a web view for the enterprise's pages (web apps, the
// workflow page, vote and meeting pages, the licence). Besides showing pages it runs the
// page's close and print commands, answers the page bridge of served origins, saves
// downloads into the Downloads folder (never opening them), and adds the interface language
// to the addresses it opens. Closes itself at logout. Main thread only.
class CORVANEL_APP_EXPORT MCWebBrowserVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    // Where a download goes: the proposed path in, the chosen path out (empty: cancelled).
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& proposedPath)>;
    // The images a page's file input receives: the chosen files (empty: cancelled).
    using ImageChooser = std::function<QStringList(QWidget* parent)>;
    // Prints the window's picture.
    using PrintHandler = std::function<void(QWidget* parent, const QImage& image)>;

    explicit MCWebBrowserVC(const QUrl& firstURL, QWidget* parent = nullptr);
    ~MCWebBrowserVC() override;

    // Makes the page commands' and the bridge's schemes known to the engine, so the browser
    // sees their navigations; called before the first profile, page or view is made.
    static void registerSchemes();

    // A new browser window over the parent window with the page; every call opens another.
    // None, and an error shown, where the web engine may not start.
    static MCWebBrowserVC* showInParent(QWidget* parentWindow, const QUrl& url);

    // Closes and deletes every browser window (the engine wants its pages gone before the
    // profile goes at exit).
    static void closeAll();

    // Tests and headless runs may take the panels over; an empty function restores the panel.
    static void setSavePathChooser(SavePathChooser chooser);
    static void setImageChooser(ImageChooser chooser);
    static void setPrintHandler(PrintHandler handler);

    // The browser profile every window shares (cookies in memory only, the session token
    // sent as a header to the configured server).
    static QWebEngineProfile* sharedProfile();

    // Opens the current page in the desktop's browser, without the session's secrets.
    void clickAtSafari();

    QUrl firstURL() const { return m_firstURL; }
    QWebEngineView* webView() const { return m_webView; }
    QLabel* labTitle() const { return m_labTitle; }
    QPushButton* btnSafari() const { return m_btnSafari; }
    // White over the page until its first load ends: the view is black until its first frame.
    QWidget* pageCover() const { return m_pageCover; }

    // The page's navigation, decided and carried out; false cancels it.
    bool handleNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    QStringList chooseImages();

Q_SIGNALS:
    // The window is about to close because the page asked.
    void closeRequested();
    // A bridge call was answered with this script (after it ran in the page).
    void bridgeAnswered(const QString& script);
    // A bridge address was refused (a page the bridge does not serve, or not the top frame).
    void bridgeRefused(const QUrl& url);
    // A navigation was refused (an unknown scheme).
    void navigationRefused(const QUrl& url);
    // A download ended: written to path, or failed (path empty when it never started).
    void downloadFinished(const QString& path, bool success);
    void printed();

private:
    void _onLoadingChanged(const QWebEngineLoadingInfo& info);
    // The page's own title; the fallback when it has none (nothing: the title stays).
    void _showPageTitle(const QString& fallback);
    void _runInPage(const QString& script);
    void _answerBridge(const JSStationParser& parser);
    void _download(const QUrl& url);
    void _onDownloadRequested(QWebEngineDownloadRequest* request);
    void _print();
    void _setTitle(const QString& title);

    QUrl m_firstURL;
    QWidget* m_viewTitle = nullptr;
    QWidget* m_titleLine = nullptr;
    QLabel* m_labTitle = nullptr;
    QPushButton* m_btnSafari = nullptr;
    QWebEngineView* m_webView = nullptr;
    QWidget* m_pageCover = nullptr;
    MCWebBrowserPage* m_page = nullptr;
    // Downloads this window started, by address, with the path the user chose.
    QHash<QUrl, QString> m_pendingDownloads;
    bool m_closing = false;
};
