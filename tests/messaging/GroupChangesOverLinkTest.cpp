#include "LinkedClientFixture.h"

#include <FormPost.h>
#include <LinkPeer.h>

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCGroupBiz.h>
#include <testserver/DemoData.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <functional>
#include <map>
#include <memory>

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;
using corvanel::testserver::kDemoAccount;

namespace {

// The demo's project group 2001: owner u1003, administrator u1002 (the client), members
// u1004, u1005, u1006, u1010, u1018.
const QString kProject = QStringLiteral("2001");

// One row of the client's stored group; empty texts when there is none.
struct StoredGroup {
    QString name;
    QString icon;
    QStringList admins;
    QStringList members; // administrators included
};

StoredGroup storedGroup(const QString& groupId)
{
    StoredGroup group;
    CLNMessageDBUtil::groupQueue()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(), "SELECT name, iconURL, adminId, memberIDs FROM chatgroup WHERE groupId = ?");
        select.bind(1, static_cast<int64_t>(groupId.toLongLong()));
        if (select.executeStep()) {
            const auto text = [&](int column) { return QString::fromStdString(select.getColumn(column).getString()); };
            group.name = text(0);
            group.icon = text(1);
            group.admins = text(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
            group.members = group.admins + text(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
    });
    return group;
}

// The title the conversation list and the chat header show for the group's conversation.
QString title(const QString& groupId)
{
    const MCConversationPtr conversation = MCChatBiz::findConversationById(MCConversation::conversationIdWithGroupId(groupId));
    return conversation ? conversation->displayTitle() : QString();
}

} // namespace

// Group changes made by someone else reach the client's logged-in device, and changes the
// client makes reach the other members' devices.
class GroupChangesOverLinkTest : public LinkedClientTest {
protected:
    void SetUp() override
    {
        // The stored group keeps the members the directory knows.
        for (int number = 1002; number <= 1018; ++number) {
            const QString id = QStringLiteral("u%1").arg(number);
            C2Biz::addTempEmploy(EmployEntity::employWithId(id, id, QString(), QString(), QString()));
        }
        LinkedClientTest::SetUp();
    }

    // A form POST to the local server as `userId`; the reply's JSON object.
    QVariantMap post(const QString& userId, const QString& path, const QList<QPair<QString, QString>>& params)
    {
        const QString token = userId == session.userId ? session.token : server.createSession(userId).token;
        const QVariantMap reply = corvanel::test::postForm(nam, server.baseUrl(), token, path, params, kWaitMs);
        EXPECT_FALSE(reply.isEmpty()) << path.toStdString();
        return reply;
    }

    bool readOnly(const QString& groupId)
    {
        return scalar("SELECT readOnly FROM conversation WHERE cid = ?", MCConversation::conversationIdWithGroupId(groupId))
                   .toInt()
            == 1;
    }

    int notices(const QString& groupId)
    {
        return scalar("SELECT COUNT(1) FROM message WHERE cid = ? AND `from` = 'group_system'",
            MCConversation::conversationIdWithGroupId(groupId))
            .toInt();
    }

    // The session ids of the user's conversation list on the server.
    QStringList serverSessions(const QString& userId)
    {
        QStringList ids;
        const QVariantMap reply = post(userId, QStringLiteral("vclient/msg/getMsgSessions"), {});
        for (const QVariant& session : reply.value(QStringLiteral("resObjs")).toList()) {
            ids.append(session.toMap().value(QStringLiteral("sessionId")).toString());
        }
        return ids;
    }

    QNetworkAccessManager nam;
};

TEST_F(GroupChangesOverLinkTest, ChangesByOthersReachTheStoredGroupAndConversation)
{
    // Made by the project's owner with the client among its members.
    const QVariantMap created = post(QStringLiteral("u1003"), QStringLiteral("vclient/group/addGroup"),
        { { "userId", "u1002,u1004" }, { "groupName", QStringLiteral("周会") } });
    const QString fresh = created.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("id")).toString();
    ASSERT_FALSE(fresh.isEmpty()) << QJsonDocument::fromVariant(created).toJson().toStdString();

    struct Case {
        const char* name;
        const char* actor;
        const char* path;
        QString groupId;
        QList<QPair<QString, QString>> params;
        std::function<bool()> seen; // what the client holds once the change reached it
    };
    const Case cases[] = {
        { "created", nullptr, nullptr, fresh, {},
            [&] {
                const StoredGroup g = storedGroup(fresh);
                return g.name == QStringLiteral("周会") && g.members.contains(QStringLiteral("u1004")) && !readOnly(fresh)
                    && title(fresh) == QStringLiteral("周会");
            } },
        { "renamed", "u1003", "vclient/group/updateGroupName", kProject, { { "groupName", QStringLiteral("新名字") } },
            [] { return storedGroup(kProject).name == QStringLiteral("新名字") && title(kProject) == QStringLiteral("新名字"); } },
        { "member added", "u1003", "vclient/group/invite", kProject, { { "userId", "u1007" } },
            [] { return storedGroup(kProject).members.contains(QStringLiteral("u1007")); } },
        { "member removed", "u1003", "vclient/group/kick", kProject, { { "userId", "u1004" } },
            [] {
                const StoredGroup g = storedGroup(kProject);
                return !g.members.isEmpty() && !g.members.contains(QStringLiteral("u1004"));
            } },
        { "administrators", "u1003", "vclient/group/updateGroupAdmin", kProject, { { "userId", "u1002,u1005" } },
            [] { return storedGroup(kProject).admins.contains(QStringLiteral("u1005")); } },
        { "picture", "u1003", "vclient/group/updateGroupIcon", kProject, { { "icon", "resources/groupicon/new.jpg" } },
            [] { return storedGroup(kProject).icon.endsWith(QStringLiteral("new.jpg")); } },
        { "someone quit", "u1006", "vclient/group/quit", kProject, {},
            [] {
                const StoredGroup g = storedGroup(kProject);
                return !g.members.isEmpty() && !g.members.contains(QStringLiteral("u1006"));
            } },
        { "dismissed", "u1003", "vclient/group/dissolve", fresh, {}, [&] { return readOnly(fresh); } },
        { "client removed", "u1003", "vclient/group/kick", kProject, { { "userId", "u1002" } },
            [&] { return readOnly(kProject); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = notices(c.groupId);
        if (c.path) {
            QList<QPair<QString, QString>> params = c.params;
            params.append({ QStringLiteral("groupId"), c.groupId });
            const QVariantMap reply = post(QString::fromLatin1(c.actor), QString::fromLatin1(c.path), params);
            ASSERT_EQ(reply.value(QStringLiteral("result")).toInt(), 0) << reply.value("msg").toString().toStdString();
        }
        EXPECT_TRUE(waitUntil(c.seen, kWaitMs));
        // The change shows in the chat as the server's notice.
        const int expected = c.path ? before + 1 : 1;
        EXPECT_TRUE(waitUntil([&] { return notices(c.groupId) == expected; }, kWaitMs));
    }

    // Changes someone else made arrive unread.
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE cid = ? AND `from` = 'group_system' AND localRead = 1",
                  MCConversation::conversationIdWithGroupId(kProject)),
        QStringLiteral("0"));

    // The new group is in the members' conversation lists on the server, for a fresh login.
    const QString sessionId = ChatService::sessionIdByRule(QString::fromLatin1(kDemoAccount.domain), 61, QString(), fresh);
    EXPECT_TRUE(serverSessions(session.userId).contains(sessionId));
    EXPECT_TRUE(serverSessions(QStringLiteral("u1004")).contains(sessionId));
    EXPECT_FALSE(serverSessions(QStringLiteral("u1005")).contains(sessionId));
}

TEST_F(GroupChangesOverLinkTest, ChangesByTheClientReachTheOtherMembersDevices)
{
    // Two other members' devices: the owner, and a member the client then removes.
    std::map<QString, std::unique_ptr<corvanel::test::LinkPeer>> peers;
    for (const QString& id : { QStringLiteral("u1003"), QStringLiteral("u1004") }) {
        peers[id] = std::make_unique<corvanel::test::LinkPeer>();
        ASSERT_TRUE(peers[id]->connectAs(server.tcpPort(), server.createSession(id).tokenSN));
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto ids = server.connectionIds();
                return std::any_of(ids.begin(), ids.end(), [&](int c) { return server.linkLoginUserId(c) == id; });
            },
            kWaitMs));
    }

    struct Case {
        const char* name;
        std::function<void(MCGroupBiz::ResultBlock)> change;
        QString peer;
        int action; // 0: fetch the group again, 1: the conversation takes no more input
        QString text; // a part of the notice
    };
    const Case cases[] = {
        { "renamed", [](auto done) { MCGroupBiz::changeGroupName(QStringLiteral("评审组"), kProject.toInt(), done); },
            QStringLiteral("u1003"), 0, QStringLiteral("评审组") },
        { "member added",
            [](auto done) {
                MCGroupBiz::addEmploys({ QStringLiteral("u1007") }, kProject.toInt(),
                    [done](bool ok, const QString& msg, const ChatGroupEntityPtr&) { done(ok, msg); });
            },
            QStringLiteral("u1004"), 0, QStringLiteral("加入") },
        { "removed member's device",
            [](auto done) {
                MCGroupBiz::removeEmploy(QStringLiteral("u1004"), kProject.toInt(),
                    [done](bool ok, const QString& msg, const ChatGroupEntityPtr&) { done(ok, msg); });
            },
            QStringLiteral("u1004"), 1, QStringLiteral("移出") },
        { "remaining member's device", nullptr, // the same removal, seen by the owner
            QStringLiteral("u1003"), 0, QStringLiteral("移出") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change) {
            auto outcome = std::make_shared<std::optional<bool>>();
            c.change([outcome](bool ok, const QString&) { *outcome = ok; });
            ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }, kWaitMs));
            ASSERT_TRUE(**outcome);
        }
        const QVariantMap notice = peers[c.peer]->next("PORTAL2APP", [&](const QVariantMap& o) {
            return o.value(QStringLiteral("contentType")).toString() == QLatin1String("ACTION")
                && o.value(QStringLiteral("content")).toString().contains(c.text);
        });
        ASSERT_FALSE(notice.isEmpty()) << "the member's device is told";
        EXPECT_EQ(notice.value(QStringLiteral("msgType")).toInt(), 61);
        EXPECT_EQ(notice.value(QStringLiteral("target")).toString(), kProject);
        EXPECT_EQ(notice.value(QStringLiteral("senderId")).toString(), QStringLiteral("group_system"));
        EXPECT_EQ(notice.value(QStringLiteral("extAttr0")).toInt(), c.action);
    }

    // The client's own device gets the notices of its changes as already read.
    const auto notices = [&](const char* where) {
        return scalar(std::string("SELECT COUNT(1) FROM message WHERE cid = ? AND `from` = 'group_system'") + where,
            MCConversation::conversationIdWithGroupId(kProject))
            .toInt();
    };
    EXPECT_TRUE(waitUntil([&] { return notices("") == 3; }, kWaitMs));
    EXPECT_EQ(notices(" AND localRead IS NOT 1"), 0);
}
