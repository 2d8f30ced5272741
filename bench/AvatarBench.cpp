// Phone photos as avatars: the contacts tab on a department of 200 people, half of them
// offline, each with a 4032x3024 JPEG served by the local server (on a thread of its own),
// opened, scrolled and hovered while the pictures arrive; the GUI thread's longest event is
// reported. Then the memory the avatars hold for 1,000 people, and the disk the picture cache
// holds for them. Baselines in the same run: the old path for one avatar on the GUI thread (the
// whole photo decoded, then turned grey at every paint of an offline person), a plain decode to
// the drawn size, and for the disk the photos as they came (what the cache kept before).
// With AVATAR_BENCH_TRACE set, the contacts tab prints when its longest gap began and ended
// (CLOCK_MONOTONIC, ns) and the GUI thread's id, for a sampler of that thread's kernel state.

#include "BenchServerThread.h"
#include "BenchSupport.h"
#include "Pictures.h"

#include "directory/MCAvatarCache.h"
#include "directory/MCContactEntListModel.h"
#include "directory/MCEntContactHomeVC.h"
#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"
#include "shell/ImageUtil.h"
#include "shell/PictureDecoder.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <testserver/Company.h>
#include <testserver/DirectoryArchive.h>

#include <platform/StandardPaths.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <time.h>
#include <unistd.h>

namespace {

using bench::Clock;
using bench::millis;

constexpr int kDeptPeople = 200;
constexpr int kMemoryPeople = 1000;
constexpr int kDistinctPhotos = 8; // served round robin; every URL is a picture of its own
const QString kDept = QStringLiteral("av");
const QString kMemoryDept = QStringLiteral("mem");

struct World {
    bench::ServerThread serverThread;
    QString baseUrl;
    QList<QByteArray> photos;
};
World* g_world = nullptr;

QString photoPath(const QString& dept, int i)
{
    return QStringLiteral("photos/%1-%2.jpg").arg(dept).arg(i);
}

QUrl photoUrl(const QString& dept, int i)
{
    return QUrl(g_world->baseUrl).resolved(QUrl(photoPath(dept, i)));
}

// The bytes the picture files of the cache folder hold.
qint64 pictureFolderBytes()
{
    qint64 total = 0;
    const QFileInfoList files
        = QDir(corvanel::StandardPaths::caches()).entryInfoList({ QStringLiteral("img_*") }, QDir::Files);
    for (const QFileInfo& info : files) {
        total += info.size();
    }
    return total;
}

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Every millisecond's tick on the GUI thread, for the trace: where the longest gap lies.
struct TraceTicks {
    QTimer timer;
    std::vector<qint64> ticks;
    TraceTicks()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { ticks.push_back(monotonicNs()); });
    }
    void print() const
    {
        std::vector<std::pair<qint64, std::size_t>> gaps;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            gaps.emplace_back(ticks[i] - ticks[i - 1], i);
        }
        std::sort(gaps.rbegin(), gaps.rend());
        for (std::size_t k = 0; k < std::min<std::size_t>(5, gaps.size()); ++k) {
            const std::size_t i = gaps[k].second;
            qWarning("gap %.1f ms from %lld to %lld (gui thread %d)", gaps[k].first / 1e6, ticks[i - 1], ticks[i], int(gettid()));
        }
    }
};

double g_oldPathMs = 0;
double g_plainDecodeMs = 0;
qint64 g_fullPictureBytes = 0;

void BM_OldPathOneAvatar(benchmark::State& state)
{
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QImage whole = QImage::fromData(g_world->photos.first());
        const QImage grey = ImageUtil::imageToGreyImage(whole);
        benchmark::DoNotOptimize(grey.constBits());
        const double took = millis(Clock::now() - start);
        best = std::min(best, took);
        g_fullPictureBytes = whole.sizeInBytes();
        state.SetIterationTime(took / 1000);
    }
    g_oldPathMs = best;
    state.counters["best_ms"] = best;
    state.counters["picture_MiB"] = double(g_fullPictureBytes) / (1 << 20);
}
BENCHMARK(BM_OldPathOneAvatar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainBoundedDecode(benchmark::State& state)
{
    const int side = MCAvatarCache::pixelSide(MCAvatarCache::kListSide);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QImage small = PictureDecoder::decode(g_world->photos.first(), QSize(side, side));
        const QImage grey = PictureDecoder::grey(small);
        benchmark::DoNotOptimize(grey.constBits());
        const double took = millis(Clock::now() - start);
        best = std::min(best, took);
        state.SetIterationTime(took / 1000);
    }
    g_plainDecodeMs = best;
    state.counters["best_ms"] = best;
    state.counters["old_path_ratio"] = best > 0 ? g_oldPathMs / best : 0;
}
BENCHMARK(BM_PlainBoundedDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void moveMouse(QWidget* viewport, const QPoint& at)
{
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

// Opened, then scrolled a few rows at a time to the end and back with the mouse over the rows,
// until every picture has arrived and been drawn. The first pass downloads the photos; the
// second finds them in the file cache (the memory cache emptied): each pass's figures are kept.
void BM_ContactTabPhoneAvatars(benchmark::State& state)
{
    auto& cache = MCAvatarCache::instance();
    int pass = 0;
    for (auto _ : state) {
        const std::string prefix = pass++ == 0 ? "downloaded_" : "cached_";
        cache.clear();
        QSet<QUrl> arrived;
        const auto connection = QObject::connect(&cache, &MCAvatarCache::loaded, [&](const QUrl& url) { arrived.insert(url); });
        bench::GuiTicks ticks;
        ticks.start();
        TraceTicks trace;
        if (qEnvironmentVariableIsSet("AVATAR_BENCH_TRACE")) {
            trace.timer.start();
        }
        const auto start = Clock::now();
        MCContactEntListVC list;
        list.resize(420, 700);
        list.show();
        list.setDeptItem(kDept);
        bench::pumpUntil([&] { return list.model()->isLoaded(); });
        QListView* view = list.tableView();
        QScrollBar* bar = view->verticalScrollBar();
        int direction = 1;
        int passes = 0;
        while (arrived.size() < kDeptPeople || passes < 2) {
            const int next = bar->value() + direction * std::max(1, bar->pageStep() / 2);
            if (next > bar->maximum() || next < bar->minimum()) {
                direction = -direction;
                ++passes;
                if (qEnvironmentVariableIsSet("AVATAR_BENCH_TRACE")) {
                    int failed = 0;
                    for (int i = 0; i < kDeptPeople; ++i) {
                        failed += cache.failed(photoUrl(kDept, i)) ? 1 : 0;
                    }
                    qWarning("pass %d: %lld arrived, %d failed", passes, qint64(arrived.size()), failed);
                }
            }
            bar->setValue(std::clamp(next, bar->minimum(), bar->maximum()));
            for (int y = 10; y < view->viewport()->height(); y += 70) {
                moveMouse(view->viewport(), QPoint(100, y));
            }
            bench::pumpUntil([] { return false; }, 16);
        }
        const double allShownMs = millis(Clock::now() - start);
        ticks.stop();
        if (trace.timer.isActive()) {
            trace.timer.stop();
            trace.print();
        }
        QObject::disconnect(connection);
        const bench::GuiTicks::Gap longest = ticks.longestGap(start, Clock::now());
        state.SetIterationTime(allShownMs / 1000);
        state.counters["longest_event_ms"] = std::max<double>(state.counters["longest_event_ms"], longest.ms);
        state.counters[prefix + "longest_event_ms"] = longest.ms;
        state.counters[prefix + "longest_event_cpu_ms"] = longest.cpuMs;
        state.counters[prefix + "events_over_16ms"] = ticks.gapsOver(16);
        state.counters[prefix + "all_shown_ms"] = allShownMs;
        state.counters["pictures"] = double(arrived.size());
        state.counters["held_MiB"] = double(cache.heldBytes()) / (1 << 20);
        state.counters["old_path_one_offline_paint_ms"] = g_oldPathMs;
    }
}
BENCHMARK(BM_ContactTabPhoneAvatars)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// 1,000 people's avatars asked for as their rows are drawn (colour and grey), all arrived.
void BM_AvatarMemory1000(benchmark::State& state)
{
    auto& cache = MCAvatarCache::instance();
    for (auto _ : state) {
        cache.clear();
        bench::pumpUntil([] { return false; }, 50);
        const double heapBefore = bench::heapMiB();
        QSet<QUrl> arrived;
        const auto connection = QObject::connect(&cache, &MCAvatarCache::loaded, [&](const QUrl& url) { arrived.insert(url); });
        const auto start = Clock::now();
        for (int i = 0; i < kMemoryPeople; ++i) {
            cache.grey(photoUrl(kMemoryDept, i));
        }
        bench::pumpUntil([&] { return arrived.size() >= kMemoryPeople; });
        const double took = millis(Clock::now() - start);
        QObject::disconnect(connection);
        state.SetIterationTime(took / 1000);
        state.counters["held_MiB"] = double(cache.heldBytes()) / (1 << 20);
        state.counters["heap_growth_MiB"] = bench::heapMiB() - heapBefore;
        state.counters["all_arrived_ms"] = took;
        state.counters["old_path_MiB"] = double(g_fullPictureBytes) * kMemoryPeople / (1 << 20);
        // The disk: what the picture cache holds once its writes and removals are done, against
        // the photos as they came, which the cache kept before.
        CacheMgr::waitForPictureCache();
        qint64 asCame = 0;
        for (int i = 0; i < kMemoryPeople; ++i) {
            asCame += g_world->photos.at(int(qHash(photoPath(kMemoryDept, i)) % g_world->photos.size())).size();
        }
        const qint64 held = pictureFolderBytes();
        state.counters["disk_MiB"] = double(held) / (1 << 20);
        state.counters["disk_counted_MiB"] = double(CacheMgr::pictureCacheBytes()) / (1 << 20);
        state.counters["disk_budget_MiB"] = double(CacheMgr::pictureCacheBudget()) / (1 << 20);
        state.counters["disk_as_came_MiB"] = double(asCame) / (1 << 20);
        state.counters["disk_ratio_to_as_came"] = asCame > 0 ? double(held) / double(asCame) : 0;
    }
}
BENCHMARK(BM_AvatarMemory1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

corvanel::testserver::Company avatarCompany()
{
    corvanel::testserver::Company company;
    company.departments.append({ QStringLiteral("d1"), QString(), QStringLiteral("总公司"), QStringLiteral("Head Office"), 1 });
    company.departments.append({ kDept, QStringLiteral("d1"), QStringLiteral("影像部"), QStringLiteral("Imaging"), 2 });
    company.departments.append({ kMemoryDept, QStringLiteral("d1"), QStringLiteral("千人部"), QStringLiteral("Thousand"), 3 });
    const auto add = [&company](const QString& dept, int count) {
        for (int i = 0; i < count; ++i) {
            corvanel::testserver::Employee employee;
            employee.id = QStringLiteral("%1%2").arg(dept).arg(i);
            employee.departmentId = dept;
            employee.name = QStringLiteral("员工%1").arg(i);
            employee.nameEn = QStringLiteral("Staff %1").arg(i);
            employee.title = QStringLiteral("工程师");
            employee.photoPath = photoPath(dept, i);
            employee.agoraId = 600000 + company.employees.size();
            employee.order = i;
            company.employees.append(employee);
        }
    };
    add(kDept, kDeptPeople);
    add(kMemoryDept, kMemoryPeople);
    return company;
}

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = [](const QString&) {
        g_world = new World;
        for (int i = 0; i < kDistinctPhotos; ++i) {
            g_world->photos.append(corvanel::test::phonePhoto(QColor::fromHsv(i * 45, 160, 200)));
        }
        bool started = false;
        g_world->serverThread.run([&] {
            auto& server = g_world->serverThread.server();
            started = server.start();
            g_world->baseUrl = server.baseUrl().toString();
            const QList<QByteArray> photos = g_world->photos;
            server.registerPrefixHandler(QStringLiteral("photos/"), [photos](const corvanel::testserver::HttpRequestRecord& request) {
                return corvanel::testserver::HttpReply::raw(photos.at(int(qHash(request.path) % photos.size())), "image/jpeg");
            });
        });
        if (!started) {
            return false;
        }
        I18NUtil::setLanguage(QStringLiteral("zh"));
        CLNCommonConfig::setUserInfo(QStringLiteral("bench"), QStringLiteral("t"), QStringLiteral("sn"),
            QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
        CLNCommonConfig::setServerURL(g_world->baseUrl);
        HelperClient::setServerURL(g_world->baseUrl);
        CLNContactDBUtil::initDB();
        if (!C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(avatarCompany(), {}))) {
            return false;
        }
        C2Biz::clearEmployCache();
        // Half the department online, half offline (grey).
        for (int i = 0; i < kDeptPeople; i += 2) {
            C2Biz::employStateChangeWithEmployId(QStringLiteral("%1%2").arg(kDept).arg(i), true, false, false);
        }
        return true;
    };
    options.tearDown = [] {
        MCAvatarCache::instance().clear();
        CLNContactDBUtil::onLogout();
        delete g_world;
    };
    return bench::runMain<QApplication>(argc, argv, options);
}
