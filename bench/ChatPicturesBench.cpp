// An open chat receiving eight phone photos at once (4032 x 3024 JPEGs of some megabytes, as
// the local server hands them out): how long the GUI thread's longest event takes while they
// are downloaded, decoded and shown, against what decoding them on the GUI thread, as the chat
// did before, cost each one, in the same run. And the other way: eight phone photos sent from
// the disk, against what readying each one for its upload cost the GUI thread before.

#include "BenchServerThread.h"
#include "ChatBenchMain.h"
#include "EventTimedApplication.h"
#include "Pictures.h"
#include "chat/MCChatCellActions.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogSender.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatOutbox.h"
#include "chat/MCChatMediaCache.h"
#include "shell/ImageUtil.h"

#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessage.h>
#include <testserver/TestServer.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>

namespace {

constexpr int kPhotos = 8;
constexpr int kRounds = 3;
const QString kPeer = QStringLiteral("p1");
qint64 g_nextId = 100000;

using bench::Clock;
using bench::millis;
using corvanel::testserver::HttpReply;
using corvanel::testserver::HttpRequestRecord;

struct World {
    bench::ServerThread serverThread;
    QString baseUrl;
    QByteArray photo;
};
World* g_world = nullptr;

QString photoPath(int round, int i)
{
    return QStringLiteral("pics/r%1/photo%2.jpg").arg(round).arg(i);
}

MCMessagePtr textMessage(int i)
{
    const qint64 id = ++g_nextId;
    const QVariantMap raw { { "userMsgId", id }, { "markId", QStringLiteral("M-%1").arg(id) }, { "senderId", kPeer },
        { "target", QStringLiteral("bench1") }, { "msgType", 10 }, { "timeStamp", 1700000000000LL + id * 1000 },
        { "contentType", "TEXT_PLAIN" }, { "content", QStringLiteral("第 %1 条消息").arg(i) } };
    return MCMessage::messageWithMinaRaw(raw);
}

// A photo message as the link delivers it: the server's address for the picture and for its
// thumbnail (the server hands out the photo itself for both).
MCMessagePtr photoMessage(int round, int i)
{
    const qint64 id = ++g_nextId;
    const QString url = g_world->baseUrl + photoPath(round, i);
    const QVariantMap raw { { "userMsgId", id }, { "markId", QStringLiteral("M-%1").arg(id) }, { "senderId", kPeer },
        { "target", QStringLiteral("bench1") }, { "msgType", 10 }, { "timeStamp", 1700000000000LL + id * 1000 },
        { "contentType", "PIC" }, { "source", url }, { "extAttr0", url }, { "extAttr1", "4032,3024" },
        { "extAttr2", g_world->photo.size() } };
    return MCMessage::messageWithMinaRaw(raw);
}

bench::EventTimedApplication& application()
{
    return *static_cast<bench::EventTimedApplication*>(QCoreApplication::instance());
}

MCConversationPtr conversation()
{
    return MCChatBiz::findConversationById(QStringLiteral("prv_") + kPeer);
}

bool setUp()
{
    g_world = new World;
    g_world->photo = corvanel::test::phonePhoto();
    bool started = false;
    g_world->serverThread.run([&] {
        corvanel::testserver::TestServer& server = g_world->serverThread.server();
        started = server.start();
        g_world->baseUrl = server.baseUrl().toString();
        const QByteArray photo = g_world->photo;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kPhotos; ++i) {
                server.registerHandler(photoPath(round, i),
                    [photo](const HttpRequestRecord&) { return HttpReply::raw(photo, "image/jpeg"); });
            }
        }
    });
    if (!started) {
        return false;
    }
    bench::openBenchUserStore();
    QList<MCMessagePtr> texts;
    for (int i = 0; i < 20; ++i) {
        texts.append(textMessage(i));
    }
    bench::storeMessages(texts);
    return true;
}

// Times `work` once per photo, as the GUI thread did it in one event, and reports the longest.
template <typename Work>
void timeEachPhoto(benchmark::State& state, Work work)
{
    for (auto _ : state) {
        double longest = 0;
        double longestCpu = 0;
        for (int i = 0; i < kPhotos; ++i) {
            const auto start = Clock::now();
            const double cpuStart = bench::threadCpuMs();
            work();
            longest = std::max(longest, millis(Clock::now() - start));
            longestCpu = std::max(longestCpu, bench::threadCpuMs() - cpuStart);
        }
        state.SetIterationTime(longest / 1000);
        state.counters["gui_longest_event_ms"] = longest;
        state.counters["gui_longest_event_cpu_ms"] = longestCpu;
    }
}

// What each photo cost the GUI thread before: the downloaded bytes decoded whole, stored again
// as a JPEG and scaled to the largest picture kept, all in the event that handed them over.
void BM_PhotosDecodedOnTheGuiThread(benchmark::State& state)
{
    timeEachPhoto(state, [] {
        const QImage image = QImage::fromData(g_world->photo);
        benchmark::DoNotOptimize(ImageUtil::getDataFromImage(image, 0.9));
        benchmark::DoNotOptimize(image.scaled(MCChatMediaCache::kMaxPictureSide, MCChatMediaCache::kMaxPictureSide,
            Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
}
BENCHMARK(BM_PhotosDecodedOnTheGuiThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

// Eight photos arrive in the open, active chat; the window is tall enough to show them all,
// so every one is downloaded, decoded and drawn.
void BM_EightPhotosIntoOpenChat(benchmark::State& state)
{
    MCChatCellActions::setApplicationActiveCheck([] { return true; });
    int round = 0;
    for (auto _ : state) {
        MCChatDialogVC dialog(conversation());
        QSignalSpy shown(&dialog, &MCChatDialogVC::messagesShown);
        dialog.resize(800, 2600);
        dialog.show();
        bench::pumpUntil([&] { return !shown.isEmpty(); });
        dialog.grab();
        MCChatBiz::setCurrentConversationId(conversation()->conversationId());
        QList<MCMessagePtr> photos;
        for (int i = 0; i < kPhotos; ++i) {
            photos.append(photoMessage(round, i));
        }
        const auto allShown = [&] {
            for (const MCMessagePtr& photo : photos) {
                if (!dialog.media()->hasPicture(photo->msgIdString())) {
                    return false;
                }
            }
            return true;
        };
        bench::GuiTicks ticks;
        ticks.start();
        application().takeLongestMs();
        const auto start = Clock::now();
        // As the message link stores a burst: on its own thread, one batch.
        std::thread link([&] { MCChatBiz::insertNewMsgs(photos, [] {}); });
        bench::pumpUntil(allShown);
        bool drawn = false;
        QTimer::singleShot(0, [&] { drawn = true; }); // after the repaints they asked for
        bench::pumpUntil([&] { return drawn; });
        const auto end = Clock::now();
        ticks.stop();
        const double longestEventCpu = application().takeLongestMs();
        link.join();
        const bench::GuiTicks::Gap longest = ticks.longestGap(start, end);
        state.SetIterationTime(millis(end - start) / 1000);
        state.counters["all_shown_ms"] = millis(end - start);
        state.counters["gui_longest_event_ms"] = longest.ms;
        state.counters["gui_longest_event_cpu_ms"] = longest.cpuMs;
        state.counters["gaps_over_16ms"] = ticks.gapsOver(16);
        // By the GUI thread's own CPU time: the program's part of its longest event.
        state.counters["longest_event_cpu_ms"] = longestEventCpu;
        state.counters["longest_event_type"] = double(application().longestType());
        if (const char* receiver = application().longestReceiver()) {
            std::fprintf(stderr, "longest event: type %d to a %s\n", int(application().longestType()), receiver);
        }
        state.counters["kept_KiB"] = double(dialog.media()->keptKiB());
        MCChatBiz::setCurrentConversationId(QString());
        ++round;
    }
}
BENCHMARK(BM_EightPhotosIntoOpenChat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

// What sending each photo cost the GUI thread before: the file read and decoded whole, then
// scaled to 1920 a side and encoded as the JPEG that goes up, in the call that sent it.
void BM_PhotosReadiedForSendingOnTheGuiThread(benchmark::State& state)
{
    QTemporaryDir files;
    const QString path = QDir(files.path()).filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(g_world->photo) != g_world->photo.size()) {
        state.SkipWithError("cannot write the photo");
        return;
    }
    file.close();
    timeEachPhoto(state, [&path] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        benchmark::DoNotOptimize(ImageUtil::img2dataJPG(reader.read(), QSize(1920, 1920)));
    });
}
BENCHMARK(BM_PhotosReadiedForSendingOnTheGuiThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

// Eight phone photos from the disk sent into the open chat one after the other, as a choice of
// eight files in the picture chooser sends them; timed until all eight rows are stored and drawn.
void BM_EightPhotosSent(benchmark::State& state)
{
    QTemporaryDir files;
    QStringList paths;
    for (int i = 0; i < kPhotos; ++i) {
        paths.append(QDir(files.path()).filePath(QStringLiteral("IMG_%1.jpg").arg(i)));
        QFile file(paths.last());
        if (!file.open(QIODevice::WriteOnly) || file.write(g_world->photo) != g_world->photo.size()) {
            state.SkipWithError("cannot write the photos");
            return;
        }
    }
    // The readied copies go where the user's folder would be.
    QTemporaryDir readied;
    MCChatOutbox::setCacheRootForTests(readied.path());
    for (auto _ : state) {
        MCChatDialogVC dialog(conversation());
        QSignalSpy shown(&dialog, &MCChatDialogVC::messagesShown);
        dialog.resize(800, 1200);
        dialog.show();
        bench::pumpUntil([&] { return !shown.isEmpty(); });
        dialog.grab();
        const auto pictureRows = [&] {
            int rows = 0;
            for (int i = 0; i < dialog.model()->messageCount(); ++i) {
                rows += dialog.model()->messageAt(i).mimeType == MCMimeType::Image ? 1 : 0;
            }
            return rows;
        };
        const int before = pictureRows();
        bench::GuiTicks ticks;
        ticks.start();
        application().takeLongestMs();
        const auto start = Clock::now();
        for (const QString& path : paths) {
            dialog.sender()->sendImageMessage(QUrl::fromLocalFile(path));
        }
        bench::pumpUntil([&] { return pictureRows() >= before + kPhotos; });
        bool drawn = false;
        QTimer::singleShot(0, [&] { drawn = true; });
        bench::pumpUntil([&] { return drawn; });
        const auto end = Clock::now();
        ticks.stop();
        const double longestEventCpu = application().takeLongestMs();
        const bench::GuiTicks::Gap longest = ticks.longestGap(start, end);
        state.SetIterationTime(millis(end - start) / 1000);
        state.counters["all_stored_ms"] = millis(end - start);
        state.counters["gui_longest_event_ms"] = longest.ms;
        state.counters["gui_longest_event_cpu_ms"] = longest.cpuMs;
        state.counters["gaps_over_16ms"] = ticks.gapsOver(16);
        state.counters["longest_event_cpu_ms"] = longestEventCpu;
        // The uploads have nowhere to go here: they end before the next round.
        bench::pumpUntil([&] { return !dialog.sender()->uploadRunning() && dialog.sender()->pendingUploads() == 0; });
    }
}
BENCHMARK(BM_EightPhotosSent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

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
    return bench::runMain<bench::EventTimedApplication>(argc, argv, options);
}
