// The company directory at 100,000 people in 2,000 departments: the archive import against
// a plain SQLite insert of the same rows, search-as-you-type latency, and the memory the
// loaded directory takes.

#include "BenchCompany.h"
#include "BenchSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/HanziUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>
#include <testserver/DirectoryArchive.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using corvanel::testserver::Company;
using corvanel::testserver::Employee;

namespace {

constexpr int kEmployees = bench::kCompanyEmployees;
using bench::employeeId;
using bench::generateCompany;
using bench::Clock;
using bench::seconds;

constexpr std::size_t kRowValues = 25;

struct Fixture {
    QTemporaryDir dir;
    QByteArray archive;
    // The baseline's 25 values of each employee row, one after another in one block (a
    // string per value would weigh several times more in the process's peak).
    std::string rowBytes;
    std::vector<std::uint32_t> rowEnds; // kRowValues per row: where each value ends

    std::string_view rowValue(std::size_t row, std::size_t value) const
    {
        const std::size_t at = row * kRowValues + value;
        const std::uint32_t begin = at == 0 ? 0 : rowEnds[at - 1];
        return std::string_view(rowBytes).substr(begin, rowEnds[at] - begin);
    }
    std::size_t rowCount() const { return rowEnds.size() / kRowValues; }

    Fixture()
    {
        corvanel::StandardPaths::setTestRoot(dir.path());
        corvanel::UserDefaults::reloadStandard();
        I18NUtil::setLanguage(QStringLiteral("zh"));
        CLNCommonConfig::setUserInfo(QStringLiteral("bench"), QStringLiteral("t"), QStringLiteral("sn"),
            QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
        CLNContactDBUtil::initDB();
        Company company = generateCompany();
        corvanel::testserver::DirectoryArchiveOptions options;
        options.rowsPerFile = 1000;
        archive = corvanel::testserver::buildDirectoryArchive(company, options);
        // The baseline inserts the same values the import writes, computed beforehand.
        rowEnds.reserve(company.employees.size() * kRowValues);
        const auto add = [this](const std::string& value) {
            rowBytes += value;
            rowEnds.push_back(static_cast<std::uint32_t>(rowBytes.size()));
        };
        for (const Employee& e : std::as_const(company.employees)) {
            const std::string py = HanziUtil::hz2py(e.name).toStdString();
            for (const std::string& value : { std::to_string(e.agoraId), e.id.toStdString(), e.name.toStdString(),
                     e.photoPath.toStdString(), e.officePhone.toStdString(), e.mobile.toStdString(), std::string(),
                     e.email.toStdString(), std::string(), e.title.toStdString(), e.departmentId.toStdString(),
                     std::string("部门"), std::string("0"), std::string("0"), e.nameEn.toStdString(),
                     e.titleEn.toStdString(), py, py, std::string("9426"), std::string("94"), std::to_string(e.order),
                     std::to_string(e.gender), std::string("0"), std::string("0"), std::string("0") }) {
                add(value);
            }
        }
        // The archive and the rows hold everything now: the company goes, and the searches
        // take the people they type from the directory.
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

double g_baselineSeconds = 0;

// One prepared statement, one transaction, into an empty table of the same schema.
void BM_PlainSqliteInsert(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString path = f.dir.filePath(QStringLiteral("baseline.db"));
    double best = 1e9;
    for (auto _ : state) {
        QFile::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        for (const QString& sql : CLNContactDBUtil::templateStatements()) {
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        }
        const Clock::time_point start = Clock::now();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO employ(agoraId, employId, name, photoUrl, officeNumber, mobileNumber, fixNumber, email,email2, "
            "job, deptId, deptName, jobType, state,  nameEng, jobEng, searchNamePy, searchNamePy4sort, nameNumberFull, "
            "nameNumberShort, orderNumber, gender,enterpriseAdmin,deptAdmin,hideMobile) VALUES(?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &insert, nullptr);
        for (std::size_t row = 0; row < f.rowCount(); ++row) {
            for (std::size_t i = 0; i < kRowValues; ++i) {
                const std::string_view v = f.rowValue(row, i);
                sqlite3_bind_text(insert, int(i) + 1, v.data(), int(v.size()), SQLITE_STATIC);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        const double elapsed = seconds(Clock::now() - start);
        state.SetIterationTime(elapsed);
        best = std::min(best, elapsed);
        sqlite3_close(db);
    }
    g_baselineSeconds = best;
    state.counters["rows"] = double(f.rowCount());
    // Only this baseline uses the prepared values.
    std::string().swap(f.rowBytes);
    std::vector<std::uint32_t>().swap(f.rowEnds);
    malloc_trim(0);
}
BENCHMARK(BM_PlainSqliteInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole archive step: unpack (AES), parse, pinyin and keypad keys, replace both tables
// in one transaction, roll up the head counts. The directory is full before each run, as
// it is on every later synchronisation.
void BM_ArchiveImport(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!C2Util::importArchiveData(f.archive)) {
        state.SkipWithError("import failed");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const bool ok = C2Util::importArchiveData(f.archive);
        const double elapsed = seconds(Clock::now() - start);
        if (!ok) {
            state.SkipWithError("import failed");
            return;
        }
        state.SetIterationTime(elapsed);
        best = std::min(best, elapsed);
    }
    state.counters["archive_MiB"] = double(f.archive.size()) / (1024.0 * 1024.0);
    state.counters["ratio_to_plain_insert"] = g_baselineSeconds > 0 ? best / g_baselineSeconds : 0;
    state.counters["employees"] = double(C2Biz::findAllEmploys().size());
    // The process's peak so far: the fixture and the imports (SearchAsYouType's is the whole run's).
    state.counters["peak_rss_MiB"] = bench::statusMiB("VmHWM:");
}
BENCHMARK(BM_ArchiveImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double g_freshMemorySeconds = 0;

// The floor of a first build: writing as much fresh memory as the loaded directory holds
// (57 MiB) in blocks of about a record's size, after the heap was given back to the system as
// before the first search. Where the system makes first touches of memory dear, most of a
// build is this.
void BM_FreshMemory(benchmark::State& state)
{
    constexpr std::size_t kBytes = std::size_t(57) << 20;
    constexpr std::size_t kBlock = 400;
    double best = 1e9;
    for (auto _ : state) {
        malloc_trim(0);
        std::vector<std::unique_ptr<char[]>> blocks;
        blocks.reserve(kBytes / kBlock);
        const Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < kBytes / kBlock; ++i) {
            blocks.emplace_back(new char[kBlock]);
            std::memset(blocks.back().get(), int(i), kBlock);
        }
        const double elapsed = seconds(Clock::now() - start);
        state.SetIterationTime(elapsed);
        best = std::min(best, elapsed);
        benchmark::DoNotOptimize(blocks.data());
    }
    malloc_trim(0);
    g_freshMemorySeconds = best;
}
BENCHMARK(BM_FreshMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The first search after a login: the login has the index read in the background
// (warmUpSearchIndex), and the search typed right away waits for that read.
void BM_FirstSearchAfterLogin(benchmark::State& state)
{
    fixture(); // the directory the import wrote
    std::vector<double> waited;
    std::vector<double> cpu; // the whole process's CPU time from the login to the answer
    for (auto _ : state) {
        C2Biz::waitForSearchIndex(); // nothing left over from before
        CLNContactDBUtil::onLogout();
        const double cpuStart = bench::cpuMillis();
        CLNContactDBUtil::initDB();
        C2Biz::warmUpSearchIndex();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(C2Biz::searchWithKey(QStringLiteral("zhang")).size());
        waited.push_back(seconds(Clock::now() - start) * 1000.0);
        cpu.push_back(bench::cpuMillis() - cpuStart);
        C2Biz::waitForSearchIndex();
    }
    state.counters["first_search_after_login_max_ms"] = bench::percentile(waited, 1.0); // goal: under 1000
    state.counters["first_search_after_login_p50_ms"] = bench::percentile(waited, 0.5);
    state.counters["first_search_cpu_p50_ms"] = bench::percentile(cpu, 0.5);
}
BENCHMARK(BM_FirstSearchAfterLogin)->Unit(benchmark::kMillisecond)->Iterations(3);

// Typing queries one character at a time: names, pinyin, initials and phone digits.
// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void BM_SearchAsYouType(benchmark::State& state)
{
    fixture(); // the directory the import wrote
    // As after a start: a database opened anew, no index yet.
    CLNContactDBUtil::onLogout();
    CLNContactDBUtil::initDB();
    C2Biz::clearEmployCache();
    malloc_trim(0);
    const double heapBefore = bench::heapMiB();
    const Clock::time_point buildStart = Clock::now();
    C2Biz::searchWithKey(QStringLiteral("a")); // reads the directory into the search index
    const double buildSeconds = seconds(Clock::now() - buildStart);
    const double heapAfter = bench::heapMiB();

    QRandomGenerator random(7);
    QStringList queries;
    for (int i = 0; i < 50; ++i) {
        const EmployEntityPtr e = C2Biz::findEmployById(employeeId(random.bounded(kEmployees)), true);
        if (!e) {
            state.SkipWithError("a person of the company is missing");
            return;
        }
        const QString py = HanziUtil::hz2py(e->nameChn());
        queries << e->nameChn() << QString(py).remove(QLatin1Char(' ')) << HanziUtil::hz2SimplePY(e->nameChn())
                << e->mobileNumber().left(7) << e->nameEng().toLower();
    }
    // Before every query one person gets a new picture (as an incoming message with a newer
    // sender picture does); the query's first key is the key pressed right after the change.
    std::vector<double> latencies;
    std::vector<double> cpu; // the searching thread's CPU time per key: what a busy machine's waits leave out
    std::vector<double> afterChange;
    std::size_t found = 0;
    int photo = 0;
    for (auto _ : state) {
        for (const QString& query : std::as_const(queries)) {
            const QString changed = employeeId(random.bounded(kEmployees));
            C2Biz::updateEmployPhoto(changed, QStringLiteral("avatar/%1-%2.jpg").arg(changed).arg(++photo));
            for (qsizetype n = 1; n <= query.size(); ++n) {
                const QString key = query.left(n);
                const Clock::time_point start = Clock::now();
                const double cpuStart = threadCpuMs();
                const QList<EmployEntityPtr> result = C2Biz::searchWithKey(key);
                const double ms = seconds(Clock::now() - start) * 1000.0;
                cpu.push_back(threadCpuMs() - cpuStart);
                latencies.push_back(ms);
                if (n == 1) {
                    afterChange.push_back(ms);
                }
                found += std::size_t(result.size());
            }
        }
    }
    // A synchronisation: the whole directory changed. The next key is answered by the old
    // index while the new one is built in the background.
    double duringRebuildMs = 0;
    double rebuildMs = 0;
    {
        const Clock::time_point changedAt = Clock::now();
        C2Biz::clearEmployCache();
        const Clock::time_point start = Clock::now();
        found += std::size_t(C2Biz::searchWithKey(QStringLiteral("zh")).size());
        duringRebuildMs = seconds(Clock::now() - start) * 1000.0;
        C2Biz::waitForSearchIndex();
        rebuildMs = seconds(Clock::now() - changedAt) * 1000.0;
    }
    const auto quantile = [](std::vector<double>& values, double q) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[std::min(values.size() - 1, std::size_t(q * double(values.size())))];
    };
    state.counters["after_change_p99_ms"] = quantile(afterChange, 0.99);
    state.counters["during_rebuild_ms"] = duringRebuildMs;
    state.counters["background_rebuild_ms"] = rebuildMs;
    const auto at = [&latencies, &quantile](double q) { return quantile(latencies, q); };
    state.counters["keys"] = double(latencies.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["cpu_p50_ms"] = quantile(cpu, 0.50);
    state.counters["cpu_p99_ms"] = quantile(cpu, 0.99);
    state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
    state.counters["first_search_ms"] = buildSeconds * 1000.0; // the index is built by it
    state.counters["first_search_to_fresh_memory"] = g_freshMemorySeconds > 0 ? buildSeconds / g_freshMemorySeconds : 0;
    state.counters["directory_heap_MiB"] = heapAfter - heapBefore;
    state.counters["peak_rss_MiB"] = bench::statusMiB("VmHWM:");
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SearchAsYouType)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.temporaryHome = false; // the fixture makes its own folders
    return bench::runMain<QCoreApplication>(argc, argv, options);
}
