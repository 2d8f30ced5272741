// The messages tab at scale: 5,000 conversations in the store's list. Opening the tab (the
// conversation list built, its first snapshot taken off the GUI thread, applied and painted)
// and the reload after a new message (one conversation at the bottom moves to the top with a
// new preview and unread count) against the floor of the same run: the titles and previews of
// the store's 5,000 conversations read on the GUI thread into a QStringListModel under a plain
// QListView, and painted.

#include "BenchSupport.h"

#include "chat/MCDialogListModel.h"
#include "chat/MCDialogListVC.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <platform/Clock.h>

#include <QApplication>
#include <QListView>
#include <QStringListModel>

#include <benchmark/benchmark.h>


namespace {

constexpr int kConversations = 5000;

using bench::Clock;
using bench::seconds;

double g_floorSeconds = 0;

// A fresh store whose list holds 5,000 conversations: private chats and groups, some pinned,
// some silenced, some unread, some with drafts.
void fillStore()
{
    static int user = 0;
    CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    CLNCommonConfig::setUserInfo(QStringLiteral("bench%1").arg(++user), QStringLiteral("bench-token"),
        QStringLiteral("bench-sn"), QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
    CLNMessageDBUtil::initDB();
    const double now = corvanel::Clock::nowSeconds();
    for (int i = 0; i < kConversations; ++i) {
        MCConversationPtr c = MCConversation::create();
        const bool group = i % 4 == 0;
        c->setConversationId(group ? QStringLiteral("grp_%1").arg(i) : QStringLiteral("prv_p%1").arg(i));
        c->setType(group ? MCChatType::Group : MCChatType::Private);
        c->setDisplayTitle(group ? QStringLiteral("项目组 %1").arg(i) : QStringLiteral("同事 %1").arg(i));
        c->setDisplayTime(QStringLiteral("10:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
        c->setLastMsgStringContent(QStringLiteral("第 %1 条消息，明天上午十点在三楼会议室开会").arg(i));
        c->setLastTimestamp(now - i);
        c->setUnreadCount(i % 7 == 0 ? i % 30 : 0);
        c->setSilent(i % 13 == 0);
        c->setOnTop(i % 500 == 0 ? 1 : 0);
        if (i % 50 == 0) {
            c->setDraft(QStringLiteral("草稿 %1").arg(i));
        }
        MCConversationCache::_safeAddConversation(c);
    }
    MCConversationCache::_sortConversations();
}

void BM_PlainListFloor(benchmark::State& state)
{
    fillStore();
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        QListView view;
        QStringListModel model;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(280, 700);
        view.show();
        QStringList lines;
        for (const MCConversationPtr& c : MCChatBiz::findAllConversation()) {
            lines.append(c->displayTitle() + QLatin1Char('\n') + c->displayContent());
        }
        model.setStringList(lines);
        view.viewport()->repaint();
        const double took = seconds(Clock::now() - start);
        best = std::min(best, took);
        state.SetIterationTime(took);
    }
    g_floorSeconds = best;
    state.counters["best_ms"] = best * 1000;
}
BENCHMARK(BM_PlainListFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenMessagesTab(benchmark::State& state)
{
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        MCDialogListVC list;
        bool reloaded = false;
        QObject::connect(&list, &MCDialogListVC::reloaded, [&reloaded] { reloaded = true; });
        list.resize(280, 700);
        list.show();
        list.reloadAllConversation(false);
        while (!reloaded) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        list.tableView()->viewport()->repaint();
        const double took = seconds(Clock::now() - start);
        best = std::min(best, took);
        state.SetIterationTime(took);
        state.counters["rows"] = list.model()->rowCount();
    }
    state.counters["best_ms"] = best * 1000;
    state.counters["floor_best_ms"] = g_floorSeconds * 1000;
    state.counters["ratio_to_plain_list"] = g_floorSeconds > 0 ? best / g_floorSeconds : 0;
}
BENCHMARK(BM_OpenMessagesTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReloadAfterNewMessage(benchmark::State& state)
{
    MCDialogListVC list;
    list.resize(280, 700);
    list.show();
    bool reloaded = false;
    QObject::connect(&list, &MCDialogListVC::reloaded, [&reloaded] { reloaded = true; });
    list.reloadAllConversation(false);
    while (!reloaded) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    double best = 1e9;
    int n = 0;
    for (auto _ : state) {
        // A message for the conversation at the bottom: it moves to the top.
        const QList<MCConversationPtr> all = MCChatBiz::findAllConversation();
        const MCConversationPtr bottom = all.last();
        bottom->setLastTimestamp(corvanel::Clock::nowSeconds() + ++n);
        bottom->setLastMsgStringContent(QStringLiteral("新消息 %1").arg(n));
        bottom->setUnreadCount(bottom->unreadCount() + 1);
        MCConversationCache::_sortConversations();

        reloaded = false;
        const auto start = Clock::now();
        list.reloadAllConversation(false);
        while (!reloaded) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        list.tableView()->viewport()->repaint();
        const double took = seconds(Clock::now() - start);
        best = std::min(best, took);
        state.SetIterationTime(took);
    }
    state.counters["best_ms"] = best * 1000;
    state.counters["floor_best_ms"] = g_floorSeconds * 1000;
    state.counters["ratio_to_plain_list"] = g_floorSeconds > 0 ? best / g_floorSeconds : 0;
}
BENCHMARK(BM_ReloadAfterNewMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = [](const QString&) {
        MCChatBiz::installStoreHooks();
        return true;
    };
    options.tearDown = [] { CLNMessageDBUtil::onLogoutAndDeleteDatabase(); };
    return bench::runMain<QApplication>(argc, argv, options);
}
