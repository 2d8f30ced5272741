/*
 * Drives the contacts tab through real widgets against a test server: mouse clicks and key presses
 * go to the views, and the outcome is read from the models, the painted screen, the posted
 * notifications and the server's own list of groups. The fixture builds one home screen with the
 * tree at the left and a detail screen that follows clicks; tests needing an untouched tree or a
 * separate member list build their own. Loading runs through the event loop, so a step that
 * triggers a read waits for its result before going on. The database, the caches and the
 * notification centre are shared by the process, so each test clears the first two behind it.
 */
#include "directory/MCContactEntListModel.h"
#include "directory/MCContactTreeModel.h"
#include "directory/MCEntContactHomeVC.h"

#include "shell/AccountBiz.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/UICommon.h"

#include "DirectoryFixture.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/NotificationCenter.h>
#include <testserver/DirectoryArchive.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <iostream>

#include <memory>

using corvanel::NotificationCenter;
using corvanel::test::waitUntil;

namespace {

// The names of the notifications posted while it lives, with their user info.
class PostLog : public QObject {
public:
    // Posts are recorded from construction on, so where a test creates the log decides which
    // clicks it covers. The lambda appends to this object's own list, which is why the log must
    // outlive the posts it watches and is kept as a local for the rest of the test.
    explicit PostLog(const QStringList& names)
    {
        for (const QString& name : names) {
            NotificationCenter::defaultCenter().addObserver(
                name, [this](const corvanel::Notification& note) { posts.append({ note.name, note.userInfo }); },
                this);
        }
    }
    // Keeps order and repeats. Comparing the result with a list of one name therefore proves that
    // exactly one of the watched notifications came, while last() gives the newest.
    QStringList names() const
    {
        QStringList out;
        for (const auto& post : posts) {
            out.append(post.first);
        }
        return out;
    }
    // Each entry pairs a notification's name with the user info it carried, oldest first.
    QList<QPair<QString, QVariantMap>> posts;
};

// Looks through the direct children of the parent that the model reports already; it fetches
// nothing, so the parent has to be loaded first. The first match wins, and an invalid index means
// there was none. An invalid parent stands for the top level, so a lookup chained onto a failed
// one searches the root rows.
QModelIndex findRow(const QAbstractItemModel* model, const QString& id, const QModelIndex& parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(MCContactRole::Id).toString() == id) {
            return index;
        }
    }
    return {};
}

// Gives the display texts of the parent's loaded children in row order. The two characters taken
// out are the Unicode isolate marks, so a row reading as 项目组(0) compares equal to that plain text
// whether or not its name is wrapped in them.
QStringList titles(const QAbstractItemModel* model, const QModelIndex& parent)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        // As read: the marks that isolate names take no room.
        out.append(model->index(row, 0, parent).data().toString().remove(QChar(0x2068)).remove(QChar(0x2069)));
    }
    return out;
}

// The scroll comes first because visualRect() is in viewport coordinates: a row out of view would
// give a point outside the widget. The press goes to the viewport, which is where an item view
// takes its mouse events, and lands in the middle of the row's cell, away from the arrow beside
// it.
void click(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Turns the asynchronous download into a plain call by running the event loop until the callback
// has set done. The callback writes into locals by reference, so the wait has to come before the
// return. A failed download marks the test as failed but still returns, normally with whatever
// list came along.
QList<C2ContactGroupPtr> serverGroups()
{
    QList<C2ContactGroupPtr> out;
    bool done = false;
    C2ContactGroupBiz::downloadAllGroup([&](bool success, const QString&, const QList<C2ContactGroupPtr>& groups) {
        EXPECT_TRUE(success);
        out = groups;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return out;
}

// Every test starts with a fresh, exposed home screen and ends with the caches and databases of
// the run cleared. The server that tests edit comes from the base fixture.
class ContactTabTest : public corvanel::test::DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        home = std::make_unique<MCEntContactHomeVC>();
        home->resize(900, 600);
        // In Fatal mode the tester aborts the run at the first inconsistent row count, parent or
        // change signal, so each test here also checks the tree's bookkeeping. It is a child of
        // the home screen and goes away with it.
        new QAbstractItemModelTester(
            tree(), QAbstractItemModelTester::FailureReportingMode::Fatal, home.get());
        home->show();
        // Row rectangles and clicks mean something only once the window is laid out on screen,
        // hence the wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home.get()));
    }
    void TearDown() override
    {
        // The widgets go first, while the data they read is still open; the databases and the
        // caches are closed after them.
        home.reset();
        FNHUD::hide();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::setServerURL(QString());
        AppFixture::TearDown();
    }

    // These three go through home on each call, so they follow a test that replaces the home
    // screen. They must not be called while home is empty.
    NSContactEntDeptVC* pane() const { return home->splitLeft(); }
    MCContactTreeModel* tree() const { return home->splitLeft()->model(); }
    QTreeView* view() const { return home->splitLeft()->tableView(); }

    // The click toggles, so the root has to be closed when this is called; on an open one it would
    // close it and the wait would run out. Both conditions are awaited because the rows arrive
    // after the click and callers look up children straight away.
    QModelIndex openRoot(const QString& key)
    {
        const QModelIndex root = tree()->rootIndex(key);
        click(view(), root);
        EXPECT_TRUE(waitUntil([&] { return tree()->isLoaded(root) && view()->isExpanded(root); }));
        return root;
    }

    // Returns null when the detail screen is empty or is some other kind of screen, which callers
    // assert on. Otherwise it waits for the rows before attaching a model tester, and that tester
    // belongs to the list, so it lasts exactly as long as the screen.
    MCContactEntListVC* detailList()
    {
        auto* list = qobject_cast<MCContactEntListVC*>(home->detailScreen());
        if (list) {
            EXPECT_TRUE(waitUntil([&] { return list->model()->isLoaded(); }));
            new QAbstractItemModelTester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, list);
        }
        return list;
    }

    // Runs one of the tree pane's server actions and waits for its answer.
    bool finish(const std::function<void()>& action)
    {
        // The spy exists before the action starts, so the answer cannot slip by. wait() counts
        // signals that arrive while it is waiting, which means this helper suits actions that
        // answer later through the event loop, not ones that answer or refuse within the call.
        QSignalSpy finished(pane(), &NSContactEntDeptVC::operationFinished);
        action();
        EXPECT_TRUE(finished.wait(corvanel::test::kPatienceMs));
        // The first argument of the signal says whether the action succeeded. With no signal at
        // all the result is false, without reading from an empty list.
        return !finished.isEmpty() && finished.first().first().toBool();
    }

    // Owned here and reset by hand in TearDown, and in the directory change test between its
    // cases, so that the moment of its destruction is under control.
    std::unique_ptr<MCEntContactHomeVC> home;
};

} // namespace

// Goes from the roots down to one department, checking at each level what is loaded, what can be
// opened and what the detail pane lists.
TEST_F(ContactTabTest, FourRootsOpenLazilyAndDepartmentsShowTheirDirectMembers)
{
    EXPECT_EQ(titles(tree(), {}), QStringList({ "联系人", "我的群组", "企业通讯录", "管理员" }));
    const QModelIndex admins = tree()->rootIndex(QStringLiteral("sys_4"));
    EXPECT_FALSE(tree()->hasChildren(admins));
    // Nothing is read before a root opens. The fixture's model tester walks (and so fetches)
    // every row of its tree, so a pane without one shows it: a read once asked for leaves
    // nothing more to fetch at once, whenever its answer comes.
    NSContactEntDeptVC fresh;
    fresh.resize(250, 400);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    // canFetchMore() turning false would mean that a read has already been asked for, so true on
    // all three roots shows that merely showing the pane asks for nothing.
    for (const char* key : { "sys_1", "sys_2", "sys_3" }) {
        EXPECT_TRUE(fresh.model()->canFetchMore(fresh.model()->rootIndex(QString::fromLatin1(key)))) << key;
    }

    PostLog log({ kNotifyContactTreeNodeClickAtDept, kNotifyHomeNeedHideGroupSetting });
    const QModelIndex directory = openRoot(QStringLiteral("sys_3"));
    const QModelIndex d1 = findRow(tree(), QStringLiteral("d1"), directory);
    const QModelIndex d3 = findRow(tree(), QStringLiteral("d3"), directory);
    ASSERT_TRUE(d1.isValid());
    ASSERT_TRUE(d3.isValid());
    EXPECT_TRUE(tree()->hasChildren(d1));
    EXPECT_FALSE(tree()->hasChildren(d3)) << "a department without sub-departments has no triangle";

    // One click on a department has two effects: it opens the row in the tree and it brings up the
    // member list checked further down.
    click(view(), d1);
    ASSERT_TRUE(waitUntil([&] { return tree()->isLoaded(d1) && view()->isExpanded(d1); }));
    QStringList teams;
    for (int row = 0; row < tree()->rowCount(d1); ++row) {
        teams.append(tree()->index(row, 0, d1).data(MCContactRole::Id).toString());
    }
    EXPECT_EQ(teams, QStringList({ "d11", "d12", "d13" }));
    // The log also covers the earlier click on the root, so the newest entry is the one that
    // belongs to d1.
    EXPECT_EQ(log.names().last(), QString(kNotifyContactTreeNodeClickAtDept));
    EXPECT_EQ(log.posts.last().second.value(kNotifyKeyDept).toString(), QStringLiteral("d1"));
    EXPECT_TRUE(log.names().contains(kNotifyHomeNeedHideGroupSetting));
    EXPECT_TRUE(view()->selectionModel()->selectedIndexes().isEmpty()) << "a department never stays selected";

    // The detail pane lists the people placed directly in d1, not those of its teams.
    MCContactEntListVC* list = detailList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->deptId(), QStringLiteral("d1"));
    const QString path = list->labDept()->text();
    // The slash in front makes the department's name match as a whole path segment; without it a
    // longer name with the same ending would pass too.
    EXPECT_TRUE(path.endsWith(QLatin1Char('/') + C2Biz::findDeptAndParentsById(QStringLiteral("d1")).last()))
        << path.toStdString();
    // One row proves the list is not recursive: d1 has three teams below it, and their members
    // would raise the count.
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->employIdAt(0), QStringLiteral("u1001"));

    // A click on the root closes it again.
    click(view(), directory);
    EXPECT_FALSE(view()->isExpanded(directory));
}

// The roots' titles show whole at the tab's first width, in Chinese and in English.
TEST_F(ContactTabTest, TheRootsTitlesShowWholeAtTheFirstWidth)
{
    // Loaded once but installed only for the second round, so the first round measures the texts
    // as they stand in the source language.
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    for (const bool inEnglish : { false, true }) {
        SCOPED_TRACE(inEnglish ? "English" : "Chinese");
        if (inEnglish) {
            QCoreApplication::installTranslator(&english);
        }
        // Built after the translator is in place, since the titles have to be made in the language
        // under test.
        MCEntContactHomeVC tab;
        tab.resize(900, 600);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        QTreeView* rows = tab.splitLeft()->tableView();
        const QAbstractItemModel* model = rows->model();
        // Guards the measurement: if the translation had not taken effect, the English round would
        // measure Chinese titles and pass for the wrong reason.
        EXPECT_EQ(model->index(2, 0).data().toString(), inEnglish ? QStringLiteral("Company Directory") : QStringLiteral("企业通讯录"));
        // The titles are measured in bold, which needs more width than the same font in its thin
        // weight.
        QFont bold = UICommon::getThinFont(14);
        bold.setBold(true);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex root = model->index(row, 0);
            // QRect::right() is the last pixel inside the cell, so one is added to get its end,
            // and a cell running past the viewport is cut at the viewport's width. A cell from 20
            // to 219 in a viewport 250 wide leaves 220 - 20 - 38 = 162 pixels for the title.
            const QRect cell = rows->visualRect(root);
            // The cell's margins (6 each side) and the root's picture (26) take the rest.
            const int room = std::min(cell.right() + 1, rows->viewport()->width()) - cell.left() - 38;
            EXPECT_GE(room, QFontMetrics(bold).horizontalAdvance(root.data().toString())) << root.data().toString().toStdString();
        }
        // Taken out again so that later tests see the source language. In the first round it was
        // not installed, and removing it then does nothing.
        QCoreApplication::removeTranslator(&english);
    }
}

TEST_F(ContactTabTest, AdministratorsAndTheUsersOwnRow)
{
    // The demo directory names no enterprise administrator: the list shows its empty row.
    click(view(), tree()->rootIndex(QStringLiteral("sys_4")));
    // detailList() returns null at once when there is no screen yet, so the screen's arrival has
    // to be awaited before calling it.
    ASSERT_TRUE(waitUntil([&] { return home->detailScreen() != nullptr; }));
    MCContactEntListVC* admins = detailList();
    ASSERT_TRUE(admins);
    EXPECT_TRUE(admins->showAdmins());
    EXPECT_EQ(admins->labDept()->text(), QStringLiteral("管理员"));
    EXPECT_EQ(MCContactRowKind(admins->model()->index(0).data(MCContactRole::Kind).toInt()), MCContactRowKind::NoData);

    // The signed-in user's own row: "发送即时消息" is greyed out and a click starts no chat.
    MCContactEntListVC list;
    // This list is separate from the home screen and is not shown; its rows and menus work from
    // the model alone.
    list.setDeptItem(QStringLiteral("d11"));
    ASSERT_TRUE(waitUntil([&] { return list.model()->isLoaded(); }));
    // Stays -1 when the signed-in user is not in the department, which the assertion after the
    // loop turns into a clear failure instead of a menu for a wrong row.
    int own = -1;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        if (list.model()->employIdAt(row) == CLNCommonConfig::currentUserId()) {
            own = row;
        }
    }
    ASSERT_GE(own, 0);
    // The caller owns the menu it gets, so it is held in a smart pointer.
    std::unique_ptr<QMenu> menu(list.menuForRow(own));
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("发送即时消息"));
    EXPECT_FALSE(menu->actions().first()->isEnabled());
    // Picks some row other than the user's own: row 1 if the user is at 0, otherwise row 0. This
    // needs a department of at least two people, and shows that the action is greyed out for the
    // user alone and not throughout.
    std::unique_ptr<QMenu> other(list.menuForRow(own == 0 ? 1 : 0));
    EXPECT_TRUE(other->actions().first()->isEnabled());

    PostLog log({ kNotifySidebarShouldHighlightDialog, kNotifyDialogSelectConversationById });
    // Calls the method directly, past the disabled menu entry, so the refusal has to come from the
    // method itself and not from the menu.
    list.sendPrivateMessage(CLNCommonConfig::currentUserId());
    EXPECT_TRUE(log.posts.isEmpty());
}

// What the tree shows of a row, left to right: the indent strip at its left edge and the
// cell's right end, both as on screen.
struct RowPaint {
    // Sampled one pixel from the viewport's left edge, where the tree draws the branch area and
    // not the cell.
    QColor indent;
    // Sampled three pixels short of the viewport's width, beyond the end of a short title.
    QColor end;
};

RowPaint paintedRow(QTreeView* view, const QModelIndex& index)
{
    // What the window last put on the screen, not a fresh rendering of the view.
    QWidget* viewport = view->viewport();
    // grabWindow() takes its rectangle relative to the window, while the row's position is
    // relative to the viewport. Cropping the grab to the viewport makes both share one origin: a
    // row whose top is at 56 is read at y = 59 in the image, wherever the viewport sits in the
    // window.
    const QPoint origin = viewport->mapTo(viewport->window(), QPoint(0, 0));
    const QImage shown = viewport->screen()
                             ->grabWindow(viewport->window()->winId(), origin.x(), origin.y(), viewport->width(),
                                 viewport->height())
                             .toImage();
    // Three pixels below the row's top edge keeps the samples inside the row and above the middle
    // line where its text runs. The row must be in view, or the coordinate falls outside the
    // image.
    const int y = view->visualRect(index).top() + 3;
    return { shown.pixelColor(1, y), shown.pixelColor(viewport->width() - 3, y) };
}

// Checks the selection model and the painted pixels separately, since a row can be deselected in
// the model and still show old highlighting on screen until it is repainted.
TEST_F(ContactTabTest, ASelectedRowIsHighlightedAcrossItsWidthAndADepartmentNeverIs)
{
    const QColor highlight = view()->palette().color(QPalette::Highlight);
    const QModelIndex groups = openRoot(QStringLiteral("sys_2"));
    const QModelIndex directory = openRoot(QStringLiteral("sys_3"));
    // The group chats are empty here, so the first row under that root is its placeholder, which
    // can be selected like an ordinary leaf.
    const QModelIndex placeholder = tree()->index(0, 0, groups);
    const QModelIndex d3 = findRow(tree(), QStringLiteral("d3"), directory);
    ASSERT_TRUE(d3.isValid());
    ASSERT_FALSE(tree()->hasChildren(d3));
    // paintedRow() samples the indent at x = 1. With the cell starting beyond 4, that pixel lies
    // in the strip and not in the cell, so the two colours are independent evidence.
    ASSERT_GT(view()->visualRect(placeholder).left(), 4) << "the row has an indent strip";

    // Each click comes from elsewhere in the window, as when the user has been in the list.
    const auto clickFromElsewhere = [&](const QModelIndex& index) {
        // The first processEvents() lets the focus change settle before the click; the second,
        // after it, lets the repaint reach the window, because the screen is read without any
        // further wait.
        pane()->searchField()->setFocus();
        QApplication::processEvents();
        click(view(), index);
        QApplication::processEvents();
    };

    clickFromElsewhere(placeholder);
    EXPECT_TRUE(view()->selectionModel()->isSelected(placeholder));
    RowPaint row = paintedRow(view(), placeholder);
    EXPECT_EQ(row.indent, highlight);
    EXPECT_EQ(row.end, highlight);

    // Having no sub-departments, d3 does not expand, so the rows stay where they are and any
    // change in colour comes from the selection.
    clickFromElsewhere(d3);
    EXPECT_TRUE(view()->selectionModel()->selectedIndexes().isEmpty()) << "a department never stays selected";
    // Both rows are looked at: the one just clicked must not light up, and the one selected before
    // must lose its highlight across its full width.
    for (const QModelIndex& index : { d3, placeholder }) {
        row = paintedRow(view(), index);
        EXPECT_NE(row.indent, highlight) << index.data().toString().toStdString();
        EXPECT_NE(row.end, highlight) << index.data().toString().toStdString();
    }

    // Back to the placeholder, then a root: the same.
    clickFromElsewhere(placeholder);
    EXPECT_EQ(paintedRow(view(), placeholder).indent, highlight);
    clickFromElsewhere(tree()->rootIndex(QStringLiteral("sys_4")));
    EXPECT_TRUE(view()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_NE(paintedRow(view(), placeholder).indent, highlight);
    EXPECT_NE(paintedRow(view(), tree()->rootIndex(QStringLiteral("sys_4"))).indent, highlight);

    // From the keyboard: down from the selected placeholder lands on a root, which is not selected.
    clickFromElsewhere(placeholder);
    ASSERT_TRUE(view()->selectionModel()->isSelected(placeholder));
    view()->setFocus();
    // The placeholder is the last row under its root, so the next visible row below it is the
    // directory root.
    QTest::keyClick(view(), Qt::Key_Down);
    QApplication::processEvents();
    // The current row moves on even though nothing is selected; keyboard navigation depends on the
    // current row, so the two must not be treated as one.
    EXPECT_EQ(view()->currentIndex(), directory);
    EXPECT_TRUE(view()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_NE(paintedRow(view(), directory).indent, highlight);
    EXPECT_NE(paintedRow(view(), placeholder).indent, highlight);
}

// Covers the tree's placeholder and the member list's empty row, which have to behave as rows
// without acting like a department, group or person.
TEST_F(ContactTabTest, EmptyListsShowOnePlaceholderThatOnlyHidesTheGroupSettings)
{
    const QModelIndex groups = openRoot(QStringLiteral("sys_2"));
    ASSERT_EQ(tree()->rowCount(groups), 1);
    const QModelIndex placeholder = tree()->index(0, 0, groups);
    EXPECT_EQ(placeholder.data().toString(), QStringLiteral("(没有群组)"));

    // Created after the root was opened, so that click's own notifications stay out of the
    // comparison. The names other than the last are listed to prove that they do not come.
    PostLog log({ kNotifyContactTreeNodeClickAtDept, kNotifyContactTreeNodeClickAtAdmin,
        kNotifyContactTreeNodeClickAtGroup, kNotifyContactTreeNodeClickAtContactGroup, kNotifyHomeNeedHideGroupSetting });
    click(view(), placeholder);
    EXPECT_EQ(log.names(), QStringList({ kNotifyHomeNeedHideGroupSetting }));
    EXPECT_TRUE(view()->selectionModel()->isSelected(placeholder));

    // A department without employees: one empty row and no row menu.
    MCContactEntListVC list;
    new QAbstractItemModelTester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal, &list);
    list.setDeptItem(QStringLiteral("d_none"));
    // An empty answer must still count as loaded; otherwise the placeholder row could not be told
    // from a list that is still waiting.
    ASSERT_TRUE(waitUntil([&] { return list.model()->isLoaded(); }));
    EXPECT_EQ(list.model()->rowCount(), 1);
    EXPECT_EQ(MCContactRowKind(list.model()->index(0).data(MCContactRole::Kind).toInt()), MCContactRowKind::NoData);
    // The call returns a menu without entries, not null, so callers may use it without a check.
    std::unique_ptr<QMenu> menu(list.menuForRow(0));
    EXPECT_TRUE(menu->isEmpty());
}

TEST_F(ContactTabTest, TreeMenusOfferTheirActionsOnTheRightRowsOnly)
{
    // The menu texts expected for each root, in order; an empty list means the root offers
    // nothing.
    const struct {
        const char* key;
        QStringList items;
    } cases[] = {
        { "sys_1", { "添加分组" } },
        { "sys_2", {} },
        { "sys_3", { "重新下载通讯录" } },
        { "sys_4", {} },
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMenu> menu(pane()->menuForIndex(tree()->rootIndex(QString::fromLatin1(c.key))));
        QStringList items;
        for (QAction* action : menu->actions()) {
            items.append(action->text());
        }
        EXPECT_EQ(items, c.items) << c.key;
    }
    // The roots' menus need no loading, but the group and department rows exist only after their
    // root has been opened.
    const QModelIndex contactGroups = openRoot(QStringLiteral("sys_1"));
    ASSERT_GT(tree()->rowCount(contactGroups), 0);
    std::unique_ptr<QMenu> groupMenu(pane()->menuForIndex(tree()->index(0, 0, contactGroups)));
    ASSERT_EQ(groupMenu->actions().size(), 2);
    EXPECT_EQ(groupMenu->actions().at(0)->text(), QStringLiteral("重命名"));
    EXPECT_EQ(groupMenu->actions().at(1)->text(), QStringLiteral("删除该组"));
    const QModelIndex directory = openRoot(QStringLiteral("sys_3"));
    std::unique_ptr<QMenu> deptMenu(pane()->menuForIndex(findRow(tree(), QStringLiteral("d1"), directory)));
    EXPECT_TRUE(deptMenu->isEmpty());
}

// Follows one group through its whole life. Each step starts from the state the last one left: two
// groups, then three, then two again.
TEST_F(ContactTabTest, PersonalGroupsAreAddedRenamedAndDeletedOnTheServer)
{
    serverGroups(); // fills the cache the tree reads
    const QModelIndex root = openRoot(QStringLiteral("sys_1"));
    EXPECT_EQ(titles(tree(), root), QStringList({ "常用联系人(2)", "外部联系人(1)" }));

    // Starts before the first attempt, so the refused name and the failed delete are covered as
    // well.
    PostLog log({ kNotifyContactGroupRenamed, kNotifyContactGroupDeleted, kNotifyContactGroupSyncedWithServer });
    // An empty name is refused before any request.
    pane()->addContactGroup(QStringLiteral("  \n"));
    // Read at once without waiting. finish() would not do here, because it expects an answer to a
    // request.
    EXPECT_EQ(tree()->rowCount(root), 2);

    // The spaces around the name are cut off before it is used: "  项目组 " shows as 项目组(0), the zero
    // being its member count.
    ASSERT_TRUE(finish([&] { pane()->addContactGroup(QStringLiteral("  项目组 ")); }));
    EXPECT_EQ(titles(tree(), root).last(), QStringLiteral("项目组(0)"));
    // A new group joins at the end, so the last row gives the id under which the following steps
    // rename and delete it.
    const int groupId = tree()->contactGroups().last().groupId;
    // The sync notice has no fixed order relative to the end of the operation, so it gets a wait
    // of its own.
    ASSERT_TRUE(waitUntil([&] { return log.names().contains(kNotifyContactGroupSyncedWithServer); }));

    // The name holds a space and the characters &, =, # and +, each of which has a meaning of its
    // own in a URL or its query and would cut or change the name if sent unescaped.
    ASSERT_TRUE(finish([&] { pane()->renameContactGroup(groupId, QStringLiteral("A&B=C #1+2")); }));
    EXPECT_EQ(titles(tree(), root).last(), QStringLiteral("A&B=C #1+2(0)"));
    EXPECT_TRUE(log.names().contains(kNotifyContactGroupRenamed));
    // Asks the server instead of the tree, because the tree could show the new name even if only
    // part of it had arrived.
    bool found = false;
    for (const C2ContactGroupPtr& group : serverGroups()) {
        found = found || (group->groupId() == groupId && group->groupName() == QStringLiteral("A&B=C #1+2"));
    }
    EXPECT_TRUE(found) << "the name with query characters reached the server whole";

    // A failed delete keeps the list and announces nothing.
    EXPECT_FALSE(finish([&] { pane()->deleteContactGroup(987654); }));
    EXPECT_FALSE(log.names().contains(kNotifyContactGroupDeleted));
    EXPECT_EQ(tree()->rowCount(root), 3);

    ASSERT_TRUE(finish([&] { pane()->deleteContactGroup(groupId); }));
    EXPECT_EQ(titles(tree(), root), QStringList({ "常用联系人(2)", "外部联系人(1)" }));
    ASSERT_TRUE(log.names().contains(kNotifyContactGroupDeleted));
    // Goes through all the entries, so a second delete notice with another id would be caught too.
    for (const auto& post : log.posts) {
        if (post.first == kNotifyContactGroupDeleted) {
            EXPECT_EQ(post.second.value(kNotifyKeyContactGroup).toInt(), groupId);
        }
    }
}

// The personal groups as the server lists them, one after another into an open list: a group
// listed twice shows once, groups without an id (all read as 0) each show, and the tree stays
// whole (the fixture's model tester checks every change) whatever repeats.
TEST_F(ContactTabTest, PersonalGroupsListedTwiceOrWithoutAnIdKeepTheTreeWhole)
{
    const QModelIndex root = openRoot(QStringLiteral("sys_1"));
    // The member count is fixed at 1, which is why each expected title ends in (1).
    const auto group = [](int id, const char* name) { return MCContactGroupRow { id, QString::fromUtf8(name), 1 }; };
    // The order of the steps is part of the test: each list is applied on top of the previous one,
    // so the model has to insert, move and remove rows to get from one to the next. In the last
    // step four entries give three rows: 乙 with id 9 is merged into one, while both 丙 with id 0
    // stay.
    const struct {
        const char* name;
        QList<MCContactGroupRow> groups;
        QStringList shown;
    } steps[] = {
        { "two groups", { group(1, "甲"), group(9, "乙") }, { "甲(1)", "乙(1)" } },
        { "one group listed twice", { group(1, "甲"), group(1, "甲") }, { "甲(1)" } },
        { "then beside another", { group(1, "甲"), group(9, "乙"), group(1, "甲") }, { "甲(1)", "乙(1)" } },
        { "groups without an id", { group(0, "丙"), group(1, "甲"), group(0, "丁") }, { "丙(1)", "甲(1)", "丁(1)" } },
        { "more without an id, reordered", { group(0, "丁"), group(0, "戊"), group(0, "丙"), group(1, "甲") },
            { "丁(1)", "戊(1)", "丙(1)", "甲(1)" } },
        { "fewer without an id", { group(1, "甲"), group(0, "丙") }, { "甲(1)", "丙(1)" } },
        { "none", {}, { "(没有联系人群组)" } },
        { "repeats again", { group(9, "乙"), group(9, "乙"), group(0, "丙"), group(0, "丙") }, { "乙(1)", "丙(1)", "丙(1)" } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Takes effect within the call, so the titles can be compared right away. The order shown
        // is that of the list, each repeated id standing at its first place.
        tree()->setContactGroups(step.groups);
        EXPECT_EQ(titles(tree(), root), step.shown);
    }
}

// A group made before the personal groups were ever opened joins the others; it does not
// show alone. (A pane of its own: the fixture's model tester opens every row.)
TEST_F(ContactTabTest, AGroupMadeBeforeTheGroupsWereOpenedShowsBesideTheOthers)
{
    // Fetches the two existing groups before the new one is made, so that they are known when the
    // root is opened.
    serverGroups();
    NSContactEntDeptVC fresh;
    fresh.resize(250, 400);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    const QModelIndex root = fresh.model()->rootIndex(QStringLiteral("sys_1"));
    // The case under test depends on this: once the root is loaded, adding a group merely extends
    // a list that is already there.
    ASSERT_FALSE(fresh.model()->isLoaded(root));
    // finish() listens to the fixture's pane, so this separate pane needs a spy of its own.
    QSignalSpy finished(&fresh, &NSContactEntDeptVC::operationFinished);
    fresh.addContactGroup(QStringLiteral("项目组"));
    ASSERT_TRUE(finished.wait(corvanel::test::kPatienceMs));
    ASSERT_TRUE(finished.first().first().toBool());
    click(fresh.tableView(), root);
    const QStringList expected({ "常用联系人(2)", "外部联系人(1)", "项目组(0)" });
    // Waits for the complete list and not just for the row to open, because the titles may be
    // filled in after the expansion.
    EXPECT_TRUE(waitUntil([&] { return fresh.tableView()->isExpanded(root) && titles(fresh.model(), root) == expected; }, 30000))
        << titles(fresh.model(), root).join(QLatin1Char(',')).toStdString();
}

// The arrow beside a row opens and closes it, as a click on the row does.
TEST_F(ContactTabTest, TheArrowOpensAndClosesItsRow)
{
    const QModelIndex directory = tree()->rootIndex(QStringLiteral("sys_3"));
    // Aims half an indentation to the left of the cell, the middle of the branch column that holds
    // the arrow: with a cell starting at 40 and an indentation of 20, the click lands at x = 30.
    // Nothing is scrolled here, so the row must be in view already.
    const auto clickArrow = [&](const QModelIndex& index) {
        const QRect row = view()->visualRect(index);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
            QPoint(row.left() - view()->indentation() / 2, row.center().y()));
    };
    ASSERT_FALSE(view()->isExpanded(directory));
    clickArrow(directory);
    ASSERT_TRUE(waitUntil([&] { return tree()->isLoaded(directory) && view()->isExpanded(directory); }, 30000));
    const QModelIndex d1 = findRow(tree(), QStringLiteral("d1"), directory);
    ASSERT_TRUE(d1.isValid());
    clickArrow(d1);
    // Opening d1 may have to load its teams first, so this is awaited; closing needs no data and
    // is checked directly after the click.
    EXPECT_TRUE(waitUntil([&] { return view()->isExpanded(d1); }, 30000));
    clickArrow(d1);
    // If both the view's own arrow handling and the click handler acted on one click, the row
    // would close and open again and this would fail.
    EXPECT_FALSE(view()->isExpanded(d1)) << "one click toggles once";
    clickArrow(directory);
    EXPECT_FALSE(view()->isExpanded(directory));
}

// Two groups share one name, so the id is the only thing that can tell whether the member went
// into the right one.
TEST_F(ContactTabTest, AddToGroupFilesIntoThePickedGroupEvenWhenNamesRepeat)
{
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(finish([&] { pane()->addContactGroup(QStringLiteral("同名")); }));
    }
    const QList<C2ContactGroupPtr> before = serverGroups(); // also refreshes the cache
    // The ids of the two groups in the server's order; the second is the one picked below, so that
    // code settling for the first match by name fails.
    QList<int> same;
    for (const C2ContactGroupPtr& group : before) {
        if (group->groupName() == QStringLiteral("同名")) {
            same.append(group->groupId());
        }
    }
    ASSERT_EQ(same.size(), 2);

    MCContactEntListVC list;
    list.setDeptItem(QStringLiteral("d11"));
    ASSERT_TRUE(waitUntil([&] { return list.model()->isLoaded(); }));
    // A non-empty id shows that row 0 is a person and not the empty list's placeholder, whose menu
    // would have no entries.
    const QString employId = list.model()->employIdAt(0);
    ASSERT_FALSE(employId.isEmpty());
    std::unique_ptr<QMenu> menu(list.menuForRow(0));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("查看个人资料"));
    // The third entry carries the submenu of groups; it is null for an entry that has none.
    QMenu* submenu = menu->actions().at(2)->menu();
    ASSERT_TRUE(submenu);
    QAction* second = nullptr;
    for (QAction* action : submenu->actions()) {
        // Each group entry keeps its id as data. The two texts are identical, so the comparison
        // has to use the id.
        if (action->data().toInt() == same.at(1)) {
            second = action;
        }
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(), QStringLiteral("同名"));

    // The tree takes the server's groups again once the member was added.
    const QModelIndex root = openRoot(QStringLiteral("sys_1"));
    QSignalSpy finished(&list, &MCContactEntListVC::operationFinished);
    second->trigger();
    ASSERT_TRUE(finished.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(finished.first().first().toBool());
    // Both groups are checked: one member in the picked one and none in its namesake, which rules
    // out filing into both.
    for (const C2ContactGroupPtr& group : serverGroups()) {
        if (group->groupName() == QStringLiteral("同名")) {
            EXPECT_EQ(group->members().size(), group->groupId() == same.at(1) ? 1 : 0) << group->groupId();
        }
    }
    // The tree's count comes from a re-read that follows the operation, so it can lag behind the
    // finished signal.
    EXPECT_TRUE(waitUntil([&] { return titles(tree(), root).contains(QStringLiteral("同名(1)")); }));
}

TEST_F(ContactTabTest, DirectoryDownloadedAgainShowsWhatItBroughtInTheTreeAsItWas)
{
    const QModelIndex directory = openRoot(QStringLiteral("sys_3"));
    const QModelIndex d1 = findRow(tree(), QStringLiteral("d1"), directory);
    ASSERT_TRUE(d1.isValid());
    click(view(), d1);
    ASSERT_TRUE(waitUntil([&] { return view()->isExpanded(d1); }));
    // Added on the server alone. The client cannot know of d14 until it downloads the directory
    // again.
    server.company().departments.append(
        { QStringLiteral("d14"), QStringLiteral("d1"), QStringLiteral("实验室"), QStringLiteral("Lab"), 9 });
    // Success says that the download ended well; the tree takes in the new rows on its own, hence
    // the wait for d14 further down.
    ASSERT_TRUE(finish([&] { pane()->forceRefreshContacts(); }));
    // Looked up afresh: the rows may have been made anew.
    const auto row = [&](const QString& id) {
        return id.isEmpty() ? tree()->rootIndex(QStringLiteral("sys_3"))
                            : findRow(tree(), id, tree()->rootIndex(QStringLiteral("sys_3")));
    };
    EXPECT_TRUE(waitUntil([&] { return findRow(tree(), QStringLiteral("d14"), row(QStringLiteral("d1"))).isValid(); }));
    // An empty id makes the lookup return the directory root itself.
    EXPECT_TRUE(view()->isExpanded(row(QString())));
    EXPECT_TRUE(view()->isExpanded(row(QStringLiteral("d1"))));
}

// A directory change while the user is deep in the tree: the tree opened to 研发中心/客户端组/
// 前端小组 and scrolled, that team's members listed and scrolled. Each change comes from the
// server as the message link's notice brings it, once as the whole archive and once as changed
// rows (where a removed department stays in the table, marked).
TEST_F(ContactTabTest, ADirectoryChangeKeepsTheUsersPlaceAndShowsTheNewNames)
{
    using corvanel::testserver::Company;
    using corvanel::testserver::Department;
    using corvanel::testserver::Employee;
    // Each value is one edit to the directory, run once with each way of delivery, which gives ten
    // cases.
    enum class Change { RenameShownEmployee, ListedPersonMoves, RenameDeptInOpenPath, NewDeptUnderOpenOne, RemoveOpenDept };
    enum class Delivery { Archive, ChangedRows };
    const QString renamedPerson = QStringLiteral("陈雨婷");
    const QString renamedDept = QStringLiteral("客户端研发组");

    // Position in the company's list, which is its order in the archive. An id that is not found
    // gives the list's size, where an insertion would append.
    const auto positionOf = [](const Company& company, const QString& id) {
        for (int i = 0; i < company.departments.size(); ++i) {
            if (company.departments.at(i).id == id) {
                return i;
            }
        }
        return int(company.departments.size());
    };
    // The company before the change: a third level under 客户端组, 陈婷 (u1006) and twenty more
    // in it, and enough teams under 研发中心 that the tree scrolls.
    const auto deepCompany = [&](Company company) {
        // The two new departments go right behind their parent: with d11 at position 1 they take 2
        // and 3.
        const int teams = positionOf(company, QStringLiteral("d11")) + 1;
        company.departments.insert(teams, Department { QStringLiteral("d111"), QStringLiteral("d11"),
                                              QStringLiteral("前端小组"), QStringLiteral("Web Team"), 40 });
        company.departments.insert(teams + 1, Department { QStringLiteral("d112"), QStringLiteral("d11"),
                                                  QStringLiteral("桌面小组"), QStringLiteral("Desktop Team"), 41 });
        // Thirty more teams, d1t0 to d1t29, with order values 50 to 79.
        for (int i = 0; i < 30; ++i) {
            company.departments.append({ QStringLiteral("d1t%1").arg(i), QStringLiteral("d1"),
                QStringLiteral("项目%1组").arg(i), QStringLiteral("Project %1").arg(i), 50 + i });
        }
        // Moved here from the department the demo company has this person in, so the count below
        // is one person plus the twenty new ones.
        company.employee(QStringLiteral("u1006"))->departmentId = QStringLiteral("d111");
        // Ids w0 to w19 with order values 2 to 21. The numeric id is offset by i as well, so that
        // it differs for each person.
        for (int i = 0; i < 20; ++i) {
            Employee web;
            web.id = QStringLiteral("w%1").arg(i);
            web.departmentId = QStringLiteral("d111");
            web.name = QStringLiteral("前端%1号").arg(i);
            web.nameEn = QStringLiteral("Web %1").arg(i);
            web.title = QStringLiteral("前端工程师");
            web.agoraId = 300000 + i;
            web.order = i + 2;
            company.employees.append(web);
        }
        return company;
    };
    // The server's company after the change, and the rows it sends a client at the stamp before.
    const auto applyChange = [&](Company& company, Change change) {
        // Stay empty for the part that a change does not touch. Entries go under "save" for a new
        // row and under "update" for a changed one.
        QVariantMap dept;
        QVariantMap user;
        switch (change) {
        case Change::RenameShownEmployee: {
            Employee* chen = company.employee(QStringLiteral("u1006"));
            // The same in either language, as the list shows names in the interface's.
            chen->name = chen->nameEn = renamedPerson;
            user[QStringLiteral("update")] = QVariantList { corvanel::testserver::directoryIncrementEmployee(*chen) };
            break;
        }
        case Change::ListedPersonMoves: {
            // Listed above the row at the list's top.
            Employee* moved = company.employee(QStringLiteral("w0"));
            moved->departmentId = QStringLiteral("d112");
            user[QStringLiteral("update")] = QVariantList { corvanel::testserver::directoryIncrementEmployee(*moved) };
            break;
        }
        case Change::RenameDeptInOpenPath:
            for (Department& d : company.departments) {
                if (d.id == QStringLiteral("d11")) {
                    d.name = d.nameEn = renamedDept;
                    dept[QStringLiteral("update")] = QVariantList { corvanel::testserver::directoryIncrementDepartment(d) };
                }
            }
            break;
        case Change::NewDeptUnderOpenOne: {
            // First among 研发中心's teams in the archive, above the row at the tree's top.
            const Department lab { QStringLiteral("d10"), QStringLiteral("d1"), QStringLiteral("实验室"), QStringLiteral("Lab"), 2 };
            company.departments.insert(positionOf(company, QStringLiteral("d11")), lab);
            dept[QStringLiteral("save")] = QVariantList { corvanel::testserver::directoryIncrementDepartment(lab) };
            break;
        }
        case Change::RemoveOpenDept: {
            // The row is built from the department while it is still in the company, then marked,
            // and only then is the department dropped. Turned round, the lookup would have nothing
            // to return.
            QVariantMap removed = corvanel::testserver::directoryIncrementDepartment(*company.department(QStringLiteral("d111")));
            removed[QStringLiteral("deptState")] = 1;
            dept[QStringLiteral("update")] = QVariantList { removed };
            company.departments.removeIf([](const Department& d) { return d.id == QStringLiteral("d111"); });
            break;
        }
        }
        return QVariantMap { { QStringLiteral("dept"), dept }, { QStringLiteral("user"), user } };
    };

    // A copy taken before the first case. deepCompany() takes its argument by value, so each case
    // starts from this same state and no edit carries over.
    const Company demo = server.company();
    const struct {
        const char* name;
        Change change;
        Delivery delivery;
    } cases[] = {
        { "rename of a listed person, archive", Change::RenameShownEmployee, Delivery::Archive },
        { "rename of a listed person, changed rows", Change::RenameShownEmployee, Delivery::ChangedRows },
        { "a listed person moves to another department, archive", Change::ListedPersonMoves, Delivery::Archive },
        { "a listed person moves to another department, changed rows", Change::ListedPersonMoves, Delivery::ChangedRows },
        { "rename of a department on the open path, archive", Change::RenameDeptInOpenPath, Delivery::Archive },
        { "rename of a department on the open path, changed rows", Change::RenameDeptInOpenPath, Delivery::ChangedRows },
        { "new department under an open one, archive", Change::NewDeptUnderOpenOne, Delivery::Archive },
        { "new department under an open one, changed rows", Change::NewDeptUnderOpenOne, Delivery::ChangedRows },
        { "removal of the open department, archive", Change::RemoveOpenDept, Delivery::Archive },
        { "removal of the open department, changed rows", Change::RemoveOpenDept, Delivery::ChangedRows },
    };
    // Goes up by 1000 twice per case and is not set back between cases, so no directory state
    // repeats an earlier stamp. The first case runs at 1700000001000 and changes to 1700000002000;
    // the second begins at 1700000003000.
    qint64 stamp = 1700000000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tab over the deep company, synchronised as after a login.
        home.reset();
        server.company() = deepCompany(demo);
        // Clears the rows left by an earlier case, which would otherwise be offered in place of
        // the archive.
        server.company().contacts.increment.reset();
        server.company().contacts.directoryTimeStamp = (stamp += 1000);
        // Counts the finished updates of this case: one for the first synchronisation, two after
        // the change. Comparing for equality also notices an update that comes once too often.
        int updates = 0;
        const auto token = NotificationCenter::defaultCenter().addObserver(
            kNotifyContactUpdated, [&updates](const corvanel::Notification&) { ++updates; });
        DataSetup::directoryChanged();
        ASSERT_TRUE(waitUntil([&] { return updates == 1; }));
        home = std::make_unique<MCEntContactHomeVC>();
        home->resize(900, 600);
        new QAbstractItemModelTester(tree(), QAbstractItemModelTester::FailureReportingMode::Fatal, home.get());
        home->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home.get()));

        openRoot(QStringLiteral("sys_3"));
        // Looked up afresh each time: rows move as the change is applied.
        const auto openRow = [&](const QStringList& path) {
            QModelIndex at = tree()->rootIndex(QStringLiteral("sys_3"));
            for (const QString& id : path) {
                at = findRow(tree(), id, at);
            }
            return at;
        };
        for (const QStringList& path : { QStringList { "d1" }, QStringList { "d1", "d11" }, QStringList { "d1", "d11", "d111" } }) {
            // A row exists only once its parent's children are loaded, so each level is awaited
            // before it is clicked.
            ASSERT_TRUE(waitUntil([&] { return openRow(path).isValid(); })) << path.join('/').toStdString();
            const QModelIndex row = openRow(path);
            click(view(), row);
            // d111 has no sub-departments and cannot expand; its click only sets the current row
            // and opens the member list.
            if (tree()->hasChildren(row)) {
                ASSERT_TRUE(waitUntil([&] { return view()->isExpanded(row); }));
            }
        }
        MCContactEntListVC* list = detailList();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->deptId(), QStringLiteral("d111"));
        // The moved person and the twenty new ones.
        ASSERT_EQ(list->model()->rowCount(), 21);
        view()->scrollTo(openRow({ "d1", "d11" }), QAbstractItemView::PositionAtTop);
        list->tableView()->scrollTo(list->model()->index(12), QAbstractItemView::PositionAtTop);
        // The id of the row at the viewport's upper left corner. In the tree this point lies in
        // the indent strip, which still counts as part of the row.
        const auto topOf = [](QAbstractItemView* v) { return v->indexAt(QPoint(4, 4)).data(MCContactRole::Id).toString(); };
        ASSERT_EQ(topOf(view()), QStringLiteral("d11"));
        // Both views must really be scrolled; at position 0, keeping the place would prove
        // nothing.
        ASSERT_GT(view()->verticalScrollBar()->value(), 0);
        ASSERT_GT(list->tableView()->verticalScrollBar()->value(), 0);
        const QString listTop = topOf(list->tableView());
        const QString pathBefore = list->labDept()->text();
        // Taken from what is displayed, not from the server's data, because the name shown depends
        // on the interface language.
        const QString deptBefore = openRow({ "d1", "d11" }).data().toString();
        QString nameBefore;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->employIdAt(row) == QStringLiteral("u1006")) {
                nameBefore = list->model()->index(row).data().toString();
            }
        }
        ASSERT_FALSE(nameBefore.isEmpty());
        ASSERT_EQ(view()->currentIndex().data(MCContactRole::Id).toString(), QStringLiteral("d111"));
        // Becomes null when the screen is destroyed. This tells a screen that was kept from one
        // that was replaced, which a plain pointer could not.
        const QPointer<MCContactEntListVC> shown(list);

        // The change, as the server sends it.
        Company& company = server.company();
        // The stamp the client holds at this point. The changed rows are tied to it, so it has to
        // be read before the stamp moves on.
        const qint64 before = company.contacts.directoryTimeStamp;
        const QVariantMap rows = applyChange(company, c.change);
        // For the archive case the increment stays unset, so the whole directory is what the
        // server has to offer.
        if (c.delivery == Delivery::ChangedRows) {
            company.contacts.increment = corvanel::testserver::DirectoryIncrement { before, rows };
        }
        company.contacts.directoryTimeStamp = (stamp += 1000);
        DataSetup::directoryChanged();
        ASSERT_TRUE(waitUntil([&] { return updates == 2; }));
        // The observer writes to a counter that belongs to this round of the loop, so it is
        // removed before the round ends.
        NotificationCenter::defaultCenter().removeObserver(token);

        // Copes with a list that is gone, giving no names, since it runs inside waits during which
        // the screen may be destroyed.
        const auto listNames = [&] {
            QStringList names;
            for (int row = 0; shown && row < shown->model()->rowCount(); ++row) {
                names.append(shown->model()->index(row).data().toString());
            }
            return names;
        };
        switch (c.change) {
        case Change::RenameShownEmployee:
            EXPECT_TRUE(waitUntil([&] { return listNames().contains(renamedPerson); })) << listNames().join(' ').toStdString();
            EXPECT_FALSE(listNames().contains(nameBefore));
            break;
        case Change::ListedPersonMoves:
            // 21 people less the one who moved. The row that leaves lies above the visible part,
            // so the scroll position has to be corrected to keep the same person at the top.
            EXPECT_TRUE(waitUntil([&] { return shown && shown->model()->rowCount() == 20; }));
            EXPECT_EQ(shown ? shown->model()->employIdAt(0) : QString(), QStringLiteral("u1006"));
            break;
        case Change::RenameDeptInOpenPath:
            EXPECT_TRUE(waitUntil([&] {
                return openRow({ "d1", "d11" }).data().toString() == renamedDept && shown
                    && shown->labDept()->text().contains(renamedDept);
            }));
            // The slashes on both sides limit the replacement to the whole segment: /客户端组/ becomes
            // /客户端研发组/ and the rest of the path must be unchanged. The renamed department has a
            // slash on each side because the listed team follows it.
            EXPECT_EQ(shown ? shown->labDept()->text() : QString(),
                QString(pathBefore).replace(QLatin1Char('/') + deptBefore + QLatin1Char('/'), QLatin1Char('/') + renamedDept + QLatin1Char('/')));
            break;
        case Change::NewDeptUnderOpenOne:
            EXPECT_TRUE(waitUntil([&] { return openRow({ "d1", "d10" }).isValid(); }));
            break;
        case Change::RemoveOpenDept:
            // Waits for two separate effects, the row leaving the tree and the member list being
            // destroyed, in whichever order they come.
            EXPECT_TRUE(waitUntil([&] { return !openRow({ "d1", "d11", "d111" }).isValid() && !shown; }));
            EXPECT_EQ(home->detailScreen(), nullptr) << "the pane no longer shows a department that is gone";
            // The sibling team is still there, so the parent was not emptied along with the
            // removed row.
            EXPECT_TRUE(openRow({ "d1", "d11", "d112" }).isValid());
            break;
        }
        // The same departments stay open, the same row at the tree's top, the same current row.
        EXPECT_TRUE(view()->isExpanded(openRow({})));
        EXPECT_TRUE(view()->isExpanded(openRow({ "d1" })));
        EXPECT_TRUE(view()->isExpanded(openRow({ "d1", "d11" })));
        // In the case of the new department a row is inserted above this one, so keeping the same
        // scroll value would not be enough.
        EXPECT_EQ(topOf(view()), QStringLiteral("d11"));
        // After the removal neither the current row nor the list exists any more, so there is
        // nothing to compare them with.
        if (c.change != Change::RemoveOpenDept) {
            EXPECT_EQ(view()->currentIndex().data(MCContactRole::Id).toString(), QStringLiteral("d111"));
            // The member list is the same screen, on the same people, at the same place.
            ASSERT_TRUE(shown);
            EXPECT_EQ(home->detailScreen(), shown.data());
            EXPECT_EQ(shown->model()->rowCount(), c.change == Change::ListedPersonMoves ? 20 : 21);
            EXPECT_EQ(topOf(shown->tableView()), listTop);
        }
    }
}

TEST_F(ContactTabTest, AGroupChangeRereadsTheGroupChatsAlone)
{
    const QModelIndex directory = openRoot(QStringLiteral("sys_3"));
    const QModelIndex groups = openRoot(QStringLiteral("sys_2"));
    // Set up after both roots are open and before the post, so it holds only loads that finish
    // from here on.
    QSignalSpy loaded(tree(), &MCContactTreeModel::childrenLoaded);
    NotificationCenter::defaultCenter().post(kNotifyGroupDetailChanged);
    // Other rows may finish loading meanwhile; the group chats must be among them.
    ASSERT_TRUE(waitUntil([&] {
        for (const QList<QVariant>& args : loaded) {
            if (args.first().toModelIndex() == groups) {
                return true;
            }
        }
        return false;
    }));
    // Still the placeholder alone: the re-read replaced it and did not add a second one.
    EXPECT_EQ(tree()->rowCount(groups), 1);
    EXPECT_TRUE(view()->isExpanded(directory)) << "the directory stays open";
    EXPECT_TRUE(findRow(tree(), QStringLiteral("d1"), directory).isValid());
}

TEST_F(ContactTabTest, MemberRowsCarryTheirPresence)
{
    // Both states are set before the list is loaded, so this checks that rows pick up presence as
    // they are read. The first person is online in two ways at once and must still get a single
    // mark.
    C2Biz::employStateChangeWithEmployId(QStringLiteral("u1003"), true, true, false);
    C2Biz::employStateChangeWithEmployId(QStringLiteral("u1004"), false, true, true);
    MCContactEntListVC list;
    list.setDeptItem(QStringLiteral("d11"));
    ASSERT_TRUE(waitUntil([&] { return list.model()->isLoaded(); }));
    QHash<QString, MCContactPresence> presence;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        presence.insert(list.model()->employIdAt(row),
            MCContactPresence(list.model()->index(row).data(MCContactRole::Presence).toInt()));
    }
    EXPECT_EQ(presence.value(QStringLiteral("u1003")), MCContactPresence::Computer);
    EXPECT_EQ(presence.value(QStringLiteral("u1004")), MCContactPresence::Meeting);
    // The fallback is deliberately a value other than the expected one: if the person were missing
    // from the list, the lookup would give Meeting and fail instead of passing as offline.
    EXPECT_EQ(presence.value(QStringLiteral("u1005"), MCContactPresence::Meeting), MCContactPresence::Offline);
}

TEST_F(ContactTabTest, PresenceFollowsTheServersUpdatesWhileTheListShows)
{
    // States live in a cache outside the list, so the person is put into a known one before the
    // first comparison.
    C2Biz::employStateChangeWithEmployId(QStringLiteral("u1005"), false, false, false);
    MCContactEntListVC list;
    list.resize(400, 600);
    list.setDeptItem(QStringLiteral("d11"));
    list.show();
    ASSERT_TRUE(waitUntil([&] { return list.model()->isLoaded(); }));
    int row = -1;
    for (int i = 0; i < list.model()->rowCount(); ++i) {
        if (list.model()->employIdAt(i) == QStringLiteral("u1005")) {
            row = i;
        }
    }
    ASSERT_GE(row, 0);
    // Kept across all the steps, which means an update has to change the row where it stands and
    // not rebuild the list.
    const QModelIndex index = list.model()->index(row);
    EXPECT_EQ(MCContactPresence(index.data(MCContactRole::Presence).toInt()), MCContactPresence::Offline);
    // A member row is a 70-point row of its own.
    EXPECT_EQ(list.tableView()->sizeHintForRow(row), 70);

    // The states are chosen so that each differs from the one before; a step that changed nothing
    // would run into its wait. The third has every flag set and shows as Meeting, which outranks
    // the others.
    const struct {
        corvanel::testserver::Presence presence;
        MCContactPresence shown;
    } steps[] = {
        { { 1, 0, 0 }, MCContactPresence::Computer },
        { { 0, 1, 0 }, MCContactPresence::Phone },
        { { 1, 1, 1 }, MCContactPresence::Meeting },
        { { 0, 0, 0 }, MCContactPresence::Offline },
    };
    for (const auto& step : steps) {
        server.company().contacts.presence.insert(QStringLiteral("u1005"), step.presence);
        // Has the client fetch the states from the server, so the new value passes through the
        // same route as a live update; the answer comes later, hence the wait.
        C2Biz::updateEmployStateAndNotifyUI();
        EXPECT_TRUE(waitUntil([&] {
            return MCContactPresence(index.data(MCContactRole::Presence).toInt()) == step.shown;
        })) << int(step.shown);
    }
}

// A department of 2,000 people in a directory of 100,000: the time from the click to its
// rows, printed for the record.
TEST_F(ContactTabTest, LargeDepartmentOpensQuickly)
{
    // A copy, so the server's own company stays small; the large one reaches the client through
    // the archive alone.
    corvanel::testserver::Company company = server.company();
    for (int dept = 0; dept < 50; ++dept) {
        company.departments.append({ QStringLiteral("big%1").arg(dept), QStringLiteral("d1"),
            QStringLiteral("部门%1").arg(dept), QStringLiteral("Unit %1").arg(dept), 100 + dept });
    }
    for (int i = 0; i < 100000; ++i) {
        corvanel::testserver::Employee employee;
        employee.id = QStringLiteral("g%1").arg(i);
        // The remainder spreads the people evenly: 100,000 over 50 departments makes 2,000 in
        // each. Department big7 gets g7, g57, g107 and so on.
        employee.departmentId = QStringLiteral("big%1").arg(i % 50);
        employee.name = QStringLiteral("员工%1").arg(i);
        employee.nameEn = QStringLiteral("Staff %1").arg(i);
        employee.agoraId = 500000 + i;
        employee.order = i;
        company.employees.append(employee);
    }
    // Imported straight into the local database, which keeps download time out of the measurement.
    ASSERT_TRUE(C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(company, {})));
    // Employees cached before the import would otherwise be mixed with the new data and could make
    // the read look faster.
    C2Biz::clearEmployCache();

    QElapsedTimer timer;
    timer.start();
    PostLog log({ kNotifyContactTreeNodeClickAtDept });
    // Posts what a click on the department would post, so no row has to be loaded and scrolled to
    // first. The detail screen is read on the very next line, which requires it to be put up while
    // the post is being delivered.
    NotificationCenter::defaultCenter().post(kNotifyContactTreeNodeClickAtDept, { { kNotifyKeyDept, QStringLiteral("big7") } });
    MCContactEntListVC* list = qobject_cast<MCContactEntListVC*>(home->detailScreen());
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->model()->isLoaded(); }));
    // Taken before the checks so that they do not count. The figure is only reported; no limit is
    // set on it.
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(list->model()->rowCount(), 2000);
    std::cout << "[ figure ] department of 2000 of 100000 listed in " << elapsed << " ms" << std::endl;
    RecordProperty("department_ms", int(elapsed));
}

// Needs no window or server, since the function under test works on a state object alone.
TEST(ContactPresence, FirstReachableWayWins)
{
    // Each row drops the strongest flag of the row above it, so the expected values show the order
    // of precedence: meeting, then computer, then phone.
    const struct {
        bool meeting, pc, mobile;
        MCContactPresence expected;
    } cases[] = {
        { true, true, true, MCContactPresence::Meeting },
        { false, true, true, MCContactPresence::Computer },
        { false, false, true, MCContactPresence::Phone },
        { false, false, false, MCContactPresence::Offline },
    };
    for (const auto& c : cases) {
        C2EmployState state;
        state.setMeetingOnline(c.meeting);
        state.setPcOnline(c.pc);
        state.setMobileOnline(c.mobile);
        EXPECT_EQ(contactPresenceOf(&state), c.expected) << c.meeting << c.pc << c.mobile;
    }
    // A person whose state is not known counts as offline, so callers may pass a null pointer.
    EXPECT_EQ(contactPresenceOf(nullptr), MCContactPresence::Offline);
}
