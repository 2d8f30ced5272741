// The embedded browser against the local server's own pages: the page bridge and who it
// answers, the close and print commands, downloads, the language rule, the session header and
// the pages opened from the app centre and the About popup.

#include "AppFixture.h"
#include "shell/AMModuleBiz.h"
#include "shell/MCAboutVC.h"
#include "web/MCWebBrowserVC.h"

#include <testserver/WorkspaceService.h>

#include <CLNCommon/I18NUtil.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <TestSupport.h>
#include <QToolButton>
#include <QWebEngineView>

using namespace corvanel;
using namespace corvanel::test;
using testserver::WorkspaceService;

namespace {

// Catches anything handed to the desktop's applications.
class DesktopCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class WebBrowserTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        session = logIn();
        I18NUtil::setLanguage(QStringLiteral("zh"));
        for (const char* scheme : { "file", "http", "https" }) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
        }
    }
    void TearDown() override
    {
        for (const char* scheme : { "file", "http", "https" }) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
        MCWebBrowserVC::closeAll();
        MCWebBrowserVC::setSavePathChooser({});
        MCWebBrowserVC::setPrintHandler({});
        I18NUtil::setLanguage({});
        AppFixture::TearDown();
    }

    QUrl page(const char* path) const { return server.baseUrl().resolved(QUrl(QString::fromLatin1(path))); }

    // A browser on the page, loaded (after the language was added).
    std::unique_ptr<MCWebBrowserVC> open(const QUrl& url)
    {
        auto browser = std::make_unique<MCWebBrowserVC>(url);
        browser->show();
        EXPECT_TRUE(waitUntil([&] { return loaded(*browser); }, 20000)) << browser->webView()->url().toString().toStdString();
        return browser;
    }

    static bool loaded(MCWebBrowserVC& browser)
    {
        const QString address = browser.webView()->url().toString();
        return address.contains(QLatin1String("lang=")) && eval(browser, "document.readyState").toString() == "complete";
    }

    static QVariant eval(MCWebBrowserVC& browser, const QString& script)
    {
        bool done = false;
        QVariant result;
        browser.webView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        waitUntil([&] { return done; }, 10000);
        return result;
    }

    static QVariantList bridgeLog(MCWebBrowserVC& browser)
    {
        return QJsonDocument::fromJson(eval(browser, "JSON.stringify(window.bridgeLog || [])").toString().toUtf8())
            .toVariant()
            .toList();
    }

    testserver::Session session;
    DesktopCatcher desktop;
};

} // namespace

TEST_F(WebBrowserTest, BridgeAnswersTheServersPage)
{
    // A domain that would break out of a quoted literal, were it pasted in as it is.
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("co'rp\\\"</script>"),
        {}, {}, {}, 0);
    auto browser = open(page(WorkspaceService::kBridgePagePath));
    EXPECT_EQ(server.lastRequest(WorkspaceService::kBridgePagePath)->query, QStringLiteral("lang=zh"));
    QTRY_COMPARE_WITH_TIMEOUT(browser->labTitle()->text(), QStringLiteral("bridge"), 10000);

    QSignalSpy answered(browser.get(), &MCWebBrowserVC::bridgeAnswered);
    eval(*browser, "document.getElementById('login').click()");
    ASSERT_TRUE(waitUntil([&] { return bridgeLog(*browser).size() == 1; }, 10000));
    const QVariantMap login = bridgeLog(*browser).first().toMap();
    EXPECT_EQ(login.value("kind").toString(), QStringLiteral("loginResult"));
    EXPECT_EQ(login.value("code").toInt(), 0);
    EXPECT_EQ(login.value("b").toString(), QString());
    const QVariantMap identity = QJsonDocument::fromJson(login.value("identity").toString().toUtf8()).toVariant().toMap();
    EXPECT_EQ(identity.value("userId").toString(), session.userId);
    EXPECT_EQ(identity.value("tokenSn").toString(), session.tokenSN);
    EXPECT_EQ(identity.value("domain").toString(), QStringLiteral("co'rp\\\"</script>"));
    EXPECT_EQ(identity.value("lang").toString(), QStringLiteral("zh"));
    EXPECT_FALSE(identity.contains("token"));

    // The configuration bridge asks the server for the page's client.
    eval(*browser, "document.getElementById('config').click()");
    ASSERT_TRUE(waitUntil([&] { return bridgeLog(*browser).size() == 2; }, 10000));
    EXPECT_EQ(bridgeLog(*browser).at(1).toMap().value("kind").toString(), QStringLiteral("configReady"));
    EXPECT_EQ(server.lastRequest("oauth/token")->param("client_secret"), QString::fromLatin1(WorkspaceService::kOAuthClientSecret));
    eval(*browser, "location.href = 'cln3browser://config?clientid=webapp-demo&clientsecret=wrong'");
    ASSERT_TRUE(waitUntil([&] { return bridgeLog(*browser).size() == 3; }, 10000));
    EXPECT_EQ(bridgeLog(*browser).at(2).toMap().value("kind").toString(), QStringLiteral("configError"));
    // The page stayed where it was: bridge addresses are not navigations.
    EXPECT_EQ(browser->webView()->url().path(), QStringLiteral("/webapp/bridge"));
}

TEST_F(WebBrowserTest, BridgeIgnoresOtherOriginsAndFrames)
{
    struct Case {
        const char* name;
        QUrl url;
        const char* script;
    };
    const QUrl otherHost(QStringLiteral("http://localhost:%1/%2").arg(server.httpPort()).arg(WorkspaceService::kBridgePagePath));
    const Case cases[] = {
        { "another host of the same machine", otherHost, "document.getElementById('login').click()" },
        { "a frame of the server's page", page(WorkspaceService::kBridgePagePath),
            "document.getElementById('inner').src = 'cln3browser://login'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto browser = open(c.url);
        QSignalSpy refused(browser.get(), &MCWebBrowserVC::bridgeRefused);
        QSignalSpy answered(browser.get(), &MCWebBrowserVC::bridgeAnswered);
        eval(*browser, QString::fromLatin1(c.script));
        ASSERT_TRUE(waitUntil([&] { return !refused.isEmpty(); }, 10000));
        EXPECT_TRUE(answered.isEmpty());
        EXPECT_TRUE(bridgeLog(*browser).isEmpty());
    }
}

TEST_F(WebBrowserTest, CommandsAndDownloads)
{
    // The user's Downloads folder, not made yet.
    const QString downloadFolder = QDir(root.path()).filePath(QStringLiteral("home/Downloads"));
    const QString config = QDir(root.path()).filePath(QStringLiteral("xdg"));
    QDir().mkpath(config);
    QFile dirs(QDir(config).filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(downloadFolder) + "\"\n");
    dirs.close();
    struct ConfigHome {
        QByteArray old = qgetenv("XDG_CONFIG_HOME");
        ~ConfigHome() { old.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", old); }
    } restore;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloadFolder);

    const QString chosen = QDir(root.path()).filePath(QStringLiteral("chosen-report.txt"));
    QStringList proposals;
    MCWebBrowserVC::setSavePathChooser([&](QWidget*, const QString& proposed) {
        proposals.append(proposed);
        return chosen;
    });
    QList<QImage> printed;
    MCWebBrowserVC::setPrintHandler([&](QWidget*, const QImage& image) { printed.append(image); });

    auto browser = open(page(WorkspaceService::kBridgePagePath));
    browser->resize(800, 600);
    QSignalSpy downloads(browser.get(), &MCWebBrowserVC::downloadFinished);
    eval(*browser, "document.getElementById('file').click()");
    ASSERT_TRUE(waitUntil([&] { return !downloads.isEmpty(); }, 20000));
    EXPECT_EQ(downloads.first().at(0).toString(), chosen);
    EXPECT_TRUE(downloads.first().at(1).toBool());
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_EQ(proposals.first(), QDir(downloadFolder).filePath(QStringLiteral("report.txt")));
    // The panel opens in that folder, so it is there.
    EXPECT_TRUE(QFileInfo::exists(downloadFolder));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("quarterly report\n"));
    // Saved, never opened.
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_EQ(browser->webView()->url().path(), QStringLiteral("/webapp/bridge"));
    // A navigation the browser took over failed nothing: the page keeps its title.
    QTRY_COMPARE_WITH_TIMEOUT(browser->labTitle()->text(), QStringLiteral("bridge"), 10000);

    // Print: the window's picture without the title bar.
    QSignalSpy printedSpy(browser.get(), &MCWebBrowserVC::printed);
    eval(*browser, "document.getElementById('print').click()");
    ASSERT_TRUE(waitUntil([&] { return !printedSpy.isEmpty(); }, 10000));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed.first().height(), qRound((browser->height() - 44) * browser->devicePixelRatioF()));

    // An address of the command scheme that is no command is refused; so is a scheme the
    // engine does not know (the program's own links), which is handed to no one. The refusal
    // that follows it shows the unknown one was dealt with first.
    QSignalSpy refused(browser.get(), &MCWebBrowserVC::navigationRefused);
    eval(*browser, "location.href = 'corvanel://login?uuid=1'");
    eval(*browser, "location.href = 'brantelbrowser://close/'");
    ASSERT_TRUE(waitUntil([&] { return !refused.isEmpty(); }, 10000));
    EXPECT_EQ(refused.first().first().toUrl().toString(), QStringLiteral("brantelbrowser://close/"));
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->webView()->url().path(), QStringLiteral("/webapp/bridge"));

    // Close, written in capitals.
    QSignalSpy closing(browser.get(), &MCWebBrowserVC::closeRequested);
    eval(*browser, "location.href = 'BRANTELBROWSER://CLOSE'");
    ASSERT_TRUE(waitUntil([&] { return !closing.isEmpty(); }, 10000));
    EXPECT_FALSE(browser->isVisible());
}

// Until its first page has loaded, the browser shows white where the page goes, not the view's
// black; the page shows once it is there.
TEST_F(WebBrowserTest, TheFirstPageIsCoveredWhiteUntilItHasLoaded)
{
    // The page is held until the white has been seen, however long the window takes to show.
    server.holdReplies(QString::fromLatin1(WorkspaceService::kBridgePagePath));
    MCWebBrowserVC browser(page(WorkspaceService::kBridgePagePath));
    browser.resize(800, 600);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    ASSERT_TRUE(browser.pageCover());
    EXPECT_TRUE(browser.pageCover()->isVisible());
    EXPECT_EQ(browser.pageCover()->geometry(), browser.webView()->geometry());
    const QRect area(browser.webView()->mapTo(&browser, QPoint(0, 0)), browser.webView()->size());
    const QImage shot = browser.grab().toImage();
    for (const QPoint at : { area.center(), area.topLeft() + QPoint(5, 5), area.bottomRight() - QPoint(5, 5) }) {
        EXPECT_EQ(shot.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
    }
    server.releaseHeldReplies(QString::fromLatin1(WorkspaceService::kBridgePagePath));
    EXPECT_TRUE(waitUntil([&] { return loaded(browser); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return !browser.pageCover()->isVisible(); }, 30000));
}

TEST_F(WebBrowserTest, FormPostsKeepTheirBody)
{
    auto browser = open(page(WorkspaceService::kBridgePagePath));
    server.clearRequests();
    eval(*browser, "document.getElementById('post').submit()");
    ASSERT_TRUE(server.waitForRequest("webapp/echo"));
    QTRY_COMPARE_WITH_TIMEOUT(browser->labTitle()->text(), QStringLiteral("POST"), 10000);
    const auto requests = server.requests("webapp/echo");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().method, QByteArray("POST"));
    EXPECT_EQ(requests.first().param("note"), QStringLiteral("表单内容"));
}

TEST_F(WebBrowserTest, SessionReachesTheServerNeverTitlesNorOtherHosts)
{
    // Opened from the app centre's workflow module.
    AMModuleItem::moduleWithBriefRaw({ { "uid", "WKF" }, { "sourceType", 1 } })->clickAction();
    MCWebBrowserVC* browser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = top->findChild<MCWebBrowserVC*>(); found && top->isVisible()) {
                browser = found;
            }
        }
        return browser != nullptr;
    }));
    QStringList titles;
    QObject::connect(browser->webView()->page(), &QWebEnginePage::loadStarted, browser,
        [&] { titles.append(browser->labTitle()->text() + '|' + browser->window()->windowTitle()); });
    ASSERT_TRUE(waitUntil([&] { return loaded(*browser); }, 20000));
    EXPECT_EQ(browser->firstURL(), AMModuleItem::workflowURL());
    const auto request = server.lastRequest(WorkspaceService::kWorkflowPagePath);
    ASSERT_TRUE(request);
    // The page's address carries the session as the server expects it, and the header too.
    EXPECT_EQ(request->param(QStringLiteral("token")), session.token);
    EXPECT_EQ(request->header("token"), session.token.toUtf8());
    const QString name = server.company().employee(session.userId)->name;
    EXPECT_EQ(eval(*browser, "document.getElementById('user').textContent").toString(), name);
    QTRY_COMPARE_WITH_TIMEOUT(browser->labTitle()->text(), QStringLiteral("流程审批"), 10000);

    // An address that carries the token itself is shown without it, and is handed to the
    // desktop's browser without it.
    const QUrl withToken = page("workflowpc/main").resolved(QUrl(QStringLiteral("?token=%1&clientType=MAC").arg(session.token)));
    browser->webView()->load(withToken);
    ASSERT_TRUE(waitUntil([&] {
        return browser->webView()->url().hasQuery() && browser->webView()->url().query().contains(QLatin1String("token="))
            && loaded(*browser);
    }, 20000));
    ASSERT_FALSE(titles.isEmpty());
    for (const QString& title : titles) {
        EXPECT_FALSE(title.contains(session.token)) << title.toStdString();
    }
    QTest::mouseClick(browser->btnSafari(), Qt::LeftButton);
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_FALSE(desktop.opened.first().toString().contains(session.token));
    EXPECT_EQ(desktop.opened.first().path(), QStringLiteral("/workflowpc/main"));

    // Another host of the same machine is not the server: no header.
    server.clearRequests();
    browser->webView()->load(QUrl(QStringLiteral("http://localhost:%1/workflowpc/main?lang=zh").arg(server.httpPort())));
    // The earlier page may still ask the server for something: look at what "localhost" got.
    const auto fromLocalhost = [&] {
        std::optional<corvanel::testserver::HttpRequestRecord> found;
        for (const auto& request : server.requests(WorkspaceService::kWorkflowPagePath)) {
            if (request.header("host").startsWith("localhost")) {
                found = request;
            }
        }
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return fromLocalhost().has_value(); }, 10000));
    EXPECT_TRUE(fromLocalhost()->header("token").isEmpty());
    browser->window()->close();
}

TEST_F(WebBrowserTest, AboutOpensTheAgreement)
{
    auto* about = MCAboutVC::showInParent(nullptr);
    QPointer<QWidget> aboutWindow = about->window();
    QTest::mouseClick(about->btnLicense(), Qt::LeftButton);
    EXPECT_TRUE(!aboutWindow || !aboutWindow->isVisible());
    MCWebBrowserVC* browser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = top->findChild<MCWebBrowserVC*>(); found && top->isVisible()) {
                browser = found;
            }
        }
        return browser != nullptr;
    }));
    EXPECT_EQ(browser->firstURL(), QUrl(QStringLiteral("qrc:/pages/license.html")));
    QTRY_COMPARE_WITH_TIMEOUT(browser->labTitle()->text(), QStringLiteral("Corvanel 服务协议"), 20000);
    // A page of the program itself has no address another browser could open.
    EXPECT_FALSE(browser->btnSafari()->isEnabled());
    // The window closes from its own title bar (no window manager may draw a frame).
    QPointer<QWidget> frame = browser->window();
    QTest::mouseClick(browser->findChild<QToolButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    EXPECT_TRUE(!frame || !frame->isVisible());
}

TEST_F(WebBrowserTest, UploadsHandThePageCopiesOfPictures)
{
    const QDir folder(root.path());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString first = write(QStringLiteral("first.PNG"), "first picture");
    const QString second = write(QStringLiteral("second.png"), "second picture");
    const QString notes = write(QStringLiteral("notes.txt"), "not a picture");
    QStringList choice;
    MCWebBrowserVC::setImageChooser([&](QWidget*) { return choice; });
    MCWebBrowserVC browser(QUrl(QStringLiteral("about:blank")));

    choice = { first };
    const QStringList once = browser.chooseImages();
    ASSERT_EQ(once.size(), 1);
    EXPECT_EQ(QFileInfo(once.first()).fileName(), QStringLiteral("image_0.png"));
    EXPECT_NE(QFileInfo(once.first()).absolutePath(), folder.absolutePath());

    // The same name again holds the second picture; files that are no pictures are left out.
    choice = { second, notes };
    const QStringList twice = browser.chooseImages();
    ASSERT_EQ(twice, once);
    QFile copy(twice.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArrayLiteral("second picture"));

    choice.clear();
    EXPECT_TRUE(browser.chooseImages().isEmpty());
    MCWebBrowserVC::setImageChooser({});
}

#include "WebBrowserTest.moc"
