// Scrolling up through a conversation of 100,000 messages in the chat table, one older page at
// a time until the first message, then back down to the newest screen by screen: the time of
// every step from the scroll to the page painted, and the process's memory afterwards. The
// baseline is the store's own read of the same pages, walked from the newest to the oldest.

#include "ChatBenchMain.h"

#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatTableView.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kMessages = 100000;
const QString kPeer = QStringLiteral("p1");
double g_storePageP99 = 0;

using bench::Clock;
using bench::millis;
using bench::percentile;
using bench::statusMiB;

void fillConversation()
{
    bench::openBenchUserStore();
    const qint64 base = 1700000000000LL;
    // In parts, so the fixture's own peak stays small beside what is measured.
    for (int part = 0; part < kMessages; part += 10000) {
        QList<MCMessagePtr> messages;
        for (int i = part; i < part + 10000; ++i) {
            const bool mine = i % 3 == 0;
            // Texts of one to four lines, a face in each, as a chat has them.
            QString text = QStringLiteral("第 %1 条消息 [微笑] with some ordinary chat text").arg(i);
            for (int line = 0; line < i % 4; ++line) {
                text += QStringLiteral("，再多说几句话让这一行折到下一行去 and a few more words");
            }
            const QVariantMap raw { { "userMsgId", 100000 + i }, { "markId", QStringLiteral("M-%1").arg(i) },
                { "senderId", mine ? QStringLiteral("bench1") : kPeer },
                { "target", mine ? kPeer : QStringLiteral("bench1") }, { "msgType", 10 },
                { "timeStamp", base + i * 61000LL }, { "contentType", "TEXT_PLAIN" }, { "content", text } };
            messages.append(MCMessage::messageWithMinaRaw(raw));
        }
        bench::storeMessages(messages);
    }
}

MCConversationPtr conversation()
{
    return MCChatBiz::findConversationById(QStringLiteral("prv_") + kPeer);
}

// The floor: every page of the conversation read from the store alone, newest first.
void BM_StoreReadPages(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> steps;
        MCMessageCursor before;
        bool more = true;
        const auto start = Clock::now();
        while (more) {
            const auto step = Clock::now();
            conversation()->loadMessagePage(false, before, MCChatDialogModel::kDefaultPageSize, [&](const auto& page) {
                more = page && page->hasOlder;
                if (page) {
                    before = page->first;
                }
            });
            steps.push_back(millis(Clock::now() - step));
        }
        state.SetIterationTime(millis(Clock::now() - start) / 1000);
        state.counters["pages"] = double(steps.size());
        state.counters["p50_ms"] = percentile(steps, 0.5);
        state.counters["p99_ms"] = percentile(steps, 0.99);
        g_storePageP99 = percentile(steps, 0.99);
    }
}
BENCHMARK(BM_StoreReadPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScrollToFirstMessageAndBack(benchmark::State& state)
{
    for (auto _ : state) {
        MCChatDialogVC dialog(conversation());
        QSignalSpy shown(&dialog, &MCChatDialogVC::messagesShown);
        dialog.resize(800, 600);
        dialog.show();
        bench::pumpUntil([&] { return !shown.isEmpty(); });
        dialog.grab();
        MCChatTableView* table = dialog.tableView();
        MCChatDialogModel* model = dialog.model();

        // Up: the user drags to the top; the next page is read, inserted and painted.
        std::vector<double> steps;
        const auto start = Clock::now();
        while (model->hasOlder()) {
            QSignalSpy older(model, &MCChatDialogModel::olderLoaded);
            const auto step = Clock::now();
            if (table->verticalScrollBar()->value() == 0) {
                model->loadOlder(); // already at the top: as the "load more" row asks
            } else {
                table->verticalScrollBar()->setValue(0);
            }
            bench::pumpUntil([&] { return !older.isEmpty(); });
            QCoreApplication::processEvents(); // the layout of the rows now in view
            table->viewport()->repaint();
            steps.push_back(millis(Clock::now() - step));
        }
        const double upMs = millis(Clock::now() - start);
        const double upRss = statusMiB("VmRSS:");

        // Back down to the newest message, a screen at a time, every screen laid out and painted.
        const auto down = Clock::now();
        int screens = 0;
        table->verticalScrollBar()->setValue(0);
        while (table->verticalScrollBar()->value() < table->verticalScrollBar()->maximum()) {
            table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() + table->viewport()->height());
            QCoreApplication::processEvents();
            table->viewport()->repaint();
            ++screens;
        }
        const double downMs = millis(Clock::now() - down);
        state.SetIterationTime(upMs / 1000);

        const double over100 = double(std::count_if(steps.begin(), steps.end(), [](double ms) { return ms > 100; }));
        state.counters["messages"] = double(model->messageCount());
        state.counters["pages"] = double(steps.size());
        state.counters["first_page_ms"] = steps.empty() ? 0 : steps.front();
        state.counters["last_page_ms"] = steps.empty() ? 0 : steps.back();
        state.counters["p50_ms"] = percentile(steps, 0.5);
        state.counters["p99_ms"] = percentile(steps, 0.99);
        state.counters["max_ms"] = percentile(steps, 1.0);
        state.counters["steps_over_100ms"] = over100;
        state.counters["screens_down"] = double(screens);
        state.counters["down_ms"] = downMs;
        state.counters["rss_at_top_MiB"] = upRss;
        state.counters["rss_back_at_bottom_MiB"] = statusMiB("VmRSS:");
        state.counters["peak_rss_MiB"] = statusMiB("VmHWM:");
        if (g_storePageP99 > 0) {
            state.counters["p99_ratio_to_store_page"] = percentile(steps, 0.99) / g_storePageP99;
        }
    }
}
BENCHMARK(BM_ScrollToFirstMessageAndBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return bench::runChatMain(argc, argv, fillConversation);
}
