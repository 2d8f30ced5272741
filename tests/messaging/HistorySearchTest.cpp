/*
 * Runs the client's history searches against a local test server and checks both ends: the query
 * parameters the server recorded and the answer handed to the callback. Most searches go through
 * one helper, which starts the search, waits for its callback and returns what arrived as a plain
 * value. Expected contents are written as hours after the start of the demo history, so a page
 * reads as a short list of numbers. Scripted or held replies must be set on the shared server
 * before the search they are meant for. Debug mode is a global setting that changes the page size,
 * so the fixture switches it off after each test.
 */
#include "../../testserver/src/HistoryService.h"
#include "ServicesFixture.h"

#include <CLNMessage/CLNHistoryMsgBiz.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <testserver/ChatService.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimeZone>

using corvanel::testserver::HttpReply;

namespace {

// The argument types decide the path: a QDateTime leads to the day search, a cursor or seek type
// to the page search. Recorded requests, scripted replies and held replies are all looked up by
// these strings.
const QString kDayPath = QStringLiteral("vclient/msg/dateSearch");
const QString kPagePath = QStringLiteral("vclient/msg/hisSearch");

// The demo history of u1002 and u1003: 25 messages an hour apart from here.
const qint64 kDemoStart = QDateTime(QDate(2024, 3, 4), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
constexpr qint64 kHourMs = 3600000;

// Built in UTC so that expected values do not depend on the time zone of the machine running the
// tests. For example, utcMs(2024, 3, 4, 16) is midnight of the 5th at eight hours ahead.
qint64 utcMs(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC).toMSecsSinceEpoch();
}

QDateTime at(int year, int month, int day, int hour, int offsetHours)
{
    // QTimeZone takes its offset in seconds east of UTC, so -5 hours becomes -18000.
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone(offsetHours * 3600));
}

// What one callback delivered. The defaults double as the result of a search that never answered:
// not done, not successful, no messages.
struct Answer {
    bool done = false;
    bool success = false;
    QString msg;
    QList<MCMessagePtr> messages;
    // Has to be noted inside the callback; once the wait is over, the thread that ran it can no
    // longer be told.
    bool onMainThread = false;
};

// Hours after the demo start of each message: which demo messages a page holds.
QList<qint64> hours(const QList<MCMessagePtr>& messages)
{
    QList<qint64> out;
    for (const MCMessagePtr& message : messages) {
        // Whole hours only, as the integer division drops the rest: a message at 16:00 on the
        // first day gives 4, and so would one at 16:30.
        out.append((message->serverTime().toMSecsSinceEpoch() - kDemoStart) / kHourMs);
    }
    return out;
}

// The second argument is a count, not an end: range(4, 21) runs from 4 to 24.
QList<qint64> range(qint64 first, qint64 count)
{
    QList<qint64> out;
    for (qint64 i = 0; i < count; ++i) {
        out.append(first + i);
    }
    return out;
}

} // namespace

class HistorySearchTest : public ServicesTest {
protected:
    // Done here and not at the end of the test that sets it, because a failed ASSERT leaves the
    // test body early while TearDown still runs.
    void TearDown() override
    {
        CLNCommonConfig::setDebugMode(false);
        ServicesTest::TearDown();
    }

    // Start receives the callback and must hand it to exactly one search. Being a template, it
    // accepts the generic lambdas below, whose block parameter leaves the callback type unnamed.
    template<typename Start> Answer ask(Start start)
    {
        // The callback holds its own reference, so an answer that comes after the wait has given
        // up still writes to live memory and not to a finished stack frame.
        auto answer = std::make_shared<Answer>();
        start([answer](bool success, const QString& msg, const QList<MCMessagePtr>& messages) {
            answer->done = true;
            answer->success = success;
            answer->msg = msg;
            answer->messages = messages;
            answer->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one. After a timeout the failure is recorded and the default
        // answer goes back to the caller.
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return answer->done; }, 10000));
        return *answer;
    }

    // The server ids of the whole demo history with u1003, in time order.
    QList<QVariant> demoIds()
    {
        // An invalid date means no chosen day. Such a search asks for 60 messages, so the 25 of
        // the demo chat fit into one answer.
        const Answer all = ask(
            [](auto block) { CLNHistoryMsgBiz::searchHistoryWithEmployId("u1003", QDateTime(), block); });
        QList<QVariant> ids;
        for (const MCMessagePtr& message : all.messages) {
            ids.append(message->msgId());
        }
        return ids;
    }
};

// ---- day starts -----------------------------------------------------------------------------------

TEST(HistoryDayStart, StartOfTheDayAsTheChooserSeesIt)
{
    // Carries the machine's local time zone. The expected value of its case is built in the same
    // zone, so the case holds wherever the tests run.
    const QDateTime localNoon(QDate(2024, 3, 5), QTime(12, 0));
    // The expected value is the midnight that opens the date's day in the date's own offset. For
    // westEvening, 21:00 at five hours behind is 02:00 UTC of the 5th, but the day there began at
    // 05:00 UTC of the 4th. An invalid date gives 0.
    const struct {
        const char* name;
        QDateTime date;
        qint64 expected;
    } cases[] = {
        // 05:00 at eight hours ahead is already the 5th there, though still the 4th in UTC.
        { "eastEarlyMorning", at(2024, 3, 5, 5, 8), utcMs(2024, 3, 4, 16) },
        { "eastAfterEight", at(2024, 3, 5, 8, 8), utcMs(2024, 3, 4, 16) },
        // 21:00 at five hours behind is still the 4th there, though the 5th in UTC.
        { "westEvening", at(2024, 3, 4, 21, -5), utcMs(2024, 3, 4, 5) },
        { "utcMidnight", QDateTime::fromMSecsSinceEpoch(utcMs(2024, 3, 5), Qt::UTC), utcMs(2024, 3, 5) },
        { "lastMillisecond", QDateTime::fromMSecsSinceEpoch(utcMs(2024, 3, 4, 23, 59, 59, 999), Qt::UTC),
            utcMs(2024, 3, 4) },
        { "localTime", localNoon, QDateTime(QDate(2024, 3, 5), QTime(0, 0)).toMSecsSinceEpoch() },
        { "noDay", QDateTime(), 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNHistoryMsgBiz::_dayStartMillis(c.date), c.expected) << c.name;
    }
}

// ---- by day: private and group chats ---------------------------------------------------------------

TEST_F(HistorySearchTest, ByDayForPrivateAndGroupChats)
{
    const struct {
        const char* name;
        qint32 groupId; // 0: the private chat with u1003
        QDateTime date;
        const char* msgType;
        const char* target;
        // The day start the request must carry, while date above is the argument passed to the
        // search.
        qint64 date_;
        // A chosen day asks for up to 10000 messages, a search without a day for 60.
        const char* size;
        // The day's end is exclusive. Going east, 16:00 UTC of the 4th is hour 4 and the day ends
        // at hour 28, past the last message, leaving 4 to 24. Going west, the day starts before
        // the first message and ends at hour 17, leaving 0 to 16.
        QList<qint64> hours;
    } cases[] = {
        // The 5th at eight hours ahead: from 16:00 UTC of the 4th for 24 hours.
        { "privateEastEarlyMorning", 0, at(2024, 3, 5, 5, 8), "10", "u1003", utcMs(2024, 3, 4, 16), "10000",
            range(4, 21) },
        // The 4th at five hours behind: from 05:00 UTC of the 4th to 05:00 UTC of the 5th.
        { "privateWestEvening", 0, at(2024, 3, 4, 21, -5), "10", "u1003", utcMs(2024, 3, 4, 5), "10000",
            range(0, 17) },
        { "privateNoDay", 0, QDateTime(), "10", "u1003", 0, "60", range(0, 25) },
        { "groupLastMillisecond", 2001,
            QDateTime::fromMSecsSinceEpoch(utcMs(2024, 3, 4, 23, 59, 59, 999), Qt::UTC), "61", "2001",
            utcMs(2024, 3, 4), "10000", { 0, 2, 4, 6, 8, 10 } },
        { "groupNoDay", 2002, QDateTime(), "61", "2002", 0, "60", { 24, 24, 24 } },
    };
    for (const auto& c : cases) {
        // Forgets the requests of earlier cases, so the lookup below can only find the one this
        // case sent.
        server.clearRequests();
        const Answer answer = ask([&](auto block) {
            if (c.groupId) {
                CLNHistoryMsgBiz::searchHistoryWithGroupId(c.groupId, c.date, block);
            } else {
                CLNHistoryMsgBiz::searchHistoryWithEmployId(QStringLiteral("u1003"), c.date, block);
            }
        });
        ASSERT_TRUE(answer.success) << c.name << " " << answer.msg.toStdString();
        // Success must leave the text null, which is stricter than empty.
        EXPECT_TRUE(answer.msg.isNull()) << c.name;
        EXPECT_TRUE(answer.onMainThread) << c.name;
        EXPECT_EQ(hours(answer.messages), c.hours) << c.name;

        const auto request = server.lastRequest(kDayPath);
        ASSERT_TRUE(request) << c.name;
        EXPECT_EQ(request->method, QByteArray("GET")) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("msgType")), QString::fromLatin1(c.msgType)) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("target")), QString::fromLatin1(c.target)) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("date")), QString::number(c.date_)) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("size")), QString::fromLatin1(c.size)) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("token")), session.token) << c.name;
    }
}

TEST_F(HistorySearchTest, DirectionFollowsTheSender)
{
    // The demo chat alternates: u1002 (the user) writes the even hours.
    const Answer demo = ask([](auto block) {
        // Noon with no offset picks the whole UTC day of the 4th: hours 0 to 11, hence twelve
        // messages. The first is hour 0, so an even index is also an even hour.
        CLNHistoryMsgBiz::searchHistoryWithEmployId(QStringLiteral("u1003"), at(2024, 3, 4, 12, 0), block);
    });
    ASSERT_EQ(demo.messages.size(), 12);
    for (qsizetype i = 0; i < demo.messages.size(); ++i) {
        EXPECT_EQ(demo.messages[i]->direction(), i % 2 == 0 ? MCDirection::Outgoing : MCDirection::Incoming)
            << i;
        EXPECT_EQ(demo.messages[i]->from(), i % 2 == 0 ? "u1002" : "u1003") << i;
    }

    // Queued before the search that consumes it. The rows drop one field after another, down to
    // one without any sender, to show that incomplete rows are kept and that only a sender equal
    // to the user makes a message outgoing.
    server.enqueueReply(kDayPath,
        HttpReply::ok({ { QStringLiteral("resObjs"),
            QVariantList {
                QVariantMap { { "senderId", "u1002" }, { "userMsgId", 1 }, { "contentType", "TEXT_PLAIN" } },
                QVariantMap { { "senderId", "u1003" }, { "userMsgId", 2 } },
                QVariantMap { { "senderName", "张三" }, { "userMsgId", 3 } },
                QVariantMap { { "userMsgId", 4 } },
            } } }));
    const Answer scripted
        = ask([](auto block) { CLNHistoryMsgBiz::searchHistoryWithGroupId(2001, QDateTime(), block); });
    ASSERT_TRUE(scripted.success);
    QList<qint64> directions;
    QList<qint64> ids;
    for (const MCMessagePtr& message : scripted.messages) {
        directions.append(message->direction());
        ids.append(message->msgId().toLongLong());
    }
    // Outgoing counts as 0 and incoming as 1; a row without a sender id is taken as incoming.
    EXPECT_EQ(directions, (QList<qint64> { 0, 1, 1, 1 }));
    EXPECT_EQ(ids, (QList<qint64> { 1, 2, 3, 4 })) << "the server's order";
    // Without a sender id, the sender's name takes its place.
    EXPECT_EQ(scripted.messages[2]->from(), QStringLiteral("张三"));
}

// ---- by position ----------------------------------------------------------------------------------

TEST_F(HistorySearchTest, PagesOfThePrivateChat)
{
    // Read from the server and not written down as constants. The count is asserted because the
    // cases below index up to 24.
    const QList<QVariant> ids = demoIds();
    ASSERT_EQ(ids.size(), 25);
    CLNCommonConfig::setDebugMode(true); // pages of 10

    const struct {
        const char* name;
        const char* seekType;
        int cursor; // index into the demo history; -1: none
        // The cursor may be passed as the variant the message returned or as its text; the request
        // must look the same for both.
        bool cursorAsText;
        // The cursor's own message is left out in both directions: PRE at 15 gives 5 to 14, NEXT
        // at 9 gives 10 to 19. Near an end the page gets shorter, so PRE at 3 gives 0 to 2. Past
        // the last message the page is empty, yet still a success.
        QList<qint64> hours;
    } cases[] = {
        { "first", "FIRST", -1, false, range(0, 10) },
        { "last", "END", -1, false, range(15, 10) },
        { "previous", "PRE", 15, false, range(5, 10) },
        { "previousShortPage", "PRE", 3, true, range(0, 3) },
        { "next", "NEXT", 9, false, range(10, 10) },
        { "nextShortPage", "NEXT", 19, true, range(20, 5) },
        { "nextAfterTheLast", "NEXT", 24, false, {} },
    };
    for (const auto& c : cases) {
        server.clearRequests();
        // Stays invalid for FIRST and END, and the request then carries "0" as its cursor.
        QVariant cursor;
        if (c.cursor >= 0) {
            cursor = c.cursorAsText ? QVariant(ids[c.cursor].toString()) : ids[c.cursor];
        }
        const Answer answer = ask([&](auto block) {
            CLNHistoryMsgBiz::searchHistoryWithEmployId(
                QStringLiteral("u1003"), QString::fromLatin1(c.seekType), cursor, block);
        });
        ASSERT_TRUE(answer.success) << c.name << " " << answer.msg.toStdString();
        EXPECT_EQ(hours(answer.messages), c.hours) << c.name;
        const auto request = server.lastRequest(kPagePath);
        ASSERT_TRUE(request) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("seekType")), QString::fromLatin1(c.seekType)) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("cursor")), c.cursor >= 0 ? ids[c.cursor].toString() : "0")
            << c.name;
        EXPECT_EQ(request->param(QStringLiteral("size")), QStringLiteral("10")) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("msgType")), QStringLiteral("10")) << c.name;
        EXPECT_EQ(request->param(QStringLiteral("target")), QStringLiteral("u1003")) << c.name;
    }
}

// Covers the overloads without a seek type, where the cursor decides: an invalid one asks for the
// END page with cursor "0", an id asks for the PRE page before that message.
TEST_F(HistorySearchTest, GroupPagesAndThePageBeforeAnId)
{
    // Without debug mode a page holds 60: the whole group history.
    const Answer last
        = ask([](auto block) { CLNHistoryMsgBiz::searchHistoryWithGroupId(2001, QVariant(), block); });
    ASSERT_TRUE(last.success);
    ASSERT_EQ(last.messages.size(), 12);
    auto request = server.lastRequest(kPagePath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param(QStringLiteral("seekType")), QStringLiteral("END"));
    EXPECT_EQ(request->param(QStringLiteral("cursor")), QStringLiteral("0"));
    EXPECT_EQ(request->param(QStringLiteral("msgType")), QStringLiteral("61"));
    EXPECT_EQ(request->param(QStringLiteral("target")), QStringLiteral("2001"));
    EXPECT_EQ(request->param(QStringLiteral("size")), QStringLiteral("60"));

    // Index 4 is the fifth message. This group's messages start two hours apart, so the four
    // before it are hours 0, 2, 4 and 6.
    const QVariant fifth = last.messages[4]->msgId();
    const Answer before
        = ask([&](auto block) { CLNHistoryMsgBiz::searchHistoryWithGroupId(2001, fifth, block); });
    ASSERT_TRUE(before.success);
    EXPECT_EQ(hours(before.messages), (QList<qint64> { 0, 2, 4, 6 }));
    request = server.lastRequest(kPagePath);
    EXPECT_EQ(request->param(QStringLiteral("seekType")), QStringLiteral("PRE"));
    EXPECT_EQ(request->param(QStringLiteral("cursor")), fifth.toString());

    // The same for a private chat, by employee id.
    const Answer privateLast = ask([](auto block) {
        // The empty QVariant selects the cursor overload; an empty QDateTime in its place would
        // start a search by day.
        CLNHistoryMsgBiz::searchHistoryWithEmployId(QStringLiteral("u1003"), QVariant(), block);
    });
    EXPECT_EQ(privateLast.messages.size(), 25);
    EXPECT_EQ(server.lastRequest(kPagePath)->param(QStringLiteral("target")), QStringLiteral("u1003"));
}

// ---- failures -------------------------------------------------------------------------------------

TEST_F(HistorySearchTest, FailuresCarryTheServersTextOrTheQueryKindsOwn)
{
    // A group that exists but does not include the user, so the refusal in dayNotAMember comes
    // from the server's own membership check. It has to be in the company before the search runs.
    corvanel::testserver::Group foreign;
    foreign.id = QStringLiteral("2100");
    foreign.name = QStringLiteral("别人的群");
    foreign.ownerId = QStringLiteral("u1003");
    foreign.memberIds = { QStringLiteral("u1003"), QStringLiteral("u1004") };
    server.company().groups.append(foreign);

    // Looked up through translate and not compared with the bare literals, so the expected texts
    // follow any translator that is installed.
    const QString dayText = QCoreApplication::translate("CLNMessage", "查询历史记录失败");
    const QString pageText = QCoreApplication::translate("CLNMessage", "分页查询历史记录失败");
    // Yields a JSON null for msg, a different case from envelope(1), which is given no text at
    // all.
    const QVariantMap nullMsg { { "result", 1 }, { "msg", QVariant::fromValue(nullptr) } };
    const struct {
        const char* name;
        // Picks both the search to run and the path its scripted reply is queued for; the two must
        // agree for the reply to be used.
        bool byDay;
        qint32 groupId;
        std::optional<HttpReply> reply; // none: the server's own answer
        // Non-empty server text wins. A reply with missing, null or empty text, or one that is not
        // an object, gives the query kind's own text. An HTTP error status gives a null string.
        QString text;
    } cases[] = {
        { "dayServerText", true, 2001, HttpReply::failure(QStringLiteral("服务器忙")),
            QStringLiteral("服务器忙") },
        { "dayNoText", true, 2001, HttpReply::envelope(1), dayText },
        { "dayNullText", true, 2001, HttpReply::json(nullMsg), dayText },
        { "pageNoText", false, 2001, HttpReply::envelope(1), pageText },
        { "pageEmptyText", false, 2001, HttpReply::failure(QString("")), pageText },
        { "pageNotAnObject", false, 2001, HttpReply::raw("[1,2]", "application/json"), pageText },
        { "dayNotAMember", true, 2100, std::nullopt, QStringLiteral("您不是该群成员") },
        { "pageUnknownCursor", false, 2001, std::nullopt, QStringLiteral("消息不存在") },
        // No reply at all: no text.
        { "dayNoReply", true, 2001, HttpReply::httpStatus(500), QString() },
        { "pageNoReply", false, 2001, HttpReply::httpStatus(502), QString() },
    };
    for (const auto& c : cases) {
        if (c.reply) {
            server.enqueueReply(c.byDay ? kDayPath : kPagePath, *c.reply);
        }
        const Answer answer = ask([&](auto block) {
            if (c.byDay) {
                CLNHistoryMsgBiz::searchHistoryWithGroupId(c.groupId, at(2024, 3, 4, 12, 0), block);
            } else {
                // The cursor 4242 matters only to pageUnknownCursor, which relies on the server
                // having no such message in the group. The scripted page cases are answered
                // without looking at it.
                CLNHistoryMsgBiz::searchHistoryWithGroupId(c.groupId, QStringLiteral("PRE"), 4242, block);
            }
        });
        EXPECT_FALSE(answer.success) << c.name;
        EXPECT_EQ(answer.msg, c.text) << c.name;
        // QString compares null and empty as equal, so the line above cannot tell "no text" from
        // "empty text"; this one does.
        EXPECT_EQ(answer.msg.isNull(), c.text.isNull()) << c.name;
        EXPECT_TRUE(answer.messages.isEmpty()) << c.name;
        EXPECT_TRUE(answer.onMainThread) << c.name;
    }
}

// ---- nothing kept, each answer to its own request ----------------------------------------------------

TEST_F(HistorySearchTest, RepliesAreNotStoredAndEachAnswersItsOwnRequest)
{
    // The day's reply waits until the page has answered, so the page's reply comes first
    // however the machine schedules the two.
    server.holdReplies(kDayPath);
    // Filled by both callbacks, so it records the order in which the answers arrive and not the
    // order of the calls.
    QStringList order;
    Answer day;
    Answer page;
    // Called directly and not through ask, which would wait for this answer before the second
    // search could start.
    CLNHistoryMsgBiz::searchHistoryWithGroupId(
        2002, QDateTime(), [&](bool success, const QString&, const QList<MCMessagePtr>& list) {
            order.append(QStringLiteral("day"));
            day.success = success;
            day.messages = list;
        });
    CLNHistoryMsgBiz::searchHistoryWithEmployId(QStringLiteral("u1003"), QStringLiteral("FIRST"), QVariant(),
        [&](bool success, const QString&, const QList<MCMessagePtr>& list) {
            order.append(QStringLiteral("page"));
            page.success = success;
            page.messages = list;
        });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !order.isEmpty(); }, 10000));
    // The page may answer before the day's request has even reached the server, so its arrival is
    // awaited before the hold is lifted.
    ASSERT_TRUE(server.waitForRequest(kDayPath));
    server.releaseHeldReplies(kDayPath);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return order.size() == 2; }, 10000));
    EXPECT_EQ(order, (QStringList { "page", "day" })) << "in the order the replies arrive";
    EXPECT_TRUE(day.success);
    // The two sizes differ on purpose: 3 messages for group 2002 and 25 for the private chat, so
    // swapped answers would show.
    EXPECT_EQ(day.messages.size(), 3);
    EXPECT_TRUE(page.success);
    EXPECT_EQ(page.messages.size(), 25);

    // History goes to the callback only. Neither the message table nor the conversation list, for
    // the private chat or the group, may gain anything from a search.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM message"), QStringLiteral("0"));
    // Once another test has plugged the list into the store, it holds the enterprise notice.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM conversation WHERE cid != 'server_EntNotice'"), QStringLiteral("0"));
    EXPECT_FALSE(MCChatBiz::findConversationById(QStringLiteral("prv_u1003")));
    EXPECT_FALSE(MCChatBiz::findConversationById(QStringLiteral("grp_2002")));
}

// ---- the local server's history --------------------------------------------------------------------

TEST_F(HistorySearchTest, ServerKeepsAddedMessagesInTimeOrderPerConversation)
{
    using corvanel::testserver::HistoryService;
    // Added out of order, on both sides of a UTC midnight; another pair's chat stays apart.
    HistoryService::addPrivateMessage(server, "u1004", "u1002", "晚", utcMs(2024, 4, 2, 0, 0));
    // The last millisecond of 1 April, while the message added before it sits exactly on midnight
    // and so belongs to the 2nd.
    HistoryService::addPrivateMessage(server, "u1002", "u1004", "早", utcMs(2024, 4, 1, 23, 59, 59, 999));
    HistoryService::addPrivateMessage(server, "u1003", "u1004", "不相干", utcMs(2024, 4, 1, 12, 0));

    const Answer first = ask([](auto block) {
        // 07:00 without an offset covers the UTC day of 1 April, so only the message sent one
        // millisecond before midnight matches.
        CLNHistoryMsgBiz::searchHistoryWithEmployId(QStringLiteral("u1004"), at(2024, 4, 1, 7, 0), block);
    });
    ASSERT_TRUE(first.success);
    ASSERT_EQ(first.messages.size(), 1);
    EXPECT_EQ(first.messages[0]->from(), QStringLiteral("u1002"));
    EXPECT_EQ(first.messages[0]->direction(), MCDirection::Outgoing);

    const Answer all = ask([](auto block) {
        CLNHistoryMsgBiz::searchHistoryWithEmployId(QStringLiteral("u1004"), QDateTime(), block);
    });
    ASSERT_EQ(all.messages.size(), 2);
    // The later message was added first; the answer must put the earlier one in front.
    EXPECT_EQ(all.messages[0]->from(), QStringLiteral("u1002"));
    EXPECT_EQ(all.messages[1]->from(), QStringLiteral("u1004"));

    // Also removes the demo history, so the chat with u1003 is now empty. An empty history is a
    // success with no messages, not a failure.
    HistoryService::clear(server);
    const Answer none = ask([](auto block) {
        CLNHistoryMsgBiz::searchHistoryWithEmployId(QStringLiteral("u1003"), QDateTime(), block);
    });
    EXPECT_TRUE(none.success);
    EXPECT_TRUE(none.messages.isEmpty());
}

// What the message link delivers joins the history in the form it went out, enciphered texts
// included; each conversation keeps its newest messages up to its limit, and whispers, gone
// once read, are never kept.
TEST_F(HistorySearchTest, DeliveredMessagesJoinTheHistoryUpToTheLimit)
{
    // Must be set before the messages are delivered. A page asks for 60, so the cut to four seen
    // below comes from this limit and not from the page size.
    corvanel::testserver::HistoryService::setKeptPerConversation(server, 4);
    // Seven are sent. The whisper is never kept, which leaves six, and the limit of four then
    // drops the two oldest. Plain and enciphered texts alternate, so both kinds are among the
    // dropped and the kept.
    const struct {
        const char* text;
        bool ciphered;
        bool whisper;
    } sent[] = {
        { "一", false, false },
        { "二", true, false },
        { "悄悄话", false, true },
        { "三", false, false },
        { "四", true, false },
        { "五", false, false },
        { "六", true, false },
    };
    for (const auto& m : sent) {
        if (m.whisper) {
            // Spelled out field by field because the whisper needs msgState and isSecret, which
            // the deliverText call below does not pass.
            corvanel::testserver::ChatService::deliver(server, session.userId,
                { { "senderId", "u1007" }, { "target", session.userId }, { "msgType", 10 }, { "contentType", "TEXT_PLAIN" },
                    { "content", QString::fromUtf8(m.text) }, { "msgState", 7 }, { "isSecret", true } });
        } else {
            corvanel::testserver::ChatService::deliverText(server, QStringLiteral("u1007"), session.userId, QString::fromUtf8(m.text), m.ciphered);
        }
    }
    const Answer answer = ask([](auto block) {
        CLNHistoryMsgBiz::searchHistoryWithEmployId(QStringLiteral("u1007"), QStringLiteral("END"), QVariant(), block);
    });
    ASSERT_TRUE(answer.success) << answer.msg.toStdString();
    QStringList texts;
    for (const MCMessagePtr& message : answer.messages) {
        // The cast gives null for a body that is not text. The "?" then shows up as a mismatch at
        // that position, where using the null pointer would crash the test.
        const auto text = std::dynamic_pointer_cast<MCTextMessageBody>(message->body());
        texts.append(text ? text->stringText() : QStringLiteral("?"));
        EXPECT_EQ(message->direction(), MCDirection::Incoming);
    }
    // The enciphered 四 and 六 must come back as readable text, in the order they were sent.
    EXPECT_EQ(texts, QStringList({ "三", "四", "五", "六" }));
}
