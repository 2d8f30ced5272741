// The texts the server composes from people's names (group notices, the name of a group made
// without one) hold each name isolated, so a direction control in a name ends with it instead
// of reordering the words and names after it.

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

const QChar kFsi(0x2068);
const QChar kPdi(0x2069);
// The demo's project group 2001: owner u1003, administrator u1002, members u1004, u1005,
// u1006, u1010, u1018.
const QString kProject = QStringLiteral("2001");
// Each with a direction control: an override, and a name that also carries a stray closing
// isolate (which would end an isolate early).
const QString kOwnerName = QStringLiteral("李伟\u202Egnp.exe");
const QString kMemberName = QStringLiteral("王芳\u2069\u202Bfdp.txt");
const QString kMemberNameShown = QStringLiteral("王芳\u202Bfdp.txt");

class GroupNoticeNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.seedDemo();
        server.company().employee(QStringLiteral("u1003"))->name = kOwnerName;
        server.company().employee(QStringLiteral("u1005"))->name = kMemberName;
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }

    QVariantMap call(const QString& userId, const QString& path, const QList<QPair<QString, QString>>& params)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), token(userId));
        for (const auto& param : params) {
            form.addQueryItem(param.first, param.second);
        }
        const HttpResult result = postForm(nam, server.baseUrl().resolved(QUrl(path)), form);
        EXPECT_TRUE(result.finished);
        return result.json;
    }

    QString token(const QString& userId)
    {
        if (!tokens.contains(userId)) {
            tokens.insert(userId, server.createSession(userId).token);
        }
        return tokens.value(userId);
    }

    // The newest message of the group's session in the user's conversation list.
    QString lastNotice(const QString& userId, const QString& groupId)
    {
        const QString sessionId
            = ChatService::sessionIdByRule(QString::fromLatin1(kDemoAccount.domain), 61, QString(), groupId);
        const QVariantMap reply = call(userId, QStringLiteral("vclient/msg/getMsgSessions"), {});
        for (const QVariant& session : reply.value(QStringLiteral("resObjs")).toList()) {
            const QVariantMap map = session.toMap();
            if (map.value(QStringLiteral("sessionId")).toString() == sessionId) {
                return map.value(QStringLiteral("content")).toString();
            }
        }
        return {};
    }

    TestServer server;
    QNetworkAccessManager nam;
    QHash<QString, QString> tokens;
};

// Every name of `names` is in the text, each time between the isolate marks and nowhere
// bare; the marks pair up.
void expectIsolated(const QString& text, const QStringList& names)
{
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(text.count(kFsi), text.count(kPdi));
    int depth = 0;
    for (const QChar c : text) {
        depth += c == kFsi ? 1 : c == kPdi ? -1 : 0;
        EXPECT_GE(depth, 0) << "a closing mark before its opening one";
    }
    for (const QString& name : names) {
        const QString isolated = kFsi + name + kPdi;
        EXPECT_TRUE(text.contains(isolated)) << name.toStdString();
        EXPECT_EQ(text.count(name), text.count(isolated)) << "a bare " << name.toStdString();
    }
}

TEST_F(GroupNoticeNameTest, NamesInNoticesAreIsolated)
{
    const struct {
        const char* name;
        const char* actor;
        const char* path;
        QList<QPair<QString, QString>> params;
        QString said; // a part of the notice
        QStringList names; // isolated in it
    } cases[] = {
        { "renamed", "u1003", "vclient/group/updateGroupName", { { "groupName", QStringLiteral("项目\u202ERTL测试组") } },
            QStringLiteral("群名称改为"), { kOwnerName, QStringLiteral("项目\u202ERTL测试组") } },
        { "invited", "u1003", "vclient/group/invite", { { "userId", "u1026" } }, QStringLiteral("加入了群组"),
            { kOwnerName } },
        { "removed", "u1003", "vclient/group/kick", { { "userId", "u1005" } }, QStringLiteral("移出了群组"),
            { kOwnerName, kMemberNameShown } },
        { "administrators", "u1003", "vclient/group/updateGroupAdmin", { { "userId", "u1003,u1006" } },
            QStringLiteral("设为管理员"), { kOwnerName } },
        { "picture", "u1003", "vclient/group/updateGroupIcon", { { "icon", "resources/groupicon/x.jpg" } },
            QStringLiteral("群头像"), { kOwnerName } },
        { "dismissed", "u1003", "vclient/group/dissolve", {}, QStringLiteral("解散了群组"), { kOwnerName } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QString, QString>> params = c.params;
        params.append({ QStringLiteral("groupId"), kProject });
        const QVariantMap reply = call(QString::fromLatin1(c.actor), QString::fromLatin1(c.path), params);
        ASSERT_EQ(reply.value(QStringLiteral("result")).toInt(), 0) << reply.value("msg").toString().toStdString();
        const QString notice = lastNotice(QStringLiteral("u1004"), kProject);
        EXPECT_TRUE(notice.contains(c.said)) << notice.toStdString();
        expectIsolated(notice, c.names);
    }
}

TEST_F(GroupNoticeNameTest, AGroupMadeWithoutANameIsNamedAfterItsIsolatedMembers)
{
    const QVariantMap reply = call(QStringLiteral("u1005"), QStringLiteral("vclient/group/addGroup"),
        { { "userId", "u1003,u1004" } });
    ASSERT_EQ(reply.value(QStringLiteral("result")).toInt(), 0) << reply.value("msg").toString().toStdString();
    const QString groupId = reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("id")).toString();
    const Group* group = server.company().group(groupId);
    ASSERT_TRUE(group);
    const QString member = server.company().employee(QStringLiteral("u1004"))->name;
    // Its members in order, each apart from the next.
    EXPECT_EQ(group->name,
        QStringList({ kFsi + kMemberNameShown + kPdi, kFsi + kOwnerName + kPdi, kFsi + member + kPdi })
            .join(QStringLiteral("、")));
    EXPECT_EQ(reply.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("name")).toString(), group->name);
    // The creation notice names the creator and each member apart.
    const QString notice = lastNotice(QStringLiteral("u1004"), groupId);
    EXPECT_TRUE(notice.contains(QStringLiteral("创建了群组"))) << notice.toStdString();
    expectIsolated(notice, { kMemberNameShown, kOwnerName, member });
}

} // namespace
