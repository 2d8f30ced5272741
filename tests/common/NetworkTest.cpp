/*
 * Drives CLNCommonNetwork over HTTP against the fixture's test server and checks both sides of
 * each exchange: what the server recorded and what the completion received. The table tests at the
 * top need no server and cover reply checking, URL joining and form encoding. The other tests
 * start a request, let recordInto store the completion's arguments in a local Outcome, and block
 * in waitForCompletion before reading it. Server replies must be set up before the request starts,
 * and the session values set in SetUp are shared by each NetworkTest case.
 */
#include <CLNCommon/CLNCommonNetwork.h>

#include "CommonTestFixture.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

#include <optional>
#include <thread>

using corvanel::testserver::HttpReply;
using corvanel::testserver::HttpRequestRecord;

namespace {

// What a completion leaves behind for the test to read. onMainThread starts as true, so it says
// something only once calls is above 0.
struct Outcome {
    int calls = 0;
    bool onMainThread = true;
    CLNRequestTaskPtr task;
    QVariant reply;
};

// The returned completion holds a reference, not a copy, so the Outcome must outlive the request
// it is passed to.
CLNRequestCompletion recordInto(Outcome& outcome)
{
    return [&outcome](const CLNRequestTaskPtr& task, const QVariant& reply) {
        ++outcome.calls;
        // The &= makes a wrong thread stick: after one call off the main thread the flag stays
        // false, even if a later call arrives on the right one.
        outcome.onMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        outcome.task = task;
        outcome.reply = reply;
    };
}

// Returns at the first completion, or with false at the timeout. It can't notice a second call, so
// tests that care about duplicates compare calls with 1 afterwards.
bool waitForCompletion(const Outcome& outcome, int timeoutMs = 5000)
{
    return corvanel::test::waitUntil([&] { return outcome.calls > 0; }, timeoutMs);
}

class NetworkTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // PostRoundTripCarriesSessionAndReachesTheCompletionOnMain expects these back from the
        // server: u1 as loginUserId, tok-abc as token and sn-1 as tokenSN. Change them in both
        // places.
        CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("tok-abc"), QStringLiteral("sn-1"),
                                     QStringLiteral("corp"), {}, {}, {}, 0);
    }
};

// Despite its name, checkErrorAbsent returns true when the reply is an error. Anything that is not
// a map counts as one, and so does a map whose result is 1, as a number or as text. A missing or
// null result passes, and so do 0, 2 and 8.
TEST(CLNCommonNetworkUnit, CheckErrorAbsentTable)
{
    // A valid QVariant that holds a null, unlike the default-constructed QVariant() in the first
    // case, which is invalid. The table needs both because isValid() alone would not catch this
    // one.
    const QVariant jsonNull = QVariant::fromValue(nullptr);
    const struct {
        const char* name;
        QVariant reply;
        bool error;
    } cases[] = {
        {"null reply", QVariant(), true},
        {"JSON null", jsonNull, true},
        {"array", QVariantList{1, 2}, true},
        {"text", QStringLiteral("ok"), true},
        {"empty object", QVariantMap{}, false},
        {"result 1", QVariantMap{{QStringLiteral("result"), 1}}, true},
        {"result \"1\"", QVariantMap{{QStringLiteral("result"), QStringLiteral("1")}}, true},
        {"result 0", QVariantMap{{QStringLiteral("result"), 0}}, false},
        {"result 2", QVariantMap{{QStringLiteral("result"), 2}}, false},
        {"result 8", QVariantMap{{QStringLiteral("result"), 8}}, false},
        {"result JSON null", QVariantMap{{QStringLiteral("result"), jsonNull}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNCommonNetwork::checkErrorAbsent(c.reply), c.error) << c.name;
    }
}

TEST(CLNCommonNetworkUnit, JoinsPathsWithExactlyOneSlash)
{
    const struct {
        const char* base;
        const char* path;
        const char* url;
    } cases[] = {
        {"https://h/", "vclient/x", "https://h/vclient/x"},
        {"https://h", "vclient/x", "https://h/vclient/x"},
        {"https://h/", "/out/y", "https://h/out/y"},
        {"https://h/api", "/out/y?a=1", "https://h/api/out/y?a=1"},
        {"https://h/", "HTTPS://other/z", "HTTPS://other/z"},
        {"https://h/", "http://other/z", "http://other/z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNCommonNetwork::joinURL(QString::fromLatin1(c.base), QString::fromLatin1(c.path)),
                  QString::fromLatin1(c.url))
            << c.base << " + " << c.path;
    }
}

TEST(CLNCommonNetworkUnit, FormEncodingKeepsUnicodeAndReservedCharacters)
{
    // One parameter for each encoding rule. Text becomes percent-encoded UTF-8, with a space as
    // %20 and a literal plus as %2B, so the two can't be confused. The list c repeats its key with
    // an encoded [] for each element, and the null d is left out entirely.
    const QByteArray query = CLNCommonNetwork::queryStringFromParameters(
        {{QStringLiteral("a"), QStringLiteral("你 好&=+")}, {QStringLiteral("b"), 5},
         {QStringLiteral("c"), QVariantList{1, 2}}, {QStringLiteral("d"), QVariant::fromValue(nullptr)}});
    EXPECT_EQ(query, QByteArray("a=%E4%BD%A0%20%E5%A5%BD%26%3D%2B&b=5&c%5B%5D=1&c%5B%5D=2"));
}

TEST_F(NetworkTest, PostRoundTripCarriesSessionAndReachesTheCompletionOnMain)
{
    // Sends back the value of a as the server decoded it, so the comparison below covers encoding
    // and decoding together. The handler's path has no leading slash while the request's has one;
    // both name the same resource.
    server.registerHandler(QStringLiteral("vclient/test/echo"), [](const HttpRequestRecord& request) {
        return HttpReply::ok({{QStringLiteral("resObj"), QVariantMap{{QStringLiteral("echo"), request.param(QStringLiteral("a"))}}}});
    });
    Outcome outcome;
    const auto task = CLNCommonNetwork::commonPostRequest(QStringLiteral("/vclient/test/echo"),
                                                          {{QStringLiteral("a"), QStringLiteral("你 好&=+")}},
                                                          recordInto(outcome));
    ASSERT_TRUE(task);
    ASSERT_TRUE(waitForCompletion(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMainThread);
    // The completion gets the very task that commonPostRequest returned, so a caller may match the
    // two by pointer.
    EXPECT_EQ(outcome.task, task);
    EXPECT_FALSE(task->hasError());
    EXPECT_EQ(task->statusCode(), 200);
    EXPECT_FALSE(CLNCommonNetwork::checkErrorAbsent(outcome.reply));
    EXPECT_EQ(outcome.reply.toMap().value(QStringLiteral("resObj")).toMap().value(QStringLiteral("echo")),
              QStringLiteral("你 好&=+"));

    const auto recorded = server.lastRequest(QStringLiteral("vclient/test/echo"));
    // The record is dereferenced from here on, so the test has to stop if the server never saw the
    // request.
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->method, QByteArray("POST"));
    EXPECT_TRUE(recorded->header("content-type").startsWith("application/x-www-form-urlencoded"));
    EXPECT_EQ(recorded->param(QStringLiteral("token")), QStringLiteral("tok-abc"));
    EXPECT_EQ(recorded->param(QStringLiteral("tokenSN")), QStringLiteral("sn-1"));
    EXPECT_EQ(recorded->param(QStringLiteral("loginUserId")), QStringLiteral("u1"));
    EXPECT_EQ(recorded->param(QStringLiteral("clientType")), QStringLiteral("MAC"));
    EXPECT_TRUE(recorded->query.isEmpty()) << "the token travels in the body, not the URL";
}

// A result of 8 or 9, as a number or as text, ends the session: the completion is dropped, the
// logout notification carries msg, and the mode flag is set. An empty or absent msg is replaced by
// the default text. Results 1 and 0 reach the completion as usual.
TEST_F(NetworkTest, ForcedLogoutRule)
{
    const struct {
        const char* name;
        QVariantMap body;
        bool forced;
        const char* text;
    } cases[] = {
        {"result 8 without msg", {{QStringLiteral("result"), 8}, {QStringLiteral("msg"), QString()}}, true,
         "您的账号在另一台设备登录，请重新登录"},
        {"result 9 with msg", {{QStringLiteral("result"), 9}, {QStringLiteral("msg"), QStringLiteral("请重新登录X")}}, true,
         "请重新登录X"},
        {"result \"9\"", {{QStringLiteral("result"), QStringLiteral("9")}}, true,
         "您的账号在另一台设备登录，请重新登录"},
        {"result 1", {{QStringLiteral("result"), 1}, {QStringLiteral("msg"), QStringLiteral("失败")}}, false, ""},
        {"result 0", {{QStringLiteral("result"), 0}}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the collected texts and the mode outlive a case. Without this reset the flag set by
        // the first three cases would still be true when "result 1" expects it to be false.
        forceLogoutTexts.clear();
        CLNCommonConfig::setForceLogoutMode(false);
        server.enqueueReply(QStringLiteral("vclient/test/forced"), HttpReply::json(c.body));
        Outcome outcome;
        CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/test/forced"), {}, recordInto(outcome));
        if (c.forced) {
            // The notification is posted where the completion would have run, so once it is
            // here a completion can no longer come.
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return !forceLogoutTexts.isEmpty(); }));
            // The predicate is constantly false, so this simply lets 50 ms pass, giving a stray
            // completion time to show up in calls before it is compared with 0.
            corvanel::test::staysFalse([] { return false; }, 50);
            EXPECT_EQ(forceLogoutTexts, QStringList{QString::fromUtf8(c.text)});
            EXPECT_EQ(outcome.calls, 0);
            EXPECT_TRUE(CLNCommonConfig::forceLogoutMode());
        } else {
            ASSERT_TRUE(waitForCompletion(outcome));
            // A reply with result 1 is still delivered whole, msg included; telling success from
            // failure is left to the caller.
            EXPECT_EQ(outcome.reply.toMap(), c.body);
            EXPECT_TRUE(forceLogoutTexts.isEmpty());
            EXPECT_FALSE(CLNCommonConfig::forceLogoutMode());
        }
    }
}

TEST_F(NetworkTest, FailedTransfersReachTheCompletionWithoutAReply)
{
    // Each row fails at a different check. The 500 carries a well-formed body, so the status alone
    // decides. The image/png row also has valid JSON and is refused for its content type, while
    // "<html>" has an accepted type but does not parse.
    const struct {
        const char* name;
        HttpReply reply;
        CLNRequestTask::ErrorKind kind;
    } cases[] = {
        {"HTTP 500", HttpReply::httpStatus(500, "{\"result\":0}", "application/json"), CLNRequestTask::ErrorKind::Status},
        {"not JSON", HttpReply::raw("<html>", "text/html"), CLNRequestTask::ErrorKind::Serialization},
        {"content type", HttpReply::raw("{\"result\":0}", "image/png"), CLNRequestTask::ErrorKind::Serialization},
        {"empty body", HttpReply::raw("", "application/json"), CLNRequestTask::ErrorKind::Serialization},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueueReply(QStringLiteral("vclient/test/fail"), c.reply);
        Outcome outcome;
        CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/test/fail"), {}, recordInto(outcome));
        ASSERT_TRUE(waitForCompletion(outcome));
        EXPECT_FALSE(outcome.reply.isValid());
        EXPECT_EQ(outcome.task->errorKind(), c.kind);
        // A caller that looks only at the reply still notices a failed transfer, because the
        // invalid QVariant counts as an error.
        EXPECT_TRUE(CLNCommonNetwork::checkErrorAbsent(outcome.reply));
    }

    // JSON served as text/html is read (some servers answer that way).
    server.enqueueReply(QStringLiteral("vclient/test/fail"), HttpReply::raw("{\"result\":0}", "text/html; charset=utf-8"));
    Outcome html;
    CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/test/fail"), {}, recordInto(html));
    ASSERT_TRUE(waitForCompletion(html));
    EXPECT_EQ(html.reply.toMap().value(QStringLiteral("result")).toInt(), 0);
}

TEST_F(NetworkTest, RefusedConnectionIsATransportError)
{
    const QString url = server.baseUrl().toString();
    // With the server stopped, the connection attempt itself fails, so no HTTP status is involved
    // and the error kind is Transport.
    server.stop();
    Outcome outcome;
    CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/test/x"), {}, recordInto(outcome));
    ASSERT_TRUE(waitForCompletion(outcome));
    EXPECT_EQ(outcome.task->errorKind(), CLNRequestTask::ErrorKind::Transport);
    EXPECT_FALSE(outcome.reply.isValid());

    // Without a server URL a relative path cannot start; the completion still comes, later.
    CLNCommonConfig::setServerURL({});
    Outcome noBase;
    CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/test/x"), {}, recordInto(noBase));
    // Even a request that can't start must not call back from inside commonPostRequest, so callers
    // can finish storing the returned task before the completion runs.
    EXPECT_EQ(noBase.calls, 0);
    ASSERT_TRUE(waitForCompletion(noBase));
    EXPECT_EQ(noBase.task->errorKind(), CLNRequestTask::ErrorKind::Transport);
}

TEST_F(NetworkTest, RequestsFromAnotherThreadCompleteOnMain)
{
    server.setReply(QStringLiteral("vclient/test/thread"), HttpReply::ok());
    Outcome outcome;
    std::thread worker([&] {
        CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/test/thread"), {}, recordInto(outcome));
    });
    // The thread that issued the request is gone before the wait begins, so the completion can't
    // depend on the worker or on an event loop there.
    worker.join();
    ASSERT_TRUE(waitForCompletion(outcome));
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(outcome.calls, 1);
    // A QNetworkAccessManager belongs to the thread it lives in, so a first use from a worker must
    // not leave the manager bound to that worker.
    EXPECT_EQ(CLNCommonNetwork::sessionManager()->thread(), QCoreApplication::instance()->thread());
}

TEST_F(NetworkTest, CancelCompletesOnceWithCancelled)
{
    server.setReply(QStringLiteral("vclient/test/slow"), HttpReply::ok());
    // The 3000 ms delay is longer than the 2000 ms wait below, so a completion seen within that
    // wait comes from the cancel and not from the server's reply.
    server.setDelay(QStringLiteral("vclient/test/slow"), 3000);
    Outcome outcome;
    const auto task = CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/test/slow"), {}, recordInto(outcome));
    // Cancelling only after the server has the request makes sure a transfer under way is
    // cancelled, not one that has yet to be sent.
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/test/slow")));
    task->cancel();
    ASSERT_TRUE(waitForCompletion(outcome, 2000));
    // Cancelling a task that has already completed must change nothing; calls staying at 1 after
    // the pause shows it.
    task->cancel();
    corvanel::test::staysFalse([] { return false; }, 50);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(task->errorKind(), CLNRequestTask::ErrorKind::Cancelled);
    EXPECT_FALSE(outcome.reply.isValid());
}

TEST_F(NetworkTest, GetWithQueryAndRawReader)
{
    // The explicit length of 3 is needed because the data starts with a zero byte; read as a C
    // string it would be empty.
    server.setReply(QStringLiteral("storage/file/get"), HttpReply::raw(QByteArray("\x00\x01\x02", 3), "application/octet-stream"));
    CLNRequest request;
    // The URL already has a query, so lang must be added to it without displacing fileId. The
    // server is expected to see both.
    request.url = CLNCommonNetwork::absURLFromPath(QStringLiteral("storage/file/get?fileId=7"));
    request.parameters = {{QStringLiteral("lang"), QStringLiteral("zh_CN")}};
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    // Starting at -1 tells a progress callback that never ran from one that reported 0 bytes.
    qint64 received = -1;
    request.downloadProgress = [&received](qint64 done, qint64) { received = done; };
    Outcome outcome;
    CLNCommonNetwork::startRequest(request, recordInto(outcome));
    ASSERT_TRUE(waitForCompletion(outcome));
    EXPECT_EQ(outcome.reply.toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(received, 3);
    const auto recorded = server.lastRequest(QStringLiteral("storage/file/get"));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->method, QByteArray("GET"));
    EXPECT_EQ(recorded->param(QStringLiteral("fileId")), QStringLiteral("7"));
    EXPECT_EQ(recorded->param(QStringLiteral("lang")), QStringLiteral("zh_CN"));
}

// A finished request lets go of what it received at once, not when its deadline would have
// passed (pictures of megabytes, a few hundred a minute while a list scrolls, held minutes each).
TEST_F(NetworkTest, AFinishedRequestLetsGoOfItsBodyBeforeItsDeadline)
{
    const QByteArray photo(4 * 1024 * 1024, 'p');
    server.setReply(QStringLiteral("storage/file/photo"), HttpReply::raw(photo, "image/jpeg"));
    CLNRequest request;
    request.url = CLNCommonNetwork::absURLFromPath(QStringLiteral("storage/file/photo"));
    request.responseSerializer = CLNCommonNetwork::createRawSerializer();
    // Ten minutes, or 600000 ms, against the 5 s allowed for the release below: a task freed only
    // by its deadline would fail the test.
    request.deadlineMs = 10 * 60 * 1000;
    // A weak pointer watches the task without keeping it alive. recordInto would not do here,
    // since its Outcome stores a CLNRequestTaskPtr and would itself hold the request.
    std::weak_ptr<CLNRequestTask> finished;
    int calls = 0;
    CLNCommonNetwork::startRequest(request, [&](const CLNRequestTaskPtr& task, const QVariant& reply) {
        ++calls;
        finished = task;
        EXPECT_EQ(reply.toByteArray().size(), photo.size());
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return finished.expired(); }, 5000))
        << "the request and its body are still held";
}

TEST_F(NetworkTest, MultipartCarriesFieldsThenFileParts)
{
    server.setReply(QStringLiteral("storage/file/savefile"), HttpReply::ok());
    CLNRequest request;
    request.method = CLNRequest::Method::Post;
    request.encoding = CLNRequest::Encoding::Multipart;
    request.url = CLNCommonNetwork::absURLFromPath(QStringLiteral("storage/file/savefile"));
    request.parameters = {{QStringLiteral("fromType"), QStringLiteral("IM")}};
    // The file part is added through this callback while fromType comes from parameters; the test
    // expects the parameters to be written first.
    request.buildBody = [](CLNMultipartFormData& form) {
        form.appendPartWithFileData("PNGDATA", QStringLiteral("file"), QStringLiteral("图 \"a\".png"),
                                    QStringLiteral("image/png"));
    };
    Outcome outcome;
    CLNCommonNetwork::startRequest(request, recordInto(outcome));
    ASSERT_TRUE(waitForCompletion(outcome));
    EXPECT_FALSE(outcome.task->hasError());
    const auto recorded = server.lastRequest(QStringLiteral("storage/file/savefile"));
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->isMultipart());
    const QByteArray body = recorded->body;
    const qsizetype field = body.indexOf("name=\"fromType\"");
    const qsizetype file = body.indexOf("name=\"file\"; filename=\"");
    // Without this check a missing field would give -1, and the order comparison below would pass
    // for any file part that was found.
    EXPECT_NE(field, -1);
    EXPECT_GT(file, field);
    EXPECT_TRUE(body.contains("PNGDATA"));
    EXPECT_TRUE(body.contains("Content-Type: image/png"));
    // Looks for the name with its quotes unescaped. An escaped form such as \"a\".png does not
    // match, because a backslash stands between the a and the second quote.
    EXPECT_FALSE(body.contains("\"a\".png")) << "a quote in a file name must not end the header value";
}

} // namespace
