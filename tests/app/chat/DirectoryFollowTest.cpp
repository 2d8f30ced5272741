// The conversation list follows the directory when it arrives and when it changes, without a
// restart. On a device's first login the directory arrives after the conversation list has been
// built and filled: mentions of the user by name, before and after it, are marked, and private
// chats show their people's photos. When the enterprise renames the user, a mention by the new
// name is marked and one by the old name is not; new photos show in the list and the side bar.

#include "Pictures.h"
#include "ProgramFixture.h"

#include "chat/MCDialogCellDelegate.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCDialogListVC.h"
#include "shell/AppNotifications.h"
#include "shell/ImageUtil.h"
#include "shell/IsolatedText.h"
#include "shell/MCHomeSideBarVC.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <platform/NotificationCenter.h>
#include <testserver/ChatService.h>
#include <testserver/Company.h>

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

const QString kMe = QString::fromLatin1(corvanel::testserver::kDemoAccount.userId); // 王芳, Fang Wang
const QString kColleague = QStringLiteral("u1003"); // 李伟, in the demo user's recent private chats

// The demo user logs in on a device of their own: the directory's archive is held back by the
// server until the test lets it go, so the conversation list is built and filled first.
class DirectoryFollowTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        // Groups of the demo user besides the demo company's two, one per case.
        for (const char* id : { "2103", "2104", "2105", "2106" }) {
            corvanel::testserver::Group group;
            group.id = QString::fromLatin1(id);
            group.name = QStringLiteral("小组 %1").arg(group.id);
            group.ownerId = kColleague;
            group.memberIds = { kColleague, kMe };
            server.company().groups.append(group);
        }
        server.holdReplies(archivePath());
        corvanel::NotificationCenter::defaultCenter().addObserver(
            kNotifyContactUpdated, [this](const corvanel::Notification&) { ++screensTold; }, &context);
        ASSERT_NO_FATAL_FAILURE(logIn());
    }

    void TearDown() override
    {
        corvanel::NotificationCenter::defaultCenter().removeObservers(&context);
        server.releaseHeldReplies(archivePath());
        ProgramTest::TearDown();
    }

    QString archivePath() const { return server.company().contacts.archivePath; }

    static MCDialogListModel* list() { return messagesTab()->listVC()->model(); }

    // The list's row of a conversation as last applied (a default row while it is not listed).
    static MCDialogRow row(const QString& conversationId)
    {
        const int at = list()->rowOf(conversationId);
        return at >= 0 ? list()->rowAt(at) : MCDialogRow();
    }

    // A row's preview as read, without the marks that set names apart for drawing.
    static QString previewText(const QString& conversationId)
    {
        QString text = row(conversationId).preview;
        text.removeIf(IsolatedText::isIsolateControl);
        return text;
    }

    // A text from the colleague to a group, once the list shows it.
    void sayInGroup(const QString& groupId, const QString& text)
    {
        ASSERT_GT(ChatService::deliver(server, kMe,
                      { { QStringLiteral("senderId"), kColleague }, { QStringLiteral("target"), groupId },
                          { QStringLiteral("msgType"), 61 }, { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") },
                          { QStringLiteral("content"), text } }),
            0);
        const QString id = MCConversation::conversationIdWithGroupId(groupId);
        ASSERT_TRUE(waitUntil([&] { return previewText(id).endsWith(text); }, kProgramWaitMs))
            << groupId.toStdString() << ": " << previewText(id).toStdString();
    }

    // The directory's archive is let go, and the screens have been told it is in.
    void directoryArrives()
    {
        const int before = screensTold;
        server.releaseHeldReplies(archivePath());
        ASSERT_TRUE(waitUntil([&] { return screensTold > before && C2Biz::findEmployById(kMe); }, kProgramWaitMs));
    }

    static bool marked(const QString& groupId)
    {
        const MCDialogRow shown = row(MCConversation::conversationIdWithGroupId(groupId));
        return shown.someoneAtMe && shown.preview.startsWith(QStringLiteral("[有人@我]"));
    }

    // The list draws the picture the directory has for the person, not the placeholder.
    static QString drawnPhotoProblem(const QString& employId)
    {
        const MCDialogRow shown = row(MCConversation::conversationIdWithEmployId(employId));
        const EmployEntityPtr employ = C2Biz::findEmployById(employId);
        if (!employ || shown.iconURL != employ->url4Avatar()) {
            return QStringLiteral("icon %1, directory %2")
                .arg(shown.iconURL.toString(), employ ? employ->url4Avatar().toString() : QStringLiteral("-"));
        }
        const MCDialogCellDelegate delegate;
        const QImage drawn = delegate.avatarOf(shown);
        return drawn == ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person.png"))
            ? QStringLiteral("placeholder drawn for %1").arg(shown.iconURL.toString())
            : QString();
    }

    // Each group marked that should be; then the others, stored by now, unmarked.
    template <typename Cases>
    static void expectMarks(const Cases& cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.marked) {
                EXPECT_TRUE(waitUntil([&] { return marked(QString::fromLatin1(c.group)); }, kProgramWaitMs))
                    << previewText(MCConversation::conversationIdWithGroupId(c.group)).toStdString();
            }
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (!c.marked) {
                EXPECT_FALSE(marked(QString::fromLatin1(c.group)));
            }
        }
    }

    QObject context;
    std::atomic<int> screensTold { 0 };
};

} // namespace

// Marks of mentions that came before the directory and after it, by either of the user's names;
// no mark where the user is not mentioned or read the mention already. The private chats listed
// before the directory came show their people's photos.
TEST_F(DirectoryFollowTest, AFirstLoginMarksMentionsAndShowsPhotosOnceTheDirectoryArrives)
{
    const QString privateChat = MCConversation::conversationIdWithEmployId(kColleague);
    ASSERT_TRUE(waitUntil([&] { return list()->rowOf(privateChat) >= 0; }, kProgramWaitMs))
        << "the recent conversations are listed before the directory";
    ASSERT_FALSE(C2Biz::findEmployById(kMe)) << "the directory is not in yet";
    EXPECT_FALSE(row(privateChat).iconURL.isValid()) << "no photo known yet";

    const struct {
        const char* name;
        const char* group;
        QString before; // said before the directory arrives
        bool readBefore; // the user reads the group then, and a plain text follows
        QString after; // said after
        bool marked;
    } cases[] = {
        // 客户端项目组 holds an unread text from its history: the patterns were made before.
        { "mentionAfterTheDirectory", "2001", {}, false, QStringLiteral("@王芳 看一下新版本"), true },
        { "mentionBeforeTheDirectory", "2002", QStringLiteral("@王芳 中午一起吃饭吗"), false, {}, true },
        { "englishNameBefore", "2103", QStringLiteral("@Fang Wang could you check"), false, {}, true },
        { "englishNameAfter", "2104", {}, false, QStringLiteral("@Fang Wang see above"), true },
        { "notMentioned", "2105", QStringLiteral("王芳 说过了"), false, QStringLiteral("@王 芳 不是她"), false },
        { "mentionReadAlready", "2106", QStringLiteral("@王芳 这条读过了"), true, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(sayInGroup(QString::fromLatin1(c.group), c.before));
        }
        if (c.readBefore) {
            const MCConversationPtr read = MCChatBiz::findConversationById(MCConversation::conversationIdWithGroupId(c.group));
            ASSERT_TRUE(read);
            bool done = false;
            read->setConversationAsRead([&done](bool) { done = true; });
            ASSERT_TRUE(waitUntil([&] { return done; }, kProgramWaitMs));
            ASSERT_NO_FATAL_FAILURE(sayInGroup(QString::fromLatin1(c.group), QStringLiteral("好的")));
        }
    }

    ASSERT_NO_FATAL_FAILURE(directoryArrives());
    for (const auto& c : cases) {
        if (!c.after.isEmpty()) {
            SCOPED_TRACE(c.name);
            ASSERT_NO_FATAL_FAILURE(sayInGroup(QString::fromLatin1(c.group), c.after));
        }
    }
    expectMarks(cases);

    QString problem;
    EXPECT_TRUE(waitUntil([&] { return (problem = drawnPhotoProblem(kColleague)).isEmpty(); }, kProgramWaitMs))
        << problem.toStdString();
}

// The enterprise renames the user and gives the user and a colleague new photos: a mention by
// the new names is marked and one by the old name is not; the private chat and the side bar show
// the new photos.
TEST_F(DirectoryFollowTest, ARenameOfTheUserIsFollowed)
{
    ASSERT_NO_FATAL_FAILURE(directoryArrives());
    QString problem;
    ASSERT_TRUE(waitUntil([&] { return (problem = drawnPhotoProblem(kColleague)).isEmpty(); }, kProgramWaitMs))
        << problem.toStdString();
    // The patterns are made from the name the user has now.
    ASSERT_NO_FATAL_FAILURE(sayInGroup(QStringLiteral("2002"), QStringLiteral("@王芳 旧名字")));
    ASSERT_TRUE(waitUntil([&] { return marked(QStringLiteral("2002")); }, kProgramWaitMs));

    const QByteArray myPhoto = corvanel::test::pngOf(Qt::red);
    const QByteArray colleaguePhoto = corvanel::test::pngOf(Qt::green);
    server.setReply(QStringLiteral("avatar/u1002-new.png"), corvanel::testserver::HttpReply::raw(myPhoto, "image/png"));
    server.setReply(QStringLiteral("avatar/u1003-new.png"), corvanel::testserver::HttpReply::raw(colleaguePhoto, "image/png"));
    corvanel::testserver::Employee* me = server.company().employee(kMe);
    me->name = QStringLiteral("王一芳");
    me->nameEn = QStringLiteral("Yifang Wang");
    me->photoPath = QStringLiteral("avatar/u1002-new.png");
    server.company().employee(kColleague)->photoPath = QStringLiteral("avatar/u1003-new.png");
    server.company().contacts.directoryTimeStamp += 60000;
    const int before = screensTold;
    ASSERT_GT(ChatService::pushDirectoryChanged(server, kMe, QStringLiteral("DEPTUPDATE")), 0);
    ASSERT_TRUE(waitUntil([&] { return screensTold > before; }, kProgramWaitMs));
    ASSERT_EQ(C2Biz::findEmployById(kMe)->nameChn(), QStringLiteral("王一芳"));

    const struct {
        const char* name;
        const char* group;
        QString text;
        bool marked;
    } cases[] = {
        // Said first: once a later text is marked, this one has been stored too.
        { "oldName", "2001", QStringLiteral("@王芳 还在吗"), false },
        { "newChineseName", "2103", QStringLiteral("@王一芳 请看"), true },
        { "newEnglishName", "2104", QStringLiteral("@Yifang Wang please"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(sayInGroup(QString::fromLatin1(c.group), c.text));
    }
    expectMarks(cases);

    EXPECT_TRUE(waitUntil([&] { return (problem = drawnPhotoProblem(kColleague)).isEmpty(); }, kProgramWaitMs))
        << problem.toStdString();
    EXPECT_TRUE(row(MCConversation::conversationIdWithEmployId(kColleague)).iconURL.toString().endsWith(QStringLiteral("u1003-new.png")));
    const QImage mine = QImage::fromData(myPhoto);
    MCHomeSideBarVC* bar = home()->sideBar();
    EXPECT_TRUE(waitUntil([&] { return bar->userImage() == mine; }, kProgramWaitMs)) << UserConfig::getUserImage().toStdString();
}
