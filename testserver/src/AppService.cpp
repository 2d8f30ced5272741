/*
 * Answers the account, version, self-registration, message and upload calls of the local server
 * through handlers registered once at install. Calls that need a signed-in user go through
 * forUser, which turns the request into a user id before the inner handler runs, and needs refuses
 * empty parameters. Sent codes, claimed domains and counters live in one AppState shared by the
 * lambdas, while accounts and employees are read and changed on the server itself. A reset by SMS
 * works only after a code was stored for that number. Paths registered through registerIfFree
 * yield to a handler already present, so the order of installing services matters.
 */
#include "AppService.h"
#include "ServiceSupport.h"

#include "PasswordCipher.h"
#include "TestServerPrivate.h"

#include <testserver/Company.h>

#include <QHash>
#include <QSet>

#include <memory>

namespace corvanel::testserver {

namespace {

const QString kUnknownEmail = QStringLiteral("该邮箱未绑定账号");
const QString kUnknownMobile = QStringLiteral("该手机号未绑定账号");
const QString kWrongCode = QStringLiteral("验证码错误");
const QString kBadPassword = QStringLiteral("密码格式错误");
const QString kWrongOldPassword = QStringLiteral("原密码错误");
const QString kMissingField = QStringLiteral("参数不完整");
const QString kDomainTaken = QStringLiteral("该域名已被注册");
const QString kAccountTaken = QStringLiteral("该用户名已被注册");

// Held by a shared pointer in the handlers and kept in memory alone, so each install starts with
// empty tables and zero counters.
struct AppState {
    // An entry goes away after a successful reset, so one code serves one reset; a failed attempt
    // leaves it in place.
    QHash<QString, QString> smsCodes; // mobile -> code sent
    // Stored in lower case. domainKnown lowers its argument too, and both sides must stay that
    // way, or "Demo" would be registered and "demo" still be reported as free.
    QSet<QString> registeredDomains; // self-registered enterprise domains
    int registeredUsers = 0;
    int guestAccounts = 0;
};

// Gives the first match in list order, or null when nobody fits. The pointer goes into the
// company's own list, so it must not be kept across a change to that list.
const Employee* employeeWhere(const Company& company, const std::function<bool(const Employee&)>& test)
{
    for (const Employee& employee : company.employees) {
        if (test(employee)) {
            return &employee;
        }
    }
    return nullptr;
}

// Takes the list as non-const because callers write the new password through the result. Adding an
// account can move the elements, so the pointer is for use within one request.
Account* accountOfUser(QList<Account>& accounts, const QString& userId)
{
    for (Account& account : accounts) {
        if (account.userId == userId) {
            return &account;
        }
    }
    return nullptr;
}

// A domain is taken if it was claimed through registerDomain or if an account already uses it. The
// second test catches the accounts that never went through self-registration.
bool domainKnown(const QList<Account>& accounts, const AppState& state, const QString& domain)
{
    if (state.registeredDomains.contains(domain.toLower())) {
        return true;
    }
    for (const Account& account : accounts) {
        if (account.domain.compare(domain, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Paths the messaging side of the server may serve more fully; the first service keeps them.
void registerIfFree(TestServer& server, const QString& path, HttpHandler handler)
{
    // This sees only the handlers registered so far; a service installed later finds these paths
    // already occupied.
    if (!server.hasHandler(path)) {
        server.registerHandler(path, std::move(handler));
    }
}

// Wraps a handler so that it runs only for a request with a session and receives that session's
// user id. The wrapper keeps a bare pointer to the server, which must outlive its handlers.
HttpHandler forUser(
    TestServer* s, std::function<HttpReply(const HttpRequestRecord&, const QString& userId)> handler)
{
    // The inner handler is moved into the closure because forUser has returned long before a
    // request arrives; a reference to the parameter would dangle.
    return [s, handler = std::move(handler)](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        return handler(request, userId);
    };
}

// Calls then only if each key has a non-empty value. It does so before returning, which is why
// callers may pass lambdas that capture their locals by reference.
HttpReply needs(
    const HttpRequestRecord& request, const QStringList& keys, const std::function<HttpReply()>& then)
{
    for (const QString& key : keys) {
        if (request.param(key).isEmpty()) {
            return HttpReply::failure(kMissingField);
        }
    }
    return then();
}

} // namespace

void AppService::install(TestServer& server)
{
    // The lambdas copy this pointer; capturing the reference by value would mean copying the
    // server itself.
    TestServer* s = &server;
    // Each lambda that captures the pointer holds a share, so the state lives on after install
    // returns.
    auto state = std::make_shared<AppState>();

    // ---- passwords ----
    server.registerHandler(
        QStringLiteral("vclient/password/sendResetInfoByMail"), [s](const HttpRequestRecord& request) {
            const QString email = request.param(QStringLiteral("userId")).trimmed();
            // The emptiness test keeps a blank userId from matching an employee who has no address
            // on record.
            const Employee* employee = employeeWhere(s->company(), [&](const Employee& e) {
                return !email.isEmpty() && e.email.compare(email, Qt::CaseInsensitive) == 0;
            });
            if (!employee) {
                return HttpReply::failure(kUnknownEmail);
            }
            // Only the answer is given: nothing is mailed and no account changes.
            return HttpReply::envelope(0, QStringLiteral("重置密码邮件已发送，请查收"));
        });

    server.registerHandler(
        QStringLiteral("vclient/password/sendResetInfoBySms"), [s, state](const HttpRequestRecord& request) {
            const QString mobile = request.param(QStringLiteral("userId")).trimmed();
            const Employee* employee = employeeWhere(
                s->company(), [&](const Employee& e) { return !mobile.isEmpty() && e.mobile == mobile; });
            if (!employee) {
                return HttpReply::failure(kUnknownMobile);
            }
            // Keyed by the trimmed number, which resetBySms trims the same way. Asking again
            // overwrites the entry.
            state->smsCodes.insert(mobile, QString::fromLatin1(kAppSmsCode));
            return HttpReply::envelope(0, QStringLiteral("验证码已发送"));
        });

    server.registerHandler(
        QStringLiteral("vclient/password/resetBySms"), [s, state](const HttpRequestRecord& request) {
            const QString mobile = request.param(QStringLiteral("userId")).trimmed();
            const QString code = request.param(QStringLiteral("phoneUnique"));
            // value() gives an empty string for a number without a code, so without the isEmpty
            // test an empty phoneUnique would count as a match.
            if (code.isEmpty() || state->smsCodes.value(mobile) != code) {
                return HttpReply::failure(kWrongCode);
            }
            const auto password = decipherPassword(
                request.param(QStringLiteral("password")).toLatin1(), s->options().passwordKey);
            // A password that deciphers to nothing is refused like one that cannot be deciphered.
            // The code stays valid in both cases.
            if (!password || password->isEmpty()) {
                return HttpReply::failure(kBadPassword);
            }
            // Two steps lead from the number to the account: the mobile finds the employee, whose
            // id is the account's userId. Either may be missing, for instance when the number got
            // its code for registration and belongs to no employee.
            const Employee* employee
                = employeeWhere(s->company(), [&](const Employee& e) { return e.mobile == mobile; });
            Account* account = employee ? accountOfUser(s->d->accounts, employee->id) : nullptr;
            if (!account) {
                return HttpReply::failure(kUnknownMobile);
            }
            account->password = *password;
            // Removed only once the new password is stored, so an attempt refused above can be
            // repeated with the same code.
            state->smsCodes.remove(mobile);
            return HttpReply::envelope(0, QStringLiteral("密码重置成功"));
        });

    server.registerHandler(QStringLiteral("vclient/password/updatePwd"),
        forUser(s, [s](const HttpRequestRecord& request, const QString& userId) {
            Account* account = accountOfUser(s->d->accounts, userId);
            const QByteArray key = s->options().passwordKey;
            const auto oldPassword
                = decipherPassword(request.param(QStringLiteral("oldPassword")).toLatin1(), key);
            const auto newPassword
                = decipherPassword(request.param(QStringLiteral("newPassword")).toLatin1(), key);
            // The old password is judged before the new one, so a request wrong in both reports
            // the old one. A user without an account gets the same answer.
            if (!account || !oldPassword || *oldPassword != account->password) {
                return HttpReply::failure(kWrongOldPassword);
            }
            if (!newPassword || newPassword->isEmpty()) {
                return HttpReply::failure(kBadPassword);
            }
            account->password = *newPassword;
            return HttpReply::envelope(0, QStringLiteral("密码修改成功"));
        }));

    // ---- device and version ----
    server.registerHandler(QStringLiteral("vclient/device/report"),
        forUser(s, [](const HttpRequestRecord& request, const QString&) {
            // The report is checked for its two fields and then dropped; nothing is stored.
            return needs(request, { QStringLiteral("deviceId"), QStringLiteral("macAddr") },
                [] { return HttpReply::ok(); });
        }));

    // The local server's client is always the newest.
    server.registerHandler(QStringLiteral("helper/version3/last"), [](const HttpRequestRecord& request) {
        // Echoing nowVersion makes both versions equal whatever client asks, so no version number
        // has to be maintained here. No session is needed.
        return HttpReply::ok({ { QStringLiteral("resObj"),
            QVariantMap { { QStringLiteral("version"), request.param(QStringLiteral("nowVersion")) },
                { QStringLiteral("forceUpdate"), 0 }, { QStringLiteral("url"), QString() } } } });
    });

    registerIfFree(server, QStringLiteral("helper/contacts/getLatestContactsVersion"),
        forUser(s, [s](const HttpRequestRecord&, const QString&) {
            // Read at each request and not captured at install, so a later change of the time
            // stamp is seen.
            return HttpReply::ok({ { QStringLiteral("resObj"), s->company().contacts.directoryTimeStamp } });
        }));

    // ---- self-registration and guests ----
    server.registerHandler(
        QStringLiteral("helper/register/sendPhoneVerifyCode"), [state](const HttpRequestRecord& request) {
            return needs(request, { QStringLiteral("phoneNum") }, [&] {
                // This is the table the password reset reads as well; a number holds one code at a
                // time.
                state->smsCodes.insert(
                    request.param(QStringLiteral("phoneNum")), QString::fromLatin1(kAppSmsCode));
                return HttpReply::envelope(0, QStringLiteral("验证码已发送"));
            });
        });

    server.registerHandler(
        QStringLiteral("helper/register/getDomainInfo"), [s, state](const HttpRequestRecord& request) {
            return needs(request, { QStringLiteral("domainName") }, [&] {
                const QString domain = request.param(QStringLiteral("domainName"));
                // A domain that exists is no error here: the call succeeds either way and "exist"
                // carries the result.
                return HttpReply::ok({ { QStringLiteral("resObj"),
                    QVariantMap { { QStringLiteral("domainName"), domain },
                        { QStringLiteral("exist"), domainKnown(s->d->accounts, *state, domain) } } } });
            });
        });

    server.registerHandler(
        QStringLiteral("helper/register/registerDomain"), [s, state](const HttpRequestRecord& request) {
            // email and enterpriseName must be filled in, but only the domain is kept.
            return needs(request,
                { QStringLiteral("domainId"), QStringLiteral("email"), QStringLiteral("enterpriseName") },
                [&] {
                    const QString domain = request.param(QStringLiteral("domainId"));
                    // getDomainInfo reserves nothing, so the test is repeated here, right before
                    // the domain is claimed.
                    if (domainKnown(s->d->accounts, *state, domain)) {
                        return HttpReply::failure(kDomainTaken);
                    }
                    state->registeredDomains.insert(domain.toLower());
                    return HttpReply::ok({ { QStringLiteral("resObj"),
                        QVariantMap { { QStringLiteral("domainId"), domain } } } });
                });
        });

    server.registerHandler(
        QStringLiteral("helper/register/registerUser"), [s, state](const HttpRequestRecord& request) {
            return needs(request,
                { QStringLiteral("userName"), QStringLiteral("domainName"), QStringLiteral("password") },
                [&] {
                    const QString name = request.param(QStringLiteral("userName"));
                    const QString domain = request.param(QStringLiteral("domainName"));
                    // The lookup uses the full name, so test@a and test@b can both be registered.
                    if (s->findAccount(name + QLatin1Char('@') + domain)) {
                        return HttpReply::failure(kAccountTaken);
                    }
                    // The counter is raised before use and only after the name check: the first
                    // user becomes r1, the next r2, and refused attempts leave no gap.
                    const QString userId = QStringLiteral("r%1").arg(++state->registeredUsers);
                    s->addAccount(
                        Account { name, domain, request.param(QStringLiteral("password")), userId });
                    return HttpReply::ok(
                        { { QStringLiteral("resObj"), QVariantMap { { QStringLiteral("id"), userId } } } });
                });
        });

    server.registerHandler(QStringLiteral("register/getGuestUser"), [state](const HttpRequestRecord&) {
        // Only a name is handed out, guest1, then guest2; no account is added to the server for
        // it.
        const QString account = QStringLiteral("guest%1").arg(++state->guestAccounts);
        return HttpReply::ok(
            { { QStringLiteral("resObj"), QVariantMap { { QStringLiteral("account"), account } } } });
    });

    // ---- messages kept by the server ----
    const auto okForUser = [s](QStringList required) {
        // Builds a handler that confirms a request without changing anything: session first, then
        // the required fields. The list is copied into the closure, since okForUser's argument is
        // gone when requests come.
        return forUser(s, [required](const HttpRequestRecord& request, const QString&) {
            return needs(request, required, [] { return HttpReply::ok(); });
        });
    };
    registerIfFree(server, QStringLiteral("helper/msg/delMsgById"), okForUser({ QStringLiteral("msgId") }));
    registerIfFree(
        server, QStringLiteral("helper/pubaccount/delMsgById"), okForUser({ QStringLiteral("msgId") }));
    registerIfFree(
        server, QStringLiteral("helper/msg/batchRemove"), okForUser({ QStringLiteral("msgType") }));
    registerIfFree(server, QStringLiteral("helper/msg/batchRead"), okForUser({ QStringLiteral("msgType") }));
    registerIfFree(server, QStringLiteral("helper/msg/getSessionMsgs"),
        forUser(s, [](const HttpRequestRecord& request, const QString&) {
            // The target and type are required, yet the answer is a success with no rows, so a
            // client sees an empty conversation and not an error.
            return needs(request, { QStringLiteral("target"), QStringLiteral("type") }, [] {
                return HttpReply::ok({ { QStringLiteral("resObjs"), QVariantList() } });
            });
        }));
    registerIfFree(server, QStringLiteral("helper/msg/getMsgSessions"),
        forUser(s, [](const HttpRequestRecord&, const QString&) {
            return HttpReply::ok({ { QStringLiteral("resObjs"), QVariantList() } });
        }));

    // ---- multipart uploads (the token travels in the query) ----
    registerIfFree(server, QStringLiteral("helper/pubaccount/replayMessage"),
        forUser(s, [](const HttpRequestRecord& request, const QString&) {
            // The form is not parsed: the field is found by its exact text in the raw body, so
            // name=pubAccount without quotes is refused.
            if (!request.isMultipart() || !request.body.contains("name=\"pubAccount\"")) {
                return HttpReply::failure(kMissingField);
            }
            return HttpReply::ok();
        }));

    // A picture and a recording in one form, or a photo.
    for (const QString& path : { QStringLiteral("helper/pubaccount/replayMessage"), QStringLiteral("vclient/client/changePhoto") }) {
        // 16 * 1024 * 1024 is 16777216 bytes, for the whole body including the form's own headers.
        server.setSessionBodyLimit(path, 16 * 1024 * 1024);
    }
    server.registerHandler(QStringLiteral("vclient/client/changePhoto"),
        forUser(s, [s](const HttpRequestRecord& request, const QString& userId) {
            if (!request.isMultipart() || !request.body.contains("name=\"fileUpload\"")) {
                return HttpReply::failure(kMissingField);
            }
            // Derived from the user id alone, so each upload by u1001 answers avatar/u1001.jpg.
            // The picture's bytes are not kept here.
            const QString photo = QStringLiteral("avatar/%1.jpg").arg(userId);
            // A user without an employee record still gets the path back; only the update of the
            // record is skipped.
            if (Employee* employee = s->company().employee(userId)) {
                employee->photoPath = photo;
            }
            return HttpReply::ok(
                { { QStringLiteral("resObj"), QVariantMap { { QStringLiteral("photoURL"), photo } } } });
        }));
}

} // namespace corvanel::testserver
