/*
 * Drives the meeting tab as a user would, with real clicks on the side menu, and checks which page
 * and which navigation stack come up. Menu rows and the unread badge depend on server answers, so
 * tests set replies before opening the tab and wait for the visible effect. Notifications link the
 * menu, the content area and the booking pages, and their effects are mostly checked right after
 * posting. The last tests cover the tab's registration, the navigation bar's back button on a bare
 * stack, and narrow windows in English.
 */
#include "booking-screens/AIMCreateSimpleVC.h"
#include "booking-screens/AIMHomeVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMSidebarTVC.h"
#include "booking-screens/AIMTimeUtil.h"
#include "booking-screens/BookingScreensArea.h"
#include "shell/AppNotifications.h"
#include "shell/HomeRegistry.h"

#include "BookingScreensFixture.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>

#include <QAbstractItemModelTester>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Pages are told apart by the title of the bar found anywhere below them. A missing page or bar
// gives an empty string, so a comparison fails instead of crashing.
QString barTitle(QWidget* page)
{
    auto* bar = page ? page->findChild<AIMNavigationBar*>() : nullptr;
    return bar ? bar->title() : QString();
}

QStringList titles(const AIMSidebarModel* model)
{
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row) {
        list.append(model->index(row).data(AIMSidebarModel::TitleRole).toString());
    }
    return list;
}

} // namespace

// Owns one open tab and a model tester that watches its side menu. Tests that don't call `openTab`
// leave both empty, and teardown copes with that.
class BookingTabTest : public BookingScreensFixture {
protected:
    AIMHomeVC* openTab()
    {
        // Opening the tab already sends requests, the registration among them, so replies,
        // language, clock and time scale have to be set before this call.
        tab = new AIMHomeVC;
        tab->resize(1100, 720);
        tab->show();
        // In fatal mode a breach of the item model's contract aborts the test on the spot, for
        // instance a row count that changes without the matching signals when the approvals row
        // comes or goes.
        tester = std::make_unique<QAbstractItemModelTester>(
            tab->sidebar()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return tab;
    }
    void clickRow(int row)
    {
        QListView* list = tab->sidebar()->tableView();
        // `visualRect` is in viewport coordinates, so the click goes to the viewport and not to
        // the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
    // The stack on show and its root page.
    QWidget* shownRoot() const
    {
        // There is no visible stack when the selected index has no entry, and the result is then
        // null.
        AIMNavigationController* nvc = tab->content()->visibleNavigation();
        return nvc ? nvc->rootPage() : nullptr;
    }
    void TearDown() override
    {
        // The tester goes before the model it observes, and the tab before the base class resets
        // the state its pages may still use. Deleting a null `tab` does nothing.
        tester.reset();
        delete tab;
        BookingScreensFixture::TearDown();
    }

    // Becomes null by itself if the tab is destroyed early, so teardown can't delete it twice.
    QPointer<AIMHomeVC> tab;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(BookingTabTest, SideMenuEntriesByRoleFollowTheAdministratorFlag)
{
    const QStringList five { "预订会议", "会议列表", "历史会议", "会议消息", "会议模版" };
    openTab();
    // The demo user's registration answers role 4: the approvals entry joins.
    ASSERT_TRUE(server.waitForRequest(kRegisterPath));
    // The request having arrived doesn't mean its answer has been taken in, so the sixth row is
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] { return tab->sidebar()->model()->rowCount() == 6; }));
    EXPECT_EQ(titles(tab->sidebar()->model()), five + QStringList { "待审核" });
    EXPECT_TRUE(AIMBiz::isAdmin());

    // A later registration that takes the right away removes it again; the approvals page on
    // show gives way to the current meetings.
    clickRow(5);
    ASSERT_EQ(tab->sidebar()->selectedIndex(), 5);
    // Role 1 drops the approvals row, which is selected at index 5 at this point. The selection
    // has to move to a row that still exists, and lands on 1.
    server.enqueueReply(kRegisterPath, bookingReply(QVariantMap { { QStringLiteral("roleId"), 1 } }));
    AIMBiz::registToken2MeetingWithBlock();
    ASSERT_TRUE(waitUntil([&] { return tab->sidebar()->model()->rowCount() == 5; }));
    EXPECT_EQ(titles(tab->sidebar()->model()), five);
    EXPECT_EQ(tab->sidebar()->selectedIndex(), 1);
    EXPECT_EQ(barTitle(shownRoot()), "会议列表");
}

TEST_F(BookingTabTest, OrdinaryUsersSeeFiveEntriesAndLogoutClearsTheFlag)
{
    // A queued reply serves one request. The tab's own registration gets role 1 from it, and the
    // second registration further down falls back to the server's usual role 4.
    server.enqueueReply(kRegisterPath, bookingReply(QVariantMap { { QStringLiteral("roleId"), 1 } }));
    openTab();
    // The reminder setting is asked for once the registration has been taken.
    ASSERT_TRUE(server.waitForRequest(kReminderPath));
    EXPECT_EQ(tab->sidebar()->model()->rowCount(), 5);
    EXPECT_FALSE(AIMBiz::isAdmin());

    AIMBiz::registToken2MeetingWithBlock();
    ASSERT_TRUE(waitUntil([&] { return tab->sidebar()->model()->rowCount() == 6; }));
    // The checks below don't wait, so the flag, the row and the cached settings must all be reset
    // within this call.
    NotificationCenter::defaultCenter().post(kNotifyOnLogout);
    EXPECT_FALSE(AIMBiz::isAdmin());
    EXPECT_EQ(tab->sidebar()->model()->rowCount(), 5);
    EXPECT_EQ(AIMBiz::commonReminderText(), "");
    EXPECT_EQ(AIMBiz::meetingResourceId().toString(), "4");
}

TEST_F(BookingTabTest, UnreadBadgeIsPolledUntilLogout)
{
    {
        // A separate menu at normal time scale, gone again at the end of the block, so its timer
        // adds nothing to the requests counted later.
        AIMSidebarTVC menu;
        EXPECT_EQ(menu.unreadMsgTimer()->interval(), 5000);
        EXPECT_TRUE(menu.unreadMsgTimer()->isActive());
    }
    server.clearRequests();
    // Scaled by 0.05, the 5000 ms between polls come to 250 ms, which keeps the waits below short.
    // The base teardown puts the scale back to 1.0.
    Clock::setTimeScale(0.05);
    server.setReply(kUnreadPath, bookingReply(3));
    openTab();
    AIMSidebarModel* model = tab->sidebar()->model();
    ASSERT_TRUE(waitUntil([&] { return model->index(AIMSidebarModel::kMessagesRow).data(AIMSidebarModel::BadgeRole) == 3; }));
    // The badge is drawn on the messages row only.
    QListView* list = tab->sidebar()->tableView();
    // The list lays rows out late (the approvals row can arrive meanwhile): the rectangle is asked
    // for first, which settles the layout, and the picture is taken after it.
    auto badgePixel = [&](int row) {
        // The rectangle is always worked out for a count of 3, whatever the badge shows, so the
        // same spot can be checked for the badge colour and for its absence.
        const QRect rect = AIMSidebarItemDelegate::badgeRect(list->visualRect(model->index(row)), 3);
        const QImage image = list->viewport()->grab().toImage();
        // Sampled 3 pixels in from the left edge rather than in the middle, where the digit could
        // hide the background.
        return image.pixelColor(rect.left() + 3, rect.center().y()).name();
    };
    EXPECT_TRUE(waitUntil([&] { return badgePixel(AIMSidebarModel::kMessagesRow) == "#f14343"; }))
        << badgePixel(AIMSidebarModel::kMessagesRow).toStdString();
    // The next row is painted (white, unselected) and carries no badge.
    EXPECT_EQ(badgePixel(AIMSidebarModel::kMessagesRow + 1), "#ffffff");

    // Polled again: a count of 0 hides the badge.
    server.setReply(kUnreadPath, bookingReply(0));
    ASSERT_TRUE(waitUntil([&] { return model->index(AIMSidebarModel::kMessagesRow).data(AIMSidebarModel::BadgeRole) == 0; }));
    EXPECT_EQ(badgePixel(AIMSidebarModel::kMessagesRow), "#ffffff");
    // Seeing 3 and then 0 takes at least two requests, which proves that the count was polled and
    // not fetched once.
    EXPECT_GE(server.requestCount(kUnreadPath), 2);

    // A failed poll keeps the last count.
    server.setReply(kUnreadPath, bookingReply(5));
    ASSERT_TRUE(waitUntil([&] { return model->index(AIMSidebarModel::kMessagesRow).data(AIMSidebarModel::BadgeRole) == 5; }));
    server.setReply(kUnreadPath, bookingReply({}, 1, QStringLiteral("忙")));
    // Two more requests are awaited rather than one: by the time the second is seen, the first
    // failed answer has had time to reach the badge.
    const int before = server.requestCount(kUnreadPath);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kUnreadPath) >= before + 2; }));
    EXPECT_EQ(model->index(AIMSidebarModel::kMessagesRow).data(AIMSidebarModel::BadgeRole), 5);

    NotificationCenter::defaultCenter().post(kNotifyOnLogout);
    EXPECT_FALSE(tab->sidebar()->unreadMsgTimer()->isActive());
}

TEST_F(BookingTabTest, EntriesShowTheirPagesInStacksOfTheirOwn)
{
    openTab();
    // The current meetings show first.
    EXPECT_EQ(tab->sidebar()->selectedIndex(), 1);
    EXPECT_EQ(barTitle(shownRoot()), "会议列表");

    clickRow(0);
    // Remembered to recognise the very same page after the detour, not just another page of its
    // type.
    auto* booking = qobject_cast<AIMCreateSimpleVC*>(shownRoot());
    ASSERT_NE(booking, nullptr);
    EXPECT_EQ(tab->sidebar()->selectedIndex(), 0);
    QPointer<AIMNavigationController> bookingStack = tab->content()->visibleNavigation();
    // The extra page raises the depth to 2, a state that a rebuilt stack wouldn't have.
    bookingStack->push(new QWidget, false); // a booking under way

    // Entries 1 to 5 make a fresh page on every pick.
    clickRow(2);
    // Picking the entry again must destroy this page. The pointer turning null shows that, where
    // an equal title alone wouldn't; the deletion may come late, so it is waited for.
    QPointer<QWidget> history = shownRoot();
    EXPECT_EQ(barTitle(history), "历史会议");
    clickRow(2);
    EXPECT_TRUE(waitUntil([&] { return history.isNull(); }));
    EXPECT_EQ(barTitle(shownRoot()), "历史会议");
    ASSERT_FALSE(bookingStack.isNull()) << "the booking stack is kept during a detour";

    // The booking entry shows the same page again, with its state.
    clickRow(0);
    EXPECT_EQ(shownRoot(), booking);
    EXPECT_EQ(tab->content()->visibleNavigation(), bookingStack);
    EXPECT_EQ(bookingStack->depth(), 2);
    EXPECT_TRUE(bookingStack->isVisible());

    // After a booking: the current meetings, and the next booking starts afresh.
    NotificationCenter::defaultCenter().post(kNotifyAIMSidebarTVCNeedSelect, { { kNotifyKeyRow, 1 } });
    // Posted after the selection has moved to row 1, so the booking stack is no longer on show
    // when it is dropped.
    NotificationCenter::defaultCenter().post(kNotifyAIMShouldClearCreateMeetingNVC);
    EXPECT_EQ(tab->sidebar()->selectedIndex(), 1);
    EXPECT_EQ(barTitle(shownRoot()), "会议列表");
    EXPECT_TRUE(waitUntil([&] { return bookingStack.isNull(); }));
    clickRow(0);
    auto* fresh = qobject_cast<AIMCreateSimpleVC*>(shownRoot());
    ASSERT_NE(fresh, nullptr);
    // Depth 1 shows a new stack without the page pushed earlier. The address of `fresh` isn't
    // compared with `booking`, since freed memory can be handed out again.
    EXPECT_EQ(tab->content()->visibleNavigation()->depth(), 1);

    // An index outside the entries shows nothing.
    tab->content()->showEntry(9);
    EXPECT_EQ(tab->content()->visibleNavigation(), nullptr);
}

TEST_F(BookingTabTest, ClicksBelowTheLastRowDoNothing)
{
    openTab();
    QWidget* shown = shownRoot();
    int picks = 0;
    // Counts picks through the notification the menu posts, which also catches a pick that would
    // leave the selection as it was.
    NotificationCenter::defaultCenter().observe(kNotifyAIMeetingClickAtListMenu, tab, [&](const Notification&) { ++picks; });
    QListView* list = tab->sidebar()->tableView();
    const QRect last = list->visualRect(list->model()->index(list->model()->rowCount() - 1, 0));
    // Makes sure there is empty space to click: the click lands 30 pixels below the last row, and
    // 40 have to fit.
    ASSERT_LT(last.bottom() + 40, list->viewport()->height());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 30));
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(tab->sidebar()->selectedIndex(), 1);
    EXPECT_EQ(shownRoot(), shown);

    // A click on a real row does count, so the zero above isn't down to an observer that never
    // fires.
    clickRow(3);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(barTitle(shownRoot()), "会议消息");
}

TEST_F(BookingTabTest, RegisteredPagesAndTheTemplateBooking)
{
    QList<MeetingEntityPtr> forms;
    AIMPages::registerEntryPage(4, [] {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("templates"));
        return page;
    });
    // The form factory records each meeting it is given, which lets the test inspect the prefilled
    // booking without a real form.
    AIMPages::registerBookingForm([&forms](const MeetingEntityPtr& meeting) {
        forms.append(meeting);
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("form"));
        return page;
    });
    ManualClock clock(QDateTime(QDate(2027, 1, 5), QTime(10, 7, 30)));
    openTab();
    clickRow(4);
    AIMNavigationController* stack = tab->content()->visibleNavigation();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->rootPage()->objectName(), "templates");

    // The template has an id and a host of its own; both must be replaced in the booking, while
    // the name and the room are carried over.
    auto templ = std::make_shared<MeetingEntity>();
    templ->setMeetingId(301);
    templ->setMeetingName(QStringLiteral("产品周会"));
    auto room = std::make_shared<MeetingRoomEntity>();
    room->setRoomId(101);
    templ->setRooms({ room });
    templ->setHoldId(QStringLiteral("u1003"));
    NotificationCenter::defaultCenter().post(kNotifyAIMTemplateCreate, { { kNotifyKeyMeeting, QVariant::fromValue(templ) } });

    // The form page is built and pushed during the notification itself, on top of the templates
    // page in the stack on show.
    ASSERT_EQ(forms.size(), 1);
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_EQ(stack->topPage()->objectName(), "form");
    const MeetingEntityPtr booking = forms.constFirst();
    EXPECT_NE(booking, templ) << "a copy";
    EXPECT_EQ(booking->meetingId(), 0);
    EXPECT_EQ(booking->meetingName(), "产品周会");
    ASSERT_EQ(booking->rooms().size(), 1);
    EXPECT_EQ(booking->rooms().constFirst()->roomId(), 101);
    // The clock stands at 10:07:30, and the proposed start is the next quarter hour, 10:15.
    EXPECT_EQ(booking->beginTime(), QDateTime(QDate(2027, 1, 5), QTime(10, 15)));
    EXPECT_EQ(booking->holdId(), session.userId);
    // The template keeps its id, so resetting the id to 0 happened on the copy.
    EXPECT_EQ(templ->meetingId(), 301);

    // The stack's back button of a registered page is its own; the fallback form pops.
    AIMPages::clear();
    // With no form registered a fallback page is pushed over the earlier form, giving depth 3, and
    // its back button returns to depth 2.
    NotificationCenter::defaultCenter().post(kNotifyAIMTemplateCreate, { { kNotifyKeyMeeting, QVariant::fromValue(templ) } });
    ASSERT_EQ(stack->depth(), 3);
    auto* bar = stack->topPage()->findChild<AIMNavigationBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->backButton(), nullptr);
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(stack->depth(), 2);
}

TEST_F(BookingTabTest, TheAreaRegistersTheMeetingTab)
{
    // Emptied first so that the factory found below can only come from `install`, and again at the
    // end so that later tests don't inherit it.
    HomeRegistry::instance().clear();
    BookingScreensArea::install();
    const HomeRegistry::TabFactory factory = HomeRegistry::instance().tab(QStringLiteral("meeting"));
    ASSERT_TRUE(factory);
    // As the parent, `host` deletes the created tab at the end of the test; the fixture's `tab`
    // stays null.
    QWidget host;
    QWidget* created = factory(&host);
    EXPECT_NE(qobject_cast<AIMHomeVC*>(created), nullptr);
    EXPECT_EQ(created->parentWidget(), &host);
    // Building the tab registers the token with the booking server.
    EXPECT_TRUE(server.waitForRequest(kRegisterPath));
    HomeRegistry::instance().clear();
}

// Needs neither server nor login, so it runs without the fixture. The root page counts towards the
// depth, which makes two pushed pages depth 3.
TEST(AIMNavigationBarTest, BackTakesItsOwnPageOffTheStack)
{
    AIMNavigationController stack(new QWidget);
    auto* first = new QWidget;
    first->setLayout(new QVBoxLayout);
    AIMNavigationBar* firstBar = AIMNavigationBar::barWithTitle(QStringLiteral("一"), true, first);
    stack.push(first, false);
    auto* second = new QWidget;
    second->setLayout(new QVBoxLayout);
    AIMNavigationBar* secondBar = AIMNavigationBar::barWithTitle(QStringLiteral("二"), true, second);
    stack.push(second, false);
    ASSERT_EQ(stack.depth(), 3);

    QPointer<QWidget> gone(second);
    secondBar->backButton()->click();
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.topPage(), first);
    // The popped page is deleted through a posted event, so that event has to be delivered before
    // the pointer can be expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    // The lower page's own button must still work once the page above it has gone.
    firstBar->backButton()->click();
    EXPECT_EQ(stack.depth(), 1);
}

TEST_F(BookingTabTest, ANarrowWindowInEnglishCutsNeitherTheBadgeNorTheDayNames)
{
    // Set before the tab is opened, so that its labels are created with the English texts, which
    // can be wider than the Chinese ones.
    I18NUtil::setLanguage(QStringLiteral("en"));
    server.setReply(kUnreadPath, bookingReply(3));
    // The tab's widths in windows of 1164, 900 and 700 pixels (the app's side bar takes 64).
    const int widths[] = { 1100, 836, 636 };
    openTab();
    AIMSidebarModel* model = tab->sidebar()->model();
    ASSERT_TRUE(waitUntil([&] { return model->index(AIMSidebarModel::kMessagesRow).data(AIMSidebarModel::BadgeRole) == 3; }));
    clickRow(0);
    auto* page = qobject_cast<AIMCreateSimpleVC*>(shownRoot());
    ASSERT_TRUE(page);
    for (const int width : widths) {
        SCOPED_TRACE(width);
        tab->resize(width, 720);
        QListView* list = tab->sidebar()->tableView();
        // Recomputed on every call, because the row's rectangle changes when the list is laid out
        // again after the resize.
        auto badge = [&] {
            return AIMSidebarItemDelegate::badgeRect(list->visualRect(model->index(AIMSidebarModel::kMessagesRow)), 3);
        };
        // Rows are laid out again a moment after a resize.
        EXPECT_TRUE(waitUntil([&] { return list->viewport()->rect().contains(badge()); }))
            << badge().right() << " > " << list->viewport()->width();
        for (AIMHeaderDayView* day : page->headerView()->dayViews()) {
            QLabel* name = day->labDayUnit();
            // The text's full width must fit the label's inner width, otherwise the day name would
            // be cut off.
            EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width())
                << name->text().toStdString();
            // An empty name would pass the width check with a width of 0, so it is ruled out
            // separately.
            EXPECT_FALSE(name->text().isEmpty());
        }
    }
}
