/*
 * Drives the account service of a test server over HTTP and checks both the replies and what the
 * server object itself records. The fixture starts a server with demo data, posts forms to it
 * through one helper and builds logins on that; tokens read from replies are then looked up in the
 * server's sessions. Account calls answer HTTP 200 even when they refuse, so the verdict is the
 * "result" number in the JSON body. Avatars and shared files are fetched by plain GET, where the
 * HTTP status counts. The demo company's data is checked on its own, without a server.
 */
#include "TestClient.h"

#include <TestSupport.h>

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

#include <QSet>

using namespace corvanel::testserver;
using namespace corvanel::testserver::test;

namespace {

// Expected for an unknown account as well as for a wrong password, so the reply does not tell
// which of the two was wrong.
const QString kWrongCredentials = QStringLiteral("用户名或密码错误");

// GoogleTest builds a new fixture for each test, so sessions, QR codes and recorded requests never
// carry over; the checks on the number of sessions rely on that.
class AccountTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test talks to a server that did
    // not start.
    void SetUp() override
    {
        server.seedDemo();
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }

    // Paths carry no leading slash and are resolved against the server's base address. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value. They matter: a
    // missing "result" reads as 0 through toInt(), which is also the value for success.
    QVariantMap call(const QString& path, const QUrlQuery& form = {})
    {
        const HttpResult result = postForm(nam, server.baseUrl().resolved(QUrl(path)), form);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.status, 200);
        return result.json;
    }

    // Takes the password already enciphered, so that a test can also send one under another key,
    // in plain text or empty. Returns the whole reply, refusals included.
    QVariantMap login(const QString& account, const QByteArray& cipheredPassword)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("account"), account);
        form.addQueryItem(QStringLiteral("password"), QString::fromLatin1(cipheredPassword));
        form.addQueryItem(QStringLiteral("deviceCode"), QStringLiteral("DEV-1"));
        form.addQueryItem(QStringLiteral("clientVersion"), QStringLiteral("1.0.0"));
        form.addQueryItem(QStringLiteral("clientOSName"), QStringLiteral("MAC"));
        return call(QStringLiteral("vclient/account/login"), form);
    }

    // Enciphered under the default key, which fits the fixture's server because that one is built
    // without options.
    QByteArray demoPassword() const { return encipherPassword(QString::fromUtf8(kDemoAccount.password), kDefaultPasswordKey); }

    // Declared before the network manager and so destroyed after it: the client side goes first.
    TestServer server;
    QNetworkAccessManager nam;
};

TEST_F(AccountTest, PasswordLoginAnswersSessionAndUser)
{
    // The bare name, the name with its domain and the name in capitals must all lead to the same
    // user.
    for (const QString& account : {QStringLiteral("demo"), QStringLiteral("demo@corvanel"), QStringLiteral("DEMO")}) {
        SCOPED_TRACE(account.toStdString());
        const QVariantMap reply = login(account, demoPassword());
        ASSERT_EQ(reply.value("result").toInt(), 0) << reply.value("msg").toString().toStdString();
        const QVariantMap user = reply.value("resObj").toMap();
        EXPECT_EQ(user.value("id").toString(), QString::fromLatin1(kDemoAccount.userId));
        EXPECT_EQ(user.value("domain").toString(), QStringLiteral("corvanel"));
        EXPECT_FALSE(user.value("name").toString().isEmpty());
        // The picture's address is absolute and is joined here by plain concatenation, so the base
        // address has to end in a slash.
        EXPECT_EQ(user.value("photoURL").toString(),
                  server.baseUrl().toString() + QStringLiteral("avatar/%1.png").arg(kDemoAccount.userId));
        EXPECT_GT(user.value("agoraId").toLongLong(), 0);
        const QVariantMap param = user.value("param").toMap();
        const QString token = param.value("token").toString();
        EXPECT_FALSE(token.isEmpty());
        EXPECT_FALSE(param.value("tokenId").toString().isEmpty());
        EXPECT_FALSE(param.value("entName").toString().isEmpty());

        // Later calls carrying the token are tied to the user.
        call(QStringLiteral("vclient/account/getPasswordRule"), QUrlQuery({{QStringLiteral("token"), token}}));
        // Nothing was sent after getPasswordRule, so the last recorded request is that one, and
        // its token must lead back to the demo user.
        EXPECT_EQ(server.sessionForRequest(*server.lastRequest()), QString::fromLatin1(kDemoAccount.userId));
    }
    // Every login gets its own token.
    QSet<QString> tokens;
    for (const auto& session : server.sessions()) {
        tokens.insert(session.token);
    }
    // The set drops duplicates: a token handed out twice, or a session ended by a later login,
    // would leave fewer than three.
    EXPECT_EQ(tokens.size(), 3);
}

// Each case spoils one thing and leaves the rest valid, so a refusal can be put down to that one
// thing. All must answer alike: result 1, the same message and no user object.
TEST_F(AccountTest, BadCredentialsAreRefused)
{
    struct Case {
        const char* name;
        QString account;
        QByteArray password;
    };
    const QByteArray otherKey = "0123456789abcdef";
    // "other key" and "plain text password" both carry the right password; only its enciphering
    // differs from what the server expects.
    const QList<Case> cases = {
        {"wrong password", QStringLiteral("demo"), encipherPassword(QStringLiteral("corvanel124"), kDefaultPasswordKey)},
        {"unknown account", QStringLiteral("nobody"), demoPassword()},
        {"wrong domain", QStringLiteral("demo@elsewhere"), demoPassword()},
        {"other key", QStringLiteral("demo"), encipherPassword(QString::fromUtf8(kDemoAccount.password), otherKey)},
        {"plain text password", QStringLiteral("demo"), QByteArray(kDemoAccount.password)},
        {"empty password", QStringLiteral("demo"), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap reply = login(c.account, c.password);
        EXPECT_EQ(reply.value("result").toInt(), 1);
        EXPECT_EQ(reply.value("msg").toString(), kWrongCredentials);
        EXPECT_FALSE(reply.contains("resObj"));
    }
    // None of the six refusals may have left a session behind.
    EXPECT_TRUE(server.sessions().isEmpty());
}

// Runs a second server beside the fixture's, with its own key. The demo password is accepted under
// that key and refused under the default one, so the option replaces the default instead of adding
// to it.
TEST_F(AccountTest, PasswordKeyIsAServerOption)
{
    TestServer::Options options;
    options.passwordKey = "0123456789abcdef";
    TestServer other(options);
    other.seedDemo();
    other.setRecording(true); // the tests read back what the client sent
    ASSERT_TRUE(other.start());
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("account"), QStringLiteral("demo"));
    form.addQueryItem(QStringLiteral("password"),
                      QString::fromLatin1(encipherPassword(QString::fromUtf8(kDemoAccount.password), options.passwordKey)));
    const auto url = other.baseUrl().resolved(QUrl(QStringLiteral("vclient/account/login")));
    EXPECT_EQ(postForm(nam, url, form).json.value("result").toInt(), 0);
    // addQueryItem() appends and does not replace, so without this the form would carry two
    // passwords.
    form.removeAllQueryItems(QStringLiteral("password"));
    form.addQueryItem(QStringLiteral("password"), QString::fromLatin1(demoPassword()));
    EXPECT_EQ(postForm(nam, url, form).json.value("result").toInt(), 1);
}

TEST_F(AccountTest, LogoutEndsTheSession)
{
    const QString token = login(QStringLiteral("demo"), demoPassword()).value("resObj").toMap().value("param").toMap().value("token").toString();
    // Checked before the logout too, or the last check would also pass for a token the server
    // never knew.
    ASSERT_TRUE(server.sessionForToken(token).has_value());
    const QVariantMap reply = call(QStringLiteral("vclient/account/logout"), QUrlQuery({{QStringLiteral("token"), token}}));
    EXPECT_EQ(reply.value("result").toInt(), 0);
    EXPECT_FALSE(server.sessionForToken(token).has_value());
}

// A guest sends a device code and no account or password. The session is an ordinary entry found
// by its token, marked as guest, and ends through a path of its own.
TEST_F(AccountTest, GuestLoginAndLogout)
{
    const QVariantMap reply = call(QStringLiteral("vclient/account/guestLogin"),
                                   QUrlQuery({{QStringLiteral("deviceCode"), QStringLiteral("DEV-9")}}));
    ASSERT_EQ(reply.value("result").toInt(), 0);
    const QString token = reply.value("resObj").toMap().value("param").toMap().value("token").toString();
    const auto session = server.sessionForToken(token);
    ASSERT_TRUE(session.has_value());
    EXPECT_TRUE(session->guest);
    call(QStringLiteral("vclient/account/guestLogout"), QUrlQuery({{QStringLiteral("token"), token}}));
    EXPECT_FALSE(server.sessionForToken(token).has_value());
}

// Follows one code through its life as a polling client sees it: result 2 while waiting, 0 once
// with the user and token, 1 from then on.
TEST_F(AccountTest, QrCodeWaitsThenGrantsOnceThenIsSpent)
{
    const QString uuid = QStringLiteral("qr-1234");
    const QUrlQuery form({{QStringLiteral("uuid"), uuid}, {QStringLiteral("clientVersion"), QStringLiteral("1.0")}});
    EXPECT_EQ(call(QStringLiteral("vclient/account/saveQRCodeUUID"), form).value("result").toInt(), 0);
    EXPECT_EQ(server.qrCodeState(uuid), QrCodeState::Waiting);

    // Asked twice, because a poll must not use up or change a waiting code.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call(QStringLiteral("vclient/account/checkLoginState"), form).value("result").toInt(), 2);
    }

    // The approval is given on the server object, not over HTTP, and decides whose session the
    // next poll opens.
    server.approveQRCode(uuid, QStringLiteral("u1005"));
    const QVariantMap granted = call(QStringLiteral("vclient/account/checkLoginState"), form);
    ASSERT_EQ(granted.value("result").toInt(), 0);
    const QVariantMap user = granted.value("resObj").toMap();
    EXPECT_EQ(user.value("id").toString(), QStringLiteral("u1005"));
    const QString token = user.value("param").toMap().value("token").toString();
    // value_or() lets an unknown token be compared as a default session instead of dereferencing
    // an empty optional.
    EXPECT_EQ(server.sessionForToken(token).value_or(Session{}).userId, QStringLiteral("u1005"));

    // One scan, one login.
    EXPECT_EQ(call(QStringLiteral("vclient/account/checkLoginState"), form).value("result").toInt(), 1);
    EXPECT_EQ(server.qrCodeState(uuid), QrCodeState::Consumed);

    // This code was never registered through saveQRCodeUUID. An expired code and a poll with no
    // uuid at all get the same result as a spent one.
    server.expireQRCode(QStringLiteral("qr-old"));
    EXPECT_EQ(call(QStringLiteral("vclient/account/checkLoginState"), QUrlQuery({{QStringLiteral("uuid"), QStringLiteral("qr-old")}}))
                  .value("result").toInt(), 1);
    EXPECT_EQ(call(QStringLiteral("vclient/account/checkLoginState")).value("result").toInt(), 1);
}

TEST_F(AccountTest, PasswordRule)
{
    const QVariantMap rule = call(QStringLiteral("vclient/account/getPasswordRule")).value("resObj").toMap();
    // An absent minLength would read as 0 and fail here; an absent maxLength would then fail the
    // next check.
    EXPECT_GT(rule.value("minLength").toInt(), 0);
    EXPECT_GE(rule.value("maxLength").toInt(), rule.value("minLength").toInt());
    for (const char* key : {"needDigit", "needLetter", "needUpperAndLower", "needSpecial", "notContainAccount"}) {
        EXPECT_TRUE(rule.contains(QString::fromLatin1(key))) << key;
    }
}

// Unlike the account calls, a picture that does not exist is told by the HTTP status, 404.
TEST_F(AccountTest, AvatarsServedForEmployeesOnly)
{
    const HttpResult avatar = get(nam, server.baseUrl().resolved(QUrl(QStringLiteral("avatar/u1002.png"))));
    ASSERT_TRUE(avatar.finished);
    EXPECT_EQ(avatar.status, 200);
    EXPECT_EQ(avatar.contentType, "image/png");
    EXPECT_TRUE(avatar.body.startsWith("\x89PNG\r\n\x1a\n"));

    const HttpResult missing = get(nam, server.baseUrl().resolved(QUrl(QStringLiteral("avatar/nobody.png"))));
    EXPECT_EQ(missing.status, 404);
}

TEST_F(AccountTest, DemoSharedFilesAreServed)
{
    // The document must have exactly 48213 bytes; the pictures are known only by the eight-byte
    // PNG signature at their start.
    const struct {
        const char* path;
        qint64 size; // -1: a picture
    } files[] = { { "storage/file/demo/requirements.docx", 48213 }, { "storage/file/demo/sketch.png", -1 },
        { "storage/file/demo/sketch_thumb.png", -1 } };
    for (const auto& file : files) {
        const HttpResult result = get(nam, server.baseUrl().resolved(QUrl(QString::fromLatin1(file.path))));
        ASSERT_TRUE(result.finished) << file.path;
        EXPECT_EQ(result.status, 200) << file.path;
        if (file.size >= 0) {
            EXPECT_EQ(result.body.size(), file.size) << file.path;
        } else {
            EXPECT_TRUE(result.body.startsWith("\x89PNG\r\n\x1a\n")) << file.path;
        }
    }
}

TEST(DemoCompany, IsConsistent)
{
    const Company company = demoCompany();
    EXPECT_GE(company.departments.size(), 4);
    EXPECT_GE(company.employees.size(), 40);
    EXPECT_EQ(company.groups.size(), 2);

    // Shared by departments and employees: an employee's id may repeat neither a department's nor
    // an earlier employee's.
    QSet<QString> ids;
    int nested = 0;
    for (const auto& department : company.departments) {
        // An empty parent marks a top department; any other parent must itself be in the company.
        EXPECT_TRUE(department.parentId.isEmpty() || company.department(department.parentId)) << department.id.toStdString();
        nested += department.parentId.isEmpty() ? 0 : 1;
        ids.insert(department.id);
    }
    EXPECT_GT(nested, 0);
    for (const auto& e : company.employees) {
        SCOPED_TRACE(e.id.toStdString());
        EXPECT_TRUE(company.department(e.departmentId));
        EXPECT_FALSE(e.name.isEmpty());
        EXPECT_FALSE(e.nameEn.isEmpty());
        EXPECT_FALSE(e.mobile.isEmpty());
        EXPECT_FALSE(e.officePhone.isEmpty());
        EXPECT_TRUE(e.email.contains(QLatin1Char('@')));
        EXPECT_FALSE(ids.contains(e.id));
        ids.insert(e.id);
    }
    for (const auto& group : company.groups) {
        // With the loop below, this also proves that the owner is an employee.
        EXPECT_TRUE(group.memberIds.contains(group.ownerId));
        for (const auto& member : group.memberIds) {
            EXPECT_TRUE(company.employee(member)) << member.toStdString();
        }
    }
    EXPECT_TRUE(company.employee(QString::fromLatin1(kDemoAccount.userId)));
}

} // namespace

// The address list names where each service answers: a client that follows it reaches the
// public accounts (the enterprise notice among them).
TEST_F(AccountTest, AddressListLeadsToThePublicAccountService)
{
    const QVariantMap reply = login(QStringLiteral("demo"), demoPassword());
    const QString token = reply.value("resObj").toMap().value("param").toMap().value("token").toString();
    ASSERT_FALSE(token.isEmpty());
    QString sps;
    // The list is asked for without a token, and its entries come under "data", not "resObj".
    for (const QVariant& entry : call(QStringLiteral("out/interface/getAllServiceAddressList")).value("data").toList()) {
        if (entry.toMap().value("sid") == QStringLiteral("SPS")) {
            sps = entry.toMap().value("value").toString();
        }
    }
    ASSERT_FALSE(sps.isEmpty());
    for (const char* account : { "EntNotice", "hrnotice" }) {
        // Resolved against the listed address, not the server's base address, so a wrong entry in
        // the list fails here.
        const HttpResult result = postForm(nam, QUrl(sps).resolved(QUrl(QStringLiteral("helper/pubaccount/getpubaccountdetail"))),
            QUrlQuery({ { QStringLiteral("token"), token }, { QStringLiteral("pubAccount"), QString::fromLatin1(account) } }));
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.json.value("result").toInt(), 0) << account << " " << result.json.value("msg").toString().toStdString();
        EXPECT_EQ(result.json.value("resObj").toMap().value("account").toString(), QString::fromLatin1(account));
    }
}
