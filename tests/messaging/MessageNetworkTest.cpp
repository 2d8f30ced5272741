/*
 * Checks how CLNMessageNetwork builds addresses, which parameters it sends and how it sorts
 * replies into success, failure and forced logout. The URL tests compute from the configured
 * server address alone. The request tests talk to the fixture's scripted server: each sets the
 * reply for a path, makes the call, waits for a flag or value set by the callback, and then looks
 * at what arrived. Server address, session and resource server are set through static calls, so
 * each test puts them in the state it needs before the code under test runs.
 */
#include "MessagingFixture.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QUrlQuery>

#include <algorithm>

using corvanel::testserver::HttpReply;

namespace {

// The URL is built by a stored function rather than kept ready-made because googletest creates the
// parameter values before SetUp runs, when kBase is not yet the server address. The name becomes
// part of the test name, so it must be unique and hold only letters, digits or underscores.
struct UrlCase {
    const char* name;
    std::function<QUrl()> build;
    QString expected;
};

// There is no trailing slash here, so the expected "base/vo/a.amr" also shows that the separator
// gets inserted. The cases spell the full address out, so changing this value means changing them
// too.
const QString kBase = QStringLiteral("http://srv.example/base");

} // namespace

class UrlBuilderTest : public ::testing::TestWithParam<UrlCase> {
protected:
    void SetUp() override { CLNCommonConfig::setServerURL(kBase); }
    corvanel::test::ScopedTestRoot root;
};

// The comparison uses the fully encoded form, so "%20" and a bare space count as different. An
// empty URL turns into an empty string, which is how the null and refused inputs match QString().
TEST_P(UrlBuilderTest, Builds)
{
    const UrlCase& c = GetParam();
    EXPECT_EQ(c.build().toString(QUrl::FullyEncoded), c.expected);
}

// Sound and image paths follow different rules. Sound keeps a leading slash, so "/vo/a.amr" gives
// "base//vo/a.amr", and it accepts file: addresses and paths under the home directory. Image drops
// one slash, keeps "/var/x.jpg" on the server and returns an empty URL for file: or smb:, in
// whatever letter case; only url4storedImage lets a file: address through. Capital schemes count
// as absolute and come out in lower case because QUrl normalises them. The plist address is made
// absolute first and then encoded whole as one query value.
INSTANTIATE_TEST_SUITE_P(MessageNetwork, UrlBuilderTest,
    ::testing::Values(
        UrlCase { "soundNull", [] { return CLNMessageNetwork::url4sound(QVariant()); }, QString() },
        UrlCase { "soundRelative", [] { return CLNMessageNetwork::url4sound(QStringLiteral("vo/a.amr")); },
            QStringLiteral("http://srv.example/base/vo/a.amr") },
        UrlCase { "soundKeepsLeadingSlash",
            [] { return CLNMessageNetwork::url4sound(QStringLiteral("/vo/a.amr")); },
            QStringLiteral("http://srv.example/base//vo/a.amr") },
        UrlCase { "soundAbsoluteAnyCase",
            [] { return CLNMessageNetwork::url4sound(QStringLiteral("HTTPS://cdn.x/a.amr")); },
            QStringLiteral("https://cdn.x/a.amr") },
        UrlCase { "soundFileScheme",
            [] { return CLNMessageNetwork::url4sound(QStringLiteral("file:///tmp/a%20b.amr")); },
            QStringLiteral("file:///tmp/a%20b.amr") },
        UrlCase { "soundHomePath",
            [] { return CLNMessageNetwork::url4sound(QDir::homePath() + QStringLiteral("/v.amr")); },
            QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/v.amr")).toString(QUrl::FullyEncoded) },
        UrlCase { "imageUrlObject",
            [] { return CLNMessageNetwork::url4image(QUrl(QStringLiteral("https://a.cn/x.png"))); },
            QStringLiteral("https://a.cn/x.png") },
        UrlCase { "imageDropsOneSlash",
            [] { return CLNMessageNetwork::url4image(QStringLiteral("/img/a.jpg")); },
            QStringLiteral("http://srv.example/base/img/a.jpg") },
        UrlCase { "imageLocalLookingPathStaysOnServer",
            [] { return CLNMessageNetwork::url4image(QStringLiteral("/var/x.jpg")); },
            QStringLiteral("http://srv.example/base/var/x.jpg") },
        UrlCase { "imageFileSchemeRefused",
            [] { return CLNMessageNetwork::url4image(QStringLiteral("file:///etc/passwd")); }, QString() },
        UrlCase { "imageFileSchemeAnyCaseRefused",
            [] { return CLNMessageNetwork::url4image(QStringLiteral("FILE:/etc/passwd")); }, QString() },
        UrlCase { "imageOtherSchemeRefused",
            [] { return CLNMessageNetwork::url4image(QStringLiteral("smb://host/share/a.jpg")); }, QString() },
        UrlCase { "storedImageKeepsOwnFile",
            [] { return CLNMessageNetwork::url4storedImage(QStringLiteral("file:///tmp/a%20b.jpg")); },
            QStringLiteral("file:///tmp/a%20b.jpg") },
        UrlCase { "webWithoutScheme",
            [] { return CLNMessageNetwork::url4WebStr(QStringLiteral("www.a.cn/p")); },
            QStringLiteral("http://www.a.cn/p") },
        UrlCase { "webWithScheme",
            [] { return CLNMessageNetwork::url4WebStr(QStringLiteral("Https://a.cn")); },
            QStringLiteral("https://a.cn") },
        UrlCase { "bigAvatar", [] { return CLNMessageNetwork::url4bigAvatar(QStringLiteral("/p/a.jpg")); },
            QStringLiteral("http://srv.example/base/p/a.big.jpg") },
        UrlCase { "api", [] { return CLNMessageNetwork::url4api(QStringLiteral("/vclient/x")); },
            QStringLiteral("http://srv.example/base/vclient/x") },
        UrlCase { "register", [] { return CLNMessageNetwork::url4register(); },
            QStringLiteral("http://srv.example/base/portalManager/initReg") },
        UrlCase { "webAuth", [] { return QUrl(CLNMessageNetwork::webAuthLoginAddress()); },
            QStringLiteral("http://srv.example/base/login.jsp") },
        UrlCase { "plistRelative", [] { return CLNMessageNetwork::url4plist(QStringLiteral("a b.plist")); },
            QStringLiteral("itms-services:///"
                           "?action=download-manifest&url=http%3A%2F%2Fsrv.example%2Fbase%2Fa%20b.plist") },
        UrlCase { "absKeepsCapitalScheme",
            [] { return QUrl(CLNMessageNetwork::_absURLFromPath(QStringLiteral("HTTP://h/p"))); },
            QStringLiteral("http://h/p") },
        UrlCase { "absInsertsOneSlash",
            [] { return QUrl(CLNMessageNetwork::_absURLFromPath(QStringLiteral("vclient/msg/syncBadge"))); },
            QStringLiteral("http://srv.example/base/vclient/msg/syncBadge") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageNetworkUrls, StorageUrlsEncodeEveryQueryValue)
{
    corvanel::test::ScopedTestRoot root;
    // Saved without a trailing slash; the expected upload address shows one being put between
    // "sss" and "storage".
    CLNMessageNetwork::saveResourceServerAddress(QStringLiteral("https://res.example/sss"));
    // The token, second argument, is made of characters that mean something in a query. Left
    // unencoded, "&" would end the value and "+" could be read as a space.
    CLNCommonConfig::setUserInfo(QStringLiteral("u"), QStringLiteral("t+k&=1 %"), QStringLiteral("sn"),
        QString(), QString(), QString(), QString(), 0);
    const QString name = QStringLiteral("报告 a&b+c#1.pdf");
    const QUrl url
        = CLNMessageNetwork::uploadChunkURL(QStringLiteral("0123abcd"), name, QStringLiteral("chat"));
    EXPECT_EQ(url.toString(QUrl::RemoveQuery),
        QStringLiteral("https://res.example/sss/storage/file/saveChunkedFile"));
    // FullyEncoded keeps the escapes as they go on the wire; the default form would decode some of
    // them and hide a missing one.
    const QString query = url.query(QUrl::FullyEncoded);
    EXPECT_TRUE(query.contains(QStringLiteral("fileName=%E6%8A%A5%E5%91%8A%20a%26b%2Bc%231.pdf")))
        << query.toStdString();
    EXPECT_TRUE(query.contains(QStringLiteral("token=t%2Bk%26%3D1%20%25"))) << query.toStdString();
    // A server decoding the query gets every value back exactly.
    const QUrlQuery decoded(query);
    EXPECT_EQ(decoded.queryItemValue(QStringLiteral("fileName"), QUrl::FullyDecoded), name);
    EXPECT_EQ(
        decoded.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("t+k&=1 %"));
    EXPECT_EQ(decoded.queryItemValue(QStringLiteral("fromType"), QUrl::FullyDecoded), QStringLiteral("chat"));

    // A QVariantMap iterates in key order, so the output order is fixed. Keys are encoded as well
    // as values, the number 5 becomes text, and the pair with a null value is left out altogether,
    // without even an empty "n=".
    const QVariantMap pairs { { QStringLiteral("a b"), QStringLiteral("x&y=+") }, { QStringLiteral("k"), 5 },
        { QStringLiteral("n"), QVariant::fromValue(nullptr) } };
    EXPECT_EQ(CLNMessageNetwork::getRequestQueryParameter(pairs), QStringLiteral("a%20b=x%26y%3D%2B&k=5"));

    // An unencoded "&" would cut this id to "old" and turn "id" into a separate parameter.
    const QUrl avatar = CLNMessageNetwork::uploadAvatarURL(QStringLiteral("old&id"));
    EXPECT_EQ(QUrlQuery(avatar.query(QUrl::FullyEncoded))
                  .queryItemValue(QStringLiteral("fileId"), QUrl::FullyDecoded),
        QStringLiteral("old&id"));
    // This test has no fixture to end the session it set by hand, so it has to log out itself.
    CLNCommonConfig::onLogout();
}

TEST(MessageNetworkUrls, ServerUrlIsRememberedUnlessItIsTheDefault)
{
    corvanel::test::ScopedTestRoot root;
    auto& defaults = corvanel::UserDefaults::standard();
    CLNCommonConfig::setServerURL(QString());
    // Called only for its effect, the result being dropped: with no server address set, resolving
    // a path is expected to put the default one in place.
    CLNMessageNetwork::_absURLFromPath(QStringLiteral("x"));
    EXPECT_EQ(CLNCommonConfig::serverURL(), CLNMessageNetwork::getDefaultURL());

    CLNMessageNetwork::setServerURL(QStringLiteral("http://other.example/"));
    EXPECT_EQ(
        defaults.stringValue(QStringLiteral("__serverURL_2_x")), QStringLiteral("http://other.example/"));
    // Empties the address in use while the stored one stays, so the next check can pass only if
    // loadServerURL reads it back from the user defaults.
    CLNCommonConfig::setServerURL(QString());
    CLNMessageNetwork::loadServerURL();
    EXPECT_EQ(CLNCommonConfig::serverURL(), QStringLiteral("http://other.example/"));

    // Choosing the default address removes the stored entry instead of writing the default into
    // it.
    CLNMessageNetwork::setServerURL(CLNMessageNetwork::getDefaultURL());
    EXPECT_FALSE(defaults.contains(QStringLiteral("__serverURL_2_x")));
}

TEST(MessageNetworkUrls, ResourceServerFallsBackToTheEnterpriseServer)
{
    corvanel::test::ScopedTestRoot root;
    CLNMessageNetwork::setServerURL(QStringLiteral("https://im.example.org:8443/base/"));
    CLNMessageNetwork::saveResourceServerAddress(QString());
    EXPECT_EQ(CLNMessageNetwork::resourceServerAddress(), QStringLiteral("https://im.example.org:8443/sss/"));

    CLNMessageNetwork::saveResourceServerAddress(QStringLiteral("https://files.example.org/sss"));
    EXPECT_EQ(CLNMessageNetwork::resourceServerAddress(), QStringLiteral("https://files.example.org/sss/"));
    // Clears the saved address again so that it does not carry over to later tests.
    CLNMessageNetwork::saveResourceServerAddress(QString());
}

// A return of true means the reply counts as failed. That holds for a reply that is not a map,
// such as an invalid one or a list, and for a "result" of 1 as number or text. A missing, null or
// zero "result" is no error, and neither is 8, which the forced logout test below covers.
TEST(MessageNetworkReplies, CheckErrorAbsent)
{
    const QList<QPair<QVariant, bool>> cases {
        { QVariant(), true },
        { QVariantList { 1 }, true },
        { QVariantMap { { QStringLiteral("result"), 1 } }, true },
        { QVariantMap { { QStringLiteral("result"), QStringLiteral("1") } }, true },
        { QVariantMap {}, false },
        { QVariantMap { { QStringLiteral("result"), 0 } }, false },
        { QVariantMap { { QStringLiteral("result"), 8 } }, false },
        { QVariantMap { { QStringLiteral("result"), QVariant::fromValue(nullptr) } }, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNMessageNetwork::checkErrorAbsent(c.first), c.second);
    }
}

using MessageNetworkTest = MessagingServerTest;

TEST_F(MessageNetworkTest, ForcedLogoutReplyPostsNotificationInsteadOfCompletion)
{
    QVariantMap posted;
    bool notified = false;
    QObject context;
    // The observer writes to locals by reference, so it must not run after the test returns. The
    // context object is declared after them and is therefore destroyed first.
    corvanel::NotificationCenter::defaultCenter().addObserver(
        QString(kNotifyForceLogout),
        [&](const corvanel::Notification& n) {
            notified = true;
            posted = n.userInfo;
        },
        &context);
    // The message is left empty on purpose: the notification is then expected to carry the
    // built-in text checked below.
    const QVariantMap body { { QStringLiteral("result"), 8 }, { QStringLiteral("msg"), QString() } };
    server.setReply(QStringLiteral("vclient/msg/syncBadge"), HttpReply::json(body));

    bool completed = false;
    CLNMessageNetwork::syncBadge(
        2, true, [&](const CLNRequestTaskPtr&, const QVariant&) { completed = true; });
    // Waits for the notification, since the completion is expected not to run and waiting for it
    // would only time out.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return notified; }, kWaitMs));
    EXPECT_FALSE(completed);
    EXPECT_TRUE(CLNCommonConfig::forceLogoutMode());
    EXPECT_EQ(posted.value(QStringLiteral("msg")).toString(),
        QStringLiteral("您的账号在另一台设备登录，请重新登录"));

    // The same body fetched raw is only bytes.
    notified = false;
    // The same scripted reply is still in place. Fetched without JSON decoding, its "result" is
    // not acted on, so the bytes reach the callback and no second notification comes.
    QVariant raw;
    CLNMessageNetwork::httpPostNoJSON(QStringLiteral("vclient/msg/syncBadge"), {},
        [&](const CLNRequestTaskPtr&, const QVariant& bytes) { raw = bytes; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return raw.isValid(); }, kWaitMs));
    EXPECT_TRUE(raw.toByteArray().contains("\"result\":8"));
    EXPECT_FALSE(notified);
}

TEST_F(MessageNetworkTest, SessionParametersOnlyReachOurOwnServers)
{
    // A second server with its own base URL, which is not the configured one, stands for any
    // foreign host.
    corvanel::testserver::TestServer foreign;
    foreign.setRecording(true); // the tests read back what the client sent
    ASSERT_TRUE(foreign.start());
    foreign.setReply(QStringLiteral("page"), HttpReply::ok());
    server.setReply(QStringLiteral("vclient/x"), HttpReply::ok());

    int done = 0;
    // Shared by all three calls, so the order in which they finish does not matter; the test goes
    // on once the count reaches 3.
    const auto count = [&](const CLNRequestTaskPtr&, const QVariant& reply) {
        EXPECT_TRUE(reply.isValid());
        ++done;
    };
    // A relative path resolves against the configured server and must carry the token. The two
    // calls after it use absolute addresses on the foreign server, one as POST and one as a
    // download, and must not.
    CLNMessageNetwork::commonGetRequest(QStringLiteral("vclient/x"), { { QStringLiteral("a"), 1 } }, count);
    CLNMessageNetwork::commonPostRequest(
        foreign.baseUrl().toString() + QStringLiteral("page"), { { QStringLiteral("a"), 1 } }, count);
    CLNMessageNetwork::downloadResource(QUrl(foreign.baseUrl().toString() + QStringLiteral("page")), count);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return done == 3; }, kWaitMs));

    const auto own = server.lastRequest(QStringLiteral("vclient/x"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->param(QStringLiteral("token")), session.token);
    EXPECT_EQ(own->param(QStringLiteral("a")), QStringLiteral("1"));
    const auto requests = foreign.requests(QStringLiteral("page"));
    ASSERT_EQ(requests.size(), 2);
    for (const auto& request : requests) {
        EXPECT_FALSE(request.params.contains(QStringLiteral("token"))) << request.query.toStdString();
        EXPECT_FALSE(request.params.contains(QStringLiteral("tokenSN")));
        // Searches the raw body as well, so a token sent there in a form that was not parsed into
        // parameters is still noticed.
        EXPECT_FALSE(request.body.contains(session.token.toUtf8()));
    }
    // Both foreign requests are in flight together and may arrive in either order, so the POST is
    // found by its method. Its own parameter "a" must still be there: only the session values are
    // held back.
    const auto post
        = std::find_if(requests.cbegin(), requests.cend(), [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(post, requests.cend());
    EXPECT_EQ(post->param(QStringLiteral("a")), QStringLiteral("1"));
}

// One call with the request it should produce. The call receives the completion as an argument, so
// the test body can supply its own and wait on it.
struct EndpointCase {
    const char* name;
    std::function<void(CLNMessageNetwork::Result)> call;
    QByteArray method;
    QString path;
    QVariantMap params; // expected subset, as text
};

// MessagingServerTest already brings in the googletest base class, so only the parameter interface
// is added; TestWithParam would bring in a second one.
class EndpointTest : public MessagingServerTest, public ::testing::WithParamInterface<EndpointCase> { };

TEST_P(EndpointTest, SendsItsPathAndParameters)
{
    const EndpointCase& c = GetParam();
    // The reply is scripted for the expected path only, and the request is later looked up by that
    // same path, so a call sent elsewhere fails the test. The empty "resObjs" list makes it a
    // success without content.
    server.setReply(c.path, HttpReply::ok({ { QStringLiteral("resObjs"), QVariantList {} } }));
    // Starts invalid and so doubles as the flag for "no reply yet".
    QVariant reply;
    c.call([&](const CLNRequestTaskPtr&, const QVariant& r) { reply = r; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return reply.isValid(); }, kWaitMs));
    EXPECT_FALSE(CLNMessageNetwork::checkErrorAbsent(reply));
    const auto request = server.lastRequest(c.path);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, c.method);
    EXPECT_EQ(request->param(QStringLiteral("token")), session.token);
    // Values are compared as text because that is how they travel. Parameters not listed in the
    // case are not checked.
    for (auto it = c.params.cbegin(); it != c.params.cend(); ++it) {
        EXPECT_EQ(request->param(it.key()), it.value().toString()) << it.key().toStdString();
    }
}

// Several cases come in pairs to pin down a choice: the flag of syncBadge becomes "on" or "off",
// and the flag of session picks setInterrupt or cancelInterrupt. The id "s&1" also shows that a
// separator inside a value survives the trip.
INSTANTIATE_TEST_SUITE_P(MessageNetwork, EndpointTest,
    ::testing::Values(EndpointCase { "myGroups", [](auto r) { CLNMessageNetwork::groupFindMyGroups(r); },
                          "GET", QStringLiteral("vclient/group/getMyGroups"), {} },
        EndpointCase { "sessions", [](auto r) { CLNMessageNetwork::loadHistoryConversation(r); }, "GET",
            QStringLiteral("vclient/msg/getMsgSessions"),
            { { QStringLiteral("size"), QStringLiteral("10000") } } },
        EndpointCase { "badgeSoundOff", [](auto r) { CLNMessageNetwork::syncBadge(3, false, r); }, "POST",
            QStringLiteral("vclient/msg/syncBadge"),
            { { QStringLiteral("badge"), QStringLiteral("3") },
                { QStringLiteral("ringon"), QStringLiteral("off") } } },
        EndpointCase { "badgeSoundOn", [](auto r) { CLNMessageNetwork::syncBadge(0, true, r); }, "POST",
            QStringLiteral("vclient/msg/syncBadge"), { { QStringLiteral("ringon"), QStringLiteral("on") } } },
        EndpointCase { "interruptList", [](auto r) { CLNMessageNetwork::getConversationInterruptList(r); },
            "GET", QStringLiteral("vclient/msg/getInterruptList"), {} },
        EndpointCase { "silence", [](auto r) { CLNMessageNetwork::session(QStringLiteral("s&1"), true, r); },
            "POST", QStringLiteral("vclient/msg/setInterrupt"),
            { { QStringLiteral("sessionId"), QStringLiteral("s&1") } } },
        EndpointCase { "unsilence",
            [](auto r) { CLNMessageNetwork::session(QStringLiteral("s1"), false, r); }, "POST",
            QStringLiteral("vclient/msg/cancelInterrupt"),
            { { QStringLiteral("sessionId"), QStringLiteral("s1") } } },
        EndpointCase { "dateSearchFirstPage",
            [](auto r) {
                // Passing a qint64 time selects dateSearch. Zero is sent as "0" rather than left
                // out, and type 10 gets a page size of 60.
                CLNMessageNetwork::searchHistoryWithMsgType(10, QStringLiteral("u2"), qint64(0), r);
            },
            "GET", QStringLiteral("vclient/msg/dateSearch"),
            { { QStringLiteral("size"), QStringLiteral("60") },
                { QStringLiteral("date"), QStringLiteral("0") },
                { QStringLiteral("target"), QStringLiteral("u2") } } },
        EndpointCase { "dateSearchAtTime",
            [](auto r) {
                // Type 61 raises the size to 10000. The time does not fit in 32 bits, so the case
                // also fails if it is narrowed on the way.
                CLNMessageNetwork::searchHistoryWithMsgType(
                    61, QStringLiteral("g"), qint64(1700000000123), r);
            },
            "GET", QStringLiteral("vclient/msg/dateSearch"),
            { { QStringLiteral("size"), QStringLiteral("10000") },
                { QStringLiteral("date"), QStringLiteral("1700000000123") } } },
        EndpointCase { "pagedSearch",
            [](auto r) {
                // The form with a seek type and a cursor goes to hisSearch instead, with the same
                // size of 60 for type 10.
                CLNMessageNetwork::searchHistoryWithMsgType(
                    10, QStringLiteral("u2"), QStringLiteral("PRE"), QStringLiteral("88"), r);
            },
            "GET", QStringLiteral("vclient/msg/hisSearch"),
            { { QStringLiteral("seekType"), QStringLiteral("PRE") },
                { QStringLiteral("cursor"), QStringLiteral("88") },
                { QStringLiteral("size"), QStringLiteral("60") } } },
        EndpointCase { "pagedSearchDebug",
            [](auto r) {
                // Debug mode must be on before the search is made, as it cuts the page size from
                // 60 to 10. Setting it inside the call keeps it out of the creation of the
                // parameter list, which happens before any test runs.
                CLNCommonConfig::setDebugMode(true);
                CLNMessageNetwork::searchHistoryWithMsgType(
                    10, QStringLiteral("u2"), QStringLiteral("END"), QStringLiteral("1"), r);
            },
            "GET", QStringLiteral("vclient/msg/hisSearch"),
            { { QStringLiteral("size"), QStringLiteral("10") } } }),
    [](const auto& info) { return std::string(info.param.name); });

// Covers both ways a failure is reported: downloadByGet has a separate failure callback, while
// commonGetRequest has just one completion, which then receives an invalid reply.
TEST_F(MessageNetworkTest, FailuresReachTheRightCallback)
{
    server.setErrorStatus(QStringLiteral("files/a.bin"), 404);
    bool failed = false;
    bool succeeded = false;
    CLNMessageNetwork::downloadByGet(
        QUrl(server.baseUrl().toString() + QStringLiteral("files/a.bin")), nullptr,
        [&](const CLNRequestTaskPtr&, const QByteArray&) { succeeded = true; },
        [&](const CLNRequestTaskPtr&, const QString&) { failed = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return failed; }, kWaitMs));
    EXPECT_FALSE(succeeded);

    // The expected reply is itself invalid, so waiting for a valid one, as the tests above do,
    // would never succeed; a separate flag marks the completion.
    bool jsonDone = false;
    // Starts with a valid value, so the final check passes only if the callback really replaced
    // it.
    QVariant jsonReply = QStringLiteral("unset");
    // The body is not JSON and cannot be decoded. The invalid reply that results is one that
    // checkErrorAbsent reports as failed.
    server.setReply(QStringLiteral("vclient/html"), HttpReply::raw("<html>", "image/png"));
    CLNMessageNetwork::commonGetRequest(
        QStringLiteral("vclient/html"), {}, [&](const CLNRequestTaskPtr&, const QVariant& r) {
            jsonDone = true;
            jsonReply = r;
        });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return jsonDone; }, kWaitMs));
    EXPECT_FALSE(jsonReply.isValid());
}
