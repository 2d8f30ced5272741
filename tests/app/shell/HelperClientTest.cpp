/*
 * Drives HelperClient against the fixture's test server and checks the addresses it builds, how it
 * judges a JSON reply, what its requests carry and what reaches the log. A test sets a reply on
 * the server, sends a request with a Completion and waits until that is called; a forced logout is
 * instead seen through the fixture's forceLogoutTexts. The base address and the forced-logout
 * latch live in MCGlobal and not in a request, so what one call leaves there decides how the next
 * one is handled.
 */
#include "AppFixture.h"

#include <platform/Logger.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace corvanel;
using namespace corvanel::test;
using testserver::HttpReply;

// Adds nothing to AppFixture and only names the suite; the server, the collected alerts and the
// forced-logout texts come from the base.
class HelperClientTest : public AppFixture { };

// ---- addresses ----------------------------------------------------------------------------------

TEST_F(HelperClientTest, AbsoluteUrlKeepsThePathAsGivenWithOrWithoutTheBasesSlash)
{
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    // A slash is added only where the base lacks one, and the path is never shortened. So "…/api"
    // and "…/api/" give the same address for "helper/x", while a path with its own slash after
    // "…/api/" keeps both, as in "api//out".
    const Case cases[] = {
        { "https://b.example/api/", "helper/x", "https://b.example/api/helper/x" },
        { "https://b.example/api", "helper/x", "https://b.example/api/helper/x" },
        { "https://b.example/api/", "/out/interface/getAllServiceAddressList",
            "https://b.example/api//out/interface/getAllServiceAddressList" },
        { "https://b.example/", "vclient/client/changePhoto?token=t",
            "https://b.example/vclient/client/changePhoto?token=t" },
    };
    for (const Case& c : cases) {
        MCGlobal::setServerURL(QString::fromLatin1(c.base));
        EXPECT_EQ(HelperClient::_absURLFromPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.expected))
            << c.base << " " << c.path;
    }
    // Here the base has no slash and the path brings one, and the two must meet in a single slash.
    MCGlobal::setServerURL(QStringLiteral("https://b.example"));
    EXPECT_EQ(HelperClient::url4api(QStringLiteral("/a/b")), QStringLiteral("https://b.example/a/b"));
    EXPECT_EQ(HelperClient::webAuthLoginAddress(), QStringLiteral("https://b.example/login.jsp"));
    EXPECT_EQ(HelperClient::url4register(), QStringLiteral("https://b.example/portalManager/initReg"));
}

TEST_F(HelperClientTest, PictureAddressesFromServerDataAreHttpOnly)
{
    MCGlobal::setServerURL(QStringLiteral("https://b.example/"));
    struct Case {
        QString address;
        QString expected; // empty: no URL
    };
    // Relative addresses are put under the base, with or without a leading slash, and http and
    // https ones pass unchanged. What would lead to a local file gives no URL, also in capitals or
    // after a blank.
    const Case cases[] = {
        { QStringLiteral("/upload/a.jpg"), QStringLiteral("https://b.example/upload/a.jpg") },
        { QStringLiteral("upload/a.jpg"), QStringLiteral("https://b.example/upload/a.jpg") },
        { QStringLiteral("http://cdn.example/a.png"), QStringLiteral("http://cdn.example/a.png") },
        { QStringLiteral("https://cdn.example/a.png?s=1"), QStringLiteral("https://cdn.example/a.png?s=1") },
        // The prefix tests are case-sensitive: anything else is a path under the base.
        { QStringLiteral("HTTP://x/a.png"), QStringLiteral("https://b.example/HTTP://x/a.png") },
        // A local file named by the server would read this machine's files.
        { QStringLiteral("file:///etc/passwd"), QString() },
        { QStringLiteral("FILE:///tmp/a.png"), QString() },
        { QStringLiteral(" file:///tmp/a.png"), QString() },
        { QString(), QString() },
        { QStringLiteral(""), QString() },
    };
    for (const Case& c : cases) {
        const QUrl url = HelperClient::url4image(c.address);
        // An empty QUrl prints as an empty string, and QString treats null and empty as equal, so
        // this one comparison covers the cases without a URL too.
        EXPECT_EQ(url.toString(), c.expected) << c.address.toStdString();
        if (!url.isEmpty()) {
            EXPECT_TRUE(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        }
    }
    // A JSON null arrives as a variant holding nullptr, and it must give no URL, just like a
    // missing address.
    EXPECT_TRUE(HelperClient::url4image(QVariant::fromValue(nullptr)).isEmpty());
    // Local pictures have a function of their own, so url4image can refuse file addresses without
    // exception.
    EXPECT_EQ(HelperClient::url4localImage(QStringLiteral("/tmp/a.png")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")));
    // The mark goes before the extension: "/p/u1.jpg" becomes "/p/u1.big.jpg", here also put under
    // the base.
    EXPECT_EQ(HelperClient::url4bigAvatar(QStringLiteral("/p/u1.jpg")).toString(),
        QStringLiteral("https://b.example/p/u1.big.jpg"));
}

// ---- the envelope and the forced-logout latch ----------------------------------------------------

TEST_F(HelperClientTest, ForcedLogoutTable)
{
    struct Case {
        const char* json;
        bool forced;
        const char* text; // nullptr: the default text
    };
    // A logout is forced only by an object whose result is 1 and whose force is 8 or 9, each as a
    // number or as a string. Force 7, result 0, a missing or null result, or the same object
    // inside an array are ordinary replies.
    const Case cases[] = {
        { R"({"result":1,"force":8,"msg":""})", true, nullptr },
        { R"({"result":1,"force":8})", true, nullptr },
        { R"({"result":1,"force":9,"msg":"X"})", true, "X" },
        { R"({"result":"1","force":"9","msg":null})", true, nullptr },
        { R"({"result":1,"force":7,"msg":"X"})", false, nullptr },
        { R"({"result":0,"force":9,"msg":"X"})", false, nullptr },
        { R"({"result":1,"msg":"X"})", false, nullptr },
        { R"({"force":9,"msg":"X"})", false, nullptr },
        { R"({"result":null,"force":9})", false, nullptr },
        { R"([{"result":1,"force":9}])", false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The latch is cleared in each round; left set by the case before, it would let a forced
        // reply through as an ordinary one.
        MCGlobal::setForceLogoutMode(false);
        forceLogoutTexts.clear();
        server.enqueueReply(
            QStringLiteral("helper/x"), HttpReply::raw(QByteArray(c.json), "application/json"));
        Completion done;
        HelperClient::commonPostRequest(QStringLiteral("helper/x"), {}, done.callback());
        if (c.forced) {
            ASSERT_TRUE(waitUntil([&] { return !forceLogoutTexts.isEmpty(); }));
            // The default text stands in when msg is missing, empty or null; any other text is
            // shown as the server sent it.
            EXPECT_EQ(forceLogoutTexts.first(),
                c.text ? QString::fromUtf8(c.text) : QStringLiteral("您的账号在另一台设备登录，请重新登录"));
            EXPECT_TRUE(MCGlobal::forceLogoutMode());
            // No completion for a forced logout: a later request still completes, so the first
            // had its chance.
            Completion later;
            HelperClient::commonPostRequest(QStringLiteral("vclient/none"), {}, later.callback());
            ASSERT_TRUE(later.wait());
            EXPECT_FALSE(done.called);
        } else {
            ASSERT_TRUE(done.wait());
            EXPECT_TRUE(forceLogoutTexts.isEmpty());
            EXPECT_FALSE(MCGlobal::forceLogoutMode());
            // An ordinary reply must reach its completion whole. Both sides are written again as
            // compact JSON, so spacing and key order play no part in the comparison.
            EXPECT_EQ(QJsonDocument::fromVariant(done.reply).toJson(QJsonDocument::Compact),
                QJsonDocument::fromJson(c.json).toJson(QJsonDocument::Compact));
        }
    }
}

TEST_F(HelperClientTest, OneForcedLogoutPerSession)
{
    // This reply stays set for all three requests of the test, so any difference in the outcome
    // comes from the latch and not from the server.
    server.setReply(QStringLiteral("helper/x"), HttpReply::forcedLogout(QStringLiteral("另一台设备登录"), 9));
    Completion first;
    HelperClient::commonGetRequest(QStringLiteral("helper/x"), {}, first.callback());
    // The first forced reply is announced and sets the latch; its own completion is never called,
    // as checked below.
    ASSERT_TRUE(waitUntil([&] { return forceLogoutTexts.size() == 1; }));

    // The latch holds: the second forced reply reaches its completion unchanged, unannounced.
    Completion second;
    HelperClient::commonGetRequest(QStringLiteral("helper/x"), {}, second.callback());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.reply.toMap().value(QStringLiteral("force")).toInt(), 9);
    EXPECT_EQ(forceLogoutTexts.size(), 1);
    EXPECT_FALSE(first.called);

    // The next session (a login) clears it.
    logIn();
    EXPECT_FALSE(MCGlobal::forceLogoutMode());
    Completion third;
    HelperClient::commonGetRequest(QStringLiteral("helper/x"), {}, third.callback());
    // The count rises from 1 to 2: the reply in between added nothing, and this one is the first
    // of the new session.
    ASSERT_TRUE(waitUntil([&] { return forceLogoutTexts.size() == 2; }));
    EXPECT_EQ(forceLogoutTexts.last(), QStringLiteral("另一台设备登录"));
}

TEST_F(HelperClientTest, ReplyTestsWithAndWithoutAlert)
{
    struct Case {
        QVariant reply;
        bool error;
        const char* alert; // nullptr: no alert
    };
    // Turns text into the same kind of variant that a completion receives.
    const auto json = [](const char* text) { return QJsonDocument::fromJson(text).toVariant(); };
    // An error is a missing reply, a reply that is no object, or a result of 1 as number or
    // string; 2, null and no result at all are not errors. For result 1 the alert shows msg only
    // if it is a string with something in it, so 5 and "" stay silent.
    const Case cases[] = {
        { QVariant(), true, "服务器没有响应！" },
        { QVariant::fromValue(nullptr), true, "服务器没有响应！" },
        { json("[1,2]"), true, "服务器通讯录异常" },
        { json(R"({"result":1,"msg":"忙"})"), true, "忙" },
        { json(R"({"result":1,"msg":""})"), true, nullptr },
        { json(R"({"result":1})"), true, nullptr },
        { json(R"({"result":1,"msg":5})"), true, nullptr },
        { json(R"({"result":"1","msg":"文本"})"), true, "文本" },
        { json(R"({"result":0,"msg":"好"})"), false, nullptr },
        { json(R"({"result":2,"msg":"好"})"), false, nullptr },
        { json(R"({"result":"2"})"), false, nullptr },
        { json(R"({"result":null,"msg":"x"})"), false, nullptr },
        { json("{}"), false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument::fromVariant(c.reply).toJson(QJsonDocument::Compact).toStdString());
        alerts.clear();
        // The silent test runs first: alerts are still empty after it, so what the list holds
        // later can only come from checkErrorAndProc.
        EXPECT_EQ(HelperClient::checkErrorAbsent(c.reply), c.error);
        EXPECT_TRUE(alerts.isEmpty()) << "the silent test alerted";
        EXPECT_EQ(HelperClient::checkErrorAndProc(c.reply), c.error);
        EXPECT_EQ(alerts, c.alert ? QStringList { QString::fromUtf8(c.alert) } : QStringList());
    }
}

// ---- requests -----------------------------------------------------------------------------------

TEST_F(HelperClientTest, EveryRequestCarriesTheSessionParameters)
{
    const testserver::Session session = logIn();
    // Routes that exist: the server keeps nothing of what is sent to a path nothing answers.
    for (const char* path : { "helper/g", "helper/p", "helper/m", "helper/r" }) {
        server.setReply(QString::fromLatin1(path), testserver::HttpReply::ok());
    }
    Completion get;
    Completion post;
    Completion multipart;
    Completion rawPost;
    HelperClient::commonGetRequest(
        QStringLiteral("helper/g"), { { QStringLiteral("a"), 1 } }, get.callback());
    HelperClient::commonPostRequest(
        QStringLiteral("helper/p"), { { QStringLiteral("token"), QStringLiteral("mine") } }, post.callback());
    HelperClient::postWihtFileRequest(
        QStringLiteral("helper/m"), { { QStringLiteral("f"), QStringLiteral("v") } },
        [](CLNMultipartFormData& form) {
            form.appendPartWithFileData("bytes", QStringLiteral("fileUpload"), QStringLiteral("a.bin"),
                QStringLiteral("application/octet-stream"));
        },
        multipart.callback());
    HelperClient::httpPostNoJSON(QStringLiteral("helper/r"), {}, rawPost.callback());
    // The four requests are under way together and may finish in any order, so one wait covers
    // them all.
    ASSERT_TRUE(waitUntil([&] { return get.called && post.called && multipart.called && rawPost.called; }));

    const auto g = server.lastRequest(QStringLiteral("helper/g"));
    // Checked before use: without a request on that path there is nothing behind the arrow below.
    ASSERT_TRUE(g);
    EXPECT_EQ(g->method, QByteArray("GET"));
    EXPECT_EQ(g->param(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(g->param(QStringLiteral("token")), session.token);
    EXPECT_EQ(g->param(QStringLiteral("tokenSN")), session.tokenSN);
    EXPECT_EQ(g->param(QStringLiteral("loginUserId")), session.userId);

    // A key the caller set is kept.
    const auto p = server.lastRequest(QStringLiteral("helper/p"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->method, QByteArray("POST"));
    EXPECT_EQ(p->param(QStringLiteral("token")), QStringLiteral("mine"));
    // Keeping the caller's token does not switch off the rest: the parameters it did not set are
    // still added.
    EXPECT_EQ(p->param(QStringLiteral("tokenSN")), session.tokenSN);

    const auto m = server.lastRequest(QStringLiteral("helper/m"));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isMultipart());
    EXPECT_TRUE(m->body.contains("name=\"tokenSN\""));
    EXPECT_TRUE(m->body.contains(session.tokenSN.toUtf8()));
    // The plain fields must come before the file in the body, so a server that reads it in order
    // knows them when the file starts.
    EXPECT_LT(m->body.indexOf("name=\"f\""), m->body.indexOf("name=\"fileUpload\""));

    const auto r = server.lastRequest(QStringLiteral("helper/r"));
    ASSERT_TRUE(r);
    // The raw variant was called without parameters and skips the JSON reading, yet it carries the
    // session too.
    EXPECT_EQ(r->param(QStringLiteral("token")), session.token);
}

TEST_F(HelperClientTest, FailuresCompleteWithNothing)
{
    server.setErrorStatus(QStringLiteral("helper/500"), 500);
    server.setReply(QStringLiteral("helper/xml"), HttpReply::raw("<a/>", "application/xml"));
    server.setReply(QStringLiteral("helper/empty"), HttpReply::raw("", "application/json"));
    server.setReply(QStringLiteral("helper/html"), HttpReply::raw(R"({"result":0})", "text/html"));
    // A server error, a type that is not JSON and an empty body end the same way: the completion
    // is called, with an invalid variant. Callers therefore always get an answer, and
    // checkErrorAbsent counts such a reply as an error.
    for (const char* path : { "helper/500", "helper/xml", "helper/empty" }) {
        Completion done;
        HelperClient::commonPostRequest(QString::fromLatin1(path), {}, done.callback());
        ASSERT_TRUE(done.wait()) << path;
        EXPECT_FALSE(done.reply.isValid()) << path;
        // The task is handed over even without a reply, so a caller can still tell which request
        // failed.
        EXPECT_NE(done.task, nullptr);
    }
    Completion html;
    // JSON labelled text/html is read all the same, unlike the XML type above.
    HelperClient::commonPostRequest(QStringLiteral("helper/html"), {}, html.callback());
    ASSERT_TRUE(html.wait());
    EXPECT_EQ(html.reply.toMap().value(QStringLiteral("result")).toInt(), 0);
}

TEST_F(HelperClientTest, RawRequestsHandOverBytesAndNeverLeaveHttp)
{
    // The literal holds 9 bytes: the escape \x02 ends at "p", which is no hex digit, and "payload"
    // adds 7. The two control bytes show that nothing is treated as text on the way.
    server.setReply(
        QStringLiteral("files/a.bin"), HttpReply::raw("\x01\x02payload", "application/octet-stream"));
    Completion get;
    HelperClient::httpGetNoJSON(QStringLiteral("files/a.bin"), get.callback());
    ASSERT_TRUE(get.wait());
    EXPECT_EQ(get.reply.toByteArray(), QByteArray("\x01\x02payload"));

    Completion download;
    HelperClient::downloadResource(QUrl(baseUrl() + QStringLiteral("files/a.bin")), download.callback());
    ASSERT_TRUE(download.wait());
    EXPECT_EQ(download.reply.toByteArray(), QByteArray("\x01\x02payload"));
    // Downloads may name other hosts: nothing of the session is added to them.
    logIn();
    Completion again;
    HelperClient::downloadResource(QUrl(baseUrl() + QStringLiteral("files/a.bin")), again.callback());
    ASSERT_TRUE(again.wait());
    // The same download is repeated after a login, because only then is there a token that could
    // be added to the query.
    EXPECT_TRUE(server.lastRequest(QStringLiteral("files/a.bin"))->query.isEmpty());

    Completion local;
    // A file address must not be opened, even though it names a local path; the completion is
    // still called, with nothing in it.
    HelperClient::downloadResource(QUrl::fromLocalFile(QStringLiteral("/etc/hostname")), local.callback());
    ASSERT_TRUE(local.wait());
    EXPECT_FALSE(local.reply.isValid());
}

TEST_F(HelperClientTest, NoSecretOrQueryReachesALogLine)
{
    Logger::Options options;
    options.directory = QDir(root.path()).filePath(QStringLiteral("logs"));
    Logger::instance().setup(options);
    // Diagnostics are on so that request lines are written at all; the search for secrets would
    // mean little over a silent log.
    Logger::instance().setDiagnosticsEnabled(true);
    // The login comes after the logger is set up, so whatever it writes to the log file is
    // searched as well.
    const testserver::Session session = logIn();

    server.setErrorStatus(QStringLiteral("helper/fails"), 500);
    server.setReply(QStringLiteral("helper/forced"), HttpReply::forcedLogout(QString()));
    // From here on the console output is collected; the login before it is covered by the log file
    // only.
    testing::internal::CaptureStdout();
    Completion failed;
    HelperClient::commonGetRequest(
        QStringLiteral("helper/fails"), { { QStringLiteral("q"), QStringLiteral("v") } }, failed.callback());
    ASSERT_TRUE(failed.wait());
    // Sent without a completion, so its arrival is awaited at the server below. Its path is one
    // that can carry the token in the query.
    HelperClient::uploadMyPhoto("jpeg", {});
    HelperClient::commonGetRequest(QStringLiteral("helper/forced"), {}, {});
    ASSERT_TRUE(waitUntil([&] { return !forceLogoutTexts.isEmpty(); }));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/client/changePhoto")));
    HelperClient::checkErrorAndProc(QVariant()); // an alert with no screen is logged
    // Without a handler the alert has no place to appear, so its text goes to the log, where it is
    // looked for below.
    UICommon::setAlertHandler({});
    HelperClient::checkErrorAndProc(QVariant());
    // Ends the capture, and does so before the checks, so their own messages reach the console
    // again.
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    Logger::instance().setDiagnosticsEnabled(false);

    QString fileText;
    for (const QString& path : Logger::instance().files()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        fileText += QString::fromUtf8(file.readAll());
    }
    // Shut down only after the files were listed and read, since files() is asked of the running
    // logger.
    Logger::instance().shutdown();
    // The lines were written, only without what must not be there.
    EXPECT_TRUE(fileText.contains(QStringLiteral("服务器没有响应！")));
    EXPECT_TRUE(fileText.contains(QStringLiteral("ended the session")));
    // The path of a failed request may be named, which helps in finding the fault; its query "q=v"
    // may not, as checked below.
    EXPECT_TRUE(console.contains(QStringLiteral("helper/fails"))) << console.toStdString();
    for (const QString& text : { console, fileText }) {
        EXPECT_FALSE(text.contains(session.token));
        EXPECT_FALSE(text.contains(session.tokenSN));
        EXPECT_FALSE(text.contains(QString::fromLatin1(testserver::kDemoAccount.password)));
        EXPECT_FALSE(text.contains(QStringLiteral("?token"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("q=v"))) << text.toStdString();
    }
}
