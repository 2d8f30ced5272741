// Joining a meeting that a link named, against the local call server: the session is read,
// the user added, the channel joined and the meeting window shown; a session the server does
// not know, or a refused addition, joins nothing.

#include "CallsTestSupport.h"

#include "calls/MeetingLinkJoin.h"

#include <CLNAgora/CAASTel.h>

using namespace calls_test;

class MeetingLinkJoinTest : public CallsTest {
protected:
    std::pair<bool, QString> joinAndWait(const QString& sessionId, qint64 callType)
    {
        bool done = false;
        std::pair<bool, QString> result;
        MeetingLinkJoin::join(sessionId, callType, [&](bool ok, const QString& error) {
            result = { ok, error };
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
