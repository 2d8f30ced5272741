/*
 * Serves the public accounts and their articles from demo data built at install time. The handlers
 * share one PublicAccountState, in which following and muting are kept per account as sets of user
 * ids, so a change made by one call shows in the records of the next. forUser stands in front of
 * each handler and turns away requests without a session. accountRecord and articleRecord shape
 * the answers, though where a list sits in the reply differs from call to call.
 */
#include "PublicAccountService.h"
#include "ServiceSupport.h"

#include "TestServerPrivate.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVariantList>

#include <algorithm>
#include <memory>

namespace corvanel::testserver {

namespace {

const QString kNoAccount = QStringLiteral("服务号不存在");

struct Article {
    qint64 id = 0;
    QString title;
    qint64 sendTime = 0; // ms
};

struct ServiceAccount {
    int id = 0;
    QString account;
    QString name;
    QString intro;
    QString source;
    // The order matters: accountRecord takes the last entry as the latest, and the article list
    // walks backwards to begin with the newest.
    QList<Article> articles; // oldest first
};

// Following and muting are independent: neither changes the other, and an account without an entry
// has no followers or nobody muted.
struct PublicAccountState {
    QList<ServiceAccount> accounts;
    QHash<QString, QSet<QString>> followers; // account -> user ids
    QHash<QString, QSet<QString>> muted;     // account -> user ids that receive nothing
};

// Matches the name exactly and returns null if there is none. The pointer leads into the list, so
// it holds only as long as no account is added or removed.
ServiceAccount* accountNamed(PublicAccountState& state, const QString& account)
{
    for (ServiceAccount& entry : state.accounts) {
        if (entry.account == account) {
            return &entry;
        }
    }
    return nullptr;
}

QVariantMap accountRecord(const PublicAccountState& state, const ServiceAccount& account, const QString& userId)
{
    // The two flags run in opposite directions: focus is 0 for a follower, while receive is 1 for
    // a user who has muted the account. For u1002 the demo data gives hrnotice focus 0 and canteen
    // focus 1, both with receive 0.
    QVariantMap record{{QStringLiteral("id"), account.id}, {QStringLiteral("account"), account.account},
        {QStringLiteral("type"), 1}, {QStringLiteral("name"), account.name},
        {QStringLiteral("icon"), QStringLiteral("resources/pubaccount/%1.png").arg(account.account)},
        {QStringLiteral("intro"), account.intro}, {QStringLiteral("source"), account.source},
        {QStringLiteral("focus"), state.followers.value(account.account).contains(userId) ? 0 : 1},
        {QStringLiteral("receive"), state.muted.value(account.account).contains(userId) ? 1 : 0},
        {QStringLiteral("mesCount"), 0}};
    // An account without articles has neither field, rather than an empty title and a zero time.
    if (!account.articles.isEmpty()) {
        record.insert(QStringLiteral("latestMsgTitle"), account.articles.last().title);
        record.insert(QStringLiteral("latestMsgTime"), account.articles.last().sendTime);
    }
    return record;
}

QVariantMap articleRecord(const ServiceAccount& account, const Article& article)
{
    return {{QStringLiteral("id"), article.id}, {QStringLiteral("senderId"), account.account},
        {QStringLiteral("senderName"), account.name},
        {QStringLiteral("sessionIcon"), QStringLiteral("resources/pubaccount/%1.png").arg(account.account)},
        {QStringLiteral("sendTime"), article.sendTime}, {QStringLiteral("type"), 0}, {QStringLiteral("title"), article.title},
        {QStringLiteral("subTitle"), QStringLiteral("%1 · %2").arg(account.name, article.title)},
        {QStringLiteral("detailUrl"), QStringLiteral("https://articles.example/%1/%2").arg(account.account).arg(article.id)}};
}

// Builds the accounts afresh on each call, so servers do not share follows or mutes.
std::shared_ptr<PublicAccountState> demoState()
{
    auto state = std::make_shared<PublicAccountState>();
    // A fixed start instead of the current clock keeps the article times the same on every run.
    const qint64 base = QDateTime(QDate(2024, 3, 1), QTime(8, 30), Qt::UTC).toMSecsSinceEpoch();
    // One counter runs through all accounts, so article ids are unique across them: hrnotice gets
    // 5001 and 5002, itservice 5003 to 5005 and canteen 5006.
    qint64 articleId = 5001;
    // Captures by reference, above all to carry articleId on from one account to the next; it is
    // called only inside this function.
    auto add = [&](int id, const char* account, const char* name, const char* intro, QStringList titles) {
        ServiceAccount entry{id, QString::fromUtf8(account), QString::fromUtf8(name), QString::fromUtf8(intro),
            QStringLiteral("科沃诺科技"), {}};
        qint64 time = base;
        for (const QString& title : titles) {
            entry.articles.append(Article{articleId++, title, time});
            // One day in milliseconds, so an account's third article is dated two days after its
            // first, and times rise together with ids.
            time += 86400000;
        }
        state->accounts.append(entry);
    };
    add(1, "hrnotice", "人事通知", "人事部的制度与通知", {QStringLiteral("三月考勤规则调整"), QStringLiteral("年度体检安排")});
    add(2, "itservice", "IT服务", "IT服务台的公告与指南",
        {QStringLiteral("邮箱系统升级通知"), QStringLiteral("VPN使用指南"), QStringLiteral("打印机维护")});
    add(3, "canteen", "员工餐厅", "每周菜单", {QStringLiteral("本周菜单")});
    // The demo user follows the first two.
    state->followers[QStringLiteral("hrnotice")].insert(QStringLiteral("u1002"));
    state->followers[QStringLiteral("itservice")].insert(QStringLiteral("u1002"));
    return state;
}

using AccountHandler = std::function<HttpReply(const HttpRequestRecord&, const QString& userId)>;

// Wraps a handler so that it runs only for a logged-in user and receives that user's id; it does
// not have to read the session itself.
HttpHandler forUser(TestServer* server, AccountHandler handler)
{
    return [server, handler = std::move(handler)](const HttpRequestRecord& request) {
        const QString userId = server->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        return handler(request, userId);
    };
}

} // namespace

void PublicAccountService::install(TestServer& server)
{
    TestServer* s = &server;
    // Each lambda below copies this shared pointer, which keeps the state alive after install
    // returns.
    auto state = demoState();
    const QString prefix = QString::fromLatin1(kPrefix) + QStringLiteral("helper/pubaccount/");

    // Lists every account in the state, followed or not; the focus field tells them apart for this
    // user.
    server.registerHandler(prefix + QStringLiteral("getpubacoount"),
        forUser(s, [state](const HttpRequestRecord&, const QString& userId) {
            QVariantList records;
            for (const ServiceAccount& account : state->accounts) {
                records.append(accountRecord(*state, account, userId));
            }
            return HttpReply::ok({{QStringLiteral("data"), QVariantMap{{QStringLiteral("resObjs"), records}}}});
        }));

    server.registerHandler(prefix + QStringLiteral("myordermes"),
        forUser(s, [state](const HttpRequestRecord&, const QString& userId) {
            QVariantList records;
            for (const ServiceAccount& account : state->accounts) {
                // Only following decides what is listed here, so a muted account still appears,
                // with receive at 1.
                if (state->followers.value(account.account).contains(userId)) {
                    records.append(accountRecord(*state, account, userId));
                }
            }
            return HttpReply::ok({{QStringLiteral("data"), QVariantMap{{QStringLiteral("resObjs"), records}}}});
        }));

    server.registerHandler(prefix + QStringLiteral("userapplypubaccount"),
        forUser(s, [state](const HttpRequestRecord& request, const QString& userId) {
            const QString account = request.param(QStringLiteral("pubAccount"));
            // The name is checked first because followers[account] would create an entry for any
            // text the client sends.
            if (!accountNamed(*state, account)) {
                return HttpReply::failure(kNoAccount);
            }
            // A set makes following twice harmless: the second call changes nothing and is
            // answered in the same way.
            state->followers[account].insert(userId);
            return HttpReply::ok({{QStringLiteral("data"),
                QVariantMap{{QStringLiteral("resObj"), QVariantMap{{QStringLiteral("state"), 1}}}}}});
        }));

    server.registerHandler(prefix + QStringLiteral("usercancelpubaccount"),
        forUser(s, [state](const HttpRequestRecord& request, const QString& userId) {
            const QString account = request.param(QStringLiteral("pubAccount"));
            if (!accountNamed(*state, account)) {
                return HttpReply::failure(kNoAccount);
            }
            // Succeeds for a user who was not following, too. A mute is left in place, so it
            // applies again if the user follows the account later.
            state->followers[account].remove(userId);
            return HttpReply::ok();
        }));

    server.registerHandler(prefix + QStringLiteral("updatereceivestate"),
        forUser(s, [state](const HttpRequestRecord& request, const QString& userId) {
            const QString account = request.param(QStringLiteral("pubAccount"));
            if (!accountNamed(*state, account)) {
                return HttpReply::failure(kNoAccount);
            }
            // Only "1" mutes; any other value, or none, lifts the mute. The coding matches the
            // receive field that accountRecord sends back.
            if (request.param(QStringLiteral("receiveState")) == QLatin1String("1")) {
                state->muted[account].insert(userId);
            } else {
                state->muted[account].remove(userId);
            }
            return HttpReply::ok();
        }));

    // Pages of ten: method 0 the newest (older than "maxId" when given), method 1 those newer
    // than "sinceId".
    server.registerHandler(prefix + QStringLiteral("getNewArticleListV2"),
        forUser(s, [state](const HttpRequestRecord& request, const QString&) {
            // Reading does not depend on following, so the user id is ignored here.
            const ServiceAccount* account = accountNamed(*state, request.param(QStringLiteral("pubAccount")));
            if (!account) {
                return HttpReply::failure(kNoAccount);
            }
            const bool history = request.param(QStringLiteral("method")) == QLatin1String("1");
            // An absent id parses to 0: as maxId it means no upper bound, and as sinceId it lets
            // through every article, since ids start above it.
            const qint64 maxId = request.param(QStringLiteral("maxId")).toLongLong();
            const qint64 sinceId = request.param(QStringLiteral("sinceId")).toLongLong();
            QVariantList page;
            // Runs from the newest article back and stops at ten, so method 1 with more than ten
            // newer articles returns the ten newest of them.
            for (auto it = account->articles.crbegin(); it != account->articles.crend() && page.size() < 10; ++it) {
                // Both bounds leave out the given id, so a client can pass the last id it has
                // without getting that article again. For itservice, maxId 5005 gives 5004 and
                // 5003, and method 1 with sinceId 5003 gives 5005 and 5004.
                if (history ? it->id > sinceId : (maxId == 0 || it->id < maxId)) {
                    page.append(articleRecord(*account, *it));
                }
            }
            return HttpReply::ok({{QStringLiteral("resObj"), QVariantMap{{QStringLiteral("datas"), page}}}});
        }));

    server.registerHandler(prefix + QStringLiteral("getpubaccountdetail"),
        forUser(s, [state](const HttpRequestRecord& request, const QString& userId) {
            const QString name = request.param(QStringLiteral("pubAccount"));
            // The enterprise notice is every user's account, never listed among the others.
            static const ServiceAccount notice{0, QStringLiteral("EntNotice"), QStringLiteral("企业公告"),
                QStringLiteral("企业发布的公告"), QStringLiteral("科沃诺科技"), {}};
            // The static notice outlives the request, so pointing to it is fine. It is not in
            // accounts, so the follow and mute calls refuse its name, and its record has focus 1
            // and receive 0 for each user.
            const ServiceAccount* account = name == notice.account ? &notice : accountNamed(*state, name);
            if (!account) {
                return HttpReply::failure(kNoAccount);
            }
            return HttpReply::ok({{QStringLiteral("resObj"), accountRecord(*state, *account, userId)}});
        }));
}

} // namespace corvanel::testserver
