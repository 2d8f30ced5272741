/*
 * Runs a TestServer on loopback in the test's own process and talks to it with a real
 * QNetworkAccessManager. A test sets up how a path is answered, posts to it, then checks both
 * ends: the status and JSON the client got, and the request the server recorded. A handler that
 * echoes the parsed parameters is the default answer for vclient/echo, and queued replies, fixed
 * replies, error statuses and delays are laid over it. Waiting for a reply also lets the server do
 * its work, so tests start a request first and wait afterwards.
 */
#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// googletest builds a new fixture for each test, so records, replies and delays set in one test do
// not reach the next.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
        // server that is not listening.
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        // Answers with the parameters it saw, so a test sees what the server parsed.
        server.registerHandler(QStringLiteral("vclient/echo"), [](const HttpRequestRecord& request) {
            return HttpReply::ok({{QStringLiteral("resObj"), request.params}});
        });
    }

    QUrl url(const QString& path) const { return server.baseUrl().resolved(QUrl(path)); }

    // Declared before the client, so it is destroyed after it, and client connections end while
    // the server still exists.
    TestServer server;
    QNetworkAccessManager nam;
};

TEST_F(HttpTest, ListensOnLoopbackAndGivesBaseUrl)
{
    EXPECT_NE(server.httpPort(), 0);
    EXPECT_NE(server.tcpPort(), 0);
    EXPECT_EQ(server.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.httpPort())));
}

TEST_F(HttpTest, FormPostIsRecordedAndAnsweredWithEnvelope)
{
    // A spy counts only what is emitted after it is made, so it has to come before the post.
    QSignalSpy spy(&server, &TestServer::requestReceived);
    QUrlQuery form;
    // The values hold what form encoding can damage: non-ASCII text, a space, and the characters
    // +, / and =. A plus sign sent bare, for example, would come back as a space.
    form.addQueryItem(QStringLiteral("name"), QStringLiteral("张 三"));
    form.addQueryItem(QStringLiteral("password"), QStringLiteral("a+b/c=="));
    form.addQueryItem(QStringLiteral("list"), QStringLiteral("1,2,3"));

    const auto reply = startPost(nam, url(QStringLiteral("vclient/echo?lang=zh_CN")), formBody(form));
    const HttpResult result = waitFor(*reply);

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.contentType, "application/json");
    EXPECT_EQ(result.json.value("result").toInt(), 0);
    const QVariantMap echoed = result.json.value("resObj").toMap();
    EXPECT_EQ(echoed.value("name").toString(), QStringLiteral("张 三"));
    EXPECT_EQ(echoed.value("password").toString(), QStringLiteral("a+b/c=="));

    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.first().first().toString(), QStringLiteral("vclient/echo"));
    // The recorded path has neither leading slash nor query. The query is kept apart as raw text,
    // and its parameters are merged with those of the form, so lang and list are both found by
    // param().
    const auto record = server.lastRequest(QStringLiteral("vclient/echo"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->method, "POST");
    EXPECT_EQ(record->path, QStringLiteral("vclient/echo"));
    EXPECT_EQ(record->query, QStringLiteral("lang=zh_CN"));
    EXPECT_EQ(record->param(QStringLiteral("lang")), QStringLiteral("zh_CN"));
    EXPECT_EQ(record->param(QStringLiteral("list")), QStringLiteral("1,2,3"));
    EXPECT_EQ(record->header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(record->body, formBody(form));
}

TEST_F(HttpTest, ParametersComeFromQueryFormJsonButNotMultipart)
{
    struct Case {
        const char* name;
        QByteArray method;
        QString pathAndQuery;
        QByteArray contentType;
        QByteArray body;
        QVariantMap expected;
    };
    const QByteArray multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\n"
                                 "hello\r\n--XyZ--\r\n";
    // In the second case the query gives a=1 and k=q and the body gives a=2: the body replaces a,
    // k stays. The JSON case carries a charset, so the content type cannot be matched as a whole
    // string. The multipart body adds no parameters, leaving just part=1 from the query.
    const QList<Case> cases = {
        {"get query", "GET", "vclient/echo?a=1&b=%E4%BD%A0%E5%A5%BD&c=x+y", {}, {},
         {{"a", "1"}, {"b", QStringLiteral("你好")}, {"c", "x y"}}},
        {"form body wins over query", "POST", "vclient/echo?a=1&k=q", "application/x-www-form-urlencoded", "a=2",
         {{"a", "2"}, {"k", "q"}}},
        {"json body", "POST", "vclient/echo", "application/json; charset=utf-8", R"({"n":5,"s":"t","l":[1,2]})",
         {{"n", 5}, {"s", "t"}, {"l", QVariantList{1, 2}}}},
        {"multipart kept raw", "POST", "vclient/echo?part=1", "multipart/form-data; boundary=XyZ", multipart,
         {{"part", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // lastRequest() below names no path, so an earlier case's record must not be there to be
        // found.
        server.clearRequests();
        const auto reply = c.method == "GET" ? startGet(nam, url(c.pathAndQuery))
                                             : startPost(nam, url(c.pathAndQuery), c.body, c.contentType);
        const HttpResult result = waitFor(*reply);
        ASSERT_TRUE(result.finished);
        const auto record = server.lastRequest();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->method, c.method);
        // Compared as JSON, so that a number held as an int on one side and as a double on the
        // other still counts as equal.
        EXPECT_EQ(QJsonDocument::fromVariant(record->params), QJsonDocument::fromVariant(c.expected));
        EXPECT_EQ(record->body, c.body);
        EXPECT_EQ(record->isMultipart(), c.contentType.startsWith("multipart/"));
    }
}

TEST_F(HttpTest, OneShotRepliesComeFirstThenPersistentThenHandler)
{
    const QString path = QStringLiteral("vclient/echo");
    server.enqueueReply(path, HttpReply::failure(QStringLiteral("第一次")));
    server.enqueueReply(path, HttpReply::forcedLogout(QStringLiteral("已在别处登录"), 9));
    server.setReply(path, HttpReply::envelope(3, QStringLiteral("固定")));

    auto call = [&] { return postForm(nam, url(path), QUrlQuery(QStringLiteral("x=1"))).json; };
    QVariantMap first = call();
    EXPECT_EQ(first.value("result").toInt(), 1);
    EXPECT_EQ(first.value("msg").toString(), QStringLiteral("第一次"));
    // Both one-shot replies have result 1; the force value is what shows that the second one came,
    // and in queue order.
    QVariantMap second = call();
    EXPECT_EQ(second.value("result").toInt(), 1);
    EXPECT_EQ(second.value("force").toInt(), 9);
    // Asked twice, because a fixed reply is not used up by answering as a queued one is.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call().value("result").toInt(), 3);
    }
    // Takes away the fixed reply but not the handler from SetUp, which answers again.
    server.clearReplies(path);
    const QVariantMap handled = call();
    EXPECT_EQ(handled.value("result").toInt(), 0);
    EXPECT_EQ(handled.value("resObj").toMap().value("x").toString(), QStringLiteral("1"));
    // Two queued, two fixed and one handled: requests are recorded whichever way they are
    // answered.
    EXPECT_EQ(server.requestCount(path), 5);
}

TEST_F(HttpTest, ErrorStatusAndUnknownPath)
{
    server.setErrorStatus(QStringLiteral("vclient/echo"), 500);
    const HttpResult failed = postForm(nam, url(QStringLiteral("vclient/echo")), {});
    ASSERT_TRUE(failed.finished);
    EXPECT_EQ(failed.status, 500);
    // Qt reports a 5xx status as an error on a reply that did finish, so both are checked.
    EXPECT_NE(failed.error, QNetworkReply::NoError);

    const HttpResult unknown = get(nam, url(QStringLiteral("vclient/nothing/here")));
    ASSERT_TRUE(unknown.finished);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json.value("result").toInt(), 1);
    // Unknown paths are recorded too, so a test can see a call to the wrong place.
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/nothing/here")), 1);
}

TEST_F(HttpTest, DelayedPathDoesNotHoldUpOthers)
{
    constexpr int kDelay = 400;
    server.setDelay(QStringLiteral("vclient/slow"), kDelay);
    server.setReply(QStringLiteral("vclient/slow"), HttpReply::ok({{"resObj", "slow"}}));
    QElapsedTimer clock;
    clock.start();
    const auto slow = startPost(nam, url(QStringLiteral("vclient/slow")), "a=1");
    // Makes sure the slow request is already held by the server before the fast one is sent;
    // otherwise the order would prove nothing.
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/slow")));
    const HttpResult fast = postForm(nam, url(QStringLiteral("vclient/echo")), QUrlQuery(QStringLiteral("b=2")));
    ASSERT_TRUE(fast.finished);
    EXPECT_FALSE(slow->isFinished());

    const HttpResult late = waitFor(*slow);
    ASSERT_TRUE(late.finished);
    // The clock started before the slow post was sent, so the whole delay lies within the measured
    // time.
    EXPECT_GE(clock.elapsed(), kDelay);
    EXPECT_EQ(late.json.value("resObj").toString(), QStringLiteral("slow"));
}

TEST_F(HttpTest, ClientGoneDuringDelayIsHarmless)
{
    server.setDelay(QStringLiteral("vclient/echo"), 150);
    auto reply = startPost(nam, url(QStringLiteral("vclient/echo")), "a=1");
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/echo")));
    reply->abort();
    reply.reset();
    // Drops the connections the manager keeps for reuse, so the server's side really loses its
    // client.
    nam.clearConnectionCache();
    QNetworkAccessManager other;
    // Longer than the first delay and started later, so the first timer (150 ms) runs out while
    // this request is still waiting.
    server.setDelay(QStringLiteral("vclient/echo"), 300);
    // The second reply is written after the first one's timer fired on a dead socket.
    const HttpResult result = postForm(other, url(QStringLiteral("vclient/echo")), QUrlQuery(QStringLiteral("a=2")));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.json.value("resObj").toMap().value("a").toString(), QStringLiteral("2"));
}

} // namespace
