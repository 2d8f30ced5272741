/*
 * Checks what the contact directory answers when employees, departments, trees and presence are
 * read through C2Biz. Most tests write rows straight into the fixture's database and read them
 * back through the static C2Biz calls, which share caches, so a row changed behind their back
 * stays unseen until the cache is emptied. Comparing raw pointers tells a cached record from one
 * freshly read. A few tests log out to close the database, or build records by hand to try
 * selection and presence on their own.
 */
#include "DirectoryTestSupport.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/EmployEntity.h>

#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using contacts_test::insertDept;
using contacts_test::insertEmploy;

namespace {

// Gives one id per record in the order received, without merging repeats, so a person with two
// posts appears twice.
QStringList idsOf(const QList<EmployEntityPtr>& records)
{
    QStringList ids;
    for (const EmployEntityPtr& record : records) {
        ids << record->rawEmployId();
    }
    return ids;
}

// Keeps the order of the items, since the tree tests compare whole sequences of departments and
// employees.
QStringList itemIds(const QList<C2AbstractItemPtr>& items)
{
    QStringList ids;
    for (const C2AbstractItemPtr& item : items) {
        ids << item->itemId();
    }
    return ids;
}

// Seeding is a separate call rather than part of the set-up, because some tests need to start from
// an empty directory.
class DirectoryLookupTest : public contacts_test::DirectoryFixture {
protected:
    // root "d1" (公司) with "d11" (研发) and "d12" (市场, hidden); "d111" under "d11".
    void seedCompany()
    {
        // The empty parent id is what makes "d1" the root; findRootDeptId looks for such a row.
        insertDept(QStringLiteral("d1"), QStringLiteral(""), QStringLiteral("公司"),
            { { QStringLiteral("nameEng"), QStringLiteral("Company") }, { QStringLiteral("sumNumber"), 5 } });
        insertDept(QStringLiteral("d11"), QStringLiteral("d1"), QStringLiteral("研发"),
            { { QStringLiteral("nameEng"), QStringLiteral("R&D") }, { QStringLiteral("deep"), 1 } });
        insertDept(QStringLiteral("d12"), QStringLiteral("d1"), QStringLiteral("市场"),
            { { QStringLiteral("state"), 1 } });
        insertDept(QStringLiteral("d111"), QStringLiteral("d11"), QStringLiteral("客户端"),
            { { QStringLiteral("deep"), 2 } });
        // "u1" has two rows sharing agoraId 101: this one, whose jobType reads as 0, and a second
        // post in "d111" with jobType 1. Lookups by person must therefore choose. The stored
        // deptName differs on purpose from the real name of "d11", so a test can tell which of the
        // two is shown.
        insertEmploy(QStringLiteral("u1"), QStringLiteral("d11"), QStringLiteral("张三"),
            { { QStringLiteral("agoraId"), 101 }, { QStringLiteral("orderNumber"), 2 },
                { QStringLiteral("job"), QStringLiteral("工程师") }, { QStringLiteral("enterpriseAdmin"), 1 },
                { QStringLiteral("deptName"), QStringLiteral("旧部门") } });
        insertEmploy(QStringLiteral("u1"), QStringLiteral("d111"), QStringLiteral("张三"),
            { { QStringLiteral("jobType"), 1 }, { QStringLiteral("agoraId"), 101 } });
        // Added after "u1" but with the lower orderNumber, so a list sorted by order number
        // differs from one in insertion order.
        insertEmploy(QStringLiteral("u2"), QStringLiteral("d11"), QStringLiteral("李四"),
            { { QStringLiteral("orderNumber"), 1 }, { QStringLiteral("isAdmin"), 1 } });
        // State 1 hides a row from lists and trees, though a lookup by id still finds it.
        insertEmploy(QStringLiteral("u3"), QStringLiteral("d11"), QStringLiteral("王五"),
            { { QStringLiteral("state"), 1 } });
    }
};

} // namespace

TEST_F(DirectoryLookupTest, EmployeeByIdWithAndWithoutCache)
{
    seedCompany();
    const EmployEntityPtr first = C2Biz::findEmployById(QStringLiteral("u1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->jobType(), 0) << "the main post comes first";
    EXPECT_EQ(first->deptId(), QStringLiteral("d11"));
    // Equal raw pointers mean the very same object came back, not just a record with equal fields.
    EXPECT_EQ(C2Biz::findEmployById(QStringLiteral("u1")).get(), first.get()) << "second lookup is cached";

    const EmployEntityPtr fresh = C2Biz::findEmployById(QStringLiteral("u1"), true);
    ASSERT_TRUE(fresh);
    // "first" is still held here, so its address cannot have been reused and a different pointer
    // really means a new object.
    EXPECT_NE(fresh.get(), first.get());
    EXPECT_EQ(C2Biz::findEmployById(QStringLiteral("u1")).get(), first.get()) << "nocache leaves the cache alone";

    // A changed row is seen only after the cache is emptied.
    contacts_test::insertRow("employ", { { QStringLiteral("employId"), QStringLiteral("u9") } });
    // Plain SQL goes around C2Biz, so nothing tells the cache about the new name. The next lookup
    // still gives the old one until clearEmployCache is called.
    CLNContactDBUtil::queue4Create()->inDatabase(
        [](corvanel::Database& db) { db.exec("UPDATE employ SET name = '张叁' WHERE employId = 'u1'"); });
    EXPECT_EQ(C2Biz::findEmployById(QStringLiteral("u1"))->nameChn(), QStringLiteral("张三"));
    C2Biz::clearEmployCache();
    EXPECT_EQ(C2Biz::findEmployById(QStringLiteral("u1"))->nameChn(), QStringLiteral("张叁"));

    // Hidden rows are still found by id.
    EXPECT_TRUE(C2Biz::findEmployById(QStringLiteral("u3")));
    // A null and an empty QString are different values in Qt; both must give no record.
    EXPECT_FALSE(C2Biz::findEmployById(QString()));
    EXPECT_FALSE(C2Biz::findEmployById(QStringLiteral("")));
}

TEST_F(DirectoryLookupTest, DepartmentTemporaryAndPlaceholderRecords)
{
    seedCompany();
    // The employee lookup also accepts a department id. It then returns a record of type 0 whose
    // deptId is the parent department, here "d1".
    const EmployEntityPtr dept = C2Biz::findEmployById(QStringLiteral("d11"));
    ASSERT_TRUE(dept);
    EXPECT_EQ(dept->type(), 0);
    EXPECT_EQ(dept->nameChn(), QStringLiteral("研发"));
    EXPECT_EQ(dept->deptId(), QStringLiteral("d1"));

    // This miss comes first to show that the record found later is the temporary one, and that an
    // earlier miss does not block it.
    EXPECT_FALSE(C2Biz::findEmployById(QStringLiteral("x-temp")));
    C2Biz::addTempEmploy(EmployEntity::employWithId(
        QStringLiteral("x-temp"), QStringLiteral("外线"), QString(), QStringLiteral("1"), QStringLiteral("13800001111")));
    const EmployEntityPtr temp = C2Biz::findEmployById(QStringLiteral("x-temp"));
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->nameChn(), QStringLiteral("外线"));

    // For an unknown id the null-safe lookup returns a placeholder that carries the id as its name
    // as well, so callers have something to show.
    const EmployEntityPtr dummy = C2Biz::findEmployByIdNullSafe(QStringLiteral("nobody"));
    ASSERT_TRUE(dummy);
    EXPECT_EQ(dummy->employId(), QStringLiteral("nobody"));
    EXPECT_EQ(dummy->name(), QStringLiteral("nobody"));

    const EmployEntityPtr byAgora = C2Biz::findEmployByAgoraId(101);
    ASSERT_TRUE(byAgora);
    EXPECT_EQ(byAgora->deptId(), QStringLiteral("d11")) << "lowest jobType first";
    EXPECT_FALSE(C2Biz::findEmployByAgoraId(999));

    // Asking for a given post has a side effect: the plain lookup by id now returns the "d111"
    // post with jobType 1, where it would otherwise give the main post.
    const EmployEntityPtr inDept = C2Biz::findEmployByIdAndDeptId(QStringLiteral("u1"), QStringLiteral("d111"));
    ASSERT_TRUE(inDept);
    EXPECT_EQ(inDept->jobType(), 1);
    EXPECT_EQ(C2Biz::findEmployById(QStringLiteral("u1")).get(), inDept.get()) << "replaces the cache entry";
}

// What one login's directory answered (records, temporary records, departments) is gone after
// its logout: the next account, of another company, reads only its own directory.
TEST_F(DirectoryLookupTest, TheNextLoginIsNotAnsweredFromTheLastOnesDirectory)
{
    seedCompany();
    C2Biz::addTempEmploy(EmployEntity::employWithId(
        QStringLiteral("x-temp"), QStringLiteral("外线"), QString(), QStringLiteral("1"), QStringLiteral("13800001111")));
    // The same lookups run before and after the change of account. The first round fills the
    // caches and proves that the later misses are not due to missing data.
    const struct {
        const char* what;
        std::function<bool()> answered;
    } lookups[] = {
        { "a record", [] { return C2Biz::findEmployById(QStringLiteral("u2")) != nullptr; } },
        { "a temporary record", [] { return C2Biz::findEmployById(QStringLiteral("x-temp")) != nullptr; } },
        { "a department", [] { return C2Biz::findDeptById(QStringLiteral("d11")) != nullptr; } },
    };
    for (const auto& lookup : lookups) {
        ASSERT_TRUE(lookup.answered()) << lookup.what << " (and cached) before the logout";
    }

    // The old account is closed completely before the new login, and the login precedes initDB
    // because the database opened belongs to the account logged in.
    CLNContactDBUtil::onLogout();
    CLNCommonConfig::onLogout();
    contacts_test::login(QStringLiteral("u9"), QStringLiteral("other.com"));
    CLNContactDBUtil::initDB(); // that account's own, empty directory
    for (const auto& lookup : lookups) {
        EXPECT_FALSE(lookup.answered()) << lookup.what << " of the last login";
    }
}

TEST_F(DirectoryLookupTest, ListsSkipHiddenRows)
{
    seedCompany();
    // Sorted because this test is about which rows are listed, not their order.
    QStringList all = idsOf(C2Biz::findAllEmploys());
    all.sort();
    EXPECT_EQ(all, (QStringList { QStringLiteral("u1"), QStringLiteral("u1"), QStringLiteral("u2") }))
        << "both posts of u1, no hidden row";
    // Only enterpriseAdmin counts here: "u2" has isAdmin set and is not listed. "u1" appears once
    // because only its "d11" row carries the flag.
    EXPECT_EQ(idsOf(C2Biz::findAdmins()), QStringList { QStringLiteral("u1") });
    // "d11" has three employee rows, and leaving out the hidden "u3" gives two.
    EXPECT_EQ(C2Biz::queryEmploysByDeptId(QStringLiteral("d11")).size(), 2);
}

TEST_F(DirectoryLookupTest, PhotoUpdateDropsTheCacheEntry)
{
    seedCompany();
    // Held until the comparison below, so that the new record cannot take the same address.
    const EmployEntityPtr before = C2Biz::findEmployById(QStringLiteral("u2"));
    C2Biz::updateEmployPhoto(QStringLiteral("u2"), QStringLiteral("avatar/new.jpg"));
    const EmployEntityPtr after = C2Biz::findEmployById(QStringLiteral("u2"));
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(after->photoUrl(), QStringLiteral("avatar/new.jpg"));

    // A failing update (database closed) still drops the entry.
    ASSERT_TRUE(C2Biz::findEmployById(QStringLiteral("u2")));
    CLNContactDBUtil::onLogout();
    C2Biz::updateEmployPhoto(QStringLiteral("u2"), QStringLiteral("avatar/other.jpg"));
    EXPECT_FALSE(C2Biz::findEmployById(QStringLiteral("u2"))) << "entry gone, and no database to read";
}

TEST_F(DirectoryLookupTest, DepartmentsRootAndAncestors)
{
    seedCompany();
    EXPECT_EQ(C2Biz::findRootDeptId(), QStringLiteral("d1"));
    const C2DeptItemPtr dept = C2Biz::findDeptById(QStringLiteral("d11"));
    ASSERT_TRUE(dept);
    EXPECT_EQ(dept->title1(), QStringLiteral("研发"));
    EXPECT_EQ(dept->deep(), 1);
    EXPECT_EQ(C2Biz::findDeptById(QStringLiteral("d11")).get(), dept.get());
    EXPECT_FALSE(C2Biz::findDeptById(QStringLiteral("none")));
    EXPECT_FALSE(C2Biz::findDeptById(QString()));

    // The walk goes up from "d111" through "d11" to "d1", but the names come back root first.
    EXPECT_EQ(C2Biz::findDeptAndParentsById(QStringLiteral("d111")),
        (QStringList { QStringLiteral("公司"), QStringLiteral("研发"), QStringLiteral("客户端") }));
    EXPECT_EQ(C2Biz::findDeptAndParentsById(QStringLiteral("d1")), QStringList { QStringLiteral("公司") });
    EXPECT_TRUE(C2Biz::findDeptAndParentsById(QStringLiteral("none")).isEmpty());

    // Parent links that loop end instead of hanging the caller.
    insertDept(QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("环一"));
    insertDept(QStringLiteral("c2"), QStringLiteral("c1"), QStringLiteral("环二"));
    // From "c1" the walk reaches "c2", whose parent is "c1" again, so it stops with each name
    // taken once. Root-first order puts the parent, 环二, before 环一.
    EXPECT_EQ(C2Biz::findDeptAndParentsById(QStringLiteral("c1")),
        (QStringList { QStringLiteral("环二"), QStringLiteral("环一") }));

    // Names follow the language set at the time of the call, even for departments already read in
    // Chinese. "d1" and "d11" are the two seeded with an English name.
    I18NUtil::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(C2Biz::findDeptAndParentsById(QStringLiteral("d11")),
        (QStringList { QStringLiteral("Company"), QStringLiteral("R&D") }));
}

TEST_F(DirectoryLookupTest, RootIsTheLastParentlessRowOrNothing)
{
    // isNull is stricter than isEmpty: with no department at all the result is a null string, not
    // merely an empty one.
    EXPECT_TRUE(C2Biz::findRootDeptId().isNull());
    insertDept(QStringLiteral("r1"), QStringLiteral(""), QStringLiteral("甲"));
    insertDept(QStringLiteral("r2"), QStringLiteral(""), QStringLiteral("乙"));
    EXPECT_EQ(C2Biz::findRootDeptId(), QStringLiteral("r2"));
}

TEST_F(DirectoryLookupTest, TreesAndLayers)
{
    seedCompany();
    const QList<C2AbstractItemPtr> layer = C2Biz::buildConactLayerWithDeptId(QStringLiteral("d11"));
    EXPECT_EQ(itemIds(layer), (QStringList { QStringLiteral("d111"), QStringLiteral("u2"), QStringLiteral("u1") }))
        << "sub-departments first, then employees by order number, hidden rows left out";
    // A layer mixes departments and employees under one base type, so the cast yields null if the
    // order is not as expected.
    const auto employ = std::dynamic_pointer_cast<C2EmployItem>(layer.at(2));
    ASSERT_TRUE(employ);
    EXPECT_EQ(employ->title2(), QStringLiteral("工程师"));
    EXPECT_EQ(employ->deptId(), QStringLiteral("d11"));
    // tag1 follows isAdmin, which "u2" has. "u1" has only enterpriseAdmin and gets a null tag.
    EXPECT_EQ(layer.at(1)->tag1(), QStringLiteral("1"));
    EXPECT_TRUE(layer.at(2)->tag1().isNull());

    const C2DeptItemPtr tree = C2Biz::buildDeptTree();
    EXPECT_EQ(tree->itemId(), QStringLiteral("d1"));
    // Depth in a built tree is counted from the position, not taken from the row: the root is -1,
    // "d11" is 0 and "d111" is 1, although the rows store 1 and 2 for the last two.
    EXPECT_EQ(tree->deep(), -1);
    EXPECT_TRUE(tree->visible());
    // Must stop the test on failure, since first() below may not be called on an empty list.
    ASSERT_EQ(tree->subItems().size(), 1) << "the hidden department is left out";
    const auto top = std::dynamic_pointer_cast<C2DeptItem>(tree->subItems().first());
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->visible());
    EXPECT_TRUE(top->top());
    EXPECT_EQ(top->deep(), 0);
    EXPECT_EQ(top->parentDept().get(), tree.get());
    ASSERT_EQ(top->subItems().size(), 1);
    EXPECT_EQ(top->subItems().first()->deep(), 1);
    // The full name joins the parent's title and its own with " / ", so an untitled root leaves a
    // leading separator.
    EXPECT_EQ(top->displayNameFull(), QStringLiteral(" / 研发")) << "the root has no title";

    const C2DeptItemPtr full = C2Biz::buildFullContactTree();
    const auto fullTop = std::dynamic_pointer_cast<C2DeptItem>(full->subItems().first());
    ASSERT_TRUE(fullTop);
    EXPECT_EQ(itemIds(fullTop->subItems()), itemIds(layer));
    for (const C2AbstractItemPtr& item : fullTop->subItems()) {
        EXPECT_EQ(item->deep(), 1);
    }
    // Unlike the department tree, the full contact tree sets no parent link here, so code cannot
    // climb from this item to the root.
    EXPECT_FALSE(fullTop->parentDept());
}

TEST_F(DirectoryLookupTest, TreesWithoutDatabaseAreABareRoot)
{
    CLNContactDBUtil::onLogout();
    // The tree is a real object even with no database open, so a caller may read its children
    // without a null check.
    const C2DeptItemPtr tree = C2Biz::buildDeptTree();
    EXPECT_TRUE(tree->subItems().isEmpty());
    EXPECT_TRUE(C2Biz::searchWithKey(QStringLiteral("a")).isEmpty());
    EXPECT_FALSE(C2Biz::findEmployById(QStringLiteral("u1")));
}

TEST_F(DirectoryLookupTest, TickingADepartmentLoadsAndTicksEveryLevel)
{
    seedCompany();
    auto dept = std::make_shared<C2DeptItem>();
    dept->setItemId(QStringLiteral("d11"));
    // The item has only an id and no children yet. Ticking it reads them from the database, goes
    // on into "d111", and ticks what it loaded.
    dept->setDeptSelected(true);
    EXPECT_TRUE(dept->loadChildrenFinished());
    // The three are the sub-department "d111" and the visible employees "u2" and "u1".
    ASSERT_EQ(dept->subItems().size(), 3);
    const auto child = std::dynamic_pointer_cast<C2DeptItem>(dept->subItems().first());
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->loadChildrenFinished());
    EXPECT_TRUE(dept->subItems().at(1)->selected());
    EXPECT_TRUE(dept->selected());
    dept->setDeptSelected(false);
    EXPECT_FALSE(dept->subItems().at(2)->selected());
}

TEST_F(DirectoryLookupTest, LiveDepartmentNameAndMemberEmployee)
{
    seedCompany();
    const EmployEntityPtr u1 = C2Biz::findEmployById(QStringLiteral("u1"));
    EXPECT_EQ(u1->storedDeptName(), QStringLiteral("旧部门"));
    EXPECT_EQ(u1->deptName(), QStringLiteral("研发"));
    // No department "gone" exists, so deptName falls back to the stored name instead of the live
    // one used for "u1".
    const EmployEntityPtr orphan = EmployEntity::dummyEmploy(QStringLiteral("x"));
    orphan->setDeptName(QStringLiteral("存档"));
    orphan->setDeptId(QStringLiteral("gone"));
    EXPECT_EQ(orphan->deptName(), QStringLiteral("存档"));

    // This contactId leads to "u1", whose agoraId is 101. The employee's current name then wins
    // over the userName in the raw data; the member below matches nobody and keeps its own.
    const auto member = C2ContactGroupMember::groupMemberWithRaw(
        { { QStringLiteral("contactId"), QStringLiteral("p_101x") }, { QStringLiteral("userName"), QStringLiteral("旧名") } });
    ASSERT_TRUE(member->employ());
    EXPECT_EQ(member->employ()->employId(), QStringLiteral("u1"));
    EXPECT_EQ(member->name(), QStringLiteral("张三"));
    EXPECT_EQ(member->title1(), QStringLiteral("张三"));
    const auto outside = C2ContactGroupMember::groupMemberWithRaw(
        { { QStringLiteral("contactId"), QStringLiteral("o") }, { QStringLiteral("userName"), QStringLiteral("外人") } });
    EXPECT_FALSE(outside->employ());
    EXPECT_EQ(outside->name(), QStringLiteral("外人"));
    EXPECT_TRUE(outside->photoURL().isEmpty());
}

TEST_F(DirectoryLookupTest, PresenceRecordsAndGetters)
{
    // Presence is kept by id apart from the directory rows, so this id needs no employee. No other
    // test here uses it, which is why it starts without a record.
    const QString id = QStringLiteral("presence-u1");
    const EmployEntityPtr person = EmployEntity::dummyEmploy(id);
    auto item = std::make_shared<C2EmployItem>();
    item->setItemId(id);
    EXPECT_TRUE(person->offline());
    EXPECT_TRUE(item->offline());
    EXPECT_FALSE(person->pcOnline());

    // Being offline means having no presence record, not having all flags off. The person and the
    // item were created earlier and still show the change, so they look the state up when asked.
    C2Biz::employStateChangeWithEmployId(id, false, false, false);
    EXPECT_FALSE(person->offline()) << "a record with every flag off is not offline";
    C2Biz::employStateChangeWithEmployId(id, true, false, true);
    EXPECT_TRUE(person->pcOnline());
    EXPECT_FALSE(person->mobileOnline());
    EXPECT_TRUE(item->meetingOnline());
    EXPECT_FALSE(item->offline());
}

TEST_F(DirectoryLookupTest, DeepSelectionWalksDepartmentRecords)
{
    const EmployEntityPtr dept = EmployEntity::dummyEmploy(QStringLiteral("d"));
    const EmployEntityPtr a = EmployEntity::employWithId(QStringLiteral("a"), QStringLiteral("甲"), {}, {}, {});
    const EmployEntityPtr b = EmployEntity::employWithId(QStringLiteral("b"), QStringLiteral("乙"), {}, {}, {});
    // Type 1 marks a person. The selection collects the two people below the department but not
    // the department itself, hence a size of 2.
    a->setType(1);
    b->setType(1);
    dept->setChildren({ a, b });
    QList<EmployEntityPtr> selected;
    C2Biz::employDeepSelect(dept, true, selected);
    EXPECT_EQ(selected.size(), 2);
    EXPECT_TRUE(a->extSelected());
    // The list is both input and output: unticking one person removes just that record and leaves
    // the other in place.
    C2Biz::employDeepSelect(a, false, selected);
    EXPECT_EQ(selected, QList<EmployEntityPtr> { b });
}

TEST_F(DirectoryLookupTest, LookupsFromManyThreadsAtOnce)
{
    seedCompany();
    std::atomic<int> found { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The counter is shared by reference, while t is copied because the loop goes on changing
        // it.
        threads.emplace_back([&found, t] {
            for (int i = 0; i < 200; ++i) {
                // Thread t empties the cache at i = t, t + 50, t + 100 and t + 150, so the
                // clearing falls at different steps of each thread and meets lookups under way in
                // the others.
                if (i % 50 == t) {
                    C2Biz::clearEmployCache();
                }
                // Both people exist, so a lookup must succeed even just after another thread
                // emptied the cache; a single miss would lower the total of 1200.
                if (C2Biz::findEmployById(i % 2 ? QStringLiteral("u1") : QStringLiteral("u2"))) {
                    ++found;
                }
                // The results of these calls are ignored; they are here to run beside the lookups
                // and the clearing.
                C2Biz::findDeptById(QStringLiteral("d11"));
                C2Biz::employStateChangeWithEmployId(QStringLiteral("u1"), i % 2, false, false);
                C2Biz::findEmployStateByEmployId(QStringLiteral("u1"));
                C2Biz::searchWithKey(QStringLiteral("zhang"));
            }
        });
    }
    for (std::thread& thread : threads) {
        // Joining comes before the count is read, and a std::thread destroyed while still joinable
        // would end the program.
        thread.join();
    }
    EXPECT_EQ(found.load(), 6 * 200);
}
