// Receiving into a conversation of 20,000 messages while its chat is open and active (the
// user looks at it: every message is shown and the conversation marked read), against the
// same messages into the same conversation with its chat closed, in the same run. Each message
// is stored on a thread of its own as the message link's read queue does, one batch each,
// back to back: a burst of 500.

#include "ChatBenchMain.h"
#include "chat/MCChatCellActions.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogVC.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCNotifications.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTimer>

#include <benchmark/benchmark.h>


#include <atomic>
#include <thread>

namespace {

constexpr int kStored = 20000;
constexpr int kBurst = 500;
const QString kPeer = QStringLiteral("p1");
qint64 g_nextId = 100000;
double g_closedCpuPerMessage = 0;

using bench::Clock;
using bench::cpuMillis;
using bench::heapKiB;
using bench::millis;
using bench::pumpUntil;

MCMessagePtr incoming(int i)
{
    const qint64 id = ++g_nextId;
    const QVariantMap raw { { "userMsgId", id }, { "markId", QStringLiteral("M-%1").arg(id) }, { "senderId", kPeer },
        { "target", QStringLiteral("bench1") }, { "msgType", 10 }, { "timeStamp", 1700000000000LL + id * 1000 },
        { "contentType", "TEXT_PLAIN" }, { "content", QStringLiteral("第 %1 条消息 [微笑] with some ordinary chat text").arg(i) } };
    return MCMessage::messageWithMinaRaw(raw);
}

void fillConversation()
{
    bench::openBenchUserStore();
    QList<MCMessagePtr> messages;
    for (int i = 0; i < kStored; ++i) {
        messages.append(incoming(i));
    }
    bench::storeMessages(messages);
}

MCConversationPtr conversation()
{
    return MCChatBiz::findConversationById(QStringLiteral("prv_") + kPeer);
}

struct Burst {
    double wallMs = 0;
    double cpuMs = 0;
    double heapKiB = 0;
};

// Stores kBurst messages one batch each on a thread of their own and runs the main loop until
// they are all announced and `settled` holds, then until the work they queued has run.
Burst receiveBurst(const std::function<bool()>& settled)
{
    QList<MCMessagePtr> messages;
    for (int i = 0; i < kBurst; ++i) {
        messages.append(incoming(i));
    }
    const double heapBefore = heapKiB();
    std::atomic<int> announced = 0;
    const double cpuStart = cpuMillis();
    const auto start = Clock::now();
    std::thread link([&] {
        for (const MCMessagePtr& message : messages) {
            MCChatBiz::insertNewMsgs({ message }, [&] { ++announced; });
        }
    });
    pumpUntil([&] { return announced == kBurst && settled(); });
    bool drained = false;
    QTimer::singleShot(0, [&] { drained = true; }); // after the updates queued meanwhile
    pumpUntil([&] { return drained; });
    Burst burst;
    burst.wallMs = millis(Clock::now() - start);
    burst.cpuMs = cpuMillis() - cpuStart;
    link.join();
    messages.clear();
    malloc_trim(0);
    burst.heapKiB = heapKiB() - heapBefore;
    return burst;
}

void BM_ReceiveIntoClosedChat(benchmark::State& state)
{
    MCChatBiz::setCurrentConversationId(QString());
    for (auto _ : state) {
        const Burst burst = receiveBurst([] { return true; });
        state.SetIterationTime(burst.wallMs / 1000);
        state.counters["burst_ms"] = burst.wallMs;
        state.counters["cpu_ms_per_message"] = burst.cpuMs / kBurst;
        state.counters["heap_KiB_per_message"] = burst.heapKiB / kBurst;
        g_closedCpuPerMessage = burst.cpuMs / kBurst;
    }
}
BENCHMARK(BM_ReceiveIntoClosedChat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReceiveIntoOpenChat(benchmark::State& state)
{
    MCChatCellActions::setApplicationActiveCheck([] { return true; });
    for (auto _ : state) {
        MCChatDialogVC dialog(conversation());
        QSignalSpy shown(&dialog, &MCChatDialogVC::messagesShown);
        dialog.resize(800, 600);
        dialog.show();
        pumpUntil([&] { return !shown.isEmpty(); });
        dialog.grab();
        MCChatBiz::setCurrentConversationId(conversation()->conversationId());
        const int before = dialog.model()->messageCount();
        const Burst burst = receiveBurst([&] { return dialog.model()->messageCount() == before + kBurst; });
        dialog.grab();
        state.SetIterationTime(burst.wallMs / 1000);
        state.counters["messages_before"] = before;
        state.counters["burst_ms"] = burst.wallMs;
        state.counters["cpu_ms_per_message"] = burst.cpuMs / kBurst;
        state.counters["heap_KiB_per_message"] = burst.heapKiB / kBurst;
        state.counters["unread_after"] = double(conversation()->unreadCount());
        if (g_closedCpuPerMessage > 0) {
            state.counters["cpu_ratio_to_closed"] = burst.cpuMs / kBurst / g_closedCpuPerMessage;
        }
        MCChatBiz::setCurrentConversationId(QString());
    }
}
BENCHMARK(BM_ReceiveIntoOpenChat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runChatMain(argc, argv, fillConversation);
}
