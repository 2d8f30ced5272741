/*
 * Exercises sign-in, sign-out and the password rule of CLNAccountBiz against the local test server
 * seeded with a demo account. The calls answer through callbacks, so the tests wait for the
 * callback before they check anything. Most then look at both ends: what the callback reported or
 * the server received, and what was left in CLNCommonConfig, the process-wide store from which
 * later requests take their session. The rule test must download the rule before checking
 * passwords against it.
 */
#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/FBEncryptorAES.h>

#include <testserver/DemoData.h>

#include "CommonTestFixture.h"

using corvanel::testserver::HttpReply;
using corvanel::testserver::kDefaultPasswordKey;
using corvanel::testserver::kDemoAccount;

namespace {

// The call count sets a callback that never came (0) apart from one that reported failure, and
// would also show one that came twice.
struct LoginOutcome {
    int calls = 0;
    bool success = false;
    QString message;
    QVariantMap reply;
};

class AccountTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        server.seedDemo();
    }

    // Turns the asynchronous login into a plain call. The callback writes into the local outcome,
    // so the wait has to come before the return. EXPECT is used because GoogleTest's ASSERT macros
    // need a function that returns void. On a time-out the outcome comes back with calls at 0.
    LoginOutcome login(const QString& account, const QString& password)
    {
        LoginOutcome outcome;
        CLNAccountBiz::macLogin(account, password, QString::fromLatin1(kDefaultPasswordKey), QStringLiteral("dev-code"),
                                QStringLiteral("1.2.3"),
                                [&outcome](bool success, const QString& message, const QVariantMap& reply) {
                                    ++outcome.calls;
                                    outcome.success = success;
                                    outcome.message = message;
                                    outcome.reply = reply;
                                });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome.calls > 0; }));
        return outcome;
    }
};

TEST_F(AccountTest, LoginSendsAnEncipheredPasswordAndStoresTheSession)
{
    const QString password = QString::fromLatin1(kDemoAccount.password);
    const LoginOutcome outcome = login(QStringLiteral("demo@corvanel"), password);
    ASSERT_TRUE(outcome.success) << outcome.message.toStdString();

    const auto recorded = server.lastRequest(QStringLiteral("vclient/account/login"));
    ASSERT_TRUE(recorded);
    const QString sent = recorded->param(QStringLiteral("password"));
    // Both checks are needed: the first shows that the password did not go out as typed, the
    // second that the server can get it back with the same key.
    EXPECT_FALSE(sent.contains(password));
    EXPECT_EQ(FBEncryptorAES::decryptBase64String(sent, QString::fromLatin1(kDefaultPasswordKey)), password);
    EXPECT_EQ(recorded->param(QStringLiteral("deviceCode")), QStringLiteral("dev-code"));
    EXPECT_EQ(recorded->param(QStringLiteral("clientVersion")), QStringLiteral("1.2.3"));
    // Neither value was passed in: macLogin() fills in MAC for both by itself.
    EXPECT_EQ(recorded->param(QStringLiteral("clientOSName")), QStringLiteral("MAC"));
    EXPECT_EQ(recorded->param(QStringLiteral("clientType")), QStringLiteral("MAC"));

    const auto sessions = server.sessions();
    // One login makes one session on the server, and its token and serial must be the very ones
    // the client has stored.
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(CLNCommonConfig::currentUserId(), QString::fromLatin1(kDemoAccount.userId));
    EXPECT_EQ(CLNCommonConfig::currentUserToken(), sessions.first().token);
    EXPECT_EQ(CLNCommonConfig::currentUserTokenSN(), sessions.first().tokenSN);
    EXPECT_EQ(CLNCommonConfig::currentUserDomain(), QString::fromLatin1(kDemoAccount.domain));
    EXPECT_FALSE(CLNCommonConfig::currentUserName().isEmpty());
    EXPECT_EQ(CLNCommonConfig::clientVersion(), QStringLiteral("1.2.3"));
    // The media id sits one level down, in the reply's resObj, and is compared as a 64-bit number.
    const QVariantMap resObj = outcome.reply.value(QStringLiteral("resObj")).toMap();
    EXPECT_EQ(CLNCommonConfig::currentUserAgoraId(), resObj.value(QStringLiteral("agoraId")).toLongLong());

    // Later requests carry the new session.
    server.setReply(QStringLiteral("vclient/test/after"), HttpReply::ok());
    // The request is made with no parameters of its own, so the token found on it can come only
    // from the stored session.
    bool done = false;
    CLNCommonNetwork::commonPostRequest(QStringLiteral("vclient/test/after"), {},
                                        [&done](const CLNRequestTaskPtr&, const QVariant&) { done = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return done; }));
    EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/test/after"))->param(QStringLiteral("token")),
              sessions.first().token);
}

TEST_F(AccountTest, WrongPasswordFailsWithTheServersText)
{
    // A refused login still calls back once, with the server's text passed through, and leaves
    // nobody signed in.
    const LoginOutcome outcome = login(QStringLiteral("demo"), QStringLiteral("wrong"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, QStringLiteral("用户名或密码错误"));
    EXPECT_FALSE(CLNCommonConfig::isLoggedIn());
}

TEST_F(AccountTest, LoginReplyWithoutTokenIsAFailure)
{
    // The queued reply is answered in place of the server's own. It reports success and has a user
    // id but no token: a success code alone must not sign anyone in.
    server.enqueueReply(QStringLiteral("vclient/account/login"),
                        HttpReply::ok({{QStringLiteral("resObj"), QVariantMap{{QStringLiteral("id"), QStringLiteral("u9")}}}}));
    const LoginOutcome outcome = login(QStringLiteral("demo"), QString::fromLatin1(kDemoAccount.password));
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(CLNCommonConfig::isLoggedIn());
}

TEST_F(AccountTest, QrCodeLoginStates)
{
    const QString uuid = QStringLiteral("qr-1");
    bool saved = false;
    // The code has to be registered with the server before its state can be asked for.
    CLNAccountBiz::saveQRCodeUUID(uuid, [&saved](bool success, const QString&) { saved = success; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return saved; }));

    // -1 stands for no answer yet, which works because the states met here are 0, 1 and 2. Each
    // call asks the server afresh, so the same lambda follows the code from waiting (2) through
    // granted (0) to used up (1).
    auto check = [&] {
        int code = -1;
        CLNAccountBiz::checkLoginState(uuid, QStringLiteral("1.0"),
                                       [&code](int c, const QString&, const QVariantMap&) { code = c; });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return code != -1; }));
        return code;
    };
    EXPECT_EQ(check(), 2);
    EXPECT_FALSE(CLNCommonConfig::isLoggedIn());
    server.approveQRCode(uuid, QString::fromLatin1(kDemoAccount.userId));
    EXPECT_EQ(check(), 0);
    // Asking for the state is itself what signs in: the answer 0 stores the session of the user
    // who approved the code.
    EXPECT_EQ(CLNCommonConfig::currentUserId(), QString::fromLatin1(kDemoAccount.userId));
    EXPECT_EQ(check(), 1) << "a granted code logs in once";
}

TEST_F(AccountTest, GuestLoginStoresAGuestSession)
{
    int calls = 0;
    bool success = false;
    CLNAccountBiz::guestLoginWithDeviceCode(QStringLiteral("dev"), QStringLiteral("IOS"), QStringLiteral("1.0"),
                                            [&](bool ok, const QString&) {
                                                ++calls;
                                                success = ok;
                                            });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return calls > 0; }));
    EXPECT_TRUE(success);
    // The id is not passed in but made up by the server. The system name, in contrast to
    // macLogin(), is the caller's.
    EXPECT_TRUE(CLNCommonConfig::currentUserId().startsWith(QStringLiteral("guest-")));
    EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/account/guestLogin"))->param(QStringLiteral("clientOSName")),
              QStringLiteral("IOS"));
}

TEST_F(AccountTest, LogoutEndsTheSessionWhateverTheServerAnswers)
{
    // The stopped server comes last because the loop does not start it again. Whatever the answer,
    // the local session must be gone and the callback must have come once.
    const struct {
        const char* name;
        std::optional<HttpReply> reply; // none: the server is down
    } cases[] = {
        {"ok", HttpReply::ok()},
        {"forced logout answer", HttpReply::json({{QStringLiteral("result"), 9}})},
        {"failure", HttpReply::failure(QStringLiteral("忙"))},
        {"server down", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signs in anew for each case, since the round before has logged out. The fixed token
        // makes it possible to recognise this session on the request.
        CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("tok-logout"), QStringLiteral("sn"), {}, {},
                                     {}, {}, 0);
        if (c.reply) {
            server.enqueueReply(QStringLiteral("vclient/account/logout"), *c.reply);
        } else {
            server.stop();
        }
        int calls = 0;
        CLNAccountBiz::logout([&calls] { ++calls; });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return calls > 0; }));
        // Waits a little longer so that a second callback would still be counted.
        corvanel::test::staysFalse([] { return false; }, 30);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(CLNCommonConfig::isLoggedIn());
        // An answer of 9 to the logout request itself must not raise the forced-logout notice, as
        // the user is leaving anyway.
        EXPECT_TRUE(forceLogoutTexts.isEmpty());
        // With the server stopped, no request of this round can have reached it, so there is
        // nothing to look at.
        if (c.reply) {
            EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/account/logout"))->param(QStringLiteral("token")),
                      QStringLiteral("tok-logout"));
        }
    }
}

TEST_F(AccountTest, PasswordRuleFromTheServer)
{
    int calls = 0;
    bool stored = false;
    // The check further down takes just the password and the account and works from the rule
    // stored here, so the download must have succeeded first.
    CLNAccountBiz::downloadAndSavePasswordRule([&](bool ok) {
        ++calls;
        stored = ok;
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return calls > 0; }));
    ASSERT_TRUE(stored);

    // The local server's rule: 8 to 20 characters, a digit and a letter, not the account.
    const struct {
        // The lengths lie right at the limits: abc1234 has 7 characters, one too few, and the long
        // one has 21, one too many. xxDemo1234 is refused for the account demo@corvanel, so the
        // comparison ignores case and uses the part before the @. An empty password gets a message
        // of its own instead of the one for being too short.
        const char* password;
        bool pass;
        const char* errMsg;
    } cases[] = {
        {"abc12345", true, ""},
        {"abc1234", false, "密码长度不能少于8位"},
        {"abcdefgh1234567890123", false, "密码长度不能超过20位"},
        {"abcdefgh", false, "密码必须包含数字"},
        {"12345678", false, "密码必须包含字母"},
        {"xxDemo1234", false, "密码不能包含账号"},
        {"", false, "请输入密码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const QVariantMap result = CLNAccountBiz::checkPasswordWithRule(QString::fromUtf8(c.password),
                                                                        QStringLiteral("demo@corvanel"));
        EXPECT_EQ(result.value(QStringLiteral("pass")).toBool(), c.pass);
        EXPECT_EQ(result.value(QStringLiteral("errMsg")).toString(), QString::fromUtf8(c.errMsg));
        EXPECT_TRUE(result.value(QStringLiteral("echoStrength")).toBool());
    }

    // Passes no account, so the password alone counts. The result grows with the variety of
    // characters: none gives 0, letters 1, letters and a digit 2, and a capital, a digit and a
    // sign together 3.
    const auto strength = [](const char* password) {
        return CLNAccountBiz::checkPasswordWithRule(QString::fromLatin1(password), {})
            .value(QStringLiteral("strength"))
            .toInt();
    };
    EXPECT_EQ(strength(""), 0);
    EXPECT_EQ(strength("abcdefgh"), 1);
    EXPECT_EQ(strength("abcdefg1"), 2);
    EXPECT_EQ(strength("Abcdef1!"), 3);
}

// Nothing is downloaded here, so the built-in rule decides. It refuses 3 characters and accepts 6,
// even letters alone, which the server's rule would turn down. It also leaves echoStrength off,
// where the server's rule has it on.
TEST_F(AccountTest, WithoutAStoredRuleTheDefaultRuleApplies)
{
    const QVariantMap shortOne = CLNAccountBiz::checkPasswordWithRule(QStringLiteral("abc"), QStringLiteral("demo"));
    EXPECT_FALSE(shortOne.value(QStringLiteral("pass")).toBool());
    EXPECT_FALSE(shortOne.value(QStringLiteral("echoStrength")).toBool());
    EXPECT_TRUE(CLNAccountBiz::checkPasswordWithRule(QStringLiteral("abcdef"), QStringLiteral("demo"))
                    .value(QStringLiteral("pass"))
                    .toBool());
}

TEST_F(AccountTest, DesktopLoginElsewhere)
{
    EXPECT_FALSE(CLNAccountBiz::pcLogin());
    // The argument says whether the other desktop runs Windows, not whether it is signed in.
    // Passing false therefore still turns pcLogin() on, and pcAlreadyLogout() is what turns it off
    // again.
    CLNAccountBiz::setPcLogin(false);
    EXPECT_TRUE(CLNAccountBiz::pcLogin());
    EXPECT_FALSE(CLNAccountBiz::pcLoginIsWindows());
    CLNAccountBiz::setPcLogin(true);
    EXPECT_TRUE(CLNAccountBiz::pcLoginIsWindows());
    CLNAccountBiz::pcAlreadyLogout();
    EXPECT_FALSE(CLNAccountBiz::pcLogin());
}

} // namespace
