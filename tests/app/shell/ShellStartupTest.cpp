// Start-up and lifecycle of the shell against the local server, with fake desktop facilities.

#include "shell/AppDelegate.h"
#include "shell/DockBadge.h"
#include "shell/MCHomeWC.h"
#include "shell/MenubarController.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"
#include "shell/AccountBiz.h"
#include "shell/HelperClient.h"
#include "shell/LoginHooks.h"
#include "shell/LoginScreens.h"
#include "shell/MCHomeSideBarVC.h"
#include "shell/MCHomeVC.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Clock.h>
#include <platform/CrashReporter.h>
#include <platform/DesktopNotifier.h>
#include <platform/DeviceIdentity.h>
#include <platform/LauncherBadge.h>
#include <platform/NotificationCenter.h>
#include <platform/SecretStore.h>
#include <platform/SingleInstance.h>
#include <platform/SleepMonitor.h>
#include <platform/UserDefaults.h>
#include <SQLiteCpp/Database.h>
#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <csignal>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <HudText.h>
#include <TestSupport.h>
#include "shell/AppNotifications.h"
#include <CLNMessage/MCNotifications.h>

using corvanel::test::windowHudTexts;
using namespace corvanel;

namespace {

constexpr char kIdentity[] = "0123456789ABCDEF0123456789ABCDEF";

class ShellStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::reset();
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        DeviceIdentity::setShared(std::make_unique<FakeDeviceIdentity>(QString::fromLatin1(kIdentity)));
        auto notifierOwned = std::make_unique<FakeDesktopNotifier>();
        notifier = notifierOwned.get();
        DesktopNotifier::setShared(std::move(notifierOwned));
        LauncherBadge::setShared(std::make_unique<FakeLauncherBadge>());
        ShellHooks::instance() = {};
        StartupTrace::clear();
        CLNCommonConfig::setDebugMode(true);
        MCMessageConfig::setMessageGZipEnable(false);

        instance = std::make_shared<FakeSingleInstance>(true);
        sleep = std::make_shared<FakeSleepMonitor>();
        crash = std::make_shared<FakeCrashReporter>();
    }

    void TearDown() override
    {
        SecretStore::instance().setInMemoryServiceForTesting(false);
        // The link is shared by the process: leave it down for the next test's server.
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        delegate.reset();
        ShellHooks::instance() = {};
        MCNotifyCenter::onLogout();
        DesktopNotifier::setShared(nullptr);
        LauncherBadge::setShared(nullptr);
        DeviceIdentity::setShared(nullptr);
        Clock::reset();
    }

    // A quit that kept the session, then a start that logs in by itself and logs the link in.
    void restartIntoASession();

    ShellEnvironment environment()
    {
        ShellEnvironment env;
        env.singleInstance = instance;
        env.sleepMonitor = sleep;
        env.crashReporter = crash;
        env.serverURL = server.baseUrl().toString();
        env.messagePort = server.tcpPort();
        return env;
    }

    test::ScopedTestRoot root;
    testserver::TestServer server;
    FakeDesktopNotifier* notifier = nullptr;
    std::shared_ptr<FakeSingleInstance> instance;
    std::shared_ptr<FakeSleepMonitor> sleep;
    std::shared_ptr<FakeCrashReporter> crash;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(ShellStartupTest, RunsTheStepsInOrderAndSetsUpTheLibraries)
{
    delegate = std::make_unique<AppDelegate>(environment());
    ASSERT_TRUE(delegate->launch());

    EXPECT_EQ(StartupTrace::steps(),
        QStringList({ "urlHandler", "singleInstance", "logging", "crashReporter", "serverURL", "observers",
            "common:badge", "common:hud", "common:commonLibrary", "common:messaging", "common:session",
            "common:link", "window", "autoLogin", "launched:notices", "launched:statusItem", "launched:activate",
            "launched:dayTimer", "launched:sleepWake", "launched:chatMenu" }));

    EXPECT_EQ(instance->checks, 1);
    EXPECT_EQ(crash->startedWith, MCHomeWC::crashReportIdentifier());
    EXPECT_EQ(MCHomeWC::crashReportIdentifier().size(), 32);
    EXPECT_EQ(CLNCommonConfig::serverURL(), server.baseUrl().toString());
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("serverURL")), server.baseUrl().toString());
    EXPECT_FALSE(CLNCommonConfig::getDebugMode());
    EXPECT_EQ(CLNCommonConfig::deviceId(), QString::fromLatin1(kIdentity));
    EXPECT_TRUE(MCMessageConfig::messageGZipEnable());
    EXPECT_FALSE(MCMessageConfig::faceAltUseChineseOnly());
    EXPECT_EQ(MCMessageConfig::getChatFont().pointSize(), 14);
    EXPECT_EQ(MCMessageConfig::getSystemFont().pointSize(), 14);
    EXPECT_EQ(MCMessageConfig::getMsgListContentFont().pointSize(), 14);
    EXPECT_EQ(notifier->removals, 1);
    EXPECT_TRUE(sleep->started);

    // The login layout at its size, not resizable; the tray item and the day timer exist.
    MCHomeWC* home = MCHomeWC::homeWindow();
    ASSERT_EQ(home, delegate->homeWindowController());
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(home->size(), QSize(MCHomeWC::kLoginWidth, MCHomeWC::kLoginHeight));
    EXPECT_EQ(home->minimumSize(), home->maximumSize());
    ASSERT_TRUE(delegate->menubarController());
    EXPECT_FALSE(delegate->menubarController()->hasActiveIcon());
    ASSERT_TRUE(delegate->timerOnDay1());
    EXPECT_TRUE(delegate->timerOnDay1()->isActive());

    // The five conversation commands post their notifications.
    const auto actions = home->chatMenu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions.first()->text(), QStringLiteral("会话置顶"));
    QStringList posted;
    for (const QString& name : { QString(kNotifyAppMenuChatOnTop), QString(kNotifyAppMenuChatViewDetail), QString(kNotifyAppMenuChatNoInterrupt),
             QString(kNotifyAppMenuChatRemove), QString(kNotifyAppMenuChatClear) }) {
        NotificationCenter::defaultCenter().addObserver(name,
            [&posted](const Notification& n) { posted.append(n.name); }, home);
    }
    for (QAction* action : actions) {
        action->trigger();
    }
    EXPECT_EQ(posted.size(), 5);
    EXPECT_EQ(posted.last(), kNotifyAppMenuChatClear);

    // The badge reaches the tray's tooltip and the window title.
    DockBadge::setLabel(QStringLiteral("12"));
    EXPECT_TRUE(home->windowTitle().contains(QStringLiteral("12")));
    EXPECT_TRUE(delegate->menubarController()->toolTip().contains(QStringLiteral("12")));
    DockBadge::setLabel(QString());
    EXPECT_EQ(home->windowTitle(), QStringLiteral("Corvanel"));

    // Quitting writes the conversation cache and removes the tray item.
    int flushes = 0;
    ShellHooks::instance().flushConversationCache = [&] { ++flushes; };
    delegate->applicationShouldTerminate();
    EXPECT_EQ(flushes, 1);
    EXPECT_FALSE(delegate->menubarController());
}

TEST_F(ShellStartupTest, ASecondCopyHandsItsLinkOverAndEndsBeforeAnythingElse)
{
    instance = std::make_shared<FakeSingleInstance>(false);
    ShellEnvironment env = environment();
    env.launchURL = QStringLiteral("corvanel://meeting?id=7");
    delegate = std::make_unique<AppDelegate>(env);
    EXPECT_FALSE(delegate->launch());
    EXPECT_EQ(instance->sent, QStringList({ "corvanel://meeting?id=7" }));
    EXPECT_EQ(StartupTrace::steps(), QStringList({ "urlHandler", "singleInstance" }));
    EXPECT_FALSE(crash->started);
    EXPECT_FALSE(delegate->menubarController());
}

TEST_F(ShellStartupTest, LinksFromLaterCopiesReachTheDeepLinkHandler)
{
    QList<QUrl> links;
    ShellHooks::instance().handleDeepLink = [&](const QUrl& url) { links.append(url); };
    int opened = 0;
    ShellEnvironment env = environment();
    env.launchURL = QStringLiteral("corvanel://login?uuid=1");
    delegate = std::make_unique<AppDelegate>(env);
    NotificationCenter::defaultCenter().addObserver(
        kNotifyHandleOpenURL, [&](const Notification&) { ++opened; }, delegate.get());
    ASSERT_TRUE(delegate->launch());
    // The link this copy started with is handled once launching has finished.
    ASSERT_TRUE(test::waitUntil([&] { return links.size() == 1; }));
    MCHomeWC::homeWindow()->showMinimized();
    instance->deliver(QStringLiteral("corvanel://meeting?id=9"));
    instance->deliver(QStringLiteral("not a link"));
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links.at(0), QUrl(QStringLiteral("corvanel://login?uuid=1")));
    EXPECT_EQ(links.at(1), QUrl(QStringLiteral("corvanel://meeting?id=9")));
    EXPECT_TRUE(links.at(2).isEmpty()); // no valid URL: the handler gets none
    EXPECT_EQ(opened, 3);
    EXPECT_FALSE(MCHomeWC::homeWindow()->isMinimized()); // brought back
}

TEST(DayChange, NextMidnightFromAnyMoment)
{
    const QDate day(2024, 5, 17);
    EXPECT_EQ(AppDelegate::msecsToNextMidnight(QDateTime(day, QTime(23, 59, 30))), 30'000);
    EXPECT_EQ(AppDelegate::msecsToNextMidnight(QDateTime(day, QTime(0, 0, 0))), 86'400'000);
    EXPECT_EQ(AppDelegate::msecsToNextMidnight(QDateTime(day, QTime(12, 0, 0, 250))), 43'199'750);
    EXPECT_EQ(AppDelegate::nextMidnight(QDateTime(day, QTime(23, 59, 59, 999))), QDateTime(day.addDays(1), QTime(0, 0)));
}

TEST_F(ShellStartupTest, DayTimerFiresAtMidnightThenAtEveryNextMidnight)
{
    // Start at 23:59:30 local time with a day shrunk to ~86 ms.
    QDateTime target(QDate::currentDate(), QTime(23, 59, 30));
    if (target < QDateTime::currentDateTime()) {
        target = target.addDays(1);
    }
    Clock::advance(QDateTime::currentDateTime().msecsTo(target));
    Clock::setTimeScale(1e-6);

    QStringList order;
    ShellHooks::instance().updateTimeDisplayForANewDay = [&] {
        order.append(QStringLiteral("update"));
        // Time passes until the midnight the timer stood for.
        Clock::advance(AppDelegate::msecsToNextMidnight(Clock::now()) % 86'400'000);
    };
    delegate = std::make_unique<AppDelegate>(environment());
    for (const QString& name : { QString(kNotifyDialogListDraftChanged), QString(kNotifyDialogListJustReload) }) {
        NotificationCenter::defaultCenter().addObserver(name,
            [&order](const Notification& n) { order.append(n.name); }, delegate.get());
    }
    ASSERT_TRUE(delegate->launch());
    EXPECT_EQ(delegate->timerOnDay1()->interval(), Clock::scaled(30'000));

    ASSERT_TRUE(test::waitUntil([&] { return order.size() >= 4; }, 5000));
    EXPECT_EQ(order.mid(0, 4),
        QStringList({ "update", QString(kNotifyDialogListDraftChanged), "update", QString(kNotifyDialogListJustReload) }));
    ASSERT_TRUE(delegate->timerOnDay2());
    EXPECT_EQ(delegate->timerOnDay2()->interval(), Clock::scaled(86'400'000));
}

namespace {

// Logs in with remember-me as a first run would, then leaves as the quit entry does.
void firstRunThenQuit(const testserver::TestServer& server)
{
    // A desktop with a secret service: the password is kept there for the next start.
    SecretStore::instance().setFileFallbackOnly(true);
    SecretStore::instance().setInMemoryServiceForTesting(true);
    HelperClient::setServerURL(server.baseUrl().toString());
    std::optional<LoginOutcome> outcome;
    AccountBiz::loginWithOutcome(QStringLiteral("demo"), QStringLiteral("corvanel123"), true,
        [&](LoginOutcome o, const QString&) { outcome = o; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 10000));
    ASSERT_EQ(*outcome, LoginOutcome::Success);
    UserConfig::_doLogoutStuff(false, QString());
    CLNCommonConfig::onLogout();
    UserConfig::clearSessionInMemory();
}

// Runs the event loop as the program does until it quits (7 when it does not within 30 s),
// then what the program does once its loop has ended: the window goes, and the link is shut as
// the application object is destroyed. Answers the exit code.
int runUntilTheProgramEnds(std::unique_ptr<AppDelegate>& delegate)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(30000);
    const int code = QApplication::exec();
    guard.stop();
    delegate.reset();
    CLNMessageSocketMgr::sharedInstance().shutdown();
    return code;
}

bool showsCentral(const QMainWindow* window, const char* name)
{
    return window && window->centralWidget() && window->centralWidget()->objectName() == QLatin1String(name);
}

// Quits as the user does, by the menu's quit entry or by SIGTERM, once the event loop runs.
void quitOnceTheLoopRuns(bool bySignal, AppDelegate& delegate)
{
    if (bySignal) {
        delegate.handleQuitSignals();
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        return;
    }
    auto* home = qobject_cast<MCHomeVC*>(MCHomeWC::homeWindow()->centralWidget());
    ASSERT_TRUE(home);
    QMenu* menu = home->sideBar()->createSettingMenu();
    QAction* quit = menu->findChild<QAction*>(QStringLiteral("menuExit"));
    ASSERT_TRUE(quit);
    QTimer::singleShot(0, quit, &QAction::trigger);
}

void ShellStartupTest::restartIntoASession()
{
    firstRunThenQuit(server);
    LoginHooks::install();
    delegate = std::make_unique<AppDelegate>(environment());
    ASSERT_TRUE(delegate->launch());
    ASSERT_TRUE(test::waitUntil([&] { return showsCentral(MCHomeWC::homeWindow(), "MCHomeVC"); }, 15000));
    ASSERT_TRUE(server.waitForFrame(QString::fromLatin1(mina::kIntentDeviceLogin)));
}

} // namespace

// The next start after a quit logs in with the stored "<id>@<domain>" and reaches home by itself.
TEST_F(ShellStartupTest, ARestartWithASavedSessionReachesHomeWithoutTyping)
{
    firstRunThenQuit(server);
    LoginHooks::install();
    delegate = std::make_unique<AppDelegate>(environment());
    ASSERT_TRUE(delegate->launch());
    EXPECT_TRUE(test::waitUntil([&] { return showsCentral(MCHomeWC::homeWindow(), "MCHomeVC"); }, 15000));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/login")), 2);
    EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/account/login"))->param(QStringLiteral("account")),
        QStringLiteral("u1002@corvanel"));
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
    // The login screen goes on offering the account as the user typed it.
    EXPECT_EQ(UserConfig::loadLastRememberMeAccount(), QStringLiteral("demo"));
}

// Quitting by the menu or by SIGTERM tells the message server the device logged out before
// the process ends and takes the connection with it.
TEST_F(ShellStartupTest, QuittingWritesTheLogoutFrameBeforeTheLinkCloses)
{
    const QString logout = QString::fromLatin1(mina::kIntentDeviceLogout);
    for (const bool bySignal : { false, true }) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "menu");
        ASSERT_NO_FATAL_FAILURE(restartIntoASession());
        server.clearFrames();

        ASSERT_NO_FATAL_FAILURE(quitOnceTheLoopRuns(bySignal, *delegate));
        ASSERT_EQ(runUntilTheProgramEnds(delegate), 0);

        EXPECT_TRUE(test::waitUntil([&] { return server.connectionIds().isEmpty(); }, 5000));
        EXPECT_TRUE(test::waitUntil([&] { return !server.frames(testserver::FrameDirection::FromClient, logout).isEmpty(); }, 3000))
            << "no " << logout.toStdString() << " before the connection closed";
        EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/logout")), bySignal ? 2 : 1);
        EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("SAVE_USER_ID"))) << "a quit keeps the session";
        server.clearFrames();
    }
}

// Without a secret service a remembered login keeps no password: the next start opens on the
// account panel, which says why the password must be typed again, however the last run ended.
TEST_F(ShellStartupTest, ARestartWithoutAKeptPasswordSaysWhyOnTheLoginScreen)
{
    SecretStore::instance().setFileFallbackOnly(true);
    SecretStore::instance().setInMemoryServiceForTesting(false);
    const auto accountPanel = [] {
        MCHomeWC* window = MCHomeWC::homeWindow();
        return window ? window->findChild<MCLoginByAccountVC*>() : nullptr;
    };
    for (const bool bySignal : { false, true }) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "menu");
        LoginHooks::install();
        delegate = std::make_unique<AppDelegate>(environment());
        ASSERT_TRUE(delegate->launch());
        std::optional<LoginOutcome> outcome;
        AccountBiz::loginWithOutcome(QStringLiteral("demo"), QStringLiteral("corvanel123"), true,
            [&](LoginOutcome o, const QString&) { outcome = o; });
        ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
        ASSERT_EQ(*outcome, LoginOutcome::Success);
        ShellHooks::instance().comeInHome(UserConfig::getUserId());
        ASSERT_TRUE(test::waitUntil([&] { return showsCentral(MCHomeWC::homeWindow(), "MCHomeVC"); }));

        ASSERT_NO_FATAL_FAILURE(quitOnceTheLoopRuns(bySignal, *delegate));
        ASSERT_EQ(runUntilTheProgramEnds(delegate), 0);

        LoginHooks::install();
        delegate = std::make_unique<AppDelegate>(environment());
        ASSERT_TRUE(delegate->launch());
        MCLoginByAccountVC* panel = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (panel = accountPanel()) != nullptr && panel->isVisible(); }));
        EXPECT_EQ(panel->txtName()->text(), QStringLiteral("demo"));
        EXPECT_TRUE(panel->txtPwd()->text().isEmpty());
        EXPECT_TRUE(panel->labNotice()->isVisible());
        EXPECT_TRUE(panel->labNotice()->text().contains(QStringLiteral("密码不会被保存"))) << panel->labNotice()->text().toStdString();
        EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/login")), bySignal ? 2 : 1) << "no automatic login";
        delegate.reset();
        CLNMessageSocketMgr::sharedInstance().shutdown();
        UserConfig::clearSessionInMemory();
        UserConfig::removeStoredSession();
    }
}

// Received messages waiting for disk space are in memory only, and the server does not push
// again what it wrote to the link: a quit or a logout from the menu asks first, and goes only
// when told.
TEST_F(ShellStartupTest, LeavingWhileMessagesWaitForDiskSpaceAsksFirst)
{
    const struct {
        const char* action;
        std::function<void()> gone; // what going looks like
        QString asked; // how the question ends
    } cases[] = {
        { "menuExit",
            [this] {
                ASSERT_EQ(runUntilTheProgramEnds(delegate), 0);
                EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("SAVE_USER_ID"))) << "a quit keeps the session";
            },
            QStringLiteral("现在退出，这些消息不会保存到本机") },
        { "menuLogout",
            [] {
                ASSERT_TRUE(test::waitUntil([] { return !UserConfig::getUserAlreadyLogin(); }, 30000));
                EXPECT_TRUE(test::waitUntil([] { return !showsCentral(MCHomeWC::homeWindow(), "MCHomeVC"); }, 30000))
                    << "the login screens come back";
            },
            QStringLiteral("现在退出登录，这些消息不会保存到本机") },
    };
    // The alert that comes first, as the messages start to wait, says where they are found
    // again should the user leave before.
    QStringList alerts;
    UICommon::setAlertHandler([&alerts](const QString& text) { alerts.append(text); });
    const auto noAlerts = qScopeGuard([] { UICommon::setAlertHandler({}); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        alerts.clear();
        server.clearFrames(); // the link login awaited is this session's
        ASSERT_NO_FATAL_FAILURE(restartIntoASession());
        const int logoutsBefore = server.requestCount(QStringLiteral("vclient/account/logout"));

        // The disk fills (the database may grow by no page), then a colleague writes.
        CLNMessageDBUtil::queue()->inDatabase([](Database& db) {
            const qint64 pages = db.raw().execAndGet("PRAGMA page_count").getInt64();
            db.raw().execAndGet("PRAGMA max_page_count = " + std::to_string(pages));
        });
        const QString me = QString::fromLatin1(testserver::kDemoAccount.userId);
        for (int i = 0; i < 20; ++i) {
            ASSERT_NE(testserver::ChatService::deliverText(server, QStringLiteral("u1003"), me,
                          QStringLiteral("waiting %1 ").arg(i) + QString(2000, QLatin1Char('x'))), 0);
        }
        ASSERT_TRUE(test::waitUntil([] { return MCChatBiz::isHoldingIncoming(); }, 30000));
        ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty(); }, 30000));
        EXPECT_TRUE(alerts.constLast().contains(QStringLiteral("点击输入框右上方的“历史消息”"))) << alerts.constLast().toStdString();

        const auto ask = [&] {
            auto* home = qobject_cast<MCHomeVC*>(MCHomeWC::homeWindow()->centralWidget());
            ASSERT_TRUE(home);
            std::unique_ptr<QMenu> menu(home->sideBar()->createSettingMenu());
            menu->findChild<QAction*>(QString::fromLatin1(c.action))->trigger();
        };
        const auto confirmBox = [] {
            return MCHomeWC::homeWindow()->findChild<QMessageBox*>(QStringLiteral("quitWithHeldMessagesConfirm"));
        };
        const auto click = [](QMessageBox* box, QMessageBox::ButtonRole role) {
            for (QAbstractButton* button : box->buttons()) {
                if (box->buttonRole(button) == role) {
                    button->click();
                    return;
                }
            }
            FAIL() << "no button of role " << role;
        };

        // Staying, the default: nothing ends, the messages keep waiting.
        ASSERT_NO_FATAL_FAILURE(ask());
        QMessageBox* box = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (box = confirmBox()) != nullptr; }, 30000));
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
        EXPECT_TRUE(box->text().contains(c.asked)) << box->text().toStdString() << " asks what is done";
        EXPECT_TRUE(box->text().contains(QStringLiteral("点击输入框右上方的“历史消息”"))) << "says where the messages are found again";
        click(box, QMessageBox::RejectRole);
        ASSERT_TRUE(test::waitUntil([&] { return confirmBox() == nullptr; }, 30000));
        EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/logout")), logoutsBefore);
        EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
        EXPECT_TRUE(showsCentral(MCHomeWC::homeWindow(), "MCHomeVC"));
        EXPECT_TRUE(MCChatBiz::isHoldingIncoming());

        // Going anyway: it goes as it does without the question.
        ASSERT_NO_FATAL_FAILURE(ask());
        ASSERT_TRUE(test::waitUntil([&] { return (box = confirmBox()) != nullptr; }, 30000));
        click(box, QMessageBox::DestructiveRole);
        ASSERT_NO_FATAL_FAILURE(c.gone());
        EXPECT_TRUE(test::waitUntil(
            [&] { return server.requestCount(QStringLiteral("vclient/account/logout")) == logoutsBefore + 1; }, 30000));
        EXPECT_TRUE(test::waitUntil([] { return !MCChatBiz::isHoldingIncoming(); }, 30000));
    }
}

// Refused at start, the login screens come back saying why.
TEST_F(ShellStartupTest, ARefusedAutomaticLoginSaysWhy)
{
    firstRunThenQuit(server);
    LoginHooks::install();
    server.setReply(QStringLiteral("vclient/account/login"), testserver::HttpReply::failure(QStringLiteral("密码已被修改")));
    delegate = std::make_unique<AppDelegate>(environment());
    ASSERT_TRUE(delegate->launch());
    ASSERT_TRUE(test::waitUntil([&] { return !UserConfig::getUserAlreadyLogin(); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return windowHudTexts().contains(QStringLiteral("密码已被修改")); }, 5000)) << windowHudTexts().join(u'|').toStdString();
    EXPECT_FALSE(showsCentral(MCHomeWC::homeWindow(), "MCHomeVC"));
}

TEST_F(ShellStartupTest, LogoutBringsTheLoginLayoutWithThePlainTextMessage)
{
    delegate = std::make_unique<AppDelegate>(environment());
    ASSERT_TRUE(delegate->launch());
    MCHomeWC* home = MCHomeWC::homeWindow();
    home->setMinimumSize(0, 0);
    home->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    home->resize(1200, 800);

    UICommon::sendSysNotify(QStringLiteral("下线通知"), QStringLiteral("<b>别处登录</b>"), {});
    NotificationCenter::defaultCenter().post(
        QString(kNotifyOnLogout), { { QStringLiteral("errMsg"), QStringLiteral("<b>别处登录</b>") } });
    EXPECT_EQ(home->size(), QSize(MCHomeWC::kLoginWidth, MCHomeWC::kLoginHeight));
    auto* alert = home->findChild<QMessageBox*>(QStringLiteral("UICommonAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("<b>别处登录</b>\n"));
    EXPECT_EQ(alert->buttons().size(), 1);
    // After the logout the same notice is shown again at once.
    UICommon::sendSysNotify(QStringLiteral("下线通知"), QStringLiteral("<b>别处登录</b>"), {});
    EXPECT_EQ(notifier->delivered.size(), 2);
    alert->close();

    // Without a tray, closing minimises instead of hiding.
    home->close();
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(home->isMinimized());
}

TEST_F(ShellStartupTest, TheLinkConnectsAtStartAndFollowsSleepAndWakeWithoutAUser)
{
    delegate = std::make_unique<AppDelegate>(environment());
    ASSERT_TRUE(delegate->launch());
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
    EXPECT_EQ(CLNMessageSocketMgr::host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(CLNMessageSocketMgr::port(), server.tcpPort());
    ASSERT_TRUE(test::waitUntil([&] { return server.connectionIds().size() == 1; }, 5000));

    sleep->sleep();
    ASSERT_TRUE(test::waitUntil([&] { return server.connectionIds().isEmpty(); }, 5000));
    // Dropped for sleep: it stays down (no reconnect of its own)...
    EXPECT_FALSE(test::waitUntil([&] { return !server.connectionIds().isEmpty(); }, 2500));
    // ...until the computer wakes.
    sleep->wake();
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionIds().size() == 1; }, 5000));
}

TEST(NotifyRelay, ExistsBetweenLoginAndLogout)
{
    int logouts = 0;
    int updates = 0;
    ShellHooks::instance() = {};
    ShellHooks::instance().logout = [&] { ++logouts; };
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        kNotifyMessageUpdated, [&](const Notification&) { ++updates; }, &context);
    auto& center = NotificationCenter::defaultCenter();

    center.post(kNotifyMessageUserKickOff);
    EXPECT_EQ(logouts, 0); // logged out: no relay

    MCNotifyCenter::onLogin();
    MCNotifyCenter::onLogin(); // a second login keeps the one relay
    center.post(kNotifyMessageUserKickOff);
    center.post(kNotifyCLNMessageIncomingNewMessage);
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(updates, 1);

    MCNotifyCenter::onLogout();
    MCNotifyCenter::onLogout(); // nothing to drop
    center.post(kNotifyCLNMessageIncomingNewMessage);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(MCNotifyCenter::exists());
    ShellHooks::instance() = {};
}
