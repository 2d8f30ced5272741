// A logout ends what the user handed over and is still on its way, and keeps nothing of it: the
// user is asked first. Staying lets it arrive; going ends it at once. The whole client runs here
// against the local server.

#include "FileWorkersHeld.h"
#include "ProgramFixture.h"

#include "chat/MCChatOutbox.h"
#include "chat/MCFailedSendCopies.h"
#include "shell/MCHomeSideBarVC.h"
#include "shell/MCHomeVC.h"
#include "shell/MCHomeWC.h"
#include "shell/HelperClient.h"
#include "shell/UserConfig.h"

#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessage.h>
#include <testserver/ChatService.h>

#include <CLNCommon/CLNCommonNetwork.h>
#include <platform/Clock.h>

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <StoreQuery.h>
#include <TestSupport.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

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
    static MCConversationPtr chatWithLiWei()
    {
        MCConversationPtr conversation;
        waitUntil([&] { return (conversation = MCChatBiz::findConversationById(QStringLiteral("prv_u1003"))) != nullptr; },
            kProgramWaitMs);
        return conversation;
    }
    // A file of its own (the server knows a file it has by its contents) handed over in the
    // chat with 李伟, its upload held by the server at its first piece.
    void sendAHeldFile(const QString& name, char fill, qint64 bytes = 300000)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, fill));
        file.close();
        const MCConversationPtr conversation = chatWithLiWei();
        ASSERT_TRUE(conversation);
        server.holdReplies(kPiecePath);
        const int pieces = int(server.requests(kPiecePath).size());
        MCChatOutbox::instance().sendFile(conversation, path);
        ASSERT_TRUE(waitUntil([&] { return int(server.requests(kPiecePath).size()) > pieces; }, kProgramWaitMs));
        ASSERT_FALSE(MCChatOutbox::instance().idle());
    }
    static bool loggedOut() { return !UserConfig::getUserAlreadyLogin() && !UserConfig::logoutInProgress(); }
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
    // What has not gone out ends; what the server already has may still arrive.
    for (const QString& part : { QStringLiteral("尚未发出的消息将不再发送"), QStringLiteral("已发到服务器的仍可能送达") }) {
        EXPECT_TRUE(box->text().contains(part)) << box->text().toStdString();
    }
    click(box, QMessageBox::RejectRole);
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }, kProgramWaitMs));
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
    EXPECT_EQ(server.requestCount(kLogoutPath), logouts);
    server.releaseHeldReplies(kPiecePath);
    ASSERT_TRUE(waitUntil([&] { return MCChatOutbox::instance().idle(); }, kProgramWaitMs));
    ASSERT_TRUE(waitUntil([&] { return filesReceived() == 1; }, kProgramWaitMs));

    // Going: the logout ends what is on its way, and nothing of it is sent afterwards. The file
    // has three pieces, the first held at the server while the logout runs.
    ASSERT_NO_FATAL_FAILURE(sendAHeldFile(QStringLiteral("第二份.pdf"), 'b', 2 * 1024 * 1024 + 4096));
    const int pieces = int(server.requests(kPiecePath).size());
    logOutFromTheMenu();
    ASSERT_TRUE(waitUntil([&] { return (box = question()) != nullptr; }, kProgramWaitMs));
    click(box, QMessageBox::DestructiveRole);
    ASSERT_TRUE(waitUntil(loggedOut, kProgramWaitMs));
    EXPECT_EQ(server.requestCount(kLogoutPath), logouts + 1);
    EXPECT_TRUE(MCChatOutbox::instance().idle());
    // The next session starts before the ended upload hears back from the server.
    ASSERT_NO_FATAL_FAILURE(logIn());
    server.releaseHeldReplies(kPiecePath);
    ASSERT_TRUE(waitUntil([] { return MCChatBiz::uploadsAtPathRunning() == 0; }, kProgramWaitMs))
        << "the ended upload heard the server's answer to its first piece";
    EXPECT_EQ(int(server.requests(kPiecePath).size()), pieces) << "no later piece was asked for";
    EXPECT_EQ(filesReceived(), 1);
    // No row of it, sending or failed, reached the new session's store either.
    EXPECT_EQ(storeScalar("SELECT COUNT(1) FROM message WHERE cid = ? AND msgStatus IN (2, 3)",
                  QStringLiteral("prv_u1003")).toInt(),
        0);
}

// A text the link has taken and the server has not confirmed is on its way too: the logout asks,
// and going leaves nothing waiting to settle in a later session.
TEST_F(LogoutWhileSendingTest, ALogoutAsksWhileATextWaitsForTheServersConfirmation)
{
    corvanel::testserver::ChatService::setSendAnswer(server, corvanel::testserver::ChatService::SendAnswer::Silence);
    const MCConversationPtr conversation = chatWithLiWei();
    ASSERT_TRUE(conversation);
    const int before = int(corvanel::testserver::ChatService::received(server).size());
    MCChatOutbox::instance().send(conversation,
        MCMessage::buildTextMsgWithString(QStringLiteral("服务器没回音"), MCChatType::Private, QStringLiteral("u1003")), false);
    ASSERT_TRUE(waitUntil(
        [&] { return int(corvanel::testserver::ChatService::received(server).size()) > before; }, kProgramWaitMs));
    EXPECT_TRUE(MCChatOutbox::instance().idle()) << "the outbox has handed it to the link";
    EXPECT_EQ(MCMessage::unsettledSendCount(), 1);

    logOutFromTheMenu();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = question()) != nullptr; }, kProgramWaitMs));
    click(box, QMessageBox::DestructiveRole);
    ASSERT_TRUE(waitUntil(loggedOut, kProgramWaitMs));
    EXPECT_EQ(MCMessage::unsettledSendCount(), 0);
}

// A session that ends while the question is open (forced off by the server) takes the question
// along: the login screen is not covered by it, and nothing logs out a second time.
TEST_F(LogoutWhileSendingTest, ASessionEndedWhileTheQuestionIsOpenTakesTheQuestionAlong)
{
    const QString forced = QStringLiteral("您的账号在另一台设备登录");
    const struct {
        const char* name;
        std::function<void()> end;
    } ways[] = {
        { "forced on the message link",
            [&] {
                ASSERT_GT(corvanel::testserver::ChatService::pushLoginEvent(
                              server, UserConfig::getUserId(), 3, CLNCommonConfig::currentUserTokenSN(), forced),
                    0);
            } },
        { "forced by an HTTP reply",
            [&] {
                const QString path = QStringLiteral("vclient/appMgr/getAppBriefs");
                server.enqueueReply(path, corvanel::testserver::HttpReply::forcedLogout(forced));
                HelperClient::commonPostRequest(path, {}, {});
            } },
    };
    char fill = 'p'; // each file its own bytes, so the server never has it already
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        if (fill != 'p') {
            ASSERT_NO_FATAL_FAILURE(logIn());
        }
        ASSERT_NO_FATAL_FAILURE(sendAHeldFile(QStringLiteral("%1.pdf").arg(QString::fromUtf8(way.name)), fill++));
        logOutFromTheMenu();
        QPointer<QMessageBox> box;
        ASSERT_TRUE(waitUntil([&] { return (box = question()) != nullptr; }, kProgramWaitMs));
        const int logouts = server.requestCount(kLogoutPath);
        way.end();
        ASSERT_TRUE(waitUntil([] { return loggedOut() && !home(); }, kProgramWaitMs));
        EXPECT_TRUE(waitUntil([&] { return box.isNull(); }, kProgramWaitMs)) << "the question went with the session";
        if (box) {
            click(box, QMessageBox::DestructiveRole);
        }
        EXPECT_EQ(server.requestCount(kLogoutPath), logouts + 1) << "one logout, the forced one";
        // The server's word, then the login screen takes the user's input.
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            alert = MCHomeWC::homeWindow()->findChild<QMessageBox*>(QStringLiteral("UICommonAlert"));
            return alert && alert->isVisible();
        }, kProgramWaitMs));
        ASSERT_FALSE(alert->buttons().isEmpty());
        QTest::mouseClick(alert->buttons().constFirst(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }, kProgramWaitMs));
        server.releaseHeldReplies(kPiecePath);
        server.clearReplies(kPiecePath);
    }
}

// A failed upload's copy still waiting on the file pool when the user logs out is never made:
// the logout removed the user's folder, and nothing of the ended session makes it again.
TEST_F(LogoutWhileSendingTest, ACopyWaitingAtALogoutMakesNoFolderOfTheUserAgain)
{
    const QString userFolder = MCChatOutbox::cacheRoot();
    ASSERT_FALSE(userFolder.isEmpty());
    ASSERT_TRUE(QFileInfo(userFolder).isDir());
    const MCConversationPtr conversation = chatWithLiWei();
    ASSERT_TRUE(conversation);
    const QString path = files.filePath(QStringLiteral("未发出.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300000, 'u'));
    file.close();

    // Its upload fails at the first piece, and the file pool is held from then on: the copy the
    // failure asks for waits there.
    server.enqueueReply(kPiecePath, corvanel::testserver::HttpReply::httpStatus(500));
    std::optional<corvanel::test::FileWorkersHeld> workers;
    QObject context;
    QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &context, [&](const QString& at) {
        if (at == kPiecePath && !workers) {
            workers.emplace();
        }
    });
    MCChatOutbox::instance().sendFile(conversation, path);
    ASSERT_TRUE(waitUntil([&] { return workers && MCChatOutbox::instance().idle(); }, kProgramWaitMs));
    const QString failed = storeScalar("SELECT msgId FROM message WHERE cid = ? AND msgStatus = 3", QStringLiteral("prv_u1003"));
    ASSERT_FALSE(failed.isEmpty());
    ASSERT_TRUE(MCFailedSendCopies::copying(failed));

    // Nothing is on its way: the logout asks nothing.
    logOutFromTheMenu();
    ASSERT_TRUE(waitUntil(loggedOut, kProgramWaitMs));
    EXPECT_FALSE(QFileInfo::exists(userFolder)) << "the logout removed the user's folder";
    workers->release();
    ASSERT_TRUE(waitUntil([&] { return !MCFailedSendCopies::copying(failed); }, kProgramWaitMs));
    EXPECT_FALSE(QFileInfo::exists(userFolder)) << "the copy made the user's folder again";
}

// With nothing on its way, a logout asks nothing.
TEST_F(LogoutWhileSendingTest, ALogoutWithNothingOnItsWayAsksNothing)
{
    ASSERT_TRUE(MCChatOutbox::instance().idle());
    logOutFromTheMenu();
    ASSERT_TRUE(waitUntil([] { return !UserConfig::getUserAlreadyLogin(); }, kProgramWaitMs));
    EXPECT_EQ(question(), nullptr);
}

// ---- how long the end of a session takes ------------------------------------------------------

// What holds up the end of the session.
enum class Holdup {
    ServerSilent, // the server takes the logout and never answers it
    ServerStopped, // nothing listens any more
    CallNotLeft, // leaving the call never comes back (the server answers)
};

struct EndCase {
    const char* name;
    bool quit; // the program's quit, else a logout from the menu
    Holdup holdup;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

// A logout or a quit waits for the call to be left and for the server's answer only a moment
// (three seconds of rule time, here scaled), never the logout request's own time-out (ten seconds),
// and the server is told even when leaving the call holds the wait up to its end.
class SessionEndTimeTest : public LogoutWhileSendingTest, public ::testing::WithParamInterface<EndCase> {
protected:
    static constexpr double kTimeScale = 0.5;
    static constexpr int kWaitRuleMs = 3000;
    // What the local work of the end takes at most on a loaded machine (not rule time).
    static constexpr int kLocalWorkMs = 1000;
};

TEST_P(SessionEndTimeTest, EndsWithinTheWaitWhateverHoldsItUp)
{
    const EndCase& c = GetParam();
    corvanel::Clock::setTimeScale(kTimeScale);
    const int logouts = server.requestCount(kLogoutPath);
    std::function<void()> neverCalled; // the call's leaving keeps what it was to call, and never calls it
    switch (c.holdup) {
    case Holdup::ServerSilent:
        server.setReply(kLogoutPath, corvanel::testserver::HttpReply::silent());
        break;
    case Holdup::ServerStopped:
        server.stop();
        break;
    case Holdup::CallNotLeft:
        ShellHooks::instance().leaveCallBeforeLogout = [&](std::function<void()> then) { neverCalled = std::move(then); };
        break;
    }

    QElapsedTimer took;
    took.start();
    if (c.quit) {
        QTimer::singleShot(0, [] { AppDelegate::requestQuit(); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(corvanel::test::kPatienceMs);
        ASSERT_EQ(QApplication::exec(), 0);
    } else {
        logOutFromTheMenu();
        ASSERT_TRUE(waitUntil([] { return loggedOut() && !home(); }, kProgramWaitMs));
    }
    const qint64 elapsed = took.elapsed();
    EXPECT_LT(elapsed, corvanel::Clock::scaled(kWaitRuleMs) + kLocalWorkMs);
    EXPECT_FALSE(UserConfig::logoutInProgress());
    if (c.holdup == Holdup::ServerStopped) {
        return;
    }
    // The server is told: a logout sends its request also when leaving the call held the wait up;
    // a quit at least hands the link's logout frame to the system before the program ends.
    if (c.quit) {
        EXPECT_TRUE(server.waitForFrame(QStringLiteral("DEVICELOGOUT")));
    } else {
        EXPECT_TRUE(waitUntil([&] { return server.requestCount(kLogoutPath) == logouts + 1; }, kProgramWaitMs));
    }
}

INSTANTIATE_TEST_SUITE_P(LogoutWhileSending, SessionEndTimeTest,
    ::testing::Values(EndCase { "LogoutServerSilent", false, Holdup::ServerSilent },
        EndCase { "LogoutServerStopped", false, Holdup::ServerStopped },
        EndCase { "LogoutCallNotLeft", false, Holdup::CallNotLeft },
        EndCase { "QuitServerSilent", true, Holdup::ServerSilent },
        EndCase { "QuitServerStopped", true, Holdup::ServerStopped },
        EndCase { "QuitCallNotLeft", true, Holdup::CallNotLeft }),
    [](const auto& info) { return std::string(info.param.name); });

// The answer to a logout that the user no longer waited for, coming once they have logged in
// again, leaves the new session alone.
TEST_F(LogoutWhileSendingTest, ALateAnswerToTheLogoutLeavesTheNextSessionAlone)
{
    corvanel::Clock::setTimeScale(0.5);
    server.holdReplies(kLogoutPath);
    logOutFromTheMenu();
    ASSERT_TRUE(waitUntil([] { return loggedOut() && !home(); }, kProgramWaitMs));
    ASSERT_NO_FATAL_FAILURE(logIn());
    const QString token = CLNCommonConfig::currentUserToken();
    ASSERT_FALSE(token.isEmpty());

    // The manager hears of an answer just before the request's own handling of it, in the same
    // turn of the loop.
    bool answered = false;
    QObject context;
    QObject::connect(CLNCommonNetwork::sessionManager(), &QNetworkAccessManager::finished, &context,
        [&](QNetworkReply* reply) { answered = answered || reply->url().path().endsWith(kLogoutPath); });
    server.releaseHeldReplies(kLogoutPath);
    ASSERT_TRUE(waitUntil([&] { return answered; }, kProgramWaitMs));
    EXPECT_TRUE(CLNCommonConfig::isLoggedIn());
    EXPECT_EQ(CLNCommonConfig::currentUserToken(), token);
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
}


} // namespace
