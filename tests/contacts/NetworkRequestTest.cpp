/*
 * Runs the contact network calls against a local HTTP server and checks both sides: what the
 * client sent and what its completion received. Each test starts with a seeded server, a session
 * the client is logged in with, and a base address pointing at that server. Calls are given the
 * completion built by counting(), which writes the count, the reply and the thread into fixture
 * fields; a forced logout arrives through a notification observer instead. Because those fields
 * are shared, a test resets the count, starts one call, and waits for it before reading anything
 * or starting the next.
 */
#include "ContactsTestSupport.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using corvanel::NotificationCenter;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;
using corvanel::testserver::TestServer;

namespace {

// The server session and the client login both use this id, so the loginUserId check compares
// against the user the token was issued for.
const QString kUser = QString::fromLatin1(corvanel::testserver::kDemoAccount.userId);
using corvanel::testserver::kDemoAccount;
// Has to equal the path getUserOnlineInfo() requests, since the canned replies are registered
// under it.
const QString kOnlinePath = QStringLiteral("vclient/contacts/getUserOnlineInfo");

// Counts completions and forced-logout notices of the requests a test starts.
class NetworkRequestTest : public ::testing::Test {
protected:
    // The order matters: the address comes from the running server, and the login needs the token
    // of a session created on it. A failed ASSERT here skips the test body, but TearDown() still
    // runs.
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        CLNCommonConfig::setServerURL(server.baseUrl().toString());
        const auto session = server.createSession(kUser);
        contacts_test::login(kUser, QString::fromLatin1(kDemoAccount.domain), QString(), session.token);
        CLNCommonConfig::setForceLogoutMode(false);
        // The callback captures the fixture, so it has to be unregistered before the fixture is
        // destroyed; TearDown() does that with the token kept here.
        observer = NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyForceLogout), [this](const corvanel::Notification& n) {
                forced.append(n.userInfo);
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            });
    }
    void TearDown() override
    {
        // Removed before the logout and the resets below, so nothing they trigger can add to the
        // forced list.
        NotificationCenter::defaultCenter().removeObserver(observer);
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setForceLogoutMode(false);
        // The base address is process-wide, and this server goes away with the fixture, so a later
        // test must not inherit it.
        CLNCommonConfig::setServerURL(QString());
    }

    // The returned completion captures the fixture and writes its fields without a lock. It
    // therefore has to run on the main thread and before the test ends, which is why tests wait
    // for each call they start with it.
    CLNContactResult counting()
    {
        return [this](const CLNRequestTaskPtr&, const QVariant& reply) {
            ++completions;
            lastReply = reply;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }

    // Declared first, so it is built before the server and destroyed after it.
    corvanel::test::ScopedTestRoot root;
    TestServer server;
    NotificationCenter::Token observer = 0;
    QList<QVariantMap> forced;
    // Set to 0 before a call is started, not after, or a wait for "more than 0" would be satisfied
    // by the previous call.
    int completions = 0;
    QVariant lastReply;
    bool onMainThread = false;
};

} // namespace

// Serves one canned body after another on the same path. Each case must end in exactly one of two
// ways: one completion, or one forced logout without a completion.
TEST_F(NetworkRequestTest, ReplyEnvelopeAndForcedLogout)
{
    // A result given as text counts like the number, and a null result counts as success. Results
    // 8 and 9 force a logout: with a msg that text is passed on, while an empty msg (9) or a
    // missing one ("9") gives the fixed fallback sentence. The error column is not compared in
    // those rows, as no completion runs.
    const struct {
        const char* name;
        QByteArray body;
        int status;
        int completions;
        bool error;
        QString forcedMsg; // null: no forced logout
    } cases[] = {
        { "null", "null", 200, 1, true, {} },
        { "array", "[1,2]", 200, 1, true, {} },
        { "{}", "{}", 200, 1, false, {} },
        { "result 0", R"({"result":0,"resObjs":[]})", 200, 1, false, {} },
        { "result 1", R"({"result":1,"msg":"忙"})", 200, 1, true, {} },
        { "result \"1\"", R"({"result":"1"})", 200, 1, true, {} },
        { "result null", R"({"result":null})", 200, 1, false, {} },
        { "result 8", R"({"result":8,"msg":"已在别处登录"})", 200, 0, false, QStringLiteral("已在别处登录") },
        { "result 9", R"({"result":9,"msg":""})", 200, 0, false,
            QStringLiteral("您的账号在另一台设备登录，请重新登录") },
        { "result \"9\"", R"({"result":"9"})", 200, 0, false,
            QStringLiteral("您的账号在另一台设备登录，请重新登录") },
        { "http 500", R"({"result":0})", 500, 1, true, {} },
        { "not json", "<html>", 200, 1, true, {} },
        { "empty", "", 200, 1, true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completions = 0;
        forced.clear();
        lastReply = QVariant();
        // A forced logout leaves this mode on. Without the reset, the "http 500" case, which
        // follows result "9", would find it still set and fail its check that the mode is off.
        CLNCommonConfig::setForceLogoutMode(false);
        server.clearRequests();
        server.setReply(kOnlinePath, HttpReply::raw(c.body, "application/json", c.status));

        CLNContactNetwork::getUserOnlineInfo(counting());
        // Waits for either outcome; waiting for a completion alone would run into the timeout in
        // the forced-logout cases.
        ASSERT_TRUE(waitUntil([&] { return completions > 0 || !forced.isEmpty(); }));
        // Nothing else arrives late.
        QCoreApplication::processEvents();
        // Compared only after the extra event turn, so a second completion, or one arriving beside
        // a forced logout, is caught as well.
        EXPECT_EQ(completions, c.completions);
        if (c.completions > 0) {
            EXPECT_TRUE(onMainThread);
            // Despite its name, checkErrorAbsent() returns true when the reply is an error, so it
            // is compared directly with the error column.
            EXPECT_EQ(CLNContactNetwork::checkErrorAbsent(lastReply), c.error);
        }
        if (c.forcedMsg.isNull()) {
            EXPECT_TRUE(forced.isEmpty());
            EXPECT_FALSE(CLNCommonConfig::forceLogoutMode());
        } else {
            // Fatal on purpose: first() must not be called on an empty list.
            ASSERT_EQ(forced.size(), 1);
            EXPECT_EQ(forced.first().value("msg").toString(), c.forcedMsg);
            EXPECT_TRUE(CLNCommonConfig::forceLogoutMode());
        }
    }
}

// The starting thread runs no event loop and has already ended when the wait begins, so the
// completion cannot depend on it. It has to be delivered by the main thread's event loop, which
// waitUntil() keeps running.
TEST_F(NetworkRequestTest, CompletionOnMainThreadWhenStartedElsewhere)
{
    std::thread worker([this] { CLNContactNetwork::contactGroupFindAll(counting()); });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_TRUE(onMainThread);
}

// Each row pairs a call with the path and the parameters it must produce. The parameter check is
// one-sided: listed values must match, but extra parameters in the request are not reported.
TEST_F(NetworkRequestTest, EveryContactsPathWithSessionParameters)
{
    // The braces and their content must not reach the server: the savePersonalUser row expects
    // userId "u1002" from this "u1002{1}".
    auto employ = EmployEntity::dummyEmploy(QStringLiteral("u1002{1}"));
    employ->setNameChn(QStringLiteral("李娜"));
    employ->setNameEng(QStringLiteral("Li Na"));
    using Call = std::function<void(CLNContactResult)>;
    const struct {
        const char* path;
        Call call;
        QVariantMap params;
    } cases[] = {
        { "vclient/contacts/checkUpdate",
            [](auto r) { CLNContactNetwork::checkServerContactTimestamp(0, r); }, { { "timeStamp", "0" } } },
        { "vclient/contacts/getUserOnlineInfo", [](auto r) { CLNContactNetwork::getUserOnlineInfo(r); }, {} },
        { "vclient/contacts/getPersonalGroupsAndUsers",
            [](auto r) { CLNContactNetwork::contactGroupFindAll(r); }, {} },
        { "vclient/contacts/savePersonalGroup",
            [](auto r) { CLNContactNetwork::contactGroupCreateGroupWithName("新组", r); },
            { { "groupName", "新组" } } },
        { "vclient/contacts/savePersonalUser",
            [employ](auto r) { CLNContactNetwork::contactGroupAddEmploy(employ, 1, r); },
            { { "userType", "1" }, { "userId", "u1002" }, { "groupId", "1" } } },
        { "vclient/contacts/savePersonalUser",
            [](auto r) { CLNContactNetwork::contactGroupAddName("客户", QString(), "k@x", 1, r); },
            { { "userType", "2" }, { "userId", "" }, { "userName", "客户" }, { "mobile", "" },
                { "mail", "k@x" }, { "groupId", "1" } } },
        { "vclient/contacts/addPersonalUserToGroup",
            [](auto r) {
                // Several ids travel as one comma-joined parameter, so c1 and c2 arrive as
                // "c1,c2".
                CLNContactNetwork::contactGroupAddContacts({ "c1", "c2" }, 1, r);
            },
            { { "contactId", "c1,c2" }, { "groupId", "1" } } },
        { "vclient/contacts/removePersonalUserFromGroup",
            [](auto r) { CLNContactNetwork::contactGroupRemoveContacts({ "c1" }, 1, r); },
            { { "contactId", "c1" }, { "groupId", "1" } } },
        { "vclient/contacts/updatePersonalUserOrder",
            [](auto r) {
                // The new order is carried by the order of the list itself and must not be sorted
                // on the way: c2, c1 arrives as "c2,c1".
                CLNContactNetwork::contactGroupResortGroup(1, QStringList { "c2", "c1" }, r);
            },
            { { "contactId", "c2,c1" }, { "groupId", "1" } } },
        { "vclient/contacts/updatePersonalGroupOrder",
            [](auto r) {
                // Integer ids are joined the same way, again keeping their order: 2, 1 becomes
                // "2,1".
                CLNContactNetwork::contactGroupResortGroups(QList<int> { 2, 1 }, r);
            },
            { { "groupId", "2,1" } } },
        { "vclient/contacts/updatePersonalGroup",
            [](auto r) { CLNContactNetwork::contactGroupUpdateGroupWithName(1, "改名", r); },
            { { "groupId", "1" }, { "groupName", "改名" } } },
        { "vclient/contacts/updatePersonalGroup",
            [](auto r) { CLNContactNetwork::contactGroupUpdateGroupGroupName(1, "再改", r); },
            { { "groupId", "1" }, { "groupName", "再改" } } },
        { "vclient/contacts/addPersonalUserListToGroup",
            [](auto r) { CLNContactNetwork::contactGroupMoveMember("c1", 2, r); },
            { { "contactId", "c1" }, { "groupId", "2" } } },
        { "vclient/contacts/deletePersonalUser",
            [](auto r) { CLNContactNetwork::contactGroupDeleteByContactId("c1", r); },
            { { "contactId", "c1" } } },
        { "vclient/contacts/deletePersonalGroup",
            [](auto r) { CLNContactNetwork::contactGroupDeleteGroup(2, r); }, { { "groupId", "2" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        completions = 0;
        // Two paths occur twice in the table. Clearing first keeps lastRequest() from returning
        // the earlier row's request if the second call sent nothing.
        server.clearRequests();
        c.call(counting());
        // Only the arrival of a reply matters here, not whether it reports success, so ids such as
        // c1 need not exist on the server.
        ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
        const auto request = server.lastRequest(QString::fromLatin1(c.path));
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->method, QByteArray("GET"));
        // These GET requests carry the session as "token"; the POST test below looks for "tokenSN"
        // instead.
        EXPECT_EQ(request->param("token"), CLNCommonConfig::currentUserToken());
        EXPECT_EQ(request->param("loginUserId"), kUser);
        for (auto it = c.params.cbegin(); it != c.params.cend(); ++it) {
            EXPECT_EQ(request->param(it.key()), it.value().toString()) << it.key().toStdString();
        }
    }
}

// A missing id list ends the call at once: no task is returned, and the completion runs with a
// null task and an invalid reply.
TEST_F(NetworkRequestTest, ResortWithoutIdsSendsNothing)
{
    int calls = 0;
    bool taskWasNull = false;
    const auto task = CLNContactNetwork::contactGroupResortGroups(
        std::nullopt, [&](const CLNRequestTaskPtr& t, const QVariant& reply) {
            ++calls;
            taskWasNull = !t && !reply.isValid();
        });
    EXPECT_EQ(task, nullptr);
    // Checked without any wait, so the completion must have run before contactGroupResortGroups()
    // returned.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(taskWasNull);
    // A null completion is accepted on this early exit too.
    EXPECT_EQ(CLNContactNetwork::contactGroupResortGroup(1, std::nullopt, nullptr), nullptr);
    // Gives anything that was queued a chance to run before the requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(NetworkRequestTest, PostAddsSessionParameters)
{
    // A canned success replaces the server's own handling of this path, so the test depends only
    // on what the client sends.
    server.setReply("helper/contacts/saveContactsCommonly", HttpReply::ok());
    CLNContactNetwork::commonPostRequest(
        "helper/contacts/saveContactsCommonly", { { "userId", "u1002;u1003" } }, counting());
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    const auto request = server.lastRequest("helper/contacts/saveContactsCommonly");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, QByteArray("POST"));
    // The semicolon must survive the encoding as part of the value and not split it into two
    // parameters.
    EXPECT_EQ(request->param("userId"), QStringLiteral("u1002;u1003"));
    EXPECT_EQ(request->param("tokenSN"), CLNCommonConfig::currentUserTokenSN());
    EXPECT_FALSE(CLNContactNetwork::checkErrorAbsent(lastReply));
}

// Fetches the same file twice per case, once by relative path and once by full URL, and expects
// both to agree. An empty body with status 200 yields an invalid reply, just like a 404.
TEST_F(NetworkRequestTest, RawRequests)
{
    const struct {
        const char* name;
        HttpReply reply;
        bool bytes;
    } cases[] = {
        { "bytes", HttpReply::raw("\x89PNG", "image/png"), true },
        { "empty", HttpReply::raw("", "image/png"), false },
        { "404", HttpReply::httpStatus(404, "missing"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completions = 0;
        server.setReply("files/a.bin", c.reply);
        CLNContactNetwork::httpGetNoJSON("files/a.bin", counting());
        ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
        EXPECT_EQ(lastReply.isValid(), c.bytes);
        if (c.bytes) {
            // The hex escape stops at P, which is no hex digit, so four bytes are expected: 0x89,
            // P, N, G.
            EXPECT_EQ(lastReply.toByteArray(), QByteArray("\x89PNG"));
        }
        completions = 0;
        // downloadResource() is given a complete URL; joining the strings like this relies on
        // baseUrl() ending in "/".
        CLNContactNetwork::downloadResource(QUrl(server.baseUrl().toString() + "files/a.bin"), counting());
        ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
        EXPECT_EQ(lastReply.isValid(), c.bytes);
    }
}

TEST_F(NetworkRequestTest, DownloadByGetFailureCallsOnlyFailure)
{
    server.setErrorStatus("files/gone", 500);
    int successes = 0;
    int failures = 0;
    CLNContactNetwork::downloadByGet(
        QUrl(server.baseUrl().toString() + "files/gone"), nullptr,
        [&](const CLNRequestTaskPtr&, const QByteArray&) { ++successes; },
        [&](const CLNRequestTaskPtr&, const QString&) { ++failures; });
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }));
    // Lets a late success or a second failure show up before the exact counts are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(failures, 1);

    server.setReply("files/ok", HttpReply::raw("data", "application/octet-stream"));
    QByteArray received;
    CLNContactNetwork::downloadByGet(
        QUrl(server.baseUrl().toString() + "files/ok"), nullptr,
        [&](const CLNRequestTaskPtr&, const QByteArray& data) { received = data; }, nullptr);
    // The wait watches the data itself, so the served body must not be empty, or success would
    // look like a timeout.
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QByteArray("data"));
}

// What the local server answers for the demo company.
TEST_F(NetworkRequestTest, DemoDirectoryStampAndPresence)
{
    // A stamp of 0 is answered with mode 0, a positive timeStamp and a URL on this server. Sending
    // that same stamp back below gives mode -1.
    CLNContactNetwork::checkServerContactTimestamp(0, counting());
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    ASSERT_FALSE(CLNContactNetwork::checkErrorAbsent(lastReply));
    const QVariantMap full = lastReply.toMap().value("resObj").toMap();
    EXPECT_EQ(full.value("mode").toInt(), 0);
    const qint64 stamp = full.value("timeStamp").toLongLong();
    EXPECT_GT(stamp, 0);
    EXPECT_TRUE(full.value("url").toString().startsWith(server.baseUrl().toString()));

    completions = 0;
    CLNContactNetwork::checkServerContactTimestamp(stamp, counting());
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_EQ(lastReply.toMap().value("resObj").toMap().value("mode").toInt(), -1);

    completions = 0;
    CLNContactNetwork::getUserOnlineInfo(counting());
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    const QVariantList states = lastReply.toMap().value("resObjs").toList();
    ASSERT_FALSE(states.isEmpty());
    QVariantMap mine;
    for (const QVariant& state : states) {
        if (state.toMap().value("userId").toString() == kUser) {
            mine = state.toMap();
        }
    }
    // If the user was not in the list, the map is still empty and the value reads as 0, so this
    // also fails for a missing entry.
    EXPECT_EQ(mine.value("activeStateOfPc").toInt(), 1);

    // A request without a session is refused, not served.
    CLNCommonConfig::onLogout();
    completions = 0;
    CLNContactNetwork::getUserOnlineInfo(counting());
    // The refusal comes through the ordinary completion, not as a forced logout.
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_TRUE(CLNContactNetwork::checkErrorAbsent(lastReply));
}

TEST_F(NetworkRequestTest, DemoPersonalGroupsRoundTrip)
{
    // Runs one request to its end and returns the reply. It waits before returning, so callers may
    // capture locals by reference. The checks are EXPECTs because a fatal ASSERT cannot be used in
    // a function that returns a value; after a timeout the map is therefore that of an earlier
    // call.
    const auto call = [&](const std::function<void(CLNContactResult)>& start) {
        completions = 0;
        start(counting());
        EXPECT_TRUE(waitUntil([&] { return completions > 0; }));
        EXPECT_FALSE(CLNContactNetwork::checkErrorAbsent(lastReply))
            << lastReply.toMap().value("msg").toString().toStdString();
        return lastReply.toMap();
    };
    // Fetches the list anew each time, so the checks see the server's state.
    const auto groups = [&] {
        return call([](auto r) { CLNContactNetwork::contactGroupFindAll(r); }).value("resObjs").toList();
    };

    const QVariantList before = groups();
    ASSERT_FALSE(before.isEmpty());
    const QVariantMap first = before.first().toMap();
    EXPECT_FALSE(first.value("users").toList().isEmpty());

    const int groupId = call([](auto r) { CLNContactNetwork::contactGroupCreateGroupWithName("新项目", r); })
                            .value("resObj")
                            .toMap()
                            .value("groupId")
                            .toInt();
    // A reply without the id would read as 0.
    EXPECT_GT(groupId, 0);
    auto employ = EmployEntity::dummyEmploy("u1010");
    const QVariantMap member
        = call([&](auto r) { CLNContactNetwork::contactGroupAddEmploy(employ, groupId, r); })
              .value("resObj")
              .toMap();
    EXPECT_EQ(member.value("userType").toInt(), 1);
    // An employee member's contact id leads to the employee's media-engine id.
    EXPECT_EQ(member.value("contactId").toString(),
        QStringLiteral("p_%1").arg(server.company().employee("u1010")->agoraId));
    const QVariantMap outside = call(
        [&](auto r) { CLNContactNetwork::contactGroupAddName("王顾问", QString(), QString(), groupId, r); })
                                    .value("resObj")
                                    .toMap();
    EXPECT_EQ(outside.value("userType").toInt(), 2);
    call([&](auto r) { CLNContactNetwork::contactGroupUpdateGroupWithName(groupId, "新项目组", r); });
    // Names only the new group, which is then expected at the front, ahead of the groups left out
    // of the list.
    call([&](auto r) { CLNContactNetwork::contactGroupResortGroups(QList<int> { groupId }, r); });

    QVariantMap created = groups().first().toMap();
    EXPECT_EQ(created.value("groupId").toInt(), groupId);
    EXPECT_EQ(created.value("groupName").toString(), QStringLiteral("新项目组"));
    // The employee u1010 and the outside contact added by name.
    EXPECT_EQ(created.value("users").toList().size(), 2);

    call([&](auto r) {
        CLNContactNetwork::contactGroupRemoveContacts({ outside.value("contactId").toString() }, groupId, r);
    });
    // Deletes the group while u1010 is still a member; only the outside contact was removed
    // before.
    call([&](auto r) { CLNContactNetwork::contactGroupDeleteGroup(groupId, r); });
    EXPECT_EQ(groups().size(), before.size());

    // Unknown groups are failures the caller sees.
    completions = 0;
    // Started directly, not through call(), because call() expects success and this id has just
    // been deleted.
    CLNContactNetwork::contactGroupDeleteGroup(groupId, counting());
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_TRUE(CLNContactNetwork::checkErrorAbsent(lastReply));
}

TEST_F(NetworkRequestTest, DemoFavourites)
{
    const auto post = [&](const char* path, const QVariantMap& params) {
        completions = 0;
        CLNContactNetwork::commonPostRequest(QString::fromLatin1(path), params, counting());
        EXPECT_TRUE(waitUntil([&] { return completions > 0; }));
        EXPECT_FALSE(CLNContactNetwork::checkErrorAbsent(lastReply));
        return lastReply.toMap();
    };
    // One page long enough for the whole demo list, starting at its beginning.
    const QVariantMap listParams { { "offsetId", 0 }, { "length", 10000 } };
    EXPECT_EQ(post("helper/contacts/getContactsCommonly", listParams).value("data").toString(),
        QStringLiteral("u1003,u1005"));
    post("helper/contacts/saveContactsCommonly", { { "userId", "u1007;u1008" } });
    post("helper/contacts/deleteContactsCommonly", { { "userId", "u1003" } });
    // Starting from u1003,u1005, saving adds u1007 and u1008 at the end and deleting drops u1003.
    // Ids are sent separated by semicolons but come back separated by commas.
    EXPECT_EQ(post("helper/contacts/getContactsCommonly", listParams).value("data").toString(),
        QStringLiteral("u1005,u1007,u1008"));
}
