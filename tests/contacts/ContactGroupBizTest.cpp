/*
 * Drives the personal contact groups against a local test server: fetching and caching them,
 * changing them, searching them and reporting failures. The fixture imports the demo company's
 * directory first, so that members can be matched to employees. Operations finish through a
 * callback, which the helpers turn into a Result by waiting for it. Queued replies stand in for
 * the server's own answer where a test needs a failure or an odd envelope; otherwise the server
 * keeps the changes, and a fresh download shows them.
 */
#include "DirectoryTestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>
#include <testserver/DemoData.h>
#include <testserver/DirectoryArchive.h>
#include <testserver/TestServer.h>

#include <QFileInfo>

#include <gtest/gtest.h>

using corvanel::NotificationCenter;
using corvanel::test::staysFalse;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;
using corvanel::testserver::TestServer;

namespace {

const QString kUser = QString::fromLatin1(corvanel::testserver::kDemoAccount.userId);
const QString kDomain = QString::fromLatin1(corvanel::testserver::kDemoAccount.domain);

// (success, text) of one completion.
struct Result {
    // Kept apart from ok, so that a failed completion can be told from one that has not arrived.
    bool done = false;
    bool ok = false;
    QString text;
};

class ContactGroupBizTest : public contacts_test::ServerDirectoryFixture {
protected:
    void SetUp() override
    {
        ServerDirectoryFixture::SetUp();
        // Without the imported directory the lookup of "u1010" and the employ() of a member would
        // have nothing to resolve against.
        ASSERT_TRUE(C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(server.company(), {})));
    }

    // Fetches the groups and waits for the answer, which also refreshes the cache that
    // loadGroupsFromCache, findAllMembers and searchWithKey read. A failed fetch is reported as a
    // test failure, so tests that want one call downloadAllGroup directly.
    QList<C2ContactGroupPtr> download()
    {
        QList<C2ContactGroupPtr> groups;
        Result r;
        C2ContactGroupBiz::downloadAllGroup([&](bool ok, const QString& text, const QList<C2ContactGroupPtr>& g) {
            r = { true, ok, text };
            groups = g;
        });
        // The ASSERT macros return without a value and cannot be used in a method that returns
        // one, hence EXPECT here.
        EXPECT_TRUE(waitUntil([&] { return r.done; }));
        EXPECT_TRUE(r.ok) << r.text.toStdString();
        return groups;
    }
    // Returns the first group with this exact name, or nullptr. The pointer is borrowed: the list
    // passed in keeps the group alive.
    C2ContactGroup* named(QList<C2ContactGroupPtr>& groups, const QString& name)
    {
        for (const C2ContactGroupPtr& group : groups) {
            if (group->groupName() == name) {
                return group.get();
            }
        }
        return nullptr;
    }
    // Hands a completion block to start and waits until it is called. Callers wrap the operation
    // in a lambda and pass the block on, which lets one helper serve each operation that reports
    // just success and a text.
    Result wait(const std::function<void(C2ContactGroupBiz::Block)>& start)
    {
        Result r;
        start([&r](bool ok, const QString& text) { r = { true, ok, text }; });
        EXPECT_TRUE(waitUntil([&] { return r.done; }));
        return r;
    }
};

} // namespace

TEST_F(ContactGroupBizTest, CacheFileRules)
{
    EXPECT_FALSE(C2ContactGroupBiz::loadGroupsFromCache()) << "no file before the first fetch";
    EXPECT_TRUE(C2ContactGroupBiz::findAllMembers().isEmpty());
    const QString first = C2ContactGroupBiz::_saveFilePath();
    EXPECT_TRUE(first.endsWith(QStringLiteral("C2ContactGroupCacheFile_%1_%2").arg(kUser, kDomain)));

    QList<C2ContactGroupPtr> groups = download();
    ASSERT_EQ(groups.size(), 2);
    // Read at once, before the wait for the file below, so the new groups must be available even
    // if the write is still under way.
    const std::optional<QList<C2ContactGroupPtr>> cached = C2ContactGroupBiz::loadGroupsFromCache();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), 2);
    EXPECT_EQ(C2ContactGroupBiz::findAllMembers().size(), 3);
    const QString file = CLNContactCacheMgr::path4relative(first);
    // The file appears some time after the completion, so it is polled for instead of checked
    // once.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(file).isFile(); })) << "written off the GUI thread";
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(CLNContactCacheMgr::path4relative(QStringLiteral("x"))).absolutePath())
        << "the file lies directly in the Caches folder";

    // A failed fetch keeps the file; an empty list replaces it with an empty list.
    server.enqueueReply(QStringLiteral("vclient/contacts/getPersonalGroupsAndUsers"), HttpReply::failure(QStringLiteral("忙")));
    Result failed;
    C2ContactGroupBiz::downloadAllGroup([&](bool ok, const QString& text, const QList<C2ContactGroupPtr>&) {
        failed = { true, ok, text };
    });
    ASSERT_TRUE(waitUntil([&] { return failed.done; }));
    EXPECT_FALSE(failed.ok);
    // The two groups from the first download are still there after the failure.
    EXPECT_EQ(C2ContactGroupBiz::loadGroupsFromCache()->size(), 2);
    server.enqueueReply(QStringLiteral("vclient/contacts/getPersonalGroupsAndUsers"),
        HttpReply::ok({ { QStringLiteral("resObjs"), QVariantList() } }));
    EXPECT_TRUE(download().isEmpty());
    // Checked apart from isEmpty, because a cached empty list means that the user has no groups,
    // while an empty optional means that nothing was cached.
    ASSERT_TRUE(C2ContactGroupBiz::loadGroupsFromCache());
    EXPECT_TRUE(C2ContactGroupBiz::loadGroupsFromCache()->isEmpty());

    // Another domain of the same user has a file of its own.
    contacts_test::login(kUser, QStringLiteral("other.example"));
    EXPECT_NE(C2ContactGroupBiz::_saveFilePath(), first);
    EXPECT_FALSE(C2ContactGroupBiz::loadGroupsFromCache());
}

TEST_F(ContactGroupBizTest, ChangesAgainstTheServer)
{
    QList<C2ContactGroupPtr> groups = download();
    // The ids are taken from the server's answer and used below as the target of the move and in
    // the new order.
    const int team = named(groups, QStringLiteral("常用联系人"))->groupId();
    const int outside = named(groups, QStringLiteral("外部联系人"))->groupId();

    int created = 0;
    Result r;
    C2ContactGroupBiz::createGroupWithName(QStringLiteral("新组"), [&](bool ok, const QString& text, int id) {
        r = { true, ok, text };
        created = id;
    });
    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    ASSERT_TRUE(r.ok);
    // Since created starts at 0, a positive value shows that the server's id reached the callback.
    EXPECT_GT(created, 0);

    EXPECT_TRUE(wait([&](auto b) { C2ContactGroupBiz::renameGroup(created, QStringLiteral("改名"), b); }).ok);

    C2ContactGroupMemberPtr member;
    r = {};
    // An employee of the imported directory is added, so the resulting member must link back to
    // that employee.
    C2ContactGroupBiz::addEmploy(C2Biz::findEmployById(QStringLiteral("u1010")), created,
        [&](bool ok, const QString& text, const C2ContactGroupMemberPtr& m) {
            r = { true, ok, text };
            member = m;
        });
    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    ASSERT_TRUE(member);
    ASSERT_TRUE(member->employ());
    EXPECT_EQ(member->employ()->employId(), QStringLiteral("u1010"));

    r = {};
    C2ContactGroupMemberPtr stranger;
    // A contact typed by name, with neither mobile nor email, has no employee behind it.
    C2ContactGroupBiz::addName(QStringLiteral("王律师"), QString(), QString(), created,
        [&](bool ok, const QString& text, const C2ContactGroupMemberPtr& m) {
            r = { true, ok, text };
            stranger = m;
        });
    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    ASSERT_TRUE(r.ok);
    const auto sent = server.lastRequest(QStringLiteral("vclient/contacts/savePersonalUser"));
    // Such a contact goes out with type "2" and an empty user id.
    EXPECT_EQ(sent->param(QStringLiteral("userType")), QStringLiteral("2"));
    // Presence is checked apart from the value, so that a parameter left out does not pass for an
    // empty one.
    EXPECT_TRUE(sent->params.contains(QStringLiteral("mobile")));
    EXPECT_TRUE(sent->param(QStringLiteral("mobile")).isEmpty());
    EXPECT_TRUE(sent->param(QStringLiteral("userId")).isEmpty());

    // The next two steps empty the new group: "u1010" moves to the team group and the typed
    // contact is deleted. The download below relies on this.
    EXPECT_TRUE(wait([&](auto b) { C2ContactGroupBiz::moveMember(member->contactId(), team, b); }).ok);
    EXPECT_TRUE(wait([&](auto b) { C2ContactGroupBiz::deleteMember(stranger->contactId(), created, b); }).ok);
    EXPECT_TRUE(wait([&](auto b) { C2ContactGroupBiz::groupResort(QList<int> { outside, created, team }, b); }).ok);
    // The order travels as one comma-separated parameter, in the sequence given by the caller.
    EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/contacts/updatePersonalGroupOrder"))->param(QStringLiteral("groupId")),
        QStringLiteral("%1,%2,%3").arg(outside).arg(created).arg(team));

    // A fresh download shows the combined result: the groups come in the new order, the middle one
    // is renamed and empty, and the last one has 3 members, its former two plus the moved "u1010".
    groups = download();
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0)->groupId(), outside);
    EXPECT_EQ(groups.at(1)->groupName(), QStringLiteral("改名"));
    EXPECT_TRUE(groups.at(1)->members().isEmpty());
    EXPECT_EQ(groups.at(2)->members().size(), 3);

    // This overload takes just the contact id, unlike the call above that names the group as well.
    EXPECT_TRUE(wait([&](auto b) { C2ContactGroupBiz::deleteMember(member->contactId(), b); }).ok);
    EXPECT_TRUE(wait([&](auto b) { C2ContactGroupBiz::deleteGroup(created, b); }).ok);
    // With the created group gone, the count is back to the two groups at the start.
    EXPECT_EQ(download().size(), 2);
}

TEST_F(ContactGroupBizTest, FailureTexts)
{
    const QString deletePath = QStringLiteral("vclient/contacts/deletePersonalGroup");
    // The text depends on how far the reply can be read. A message from the server is passed on as
    // it is, an envelope without one yields the operation's own text, and a reply that is no
    // object or has status 500 yields the general communication error.
    const struct {
        const char* name;
        HttpReply reply;
        QString expected;
    } cases[] = {
        { "server message", HttpReply::failure(QStringLiteral("分组不存在")), QStringLiteral("分组不存在") },
        { "no message: the operation's own text", HttpReply::envelope(1), QStringLiteral("删除联系人分组失败") },
        { "not an object", HttpReply::raw("[1]", "application/json"), QStringLiteral("服务端通讯错误") },
        { "no reply", HttpReply::httpStatus(500), QStringLiteral("服务端通讯错误") },
    };
    for (const auto& c : cases) {
        // The reply is fixed in advance, so it does not matter whether a group with id 1 exists.
        server.enqueueReply(deletePath, c.reply);
        const Result r = wait([](auto b) { C2ContactGroupBiz::deleteGroup(1, b); });
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.text, c.expected) << c.name;
    }

    // A missing list fails with the communication error too, although no reply was queued for it.
    Result none = wait([](auto b) { C2ContactGroupBiz::groupResort(std::nullopt, b); });
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.text, QStringLiteral("服务端通讯错误"));

    // A forced logout calls no completion.
    int forced = 0;
    // The observer counts into a local variable, so it is removed again further down.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QString(kNotifyForceLogout), [&](const corvanel::Notification&) { ++forced; });
    server.enqueueReply(deletePath, HttpReply::envelope(9, QStringLiteral("下线")));
    bool called = false;
    C2ContactGroupBiz::deleteGroup(1, [&](bool, const QString&) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return forced == 1; }));
    // That a callback does not come can be seen only by waiting, so this gives a late one 200 ms
    // to show up after the notification.
    EXPECT_TRUE(staysFalse([&] { return called; }, 200));
    NotificationCenter::defaultCenter().removeObserver(token);

    // A group created from a reply without "resObj" has id 0.
    CLNCommonConfig::setForceLogoutMode(false);
    server.enqueueReply(QStringLiteral("vclient/contacts/savePersonalGroup"), HttpReply::ok());
    // Starts at -1, so that the expected 0 must have come from the callback.
    int id = -1;
    bool done = false;
    C2ContactGroupBiz::createGroupWithName(QStringLiteral("x"), [&](bool ok, const QString&, int groupId) {
        EXPECT_TRUE(ok);
        id = groupId;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(id, 0);
}

TEST_F(ContactGroupBizTest, SearchFindsOnlyDirectoryMembers)
{
    // The returned list is not needed; the download fills the cache that the search reads.
    download();
    // u1003 李伟, u1004 张静 in one group; 张律师 is an outside contact.
    const auto names = [](const QList<C2ContactGroupMemberPtr>& members) {
        QStringList list;
        for (const auto& m : members) {
            list << m->name();
        }
        return list;
    };
    // The reading as people type it, as in every search by name.
    for (const char* key : { "zhangjing", "zhang jing", "zj", "zhangj", "zjing" }) {
        EXPECT_EQ(names(C2ContactGroupBiz::searchWithKey(QString::fromLatin1(key))), QStringList { QStringLiteral("张静") })
            << key;
    }
    EXPECT_EQ(names(C2ContactGroupBiz::searchWithKey(QStringLiteral("张"))), QStringList { QStringLiteral("张静") })
        << "the outside 张律师 is never found";
    // Neither case nor the space between syllables matters.
    EXPECT_EQ(names(C2ContactGroupBiz::searchWithKey(QStringLiteral("LI WEI"))), QStringList { QStringLiteral("李伟") });
    // An empty key finds nobody rather than everybody.
    EXPECT_TRUE(C2ContactGroupBiz::searchWithKey(QString()).isEmpty());
    EXPECT_TRUE(C2ContactGroupBiz::searchWithKey(QStringLiteral("13900001111")).isEmpty());
}

// Names and contact details typed by the user travel as whole query values, whatever they hold.
TEST_F(ContactGroupBizTest, FreeTextReachesTheServerAsTyped)
{
    // Each of these characters has a meaning in a query: "&" and "=" separate parameters, "#"
    // starts a fragment, "+" may be read as a space, and an unescaped "%41" would arrive as "A".
    const QString tricky = QStringLiteral("A&B=C #1+2 %41?/;");
    int created = 0;
    Result r;
    C2ContactGroupBiz::createGroupWithName(tricky, [&](bool ok, const QString& text, int id) {
        r = { true, ok, text };
        created = id;
    });
    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    ASSERT_TRUE(r.ok) << r.text.toStdString();

    C2ContactGroupMemberPtr member;
    r = {};
    // The mobile number holds both a plus and a space, so confusing the two would change it.
    C2ContactGroupBiz::addName(tricky, QStringLiteral("+86 139&0000"), QStringLiteral("a+b@x.com"), created,
        [&](bool ok, const QString& text, const C2ContactGroupMemberPtr& m) {
            r = { true, ok, text };
            member = m;
        });
    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    ASSERT_TRUE(r.ok) << r.text.toStdString();

    QList<C2ContactGroupPtr> groups = download();
    // Finding the group by its exact name already proves that the name made the round trip
    // unchanged.
    C2ContactGroup* group = named(groups, tricky);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->members().size(), 1);
    EXPECT_EQ(group->members().first()->name(), tricky);
    EXPECT_EQ(group->members().first()->mobile(), QStringLiteral("+86 139&0000"));
    EXPECT_EQ(group->members().first()->email(), QStringLiteral("a+b@x.com"));
}
