// Opening a conversation of 100,000 messages in the chat table: the store's own read of the
// whole conversation (the baseline), the read of the newest page the dialog opens on, and the
// whole opening (that page read off the GUI thread, the snapshot rows, the model and the view
// laid out at the bottom with the rows in view measured and painted once), then one older page
// read and inserted at the top.

#include "ChatBenchMain.h"

#include "chat/MCChatDialogVC.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatTableView.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <benchmark/benchmark.h>


namespace {

constexpr int kMessages = 100000;
const QString kPeer = QStringLiteral("p1");
double g_loadSeconds = 0;

using bench::Clock;
using bench::seconds;

void fillConversation()
{
    bench::openBenchUserStore();
    QList<MCMessagePtr> messages;
    const qint64 base = 1700000000000LL;
    for (int i = 0; i < kMessages; ++i) {
        const bool mine = i % 3 == 0;
        const QVariantMap raw { { "userMsgId", 100000 + i }, { "markId", QStringLiteral("M-%1").arg(i) },
            { "senderId", mine ? QStringLiteral("bench1") : kPeer }, { "target", mine ? kPeer : QStringLiteral("bench1") },
            { "msgType", 10 }, { "timeStamp", base + i * 61000LL }, { "contentType", "TEXT_PLAIN" },
            { "content", QStringLiteral("第 %1 条消息 [微笑] with some ordinary chat text").arg(i) } };
        messages.append(MCMessage::messageWithMinaRaw(raw));
    }
    bench::storeMessages(messages);
}

MCConversationPtr conversation()
{
    return MCChatBiz::findConversationById(QStringLiteral("prv_") + kPeer);
}

void BM_StoreLoadConversation(benchmark::State& state)
{
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        qsizetype count = 0;
        conversation()->loadMessagesWithSecret(false, [&](const auto& messages) { count = messages ? messages->size() : 0; });
        const double took = seconds(Clock::now() - start);
        best = std::min(best, took);
        state.SetIterationTime(took);
        state.counters["messages"] = double(count);
    }
    g_loadSeconds = best;
}
BENCHMARK(BM_StoreLoadConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoreLoadNewestPage(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        qsizetype count = 0;
        conversation()->loadMessagePage(false, {}, MCChatDialogModel::kDefaultPageSize,
            [&](const auto& page) { count = page ? page->messages.size() : 0; });
        state.SetIterationTime(seconds(Clock::now() - start));
        state.counters["messages"] = double(count);
    }
}
BENCHMARK(BM_StoreLoadNewestPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenChatDialog(benchmark::State& state)
{
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        MCChatDialogVC dialog(conversation());
        QSignalSpy shown(&dialog, &MCChatDialogVC::messagesShown);
        dialog.resize(800, 600);
        dialog.show();
        while (shown.isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        dialog.grab(); // one full paint of the rows in view
        const double took = seconds(Clock::now() - start);
        best = std::min(best, took);
        state.SetIterationTime(took);
        state.counters["rows_measured"] = double(dialog.tableView()->measuredCount());
        state.counters["rows"] = double(dialog.model()->rowCount());

        // Then one older page, as scrolling to the top asks for it.
        const auto olderStart = Clock::now();
        QSignalSpy older(dialog.model(), &MCChatDialogModel::olderLoaded);
        dialog.model()->loadOlder();
        while (older.isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        dialog.grab();
        state.counters["older_page_ms"] = seconds(Clock::now() - olderStart) * 1000;
    }
    state.counters["open_ms"] = best * 1000;
    if (g_loadSeconds > 0) {
        state.counters["ratio_to_store_load"] = best / g_loadSeconds;
    }
}
BENCHMARK(BM_OpenChatDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runChatMain(argc, argv, fillConversation);
}
