// Joining a meeting that a link named, against the local call server: the session is read,
// the user added, the channel joined and the meeting window shown; a session the server does
// not know, or a refused addition, joins nothing.

#include "CallsTestSupport.h"

#include "calls/MCAGVideoWC.h"
#include "calls/MCAGWC.h"
#include "calls/MeetingLinkJoin.h"
#include "shell/CLNDeepLink.h"
#include "shell/UICommon.h"

#include <platform/Dispatch.h>
#include <platform/UserDefaults.h>

#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <CLNAgora/CAASTel.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <HudText.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include "calls/CallWindowSupport.h"
#include "shell/IsolatedText.h"
#include "shell/MCGlobal.h"

#include <memory>

using namespace calls_test;

// What a browser gets for an address.
struct Page {
    int status = 0;
    QByteArray contentType;
    QString body;
    QList<QNetworkReply::RawHeaderPair> headers;
};

Page fetch(const QUrl& url)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    EXPECT_TRUE(reply->isFinished() || finished.wait(corvanel::test::kPatienceMs)) << qPrintable(url.toString());
    return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
        QString::fromUtf8(reply->readAll()), reply->rawHeaderPairs() };
}

// The address a page's join button opens, as the browser reads the attribute.
QUrl joinButtonOf(const QString& html)
{
    const QRegularExpressionMatch found = QRegularExpression(QStringLiteral("<a [^>]*id=\"join\"[^>]*href=\"([^\"]*)\"|<a [^>]*href=\"([^\"]*)\"[^>]*id=\"join\""))
                                              .match(html);
    if (!found.hasMatch()) {
        return {};
    }
    QString href = found.captured(1).isEmpty() ? found.captured(2) : found.captured(1);
    href.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    href.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    href.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return QUrl(href, QUrl::StrictMode);
}

class MeetingLinkJoinTest : public CallsTest {
protected:
    void TearDown() override
    {
        if (m_linksInstalled) {
            UICommon::hideLoading();
            ShellHooks::instance() = m_hooksBefore;
        }
        CallsTest::TearDown();
    }
    // Links handled as the client installs them, against this server, with a window for the
    // questions and HUDs; the shell's hooks are put back after the test.
    void installLinks()
    {
        m_hooksBefore = ShellHooks::instance();
        m_linksInstalled = true;
        CLNDeepLink::install();
        MeetingLinkJoin::install();
        MCGlobal::setServerURL(server.baseUrl().toString());
        m_window.show();
    }
    // The shell's session and the call service speak as `who` from now on.
    static void signInAs(const corvanel::testserver::Session& who, const QString& name)
    {
        UserConfig::setLoginAccout(who.userId, name, {}, who.token, who.tokenSN, {}, QStringLiteral("d.com"), false, {}, {}, {}, {}, false);
        CLNCommonConfig::setUserInfo(who.userId, who.token, who.tokenSN, QStringLiteral("d.com"), QString(), QString(), QString(), 0);
    }

    std::pair<bool, QString> joinAndWait(const QString& sessionId, qint64 callType)
    {
        bool done = false;
        std::pair<bool, QString> result;
        MeetingLinkJoin::join(sessionId, callType, [&](ShellHooks::JoinResult outcome, const QString& error) {
            result = { outcome == ShellHooks::JoinResult::Joined, error };
            done = true;
        });
        EXPECT_TRUE(wait(done, 8000));
        return result;
    }

    // The window links are followed from (the login window, for someone logged in nowhere).
    QMainWindow& linkWindow() { return m_window; }

private:
    ShellHooks m_hooksBefore;
    bool m_linksInstalled = false;
    QMainWindow m_window;
};

TEST_F(MeetingLinkJoinTest, AKnownSessionIsJoinedWithTheLinksCallType)
{
    struct Case {
        qint64 sessionType;
        qint64 linkType;
        const char* window;
    };
    const Case cases[] = {
        { kCAASCallTypeVideo, kCAASCallTypeVideo, "video" },
        { kCAASCallTypeAudio, kCAASCallTypeAudio, "audio" },
        { kCAASCallTypeAudio, 0, "audio" }, // a link without a call type joins by voice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const CAASTelPtr tel = startSession(c.sessionType);
        ASSERT_TRUE(tel);
        windows.clear();
        const int additions = requests(QStringLiteral("caas/action/addCall"));
        const auto [ok, error] = joinAndWait(tel->sessionId(), c.linkType);
        EXPECT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(requests(QStringLiteral("caas/action/addCall")), additions + 1);
        ASSERT_TRUE(XMUtil::currentTel());
        EXPECT_EQ(XMUtil::currentTel()->sessionId(), tel->sessionId());
        EXPECT_TRUE(windows.contains(QLatin1String(c.window)));
        ASSERT_TRUE(engine());
        XMUtil::terimateCall();
        engine()->completeLeave();
        ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 3000));
    }
}

// Someone in no directory, a guest, has no media id of its own: it enters the call's media under
// the id the call server gave it in its member row, the id the others' tiles are matched by. A
// colleague enters under the directory's.
TEST_F(MeetingLinkJoinTest, TheMediaIsJoinedUnderTheIdTheCallServerGave)
{
    const struct {
        const char* name;
        QString userId;
        bool guest;
    } cases[] = {
        { "guest", QStringLiteral("guest-7"), true },
        { "colleague", QStringLiteral("e2"), false },
    };
    const auto signInAs = [](const corvanel::testserver::Session& who) {
        UserConfig::setLoginAccout(who.userId, QStringLiteral("来宾"), {}, who.token, who.tokenSN, {}, QStringLiteral("d.com"), false, {}, {}, {},
            {}, false);
        CLNCommonConfig::setUserInfo(who.userId, who.token, who.tokenSN, QStringLiteral("d.com"), QString(), QString(), QString(), 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A call of its own each: the last one in leaving ends it.
        signInAs(session);
        const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
        ASSERT_TRUE(tel);
        signInAs(server.createSession(c.userId, c.guest));
        ops.clear();
        const auto [ok, error] = joinAndWait(tel->sessionId(), kCAASCallTypeVideo);
        ASSERT_TRUE(ok) << error.toStdString();
        ASSERT_TRUE(XMUtil::currentTel());
        const qint64 given = XMUtil::currentTel()->mediaIdOf(c.userId);
        EXPECT_GT(given, 0);
        const EmployEntityPtr listed = C2Biz::findEmployById(c.userId);
        EXPECT_EQ(listed == nullptr, c.guest);
        if (listed) {
            EXPECT_EQ(given, listed->agoraId());
        }
        const QStringList joins = ops.filter(QRegularExpression(QStringLiteral("^joinChannel ")));
        ASSERT_EQ(joins.size(), 1) << qPrintable(ops.join(u'|'));
        EXPECT_TRUE(joins.first().endsWith(QStringLiteral("|%1").arg(given))) << qPrintable(joins.first());
        XMUtil::terimateCall();
        engine()->completeLeave();
        ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 3000));
    }
}

TEST_F(MeetingLinkJoinTest, AnUnknownOrRefusedSessionJoinsNothing)
{
    const auto [ok, error] = joinAndWait(QStringLiteral("no-such-session"), kCAASCallTypeVideo);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.isEmpty()) << "the caller says it could not join";
    EXPECT_FALSE(XMUtil::isInChat());
    EXPECT_TRUE(engines.isEmpty());

    const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
    server.setErrorStatus(QStringLiteral("caas/action/addCall"), 500);
    const auto [added, text] = joinAndWait(tel->sessionId(), kCAASCallTypeVideo);
    EXPECT_FALSE(added);
    EXPECT_FALSE(text.isEmpty()) << "the service's message";
    EXPECT_TRUE(engines.isEmpty());
    EXPECT_TRUE(windows.isEmpty());
    // The session read for the join is not this user's call: nothing holds it, so the call's
    // later events (its end, its members' mutes) are not taken for this user's own.
    EXPECT_EQ(XMUtil::existingInstance(), nullptr);
    EXPECT_FALSE(XMUtil::currentTel());
}

// A link followed during a call asks for the call to be ended first, and leaves it as it was:
// the link's session neither takes over the controller nor counts this user in. The link of
// the call itself brings its window forward.
TEST_F(MeetingLinkJoinTest, ALinkFollowedDuringACallLeavesTheCallAlone)
{
    const CAASTelPtr current = startSession(kCAASCallTypeVideo);
    ASSERT_TRUE(current);
    ASSERT_TRUE(XMUtil::createVideoWithChannelId(QStringLiteral("chan-1"), current));
    ASSERT_TRUE(XMUtil::isInChat());
    const CAASTelPtr other = startSession(kCAASCallTypeAudio);
    ASSERT_TRUE(other);
    const int additions = requests(QStringLiteral("caas/action/addCall"));
    const auto enginesBefore = engines.size();
    windows.clear();

    const auto [ok, error] = joinAndWait(other->sessionId(), kCAASCallTypeAudio);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, QStringLiteral("请先中断当前的通话"));
    EXPECT_EQ(requests(QStringLiteral("caas/action/addCall")), additions);
    ASSERT_TRUE(XMUtil::currentTel());
    EXPECT_EQ(XMUtil::currentTel()->sessionId(), current->sessionId());
    EXPECT_EQ(engines.size(), enginesBefore);
    EXPECT_TRUE(windows.isEmpty());
    EXPECT_TRUE(XMUtil::isInChat());

    const auto [shown, nothing] = joinAndWait(current->sessionId(), kCAASCallTypeVideo);
    EXPECT_TRUE(shown) << nothing.toStdString();
    EXPECT_TRUE(windows.isEmpty()) << "the open window comes forward; no other is made";
    EXPECT_EQ(requests(QStringLiteral("caas/action/addCall")), additions);
    EXPECT_EQ(engines.size(), enginesBefore);

    XMUtil::terimateCall();
    engine()->completeLeave();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, 3000));
}

// A link's join that fails says why once: the session it cannot read or the service's refusal,
// never followed by a generic second error.
TEST_F(MeetingLinkJoinTest, EachFailedJoinFromALinkSaysOneThing)
{
    installLinks();
    const QString generic = QStringLiteral("无法加入会议");
    enum class Fault { UnknownSession, RefusedAddition };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        { "unknown session", Fault::UnknownSession },
        { "refused addition", Fault::RefusedAddition },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString sessionId = QStringLiteral("no-such-session");
        if (c.fault != Fault::UnknownSession) {
            const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
            ASSERT_TRUE(tel);
            sessionId = tel->sessionId();
        }
        if (c.fault == Fault::RefusedAddition) {
            server.setErrorStatus(QStringLiteral("caas/action/addCall"), 500);
        }
        corvanel::test::HudRecorder huds;
        CLNDeepLink::handleURL(QUrl(QStringLiteral("corvanel://meeting.corvanel.com/enter?action=addAgora&sessionid=%1&callType=102").arg(sessionId)));
        // A session the call server cannot read is said at once, without a question.
        if (c.fault != Fault::UnknownSession) {
            ASSERT_TRUE(corvanel::test::waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, 8000));
            QTest::mouseClick(CLNDeepLink::confirmation()->findChild<QPushButton*>(QStringLiteral("deepLinkJoin")), Qt::LeftButton);
        }
        const auto errors = [&] {
            QStringList texts = huds.texts();
            texts.removeAll(QStringLiteral("正在加入会议"));
            return texts;
        };
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !errors().isEmpty(); }, 8000)) << huds.texts().join(u'|').toStdString();
        // A second message would follow the first in the same turn, or in one queued behind it.
        bool drained = false;
        corvanel::Dispatch::main([&] { drained = true; });
        ASSERT_TRUE(wait(drained));
        ASSERT_EQ(errors().size(), 1) << huds.texts().join(u'|').toStdString();
        switch (c.fault) {
        case Fault::UnknownSession:
            EXPECT_EQ(errors().first(), generic);
            break;
        case Fault::RefusedAddition:
            EXPECT_NE(errors().first(), generic) << "the service's words";
            break;
        }
        EXPECT_TRUE(windows.isEmpty());
        EXPECT_EQ(CLNDeepLink::confirmation(), nullptr);
        server.clearReplies(QStringLiteral("caas/action/addCall"));
        UICommon::hideLoading();
    }
}

// Someone the host removed follows the meeting link again: the client says the host removed
// them, in those words alone, and joins nothing; once the host adds them again the link works.
TEST_F(MeetingLinkJoinTest, ALinkJoinAfterTheHostsRemovalSaysSoUntilTheHostAddsAgain)
{
    installLinks();
    const auto asHost = [&](auto request) {
        signInAs(session, QStringLiteral("本人"));
        bool done = false;
        request([&](bool ok, const QString& text) {
            EXPECT_TRUE(ok) << text.toStdString();
            done = true;
        });
        ASSERT_TRUE(wait(done, corvanel::test::kPatienceMs));
    };
    const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
    ASSERT_TRUE(tel);
    const auto colleague = server.createSession(QStringLiteral("e2"));
    signInAs(colleague, QStringLiteral("李四"));
    ASSERT_TRUE(joinAndWait(tel->sessionId(), kCAASCallTypeVideo).first);
    const EmployEntityPtr e2 = C2Biz::findEmployById(QStringLiteral("e2"));
    ASSERT_TRUE(e2);
    asHost([&](auto done) { CLNAgoraBiz::removeEmploy(QStringLiteral("e2"), QStringLiteral("MAC"), QString::number(e2->agoraId()), tel->sessionId(), done); });
    // The colleague's client ends its call on hearing of the removal.
    signInAs(colleague, QStringLiteral("李四"));
    XMUtil::terimateCall();
    engine()->completeLeave();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, corvanel::test::kPatienceMs));
    const QUrl link(QStringLiteral("corvanel://meeting.corvanel.com/enter?action=addAgora&sessionid=%1&callType=102").arg(tel->sessionId()));
    const auto followLink = [&] {
        CLNDeepLink::handleURL(link);
        ASSERT_TRUE(corvanel::test::waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, corvanel::test::kPatienceMs));
        QTest::mouseClick(CLNDeepLink::confirmation()->findChild<QPushButton*>(QStringLiteral("deepLinkJoin")), Qt::LeftButton);
    };

    windows.clear();
    const auto enginesBefore = engines.size();
    corvanel::test::HudRecorder huds;
    const auto errors = [&] {
        QStringList texts = huds.texts();
        texts.removeAll(QStringLiteral("正在加入会议"));
        return texts;
    };
    followLink();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !errors().isEmpty(); }, corvanel::test::kPatienceMs)) << huds.texts().join(u'|').toStdString();
    bool drained = false;
    corvanel::Dispatch::main([&] { drained = true; });
    ASSERT_TRUE(wait(drained));
    EXPECT_EQ(errors(), QStringList { QStringLiteral("主持人已将你移出此会议，需主持人再次邀请才能加入") });
    EXPECT_TRUE(windows.isEmpty());
    EXPECT_EQ(engines.size(), enginesBefore) << "no media joined";
    UICommon::hideLoading();

    asHost([&](auto done) { CLNAgoraBiz::addEmploys({ e2 }, tel->sessionId(), done); });
    signInAs(colleague, QStringLiteral("李四"));
    followLink();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return windows.contains(QLatin1String("video")); }, corvanel::test::kPatienceMs))
        << qPrintable(huds.texts().join(u'|'));
    ASSERT_TRUE(XMUtil::currentTel());
    EXPECT_EQ(XMUtil::currentTel()->sessionId(), tel->sessionId());
    XMUtil::terimateCall();
    engine()->completeLeave();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, corvanel::test::kPatienceMs));
    UICommon::hideLoading();
}

// The road of a meeting link: the invitation the host copies names the call server's address;
// followed as a browser would, it answers a page whose button is the client's join link; the
// client asks, naming the host, and joins: a colleague as the logged-in user, and someone
// logged in nowhere as a guest.
TEST_F(MeetingLinkJoinTest, TheInvitationsLinkFollowedAsABrowserWouldJoinsAColleagueAndAGuest)
{
    installLinks();
    const struct {
        const char* name;
        bool guest;
    } cases[] = {
        { "colleague", false },
        { "guest", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "me" hosts a video meeting and copies its invitation.
        signInAs(session, QStringLiteral("本人"));
        const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
        ASSERT_TRUE(tel);
        XMUtil::setCurrentTel(tel);
        const QString invitation = callwindows::invitationText(tel);
        XMUtil::setCurrentTel(nullptr);

        // Someone else's client: a colleague's, or one logged in nowhere.
        QString joiner;
        if (c.guest) {
            UserConfig::clearSessionInMemory();
            CLNCommonConfig::setUserInfo(QString(), QString(), QString(), QStringLiteral("d.com"), QString(), QString(), QString(), 0);
        } else {
            signInAs(server.createSession(QStringLiteral("e2")), QStringLiteral("李四"));
            joiner = QStringLiteral("e2");
        }

        // The address in the invitation, followed as a browser would.
        const QRegularExpressionMatch address = QRegularExpression(QStringLiteral("https?://\\S+")).match(invitation);
        ASSERT_TRUE(address.hasMatch()) << qPrintable(invitation);
        const Page page = fetch(QUrl(address.captured(0)));
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.contentType.startsWith("text/html")) << page.contentType.constData();
        const QUrl link = joinButtonOf(page.body);
        ASSERT_EQ(link.scheme(), QStringLiteral("corvanel")) << qPrintable(page.body);
        // The page opens it at once as well, and shows it to copy.
        EXPECT_TRUE(page.body.contains(QStringLiteral("content=\"0;url=%1\"").arg(link.toString(QUrl::FullyEncoded).toHtmlEscaped())));
        EXPECT_TRUE(page.body.contains(QStringLiteral("value=\"%1\"").arg(link.toString(QUrl::FullyEncoded).toHtmlEscaped())));

        windows.clear();
        ops.clear();
        const int guestLogins = requests(QStringLiteral("vclient/account/guestLogin"));
        CLNDeepLink::handleURL(link);
        ASSERT_TRUE(corvanel::test::waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, corvanel::test::kPatienceMs));
        const QString question = CLNDeepLink::confirmation()->text();
        EXPECT_TRUE(question.contains(IsolatedText::isolated(QStringLiteral("本人")))) << qPrintable(question);
        EXPECT_FALSE(question.contains(tel->sessionId())) << qPrintable(question);
        EXPECT_EQ(question.contains(QStringLiteral("访客")), c.guest) << qPrintable(question);
        QTest::mouseClick(CLNDeepLink::confirmation()->findChild<QPushButton*>(QStringLiteral("deepLinkJoin")), Qt::LeftButton);

        ASSERT_TRUE(corvanel::test::waitUntil([&] { return windows.contains(QLatin1String("video")); }, corvanel::test::kPatienceMs))
            << qPrintable(windows.join(u'|'));
        EXPECT_EQ(UserConfig::isGuestUser(), c.guest);
        EXPECT_EQ(requests(QStringLiteral("vclient/account/guestLogin")), guestLogins + (c.guest ? 1 : 0));
        if (c.guest) {
            joiner = UserConfig::getUserId();
            EXPECT_TRUE(joiner.startsWith(QLatin1String("guest-"))) << qPrintable(joiner);
        }
        // The call server counts the joiner in, under its own id.
        const auto added = server.lastRequest(QStringLiteral("caas/action/addCall"));
        ASSERT_TRUE(added);
        EXPECT_EQ(call_test::listParam(*added, QStringLiteral("userid")), QStringList { joiner });
        ASSERT_TRUE(XMUtil::currentTel());
        EXPECT_EQ(XMUtil::currentTel()->sessionId(), tel->sessionId());
        EXPECT_GT(XMUtil::currentTel()->mediaIdOf(joiner), 0);
        ASSERT_TRUE(engine());
        XMUtil::terimateCall();
        engine()->completeLeave();
        ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, corvanel::test::kPatienceMs));
        UICommon::hideLoading();
    }
}

// A guest in a call follows the link of another meeting: that call goes on and its window comes
// forward, and the words that say why the link is not joined are said on that window, where the
// guest looks, not on the login window the link was followed from, which is still the active
// one when they come.
TEST_F(MeetingLinkJoinTest, ALinkRefusedForTheCallUnderWayIsSaidOnThatCallsWindow)
{
    installLinks();
    XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
    const auto closeWindows = qScopeGuard([] {
        MCAGWC::destory();
        MCAGVideoWC::destory();
    });
    const auto linkOf = [](const CAASTelPtr& tel, qint64 callType) {
        return QUrl(QStringLiteral("corvanel://meeting.corvanel.com/enter?action=addAgora&sessionid=%1&callType=%2").arg(tel->sessionId()).arg(callType));
    };
    const CAASTelPtr other = startSession(kCAASCallTypeAudio);
    const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
    ASSERT_TRUE(other && tel);

    // Logged in nowhere: the link makes a guest, who joins the video meeting.
    UserConfig::clearSessionInMemory();
    CLNCommonConfig::setUserInfo(QString(), QString(), QString(), QStringLiteral("d.com"), QString(), QString(), QString(), 0);
    CLNDeepLink::handleURL(linkOf(tel, kCAASCallTypeVideo));
    ASSERT_TRUE(corvanel::test::waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, corvanel::test::kPatienceMs));
    QTest::mouseClick(CLNDeepLink::confirmation()->findChild<QPushButton*>(QStringLiteral("deepLinkJoin")), Qt::LeftButton);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return engine() && engine()->hasPendingJoin(); }, corvanel::test::kPatienceMs));
    engine()->completeJoin();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return MCAGVideoWC::existingInstance() && MCAGVideoWC::existingInstance()->isVisible(); },
        corvanel::test::kPatienceMs));
    ASSERT_TRUE(UserConfig::isGuestUser());
    QPointer<QWidget> callWindow = MCAGVideoWC::existingInstance();
    UICommon::hideLoading();

    // The other meeting's link, followed from the login window.
    linkWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&linkWindow()));
    corvanel::test::HudRecorder huds;
    CLNDeepLink::handleURL(linkOf(other, kCAASCallTypeAudio));
    ASSERT_TRUE(corvanel::test::waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, corvanel::test::kPatienceMs));
    QTest::mouseClick(CLNDeepLink::confirmation()->findChild<QPushButton*>(QStringLiteral("deepLinkJoin")), Qt::LeftButton);
    const QString words = QStringLiteral("请先中断当前的通话");
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(words); }, corvanel::test::kPatienceMs)) << qPrintable(huds.seen());
    ASSERT_TRUE(callWindow);
    EXPECT_EQ(huds.windowOf(words), callWindow.data());
    EXPECT_TRUE(corvanel::test::hudTextsIn(callWindow.data(), corvanel::test::HudShown::Visible).contains(words));
    EXPECT_FALSE(corvanel::test::hudTextsIn(&linkWindow()).contains(words));
    // Said once, and the call goes on.
    EXPECT_EQ(huds.texts().count(words), 1) << qPrintable(huds.seen());
    EXPECT_TRUE(XMUtil::isInChat());
    ASSERT_TRUE(XMUtil::currentTel());
    EXPECT_EQ(XMUtil::currentTel()->sessionId(), tel->sessionId());
    EXPECT_TRUE(UserConfig::isGuestUser());
}

// A guest whose join the call server refuses is logged out again, and the refusal is said on the
// login window the logout leaves: a message shown before the logout went with the window.
TEST_F(MeetingLinkJoinTest, AGuestsRefusedJoinIsSaidWhereTheLogoutLeavesIt)
{
    installLinks();
    const CAASTelPtr tel = startSession(kCAASCallTypeVideo);
    ASSERT_TRUE(tel);
    // A client logged in nowhere.
    UserConfig::clearSessionInMemory();
    CLNCommonConfig::setUserInfo(QString(), QString(), QString(), QStringLiteral("d.com"), QString(), QString(), QString(), 0);
    server.setErrorStatus(QStringLiteral("caas/action/addCall"), 500);
    QList<QVariantMap> logouts;
    corvanel::NotificationCenter::defaultCenter().addObserver(
        QString(kNotifyOnLogout), [&logouts](const corvanel::Notification& n) { logouts.append(n.userInfo); }, &context);

    windows.clear();
    CLNDeepLink::handleURL(QUrl(QStringLiteral("corvanel://meeting.corvanel.com/enter?action=addAgora&sessionid=%1&callType=102").arg(tel->sessionId())));
    ASSERT_TRUE(corvanel::test::waitUntil([] { return CLNDeepLink::confirmation() != nullptr; }, corvanel::test::kPatienceMs));
    ASSERT_TRUE(UserConfig::isGuestUser());
    QTest::mouseClick(CLNDeepLink::confirmation()->findChild<QPushButton*>(QStringLiteral("deepLinkJoin")), Qt::LeftButton);

    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !logouts.isEmpty(); }, corvanel::test::kPatienceMs));
    const QString said = logouts.constFirst().value(QStringLiteral("errMsg")).toString();
    EXPECT_FALSE(said.isEmpty()) << "the refusal reaches the login window";
    EXPECT_FALSE(UserConfig::isGuestUser());
    EXPECT_TRUE(windows.isEmpty());
    EXPECT_EQ(XMUtil::existingInstance(), nullptr);
    UICommon::hideLoading();
}

// The page behind a link says nothing of an id that is not a running call: a guessed one, one
// that is no session id at all, one of a call that ended and one of a telephone conference all
// get the same answer. A running call's page names its host as text only.
TEST_F(MeetingLinkJoinTest, TheLinksPageTellsNothingOfAnIdThatIsNotARunningCall)
{
    const QString base = server.baseUrl().toString();
    const CAASTelPtr ended = startSession(kCAASCallTypeVideo);
    ASSERT_TRUE(ended);
    bool stopped = false;
    CLNAbstractServiceBiz::endTelWithSessionId(ended->sessionId(), kCAASCallTypeVideo, [&](bool ok, const QString&) {
        EXPECT_TRUE(ok);
        stopped = true;
    });
    ASSERT_TRUE(wait(stopped));
    // A host whose name in the directory would be markup, in a call of its own.
    const QString markup = QStringLiteral("<img src=x onerror=alert(1)>&\"王");
    corvanel::testserver::Employee x9;
    x9.id = QStringLiteral("x9");
    x9.name = markup;
    server.company().employees.append(x9);
    const auto host = server.createSession(QStringLiteral("x9"));
    const Page started = fetch(QUrl(base + QStringLiteral("caas/action/startCall?token=%1&callType=102&callerName=%2&calleds[]=e1&calledNames[]=a&calledNums[]=1&channelid=c")
                                             .arg(host.token, QString::fromLatin1(QUrl::toPercentEncoding(markup)))));
    const QString running = QRegularExpression(QStringLiteral("\"sessionid\"\\s*:\\s*\"([^\"]+)\"")).match(started.body).captured(1);
    ASSERT_FALSE(running.isEmpty()) << qPrintable(started.body);

    const Page guessed = fetch(QUrl(base + QStringLiteral("caas/join/csAAAAAAAAAAAAAAAAAAAAAAAA")));
    EXPECT_EQ(guessed.status, 404);
    EXPECT_FALSE(joinButtonOf(guessed.body).isValid());
    const struct {
        const char* name;
        QString path;
    } notCalls[] = {
        { "ended", QStringLiteral("caas/join/") + ended->sessionId() },
        { "not an id", QStringLiteral("caas/join/%3Cscript%3Ealert(1)%3C%2Fscript%3E") },
        { "too long", QStringLiteral("caas/join/") + QString(65, u'a') },
        { "below the id", QStringLiteral("caas/join/%1/x").arg(running) },
        { "empty", QStringLiteral("caas/join/") },
    };
    for (const auto& c : notCalls) {
        SCOPED_TRACE(c.name);
        const Page page = fetch(QUrl(base + c.path));
        EXPECT_EQ(page.status, guessed.status);
        EXPECT_EQ(page.body, guessed.body);
        EXPECT_EQ(page.contentType, guessed.contentType);
    }

    const Page page = fetch(QUrl(base + QStringLiteral("caas/join/") + running));
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.body.contains(markup));
    EXPECT_FALSE(page.body.contains(QStringLiteral("<img")));
    EXPECT_TRUE(page.body.contains(markup.toHtmlEscaped())) << qPrintable(page.body);
    EXPECT_EQ(joinButtonOf(page.body),
        QUrl(QStringLiteral("corvanel://meeting.corvanel.com/enter?action=addAgora&sessionid=%1&callType=102").arg(running)));
    // Nothing else loads or runs in it, and its address goes nowhere as a referrer.
    const auto header = [&](const QByteArray& name) {
        for (const auto& [key, value] : page.headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return QByteArray();
    };
    EXPECT_TRUE(header("Content-Security-Policy").startsWith("default-src 'none'"));
    EXPECT_EQ(header("Referrer-Policy"), "no-referrer");
}
