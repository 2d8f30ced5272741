/*
 * Registers the login and logout handlers with the server; each one reads its request parameters
 * and answers with an HttpReply. Password, guest and QR-code login end the same way: createSession
 * makes a session, and loginPayload turns it into the "resObj" of the answer. QR codes live in the
 * server's shared qrCodes table, where saving a code makes it Waiting and polling turns a Granted
 * one into a login and then Consumed. These handlers spend a grant but do not make one.
 */
#include "AccountService.h"

#include <algorithm>

#include "PasswordCipher.h"
#include "TestServerPrivate.h"

namespace corvanel::testserver {

namespace {

// Shared by an unknown account and a wrong password, so the answer does not tell which of the two
// failed.
const QString kWrongCredentials = QStringLiteral("用户名或密码错误");
const QString kQrCodeInvalid = QStringLiteral("二维码已失效，请刷新");
const QString kQrCodeWaiting = QStringLiteral("等待扫码确认");

// The rule is only reported to the client; the login handler does not check a password against it.
QVariantMap passwordRule()
{
    return {
        {QStringLiteral("minLength"), 8},
        {QStringLiteral("maxLength"), 20},
        {QStringLiteral("needDigit"), true},
        {QStringLiteral("needLetter"), true},
        {QStringLiteral("needUpperAndLower"), false},
        {QStringLiteral("needSpecial"), false},
        {QStringLiteral("notContainAccount"), true},
    };
}

} // namespace

void AccountService::install(TestServer& server)
{
    // The handlers run after install has returned and keep this pointer, so the server must stay
    // alive as long as they can be called.
    TestServer* s = &server;

    server.registerHandler(QStringLiteral("vclient/account/login"), [s](const HttpRequestRecord& request) {
        const auto account = s->findAccount(request.param(QStringLiteral("account")));
        if (!account) {
            return HttpReply::failure(kWrongCredentials);
        }
        const auto password = decipherPassword(request.param(QStringLiteral("password")).toLatin1(),
                                               s->options().passwordKey);
        // The empty result has to be ruled out before it is dereferenced; it counts as a wrong
        // password.
        if (!password || *password != account->password) {
            return HttpReply::failure(kWrongCredentials);
        }
        const Session session = s->createSession(account->userId);
        return HttpReply::ok({{QStringLiteral("resObj"), s->loginPayload(session)}});
    });

    server.registerHandler(QStringLiteral("vclient/account/guestLogin"), [s](const HttpRequestRecord& request) {
        // Counted up before use: with the counter at 4, this guest becomes guest-5 and is shown as
        // 访客5.
        const int number = ++s->d->guestCounter;
        // The name the guest is shown under everywhere; a guest names itself nowhere. The device
        // code tells a removed guest logging in again from the same device.
        const Session session = s->createSession(QStringLiteral("guest-%1").arg(number), true, QStringLiteral("访客%1").arg(number),
            request.param(QStringLiteral("deviceCode")));
        return HttpReply::ok({{QStringLiteral("resObj"), s->loginPayload(session)}});
    });

    server.registerHandler(QStringLiteral("vclient/account/saveQRCodeUUID"), [s](const HttpRequestRecord& request) {
        const QString uuid = request.param(QStringLiteral("uuid"));
        if (uuid.isEmpty()) {
            return HttpReply::failure(kQrCodeInvalid);
        }
        // Anyone may save codes, so only the newest are remembered.
        constexpr int kMaxQrCodes = 1024;
        auto& codes = s->d->qrCodes;
        // Saving a uuid again replaces its entry, so it is Waiting once more, without a user and
        // with a new place in the age order.
        codes.insert(uuid, QrCode{QrCodeState::Waiting, {}, ++s->d->qrCodeSequence});
        // The smallest savedAt goes first. This loops because checkLoginState can add entries
        // without trimming, so more than one may be over the limit.
        while (codes.size() > kMaxQrCodes) {
            codes.erase(std::min_element(codes.begin(), codes.end(),
                [](const QrCode& a, const QrCode& b) { return a.savedAt < b.savedAt; }));
        }
        return HttpReply::ok();
    });

    // A granted code logs in once; asking again afterwards finds it spent.
    server.registerHandler(QStringLiteral("vclient/account/checkLoginState"), [s](const HttpRequestRecord& request) {
        const QString uuid = request.param(QStringLiteral("uuid"));
        if (uuid.isEmpty()) {
            return HttpReply::failure(kQrCodeInvalid);
        }
        // The lookup adds an entry for a new uuid, and the reference makes the state changes below
        // land in the table.
        QrCode& code = s->d->qrCodes[uuid];  // an unknown code is one nobody has scanned yet
        switch (code.state) {
        case QrCodeState::Unknown:
        case QrCodeState::Waiting:
            code.state = QrCodeState::Waiting;
            return HttpReply::envelope(2, kQrCodeWaiting);
        case QrCodeState::Granted: {
            // Marked as spent before the session is made, so the next poll with this uuid falls
            // through to the failure at the end.
            code.state = QrCodeState::Consumed;
            const Session session = s->createSession(code.userId);
            return HttpReply::ok({{QStringLiteral("resObj"), s->loginPayload(session)}});
        }
        case QrCodeState::Consumed:
        case QrCodeState::Expired:
            break;
        }
        return HttpReply::failure(kQrCodeInvalid);
    });

    // Serves both logout paths, and answers ok without looking at whether the token had a session.
    const auto logout = [s](const HttpRequestRecord& request) {
        s->endSession(request.param(QStringLiteral("token")));
        return HttpReply::ok();
    };
    server.registerHandler(QStringLiteral("vclient/account/logout"), logout);
    server.registerHandler(QStringLiteral("vclient/account/guestLogout"), logout);

    server.registerHandler(QStringLiteral("vclient/account/getPasswordRule"), [](const HttpRequestRecord&) {
        return HttpReply::ok({{QStringLiteral("resObj"), passwordRule()}});
    });
}

} // namespace corvanel::testserver
