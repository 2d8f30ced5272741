// The group settings panel of the demo user (u1002, an administrator of the project group
// 2001) while the group's owner (u1003) changes the group from their own client: the changes
// reach the user's device over the message link and the open panel follows them.

#include "directory/MCGroupModels.h"
#include "directory/MCGroupSettingVC.h"
#include "shell/IsolatedText.h"

#include "GroupFixture.h"

#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageSocketMgr.h>

#include <FormPost.h>

#include <QLineEdit>
#include <QListView>
#include <QMenu>

#include <gtest/gtest.h>

using namespace corvanel::test;

namespace {

// Upper bound in milliseconds for the waits and form POSTs below. A change must reach the server,
// cross the link and be applied by the panel before a condition can hold.
constexpr int kWaitMs = 30000;

// Adds a live message link for u1002 to the group fixture, plus helpers that act on the server as
// another person and read what the open panel shows.
class GroupSettingFollowTest : public GroupFixture {
protected:
    // Runs the base set-up first because the link needs the test server's port. The message
    // process keeps static state, so it is reset and left without a router before connecting;
    // otherwise a test could start with what the previous one left.
    void SetUp() override
    {
        GroupFixture::SetUp();
        CLNCommonConfig::setDeviceId(QStringLiteral("dev-1"));
        CLNIncomingMessageProcess::resetState();
        CLNIncomingMessageProcess::setRouter(nullptr);
        CLNMessageSocketMgr::setServer(QStringLiteral("http://127.0.0.1/"), server.tcpPort());
        ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
        // A successful connect() is not enough. The client must have sent its token and the server
        // must have tied a connection to u1002, or a change posted too early would have no link to
        // travel over.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto ids = server.connectionIds();
                return CLNMessageSocketMgr::sharedInstance().tokenSNSent()
                    && std::any_of(ids.begin(), ids.end(), [&](int id) { return server.linkLoginUserId(id) == QStringLiteral("u1002"); });
            },
            kWaitMs));
    }
    // Undoes the set-up in reverse: the panel goes while the link still exists, then the link
    // closes without reconnecting, and the server is given time to see that before the base takes
    // its parts down.
    void TearDown() override
    {
        panel.reset();
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        waitUntil([this] { return server.connectionCount() == 0; }, kWaitMs);
        CLNIncomingMessageProcess::resetState();
        CLNCommonConfig::setDeviceId(QString());
        GroupFixture::TearDown();
    }

    // What the other person's client asks of the server: a form POST as `userId`.
    QVariantMap postAs(const QString& userId, const QString& path, const QList<QPair<QString, QString>>& params)
    {
        // Creates a session for userId on each call, so the request carries that person's token
        // and leaves the app's own login alone. Just an empty reply fails here; callers that
        // depend on success compare "result" with 0 themselves.
        const QVariantMap reply = postForm(nam, server.baseUrl(), server.createSession(userId).token, path, params, kWaitMs);
        EXPECT_FALSE(reply.isEmpty()) << path.toStdString();
        return reply;
    }

    // Fetches the group and shows a new panel for it, destroying the previous one. The checks are
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    MCGroupSettingVC* open(qint32 groupId)
    {
        const ChatGroupEntityPtr group = fetchGroup(groupId);
        EXPECT_TRUE(group);
        panel.reset(MCGroupSettingVC::createWithGroup(group, nullptr));
        panel->resize(260, 640);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return panel.get();
    }

    // Searches the model by employee id on each call, so it can serve as a polled condition while
    // members come and go. Returns -1 when the person has no row.
    int rowOf(const QString& employId) const
    {
        for (int row = 0; row < panel->memberModel()->rowCount(); ++row) {
            if (panel->memberModel()->index(row, 0).data(MCContactRole::Id).toString() == employId) {
                return row;
            }
        }
        return -1;
    }

    // Builds a new menu each time, so the titles reflect the role the user has at that moment; the
    // unique_ptr deletes it again.
    QStringList menuTitlesFor(const QString& employId)
    {
        std::unique_ptr<QMenu> menu(panel->menuForRow(rowOf(employId)));
        QStringList titles;
        for (QAction* action : menu->actions()) {
            titles.append(action->text());
        }
        return titles;
    }

    QNetworkAccessManager nam;
    std::unique_ptr<MCGroupSettingVC> panel;
};

TEST_F(GroupSettingFollowTest, ThePanelFollowsTheOwnersChanges)
{
    open(kProject);
    ASSERT_TRUE(panel->adminMode());
    ASSERT_TRUE(panel->btnEditName()->isVisible());
    // An administrator who is not the owner is offered leaving, so this text must be the same
    // before and after the right is taken.
    EXPECT_EQ(panel->btnDismissOrExit()->text(), QStringLiteral("退出群聊"));
    EXPECT_TRUE(menuTitlesFor(QStringLiteral("u1004")).contains(QStringLiteral("移除联系人")));
    // The user begins a rename.
    panel->clickAtEditName();
    // The editor must be open before the right is taken, or the later check that it closes would
    // prove nothing.
    ASSERT_TRUE(panel->viewEditName()->isVisible());

    // The owner takes the user's administrator right away.
    ASSERT_EQ(postAs(QStringLiteral("u1003"), QStringLiteral("vclient/group/updateGroupAdmin"), { { "groupId", "2001" }, { "userId", "u1003" } })
                  .value(QStringLiteral("result"))
                  .toInt(),
        0);
    // The request carries the complete administrator list, not a difference: "u1003" alone drops
    // u1002, and "u1003,u1002" at the end brings the right back.
    ASSERT_TRUE(waitUntil([&] { return !panel->adminMode(); }, kWaitMs));
    EXPECT_FALSE(panel->btnEditName()->isVisible());
    EXPECT_FALSE(panel->btnEditAdmin()->isVisible());
    EXPECT_FALSE(panel->viewEditName()->isVisible()) << "the rename the user began cannot be made any more";
    EXPECT_TRUE(panel->labGroupName()->isVisible());
    // The names are isolated for display; what they say is the group's administrators.
    QString adminsShown = panel->labAdminNames()->toolTip();
    adminsShown.remove(IsolatedText::kFirstStrongIsolate).remove(IsolatedText::kPopDirectionalIsolate);
    EXPECT_EQ(adminsShown, QStringLiteral("管理员：") + panel->group()->adminNames());
    EXPECT_FALSE(menuTitlesFor(QStringLiteral("u1004")).contains(QStringLiteral("移除联系人")));
    EXPECT_EQ(panel->btnDismissOrExit()->text(), QStringLiteral("退出群聊"));

    // A new announcement and a new name, members added and removed: each shows while open.
    postAs(QStringLiteral("u1003"), QStringLiteral("vclient/groupNotice/saveNotice"),
        { { "groupId", "2001" }, { "title", QStringLiteral("通知") }, { "content", QStringLiteral("周五团建") } });
    postAs(QStringLiteral("u1003"), QStringLiteral("vclient/group/updateGroupName"),
        { { "groupId", "2001" }, { "groupName", QStringLiteral("新项目组") } });
    EXPECT_TRUE(waitUntil([&] { return panel->labGroupName()->text() == IsolatedText::isolated(QStringLiteral("新项目组")); }, kWaitMs))
        << panel->labGroupName()->text().toStdString();
    // Checked without a wait because the tip belongs to the same update as the label. The tip
    // holds the plain name, while the label's text has isolation marks around it.
    EXPECT_EQ(panel->labGroupName()->toolTip(), QStringLiteral("新项目组"));
    EXPECT_TRUE(waitUntil([&] { return panel->announcementContent()->toolTip() == QStringLiteral("周五团建"); }, kWaitMs))
        << panel->announcementContent()->toolTip().toStdString();

    postAs(QStringLiteral("u1003"), QStringLiteral("vclient/group/invite"), { { "groupId", "2001" }, { "userId", "u1007" } });
    postAs(QStringLiteral("u1003"), QStringLiteral("vclient/group/kick"), { { "groupId", "2001" }, { "userId", "u1004" } });
    // Waits for both changes in one condition, since the added row and the removed one need not
    // appear together.
    EXPECT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("u1007")) >= 0 && rowOf(QStringLiteral("u1004")) < 0; }, kWaitMs));
    // One person joined and one left, so the group of seven counts seven again.
    EXPECT_EQ(panel->labGroupMemberCount()->text(), QStringLiteral("群成员：7人"));

    // Given back: the controls return.
    postAs(QStringLiteral("u1003"), QStringLiteral("vclient/group/updateGroupAdmin"), { { "groupId", "2001" }, { "userId", "u1003,u1002" } });
    EXPECT_TRUE(waitUntil([&] { return panel->adminMode() && panel->btnEditName()->isVisible(); }, kWaitMs));
    EXPECT_TRUE(panel->btnEditAdmin()->isVisible());
}

// An announcement published, changed or deleted by another administrator while the panel is
// open shows there at once, with no other change of the group to carry it.
TEST_F(GroupSettingFollowTest, AnotherAdministratorsAnnouncementShowsInTheOpenPanel)
{
    open(kProject);
    // The label is looked up once and kept, so the panel has to update this same label through all
    // the steps.
    QLabel* shown = panel->announcementContent();
    // What the panel shows first: the group's latest announcement as the server has it.
    const QVariantList latest = postAs(QStringLiteral("u1002"), QStringLiteral("vclient/groupNotice/getNoticeList"),
        { { "groupId", "2001" }, { "startId", "0" }, { "rows", "1" } })
                                    .value(QStringLiteral("resObjs"))
                                    .toList();
    // With no announcement on the server the panel shows its placeholder text. The value is used
    // again as the last expectation, because deleting the new announcement must bring back what
    // was there before.
    const QString before = latest.isEmpty() ? QStringLiteral("暂无群公告")
                                            : latest.constFirst().toMap().value(QStringLiteral("content")).toString();
    // The panel's own first load must be over before anything is published; otherwise that load
    // could pick up the new text and the link would not be tested.
    ASSERT_TRUE(waitUntil([&] { return shown->toolTip() == before; }, kWaitMs)) << shown->toolTip().toStdString();

    const QVariantMap published = postAs(QStringLiteral("u1003"), QStringLiteral("vclient/groupNotice/saveNotice"),
        { { "groupId", "2001" }, { "title", QStringLiteral("通知") }, { "content", QStringLiteral("周五团建") } });
    ASSERT_EQ(published.value(QStringLiteral("result")).toInt(), 0);
    // The update and delete requests name the announcement by the id that the server gave it on
    // publishing.
    const QString noticeId = published.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("noticeId")).toString();
    // The steps build on one another and must run in this order. The first has no path because its
    // request was already sent above, where its reply was needed for the id.
    const struct {
        const char* name;
        const char* path;
        QList<QPair<QString, QString>> params;
        QString expected;
    } steps[] = {
        { "published", nullptr, {}, QStringLiteral("周五团建") },
        { "changed", "vclient/groupNotice/updateNotice",
            { { "noticeId", noticeId }, { "title", QStringLiteral("通知") }, { "content", QStringLiteral("周六团建") } },
            QStringLiteral("周六团建") },
        { "deleted", "vclient/groupNotice/deleteNotice", { { "noticeId", noticeId } }, before },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.path) {
            ASSERT_EQ(postAs(QStringLiteral("u1003"), QString::fromLatin1(step.path), step.params).value(QStringLiteral("result")).toInt(), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return shown->toolTip() == step.expected; }, kWaitMs)) << shown->toolTip().toStdString();
    }
}

} // namespace
