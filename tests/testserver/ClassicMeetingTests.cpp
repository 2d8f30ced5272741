/*
 * Drives the meeting requests under smart/third over HTTP against a server the fixture starts, and
 * checks the replies as well as what later reads return. The fixture opens one session for u1002
 * and one for u1003, and its helpers send the token as a parameter and dig the payload out of
 * resObj. Requests within a test share one server, so each acts on the state left by those before
 * it and their order matters.
 */
#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// The classic meeting face: sessions as the "token" parameter, the application envelope.
class ClassicMeetingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp, and gtest then skips the test body, so no test runs
        // with empty tokens.
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        demo = server.createSession(QStringLiteral("u1002")).token;
        colleague = server.createSession(QStringLiteral("u1003")).token;
    }

    HttpResult call(const QString& path, const QString& token, QList<QPair<QString, QString>> params = {})
    {
        QUrlQuery query;
        // An empty token is left out altogether, so the request carries no token parameter rather
        // than a blank one.
        if (!token.isEmpty()) {
            query.addQueryItem(QStringLiteral("token"), token);
        }
        for (const auto& [key, value] : params) {
            query.addQueryItem(key, value);
        }
        // The paths have no leading slash, so they resolve below the base URL. setQuery replaces
        // the whole query, so parameters belong in params, not in path.
        QUrl url = server.baseUrl().resolved(QUrl(path));
        url.setQuery(query);
        return get(nam, url);
    }

    // Yields an empty map when the reply has no resObj. Every field then reads as empty, 0 or
    // false, so a check for 0 or false proves little without another on a filled field.
    QVariantMap meeting(const QString& id, const QString& token)
    {
        return call(QStringLiteral("smart/third/findMeetingDetail"), token, { { QStringLiteral("meetingId"), id } })
            .json.value(QStringLiteral("resObj"))
            .toMap();
    }

    static int replyOf(const QVariantMap& meeting, const QString& user)
    {
        for (const QVariant& row : meeting.value(QStringLiteral("users")).toList()) {
            if (row.toMap().value(QStringLiteral("userId")) == user) {
                return row.toMap().value(QStringLiteral("status")).toInt();
            }
        }
        // Differs from -1, which the tests expect for an invitee who has not answered, so a user
        // missing from the list cannot pass for one.
        return -99;
    }

    // Keeps the order of the reply, so comparing with a full list checks the order too. A refused
    // request gives an empty list.
    QStringList listedIds(const QString& type, const QString& token)
    {
        QStringList ids;
        const auto reply = call(QStringLiteral("smart/third/findAllMeetings"), token, { { QStringLiteral("type"), type } });
        for (const QVariant& row : reply.json.value(QStringLiteral("resObj")).toMap().value(QStringLiteral("list")).toList()) {
            ids.append(row.toMap().value(QStringLiteral("id")).toString());
        }
        return ids;
    }

    static QList<QPair<QString, QString>> booking(const QString& name, qint64 start, qint64 end, const QString& rooms)
    {
        // A new booking is sent as meeting 0; the server gives it its own id. The subject travels
        // as Base64 of its UTF-8 bytes, so 评审 is sent as 6K+E5a6h and an empty subject stays
        // empty.
        return { { QStringLiteral("meetingId"), QStringLiteral("0") },
            { QStringLiteral("name"), QString::fromLatin1(name.toUtf8().toBase64()) },
            { QStringLiteral("creatorId"), QStringLiteral("u1002@corvanel") },
            { QStringLiteral("holdId"), QStringLiteral("u1002") }, { QStringLiteral("members"), QStringLiteral(";u1003") },
            { QStringLiteral("fuIds"), QStringLiteral("601") }, { QStringLiteral("roomIds"), rooms },
            { QStringLiteral("startTime"), QString::number(start) }, { QStringLiteral("endTime"), QString::number(end) } };
    }

    static qint64 tomorrowAt(int hour, int minute = 0)
    {
        // Local time in milliseconds since the epoch: without a clock change, tomorrowAt(9, 30) is
        // 34,200,000 after tomorrowAt(0).
        return QDateTime(QDate::currentDate().addDays(1), QTime(hour, minute)).toMSecsSinceEpoch();
    }

    // Members are destroyed in reverse order, so the network manager goes before the server it
    // talks to. Gtest builds a new fixture for each test.
    TestServer server;
    QNetworkAccessManager nam;
    QString demo;
    QString colleague;
};

TEST_F(ClassicMeetingTest, AnswersOnlyKnownSessionsWithTheApplicationEnvelope)
{
    const auto refused = call(QStringLiteral("smart/third/findMeetingDetail"), {}, { { QStringLiteral("meetingId"), QStringLiteral("345") } });
    EXPECT_EQ(refused.json.value(QStringLiteral("result")).toInt(), 1);
    EXPECT_FALSE(refused.json.value(QStringLiteral("msg")).toString().isEmpty());

    const QVariantMap kickOff = meeting(QStringLiteral("345"), demo);
    EXPECT_EQ(kickOff.value(QStringLiteral("name")).toString(), QStringLiteral("项目启动会"));
    EXPECT_EQ(kickOff.value(QStringLiteral("fuIds")).toString(), QStringLiteral("601"));
    // u1002 is invited to 345 but has not answered yet.
    EXPECT_EQ(replyOf(kickOff, QStringLiteral("u1002")), -1);
    EXPECT_EQ(kickOff.value(QStringLiteral("status")).toInt(), 0);
    EXPECT_FALSE(kickOff.value(QStringLiteral("allowEdit")).toBool());
    // The same user may edit 347, which the cancellation test treats as their own meeting, but not
    // 345, where they only attend.
    EXPECT_TRUE(meeting(QStringLiteral("347"), demo).value(QStringLiteral("allowEdit")).toBool());

    // A valid session asking for an unknown meeting gets the same result code as a request without
    // a session.
    const auto missing = call(QStringLiteral("smart/third/findMeetingDetail"), demo, { { QStringLiteral("meetingId"), QStringLiteral("9") } });
    EXPECT_EQ(missing.json.value(QStringLiteral("result")).toInt(), 1);
}

TEST_F(ClassicMeetingTest, SharedPathsGoToTheBookingFaceWithItsTokenHeader)
{
    // The booking server lives on the same address: its requests carry the token as a header.
    QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("smart/third/findAllMeetings")));
    url.setQuery(QStringLiteral("userId=u1002@corvanel&type=1"));
    QNetworkRequest request(url);
    // The query has no token here. The header alone makes this path answer with status and data,
    // while listedIds below sends the token as a parameter to the same path and reads resObj.
    request.setRawHeader("token", demo.toUtf8());
    // The caller owns the reply; as a local it is deleted before the network manager.
    auto reply = std::unique_ptr<QNetworkReply>(nam.get(request));
    const HttpResult booking = waitFor(*reply);
    EXPECT_TRUE(booking.json.contains(QStringLiteral("status")));
    EXPECT_TRUE(booking.json.contains(QStringLiteral("data")));

    EXPECT_EQ(listedIds(QStringLiteral("1"), demo), (QStringList { QStringLiteral("345"), QStringLiteral("347") }));
    EXPECT_EQ(listedIds(QStringLiteral("2"), demo), QStringList { QStringLiteral("348") });
}

TEST_F(ClassicMeetingTest, RepliesApprovalsAndCancellationsAreChecked)
{
    struct Case {
        const char* what;
        QString path;
        QString token;
        QList<QPair<QString, QString>> params;
        int result;
    };
    // Order matters for meeting 346: the colleague must try while it is still undecided, or the
    // refusal would say nothing about who may approve. The demo user's refusal then decides it,
    // which is why the approval after it fails.
    const QList<Case> cases {
        { "an invitee declines", QStringLiteral("smart/third/receiptMeeting"), demo,
            { { QStringLiteral("meetingId"), QStringLiteral("345") }, { QStringLiteral("status"), QStringLiteral("1") } }, 0 },
        { "the host is not invited", QStringLiteral("smart/third/receiptMeeting"), colleague,
            { { QStringLiteral("meetingId"), QStringLiteral("345") }, { QStringLiteral("status"), QStringLiteral("0") } }, 1 },
        { "only the room's approver approves", QStringLiteral("smart/third/auditMeeting"), colleague,
            { { QStringLiteral("meetingId"), QStringLiteral("346") }, { QStringLiteral("status"), QStringLiteral("0") } }, 1 },
        { "the approver refuses", QStringLiteral("smart/third/auditMeeting"), demo,
            { { QStringLiteral("meetingId"), QStringLiteral("346") }, { QStringLiteral("status"), QStringLiteral("1") } }, 0 },
        { "a decided booking awaits nothing", QStringLiteral("smart/third/auditMeeting"), demo,
            { { QStringLiteral("meetingId"), QStringLiteral("346") }, { QStringLiteral("status"), QStringLiteral("0") } }, 1 },
        { "an attendee cannot cancel", QStringLiteral("smart/third/cancelMeeting"), demo,
            { { QStringLiteral("meetingId"), QStringLiteral("345") } }, 1 },
        { "the creator cancels", QStringLiteral("smart/third/cancelMeeting"), demo,
            { { QStringLiteral("meetingId"), QStringLiteral("347") } }, 0 },
    };
    for (const Case& c : cases) {
        const auto reply = call(c.path, c.token, c.params);
        // A reply without a result counts as 0, so the accepted rows are only proven by the stored
        // state read after the loop.
        EXPECT_EQ(reply.json.value(QStringLiteral("result"), 0).toInt(), c.result) << c.what;
    }
    EXPECT_EQ(replyOf(meeting(QStringLiteral("345"), demo), QStringLiteral("u1002")), 1);
    // Still the refused state, so the late approval changed nothing.
    EXPECT_EQ(meeting(QStringLiteral("346"), demo).value(QStringLiteral("status")).toInt(), 4);
    EXPECT_EQ(meeting(QStringLiteral("347"), demo).value(QStringLiteral("status")).toInt(), 3);
    // The cancelled meeting can still be read by id, but leaves the list that held 345 and 347.
    EXPECT_FALSE(listedIds(QStringLiteral("1"), demo).contains(QStringLiteral("347")));
}

TEST_F(ClassicMeetingTest, BookingWritesAreCheckedAndStored)
{
    struct Case {
        const char* what;
        QList<QPair<QString, QString>> params;
        QString msg; // empty: accepted
    };
    // Each of the first four rows breaks one rule. An end of 0 lies before any start, hence the
    // message about the end time. The overlapping row starts at 9:30, inside the span that begins
    // at 9:00, and names two rooms separated by a semicolon.
    const QList<Case> cases {
        { "no subject", booking(QString(), tomorrowAt(11), tomorrowAt(12), QStringLiteral("801")),
            QStringLiteral("请输入会议主题") },
        { "no end", booking(QStringLiteral("评审"), tomorrowAt(11), 0, QStringLiteral("801")),
            QStringLiteral("结束时间必须晚于开始时间") },
        { "no room", booking(QStringLiteral("评审"), tomorrowAt(11), tomorrowAt(12), QString()),
            QStringLiteral("请选择会议室") },
        { "overlaps meeting 345", booking(QStringLiteral("评审"), tomorrowAt(9, 30), tomorrowAt(11), QStringLiteral("804;801")),
            QStringLiteral("该时间段会议室已被预定") },
        { "free", booking(QStringLiteral("评审"), tomorrowAt(11), tomorrowAt(12), QStringLiteral("801")), QString() },
    };
    for (const Case& c : cases) {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), demo);
        for (const auto& [key, value] : c.params) {
            form.addQueryItem(key, value);
        }
        const auto reply = postForm(nam, server.baseUrl().resolved(QUrl(QStringLiteral("smart/third/synMeeting"))), form);
        // The expected message decides both checks: an empty one means result 0 and no msg in the
        // reply.
        EXPECT_EQ(reply.json.value(QStringLiteral("result"), 0).toInt(), c.msg.isEmpty() ? 0 : 1) << c.what;
        EXPECT_EQ(reply.json.value(QStringLiteral("msg")).toString(), c.msg) << c.what;
    }
    const QVariantMap created = meeting(QStringLiteral("901"), demo);
    EXPECT_EQ(created.value(QStringLiteral("name")).toString(), QStringLiteral("评审"));
    // The form sent ";u1003"; the leading separator is gone once stored.
    EXPECT_EQ(created.value(QStringLiteral("members")).toString(), QStringLiteral("u1003"));
    // The form carries only the id 601, so the name comes from the server.
    EXPECT_EQ(created.value(QStringLiteral("fuNames")).toString(), QStringLiteral("陈先生"));
    EXPECT_EQ(replyOf(created, QStringLiteral("u1003")), -1);

    const auto spans = call(QStringLiteral("smart/third/findRoomUsedTimes"), demo,
        { { QStringLiteral("roomId"), QStringLiteral("801;802") },
            { QStringLiteral("startDate"), QString::number(tomorrowAt(0)) } });
    QList<qint64> starts;
    for (const QVariant& span : spans.json.value(QStringLiteral("resObj")).toList()) {
        // Milliseconds since the epoch do not fit in 32 bits, hence toLongLong.
        starts.append(span.toMap().value(QStringLiteral("startTime")).toLongLong());
    }
    // Spans of both rooms arrive in one list, and sorting makes the check independent of their
    // order. 11:00 is the booking just made; a refused row that had been stored would add a start,
    // such as 9:30.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (QList<qint64> { tomorrowAt(9), tomorrowAt(11), tomorrowAt(15) }));
}

TEST_F(ClassicMeetingTest, OutsideAttendeesAreKeptPerUser)
{
    const auto saved = call(QStringLiteral("smart/third/saveExtUser"), colleague,
        { { QStringLiteral("userName"), QStringLiteral("周女士") }, { QStringLiteral("mobile"), QString() },
            { QStringLiteral("email"), QStringLiteral("zhou@example.com") } });
    EXPECT_EQ(saved.json.value(QStringLiteral("result")).toInt(), 0);
    const auto own = call(QStringLiteral("smart/third/findFcUser"), colleague).json.value(QStringLiteral("resObj")).toList();
    // Fatal, because at(0) below needs an element. The size also shows that the colleague had no
    // other entry.
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own.at(0).toMap().value(QStringLiteral("userName")).toString(), QStringLiteral("周女士"));
    const auto demos = call(QStringLiteral("smart/third/findFcUser"), demo).json.value(QStringLiteral("resObj")).toList();
    // The demo user still has just their own entry, so the colleague's save did not reach it.
    ASSERT_EQ(demos.size(), 1);
    EXPECT_EQ(demos.at(0).toMap().value(QStringLiteral("mobile")).toString(), QStringLiteral("13800138000"));
}

} // namespace
