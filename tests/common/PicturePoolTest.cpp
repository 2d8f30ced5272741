// Pictures and file bodies take connections of their own, a few at a time: the session's requests
// never wait behind them, and a picture that stalls or crawls gives its place up.

#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonNetwork.h>

#include "CommonTestFixture.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using corvanel::testserver::HttpReply;

namespace {

struct PictureOutcome {
    int calls = 0;
    CLNRequestTaskPtr task;
    QVariant reply;
    qint64 atMs = -1; // when the completion ran, on the test's clock
};

class PicturePoolTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        clock.start();
        CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("tok-abc"), QStringLiteral("sn-1"),
                                     QStringLiteral("corp"), {}, {}, {}, 0);
    }
    void TearDown() override
    {
        // Nothing of one case may hold a place into the next.
        for (const CLNRequestTaskPtr& task : started) {
            task->cancel();
        }
        EXPECT_TRUE(corvanel::test::waitUntil(
            [] { return CLNCommonNetwork::picturesRunning() == 0 && CLNCommonNetwork::picturesWaiting() == 0; }, 10000));
        CLNCommonNetwork::setPictureSlots(6);
        CLNCommonNetwork::setDefaultTimeouts(30000, 5 * 60 * 1000);
        ServerFixture::TearDown();
    }

    QString url(const QString& path) const { return server.baseUrl().toString() + path; }

    // A picture of the pictures' pool from `path`; its outcome lands in the answer, which lives as
    // long as the fixture (a completion may come while the fixture ends).
    std::shared_ptr<PictureOutcome> picture(const QString& path)
    {
        auto outcome = std::make_shared<PictureOutcome>();
        CLNRequest request;
        request.url = url(path);
        request.pool = CLNRequest::Pool::Pictures;
        request.responseSerializer = CLNCommonNetwork::createRawSerializer();
        CLNRequestTaskPtr task = CLNCommonNetwork::startRequest(std::move(request),
            [this, outcome](const CLNRequestTaskPtr& done, const QVariant& reply) {
                ++outcome->calls;
                outcome->task = done;
                outcome->reply = reply;
                outcome->atMs = clock.elapsed();
            });
        started.push_back(task);
        kept.push_back(outcome);
        return outcome;
    }

    QElapsedTimer clock;
    std::vector<CLNRequestTaskPtr> started;
    std::vector<std::shared_ptr<PictureOutcome>> kept;
};

// Eight pictures whose bodies trickle a byte at a time hold every place of the pictures' pool (two
// more wait for one); meanwhile each of the session's requests is answered at once, and the
// pictures are still under way when it is.
TEST_F(PicturePoolTest, SessionRequestsAnswerWhilePicturesTrickle)
{
    constexpr int kPictures = 8;
    for (int i = 0; i < kPictures; ++i) {
        server.setReply(QStringLiteral("pic/%1.jpg").arg(i), HttpReply::trickle("x", 200, 100000, "image/jpeg"));
    }
    server.setReply(QStringLiteral("vclient/ping"), HttpReply::ok({{QStringLiteral("resObj"), 1}}));
    std::vector<std::shared_ptr<PictureOutcome>> pictures;
    for (int i = 0; i < kPictures; ++i) {
        pictures.push_back(picture(QStringLiteral("pic/%1.jpg").arg(i)));
    }
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        int arrived = 0;
        for (int i = 0; i < kPictures; ++i) {
            arrived += server.requestCount(QStringLiteral("pic/%1.jpg").arg(i));
        }
        return arrived == CLNCommonNetwork::pictureSlots();
    }));
    EXPECT_EQ(CLNCommonNetwork::picturesRunning(), 6);
    EXPECT_EQ(CLNCommonNetwork::picturesWaiting(), kPictures - 6);

    const struct {
        const char* name;
        std::function<void(std::function<void(bool)>)> send;
    } requests[] = {
        {"a JSON POST", [](std::function<void(bool)> done) {
             CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/ping"), {},
                                                 [done](const CLNRequestTaskPtr&, const QVariant& reply) { done(reply.isValid()); });
         }},
        {"the logout", [](std::function<void(bool)> done) {
             CLNAccountBiz::logout([done] { done(true); });
         }},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        std::optional<bool> answered;
        const qint64 sentAt = clock.elapsed();
        r.send([&answered](bool ok) { answered = ok; });
        // Well inside the 30-s pace window and the 5-min deadline the pictures hold their places for.
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return answered.has_value(); }, 10000));
        EXPECT_TRUE(*answered);
        EXPECT_LT(clock.elapsed() - sentAt, 10000);
        for (const auto& outcome : pictures) {
            EXPECT_EQ(outcome->calls, 0) << "a picture ended before the session's request was answered";
        }
        EXPECT_EQ(CLNCommonNetwork::picturesRunning(), 6);
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/logout")), 1);
}

// Of the pictures asked for, only as many as the pool has places reach the server; the others
// go in the order they were asked as places come free. One cancelled while it waits ends at once
// as cancelled, never reaching the server.
TEST_F(PicturePoolTest, PicturesRunInTheirPlacesFirstAskedFirst)
{
    CLNCommonNetwork::setPictureSlots(2);
    constexpr int kPictures = 5;
    for (int i = 0; i < kPictures; ++i) {
        const QString path = QStringLiteral("pic/%1.png").arg(i);
        server.setReply(path, HttpReply::raw("PNG" + QByteArray::number(i), "image/png"));
        server.holdReplies(path);
    }
    std::vector<std::shared_ptr<PictureOutcome>> outcomes;
    for (int i = 0; i < kPictures; ++i) {
        outcomes.push_back(picture(QStringLiteral("pic/%1.png").arg(i)));
    }
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("pic/1.png")));
    EXPECT_EQ(server.requestCount(QStringLiteral("pic/0.png")), 1);
    EXPECT_EQ(CLNCommonNetwork::picturesRunning(), 2);
    EXPECT_EQ(CLNCommonNetwork::picturesWaiting(), 3);

    started[3]->cancel();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcomes[3]->calls == 1; }));
    EXPECT_EQ(outcomes[3]->task->errorKind(), CLNRequestTask::ErrorKind::Cancelled);
    EXPECT_EQ(CLNCommonNetwork::picturesWaiting(), 2);

    // Each place freed starts the next picture asked for.
    for (int i = 0; i < kPictures; ++i) {
        if (i == 3) {
            continue;
        }
        SCOPED_TRACE(i);
        const QString path = QStringLiteral("pic/%1.png").arg(i);
        ASSERT_TRUE(server.waitForRequest(path));
        server.releaseHeldReplies(path);
        const PictureOutcome& outcome = *outcomes[std::size_t(i)];
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome.calls == 1; }));
        EXPECT_FALSE(outcome.task->hasError()) << outcome.task->errorString().toStdString();
        EXPECT_EQ(outcome.reply.toByteArray(), "PNG" + QByteArray::number(i));
        EXPECT_LE(CLNCommonNetwork::picturesRunning(), 2);
    }
    // Arrived in the order asked, the cancelled one never.
    QStringList order;
    for (const auto& record : server.requests()) {
        if (record.path.startsWith(QLatin1String("pic/"))) {
            order.append(record.path);
        }
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("pic/0.png"), QStringLiteral("pic/1.png"), QStringLiteral("pic/2.png"),
                                  QStringLiteral("pic/4.png")}));
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome->calls, 1);
    }
}

// A picture that stops coming (nothing at all, headers and then nothing, or a byte now and then)
// fails after the stall time, never before, as a transport failure; the picture waiting behind it
// then gets the place and arrives.
TEST_F(PicturePoolTest, APictureThatStallsFailsAndGivesItsPlaceUp)
{
    constexpr int kStallMs = 1000;
    CLNCommonNetwork::setDefaultTimeouts(kStallMs, 60000);
    CLNCommonNetwork::setPictureSlots(1);
    const struct {
        const char* name;
        HttpReply reply;
        int notBeforeMs; // the rule that is to end it
        const char* error;
    } cases[] = {
        {"no answer", HttpReply::silent(), kStallMs, "transfer time-out"},
        {"headers, then nothing", HttpReply::trickle("x", 60000, 1000, "image/jpeg"), kStallMs, "transfer time-out"},
        // Never still for the stall time, so only the pace ends it: the window is never shorter
        // than kMinPaceWindowMs.
        {"a byte every 100 ms", HttpReply::trickle("x", 100, 100000, "image/jpeg"), CLNCommonNetwork::kMinPaceWindowMs,
         "too slow"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString stalled = QStringLiteral("stall/%1.jpg").arg(round);
        const QString next = QStringLiteral("next/%1.jpg").arg(round);
        server.setReply(stalled, c.reply);
        server.setReply(next, HttpReply::raw("JPEG", "image/jpeg"));
        const qint64 startedAt = clock.elapsed();
        const auto firstOutcome = picture(stalled);
        const auto secondOutcome = picture(next);
        const PictureOutcome& first = *firstOutcome;
        const PictureOutcome& second = *secondOutcome;
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return first.calls == 1 && second.calls == 1; }, 20000));
        // A coarse timer may fire 5% early.
        EXPECT_GE(first.atMs - startedAt, c.notBeforeMs - c.notBeforeMs / 20 - 2);
        EXPECT_EQ(first.task->errorKind(), CLNRequestTask::ErrorKind::Transport);
        EXPECT_TRUE(first.task->errorString().contains(QLatin1String(c.error))) << first.task->errorString().toStdString();
        EXPECT_FALSE(first.reply.isValid());
        EXPECT_FALSE(second.task->hasError()) << second.task->errorString().toStdString();
        EXPECT_EQ(second.reply.toByteArray(), "JPEG");
        EXPECT_GE(second.atMs, first.atMs) << "the next picture ran beside the stalled one";
    }
}

// A slow picture that keeps moving keeps its place: a 200 KiB body at 4 KiB every 100 ms takes
// two and a half pace windows, never still for the stall time and moving more than the pace asks.
TEST_F(PicturePoolTest, ASlowPictureThatKeepsMovingArrives)
{
    CLNCommonNetwork::setDefaultTimeouts(CLNCommonNetwork::kMinPaceWindowMs, 60000);
    constexpr qint64 kBytes = 200 * 1024;
    server.setReply(QStringLiteral("slow.jpg"), HttpReply::trickle(QByteArray(4096, 'j'), 100, kBytes, "image/jpeg"));
    const auto outcome = picture(QStringLiteral("slow.jpg"));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return outcome->calls == 1; }, 30000));
    EXPECT_FALSE(outcome->task->hasError()) << outcome->task->errorString().toStdString();
    EXPECT_EQ(outcome->reply.toByteArray().size(), kBytes);
    EXPECT_TRUE(outcome->reply.toByteArray() == QByteArray(kBytes, 'j'));
    EXPECT_GE(outcome->atMs, CLNCommonNetwork::kMinPaceWindowMs) << "the pace was never judged";
}

} // namespace
