// What the demo company gives each of its two accounts: their own side of the same
// conversations, and an announcement its administrators can edit.

#include <FormPost.h>
#include <TestSupport.h>

#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QHash>

#include <gtest/gtest.h>

using namespace corvanel::testserver;

namespace {

class DemoAccountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.seedDemo();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }

    QVariantMap call(const QString& userId, const QString& path, const QList<QPair<QString, QString>>& params = {})
    {
        return corvanel::test::postForm(
            nam, server.baseUrl(), server.createSession(userId).token, path, params, corvanel::test::kPatienceMs);
    }

    QVariantList list(const QString& path, const QString& userId, const QList<QPair<QString, QString>>& params = {})
    {
        return call(userId, path, params).value(QStringLiteral("resObjs")).toList();
    }

    TestServer server;
    QNetworkAccessManager nam;
};

QString sessionId(int type, const char* from, const char* to)
{
    return ChatService::sessionIdByRule(
        QString::fromLatin1(kDemoAccount.domain), type, QString::fromLatin1(from), QString::fromLatin1(to));
}

// A new device of either demo account finds its conversations, each the newest message of the
// same conversation the other account sees, private ones under the other person's name.
TEST_F(DemoAccountsTest, EachAccountListsItsSideOfTheSameConversations)
{
    const struct {
        const char* userId;
        QStringList sessionIds;
        QStringList names; // of the private sessions, in list order
    } cases[] = {
        { kDemoAccount.userId,
            { sessionId(10, "u1003", "u1002"), sessionId(61, "", "2001"), sessionId(61, "", "2002"),
                sessionId(10, "u1002", "u1005") },
            { QStringLiteral("李伟"), QStringLiteral("刘洋") } },
        { kDemoAccount2.userId, { sessionId(10, "u1003", "u1002"), sessionId(61, "", "2001") }, { QStringLiteral("王芳") } },
    };
    QHash<QString, QVariantMap> seen; // session id -> the message another account listed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userId);
        QStringList ids;
        QStringList names;
        for (const QVariant& value : list(QStringLiteral("vclient/msg/getMsgSessions"), QString::fromLatin1(c.userId))) {
            QVariantMap session = value.toMap();
            const QString id = session.value(QStringLiteral("sessionId")).toString();
            ids.append(id);
            if (session.value(QStringLiteral("msgType")).toInt() == 10) {
                names.append(session.value(QStringLiteral("sessionName")).toString());
            }
            // One message on both sides, apart from what each side says of it.
            for (const char* own : { "sessionName", "interrupt", "msgState", "gunread" }) {
                session.remove(QLatin1String(own));
            }
            if (seen.contains(id)) {
                EXPECT_EQ(session, seen.value(id)) << id.toStdString();
            }
            seen.insert(id, session);
        }
        EXPECT_EQ(ids, c.sessionIds);
        EXPECT_EQ(names, c.names);
    }
}

// The seeded announcement passes the editor's rules as it stands (a title of 5 to 15, a body of
// 15 to 500 characters); edited, it is the editor's, of the day of the edit.
TEST_F(DemoAccountsTest, TheSeededAnnouncementCanBeEditedAndThenNamesItsEditor)
{
    const QList<QPair<QString, QString>> project { { QStringLiteral("groupId"), QStringLiteral("2001") } };
    const QVariantList notices = list(QStringLiteral("vclient/groupNotice/getNoticeList"), QStringLiteral("u1002"), project);
    ASSERT_EQ(notices.size(), 1);
    const QVariantMap seeded = notices.first().toMap();
    const QString title = seeded.value(QStringLiteral("title")).toString();
    const QString content = seeded.value(QStringLiteral("content")).toString();
    EXPECT_TRUE(title.size() >= 5 && title.size() <= 15) << title.toStdString();
    EXPECT_TRUE(content.size() >= 15 && content.size() <= 500) << content.toStdString();
    EXPECT_EQ(seeded.value(QStringLiteral("senderId")).toString(), QStringLiteral("u1003"));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QVariantMap reply = call(QStringLiteral("u1002"), QStringLiteral("vclient/groupNotice/updateNotice"),
        { { QStringLiteral("noticeId"), seeded.value(QStringLiteral("noticeId")).toString() }, { QStringLiteral("title"), title },
            { QStringLiteral("content"), content } });
    ASSERT_EQ(reply.value(QStringLiteral("result")).toInt(), 0) << reply.value("msg").toString().toStdString();
    const QVariantMap edited
        = list(QStringLiteral("vclient/groupNotice/getNoticeList"), QStringLiteral("u1004"), project).value(0).toMap();
    EXPECT_EQ(edited.value(QStringLiteral("noticeId")), seeded.value(QStringLiteral("noticeId")));
    EXPECT_EQ(edited.value(QStringLiteral("senderId")).toString(), QStringLiteral("u1002"));
    EXPECT_EQ(edited.value(QStringLiteral("senderName")).toString(), QStringLiteral("王芳"));
    EXPECT_GE(edited.value(QStringLiteral("sendTime")).toLongLong(), before);
}

} // namespace
