/*
 * Checks group lotteries from raw server record to user-visible result: how a record is turned
 * into an entity, how the remaining time is computed, and how requests and pushes travel. The
 * entity tests work on literal values. The service tests send each request to the local server,
 * wait for the callback, and then look at both the answer and the parameters the server recorded.
 * The lifecycle test depends on its order, as each step changes the server state that the next one
 * reads. The last test feeds pushes in from another thread and watches which thread the
 * notifications arrive on.
 */
#include "ServicesFixture.h"

#include <CLNMessage/CLNLotteryBiz.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>

using corvanel::testserver::HttpReply;

TEST(LotteryEntity, RecordsAndStates)
{
    corvanel::test::ScopedTestRoot root;
    struct Case {
        QVariantMap raw;
        bool opened;
        bool joined;
    };
    // An openState of 1 counts as opened, whether it comes as a number or as the text "1"; 2 or a
    // missing key does not. A missing joinFlag means not joined.
    for (const Case& c : {Case{{{"openState", 1}, {"joinFlag", 1}}, true, true},
             Case{{{"openState", 2}, {"joinFlag", 0}}, false, false}, Case{{}, false, false},
             Case{{{"openState", "1"}}, true, false}}) {
        const CLNLotteryEntityPtr lottery = CLNLotteryEntity::lotteryWithRaw(c.raw);
        EXPECT_EQ(lottery->hasOpened, c.opened);
        EXPECT_EQ(lottery->currentUserJoined, c.joined);
    }
    // The two lists differ in shape: winners are plain user ids, top scorers are maps with an id
    // and a score.
    const CLNLotteryEntityPtr lottery = CLNLotteryEntity::lotteryWithRaw({{"lotteryId", "L-9"}, {"title", "年会"},
        {"groupId", 2001}, {"prizeCount", 3}, {"openTime", 1'800'000'000'000LL}, {"icon", ""},
        {"winUserList", QVariantList{"nobody-1"}},
        {"topScoreUserList", QVariantList{QVariantMap{{"userId", "nobody-2"}, {"totalScore", 42}}}}});
    EXPECT_EQ(lottery->lotteryId, QVariant("L-9"));
    EXPECT_EQ(lottery->openTime.toMSecsSinceEpoch(), 1'800'000'000'000LL);
    EXPECT_TRUE(lottery->lotteryImageURL.isEmpty());
    ASSERT_EQ(lottery->winList.size(), 1);
    EXPECT_EQ(lottery->winList.first()->employId(), "nobody-1");
    ASSERT_EQ(lottery->topScoreList.size(), 1);
    EXPECT_EQ(lottery->topScoreList.first()->employId(), "nobody-2");
    // With no name in the record for this user, the id serves as the name.
    EXPECT_EQ(lottery->topScoreList.first()->nameChn(), "nobody-2");
    EXPECT_EQ(lottery->topScoreList.first()->lotteryScore(), 42);
    // A file address is dropped just like the empty icon above, so neither yields a picture URL.
    EXPECT_TRUE(CLNLotteryEntity::lotteryWithRaw({{"icon", "file:///x"}})->lotteryImageURL.isEmpty());
}

TEST(LotteryEntity, RemainingSeconds)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL);
    struct Case {
        qint64 openOffsetMs;
        qint64 timeDiff;
        qint64 expected;
    };
    // A positive timeDiff shortens the countdown and a negative one lengthens it: 100.7 s less 2.5
    // s is 98.2, giving 98, and 10 s plus 2.999 s gives 12. Fractions are cut toward zero, also
    // after the opening time, so -0.4 s gives 0 and -1.5 s gives -1, not -2.
    for (const Case& c : {Case{100'700, 2500, 98}, Case{-400, 0, 0}, Case{-1'500, 0, -1}, Case{10'000, -2'999, 12},
             Case{0, 1'999, -1}}) {
        CLNLotteryEntity lottery;
        lottery.openTime = now.addMSecs(c.openOffsetMs);
        lottery.timeDiff = c.timeDiff;
        EXPECT_EQ(lottery.remindSecondsAt(now), c.expected) << c.openOffsetMs << " " << c.timeDiff;
    }
}

using LotteryServiceTest = ServicesTest;

TEST_F(LotteryServiceTest, CreateJoinOpenAndLookUp)
{
    CLNLotteryEntity draft;
    draft.groupId = 2001;
    draft.title = "周五抽奖";
    draft.awardCount = 1;
    draft.openTime = QDateTime::currentDateTime().addSecs(3600);
    bool done = false;
    CLNLotteryBiz::createLottery(draft, [&](bool ok, const QString& failure) {
        EXPECT_TRUE(ok) << failure.toStdString();
        done = true;
    });
    ASSERT_TRUE(wait(done));
    auto request = server.lastRequest("vclient/groupLottery/createGroupLottery");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("groupId"), "2001");
    EXPECT_EQ(request->param("prizeCount"), "1");
    // The opening time travels as milliseconds since the epoch, the same unit the entity reads
    // back from openTime.
    EXPECT_EQ(request->param("openTime"), QString::number(draft.openTime.toMSecsSinceEpoch()));
    // A draft without a picture leaves the parameter out instead of sending it empty.
    EXPECT_FALSE(request->params.contains("icon"));
    // The create callback hands back no id, so the rest of the test relies on the number the local
    // server gives this lottery.
    const QString lotteryId = "7001";

    // Has to be cleared before each call; left true from the previous one, it would end the wait
    // before the new callback ran.
    done = false;
    CLNLotteryBiz::joinLotteryWithLotteryId(lotteryId, [&](bool ok, const QString&) {
        EXPECT_TRUE(ok);
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(server.lastRequest("vclient/groupLottery/joinGroupLottery")->param("groupLotteryId"), lotteryId);

    done = false;
    CLNLotteryEntityPtr seen;
    CLNLotteryBiz::findLotteryWithLotteryId(lotteryId, [&](bool ok, const QString&, const CLNLotteryEntityPtr& lottery) {
        EXPECT_TRUE(ok);
        seen = lottery;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_FALSE(server.lastRequest("vclient/groupLottery/getGroupLottery4Other")->param("clientTime").isEmpty());
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->currentUserJoined);
    EXPECT_FALSE(seen->hasOpened);
    EXPECT_EQ(seen->title, "周五抽奖");
    EXPECT_EQ(seen->joinedUserCount, 1);
    // The 5 s tolerance covers the time spent since the draft was made, plus the cut to whole
    // seconds.
    EXPECT_NEAR(double(seen->remindSeconds()), 3600.0, 5.0);

    done = false;
    CLNLotteryBiz::openLotteryWithLotteryId(lotteryId, [&](bool ok, const QString&) {
        EXPECT_TRUE(ok);
        done = true;
    });
    ASSERT_TRUE(wait(done));
    done = false;
    CLNLotteryBiz::creatorFindLotteryWithLotteryId(lotteryId, [&](bool ok, const QString&, const CLNLotteryEntityPtr& l) {
        EXPECT_TRUE(ok);
        seen = l;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_TRUE(seen->hasOpened);
    ASSERT_EQ(seen->winList.size(), 1);
    // The draw has a certain outcome here: one user has joined and there is one prize.
    EXPECT_EQ(seen->winList.first()->employId(), "u1002");
}

TEST_F(LotteryServiceTest, FailuresCarryTheServersTextOrTheFixedOne)
{
    QString failure;
    bool done = false;
    CLNLotteryBiz::joinLotteryWithLotteryId("404", [&](bool ok, const QString& text) {
        EXPECT_FALSE(ok);
        failure = text;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    // The server's own wording is passed through, unlike the 502 below, which yields the client's
    // fixed text.
    EXPECT_EQ(failure, "抽奖不存在");

    server.enqueueReply("vclient/groupLottery/getGroupLottery4Other", HttpReply::httpStatus(502));
    done = false;
    CLNLotteryBiz::findLotteryWithLotteryId("1", [&](bool ok, const QString& text, const CLNLotteryEntityPtr& l) {
        EXPECT_FALSE(ok);
        // On failure the callback still runs, with a null entity, so callers must check before
        // using it.
        EXPECT_EQ(l, nullptr);
        failure = text;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(failure, "哎呀呀,网络通讯失败了,请稍候再试");

    CLNLotteryEntity withPicture;
    withPicture.groupId = 2001;
    withPicture.title = "t";
    withPicture.awardCount = 1;
    withPicture.openTime = QDateTime::currentDateTime().addSecs(60);
    withPicture.lotteryImageURL = QUrl("https://cdn.example/prize.png");
    done = false;
    // The outcome is ignored, because this part is about the icon parameter in the recorded
    // request.
    CLNLotteryBiz::createLottery(withPicture, [&](bool, const QString&) { done = true; });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(server.lastRequest("vclient/groupLottery/createGroupLottery")->param("icon"), "https://cdn.example/prize.png");
}

TEST_F(LotteryServiceTest, PushesReachTheMainThread)
{
    QObject context;
    QVariantMap opened;
    CLNLotteryEntityPtr status;
    bool statusOnMain = false;
    bool openedOnMain = false;
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.addObserver(
        QString(NotificationNameLotteryCreatorStatusChanged),
        [&](const corvanel::Notification& n) {
            // The thread is noted inside the handler, since by the time the checks below run the
            // test is back on its own thread whatever happened here.
            statusOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            // The status push arrives as a finished entity under "lottery", while the opened push
            // below is checked through its raw keys.
            status = n.userInfo.value("lottery").value<CLNLotteryEntityPtr>();
        },
        &context);
    center.addObserver(
        QString(NotificationNameLotteryOpened),
        [&](const corvanel::Notification& n) {
            openedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            opened = n.userInfo;
        },
        &context);

    // The message link calls these on its read queue.
    std::thread reader([] {
        CLNLotteryBiz::receiveMinaPushStatus({{"actionType", "PUSHSTATUS"}, {"lotteryId", 5}, {"openState", 1}});
        CLNLotteryBiz::receiveMinaLotteryOpened({{"actionType", "PUBLISHRESULT"}, {"lotteryId", 5}});
    });
    // The main thread is blocked until the reader ends, so handlers meant for it can run no
    // earlier than the wait below.
    reader.join();
    // Waits for both, as the two pushes are posted as separate notifications.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return status && !opened.isEmpty(); }, 5000));
    EXPECT_TRUE(statusOnMain);
    EXPECT_TRUE(openedOnMain);
    EXPECT_TRUE(status->hasOpened);
    EXPECT_EQ(status->lotteryId.toInt(), 5);
    EXPECT_EQ(opened.value("actionType").toString(), "PUBLISHRESULT");
}
