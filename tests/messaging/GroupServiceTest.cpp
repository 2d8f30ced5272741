/*
 * Runs the group entity and the group service against a local test server and the message
 * database. The entity tests build a group from one row or one server record and look at what is
 * derived from it. The service tests start an asynchronous call, wait until its completion sets a
 * flag, and then compare the request the server got, the values handed to the completion and the
 * chatgroup row. A reply queued with enqueueReply takes the place of the server's own answer for
 * that path, so it has to be queued before the call. Steps within a test build on each other
 * through the shared server and database state.
 */
#include "ServicesFixture.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/NotificationCenter.h>

#include "../../testserver/src/GroupService.h"

#include <QCoreApplication>

#include <SQLiteCpp/Column.h>

using corvanel::testserver::HttpReply;

namespace {

// Keeps the list's order and any repeats, so comparing the result checks order and duplicates as
// well as membership.
QStringList ids(const QList<EmployEntityPtr>& employs)
{
    QStringList result;
    for (const EmployEntityPtr& employ : employs) {
        result.append(employ->employId());
    }
    return result;
}

// Builds a group from one chatgroup row with the given columns.
ChatGroupEntityPtr groupFromRow(const char* adminId, const char* memberIDs, const char* flag, const char* icon = "")
{
    // Filled inside the block and returned after it, which relies on inDatabase running the block
    // before it returns.
    ChatGroupEntityPtr group;
    CLNMessageDBUtil::groupQueue()->inDatabase([&](corvanel::Database& db) {
        // A SELECT without FROM yields one row of literals, so the chatgroup table is not
        // involved; the aliases supply the column names the entity reads. The ids and the icon are
        // quoted as text, while flag is pasted in bare, so "1" becomes an integer and "NULL" a
        // real SQL NULL. An argument containing a single quote would break the statement.
        SQLite::Statement row(db.raw(),
            std::string("SELECT 12 AS groupId, '") + adminId + "' AS adminId, '" + memberIDs + "' AS memberIDs, "
                + flag + " AS flag, '" + icon + "' AS iconURL, 'Sales' AS name, 'sales' AS namePinyin, 20 AS memberCount");
        // The statement has no current row until it is stepped, and the entity reads its columns
        // from the current row.
        row.executeStep();
        group = ChatGroupEntity::groupWithResultSet(row);
    });
    return group;
}

} // namespace

using GroupEntityTest = ServicesTest;

TEST_F(GroupEntityTest, FromRow)
{
    const ChatGroupEntityPtr group = groupFromRow("u1004,u1003", "u1002,u1003,u1004,u9999", "0");
    EXPECT_EQ(ids(group->admins()), QStringList({"u1004", "u1003"}));
    // Administrators first, each member once, unknown ids dropped; the stored count stays.
    EXPECT_EQ(ids(group->members()), QStringList({"u1004", "u1003", "u1002"}));
    EXPECT_EQ(group->memberCount(), 20);
    // The title takes its number from the stored count, 20, although only three of the ids resolve
    // to people.
    EXPECT_EQ(group->groupNameWithMemberCount(), "Sales (20)");
    EXPECT_EQ(group->adminNames(), "员工u1004, 员工u1003");
    EXPECT_TRUE(group->isAdmin("u1003"));
    EXPECT_FALSE(group->isAdmin("u1002"));
    EXPECT_TRUE(group->isMember("u1002"));
    // Ids are matched exactly: neither a leading space nor a different letter case is smoothed
    // over.
    EXPECT_FALSE(group->isMember(" u1002"));
    EXPECT_FALSE(group->isMember("U1002"));
    EXPECT_FALSE(group->isDismissed());

    struct FlagCase {
        const char* flag;
        bool dismissed;
    };
    // Only 1 marks a group as dismissed. Another number or a NULL, as in a row inserted without a
    // flag, leaves it active.
    for (const FlagCase& c : {FlagCase{"1", true}, FlagCase{"2", false}, FlagCase{"NULL", false}}) {
        EXPECT_EQ(groupFromRow("", "", c.flag)->isDismissed(), c.dismissed) << c.flag;
    }
    // An empty id text gives an empty list, not one member with an empty id.
    EXPECT_TRUE(groupFromRow("", "", "0")->members().isEmpty());
    // A stored picture that is no server address is not followed.
    EXPECT_TRUE(groupFromRow("", "", "0", "file:///etc/passwd")->groupIcon().isEmpty());
    EXPECT_EQ(groupFromRow("", "", "0", "https://cdn.example/g.jpg")->groupIcon(), QUrl("https://cdn.example/g.jpg"));
}

TEST_F(GroupEntityTest, FromServerRecord)
{
    // u7777 is marked as administrator but is not in the directory, so it must be missing from
    // both lists. u1003 carries no isAdmin key and counts as an ordinary member.
    const QVariantMap record{{"id", 77}, {"name", "研发群"}, {"memberCount", 5}, {"icon", "resources/g/77.jpg"},
        {"members", QVariantList{QVariantMap{{"userId", "u1005"}, {"isAdmin", true}}, QVariantMap{{"userId", "u1003"}},
                        QVariantMap{{"userId", "u7777"}, {"isAdmin", true}}}}};
    const ChatGroupEntityPtr group = ChatGroupEntity::groupWithDictionary(record);
    EXPECT_EQ(group->groupId(), 77);
    EXPECT_EQ(ids(group->members()), QStringList({"u1005", "u1003"}));
    EXPECT_EQ(ids(group->admins()), QStringList({"u1005"}));
    // A relative picture path is joined to the server's base address, whereas the row test above
    // keeps a complete https address as it is.
    EXPECT_EQ(group->groupIcon(), QUrl(server.baseUrl().toString() + "resources/g/77.jpg"));
    // The record brings no reading of the name, so the entity has to derive one itself.
    EXPECT_FALSE(group->pinyinName().isEmpty());

    // Explicit nulls, as a JSON reply may carry them, are treated like absent keys: no members, id
    // 0, count 0, and MCGroupChatTVC_TITLE shown in place of the name.
    const ChatGroupEntityPtr empty = ChatGroupEntity::groupWithDictionary(
        {{"members", QVariant::fromValue(nullptr)}, {"name", QVariant::fromValue(nullptr)}});
    EXPECT_EQ(empty->groupId(), 0);
    EXPECT_TRUE(empty->members().isEmpty() && empty->admins().isEmpty());
    EXPECT_EQ(empty->displayName(), "MCGroupChatTVC_TITLE");
    EXPECT_EQ(empty->groupNameWithMemberCount(), "MCGroupChatTVC_TITLE (0)");
    EXPECT_TRUE(ChatGroupEntity::groupWithDictionary({{"icon", "file:///home/u/.ssh/id_rsa"}})->groupIcon().isEmpty());

    // Equality rests on the group id alone: the same id with another name is equal, and comparing
    // with null is simply false.
    ChatGroupEntity other;
    other.setGroupId(77);
    other.setName("another name");
    EXPECT_TRUE(group->isEqual(&other));
    EXPECT_FALSE(group->isEqual(empty.get()));
    EXPECT_FALSE(group->isEqual(nullptr));
}

using GroupServiceTest = ServicesTest;

TEST_F(GroupServiceTest, DownloadReplacesRowsAndFailureKeepsThem)
{
    // Two leftovers to tell replacing from merging: 999 is unknown to the server and must vanish,
    // while 2002 is known and must lose its old name and its dismissed flag.
    exec("INSERT INTO chatgroup(groupId, name, memberIDs, flag) VALUES (999, 'stale', 'u1', 0), (2002, 'x', '', 1)");
    bool done = false;
    bool ok = false;
    QList<ChatGroupEntityPtr> groups;
    MCGroupBiz::downloadAllGroupAndSave2DB([&](bool success, const QList<ChatGroupEntityPtr>& list) {
        ok = success;
        groups = list;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    ASSERT_TRUE(ok);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(scalar("SELECT group_concat(groupId) FROM (SELECT groupId FROM chatgroup ORDER BY groupId)"), "2001,2002");
    // Administrators come first in memberIDs too. Only four ids are stored because the directory
    // lacks the other three members, yet memberCount stays at the server's 7.
    EXPECT_EQ(scalar("SELECT adminId || '|' || memberIDs || '|' || memberCount || '|' || flag || '|' || ownerId FROM chatgroup "
                     "WHERE groupId = 2001"),
        "u1003,u1002|u1003,u1002,u1004,u1005|7|0|u1003");
    // This list leaves out dismissed groups, so finding two also shows that the download cleared
    // the flag 1 inserted for 2002.
    EXPECT_EQ(MCGroupBiz::findAllGroupFromDB().size(), 2);
    // Read back, the group names its owner as the server did.
    const ChatGroupEntityPtr stored = MCGroupBiz::findGroupFromDBWithGroupId(2001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ownerId(), "u1003");

    // A failure reports once and changes nothing, dismissed marks included.
    MCGroupBiz::_makeGroupRecordDeleted(2002);
    server.enqueueReply("vclient/group/getMyGroups", HttpReply::failure("忙"));
    // A counter is needed because the done flag would look the same after a second call.
    int calls = 0;
    // ok is still true and groups still holds two entries from the first download, so the checks
    // below pass only if the failed call overwrites both.
    done = false;
    MCGroupBiz::downloadAllGroupAndSave2DB([&](bool success, const QList<ChatGroupEntityPtr>& list) {
        ++calls;
        ok = success;
        groups = list;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM chatgroup"), "2");
    EXPECT_EQ(scalar("SELECT flag FROM chatgroup WHERE groupId = 2002"), "1");
}

TEST_F(GroupServiceTest, ASaveThatNamesNoOwnerKeepsTheStoredOne)
{
    // Saves group 31 and reads it back from the database as "owner|name", so each expectation sees
    // the stored row and not the object that was saved.
    const auto save = [](const char* ownerId, const char* name) {
        auto group = std::make_shared<ChatGroupEntity>();
        group->setGroupId(31);
        group->setName(QString::fromUtf8(name));
        group->setOwnerId(QString::fromUtf8(ownerId));
        CLNMessageDBUtil::groupQueue()->inDatabase([&](corvanel::Database& db) { MCGroupBiz::saveGroup2DB(db, group, true); });
        const ChatGroupEntityPtr read = MCGroupBiz::findGroupFromDBWithGroupId(31);
        return read ? read->ownerId() + "|" + read->name() : QStringLiteral("none");
    };
    EXPECT_EQ(save("u1003", "a"), "u1003|a");
    // An empty owner means "not stated": the name moves on from a to b while u1003 stays.
    EXPECT_EQ(save("", "b"), "u1003|b");
    // The ownership passed on: the new owner replaces the old.
    EXPECT_EQ(save("u1004", "c"), "u1004|c");
    // Three saves under one id must end as one row, not three.
    EXPECT_EQ(scalar("SELECT count(*) FROM chatgroup WHERE groupId = 31"), "1");
}

TEST_F(GroupServiceTest, DownloadKeepsTheFirstOfTwiceListedGroups)
{
    // Both entries have id 12. The first has a name and members, the second only a different name,
    // so the surviving row tells which one won.
    const QVariantMap withMembers{{"id", 12}, {"name", "A"}, {"members", QVariantList{QVariantMap{{"userId", "u1003"}}}}};
    const QVariantMap without{{"id", 12}, {"name", "B"}};
    server.enqueueReply("vclient/group/getMyGroups", HttpReply::ok({{"resObjs", QVariantList{withMembers, without}}}));
    bool done = false;
    QList<ChatGroupEntityPtr> groups;
    MCGroupBiz::downloadAllGroupAndSave2DB([&](bool, const QList<ChatGroupEntityPtr>& list) {
        groups = list;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    // The completion's list still holds both entries as the server sent them; the duplicate is
    // dropped only in the table, where the count and the name join to "1A".
    EXPECT_EQ(groups.size(), 2);
    EXPECT_EQ(scalar("SELECT count(*) || name FROM chatgroup"), "1A");
}

TEST_F(GroupServiceTest, CreateSendsOnlyDirectoryEntriesAndStoresTheGroup)
{
    // A selectable item that is not an employee. It has no employee id to send, so the service
    // must skip it without failing the whole call.
    struct NotAnEmploy : C2SelectItem {
        QString selectDisplayTitle() const override { return "group"; }
    };
    const QList<std::shared_ptr<C2SelectItem>> picked{
        C2Biz::findEmployById("u1003"), std::make_shared<NotAnEmploy>(), C2Biz::findEmployById("u1004")};
    bool done = false;
    ChatGroupEntityPtr created;
    MCGroupBiz::createGroupWithName(QString(), picked, [&](bool success, const QString&, const ChatGroupEntityPtr& group) {
        EXPECT_TRUE(success);
        created = group;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    const auto request = server.lastRequest("vclient/group/addGroup");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("userId"), "u1003,u1004");
    // With no name given, the parameter is left out altogether instead of being sent empty.
    EXPECT_FALSE(request->params.contains("groupName"));
    ASSERT_TRUE(created);
    // The request named only u1003 and u1004. The server adds the creator, u1002, first and as the
    // only administrator, which makes the count 3.
    EXPECT_EQ(ids(created->members()), QStringList({"u1002", "u1003", "u1004"}));
    EXPECT_EQ(ids(created->admins()), QStringList({"u1002"}));
    EXPECT_EQ(created->memberCount(), 3);
    const ChatGroupEntityPtr stored = MCGroupBiz::findGroupFromDBWithGroupId(created->groupId());
    ASSERT_TRUE(stored);
    EXPECT_EQ(ids(stored->members()), QStringList({"u1002", "u1003", "u1004"}));

    done = false;
    // The function accepts lists of employees as well as lists of selectable items, so the empty
    // list spells out its element type. Picking nobody does not hold the request back.
    MCGroupBiz::createGroupWithName("午饭", QList<EmployEntityPtr>{}, [&](bool, const QString&, const ChatGroupEntityPtr&) {
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(server.lastRequest("vclient/group/addGroup")->param("groupName"), "午饭");
    EXPECT_EQ(server.lastRequest("vclient/group/addGroup")->param("userId"), "");
}

TEST_F(GroupServiceTest, ChangesSendTheirParametersAndRefreshTheRow)
{
    // run adapts the differing completions to one shape, so a single loop can drive every change.
    // Only the parameters in expected are compared; additional ones would not fail the test.
    struct Call {
        const char* path;
        std::function<void(std::function<void(bool, ChatGroupEntityPtr)>)> run;
        QVariantMap expected;
    };
    // The order matters because the calls act on the same group one after another: u1005 is
    // invited and then removed, so the final row must hold u1026 but not u1005.
    const QList<Call> calls{
        {"vclient/group/invite",
            [](auto done) {
                MCGroupBiz::addEmploys({"u1026", "u1005"}, 2001,
                    [done](bool ok, const QString&, const ChatGroupEntityPtr& g) { done(ok, g); });
            },
            {{"userId", "u1026,u1005"}, {"groupId", "2001"}}},
        {"vclient/group/kick",
            [](auto done) {
                MCGroupBiz::removeEmploy("u1005", 2001,
                    [done](bool ok, const QString&, const ChatGroupEntityPtr& g) { done(ok, g); });
            },
            {{"userId", "u1005"}, {"groupId", "2001"}}},
        {"vclient/group/updateGroupAdmin",
            [](auto done) {
                MCGroupBiz::changeGroupAdmins({"u1002", "u1004"}, 2001,
                    [done](bool ok, const QString&, const ChatGroupEntityPtr& g) { done(ok, g); });
            },
            {{"userId", "u1002,u1004"}, {"groupId", "2001"}}},
        {"vclient/group/updateGroupName",
            [](auto done) {
                // This completion delivers no group, so null is passed on to fit the common shape.
                MCGroupBiz::changeGroupName("新名字", 2001, [done](bool ok, const QString&) { done(ok, nullptr); });
            },
            {{"groupName", "新名字"}, {"groupId", "2001"}}},
    };
    for (const Call& call : calls) {
        bool done = false;
        bool ok = false;
        call.run([&](bool success, ChatGroupEntityPtr) {
            ok = success;
            done = true;
        });
        ASSERT_TRUE(wait(done)) << call.path;
        EXPECT_TRUE(ok) << call.path;
        const auto request = server.lastRequest(call.path);
        ASSERT_TRUE(request) << call.path;
        for (auto it = call.expected.cbegin(); it != call.expected.cend(); ++it) {
            EXPECT_EQ(request->param(it.key()), it.value().toString()) << call.path << " " << it.key().toStdString();
        }
    }
    // Every change re-read the group, so the row shows the server's state.
    EXPECT_EQ(server.requestCount("vclient/group/getGroupInfoById"), 4);
    const ChatGroupEntityPtr stored = MCGroupBiz::findGroupFromDBWithGroupId(2001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), "新名字");
    // Only u1002 and u1004 were sent, yet u1003 heads the list: the owner remains an administrator
    // without being named.
    EXPECT_EQ(ids(stored->admins()), QStringList({"u1003", "u1002", "u1004"}));
    EXPECT_TRUE(stored->isMember("u1026"));
    EXPECT_FALSE(stored->isMember("u1005"));
}

TEST_F(GroupServiceTest, ChangeSucceedsEvenWhenTheRefreshFails)
{
    // Only the re-read that follows the change is made to fail; the invitation itself gets the
    // server's normal answer.
    server.enqueueReply("vclient/group/getGroupInfoById", HttpReply::failure("刷新失败"));
    bool done = false;
    bool ok = false;
    // Starts as a real object so that the null check at the end proves the completion passed null,
    // and not that the variable was never written.
    ChatGroupEntityPtr refreshed = std::make_shared<ChatGroupEntity>();
    MCGroupBiz::addEmploys({"u1026"}, 2001, [&](bool success, const QString& msg, const ChatGroupEntityPtr& group) {
        ok = success;
        refreshed = group;
        // The text of the failed refresh must not leak into the result of a change that succeeded.
        EXPECT_TRUE(msg.isEmpty());
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_TRUE(ok);
    EXPECT_EQ(refreshed, nullptr);
}

TEST_F(GroupServiceTest, FailuresCarryTheServersTextOrTheFixedOne)
{
    bool done = false;
    QString message;
    // The client is u1002, an administrator but not the owner, so the server refuses and its own
    // wording has to reach the caller unchanged.
    MCGroupBiz::dismissGroupWithGroupId(2001, [&](bool success, const QString& msg) {
        EXPECT_FALSE(success);
        message = msg;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(message, "只有群主可以解散群组"); // u1003 owns it

    // A bare HTTP error brings no message from the server, so the client's fixed network text is
    // expected instead.
    server.enqueueReply("vclient/group/getGroupInfoById", HttpReply::httpStatus(500));
    done = false;
    MCGroupBiz::findGroupById(2001, [&](bool success, const QString& msg, const ChatGroupEntityPtr& group) {
        EXPECT_FALSE(success);
        EXPECT_EQ(group, nullptr);
        message = msg;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(message, "哎呀呀,网络通讯失败了,请稍候再试");
}

TEST_F(GroupServiceTest, ForcedLogoutNeverReachesTheCompletion)
{
    bool forced = false;
    QObject context;
    // Registered before the request goes out, so the notification cannot be missed.
    corvanel::NotificationCenter::defaultCenter().addObserver(
        QString(kNotifyForceLogout), [&](const corvanel::Notification&) { forced = true; }, &context);
    server.enqueueReply("vclient/group/quit", HttpReply::envelope(9, "下线"));
    bool completed = false;
    MCGroupBiz::quitGroup(2001, [&](bool, const QString&) { completed = true; });
    ASSERT_TRUE(wait(forced));
    // Gives a completion queued behind the notification the chance to run. Without this, the check
    // below could pass merely because the completion had not come yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
}

TEST_F(GroupServiceTest, LeavingMarksTheRowUntilTheNextRead)
{
    bool done = false;
    // Fills the table first, so that leaving has a row to mark.
    MCGroupBiz::downloadAllGroupAndSave2DB([&](bool, const QList<ChatGroupEntityPtr>&) { done = true; });
    ASSERT_TRUE(wait(done));

    done = false;
    bool ok = false;
    MCGroupBiz::quitGroup(2002, [&](bool success, const QString&) {
        ok = success;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    ASSERT_TRUE(ok);
    EXPECT_EQ(server.lastRequest("vclient/group/quit")->param("groupId"), "2002");
    const QList<ChatGroupEntityPtr> listed = MCGroupBiz::findAllGroupFromDB();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first()->groupId(), 2001);
    EXPECT_TRUE(MCGroupBiz::searchWithKey(QStringLiteral("午餐")).isEmpty());
    // The row is marked, not deleted: the list and the search skip it, while a lookup by id still
    // returns it with its dismissed state.
    const ChatGroupEntityPtr left = MCGroupBiz::findGroupFromDBWithGroupId(2002);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->isDismissed());

    // A new picture reaches the row only with the next read.
    done = false;
    MCGroupBiz::changeGroupIconpath("https://cdn.example/new.jpg", 2001, [&](bool success, const QString&) {
        ok = success;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_TRUE(ok);
    // The change has already succeeded on the server, but unlike a rename it does not refresh the
    // row. Code that needs the new picture has to call findGroupById first, as the next step does.
    EXPECT_NE(MCGroupBiz::findGroupFromDBWithGroupId(2001)->groupIcon(), QUrl("https://cdn.example/new.jpg"));
    done = false;
    MCGroupBiz::findGroupById(2001, [&](bool, const QString&, const ChatGroupEntityPtr&) { done = true; });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(MCGroupBiz::findGroupFromDBWithGroupId(2001)->groupIcon(), QUrl("https://cdn.example/new.jpg"));
}

TEST_F(GroupServiceTest, SearchMatchesNameOrPinyinInAnyCase)
{
    // One row for each way to match or miss: the name in another case, the reading with the key at
    // its end, neither, and a dismissed group that would match on both but must stay out.
    exec("INSERT INTO chatgroup(groupId, name, namePinyin, memberIDs, flag) VALUES "
         "(1, 'AB team', 'zz', '', 0), (2, '其他', 'qitaab', '', 0), (3, 'none', 'none', '', 0), (4, 'Abc', 'ABC', '', 1)");
    QStringList names;
    for (const ChatGroupEntityPtr& group : MCGroupBiz::searchWithKey("ab")) {
        names.append(group->name());
    }
    // The order is not that of the ids; it agrees with the readings in ascending order, qitaab
    // before zz.
    EXPECT_EQ(names, QStringList({"其他", "AB team"}));
}

// Group names are found by their reading as people are: with or without spaces, in full, by
// initials or both.
TEST_F(GroupServiceTest, SearchFindsAGroupByItsReadingTypedAsPeopleTypeIt)
{
    exec("INSERT INTO chatgroup(groupId, name, namePinyin, memberIDs, flag) VALUES "
         "(1, '客户端项目组', 'ke hu duan xiang mu zu', '', 0), (2, '客服组', 'ke fu zu', '', 0)");
    // A key may start at any word of the reading, as xiangmu does at the fourth. It then takes
    // consecutive words, each in full or by its beginning: khd is ke-hu-duan by initials, and
    // kehud is ke and hu in full plus the d of duan. kez fails because in neither name does a word
    // starting with z follow ke directly.
    const struct {
        const char* key;
        QStringList names;
    } cases[] = {
        { "ke hu", { "客户端项目组" } },
        { "kehu", { "客户端项目组" } },
        { "khd", { "客户端项目组" } },
        { "kehud", { "客户端项目组" } },
        { "xiangmu", { "客户端项目组" } },
        { "ke", { "客服组", "客户端项目组" } },
        { "kfz", { "客服组" } },
        { "kez", {} }, // a word skipped
        { "客户", { "客户端项目组" } },
    };
    for (const auto& c : cases) {
        QStringList names;
        for (const ChatGroupEntityPtr& group : MCGroupBiz::searchWithKey(QString::fromUtf8(c.key))) {
            names.append(group->name());
        }
        // The order is compared too: for "ke", the reading "ke fu zu" comes before "ke hu duan
        // xiang mu zu".
        EXPECT_EQ(names, c.names) << c.key;
    }
}

TEST_F(GroupServiceTest, ReadListsStoreTheUnreadCountAndNotify)
{
    // Sets up message 880 in the project group as already read by u1002 and u1004, which leaves
    // five of its seven members unread.
    corvanel::testserver::GroupService::recordGroupMessage(server, "880", "2001", {"u1002", "u1004"});
    // The local row starts at -1, a value no count can produce, so the 5 found later must have
    // been written by this call.
    exec("INSERT INTO message(msgId, remoteUnread) VALUES ('880', -1)");
    bool notified = false;
    QObject context;
    corvanel::NotificationCenter::defaultCenter().addObserver(
        QString(kNotifyGroupMessageRemoteUnreadChanged),
        [&](const corvanel::Notification&) { notified = true; }, &context);
    bool done = false;
    QList<EmployEntityPtr> unread;
    QList<EmployEntityPtr> read;
    MCGroupBiz::unreadWithMsgId(880, 2001,
        [&](bool success, const QString&, const QList<EmployEntityPtr>& u, const QList<EmployEntityPtr>& r) {
            EXPECT_TRUE(success);
            unread = u;
            read = r;
            done = true;
        });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(server.lastRequest("vclient/group/unreadList")->param("userMsgId"), "880");
    // The group id given to unreadWithMsgId is not sent; the request identifies the message by its
    // own id.
    EXPECT_FALSE(server.lastRequest("vclient/group/unreadList")->params.contains("groupId"));
    EXPECT_EQ(ids(read), QStringList({"u1002", "u1004"}));
    // Members the directory lacks still appear, with the server's name.
    EXPECT_EQ(ids(unread), QStringList({"u1003", "u1005", "u1006", "u1010", "u1018"}));
    // Position 2 is u1006, one of the members the directory does not know, so this name can only
    // come from the server's reply.
    EXPECT_EQ(unread.at(2)->name(), "陈婷");
    EXPECT_EQ(scalar("SELECT remoteUnread FROM message WHERE msgId = '880'"), "5");
    // Waited for separately, since the notification may arrive after the completion; if it has
    // already come, the wait is over at once.
    ASSERT_TRUE(wait(notified));
}

TEST_F(GroupServiceTest, SharedFilesAreRecordsNewestFirst)
{
    // The time is in milliseconds and later than those of the two files the group already has, so
    // this one must come first in the combined list.
    corvanel::testserver::GroupService::addSharedFile(
        server, "2001", "otherList", "会议录音.mp3", "storage/file/demo/a.mp3", 10, 1'800'000'000'999LL, "");
    bool done = false;
    QList<MCFileRecord> all, documents, pictures, others;
    MCGroupBiz::groupShareFiles(2001, [&](bool success, const QString&, const QList<MCFileRecord>& a,
                                          const QList<MCFileRecord>& d, const QList<MCFileRecord>& p,
                                          const QList<MCFileRecord>& o) {
        EXPECT_TRUE(success);
        all = a;
        documents = d;
        pictures = p;
        others = o;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(server.lastRequest("vclient/group/getGroupShared")->method, "GET");
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(0).displayName, "会议录音.mp3");
    // The trailing 999 ms are cut off, not rounded; rounding would give 1'800'000'001.
    EXPECT_EQ(all.at(0).createTime.toSecsSinceEpoch(), 1'800'000'000); // milliseconds dropped
    EXPECT_EQ(all.at(1).displayName, "界面草图.png");
    ASSERT_EQ(pictures.size(), 1);
    // Only the entries in the pictures list get a thumbnail address; a document and the recording
    // among the others have none.
    EXPECT_FALSE(pictures.first().thumbFileURL.isEmpty());
    ASSERT_EQ(documents.size(), 1);
    EXPECT_TRUE(documents.first().thumbFileURL.isEmpty());
    EXPECT_EQ(documents.first().fileLength, 48213);
    EXPECT_TRUE(others.first().thumbFileURL.isEmpty());
}

// The personal contacts first, in their groups' order, then the stored groups.
TEST_F(GroupServiceTest, ContactsAndGroupsTogether)
{
    const auto member = [](const char* id, const char* name) {
        return QVariantMap { { "contactId", id }, { "userName", name }, { "userType", 2 } };
    };
    // Three contact groups, the middle one empty: it must add nothing and must not disturb the
    // order c1, c2, c3 across its neighbours.
    C2ContactGroupBiz::_cacheSaveGroups({
        QVariantMap { { "groupId", 1 }, { "groupName", "客户" },
            { "users", QVariantList { member("c1", "甲"), member("c2", "乙") } } },
        QVariantMap { { "groupId", 2 }, { "groupName", "空" }, { "users", QVariantList {} } },
        QVariantMap { { "groupId", 3 }, { "groupName", "供应商" }, { "users", QVariantList { member("c3", "丙") } } },
    });
    bool done = false;
    MCGroupBiz::downloadAllGroupAndSave2DB([&](bool, const QList<ChatGroupEntityPtr>&) { done = true; });
    ASSERT_TRUE(wait(done));

    QStringList found;
    for (const MCGroupBiz::ContactOrGroup& entry : MCGroupBiz::findContactAndGroup()) {
        // get_if gives null when the entry is not a contact, and std::get then takes the chat
        // group, throwing if the entry held anything else.
        if (const auto* contact = std::get_if<C2ContactGroupMemberPtr>(&entry)) {
            found << QStringLiteral("contact ") + (*contact)->contactId();
        } else {
            found << QStringLiteral("group %1").arg(std::get<ChatGroupEntityPtr>(entry)->groupId());
        }
    }
    QStringList expected { "contact c1", "contact c2", "contact c3" };
    // The group part of the expectation comes from findAllGroupFromDB itself, so the combined list
    // is held to the same order, whatever that order is.
    for (const ChatGroupEntityPtr& group : MCGroupBiz::findAllGroupFromDB()) {
        expected << QStringLiteral("group %1").arg(group->groupId());
    }
    // Three contacts and two groups. Without this count, the comparison below would also pass if
    // both calls returned no groups at all.
    EXPECT_EQ(expected.size(), 5); // the demo user is in two groups
    EXPECT_EQ(found, expected);
}
