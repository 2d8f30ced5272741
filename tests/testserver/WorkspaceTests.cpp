/*
 * Checks the workspace side of the server over HTTP: app list, feedback, schedule shares and the
 * pages and files a browser loads. The fixture starts a server with the demo data for each test
 * and opens a session for the demo account, whose token post adds to a form unless told not to.
 * Tests script the server through WorkspaceService's static functions, send requests, and then
 * compare the answers and, for feedback and shares, what the service has kept. In the JSON
 * answers, result 0 means accepted and 1 refused.
 */
#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>
#include <testserver/WorkspaceService.h>

#include <gtest/gtest.h>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed fatal assertion here leaves SetUp, and gtest then skips the test body, so no
        // test runs against a server that did not start.
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        session = server.createSession(QString::fromLatin1(kDemoAccount.userId));
    }

    HttpResult post(const QString& path, QUrlQuery form, bool signedIn = true)
    {
        // The form is a copy, so the token added here never reaches the caller's own form.
        if (signedIn) {
            form.addQueryItem(QStringLiteral("token"), session.token);
        }
        return postForm(nam, server.baseUrl().resolved(QUrl(path)), form);
    }

    // Members are destroyed in reverse order, so the network manager goes before the server it
    // talks to.
    TestServer server;
    QNetworkAccessManager nam;
    Session session;
};

} // namespace

TEST_F(WorkspaceTest, CallsNeedASession)
{
    for (const char* path : { "vclient/appMgr/getAppBriefs", "sps/helper/schedule/getScheduleDetail",
             "sps/helper/schedule/responseShare", "vclient/feedback/getTypeList", "vclient/feedback/saveFeedback",
             "oauth/token" }) {
        SCOPED_TRACE(path);
        const HttpResult result = post(QString::fromLatin1(path), {}, false);
        // A missing "result" would read as 0, so expecting 1 also shows that the answer was a JSON
        // object that carries it.
        EXPECT_EQ(result.json.value("result").toInt(), 1);
    }
}

// The demo list resolves its web app against this server; a scripted list is answered as given.
TEST_F(WorkspaceTest, AppListAndFeedback)
{
    HttpResult apps = post(QStringLiteral("vclient/appMgr/getAppBriefs"), {});
    QString webStart;
    for (const QVariant& record : apps.json.value("resObjs").toList()) {
        // The web app is the record with sourceType 4. If there is none, webStart stays empty and
        // the comparison below fails.
        if (record.toMap().value("sourceType").toInt() == 4) {
            webStart = record.toMap().value("webAppUrl4Pc").toString();
        }
    }
    EXPECT_EQ(webStart, server.baseUrl().toString() + QLatin1String(WorkspaceService::kBridgePagePath));
    WorkspaceService::setApps(server, {});
    apps = post(QStringLiteral("vclient/appMgr/getAppBriefs"), {});
    EXPECT_TRUE(apps.json.value("resObjs").toList().isEmpty());

    struct Case {
        const char* name;
        QList<QPair<QString, QString>> fields;
        int result;
    };
    // The refused cases come first and the accepted one last, so the single stored entry checked
    // afterwards shows that refused feedback is not kept. "blank text" does name a type, which
    // leaves its two spaces as the reason for the refusal.
    const Case cases[] = {
        { "no type", { { "content", "好" } }, 1 },
        { "blank text", { { "content", "  " }, { "typeId", "1" } }, 1 },
        { "complete", { { "content", "好" }, { "typeId", "1" } }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUrlQuery form;
        form.setQueryItems(c.fields);
        EXPECT_EQ(post(QStringLiteral("vclient/feedback/saveFeedback"), form).json.value("result").toInt(), c.result);
    }
    // Fatal, because first() on an empty list below would be invalid.
    ASSERT_EQ(WorkspaceService::feedback(server).size(), 1);
    EXPECT_EQ(WorkspaceService::feedback(server).first().value("content").toString(), QStringLiteral("好"));
}

TEST_F(WorkspaceTest, SharesAreAnsweredByTheirOwnUsers)
{
    // Event 7 is shared with the session's user alone, and userState 0 differs from every answer
    // sent below, so a change can be seen.
    WorkspaceService::setEvent(server, 7,
        { { "scheduleId", 7 },
            { "share", QVariantList { QVariantMap { { "userId", session.userId }, { "userState", 0 } } } } });
    struct Case {
        const char* name;
        const char* id;
        const char* answer;
        int result;
    };
    // Each refused case has one thing wrong: event 8 was never set, and answer 3 is not accepted
    // for event 7, although 2 is.
    const Case cases[] = {
        { "unknown event", "8", "1", 1 },
        { "unknown answer", "7", "3", 1 },
        { "refuse", "7", "2", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUrlQuery form;
        form.addQueryItem("scheduleId", c.id);
        form.addQueryItem("responseType", c.answer);
        EXPECT_EQ(post(QStringLiteral("sps/helper/schedule/responseShare"), form).json.value("result").toInt(), c.result);
    }
    // The accepted responseType "2" has become the user's userState, which started as 0.
    EXPECT_EQ(WorkspaceService::event(server, 7).value("share").toList().first().toMap().value("userState").toInt(), 2);

    // Someone the event is not shared with cannot answer it.
    const Session other = server.createSession(QStringLiteral("u1004"));
    QUrlQuery form;
    form.addQueryItem("scheduleId", "7");
    form.addQueryItem("responseType", "1");
    form.addQueryItem("token", other.token);
    // Sent with postForm directly, since post would add the fixture user's token to a form that
    // already carries the other user's.
    EXPECT_EQ(postForm(nam, server.baseUrl().resolved(QUrl("sps/helper/schedule/responseShare")), form).json.value("result").toInt(), 1);
}

TEST_F(WorkspaceTest, PagesForTheBrowser)
{
    // The workflow page knows its user by the header only when the token names a session.
    struct Case {
        const char* name;
        QByteArray header;
        bool known;
    };
    const QString name = server.company().employee(session.userId)->name;
    // The user's name tells whether the page knew its visitor, so it is looked up in the company
    // data first. "nobody" is a token that no session was given.
    const Case cases[] = { { "header", session.token.toUtf8(), true }, { "no header", {}, false },
        { "unknown token", "nobody", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QNetworkRequest request(server.baseUrl().resolved(QUrl(WorkspaceService::kWorkflowPagePath)));
        if (!c.header.isEmpty()) {
            request.setRawHeader("token", c.header);
        }
        std::unique_ptr<QNetworkReply> reply(nam.get(request));
        const HttpResult result = waitFor(*reply);
        EXPECT_EQ(result.status, 200);
        // The page is served with status 200 in all three cases; only the presence of the name
        // depends on the token.
        EXPECT_EQ(QString::fromUtf8(result.body).contains(name), c.known);
    }
    // The same three visitors open the vote page. Its group comes from the query, so 2001 must
    // show even when the user is unknown.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("vote page, ") + c.name);
        QNetworkRequest request(server.baseUrl().resolved(
            QUrl(QString::fromLatin1(WorkspaceService::kVotePagePath) + QStringLiteral("?groupId=2001&clientType=MAC"))));
        if (!c.header.isEmpty()) {
            request.setRawHeader("token", c.header);
        }
        std::unique_ptr<QNetworkReply> reply(nam.get(request));
        const HttpResult result = waitFor(*reply);
        EXPECT_EQ(result.status, 200);
        const QString body = QString::fromUtf8(result.body);
        EXPECT_TRUE(body.contains(QStringLiteral("<p id=\"group\">2001</p>")));
        EXPECT_EQ(body.contains(name), c.known);
    }
    // One stored file is reachable in two ways, by its name in the path and by fileId in the
    // query; a name that was not stored gives 404.
    WorkspaceService::setFile(server, QStringLiteral("a.txt"), QByteArrayLiteral("A"));
    EXPECT_EQ(get(nam, server.baseUrl().resolved(QUrl("webapp/files/a.txt"))).body, QByteArrayLiteral("A"));
    EXPECT_EQ(get(nam, server.baseUrl().resolved(QUrl("storage/file/getFile?fileId=a.txt"))).body, QByteArrayLiteral("A"));
    EXPECT_EQ(get(nam, server.baseUrl().resolved(QUrl("webapp/files/none.txt"))).status, 404);
    EXPECT_TRUE(get(nam, server.baseUrl().resolved(QUrl(WorkspaceService::kBridgePagePath))).body.contains("cln3browser://login"));

    // Every icon of the demo list is served; other names are not found.
    for (const QVariant& record : post(QStringLiteral("vclient/appMgr/getAppBriefs"), {}).json.value("resObjs").toList()) {
        const QString icon = record.toMap().value("icon").toString();
        if (icon.isEmpty()) {
            continue;
        }
        SCOPED_TRACE(icon.toStdString());
        // mid(1) drops the leading slash. A path such as "/a/b.svg" would resolve from the root of
        // the host and lose any path in the base URL, while "a/b.svg" is added to it.
        const HttpResult result = get(nam, server.baseUrl().resolved(QUrl(icon.mid(1))));
        EXPECT_EQ(result.status, 200);
        // Looking at the start of the body makes sure that an image came back and not some other
        // page with status 200.
        EXPECT_TRUE(result.body.startsWith("<svg"));
    }
    EXPECT_EQ(get(nam, server.baseUrl().resolved(QUrl("static/app/other.png"))).status, 404);
}
