// Whisper mode belongs to the chat that is in it: however the session ends, and whenever that
// chat closes, whisper mode ends with it and the side bar answers again. The whole client runs
// here (start-up, login screens, home view, messages and contacts tabs) against the local server.

#include "ProgramFixture.h"

#include "chat/ChatArea.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatInputVC.h"
#include "chat/MCChatPrivateFrameVC.h"
#include "chat/MCDialogListVC.h"
#include "chat/MCMsgHomeVC.h"
#include "directory/DirectoryArea.h"
#include "directory/MCEntContactHomeVC.h"
#include "shell/AccountBiz.h"
#include "shell/AppDelegate.h"
#include "shell/AppNotifications.h"
#include "shell/HelperClient.h"
#include "shell/HomeRegistry.h"
#include "shell/LoginScreens.h"
#include "shell/MCHomeSideBarVC.h"
#include "shell/MCHomeVC.h"
#include "shell/MCHomeWC.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCChatBiz.h>
#include <platform/Clock.h>
#include <platform/DesktopNotifier.h>
#include <platform/DeviceIdentity.h>
#include <platform/LauncherBadge.h>
#include <platform/NotificationCenter.h>
#include <platform/SecretStore.h>
#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <TestSupport.h>

#include <functional>
#include <memory>

using corvanel::test::waitUntil;

namespace {

constexpr int kWhisperWaitMs = ProgramTest::kProgramWaitMs;
// 杨磊, whose private chat goes into whisper mode.
const QString kWhisperPeer = QStringLiteral("u1007");

class WhisperModeTest : public ProgramTest {
protected:
    static MCChatPrivateFrameVC* shownChat(const QString& employId)
    {
        MCMsgHomeVC* tab = messagesTab();
        auto* frame = tab ? qobject_cast<MCChatPrivateFrameVC*>(tab->chatFrame()) : nullptr;
        return frame && frame->isVisible()
                && frame->conversation()->conversationId() == MCConversation::conversationIdWithEmployId(employId)
            ? frame
            : nullptr;
    }

    // The private chat with the employee, opened as a chat starter opens it.
    MCChatPrivateFrameVC* openChat(const QString& employId)
    {
        UICommon::startPrivateChatWithEmployId(employId);
        MCChatPrivateFrameVC* frame = nullptr;
        waitUntil([&] { return (frame = shownChat(employId)) != nullptr; }, kWhisperWaitMs);
        return frame;
    }

    // The whisper button of the input bar, as the user clicks it: the side bar is covered.
    static void turnOnWhisperMode(MCChatPrivateFrameVC* frame)
    {
        QPushButton* button = frame->inputBar()->toolButton(QStringLiteral("悄悄话"));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(frame->dialog()->secretTimerActive());
        MCHomeSideBarVC* bar = home()->sideBar();
        ASSERT_TRUE(bar->blurView());
        ASSERT_FALSE(bar->btnContact()->isEnabled());
        ASSERT_TRUE(MCHomeSideBarVC::isSecretMode());
    }

    // The side bar answers: the contacts tab shows on a click, and the settings menu opens with
    // its logout and quit entries.
    static void expectTheSideBarAnswers()
    {
        MCHomeVC* shown = home();
        ASSERT_TRUE(shown);
        MCHomeSideBarVC* bar = shown->sideBar();
        EXPECT_FALSE(MCHomeSideBarVC::isSecretMode());
        EXPECT_FALSE(bar->blurView());
        QTest::mouseClick(bar->btnContact(), Qt::LeftButton);
        EXPECT_EQ(shown->oldKey(), QStringLiteral("entContact"));
        QWidget* contacts = shown->tabContainer(QStringLiteral("entContact"));
        EXPECT_TRUE(contacts && contacts->isVisible() && contacts->findChild<MCEntContactHomeVC*>())
            << "the contacts tab shows";

        QTest::mouseClick(bar->btnSetting(), Qt::LeftButton);
        QPointer<QMenu> menu;
        EXPECT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->objectName() == QStringLiteral("settingMenu");
        }, kWhisperWaitMs)) << "the settings menu opens";
        if (menu) {
            for (const char* entry : { "menuLogout", "menuExit" }) {
                const QAction* action = menu->findChild<QAction*>(QLatin1String(entry));
                EXPECT_TRUE(action && action->isEnabled()) << entry;
            }
            menu->close();
        }
    }

    // The message box that the login screens bring with the server's word, answered with OK.
    static void answerTheAlert(const QString& text)
    {
        QMessageBox* box = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            box = MCHomeWC::homeWindow()->findChild<QMessageBox*>(QStringLiteral("UICommonAlert"));
            return box && box->isVisible();
        }, kWhisperWaitMs));
        EXPECT_TRUE(box->informativeText().contains(text)) << box->informativeText().toStdString();
        ASSERT_FALSE(box->buttons().isEmpty());
        QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
    }

};

} // namespace

// Each way a session ends, with and without whisper mode on in a private chat: after the next
// login the side bar answers (the contacts tab shows, the settings menu opens).
TEST_F(WhisperModeTest, EveryEndOfTheSessionEndsWhisperMode)
{
    const QString forced = QStringLiteral("您的账号在另一台设备登录");
    const struct {
        const char* name;
        std::function<void()> end;
        bool alert; // the login screens come with the server's word
        bool quits;
    } ways[] = {
        { "forced on the message link",
            [this, &forced] {
                ASSERT_GT(corvanel::testserver::ChatService::pushLoginEvent(server, UserConfig::getUserId(), 3,
                              CLNCommonConfig::currentUserTokenSN(), forced),
                    0);
            },
            true, false },
        { "forced by an HTTP reply",
            [this, &forced] {
                // The app centre's list, as any request of the session may be answered.
                const QString path = QStringLiteral("vclient/appMgr/getAppBriefs");
                server.enqueueReply(path, corvanel::testserver::HttpReply::forcedLogout(forced));
                HelperClient::commonPostRequest(path, {}, {});
            },
            true, false },
        { "logout from the settings menu",
            [] {
                // The menu as the settings button opens it (in whisper mode the button itself
                // takes no click).
                std::unique_ptr<QMenu> menu(home()->sideBar()->createSettingMenu());
                menu->findChild<QAction*>(QStringLiteral("menuLogout"))->trigger();
                ASSERT_TRUE(waitUntil([] { return UserConfig::logoutInProgress() || !UserConfig::getUserAlreadyLogin(); },
                    kWhisperWaitMs));
            },
            false, false },
        { "quit",
            [this] {
                // As the quit entry and a signal from the desktop do, while the program runs.
                QTimer::singleShot(0, [] { AppDelegate::requestQuit(); });
                QTimer guard;
                guard.setSingleShot(true);
                QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
                guard.start(kWhisperWaitMs);
                const int code = QApplication::exec();
                guard.stop();
                ASSERT_EQ(code, 0);
                delegate.reset();
                CLNMessageSocketMgr::sharedInstance().shutdown();
            },
            false, true },
    };
    for (const auto& way : ways) {
        for (const bool whisper : { true, false }) {
            SCOPED_TRACE(std::string(way.name) + (whisper ? ", in whisper mode" : ", not in whisper mode"));
            MCChatPrivateFrameVC* frame = openChat(kWhisperPeer);
            ASSERT_TRUE(frame);
            if (whisper) {
                ASSERT_NO_FATAL_FAILURE(turnOnWhisperMode(frame));
            }

            ASSERT_NO_FATAL_FAILURE(way.end());
            if (way.quits) {
                ASSERT_NO_FATAL_FAILURE(launch());
            } else {
                ASSERT_TRUE(waitUntil([] { return !home() && !UserConfig::getUserAlreadyLogin(); }, kWhisperWaitMs))
                    << "the login screens come back";
            }
            if (way.alert) {
                ASSERT_NO_FATAL_FAILURE(answerTheAlert(forced));
            }

            ASSERT_NO_FATAL_FAILURE(logIn());
            expectTheSideBarAnswers();
            if (HasFailure()) {
                return;
            }
        }
    }
}

// A chat in whisper mode that closes, because another chat opened (a click on its desktop
// notice) or because it was taken off the list from the window's menu, ends whisper mode: the
// side bar and the conversation list answer again, and the chat opens again out of it.
TEST_F(WhisperModeTest, ClosingTheChatEndsItsWhisperMode)
{
    const QString other = QStringLiteral("u1004");
    ASSERT_GT(corvanel::testserver::ChatService::deliverText(server, other, UserConfig::getUserId(), QStringLiteral("在吗")), 0);
    ASSERT_TRUE(waitUntil(
        [&] { return MCChatBiz::findConversationById(MCConversation::conversationIdWithEmployId(other)) != nullptr; },
        kWhisperWaitMs));
    const struct {
        const char* name;
        std::function<void()> close;
    } ways[] = {
        { "another chat opened from its notice",
            [&other] {
                const QString id = MCConversation::conversationIdWithEmployId(other);
                int selected = 0;
                QObject context;
                corvanel::NotificationCenter::defaultCenter().observe(kNotifyDialogSelectConversationById, &context,
                    [&](const corvanel::Notification& n) { selected += n.userInfo.value(kNotifyKeyConversationId) == id; });
                MCMsgHomeVC::didActivateNotification({ { kNotifyKeyConversationId, id } });
                ASSERT_TRUE(waitUntil([&] { return shownChat(other) != nullptr; }, kWhisperWaitMs));
                // The click selects the chat once more a moment later: the chat opened next
                // comes after it.
                ASSERT_TRUE(waitUntil([&] { return selected == 2; }, kWhisperWaitMs));
            } },
        { "removed from the list by the window's menu",
            [] {
                QAction* remove = nullptr;
                for (QAction* action : MCHomeWC::homeWindow()->chatMenu()->actions()) {
                    if (action->text() == QStringLiteral("从会话列表移除")) {
                        remove = action;
                    }
                }
                ASSERT_TRUE(remove);
                remove->trigger();
            } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        QPointer<MCChatPrivateFrameVC> frame = openChat(kWhisperPeer);
        ASSERT_TRUE(frame);
        ASSERT_NO_FATAL_FAILURE(turnOnWhisperMode(frame));
        MCDialogListVC* list = messagesTab()->listVC();
        ASSERT_FALSE(list->tableView()->isEnabled());

        ASSERT_NO_FATAL_FAILURE(way.close());
        ASSERT_TRUE(waitUntil([&] { return frame.isNull(); }, kWhisperWaitMs)) << "the chat closed";
        EXPECT_TRUE(list->tableView()->isEnabled()) << "the list answers";

        frame = openChat(kWhisperPeer);
        ASSERT_TRUE(frame);
        EXPECT_FALSE(frame->dialog()->secretTimerActive());
        EXPECT_FALSE(frame->conversation()->isSecret());
        EXPECT_TRUE(frame->inputBar()->toolButtonTips().contains(QStringLiteral("悄悄话"))) << "the input is out of whisper mode";
        expectTheSideBarAnswers();
        if (HasFailure()) {
            return;
        }
    }
}
