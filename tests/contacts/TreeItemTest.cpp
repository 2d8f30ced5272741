/*
 * Checks the contact tree, made of departments and employees, and the contact groups built from
 * server data. The helpers make items with shared ownership and attach() wires them together, so
 * each tree test starts from a known shape, often Tree, and then changes flags and reads the
 * results back. Positions, counts and selection are worked out from the children and their flags,
 * so a department must have its children attached and marked as loaded before they mean anything.
 * The group test needs no tree: it feeds a raw map to groupWithRaw and reads the members.
 */
#include "TestSupport.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/EmployEntity.h>

#include <gtest/gtest.h>

namespace {

C2DeptItemPtr dept(const QString& id, const QString& title = {})
{
    auto item = std::make_shared<C2DeptItem>();
    item->setItemId(id);
    // Only a null title falls back to the id; an empty but non-null title is kept as given.
    item->setTitle1(title.isNull() ? id : title);
    return item;
}

C2EmployItemPtr employ(const QString& id)
{
    auto item = std::make_shared<C2EmployItem>();
    item->setItemId(id);
    item->setTitle1(id);
    return item;
}

void attach(const C2DeptItemPtr& parent, const QList<C2AbstractItemPtr>& children)
{
    parent->setSubItems(children);
    // Without this mark a department reports itself unselected, whatever its children say.
    parent->setLoadChildrenFinished(true);
    for (const C2AbstractItemPtr& child : children) {
        // Only departments get a parent link here; employees are reachable from above but hold no
        // way back up.
        if (auto sub = std::dynamic_pointer_cast<C2DeptItem>(child)) {
            sub->setParentDept(parent);
        }
    }
}

// root
//   A (open)      -> a1, a2, AA (closed) -> aa1
//   B (closed)    -> b1
//   e0
struct Tree {
    C2DeptItemPtr root = dept("R");
    C2DeptItemPtr a = dept("A");
    C2DeptItemPtr aa = dept("AA");
    C2DeptItemPtr b = dept("B");
    C2EmployItemPtr a1 = employ("a1"), a2 = employ("a2"), aa1 = employ("aa1"), b1 = employ("b1"),
                    e0 = employ("e0");

    Tree()
    {
        attach(aa, { aa1 });
        attach(a, { a1, a2, aa });
        attach(b, { b1 });
        attach(root, { a, b, e0 });
        // AA and B are left closed, so aa1 and b1 start out of the visible walk.
        root->setVisible(true);
        root->setExpanded(true);
        a->setExpanded(true);
    }
};

} // namespace

TEST(TreeItemTest, VisiblePositionsWalkOpenNodesInPreOrder)
{
    Tree t;
    const C2AbstractItemPtr expected[] = { t.a, t.a1, t.a2, t.aa, t.b, t.e0 };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(C2DeptItem::indexAt(i, t.root), expected[i]) << i;
    }
    // Root takes no position, so the six visible rows are 0 to 5; a position past the end or below
    // zero gives null.
    EXPECT_EQ(C2DeptItem::indexAt(6, t.root), nullptr);
    EXPECT_EQ(C2DeptItem::indexAt(-1, t.root), nullptr);
    // Each search counts from 0 again.
    EXPECT_EQ(C2DeptItem::indexAt(0, t.root), t.a);

    // Opening AA puts aa1 at 4 and moves B from 4 to 5; closing A then leaves A, B, e0, so B is at
    // 1.
    t.aa->setExpanded(true);
    EXPECT_EQ(C2DeptItem::indexAt(4, t.root), t.aa1);
    EXPECT_EQ(C2DeptItem::indexAt(5, t.root), t.b);
    t.a->setExpanded(false);
    EXPECT_EQ(C2DeptItem::indexAt(1, t.root), t.b);
    // Closing keeps the deeper level's own flags.
    EXPECT_TRUE(t.aa1->visible());
}

TEST(TreeItemTest, Counts)
{
    Tree t;
    // Counts employees at every depth, open or closed: a1, a2, aa1, b1 and e0. Departments add
    // nothing themselves.
    EXPECT_EQ(t.root->itemCount(), 5);
    // root itself, A, a1, a2, AA, B, e0.
    EXPECT_EQ(t.root->visibleItemCount(), 7);
    // Hiding the root alone takes the count to 0, though no flag below it was touched here.
    t.root->setVisible(false);
    EXPECT_EQ(t.root->visibleItemCount(), 0);
    C2AbstractItem plain;
    EXPECT_EQ(plain.itemCount(), 0);
    EXPECT_EQ(t.a1->itemCount(), 1);
    t.a1->setVisible(false);
    EXPECT_EQ(t.a1->visibleItemCount(), 0);
}

TEST(TreeItemTest, DepartmentSelectionFollowsItsChildren)
{
    Tree t;
    // Never loaded: NO whatever its own flag.
    auto unloaded = dept("U");
    unloaded->setSelected(true);
    EXPECT_FALSE(unloaded->selected());
    // Loaded without children: its own flag.
    unloaded->setLoadChildrenFinished(true);
    EXPECT_TRUE(unloaded->selected());

    // The flag set on A itself does not count once it has children; its answer comes from a1, a2
    // and AA.
    t.a->setSelected(true);
    EXPECT_FALSE(t.a->selected());
    t.a1->setSelected(true);
    t.a2->setSelected(true);
    EXPECT_FALSE(t.a->selected()); // AA's only employee is not ticked yet
    t.aa1->setSelected(true);
    EXPECT_TRUE(t.aa->selected());
    EXPECT_TRUE(t.a->selected());
    // b1 and e0 are still not ticked, so the root stays unselected.
    EXPECT_FALSE(t.root->selected());
}

TEST(TreeItemTest, FullDepartmentName)
{
    auto root = dept("R", "总公司");
    auto sales = dept("S", "销售部");
    auto south = dept("SS", "华南区");
    attach(root, { sales });
    attach(sales, { south });
    EXPECT_EQ(south->displayNameFull(), QStringLiteral("总公司 / 销售部 / 华南区"));
    EXPECT_EQ(root->displayNameFull(), QStringLiteral("总公司"));
    // A missing title still keeps its place in the path, which leaves two separators in a row.
    sales->setTitle1(QString());
    EXPECT_EQ(south->displayNameFull(), QStringLiteral("总公司 /  / 华南区"));
}

TEST(TreeItemTest, ParentLinkDoesNotKeepTheTreeAlive)
{
    std::weak_ptr<C2DeptItem> child;
    {
        auto root = dept("R");
        auto sub = dept("S");
        attach(root, { sub });
        // A weak pointer adds no owner, so the child lives on after the block only if parent and
        // child own each other in a cycle.
        child = sub;
    }
    EXPECT_TRUE(child.expired());
}

TEST(TreeItemTest, EqualityCutsPartTimeSuffixes)
{
    // The braces and what they hold are ignored, so "E1{2}" matches "E1" in both directions, even
    // between an employee and a department.
    auto e1 = employ("E1{2}");
    auto d1 = dept("E1");
    auto e2 = employ("E2");
    EXPECT_TRUE(e1->isEqual(d1.get()));
    EXPECT_TRUE(d1->isEqual(e1.get()));
    EXPECT_FALSE(e1->isEqual(e2.get()));
    C2EmployItem noId;
    C2EmployItem otherNoId;
    // Without an id, an item equals itself but not another item that also lacks one.
    EXPECT_TRUE(noId.isEqual(&noId));
    EXPECT_FALSE(noId.isEqual(&otherNoId));
}

TEST(TreeItemTest, EmployeeLine)
{
    const struct {
        QString title1, title2, expected;
    } cases[] = {
        { "张三", "经理", "张三(经理)" },
        { "张三", "", "张三" },
        { "张三", QString(), "张三" },
        { QString(), QString(), "" },
    };
    for (const auto& c : cases) {
        C2EmployItem item;
        item.setTitle1(c.title1);
        item.setTitle2(c.title2);
        // QString compares null and empty as equal, so this checks the text only, not whether the
        // result is null.
        EXPECT_EQ(item.title1AndTitle2(), c.expected);
    }
}

TEST(ContactGroupTest, GroupFromServerJson)
{
    // The values vary in type on purpose: the group id is text, userType comes as a number, as
    // text or not at all, and one mobile is a JSON null.
    const QVariantMap raw {
        { "groupId", "12" },
        { "groupName", "项目组" },
        { "users",
            QVariantList { QVariantMap { { "userType", 1 }, { "contactId", "c_1001" }, { "userName", "张三" },
                               { "mobile", "138" }, { "mail", "z@x" } },
                QVariantMap { { "contactId", "c_2" }, { "userName", "外部客户" } },
                QVariantMap { { "userType", "2" }, { "contactId", "x" },
                    { "mobile", QVariant::fromValue(nullptr) } } } },
    };
    const C2ContactGroupPtr group = C2ContactGroup::groupWithRaw(raw);
    EXPECT_EQ(group->groupId(), 12);
    EXPECT_EQ(group->groupName(), QStringLiteral("项目组"));
    // Stops the test here on a wrong size, since the at() calls below need three members.
    ASSERT_EQ(group->members().size(), 3);
    const auto first = group->members().at(0);
    EXPECT_EQ(first->type(), 1);
    EXPECT_EQ(first->itemId(), QStringLiteral("c_1001"));
    EXPECT_EQ(first->storedName(), QStringLiteral("张三"));
    EXPECT_EQ(first->title2(), QStringLiteral("138"));
    EXPECT_EQ(first->title3(), QStringLiteral("z@x"));
    EXPECT_EQ(first->description(), QStringLiteral("企业 c_1001_张三 手机: 138 邮箱: z@x"));
    EXPECT_EQ(group->members().at(1)->type(), 1); // missing userType
    EXPECT_EQ(group->members().at(2)->type(), 2);
    EXPECT_EQ(group->members().at(2)->mobile(), QString());
    // The picker's title reads the stored base fields, which a member does not fill.
    EXPECT_TRUE(first->selectDisplayTitle().isNull());

    EXPECT_TRUE(C2ContactGroup::groupWithRaw({ { "groupId", 3 } })->members().isEmpty());
    EXPECT_TRUE(C2ContactGroup::groupWithRaw({ { "groupId", 3 }, { "users", "x" } })->members().isEmpty());
    // JSON numbers may arrive as doubles, so 7.0 must read as 7.
    EXPECT_EQ(C2ContactGroup::groupWithRaw({ { "groupId", 7.0 } })->groupId(), 7);
}
