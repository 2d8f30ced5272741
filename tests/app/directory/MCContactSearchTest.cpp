/*
 * Drives contact search, the employee profile, the personal-group member list, the picker and the
 * outside-contact dialog against a test server, with real widgets and a live event loop. The
 * fixtures build on each other: the base loads the personal groups, then one adds a shown member
 * list and another imports a directory longer than two pages, while a separate one starts with an
 * empty directory. Tests act through clicks, menu actions or posted notifications, then wait for a
 * signal or a condition, since answers arrive through the event loop. Results are read from the
 * widgets and often again from the server, which shows whether a change went beyond the screen.
 * Caches, the interface language and the current profile are shared by the whole process, so
 * set-up and tear-down order matters.
 */
#include "directory/DirectoryArea.h"
#include "directory/MCAvatarCache.h"
#include "directory/MCContactEmployDetailVC.h"
#include "directory/MCContactGroupAddOutterVC.h"
#include "directory/MCContactGroupMemberListVC.h"
#include "directory/MCContactEntListModel.h"
#include "directory/MCContactMainSearchVC.h"
#include "directory/MCContactTreeModel.h"
#include "directory/MCEntContactHomeVC.h"
#include "directory/MCSelectModels.h"
#include "directory/MCSelectSelection.h"
#include "directory/MCSelectWC.h"

#include "shell/AppNotifications.h"
#include "shell/ShellHooks.h"
#include "shell/IsolatedText.h"

#include "GroupFixture.h"
#include "Pictures.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Dispatch.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace corvanel::test;
using corvanel::NotificationCenter;
using Kind = MCContactSearchModel::Kind;

namespace {

// Turns the asynchronous download into a plain call: the callback fills the local list and raises
// the flag, and waitUntil lets the event loop run until it sees the flag. The checks are EXPECT,
// because ASSERT returns without a value and cannot be used in a function that returns a list.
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

// Downloads the groups again at each call, so a test that calls it after a change sees what the
// server holds, not the copy shown in the list. The first group with exactly this name is taken,
// and nullptr means that none has it.
C2ContactGroupPtr serverGroupNamed(const QString& name)
{
    for (const C2ContactGroupPtr& group : serverGroups()) {
        if (group->groupName() == name) {
            return group;
        }
    }
    return nullptr;
}

// Keeps the order of the actions, so comparing the result with a list of texts checks the order of
// the entries and that there are no extra ones.
QStringList menuTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions()) {
        out.append(action->text());
    }
    return out;
}

// Base for the tests that need the company directory and the personal groups in place. It keeps
// the interface in Chinese for the whole test, because section titles, menu texts and error texts
// are compared literally.
class ContactSearchTest : public GroupFixture {
protected:
    void SetUp() override
    {
        // Names follow the interface language; these tests read the Chinese ones.
        I18NUtil::setLanguage(QStringLiteral("zh"));
        // The language is chosen before the base fixture runs, so whatever that fixture loads or
        // builds is already under the Chinese setting.
        GroupFixture::SetUp();
        serverGroups(); // the personal groups into their cache, as the tree does at start
    }
    void TearDown() override
    {
        // current() is static, so a profile a test leaves open would still be found by the next
        // test, where checks for no open profile would fail. It is deleted while the fixture's
        // data is still in place, before the base tear-down.
        if (MCContactEmployDetailVC* open = MCContactEmployDetailVC::current()) {
            delete open;
        }
        GroupFixture::TearDown();
        I18NUtil::setLanguage({});
    }

    // The rows for a keyword as (kind, name) pairs, once the searches have answered.
    QList<MCContactSearchModel::Row> search(MCContactSearchModel& model, const QString& key)
    {
        // The spy is set up before the search starts, so an answer cannot slip past it. isDone()
        // is asked first because a search may finish inside search() itself; waiting for a signal
        // that has already been sent would last until the timeout.
        QSignalSpy searched(&model, &MCContactSearchModel::searched);
        model.search(key);
        EXPECT_TRUE(model.isDone() || searched.wait(corvanel::test::kPatienceMs)) << key.toStdString();
        return model.rows();
    }
};

// Puts section titles in brackets so that one flat list of strings shows both the sections and
// their rows. A person found in two sections reads as "[联系人]", "李伟", "[企业通讯录]", "李伟".
QStringList describe(const QList<MCContactSearchModel::Row>& rows)
{
    QStringList out;
    for (const MCContactSearchModel::Row& row : rows) {
        out.append(row.kind == Kind::Section ? QStringLiteral("[%1]").arg(row.name) : row.name);
    }
    return out;
}

} // namespace

// ---- contact search ---------------------------------------------------------------------------

TEST(ContactSearchPagingTest, ALongAnswerReachesTheViewAPageAtATime)
{
    MCContactSearchModel model;
    // The tester follows every model signal and ends the run at the first inconsistency, such as a
    // row count that changes without a matching insert. That covers the page-by-page growth below
    // beyond the counts the test compares itself.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Two full pages and a partial one. With a page of P rows the visible count goes P, then 2P,
    // then 2P + 100, so both a full fetch and a last short fetch are met.
    const int total = 2 * MCContactSearchModel::kRowsPerFetch + 100;
    QList<MCContactSearchModel::Row> rows;
    for (int i = 0; i < total; ++i) {
        MCContactSearchModel::Row row;
        row.kind = i == 0 ? Kind::Section : Kind::Employ;
        row.name = QStringLiteral("p%1").arg(i);
        rows.append(row);
    }
    // The rows are handed in directly, without a search. The 0 is accepted because this model has
    // not searched yet; AStaleAnswerNeverReplacesTheLatestKey passes the same 0 after two searches
    // and expects the rows to be ignored.
    model.applyRows(0, rows);
    EXPECT_EQ(model.rows().size(), total); // the whole answer is kept
    EXPECT_EQ(model.rowCount(), MCContactSearchModel::kRowsPerFetch);
    for (const int expected : { 2 * MCContactSearchModel::kRowsPerFetch, total }) {
        ASSERT_TRUE(model.canFetchMore({}));
        model.fetchMore({});
        EXPECT_EQ(model.rowCount(), expected);
    }
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(model.index(total - 1).data().toString(), QStringLiteral("p%1").arg(total - 1));

    // A new answer starts again from its first page.
    model.applyRows(0, rows.mid(0, 5));
    // Five rows fit in one page, so the visible count must drop from the full length of the old
    // answer to 5, with nothing left to fetch. A page position kept from the old answer would show
    // up here.
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_FALSE(model.canFetchMore({}));
}

TEST_F(ContactSearchTest, SectionsFollowTheirOrderAndOnlySectionsWithHitsShow)
{
    // addServerGroup returns a reference to the server's group, and the name is changed through it
    // before storeGroups() runs, so what is stored carries the new name. The name mixes Latin and
    // Chinese letters, which lets "aLPHA" test matching without regard to case.
    corvanel::testserver::Group& alpha = addServerGroup(QStringLiteral("2100"), { QStringLiteral("u1002"), QStringLiteral("u1003"),
        QStringLiteral("u1004") }, {});
    alpha.name = QStringLiteral("Alpha项目组");
    storeGroups();

    MCContactSearchModel model;
    new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal, &model);
    const struct {
        const char* key;
        QStringList rows;
    } cases[] = {
        // 李伟 is in the personal group "常用联系人" and in the directory: listed in both.
        { "李伟", { "[联系人]", "李伟", "[企业通讯录]", "李伟" } },
        // The directory finds by the English name and the mobile number too; the personal
        // groups by the mobile number but not the English name.
        { "Wei Li", { "[企业通讯录]", "李伟" } },
        { "13800131003", { "[联系人]", "李伟", "[企业通讯录]", "李伟" } },
        // Only a group matches, in another letter case than its name.
        { "aLPHA", { "[群组]", "Alpha项目组" } },
        { "午餐", { "[群组]", "午餐小分队" } },
        // The outside contact 张律师 is never a search hit.
        { "张律师", {} },
        { "zzzqqq", {} },
    };
    for (const auto& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        // The whole answer is compared, not just searched for a name, so an extra section, an
        // empty section title or a wrong section order fails as well.
        EXPECT_EQ(describe(search(model, key)), c.rows) << c.key;
        // An answer without hits has two faces: rows() is empty, while the model still offers the
        // view one row of kind NoData that carries the message. Code that counts hits must
        // therefore use rows() and not rowCount().
        if (c.rows.isEmpty()) {
            ASSERT_EQ(model.rowCount(), 1) << c.key;
            EXPECT_EQ(Kind(model.index(0).data(MCContactSearchRole::RowKind).toInt()), Kind::NoData);
        }
    }
    // Initials of the Chinese name find the employee in the directory section.
    const QStringList byInitials = describe(search(model, QStringLiteral("lw")));
    // The initials may match other people too, so the list is not compared whole. The next check
    // looks only from the directory title onwards, since the same name in the personal contacts
    // above it would otherwise satisfy it.
    ASSERT_TRUE(byInitials.contains(QStringLiteral("[企业通讯录]"))) << byInitials.join(',').toStdString();
    EXPECT_TRUE(byInitials.mid(byInitials.indexOf(QStringLiteral("[企业通讯录]"))).contains(QStringLiteral("李伟")));

    // An empty keyword clears the list.
    search(model, QString());
    // Clearing leaves no hit rows behind. The helper does not hang on this search, as it accepts a
    // model that is done without a signal.
    EXPECT_TRUE(model.rows().isEmpty());
}

TEST_F(ContactSearchTest, MatchedPartOfTheNameIsMarkedAndDetailsFollowTheName)
{
    corvanel::testserver::Group& alpha = addServerGroup(QStringLiteral("2100"), { QStringLiteral("u1002"), QStringLiteral("u1003"),
        QStringLiteral("u1004") }, {});
    alpha.name = QStringLiteral("Alpha项目组");
    storeGroups();
    MCContactSearchModel model;
    const QList<MCContactSearchModel::Row> groups = search(model, QStringLiteral("PHA项"));
    ASSERT_EQ(groups.size(), 2);
    const QModelIndex hit = model.index(1);
    // In "Alpha项目组" the letters stand at A 0, l 1, p 2, h 3, a 4 and 项 5, so "PHA项" is found
    // without regard to case at 2 and covers 4 characters. Row 0 is the section title, hence the
    // hit at row 1.
    EXPECT_EQ(hit.data(MCContactSearchRole::HighlightStart).toInt(), 2);
    EXPECT_EQ(hit.data(MCContactSearchRole::HighlightLength).toInt(), 4);
    EXPECT_EQ(hit.data(MCContactSearchRole::Detail).toString(), QStringLiteral(" (3人)"));

    const QList<MCContactSearchModel::Row> people = search(model, QStringLiteral("伟"));
    // At least four rows means two section titles with at least one person under each. The
    // directory section comes last, so the last row is a directory hit, whose detail is the
    // department name. In "李伟" the keyword stands at position 1.
    ASSERT_GE(people.size(), 4);
    const QModelIndex directoryHit = model.index(int(people.size()) - 1);
    EXPECT_EQ(directoryHit.data().toString(), QStringLiteral("李伟"));
    EXPECT_EQ(directoryHit.data(MCContactSearchRole::HighlightStart).toInt(), 1);
    EXPECT_EQ(directoryHit.data(MCContactSearchRole::Detail).toString(),
        QStringLiteral(" (%1)").arg(C2Biz::findEmployById(QStringLiteral("u1003"))->deptName()));

    // A hit through the pinyin has nothing to mark in the Chinese name.
    const QPair<int, int> none = MCContactSearchModel::highlightRange(QStringLiteral("李伟"), QStringLiteral("liwei"));
    // A start of -1 is how highlightRange says there is nothing to mark; 0 could not serve, since
    // it is a valid match at the first character.
    EXPECT_EQ(none.first, -1);
}

TEST_F(ContactSearchTest, ClickingAPersonOrAGroupOpensItsChatAndTitlesDoNothing)
{
    MCContactMainSearchVC pane;
    pane.resize(400, 500);
    pane.show();
    QSignalSpy searched(pane.model(), &MCContactSearchModel::searched);
    // The pane takes its keyword from this notification, not from a method call. The model's spy
    // is already in place, and the result may also be there at once, hence the two-sided wait that
    // follows.
    NotificationCenter::defaultCenter().post(kNotifyContactMainSearchKeywordChanged, { { kNotifyKeyKeyword, QStringLiteral("李伟") } });
    ASSERT_TRUE(pane.model()->isDone() || searched.wait(corvanel::test::kPatienceMs));
    const QList<MCContactSearchModel::Row> rows = pane.model()->rows();
    ASSERT_EQ(rows.size(), 4);

    // The contact-group member and the directory employee open the same conversation.
    QStringList conversations;
    // The four rows are title, personal contact, title, directory employee, so 1 and 3 are the
    // same person from two sources. The log is made afresh for each click, which lets the order
    // check see this click's posts alone.
    for (int row : { 1, 3 }) {
        PostLog log({ kNotifySidebarShouldHighlightDialog, kNotifyDialogSelectConversationById });
        pane.clickAtRow(row);
        ASSERT_TRUE(waitUntil([&] { return log.names().contains(kNotifyDialogSelectConversationById); }));
        EXPECT_EQ(log.names().first(), QString(kNotifySidebarShouldHighlightDialog));
        conversations.append(log.posts.last().second.value(kNotifyKeyConversationId).toString());
    }
    EXPECT_FALSE(conversations.first().isEmpty());
    EXPECT_EQ(conversations.first(), conversations.last());
    // A click acts and leaves nothing selected, so a row does not stay marked after its chat has
    // opened.
    EXPECT_TRUE(pane.tableView()->selectionModel()->selectedIndexes().isEmpty());

    PostLog nothing({ kNotifySidebarShouldHighlightDialog });
    pane.clickAtRow(0);
    pane.clickAtRow(2);
    EXPECT_TRUE(nothing.posts.isEmpty());

    // A group row opens the group chat.
    NotificationCenter::defaultCenter().post(kNotifyContactMainSearchKeywordChanged, { { kNotifyKeyKeyword, QStringLiteral("午餐") } });
    // isDone() alone could still be true from the answer for "李伟". Asking for two rows as well,
    // the title and the group, tells the new answer from the old one, which had four.
    ASSERT_TRUE(waitUntil([&] { return pane.model()->isDone() && pane.model()->rows().size() == 2; }));
    PostLog group({ kNotifyDialogSelectConversationById });
    pane.clickAtRow(1);
    ASSERT_TRUE(waitUntil([&] { return !group.posts.isEmpty(); }));
    EXPECT_FALSE(group.posts.first().second.value(kNotifyKeyConversationId).toString().isEmpty());
}

TEST_F(ContactSearchTest, TheTabShowsTheResultsWhileTheFieldHoldsAKeyword)
{
    MCEntContactHomeVC home;
    home.resize(900, 600);
    home.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    EXPECT_FALSE(home.isSearchShown());
    QTest::keyClicks(home.splitLeft()->searchField(), QStringLiteral("lw"));
    // Checked right after the keys, with no wait: the tab switches to the results when text enters
    // the field, not when the answer arrives. Clearing the field switches back in the same
    // immediate way.
    EXPECT_TRUE(home.isSearchShown());
    ASSERT_TRUE(waitUntil([&] { return home.searchVC()->model()->isDone(); }));
    EXPECT_EQ(home.searchVC()->model()->keyword(), QStringLiteral("lw"));
    EXPECT_FALSE(home.searchVC()->model()->rows().isEmpty());
    home.splitLeft()->searchField()->clear();
    EXPECT_FALSE(home.isSearchShown());
}

TEST_F(ContactSearchTest, AStaleAnswerNeverReplacesTheLatestKey)
{
    MCContactSearchModel model;
    // This search is started and not waited for, so its answer may still be on its way when the
    // second key is searched. The helper then waits for the second search to be done.
    model.search(QStringLiteral("李伟"));
    const QList<MCContactSearchModel::Row> latest = search(model, QStringLiteral("午餐"));
    // Whatever the first search brings later is dropped.
    model.applyRows(0, MCContactSearchModel::buildRows(QStringLiteral("李伟")));
    // Both checks are needed: the first shows that the late rows changed nothing, the second that
    // the answer being kept was the one for the second key and not already a mixture.
    EXPECT_EQ(describe(model.rows()), describe(latest));
    EXPECT_EQ(describe(latest), QStringList({ "[群组]", "午餐小分队" }));
}

// A directory answer longer than a page: its rows are made a page at a time off the GUI thread,
// and what the list ends with is the whole answer, in order, as one build of every row gives it.
class ContactSearchLongAnswerTest : public ContactSearchTest {
protected:
    void SetUp() override
    {
        ContactSearchTest::SetUp();
        // A copy of the company, so the extra people go into the local directory through the
        // archive while the server's own company stays as it was.
        corvanel::testserver::Company company = server.company();
        company.departments.append({ QStringLiteral("long1"), QStringLiteral("d1"), QStringLiteral("测试一部"),
            QStringLiteral("Test One"), 100 });
        company.departments.append({ QStringLiteral("long2"), QStringLiteral("d1"), QStringLiteral("测试二部"),
            QStringLiteral("Test Two"), 101 });
        // People with an even number join one department and those with an odd number the other.
        // The number is part of the id, the Chinese name and the English name, so each row can be
        // told apart, and order repeats it to fix where the person stands.
        for (int i = 0; i < kPeople; ++i) {
            corvanel::testserver::Employee employee;
            employee.id = QStringLiteral("t%1").arg(i);
            employee.departmentId = i % 2 ? QStringLiteral("long2") : QStringLiteral("long1");
            employee.name = QStringLiteral("测员%1").arg(i);
            employee.nameEn = QStringLiteral("Tester %1").arg(i);
            employee.agoraId = 700000 + i;
            employee.order = i;
            company.employees.append(employee);
        }
        // The order matters: the archive is imported first, then the cached employees are dropped,
        // and only then is the search index warmed up and waited for. An index built earlier, or
        // from the old cache, would not know the added people.
        ASSERT_TRUE(C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(company, {})));
        C2Biz::clearEmployCache();
        C2Biz::warmUpSearchIndex();
        C2Biz::waitForSearchIndex();
    }

    // Every worker has answered and every answer has been handed to the GUI thread.
    static void settle()
    {
        // Two steps are needed. Waiting for the global queue lets the workers finish, but their
        // answers are still queued for the GUI thread; processing events then delivers them.
        // Checking after the first step alone would miss a late page that is about to arrive.
        ASSERT_TRUE(corvanel::Dispatch::waitForGlobal(corvanel::test::kPatienceMs));
        QCoreApplication::processEvents();
    }

    // Two full pages and 150 more, so the answer needs a third page. With its section title the
    // list for "测员" has 2 * kRowsPerFetch + 151 rows.
    static constexpr int kPeople = 2 * MCContactSearchModel::kRowsPerFetch + 150;
};

// Writes out every field that is compared between rows made in pages and rows made in one build:
// kind, name, detail, marked range, id and picture address. For the key "测员", the person "测员0" has
// the range 0+2 and the id t0 in that text.
QStringList describeFully(const QList<MCContactSearchModel::Row>& rows)
{
    QStringList out;
    for (const MCContactSearchModel::Row& row : rows) {
        out.append(QStringLiteral("%1|%2|%3|%4+%5|%6|%7")
                       .arg(int(row.kind))
                       .arg(row.name, row.detail)
                       .arg(row.highlightStart)
                       .arg(row.highlightLength)
                       .arg(row.employId, row.photoURL.toString()));
    }
    return out;
}

TEST_F(ContactSearchLongAnswerTest, ScrollingToTheEndGivesTheWholeAnswerInOrder)
{
    const QString key = QStringLiteral("测员");
    // buildRows makes the whole answer in one call on this thread. It serves as the reference
    // against which the answer assembled from pages is compared, row by row and field by field.
    const QList<MCContactSearchModel::Row> whole = MCContactSearchModel::buildRows(key);
    ASSERT_EQ(whole.size(), kPeople + 1) << "the directory title and every tester";

    MCContactMainSearchVC pane;
    new QAbstractItemModelTester(pane.model(), QAbstractItemModelTester::FailureReportingMode::Fatal, &pane);
    pane.resize(400, 500);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    MCContactSearchModel* model = pane.model();
    const QList<MCContactSearchModel::Row> first = search(*model, key);
    // The first page only: the rest are still hits, not rows.
    EXPECT_EQ(model->rowCount(), MCContactSearchModel::kRowsPerFetch);
    // More rows than are visible may already be made, but at most one page ahead. The hits not yet
    // turned into rows and the rows made but not shown must together be more than zero, or paging
    // would not have been tested at all.
    EXPECT_LE(first.size(), 2 * MCContactSearchModel::kRowsPerFetch);
    EXPECT_GT(model->pendingHits() + (first.size() - model->rowCount()), 0);
    // However many rows have been made so far, they must be the beginning of the reference answer,
    // with no gap and no row out of place.
    EXPECT_EQ(describeFully(first), describeFully(whole.mid(0, first.size())));

    // The view asks for more as it reaches the end, until the answer is shown whole.
    QListView* view = pane.tableView();
    // Each turn scrolls to the current end, which makes the view ask the model for more, and lets
    // the event loop deliver the page. The row count is compared too, because rows can be short of
    // the whole while a page is still being made.
    ASSERT_TRUE(waitUntil([&] {
        view->scrollToBottom();
        return !model->canFetchMore({}) && model->rowCount() == whole.size();
    }, 10000)) << model->rowCount();
    EXPECT_EQ(model->pendingHits(), 0);
    EXPECT_EQ(describeFully(model->rows()), describeFully(whole));
    // A row of the last page reads like one of the first.
    const QModelIndex last = model->index(int(whole.size()) - 1);
    EXPECT_EQ(last.data().toString(), whole.last().name);
    // The key "测员" is the first two characters of the name, so the mark runs from 0 over 2.
    // Together with the id and the department this shows that a row from a late page carries full
    // details.
    EXPECT_EQ(last.data(MCContactSearchRole::HighlightStart).toInt(), 0);
    EXPECT_EQ(last.data(MCContactSearchRole::HighlightLength).toInt(), 2);
    EXPECT_EQ(last.data(MCContactSearchRole::EmployId).toString(), whole.last().employId);
    EXPECT_TRUE(last.data(MCContactSearchRole::Detail).toString().contains(QStringLiteral("测试")));

    // A click on a row of a later page opens that person's chat.
    PostLog log({ kNotifyDialogSelectConversationById });
    // The click goes to the last row, which did not exist when the search answered. The expected
    // conversation is obtained by asking for this employee's conversation again, which has to give
    // the same id.
    pane.clickAtRow(int(whole.size()) - 1);
    ASSERT_TRUE(waitUntil([&] { return !log.posts.isEmpty(); }));
    EXPECT_EQ(log.posts.first().second.value(kNotifyKeyConversationId).toString(),
        MCChatBiz::createOrUpdateConversationWithEmployId(whole.last().employId));
}

TEST_F(ContactSearchLongAnswerTest, APageOfAnOvertakenKeyNeverJoinsTheNewAnswer)
{
    MCContactSearchModel model;
    new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal, &model);
    search(model, QStringLiteral("测员"));
    // More asked for, and a new key typed while pages of the first are being made.
    model.fetchMore({});
    // Asked twice without letting the event loop run between, so a request for a further page can
    // come while an earlier one is still unanswered.
    model.fetchMore({});
    const QString key = QStringLiteral("测员1");
    search(model, key);
    // The helper returns once the new key has answered, and pages of the old key may still be in
    // the workers. settle() lets them arrive before the rows are compared; without it the test
    // could pass before a wrong page had the chance to join.
    settle();
    const QList<MCContactSearchModel::Row> whole = MCContactSearchModel::buildRows(key);
    // Guards the premise: the key matches 测员1, 测员10 to 测员19, 测员100 and so on, and this must stay
    // below one page for the checks that follow to hold.
    ASSERT_LT(whole.size(), MCContactSearchModel::kRowsPerFetch);
    EXPECT_EQ(describeFully(model.rows()), describeFully(whole));
    EXPECT_EQ(model.rowCount(), whole.size());
    EXPECT_FALSE(model.canFetchMore({}));

    // The same when the new answer is long too: it starts again from its own first page.
    search(model, QStringLiteral("测员"));
    model.fetchMore({});
    search(model, QStringLiteral("Tester"));
    settle();
    const QList<MCContactSearchModel::Row> testers = MCContactSearchModel::buildRows(QStringLiteral("Tester"));
    // "Tester" stands in every added person's English name, so the new answer is long as well. The
    // count must be back to one page, even though the overtaken answer had been asked for more;
    // the rows made so far must open the reference answer.
    EXPECT_EQ(model.rowCount(), MCContactSearchModel::kRowsPerFetch);
    EXPECT_EQ(describeFully(model.rows()), describeFully(testers.mid(0, model.rows().size())));
}

TEST_F(ContactSearchTest, ARowShowsOnlyThePictureOfItsOwnAddress)
{
    // The cache is one instance for the whole process. A picture left there by an earlier test
    // would be returned at once, and no load or change signal would be seen.
    MCAvatarCache::instance().clear();
    MCContactSearchModel model;
    const QList<MCContactSearchModel::Row> rows = search(model, QStringLiteral("李伟"));
    ASSERT_EQ(rows.size(), 4);
    // Another row's picture arriving leaves this row's image alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The signal is sent by hand for an address that no row has. A model that refreshed its rows
    // for any arriving picture would report a change here.
    emit MCAvatarCache::instance().loaded(QUrl(QStringLiteral("http://127.0.0.1:1/other.png")));
    EXPECT_TRUE(changed.isEmpty());
    ASSERT_TRUE(rows.at(3).photoURL.isValid());
    (void)model.index(3).data(MCContactSearchRole::Avatar); // starts the load of its own picture
    ASSERT_TRUE(waitUntil([&] { return !model.index(3).data(MCContactSearchRole::Avatar).value<QImage>().isNull(); }));
    // Compares addresses and not row numbers, because the person stands in two sections and both
    // rows may rightly be refreshed by the one picture.
    for (const QList<QVariant>& args : changed) {
        const int row = args.first().toModelIndex().row();
        EXPECT_EQ(model.rows().at(row).photoURL, rows.at(3).photoURL) << row;
    }
    EXPECT_TRUE(model.index(0).data(MCContactSearchRole::Avatar).isNull()) << "a title has no picture";
}

// A picture that failed is not asked for again at every drawing, but is once the directory
// changed: it may have been asked for before the server had it.
TEST_F(ContactSearchTest, APictureThatFailedIsAskedForAgainWhenTheDirectoryChanges)
{
    // The failure is remembered per address. The first call to image() returns null and starts the
    // load; once that has failed, further calls return null and leave failed() true even though
    // the server could now answer, until the directory notification lifts it.
    MCAvatarCache& cache = MCAvatarCache::instance();
    cache.clear();
    const QString path = QStringLiteral("avatar/u1003.png");
    const QUrl url = C2Biz::findEmployById(QStringLiteral("u1003"))->url4Avatar();
    // Makes sure that the error set below is for the very address the employee's picture uses.
    // With a different path the load would not meet the error and the wait for a failure would
    // tell nothing.
    ASSERT_TRUE(url.toString().endsWith(path));
    server.setErrorStatus(path, 500);
    EXPECT_TRUE(cache.image(url).isNull());
    ASSERT_TRUE(waitUntil([&] { return cache.failed(url); }));
    server.clearReplies(path);
    EXPECT_TRUE(cache.image(url).isNull());
    EXPECT_TRUE(cache.failed(url));

    NotificationCenter::defaultCenter().post(kNotifyContactUpdated);
    EXPECT_TRUE(waitUntil([&] { return !cache.image(url).isNull(); }));
}

// A screenful asks for its pictures in one drawing, and again at the next: each arrives, from
// one request, and so does each asked for again after the pictures in memory were let go of
// while some still waited to start (then from the disk, without a request).
TEST_F(ContactSearchTest, PicturesAskedForAtOnceEachArriveOnce)
{
    MCAvatarCache& cache = MCAvatarCache::instance();
    cache.clear();
    QList<QUrl> urls;
    QStringList paths;
    // Each picture has its own red value, from 0 to 180 in steps of 15, so a picture handed out
    // under another's address is seen. PNG keeps the colour exactly, which allows comparing pixels
    // for equality.
    const auto colorOf = [](int i) { return QColor(i * 15, 80, 160); };
    for (int i = 0; i < 13; ++i) {
        paths.append(QStringLiteral("pics/screen%1.png").arg(i));
        server.setReply(paths.last(), corvanel::testserver::HttpReply::raw(pngOf(colorOf(i), QSize(4, 4)), "image/png"));
        urls.append(QUrl(baseUrl() + paths.last()));
    }
    // Polling is also asking: image() starts a load for a picture that is neither held nor under
    // way. After the second clear() this is what asks again for the pictures that were dropped,
    // and for the seven not asked for in between.
    const auto allIn = [&] {
        return std::all_of(urls.cbegin(), urls.cend(), [&](const QUrl& url) { return !cache.image(url).isNull(); });
    };
    // Both passes run before the event loop gets a turn, like two drawings in quick succession.
    // The second must join the loads already asked for; the count of one request per path below
    // would otherwise become two.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QUrl& url : urls) {
            EXPECT_TRUE(cache.image(url).isNull()) << "drawing never waits for a picture";
        }
    }
    ASSERT_TRUE(waitUntil(allIn));
    for (int i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(cache.image(urls.at(i)).pixelColor(0, 0), colorOf(i)) << i;
        EXPECT_EQ(server.requestCount(paths.at(i)), 1) << i;
    }

    cache.clear();
    // Six are more than the cache loads at the same time, so some still wait to start when the
    // second clear() comes. Requests left over from before it must neither block the new ones nor
    // fetch from the server again.
    for (const QUrl& url : urls.mid(0, 6)) {
        EXPECT_TRUE(cache.image(url).isNull());
    }
    cache.clear();
    ASSERT_TRUE(waitUntil(allIn));
    for (int i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(cache.image(urls.at(i)).pixelColor(0, 0), colorOf(i)) << i;
        // Still one request each after two clears: clear() lets go of the pictures in memory but
        // leaves the stored copies on the disk, and the second round is served from those.
        EXPECT_EQ(server.requestCount(paths.at(i)), 1) << i;
    }
}

// ---- the profile ------------------------------------------------------------------------------

TEST_F(ContactSearchTest, ProfileShowsTheEmployeeAndSendsAMessage)
{
    // The host is 400 wide and shown before the profile opens, as showInParent refuses a view
    // whose window is not shown. The position check further down uses the smaller of the host's
    // width and 380, so here the card may start no further left than 379 from the host's left
    // edge.
    QWidget host;
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const EmployEntityPtr wei = C2Biz::findEmployById(QStringLiteral("u1003"));
    ASSERT_TRUE(wei);
    MCContactEmployDetailVC* profile
        = MCContactEmployDetailVC::showInParent(&host, wei, &host, QPoint(), MCContactEmployDetailVC::EdgeRight);
    ASSERT_TRUE(profile);
    EXPECT_EQ(MCContactEmployDetailVC::current(), profile);
    EXPECT_TRUE(profile->isVisible());
    EXPECT_EQ(profile->labName()->text(), IsolatedText::isolated(wei->name()));
    EXPECT_EQ(profile->labDetailJob()->text(), wei->job());
    EXPECT_EQ(profile->labDetailDept()->text(), wei->deptName());
    EXPECT_EQ(profile->labDetailPhoneNumber()->text(), QStringLiteral("13800131003"));
    EXPECT_EQ(profile->labDetailFixNumber()->text(), wei->officeNumber());
    EXPECT_EQ(profile->labDetailEmail()->text(), QStringLiteral("wei.li@corvanel.example"));
    EXPECT_FALSE(profile->btnSendMsg()->isHidden());
    // It opens to the right of the view.
    EXPECT_GE(profile->x(), host.mapToGlobal(QPoint(0, 0)).x() + std::min(host.width(), 380) - 1);

    // A guarded pointer, because sending the message also closes the profile and the object is
    // deleted some time after the click. The guard turns null at that moment, while a plain
    // pointer would give no sign of it.
    QPointer<MCContactEmployDetailVC> guard(profile);
    PostLog log({ kNotifySidebarShouldHighlightDialog, kNotifyDialogSelectConversationById });
    QTest::mouseClick(profile->btnSendMsg(), Qt::LeftButton);
    // Both at once, the side bar first.
    ASSERT_EQ(log.names(), QStringList({ kNotifySidebarShouldHighlightDialog, kNotifyDialogSelectConversationById }));
    EXPECT_FALSE(log.posts.last().second.value(kNotifyKeyConversationId).toString().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

// An open profile shows the person as the directory has them once the screens are told it
// changed: renamed with a new photo, or not known at all when the profile opened (a first login
// before its directory came).
TEST_F(ContactSearchTest, AnOpenProfileFollowsTheDirectory)
{
    QWidget host;
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    server.setReply(QStringLiteral("avatar/new.png"), corvanel::testserver::HttpReply::raw(pngOf(Qt::red), "image/png"));
    const struct {
        const char* name;
        const char* id;
        bool known; // the directory knows the person when the profile opens
    } cases[] = { { "renamed", "u1005", true }, { "unknownAtFirst", "u5991", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.id);
        if (!c.known) {
            // The newcomer is copied out of the list before being appended. Appending may move the
            // list's storage, and a pointer or reference to the old entry would then no longer
            // hold.
            corvanel::testserver::Employee newcomer = *server.company().employee(QStringLiteral("u1005"));
            newcomer.id = id;
            server.company().employees.append(newcomer);
        }
        // An unknown person is opened with a dummy made from the id alone. This is the state in
        // which the name, department and picture can only come from the later directory change.
        const EmployEntityPtr shown = c.known ? C2Biz::findEmployById(id) : EmployEntity::dummyEmploy(id);
        ASSERT_TRUE(shown);
        MCContactEmployDetailVC* profile
            = MCContactEmployDetailVC::showInParent(&host, shown, &host, QPoint(), MCContactEmployDetailVC::EdgeRight);
        ASSERT_TRUE(profile);
        // Looked up after the append above, as that may have moved the entries. Name and photo are
        // changed in the server's company, but reach the local directory only through the archive
        // imported next; the notification comes last, so the profile reads the new data.
        corvanel::testserver::Employee* person = server.company().employee(id);
        person->name = QStringLiteral("新名字%1").arg(id);
        person->photoPath = QStringLiteral("avatar/new.png");
        ASSERT_TRUE(C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(server.company(), {})));
        NotificationCenter::defaultCenter().post(kNotifyContactUpdated);

        // The texts are checked straight after the post, without a wait, so the open profile has
        // to update them while the notification is handed out. Only the photo is waited for, since
        // it has to be loaded first.
        EXPECT_EQ(profile->labName()->text(), IsolatedText::isolated(person->name));
        EXPECT_EQ(profile->labDetailDept()->text(), C2Biz::findEmployById(id)->deptName());
        EXPECT_TRUE(waitUntil([&] {
            const QImage drawn = profile->imgAvatar()->icon().pixmap(profile->imgAvatar()->iconSize()).toImage();
            return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2) == QColor(Qt::red);
        }));
        delete profile;
    }
}

TEST_F(ContactSearchTest, OwnProfileHasNoSendButtonAndThePictureZoomsInAndOut)
{
    QWidget host;
    host.resize(200, 100);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    MCContactEmployDetailVC* profile = MCContactEmployDetailVC::showInParent(&host,
        C2Biz::findEmployById(CLNCommonConfig::currentUserId()), &host, QPoint(), MCContactEmployDetailVC::EdgeRight);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->btnSendMsg()->isHidden());
    EXPECT_TRUE(profile->viewZoomAvatar()->isHidden());
    // The large picture is a view inside the profile, hidden until the small one is clicked.
    // Clicking the large one puts it away after a moment, hence the wait, and the profile itself
    // must stay open.
    QTest::mouseClick(profile->imgAvatar(), Qt::LeftButton);
    EXPECT_TRUE(profile->viewZoomAvatar()->isVisible());
    EXPECT_FALSE(profile->imgZoomAvatar()->icon().isNull());
    QTest::mouseClick(profile->imgZoomAvatar(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return profile->viewZoomAvatar()->isHidden(); }));
    EXPECT_TRUE(profile->isVisible());

    QPointer<MCContactEmployDetailVC> guard(profile);
    QTest::mouseClick(profile->btnClose(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(MCContactEmployDetailVC::current(), nullptr);
}

TEST_F(ContactSearchTest, ProfileNeedsAViewInAShownWindow)
{
    QWidget hidden;
    // With no shown window there is nothing to place the card beside, so the call returns nullptr
    // and current() stays empty. Callers have to expect a null result.
    EXPECT_EQ(MCContactEmployDetailVC::showInParent(&hidden, C2Biz::findEmployById(QStringLiteral("u1003")), &hidden,
                  QPoint(), MCContactEmployDetailVC::EdgeRight),
        nullptr);
    EXPECT_EQ(MCContactEmployDetailVC::current(), nullptr);
}

TEST(ContactProfilePlacement, ReceivedOpensRightOfTheLeftAvatarOwnOpensLeftOfTheRightOne)
{
    // The strip used as anchor is 70 wide, lies against one side of the cell and keeps the
    // avatar's top and height, 12 and 40. On the left it starts at 0, on the right at 600 - 70 =
    // 530, and the card opens towards the middle of the cell in both cases.
    const QRect cell(0, 0, 600, 80);
    const QRect avatar(10, 12, 40, 40);
    const struct {
        int edge;
        QRect anchor;
        int opens;
    } cases[] = {
        { MCContactEmployDetailVC::EdgeLeft, QRect(0, 12, 70, 40), MCContactEmployDetailVC::EdgeRight },
        { MCContactEmployDetailVC::EdgeRight, QRect(530, 12, 70, 40), MCContactEmployDetailVC::EdgeLeft },
    };
    for (const auto& c : cases) {
        // Starts at -1, a value that neither case expects, so a call that leaves the output alone
        // is noticed.
        int opens = -1;
        EXPECT_EQ(MCContactEmployDetailVC::anchorInCell(cell, avatar, c.edge, &opens), c.anchor) << c.edge;
        EXPECT_EQ(opens, c.opens) << c.edge;
    }
    int opens = -1;
    // An empty cell gives no right edge to measure from, so the left strip is the result, still
    // with the avatar's top and height.
    EXPECT_EQ(MCContactEmployDetailVC::anchorInCell(QRect(), avatar, 0, &opens), QRect(0, 12, 70, 40)) << "no cell";
    const QSize size(300, 400);
    // Opening to the right starts where the anchor ends, 100 + 70 = 170. Opening to the left ends
    // where the anchor begins, so the card starts at 600 - 300 = 300.
    EXPECT_EQ(MCContactEmployDetailVC::placeBeside(QRect(100, 500, 70, 40), MCContactEmployDetailVC::EdgeRight, size).x(), 170);
    EXPECT_EQ(MCContactEmployDetailVC::placeBeside(QRect(600, 500, 70, 40), MCContactEmployDetailVC::EdgeLeft, size).x(), 300);
}

TEST(ContactProfilePlacement, BesideTheAnchorWithinTheWindowAndTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    // The card is centred on the anchor in height. For an anchor at 500 that is 40 high, the top
    // is 500 + 20 - 200 = 320, and the left edge is 200 + 70 = 270. The same sum gives -40 for the
    // row at 140, which the window's top raises to 100, and 680 for the row at 860, which is
    // lowered to 500 so that the card ends at the window's bottom, 900.
    const QSize card(300, 400);
    const struct {
        const char* name;
        QRect anchor;
        // The wished side gives way when the card would leave the screen. On the right, 1400 + 70
        // + 300 = 1770 is past 1600, so the card goes to 1400 - 300 = 1100. On the left, 100 - 300
        // is below 0, so it goes to 100 + 70 = 170.
        int edge;
        // The window limits the height only if the card fits into it. A window 300 high cannot
        // hold a card of 400, so the top of -140 is raised to the screen's 0. With no window at
        // all, the top of 780 is lowered to 1000 - 400 = 600.
        QRect window;
        // For the card below a view the top is 100 + 40 = 140, and the left is 1280, so that the
        // card ends at 1580, the right edge of both the anchor and the window.
        QRect frame;
    } cases[] = {
        { "centred on the anchor", QRect(200, 500, 70, 40), MCContactEmployDetailVC::EdgeRight, QRect(100, 100, 1000, 800),
            QRect(270, 320, 300, 400) },
        { "a row near the window's top: the window's top, not the screen's", QRect(200, 140, 70, 40),
            MCContactEmployDetailVC::EdgeRight, QRect(100, 100, 1000, 800), QRect(270, 100, 300, 400) },
        { "near the window's bottom", QRect(200, 860, 70, 40), MCContactEmployDetailVC::EdgeRight,
            QRect(100, 100, 1000, 800), QRect(270, 500, 300, 400) },
        { "no room on the right: the left", QRect(1400, 500, 70, 40), MCContactEmployDetailVC::EdgeRight,
            QRect(1000, 100, 600, 800), QRect(1100, 320, 300, 400) },
        { "no room on the left: the right", QRect(100, 500, 70, 40), MCContactEmployDetailVC::EdgeLeft,
            QRect(0, 100, 1000, 800), QRect(170, 320, 300, 400) },
        { "a window lower than the card: the screen alone", QRect(200, 40, 70, 40), MCContactEmployDetailVC::EdgeRight,
            QRect(100, 20, 1000, 300), QRect(270, 0, 300, 400) },
        { "no window, no room on the left", QRect(200, 960, 70, 40), MCContactEmployDetailVC::EdgeLeft, QRect(),
            QRect(270, 600, 300, 400) },
        { "below a view", QRect(1500, 100, 80, 40), MCContactEmployDetailVC::EdgeBottom, QRect(100, 50, 1480, 900),
            QRect(1280, 140, 300, 400) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCContactEmployDetailVC::frameBeside(c.anchor, c.edge, card, c.window, screen), c.frame) << c.name;
    }
    // A screen lower than the card: as much as fits, from the screen's top.
    EXPECT_EQ(MCContactEmployDetailVC::frameBeside(QRect(10, 100, 70, 40), MCContactEmployDetailVC::EdgeRight, card,
                  QRect(), QRect(0, 0, 800, 300)),
        QRect(80, 0, 300, 300));
}

// The directory list's row menu, "查看个人资料", as the user picks it.
TEST_F(ContactSearchTest, ProfileFromTheDirectoryMenuOpensBesideTheRowsPicture)
{
    const EmployEntityPtr wei = C2Biz::findEmployById(QStringLiteral("u1003"));
    ASSERT_TRUE(wei);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected positions depend on the size of the screen, so the test stops here on any other
    // screen and does not report misplaced cards later.
    ASSERT_EQ(screen, QRect(0, 0, 800, 800)) << "the numbers below are for the offscreen screen";
    const struct {
        const char* name;
        QRect window;
        QPoint card; // -1: the left of the list less the card's width
    } cases[] = {
        // Centred on the first row it would climb above the window: it stays at the window's top.
        { "right of the picture, at the window's top", QRect(100, 150, 500, 430), QPoint(170, 150) },
        // At the screen's right edge there is no room on the right: left of the list.
        { "left of the list at the screen's edge", QRect(450, 100, 340, 450), QPoint(-1, 100) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCContactEntListVC list;
        list.setGeometry(c.window);
        list.setDeptItem(wei->deptId());
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        ASSERT_TRUE(waitUntil([&] { return list.model()->isLoaded() && list.model()->rowCount() > 0; }));
        // The expected positions are worked out from the requested geometry, so the window must
        // really stand there. The next check that the rows start at the list's left edge serves
        // the same end: the first card then opens at 100 + 70 = 170.
        ASSERT_EQ(list.mapToGlobal(QPoint(0, 0)), c.window.topLeft());
        QListView* view = list.tableView();
        ASSERT_EQ(view->mapTo(&list, QPoint(0, 0)).x(), 0);
        const QPoint at = view->visualRect(list.model()->index(0)).center();

        // The menu opens under the pointer; the user picks the profile in it.
        QString picked;
        // Set before the event is sent, because the pick has to happen while the menu is open.
        // Sending the event opens the menu, whose own event loop runs this timer, and control
        // comes back here once the menu has closed.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                return;
            }
            for (QAction* action : menu->actions()) {
                if (action->text() == QStringLiteral("查看个人资料")) {
                    picked = action->text();
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    return;
                }
            }
            // Reached when the entry is missing. Closing the menu lets the waiting call return,
            // and the empty text in picked then fails the test in place of a hang.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        ASSERT_EQ(picked, QStringLiteral("查看个人资料"));
        MCContactEmployDetailVC* profile = MCContactEmployDetailVC::current();
        ASSERT_TRUE(profile);
        ASSERT_TRUE(waitUntil([&] { return profile->isVisible(); }));
        EXPECT_EQ(profile->employ()->employId(), list.model()->employIdAt(0));
        // In the second case a card to the right would start at 450 + 70 = 520, with 280 left on
        // the screen, which is too little. It goes to the other side and ends at the list's left
        // edge, 450, so its own width has to be subtracted.
        const QPoint expected(c.card.x() < 0 ? c.window.left() - profile->width() : c.card.x(), c.card.y());
        EXPECT_EQ(profile->pos(), expected);
        EXPECT_TRUE(screen.contains(profile->geometry()));
        // The profile is deleted in each round, so current() in the next round cannot be this one.
        delete profile;
    }
}

TEST_F(ContactSearchTest, ASecondChatAvatarClosesTheFirstProfileAndOpensItsOwn)
{
    // Connects the directory to the rest of the application: after this the avatar notification
    // opens profiles, and the showEmployCard hook used at the end of the test is filled in.
    DirectoryArea::install();
    QWidget chat;
    chat.resize(600, 400);
    chat.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chat));
    // Posts what the chat view sends for a click on an avatar: the message, the view and the
    // picture's place in it. Only the sender is set on the message. The two places mirror each
    // other, 10 from the left edge and 600 - 550 - 40 = 10 from the right.
    const auto clickAvatar = [&](const QString& from, const QRect& rect) {
        auto message = std::make_shared<MCMessage>();
        message->setFrom(from);
        NotificationCenter::defaultCenter().post(kNotifyChatClickAtAvatar,
            { { kNotifyKeyChatMessage, QVariant::fromValue(message) },
                { kNotifyKeyFromView, QVariant::fromValue<QObject*>(&chat) }, { kNotifyKeyRect, rect } });
    };
    clickAvatar(QStringLiteral("u1003"), QRect(10, 20, 40, 40));
    ASSERT_TRUE(waitUntil([&] { return MCContactEmployDetailVC::current() != nullptr; }));
    // Guarded so that the test can see the first profile being deleted. It waits for that and then
    // for a new current(), because the one closes and the other opens over several turns of the
    // event loop.
    QPointer<MCContactEmployDetailVC> first = MCContactEmployDetailVC::current();
    EXPECT_EQ(first->employ()->employId(), QStringLiteral("u1003"));
    EXPECT_EQ(first->openEdge(), MCContactEmployDetailVC::EdgeRight) << "a received message's profile opens to the right";

    clickAvatar(CLNCommonConfig::currentUserId(), QRect(550, 120, 40, 40));
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return MCContactEmployDetailVC::current() != nullptr; }));
    EXPECT_EQ(MCContactEmployDetailVC::current()->employ()->employId(), CLNCommonConfig::currentUserId());
    EXPECT_EQ(MCContactEmployDetailVC::current()->openEdge(), MCContactEmployDetailVC::EdgeLeft);

    // The side bar's card opens through the shell's hook.
    ASSERT_TRUE(ShellHooks::instance().showEmployCard);
    ShellHooks::instance().showEmployCard(&chat, QStringLiteral("u1004"));
    ASSERT_TRUE(MCContactEmployDetailVC::current());
    EXPECT_EQ(MCContactEmployDetailVC::current()->employ()->employId(), QStringLiteral("u1004"));
}

TEST_F(ContactSearchTest, DirectoryListMenuOpensTheRowsProfile)
{
    MCContactEntListVC list;
    list.resize(500, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setDeptItem(QStringLiteral("d11"));
    ASSERT_TRUE(waitUntil([&] { return list.model()->isLoaded(); }));
    // The caller owns the menu that menuForRow returns, hence the unique_ptr. Triggering the
    // action directly leaves out the popup and its event loop, which the test of the row menu
    // above goes through.
    std::unique_ptr<QMenu> menu(list.menuForRow(1));
    ASSERT_EQ(menuTexts(menu.get()).mid(0, 2), QStringList({ "发送即时消息", "查看个人资料" }));
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(MCContactEmployDetailVC::current());
    EXPECT_EQ(MCContactEmployDetailVC::current()->employ()->employId(), list.model()->employIdAt(1));
    EXPECT_EQ(MCContactEmployDetailVC::current()->openEdge(), MCContactEmployDetailVC::EdgeRight);
}

// ---- personal contact group members -----------------------------------------------------------

class ContactGroupMembersTest : public ContactSearchTest {
protected:
    // Adds a shown member list to the search fixture. The base comes first, so the language, the
    // directory and the personal groups are ready before the list is built, and a tester watches
    // the list's model for the whole test.
    void SetUp() override
    {
        ContactSearchTest::SetUp();
        list = std::make_unique<MCContactGroupMemberListVC>();
        new QAbstractItemModelTester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, list.get());
        list->resize(500, 400);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    void TearDown() override
    {
        // The list goes before the base fixture takes down the data it reads, and before the
        // language is reset.
        list.reset();
        ContactSearchTest::TearDown();
    }
    // Reads the members and not the model's rows, since the model shows one placeholder row for an
    // empty group, which would look like a member here.
    QStringList names() const
    {
        QStringList out;
        for (const C2ContactGroupMemberPtr& member : list->displayGroupMembers()) {
            out.append(member->name());
        }
        return out;
    }
    // Runs an action and waits for as many operationFinished signals as it should bring, one for
    // each request. The result is true only if every answer was a success, so with three requests
    // a single failure gives false. The spy exists before the action, so an early answer counts
    // too.
    bool finish(const std::function<void()>& action, int answers = 1)
    {
        QSignalSpy finished(list.get(), &MCContactGroupMemberListVC::operationFinished);
        action();
        EXPECT_TRUE(waitUntil([&] { return finished.size() >= answers; }));
        bool all = true;
        for (const QList<QVariant>& args : finished) {
            all = all && args.first().toBool();
        }
        return all;
    }
    std::unique_ptr<MCContactGroupMemberListVC> list;
};

TEST_F(ContactGroupMembersTest, RowMenusFollowTheKindOfMember)
{
    const C2ContactGroupPtr team = serverGroupNamed(QStringLiteral("常用联系人"));
    ASSERT_TRUE(team);
    // The user in the group: "发送即时消息" greyed out.
    ASSERT_TRUE(finish([&] { list->setContactGroup(team); list->addEmploys({ C2Biz::findEmployById(CLNCommonConfig::currentUserId()) }); }));
    // The group's name is wrapped by IsolatedText in the title while the prefix is not, so
    // expected titles have to be put together in the same way.
    EXPECT_EQ(list->labDept()->text(), QStringLiteral("联系人/") + IsolatedText::isolated(QStringLiteral("常用联系人")));
    EXPECT_EQ(names(), QStringList({ "李伟", "张静", C2Biz::findEmployById(CLNCommonConfig::currentUserId())->name() }));
    EXPECT_EQ(list->model()->rowCount(), 3);

    std::unique_ptr<QMenu> employMenu(list->menuForRow(0));
    EXPECT_EQ(menuTexts(employMenu.get()), QStringList({ "发送即时消息", "查看个人资料", "删除联系人" }));
    EXPECT_TRUE(employMenu->actions().first()->isEnabled());
    std::unique_ptr<QMenu> ownMenu(list->menuForRow(2));
    EXPECT_FALSE(ownMenu->actions().first()->isEnabled());

    list->setContactGroup(serverGroupNamed(QStringLiteral("外部联系人")));
    std::unique_ptr<QMenu> outsideMenu(list->menuForRow(0));
    EXPECT_EQ(menuTexts(outsideMenu.get()), QStringList({ "删除联系人" }));
    EXPECT_EQ(MCContactRowKind(list->model()->index(0).data(MCContactRole::Kind).toInt()), MCContactRowKind::OutsideContact);

    // An empty group: one row; its menu offers only a delete that does nothing.
    auto empty = std::make_shared<C2ContactGroup>();
    // The made-up empty group carries the id of a real one. If its delete entry did send
    // something, it would go to a group the server knows and would show as a finished operation or
    // a HUD.
    empty->setGroupId(team->groupId());
    empty->setGroupName(QStringLiteral("空"));
    list->setContactGroup(empty);
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(MCContactRowKind(list->model()->index(0).data(MCContactRole::Kind).toInt()), MCContactRowKind::NoData);
    std::unique_ptr<QMenu> emptyMenu(list->menuForRow(0));
    EXPECT_EQ(menuTexts(emptyMenu.get()), QStringList({ "删除联系人" }));
    QSignalSpy finished(list.get(), &MCContactGroupMemberListVC::operationFinished);
    emptyMenu->actions().first()->trigger();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(FNHUD::shownHUDs().isEmpty()) << "no request starts";
}

TEST_F(ContactGroupMembersTest, SendAndProfileGoToTheMembersEmployee)
{
    list->setContactGroup(serverGroupNamed(QStringLiteral("常用联系人")));
    PostLog log({ kNotifySidebarShouldHighlightDialog, kNotifyDialogSelectConversationById });
    list->sendPrivateMessage(1);
    // The side bar is told first and the conversation is selected second, the same order as for a
    // click on a search row.
    ASSERT_EQ(log.names(), QStringList({ kNotifySidebarShouldHighlightDialog, kNotifyDialogSelectConversationById }));
    EXPECT_EQ(log.posts.last().second.value(kNotifyKeyConversationId).toString(),
        MCChatBiz::createOrUpdateConversationWithEmployId(QStringLiteral("u1004")));

    list->viewDetail(0);
    ASSERT_TRUE(MCContactEmployDetailVC::current());
    EXPECT_EQ(MCContactEmployDetailVC::current()->employ()->employId(), QStringLiteral("u1003"));
}

TEST_F(ContactGroupMembersTest, DeletingAMemberAsksTheServerAndTheTreeCatchesUp)
{
    const C2ContactGroupPtr team = serverGroupNamed(QStringLiteral("常用联系人"));
    list->setContactGroup(team);
    PostLog log({ kNotifyContactGroupUpdated });
    ASSERT_TRUE(finish([&] { list->removeMember(0); }));
    EXPECT_EQ(names(), QStringList({ "张静" }));
    EXPECT_EQ(log.names(), QStringList({ kNotifyContactGroupUpdated }));
    // Read from the server again, so the removal is known to have happened there and not merely in
    // the shown list.
    EXPECT_EQ(serverGroupNamed(QStringLiteral("常用联系人"))->members().size(), 1);

    // A member the server no longer knows: the rows stay and the error shows.
    auto ghost = std::make_shared<C2ContactGroup>(*team);
    // The copied group keeps the real id and name, but its one member has an id the server does
    // not know. The request therefore reaches an existing group and fails on the member.
    auto stale = std::make_shared<C2ContactGroupMember>();
    stale->setContactId(QStringLiteral("p_ghost"));
    stale->setType(2);
    stale->setName(QStringLiteral("幽灵"));
    ghost->setMembers({ stale });
    list->setContactGroup(ghost);
    EXPECT_FALSE(finish([&] { list->removeMember(0); }));
    EXPECT_EQ(names(), QStringList({ "幽灵" }));
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("联系人不存在"))) << hudTexts().join('|').toStdString();
    // The count is still the one from the successful removal: a refused request announces no
    // change, so the tree is not made to reload for nothing.
    EXPECT_EQ(log.posts.size(), 1);
}

TEST_F(ContactGroupMembersTest, AddingThreeEmployeesReportsTheOneThatFailedAndKeepsTheOthers)
{
    list->setContactGroup(serverGroupNamed(QStringLiteral("外部联系人")));
    const EmployEntityPtr ghost = EmployEntity::employWithId(QStringLiteral("u9999"), QStringLiteral("无此人"), QString(),
        QString(), QString());
    // Each employee is added by a request of its own, hence three answers. The one in the middle
    // is unknown to the server, which shows that a failure does not stop the request after it, and
    // finish() gives false because one of the three failed.
    ASSERT_FALSE(finish(
        [&] {
            list->addEmploys({ C2Biz::findEmployById(QStringLiteral("u1005")), ghost,
                C2Biz::findEmployById(QStringLiteral("u1006")) });
        },
        3));
    // The new members follow the existing one in the order they were passed in, with the refused
    // one left out. The count read from the server afterwards is 3 as well, 1 + 2.
    EXPECT_EQ(names(), QStringList({ "张律师", C2Biz::findEmployById(QStringLiteral("u1005"))->name(),
                           C2Biz::findEmployById(QStringLiteral("u1006"))->name() }));
    const QString error = QStringLiteral("添加[无此人]失败\n联系人不存在");
    EXPECT_TRUE(hudTexts().contains(error)) << hudTexts().join('|').toStdString();
    EXPECT_EQ(serverGroupNamed(QStringLiteral("外部联系人"))->members().size(), 3);
}

TEST_F(ContactGroupMembersTest, PickerOpensForTheDirectoryWithoutTheUserAndAddsWhatComesBack)
{
    list->setContactGroup(serverGroupNamed(QStringLiteral("外部联系人")));
    std::unique_ptr<QMenu> menu(list->addMenu());
    EXPECT_EQ(menu->title(), QStringLiteral("Setting Menu"));
    ASSERT_EQ(menuTexts(menu.get()), QStringList({ "添加联系人", "添加外部联系人" }));
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(MCSelectWC::current());
    // The picker's settings are static, so they are read from the class after it has opened. The
    // user is kept out of the choice, with a message of its own for trying it.
    EXPECT_EQ(MCSelectWC::getModules(), QStringList({ "sys_3" }));
    EXPECT_EQ(MCSelectWC::maxCount(), 0);
    EXPECT_FALSE(MCSelectWC::showTab());
    EXPECT_EQ(MCSelectWC::excludeEmployIds(), QStringList({ CLNCommonConfig::currentUserId() }));
    EXPECT_EQ(MCSelectWC::excludeErrMsg(), QStringLiteral("不能选择自己"));

    // A group and a person are handed back, but a single answer is waited for: the group is passed
    // over and only the person leads to a request.
    ASSERT_TRUE(finish([&] {
        MCSelectItem group;
        group.group = MCGroupBiz::findGroupFromDBWithGroupId(kLunch);
        MCSelectItem person;
        person.employ = C2Biz::findEmployById(QStringLiteral("u1007"));
        MCSelectWC::finishSelectedWithItems({ group, person });
    }));
    EXPECT_EQ(names(), QStringList({ "张律师", C2Biz::findEmployById(QStringLiteral("u1007"))->name() }));

    // A cancelled picker adds nothing.
    list->addEmployMember();
    ASSERT_TRUE(MCSelectWC::current());
    // Leaving the picker without a choice must not run the handler that adds members, so the two
    // names from before remain.
    MCSelectWC::exitSelect();
    EXPECT_EQ(names().size(), 2);
}

TEST_F(ContactGroupMembersTest, GroupDeletedOrRenamedInTheTree)
{
    // The notifications carry only the group's id, so the list has to compare it with the group it
    // shows. An id that is 100 higher stands for some other group in the tree.
    const C2ContactGroupPtr team = serverGroupNamed(QStringLiteral("常用联系人"));
    list->setContactGroup(team);
    // Another group's news changes nothing.
    NotificationCenter::defaultCenter().post(kNotifyContactGroupRenamed,
        { { kNotifyKeyContactGroup, team->groupId() + 100 }, { kNotifyKeyContactGroupName, QStringLiteral("别的") } });
    NotificationCenter::defaultCenter().post(kNotifyContactGroupDeleted, { { kNotifyKeyContactGroup, team->groupId() + 100 } });
    EXPECT_EQ(list->labDept()->text(), QStringLiteral("联系人/") + IsolatedText::isolated(QStringLiteral("常用联系人")));
    EXPECT_EQ(names().size(), 2);

    NotificationCenter::defaultCenter().post(kNotifyContactGroupRenamed,
        { { kNotifyKeyContactGroup, team->groupId() }, { kNotifyKeyContactGroupName, QStringLiteral("A&B=C #1+2") } });
    EXPECT_EQ(list->labDept()->text(), QStringLiteral("联系人/") + IsolatedText::isolated(QStringLiteral("A&B=C #1+2")));

    NotificationCenter::defaultCenter().post(kNotifyContactGroupDeleted, { { kNotifyKeyContactGroup, team->groupId() } });
    // After its group is gone the list is back to the state without one: the bare title, no
    // members, one placeholder row in the model, and no button to add to a group that does not
    // exist.
    EXPECT_EQ(list->labDept()->text(), QStringLiteral("联系人"));
    EXPECT_TRUE(list->displayGroupMembers().isEmpty());
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_TRUE(list->btnAdd()->isHidden());
}

TEST_F(ContactGroupMembersTest, TheTabShowsTheClickedGroupsMembersAndTheTreeCountCatchesUp)
{
    MCEntContactHomeVC home;
    home.resize(900, 600);
    home.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    MCContactTreeModel* tree = home.splitLeft()->model();
    const QModelIndex root = tree->rootIndex(QStringLiteral("sys_1"));
    QTreeView* view = home.splitLeft()->tableView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(root).center());
    // The click on the root starts loading its groups, so the test waits for the load and for both
    // children before it takes an index. Indexes taken earlier would not point to a group.
    ASSERT_TRUE(waitUntil([&] { return tree->isLoaded(root) && tree->rowCount(root) == 2; }));
    const QModelIndex first = tree->index(0, 0, root);
    EXPECT_EQ(first.data().toString(), IsolatedText::isolated(QStringLiteral("常用联系人")) + QStringLiteral("(2)"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    // The cast checks which screen the tab put in place: a click on a group has to bring the
    // member list, and any other screen gives null.
    auto* members = qobject_cast<MCContactGroupMemberListVC*>(home.detailScreen());
    ASSERT_TRUE(members);
    EXPECT_EQ(members->labDept()->text(), QStringLiteral("联系人/") + IsolatedText::isolated(QStringLiteral("常用联系人")));
    EXPECT_EQ(members->displayGroupMembers().size(), 2);

    QSignalSpy finished(members, &MCContactGroupMemberListVC::operationFinished);
    members->removeMember(1);
    ASSERT_TRUE(finished.wait(corvanel::test::kPatienceMs));
    // The tree follows the change without being clicked, from "(2)" to "(1)". The index is asked
    // for anew on each turn, because a reload may replace the rows and leave an old index pointing
    // to nothing.
    EXPECT_TRUE(waitUntil([&] { return tree->index(0, 0, root).data().toString() == IsolatedText::isolated(QStringLiteral("常用联系人")) + QStringLiteral("(1)"); }));
}

// ---- the outside-contact dialog ---------------------------------------------------------------

TEST(OutsideContactValidation, FirstFailingCheckWins)
{
    // The checks run in the order name, number, mail, and the first failure is the one reported,
    // as with an empty name beside a bad mail. The number is matched whole and untrimmed: 11
    // digits with an accepted prefix, so 139, 166 and 188 pass here, while 199, 10 or 12 digits
    // and a leading blank fail. An empty mail is allowed.
    const struct {
        const char* name;
        const char* phone;
        const char* mail;
        const char* error;
    } cases[] = {
        { "", "13912345678", "", "请输入姓名" },
        { "", "", "bad", "请输入姓名" },
        { "王五", "", "", "请输入联系号码" },
        { "王五", "010-88886666", "", "电话格式不正确" },
        { "王五", "19912345678", "", "电话格式不正确" },
        { "王五", "1391234567", "", "电话格式不正确" },
        { "王五", "139123456789", "", "电话格式不正确" },
        { "王五", " 13912345678", "", "电话格式不正确" },
        { "王五", "13912345678", "wang@example.", "邮箱格式不正确" },
        { "王五", "13912345678", "wang@.com", "邮箱格式不正确" },
        { "王五", "13912345678", "wang@@example.com", "邮箱格式不正确" },
        { "王五", "13912345678", "wang@a@example.com", "邮箱格式不正确" },
        { "王五", "13912345678", "", "" },
        { "王五", "16612345678", "wang@example.com", "" },
        { "   ", "18812345678", "", "" }, // a name of blanks passes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCContactGroupAddOutterVC::validationError(
                      QString::fromUtf8(c.name), QString::fromUtf8(c.phone), QString::fromUtf8(c.mail)),
            QString::fromUtf8(c.error))
            << c.name << "|" << c.phone << "|" << c.mail;
    }
}

TEST_F(ContactGroupMembersTest, OutsideContactIsSavedAndJoinsTheShownList)
{
    list->setContactGroup(serverGroupNamed(QStringLiteral("常用联系人")));
    std::unique_ptr<QMenu> menu(list->addMenu());
    menu->actions().at(1)->trigger();
    // The dialog is not returned by the menu action, so it is looked up below the list's window.
    // It blocks that window alone, being window modal.
    auto* dialog = list->window()->findChild<MCContactGroupAddOutterVC*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

    // Input errors stay in the dialog and send nothing.
    QTest::keyClicks(dialog->txtName(), QStringLiteral("A&B=C #1+2"));
    // Eleven digits with a prefix that the check refuses, so the error comes from the form of the
    // number and no request is sent. The button stays enabled for the corrected try.
    QTest::keyClicks(dialog->txtPhone(), QStringLiteral("19900001111"));
    QTest::mouseClick(dialog->btnOk(), Qt::LeftButton);
    EXPECT_EQ(dialog->labError()->text(), QStringLiteral("电话格式不正确"));
    EXPECT_TRUE(dialog->btnOk()->isEnabled());

    dialog->txtPhone()->setText(QStringLiteral("13900002222"));
    PostLog log({ kNotifyContactGroupAddedOutterMember, kNotifyContactGroupUpdated });
    QPointer<MCContactGroupAddOutterVC> guard(dialog);
    // The spy and the guard are both set before the click: one catches the answer, the other shows
    // that the dialog deletes itself after a success.
    QSignalSpy saved(dialog, &MCContactGroupAddOutterVC::saveFinished);
    QTest::mouseClick(dialog->btnOk(), Qt::LeftButton);
    EXPECT_FALSE(dialog->btnOk()->isEnabled()) << "no second request while one runs";
    ASSERT_TRUE(saved.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(saved.first().first().toBool());
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    // The list announces its change while the dialog's news is being handed out.
    EXPECT_EQ(log.names().size(), 2);
    EXPECT_TRUE(log.names().contains(kNotifyContactGroupAddedOutterMember));
    EXPECT_TRUE(log.names().contains(kNotifyContactGroupUpdated));
    EXPECT_EQ(names(), QStringList({ "李伟", "张静", "A&B=C #1+2" }));
    // The name with query characters reached the server whole.
    const C2ContactGroupPtr team = serverGroupNamed(QStringLiteral("常用联系人"));
    // The name holds characters that have a meaning in a query string: & would start a new
    // parameter, = and # would cut it, and + would become a blank. Reading the member back from
    // the server shows that they were encoded.
    ASSERT_EQ(team->members().size(), 3);
    EXPECT_EQ(team->members().last()->name(), QStringLiteral("A&B=C #1+2"));
    EXPECT_EQ(team->members().last()->mobile(), QStringLiteral("13900002222"));
}

TEST_F(ContactGroupMembersTest, ARefusedOutsideContactLeavesTheDialogReadyToSendAgain)
{
    auto gone = std::make_shared<C2ContactGroup>();
    // An id that the server has no group for, so the input passes the dialog's own checks and the
    // refusal comes from the server.
    gone->setGroupId(987654);
    gone->setGroupName(QStringLiteral("已删除"));
    MCContactGroupAddOutterVC* dialog = MCContactGroupAddOutterVC::showInParent(list.get(), gone);
    dialog->txtName()->setText(QStringLiteral("王五"));
    dialog->txtPhone()->setText(QStringLiteral("13912345678"));
    QSignalSpy saved(dialog, &MCContactGroupAddOutterVC::saveFinished);
    QTest::mouseClick(dialog->btnOk(), Qt::LeftButton);
    ASSERT_TRUE(saved.wait(corvanel::test::kPatienceMs));
    EXPECT_FALSE(saved.first().first().toBool());
    EXPECT_TRUE(dialog->isVisible());
    // Unlike after a success, the dialog stays open and its button is enabled again, so the same
    // input can be sent once more. The closing click at the end ends it by the user's own way out.
    EXPECT_TRUE(dialog->btnOk()->isEnabled());
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("添加[王五]失败\n联系人分组不存在"))) << hudTexts().join('|').toStdString();
    QTest::mouseClick(dialog->btnClose(), Qt::LeftButton);
}

// ---- before the first directory ---------------------------------------------------------------

namespace {

// The demo user at a first login: the directory database open and still empty.
class FirstDirectorySearchTest : public AppFixture {
protected:
    void SetUp() override
    {
        I18NUtil::setLanguage(QStringLiteral("zh"));
        AppFixture::SetUp();
        logIn();
        CLNCommonConfig::setServerURL(baseUrl());
        // The database is opened after the login and the server address are set. Clearing the
        // employee cache afterwards makes sure that no person known from an earlier test is found
        // in the empty directory.
        CLNContactDBUtil::initDB();
        C2Biz::clearEmployCache();
    }
    void TearDown() override
    {
        // A search index may still be in the making on a worker. It is waited for first, so that
        // it does not read the directory while the cache is cleared and the database is logged out
        // of.
        C2Biz::waitForSearchIndex();
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::setServerURL(QString());
        AppFixture::TearDown();
        I18NUtil::setLanguage({});
    }
};

} // namespace

// A key typed before the first directory came found nobody; once the directory is in, the open
// search shows the people it finds, without the key being typed again, and from the new
// directory at once (not from what was read of the empty one).
TEST_F(FirstDirectorySearchTest, AKeyTypedBeforeTheFirstDirectoryShowsItsPeopleOnceItArrives)
{
    MCContactMainSearchVC pane;
    new QAbstractItemModelTester(pane.model(), QAbstractItemModelTester::FailureReportingMode::Fatal, &pane);
    pane.resize(400, 500);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QSignalSpy searched(pane.model(), &MCContactSearchModel::searched);
    NotificationCenter::defaultCenter().post(kNotifyContactMainSearchKeywordChanged, { { kNotifyKeyKeyword, QStringLiteral("李伟") } });
    ASSERT_TRUE(pane.model()->isDone() || searched.wait(corvanel::test::kPatienceMs));
    // Finding nobody leaves rows() empty, while row 0 of the model carries the message for the
    // user. Later checks therefore go by the rows and not by the row count.
    EXPECT_TRUE(pane.model()->rows().isEmpty());
    EXPECT_EQ(pane.model()->index(0).data().toString(), QStringLiteral("没有找到相关结果"));

    // The directory arrives as at a first login; the synchronisation tells the screens.
    bool in = false;
    // Runs the real download with force, whose callback reports that the directory is in. No
    // keyword is posted after this point, so any people shown later come from the model asking
    // again on its own.
    C2Biz::downloadContactWithForce(true, [&in] { in = true; }, {});
    ASSERT_TRUE(waitUntil([&] { return in; }, 30000));
    const auto people = [&] {
        QStringList names;
        for (const MCContactSearchModel::Row& row : pane.model()->rows()) {
            if (row.kind == Kind::Employ) {
                names.append(row.name);
            }
        }
        return names;
    };
    // Both conditions are needed: the old, empty answer also counts as done, and while the search
    // is being asked again the rows may not be final.
    EXPECT_TRUE(waitUntil([&] { return pane.model()->isDone() && !people().isEmpty(); })) << "the open search still shows no one";
    EXPECT_EQ(people(), QStringList { QStringLiteral("李伟") });
    const QStringList shown = describe(pane.model()->rows());
    // Compared from the directory title to the end, so the check does not depend on whether other
    // sections stand above it.
    EXPECT_EQ(shown.mid(shown.indexOf(QStringLiteral("[企业通讯录]"))), QStringList({ "[企业通讯录]", "李伟" }));
}

// The member picker's search too: a key typed before the first directory shows its people once
// the directory is in, and an answer with people is not asked again by a later change.
TEST_F(FirstDirectorySearchTest, ThePickersSearchShowsItsPeopleOnceTheFirstDirectoryArrives)
{
    // The selection is declared before the model that holds a pointer to it, so it is destroyed
    // after the model.
    MCSelectSelection selection;
    MCSelectSearchModel model(&selection);
    new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal, &model);
    QSignalSpy searched(&model, &MCSelectSearchModel::searched);
    model.search(QStringLiteral("李伟"), 0);
    ASSERT_TRUE(model.isDone() || searched.wait(corvanel::test::kPatienceMs));
    EXPECT_EQ(model.index(0).data(MCContactRole::Kind).toInt(), int(MCContactRowKind::NoData));
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("没有找到相关结果"));

    bool in = false;
    C2Biz::downloadContactWithForce(true, [&in] { in = true; }, {});
    ASSERT_TRUE(waitUntil([&] { return in; }, 30000));
    // Picks out the rows of kind Person through the model's roles, so the placeholder row with the
    // message does not count as someone found.
    const auto people = [&] {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row).data(MCContactRole::Kind).toInt() == int(MCContactRowKind::Person)) {
                names.append(model.index(row).data().toString());
            }
        }
        return names;
    };
    EXPECT_TRUE(waitUntil([&] { return model.isDone() && !people().isEmpty(); })) << "the picker's search still shows no one";
    EXPECT_EQ(people(), QStringList { QStringLiteral("李伟") });

    // The spy has counted the earlier answers. It is emptied so that a signal seen after the next
    // notification can only belong to a search started by it.
    searched.clear();
    NotificationCenter::defaultCenter().post(kNotifyDirectoryChanged);
    // A search asked again starts from the notice, at once or queued behind it on the main
    // queue: once a call queued after the notice has run, it would show as under way or done.
    bool queuedAfter = false;
    corvanel::Dispatch::main([&queuedAfter] { queuedAfter = true; });
    ASSERT_TRUE(waitUntil([&] { return queuedAfter; }));
    // Two signs are checked together: a search that has already finished again would have left a
    // signal, and one still running would make isDone() false.
    EXPECT_TRUE(searched.isEmpty() && model.isDone()) << "an answer with people was asked again";
    EXPECT_EQ(people(), QStringList { QStringLiteral("李伟") });
}
