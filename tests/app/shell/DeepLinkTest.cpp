// Links handed to the client: what the parser takes, the confirmation before a meeting is
// joined (as the user or as a guest), meeting-detail links, and a link handed over by a
// second start of the program.

#include "AppFixture.h"

#include "shell/AppDelegate.h"
#include "shell/CLNDeepLink.h"
#include "shell/DeepLinkParser.h"
#include "shell/IsolatedText.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellHooks.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>
#include <platform/SingleInstance.h>

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <HudText.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

using Kind = DeepLinkAction::Kind;

} // namespace

TEST(DeepLinkParserTest, TakesOnlyOurLinksAndChecksWhatTheyCarry)
{
    // The server is configured as http, yet the table accepts an https link to the same host and
    // port and ignores the http one. Port 6666 in place of 5555 is ignored too.
    const QString server = QStringLiteral("http://127.0.0.1:5555/");
    const QString join = QStringLiteral("corvanel://meeting.corvanel.com/enter?");
    // The defaults are what an ignored link must leave behind, so those rows also check that no
    // half-read id, session or call type comes out of the parser.
    struct Case {
        QString link;
        Kind kind;
        qint64 meetingId = 0;
        QString sessionId = {};
        qint64 callType = 0;
    };
    // Some rows turn on decoding: "%2B12" becomes "+12", which is no plain number, and "..%2Fx"
    // becomes "../x", which has characters a session id may not hold. The id of twenty nines is
    // beyond the largest qint64, 9223372036854775807. A call type that is missing or not a number
    // does not spoil a join link; it becomes 0.
    const Case cases[] = {
        // Meeting detail: any case; the id must be a positive integer.
        { QStringLiteral("corvanel://newmeeting.view?id=12"), Kind::MeetingView, 12 },
        { QStringLiteral("CORVANEL://NEWMEETING.VIEW?ID=12"), Kind::MeetingView, 12 },
        { QStringLiteral("corvanel://NewMeeting.Audit/?id=7&from=mail"), Kind::MeetingAudit, 7 },
        { QStringLiteral("corvanel://newmeeting.view?id=0"), Kind::Ignore },
        { QStringLiteral("corvanel://newmeeting.view?id=-3"), Kind::Ignore },
        { QStringLiteral("corvanel://newmeeting.view?id=12abc"), Kind::Ignore },
        { QStringLiteral("corvanel://newmeeting.view?id=%2B12"), Kind::Ignore },
        { QStringLiteral("corvanel://newmeeting.view?id=99999999999999999999"), Kind::Ignore },
        { QStringLiteral("corvanel://newmeeting.view?meeting=12"), Kind::Ignore },
        { QStringLiteral("corvanel://newmeeting.view/other?id=12"), Kind::Ignore },
        { QStringLiteral("corvanel://user@newmeeting.view?id=12"), Kind::Ignore },
        // Joining: the action, a session id of safe characters, the call type.
        { join + QStringLiteral("action=addAgora&sessionid=abc&callType=102"), Kind::JoinMeeting, 0, QStringLiteral("abc"), 102 },
        { join + QStringLiteral("action=addAgora&sessionid=abc&callType=101"), Kind::JoinMeeting, 0, QStringLiteral("abc"), 101 },
        { join + QStringLiteral("action=addAgora&sessionid=abc"), Kind::JoinMeeting, 0, QStringLiteral("abc"), 0 },
        // The call server's ids: "cs" and 128 random bits in URL-safe base64.
        { join + QStringLiteral("action=addAgora&sessionid=csq-3_Zx9vA0bW-lK_4pR7tQ&callType=102"), Kind::JoinMeeting, 0,
            QStringLiteral("csq-3_Zx9vA0bW-lK_4pR7tQ"), 102 },
        { join + QStringLiteral("action=addAgora&sessionid=abc&callType=video"), Kind::JoinMeeting, 0, QStringLiteral("abc"), 0 },
        { QStringLiteral("corvanel://MEETING.corvanel.com/enter?action=addAgora&sessionid=S-1_x"), Kind::JoinMeeting, 0,
            QStringLiteral("S-1_x"), 0 },
        // Pieces without "=" or with two are skipped; a later key wins.
        { join + QStringLiteral("flag&x=1=2&action=addAgora&sessionid=one&sessionid=two"), Kind::JoinMeeting, 0, QStringLiteral("two"), 0 },
        { join + QStringLiteral("action=addAgora&sessionid=a=b"), Kind::Ignore },
        { join + QStringLiteral("sessionid=abc&callType=102"), Kind::Ignore },
        { join + QStringLiteral("action=addagora&sessionid=abc"), Kind::Ignore },
        { join + QStringLiteral("action=addAgora&sessionid=a%20b"), Kind::Ignore },
        { join + QStringLiteral("action=addAgora&sessionid=..%2Fx"), Kind::Ignore },
        { join + QStringLiteral("action=addAgora&sessionid=") + QString(65, QLatin1Char('a')), Kind::Ignore },
        { join + QStringLiteral("action=addAgora&sessionid=a%zz"), Kind::Ignore },
        { QStringLiteral("corvanel://meeting.corvanel.com/Enter?action=addAgora&sessionid=abc"), Kind::Ignore },
        { QStringLiteral("corvanel://other.example.com/enter?action=addAgora&sessionid=abc"), Kind::Ignore },
        // https only for the configured server.
        { QStringLiteral("https://127.0.0.1:5555/enter?action=addAgora&sessionid=abc&callType=102"), Kind::JoinMeeting, 0,
            QStringLiteral("abc"), 102 },
        { QStringLiteral("https://127.0.0.1:6666/enter?action=addAgora&sessionid=abc"), Kind::Ignore },
        { QStringLiteral("https://evil.example.com/enter?action=addAgora&sessionid=abc"), Kind::Ignore },
        { QStringLiteral("http://127.0.0.1:5555/enter?action=addAgora&sessionid=abc"), Kind::Ignore },
        // Other schemes and our other links.
        { QStringLiteral("xyz://meeting.corvanel.com/enter?action=addAgora&sessionid=abc"), Kind::Ignore },
        { QStringLiteral("file:///etc/passwd"), Kind::Ignore },
        { QStringLiteral("javascript:alert(1)"), Kind::Ignore },
        { QStringLiteral("corvanel://login?uuid=1&clientType=mac&Domain=x"), Kind::Ignore },
        { QString(), Kind::Ignore },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        // The parser is handed the server and the join host as arguments, so the table needs
        // neither a login nor any stored setting.
        const DeepLinkAction action = DeepLinkParser::parse(c.link, server, DeepLinkParser::defaultJoinHost());
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.meetingId, c.meetingId);
        EXPECT_EQ(action.sessionId, c.sessionId);
        EXPECT_EQ(action.callType, c.callType);
        // A reason is given exactly when the link is ignored: every ignored row must have one and
        // every accepted row must have none.
        EXPECT_EQ(action.reason.isEmpty(), c.kind != Kind::Ignore);
    }
}

TEST(DeepLinkParserTest, QueryPiecesSplitAtOneEqualsSign)
{
    // Eight pieces go in and four entries come out. "b" has no equals sign, "c=2=3" has two and
    // "%G1" is no valid escape, so those are dropped. The second "a" replaces the first, "=x" is
    // kept under an empty key, and "f=" is kept with an empty value.
    const QVariantMap entries
        = DeepLinkParser::queryString2Dictionary(QStringLiteral("a=1&b&c=2=3&d=%E4%BD%A0&a=4&=x&e=%G1&f="));
    EXPECT_EQ(entries, (QVariantMap { { QStringLiteral("a"), QStringLiteral("4") }, { QStringLiteral("d"), QStringLiteral("你") },
                           { QString(), QStringLiteral("x") }, { QStringLiteral("f"), QString() } }));
}

// Dispatch turns a parsed action and the login state into the next step. It only returns that
// step, so each combination can be checked without a window or a server.
TEST(DeepLinkParserTest, DispatchDependsOnWhoIsLoggedIn)
{
    const QString server = QStringLiteral("http://127.0.0.1:5555/");
    const auto parse = [&](const char* link) {
        return DeepLinkParser::parse(QString::fromLatin1(link), server, DeepLinkParser::defaultJoinHost());
    };
    using Step = DeepLinkStep::Kind;
    // The defaults describe a step that carries nothing: no meeting link, no audit, not as a
    // guest. A row names only what differs.
    struct Case {
        const char* link;
        bool loggedIn;
        bool guest;
        Step step;
        const char* meetingLink = "";
        bool audit = false;
        bool asGuest = false;
    };
    const char* const join = "corvanel://meeting.corvanel.com/enter?action=addAgora&sessionid=abc&callType=102";
    // The first row shows that the meeting link is rebuilt and not passed on: its capitals and its
    // extra "x" entry are gone from the expected link. The same join link appears three times, and
    // asGuest is set only where nobody is logged in.
    const Case cases[] = {
        { "CORVANEL://NEWMEETING.VIEW?ID=12&x=%3Cb%3E", true, false, Step::ShowMeeting, "corvanel://newmeeting.view?id=12" },
        { "corvanel://newmeeting.audit?id=5", true, false, Step::ShowMeeting, "corvanel://newmeeting.audit?id=5", true },
        { "corvanel://newmeeting.view?id=12", false, false, Step::Nothing },
        { "corvanel://newmeeting.audit?id=12", true, true, Step::Nothing }, // a guest sees no meeting details
        { join, true, false, Step::ConfirmJoin },
        { join, true, true, Step::ConfirmJoin }, // a guest session joins as itself
        { join, false, false, Step::ConfirmJoin, "", false, true },
        { "corvanel://newmeeting.view?id=0", true, false, Step::Nothing },
        { "mailto:a@b.c", true, false, Step::Nothing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const DeepLinkStep step = DeepLinkParser::dispatch(parse(c.link), c.loggedIn, c.guest);
        EXPECT_EQ(step.kind, c.step);
        // For steps other than ShowMeeting the expected text is empty, so this also checks that no
        // link is left in them.
        EXPECT_EQ(step.meetingLink.toString(), QString::fromLatin1(c.meetingLink));
        EXPECT_EQ(step.audit, c.audit);
        EXPECT_EQ(step.asGuest, c.asGuest);
    }
}

namespace {

// A join of the calls area: records what it was asked and answers when the test says.
class DeepLinkTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The hooks are shared by the whole process. This copy is taken before anything is
        // replaced, so TearDown can put back what was there.
        hooksBefore = ShellHooks::instance();
        CLNDeepLink::install();
        ShellHooks::instance().joinMeeting = [this](const QString& sessionId, qint64 callType,
                                                 std::function<void(ShellHooks::JoinResult, const QString&)> done) {
            // Nothing is answered here. The callback is kept, so a test can look at the state
            // while the join is under way and then end it through pendingJoin.
            joins.append({ sessionId, callType });
            pendingJoin = std::move(done);
        };
        // The call server's state of a session: its host, or nothing for an unknown one.
        ShellHooks::instance().describeMeeting = [this](const QString& sessionId,
                                                     std::function<void(bool, const QString&, qint64)> done) {
            // Answers inside the call, so for a user already logged in the question is open, or
            // has been refused, by the time handleURL returns.
            described.append(sessionId);
            // The session "gone" gets done(false, empty, 0); any other gets the host's name and
            // 102. The 102 is given even for a link that says 101, which lets the voice test show
            // that the question follows the link.
            const bool known = sessionId != QLatin1String("gone");
            done(known, known ? QStringLiteral("王芳") : QString(), known ? 102 : 0);
        };
        ShellHooks::instance().showMeetingWithScheme = [this](const QUrl& link, bool audit) {
            meetings.append({ link.toString(), audit });
        };
        // The guest login has to reach the test server, which counts the requests made to it.
        MCGlobal::setServerURL(baseUrl());
        window.show(); // the HUDs show in it
    }
    void TearDown() override
    {
        // A test that stopped early can leave its question open. It is deleted while the fixture's
        // hooks are still in place, before the rest is taken down.
        if (QMessageBox* box = CLNDeepLink::confirmation()) {
            delete box;
        }
        UICommon::hideLoading();
        // The replaced hooks hold this, so they must be gone before the fixture is.
        ShellHooks::instance() = hooksBefore;
        AppFixture::TearDown();
    }
    // Builds a join link: "room42" and 102 end it with sessionid=room42&callType=102. The id goes
    // in unescaped, so use only characters that mean nothing special in a query.
    static QString joinLink(const QString& sessionId, int callType)
    {
        return QStringLiteral("corvanel://meeting.corvanel.com/enter?action=addAgora&sessionid=%1&callType=%2")
            .arg(sessionId)
            .arg(callType);
    }
    // Presses a button of the open question, found by its object name and not by its label, so a
    // changed wording does not matter. A failed check here leaves only this helper: the test is
    // marked failed but goes on.
    static void answer(const char* button)
    {
        QMessageBox* box = CLNDeepLink::confirmation();
        ASSERT_TRUE(box);
        auto* choice = box->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_TRUE(choice);
        QTest::mouseClick(choice, Qt::LeftButton);
    }

    QMainWindow window;
    ShellHooks hooksBefore;
    // Session id and call type of each join asked for, oldest first.
    QList<QPair<QString, qint64>> joins;
    QStringList described;
    // The answer to the latest join, empty until a join has been asked for. Calling it empty
    // throws, so the tests check joins first.
    std::function<void(ShellHooks::JoinResult, const QString&)> pendingJoin;
    // Each meeting link shown, with true for an audit link.
    QList<QPair<QString, bool>> meetings;
};

} // namespace

TEST_F(DeepLinkTest, JoiningAsTheUserWaitsForAConfirmationThatNamesTheHost)
{
    logIn();
    CLNDeepLink::handleURL(QUrl(joinLink(QStringLiteral("room42"), 102)));
    // Exactly one entry: the call server is asked about the session once for the link.
    EXPECT_EQ(described, QStringList { QStringLiteral("room42") });
    QMessageBox* box = CLNDeepLink::confirmation();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    // The host the call server named, not the session id.
    EXPECT_TRUE(box->text().contains(IsolatedText::isolated(QStringLiteral("王芳")))) << box->text().toStdString();
    EXPECT_FALSE(box->text().contains(QStringLiteral("room42")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("摄像头")));
    // The whole text must equal what confirmationText gives for the same action, not as a guest,
    // with the host's name. The checks above pin the parts that matter to the user.
    EXPECT_EQ(box->text(),
        CLNDeepLink::confirmationText(CLNDeepLink::actionForURL(QUrl(joinLink(QStringLiteral("room42"), 102))), false, QStringLiteral("王芳")));
    answer("deepLinkCancel");
    EXPECT_TRUE(joins.isEmpty());
    // The box goes away only once the event loop runs, so this is waited for. The next link must
    // not find the old question still there.
    EXPECT_TRUE(waitUntil([] { return CLNDeepLink::confirmation() == nullptr; }, 2000));

    // A voice meeting: the question leaves the camera out; agreeing joins.
    CLNDeepLink::handleURL(QUrl(joinLink(QStringLiteral("room42"), 101)));
    ASSERT_TRUE(CLNDeepLink::confirmation());
    // The fake call server said 102 for this session too, so leaving out the camera has to come
    // from the 101 in the link.
    EXPECT_FALSE(CLNDeepLink::confirmation()->text().contains(QStringLiteral("摄像头")));
    answer("deepLinkJoin");
    // Compared right after the click: the join is asked for inside the button's handling. The
    // cancelled link before it must have added nothing.
    ASSERT_EQ(joins, (QList<QPair<QString, qint64>> { { QStringLiteral("room42"), 101 } }));
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("正在加入会议")));
    // Plays the service's refusal. Its own words must be shown, and the loading text must go,
    // which may take a moment.
    pendingJoin(ShellHooks::JoinResult::Failed, QStringLiteral("会议已结束"));
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("会议已结束")));
    EXPECT_TRUE(waitUntil([] { return !visibleHudTexts().contains(QStringLiteral("正在加入会议")); }, 3000));
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin()) << "a user's failed join ends no session";

    // The newest link replaces a question still open.
    CLNDeepLink::handleURL(QUrl(joinLink(QStringLiteral("first"), 101)));
    // A QPointer turns null when its box is deleted, so it proves the first question is really
    // gone and not merely hidden.
    QPointer<QMessageBox> first = CLNDeepLink::confirmation();
    CLNDeepLink::handleURL(QUrl(joinLink(QStringLiteral("second"), 101)));
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }, 2000));
    // The helper takes whichever question is current, which must be the second one by now.
    answer("deepLinkJoin");
    EXPECT_EQ(joins.constLast().first, QStringLiteral("second"));

    // A session the call server cannot read (unknown or ended) is said, and nothing is asked.
    ASSERT_TRUE(waitUntil([] { return CLNDeepLink::confirmation() == nullptr; }, 2000));
    CLNDeepLink::handleURL(QUrl(joinLink(QStringLiteral("gone"), 102)));
    // Needs no wait, since the fake call server has already answered inside handleURL.
    EXPECT_EQ(CLNDeepLink::confirmation(), nullptr);
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("无法加入会议")));
}

// With nobody logged in, the link logs in as a guest to read the meeting, then asks; a guest who
// says no, or whose join fails, is logged out again, and why is said on the login window the
// logout leaves.
TEST_F(DeepLinkTest, WithNobodyLoggedInAGuestIsAskedAndLoggedOutUnlessJoined)
{
    // The rest depends on starting logged out: with a user logged in, the same link would make no
    // guest login.
    ASSERT_FALSE(UserConfig::getUserAlreadyLogin());
    // Keeps the userInfo of each logout in order. Its "errMsg" entry is what the tests read as the
    // words for the login window.
    QList<QVariantMap> logouts;
    QObject observer;
    corvanel::NotificationCenter::defaultCenter().addObserver(
        QString(kNotifyOnLogout), [&logouts](const corvanel::Notification& n) { logouts.append(n.userInfo); }, &observer);
    CLNDeepLink::handleURL(QUrl(joinLink(QStringLiteral("room7"), 102)));
    // The guest login takes a moment: the user sees the join under way.
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("正在加入会议"))) << visibleHudTexts().join(u'|').toStdString();
    // Unlike with a logged-in user, the question comes only after a guest login over the network,
    // so it has to be waited for.
    ASSERT_TRUE(waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, 10000));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/guestLogin")), 1);
    EXPECT_EQ(described, QStringList { QStringLiteral("room7") });
    EXPECT_TRUE(CLNDeepLink::confirmation()->text().contains(QStringLiteral("访客")));
    EXPECT_TRUE(CLNDeepLink::confirmation()->text().contains(QStringLiteral("王芳")));
    // The guest's session is already open while the question stands, which is why saying no has to
    // end it.
    EXPECT_TRUE(UserConfig::isGuestUser());
    answer("deepLinkCancel");
    EXPECT_TRUE(waitUntil([] { return !UserConfig::getUserAlreadyLogin(); }, 10000)) << "a guest who said no is logged out";
    EXPECT_TRUE(joins.isEmpty());
    ASSERT_EQ(logouts.size(), 1);
    // The key itself must be missing; an empty message would not do.
    EXPECT_FALSE(logouts.constLast().contains(QStringLiteral("errMsg"))) << "nothing to say to a guest who said no";

    CLNDeepLink::handleURL(QUrl(joinLink(QStringLiteral("room7"), 102)));
    ASSERT_TRUE(waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, 10000));
    answer("deepLinkJoin");
    ASSERT_TRUE(waitUntil([&] { return !joins.isEmpty(); }, 10000));
    EXPECT_EQ(joins.constFirst(), (QPair<QString, qint64> { QStringLiteral("room7"), 102 }));
    // Two logins for two links: the session of the guest who said no was not used again.
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/guestLogin")), 2);
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
    EXPECT_TRUE(UserConfig::isGuestUser());
    // A failed join ends the guest's session again: the service's words, or ours.
    pendingJoin(ShellHooks::JoinResult::Failed, QString());
    EXPECT_TRUE(waitUntil([] { return !UserConfig::getUserAlreadyLogin(); }, 10000));
    ASSERT_EQ(logouts.size(), 2);
    // The join failed with an empty text, so the client's own words must take its place.
    EXPECT_EQ(logouts.constLast().value(QStringLiteral("errMsg")).toString(), QStringLiteral("无法加入会议"));

    // A meeting the guest cannot read: no question, and the guest is logged out with the words.
    CLNDeepLink::handleURL(QUrl(joinLink(QStringLiteral("gone"), 102)));
    // Waits for the third logout and not for "nobody logged in": that is already true before the
    // guest login starts, and the wait would end at once.
    ASSERT_TRUE(waitUntil([&] { return logouts.size() == 3; }, 10000));
    EXPECT_EQ(logouts.constLast().value(QStringLiteral("errMsg")).toString(), QStringLiteral("无法加入会议"));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/guestLogin")), 3);
    EXPECT_EQ(CLNDeepLink::confirmation(), nullptr);
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
}

TEST_F(DeepLinkTest, MeetingDetailLinksNeedALoggedInUser)
{
    // Without a login the link is dropped, not kept for later. Were it kept, the comparison below
    // would find three meetings and not two.
    CLNDeepLink::handleURL(QUrl(QStringLiteral("corvanel://newmeeting.view?id=12")));
    EXPECT_TRUE(meetings.isEmpty());
    logIn();
    CLNDeepLink::handleURL(QUrl(QStringLiteral("CORVANEL://NEWMEETING.VIEW?ID=12")));
    CLNDeepLink::handleURL(QUrl(QStringLiteral("corvanel://newmeeting.audit?id=5&x=%3Cb%3E")));
    CLNDeepLink::handleURL(QUrl(QStringLiteral("corvanel://newmeeting.audit?id=abc")));
    // What is shown is the rebuilt link, in lower case and without the extra "x" entry. The link
    // with the id "abc" adds nothing.
    EXPECT_EQ(meetings, (QList<QPair<QString, bool>> { { QStringLiteral("corvanel://newmeeting.view?id=12"), false },
                            { QStringLiteral("corvanel://newmeeting.audit?id=5"), true } }));
    // Meeting details are only looked at, so no question is asked before they open.
    EXPECT_EQ(CLNDeepLink::confirmation(), nullptr);
    // The unreadable one is said, not dropped in silence.
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("会议链接无效"))) << visibleHudTexts().join('|').toStdString();
}

TEST_F(DeepLinkTest, ALinkGivenToASecondStartReachesTheRunningClient)
{
    QTemporaryDir folder;
    // The process id keeps the key apart from that of another test run, or of a client, on the
    // same machine.
    const QString key = QStringLiteral("corvanel-link-%1").arg(QCoreApplication::applicationPid());
    ShellEnvironment environment;
    {
        // Where the program puts its lock and socket, as a copy started in that session would.
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // The variable points at the temporary folder only while the instance object is built, so
        // the rest of the test sees the surroundings unchanged.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
        environment.singleInstance = std::make_shared<LocalSingleInstance>(key);
        // A variable that was not set is removed again and not left empty, since the two are
        // different things to a program reading it.
        hadRuntime ? qputenv("XDG_RUNTIME_DIR", runtime) : qunsetenv("XDG_RUNTIME_DIR");
    }
    // Must come before the second start: only if this process already holds the key does the other
    // program find someone to hand its link to.
    ASSERT_TRUE(environment.singleInstance->tryBecomePrimary());
    AppDelegate delegate(environment);
    // From here on the delegate can take a link handed over by another start. The login follows,
    // so the link is asked about as the user and not as a guest.
    delegate.applicationWillFinishLaunching();
    logIn();

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same folder and the same key as above. If either differed, the second program would not
    // find this one and would start as a client of its own.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    // The second program gets Qt's offscreen platform, so it needs no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(CORVANEL_PROGRAM_PATH), { QStringLiteral("--instance-key"), key, joinLink(QStringLiteral("handed"), 102) });
    ASSERT_TRUE(second.waitForStarted(5000));
    // The wait also keeps this process's event loop running, which it needs to receive the link
    // while the other program waits. The long limit covers the start of a whole program.
    ASSERT_TRUE(waitUntil([&] { return CLNDeepLink::confirmation() != nullptr; }, 15000));
    EXPECT_EQ(described, QStringList { QStringLiteral("handed") });
    // Having handed its link over, the second program must end by itself, and with 0, so that
    // whatever started it sees a success.
    EXPECT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second.exitCode(), 0);
    answer("deepLinkJoin");
    // The session id and the call type must both survive the way through the other process.
    EXPECT_EQ(joins, (QList<QPair<QString, qint64>> { { QStringLiteral("handed"), 102 } }));
}
