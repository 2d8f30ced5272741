/*
 * Keeps saved messages per user in memory and answers the requests that add, delete and list them.
 * The three handlers share one state object, which lives as long as they do. Each first resolves
 * the session to a user id and then works on that user's list alone. New records go to the front,
 * and the listing returns them in stored order without sorting.
 */
#include "FavoriteService.h"
#include "ServiceSupport.h"

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantMap>

#include <memory>

namespace corvanel::testserver {

namespace {

const QString kMissingField = QStringLiteral("参数不完整");
const QString kNoFavorite = QStringLiteral("收藏不存在");

struct FavoriteState {
    QHash<QString, QList<QVariantMap>> byUser; // newest first
    // Starts above the demo records' ids 9001 and 9002 and only grows, so a deleted favourite's id
    // is not given out again.
    qint64 nextId = 9101;
};

// Request parameters that belong to the session, not to the saved message.
const QSet<QString>& sessionKeys()
{
    // Left out when addCollection copies the request, so that a session's token is neither stored
    // nor sent back by listCollection.
    static const QSet<QString> keys{QStringLiteral("token"), QStringLiteral("tokenSN"), QStringLiteral("loginUserId"),
        QStringLiteral("loginDomain"), QStringLiteral("deviceId"), QStringLiteral("clientType")};
    return keys;
}

std::shared_ptr<FavoriteState> demoState()
{
    auto state = std::make_shared<FavoriteState>();
    const qint64 base = QDateTime(QDate(2024, 3, 4), QTime(9, 30), Qt::UTC).toMSecsSinceEpoch();
    const QString demoUser = QString::fromLatin1(kDemoAccount.userId);
    // Written newest first, since nothing sorts the list later: the first record is stamped 10:30
    // UTC, the second 9:30.
    state->byUser[demoUser] = {
        {{QStringLiteral("id"), 9002}, {QStringLiteral("userMsgId"), 880002}, {QStringLiteral("senderId"), QStringLiteral("u1004")},
            {QStringLiteral("senderName"), QStringLiteral("张静")}, {QStringLiteral("msgType"), 10},
            {QStringLiteral("contentType"), QStringLiteral("ANCHOR")},
            {QStringLiteral("content"), QStringLiteral("https://www.corvanel.example/release-notes")},
            {QStringLiteral("timeStamp"), base + 3600000}},
        {{QStringLiteral("id"), 9001}, {QStringLiteral("userMsgId"), 880001}, {QStringLiteral("senderId"), QStringLiteral("u1003")},
            {QStringLiteral("senderName"), QStringLiteral("李伟")}, {QStringLiteral("msgType"), 61},
            {QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN")},
            {QStringLiteral("content"), QStringLiteral("周五前请提交版本说明。")}, {QStringLiteral("timeStamp"), base}},
    };
    return state;
}

} // namespace

void FavoriteService::install(TestServer& server)
{
    TestServer* s = &server;
    auto state = demoState();

    server.registerHandler(QStringLiteral("vclient/msg/addCollection"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        // The one field a client must send; the others are stored as they come.
        if (request.param(QStringLiteral("contentType")).isEmpty()) {
            return HttpReply::failure(kMissingField);
        }
        // Creates an empty list for a user's first favourite. It is a reference, so the prepend
        // below changes the shared state.
        QList<QVariantMap>& favorites = state->byUser[userId];
        const QString messageId = request.param(QStringLiteral("userMsgId"));
        for (const QVariantMap& saved : favorites) {
            // Compared as text, because the demo records hold numbers and requests bring strings:
            // 880002 matches "880002". A message without an id matches nothing and is saved each
            // time.
            if (!messageId.isEmpty() && saved.value(QStringLiteral("userMsgId")).toString() == messageId) {
                // A repeated save succeeds with the id given the first time, and the stored record
                // stays unchanged.
                return HttpReply::ok({{QStringLiteral("resObj"), QVariantMap{{QStringLiteral("id"), saved.value(QStringLiteral("id"))}}}});
            }
        }
        QVariantMap record;
        for (auto it = request.params.cbegin(); it != request.params.cend(); ++it) {
            if (!sessionKeys().contains(it.key())) {
                record.insert(it.key(), it.value());
            }
        }
        const qint64 id = state->nextId++;
        // Set after the copying, so an "id" sent by the client is overwritten. The time stamp is
        // likewise replaced by a number, which is 0 when it is missing or not numeric.
        record.insert(QStringLiteral("id"), id);
        record.insert(QStringLiteral("timeStamp"), request.param(QStringLiteral("timeStamp")).toLongLong());
        record.insert(QStringLiteral("collectTime"), QDateTime::currentMSecsSinceEpoch());
        favorites.prepend(record);
        return HttpReply::ok({{QStringLiteral("resObj"), QVariantMap{{QStringLiteral("id"), id}}}});
    });

    server.registerHandler(QStringLiteral("vclient/msg/delCollection"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        QList<QVariantMap>& favorites = state->byUser[userId];
        // Searched in the caller's own list, so another user's favourite id is answered as not
        // existing.
        const QString id = request.param(QStringLiteral("id"));
        for (qsizetype i = 0; i < favorites.size(); ++i) {
            if (favorites.at(i).value(QStringLiteral("id")).toString() == id) {
                // Returns at once, as removing shifts the later entries under the running index.
                favorites.removeAt(i);
                return HttpReply::ok();
            }
        }
        return HttpReply::failure(kNoFavorite);
    });

    server.registerHandler(QStringLiteral("vclient/msg/listCollection"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        QVariantList records;
        // value() gives a copy and, unlike the index operator, adds no entry for a user without
        // favourites; such a user gets an empty list.
        for (const QVariantMap& saved : state->byUser.value(userId)) {
            records.append(saved);
        }
        return HttpReply::ok({{QStringLiteral("resObjs"), records}});
    });
}

} // namespace corvanel::testserver
