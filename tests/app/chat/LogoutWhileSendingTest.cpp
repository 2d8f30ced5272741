// A logout ends what the user handed over and is still on its way, and keeps nothing of it: the
// user is asked first. Staying lets it arrive; going ends it at once. The whole client runs here
// against the local server.

#include "ProgramFixture.h"

#include "chat/MCChatOutbox.h"
#include "shell/MCHomeSideBarVC.h"
#include "shell/MCHomeVC.h"
#include "shell/MCHomeWC.h"
#include "shell/UserConfig.h"

#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <testserver/ChatService.h>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <TestSupport.h>

#include <algorithm>
#include <memory>

using corvanel::test::waitUntil;

namespace {

const QString kPiecePath = QStringLiteral("storage/file/saveChunkedFile");
const QString kLogoutPath = QStringLiteral("vclient/account/logout");

class LogoutWhileSendingTest : public ProgramTest {
protected:
    static void logOutFromTheMenu()
    {
        std::unique_ptr<QMenu> menu(home()->sideBar()->createSettingMenu());
        menu->findChild<QAction*>(QStringLiteral("menuLogout"))->trigger();
    }
    static QMessageBox* question()
    {
        return MCHomeWC::homeWindow()->findChild<QMessageBox*>(QStringLiteral("logoutWithUnsentMessagesConfirm"));
    }
    static void click(QMessageBox* box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == role) {
                button->click();
                return;
            }
        }
        FAIL() << "no button of role " << role;
    }
    // A file of its own (the server knows a file it has by its contents) handed over in the
    // chat with 李伟, its upload held by the server.
    void sendAHeldFile(const QString& name, char fill)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300000, fill));
        file.close();
        MCConversationPtr conversation;
        ASSERT_TRUE(waitUntil(
            [&] { return (conversation = MCChatBiz::findConversationById(QStringLiteral("prv_u1003"))) != nullptr; },
            kProgramWaitMs));
        server.holdReplies(kPiecePath);
        const int pieces = int(server.requests(kPiecePath).size());
        MCChatOutbox::instance().sendFile(conversation, path);
        ASSERT_TRUE(waitUntil([&] { return int(server.requests(kPiecePath).size()) > pieces; }, kProgramWaitMs));
        ASSERT_FALSE(MCChatOutbox::instance().idle());
    }
    int filesReceived() const
    {
        const auto all = corvanel::testserver::ChatService::received(server);
        return int(std::count_if(all.cbegin(), all.cend(), [](const auto& frame) { return frame.contentType == QLatin1String("ANNEX"); }));
    }

    QTemporaryDir files;
};

TEST_F(LogoutWhileSendingTest, ALogoutAsksFirstWhileWhatWasSentIsOnItsWay)
{
    const int logouts = server.requestCount(kLogoutPath);
    ASSERT_NO_FATAL_FAILURE(sendAHeldFile(QStringLiteral("报告.pdf"), 'a'));

    // Staying, the default: the session goes on and the file arrives.
    logOutFromTheMenu();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = question()) != nullptr; }, kProgramWaitMs));
    ASSERT_TRUE(box->defaultButton());
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
    EXPECT_TRUE(box->text().contains(QStringLiteral("不会再发送"))) << box->text().toStdString();
    click(box, QMessageBox::RejectRole);
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }, kProgramWaitMs));
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
    EXPECT_EQ(server.requestCount(kLogoutPath), logouts);
    server.releaseHeldReplies(kPiecePath);
    ASSERT_TRUE(waitUntil([&] { return MCChatOutbox::instance().idle(); }, kProgramWaitMs));
    ASSERT_TRUE(waitUntil([&] { return filesReceived() == 1; }, kProgramWaitMs));

    // Going: the logout ends what is on its way, and nothing of it is sent afterwards.
    ASSERT_NO_FATAL_FAILURE(sendAHeldFile(QStringLiteral("第二份.pdf"), 'b'));
    logOutFromTheMenu();
    ASSERT_TRUE(waitUntil([&] { return (box = question()) != nullptr; }, kProgramWaitMs));
    click(box, QMessageBox::DestructiveRole);
    ASSERT_TRUE(waitUntil([] { return !UserConfig::getUserAlreadyLogin() && !UserConfig::logoutInProgress(); }, kProgramWaitMs));
    EXPECT_EQ(server.requestCount(kLogoutPath), logouts + 1);
    EXPECT_TRUE(MCChatOutbox::instance().idle());
    server.releaseHeldReplies(kPiecePath);
    QTest::qWait(500);
    EXPECT_EQ(filesReceived(), 1);
}

// With nothing on its way, a logout asks nothing.
TEST_F(LogoutWhileSendingTest, ALogoutWithNothingOnItsWayAsksNothing)
{
    ASSERT_TRUE(MCChatOutbox::instance().idle());
    logOutFromTheMenu();
    ASSERT_TRUE(waitUntil([] { return !UserConfig::getUserAlreadyLogin(); }, kProgramWaitMs));
    EXPECT_EQ(question(), nullptr);
}

} // namespace
