// What the local booking server refuses and the notices it sends, as the booking client meets
// them: refusals arrive with the reason the form shows, notices arrive as unread messages that
// the messages page offers to acknowledge.

#include "booking-screens/AIMMessageListVC.h"
#include "booking/AIMBiz.h"

#include "BookingScreensFixture.h"
#include "ManualClock.h"

#include <CLNContact/EmployEntity.h>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// A day with none of the seeded bookings.
const QDate kToday(2027, 1, 20);

// `days` counts from `kToday` and may be negative: `at(15, 0, -1)` is 15:00 on 19 January 2027.
// Seconds are zero, so a clock set with it stands exactly on the minute.
QDateTime at(int hour, int minute, int days = 0)
{
    return QDateTime(kToday.addDays(days), QTime(hour, minute));
}

EmployEntityPtr person(const char* id)
{
    auto employ = std::make_shared<EmployEntity>();
    employ->setEmployId(QString::fromLatin1(id));
    return employ;
}

// The outcome of one booking request. `called` tells an answer without a failure from no answer at
// all, since `failure` is null in both cases.
struct Reply {
    bool called = false;
    QString failure; // null: booked
    qint64 id = 0;
};

} // namespace

// Turns the client's callback calls into plain return values: each helper sends its request, waits
// for the callback and hands back what it received. A null string stands for success throughout,
// so tests check `isNull()` rather than emptiness.
class BookingServerTest : public BookingScreensFixture {
protected:
    // Books room `room` as the current user; the failure text or the new meeting's id.
    Reply book(int room, const QDateTime& start, const QDateTime& end, const QList<EmployEntityPtr>& attends = {})
    {
        AIMBiz::Booking booking;
        booking.topic = QStringLiteral("周会");
        booking.roomIds = { room };
        booking.startTime = start;
        booking.endTime = end;
        booking.hostId = session.userId;
        booking.attends = attends;
        Reply reply;
        AIMBiz::meetingCreate(booking, [&reply](const CLNRequestTaskPtr&, const QVariant& answer) {
            reply.called = true;
            reply.failure = AIMBiz::_checkErrorAndReturnMsg(answer);
            // A refusal without data falls through the conversions as an empty map and leaves the
            // id at 0.
            reply.id = answer.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("id")).toLongLong();
        });
        EXPECT_TRUE(waitUntil([&] { return reply.called; }));
        return reply;
    }
    // Takes a plain function pointer, so a lambda passed here can't capture anything; the meeting
    // id therefore travels as its own argument, and further values have to be constants inside the
    // lambda.
    QString act(void (*action)(qint64, AIMBiz::ActionBlock), qint64 id)
    {
        bool called = false;
        QString failure;
        action(id, [&](bool ok, const QString& msg) {
            called = true;
            failure = ok ? QString() : msg;
        });
        EXPECT_TRUE(waitUntil([&] { return called; }));
        return failure;
    }
    // The texts of the unread messages of `userId`, newest first, read as that user.
    QStringList unreadOf(const char* userId)
    {
        const testserver::Session other = server.createSession(QString::fromLatin1(userId));
        // The client's identity is global, so reading as someone else means swapping it for the
        // length of the request. `session` itself stays untouched and is what the identity is
        // restored from.
        CLNCommonConfig::setUserInfo(other.userId, other.token, other.tokenSN,
            QString::fromLatin1(testserver::kDemoAccount.domain), {}, {}, {}, 0);
        bool called = false;
        QStringList texts;
        AIMBiz::findAllMessages([&](bool ok, const QString&, const QList<AIMMeetingMsgPtr>& messages, qint64) {
            called = true;
            for (const AIMMeetingMsgPtr& message : messages) {
                if (ok && message->state() == 1) {
                    const AIMCardRow row = AIMMessageListVC::rowFor(*message);
                    // The prefix records which buttons the messages page would offer: exactly one
                    // button with this title gives the acknowledge prefix, anything else, such as
                    // an invitation, the reply prefix. Tests can then compare text and kind in one
                    // string.
                    const bool acknowledge = row.buttons.size() == 1 && row.buttons.at(0).title == QStringLiteral("知道了");
                    texts.append((acknowledge ? QStringLiteral("知道了: ") : QStringLiteral("答复: ")) + message->content());
                }
            }
        });
        EXPECT_TRUE(waitUntil([&] { return called; }));
        // The wait above uses a non-fatal check, so this line is reached even after a timeout and
        // later requests go out as the booker again.
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN,
            QString::fromLatin1(testserver::kDemoAccount.domain), {}, {}, {}, 0);
        return texts;
    }
};

TEST_F(BookingServerTest, RefusesThePastAndTimesOutsideTheBookingWindow)
{
    // The server reads the same clock, which puts the boundary at 10:07: a start at 10:06 is past,
    // a start at 10:07 is still accepted.
    ManualClock clock(at(10, 7));
    const struct {
        const char* what;
        QDateTime start;
        QDateTime end;
        const char* failure; // null: booked
    } cases[] = {
        { "hours ago", at(2, 0), at(3, 0), "不能预订已经过去的时间" },
        { "begun a minute ago", at(10, 6), at(10, 30), "不能预订已经过去的时间" },
        { "yesterday", at(15, 0, -1), at(16, 0, -1), "不能预订已经过去的时间" },
        { "the minute under way", at(10, 7), at(10, 15), nullptr },
        { "before the window opens", at(7, 45, 1), at(8, 30, 1), "超出会议室可预订的时间范围" },
        { "past the window's end", at(19, 30, 1), at(20, 15, 1), "超出会议室可预订的时间范围" },
        { "over midnight", at(19, 0, 1), at(9, 0, 2), "超出会议室可预订的时间范围" },
        { "up to the window's end", at(19, 0, 1), at(20, 0, 1), nullptr },
    };
    // All rows book the same room and accepted ones stay booked. The two accepted ranges don't
    // overlap, and 19:00 to 20:00 comes last because 19:30 to 20:15 would otherwise also clash
    // with it and might be refused for another reason.
    for (const auto& c : cases) {
        const Reply reply = book(201, c.start, c.end);
        if (c.failure) {
            EXPECT_EQ(reply.failure, QString::fromUtf8(c.failure)) << c.what;
        } else {
            EXPECT_TRUE(reply.failure.isNull()) << c.what << ": " << reply.failure.toStdString();
        }
    }
}

TEST_F(BookingServerTest, AnExtensionIntoTheNextBookingIsRefused)
{
    ManualClock clock(at(9, 0));
    const Reply first = book(201, at(10, 0), at(11, 0));
    ASSERT_TRUE(first.failure.isNull());
    // Leaves a gap of 30 minutes after the first meeting. Extending by 45 would end at 11:45 and
    // overlap this booking; extending by 30 ends at 11:30, where the two only touch, and is
    // allowed. The second attempt also shows that the refused one didn't move the end, which still
    // counts from 11:00.
    ASSERT_TRUE(book(201, at(11, 30), at(12, 30)).failure.isNull());
    bool called = false;
    QString failure;
    AIMBiz::delayMeetingWithId(first.id, 45, [&](bool ok, const QString& msg) {
        called = true;
        failure = ok ? QString() : msg;
    });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_EQ(failure, QStringLiteral("该时间段会议室已被预定"));
    // Without this reset the next wait would return at once on the first answer.
    called = false;
    AIMBiz::delayMeetingWithId(first.id, 30, [&](bool ok, const QString& msg) {
        called = true;
        failure = ok ? QString() : msg;
    });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_TRUE(failure.isNull()) << failure.toStdString();
}

TEST_F(BookingServerTest, NoticesReachEveryoneTheMeetingInvolves)
{
    ManualClock clock(at(9, 0));
    const Reply booked = book(201, at(10, 0), at(11, 0), { person("u1003") });
    ASSERT_TRUE(booked.failure.isNull());
    EXPECT_TRUE(unreadOf("u1002").contains(QStringLiteral("知道了: 您预订的会议「周会」已预订成功")));
    // Compared as a whole list, so the attendee has this invitation and no other unread message.
    EXPECT_EQ(unreadOf("u1003"), QStringList { QStringLiteral("答复: 邀请您参加会议「周会」") });

    // The extension takes a number of minutes that `act` has no parameter for, hence the wrapper.
    // 11:00 plus 15 gives the 11:15 in the notice below.
    ASSERT_TRUE(act([](qint64 id, AIMBiz::ActionBlock done) { AIMBiz::delayMeetingWithId(id, 15, std::move(done)); },
        booked.id).isNull());
    EXPECT_EQ(unreadOf("u1003").first(), QStringLiteral("知道了: 会议「周会」已延期至11:15"));

    ASSERT_TRUE(act(&AIMBiz::cancelMeetingWithId, booked.id).isNull());
    EXPECT_EQ(unreadOf("u1003").first(), QStringLiteral("知道了: 会议「周会」已取消"));
    // A cancelled meeting is neither cancelled nor ended again.
    EXPECT_EQ(act(&AIMBiz::cancelMeetingWithId, booked.id), QStringLiteral("会议已经结束"));

    // A room that needs approval: the booker hears of the decision, the attendees are invited
    // once it stands.
    const Reply awaiting = book(102, at(14, 0), at(15, 0), { person("u1005") });
    ASSERT_TRUE(awaiting.failure.isNull());
    EXPECT_EQ(unreadOf("u1002").first(), QStringLiteral("知道了: 您预订的会议「周会」已提交，等待审核"));
    // The attendee must hear nothing while the decision is open; the invitation is expected only
    // after the audit below.
    EXPECT_TRUE(unreadOf("u1005").isEmpty());
    bool called = false;
    // An audit value of 0 approves here, as the notice to the booker confirms.
    AIMBiz::auditMeeting(awaiting.id, 0, QString(), [&](bool, const QString&) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_EQ(unreadOf("u1002").first(), QStringLiteral("知道了: 您预订的会议「周会」已审核通过"));
    EXPECT_EQ(unreadOf("u1005"), QStringList { QStringLiteral("答复: 邀请您参加会议「周会」") });
}
