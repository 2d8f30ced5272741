// The home view's tabs and side panels, the side bar, its settings menu and the forced logout.

#include "AppFixture.h"
#include "Pictures.h"

#include "shell/AccountBiz.h"
#include "shell/AppNotifications.h"
#include "shell/CacheMgr.h"
#include "shell/CachedImageLoader.h"
#include "shell/HomeRegistry.h"
#include "shell/ImageUtil.h"
#include "shell/LoginHooks.h"
#include "shell/MCHomeSideBarVC.h"
#include "shell/MCHomeVC.h"
#include "shell/MCKeyHelper.h"
#include "shell/SettingsKeys.h"
#include "shell/ShellHooks.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/DesktopNotifier.h>
#include <platform/UserDefaults.h>

#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace corvanel;
using namespace corvanel::test;
using corvanel::testserver::HttpReply;

namespace {

// Records every post of the named notifications, in order.
class NoteLog {
public:
    explicit NoteLog(const QStringList& names)
    {
        for (const QString& name : names) {
            // The observer points at this log, so the log must stay where it is while it is
            // registered. The name is captured by value because the loop variable is gone when a
            // post arrives.
            m_tokens.append(NotificationCenter::defaultCenter().addObserver(
                name, [this, name](const Notification& n) { entries.append({ name, n.userInfo }); }));
        }
    }
    // The center outlives the log, so an observer left behind would write into a destroyed object
    // at the next post.
    ~NoteLog()
    {
        for (auto token : m_tokens) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
    // Drops the payloads, for tests that care about which notifications came and in what order.
    QStringList names() const
    {
        QStringList list;
        for (const auto& entry : entries) {
            list.append(entry.first);
        }
        return list;
    }
    // Name and user info of each post, oldest first.
    QList<QPair<QString, QVariantMap>> entries;

private:
    QList<NotificationCenter::Token> m_tokens;
};

void post(const QString& name, const QVariantMap& info = {})
{
    NotificationCenter::defaultCenter().post(name, info);
}

// Posts the notification that the side bar's buttons post too, so tests can switch tabs without a
// click.
void switchTab(const QString& key)
{
    post(kNotifyTabbarChanged, { { QString(kNotifyKeyKey), key } });
}

// Tab screens and panels of fake areas: each counts what it made and remembers the payloads.
class HomeViewTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The registry is shared by the whole program. Emptying it removes what other tests
        // registered, so the tabs and panels come from the factories below.
        HomeRegistry::instance().clear();
        // The keys "group" and "app" get no factory, which the test for unregistered tabs relies
        // on.
        for (const QString& key : { QStringLiteral("dialog"), QStringLiteral("entContact"), QStringLiteral("myCollection"),
                 QStringLiteral("meeting") }) {
            HomeRegistry::instance().registerTab(key, [this, key](QWidget* parent) {
                // Counts how often a screen is made, which is how the tests tell a kept screen
                // from a new one.
                ++made[key];
                auto* screen = new QLabel(QStringLiteral("screen %1").arg(key), parent);
                // Tests look for this name inside currentTab() to learn which screen shows.
                screen->setObjectName(QStringLiteral("screen_%1").arg(key));
                return screen;
            });
        }
        for (HomePanel kind : { HomePanel::HistoryMessage, HomePanel::MeetingDetail, HomePanel::GroupSetting, HomePanel::GroupSharedFile }) {
            // The return type is spelled out because the body returns both nullptr and a QLabel
            // pointer, from which no common type would be deduced.
            HomeRegistry::instance().registerPanel(kind, [this, kind](const QVariantMap& info, QWidget* parent) -> QWidget* {
                // A payload with "refuse" set makes the factory give no widget. It returns before
                // the payload is noted, so a refusal leaves no trace in payloads.
                if (info.value(QStringLiteral("refuse")).toBool()) {
                    return nullptr;
                }
                payloads.append(info);
                auto* panel = new QLabel(QStringLiteral("panel %1").arg(int(kind)), parent);
                return panel;
            });
        }
        // Must come after the registrations: the view shows the messages tab from the start and
        // needs its factory by then.
        home = new MCHomeVC;
        // The panel test works out its expected geometry from this size.
        home->resize(1000, 700);
        home->show();
    }
    void TearDown() override
    {
        // The view goes first, while the registry and the fixture it was built on are still there.
        // The factories hold a pointer to this test object, so they must not stay registered after
        // it.
        delete home;
        HomeRegistry::instance().clear();
        AppFixture::TearDown();
    }

    // Screens made so far, by tab key.
    QHash<QString, int> made;
    QList<QVariantMap> payloads;
    // Becomes null when the view is deleted. Some tests delete and replace it themselves, and
    // TearDown then deletes whichever view is current.
    QPointer<MCHomeVC> home;
};

} // namespace

TEST_F(HomeViewTest, TabsAreMadeOnFirstUseKeptAndSwitchedOnlyByANewKey)
{
    // The messages tab shows from the start.
    EXPECT_EQ(home->oldKey(), QStringLiteral("dialog"));
    ASSERT_TRUE(home->currentTab());
    EXPECT_TRUE(home->currentTab()->findChild<QLabel*>(QStringLiteral("screen_dialog")));

    struct Step {
        const char* key;
        const char* shows; // object name of the screen that shows; empty: nothing
        int dialogMade;
        int contactMade;
    };
    // The counts are totals since SetUp, not per step: dialog is already at 1 because the view
    // made it on its own, and entContact stays at 1 when it returns after the empty tab.
    const Step steps[] = {
        { "entContact", "screen_entContact", 1, 1 },
        { "dialog", "screen_dialog", 1, 1 }, // reused, not made again
        { "dialog", "screen_dialog", 1, 1 }, // the same key: nothing happens
        { "noSuchTab", "", 1, 1 }, // empties the tab area and becomes the key
        { "entContact", "screen_entContact", 1, 1 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        switchTab(QString::fromLatin1(step.key));
        EXPECT_EQ(home->oldKey(), QString::fromLatin1(step.key));
        // The unknown tab has an empty string here, whose first character is the terminating zero.
        if (*step.shows) {
            ASSERT_TRUE(home->currentTab());
            EXPECT_TRUE(home->currentTab()->findChild<QLabel*>(QString::fromLatin1(step.shows)));
        } else {
            EXPECT_EQ(home->currentTab(), nullptr);
        }
        EXPECT_EQ(made.value(QStringLiteral("dialog")), step.dialogMade);
        EXPECT_EQ(made.value(QStringLiteral("entContact")), step.contactMade);
    }
}

TEST_F(HomeViewTest, TabsNobodyRegisteredShowTheirNameOnly)
{
    for (const QString& key : { QStringLiteral("group"), QStringLiteral("app") }) {
        switchTab(key);
        ASSERT_TRUE(home->currentTab());
        const auto* name = home->currentTab()->findChild<QLabel*>(QStringLiteral("emptyTabTitle"));
        ASSERT_TRUE(name) << key.toStdString();
        EXPECT_EQ(name->text(), MCHomeVC::tabTitle(key));
        // The search goes through all levels and finds the label itself, so one more widget
        // anywhere in the tab would make it two.
        EXPECT_EQ(home->currentTab()->findChildren<QWidget*>().size(), 1) << "nothing but the name";
    }
}

TEST_F(HomeViewTest, CollectionsAndMeetingsAreToldWhenTheyShowAgain)
{
    // Set up before the first switch, so a post made while a screen is created would be caught.
    NoteLog log({ kNotifyMyCollectionWillAppear, kNotifyMeetingWillAppear });
    switchTab(QStringLiteral("myCollection"));
    switchTab(QStringLiteral("meeting"));
    EXPECT_TRUE(log.entries.isEmpty()) << "first showing: made, not told";
    // Of the five switches, this one and the last go back to a screen that was already made. Just
    // those two post, each for its own tab.
    switchTab(QStringLiteral("myCollection"));
    switchTab(QStringLiteral("dialog"));
    switchTab(QStringLiteral("meeting"));
    EXPECT_EQ(log.names(), (QStringList { kNotifyMyCollectionWillAppear, kNotifyMeetingWillAppear }));
    EXPECT_EQ(made.value(QStringLiteral("myCollection")), 1);
    EXPECT_EQ(made.value(QStringLiteral("meeting")), 1);
}

TEST_F(HomeViewTest, PanelsOpenOnceAtTheRightEdgeAndCloseOnEveryTabSwitch)
{
    struct PanelCase {
        HomePanel kind;
        QLatin1String show;
        QLatin1String hide;
        QVariantMap payload;
    };
    const PanelCase cases[] = {
        { HomePanel::HistoryMessage, kNotifyHomeNeedShowHistoryMessage, kNotifyHomeNeedHideHistoryMessage,
            { { QStringLiteral("conversation"), QStringLiteral("prv_u1003") } } },
        { HomePanel::MeetingDetail, kNotifyHomeNeedShowMeetingDetail, kNotifyHomeNeedHideMeetingDetail,
            { { QStringLiteral("meeting"), 12 } } },
        { HomePanel::GroupSetting, kNotifyHomeNeedShowGroupSetting, kNotifyHomeNeedHideGroupSetting,
            { { QStringLiteral("group"), 2002 } } },
        { HomePanel::GroupSharedFile, kNotifyHomeNeedShowGroupSharedFile, kNotifyHomeNeedHideGroupSharedFile,
            { { QStringLiteral("group"), 2002 } } },
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.show.data());
        // The round before ended by opening its panel again, which added a payload. Without
        // clearing, the comparison below would see that one too.
        payloads.clear();
        post(c.show, c.payload);
        // Guarded, because the widget is deleted later in this round and its end is waited for.
        QPointer<QWidget> first = home->panel(c.kind);
        ASSERT_TRUE(first);
        // Below the chat's title bar, which stays in view.
        EXPECT_EQ(first->geometry(), QRect(1000 - 260, MCHomeVC::kPanelTop, 260, 700 - MCHomeVC::kPanelTop));
        EXPECT_EQ(payloads, QList<QVariantMap> { c.payload });
        // A second show, for another payload, keeps the first panel.
        post(c.show, { { QStringLiteral("other"), true } });
        // The same widget as before: the second show neither replaces the panel nor hands it the
        // new payload.
        EXPECT_EQ(home->panel(c.kind), first.data());
        post(c.hide);
        // The panel is forgotten as soon as it is hidden, while the widget itself may take a
        // little longer to go, hence the wait on the next line.
        EXPECT_EQ(home->panel(c.kind), nullptr);
        EXPECT_TRUE(waitUntil([&] { return first.isNull(); }, 2000));
        post(c.hide); // hiding what does not show does nothing
        // Opened again so that all four panels are up for the checks after the loop.
        post(c.show, c.payload);
        EXPECT_TRUE(home->panel(c.kind));
    }
    // All four show at once; the last one lies on top and follows the window's size.
    home->resize(1200, 800);
    // At 1200 wide the panel starts at 1200 - 260 = 940, and its height grows with the window.
    EXPECT_EQ(home->panel(HomePanel::GroupSharedFile)->geometry(), QRect(1200 - 260, MCHomeVC::kPanelTop, 260, 800 - MCHomeVC::kPanelTop));
    // The point x = 1100, y = 400 lies inside every open panel, since they share one rectangle.
    // childAt() returns the topmost widget there, which is the panel opened last.
    EXPECT_EQ(home->childAt(1200 - 100, 400), home->panel(HomePanel::GroupSharedFile));

    // The tab that shows keeps its panels; another tab closes all of them.
    switchTab(QStringLiteral("dialog"));
    for (const PanelCase& c : cases) {
        EXPECT_TRUE(home->panel(c.kind));
    }
    // Created after the loop's own hides, so it records just those the tab switch causes.
    NoteLog hides({ kNotifyHomeNeedHideGroupSetting, kNotifyHomeNeedHideGroupSharedFile, kNotifyHomeNeedHideHistoryMessage,
        kNotifyHomeNeedHideMeetingDetail });
    switchTab(QStringLiteral("entContact"));
    for (const PanelCase& c : cases) {
        EXPECT_EQ(home->panel(c.kind), nullptr);
    }
    // The view announces the closing by posting each hide notification once, in this fixed order,
    // which is not the order in which the panels were opened.
    EXPECT_EQ(hides.names(), (QStringList { kNotifyHomeNeedHideGroupSetting, kNotifyHomeNeedHideGroupSharedFile,
                                  kNotifyHomeNeedHideHistoryMessage, kNotifyHomeNeedHideMeetingDetail }));
}

TEST_F(HomeViewTest, APanelThatRefusesItsPayloadOrIsMissingShowsNothing)
{
    post(kNotifyHomeNeedShowMeetingDetail, { { QStringLiteral("refuse"), true } });
    EXPECT_EQ(home->panel(HomePanel::MeetingDetail), nullptr);
    // Emptied after the view was built: a factory is looked up when the show notification arrives,
    // so none is found now.
    HomeRegistry::instance().clear();
    post(kNotifyHomeNeedShowGroupSetting, { { QStringLiteral("group"), 1 } });
    EXPECT_EQ(home->panel(HomePanel::GroupSetting), nullptr);
}

TEST_F(HomeViewTest, SideBarButtonsAndHighlightRequestsSwitchTabs)
{
    MCHomeSideBarVC* bar = home->sideBar();
    ASSERT_TRUE(bar);
    NoteLog log({ kNotifyTabbarChanged });
    // The button to click, the key it should post and the button that should be highlighted
    // afterwards, where null means none.
    struct Click {
        QToolButton* button;
        const char* key;
        QToolButton* highlighted;
    };
    // Starts with contacts because the messages tab already shows. The app button switches the tab
    // but leaves nothing highlighted.
    const Click clicks[] = {
        { bar->btnContact(), "entContact", bar->btnContact() },
        { bar->btnMeeting(), "meeting", bar->btnMeeting() },
        { bar->btnApp(), "app", nullptr },
        { bar->btnDialog(), "dialog", bar->btnDialog() },
        { bar->btnDialog(), "dialog", bar->btnDialog() }, // posted again, ignored by the home view
    };
    for (const Click& click : clicks) {
        QTest::mouseClick(click.button, Qt::LeftButton);
        // Stops before constLast() is called on an empty list.
        ASSERT_FALSE(log.entries.isEmpty());
        EXPECT_EQ(log.entries.constLast().second.value(QStringLiteral("key")).toString(), QString::fromLatin1(click.key));
        EXPECT_EQ(bar->highlightedButton(), click.highlighted) << click.key;
        EXPECT_EQ(home->oldKey(), QString::fromLatin1(click.key));
    }
    // Five clicks give five posts. The side bar also posts for the tab that already shows;
    // ignoring the repeat is left to the home view.
    EXPECT_EQ(log.entries.size(), 5);

    // The last click left "dialog" as the key, so each request in this order has to bring a real
    // change.
    const QPair<QLatin1String, const char*> requests[] = {
        { kNotifySidebarShouldHighlightContact, "entContact" },
        { kNotifySidebarShouldHighlightMeeting, "meeting" },
        { kNotifySidebarShouldHighlightDialog, "dialog" },
    };
    for (const auto& [request, key] : requests) {
        post(request);
        EXPECT_EQ(home->oldKey(), QString::fromLatin1(key));
    }
}

TEST_F(HomeViewTest, CollectionsFromTheMenuLeaveNoButtonHighlighted)
{
    MCHomeSideBarVC* bar = home->sideBar();
    // Highlights a button first, so that finding none at the end shows the highlight was taken
    // away.
    QTest::mouseClick(bar->btnContact(), Qt::LeftButton);
    // The test deletes the menu itself at the end.
    QMenu* menu = bar->createSettingMenu();
    QStringList titles;
    for (QAction* action : menu->actions()) {
        // Separators have no title of their own, so a dash stands for them and their place in the
        // order is checked too.
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(titles, (QStringList { QStringLiteral("我的收藏"), QStringLiteral("修改密码"), QStringLiteral("设置热键"),
                          QStringLiteral("意见反馈"), QStringLiteral("关于Corvanel"), QStringLiteral("Corvanel官网"),
                          QStringLiteral("-"), QStringLiteral("退出登录"), QStringLiteral("退出Corvanel") }));
    // Screens that are not built into this program are shown, but cannot be chosen.
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("menuAbout"))->isEnabled(), bool(ShellHooks::instance().showAbout));
    // Triggers the action without opening the menu. The tab switch need not happen within this
    // call, so the next line waits for it.
    menu->findChild<QAction*>(QStringLiteral("menuCollection"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return home->oldKey() == QLatin1String("myCollection"); }, 2000));
    EXPECT_EQ(bar->highlightedButton(), nullptr);
    delete menu;
}

TEST_F(HomeViewTest, WhisperModeCoversTheSideBarUntilItEnds)
{
    MCHomeSideBarVC* bar = home->sideBar();
    // The first of these must stay silent while the mode is on; the second is expected once, when
    // it ends.
    NoteLog log({ kNotifyTabbarChanged, kNotifyDialogListVCJustReload });
    post(kNotifyTurnOnSecretMode, { { QStringLiteral("conversationId"), QStringLiteral("prv_u1003") } });
    EXPECT_TRUE(MCHomeSideBarVC::isSecretMode());
    ASSERT_TRUE(bar->blurView());
    EXPECT_EQ(bar->blurView()->geometry(), bar->rect());
    // Each control is checked and then clicked as well, so a button that merely looks disabled but
    // still reacts would be noticed.
    for (QToolButton* button : { bar->btnDialog(), bar->btnContact(), bar->btnMeeting(), bar->btnApp(), bar->btnSetting(),
             bar->btnMyPhoto(), bar->btnAirplay() }) {
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_TRUE(log.entries.isEmpty()) << "no control reacts";

    post(kNotifyTurnOffSecretMode, { { QStringLiteral("conversationId"), QStringLiteral("prv_u1003") } });
    EXPECT_FALSE(MCHomeSideBarVC::isSecretMode());
    EXPECT_EQ(bar->blurView(), nullptr);
    // Ending the mode asks the dialog list to reload once and changes no tab.
    EXPECT_EQ(log.names(), QStringList { kNotifyDialogListVCJustReload });
    QTest::mouseClick(bar->btnContact(), Qt::LeftButton);
    EXPECT_EQ(home->oldKey(), QStringLiteral("entContact"));
}

TEST_F(HomeViewTest, LinkStateGreysOnlyAPhotoThatWasDownloaded)
{
    MCHomeSideBarVC* bar = home->sideBar();
    // No photo: the placeholder shows and the link state changes nothing.
    ASSERT_TRUE(bar->userImage().isNull());
    // The drawn icon is compared pixel by pixel, since what the user sees is what matters here.
    const QImage before = bar->btnMyPhoto()->icon().pixmap(40).toImage();
    post(kNotifyConnectStateChange, { { QStringLiteral("connect"), false } });
    EXPECT_EQ(bar->btnMyPhoto()->icon().pixmap(40).toImage(), before);

    // A downloaded photo greys while the link is down and comes back with it.
    UserConfig::setUserImage(server.baseUrl().resolved(QUrl(QStringLiteral("avatar/u1002.png"))).toString());
    // The view is rebuilt so that the side bar picks up the photo address set above. The old bar
    // is deleted with the old view, so the pointer has to be fetched again.
    delete home;
    home = new MCHomeVC;
    home->show();
    bar = home->sideBar();
    // The photo is downloaded, so it arrives some time after the view is shown.
    ASSERT_TRUE(waitUntil([&] { return !bar->userImage().isNull(); }, 5000));
    // Kept from before the link goes down, for the comparison at the end.
    const QImage colour = bar->btnMyPhoto()->icon().pixmap(40).toImage();
    post(kNotifyConnectStateChange, { { QStringLiteral("connect"), false } });
    const QImage grey = bar->btnMyPhoto()->icon().pixmap(40).toImage();
    int opaque = 0;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            const QColor c = grey.pixelColor(x, y);
            // Looks at fully opaque pixels alone, because colours in half-transparent edge pixels
            // can be off through rounding. The channels may differ by 1: red 120 and green 121
            // pass, 120 and 122 do not.
            if (c.alpha() == 255) {
                ++opaque;
                ASSERT_TRUE(qAbs(c.red() - c.green()) <= 1 && qAbs(c.green() - c.blue()) <= 1) << x << "," << y;
            }
        }
    }
    // An icon without any opaque pixel would get through the loop unchecked; this makes it fail.
    EXPECT_GT(opaque, 0);
    post(kNotifyConnectStateChange, { { QStringLiteral("connect"), true } });
    EXPECT_EQ(bar->btnMyPhoto()->icon().pixmap(40).toImage(), colour);
}

// The user's own photo, in the side bar and in an avatar label (a call's tile), is kept on the
// disk as the square every avatar is kept as, not as the phone photo it is, and shows from it.
TEST_F(HomeViewTest, TheUsersOwnPhotoIsKeptAsAnAvatarSquare)
{
    const QByteArray photo = phonePhoto(QColor(40, 120, 200));
    QLabel label;
    label.resize(60, 60);
    // Both places that show the photo go through the same checks. One function puts a URL on show,
    // the other returns the picture now showing, or a null image while there is none.
    const struct {
        const char* name;
        std::function<void(const QUrl&)> show;
        std::function<QImage()> shown;
    } ways[] = {
        { "side bar",
            [&](const QUrl& url) {
                UserConfig::setUserImage(url.toString());
                delete home;
                home = new MCHomeVC;
                home->show();
            },
            [&] { return home->sideBar()->userImage(); } },
        { "avatar label", [&](const QUrl& url) { ImageUtil::setAvatarWithURL(&label, url); },
            [&] { return label.pixmap().toImage(); } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way gets its own path, own-side-bar.jpg and own-avatar-label.jpg. With a common one
        // the second way would find the file the first had stored and prove nothing.
        const QString path = QStringLiteral("avatar/own-%1.jpg").arg(QString::fromLatin1(way.name).replace(u' ', u'-'));
        server.setReply(path, HttpReply::raw(photo, "image/jpeg"));
        const QUrl url = server.baseUrl().resolved(QUrl(path));
        way.show(url);
        // Stored before it is handed over to be shown.
        const QString file = CacheMgr::cachedImagePath(url);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file); }, 10000));
        const QImage stored(file);
        EXPECT_EQ(stored.size(), QSize(CachedImageLoader::kAvatarStoredSide, CachedImageLoader::kAvatarStoredSide));
        // The stored file must take less than a quarter of the downloaded bytes, so keeping the
        // original data under the new name would fail.
        EXPECT_LT(QFileInfo(file).size(), photo.size() / 4);
        // The photo shows, not the placeholder: its blue middle.
        ASSERT_TRUE(waitUntil([&] {
            const QImage image = way.shown();
            if (image.isNull()) {
                return false;
            }
            const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
            // The photo's colour has blue 200 and red 40, a difference of 160. Asking for more
            // than 80 leaves room for what scaling and compression change.
            return middle.blue() > middle.red() + 80;
        }, 10000));
    }
}

// ---- with a real session in a main window ---------------------------------------------------------

namespace {

// Each test starts logged in as the demo user, with the home view as the main window's central
// widget, and observes the logout notification.
class HomeSessionTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        HomeRegistry::instance().clear();
        LoginHooks::install();
        ServerAddressReceivers::instance() = ServerAddressReceivers::defaults();
        // The shared notifier takes ownership; the plain pointer kept here is for reading what was
        // delivered and must not be deleted.
        auto owned = std::make_unique<FakeDesktopNotifier>();
        notifier = owned.get();
        DesktopNotifier::setShared(std::move(owned));
        UICommon::resetSysNotifyHistory();
        logoutObserver = NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyOnLogout), [this](const Notification& n) { logouts.append(n.userInfo); });
        window.resize(569, 337);
        window.show();
        // Empty until the login reports back, which lets the wait tell "no answer yet" from an
        // answer that is a failure.
        std::optional<LoginOutcome> outcome;
        AccountBiz::loginWithOutcome(QStringLiteral("demo"), QStringLiteral("corvanel123"), true,
            [&](LoginOutcome o, const QString&) { outcome = o; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 8000));
        ASSERT_EQ(*outcome, LoginOutcome::Success);
        NCLoginHelper::comeInHomeWithUserId(CLNCommonConfig::currentUserId()); // as the login screen does
        ASSERT_TRUE(qobject_cast<MCHomeVC*>(window.centralWidget()));
        // Placed and sized after the home view has come in. The logout test expects exactly this
        // 1100 by 720 in the saved frame.
        window.move(40, 30);
        window.resize(1100, 720);
    }
    void TearDown() override
    {
        // The observer points at this test object, so it has to go before the object does.
        NotificationCenter::defaultCenter().removeObserver(logoutObserver);
        // The hot key monitor is shared by the program and is switched on by the login. A test
        // that does not log out would otherwise leave it running.
        MCKeyHelper::sharedInstance().removeMonitor();
        AppFixture::TearDown();
    }
    // Looked up at each call, and null once the window's central widget is no longer a home view.
    MCHomeVC* home() const { return qobject_cast<MCHomeVC*>(window.centralWidget()); }
    // The window frame is stored per user: the user id is filled into the settings key.
    QString frameKey() const
    {
        return QString::fromLatin1(settings::kMainWindowRectFormat).arg(QString::fromLatin1(testserver::kDemoAccount.userId));
    }

    FakeDesktopNotifier* notifier = nullptr;
    QMainWindow window;
    // User info of each logout notification; not empty means that the logout has finished.
    QList<QVariantMap> logouts;
    NotificationCenter::Token logoutObserver = 0;
};

} // namespace

TEST_F(HomeSessionTest, LogoutFromTheMenuSavesTheFrameAndBringsTheLoginScreensBack)
{
    // Removes any older frame, so the one found below was written by this logout.
    UserDefaults::standard().remove(frameKey());
    // Guarded, because the logout may delete the view while this test still holds it.
    QPointer<MCHomeVC> shown = home();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(MCKeyHelper::sharedInstance().isMonitoring()) << "hot keys on after the login";
    QMenu* menu = shown->sideBar()->createSettingMenu();
    menu->findChild<QAction*>(QStringLiteral("menuLogout"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return !logouts.isEmpty(); }, 15000));
    const QVariantMap frame = UserDefaults::standard().mapValue(frameKey());
    EXPECT_EQ(frame.value(QStringLiteral("width")).toInt(), 1100);
    EXPECT_EQ(frame.value(QStringLiteral("height")).toInt(), 720);
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
    EXPECT_FALSE(MCKeyHelper::sharedInstance().isMonitoring()) << "hot keys off after the logout";
    delete menu;
}

TEST_F(HomeSessionTest, ForcedLogoutNotifiesWithTheServersTextAndKeepsNoFrame)
{
    UserDefaults::standard().remove(frameKey());
    // The text comes in as "msg" and has to leave as "errMsg" in the logout notification,
    // unchanged.
    post(kNotifyForceLogout, { { QStringLiteral("msg"), QStringLiteral("您的账号已在其他设备登录") } });
    ASSERT_TRUE(waitUntil([&] { return !logouts.isEmpty(); }, 15000));
    EXPECT_EQ(logouts.constFirst().value(QStringLiteral("errMsg")).toString(), QStringLiteral("您的账号已在其他设备登录"));
    // Other notices may have been delivered since the login, so those with the offline title are
    // picked out before counting.
    QList<DesktopNotice> offline;
    for (const DesktopNotice& notice : notifier->delivered) {
        if (notice.title == QStringLiteral("下线通知")) {
            offline.append(notice);
        }
    }
    ASSERT_EQ(offline.size(), 1);
    EXPECT_EQ(offline.constFirst().body, QStringLiteral("您的账号已在其他设备登录"));
    // Means something only because the key was removed at the start of the test.
    EXPECT_FALSE(UserDefaults::standard().contains(frameKey())) << "a forced logout saves no frame";
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
}

TEST_F(HomeSessionTest, OnlyTheUsersOwnNewPhotoReplacesTheSideBarPhoto)
{
    const QString me = QString::fromLatin1(testserver::kDemoAccount.userId);
    // The new photo address is compared with the local employee record, so the test waits until
    // contacts have loaded after the login.
    ASSERT_TRUE(waitUntil([&] { return C2Biz::findEmployById(me) != nullptr; }, 10000));
    // An address unlike the demo user's own, so both keeping it and replacing it can be seen.
    const QString before = QStringLiteral("http://127.0.0.1:1/old.png");
    UserConfig::setUserImage(before);
    post(kNotifyUserAvatarUpdatedByMessage, { { QString(kNotifyKeyEmployId), QStringLiteral("u1003") } });
    EXPECT_EQ(UserConfig::getUserImage(), before) << "another employee's photo is ignored";

    post(kNotifyUserAvatarUpdatedByMessage, { { QString(kNotifyKeyEmployId), me } });
    EXPECT_EQ(UserConfig::getUserImage(), C2Biz::findEmployById(me, true)->url4Avatar().toString());
}
