/*
 * Drives the contact picker as a user would, with mouse clicks and typed keys, and checks which
 * picks it accepts, what it shows and what it hands back to its caller. A test opens the picker
 * through PickerTest::open, reaches a row with treeRow, searchHit or contactGroupRow, clicks it
 * and then compares the picker's selection or the Outcome its result block filled. Rows appear
 * only after the models have loaded, so the helpers wait for loads before they look for the next
 * row. The parameterised suite runs one set of rules through the tree, the search and the
 * contact-group tab. The picture test leaves the window out and works on a selection and its list
 * model directly.
 */
#include "directory/MCAvatarCache.h"
#include "directory/MCContactCellDelegate.h"
#include "directory/MCSelectModels.h"
#include "directory/MCSelectSelection.h"
#include "directory/MCSelectWC.h"

#include "shell/FNHUD.h"

#include "DirectoryFixture.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <platform/NotificationCenter.h>
#include <testserver/DirectoryArchive.h>

#include <QAbstractItemModelTester>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <HudText.h>
#include <gtest/gtest.h>

using corvanel::test::hudTextsIn;
using corvanel::NotificationCenter;
using corvanel::test::waitUntil;

namespace {

// What a result block received, and how often.
struct Outcome {
    // Counted rather than flagged, so that a block called twice shows up as 2.
    int calls = 0;
    // Starts false, so a case whose block is never called expects false here as well; calls tells
    // it apart from a cancel.
    bool ok = false;
    QStringList ids; // employee ids, "g<id>" for groups

    // The block captures this, so the Outcome has to stay in place for as long as the picker may
    // still call it.
    MCSelectWC::ResultBlock block()
    {
        return [this](bool success, const QList<MCSelectItem>& items) {
            ++calls;
            ok = success;
            // Cleared on each call so that ids holds the last answer and not a sum of several.
            ids.clear();
            for (const MCSelectItem& item : items) {
                // An item without an employ is taken to hold a group, which is then dereferenced.
                // Person u1005 and group 2001 give "u1005" and "g2001", so a group can't pass for
                // a person.
                ids.append(item.employ ? item.employ->employId() : QStringLiteral("g%1").arg(item.group->groupId()));
            }
        };
    }
};

// The loaded row under `parent` whose entry or title is `key`, depth first.
QModelIndex findRow(const QAbstractItemModel* model, const QString& key, const QModelIndex& parent = {})
{
    // Only the rows the model reports now are visited; fetchMore is never called. A person in a
    // department that has not been opened is therefore not found.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // Both the id and the title are compared, so callers can pass "u1005" as well as "常用联系人".
        // A row is tested before the rows below it, so a parent wins over a child with the same
        // key.
        if (index.data(MCContactRole::Id).toString() == key || index.data().toString() == key) {
            return index;
        }
        const QModelIndex below = findRow(model, key, index);
        if (below.isValid()) {
            return below;
        }
    }
    // An invalid index means "not found"; callers test isValid before they click.
    return {};
}

void click(QAbstractItemView* view, const QModelIndex& index)
{
    // Scrolling comes first because visualRect of a row outside the visible part gives a point the
    // viewport does not cover.
    view->scrollTo(index);
    // Item views take mouse events on their viewport, and visualRect is in the viewport's
    // coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Holds the one open picker for a test and the ways to reach a row in its three views. The picker
// is a single window reached through current(), so tests need no cleanup of their own when they
// leave it open.
class PickerTest : public corvanel::test::DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
    }
    void TearDown() override
    {
        // A test's Outcome is already gone here, while a picker left open still holds the block
        // pointing at it. close() ends the picker without calling the block, as the "title-bar
        // close" case checks, so it can be used at this point. It also comes before the stores and
        // the cache are closed below.
        if (MCSelectWC* picker = MCSelectWC::current()) {
            picker->close();
        }
        FNHUD::hide();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::setServerURL(QString());
        AppFixture::TearDown();
    }

    static EmployEntityPtr employ(const char* id) { return C2Biz::findEmployById(QString::fromLatin1(id)); }

    // A maxCount of 0 or less means no maximum. The title and the refusal text are fixed, so that
    // tests can compare the window title and the HUD with them.
    MCSelectWC* open(const QList<EmployEntityPtr>& init, qint64 maxCount, const QStringList& excluded,
        Outcome& outcome, const QStringList& modules = { QStringLiteral("sys_3") })
    {
        MCSelectWC::showSelect(init, modules, maxCount, QStringLiteral("参会人"), true, excluded,
            QStringLiteral("不能选择自己"), outcome.block());
        MCSelectWC* picker = MCSelectWC::current();
        // The testers go with the picker's models.
        const QList<QAbstractItemModel*> models { picker->treeModel(), picker->selectedModel(),
            picker->searchModel(), picker->contactGroupModel() };
        for (QAbstractItemModel* model : models) {
            // In Fatal mode a broken model rule stops the run at once, while the change that
            // caused it is still on the stack. With the picker as parent the tester is deleted
            // along with it.
            new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, picker);
        }
        return picker;
    }

    // Opens the departments down to `path`'s last element in the module tree by clicks and
    // returns the row of the person `employId`.
    QModelIndex treeRow(MCSelectWC* picker, const QStringList& depts, const QString& employId)
    {
        MCSelectTreeModel* model = picker->treeModel();
        // Needs a picker opened with the module "sys_3", which is what open passes by default.
        const QModelIndex directory = model->moduleIndex(QStringLiteral("sys_3"));
        // The helper returns a value, so it can't use ASSERT, which needs a void function. EXPECT
        // records the failure and the caller stops on the invalid index.
        EXPECT_TRUE(waitUntil([&] { return model->isLoaded(directory); }));
        QModelIndex parent = directory;
        for (const QString& dept : depts) {
            // Searched below the parent and not from the root, so a row elsewhere in the tree with
            // the same id or title is not taken.
            const QModelIndex row = findRow(model, dept, parent);
            EXPECT_TRUE(row.isValid()) << dept.toStdString();
            if (!row.isValid()) {
                return {};
            }
            click(picker->contactTV(), row);
            // The next department becomes a row only once this one has loaded. For d1, d11 the
            // first click brings in d11, and the second brings in the people below it.
            EXPECT_TRUE(waitUntil([&] { return model->isLoaded(row); }));
            parent = row;
        }
        // The search starts at the last department opened, so a row for the same person in another
        // module or department is not returned.
        return findRow(model, employId, parent);
    }

    QModelIndex searchHit(MCSelectWC* picker, const QString& key, const QString& employId)
    {
        // Set up before typing, so that an answer arriving early is still recorded.
        QSignalSpy searched(picker->searchModel(), &MCSelectSearchModel::searched);
        QTest::keyClicks(picker->searchField(), key);
        // Keys go in one at a time, so a signal may belong to a search for the first part of the
        // key. The model's key has to equal the whole text as well.
        EXPECT_TRUE(waitUntil([&] { return picker->searchModel()->key() == key && !searched.isEmpty(); }));
        // Allows for a row that comes in after the signal. The result is ignored on purpose: a
        // person who is not found leads to an invalid index, which the caller judges.
        waitUntil([&] { return findRow(picker->searchModel(), employId).isValid(); }, 2000);
        return findRow(picker->searchModel(), employId);
    }

    QModelIndex contactGroupRow(MCSelectWC* picker, const QString& group, const QString& employId)
    {
        // The spy has to exist before the click, because choosing the tab is what starts the load.
        QSignalSpy loaded(picker->contactGroupModel(), &MCSelectContactGroupModel::loaded);
        QTest::mouseClick(picker->btnTabGroup(), Qt::LeftButton);
        // wait() looks for a signal that comes after it is called, so this relies on the load
        // finishing after the click has returned.
        EXPECT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
        const QModelIndex groupRow = findRow(picker->contactGroupModel(), group);
        EXPECT_TRUE(groupRow.isValid());
        // Unlike in treeRow no wait follows this click: the people are expected below the group's
        // row once the tab has loaded.
        click(picker->contactGroupTV(), groupRow);
        return findRow(picker->contactGroupModel(), employId, groupRow);
    }
};

// The ids in selection order, which is the order of picking. A group's id stands here without the
// "g" that Outcome puts before it.
QStringList idsOf(const MCSelectSelection* selection)
{
    QStringList ids;
    for (const MCSelectEntry& entry : selection->entries()) {
        ids.append(entry.id);
    }
    return ids;
}

} // namespace

// ---- the contract with callers ----------------------------------------------------------------

TEST_F(PickerTest, OkReturnsThePickedPeopleInOrderWithoutUnknownIds)
{
    Outcome outcome;
    // An initial value the directory no longer knows is shown but not handed back.
    MCSelectWC* picker = open({ EmployEntity::dummyEmploy(QStringLiteral("u9999")), employ("u1003") }, 0, {}, outcome);
    picker->show();
    // Clicks are aimed at row rectangles, and these are reliable only when the window has been
    // shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    EXPECT_EQ(picker->labTitle()->text(), QStringLiteral("参会人"));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("参会人"));

    const QModelIndex u1005 = treeRow(picker, { QStringLiteral("d1"), QStringLiteral("d11") }, QStringLiteral("u1005"));
    ASSERT_TRUE(u1005.isValid());
    click(picker->contactTV(), u1005);
    // Read again through the same index, so the row itself has to report the new state.
    EXPECT_TRUE(u1005.data(MCContactRole::Checked).toBool());
    const QModelIndex u1004 = findRow(picker->treeModel(), QStringLiteral("u1004"));
    click(picker->contactTV(), u1004);
    // Initial values come first in the order given, then the clicks in theirs: u1005 was clicked
    // before u1004 and stays before it.
    EXPECT_EQ(idsOf(picker->selection()), (QStringList { "u9999", "u1003", "u1005", "u1004" }));
    // The unknown u9999 counts here as well, so the label says 4 although OK hands back 3.
    EXPECT_EQ(picker->labSelectCount()->text(), QStringLiteral("已选: 4人"));

    QTest::mouseClick(picker->btnOk(), Qt::LeftButton);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.ok);
    // Of u9999, u1003, u1005, u1004 the first is dropped and the rest keep their order.
    EXPECT_EQ(outcome.ids, (QStringList { "u1003", "u1005", "u1004" }));
    EXPECT_EQ(MCSelectWC::current(), nullptr);
}

TEST_F(PickerTest, EndingThePickerCallsTheBlockAtMostOnce)
{
    // One way to end the picker. The three buttons call the block once; closing the window or
    // logging out ends it silently.
    struct Case {
        const char* name;
        std::function<void(MCSelectWC*)> end;
        int calls;
        bool ok;
    };
    // OK with nothing picked is a success with an empty list, so a caller can tell it from a
    // cancel, which also has no ids but reports false.
    const Case cases[] = {
        { "ok with nothing picked", [](MCSelectWC* p) { QTest::mouseClick(p->btnOk(), Qt::LeftButton); }, 1, true },
        { "cancel", [](MCSelectWC* p) { QTest::mouseClick(p->btnCancel(), Qt::LeftButton); }, 1, false },
        { "the picker's close button", [](MCSelectWC* p) { QTest::mouseClick(p->btnClose(), Qt::LeftButton); }, 1,
            false },
        { "title-bar close", [](MCSelectWC* p) { p->close(); }, 0, false },
        { "logout", [](MCSelectWC*) { NotificationCenter::defaultCenter().post(QString(kNotifyOnLogout)); }, 0,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        // A QPointer turns null when the window is deleted, so the wait below checks that it is
        // really gone and not merely hidden.
        QPointer<MCSelectWC> picker = open({}, 0, {}, outcome);
        c.end(picker);
        EXPECT_TRUE(waitUntil([&] { return picker.isNull(); })) << "the window goes";
        EXPECT_EQ(MCSelectWC::current(), nullptr);
        EXPECT_EQ(outcome.calls, c.calls);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_TRUE(outcome.ids.isEmpty());
        // Nothing left to call later.
        MCSelectWC::exitSelect();
        // exitSelect has just run with no picker open; the count must stay as it was, also where
        // it is 0.
        EXPECT_EQ(outcome.calls, c.calls);
    }
}

TEST_F(PickerTest, ANewPickerReplacesTheOpenOneAndItsBlockIsNeverCalled)
{
    // Each picker gets its own Outcome, so that a call can be traced to the block it went to.
    Outcome first;
    QPointer<MCSelectWC> earlier = open({ employ("u1003") }, 0, {}, first);
    Outcome second;
    MCSelectWC* later = open({ employ("u1004") }, 0, {}, second);
    EXPECT_NE(earlier.data(), later);
    // The earlier window may be deleted a little later than the new one opens, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return earlier.isNull(); }));
    EXPECT_EQ(MCSelectWC::current(), later);

    QTest::mouseClick(later->btnOk(), Qt::LeftButton);
    // Being replaced is not a cancel: the first caller hears nothing at all.
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.ids, QStringList { "u1004" });
}

TEST_F(PickerTest, ClosingThePickerLeavesAnotherWindowsModalLoopRunning)
{
    Outcome outcome;
    MCSelectWC* picker = open({}, 0, {}, outcome);
    // Plays the part of a modal loop that belongs to another window. The picker must not end a
    // loop it did not start.
    QEventLoop otherWindowsLoop;
    bool stillRunning = false;
    // Runs inside the loop started by exec below, so the picker closes while that loop is running.
    QTimer::singleShot(0, picker, [&] {
        picker->close();
        // Lets work queued by close() happen before the loop is looked at; a quit that came that
        // way would otherwise be missed.
        QCoreApplication::processEvents();
        stillRunning = otherWindowsLoop.isRunning();
        otherWindowsLoop.quit();
    });
    // A way out if the first timer never fires: the loop ends after 5000 ms, stillRunning is still
    // false and the test fails instead of hanging.
    QTimer::singleShot(5000, &otherWindowsLoop, &QEventLoop::quit);
    otherWindowsLoop.exec();
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(outcome.calls, 0);
}

// ---- the selection rules wherever a pick comes from ----------------------------------------

TEST_F(PickerTest, RemovingAnEntryFromTheSelectedListKeepsTheOrder)
{
    Outcome outcome;
    // Three entries, so that the one removed has a neighbour on either side and a change of order
    // would show.
    MCSelectWC* picker = open({ employ("u1003"), employ("u1004"), employ("u1005") }, 0, {}, outcome);
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    QListView* list = picker->selectTV();
    const QModelIndex middle = picker->selectedModel()->index(1);
    // A click beside the remove mark changes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(middle).center());
    EXPECT_EQ(idsOf(picker->selection()), (QStringList { "u1003", "u1004", "u1005" }));
    // The rectangle comes from the delegate, so the click follows the remove mark if its place in
    // the cell changes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
        MCContactCellDelegate::deleteRect(list->visualRect(middle)).center());
    EXPECT_EQ(idsOf(picker->selection()), (QStringList { "u1003", "u1005" }));
    // The list model has to follow the selection, not only the selection itself change.
    EXPECT_EQ(picker->selectedModel()->rowCount(), 2);
}

namespace {

// ContactGroupSearch is a search typed while the contact-group tab is chosen; Search is one typed
// with the picker as it opens.
enum class Place { Tree, Search, ContactGroupTab, ContactGroupSearch };

struct RuleCase {
    const char* name;
    Place place;
    QStringList initial;
    qint64 maxCount;
    QStringList excluded;
    const char* pick;
    QStringList after; // the selection after the click
    const char* hud; // the error shown, or nullptr
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of RuleCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class PickerRuleTest : public PickerTest, public ::testing::WithParamInterface<RuleCase> {};

} // namespace

// u1003 is in 客户端组 and in the personal contact group "常用联系人" (found by "u1003"'s
// mobile-free name search "李"), u1005 in 客户端组 only.
TEST_P(PickerRuleTest, MaximumAndExclusionsHoldInTreeTabAndSearch)
{
    const RuleCase& c = GetParam();
    QList<EmployEntityPtr> initial;
    for (const QString& id : c.initial) {
        initial.append(C2Biz::findEmployById(id));
    }
    Outcome outcome;
    MCSelectWC* picker = open(initial, c.maxCount, c.excluded, outcome);
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    const QString pickId = QString::fromLatin1(c.pick);
    const EmployEntityPtr picked = C2Biz::findEmployById(pickId);
    // Checked before the switch, where name() is called on it.
    ASSERT_TRUE(picked);

    QAbstractItemView* view = nullptr;
    QModelIndex row;
    // Each branch sets the view and the row together: an index may be used only with the view
    // whose model made it.
    switch (c.place) {
    case Place::Tree:
        view = picker->contactTV();
        row = treeRow(picker, { QStringLiteral("d1"), QStringLiteral("d11") }, pickId);
        break;
    case Place::Search:
        view = picker->searchTV();
        row = searchHit(picker, picked->name(), pickId);
        break;
    case Place::ContactGroupTab:
        view = picker->contactGroupTV();
        row = contactGroupRow(picker, QStringLiteral("常用联系人"), pickId);
        break;
    case Place::ContactGroupSearch:
        view = picker->searchTV();
        // Called for its effect, not its row: it leaves the contact-group tab chosen, so the
        // search that follows runs under that tab.
        contactGroupRow(picker, QStringLiteral("常用联系人"), pickId);
        row = searchHit(picker, picked->name(), pickId);
        break;
    }
    ASSERT_TRUE(row.isValid());
    click(view, row);

    EXPECT_EQ(idsOf(picker->selection()), c.after);
    // Covers picks, refusals and removals alike. In "tree_second_click_removes" u1005 starts out
    // selected, after is empty, and the row must be unchecked.
    EXPECT_EQ(row.data(MCContactRole::Checked).toBool(), c.after.contains(pickId));
    if (c.hud) {
        // Polled, because the HUD need not be up the moment the click returns.
        EXPECT_TRUE(waitUntil([&] { return hudTextsIn(FNHUD::shownHUDs()).contains(QString::fromUtf8(c.hud)); })) << hudTextsIn(FNHUD::shownHUDs()).join(u'|').toStdString();
    } else {
        EXPECT_TRUE(hudTextsIn(FNHUD::shownHUDs()).isEmpty()) << hudTextsIn(FNHUD::shownHUDs()).join(u'|').toStdString();
    }
}

// In "tree_full_refuses" u1004 fills the maximum of 1, so clicking u1005 changes nothing. In
// "search_cuts_overlong_initial_values" u1010 and u1011 are cut to the first, and u1005 is then
// refused too. The case names become part of the test names, so they are limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Picker, PickerRuleTest,
    ::testing::Values(
        RuleCase { "tree_pick", Place::Tree, {}, 0, {}, "u1005", { "u1005" }, nullptr },
        RuleCase { "tree_second_click_removes", Place::Tree, { "u1005" }, 0, {}, "u1005", {}, nullptr },
        RuleCase { "tree_full_refuses", Place::Tree, { "u1004" }, 1, {}, "u1005", { "u1004" }, "最多只能选择1项" },
        RuleCase { "tree_excluded", Place::Tree, {}, 0, { "u1005" }, "u1005", {}, "不能选择自己" },
        RuleCase { "search_pick", Place::Search, {}, 0, {}, "u1005", { "u1005" }, nullptr },
        RuleCase { "search_excluded", Place::Search, {}, 0, { "u1005" }, "u1005", {}, "不能选择自己" },
        RuleCase { "search_cuts_overlong_initial_values", Place::Search, { "u1010", "u1011" }, 1, {}, "u1005",
            { "u1010" }, "最多只能选择1项" },
        RuleCase { "tab_pick", Place::ContactGroupTab, {}, 0, {}, "u1003", { "u1003" }, nullptr },
        RuleCase { "tab_same_person_as_initial_value", Place::ContactGroupTab, { "u1003" }, 0, {}, "u1003", {},
            nullptr },
        RuleCase { "tab_excluded", Place::ContactGroupTab, {}, 0, { "u1003" }, "u1003", {}, "不能选择自己" },
        RuleCase { "tab_full", Place::ContactGroupTab, { "u1010" }, 1, {}, "u1003", { "u1010" }, "最多只能选择1项" },
        RuleCase { "tab_search_excluded", Place::ContactGroupSearch, {}, 0, { "u1003" }, "u1003", {},
            "不能选择自己" },
        RuleCase { "tab_search_pick", Place::ContactGroupSearch, {}, 0, {}, "u1003", { "u1003" }, nullptr }),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST_F(PickerTest, CountLabelNamesItsUnitAndTheMaximum)
{
    struct Case {
        QStringList modules;
        qint64 maxCount;
        QString text;
    };
    // With people alone the unit is 人, with several modules 项, even if the one entry is a person.
    // Both 0 and -3 leave out the maximum.
    const Case cases[] = {
        { { "sys_3" }, 0, QStringLiteral("已选: 1人") },
        { { "sys_3" }, -3, QStringLiteral("已选: 1人") },
        { { "sys_3" }, 5, QStringLiteral("已选: 1人 (最多选择5人)") },
        { { "sys_3", "sys_2", "sys_5" }, 10, QStringLiteral("已选: 1项 (最多选择10项)") },
    };
    for (const Case& c : cases) {
        Outcome outcome;
        MCSelectWC* picker = open({ employ("u1003") }, c.maxCount, {}, outcome, c.modules);
        EXPECT_EQ(picker->labSelectCount()->text(), c.text);
        picker->close();
    }
}

TEST_F(PickerTest, ModulesGiveTheirRowsAndRecentConversationsOpenAlone)
{
    Outcome outcome;
    MCSelectWC* picker = open({}, 0, {}, outcome,
        { QStringLiteral("sys_3"), QStringLiteral("sys_2"), QStringLiteral("sys_5"), QStringLiteral("sys_9") });
    MCSelectTreeModel* model = picker->treeModel();
    // The unknown "sys_9" still takes a row, so rows match the keys one to one in the order given.
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("企业通讯录"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("我的群组"));
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("最近会话"));
    EXPECT_EQ(model->index(3, 0).data().toString(), QString()) << "an unknown key gives a blank row";
    EXPECT_FALSE(model->hasChildren(model->index(3, 0)));
    EXPECT_FALSE(picker->contactTV()->isExpanded(model->index(0, 0)));
    // Nothing has been clicked yet: recent conversations open by themselves while the directory
    // stays closed.
    EXPECT_TRUE(picker->contactTV()->isExpanded(model->index(2, 0)));

    // Without a group database the groups row holds its placeholder, which picks nothing.
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    click(picker->contactTV(), model->index(1, 0));
    ASSERT_TRUE(waitUntil([&] { return model->isLoaded(model->index(1, 0)); }));
    const QModelIndex none = model->index(0, 0, model->index(1, 0));
    EXPECT_EQ(none.data().toString(), QStringLiteral("(没有群组)"));
    click(picker->contactTV(), none);
    // The click on the placeholder must leave the selection empty, though it is a row like the
    // others to the view.
    EXPECT_EQ(picker->selection()->count(), 0);
}

TEST_F(PickerTest, SearchFollowsTheTabAndDropsAStaleKey)
{
    Outcome outcome;
    MCSelectWC* picker = open({}, 0, {}, outcome);
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    const QString name = employ("u1005")->name();
    EXPECT_TRUE(searchHit(picker, name, QStringLiteral("u1005")).isValid());
    EXPECT_TRUE(picker->searchTV()->isVisible());

    // Emptying the field hides the list again; a key nobody matches gives the one "no data" row.
    picker->searchField()->clear();
    EXPECT_TRUE(picker->contactTV()->isVisible());
    QSignalSpy searched(picker->searchModel(), &MCSelectSearchModel::searched);
    QTest::keyClicks(picker->searchField(), QStringLiteral("zzzzqq"));
    // Both conditions are needed: the signal alone could come from a shorter part of the key.
    ASSERT_TRUE(waitUntil([&] { return !searched.isEmpty() && picker->searchModel()->key() == "zzzzqq"; }));
    ASSERT_EQ(picker->searchModel()->rowCount(), 1);
    EXPECT_EQ(MCContactRowKind(picker->searchModel()->index(0).data(MCContactRole::Kind).toInt()),
        MCContactRowKind::NoData);

    // The contact-group tab searches only its own people: u1005 is in no personal group.
    picker->searchField()->clear();
    QSignalSpy loaded(picker->contactGroupModel(), &MCSelectContactGroupModel::loaded);
    QTest::mouseClick(picker->btnTabGroup(), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    EXPECT_EQ(picker->searchTab(), 1);
    // Drops the signals of the earlier key, which would otherwise satisfy the wait below before
    // the new search has answered.
    searched.clear();
    QTest::keyClicks(picker->searchField(), name);
    ASSERT_TRUE(waitUntil([&] { return !searched.isEmpty() && picker->searchModel()->key() == name; }));
    // The same name found u1005 under the first tab, so what has changed is the tab and not the
    // key.
    EXPECT_FALSE(findRow(picker->searchModel(), QStringLiteral("u1005")).isValid());

    // A late answer for an older key never replaces the newer one's.
    picker->searchModel()->applyResult(-1, { MCSelectEntry::person(*employ("u1005")) });
    EXPECT_FALSE(findRow(picker->searchModel(), QStringLiteral("u1005")).isValid());
}

TEST_F(PickerTest, TheTabUnderlineFollowsTheChosenTab)
{
    Outcome outcome;
    MCSelectWC* picker = open({}, 0, {}, outcome);
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    // The line and the button are compared in the picker's coordinates, as each position is
    // relative to its own parent. Left edge and width must match; the height is not looked at.
    const auto under = [picker](QWidget* tab) {
        const QRect line(picker->lineTab()->mapTo(picker, QPoint(0, 0)), picker->lineTab()->size());
        const QRect button(tab->mapTo(picker, QPoint(0, 0)), tab->size());
        return line.left() == button.left() && line.width() == button.width();
    };
    EXPECT_TRUE(under(picker->btnTabContact()));
    QSignalSpy loaded(picker->contactGroupModel(), &MCSelectContactGroupModel::loaded);
    QTest::mouseClick(picker->btnTabGroup(), Qt::LeftButton);
    EXPECT_TRUE(under(picker->btnTabGroup()));
    EXPECT_FALSE(under(picker->btnTabContact()));
    // It stays under its tab when the window changes size.
    picker->resize(picker->width() + 120, picker->height());
    // The new layout may be applied after resize has returned, so the position is polled.
    EXPECT_TRUE(waitUntil([&] { return under(picker->btnTabGroup()); }));
    QTest::mouseClick(picker->btnTabContact(), Qt::LeftButton);
    EXPECT_TRUE(under(picker->btnTabContact()));
}

TEST_F(PickerTest, OutsideContactsCannotBePicked)
{
    Outcome outcome;
    MCSelectWC* picker = open({}, 0, {}, outcome);
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    // The contact is looked up by title, which findRow accepts as well as an id.
    const QModelIndex lawyer = contactGroupRow(picker, QStringLiteral("外部联系人"), QStringLiteral("张律师"));
    ASSERT_TRUE(lawyer.isValid());
    EXPECT_EQ(MCContactRowKind(lawyer.data(MCContactRole::Kind).toInt()), MCContactRowKind::OutsideContact);
    click(picker->contactGroupTV(), lawyer);
    // The click is ignored without a change to the selection; the row's kind, checked above, is
    // what sets it apart from a colleague.
    EXPECT_EQ(picker->selection()->count(), 0);
}

// A row shows the picture of its own address only: a picture arriving for one address never
// lands on a row of another, even when the view reuses the row's place.
TEST_F(PickerTest, ARowShowsOnlyThePictureOfItsOwnAddress)
{
    // The cache is shared by the whole process. A picture kept from an earlier test would break
    // the check that row 0 starts without one.
    MCAvatarCache::instance().clear();
    // Declared before the model, which holds a pointer to it, so that it is destroyed after the
    // model.
    MCSelectSelection selection;
    MCSelectedListModel model(&selection);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    MCSelectEntry a = MCSelectEntry::person(*employ("u1003"));
    MCSelectEntry b = MCSelectEntry::person(*employ("u1004"));
    ASSERT_FALSE(a.photoURL.isEmpty());
    // An address with no picture behind it, so row 1 has nothing of its own to show and a picture
    // there could only be a wrong one.
    b.photoURL = QUrl(baseUrl() + QStringLiteral("/no-such-avatar.png"));
    selection.setEntries({ a, b });

    // Set up after setEntries, so that the changes recorded are those that come while the pictures
    // load.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.index(0).data(MCContactRole::Avatar).value<QImage>().isNull()) << "loading";
    // Read for its effect: asking for the picture is what sets off the loading, here for b's
    // address.
    model.index(1).data(MCContactRole::Avatar);
    ASSERT_TRUE(waitUntil([&] { return !model.index(0).data(MCContactRole::Avatar).value<QImage>().isNull(); }));
    for (const QList<QVariant>& args : changed) {
        EXPECT_EQ(args.at(0).toModelIndex().row(), 0) << "only the row of the loaded address changes";
    }
    // Row 0 now holds b: it does not keep a's picture.
    selection.remove(a);
    // Removing a moves b from row 1 to row 0, the place where a's picture was just shown.
    EXPECT_TRUE(model.index(0).data(MCContactRole::Avatar).value<QImage>().isNull());
}

// Groups come back as themselves, in pick order with the people; dismissed ones are not offered.
TEST_F(PickerTest, PickedGroupsComeBackAsGroupsInPickOrder)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    const corvanel::DbResult inserted = CLNMessageDBUtil::queue()->inDatabase([](corvanel::Database& db) {
        // The two groups differ in flag: 2001 has 0 and is offered, 2002 has 1 and is left out.
        db.exec("INSERT INTO chatgroup(groupId, name, namePinyin, memberIDs, memberCount, flag) VALUES "
                "(2001, '项目组', 'xiangmuzu', 'u1002,u1003', 2, 0), (2002, '旧群', 'jiuqun', 'u1002', 1, 1)");
    });
    ASSERT_TRUE(inserted.ok()) << inserted.message.toStdString();

    Outcome outcome;
    MCSelectWC* picker
        = open({}, 0, {}, outcome, { QStringLiteral("sys_2"), QStringLiteral("sys_3") });
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    MCSelectTreeModel* model = picker->treeModel();
    const QModelIndex groups = model->moduleIndex(QStringLiteral("sys_2"));
    ASSERT_TRUE(waitUntil([&] { return model->isLoaded(groups); }));
    ASSERT_EQ(model->rowCount(groups), 1) << "the dismissed group is not offered";

    const QModelIndex u1005 = treeRow(picker, { QStringLiteral("d1"), QStringLiteral("d11") }, QStringLiteral("u1005"));
    ASSERT_TRUE(u1005.isValid());
    click(picker->contactTV(), u1005);
    const QModelIndex group = findRow(model, QStringLiteral("2001"), groups);
    ASSERT_TRUE(group.isValid());
    // Comes from the memberCount of 2 stored above.
    EXPECT_EQ(group.data(MCContactRole::Subtitle).toString(), QStringLiteral("2人"));
    click(picker->contactTV(), group);
    // One person and one group make two entries, and the unit is 项 because the picker was opened
    // with two modules.
    EXPECT_EQ(picker->labSelectCount()->text(), QStringLiteral("已选: 2项"));

    QTest::mouseClick(picker->btnOk(), Qt::LeftButton);
    EXPECT_EQ(outcome.calls, 1);
    // The person was clicked first, so the group follows although its module stands first in the
    // tree.
    EXPECT_EQ(outcome.ids, (QStringList { "u1005", "g2001" }));
}
