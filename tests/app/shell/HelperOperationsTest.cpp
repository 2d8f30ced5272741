/*
 * Drives HelperClient against the fixture's test server and checks both ends: the reply the caller
 * gets and the request the server recorded. The usual path is to start an operation with a
 * Completion's callback, wait for it, test the reply for an error, then look up the last request
 * for the path and compare method, fields and token. Password tests also look at the account the
 * server holds afterwards. Device facts, the choice of a MAC address and the joining of ids are
 * checked directly, without a request.
 */
#include "AppFixture.h"
#include "shell/DeviceInfo.h"
#include "shell/SettingsKeys.h"

#include <CLNCommon/FBEncryptorAES.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace corvanel;
using namespace corvanel::test;
using testserver::HttpReply;

namespace {

// Has to match the key the client enciphers with by default. The tests use it to decipher the
// password fields they captured, so a change on one side alone breaks those comparisons.
const QString kPasswordKey = QStringLiteral("Qm9kYk8FeR9fBk1K");

// Reads the number from the server's own company data, so the reset test follows that data. The
// demo user must exist there, because the result is dereferenced at once.
QString demoMobile(const testserver::TestServer& server)
{
    return server.company().employee(QString::fromLatin1(testserver::kDemoAccount.userId))->mobile;
}

// Compares the password stored on the server and sends no login request, so it shows the outcome
// of a reset or change without touching the client's session.
bool canLogIn(testserver::TestServer& server, const QString& password)
{
    return server.findAccount(QString::fromLatin1(testserver::kDemoAccount.account))->password == password;
}

} // namespace

class HelperOperationsTest : public AppFixture { };

// Each operation's method, path and fields, as the server receives them.
TEST_F(HelperOperationsTest, CatalogueReachesTheServer)
{
    // The login comes first because each row below is also checked for this session's token.
    const testserver::Session session = logIn();
    using Call = std::function<void(HelperClient::Result)>;
    // One operation per row: how to start it, and what the server should have recorded. The loop
    // passes its own callback into the call.
    struct Case {
        const char* name;
        Call call;
        const char* method;
        const char* path;
        // Compared as text, so numbers are written the way they travel, such as "20" for a size of
        // 20.
        QVariantMap fields;
    };
    const QString me = session.userId;
    // Rows with empty fields still check method, path and token. Several rows share a path and
    // differ in msgType alone, such as 10, 81 and 82 for batchRemove. The offset 9000000000 does
    // not fit in 32 bits, so narrowing it on the way would show up here.
    const Case cases[] = {
        { "versionGetLast", [](auto r) { HelperClient::versionGetLast(r); }, "GET", "helper/version3/last",
            { { "clientType", "iphone" }, { "nowVersion", CLNCommonConfig::clientVersion() } } },
        { "checkContactTimestamp", [](auto r) { HelperClient::checkContactTimestamp(r); }, "GET",
            "helper/contacts/getLatestContactsVersion", {} },
        { "regSendSMS", [](auto r) { HelperClient::regSendSMS("a@b.c", "13800000000", r); }, "POST",
            "helper/register/sendPhoneVerifyCode", { { "email", "a@b.c" }, { "phoneNum", "13800000000" } } },
        { "regCheckDomain", [](auto r) { HelperClient::regCheckDomain("a@b.c", "newco", r); }, "POST",
            "helper/register/getDomainInfo", { { "email", "a@b.c" }, { "domainName", "newco" } } },
        { "regCreateDomain",
            [](auto r) { HelperClient::regCreateDomain("newco", "a@b.c", "1234", "新公司", r); }, "POST",
            "helper/register/registerDomain",
            { { "domainId", "newco" }, { "email", "a@b.c" }, { "verifyCode", "1234" },
                { "enterpriseName", "新公司" } } },
        { "regCreateUser",
            [](auto r) {
                // The three null strings are expected as empty department, post and otherPhone.
                // The caller gives no client type: this operation adds "ios" itself, while
                // versionGetLast sends "iphone".
                HelperClient::regCreateUser(
                    "neo", "n@b.c", "newco", "pw", "139", QString(), QString(), QString(), r);
            },
            "POST", "helper/register/registerUser",
            { { "userName", "neo" }, { "email", "n@b.c" }, { "domainName", "newco" }, { "password", "pw" },
                { "phoneNum", "139" }, { "department", "" }, { "post", "" }, { "otherPhone", "" },
                { "clientType", "ios" } } },
        { "regGetGuestAccount", [](auto r) { HelperClient::regGetGuestAccount(r); }, "GET",
            "register/getGuestUser", {} },
        { "deleteMsg",
            [](auto r) {
                // The ids are joined with commas in list order, a, b and c giving "a,b,c"; the
                // single id in the next row comes out as plain "m1".
                HelperClient::deleteMsg({ "a", "b", "c" }, r);
            },
            "POST", "helper/msg/delMsgById", { { "msgId", "a,b,c" } } },
        { "deletePublicAccountMsgWithIds",
            [](auto r) { HelperClient::deletePublicAccountMsgWithIds({ "m1" }, r); }, "POST",
            "helper/pubaccount/delMsgById", { { "msgId", "m1" } } },
        { "deleteChatHistoryWith", [](auto r) { HelperClient::deleteChatHistoryWith("u1003", r); }, "GET",
            "helper/msg/batchRemove", { { "msgType", "10" }, { "target", "u1003" } } },
        { "deletePublicAccountMsgs", [](auto r) { HelperClient::deletePublicAccountMsgs(r); }, "GET",
            "helper/msg/batchRemove", { { "msgType", "81" } } },
        { "deleteServerAccountMsgs", [](auto r) { HelperClient::deleteServerAccountMsgs("sa1", r); }, "GET",
            "helper/msg/batchRemove", { { "msgType", "82" }, { "target", "sa1" } } },
        { "readPublicAccountMsgs", [](auto r) { HelperClient::readPublicAccountMsgs(3, r); }, "GET",
            "helper/msg/batchRead", { { "msgType", "81" }, { "unReadSize", "3" } } },
        { "readServerAccountMsgs", [](auto r) { HelperClient::readServerAccountMsgs("sa1", 4, r); }, "GET",
            "helper/msg/batchRead", { { "msgType", "82" }, { "target", "sa1" }, { "unReadSize", "4" } } },
        { "loadPrivateChat", [](auto r) { HelperClient::loadPrivateChat(9000000000LL, 20, "u1003", r); },
            "GET", "helper/msg/getSessionMsgs",
            { { "offsetId", "9000000000" }, { "size", "20" }, { "target", "u1003" }, { "type", "10" } } },
        { "loadGroupChat", [](auto r) { HelperClient::loadGroupChat(5, 20, 42, r); }, "GET",
            "helper/msg/getSessionMsgs",
            { { "offsetId", "5" }, { "size", "20" }, { "target", "42" }, { "type", "61" } } },
        { "loadLastMessageByDialog", [](auto r) { HelperClient::loadLastMessageByDialog(0, 50, r); }, "GET",
            "helper/msg/getMsgSessions", { { "offset", "0" }, { "size", "50" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a row could find the request of an earlier row with the same path and pass
        // although its own was never sent.
        server.clearRequests();
        // A new one per row, so that wait() cannot be satisfied by the previous row's reply.
        Completion done;
        c.call(done.callback());
        ASSERT_TRUE(done.wait());
        // The result reads the other way round from the name: true means that the reply carries an
        // error, so success is false here and in the tests below.
        EXPECT_FALSE(HelperClient::checkErrorAbsent(done.reply))
            << done.reply.toMap().value("msg").toString().toStdString();
        const auto request = server.lastRequest(QString::fromLatin1(c.path));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, QByteArray(c.method));
        // Looks up just the fields the row lists. A request may carry more, such as the token,
        // without failing.
        for (auto it = c.fields.cbegin(); it != c.fields.cend(); ++it) {
            EXPECT_EQ(request->param(it.key()), it.value().toString()) << it.key().toStdString();
        }
        EXPECT_EQ(request->param(QStringLiteral("token")), session.token);
    }
}

// Runs without logging in, as a user who forgot the password would. The order matters: the code is
// requested for the number first, then a wrong code is tried, then the right one.
TEST_F(HelperOperationsTest, PasswordResetBySmsEndToEnd)
{
    const QString mobile = demoMobile(server);
    // With an empty number the later steps would say nothing about the demo account, so the test
    // stops here.
    ASSERT_FALSE(mobile.isEmpty());

    Completion unknown;
    HelperClient::resetPasswordByPhone(QStringLiteral("13000000000"), unknown.callback());
    ASSERT_TRUE(unknown.wait());
    EXPECT_TRUE(HelperClient::checkErrorAndProc(unknown.reply));
    // The refused number has raised exactly one alert by now, so the user is told once.
    EXPECT_EQ(alerts.size(), 1);

    Completion step1;
    HelperClient::resetPasswordByPhone(mobile, step1.callback());
    ASSERT_TRUE(step1.wait());
    EXPECT_FALSE(HelperClient::checkErrorAndProc(step1.reply));
    EXPECT_EQ(
        server.lastRequest(QStringLiteral("vclient/password/sendResetInfoBySms"))->method, QByteArray("GET"));

    // The wrong code is tried before the right one, while the old password is still in force.
    Completion wrongCode;
    HelperClient::resetPasswordByPhoneStep2(
        mobile, QStringLiteral("N3w-secret"), QStringLiteral("000000"), wrongCode.callback());
    ASSERT_TRUE(wrongCode.wait());
    EXPECT_TRUE(HelperClient::checkErrorAbsent(wrongCode.reply));

    Completion step2;
    HelperClient::resetPasswordByPhoneStep2(
        mobile, QStringLiteral("N3w-secret"), QString::fromLatin1("246810"), step2.callback());
    ASSERT_TRUE(step2.wait());
    EXPECT_FALSE(HelperClient::checkErrorAbsent(step2.reply));
    // Two requests went to this path; the last is the accepted one.
    const auto request = server.lastRequest(QStringLiteral("vclient/password/resetBySms"));
    EXPECT_EQ(request->method, QByteArray("POST"));
    // The userId field carries the mobile number here, not the employee's id; the reset by email
    // puts the address in the same field.
    EXPECT_EQ(request->param(QStringLiteral("userId")), mobile);
    // Never in plain; the server deciphers it with the shared key.
    EXPECT_FALSE(request->body.contains("N3w-secret"));
    // The check above would also pass if the password were missing altogether. Deciphering the
    // field proves that it was sent and holds the new password.
    EXPECT_EQ(FBEncryptorAES::decryptBase64String(request->param(QStringLiteral("password")), kPasswordKey),
        QStringLiteral("N3w-secret"));
    EXPECT_TRUE(canLogIn(server, QStringLiteral("N3w-secret")));
}

TEST_F(HelperOperationsTest, PasswordChangeSendsEncipheredPasswordsInAGet)
{
    logIn();
    Completion wrongOld;
    // The wrong old password has to be tried first: after a successful change the demo password
    // would be a wrong one too.
    HelperClient::updateMyPwd(QStringLiteral("not-it"), QStringLiteral("Next-2024"), wrongOld.callback());
    ASSERT_TRUE(wrongOld.wait());
    EXPECT_TRUE(HelperClient::checkErrorAbsent(wrongOld.reply));

    Completion done;
    HelperClient::updateMyPwd(
        QString::fromLatin1(testserver::kDemoAccount.password), QStringLiteral("Next-2024"), done.callback());
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(HelperClient::checkErrorAbsent(done.reply));
    const auto request = server.lastRequest(QStringLiteral("vclient/password/updatePwd"));
    EXPECT_EQ(request->method, QByteArray("GET"));
    // A GET carries its parameters in the query, so that is where the plain text is looked for.
    EXPECT_FALSE(request->query.contains(QStringLiteral("Next-2024")));
    EXPECT_EQ(
        FBEncryptorAES::decryptBase64String(request->param(QStringLiteral("newPassword")), kPasswordKey),
        QStringLiteral("Next-2024"));
    EXPECT_TRUE(canLogIn(server, QStringLiteral("Next-2024")));
}

TEST_F(HelperOperationsTest, PasswordKeyIsASettingAndABadKeySendsNothing)
{
    logIn();
    // Written after the login and just before the call, which shows that the key is read when a
    // password is enciphered and not once at the start.
    UserDefaults::standard().setValue(
        QString::fromLatin1(settings::kPasswordCipherKey), QStringLiteral("short"));
    Completion done;
    // A null return means that no request was started. The callback still runs, with an invalid
    // reply, so a caller waiting for it is not left hanging.
    EXPECT_EQ(HelperClient::updateMyPwd(QStringLiteral("a"), QStringLiteral("b"), done.callback()), nullptr);
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(done.reply.isValid());
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/password/updatePwd")), 0);
}

TEST_F(HelperOperationsTest, ResetByEmail)
{
    const QString email
        = server.company().employee(QString::fromLatin1(testserver::kDemoAccount.userId))->email;
    Completion done;
    HelperClient::resetPasswordByEmail(email, done.callback());
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(HelperClient::checkErrorAndProc(done.reply));
    // A successful reply carries a text as well, so a msg alone does not mean an error.
    EXPECT_FALSE(done.reply.toMap().value(QStringLiteral("msg")).toString().isEmpty());
    EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/password/sendResetInfoByMail"))
                  ->param(QStringLiteral("userId")),
        email);
}

TEST_F(HelperOperationsTest, DeviceReportFields)
{
    // Expected values for the three fields that are worked out. The model, system name and company
    // pass through unchanged and are compared with the facts themselves.
    struct Case {
        const char* name;
        DeviceFacts facts;
        QString deviceId;
        QString osVersion;
        QString mac;
    };
    // The values go by position, so a member added or moved inside DeviceFacts shifts them.
    DeviceFacts full { QStringLiteral("ID-1"), QStringLiteral("ThinkPad"), QStringLiteral("Linux"),
        QStringLiteral("12"), QStringLiteral("LENOVO"), QByteArray::fromHex("A0B1C2D3E4F5"), 0 };
    // No id and no version: the id falls back to "NoDeviceCode_" plus the user id, here
    // NoDeviceCode_u7, and the version to 0.0.0.
    DeviceFacts bare { QString(), QStringLiteral("Linux PC"), QStringLiteral("Linux"), QString(), QString(),
        std::nullopt, 5 };
    DeviceFacts dotted = full;
    // Version parts are read as numbers and filled up to three: "12" becomes 12.0.0, and "22.04.3"
    // becomes 22.4.3 because 04 loses its zero.
    dotted.osVersion = QStringLiteral("22.04.3");
    const Case cases[] = {
        { "full", full, QStringLiteral("ID-1"), QStringLiteral("12.0.0"),
            QStringLiteral("a0:b1:c2:d3:e4:f5") },
        { "bare", bare, QStringLiteral("NoDeviceCode_u7"), QStringLiteral("0.0.0"),
            QStringLiteral("00:00:00:00:00") },
        { "dotted", dotted, QStringLiteral("ID-1"), QStringLiteral("22.4.3"),
            QStringLiteral("a0:b1:c2:d3:e4:f5") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap p = HelperClient::deviceReportParameters(c.facts, QStringLiteral("u7"));
        EXPECT_EQ(p.value("deviceId").toString(), c.deviceId);
        EXPECT_EQ(p.value("osVersion").toString(), c.osVersion);
        EXPECT_EQ(p.value("macAddr").toString(), c.mac);
        EXPECT_EQ(p.value("deviceModel").toString(), c.facts.machineName);
        EXPECT_EQ(p.value("osName").toString(), c.facts.osName);
        EXPECT_EQ(p.value("deviceCompany").toString(), c.facts.deviceCompany);
    }

    // The real report reaches the server with every field.
    logIn();
    // This report is made from the machine the test runs on, so the values are unknown and just
    // the presence of each field is checked.
    Completion done;
    HelperClient::recordDeviceInfo(done.callback());
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(HelperClient::checkErrorAbsent(done.reply));
    const auto request = server.lastRequest(QStringLiteral("vclient/device/report"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, QByteArray("POST"));
    for (const char* field :
        { "deviceId", "deviceModel", "osVersion", "osName", "deviceCompany", "macAddr" }) {
        EXPECT_TRUE(request->params.contains(QString::fromLatin1(field))) << field;
    }
    // The machine id itself stays private.
    QFile machineId(QStringLiteral("/etc/machine-id"));
    // Where the file cannot be opened the check is skipped. The text is trimmed because a trailing
    // newline would keep it from ever matching, and an empty file counts as a failure.
    if (machineId.open(QIODevice::ReadOnly)) {
        const QString raw = QString::fromLatin1(machineId.readAll()).trimmed();
        EXPECT_FALSE(raw.isEmpty() || request->param("deviceId").contains(raw, Qt::CaseInsensitive));
    }
}

TEST_F(HelperOperationsTest, PrimaryMacAddressPrefersAPhysicalWiredInterface)
{
    // A temporary directory laid out like the system's network class directory, so the result does
    // not depend on the test machine's cards.
    QTemporaryDir sys;
    // Makes one interface: a "device" entry marks it as physical, a "wireless" entry as wireless.
    // It returns nothing because ASSERT_TRUE needs a void function.
    const auto iface = [&](const char* name, const char* type, const char* address, bool physical,
                           bool wireless) {
        QDir dir(sys.path());
        dir.mkpath(QString::fromLatin1(name) + (physical ? "/device" : ""));
        if (wireless) {
            dir.mkpath(QString::fromLatin1(name) + "/wireless");
        }
        for (const auto& [file, text] : { std::pair { "type", type }, std::pair { "address", address } }) {
            QFile f(dir.filePath(QString::fromLatin1(name) + '/' + file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Ends the text with a newline as sysfs does, so the reader has to cope with it.
            f.write(QByteArray(text) + '\n');
        }
    };
    EXPECT_FALSE(DeviceInfo::primaryMacAddress(sys.path()).has_value());
    iface("lo", "772", "00:00:00:00:00:00", false, false);
    iface("docker0", "1", "02:42:ac:11:00:01", false, false);
    iface("wlp2s0", "1", "3c:22:fb:00:00:02", true, true);
    // docker0 has the same type 1 as the wireless card but no device entry, so the wireless card
    // wins while no wired one exists.
    EXPECT_EQ(DeviceInfo::primaryMacAddress(sys.path()), QByteArray::fromHex("3c22fb000002"));
    // Added last, so the new answer can come from this interface alone.
    iface("enp3s0", "1", "a0:b1:c2:d3:e4:f5", true, false);
    EXPECT_EQ(DeviceInfo::primaryMacAddress(sys.path()), QByteArray::fromHex("a0b1c2d3e4f5"));
}

TEST_F(HelperOperationsTest, UploadsCarryTheirPartsAndTheTokenInTheQuery)
{
    const testserver::Session session = logIn();
    Completion photo;
    // The second escape ends at the "j", which is not a hex digit, so the bytes are ff, d8 and
    // then the letters.
    HelperClient::uploadMyPhoto(QByteArray("\xff\xd8jpeg"), photo.callback());
    ASSERT_TRUE(photo.wait());
    EXPECT_FALSE(HelperClient::checkErrorAbsent(photo.reply));
    const auto upload = server.lastRequest(QStringLiteral("vclient/client/changePhoto"));
    ASSERT_TRUE(upload);
    // Compares the whole query: the token is its single parameter and is percent-encoded, since a
    // raw "+" or "&" in it would be read differently.
    EXPECT_EQ(upload->query,
        QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(session.token)));
    EXPECT_TRUE(upload->body.contains("filename=\"avatar.jpg\""));
    EXPECT_TRUE(upload->body.contains("Content-Type: image/jpeg"));

    Completion reply;
    // The preview size is rounded to whole numbers, so 120.4 by 80.6 is expected below as
    // "120,81".
    HelperClient::paSendMsg(QStringLiteral("pa1"), QStringLiteral("你好"), QByteArray("img"),
        QSizeF(120.4, 80.6), QByteArray("RIFFwav"), 3.5, reply.callback());
    ASSERT_TRUE(reply.wait());
    EXPECT_FALSE(HelperClient::checkErrorAbsent(reply.reply));
    const auto pa = server.lastRequest(QStringLiteral("helper/pubaccount/replayMessage"));
    ASSERT_TRUE(pa);
    EXPECT_TRUE(pa->query.startsWith(QStringLiteral("lang=")));
    // The blank line ends a part's headers, so each of these pieces ties a field name to the start
    // of its value.
    for (const char* piece : { "name=\"previewSize\"\r\n\r\n120,81", "name=\"msgType\"\r\n\r\n81",
             "name=\"version\"\r\n\r\n2", "name=\"wavDuration\"\r\n\r\n3.5", "filename=\"imageFile.jpg\"",
             "filename=\"wavFile.wav\"", "audio/x-wav" }) {
        EXPECT_TRUE(pa->body.contains(piece)) << piece;
    }
}

TEST_F(HelperOperationsTest, ArrayJoinOfEmployIds)
{
    // Has nothing but employId(), which is all the join needs from an element.
    struct Item {
        QString id;
        QString employId() const { return id; }
    };
    const QList<std::shared_ptr<Item>> items { std::make_shared<Item>(Item { "u1" }),
        std::make_shared<Item>(Item { "u2" }) };
    EXPECT_EQ(HelperClient::array2StringJoin(items), QStringLiteral("u1,u2"));
    // An empty list gives an empty string, with no stray comma.
    EXPECT_EQ(HelperClient::array2StringJoin(QList<std::shared_ptr<Item>>()), QString());
}
