// Chat starters (the store, the side bar, the selection half a second later) and the link
// openers (what may be handed to the desktop).

#include "AppFixture.h"

#include "shell/AccountBiz.h"
#include "shell/AppNotifications.h"
#include "shell/LoginHooks.h"

#include <CLNContact/C2Biz.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <HudText.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// One notification as the observers saw it: its name, the conversation id from its userInfo (empty
// when it carries none) and the milliseconds on the fixture's clock. Kept in arrival order, these
// show both the sequence and the delay.
struct Posted {
    QString name;
    QString conversationId;
    qint64 atMs;
};

// Logs in against the test server, then records the two notifications a chat starter posts. The
// tests call a starter, let the event loop run through waitUntil, and read the result from posted
// or sequence().
class ChatStarterTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        LoginHooks::install();
        // The receivers are shared by the whole process, so they are put back to their defaults
        // before the login starts.
        ServerAddressReceivers::instance() = ServerAddressReceivers::defaults();
        window.show();
        std::optional<LoginOutcome> outcome;
        // The answer comes through a callback while waitUntil runs the event loop. An empty
        // optional means "not answered yet", which keeps a late answer apart from a refused login.
        AccountBiz::loginWithOutcome(QStringLiteral("demo"), QStringLiteral("corvanel123"), true,
            [&](LoginOutcome o, const QString&) { outcome = o; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 8000));
        ASSERT_EQ(*outcome, LoginOutcome::Success);
        // A successful login does not yet mean the contacts are there. The tests look employees up
        // by id, so wait until u1003 can be found.
        ASSERT_TRUE(waitUntil([] { return C2Biz::findEmployById(QStringLiteral("u1003")) != nullptr; }, 10000));
        // The clock must run before the first observer can read it. The observers are added only
        // after the login, so nothing posted during it lands in the list.
        clock.start();
        for (const QString& name : { QString(kNotifySidebarShouldHighlightDialog), QString(kNotifyDialogSelectConversationById) }) {
            // The callback holds this, so its token is kept for TearDown. The name is captured by
            // value because the loop variable is gone when the callback runs.
            tokens.append(NotificationCenter::defaultCenter().addObserver(name, [this, name](const Notification& n) {
                posted.append({ name, n.userInfo.value(QStringLiteral("conversationId")).toString(), clock.elapsed() });
            }));
        }
    }
    void TearDown() override
    {
        // Observers go first: one left registered would write into a fixture that no longer
        // exists.
        for (auto token : tokens) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
        UICommon::hideLoading();
        AppFixture::TearDown();
    }
    // Turns the records into short words for comparison. A highlight followed by a selection of
    // "c1" gives "highlight", "select:c1". Whatever is not a highlight counts as a selection,
    // which holds because only those two names are observed.
    QStringList sequence() const
    {
        QStringList list;
        for (const Posted& p : posted) {
            list.append(p.name == kNotifySidebarShouldHighlightDialog ? QStringLiteral("highlight")
                                                                      : QStringLiteral("select:") + p.conversationId);
        }
        return list;
    }

    QMainWindow window;
    QElapsedTimer clock;
    QList<Posted> posted;
    QList<NotificationCenter::Token> tokens;
};

} // namespace

TEST_F(ChatStarterTest, HighlightAtOnceThenSelectionHalfASecondLater)
{
    const QString me = QString::fromLatin1(testserver::kDemoAccount.userId);
    // The user's own id: nothing at all.
    UICommon::startPrivateChatWithEmployId(me);
    // Looks only at what the call did before returning. A selection scheduled for later would slip
    // past here and is caught by the count that ends the test.
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(MCChatBiz::findConversationById(MCConversation::conversationIdWithEmployId(me)), nullptr);

    // Read before the call, so time spent inside the starter can only lengthen the measured delay,
    // never shorten it.
    const qint64 started = clock.elapsed();
    UICommon::startPrivateChatWithEmployId(QStringLiteral("u1003"));
    const QString conversationId = MCConversation::conversationIdWithEmployId(QStringLiteral("u1003"));
    EXPECT_NE(MCChatBiz::findConversationById(conversationId), nullptr) << "created before anything is posted";
    // No event loop has run since the call, so the highlight must be posted inside it while the
    // selection is still pending.
    EXPECT_EQ(sequence(), QStringList { QStringLiteral("highlight") });
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 2; }, 3000));
    EXPECT_EQ(sequence(), (QStringList { QStringLiteral("highlight"), QStringLiteral("select:") + conversationId }));
    // The 20 ms allow for a timer that fires slightly early. With a delay of 500, a selection 480
    // ms after the start passes and one at 479 fails.
    EXPECT_GE(posted.at(1).atMs - started, UICommon::kChatSelectDelayMs - 20);
    // Only the real selection came: the own id scheduled none.
    EXPECT_EQ(posted.size(), 2);
}

TEST_F(ChatStarterTest, TwoStartersSelectInTheOrderOfTheCalls)
{
    // Both calls are made without returning to the event loop, so the two highlights come before
    // either selection: two starters, four notifications. The selections must then keep the order
    // of the calls.
    UICommon::startEnterpriseNotice();
    UICommon::startGroupChatWithGroupId(2002);
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 4; }, 3000));
    EXPECT_EQ(sequence(), (QStringList { QStringLiteral("highlight"), QStringLiteral("highlight"),
                              QStringLiteral("select:server_EntNotice"),
                              QStringLiteral("select:") + MCConversation::conversationIdWithGroupId(2002) }));
}

TEST_F(ChatStarterTest, AGroupOfPickedEmployeesIsMadeOnTheServerFirst)
{
    const QList<EmployEntityPtr> picked { C2Biz::findEmployById(QStringLiteral("u1003")), C2Biz::findEmployById(QStringLiteral("u1004")) };
    // SetUp waited for u1003 only, so both pointers are checked before they are handed on.
    ASSERT_TRUE(picked.at(0) && picked.at(1));
    UICommon::createGroupChatWithEmploys(picked);
    // The loading text has to be up as soon as the call returns, while the server's answer is
    // still outstanding.
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("正在创建群组")));
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 2; }, 8000));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/group/addGroup")), 1);
    // The server picks the group's id, so only the prefix can be checked. It is made by building
    // the id for a group "x" and dropping the last character: "g_x" would leave "g_".
    EXPECT_TRUE(posted.at(1).conversationId.startsWith(MCConversation::conversationIdWithGroupId(QStringLiteral("x")).chopped(1)));
    EXPECT_NE(MCChatBiz::findConversationById(posted.at(1).conversationId), nullptr);
    EXPECT_FALSE(visibleHudTexts().contains(QStringLiteral("正在创建群组")));

    // Refused by the server: its text shows and nothing opens.
    posted.clear();
    server.setErrorStatus(QStringLiteral("vclient/group/addGroup"), 500);
    UICommon::createGroupChatWithEmploys(picked);
    // The loading text going away marks the server's answer. Checking for missing notifications
    // before that would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !visibleHudTexts().contains(QStringLiteral("正在创建群组")); }, 8000));
    EXPECT_FALSE(visibleHudTexts().isEmpty()) << "the error HUD";
    EXPECT_TRUE(posted.isEmpty());
}

// ---- link openers ---------------------------------------------------------------------------------

namespace {

// Takes the URLs the desktop would have opened.
class DesktopCatcher : public QObject {
    Q_OBJECT
public:
    // For a scheme with a handler, QDesktopServices::openUrl calls the handler instead of the
    // desktop. Schemes the client should refuse are caught too, so a wrong opening shows up in the
    // list rather than starting a program.
    DesktopCatcher()
    {
        for (const char* scheme : { "http", "https", "mailto", "file", "ftp" }) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
        }
    }
    // The handlers are process-wide and point at this object, so they are taken back before it
    // goes.
    ~DesktopCatcher() override
    {
        for (const char* scheme : { "http", "https", "mailto", "file", "ftp" }) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }
    QList<QUrl> opened;

public slots:
    // Found by its name "open" through the meta-object, so it must stay a slot that takes one
    // QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

// Works in the client's own download folder, because where a file lies is part of the verdict.
// Files for the refused cases are placed outside it, under the fixture's root.
class LinkOpenerTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        logIn();
        downloads = QDir(CLNMessageCacheMgr::downloadAttachmentDir());
        ASSERT_TRUE(QDir().mkpath(downloads.path()));
        window.show(); // the HUDs and the question show over it
    }
    // Creates or overwrites a file in the download folder and returns its full path, so a call can
    // stand directly inside a table row. With executable set, the owner's execute bit is added to
    // the permissions the file already has.
    QString write(const QString& name, const QByteArray& bytes, bool executable = false)
    {
        const QString path = downloads.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which a
        // function returning a QString cannot do.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (executable) {
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        }
        return path;
    }
    QDir downloads;
    QMainWindow window;
};

} // namespace

TEST_F(LinkOpenerTest, OnlyWebAndMailLinksAndPlainDownloadedFilesGoToTheDesktop)
{
    using Open = UICommon::DesktopOpen;
    // The file really exists, though empty, so its refusal comes from where it lies and not from
    // its being missing.
    const QString outside = root.path() + QStringLiteral("/secret.txt");
    QFile(outside).open(QIODevice::WriteOnly);
    const QString link = downloads.filePath(QStringLiteral("link.txt"));
    // By its path the link is inside the download folder, but its target is outside. The target
    // has to decide.
    QFile::link(outside, link);
    struct Case {
        QUrl url;
        Open verdict;
    };
    // The files are written while this table is built, so they exist before the first check. One
    // sign is enough for ShowInFolder: "notes" has only its #! line, "plain.txt" only the execute
    // bit, "setup.py" only its suffix.
    const Case cases[] = {
        { QUrl(QStringLiteral("https://www.example.com/a?b=1")), Open::Open },
        { QUrl(QStringLiteral("HTTP://www.example.com/")), Open::Open },
        { QUrl(QStringLiteral("mailto:someone@example.com")), Open::Open },
        { QUrl(QStringLiteral("https:///nohost")), Open::Refuse },
        { QUrl(QStringLiteral("ftp://files.example.com/x")), Open::Refuse },
        { QUrl(QStringLiteral("javascript:alert(1)")), Open::Refuse },
        { QUrl(QStringLiteral("smb://server/share")), Open::Refuse },
        { QUrl::fromLocalFile(write(QStringLiteral("report.txt"), "quarterly figures\n")), Open::Open },
        { QUrl::fromLocalFile(write(QStringLiteral("photo.png"), QByteArray::fromHex("89504e470d0a1a0a"))), Open::Open },
        { QUrl::fromLocalFile(write(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n")), Open::ShowInFolder },
        { QUrl::fromLocalFile(write(QStringLiteral("notes"), "#!/bin/sh\nrm -rf ~\n")), Open::ShowInFolder },
        { QUrl::fromLocalFile(write(QStringLiteral("app.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\n")), Open::ShowInFolder },
        { QUrl::fromLocalFile(write(QStringLiteral("tool"), QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0'))),
            Open::ShowInFolder },
        { QUrl::fromLocalFile(write(QStringLiteral("plain.txt"), "text", true)), Open::ShowInFolder },
        { QUrl::fromLocalFile(write(QStringLiteral("setup.py"), "import os\n")), Open::ShowInFolder },
        { QUrl::fromLocalFile(outside), Open::Refuse },
        { QUrl::fromLocalFile(link), Open::Refuse },
        { QUrl::fromLocalFile(downloads.filePath(QStringLiteral("../../secret.txt"))), Open::Refuse },
        { QUrl::fromLocalFile(downloads.filePath(QStringLiteral("missing.txt"))), Open::Refuse },
        { QUrl::fromLocalFile(downloads.path()), Open::Refuse },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UICommon::checkURLForDesktop(c.url), c.verdict) << c.url.toString().toStdString();
    }
}

TEST_F(LinkOpenerTest, OpenersHandOverWhatIsAllowedAndSayWhenNothingIsOpened)
{
    DesktopCatcher desktop;
    const QUrl web(QStringLiteral("https://www.example.com/page"));
    UICommon::openURLBySystemBrowser(web);
    UICommon::openURLByOtherApp(QUrl(QStringLiteral("mailto:a@example.com")));
    const QString report = write(QStringLiteral("report.txt"), "figures\n");
    UICommon::openURLByOtherApp(QUrl::fromLocalFile(report));
    // No wait is needed, since a handler runs inside the opening call. The list must hold all
    // three, in the order of the calls.
    EXPECT_EQ(desktop.opened, (QList<QUrl> { web, QUrl(QStringLiteral("mailto:a@example.com")), QUrl::fromLocalFile(report) }));

    desktop.opened.clear();
    UICommon::openURLByOtherApp(QUrl(QStringLiteral("ftp://files.example.com/x")));
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("无关联程序可以打开这个文档")));

    // A script is offered in its folder: agreeing opens the folder, never the file.
    const QString script = write(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
    // Queued before the opener is called, because that call does not return until its question is
    // answered. The timer fires in the question's own event loop and clicks Yes there.
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                box->button(QMessageBox::Yes)->click();
            }
        }
    });
    UICommon::openURLByOtherApp(QUrl::fromLocalFile(script));
    EXPECT_EQ(desktop.opened, QList<QUrl> { QUrl::fromLocalFile(downloads.path()) });

    desktop.opened.clear();
    // No click is queued this time, so the folder must open without a question.
    UICommon::showInFinder(QUrl::fromLocalFile(report));
    EXPECT_EQ(desktop.opened, QList<QUrl> { QUrl::fromLocalFile(downloads.path()) });
}

#include "ChatStarterTest.moc"
