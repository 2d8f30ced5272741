// Received chat frames per second from the socket to the database and the notifications: the
// local server writes 5,000 "PORTAL2APP" chat frames (text enciphered, 50 senders) at once on
// a logged-in message link; the link reads them one at a time, decodes, routes and stores each
// and posts the store's notifications and the confirmation on the main thread. Against a plain
// SQLite insert of the same rows in one transaction, in the same run.

#include "PlainMessageInsert.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/EncryptUtil.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCMessageBody.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <testserver/TestServer.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <CLNMessage/MCNotifications.h>

namespace {

constexpr int kFrames = 5000;
constexpr int kSenders = 50;

using bench::Clock;
using bench::seconds;

double g_plainSeconds = 0;
double g_receiveSeconds = 0;
qint64 g_nextId = 1000000;

// The main thread's event loop as the program runs it, for up to a minute.
bool pumpUntil(const std::function<bool()>& done)
{
    return bench::pumpUntil(done, 60000);
}

// The server form of kFrames messages to the user, with new server ids.
QList<QVariantMap> serverForms()
{
    QList<QVariantMap> forms;
    const QString me = CLNCommonConfig::currentUserId();
    for (int i = 0; i < kFrames; ++i) {
        const qint64 id = ++g_nextId;
        forms.append({ { "cloudMsgType", 0 }, { "userMsgId", id }, { "markId", QStringLiteral("srv-%1").arg(id) },
            { "senderId", QStringLiteral("u%1").arg(2000 + i % kSenders) }, { "target", me }, { "msgType", 10 },
            { "timeStamp", 1700000000000LL + id * 1000 }, { "contentType", "TEXT_CYBER_AES" },
            { "content", EncryptUtil::encodeText(QStringLiteral("第%1条消息，an ordinary line of chat text").arg(i)) } });
    }
    return forms;
}

QByteArray stream(const QList<QVariantMap>& forms)
{
    QByteArray out;
    for (const QVariantMap& form : forms) {
        const QByteArray payload = "PORTAL2APP" + corvanel::json::toCompactJson(form);
        QByteArray length(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(payload.size()), length.data());
        out += length + payload;
    }
    return out;
}

// The local server and the client's link, logged in as one user.
struct Link {
    corvanel::testserver::TestServer server;
    int connectionId = 0;

    bool start()
    {
        if (!server.start()) {
            return false;
        }
        const corvanel::testserver::Session session = server.createSession(QStringLiteral("u1002"));
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"), {}, {},
            {}, 0);
        CLNCommonConfig::setDeviceId(QStringLiteral("bench-device"));
        CLNMessageDBUtil::initDB();
        CLNMessageSocketMgr::setServer(QStringLiteral("http://127.0.0.1/"), server.tcpPort());
        CLNMessageSocketMgr::sharedInstance().connect();
        return pumpUntil([&] {
            for (const int id : server.connectionIds()) {
                if (server.linkLoginUserId(id) == session.userId) {
                    connectionId = id;
                    return true;
                }
            }
            return false;
        });
    }
};

Link& link()
{
    static Link* instance = [] {
        auto* l = new Link;
        if (!l->start()) {
            std::fprintf(stderr, "the local server or the link did not come up\n");
            std::exit(1);
        }
        return l;
    }();
    return *instance;
}

void BM_PlainSqliteInsert(benchmark::State& state)
{
    link(); // the same session, so the rows are those the receive run stores
    QList<MCMessagePtr> messages;
    for (const QVariantMap& form : serverForms()) {
        messages.append(MCMessage::messageWithMinaRaw(form));
    }
    const std::vector<bench::PlainMessageRow> rows = bench::plainRowsOf(messages);
    double best = 1e9;
    for (auto _ : state) {
        const double took = bench::plainInsertSeconds(rows, { 0, -1 });
        best = std::min(best, took);
        state.SetIterationTime(took);
    }
    g_plainSeconds = best;
    state.counters["rows/s"] = kFrames / best;
}
BENCHMARK(BM_PlainSqliteInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReceiveOverLink(benchmark::State& state)
{
    Link& l = link();
    int updates = 0;
    int confirmations = 0;
    QObject context;
    auto& center = corvanel::NotificationCenter::defaultCenter();
    // One notification may announce several messages stored together.
    center.addObserver(kNotifyMessageUpdated,
        [&](const corvanel::Notification& n) {
            updates += int(n.userInfo.value(kNotifyKeyMsgs).value<QList<MCMessagePtr>>().size());
        },
        &context);
    double best = 1e9;
    for (auto _ : state) {
        const QList<QVariantMap> forms = serverForms();
        const QByteArray bytes = stream(forms);
        // The last message's confirmation is the last notification the router posts.
        const QString lastMarkId = forms.constLast().value("markId").toString();
        center.addObserver(lastMarkId, [&](const corvanel::Notification&) { ++confirmations; }, &context);
        updates = 0;
        confirmations = 0;
        const auto start = Clock::now();
        l.server.sendRawBytes(l.connectionId, bytes);
        if (!pumpUntil([&] { return updates >= kFrames && confirmations > 0; })) {
            state.SkipWithError("not every frame was stored in time");
            break;
        }
        const double took = seconds(Clock::now() - start);
        best = std::min(best, took);
        state.SetIterationTime(took);
    }
    center.removeObservers(&context);
    g_receiveSeconds = best;
    state.counters["frames/s"] = kFrames / best;
    state.counters["plain_best_ms"] = g_plainSeconds * 1000;
    state.counters["ratio_to_plain_insert"] = g_plainSeconds > 0 ? best / g_plainSeconds : 0;
}
BENCHMARK(BM_ReceiveOverLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = [](const QString& home) {
        // The real logger writing its file, as in the program.
        corvanel::Logger::instance().setup({QDir(home).filePath(QStringLiteral("logs"))});
        MCChatBiz::installStoreHooks();
        return true;
    };
    options.report = [] {
        if (g_plainSeconds > 0 && g_receiveSeconds > 0) {
            std::printf("received: %.0f frames/s; plain insert: %.0f rows/s; ratio (receive time / plain insert time) %.1f\n",
                kFrames / g_receiveSeconds, kFrames / g_plainSeconds, g_receiveSeconds / g_plainSeconds);
        }
    };
    options.tearDown = [] {
        CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    };
    return bench::runMain<QCoreApplication>(argc, argv, options);
}
