// The embedded browser's rules without a web view: navigation decisions, the served origins of
// the page bridge, addresses, download names and the bridge's own request.

#include "AppFixture.h"
#include "shell/AMModuleBiz.h"
#include "shell/CacheMgr.h"
#include "shell/JSStationParser.h"
#include "shell/MCWebBrowserPolicy.h"

#include <testserver/WorkspaceService.h>

#include <CLNCommon/I18NUtil.h>

#include <QJsonDocument>

using namespace corvanel;
using namespace corvanel::test;
using testserver::HttpReply;
using testserver::WorkspaceService;

namespace {

const QString kServer = QStringLiteral("https://im.corvanel.example/");
const QString kWebApp = QStringLiteral("https://apps.partner.example:8443/survey/start");

// The configured server is https and the app cache lists one web app elsewhere.
class BrowserPolicyTest : public AppFixture {
protected:
    void SetUp() override
    {
        // The base set-up must come first. It starts the local server but also clears the session
        // and the server URL, so running it after the lines below would undo both the login and
        // the https address.
        AppFixture::SetUp();
        logIn();
        MCGlobal::setServerURL(kServer);
        // The bridge rules read this list from disk, so the test writes it as a file instead of
        // passing it in. Both entries have the same source type and differ only in scheme:
        // "survey" on https is expected among the served origins, "plain" on http is expected to
        // be left out.
        CacheMgr::writeFile(AMModuleBiz::cacheFilePath(),
            QVariantList { QVariantMap { { "uid", "survey" }, { "sourceType", 4 }, { "webAppUrl4Pc", kWebApp } },
                QVariantMap { { "uid", "plain" }, { "sourceType", 4 }, { "webAppUrl4Pc", "http://plain.example/" } } });
    }
};

} // namespace

TEST_F(BrowserPolicyTest, NavigationDecisions)
{
    // One navigation with the decision expected for it. The url is where the browser is asked to
    // go, the page is where the request comes from. The page matters for bridge addresses, which
    // are granted by the origin of the asking page and refused to frames.
    struct Case {
        const char* name;
        const char* url;
        const char* page;
        bool mainFrame;
        // Set when the request may hold a form's data. Adding the language means loading the
        // address anew, which would lose that data, so such a request is expected to go through
        // unchanged even without a lang value.
        bool mayCarryBody;
        BrowserDecision::Action action;
        const char* target; // Reload/Download: the URL acted on
    };
    // A page on the configured server, used wherever the asking page is not what the case is
    // about.
    const char* served = "https://im.corvanel.example/webapp/vote";
    // A web page in the main frame is reloaded with the language added unless its address already
    // has one. The text goes at the very end: ?a=1 becomes ?a=1&lang=zh, an address without a
    // query gets ?lang=zh, and #tab becomes #tab?lang=zh. The pdf case already carries lang=zh, so
    // it yields Allow and shows that a pdf is not treated as a download. Commands and bridge words
    // match without regard to case but must match whole, so a trailing slash turns close into a
    // refused address.
    const Case cases[] = {
        { "picture in capitals downloads", "https://x.example/a/PHOTO.JPG", served, true, false,
            BrowserDecision::Download, "https://x.example/a/PHOTO.JPG" },
        { "pdf is a page", "https://x.example/a/book.pdf?lang=zh", served, true, false, BrowserDecision::Allow, "" },
        { "file service downloads", "https://im.corvanel.example/storage/file/getFile?fileId=9", served, true, false,
            BrowserDecision::Download, "https://im.corvanel.example/storage/file/getFile?fileId=9" },
        { "questionnaire export downloads", "https://im.corvanel.example/Questionnaire/exportExcel?questionnaireId=4",
            served, true, false, BrowserDecision::Download,
            "https://im.corvanel.example/Questionnaire/exportExcel?questionnaireId=4" },
        { "close in capitals", "BRANTELBROWSER://CLOSE", served, true, false, BrowserDecision::Close, "" },
        { "print", "brantelbrowser://print", served, true, false, BrowserDecision::Print, "" },
        { "close with a slash is no command", "brantelbrowser://close/", served, true, false, BrowserDecision::Refused, "" },
        { "login bridge of a served page", "cln3browser://login", served, true, false, BrowserDecision::Bridge, "" },
        { "bridge marker in capitals", "CLN3Browser://Login", served, true, false, BrowserDecision::Bridge, "" },
        { "bridge of a web app's origin", "cln3browser://captureqr", "https://apps.partner.example:8443/other", true,
            false, BrowserDecision::Bridge, "" },
        { "bridge from a frame", "cln3browser://login", served, false, false, BrowserDecision::BridgeRefused, "" },
        { "bridge of another host", "cln3browser://login", "https://evil.example/", true, false,
            BrowserDecision::BridgeRefused, "" },
        { "bridge of a host that only begins like the server", "cln3browser://login",
            "https://im.corvanel.example.evil.example/", true, false, BrowserDecision::BridgeRefused, "" },
        { "bridge of a page naming the server in its path", "cln3browser://login",
            "https://evil.example/im.corvanel.example/", true, false, BrowserDecision::BridgeRefused, "" },
        { "bridge of the server over plain http", "cln3browser://login", "http://im.corvanel.example/", true, false,
            BrowserDecision::BridgeRefused, "" },
        { "bridge of an http web app", "cln3browser://login", "http://plain.example/", true, false,
            BrowserDecision::BridgeRefused, "" },
        { "bridge of the web app on another port", "cln3browser://login", "https://apps.partner.example/", true, false,
            BrowserDecision::BridgeRefused, "" },
        { "marker inside another address is a page", "https://x.example/?next=cln3browser://login", served, true, false,
            BrowserDecision::Reload, "https://x.example/?next=cln3browser://login&lang=zh" },
        { "unknown bridge word", "cln3browser://upload", served, true, false, BrowserDecision::BridgeRefused, "" },
        { "query gets &lang", "https://x.example/p?a=1", served, true, false, BrowserDecision::Reload,
            "https://x.example/p?a=1&lang=zh" },
        { "no query gets ?lang", "https://x.example/p", served, true, false, BrowserDecision::Reload,
            "https://x.example/p?lang=zh" },
        { "lang in the fragment is kept", "https://x.example/p#tab?lang=en", served, true, false, BrowserDecision::Allow,
            "" },
        { "fragment without lang", "https://x.example/p#tab", served, true, false, BrowserDecision::Reload,
            "https://x.example/p#tab?lang=zh" },
        { "form post keeps its request", "https://x.example/submit", served, true, true, BrowserDecision::Allow, "" },
        { "frames keep their address", "https://x.example/frame", served, false, false, BrowserDecision::Allow, "" },
        { "local file refused", "file:///etc/passwd", served, true, false, BrowserDecision::Refused, "" },
        { "script address refused", "javascript:alert(1)", served, true, false, BrowserDecision::Refused, "" },
        { "other scheme refused", "ftp://x.example/a.txt", served, true, false, BrowserDecision::Refused, "" },
        { "application scheme refused", "corvanel://login?uuid=1", served, true, false, BrowserDecision::Refused, "" },
        { "the licence page opens", "qrc:/pages/license.html", "", true, false, BrowserDecision::Allow, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserNavigation navigation;
        navigation.url = QUrl(QString::fromUtf8(c.url));
        navigation.pageUrl = QUrl(QString::fromUtf8(c.page));
        navigation.isMainFrame = c.mainFrame;
        navigation.mayCarryBody = c.mayCarryBody;
        // The language passed here is the value that appears as lang=zh in the expected reload
        // targets.
        const BrowserDecision decision = MCWebBrowserPolicy::decide(navigation, QStringLiteral("zh"));
        EXPECT_EQ(decision.action, c.action);
        // An empty target means the case makes no statement about the resulting URL; only the
        // action is compared then.
        if (*c.target) {
            EXPECT_EQ(decision.url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.target));
        }
    }
}

TEST_F(BrowserPolicyTest, ServedOriginsFollowServerAndAppList)
{
    EXPECT_EQ(MCWebBrowserPolicy::allowedOrigins(),
        (QStringList { "https://im.corvanel.example:443", "https://apps.partner.example:8443" }));
    // A server on plain http elsewhere is served nothing and is sent no token; one on this
    // machine is (the local server).
    MCGlobal::setServerURL(QStringLiteral("http://im.corvanel.example/"));
    // The same host was served over https a moment ago, so only the scheme can make the
    // difference. Both questions are asked because they grant different things: the allowed
    // origins get the bridge, the server origin also gets the token.
    EXPECT_FALSE(MCWebBrowserPolicy::isAllowedOrigin(QUrl("http://im.corvanel.example/page")));
    EXPECT_FALSE(MCWebBrowserPolicy::isServerOrigin(QUrl("http://im.corvanel.example/page")));
    MCGlobal::setServerURL(baseUrl());
    EXPECT_TRUE(MCWebBrowserPolicy::isServerOrigin(server.baseUrl().resolved(QUrl("workflowpc/main"))));
    // The host is compared as it is written, not by the machine it leads to. The name localhost is
    // therefore a different origin from the local server's base URL, even with the server's own
    // port.
    EXPECT_FALSE(MCWebBrowserPolicy::isServerOrigin(QUrl(QStringLiteral("http://localhost:%1/").arg(server.httpPort()))));
    // The web app's host is served the bridge but never the session token.
    EXPECT_TRUE(MCWebBrowserPolicy::isAllowedOrigin(QUrl(kWebApp)));
    // The web app stays allowed although the server was changed twice above, since its origin
    // comes from the app list and not from the server setting. That membership alone must not be
    // enough to receive the token.
    EXPECT_FALSE(MCWebBrowserPolicy::isServerOrigin(QUrl(kWebApp)));
}

TEST_F(BrowserPolicyTest, AddressesAndNames)
{
    struct Strip {
        const char* in;
        const char* out;
    };
    // Parameters are removed by their whole name, whatever its case: token, TokenSN and
    // access_token go, tokens stays. The remaining ones keep their order, and when none is left
    // the question mark goes too, so p?token=only becomes p.
    const Strip strips[] = {
        { "https://h.example/workflowpc/main?token=T0K&clientType=MAC", "https://h.example/workflowpc/main?clientType=MAC" },
        { "https://h.example/p?TokenSN=1&a=b&access_token=x", "https://h.example/p?a=b" },
        { "https://h.example/p?token=only", "https://h.example/p" },
        { "https://h.example/p?tokens=kept", "https://h.example/p?tokens=kept" },
    };
    for (const Strip& s : strips) {
        // Both sides are compared in encoded form, so a change in percent-encoding would also show
        // up as a difference.
        EXPECT_EQ(MCWebBrowserPolicy::withoutSecrets(QUrl(QString::fromUtf8(s.in))).toString(QUrl::FullyEncoded),
            QString::fromUtf8(s.out));
    }

    struct Name {
        const char* url;
        const char* name;
    };
    // A fileId gives the name when there is one, else the last part of the path does; an export is
    // named after its questionnaire, so 42 gives 42.xls. The id is decoded before it is cut:
    // ..%2F..%2F.bashrc becomes ../../.bashrc, its last part is .bashrc, and without the leading
    // dot bashrc remains. A backslash separates like a slash, so a\b<c>.txt gives b<c>.txt and
    // then b_c_.txt. Where nothing usable is left, as with .. or a lone slash, the name is
    // download.
    const Name names[] = {
        { "https://h.example/storage/file/getFile?fileId=%E5%90%88%E5%90%8C.docx", "合同.docx" },
        { "https://h.example/storage/file/getFile", "getFile" },
        { "https://h.example/questionnaire/exportExcel?questionnaireId=42", "42.xls" },
        { "https://h.example/files/report.txt", "report.txt" },
        { "https://h.example/storage/file/getFile?fileId=..%2F..%2F.bashrc", "bashrc" },
        { "https://h.example/storage/file/getFile?fileId=a%5Cb%3Cc%3E.txt", "b_c_.txt" },
        { "https://h.example/storage/file/getFile?fileId=..", "download" },
        { "https://h.example/storage/file/getFile?fileId=%2F", "download" },
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.url);
        EXPECT_EQ(MCWebBrowserPolicy::proposedFileName(QUrl(QString::fromUtf8(n.url))), QString::fromUtf8(n.name));
    }
}

TEST_F(BrowserPolicyTest, PageDataIsAnEscapedLiteral)
{
    struct Case {
        QString text;
        const char* literal;
    };
    // The expected texts are C++ literals, so each doubled backslash stands for one in the script.
    // Angle brackets are written as \x3C and \x3E because the HTML parser would end a script
    // element at a closing tag even inside a string. U+2028 is escaped because older JavaScript
    // engines take it as a line end, which would break the literal.
    const Case cases[] = {
        { QStringLiteral("plain"), "'plain'" },
        { QStringLiteral("it's"), "'it\\'s'" },
        { QStringLiteral("a\\b"), "'a\\\\b'" },
        { QStringLiteral("</script><script>x()"), "'\\x3C/script\\x3E\\x3Cscript\\x3Ex()'" },
        { QStringLiteral("line\nnext\u2028"), "'line\\nnext\\u2028'" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MCWebBrowserPolicy::jsStringLiteral(c.text), QString::fromUtf8(c.literal));
    }
    // The page receives the identity's JSON text, the quote in a value included.
    CLNCommonConfig::setUserInfo(QStringLiteral("u1002"), QStringLiteral("tok"), QStringLiteral("sn"),
        QStringLiteral("it's'); evil('"), {}, {}, {}, 0);
    // The user's domain set above contains a quote followed by a call. The identity is turned into
    // JSON first and then into a script literal, so the quote has to survive both steps as data.
    const QString script = MCWebBrowserPolicy::loginResultScript(JSStationParser::loginIdentity());
    EXPECT_TRUE(script.startsWith(QStringLiteral("loginResult(0, '{"))) << script.toStdString();
    EXPECT_TRUE(script.endsWith(QStringLiteral("}', '', '')"))) << script.toStdString();
    // An escaped value reads \'); evil(\' in the script. The backslash before the second quote
    // breaks up the searched text, so finding it would mean that a quote went in unescaped and
    // closed the literal early.
    EXPECT_FALSE(script.contains(QStringLiteral("'); evil('"))) << script.toStdString();
}

TEST_F(BrowserPolicyTest, BridgeAddressesAreRead)
{
    struct Case {
        const char* address;
        qint64 type;
        QVariantMap data;
    };
    // Each piece of the query is split at its first equals sign, so y=a=b gives y the value a=b. A
    // piece without one, such as flag, is dropped, and of a repeated name the last value counts.
    // Values are not decoded: %41 stays %41. The marker has to begin the address, so one further
    // inside an https URL gives None.
    const Case cases[] = {
        { "cln3browser://config?clientid=a&clientsecret=b", JSStationParser::Config,
            { { "clientid", "a" }, { "clientsecret", "b" } } },
        { "cln3browser://config?clientid=a", JSStationParser::Config, { { "clientid", "a" } } },
        { "cln3browser://config?x=1&x=2&flag&y=a=b", JSStationParser::Config, { { "x", "2" }, { "y", "a=b" } } },
        { "cln3browser://config?v=%41", JSStationParser::Config, { { "v", "%41" } } },
        { "cln3browser://config?nothing", JSStationParser::Config, {} },
        { "cln3browser://captureqr", JSStationParser::CaptureQR, {} },
        { "https://h.example/cln3browser://login", JSStationParser::None, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const JSStationParser parser = JSStationParser::initUrl(QString::fromUtf8(c.address));
        EXPECT_EQ(parser.type, c.type);
        EXPECT_EQ(parser.data, c.data);
    }
    // Login stands apart from the table because its data comes from the session and the locale,
    // not from the address. The id is that of the fixture's login, and the token has to be left
    // out because this data is meant for a page.
    const JSStationParser login = JSStationParser::initUrl(QStringLiteral("cln3browser://login"));
    EXPECT_EQ(login.type, JSStationParser::Login);
    EXPECT_EQ(login.data.value("userId").toString(), QStringLiteral("u1002"));
    EXPECT_EQ(login.data.value("lang").toString(), I18NUtil::isoLocaleString());
    EXPECT_FALSE(login.data.contains(QStringLiteral("token")));
}

// The configuration request: the page's names become the server's, and its reply is judged.
TEST_F(BrowserPolicyTest, ConfigurationRequest)
{
    // The fixture's SetUp left the https address as the configured server, where nothing answers.
    // Both holders of the address are pointed at the local server before a request is made.
    MCGlobal::setServerURL(baseUrl());
    HelperClient::setServerURL(baseUrl());
    struct Case {
        const char* name;
        QVariantMap parameters;
        bool success;
        QString message;
    };
    // The page's words clientid and clientsecret are expected as client_id and client_secret in
    // the request. When the page gives no secret, the missing value and the missing parameter both
    // read as empty text, so the same comparison holds for that case too.
    const Case cases[] = {
        { "known client", { { "clientid", WorkspaceService::kOAuthClientId }, { "clientsecret", WorkspaceService::kOAuthClientSecret } },
            true, {} },
        { "wrong secret", { { "clientid", WorkspaceService::kOAuthClientId }, { "clientsecret", "nope" } }, false,
            QStringLiteral("应用认证失败") },
        { "only the id", { { "clientid", WorkspaceService::kOAuthClientId } }, false, QStringLiteral("应用认证失败") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the lookup further down could find the request of the previous case and
        // pass on old data.
        server.clearRequests();
        bool called = false;
        bool success = false;
        QString message;
        QVariant reply;
        JSStationParser::dloadConfig(c.parameters, [&](bool ok, const QString& msg, const QVariant& r) {
            called = true;
            success = ok;
            message = msg;
            reply = r;
        });
        // The callback writes to locals of this pass by reference, so the pass must not end before
        // the answer has come.
        ASSERT_TRUE(waitUntil([&] { return called; }));
        EXPECT_EQ(success, c.success);
        EXPECT_EQ(message, c.message);
        // A reply is handed on only on success; a failure brings the message alone.
        EXPECT_EQ(reply.isValid(), c.success);
        const auto request = server.lastRequest(QStringLiteral("oauth/token"));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->param("client_id"), c.parameters.value("clientid").toString());
        EXPECT_EQ(request->param("client_secret"), c.parameters.value("clientsecret").toString());
        // These two values are not in the page's parameters. They are the same for each request,
        // whatever the page asked for.
        EXPECT_EQ(request->param("grant_type"), QStringLiteral("implicit"));
        EXPECT_EQ(request->param("scope"), QStringLiteral("read"));
    }
    // A server that does not answer with the envelope: the stock text.
    server.enqueueReply(QStringLiteral("oauth/token"), HttpReply::httpStatus(500));
    bool called = false;
    QString message;
    JSStationParser::dloadConfig({ { "clientid", "a" }, { "clientsecret", "b" } },
        [&](bool, const QString& msg, const QVariant&) {
            called = true;
            message = msg;
        });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    // A reply without the envelope has no message of its own, so the user sees the general network
    // text and not the HTTP status.
    EXPECT_EQ(message, QStringLiteral("网络连接失败，请检查网络设置"));
}

// The engine's sandbox aborts the program for the superuser; the browser must not start then
// unless the sandbox was turned off on purpose.
TEST(BrowserEngineStartTest, SuperuserNeedsTheSandboxTurnedOff)
{
    struct Case {
        bool superuser;
        const char* flags;
        const char* disable;
        bool mayStart;
    };
    // The flags are read as separate words with any number of spaces between them, so --no-sandbox
    // counts at the end of a list but --no-sandboxing does not. For the second setting 1 turns the
    // sandbox off, while 0 and a blank leave it on. An ordinary user may start with neither.
    const Case cases[] = {
        { false, "", "", true },
        { true, "", "", false },
        { true, "--no-sandbox", "", true },
        { true, "--disable-gpu  --no-sandbox ", "", true },
        { true, "--no-sandboxing", "", false },
        { true, "", "1", true },
        { true, "", "0", false },
        { true, "", " ", false },
    };
    for (const Case& c : cases) {
        // The inputs are printed with a failure because these cases have no names to trace.
        EXPECT_EQ(MCWebBrowserPolicy::engineMayStart(c.superuser, c.flags, c.disable), c.mayStart)
            << c.superuser << " '" << c.flags << "' '" << c.disable << "'";
    }
}
