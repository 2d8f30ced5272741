// Joining a meeting that a link named, against the local call server: the session is read,
// the user added, the channel joined and the meeting window shown; a session the server does
// not know, or a refused addition, joins nothing.

#include "CallsTestSupport.h"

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
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <HudText.h>

#include <QRegularExpression>

using namespace calls_test;

class MeetingLinkJoinTest : public CallsTest {
protected:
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
}

// A link's join that fails says why once: the session it cannot read or the service's refusal,
// never followed by a generic second error.
TEST_F(MeetingLinkJoinTest, EachFailedJoinFromALinkSaysOneThing)
{
    const ShellHooks hooksBefore = ShellHooks::instance();
    CLNDeepLink::install();
    MeetingLinkJoin::install();
    QMainWindow window; // the HUDs show in it
    window.show();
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
        QMessageBox* box = CLNDeepLink::confirmation();
        ASSERT_TRUE(box);
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("deepLinkJoin")), Qt::LeftButton);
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
        server.clearReplies(QStringLiteral("caas/action/addCall"));
        UICommon::hideLoading();
    }
    ShellHooks::instance() = hooksBefore;
}
