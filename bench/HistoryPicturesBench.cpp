// The peak memory of the history panel showing pictures of absurd proportions: a 1 x 65535 and
// a 65535 x 1 PNG (a few hundred bytes each, which any colleague can send) as article covers
// and as picture messages, beside ordinary cards and pictures. Against the same panel without
// them, in the same round: what the strips add to the process's peak (while a cover was scaled
// to cover its box before it was cut, one 1 x 3000 cover took the client from 296 to 630 MB and
// a 1 x 65535 one asked for 11 GB).

#include "BenchServerThread.h"
#include "ChatBenchMain.h"
#include "Pictures.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCHistoryMessagesVC.h"
#include "shell/FNHUD.h"

#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCMessageBody.h>
#include <testserver/TestServer.h>

#include <QApplication>
#include <QListView>
#include <QSet>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kRounds = 3;
constexpr int kOrdinary = 4; // ordinary covers and pictures, each
const QString kPeer = QStringLiteral("p1");

using corvanel::testserver::HttpReply;
using corvanel::testserver::HttpRequestRecord;

struct World {
    bench::ServerThread serverThread;
    QString baseUrl;
    qint64 nextId = 700000;
};
World* g_world = nullptr;

// The pictures of one round, at addresses of their own (nothing comes from an earlier round's
// cache).
QString picturePath(int round, const QString& name)
{
    return QStringLiteral("pics/r%1/%2").arg(round).arg(name);
}

bool setUp()
{
    g_world = new World;
    bool started = false;
    const QByteArray cover = corvanel::test::pngOf(QColor(0xE8, 0x77, 0x3A), QSize(320, 170));
    const QByteArray photo = corvanel::test::pngOf(QColor(0x3A, 0x9B, 0xD8), QSize(400, 300));
    const QByteArray thin = corvanel::test::pngOf(QColor(0x55, 0xAA, 0x33), QSize(1, 65535));
    const QByteArray wide = corvanel::test::pngOf(QColor(0x33, 0x55, 0xAA), QSize(65535, 1));
    std::fprintf(stderr, "strips: 1 x 65535 PNG of %lld bytes, 65535 x 1 PNG of %lld bytes\n",
        qlonglong(thin.size()), qlonglong(wide.size()));
    g_world->serverThread.run([&] {
        corvanel::testserver::TestServer& server = g_world->serverThread.server();
        started = server.start();
        g_world->baseUrl = server.baseUrl().toString();
        // Two passes a round (without and with the strips) and a warm-up.
        for (int round = 0; round < 2 * (kRounds + 1); ++round) {
            const auto serve = [&](const QString& name, const QByteArray& bytes) {
                server.registerHandler(picturePath(round, name),
                    [bytes](const HttpRequestRecord&) { return HttpReply::raw(bytes, "image/png"); });
            };
            for (int i = 0; i < kOrdinary; ++i) {
                serve(QStringLiteral("cover%1.png").arg(i), cover);
                serve(QStringLiteral("photo%1.png").arg(i), photo);
            }
            serve(QStringLiteral("thin.png"), thin);
            serve(QStringLiteral("wide.png"), wide);
        }
    });
    if (!started) {
        return false;
    }
    bench::openBenchUserStore();
    CLNMessageNetwork::setServerURL(g_world->baseUrl); // the panel's page request is answered
    FNHUD::setup();
    MCChatBiz::createOrUpdateConversationWithEmployId(kPeer);
    return true;
}

MCMessagePtr shell(qint64 mimeType)
{
    MCMessagePtr message = MCMessage::buildTextMsgWithString(QString(), MCChatType::Private, kPeer);
    message->setMsgId(QString::number(++g_world->nextId));
    message->setMimeType(mimeType);
    return message;
}

MCMessagePtr article(const QUrl& cover)
{
    MCMessagePtr message = shell(MCMimeType::Article);
    auto card = MCArticleMessageBody::create();
    card->setTitle(QStringLiteral("公司年度总结大会圆满召开"));
    card->setImageURL(cover);
    card->setWebLink(QUrl(QStringLiteral("https://example.com/article")));
    message->setBody(card);
    return message;
}

MCMessagePtr picture(const QUrl& url, const QSize& size)
{
    MCMessagePtr message = shell(MCMimeType::Image);
    message->setBody(
        MCImageMessageBody::bodyWithMsgId(1, url.toString(), url.toString(), QSizeF(size), 1000));
    return message;
}

struct Pass {
    double peakMiB = 0; // the process's peak above where it stood before the panel opened
    double keptKiB = 0; // what the panel's picture table holds at the end
};

// Opens the panel, shows the round's rows and waits until every picture arrived or failed and
// was drawn; then closes it.
Pass showPanel(int round, bool strips)
{
    const auto url
        = [round](const QString& name) { return QUrl(g_world->baseUrl + picturePath(round, name)); };
    QList<MCMessagePtr> messages;
    for (int i = 0; i < kOrdinary; ++i) {
        messages.append(article(url(QStringLiteral("cover%1.png").arg(i))));
        messages.append(picture(url(QStringLiteral("photo%1.png").arg(i)), QSize(400, 300)));
    }
    if (strips) {
        messages.append(article(url(QStringLiteral("thin.png"))));
        messages.append(article(url(QStringLiteral("wide.png"))));
        messages.append(picture(url(QStringLiteral("thin.png")), QSize(1, 65535)));
        messages.append(picture(url(QStringLiteral("wide.png")), QSize(65535, 1)));
    }
    const double before = bench::restartPeak();
    Pass pass;
    {
        auto panel = std::make_unique<MCHistoryMessagesVC>(
            MCChatBiz::findConversationById(QStringLiteral("prv_") + kPeer));
        panel->resize(320, 4000); // every row shown at once
        panel->show();
        QSet<QString> ended;
        QObject::connect(panel->media(), &MCChatMediaCache::changed, [&](const QString& msgId) {
            const bool loading = panel->media()->progress(msgId).has_value();
            if (!loading) {
                ended.insert(msgId);
            }
        });
        panel->model()->setMessages(messages);
        panel->tableView()->viewport()->grab();
        bench::pumpUntil([&] { return ended.size() >= messages.size(); }, 60000);
        panel->tableView()->viewport()->grab(); // drawn with what arrived
        pass.keptKiB = double(panel->media()->keptKiB());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pass.peakMiB = bench::statusMiB("VmHWM:") - before;
    return pass;
}

void BM_HistoryPanelWithStrips(benchmark::State& state)
{
    int round = 0;
    showPanel(round++, true); // warm-up: fonts, the style, the pools' threads
    for (auto _ : state) {
        const Pass without = showPanel(round++, false);
        const Pass with = showPanel(round++, true);
        state.SetIterationTime(1e-3);
        state.counters["baseline_peak_MiB"] = without.peakMiB;
        state.counters["strips_peak_MiB"] = with.peakMiB;
        state.counters["strips_add_MiB"] = with.peakMiB - without.peakMiB;
        state.counters["baseline_kept_KiB"] = without.keptKiB;
        state.counters["strips_kept_KiB"] = with.keptKiB;
        std::fprintf(stderr,
            "round %d: without %.1f MiB, with %.1f MiB above the start (kept %.0f / %.0f KiB)\n", round / 2,
            without.peakMiB, with.peakMiB, without.keptKiB, with.keptKiB);
    }
}
BENCHMARK(BM_HistoryPanelWithStrips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = [](const QString&) {
        MCChatBiz::installStoreHooks();
        return setUp();
    };
    options.tearDown = [] {
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        delete g_world;
    };
    return bench::runMain<QApplication>(argc, argv, options);
}
