/*
 * Runs the client in the test process and logs the demo account in through the real login widgets.
 * SetUp calls startProgram, which puts the fakes in place, installs the areas and launches, and
 * then logIn, which waits for the home view and the message link. Hooks, registry, notifier,
 * badge, device identity and clock are shared by the whole process, so TearDown resets them for
 * the next test.
 */
#pragma once

// The whole client (start-up, login screens, home view and its tabs) against the local server
// with the demo company, in folders of its own: each test's login is the first on its device.

#include "chat/ChatArea.h"
#include "chat/MCMsgHomeVC.h"
#include "directory/DirectoryArea.h"
#include "shell/AccountBiz.h"
#include "shell/AppDelegate.h"
#include "shell/HomeRegistry.h"
#include "shell/LoginScreens.h"
#include "shell/MCHomeVC.h"
#include "shell/MCHomeWC.h"
#include "shell/ShellHooks.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <platform/Clock.h>
#include <platform/DesktopNotifier.h>
#include <platform/DeviceIdentity.h>
#include <platform/LauncherBadge.h>
#include <platform/SecretStore.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <TestSupport.h>

#include <memory>

class ProgramTest : public ::testing::Test {
public:
    // Limit in milliseconds for one wait, not for a whole test: logIn makes three waits in a row,
    // so it can take up to 90 seconds.
    static constexpr int kProgramWaitMs = 30000;

protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in, so without this wrapper SetUp
        // would go on to logIn after a failed start.
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NO_FATAL_FAILURE(logIn());
    }

    // GoogleTest calls this even when SetUp failed fatally, so the user may not be logged in and
    // the delegate may still be null.
    void TearDown() override
    {
        // Logging out finishes later, so it is waited for while the delegate and the server are
        // still alive. The result of the wait is ignored: the resets below have to run after a
        // timeout too.
        if (UserConfig::getUserAlreadyLogin()) {
            UserConfig::logout();
            corvanel::test::waitUntil(
                [] { return !UserConfig::getUserAlreadyLogin() && !UserConfig::logoutInProgress(); }, kProgramWaitMs);
        }
        corvanel::SecretStore::instance().setInMemoryServiceForTesting(false);
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        delegate.reset();
        ShellHooks::instance() = {};
        HomeRegistry::instance().clear();
        MCMsgHomeVC::setChatFrameFactory({});
        MCNotifyCenter::onLogout();
        corvanel::DesktopNotifier::setShared(nullptr);
        corvanel::LauncherBadge::setShared(nullptr);
        corvanel::DeviceIdentity::setShared(nullptr);
        corvanel::Clock::reset();
    }

    // The local server with the demo company, and the program on its login screens.
    void startProgram()
    {
        corvanel::Clock::reset();
        server.setRecording(true); // the link's login frames are waited for
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        corvanel::DeviceIdentity::setShared(
            std::make_unique<corvanel::FakeDeviceIdentity>(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")));
        corvanel::DesktopNotifier::setShared(std::make_unique<corvanel::FakeDesktopNotifier>());
        corvanel::LauncherBadge::setShared(std::make_unique<corvanel::FakeLauncherBadge>());
        corvanel::SecretStore::instance().setFileFallbackOnly(true);
        corvanel::SecretStore::instance().setInMemoryServiceForTesting(true);
        // Cleared before the two install calls, since clearing afterwards would drop whatever they
        // register here.
        ShellHooks::instance() = {};
        HomeRegistry::instance().clear();
        DirectoryArea::install();
        ChatArea::install();
        ASSERT_NO_FATAL_FAILURE(launch());
    }

    // The program starts, on its login screens.
    void launch()
    {
        ShellEnvironment environment;
        environment.serverURL = server.baseUrl().toString();
        environment.messagePort = server.tcpPort();
        delegate = std::make_unique<AppDelegate>(environment);
        ASSERT_TRUE(delegate->launch());
        ASSERT_FALSE(home());
    }

    // The demo user logs in on the account panel of the login screens, and the message link
    // logs in with them.
    void logIn()
    {
        MCLoginHomeVC* login = nullptr;
        ASSERT_TRUE(corvanel::test::waitUntil([&] {
            login = qobject_cast<MCLoginHomeVC*>(MCHomeWC::homeWindow()->centralWidget());
            return login != nullptr;
        }, kProgramWaitMs));
        MCLoginByAccountVC* panel = login->viewAccount();
        panel->txtName()->setText(QString::fromLatin1(corvanel::testserver::kDemoAccount.account));
        panel->txtPwd()->setText(QString::fromLatin1(corvanel::testserver::kDemoAccount.password));
        panel->btnRememberMe()->setChecked(false);
        panel->clickAtLoginBtn();
        // A visible home view does not prove that the link is up, so each has its own wait and its
        // own failure text.
        ASSERT_TRUE(corvanel::test::waitUntil([] { return home() && home()->isVisible(); }, kProgramWaitMs))
            << "the home view shows";
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return linkLoggedIn(); }, kProgramWaitMs))
            << "the message link logs in";
    }

    // True once both ends agree: the client has sent its token, and a server connection carries
    // the current user's token. The check for an empty token keeps two empty strings from counting
    // as a match.
    bool linkLoggedIn() const
    {
        if (!CLNMessageSocketMgr::sharedInstance().tokenSNSent()) {
            return false;
        }
        const QString token = CLNCommonConfig::currentUserToken();
        for (const int id : server.connectionIds()) {
            if (!token.isEmpty() && server.linkSessionToken(id) == token) {
                return true;
            }
        }
        return false;
    }

    // Null without a window or while another widget, such as the login screens, is the central
    // one.
    static MCHomeVC* home()
    {
        MCHomeWC* window = MCHomeWC::homeWindow();
        return window ? qobject_cast<MCHomeVC*>(window->centralWidget()) : nullptr;
    }
    static MCMsgHomeVC* messagesTab()
    {
        QWidget* tab = home() ? home()->tabContainer(QStringLiteral("dialog")) : nullptr;
        return tab ? tab->findChild<MCMsgHomeVC*>() : nullptr;
    }

    // Members are destroyed in reverse order: the delegate goes before the server, and the root
    // outlives both.
    corvanel::test::ScopedTestRoot root;
    corvanel::testserver::TestServer server;
    std::unique_ptr<AppDelegate> delegate;
};
