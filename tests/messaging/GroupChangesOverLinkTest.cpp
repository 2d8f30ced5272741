#include "LinkedClientFixture.h"

#include <FormPost.h>
#include <LinkPeer.h>

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/M2MessageBiz.h>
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

    // Another person's device, logged in on the link.
    std::unique_ptr<corvanel::test::LinkPeer> peerAs(const QString& userId)
    {
        auto peer = std::make_unique<corvanel::test::LinkPeer>();
        EXPECT_TRUE(peer->connectAs(server.tcpPort(), server.createSession(userId).tokenSN));
        EXPECT_TRUE(waitUntil([&] {
            const auto ids = server.connectionIds();
            return std::any_of(ids.begin(), ids.end(), [&](int c) { return server.linkLoginUserId(c) == userId; });
        }));
        return peer;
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

// A recall in a group reaches every member's device, not only the sender's: on the user's
// device the chat, the conversation's preview and its unread count drop the message. Only the
// sender may recall; someone outside the group hears nothing either way. A recalled message
// leaves the server's history.
TEST_F(GroupChangesOverLinkTest, ARecallInAGroupReachesEveryMembersDevice)
{
    const QString sender = QStringLiteral("u1004");
    const QString member = QStringLiteral("u1003");
    const QString outsider = QStringLiteral("u1030"); // in the lunch group only
    std::map<QString, std::unique_ptr<corvanel::test::LinkPeer>> peers;
    for (const QString& id : { sender, member, outsider }) {
        peers[id] = peerAs(id);
    }
    const QString conversationId = MCConversation::conversationIdWithGroupId(kProject);
    const QString text = QStringLiteral("这条发错了");
    ASSERT_TRUE(peers[sender]->send("APP2PORTAL",
        { { "operateType", "SENDMSG" }, { "markId", "recall-me" }, { "msgType", "61" }, { "target", kProject },
            { "contentType", "TEXT_PLAIN" }, { "content", text } }));
    qint64 id = 0;
    ASSERT_TRUE(waitUntil([&] {
        id = ChatService::serverIdForMarkId(server, QStringLiteral("recall-me"));
        return id != 0 && rows(QString::number(id)) == 1;
    }));
    MCConversationPtr conversation;
    ASSERT_TRUE(waitUntil([&] {
        conversation = MCChatBiz::findConversationById(conversationId);
        return conversation && conversation->lastMsgStringContent().contains(text);
    }));
    const qint32 unreadWithIt = conversation->unreadCount();
    EXPECT_GE(unreadWithIt, 1);
    // The server's history of the group, as a member's history panel reads it.
    const auto inHistory = [&] {
        const QVariantMap reply = post(member, QStringLiteral("vclient/msg/hisSearch"),
            { { "msgType", "61" }, { "target", kProject }, { "seekType", "END" } });
        const QVariantList messages = reply.value(QStringLiteral("resObjs")).toList();
        return std::any_of(messages.begin(), messages.end(),
            [&](const QVariant& m) { return m.toMap().value(QStringLiteral("userMsgId")).toLongLong() == id; });
    };
    EXPECT_TRUE(inHistory());

    const struct {
        const char* name;
        QString recaller;
        bool recalled;
    } cases[] = {
        { "another member's request is refused", member, false },
        { "the sender's request reaches every member", sender, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto revokes = [&] {
            int count = 0;
            for (const auto& frame : server.frames(corvanel::testserver::FrameDirection::FromClient, QStringLiteral("APP2PORTAL"))) {
                count += frame.json.value(QStringLiteral("operateType")).toString() == QLatin1String("REVOKE") ? 1 : 0;
            }
            return count;
        };
        const int before = revokes();
        ASSERT_TRUE(peers[c.recaller]->send("APP2PORTAL", { { "operateType", "REVOKE" }, { "userMsgId", id } }));
        ASSERT_TRUE(waitUntil([&] { return revokes() == before + 1; }));
        // A marker after the server's answer on each device: whatever comes first tells
        // whether the recall was passed on.
        for (const auto& [peerId, peer] : peers) {
            SCOPED_TRACE(peerId.toStdString());
            ASSERT_EQ(ChatService::pushGroupReadCounts(server, peerId, {}), 1);
            const QVariantMap first = peer->next("PORTAL2APP", [](const QVariantMap& o) {
                const QString operation = o.value(QStringLiteral("ext")).toMap().value(QStringLiteral("msgOpeateType")).toString();
                return operation == QLatin1String("REVOKE") || operation == QLatin1String("GUNREADSIZE");
            });
            const QVariantMap ext = first.value(QStringLiteral("ext")).toMap();
            const bool heard = ext.value(QStringLiteral("msgOpeateType")).toString() == QLatin1String("REVOKE");
            EXPECT_EQ(heard, c.recalled && peerId != outsider);
            if (heard) {
                EXPECT_EQ(ext.value(QStringLiteral("userMsgId")).toLongLong(), id);
            }
        }
        ASSERT_EQ(ChatService::pushGroupReadCounts(server, session.userId, {}), 1);
        if (c.recalled) {
            ASSERT_TRUE(waitUntil([&] { return scalar("SELECT mimeType FROM message WHERE msgId = ?", QString::number(id)) == QStringLiteral("14"); }));
            EXPECT_TRUE(waitUntil([&] { return conversation->unreadCount() == unreadWithIt - 1; })) << conversation->unreadCount();
            EXPECT_TRUE(waitUntil([&] { return !conversation->lastMsgStringContent().contains(text); }))
                << conversation->lastMsgStringContent().toStdString();
        } else {
            EXPECT_EQ(scalar("SELECT mimeType FROM message WHERE msgId = ?", QString::number(id)), QStringLiteral("0"));
            EXPECT_EQ(conversation->unreadCount(), unreadWithIt);
        }
        EXPECT_EQ(inHistory(), !c.recalled) << "a recalled message leaves the history";
    }
}

// A logout that clears the local data, then a login on a new message database: the server's
// conversation list brings back every conversation the user took part in (chats the user
// started, chats others started, groups written in or only read), each with its newest
// message, and what the user had read stays read.
TEST_F(GroupChangesOverLinkTest, EveryConversationComesBackAfterALogoutThatClearsTheDevice)
{
    const QString writer = QStringLiteral("u1006");
    const std::unique_ptr<corvanel::test::LinkPeer> peer = peerAs(writer);

    // The user writes to u1005 and in the project group; u1006 writes to the user, who reads
    // it; a message in the lunch group stays unread.
    const MCMessagePtr toColleague = MCMessage::buildTextMsgWithString(QStringLiteral("周报发你了"), 10, QStringLiteral("u1005"));
    ASSERT_EQ(sendAndSettle(toColleague, QStringLiteral("prv_u1005")), std::optional<bool>(true));
    const MCMessagePtr inGroup = MCMessage::buildTextMsgWithString(QStringLiteral("我来跟进"), 61, kProject);
    ASSERT_EQ(sendAndSettle(inGroup, MCConversation::conversationIdWithGroupId(kProject)), std::optional<bool>(true));
    ASSERT_TRUE(peer->send("APP2PORTAL",
        { { "operateType", "SENDMSG" }, { "markId", "from-u1006" }, { "msgType", "10" }, { "target", session.userId },
            { "contentType", "TEXT_PLAIN" }, { "content", QStringLiteral("下午开会吗") } }));
    const qint64 lunch = ChatService::deliver(server, session.userId,
        { { "senderId", "u1026" }, { "target", "2002" }, { "msgType", 61 }, { "contentType", "TEXT_PLAIN" },
            { "content", QStringLiteral("中午去食堂") } });
    ASSERT_TRUE(waitUntil([&] { return rows(QString::number(lunch)) == 1 && MCChatBiz::findConversationById(QStringLiteral("prv_u1006")); }));
    server.clearFrames();
    MCChatBiz::findConversationById(QStringLiteral("prv_u1006"))->setConversationAsReadWithTellServer(true, [](bool) {});
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& frame : server.frames(corvanel::testserver::FrameDirection::FromClient, QStringLiteral("APP2PORTAL"))) {
            if (frame.json.value(QStringLiteral("operateType")).toString() == QLatin1String("READMSG")) {
                return true;
            }
        }
        return false;
    }));

    // Logged out with the data cleared, then in again on a new database.
    CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    ASSERT_FALSE(MCChatBiz::findConversationById(QStringLiteral("prv_u1005")));
    std::optional<bool> loaded;
    M2MessageBiz::loadHistoryConversation([&](bool ok) { loaded = ok; });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
    ASSERT_TRUE(*loaded);

    const struct {
        QString conversationId;
        QString newest;
        qint32 unread;
    } cases[] = {
        { QStringLiteral("prv_u1005"), QStringLiteral("周报发你了"), 0 },
        { MCConversation::conversationIdWithGroupId(kProject), QStringLiteral("我来跟进"), 0 },
        { QStringLiteral("prv_u1006"), QStringLiteral("下午开会吗"), 0 },
        { MCConversation::conversationIdWithGroupId(QStringLiteral("2002")), QStringLiteral("中午去食堂"), 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conversationId.toStdString());
        MCConversationPtr conversation;
        EXPECT_TRUE(waitUntil([&] {
            conversation = MCChatBiz::findConversationById(c.conversationId);
            return conversation && conversation->lastMsgStringContent().contains(c.newest);
        })) << (conversation ? conversation->lastMsgStringContent().toStdString() : std::string("no conversation"));
        if (conversation) {
            EXPECT_EQ(conversation->unreadCount(), c.unread);
        }
    }
    // The other people's lists hold the chats too.
    const QString domain = QString::fromLatin1(kDemoAccount.domain);
    EXPECT_TRUE(serverSessions(QStringLiteral("u1005")).contains(ChatService::sessionIdByRule(domain, 10, session.userId, QStringLiteral("u1005"))));
    EXPECT_TRUE(serverSessions(writer).contains(ChatService::sessionIdByRule(domain, 10, writer, session.userId)));
}
