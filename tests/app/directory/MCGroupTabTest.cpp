/*
 * Drives the group tab, the contacts tab's group details, the group settings panel and the
 * administrator chooser as a user would, against a test server and a local database. Most tests
 * arrange the server's data or the stored rows, open a screen, click or trigger an action, and
 * wait for a signal or a condition. They then compare what the screen shows with the requests the
 * server received, the notifications posted and the messages in the HUD. Notifications, the HUD,
 * the language and several caches are shared by the whole process, so logs and spies are made just
 * before an action and shared settings are put back afterwards.
 */
#include "directory/MCContactCellDelegate.h"
#include "directory/MCContactEmployDetailVC.h"
#include "directory/MCEntContactHomeVC.h"
#include "directory/MCGroupHomeVC.h"
#include "directory/MCGroupModels.h"
#include "directory/MCGroupSettingVC.h"
#include "directory/MCSelectWC.h"

#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"

#include "GroupFixture.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCNotifications.h>

#include <testserver/ChatService.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <QAbstractItemModelTester>
#include <QPainter>
#include <QStandardItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace corvanel::test;
using corvanel::test::waitUntil;

namespace {

// Clicks the centre of a row with a real mouse event, so the view's own handling of flags and
// selection takes part.
void click(QAbstractItemView* view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    // A row outside the visible part has a rectangle outside the viewport, and a click there would
    // miss it.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Keeps the menu's order, so comparing the list with an expected one checks the order and the
// absence of extra items as well as the texts.
QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles.append(action->text());
    }
    return titles;
}

// Finds a member by employee id, as the rows' order is the model's business. Returns -1 when there
// is no such row, which tests also use to show that a member is gone.
int rowOf(const MCGroupMemberModel* model, const QString& employId)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(MCContactRole::Id).toString() == employId) {
            return row;
        }
    }
    return -1;
}

// While it lives, the panel's texts read as a translation would show them ("EN:" and the
// Chinese text): a text the panel says itself carries the mark, a server's text does not.
class PanelTexts : public QTranslator {
public:
    PanelTexts() { QCoreApplication::installTranslator(this); }
    ~PanelTexts() override { QCoreApplication::removeTranslator(this); }
    // Returning a null string for other contexts lets Qt go on to the next translator or the
    // source text, so other classes keep their own words.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return qstrcmp(context, "MCGroupSettingVC") == 0 ? QStringLiteral("EN:") + QString::fromUtf8(source) : QString();
    }
    // A QTranslator with no file loaded reports itself empty, and Qt then sends no language change
    // event when it is installed. Returning false makes it count as a real translation.
    bool isEmpty() const override { return false; }
};

// A person row 260 wide (the group settings' member list) draws its department beside the name
// when it fits and under it when it does not, rather than cutting it.
TEST(PersonRowTest, ADepartmentThatDoesNotFitBesideTheNameGoesUnderIt)
{
    struct Case {
        const char* name;
        const char* department;
        bool under;
    };
    // Both rows have the same name and width, so the length of the department alone decides
    // between one line and two.
    const Case cases[] = {
        { "fits", "(QA)", false },
        { "too_long", "(Client Services Department)", true },
    };
    MCContactCellDelegate delegate(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItemModel model;
        // The model takes ownership of the item in appendRow().
        auto* item = new QStandardItem(QStringLiteral("Fang Wang"));
        item->setData(int(MCContactRowKind::Person), MCContactRole::Kind);
        item->setData(QString::fromLatin1(c.department), MCContactRole::Subtitle);
        model.appendRow(item);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 260, 40);
        QImage image(option.rect.size(), QImage::Format_RGB32);
        // A white ground lets any clearly darker pixel count as ink in the scan below.
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
        // Painting is finished before the pixels are read.
        painter.end();
        // Where the texts' ink lies, right of the avatar: one centred line, or two lines that
        // reach the row's top and bottom fifths.
        int top = image.height();
        // Starting values that no pixel can produce: top lies below the image and bottom above it.
        // If nothing dark is found, bottom stays -1 and the check after the loops stops the test.
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 60; x < image.width(); ++x) {
                // The threshold leaves out near-white pixels, such as the faint edges of smoothed
                // letters, which would stretch the measured range.
                if (image.pixelColor(x, y).lightness() < 230) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(bottom, 0) << "the texts are drawn";
        // For a row 40 high the fifths end at 8 and 32. Two lines must have ink above 8 and below
        // 32, while one centred line must stay from 8 to 32.
        if (c.under) {
            EXPECT_LT(top, image.height() / 5) << top;
            EXPECT_GT(bottom, image.height() * 4 / 5) << bottom;
        } else {
            EXPECT_GE(top, image.height() / 5) << top;
            EXPECT_LE(bottom, image.height() * 4 / 5) << bottom;
        }
    }
}

// ---- the tab ----------------------------------------------------------------------------------

class GroupTabTest : public GroupFixture {
protected:
    // Shows the tab and returns once the list model says it is loaded, so tests can read rows
    // without meeting an unfinished list. What the database and the server should hold must be
    // arranged before the call.
    void openTab()
    {
        home = std::make_unique<MCGroupHomeVC>();
        home->resize(900, 600);
        // The tester checks the model's consistency on its signals and ends the program at the
        // first violation. It is a child of the tab and goes with it.
        new QAbstractItemModelTester(home->splitLeft()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, home.get());
        home->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home.get()));
        ASSERT_TRUE(waitUntil([&] { return home->splitLeft()->model()->isLoaded(); }));
    }
    QListView* list() const { return home->splitLeft()->tableView(); }
    std::unique_ptr<MCGroupHomeVC> home;
};

TEST_F(GroupTabTest, ListsTheGroupsAndShowsThePickedOnesDetails)
{
    openTab();
    // The list may be dragged between 200 and 300 wide, and the splitter may not fold it away.
    EXPECT_EQ(home->splitLeft()->minimumWidth(), 200);
    EXPECT_EQ(home->splitLeft()->maximumWidth(), 300);
    EXPECT_FALSE(home->splitter()->isCollapsible(0));
    MCGroupListModel* model = home->splitLeft()->model();
    ASSERT_EQ(model->rowCount(), 2);
    // The row's text joins the group's name and its member count.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("客户端项目组 (7)"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("午餐小分队 (5)"));

    // Stored groups carry their members: a pick shows them without asking the server.
    const int fetchesBefore = server.requestCount(QStringLiteral("vclient/group/getGroupInfoById"));
    click(list(), 0);
    ASSERT_TRUE(waitUntil([&] { return home->splitDetail()->detail() != nullptr; }));
    MCGroupDetailVC* detail = home->splitDetail()->detail();
    EXPECT_EQ(detail->labGroupName()->text(), IsolatedText::isolated(QStringLiteral("客户端项目组")));
    // Parented to the detail, so the tester disappears together with the detail and its model at
    // the second pick.
    new QAbstractItemModelTester(detail->membersModel(), QAbstractItemModelTester::FailureReportingMode::Fatal, detail);
    EXPECT_EQ(detail->membersModel()->rowCount(), 7);
    // The count is unchanged after the members were shown, which proves that they came from the
    // stored group.
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/group/getGroupInfoById")), fetchesBefore);

    // A second pick replaces the first detail.
    click(list(), 1);
    // A detail already exists from the first pick, so waiting for a non-null pointer would succeed
    // too early; the group's id tells the new one apart.
    ASSERT_TRUE(waitUntil([&] {
        return home->splitDetail()->detail() && home->splitDetail()->detail()->group()->groupId() == kLunch;
    }));
    // Counts the details still in the widget tree: the earlier one must be gone, not merely hidden
    // behind the new one.
    EXPECT_EQ(home->splitDetail()->findChildren<MCGroupDetailVC*>().size(), 1);

    // The detail's actions.
    PostLog log({ QString(kNotifySidebarShouldHighlightDialog), QString(kNotifyHomeNeedShowGroupSetting) });
    // Logged apart because this notification comes later than the other two. In the same log it
    // could turn up before the comparison of names and make that depend on timing.
    PostLog selected({ QString(kNotifyDialogSelectConversationById) });
    QTest::mouseClick(home->splitDetail()->detail()->btnSetting(), Qt::LeftButton);
    QTest::mouseClick(home->splitDetail()->detail()->btnDialog(), Qt::LeftButton);
    // The order follows the two clicks: first the settings button, then the one that opens the
    // chat.
    ASSERT_EQ(log.names(), QStringList({ QString(kNotifyHomeNeedShowGroupSetting), QString(kNotifySidebarShouldHighlightDialog) }));
    EXPECT_EQ(log.posts.first().second.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>()->groupId(), kLunch);
    // The chat's row is selected a moment later: within this test, not in the next one.
    ASSERT_TRUE(waitUntil([&] { return !selected.posts.isEmpty(); }));
    EXPECT_EQ(selected.posts.first().second.value(kNotifyKeyConversationId).toString(),
        MCChatBiz::createOrUpdateConversationWithGroupId(kLunch));
}

TEST_F(GroupTabTest, EveryTileShowsItsWholeNameWhenItFits)
{
    // English names differ in length; a tile must not take the width of the first one.
    I18NUtil::setLanguage(QStringLiteral("en"));
    // People read before the language change may be cached with their other names, so the cache is
    // emptied before the tab loads them.
    C2Biz::clearEmployCache();
    openTab();
    click(list(), 0);
    ASSERT_TRUE(waitUntil([&] { return home->splitDetail()->detail() != nullptr; }));
    QListView* tiles = home->splitDetail()->detail()->membersColView();
    QAbstractItemModel* model = tiles->model();
    ASSERT_EQ(model->rowCount(), 7);
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString name = index.data().toString();
        names.append(name);
        const int needed = tiles->fontMetrics().horizontalAdvance(name);
        // Names that need more than the grid's width less 8 pixels are left out, as they may be
        // cut. For the rest, the tile must be at least as wide as the text.
        if (needed + 8 <= tiles->gridSize().width()) {
            EXPECT_GE(tiles->visualRect(index).width(), needed) << name.toStdString();
        }
    }
    // Guards the test's own premise: if the first two names had equal length, a tile sized after
    // the first name could pass unnoticed.
    EXPECT_NE(names.first().size(), names.at(1).size()) << "names of different lengths: " << names.join(u',').toStdString();
    // The language and the cache outlive the test, so both are put back for the tests that follow.
    I18NUtil::setLanguage({});
    C2Biz::clearEmployCache();
}

TEST_F(GroupTabTest, AGroupWithoutMembersIsFetchedOnEveryPick)
{
    // The stored row lost its members: each pick asks the server, and a refusal shows.
    auto bare = std::make_shared<ChatGroupEntity>();
    bare->setGroupId(kLunch);
    bare->setName(QStringLiteral("午餐小分队"));
    bare->setMemberCount(5);
    // The stored row says five members but lists none. The fetch has to depend on the missing
    // list, since the count alone looks complete.
    CLNMessageDBUtil::groupQueue()->inDatabase([&](corvanel::Database& db) { MCGroupBiz::saveGroup2DB(db, bare, true); });
    openTab();
    // The lunch group is expected in the last row; the next check confirms it before the clicks
    // rely on it.
    const int row = home->splitLeft()->model()->rowCount() - 1;
    ASSERT_EQ(home->splitLeft()->model()->groupAt(row)->groupId(), kLunch);
    ASSERT_TRUE(home->splitLeft()->model()->groupAt(row)->members().isEmpty());
    const QString path = QStringLiteral("vclient/group/getGroupInfoById");
    for (int pick = 1; pick <= 2; ++pick) {
        // Made before the click so that the signal cannot be missed, and anew for each pick so
        // that an earlier answer does not count.
        QSignalSpy fetched(home->splitLeft(), &MCGroupListVC::fetchFinished);
        click(list(), row);
        ASSERT_TRUE(fetched.wait(corvanel::test::kPatienceMs));
        // One request after the first pick and two after the second: the members brought by the
        // first answer do not spare the next pick its request.
        EXPECT_EQ(server.requestCount(path), pick);
        ASSERT_TRUE(home->splitDetail()->detail());
        EXPECT_EQ(home->splitDetail()->detail()->membersModel()->rowCount(), 5);
    }
    // Prepares a refusal for the next request on this path, in place of the server's normal
    // answer.
    server.enqueueReply(path, corvanel::testserver::HttpReply::failure(QStringLiteral("群组不存在")));
    QSignalSpy fetched(home->splitLeft(), &MCGroupListVC::fetchFinished);
    click(list(), row);
    ASSERT_TRUE(fetched.wait(corvanel::test::kPatienceMs));
    // The signal's first argument tells whether the fetch succeeded.
    EXPECT_FALSE(fetched.first().first().toBool());
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("群组不存在")));
    // The detail side keeps what it showed.
    EXPECT_EQ(home->splitDetail()->detail()->group()->groupId(), kLunch);
}

TEST_F(GroupTabTest, NoGroupsShowOneRowThatCannotBePicked)
{
    // The stored groups are removed before the tab opens, so its list starts from an empty table.
    CLNMessageDBUtil::groupQueue()->inDatabase([](corvanel::Database& db) {
        db.exec("DELETE FROM chatgroup");
    });
    PostLog log({ QString(kNotifyGroupListSelectOneGroup) });
    openTab();
    MCGroupListModel* model = home->splitLeft()->model();
    // An empty list is shown as one row that carries a message, so a row count of 1 does not mean
    // one group; the row's kind tells the difference.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data(MCContactRole::Kind).toInt(), int(MCContactRowKind::NoData));
    EXPECT_EQ(model->flags(model->index(0, 0)), Qt::NoItemFlags);
    click(list(), 0);
    // Clicking tests the row's flags, and calling pickRow() directly goes past them. Neither way
    // may announce a selected group or open a detail.
    home->splitLeft()->pickRow(0);
    EXPECT_TRUE(log.posts.isEmpty());
    EXPECT_EQ(home->splitDetail()->detail(), nullptr);
}

TEST_F(GroupTabTest, AGroupListThatCannotBeReadSaysLoadingFailedAndKeepsTheStoredGroups)
{
    const QString path = QStringLiteral("vclient/group/getMyGroups");
    // Two kinds of unreadable answer: valid JSON in which the list is a string, and a body that is
    // not JSON at all.
    const struct {
        const char* name;
        corvanel::testserver::HttpReply reply;
    } cases[] = {
        { "list_is_text", corvanel::testserver::HttpReply::ok({ { "resObjs", QStringLiteral("oops") } }) },
        { "not_json", corvanel::testserver::HttpReply::raw("<html>busy</html>", "text/html") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueueReply(path, c.reply);
        bool done = false;
        // Starts as true, so the false expected below can come from the callback alone.
        bool success = true;
        MCGroupBiz::downloadAllGroupAndSave2DB([&](bool ok, const QList<ChatGroupEntityPtr>&) {
            success = ok;
            done = true;
        });
        // The callback writes to locals of this loop pass, so the pass must not end before it has
        // run.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_FALSE(success);
        // A failed download must not be taken for an empty list, which would wipe the two stored
        // groups.
        EXPECT_EQ(MCGroupBiz::findAllGroupFromDB().size(), 2) << "the stored groups stay";
    }
    // With nothing stored, the list says the loading failed rather than that there are none.
    CLNMessageDBUtil::groupQueue()->inDatabase([](corvanel::Database& db) { db.exec("DELETE FROM chatgroup"); });
    // The failure of the last download is remembered outside the tab, so a list opened afterwards
    // can tell a failed load from having no groups.
    openTab();
    EXPECT_EQ(home->splitLeft()->model()->index(0, 0).data().toString(), QStringLiteral("群组加载失败"));
    // Also clears the remembered failure, which would otherwise still be set when the next test
    // starts.
    storeGroups(); // a good answer again
    EXPECT_FALSE(MCGroupBiz::groupDownloadFailed());
}

TEST_F(GroupTabTest, ContactsTabShowsTheGroupsDetailsToo)
{
    // The lunch group is stored without its members while the project group stays complete, which
    // gives one group to fetch and one to show at once.
    auto bare = std::make_shared<ChatGroupEntity>();
    bare->setGroupId(kLunch);
    bare->setName(QStringLiteral("午餐小分队"));
    bare->setMemberCount(5);
    CLNMessageDBUtil::groupQueue()->inDatabase([&](corvanel::Database& db) { MCGroupBiz::saveGroup2DB(db, bare, true); });
    MCEntContactHomeVC contacts;
    contacts.resize(900, 600);
    contacts.show();
    const QString path = QStringLiteral("vclient/group/getGroupInfoById");
    const struct {
        qint32 groupId;
        int fetches; // complete stored members show at once; a bare row is fetched
    } cases[] = { { kProject, 0 }, { kLunch, 1 } };
    for (const auto& c : cases) {
        // Cleared for each group, so the expected number of fetches belongs to that group alone.
        server.clearRequests();
        // Here the group key carries a plain id, whereas the notifications checked elsewhere in
        // these tests carry a group object under the same key.
        corvanel::NotificationCenter::defaultCenter().post(kNotifyContactTreeNodeClickAtGroup, { { kNotifyKeyGroup, c.groupId } });
        ASSERT_TRUE(waitUntil([&] {
            // The right-hand screen can be of another type or still show the previous group, so
            // both the type and the id are checked.
            auto* detail = qobject_cast<MCGroupDetailVC*>(contacts.detailScreen());
            return detail && detail->group()->groupId() == c.groupId;
        }));
        EXPECT_EQ(server.requestCount(path), c.fetches) << c.groupId;
        auto* detail = qobject_cast<MCGroupDetailVC*>(contacts.detailScreen());
        // The rows must match the members of the group shown, and the next check rules out that
        // both are empty.
        EXPECT_EQ(detail->membersModel()->rowCount(), detail->group()->members().size());
        EXPECT_GT(detail->membersModel()->rowCount(), 0);
    }
}

// ---- the settings panel -----------------------------------------------------------------------

class GroupSettingTest : public GroupFixture {
protected:
    // Fetches the group from the server and shows a new panel at the width the side panel has. Any
    // earlier panel is destroyed with its model testers, so pointers taken from it must not be
    // used afterwards.
    MCGroupSettingVC* open(qint32 groupId)
    {
        const ChatGroupEntityPtr group = fetchGroup(groupId);
        EXPECT_TRUE(group);
        panel.reset(MCGroupSettingVC::createWithGroup(group, nullptr));
        panel->resize(260, 640);
        new QAbstractItemModelTester(panel->memberModel(), QAbstractItemModelTester::FailureReportingMode::Fatal, panel.get());
        // The search model has its own tester because it changes with the typed text while the
        // member model stays as it is.
        new QAbstractItemModelTester(panel->searchModel(), QAbstractItemModelTester::FailureReportingMode::Fatal, panel.get());
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return panel.get();
    }
    // Waits for the panel's next server answer.
    bool finish(const std::function<void()>& action, bool* success = nullptr)
    {
        // The spy exists before the action runs, so an answer that arrives during the action is
        // counted too.
        QSignalSpy spy(panel.get(), &MCGroupSettingVC::operationFinished);
        action();
        // On a timeout the result is false and *success keeps the caller's value. Callers
        // therefore assert the return value and start success with the opposite of what they
        // expect.
        if (!spy.wait(corvanel::test::kPatienceMs)) {
            return false;
        }
        if (success) {
            *success = spy.first().first().toBool();
        }
        return true;
    }
    std::unique_ptr<MCGroupSettingVC> panel;
};

// One role of the signed-in user in a group, with the controls expected for it: admin covers the
// editing buttons, bottom is the text of the button that ends membership.
struct RoleCase {
    const char* name;
    qint32 groupId; // 3301: a group the user owns
    bool admin;
    const char* bottom;
};

class GroupSettingRoleTest : public GroupSettingTest, public ::testing::WithParamInterface<RoleCase> {};

// Renaming and choosing administrators need the administrator's right, while adding members is
// offered to plain members too.
TEST_P(GroupSettingRoleTest, ControlsFollowTheRole)
{
    const RoleCase& c = GetParam();
    // The arguments are the group's id, its members and its administrators; the first member owns
    // it. The group is added for each role, though only the "owner" case opens it.
    addServerGroup(QStringLiteral("3301"), { "u1002", "u1004", "u1005" }, { "u1002" });
    open(c.groupId);
    EXPECT_EQ(panel->adminMode(), c.admin);
    EXPECT_EQ(panel->btnEditName()->isVisible(), c.admin);
    EXPECT_EQ(panel->btnEditAdmin()->isVisible(), c.admin);
    EXPECT_TRUE(panel->btnAddNewMember()->isVisible());
    EXPECT_EQ(panel->btnDismissOrExit()->text(), QString::fromUtf8(c.bottom));
    EXPECT_EQ(panel->memberModel()->rowCount(), panel->group()->members().size());
    // The label is compared with the group's stated count and the rows with its member list, two
    // values that can differ for a group without loaded members.
    EXPECT_EQ(panel->labGroupMemberCount()->text(), QStringLiteral("群成员：%1人").arg(panel->group()->memberCount()));
    EXPECT_TRUE(panel->labAdminNames()->text().startsWith(QStringLiteral("管理员：")));
}

INSTANTIATE_TEST_SUITE_P(Roles, GroupSettingRoleTest,
    // Only the owner may dismiss; an administrator who does not own the group leaves it.
    ::testing::Values(RoleCase{ "owner", 3301, true, "解散群组" }, RoleCase{ "administrator", 2001, true, "退出群聊" },
        RoleCase{ "member", 2002, false, "退出群聊" }),
    [](const ::testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

TEST_F(GroupSettingTest, DismissalIsOfferedFromTheStoredOwnerBeforeTheServerAnswers)
{
    // 3301 is the user's own group; in 2001 the user is an administrator, u1003 the owner.
    addServerGroup(QStringLiteral("3301"), { "u1002", "u1004", "u1005" }, { "u1002" });
    // Puts the new group into the local database as well, because the panel is opened from the
    // stored copy below.
    storeGroups();
    const QString fetch = QStringLiteral("vclient/group/getGroupInfoById");
    const struct {
        qint32 groupId;
        bool dismiss;
    } cases[] = { { kProject, false }, { 3301, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groupId);
        server.clearRequests();
        // Set before the panel is created, since the panel asks for the group by itself. While the
        // answer is held, whatever it shows comes from the stored group.
        server.holdReplies(fetch);
        // As the chat's title button and the group's detail open it: with the stored group.
        const ChatGroupEntityPtr stored = MCGroupBiz::findGroupFromDBWithGroupId(c.groupId);
        ASSERT_TRUE(stored);
        panel.reset(MCGroupSettingVC::createWithGroup(stored, nullptr));
        panel->resize(260, 640);
        panel->show();
        // Run three times for each group: right after creation, while the request waits, and after
        // the answer. The offer must not change between them.
        const auto offered = [&] {
            EXPECT_EQ(panel->dismissMode(), c.dismiss);
            EXPECT_EQ(panel->btnDismissOrExit()->text(), c.dismiss ? QStringLiteral("解散群组") : QStringLiteral("退出群聊"));
        };
        offered();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        // The panel asked the server for the group and has been shown while the answer waits.
        ASSERT_TRUE(server.waitForRequest(fetch, corvanel::test::kPatienceMs));
        offered();
        panel->clickAtDismissOrExit();
        QString question;
        ASSERT_TRUE(answerQuestion(panel.get(), QStringLiteral("取消"), &question));
        // The question must match the button. It is answered with cancel, so the group is still
        // there when the held reply is released.
        EXPECT_EQ(question, c.dismiss ? QStringLiteral("确定要解散该群组吗？") : QStringLiteral("确定要退出该群聊吗？"));
        server.releaseHeldReplies(fetch);
        // The panel replaces its group object when the answer arrives, so a different pointer
        // shows that the fetched data is in use.
        ASSERT_TRUE(waitUntil([&] { return panel->group() != stored; }));
        offered();
    }
}

TEST_F(GroupSettingTest, MemberMenusFollowTheRoleAndTheRow)
{
    // A place to open the menu in a group and the exact titles expected there, in order.
    struct MenuCase {
        qint32 groupId;
        const char* employId; // nullptr: a click beside the rows
        QStringList titles;
    };
    const QString groups = QStringLiteral("添加联系人至");
    const QString profile = QStringLiteral("查看个人信息");
    const QList<MenuCase> cases{
        { kProject, "u1002", { groups } }, // own row
        { kProject, nullptr, { groups } },
        { kProject, "u1004", { groups, QStringLiteral("发送即时消息"), QStringLiteral("设为管理员"), QStringLiteral("移除联系人"), profile } },
        // The owner is an administrator too, but neither removed nor demoted.
        { kProject, "u1003", { groups, QStringLiteral("发送即时消息"), profile } },
        { kLunch, "u1026", { groups, QStringLiteral("发送即时消息"), profile } },
        { kLunch, "u1002", { groups } },
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.groupId).arg(QString::fromLatin1(c.employId)).toStdString());
        open(c.groupId);
        // Row -1 stands for a click beside the rows. The check that follows keeps a person who was
        // not found from being tested as that case by mistake.
        const int row = c.employId ? rowOf(panel->memberModel(), QString::fromLatin1(c.employId)) : -1;
        ASSERT_TRUE(!c.employId || row >= 0);
        std::unique_ptr<QMenu> menu(panel->menuForRow(row));
        EXPECT_EQ(menuTitles(menu.get()), c.titles);
        // The profile item closes the menu just for other people's rows; the user's own row and
        // the empty area end with the group item.
        if (c.titles.last() == profile) {
            // The last item shows that member's profile.
            // The panel stands at the right, as at the window's edge, tall enough that the
            // profile need not move to stay inside it.
            panel->setGeometry(QRect(QPoint(480, 0), QSize(260, 800)));
            // Lets the move and the new layout take effect before positions on the screen are
            // read.
            QApplication::processEvents();
            menu->actions().last()->trigger();
            MCContactEmployDetailVC* card = MCContactEmployDetailVC::current();
            ASSERT_TRUE(card);
            EXPECT_EQ(card->employ()->employId(), QString::fromLatin1(c.employId));
            // Left of the member list, level with the member's row.
            QListView* table = panel->tableView();
            const QRect rowRect = table->visualRect(panel->memberModel()->index(row, 0));
            const QPoint rowCentre = table->viewport()->mapToGlobal(rowRect.center());
            // QRect::right() is the last column inside the rectangle. If the list began at x =
            // 480, the card would have to end at 479, touching the list without covering it.
            EXPECT_EQ(card->geometry().right(), table->viewport()->mapToGlobal(QPoint(0, 0)).x() - 1);
            // Centres are whole numbers, so rounding may put the two one pixel apart.
            EXPECT_LE(std::abs(card->geometry().center().y() - rowCentre.y()), 1)
                << card->geometry().center().y() << " row " << rowCentre.y();
            // Removed before the next case, so that current() there refers to the card which that
            // case opened.
            delete card;
        }
    }
}

TEST_F(GroupSettingTest, RemovalKeepsAtLeastThreeMembersAndShowsTheServersRefusal)
{
    struct RemoveCase {
        const char* name;
        QStringList members; // the first owns the group; the user administers it
        const char* target;
        const char* hud; // nullptr: removed
        bool sent;
        bool goneMeanwhile = false; // the member left on the server after the panel opened
    };
    // With three members the panel refuses by itself and sends nothing. With four the removal goes
    // through and leaves three. In the last case the panel still counts five, so the request is
    // sent and the server refuses it.
    const QList<RemoveCase> cases{
        { "three_members", { "u1003", "u1002", "u1004" }, "u1004", "至少保留三位群成员", false },
        { "four_members", { "u1003", "u1002", "u1004", "u1005" }, "u1004", nullptr, true },
        { "server_refused", { "u1003", "u1002", "u1004", "u1005", "u1006" }, "u1006", "该成员不在群里", true, true },
    };
    // Incremented before use, so the groups are 3101, 3102 and 3103. Separate groups keep one
    // removal from changing the members of the next case.
    int id = 3100;
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString groupId = QString::number(++id);
        addServerGroup(groupId, c.members, { QStringLiteral("u1002") });
        open(groupId.toInt());
        ASSERT_TRUE(panel->adminMode());
        server.clearRequests();
        // Hides earlier messages, so that a text found later belongs to this removal.
        FNHUD::hide();
        const int row = rowOf(panel->memberModel(), QString::fromLatin1(c.target));
        if (c.goneMeanwhile) {
            // Edits the server's data after the panel has made its own copy, so the row can still
            // be clicked although the member has gone.
            server.company().group(groupId)->memberIds.removeAll(QString::fromLatin1(c.target));
        }
        std::unique_ptr<QMenu> menu(panel->menuForRow(row));
        // For another member an administrator's menu ends with the removal and then the profile,
        // which puts the removal second from the end.
        QAction* remove = menu->actions().at(menu->actions().size() - 2);
        ASSERT_EQ(remove->text(), QStringLiteral("移除联系人"));
        // A removal refused in the panel gets no answer from the server, so waiting for one would
        // just run into the timeout.
        if (c.sent) {
            bool success = false;
            ASSERT_TRUE(finish([&] { remove->trigger(); }, &success));
            EXPECT_EQ(success, c.hud == nullptr);
        } else {
            remove->trigger();
        }
        EXPECT_EQ(server.requestCount(QStringLiteral("vclient/group/kick")), c.sent ? 1 : 0);
        if (c.hud) {
            EXPECT_TRUE(hudTexts().contains(QString::fromUtf8(c.hud))) << hudTexts().join(u'|').toStdString();
            // The two values must differ: a member who was there before the refusal is still there
            // (true, false), and one who had already left stays away (false, true).
            EXPECT_NE(server.company().group(groupId)->memberIds.contains(QString::fromLatin1(c.target)), c.goneMeanwhile);
        } else {
            EXPECT_FALSE(server.company().group(groupId)->memberIds.contains(QString::fromLatin1(c.target)));
            EXPECT_EQ(rowOf(panel->memberModel(), QString::fromLatin1(c.target)), -1);
            // Four members less the one removed.
            EXPECT_EQ(panel->labGroupMemberCount()->text(), QStringLiteral("群成员：3人"));
        }
    }
}

TEST_F(GroupSettingTest, AddingMembersSendsOnlyThoseNotYetInTheGroup)
{
    open(kLunch); // a plain member may add too
    panel->clickAtAddNewMember();
    ASSERT_TRUE(MCSelectWC::current());
    // The chooser takes its settings through static functions, so they can be read without holding
    // the chooser itself.
    EXPECT_EQ(MCSelectWC::getModules(), QStringList({ QStringLiteral("sys_3") }));
    EXPECT_EQ(MCSelectWC::excludeEmployIds(), QStringList({ QStringLiteral("u1002") }));
    EXPECT_EQ(MCSelectWC::excludeErrMsg(), QStringLiteral("不能选择自己"));
    const auto item = [](const char* id) { return MCSelectItem{ C2Biz::findEmployById(QString::fromLatin1(id)), nullptr }; };

    // Only people already in the group: refused here, nothing sent.
    MCSelectWC::finishSelectedWithItems({ item("u1026"), item("u1023") });
    ASSERT_TRUE(waitUntil([&] { return hudTexts().contains(QStringLiteral("所选的联系人已经在群里了")); }));
    // The filter runs before anything is sent: when nobody new is left, the server is not asked at
    // all.
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/group/invite")), 0);

    PostLog log({ QString(kNotifyGroupDetailChanged) });
    panel->clickAtAddNewMember();
    // One of the three, u1023, is already in the group and must be dropped without holding up the
    // other two.
    ASSERT_TRUE(finish([&] { MCSelectWC::finishSelectedWithItems({ item("u1023"), item("u1004"), item("u1005") }); }));
    const auto request = server.lastRequest(QStringLiteral("vclient/group/invite"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param(QStringLiteral("userId")), QStringLiteral("u1004,u1005"));
    // The five members and the two added ones; the filtered person does not count twice.
    EXPECT_EQ(panel->labGroupMemberCount()->text(), QStringLiteral("群成员：7人"));
    EXPECT_GE(rowOf(panel->memberModel(), QStringLiteral("u1005")), 0);
    // Two people were added by one request, so the change is announced once.
    ASSERT_EQ(log.posts.size(), 1);
    EXPECT_EQ(log.posts.first().second.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>()->groupId(), kLunch);
}

TEST_F(GroupSettingTest, AdministratorChooserKeepsOneToFive)
{
    // Returns the ids in the chooser's own order, so the comparisons below also fix the order in
    // which administrators are kept.
    const auto selectedIn = [](const MCGroupAdminSettingVC& chooser) {
        QStringList ids;
        for (const EmployEntityPtr& admin : chooser.admins()) {
            ids.append(admin->employId());
        }
        return ids;
    };
    // Without a known owner every administrator may be unchecked, but not the last one.
    {
        const ChatGroupEntityPtr group = fetchGroup(kProject); // administrators u1003 and u1002
        group->setOwnerId(QString());
        MCGroupAdminSettingVC chooser(group);
        const auto row = [&](const char* id) { return rowOf(chooser.model(), QString::fromLatin1(id)); };
        // Unchecking the first of two administrators works. The second is then the last one, so
        // the next toggle changes nothing and shows a message.
        chooser.toggleRow(row("u1003"));
        EXPECT_EQ(selectedIn(chooser), QStringList({ "u1002" }));
        chooser.toggleRow(row("u1002"));
        EXPECT_EQ(selectedIn(chooser), QStringList({ "u1002" }));
        EXPECT_TRUE(hudTexts().contains(QStringLiteral("最少保留一位管理员")));
    }

    const ChatGroupEntityPtr group = fetchGroup(kProject); // owner u1003, administrator u1002
    MCGroupAdminSettingVC chooser(group);
    new QAbstractItemModelTester(chooser.model(), QAbstractItemModelTester::FailureReportingMode::Fatal, &chooser);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    const auto row = [&](const char* id) { return rowOf(chooser.model(), QString::fromLatin1(id)); };
    const auto selected = [&] { return selectedIn(chooser); };
    // The owner is always an administrator: his tile is checked and cannot be picked.
    const QModelIndex owner = chooser.model()->index(row("u1003"), 0);
    EXPECT_TRUE(owner.data(MCContactRole::Checked).toBool());
    EXPECT_FALSE(owner.flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(owner.data(Qt::ToolTipRole).toString().contains(QStringLiteral("群主始终是管理员")));
    // The click tests the disabled tile and toggleRow() goes past it. The owner has to stay
    // checked both ways.
    click(chooser.adminCollectionView(), row("u1003"));
    chooser.toggleRow(row("u1003"));
    EXPECT_EQ(selected(), QStringList({ "u1003", "u1002" }));
    // Removing oneself is allowed.
    chooser.toggleRow(row("u1002"));
    EXPECT_EQ(selected(), QStringList({ "u1003" }));
    // The owner and these four make five, the upper limit. Each pick is added at the end, as the
    // next check shows.
    for (const char* id : { "u1004", "u1005", "u1006", "u1010" }) {
        click(chooser.adminCollectionView(), row(id));
    }
    EXPECT_EQ(selected(), QStringList({ "u1003", "u1004", "u1005", "u1006", "u1010" }));
    // A sixth pick leaves the selection at five, shows the limit and leaves the tile unchecked.
    chooser.toggleRow(row("u1018"));
    EXPECT_EQ(selected().size(), 5);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("最多选择5位管理员")));
    EXPECT_FALSE(chooser.model()->index(row("u1018"), 0).data(MCContactRole::Checked).toBool());

    PostLog log({ QString(kNotifyGroupAdminChangedInSettingVC) });
    QSignalSpy saved(&chooser, &MCGroupAdminSettingVC::saveFinished);
    QTest::mouseClick(chooser.btnOk(), Qt::LeftButton);
    ASSERT_TRUE(saved.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(saved.first().first().toBool());
    // The server must have stored the same ids in the same order as the chooser shows them.
    EXPECT_EQ(server.company().group(QStringLiteral("2001"))->adminIds, selected());
    EXPECT_EQ(log.posts.size(), 1);
    // A successful save closes the chooser without a further click.
    EXPECT_FALSE(chooser.isVisible());
}

// A group whose owner the group fetched anew does not name: the chooser is told the owner the
// settings panel knows, and keeps him.
TEST_F(GroupSettingTest, AdministratorChooserKeepsTheOwnerThePanelKnows)
{
    const ChatGroupEntityPtr group = fetchGroup(kProject);
    group->setOwnerId(QString());
    MCGroupAdminSettingVC chooser(group, QStringLiteral("u1003"));
    const int owner = rowOf(chooser.model(), QStringLiteral("u1003"));
    // Asks for the change directly, so the owner must be protected by the chooser's own logic and
    // not just by the disabled tile.
    chooser.toggleRow(owner);
    EXPECT_TRUE(chooser.model()->index(owner, 0).data(MCContactRole::Checked).toBool());
    EXPECT_FALSE(chooser.model()->flags(chooser.model()->index(owner, 0)) & Qt::ItemIsEnabled);
}

TEST_F(GroupSettingTest, MenuSendsASixthAdministratorAndShowsTheRefusal)
{
    // Five administrators are set on the server before the panel fetches the group, so the panel
    // opens with the limit already reached.
    server.company().group(QStringLiteral("2001"))->adminIds
        = { QStringLiteral("u1002"), QStringLiteral("u1003"), QStringLiteral("u1004"), QStringLiteral("u1005"), QStringLiteral("u1006") };
    open(kProject);
    std::unique_ptr<QMenu> menu(panel->menuForRow(rowOf(panel->memberModel(), QStringLiteral("u1010"))));
    // The third item, after the group item and the message item; the next check makes sure of the
    // text before it is triggered.
    QAction* on = menu->actions().at(2);
    ASSERT_EQ(on->text(), QStringLiteral("设为管理员"));
    bool success = true;
    ASSERT_TRUE(finish([&] { on->trigger(); }, &success));
    EXPECT_FALSE(success);
    // Unlike the chooser, the member menu does not apply the limit itself: it sends all six ids
    // and leaves the decision to the server.
    EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/group/updateGroupAdmin"))->param(QStringLiteral("userId")).split(u',').size(), 6);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("管理员人数须在1到5人之间")));
    // After the refusal the panel's group must be unchanged, with no trace of the attempted right.
    EXPECT_FALSE(panel->group()->isAdmin(QStringLiteral("u1010")));
}

TEST_F(GroupSettingTest, DismissAndLeaveGoThroughTheConfirmation)
{
    struct ExitCase {
        const char* name;
        QString groupId;
        const char* question;
        const char* answer;
        const char* path;
        bool succeeds;
        const char* hud;
        const char* newOwner = nullptr; // the server hands the group to someone else after opening
    };
    // Two more groups owned by the user, because a dismissed group cannot be used again by the
    // case that needs a refusal.
    addServerGroup(QStringLiteral("3201"), { "u1002", "u1004", "u1005" }, { "u1002" });
    addServerGroup(QStringLiteral("3202"), { "u1002", "u1004", "u1005" }, { "u1002" });
    // The order matters for group 2002: cancelling comes first, since after the later case the
    // user is no longer a member.
    const QList<ExitCase> cases{
        { "member_cancels", "2002", "确定要退出该群聊吗？", "取消", nullptr, false, nullptr },
        { "admin_leaves", "2001", "确定要退出该群聊吗？", "确定", "vclient/group/quit", true, nullptr },
        { "owner_dismisses", "3201", "确定要解散该群组吗？", "确定", "vclient/group/dissolve", true, nullptr },
        { "member_leaves", "2002", "确定要退出该群聊吗？", "确定", "vclient/group/quit", true, nullptr },
        // Handed over meanwhile: the refusal is told in the panel's words and it offers leaving.
        { "owner_no_longer", "3202", "确定要解散该群组吗？", "确定", "vclient/group/dissolve", false, "EN:只有群主可以解散群组", "u1004" },
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.groupId.toInt());
        if (c.newOwner) {
            // Changed after the panel has opened, so it still offers dismissal and the server is
            // the one to find out that the user is not the owner.
            server.company().group(c.groupId)->ownerId = QString::fromLatin1(c.newOwner);
        }
        server.clearRequests();
        PostLog log({ QString(kNotifyHomeNeedHideGroupSetting), QString(kNotifyMsgListClearSelection), QString(kNotifyGroupDetailChanged) });
        QSignalSpy finished(panel.get(), &MCGroupSettingVC::operationFinished);
        panel->clickAtDismissOrExit();
        QString question;
        ASSERT_TRUE(answerQuestion(panel.get(), QString::fromUtf8(c.answer), &question));
        EXPECT_EQ(question, QString::fromUtf8(c.question));
        // Installed after the question has been compared in its original words and kept until the
        // end of the case, so the refusal and the button's new text are read through it.
        std::unique_ptr<PanelTexts> english;
        if (c.newOwner) {
            english = std::make_unique<PanelTexts>();
        }
        if (!c.path) {
            // The question is gone and nothing was asked of the server.
            ASSERT_TRUE(waitUntil([&] { return !panel->findChild<QMessageBox*>(); }));
            // A cancelled question produces no answer to wait for, so the case ends here, after
            // checking that neither a request nor a notification went out.
            EXPECT_EQ(server.requestCount(QStringLiteral("vclient/group/quit")), 0);
            EXPECT_TRUE(log.posts.isEmpty());
            continue;
        }
        ASSERT_TRUE(finished.wait(corvanel::test::kPatienceMs));
        EXPECT_EQ(finished.first().first().toBool(), c.succeeds);
        EXPECT_EQ(server.requestCount(QString::fromLatin1(c.path)), 1);
        if (c.succeeds) {
            // The order is part of the check: the panel is hidden, then the message list loses its
            // selection, and last the group's change is announced.
            EXPECT_EQ(log.names(), QStringList({ QString(kNotifyHomeNeedHideGroupSetting), QString(kNotifyMsgListClearSelection),
                                       QString(kNotifyGroupDetailChanged) }));
            const corvanel::testserver::Group* group = server.company().group(c.groupId);
            // Dismissing may remove the group altogether, while leaving keeps it without the user;
            // either outcome is accepted.
            EXPECT_TRUE(!group || !group->memberIds.contains(QStringLiteral("u1002")));
        } else {
            EXPECT_TRUE(hudTexts().contains(QString::fromUtf8(c.hud))) << hudTexts().join(u'|').toStdString();
            EXPECT_TRUE(log.posts.isEmpty());
            EXPECT_EQ(panel->btnDismissOrExit()->text(), QStringLiteral("EN:退出群聊"));
        }
    }
}

TEST_F(GroupSettingTest, RenamingChecksTheNameAndTheServerDecides)
{
    open(kProject);
    panel->clickAtEditName();
    EXPECT_TRUE(panel->viewEditName()->isVisible());
    EXPECT_EQ(panel->txtNameEditor()->text(), QStringLiteral("客户端项目组"));
    // A name made of blanks and a line break counts as empty. It is refused in the panel, the
    // editor stays open and no request is sent.
    panel->txtNameEditor()->setText(QStringLiteral("  \n"));
    QTest::mouseClick(panel->btnFinishNameEdit(), Qt::LeftButton);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("群名称不能为空")));
    EXPECT_TRUE(panel->viewEditName()->isVisible());
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/group/updateGroupName")), 0);

    // The group's conversation and every screen that shows the group follow the new name.
    const QString conversationId = MCChatBiz::createOrUpdateConversationWithGroupId(kProject);
    PostLog log({ QString(kNotifyGroupDetailChanged) });
    panel->txtNameEditor()->setText(QStringLiteral("新项目组"));
    ASSERT_TRUE(finish([&] { QTest::mouseClick(panel->btnFinishNameEdit(), Qt::LeftButton); }));
    EXPECT_EQ(server.company().group(QStringLiteral("2001"))->name, QStringLiteral("新项目组"));
    EXPECT_EQ(panel->labGroupName()->text(), IsolatedText::isolated(QStringLiteral("新项目组")));
    // The conversation was created under the old name, so this shows that the rename reached the
    // stored conversation and not just the panel.
    EXPECT_EQ(MCChatBiz::findConversationById(conversationId)->displayTitle(), QStringLiteral("新项目组"));
    ASSERT_EQ(log.posts.size(), 1);
    EXPECT_EQ(log.posts.first().second.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>()->name(), QStringLiteral("新项目组"));
    EXPECT_FALSE(panel->viewEditName()->isVisible());
    EXPECT_TRUE(panel->btnEditName()->isVisible());

    // The right taken meanwhile (the notice not here yet): the refusal is told in the panel's
    // own words, which an English screen shows in English, and the editor and buttons go.
    PanelTexts english;
    // Changes the server's data alone. The panel still believes that the user is an administrator,
    // so the editor opens once more and the server refuses the save.
    server.company().group(QStringLiteral("2001"))->adminIds = { QStringLiteral("u1003") };
    panel->clickAtEditName();
    panel->txtNameEditor()->setText(QStringLiteral("再改名"));
    bool success = true;
    ASSERT_TRUE(finish([&] { panel->clickAtFinishEditName(); }, &success));
    EXPECT_FALSE(success);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("EN:只有群主或管理员可以操作"))) << hudTexts().join(u'|').toStdString();
    // The refusal itself makes the panel give up the administrator's controls, without any notice
    // of the lost right.
    EXPECT_FALSE(panel->adminMode());
    EXPECT_FALSE(panel->viewEditName()->isVisible());
    EXPECT_FALSE(panel->btnEditName()->isVisible());
    EXPECT_TRUE(panel->labGroupName()->isVisible());
    // The refused text must not stay behind; the label shows the last name that the server
    // accepted.
    EXPECT_EQ(panel->labGroupName()->text(), IsolatedText::isolated(QStringLiteral("新项目组")));
}

TEST_F(GroupSettingTest, SearchShowsMatchesOrOneEmptyRow)
{
    open(kProject);
    // Taken from the group itself, so the search text is sure to match at least one member.
    const EmployEntityPtr someone = panel->group()->members().at(3);
    panel->clickAtSearchToggle();
    EXPECT_TRUE(panel->txtSearch()->isVisible());
    EXPECT_FALSE(panel->viewGroupMember()->isVisible());
    // Typed key by key, as a user would, so the results follow the field's own change signals.
    QTest::keyClicks(panel->txtSearch(), someone->name());
    EXPECT_TRUE(panel->viewForSearch()->isVisible());
    EXPECT_FALSE(panel->viewForMember()->isVisible());
    ASSERT_GE(panel->searchModel()->rowCount(), 1);
    EXPECT_EQ(panel->searchModel()->memberAt(0)->employId(), someone->employId());
    // The menu acts on the result row.
    std::unique_ptr<QMenu> menu(panel->menuForRow(0));
    EXPECT_GE(menu->actions().size(), 2);

    panel->txtSearch()->setText(QStringLiteral("没有这个人"));
    // No match gives one message row instead of an empty list. It stands for nobody, so memberAt()
    // returns null and callers must check for that.
    ASSERT_EQ(panel->searchModel()->rowCount(), 1);
    EXPECT_EQ(panel->searchModel()->index(0, 0).data(MCContactRole::Kind).toInt(), int(MCContactRowKind::NoData));
    EXPECT_EQ(panel->searchModel()->memberAt(0), nullptr);
    // Clearing the text is enough to bring the member list back; the search need not be closed.
    panel->txtSearch()->clear();
    EXPECT_TRUE(panel->viewForMember()->isVisible());
    EXPECT_FALSE(panel->viewForSearch()->isVisible());
}

TEST_F(GroupSettingTest, PinAndMuteNeedTheConversation)
{
    open(kLunch);
    // The group has no conversation yet, and both settings are kept on the conversation, so both
    // clicks must fail and say so.
    for (QToolButton* button : { panel->btnOnTop(), panel->btnSilent() }) {
        FNHUD::hide();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(hudTexts().contains(QStringLiteral("设置失败")));
        EXPECT_FALSE(button->property("on").toBool()) << "a failed setting leaves the switch as it was";
    }

    // A conversation made here, with no message yet to name its session: do-not-disturb
    // still reaches the server, for the session the server knows the group by.
    const QString conversationId = MCChatBiz::createOrUpdateConversationWithGroupId(kLunch);
    ASSERT_FALSE(conversationId.isEmpty());
    PostLog log({ QString(kNotifyMessageUpdated) });
    FNHUD::hide();
    // Pinning and muting are clicked one after the other on the same conversation, and neither may
    // undo the other.
    QTest::mouseClick(panel->btnOnTop(), Qt::LeftButton);
    QTest::mouseClick(panel->btnSilent(), Qt::LeftButton);
    const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId);
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->onTop());
    EXPECT_TRUE(conversation->silent());
    EXPECT_TRUE(panel->btnOnTop()->property("on").toBool());
    EXPECT_TRUE(panel->btnSilent()->property("on").toBool());
    // At least one update for each of the two settings; further ones are allowed.
    EXPECT_GE(log.posts.size(), 2);
    const QString path = QStringLiteral("vclient/msg/setInterrupt");
    // The request goes out after the click returns, so it is waited for. Exactly one is expected,
    // since pinning does not use this path.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(path) == 1; }));
    // The expected id is worked out by the server's own rule from the user's domain and the
    // group's id, because the conversation has no session id from a message.
    EXPECT_EQ(server.lastRequest(path)->param(QStringLiteral("sessionId")),
        corvanel::testserver::ChatService::sessionIdByRule(CLNCommonConfig::currentUserDomain(), 61, QString(), QString::number(kLunch)));
}

TEST_F(GroupSettingTest, DoNotDisturbTheServerNeverGotIsSaidAndPutBack)
{
    open(kLunch);
    const QString conversationId = MCChatBiz::createOrUpdateConversationWithGroupId(kLunch);
    const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId);
    ASSERT_TRUE(conversation);
    // The flag must be off at the start, or finding it off at the end would not show that it was
    // put back.
    ASSERT_FALSE(conversation->silent());
    // Stopped after the panel and the conversation exist, because opening the panel needs the
    // server.
    server.stop(); // out of reach
    FNHUD::hide();
    bool success = true;
    ASSERT_TRUE(finish([&] { QTest::mouseClick(panel->btnSilent(), Qt::LeftButton); }, &success));
    EXPECT_FALSE(success);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("设置失败"))) << hudTexts().join(u'|').toStdString();
    EXPECT_FALSE(panel->btnSilent()->property("on").toBool());
    // Checked on the conversation object as well as on the button, since the two could disagree
    // after a failed request.
    EXPECT_FALSE(conversation->silent());
    // A value the flag cannot have: if the row were missing, the check below would fail on -1
    // instead of passing as 0.
    int stored = -1;
    CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
        // Reads the table directly, so a conversation object held in memory cannot hide a flag
        // that was left set on disk.
        SQLite::Statement select(db.raw(), "SELECT silent FROM conversation WHERE cid = ?");
        select.bind(1, conversationId.toStdString());
        if (select.executeStep()) {
            stored = select.getColumn(0).getInt();
        }
    });
    EXPECT_EQ(stored, 0) << "the stored flag is put back too";
}

TEST_F(GroupSettingTest, AnnouncementLineShowsTheLatestOrNone)
{
    open(kProject);
    // The announcement is loaded after the panel opens, so its text is waited for. It is short
    // enough to be shown whole, which is why the label can be compared with the server's text.
    EXPECT_TRUE(waitUntil([&] { return panel->announcementContent()->text() == server.company().group(QStringLiteral("2001"))->announcement; }));
    open(kLunch);
    // A group without an announcement shows a fixed text instead of an empty line.
    EXPECT_TRUE(waitUntil([&] { return panel->announcementContent()->text() == QStringLiteral("暂无群公告"); }));
}

TEST_F(GroupSettingTest, ALongAnnouncementShowsItsFirstLinesWholeAndTheRestAsTheTip)
{
    QString longText;
    // Ten lines, well over the three that the label may show, so the text has to be cut.
    for (int line = 1; line <= 10; ++line) {
        longText += QStringLiteral("第%1行 the weekly meeting moves to room 3.\n").arg(line);
    }
    // Set before the panel opens, so that its first load already brings the long text.
    server.company().group(QStringLiteral("2002"))->announcement = longText;
    open(kLunch);
    QLabel* content = panel->announcementContent();
    // The tip holds the uncut text. Waiting for it also makes sure that the label's own text is
    // the shortened one by the time it is read.
    ASSERT_TRUE(waitUntil([&] { return content->toolTip() == longText; }));
    const QString shown = content->text();
    // Without its last character, the ellipsis, the shown text must be an exact beginning of the
    // full one: "abc…" would need a text that starts with "abc".
    EXPECT_TRUE(longText.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Three lines as the label lays them out, all of them within its height.
    const int lines = content->heightForWidth(content->width()) / content->fontMetrics().lineSpacing();
    // The height needed at the label's present width, divided by the height of one line, gives the
    // number of lines after wrapping.
    EXPECT_EQ(lines, 3) << shown.toStdString();
    // The layout gives the label its new height some time after the text is set, so the height is
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return content->height() >= content->heightForWidth(content->width()); }, 2000))
        << "no line is cut at the bottom: " << content->height();
}

} // namespace
