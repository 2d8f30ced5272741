// A colleague renamed in the directory: once the server says the directory changed, the private
// chat with them reads the new name before the screens are told, whichever call-back object the
// session has (the calls area's, or the session's own when the calls area is not built in), and
// the title of that chat, open at the time, follows.

#include "calls/CLNActionDelegateHandler.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatPrivateFrameVC.h"
#include "shell/AccountBiz.h"
#include "shell/AppNotifications.h"
#include "shell/ShellHooks.h"

#include "LinkedClientFixture.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNActionDelegate.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/NotificationCenter.h>
#include <testserver/ChatService.h>
#include <testserver/Company.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

namespace {

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

const QString kPeer = QStringLiteral("u1003");

// The demo user on the link, with the directory downloaded and a private chat with kPeer.
class PrivateTitleTest : public LinkedClientTest {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        CLNCommonConfig::setServerURL(server.baseUrl().toString());
        CLNContactDBUtil::initDB();
        bool in = false;
        C2Biz::downloadContactWithForce(true, [&in] { in = true; }, {});
        ASSERT_TRUE(waitUntil([&] { return in; }, kWaitMs));
        ASSERT_GT(ChatService::deliver(server, session.userId,
                      { { QStringLiteral("senderId"), kPeer }, { QStringLiteral("target"), session.userId },
                          { QStringLiteral("msgType"), 10 }, { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") },
                          { QStringLiteral("content"), QStringLiteral("在吗") } }),
            0);
        ASSERT_TRUE(waitUntil([&] { return (chat = MCChatBiz::findConversationById(QStringLiteral("prv_") + kPeer)) != nullptr; },
            kWaitMs));
        // What the chat reads when the screens are told, as they draw it then.
        corvanel::NotificationCenter::defaultCenter().addObserver(
            kNotifyContactUpdated, [this](const corvanel::Notification&) { titlesWhenTold.append(chat->displayTitle()); },
            &context);
    }

    void TearDown() override
    {
        MCMessageConfig::setActionDelegate(nullptr);
        ShellHooks::instance() = hooksBefore;
        CLNCommonConfig::setServerURL(QString());
        C2Biz::clearEmployCache();
        LinkedClientTest::TearDown();
    }

    // The server renames kPeer (in Chinese and in English) and moves its directory on.
    void renameOnServer(const QString& name, const QString& nameEn = {})
    {
        corvanel::testserver::Employee* peer = server.company().employee(kPeer);
        ASSERT_TRUE(peer);
        peer->name = name;
        peer->nameEn = nameEn.isEmpty() ? name : nameEn;
        server.company().contacts.directoryTimeStamp += 60000;
    }

    // The link's read queue tells the installed call-back object that the directory changed.
    static void directoryChangedOnTheLink()
    {
        const CLNActionDelegatePtr delegate = MCMessageConfig::actionDelegate();
        ASSERT_TRUE(delegate);
        QThread* thread = QThread::create([delegate] { delegate->contactUpdated(); });
        thread->start();
        thread->wait();
        delete thread;
    }

    const ShellHooks hooksBefore = ShellHooks::instance();
    MCConversationPtr chat;
    QStringList titlesWhenTold;
};

TEST_F(PrivateTitleTest, ADirectoryChangeRetitlesThePrivateChatBeforeTheScreensAreTold)
{
    const struct {
        const char* delegate;
        std::function<void()> install;
        QString name;
    } cases[] = {
        { "the calls area's", [] { CLNActionDelegateHandler::createDelegate(); }, QStringLiteral("王五一") },
        { "the session's own",
            [] {
                ShellHooks::instance().installActionDelegate = {};
                DataSetup::installMessagingDelegate();
            },
            QStringLiteral("Wang Wu") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delegate);
        MCMessageConfig::setActionDelegate(nullptr);
        c.install();
        ASSERT_NE(chat->displayTitle(), c.name);
        renameOnServer(c.name);
        titlesWhenTold.clear();
        directoryChangedOnTheLink();
        ASSERT_TRUE(waitUntil([&] { return !titlesWhenTold.isEmpty(); }, kWaitMs));
        EXPECT_EQ(titlesWhenTold, QStringList { c.name });
        EXPECT_EQ(chat->displayTitle(), c.name);
        EXPECT_EQ(MCChatBiz::findConversationById(QStringLiteral("prv_") + kPeer)->displayTitle(), c.name);
        EXPECT_EQ(C2Biz::findEmployById(kPeer)->name(), c.name);
    }
}

// A Chinese and an English client each have the chat with kPeer open when the enterprise renames
// them: the chat's title reads the new name in the client's language while the chat stays open.
TEST_F(PrivateTitleTest, ARenameWhileThePrivateChatIsOpenRetitlesIt)
{
    ShellHooks::instance().installActionDelegate = {};
    DataSetup::installMessagingDelegate();
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    const auto restore = qScopeGuard([&english] {
        QCoreApplication::removeTranslator(&english);
        I18NUtil::setLanguage({});
    });
    const struct {
        const char* language;
        QString name;
        QString nameEn;
        QString shown;
    } cases[] = {
        { "zh", QStringLiteral("李伟强"), QStringLiteral("Weiqiang Li"), QStringLiteral("李伟强") },
        { "en", QStringLiteral("李文博"), QStringLiteral("Wenbo Li"), QStringLiteral("Wenbo Li") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const bool inEnglish = QLatin1String(c.language) == QLatin1String("en");
        I18NUtil::setLanguage(QString::fromLatin1(c.language));
        if (inEnglish) {
            QCoreApplication::installTranslator(&english);
        }
        MCChatPrivateFrameVC frame(chat);
        frame.resize(800, 600);
        frame.show();
        const QString before = frame.dialog()->titleText();
        ASSERT_FALSE(before.contains(c.shown)) << before.toStdString();

        renameOnServer(c.name, c.nameEn);
        ASSERT_GT(ChatService::pushDirectoryChanged(server, session.userId, QStringLiteral("DEPTUPDATE")), 0);
        EXPECT_TRUE(waitUntil([&] { return frame.dialog()->titleText().contains(c.shown); }, kWaitMs))
            << frame.dialog()->titleText().toStdString();
        EXPECT_EQ(chat->displayTitle(), c.shown);
    }
}

} // namespace
