// The directory archive at an enterprise's size: what importing 100,040 and 700,040 people costs
// in time and memory, against reading the same archive and nothing else; and what hostile
// archives cost: 100,000 tiny entries, against the archive's own size, and a department file of
// empty lines beside padding that is never read.

#include "BenchSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>
#include <testserver/DemoData.h>
#include <testserver/DirectoryArchive.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

using bench::Clock;
using bench::seconds;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

struct Archive {
    QByteArray bytes;
    qint64 unpacked = 0;
};

struct Fixture {
    QTemporaryDir dir;
    QMap<int, Archive> archives; // by people

    Fixture()
    {
        corvanel::StandardPaths::setTestRoot(dir.path());
        corvanel::UserDefaults::reloadStandard();
        I18NUtil::setLanguage(QStringLiteral("zh"));
        CLNCommonConfig::setUserInfo(QStringLiteral("bench"), QStringLiteral("t"), QStringLiteral("sn"),
            QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
        CLNContactDBUtil::initDB();
    }

    // The demo company grown as "demo/addPeople" grows it, packed as the local server packs it.
    const Archive& archive(int people)
    {
        auto it = archives.find(people);
        if (it == archives.end()) {
            Archive made;
            {
                corvanel::testserver::Company company = corvanel::testserver::demoCompany();
                corvanel::testserver::addDemoPeople(company, people - int(company.employees.size()));
                const corvanel::testserver::DirectoryArchiveOptions options;
                for (const auto& file : corvanel::testserver::directoryArchiveFiles(company, options.rowsPerFile)) {
                    made.unpacked += file.second.size();
                }
                made.bytes = corvanel::testserver::buildDirectoryArchive(company, options);
            }
            malloc_trim(0); // the company's strings go before anything is measured
            it = archives.insert(people, made);
        }
        return *it;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The process's resident size in MiB, and its peak since the last reset.
double residentMiB()
{
    return bench::statusMiB("VmRSS:");
}

bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// One import of the archive, measured from a trimmed heap: its time, every thread's CPU time,
// the process's peak above its size before (-1 where the peak cannot be reset), and what it still
// holds when the import has returned.
struct ImportRun {
    bool ok = false;
    double seconds = 0;
    double cpuMs = 0;
    double peakMiB = -1;
    double heldMiB = 0;
};

ImportRun measureImport(const QByteArray& archive)
{
    malloc_trim(0);
    ImportRun run;
    const double before = residentMiB();
    const bool measured = resetPeak();
    const double cpuStart = bench::cpuMillis();
    const Clock::time_point start = Clock::now();
    run.ok = C2Util::importArchiveData(archive);
    run.seconds = seconds(Clock::now() - start);
    run.cpuMs = bench::cpuMillis() - cpuStart;
    run.peakMiB = measured ? bench::statusMiB("VmHWM:") - before : -1;
    run.heldMiB = residentMiB() - before;
    return run;
}

// Every entry read and inflated with the password, one after another, into one buffer: the
// least any import of the archive does.
bool inflateAll(const QByteArray& bytes, qint64* total)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source) {
            zip_source_free(source);
        }
        return false;
    }
    const QByteArray password = C2Util::archivePassword().toUtf8();
    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    *total = 0;
    for (zip_int64_t i = 0; ok && i < zip_get_num_entries(archive, 0); ++i) {
        zip_file_t* file = zip_fopen_index_encrypted(archive, zip_uint64_t(i), 0, password.constData());
        if (!file) {
            ok = false;
            break;
        }
        for (zip_int64_t n; (n = zip_fread(file, buffer.data(), buffer.size())) > 0;) {
            *total += n;
        }
        zip_fclose(file);
    }
    zip_discard(archive);
    return ok;
}

QMap<int, double> g_inflateSeconds; // by people

void BM_InflateOnly(benchmark::State& state)
{
    const Archive& archive = fixture().archive(int(state.range(0)));
    double best = 1e9;
    for (auto _ : state) {
        qint64 total = 0;
        const Clock::time_point start = Clock::now();
        if (!inflateAll(archive.bytes, &total) || total != archive.unpacked) {
            state.SkipWithError("the archive did not read");
            return;
        }
        const double elapsed = seconds(Clock::now() - start);
        state.SetIterationTime(elapsed);
        best = std::min(best, elapsed);
    }
    g_inflateSeconds[int(state.range(0))] = best;
    state.counters["archive_MiB"] = double(archive.bytes.size()) / kMiB;
    state.counters["unpacked_MiB"] = double(archive.unpacked) / kMiB;
    state.counters["unpack_ratio"] = double(archive.unpacked) / double(archive.bytes.size());
}
BENCHMARK(BM_InflateOnly)->Arg(100040)->Arg(700040)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The first import fills an empty directory (a first login), the second replaces it (every later
// synchronisation). Memory is what the import adds to the process: its peak, and what it still
// holds when it has returned.
void BM_Import(benchmark::State& state)
{
    const int people = int(state.range(0));
    const Archive& archive = fixture().archive(people);
    double best = 1e9;
    double bestCpu = 1e9;
    double peak = 0;
    double held = 0;
    for (auto _ : state) {
        const ImportRun run = measureImport(archive.bytes);
        if (!run.ok) {
            state.SkipWithError("the import failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        best = std::min(best, run.seconds);
        bestCpu = std::min(bestCpu, run.cpuMs);
        peak = run.peakMiB < 0 ? -1 : std::max(peak, run.peakMiB);
        held = std::max(held, run.heldMiB);
    }
    const double floor = g_inflateSeconds.value(people);
    state.counters["people"] = people;
    state.counters["archive_MiB"] = double(archive.bytes.size()) / kMiB;
    state.counters["unpacked_MiB"] = double(archive.unpacked) / kMiB;
    state.counters["peak_growth_MiB"] = peak;
    state.counters["held_after_MiB"] = held;
    state.counters["peak_to_unpacked"] = peak < 0 ? -1 : peak / (double(archive.unpacked) / kMiB);
    state.counters["ratio_to_inflate"] = floor > 0 ? best / floor : 0;
    state.counters["us_per_person"] = best * 1e6 / people;
    state.counters["cpu_ms"] = bestCpu; // every thread's
    state.counters["db_MiB"] = double(QFileInfo(CLNContactDBUtil::getDBPath()).size()) / kMiB;
}
BENCHMARK(BM_Import)->Arg(100040)->Arg(700040)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// What the directory holds once it is in: the first search reads it into the search index (the
// directory as the lookups and the search keep it). Not the import's, but what taking a larger
// directory costs the client afterwards.
void BM_FirstSearchAfterImport(benchmark::State& state)
{
    const int people = int(state.range(0));
    const Archive& archive = fixture().archive(people);
    if (!C2Util::importArchiveData(archive.bytes)) {
        state.SkipWithError("the import failed");
        return;
    }
    double best = 1e9;
    double heap = 0;
    double resident = 0;
    for (auto _ : state) {
        // As after a start: the database opened anew, no index yet.
        CLNContactDBUtil::onLogout();
        CLNContactDBUtil::initDB();
        C2Biz::clearEmployCache();
        C2Biz::waitForSearchIndex();
        malloc_trim(0);
        const double heapBefore = bench::heapMiB();
        const double before = residentMiB();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(C2Biz::searchWithKey(QStringLiteral("zhang")).size());
        const double elapsed = seconds(Clock::now() - start);
        state.SetIterationTime(elapsed);
        best = std::min(best, elapsed);
        heap = std::max(heap, bench::heapMiB() - heapBefore);
        resident = std::max(resident, residentMiB() - before);
    }
    state.counters["people"] = people;
    state.counters["first_search_ms"] = best * 1000.0;
    state.counters["index_heap_MiB"] = heap;
    state.counters["resident_growth_MiB"] = resident;
}
BENCHMARK(BM_FirstSearchAfterImport)->Arg(100040)->Arg(700040)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// 100,000 entries of one byte each, named as employee files: refused by the caps. What it costs
// is held against the archive's own size, which the caller holds anyway.
void BM_RefuseTinyEntries(benchmark::State& state)
{
    static const QByteArray tiny = [] {
        QList<QPair<QString, QByteArray>> files;
        for (int n = 1; n <= 100000; ++n) {
            files.append({ QString::asprintf("user%04d.txt", n), QByteArray("a") });
        }
        corvanel::testserver::DirectoryArchiveOptions options;
        options.encryption = corvanel::testserver::ArchiveEncryption::None;
        const QByteArray bytes = corvanel::testserver::buildZipArchive(files, options);
        malloc_trim(0);
        return bytes;
    }();
    double best = 1e9;
    double peak = 0;
    double held = 0;
    for (auto _ : state) {
        const ImportRun run = measureImport(tiny);
        if (run.ok) {
            state.SkipWithError("the archive was taken");
            return;
        }
        state.SetIterationTime(run.seconds);
        best = std::min(best, run.seconds);
        peak = run.peakMiB < 0 ? -1 : std::max(peak, run.peakMiB);
        held = std::max(held, run.heldMiB);
    }
    const double archiveMiB = double(tiny.size()) / kMiB;
    state.counters["archive_MiB"] = archiveMiB;
    state.counters["refuse_ms"] = best * 1000.0;
    state.counters["peak_growth_MiB"] = peak;
    state.counters["held_after_MiB"] = held;
    state.counters["peak_to_archive"] = peak < 0 ? -1 : peak / archiveMiB;
}
BENCHMARK(BM_RefuseTinyEntries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A department file of a header and `bodyKiB` KiB of empty lines, packed a thousand to one,
// beside the demo company's employee files and `paddingKiB` KiB of random bytes in an entry the
// import never reads: the archive as a whole stays under the unpack ratio. The third argument
// lifts the ratio, so that the file is read to its end. With the fourth, the body is the
// shortest department lines instead ("<hex id>;;;;;"), which pack only some five to one, so that
// the ratio lets them all in. What it costs is held against importing the demo company alone,
// and against inflating every entry of the bomb and nothing else.
void BM_DepartmentFileBomb(benchmark::State& state)
{
    fixture(); // the directory's database
    const int bodyKiB = int(state.range(0));
    const int paddingKiB = int(state.range(1));
    const bool ratioLifted = state.range(2) != 0;
    const bool departments = state.range(3) != 0;
    QByteArray bomb;
    QByteArray plain;
    {
        const corvanel::testserver::Company company = corvanel::testserver::demoCompany();
        const corvanel::testserver::DirectoryArchiveOptions options;
        auto files = corvanel::testserver::directoryArchiveFiles(company, options.rowsPerFile);
        plain = corvanel::testserver::buildZipArchive(files, options);
        QByteArray padding(paddingKiB * 1024, Qt::Uninitialized);
        QRandomGenerator random(7);
        random.fillRange(reinterpret_cast<quint32*>(padding.data()), padding.size() / 4);
        QByteArray body;
        if (departments) {
            body.reserve(bodyKiB * 1024);
            for (int id = 0; body.size() + 16 <= bodyKiB * 1024; ++id) {
                body += QByteArray::number(id, 16) + ";;;;;\n";
            }
        } else {
            body = QByteArray(bodyKiB * 1024, '\n');
        }
        for (auto& file : files) {
            if (file.first == QLatin1String("department.txt")) {
                file.second = file.second.left(file.second.indexOf('\n') + 1) + body;
            }
        }
        files.append({ QStringLiteral("padding.bin"), padding });
        bomb = corvanel::testserver::buildZipArchive(files, options);
    }
    malloc_trim(0);
    const C2Util::Limits saved = C2Util::limits();
    C2Util::Limits limits = saved;
    if (ratioLifted) {
        limits.maxUnpackRatio = 0;
    }
    C2Util::setLimits(limits);
    double best = 1e9;
    double bestCpu = 1e9;
    double peak = 0;
    double held = 0;
    bool taken = false;
    for (auto _ : state) {
        const ImportRun run = measureImport(bomb);
        state.SetIterationTime(run.seconds);
        taken = run.ok;
        best = std::min(best, run.seconds);
        bestCpu = std::min(bestCpu, run.cpuMs);
        peak = run.peakMiB < 0 ? -1 : std::max(peak, run.peakMiB);
        held = std::max(held, run.heldMiB);
    }
    C2Util::setLimits(saved);
    const ImportRun baseline = measureImport(plain);
    qint64 inflated = 0;
    const Clock::time_point inflateStart = Clock::now();
    const bool inflatedAll = inflateAll(bomb, &inflated);
    const double inflateSeconds = seconds(Clock::now() - inflateStart);
    state.counters["archive_MiB"] = double(bomb.size()) / kMiB;
    state.counters["taken"] = taken ? 1 : 0;
    state.counters["seconds"] = best;
    state.counters["cpu_ms"] = bestCpu;
    state.counters["peak_growth_MiB"] = peak;
    state.counters["held_after_MiB"] = held;
    state.counters["plain_peak_growth_MiB"] = baseline.peakMiB;
    state.counters["plain_ms"] = baseline.seconds * 1000.0;
    state.counters["inflate_ms"] = inflatedAll ? inflateSeconds * 1000.0 : -1;
    state.counters["ratio_to_inflate"] = inflatedAll ? best / inflateSeconds : -1;
}
BENCHMARK(BM_DepartmentFileBomb)
    ->Args({ 64 * 1024 - 1, 2300, 0, 0 }) // within the 64 MiB of a file
    ->Args({ 16 * 1024, 630, 0, 0 })
    ->Args({ 64 * 1024 - 1, 2300, 1, 0 })
    ->Args({ 4 * 1024, 0, 0, 1 })
    ->Args({ 16 * 1024, 0, 0, 1 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.temporaryHome = false; // the fixture makes its own folders
    return bench::runMain<QCoreApplication>(argc, argv, options);
}
