/*
 * Saves, edits and lists meeting templates on a test server over HTTP. The session is made on the
 * server object, without a login, and its token goes with each request. Replies here hold
 * "status", "data" and "msg", where status 0 means success, and what a save answers is compared
 * with what the list then shows.
 */
#include "TestClient.h"

#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkRequest>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// The booking server's templates: sessions in the header "token", form parameters.
class BookingTemplateTest : public ::testing::Test {
protected:
    // No demo data is seeded: the user is just the id the session is made for.
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        token = server.createSession(QStringLiteral("u1002")).token;
    }

    // Builds its own request because the token has to travel as a header. The network reply is
    // owned here and deleted on return, after waitFor() has made the result from it.
    HttpResult post(const QString& path, const QUrlQuery& form)
    {
        QNetworkRequest request(server.baseUrl().resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        request.setRawHeader("token", token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(nam.post(request, formBody(form)));
        return waitFor(*reply);
    }

    // Id "0" asks for a new template; any other id edits the one that has it. The subject is sent
    // as Base64 of its UTF-8 text but comes back plain. Rooms are two lists split by semicolons
    // and matched by position: 101 goes with the first name, 102 with the second.
    static QUrlQuery templateForm(const QString& id, const QString& subject)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("tempId"), id);
        form.addQueryItem(QStringLiteral("meetingName"), QString::fromLatin1(subject.toUtf8().toBase64()));
        form.addQueryItem(QStringLiteral("holdId"), QStringLiteral("u1002"));
        form.addQueryItem(QStringLiteral("members"), QStringLiteral("u1003"));
        form.addQueryItem(QStringLiteral("memberNames"), QStringLiteral("李四"));
        form.addQueryItem(QStringLiteral("roomIds"), QStringLiteral("101;102"));
        form.addQueryItem(QStringLiteral("roomNames"), QStringLiteral("星河会议室;晨曦会议室"));
        return form;
    }

    // One page of 1000 holds everything these tests save. A reply without the expected levels ends
    // up as an empty list.
    QVariantList listed()
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("1000"));
        return post(QStringLiteral("smart/meetingTemp/findTempByPage"), form)
            .json.value(QStringLiteral("data"))
            .toMap()
            .value(QStringLiteral("list"))
            .toList();
    }

    TestServer server;
    QNetworkAccessManager nam;
    QString token;
};

TEST_F(BookingTemplateTest, ASaveAnswersWithTheWholeSavedTemplate)
{
    const HttpResult created = post(QStringLiteral("smart/meetingTemp/saveOrUpdate"), templateForm(QStringLiteral("0"), QStringLiteral("评审会")));
    ASSERT_EQ(created.json.value(QStringLiteral("status")).toInt(), 0);
    const QVariantMap record = created.json.value(QStringLiteral("data")).toMap();
    EXPECT_GT(record.value(QStringLiteral("id")).toLongLong(), 0);
    EXPECT_EQ(record.value(QStringLiteral("meetingName")).toString(), QStringLiteral("评审会"));
    EXPECT_EQ(record.value(QStringLiteral("roomIds")).toString(), QStringLiteral("101;102"));
    EXPECT_EQ(record.value(QStringLiteral("roomNames")).toString(), QStringLiteral("星河会议室;晨曦会议室"));
    EXPECT_EQ(record.value(QStringLiteral("members")).toString(), QStringLiteral("u1003"));
    // Must be an ASSERT, since first() may not be called on an empty list.
    ASSERT_FALSE(listed().isEmpty());
    // Compares whole maps, so a field that only one of the two replies carries, or shows
    // differently, fails even if it is not named above.
    EXPECT_EQ(listed().first().toMap(), record);

    // An edit keeps the id and the creation time and answers with the new values.
    const QString id = record.value(QStringLiteral("id")).toString();
    const HttpResult edited = post(QStringLiteral("smart/meetingTemp/saveOrUpdate"), templateForm(id, QStringLiteral("改名")));
    const QVariantMap changed = edited.json.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(changed.value(QStringLiteral("id")).toString(), id);
    EXPECT_EQ(changed.value(QStringLiteral("meetingName")).toString(), QStringLiteral("改名"));
    EXPECT_EQ(changed.value(QStringLiteral("createTime")), record.value(QStringLiteral("createTime")));
}

// The server is new for each test, so nothing has id 999. A nonzero id without a template must be
// refused, not taken as a new one.
TEST_F(BookingTemplateTest, AnEditOfAnUnknownTemplateIsRefused)
{
    const HttpResult edited = post(QStringLiteral("smart/meetingTemp/saveOrUpdate"), templateForm(QStringLiteral("999"), QStringLiteral("无")));
    EXPECT_EQ(edited.json.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_FALSE(edited.json.value(QStringLiteral("msg")).toString().isEmpty());
}

} // namespace
