#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/Company.h>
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
    QList<QPair<QString, QString>> params;
    const char* refusal; // nullptr: accepted
    bool (*changed)(const Group* group) = nullptr; // what an accepted change did
};

class GroupRightsTest : public ::testing::TestWithParam<RightsCase> {
protected:
    void SetUp() override
    {
        server.seedDemo();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }

    QVariantMap call(const QString& userId, const QString& path, const QList<QPair<QString, QString>>& params)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), server.createSession(userId).token);
        form.addQueryItem(QStringLiteral("groupId"), QStringLiteral("2001"));
        for (const auto& param : params) {
            form.addQueryItem(param.first, param.second);
        }
        const HttpResult result = postForm(nam, server.baseUrl().resolved(QUrl(path)), form);
        EXPECT_TRUE(result.finished);
        return result.json;
    }

    const Group& group() { return *server.company().group(QStringLiteral("2001")); }

    TestServer server;
    QNetworkAccessManager nam;
};

TEST_P(GroupRightsTest, OwnerAndAdministratorRightsAreEnforced)
{
    const RightsCase& c = GetParam();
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
        ASSERT_TRUE(c.changed);
        EXPECT_TRUE(c.changed(server.company().group(QStringLiteral("2001"))));
    }
}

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

} // namespace
