/*
 * Sends group-management requests over HTTP to a test server seeded with the demo data, and checks
 * both the answers and the state the server then holds. The parameterized test runs one row of its
 * table per fixture, so every row begins with the freshly seeded group 2001. The other two tests
 * loop over their cases on a single server, so each case starts from what the one before it left
 * and their order matters. Both read the conversation list back as a member or former member, to
 * check what that user is shown after a change.
 */
#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/ChatService.h>
#include <testserver/Company.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// The demo's project group 2001: owner u1003, administrator u1002, members u1004, u1005,
// u1006, u1010, u1018.
struct RightsCase {
    const char* name;
    const char* userId;
    const char* path;
    // Sent after the token and group id that call() puts in by itself, so a row lists just what is
    // particular to its route.
    QList<QPair<QString, QString>> params;
    const char* refusal; // nullptr: accepted
    bool (*changed)(const Group* group) = nullptr; // what an accepted change did
};

class GroupServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.seedDemo();
        // A fatal failure in SetUp makes the framework skip the test body, so no request goes to a
        // server that did not start.
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }

    // Acts as any user by opening a session for that id on the server directly, a new one for each
    // call, so no login step is needed. Group 2001 goes along with every request, the one for the
    // conversation list included.
    QVariantMap call(const QString& userId, const QString& path, const QList<QPair<QString, QString>>& params)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), server.createSession(userId).token);
        form.addQueryItem(QStringLiteral("groupId"), QStringLiteral("2001"));
        for (const auto& param : params) {
            form.addQueryItem(param.first, param.second);
        }
        const HttpResult result = postForm(nam, server.baseUrl().resolved(QUrl(path)), form);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. After a failure here the caller still gets whatever JSON the
        // result holds.
        EXPECT_TRUE(result.finished);
        return result.json;
    }

    // The group's session in the user's conversation list; empty when it is not listed.
    QVariantMap listedGroupSession(const QString& userId)
    {
        // Built by the server's own rule instead of being spelled out, so the lookup matches the
        // id the list carries.
        const QString sessionId
            = ChatService::sessionIdByRule(QString::fromLatin1(kDemoAccount.domain), 61, QString(), QStringLiteral("2001"));
        const QVariantMap reply = call(userId, QStringLiteral("vclient/msg/getMsgSessions"), {});
        for (const QVariant& session : reply.value(QStringLiteral("resObjs")).toList()) {
            if (session.toMap().value(QStringLiteral("sessionId")).toString() == sessionId) {
                return session.toMap();
            }
        }
        return {};
    }

    // Valid only while the group exists: it dereferences the lookup, which gives null once the
    // group is dissolved. The result refers to the server's live object, so it shows later
    // changes.
    const Group& group() { return *server.company().group(QStringLiteral("2001")); }

    TestServer server;
    QNetworkAccessManager nam;
};

// Adds the parameter on top of the plain fixture, which stays usable for the TEST_F tests below.
class GroupRightsTest : public GroupServerTest, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(GroupRightsTest, OwnerAndAdministratorRightsAreEnforced)
{
    const RightsCase& c = GetParam();
    // Has to be a copy: a reference would follow the server's object and the comparisons below
    // would compare it with itself.
    const Group before = group();
    const QVariantMap reply = call(QString::fromLatin1(c.userId), QString::fromLatin1(c.path), c.params);
    if (c.refusal) {
        EXPECT_EQ(reply.value("result").toInt(), 1);
        EXPECT_EQ(reply.value("msg").toString(), QString::fromUtf8(c.refusal));
        // A refused change leaves the group as it was.
        ASSERT_TRUE(server.company().group(QStringLiteral("2001")));
        EXPECT_EQ(group().name, before.name);
        EXPECT_EQ(group().memberIds, before.memberIds);
        EXPECT_EQ(group().adminIds, before.adminIds);
    } else {
        EXPECT_EQ(reply.value("result").toInt(), 0) << reply.value("msg").toString().toStdString();
        // An accepted row without a check fails here instead of calling through a null function
        // pointer.
        ASSERT_TRUE(c.changed);
        // The raw lookup is passed, not group(), because null is the expected outcome when the
        // owner dissolves the group.
        EXPECT_TRUE(c.changed(server.company().group(QStringLiteral("2001"))));
    }
}

// The administrator rows sit on both sides of the upper limit: u1002 to u1006 make five and pass,
// u1010 makes six and is refused. In no_admin_left the single id, u1026, is not a member, and the
// refusal is the one about the count. Row names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Groups, GroupRightsTest,
    ::testing::Values(
        RightsCase{"member_renames", "u1004", "vclient/group/updateGroupName", {{"groupName", "新名"}},
            "只有群主或管理员可以操作"},
        RightsCase{"admin_renames", "u1002", "vclient/group/updateGroupName", {{"groupName", "新名"}}, nullptr,
            [](const Group* g) { return g->name == QStringLiteral("新名"); }},
        RightsCase{"member_removes", "u1004", "vclient/group/kick", {{"userId", "u1005"}}, "只有群主或管理员可以操作"},
        RightsCase{"admin_removes_owner", "u1002", "vclient/group/kick", {{"userId", "u1003"}}, "不能移除群主"},
        RightsCase{"admin_removes_stranger", "u1002", "vclient/group/kick", {{"userId", "u1026"}}, "该成员不在群里"},
        RightsCase{"admin_removes_member", "u1002", "vclient/group/kick", {{"userId", "u1005"}}, nullptr,
            [](const Group* g) { return !g->memberIds.contains(QStringLiteral("u1005")); }},
        RightsCase{"member_sets_admins", "u1004", "vclient/group/updateGroupAdmin", {{"userId", "u1004"}},
            "只有群主或管理员可以操作"},
        RightsCase{"no_admin_left", "u1002", "vclient/group/updateGroupAdmin", {{"userId", "u1026"}},
            "管理员人数须在1到5人之间"},
        RightsCase{"six_admins", "u1002", "vclient/group/updateGroupAdmin",
            {{"userId", "u1002,u1003,u1004,u1005,u1006,u1010"}}, "管理员人数须在1到5人之间"},
        RightsCase{"five_admins", "u1002", "vclient/group/updateGroupAdmin",
            {{"userId", "u1002,u1003,u1004,u1005,u1006"}}, nullptr, [](const Group* g) { return g->adminIds.size() == 5; }},
        RightsCase{"admin_dismisses", "u1002", "vclient/group/dissolve", {}, "只有群主可以解散群组"},
        RightsCase{"owner_dismisses", "u1003", "vclient/group/dissolve", {}, nullptr, [](const Group* g) { return g == nullptr; }},
        RightsCase{"member_adds", "u1004", "vclient/group/invite", {{"userId", "u1026"}}, nullptr,
            [](const Group* g) { return g->memberIds.contains(QStringLiteral("u1026")); }},
        RightsCase{"member_leaves", "u1004", "vclient/group/quit", {}, nullptr,
            [](const Group* g) { return !g->memberIds.contains(QStringLiteral("u1004")); }}),
    [](const ::testing::TestParamInfo<RightsCase>& info) { return std::string(info.param.name); });

// The owner is an administrator whatever list of administrators arrives, and the members
// are told only what changed: who became an administrator and who is one no longer.
TEST_F(GroupServerTest, TheOwnerStaysAnAdministratorAndTheNoticeSaysOnlyWhatChanged)
{
    // 2001: owner 李伟 (u1003), administrator 王芳 (u1002); 张静 (u1004), 刘洋 (u1005) members.
    const struct {
        const char* name;
        const char* actor;
        const char* userIds;
        // The stored list in its exact order. An owner left out is put in front, so "u1002" gives
        // u1003, u1002; an owner who was sent keeps the place sent, as in u1004, u1003, u1002.
        QStringList admins;
        const char* notice; // nullptr: none
    } cases[] = {
        { "the owner left out", "u1002", "u1002", { "u1003", "u1002" }, nullptr },
        { "the owner left out, one added", "u1002", "u1002,u1004", { "u1003", "u1002", "u1004" },
            "\u2068王芳\u2069将\u2068张静\u2069设为管理员" },
        { "the same again", "u1003", "u1004,u1003,u1002", { "u1004", "u1003", "u1002" }, nullptr },
        { "one removed", "u1003", "u1003,u1004", { "u1003", "u1004" }, "\u2068李伟\u2069取消了\u2068王芳\u2069的管理员身份" },
        { "one added, one removed", "u1004", "u1005", { "u1003", "u1005" },
            "\u2068张静\u2069将\u2068刘洋\u2069设为管理员，并取消了\u2068张静\u2069的管理员身份" },
    };
    // The cases build on each other: u1004 may act in the last one only because the second made it
    // an administrator and the fourth kept it. There the new list is u1003, u1005, so u1005 is
    // added and the actor itself drops out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the change, by u1006, who stays an ordinary member throughout.
        const QVariantMap before = listedGroupSession(QStringLiteral("u1006"));
        const QVariantMap reply = call(QString::fromLatin1(c.actor), QStringLiteral("vclient/group/updateGroupAdmin"),
            { { QStringLiteral("userId"), QString::fromLatin1(c.userIds) } });
        ASSERT_EQ(reply.value(QStringLiteral("result")).toInt(), 0) << reply.value("msg").toString().toStdString();
        EXPECT_EQ(group().adminIds, c.admins);
        // What a member's device gets: the group as it now is, and the notice.
        const QVariantMap info = call(QStringLiteral("u1006"), QStringLiteral("vclient/group/getGroupInfoById"), {});
        QStringList listedAdmins;
        for (const QVariant& member : info.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("members")).toList()) {
            if (member.toMap().value(QStringLiteral("isAdmin")).toBool()) {
                listedAdmins.append(member.toMap().value(QStringLiteral("userId")).toString());
            }
        }
        QStringList expected = c.admins;
        // Only who is marked matters here, not the order in which the reply lists the members, so
        // both sides are sorted.
        std::sort(expected.begin(), expected.end());
        std::sort(listedAdmins.begin(), listedAdmins.end());
        EXPECT_EQ(listedAdmins, expected);
        const QVariantMap after = listedGroupSession(QStringLiteral("u1006"));
        if (c.notice) {
            EXPECT_EQ(after.value(QStringLiteral("content")).toString(), QString::fromUtf8(c.notice));
        } else {
            // Compares the whole list entry, so a repeated notice with the same text would still
            // show if it altered another field.
            EXPECT_EQ(after, before) << "no notice of a change that did not happen";
        }
    }
    // Five with the owner added to the list are too many.
    const QVariantMap tooMany = call(QStringLiteral("u1003"), QStringLiteral("vclient/group/updateGroupAdmin"),
        { { QStringLiteral("userId"), QStringLiteral("u1002,u1004,u1005,u1006,u1010") } });
    EXPECT_EQ(tooMany.value(QStringLiteral("msg")).toString(), QStringLiteral("管理员人数须在1到5人之间"));
    // The refused list changed nothing: these are the administrators the last case left.
    EXPECT_EQ(group().adminIds, QStringList({ "u1003", "u1005" }));
}

// Someone no longer in a group finds it under its name in their conversation list on any
// device: the list names the group, which they can no longer fetch.
TEST_F(GroupServerTest, TheListOfSomeoneNoLongerInTheGroupNamesIt)
{
    const struct {
        const char* name;
        const char* actor;
        const char* path;
        // Empty where the route acts on the caller or the whole group; the parameter is sent all
        // the same.
        const char* userId;
        const char* gone;
    } cases[] = {
        { "removed", "u1002", "vclient/group/kick", "u1005", "u1005" },
        { "left", "u1006", "vclient/group/quit", "", "u1006" },
        { "dismissed", "u1003", "vclient/group/dissolve", "", "u1004" },
    };
    // Dissolving comes last because the other steps need the group, and it is checked through
    // u1004, who is still a member then, while u1005 and u1006 have already gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap reply = call(QString::fromLatin1(c.actor), QString::fromLatin1(c.path),
            { { QStringLiteral("userId"), QString::fromLatin1(c.userId) } });
        ASSERT_EQ(reply.value(QStringLiteral("result")).toInt(), 0) << reply.value("msg").toString().toStdString();
        const QVariantMap session = listedGroupSession(QString::fromLatin1(c.gone));
        // An empty map means the session is not listed at all, which would make the name check
        // below pointless.
        ASSERT_FALSE(session.isEmpty());
        EXPECT_EQ(session.value(QStringLiteral("sessionName")).toString(), QStringLiteral("客户端项目组"));
        EXPECT_EQ(call(QString::fromLatin1(c.gone), QStringLiteral("vclient/group/getGroupInfoById"), {}).value("result").toInt(), 1)
            << "the group itself is no longer theirs to fetch";
    }
}

} // namespace
