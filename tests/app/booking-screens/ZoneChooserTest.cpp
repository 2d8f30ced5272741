/*
 * Drives the zone and room chooser window and the room detail page with simulated mouse clicks,
 * feeding them canned server replies and reading the results back from widgets, the tree model and
 * on-screen messages. Chooser tests mostly open a window, wait for its tree to load, click rows by
 * their text and confirm, then check what an Answer recorded. Room tests load a record, let the
 * page be pushed onto a navigation stack, and check its labels, geometry and requests. Replies
 * must be set up before the call that triggers the request. Loading, window deletion and server
 * errors are awaited, because they finish only once events are processed.
 */
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMRoomDetailVC.h"
#include "booking-screens/AIMSelectZoneWC.h"

#include "BookingScreensFixture.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// What a chooser's completion received, and how often.
struct Answer {
    int calls = 0;
    // Starts as false, so a false value proves a cancel only together with a check that calls is
    // 1.
    bool ok = false;
    QStringList names;

    // The returned closure keeps a pointer to this object, so an Answer has to stay in place and
    // outlive every window that may still call it. Names are replaced on each call, while calls
    // adds up, so a second answer shows in the count even if its names are the same.
    AIMSelectZoneWC::Completion block()
    {
        return [this](bool success, const QList<AIMZoneItem>& items) {
            ++calls;
            ok = success;
            names.clear();
            for (const AIMZoneItem& item : items) {
                names.append(item.name());
            }
        };
    }
};

QVariantMap roomRaw(int id, const QString& name)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name } };
}

// Only the id is set. That is enough to mark an earlier choice: id 12 comes out as a ticked 5楼 in
// EarlierChoicesOpenTheirBranches.
AIMZoneItem zoneItem(int id)
{
    auto zone = std::make_shared<MeetingAreaEntity>();
    zone->setAreaId(id);
    return { zone, nullptr };
}

} // namespace

class ZoneChooserTest : public BookingScreensFixture {
protected:
    // The model tester is attached before the wait, so the changes made as the tree loads are
    // checked too. In Fatal mode a broken model aborts the whole run instead of failing one test.
    // Pass false for waitForTree when the loading view is expected to stay or when the test must
    // act before the load is done.
    AIMSelectZoneWC* open(const QList<AIMZoneItem>& init, bool rooms, Answer& answer, bool waitForTree = true)
    {
        AIMSelectZoneWC* window = AIMSelectZoneWC::showSelect(init, rooms, answer.block());
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->page()->treeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        if (waitForTree) {
            EXPECT_TRUE(waitUntil([&] { return window->page()->viewLoading()->isHidden(); }));
        }
        return window;
    }
    // The row named `name`, searched through the whole tree.
    QModelIndex find(AIMSelectZoneWC* window, const QString& name, const QModelIndex& parent = {})
    {
        const AIMZoneTreeModel* model = window->page()->treeModel();
        // Depth first, with a row's subtree searched before its next sibling. The first match
        // wins, so names used in a test must be unique in the tree. Without a match the result is
        // an invalid index, which the model treats as the root when it is used as a parent.
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data().toString() == name) {
                return index;
            }
            const QModelIndex below = find(window, name, index);
            if (below.isValid()) {
                return below;
            }
        }
        return {};
    }
    // Clicks the viewport at the centre of the row, so the row must be laid out there: scrollTo
    // brings it into view and the rect check stops a click at a meaningless point. The ASSERTs
    // leave only this helper, so a test carries on after a failed click, though it is marked as
    // failed.
    void click(AIMSelectZoneWC* window, const QString& name)
    {
        QTreeView* tree = window->page()->roomTV();
        const QModelIndex index = find(window, name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        tree->scrollTo(index);
        const QRect rect = tree->visualRect(index);
        ASSERT_TRUE(rect.isValid()) << name.toStdString() << " is not on show";
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // The tests expect 1 for ticked, 0 for not ticked and -1 for a branch. A name that is not in
    // the tree also reads as 0, since an invalid index yields an empty variant, so check a name
    // elsewhere before relying on 0.
    int tick(AIMSelectZoneWC* window, const QString& name)
    {
        return find(window, name).data(AIMZoneTreeModel::TickRole).toInt();
    }
    // For a name that is not found this lists the top-level rows, because the invalid parent index
    // stands for the root.
    QStringList children(AIMSelectZoneWC* window, const QString& name)
    {
        const QModelIndex parent = find(window, name);
        QStringList list;
        for (int row = 0; row < window->page()->treeModel()->rowCount(parent); ++row) {
            list.append(window->page()->treeModel()->index(row, 0, parent).data().toString());
        }
        return list;
    }
    void TearDown() override
    {
        // The testers go first, so none of them is still checking a model while the base class
        // tears down.
        testers.clear();
        BookingScreensFixture::TearDown();
    }

    // They are created without a QObject parent, so this vector owns them.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// In zone mode the floors are leaves that can be ticked, while a zone with child zones only opens
// and closes. 3楼 is clicked twice and ends unticked, 5楼 once, so only 5楼 is in the answer.
TEST_F(ZoneChooserTest, ZoneModeTicksLeafZonesAndOpensBranches)
{
    Answer answer;
    AIMSelectZoneWC* window = open({}, false, answer);
    EXPECT_EQ(window->page()->labTitle()->text(), "选择区域");
    EXPECT_EQ(window->page()->btnNext()->text(), "下一步");
    EXPECT_EQ(window->size(), QSize(500, 700));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    EXPECT_EQ(children(window, "总部大厦"), (QStringList { "3楼", "5楼" }));
    EXPECT_TRUE(children(window, "3楼").isEmpty()) << "rooms are not shown";
    EXPECT_EQ(tick(window, "总部大厦"), -1);
    QTreeView* tree = window->page()->roomTV();
    click(window, "总部大厦");
    EXPECT_TRUE(tree->isExpanded(find(window, "总部大厦")));
    EXPECT_EQ(tick(window, "3楼"), 0);
    click(window, "3楼");
    click(window, "5楼");
    EXPECT_EQ(tick(window, "3楼"), 1);
    click(window, "3楼");
    EXPECT_EQ(tick(window, "3楼"), 0);
    EXPECT_EQ(tick(window, "总部大厦"), -1) << "a branch is never ticked";
    click(window, "总部大厦");
    EXPECT_FALSE(tree->isExpanded(find(window, "总部大厦")));

    // The window deletes itself after answering. The guard turns null when that happens, which may
    // be after the click returns, hence the wait; the answer itself is already there when the
    // click returns.
    QPointer<AIMSelectZoneWC> guard(window);
    QTest::mouseClick(window->page()->btnNext(), Qt::LeftButton);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.names, QStringList { "5楼" });
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

// The same floors that are leaves in zone mode become branches here, because their rooms hang
// below them. They therefore report -1, and only a room can be ticked.
TEST_F(ZoneChooserTest, RoomModeListsRoomsAfterChildZones)
{
    Answer answer;
    AIMSelectZoneWC* window = open({}, true, answer);
    EXPECT_EQ(window->page()->labTitle()->text(), "选择会议室");
    EXPECT_EQ(children(window, "3楼"), (QStringList { "星河会议室", "晨曦会议室" }));
    for (const char* name : { "总部大厦", "3楼", "研发中心" }) {
        EXPECT_EQ(tick(window, QString::fromUtf8(name)), -1) << name;
    }
    // Opened from the top down, so that each row is on show before it is clicked.
    click(window, "总部大厦");
    click(window, "3楼");
    click(window, "晨曦会议室");
    EXPECT_EQ(tick(window, "晨曦会议室"), 1);
    QTest::mouseClick(window->page()->btnNext(), Qt::LeftButton);
    EXPECT_EQ(answer.names, QStringList { "晨曦会议室" });
}

// Runs one window through three confirms: nothing ticked is refused, rooms 1 and 2 together are
// refused as two online rooms, and rooms 1 and 3 are accepted. A refusal leaves the window open
// and the caller unanswered.
TEST_F(ZoneChooserTest, ConfirmRules)
{
    // Two online rooms, one ordinary.
    const QVariantMap tree { { QStringLiteral("child"),
        QVariantList { QVariantMap { { QStringLiteral("id"), 7 }, { QStringLiteral("name"), QStringLiteral("线上") },
            { QStringLiteral("rooms"),
                QVariantList { roomRaw(1, QStringLiteral("甲SharePoint会议室")), roomRaw(2, QStringLiteral("乙全时会议室")),
                    roomRaw(3, QStringLiteral("丙会议室")) } } } } } };
    // Has to be in place before open(), which starts the load. Each room carries just an id and a
    // name, so the chooser has nothing else in the record to tell an online room by.
    server.setReply(kZonesPath, bookingReply(tree));
    Answer answer;
    AIMSelectZoneWC* window = open({}, true, answer);
    QPointer<AIMSelectZoneWC> guard(window);

    QTest::mouseClick(window->page()->btnNext(), Qt::LeftButton);
    EXPECT_EQ(hudTexts(), QStringList { "请至少选择一个区域" });
    EXPECT_TRUE(window->isVisible());

    click(window, "线上");
    click(window, "甲SharePoint会议室");
    click(window, "乙全时会议室");
    QTest::mouseClick(window->page()->btnNext(), Qt::LeftButton);
    EXPECT_TRUE(hudTexts().contains("只能选择一个在线会议室"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(answer.calls, 0);

    // The second click on 乙全时会议室 unticks it, which leaves one online room beside the ordinary one.
    click(window, "乙全时会议室");
    click(window, "丙会议室");
    QTest::mouseClick(window->page()->btnNext(), Qt::LeftButton);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.names, (QStringList { "甲SharePoint会议室", "丙会议室" }));
}

TEST_F(ZoneChooserTest, EarlierChoicesOpenTheirBranches)
{
    Answer answer;
    AIMSelectZoneWC* window = open({ zoneItem(12) }, false, answer);
    // With an earlier choice the button reads 确定; without one, as in the first test, it reads 下一步.
    EXPECT_EQ(window->page()->btnNext()->text(), "确定");
    QTreeView* tree = window->page()->roomTV();
    EXPECT_TRUE(tree->isExpanded(find(window, "总部大厦")));
    EXPECT_FALSE(tree->isExpanded(find(window, "研发中心")));
    EXPECT_EQ(tick(window, "5楼"), 1);
    EXPECT_EQ(tick(window, "3楼"), 0);

    // Room mode: a room two levels down opens the root and its zone.
    Answer roomAnswer;
    auto room = std::make_shared<MeetingRoomEntity>();
    room->setRoomId(103);
    // An item holds either a zone or a room; the null zone makes this one a room.
    AIMSelectZoneWC* rooms = open({ AIMZoneItem { nullptr, room } }, true, roomAnswer);
    EXPECT_TRUE(rooms->page()->roomTV()->isExpanded(find(rooms, "总部大厦")));
    EXPECT_TRUE(rooms->page()->roomTV()->isExpanded(find(rooms, "5楼")));
    EXPECT_EQ(tick(rooms, "远航会议室"), 1);
    EXPECT_FALSE(rooms->page()->roomTV()->isExpanded(find(rooms, "3楼")));
    // 3楼 was left closed, as no earlier choice lies in it, so it has to be opened before its room
    // can be clicked.
    click(rooms, "3楼");
    click(rooms, "星河会议室");
    QTest::mouseClick(rooms->page()->btnNext(), Qt::LeftButton);
    // The earlier choice first, then the new one.
    ASSERT_EQ(roomAnswer.calls, 1);
    // Stops the test before at(1) could read past the end. Only the second name is compared,
    // because the earlier room was built above from an id without a name.
    ASSERT_EQ(roomAnswer.names.size(), 2);
    EXPECT_EQ(roomAnswer.names.at(1), "星河会议室");
    EXPECT_EQ(answer.calls, 0) << "the other chooser is not answered";
}

// Two windows are open at once, each with its own completion. Answering b must neither close a nor
// reach its caller, and closing a must not answer b's caller again.
TEST_F(ZoneChooserTest, EachWindowAnswersItsOwnCallerOnce)
{
    Answer first;
    Answer second;
    QPointer<AIMSelectZoneWC> a = open({}, false, first);
    QPointer<AIMSelectZoneWC> b = open({}, false, second);
    click(b, "研发中心");
    click(b, "A座2楼");
    QTest::mouseClick(b->page()->btnNext(), Qt::LeftButton);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.names, QStringList { "A座2楼" });
    EXPECT_EQ(first.calls, 0);
    ASSERT_FALSE(a.isNull());
    EXPECT_TRUE(a->isVisible());

    // The close button reports a cancel to its own caller.
    QTest::mouseClick(a->page()->btnClose(), Qt::LeftButton);
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.ok);
    EXPECT_TRUE(first.names.isEmpty());
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(waitUntil([&] { return a.isNull() && b.isNull(); }));
}

// The forms' room and zone buttons deal in one kind and name a page the answer is for.
TEST_F(ZoneChooserTest, TypedChoosersAnswerWithTheirKindWhileTheirPageLives)
{
    // The typed calls are used here without a window being handed back, so the chooser is looked
    // up among the top-level widgets. Hidden ones are skipped, since an answered window can linger
    // until it is deleted. If several were visible the last one found would win, so only one may
    // be on show at a time.
    const auto shown = [] {
        AIMSelectZoneWC* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<AIMSelectZoneWC*>(widget); window && window->isVisible()) {
                found = window;
            }
        }
        return found;
    };
    auto room = std::make_shared<MeetingRoomEntity>();
    room->setRoomId(103);
    QObject page;
    QStringList picked;
    // The page is the object the answer is tied to: it lives through this first part, so the
    // callback runs and receives plain room entities instead of chooser items.
    AIMSelectZoneWC::selectRooms({ room }, &page, [&](const QList<MeetingRoomEntityPtr>& rooms) {
        for (const MeetingRoomEntityPtr& chosen : rooms) {
            picked.append(QString::number(chosen->roomId()));
        }
    });
    AIMSelectZoneWC* window = shown();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->displayRooms());
    ASSERT_TRUE(waitUntil([&] { return window->page()->viewLoading()->isHidden(); }));
    EXPECT_EQ(tick(window, "远航会议室"), 1);
    click(window, "3楼");
    click(window, "星河会议室");
    QTest::mouseClick(window->page()->btnNext(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !picked.isEmpty(); }));
    EXPECT_EQ(picked.first(), "103");
    EXPECT_EQ(picked.size(), 2);

    // Zones, for a page that is gone before the answer: nothing is called.
    bool called = false;
    auto gone = std::make_unique<QObject>();
    AIMSelectZoneWC::selectZones({}, gone.get(), [&](const QList<MeetingAreaEntityPtr>&) { called = true; });
    QPointer<AIMSelectZoneWC> zones = shown();
    ASSERT_TRUE(zones);
    EXPECT_FALSE(zones->displayRooms());
    ASSERT_TRUE(waitUntil([&] { return zones->page()->viewLoading()->isHidden(); }));
    // Destroyed after the tree has loaded but before the confirm, so the answer is produced when
    // its page no longer exists.
    gone.reset();
    click(zones, "研发中心");
    click(zones, "A座2楼");
    QTest::mouseClick(zones->page()->btnNext(), Qt::LeftButton);
    // Waiting for the window to go first gives the check below its meaning: by then the confirm
    // has been fully handled, and a callback would have set the flag.
    EXPECT_TRUE(waitUntil([&] { return zones.isNull(); }));
    EXPECT_FALSE(called);
}

// Logout differs from the close button: the close button answers with false and no items, whereas
// logout closes the windows without calling either completion.
TEST_F(ZoneChooserTest, LogoutClosesChoosersWithoutAnAnswer)
{
    Answer first;
    Answer second;
    QPointer<AIMSelectZoneWC> a = open({}, false, first);
    // Not waiting for the tree lets the logout reach a window whose load may still be under way.
    QPointer<AIMSelectZoneWC> b = open({}, true, second, false);
    NotificationCenter::defaultCenter().post(kNotifyOnLogout);
    EXPECT_TRUE(waitUntil([&] { return a.isNull() && b.isNull(); }));
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 0);
}

TEST_F(ZoneChooserTest, TreeLoadFailures)
{
    server.enqueueReply(kZonesPath, bookingReply({}, 1, QStringLiteral("区域服务暂停")));
    Answer answer;
    // After a failed load the loading view stays visible, so the usual wait in open() would time
    // out. The error text is awaited instead.
    AIMSelectZoneWC* window = open({}, false, answer, false);
    ASSERT_TRUE(waitUntil([&] { return hudTexts().contains("区域服务暂停"); }));
    EXPECT_FALSE(window->page()->viewLoading()->isHidden());
    EXPECT_EQ(window->page()->treeModel()->rowCount(), 0);
    QTest::mouseClick(window->page()->btnNext(), Qt::LeftButton);
    EXPECT_TRUE(hudTexts().contains("请至少选择一个区域"));
    window->close();

    // A successful reply with no zones is a different case from the failure above: the loading
    // view does hide, so open() can wait as usual, and a message says there is nothing to choose.
    server.enqueueReply(kZonesPath, bookingReply(QVariantMap { { QStringLiteral("child"), QVariantList {} } }));
    Answer empty;
    open({}, false, empty);
    EXPECT_TRUE(waitUntil([&] { return hudTexts().contains("无有效区域"); }));
}

// ---- room details -------------------------------------------------------------------------------

class RoomDetailTest : public BookingScreensFixture {
protected:
    void SetUp() override
    {
        BookingScreensFixture::SetUp();
        root = new QWidget;
        stack = new AIMNavigationController(root);
        stack->resize(700, 700);
        stack->show();
    }
    void TearDown() override
    {
        // The stack is destroyed before the base class tears down, taking its pages with it.
        delete stack;
        BookingScreensFixture::TearDown();
    }
    // The stack must be at depth 1 on entry. At depth 2 the wait would pass at once and the old
    // page would be returned, so tests that open several rooms pop between them. The loading
    // message is checked before any waiting, so it must appear during the call itself. Returns
    // null if the top page is of another type.
    AIMRoomDetailVC* openRoom(int roomId)
    {
        AIMRoomDetailVC::showWithRoomId(roomId, stack);
        EXPECT_TRUE(hudTexts().contains("加载会议室详情"));
        EXPECT_TRUE(waitUntil([&] { return stack->depth() == 2; }));
        auto* page = qobject_cast<AIMRoomDetailVC*>(stack->topPage());
        if (page) {
            // A fixed size gives the geometry checks a known width to work from.
            page->resize(700, 646);
        }
        return page;
    }
    // A room record with `devices` devices, of which the second is under repair.
    static QVariantMap roomWithDevices(int devices, const QString& logo = {})
    {
        QVariantList list;
        for (int i = 0; i < devices; ++i) {
            // Ids run from 900 and only index 1 gets state 1, so a record with a single device has
            // none under repair.
            list.append(QVariantMap { { QStringLiteral("id"), 900 + i }, { QStringLiteral("state"), i == 1 ? 1 : 0 },
                { QStringLiteral("device"), QVariantMap { { QStringLiteral("name"), QStringLiteral("设备%1").arg(i) } } } });
        }
        QVariantMap raw { { QStringLiteral("id"), 101 }, { QStringLiteral("name"), QStringLiteral("星河会议室") },
            { QStringLiteral("deviceList"), list } };
        // With no logo given the key is left out altogether, not sent as an empty string.
        if (!logo.isEmpty()) {
            raw.insert(QStringLiteral("logo"), logo);
        }
        return raw;
    }

    QWidget* root = nullptr;
    // Guarded, so the delete in TearDown does nothing if the stack has already been destroyed.
    QPointer<AIMNavigationController> stack;
};

TEST_F(RoomDetailTest, ShowsTheRoom)
{
    openDirectory();
    AIMRoomDetailVC* page = openRoom(101);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->labName()->text(), "星河会议室");
    EXPECT_EQ(page->labIntro()->text(), "可容纳十二人，配投影仪与白板");
    // The label is compared with the directory's own entry instead of a literal, so the two must
    // agree whatever name the directory holds.
    const EmployEntityPtr admin = C2Biz::findEmployByIdNullSafe(QStringLiteral("u1001"));
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(page->labAdmin()->text(), admin->name());
    EXPECT_EQ(page->labAduit()->text(), "否");
    EXPECT_EQ(page->labService()->text(), "有");
    EXPECT_EQ(page->findChild<AIMNavigationBar*>()->title(), "会议室详情");
    // The panels span the page as its layout sizes it.
    EXPECT_TRUE(waitUntil([&] {
        QWidget* body = page->viewSection2()->parentWidget();
        // The lower bound matters: before the layout has run, the widths could be equal and still
        // wrong. The page is 700 wide, so more than 600 shows that the body has been stretched.
        return body->width() > 600 && page->viewSection0()->width() == body->width()
            && page->viewSection2()->width() == body->width();
    }));

    // Back pops the page.
    QPointer<AIMRoomDetailVC> guard(page);
    QTest::mouseClick(page->findChild<AIMNavigationBar*>()->backButton(), Qt::LeftButton);
    // The depth drops at once, while the page object is deleted later and has to be awaited.
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));

    AIMRoomDetailVC* audited = openRoom(102);
    ASSERT_NE(audited, nullptr);
    EXPECT_EQ(audited->labAduit()->text(), "是");
    ASSERT_EQ(audited->deviceButtons().size(), 1);
    EXPECT_EQ(audited->deviceButtons().constFirst()->text(), "已报修");
}

// Covers several devices, one and none. Rows are 44 high and start at y 97; the next section
// follows 20 below the last row, so it sits at 97 + 132 + 20 = 249 for three devices and at 117
// for none, when the device panel is hidden.
TEST_F(RoomDetailTest, DevicePanelLayout)
{
    const struct {
        int devices;
        // Separators lie only between rows, so three devices need two, and one or none needs no
        // line.
        int lines;
    } cases[] = { { 3, 2 }, { 1, 0 }, { 0, 0 } };
    for (const auto& c : cases) {
        server.enqueueReply(kRoomDetailPath, bookingReply(roomWithDevices(c.devices)));
        AIMRoomDetailVC* page = openRoom(101);
        ASSERT_NE(page, nullptr);
        QWidget* devices = page->viewSection1();
        EXPECT_EQ(devices->isHidden(), c.devices == 0) << c.devices;
        EXPECT_EQ(devices->y(), 97);
        EXPECT_EQ(devices->height(), 44 * c.devices);
        EXPECT_EQ(page->viewSection2()->y(), 97 + 44 * c.devices + 20) << c.devices;
        EXPECT_EQ(page->viewSection2()->height(), 132);
        ASSERT_EQ(page->deviceButtons().size(), c.devices);
        for (int i = 0; i < c.devices; ++i) {
            QWidget* row = page->deviceButtons().at(i)->parentWidget();
            EXPECT_EQ(row->geometry(), QRect(0, 44 * i, devices->width(), 44)) << i;
            // 9 above, 26 of button and 9 below fill the 44 of the row; an offset of 76 with a
            // width of 66 leaves 10 free at the right edge.
            EXPECT_EQ(page->deviceButtons().at(i)->geometry(), QRect(devices->width() - 76, 9, 66, 26));
        }
        ASSERT_EQ(page->deviceLines().size(), c.lines);
        for (int i = 0; i < c.lines; ++i) {
            // Each line is the bottom pixel row of the device above it: for i = 0, y is 44 - 1 =
            // 43. It is inset by 10 on both sides.
            EXPECT_EQ(page->deviceLines().at(i)->geometry(), QRect(10, 44 * (i + 1) - 1, devices->width() - 20, 1));
        }
        // Only a record with at least two devices has one under repair.
        if (c.devices > 1) {
            EXPECT_EQ(page->deviceButtons().at(0)->text(), "报修");
            EXPECT_EQ(page->deviceButtons().at(1)->text(), "已报修");
            // Under repair: a click reports nothing.
            QTest::mouseClick(page->deviceButtons().at(1), Qt::LeftButton);
            EXPECT_TRUE(hudTexts().filter("请稍侯").isEmpty());
        }
        // Brings the stack back to depth 1, which the next openRoom() relies on.
        stack->pop(false);
    }
}

// A failed report leaves the button as it was, so the same device can be reported again; a
// successful one changes its text and makes further clicks do nothing.
TEST_F(RoomDetailTest, ReportingADeviceFault)
{
    AIMRoomDetailVC* page = openRoom(101);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->deviceButtons().size(), 2);
    QPushButton* projector = page->deviceButtons().at(0);

    server.enqueueReply(kDeviceFixPath, bookingReply({}, 1, QStringLiteral("设备不存在")));
    QTest::mouseClick(projector, Qt::LeftButton);
    EXPECT_TRUE(hudTexts().contains("请稍侯"));
    ASSERT_TRUE(waitUntil([&] { return hudTexts().contains("设备不存在"); }));
    EXPECT_EQ(projector->text(), "报修");

    // Only one failing reply was queued, so this second report gets the server's ordinary answer.
    QTest::mouseClick(projector, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hudTexts().contains("设备故障上报成功"); }));
    const auto request = server.lastRequest(kDeviceFixPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param(QStringLiteral("roomId")), "101");
    EXPECT_EQ(request->param(QStringLiteral("devIds")), "5001");
    EXPECT_EQ(projector->text(), "已报修");
    // The wait message from the earlier reports must be gone first, or the check that the last
    // click shows none could fail on an old message.
    FNHUD::hide();
    ASSERT_TRUE(waitUntil([] { return FNHUD::shownHUDs().isEmpty(); }));
    QTest::mouseClick(projector, Qt::LeftButton);
    EXPECT_TRUE(hudTexts().filter("请稍侯").isEmpty()) << "a reported device reports no more";
}

TEST_F(RoomDetailTest, FailedLoadOpensNothing)
{
    server.enqueueReply(kRoomDetailPath, bookingReply({}, 1, QStringLiteral("会议室不存在")));
    // Called directly, because openRoom() waits for a second page that must not appear here. The
    // depth is read only after the error text shows, when the reply has been handled.
    AIMRoomDetailVC::showWithRoomId(999, stack);
    ASSERT_TRUE(waitUntil([&] { return hudTexts().contains("会议室不存在"); }));
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(RoomDetailTest, LogosAreFetchedOnlyFromTheWeb)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(&buffer, "PNG");
    int served = 0;
    // The image bytes are captured by value, so the handler has to be registered after the picture
    // is saved into the buffer. The counter is captured by reference and read at the end.
    server.registerHandler(QStringLiteral("img/room.png"), [&served, png](const testserver::HttpRequestRecord&) {
        ++served;
        return testserver::HttpReply::raw(png, "image/png");
    });
    const struct {
        QString logo;
        bool fetched;
    } cases[] = {
        { baseUrl() + QStringLiteral("img/room.png"), true },
        { QStringLiteral("file:///etc/passwd"), false },
        { QStringLiteral("ftp://127.0.0.1/room.png"), false },
        { QStringLiteral("/img/room.png"), false },
    };
    for (const auto& c : cases) {
        server.enqueueReply(kRoomDetailPath, bookingReply(roomWithDevices(0, c.logo)));
        AIMRoomDetailVC* page = openRoom(101);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->logoRequested(), c.fetched) << c.logo.toStdString();
        stack->pop(false);
    }
    // The page may be popped before its request reaches the server, so the count is awaited. One
    // fetch is expected, from the single http case.
    EXPECT_TRUE(waitUntil([&] { return served == 1; }));
}

// QLabel guesses the format by default and would render such text as markup. Since text() returns
// the raw string either way, comparing it is not enough and the format of each label is checked
// too.
TEST_F(RoomDetailTest, ServerTextsShowAsWritten)
{
    QVariantMap raw = roomWithDevices(1);
    raw.insert(QStringLiteral("name"), QStringLiteral("<b>星河</b>"));
    raw.insert(QStringLiteral("remark"), QStringLiteral("<img src=\"x.png\">白板"));
    server.enqueueReply(kRoomDetailPath, bookingReply(raw));
    AIMRoomDetailVC* page = openRoom(101);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->labName()->text(), "<b>星河</b>");
    int marked = 0;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1Char('<'))) {
            ++marked;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // One label for the name and one for the remark. Without this count the loop would also pass
    // if no label held the marked text.
    EXPECT_EQ(marked, 2);
}
