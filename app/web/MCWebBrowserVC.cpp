/*
 * Runs an embedded browser window on one in-memory engine profile that its windows share. The
 * engine asks the page object before each navigation, the page passes the question to its window,
 * and the window carries out what the policy decides: let it load, cancel it, or cancel it and do
 * something else. That something else is queued, so it runs after the engine's call has returned.
 * Downloads make a round trip through the profile and are matched again to the path the user
 * chose. Schemes must be registered before the first profile is made, and windows must be gone
 * before the profile is.
 */
#include "web/MCWebBrowserVC.h"

#include "shell/CacheMgr.h"
#include "shell/FNHUD.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/I18NUtil.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

// Used twice: as the fixed height of the title bar, and by _print() as the strip cut off the top
// of the picture. The two have to stay equal, or the print shows part of the bar or loses part of
// the page.
constexpr int kTitleBarHeight = 44;
const QSize kInitialSize(1000, 680);
// Set on the browser itself and again on the frame window around it in showInParent().
const QSize kMinimumSize(640, 420);
// Longest the first page stays under its white cover.
constexpr int kPageCoverMaxMs = 5000;

// The replacement lives in a function's static, made at first use, and is handed out by reference
// so that the setter can assign to it. An empty function means that the real panel is shown.
MCWebBrowserVC::SavePathChooser& savePathChooser()
{
    static MCWebBrowserVC::SavePathChooser chooser;
    return chooser;
}

// What this chooser answers passes the same suffix check and copying in chooseImages() as a file
// picked in the panel.
MCWebBrowserVC::ImageChooser& imageChooser()
{
    static MCWebBrowserVC::ImageChooser chooser;
    return chooser;
}

// A handler stands in for both the print dialog and the drawing, and gets the picture with the
// title bar already cut off.
MCWebBrowserVC::PrintHandler& printHandler()
{
    static MCWebBrowserVC::PrintHandler handler;
    return handler;
}

// The session token goes to the configured server as a header, so it never stands in an
// address that could be shown, logged or handed to another browser.
class SessionHeaderInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // The engine calls this for the requests of a page's parts as well as for the page. The token
    // is read anew each time, so a login or logout counts from the next request on, without
    // touching the profile.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Both conditions are needed: without a login no empty header is sent, and a request to
        // any origin but the configured server leaves without the token.
        const QString token = CLNCommonConfig::currentUserToken();
        if (!token.isEmpty() && MCWebBrowserPolicy::isServerOrigin(info.requestUrl())) {
            info.setHttpHeader(QByteArrayLiteral("token"), token.toUtf8());
        }
    }
};

// One list for registering the schemes and for installing their handler, so that the two steps
// cover the same names.
const char* const kOwnSchemes[] = { "cln3browser", "brantelbrowser" };

// Navigations to the own schemes are decided (and cancelled) before they load; anything that
// gets here anyway is refused.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    // The job has to be ended one way or another; left unanswered, the request would stay pending.
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

// Made when missing: a save panel proposing a folder that does not exist opens elsewhere.
QString downloadsFolder()
{
    // The location can be empty where the platform names none. mkpath also answers true for a
    // folder that is already there, so the home folder is used just when there is no location or
    // it cannot be made.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !folder.isEmpty() && QDir().mkpath(folder) ? folder : QDir::homePath();
}

// An empty answer means cancelled, from the replacement as well as from the panel; both callers
// test for it.
QString chooseSavePath(QWidget* parent, const QString& proposedPath)
{
    if (savePathChooser()) {
        return savePathChooser()(parent, proposedPath);
    }
    // A free function has no tr(), so the class name is given as the context to find the text
    // among the browser's other translations.
    return QFileDialog::getSaveFileName(parent, QCoreApplication::translate("MCWebBrowserVC", "保存文件"), proposedPath);
}

// The dialog settles the printer's settings first; the painter is made after that because opening
// it on the printer starts the print job. A dismissed dialog therefore leaves no empty job behind.
void printImage(QWidget* parent, const QImage& image)
{
    if (printHandler()) {
        printHandler()(parent, image);
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Fitted to the page both ways and centred.
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    QSize size = image.size();
    // Grows or shrinks the picture until one side meets the page. A picture of 1000 x 600 on a
    // page of 2000 x 3000 becomes 2000 x 1200, and the target starts at x = 0 and y = (3000 -
    // 1200) / 2 = 900.
    size.scale(page.size(), Qt::KeepAspectRatio);
    const QRect target(page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2,
        size.width(), size.height());
    painter.drawImage(target, image);
}

} // namespace

// ---- page -----------------------------------------------------------------------------------

MCWebBrowserPage::MCWebBrowserPage(QWebEngineProfile* profile, MCWebBrowserVC* browser)
    : QWebEnginePage(profile, browser)
    , m_browser(browser)
{
}

// The engine waits for this answer, so whatever takes time or opens a dialog has to be put off by
// the window.
bool MCWebBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return m_browser->handleNavigation(url, type, isMainFrame);
}

// The selection mode, the earlier files and the accepted types are not used: whatever the input
// asks for, it is offered images. An empty list counts as a cancelled choice.
QStringList MCWebBrowserPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    return m_browser->chooseImages();
}

QWebEnginePage* MCWebBrowserPage::createWindow(WebWindowType)
{
    // No second window: the request loads here.
    return this;
}

// ---- browser --------------------------------------------------------------------------------

void MCWebBrowserVC::registerSchemes()
{
    for (const char* name : kOwnSchemes) {
        // An unknown name gives back a scheme with an empty name, which is how a name still to be
        // registered is told from one already known. This also makes a second call harmless.
        if (!QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) {
            continue; // a program that registered them before its application object
        }
        QWebEngineUrlScheme scheme(name);
        // Path syntax: the engine leaves the address as written (no host rules, no "/" added).
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

// The first call makes and equips the profile, later ones return it. The application object must
// exist by then, since it becomes the parent and its aboutToQuit signal is used.
QWebEngineProfile* MCWebBrowserVC::sharedProfile()
{
    // The pointer turns null when the application object deletes the profile, so a later call
    // would not return a dangling one.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance()); // in memory only
        profile->setUrlRequestInterceptor(new SessionHeaderInterceptor(profile));
        // Addresses the browser refuses are not handed to the desktop either.
        profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        auto* refusing = new RefusingSchemeHandler(profile);
        for (const char* name : kOwnSchemes) {
            // The engine takes a handler just for schemes it knew at its start. A missing one is
            // logged and skipped, and the browser goes on without that handler.
            if (QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) {
                corvanel::logError(QStringLiteral("browser: scheme %1 was not registered before start-up")
                                       .arg(QString::fromLatin1(name)));
                continue;
            }
            profile->installUrlSchemeHandler(name, refusing);
        }
        // What one user's pages set is not seen by the next user of this program.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, profile, &MCWebBrowserVC::closeAll);
        // The profile outlives the windows, so its cookies would carry over from one login to the
        // next if they were not deleted here.
        corvanel::NotificationCenter::defaultCenter().observe(kNotifyOnLogout, profile,
            [](const corvanel::Notification&) { sharedProfile()->cookieStore()->deleteAllCookies(); });
    }
    return profile;
}

// A browser is either a top-level widget itself or the direct child of the frame window made for
// it, so both places are searched. Deleting the top widget takes the browser and its page along at
// once; a deferred deletion might come too late at exit, after the profile.
void MCWebBrowserVC::closeAll()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* browser = qobject_cast<MCWebBrowserVC*>(top);
        if (!browser) {
            browser = top->findChild<MCWebBrowserVC*>(QString(), Qt::FindDirectChildrenOnly);
        }
        if (browser) {
            delete top;
        }
    }
}

void MCWebBrowserVC::setSavePathChooser(SavePathChooser chooser)
{
    savePathChooser() = std::move(chooser);
}

void MCWebBrowserVC::setImageChooser(ImageChooser chooser)
{
    imageChooser() = std::move(chooser);
}

void MCWebBrowserVC::setPrintHandler(PrintHandler handler)
{
    printHandler() = std::move(handler);
}

// Builds a column of title bar, dividing line and page area, makes the page on the shared profile,
// connects the signals and starts the load last.
MCWebBrowserVC::MCWebBrowserVC(const QUrl& firstURL, QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
    , m_firstURL(firstURL)
{
    // The style sheet below selects by this name, which keeps the background colour off the child
    // widgets.
    setObjectName(QStringLiteral("MCWebBrowserVC"));
    // A plain QWidget subclass paints a style sheet background just with this attribute; the line
    // and the cover set it for the same reason.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCWebBrowserVC { background-color: %1; }")
                      .arg(UICommon::colorWithHex(QStringLiteral("F0F0F0")).name()));
    resize(kInitialSize);
    setMinimumSize(kMinimumSize);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_viewTitle = new QWidget(this);
    m_viewTitle->setObjectName(QStringLiteral("viewTitle"));
    m_viewTitle->setFixedHeight(kTitleBarHeight);
    MCPopupWindowHelper::makeGradientTitle(m_viewTitle);
    auto* titleRow = new QHBoxLayout(m_viewTitle);
    titleRow->setContentsMargins(16, 0, 12, 0);
    m_labTitle = new QLabel(m_viewTitle);
    m_labTitle->setObjectName(QStringLiteral("labTitle"));
    m_labTitle->setAlignment(Qt::AlignCenter);
    m_labTitle->setFont(UICommon::getThinFont(14));
    m_labTitle->setStyleSheet(QStringLiteral("color: #272727;"));
    m_labTitle->setMinimumWidth(1); // a long address is cut, not the window widened
    // The stretch gives the title the free width and keeps the buttons at the right edge.
    titleRow->addWidget(m_labTitle, 1);
    m_btnSafari = new QPushButton(tr("在浏览器中打开"), m_viewTitle);
    m_btnSafari->setObjectName(QStringLiteral("btnSafari"));
    m_btnSafari->setCursor(Qt::PointingHandCursor);
    m_btnSafari->setFont(UICommon::getThinFont(13));
    m_btnSafari->setStyleSheet(QStringLiteral(
        "QPushButton { color: #1A85FF; border: 1px solid #1A85FF; border-radius: 4px; padding: 3px 10px;"
        " background: white; }"
        "QPushButton:disabled { color: #A0A0A0; border-color: #C8C8C8; }"));
    connect(m_btnSafari, &QPushButton::clicked, this, &MCWebBrowserVC::clickAtSafari);
    titleRow->addWidget(m_btnSafari);
    titleRow->addSpacing(6);
    QToolButton* close = MCPopupWindowHelper::makeTitleCloseButton(m_viewTitle);
    connect(close, &QToolButton::clicked, this, [this] { closeWindow(); });
    titleRow->addWidget(close);
    column->addWidget(m_viewTitle);

    m_titleLine = new QWidget(this);
    m_titleLine->setObjectName(QStringLiteral("titleLine"));
    m_titleLine->setFixedHeight(1);
    m_titleLine->setAttribute(Qt::WA_StyledBackground);
    m_titleLine->setStyleSheet(QStringLiteral("background-color: #CBCBCB;"));
    column->addWidget(m_titleLine);

    // The view and, on top of it, a white cover until the first page has loaded: the view is
    // black until its first frame, which on the first page of a run takes about a second. Both
    // stay shown, so the page renders underneath.
    auto* pageArea = new QWidget(this);
    auto* stack = new QStackedLayout(pageArea);
    stack->setStackingMode(QStackedLayout::StackAll);
    m_webView = new QWebEngineView(pageArea);
    m_webView->setObjectName(QStringLiteral("webView"));
    // The window is the page's parent, so the page goes with the window while the shared profile
    // stays.
    m_page = new MCWebBrowserPage(sharedProfile(), this);
    m_webView->setPage(m_page);
    m_pageCover = new QWidget(pageArea);
    m_pageCover->setObjectName(QStringLiteral("pageCover"));
    m_pageCover->setAttribute(Qt::WA_StyledBackground);
    m_pageCover->setStyleSheet(QStringLiteral("#pageCover { background-color: white; }"));
    stack->addWidget(m_webView);
    stack->addWidget(m_pageCover);
    // With StackAll the current widget is the one raised above the others, so this puts the cover
    // over the view.
    stack->setCurrentWidget(m_pageCover);
    column->addWidget(pageArea, 1);
    // A page that takes long to load shows what it has by then.
    QTimer::singleShot(kPageCoverMaxMs, m_pageCover, &QWidget::hide);

    connect(m_page, &QWebEnginePage::loadingChanged, this, &MCWebBrowserVC::_onLoadingChanged);
    // Only a web page can go to another browser (the licence lives in the program).
    connect(m_page, &QWebEnginePage::urlChanged, this,
        [this](const QUrl& url) { m_btnSafari->setEnabled(!MCWebBrowserPolicy::originOf(url).isEmpty()); });
    // The profile is shared, so each open window hears of each download; _onDownloadRequested()
    // drops those of other pages.
    connect(sharedProfile(), &QWebEngineProfile::downloadRequested, this, &MCWebBrowserVC::_onDownloadRequested);

    // Comes after the connections, so that the first load's start, address and end reach the
    // title, the button and the cover.
    m_webView->load(m_firstURL);
}

MCWebBrowserVC::~MCWebBrowserVC()
{
    // The page, deleted with the children below, answers its pending scripts as it goes; by
    // then this window is half gone.
    m_closing = true;
}

MCWebBrowserVC* MCWebBrowserVC::showInParent(QWidget* parentWindow, const QUrl& url)
{
    // Asked before anything is built, because the constructor already makes the profile and the
    // view. Callers must expect null.
    if (!MCWebBrowserPolicy::engineMayStartHere()) {
        FNHUD::showError(MCWebBrowserPolicy::engineRefusedText(), parentWindow);
        return nullptr;
    }
    auto* controller = new MCWebBrowserVC(url);
    auto* helper = new MCPopupWindowHelper(controller);
    controller->setWindowHelper(helper);
    // Without a parent window the helper gets an empty rectangle in place of the geometry to open
    // over.
    helper->createOtherWindow(controller->size(), controller, parentWindow ? parentWindow->frameGeometry() : QRect(), true);
    // From here window() is the frame around the browser, which needs the limit itself as it is
    // what the user resizes.
    controller->window()->setMinimumSize(kMinimumSize);
    return controller;
}

void MCWebBrowserVC::_setTitle(const QString& title)
{
    m_labTitle->setText(title);
    m_labTitle->setToolTip(title);
    // When the browser stands without a frame, window() is the browser itself and just the label
    // and its tooltip change.
    if (QWidget* frame = window(); frame && frame != this) {
        frame->setWindowTitle(title);
    }
}

// While a page loads, its address stands in as the title; the page's own title replaces it at the
// end. Success and failure lift the white cover.
void MCWebBrowserVC::_onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // The page's own commands and bridge calls are no pages (and may carry a client secret).
        if (MCWebBrowserPolicy::originOf(info.url()).isEmpty()) {
            return;
        }
        _setTitle(MCWebBrowserPolicy::withoutSecrets(info.url()).toString());
        return;
    // The cover is left alone here: when the first address is cancelled to be loaded again in
    // changed form, the white stays until that second load ends or the time limit passes.
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A navigation the browser took over (a command, the bridge, a download, the language
        // added) or the page stopped: nothing failed, the page that shows keeps its title.
        _showPageTitle(MCWebBrowserPolicy::withoutSecrets(m_page->url()).toString());
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_pageCover->hide();
        _setTitle(tr("加载失败"));
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_pageCover->hide();
        // No fallback: a page without a title keeps the address that was set when the load
        // started.
        _showPageTitle(QString());
        return;
    }
}

void MCWebBrowserVC::_showPageTitle(const QString& fallback)
{
    // The title arrives later, through the callback, and the window may have been deleted by then;
    // the callback must check before it touches any member.
    QPointer<MCWebBrowserVC> self(this);
    m_page->runJavaScript(QStringLiteral("document.title"), QWebEngineScript::MainWorld,
        [self, fallback](const QVariant& result) {
            if (!self || self->m_closing) {
                return;
            }
            const QString title = result.toString();
            if (!title.isEmpty()) {
                self->_setTitle(title);
            } else if (!fallback.isEmpty()) {
                self->_setTitle(fallback);
            }
        });
}

// Collects what the policy needs, then acts on its decision. Only Allow lets the engine go on;
// every other case answers false. The queued calls have this window as their context, so they are
// dropped if it is deleted first.
bool MCWebBrowserVC::handleNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    BrowserNavigation navigation;
    navigation.url = url;
    // Still the page being left, since the new address has not been taken up yet; this tells the
    // policy who is asking.
    navigation.pageUrl = m_page->url();
    navigation.isMainFrame = isMainFrame;
    // These kinds can repeat or send a form's body. The Reload case below loads by address alone,
    // which would lose that body, so the policy is told.
    navigation.mayCarryBody = type == QWebEnginePage::NavigationTypeFormSubmitted
        || type == QWebEnginePage::NavigationTypeReload || type == QWebEnginePage::NavigationTypeBackForward;
    const BrowserDecision decision = MCWebBrowserPolicy::decide(navigation, I18NUtil::isoLocaleString());
    switch (decision.action) {
    case BrowserDecision::Allow:
        return true;
    case BrowserDecision::Download:
        // Out of the navigation: a dialog must not run inside the engine's call.
        QMetaObject::invokeMethod(this, [this, url] { _download(url); }, Qt::QueuedConnection);
        return false;
    case BrowserDecision::Close:
        QMetaObject::invokeMethod(this, [this] {
            // Emitted first, while the window is sure to exist; closeWindow() may end it.
            Q_EMIT closeRequested();
            closeWindow();
        }, Qt::QueuedConnection);
        return false;
    case BrowserDecision::Print:
        QMetaObject::invokeMethod(this, [this] { _print(); }, Qt::QueuedConnection);
        return false;
    case BrowserDecision::Bridge:
        // The parser is copied into the call because the decision is gone once this method
        // returns.
        QMetaObject::invokeMethod(this, [this, parser = decision.bridge] { _answerBridge(parser); }, Qt::QueuedConnection);
        return false;
    case BrowserDecision::BridgeRefused:
        corvanel::logInfo(QStringLiteral("browser: bridge request refused for %1")
                              .arg(MCWebBrowserPolicy::originOf(m_page->url())));
        Q_EMIT bridgeRefused(url);
        return false;
    case BrowserDecision::Reload:
        // This load comes back through handleNavigation() as a navigation of its own, so the
        // policy has to allow the address it gave out, or the two would go round in a circle.
        QMetaObject::invokeMethod(this, [this, target = decision.url] { m_webView->load(target); }, Qt::QueuedConnection);
        return false;
    case BrowserDecision::Refused:
        corvanel::logInfo(QStringLiteral("browser: refused the scheme \"%1\"").arg(url.scheme()));
        Q_EMIT navigationRefused(url);
        return false;
    }
    return false;
}

// The page's own functions, such as configReady(), can be reached just in the main world. The
// engine runs the script later without being waited for; the signal goes out as soon as the script
// is handed over.
void MCWebBrowserVC::_runInPage(const QString& script)
{
    m_page->runJavaScript(script, QWebEngineScript::MainWorld);
    Q_EMIT bridgeAnswered(script);
}

void MCWebBrowserVC::_answerBridge(const JSStationParser& parser)
{
    switch (parser.type) {
    case JSStationParser::Config: {
        // The answer goes only to the page that asked: not after it navigated elsewhere.
        const QString origin = MCWebBrowserPolicy::originOf(m_page->url());
        QPointer<MCWebBrowserVC> self(this);
        JSStationParser::dloadConfig(parser.data, [self, origin](bool success, const QString&, const QVariant&) {
            // The configuration may arrive after the window has gone, hence the test of self
            // first. The comparison is by origin, so another page of the same origin still gets
            // the answer.
            if (self && MCWebBrowserPolicy::originOf(self->m_page->url()) == origin) {
                self->_runInPage(success ? QStringLiteral("configReady()") : QStringLiteral("configError()"));
            }
        });
        break;
    }
    case JSStationParser::Login:
        _runInPage(MCWebBrowserPolicy::loginResultScript(parser.data));
        break;
    // The page gets no script back for this request; the user gets the notice instead.
    case JSStationParser::CaptureQR:
        UICommon::showError(tr("网页请求进行二维码扫描，请使用手机端查看"), this);
        break;
    default:
        break;
    }
}

// First half of a download the browser decided on: ask for the path, note it by address, then let
// the engine request the file. The second half is _onDownloadRequested().
void MCWebBrowserVC::_download(const QUrl& url)
{
    const QString proposed = QDir(downloadsFolder()).filePath(MCWebBrowserPolicy::proposedFileName(url));
    const QString path = chooseSavePath(this, proposed);
    if (path.isEmpty()) {
        return;
    }
    // Must come before download(), which makes the profile announce the request that looks for
    // this entry. A second download of the same address replaces the path noted earlier.
    m_pendingDownloads.insert(url, path);
    m_page->download(url, QFileInfo(path).fileName());
}

// Finds the path in three steps: by the exact address, then as the sole pending download, and
// otherwise by asking the user. With one entry, A to /d/a.pdf, a request that arrives for address
// B is saved as /d/a.pdf.
void MCWebBrowserVC::_onDownloadRequested(QWebEngineDownloadRequest* request)
{
    if (!request || request->page() != m_page) {
        return;
    }
    QString path = m_pendingDownloads.take(request->url());
    if (path.isEmpty() && m_pendingDownloads.size() == 1) {
        // The address changed on the way (a redirect): the one pending download it is.
        path = m_pendingDownloads.take(m_pendingDownloads.constBegin().key());
    }
    if (path.isEmpty()) {
        // A download the page started itself (an attachment reply).
        const QString proposed = QDir(downloadsFolder())
                                     .filePath(MCWebBrowserPolicy::sanitizedFileName(request->suggestedFileName()));
        path = chooseSavePath(this, proposed);
        if (path.isEmpty()) {
            request->cancel();
            return;
        }
    }
    const QFileInfo target(path);
    // Folder and name have to be set before accept(); after it the engine no longer takes changes
    // to them.
    request->setDownloadDirectory(target.absolutePath());
    request->setDownloadFileName(target.fileName());
    QPointer<MCWebBrowserVC> self(this);
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [self, request] {
        if (!self || !request->isFinished()) {
            return;
        }
        // Where the engine wrote it (it may have made the name unique).
        const QString path = QDir(request->downloadDirectory()).filePath(request->downloadFileName());
        // The engine's word is not enough: the file must also be there before success is shown.
        const bool ok = request->state() == QWebEngineDownloadRequest::DownloadCompleted && QFile::exists(path);
        if (ok) {
            UICommon::showSuccess(tr("保存完成！"));
        } else {
            UICommon::showError(tr("保存失败"));
        }
        Q_EMIT self->downloadFinished(path, ok);
    });
    // A request that no one accepts is cancelled by the engine. The connection above is made
    // first, so even a very short download reports its end.
    request->accept();
}

void MCWebBrowserVC::_print()
{
    // Pictures the whole frame window as it stands on the screen, so what is scrolled out of view
    // is not printed.
    QWidget* frame = window();
    QImage image = frame->grab().toImage();
    // The smaller value keeps the rest from getting a negative height when the picture is lower
    // than the bar.
    const int cut = qMin(kTitleBarHeight, image.height());
    image = image.copy(0, cut, image.width(), image.height() - cut);
    printImage(this, image);
    // Sent whether the print dialog was accepted or dismissed, since printImage() reports neither.
    Q_EMIT printed();
}

QStringList MCWebBrowserVC::chooseImages()
{
    QStringList chosen;
    if (imageChooser()) {
        chosen = imageChooser()(this);
    } else {
        const QString file = QFileDialog::getOpenFileName(
            this, tr("上传图片"), QString(), QStringLiteral("%1 (*.png *.gif *.jpg *.jpeg)").arg(tr("图片")));
        if (!file.isEmpty()) {
            chosen.append(file);
        }
    }
    // The page gets copies in the cache folder, so it never learns where the user's files are.
    QStringList copies;
    // The number in the copy's name is the place in the choice, and skipped files leave a gap:
    // a.PNG, b.txt and c.jpg give image_0.png and image_2.jpg.
    for (int i = 0; i < chosen.size(); ++i) {
        const QFileInfo source(chosen.at(i));
        const QString suffix = source.suffix().toLower();
        // Checked again here because a replacement chooser is not bound by the panel's filter. The
        // suffix was put in lower case, so PNG passes too.
        if (!QStringList { QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("jpg"), QStringLiteral("jpeg") }
                 .contains(suffix)) {
            continue;
        }
        const QString copy = CacheMgr::path4relative(QStringLiteral("image_%1.%2").arg(i).arg(suffix));
        // QFile::copy does not overwrite, and the names repeat from one choice to the next, so an
        // earlier copy must go first. A file that cannot be copied is left out of the answer.
        QFile::remove(copy);
        if (QFile::copy(source.absoluteFilePath(), copy)) {
            copies.append(copy);
        }
    }
    return copies;
}

void MCWebBrowserVC::clickAtSafari()
{
    // Takes the address now showing, which may differ from the one the window was opened with.
    UICommon::openURLByOtherApp(MCWebBrowserPolicy::withoutSecrets(m_webView->url()));
}
