// The message store at scale: storing 10,000 incoming messages spread over 5,000
// conversations through MCChatBiz::insertNewMsgs (list updates and notifications included)
// against a plain SQLite insert of the same rows, and building the conversation list at login
// from 5,000 conversations and 1,000,000 messages.

#include "PlainMessageInsert.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Json.h>
#include <platform/Logger.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Twice kConversations, so dealing messages out by remainder gives each conversation exactly two.
constexpr int kMessages = 10000;
constexpr int kConversations = 5000;
// Keep this a multiple of kConversations: fillLoginDatabase divides the two as integers, 1,000,000
// / 5,000 = 200 a conversation, and a remainder would be dropped.
constexpr int kLoginMessages = 1000000;

using bench::Clock;
using bench::seconds;

// Best plain insert time in seconds, handed from BM_PlainSqliteInsert to BM_InsertNewMsgs.
// Benchmarks run in the order they are registered, so the plain one has to stay first; if it is
// filtered out, this stays 0 and the ratio is reported as 0.
double g_plainSeconds = 0;
int g_user = 0;

// A fresh user (and so a fresh message database) for each run.
void signInFresh()
{
    // Runs before the user changes, so it acts while the previous user is still the current one;
    // initDB comes last, once the new user is set.
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    CLNCommonConfig::setUserInfo(QStringLiteral("bench%1").arg(++g_user), QStringLiteral("bench-token"), QStringLiteral("bench-sn"),
        QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
    CLNMessageDBUtil::initDB();
}

// The target is the user signed in at the moment of the call, which is why BM_InsertNewMsgs signs
// in before it builds the list.
QList<MCMessagePtr> incomingMessages()
{
    QList<MCMessagePtr> messages;
    const qint64 base = 1700000000000LL;
    for (int i = 0; i < kMessages; ++i) {
        // Messages 0 and 5000 both come from p0 in session S0, so the second half of the batch
        // returns to conversations the first half has started.
        const int peer = i % kConversations;
        const QVariantMap raw{{"userMsgId", 100000 + i}, {"markId", QStringLiteral("M-%1").arg(i)},
            {"senderId", QStringLiteral("p%1").arg(peer)}, {"target", CLNCommonConfig::currentUserId()},
            {"msgType", 10}, {"timeStamp", base + i * 1000LL}, {"contentType", "TEXT_PLAIN"},
            {"content", QStringLiteral("message %1 with some ordinary chat text").arg(i)},
            {"sessionId", QStringLiteral("S%1").arg(peer)}};
        messages.append(MCMessage::messageWithMinaRaw(raw));
    }
    return messages;
}

void BM_PlainSqliteInsert(benchmark::State& state)
{
    // Converted once, ahead of the loop, so that building the messages and rows is no part of the
    // measured insert.
    const std::vector<bench::PlainMessageRow> rows = bench::plainRowsOf(incomingMessages());
    double best = 1e9;
    for (auto _ : state) {
        const double took = bench::plainInsertSeconds(rows, { 1, 1 });
        best = std::min(best, took);
        state.SetIterationTime(took);
    }
    g_plainSeconds = best;
}
BENCHMARK(BM_PlainSqliteInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertNewMsgs(benchmark::State& state)
{
    double best = 1e9;
    for (auto _ : state) {
        // The same message ids are built in each iteration, so each needs an empty store;
        // otherwise later runs would meet the rows of earlier ones.
        signInFresh();
        const QList<MCMessagePtr> messages = incomingMessages();
        bool done = false;
        const auto start = Clock::now();
        MCChatBiz::insertNewMsgs(messages, [&done] { done = true; });
        // The callback writes to a local by reference, so the function must not go on before it
        // has run. Processing events here lets work queued for this thread proceed; the loop polls
        // without sleeping, so the end is noticed promptly.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const double took = seconds(Clock::now() - start);
        best = std::min(best, took);
        state.SetIterationTime(took);
        state.counters["conversations"] = double(MCChatBiz::findAllConversation().size());
    }
    state.counters["best_ms"] = best * 1000;
    state.counters["plain_best_ms"] = g_plainSeconds * 1000;
    // Best against best: 0.3 s here over 0.1 s for the plain insert would give 3.
    state.counters["ratio_to_plain_insert"] = g_plainSeconds > 0 ? best / g_plainSeconds : 0;
}
BENCHMARK(BM_InsertNewMsgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 5,000 conversations, 1,000,000 messages (200 each); one in ten conversations ends with five
// unread messages, every tenth message of a conversation is a burn-after-reading row.
void fillLoginDatabase()
{
    // The million rows share one transaction, which spares SQLite a commit for each insert.
    CLNMessageDBUtil::queue()->inTransaction([](corvanel::Database& db) {
        sqlite3* raw = db.raw().getHandle();
        sqlite3_stmt* conversation = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO conversation(cid, ctype, lastMsgTimestamp, sessionId) VALUES(?, 10, ?, ?)", -1,
            &conversation, nullptr);
        sqlite3_stmt* message = nullptr;
        sqlite3_prepare_v2(raw,
            "INSERT INTO message(msgId, direction, `from`, `to`, serverTimestamp, chatType, msgStatus, localRead, raw, "
            "cid, mimeType, sessionId, searchContent, secret) VALUES(?,1,?,?,?,10,1,?,?,?,0,?,?,?)",
            -1, &message, nullptr);
        const std::string me = CLNCommonConfig::currentUserId().toStdString();
        const int perConversation = kLoginMessages / kConversations;
        // Runs on across conversations: the first takes ids 1 to 200, the second 201 to 400, the
        // last ends at 1,000,000.
        long id = 1;
        for (int c = 0; c < kConversations; ++c) {
            const std::string peer = QStringLiteral("p%1").arg(c).toStdString();
            const std::string cid = QStringLiteral("prv_p%1").arg(c).toStdString();
            const std::string session = QStringLiteral("S%1").arg(c).toStdString();
            // SQLITE_TRANSIENT makes SQLite copy the text. The strings die with each pass of the
            // loop, while a reset statement keeps its bindings.
            sqlite3_bind_text(conversation, 1, cid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(conversation, 2, 1700000000.0 + c);
            sqlite3_bind_text(conversation, 3, session.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(conversation);
            sqlite3_reset(conversation);
            for (int i = 0; i < perConversation; ++i, ++id) {
                const std::string text = "message " + std::to_string(id) + " with some ordinary chat text";
                // The JSON carries milliseconds and the serverTimestamp column seconds for the
                // same moment: id 1 gives 1600000001000 here and 1600000001 there. Change both
                // together.
                const QByteArray json = corvanel::json::toCompactJson(QVariantMap{{"userMsgId", qint64(id)},
                    {"senderId", QString::fromStdString(peer)}, {"target", QString::fromStdString(me)}, {"msgType", 10},
                    {"timeStamp", (1600000000LL + id) * 1000}, {"contentType", "TEXT_PLAIN"},
                    {"content", QString::fromStdString(text)}});
                const std::string msgId = std::to_string(id);
                // True for i from 195 to 199 in conversations 0, 10, 20 and so on: 500
                // conversations with 5 rows each, 2,500 unread rows in all.
                const bool unread = c % 10 == 0 && i >= perConversation - 5;
                sqlite3_bind_text(message, 1, msgId.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(message, 2, peer.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(message, 3, me.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(message, 4, 1600000000LL + id);
                sqlite3_bind_int(message, 5, unread ? 0 : 1);
                sqlite3_bind_blob(message, 6, json.constData(), int(json.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(message, 7, cid.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(message, 8, session.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(message, 9, text.c_str(), -1, SQLITE_TRANSIENT);
                // Hits i = 9, 19, up to 199, so the newest row of each conversation is a secret
                // one. A search for the latest ordinary message has to step past it to i = 198.
                sqlite3_bind_int(message, 10, i % 10 == 9 ? 1 : 0);
                sqlite3_step(message);
                // A stepped statement must be reset before it can take new values for the next
                // row.
                sqlite3_reset(message);
            }
        }
        // Both statements belong to this connection and are released before the callback gives it
        // back.
        sqlite3_finalize(conversation);
        sqlite3_finalize(message);
        return true;
    });
}

void BM_BuildConversationList(benchmark::State& state)
{
    signInFresh();
    // Filled once, outside the timing; all iterations build the list from the same rows.
    fillLoginDatabase();
    for (auto _ : state) {
        const auto start = Clock::now();
        MCConversationCache::buildConversationCache();
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    state.counters["conversations"] = double(MCChatBiz::findAllConversation().size());
    QString plan;
    CLNMessageDBUtil::queue()->inDatabase([&plan](corvanel::Database& db) {
        // EXPLAIN QUERY PLAN describes the query without running it. Column 3 holds the readable
        // detail of each step, and the joined text becomes the benchmark's label, showing whether
        // finding a conversation's newest ordinary message uses an index or needs a sort.
        SQLite::Statement explain(db.raw(),
            "EXPLAIN QUERY PLAN SELECT rowid FROM message WHERE cid = 'prv_p1' AND secret = 0 "
            "ORDER BY serverTimestamp DESC, msgId DESC LIMIT 1");
        while (explain.executeStep()) {
            plan += QString::fromStdString(explain.getColumn(3).getString()) + QLatin1Char(' ');
        }
    });
    state.SetLabel(plan.trimmed().toStdString());
}
BENCHMARK(BM_BuildConversationList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = [](const QString&) {
        MCChatBiz::installStoreHooks();
        // The list build prints its five timing lines.
        corvanel::Logger::instance().setDiagnosticsEnabled(true);
        return true;
    };
    // signInFresh removes the database of the user before it, so the last user's is left for this
    // call.
    options.tearDown = [] { CLNMessageDBUtil::onLogoutAndDeleteDatabase(); };
    return bench::runMain<QCoreApplication>(argc, argv, options);
}
