// The contacts tab at scale: a directory of 100,000 people, one department of 2,000 of them.
// Opening that department (its member list read off the GUI thread, applied and painted) and
// typing a search key (the three searches off the GUI thread, the sections applied and
// painted), each against the floor of the same run: the same rows read on the GUI thread into a
// QStringListModel under a plain QListView, and painted.

#include "BenchSupport.h"

#include "directory/MCContactEntListModel.h"
#include "directory/MCContactMainSearchVC.h"
#include "directory/MCEntContactHomeVC.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <testserver/Company.h>
#include <testserver/DirectoryArchive.h>

#include <QApplication>
#include <QListView>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using bench::Clock;
using bench::millis;

constexpr int kEmployees = 100000;
constexpr int kDepartments = 50; // 2,000 people each
// Has to match an id that bigCompany() builds, "big0" to "big49"; with any other value the two
// department benchmarks would time a department without people.
const QString kBigDept = QStringLiteral("big7");

// Keys as a user types them: each prefix of a few names, numbers and pinyin.
QStringList typedKeys()
{
    QStringList keys;
    // The words are 6, 7, 7, 10 and 3 characters long, so one pass over the keys gives 33 samples.
    // They lean on the names and numbers bigCompany() makes up: "1390001", for instance, begins
    // the mobiles of employees 10000 to 19999.
    for (const QString& word : { QStringLiteral("员工4711"), QStringLiteral("Staff 9"), QStringLiteral("1390001"),
             QStringLiteral("yuangong12"), QStringLiteral("zzq") }) {
        for (int i = 1; i <= word.size(); ++i) {
            keys.append(word.left(i));
        }
    }
    return keys;
}

// Runs this thread's event loop until `done` holds, so that answers from background work can be
// delivered. processEvents() returns when nothing is queued, so this polls instead of sleeping and
// adds little delay to a sample. There is no timeout: a condition that never comes true hangs the
// run.
void waitFor(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Set by the two floor benchmarks and read by the ones registered after them, so the order of
// registration matters. Zero means the floor has not run, for example because a filter left it
// out, and the ratio is then reported as 0.
double g_deptFloorMs = 0;
double g_searchFloorMs = 0;

void BM_DeptFloor(benchmark::State& state)
{
    double best = 1e9;
    for (auto _ : state) {
        // The clock starts before the view is built, as in BM_OpenDepartment, so both figures
        // include the making of the widgets; their destruction falls after the clock is read.
        const auto start = Clock::now();
        QListView view;
        QStringListModel model;
        // Lets the view take one row's size for all of them instead of measuring 2,000, which
        // keeps the floor low.
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(600, 700);
        view.show();
        QStringList lines;
        for (const EmployEntityPtr& employ : C2Biz::queryEmploysByDeptId(kBigDept)) {
            lines.append(employ->nameChn() + QStringLiteral("  ") + employ->jobChn());
        }
        model.setStringList(lines);
        // repaint() paints before it returns; update() would only queue the paint, and it would
        // fall outside the measured time.
        view.viewport()->repaint();
        const double took = millis(Clock::now() - start);
        best = std::min(best, took);
        // The benchmark library takes manual times in seconds, hence the division.
        state.SetIterationTime(took / 1000);
        state.counters["rows"] = double(lines.size());
    }
    g_deptFloorMs = best;
    state.counters["best_ms"] = best;
}
BENCHMARK(BM_DeptFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenDepartment(benchmark::State& state)
{
    double best = 1e9;
    double worst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        MCContactEntListVC list;
        // The same size as the floor's view, so that both paint a comparable area; change them
        // together.
        list.resize(600, 700);
        list.show();
        list.setDeptItem(kBigDept);
        // The members are read on another thread and applied through the event loop, so without
        // this wait the repaint below could time a list that is still empty.
        waitFor([&] { return list.model()->isLoaded(); });
        list.tableView()->viewport()->repaint();
        const double took = millis(Clock::now() - start);
        best = std::min(best, took);
        worst = std::max(worst, took);
        state.SetIterationTime(took / 1000);
        state.counters["rows"] = list.model()->rowCount();
    }
    state.counters["best_ms"] = best;
    state.counters["worst_ms"] = worst;
    state.counters["floor_best_ms"] = g_deptFloorMs;
    // Best against best, which damps the noise of single runs: 12 ms over a floor of 8 ms gives
    // 1.5.
    state.counters["ratio_to_floor"] = g_deptFloorMs > 0 ? best / g_deptFloorMs : 0;
}
BENCHMARK(BM_OpenDepartment)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SearchFloor(benchmark::State& state)
{
    const QStringList keys = typedKeys();
    std::vector<double> times;
    for (auto _ : state) {
        // A new view for every key, so no sample profits from rows or layout left by the key
        // before.
        for (const QString& key : keys) {
            const auto start = Clock::now();
            QListView view;
            QStringListModel model;
            view.setUniformItemSizes(true);
            view.setModel(&model);
            view.resize(600, 700);
            view.show();
            QStringList lines;
            for (const EmployEntityPtr& employ : C2Biz::searchWithKey(key)) {
                lines.append(employ->nameChn());
            }
            model.setStringList(lines);
            view.viewport()->repaint();
            times.push_back(millis(Clock::now() - start));
        }
        // A fixed millisecond per iteration, so the benchmark's own time column says nothing here;
        // the measured times are in the counters.
        state.SetIterationTime(0.001);
    }
    std::sort(times.begin(), times.end());
    // Three passes over 33 keys give 99 samples, and index 49 of the sorted times is their exact
    // median.
    g_searchFloorMs = times.at(times.size() / 2);
    state.counters["p50_ms"] = g_searchFloorMs;
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_SearchFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TypeSearchKey(benchmark::State& state)
{
    const QStringList keys = typedKeys();
    // One pane serves every key, as it does for someone typing, so its construction is not in the
    // samples, unlike the view's in BM_SearchFloor.
    MCContactMainSearchVC pane;
    pane.resize(600, 700);
    pane.show();
    // The first key of the process also pays for the pane's first paint of a long list (fonts,
    // the placeholder picture, the scroll bar): reported on its own, not among the keys.
    const auto first = Clock::now();
    pane.model()->search(QStringLiteral("员工1"));
    waitFor([&] { return pane.model()->isDone(); });
    pane.tableView()->viewport()->repaint();
    const double firstKey = millis(Clock::now() - first);
    pane.model()->search(QString());
    std::vector<double> times;
    for (auto _ : state) {
        for (const QString& key : keys) {
            const auto start = Clock::now();
            pane.model()->search(key);
            // Relies on search() having made isDone() false before it returned; if the previous
            // answer still counted as done, the sample would end too early.
            waitFor([&] { return pane.model()->isDone(); });
            pane.tableView()->viewport()->repaint();
            times.push_back(millis(Clock::now() - start));
        }
        state.SetIterationTime(0.001);
        pane.model()->search(QString());
    }
    std::sort(times.begin(), times.end());
    const double p50 = times.at(times.size() / 2);
    state.counters["first_key_ms"] = firstKey;
    state.counters["p50_ms"] = p50;
    // With 330 samples the index is 330 * 99 / 100 = 326, which leaves three slower samples above
    // it.
    state.counters["p99_ms"] = times.at(std::min(times.size() - 1, times.size() * 99 / 100));
    state.counters["max_ms"] = times.back();
    state.counters["floor_p50_ms"] = g_searchFloorMs;
    state.counters["ratio_to_floor"] = g_searchFloorMs > 0 ? p50 / g_searchFloorMs : 0;
}
BENCHMARK(BM_TypeSearchKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Scrolling the answer of a one-letter key (the whole directory) to its end page by page: the
// time from the scroll to the next rows painted. Pages are made in the background ahead of need.
void BM_ScrollSearchList(benchmark::State& state)
{
    MCContactMainSearchVC pane;
    pane.resize(600, 700);
    pane.show();
    std::vector<double> times;
    for (auto _ : state) {
        pane.model()->search(QStringLiteral("员"));
        waitFor([&] { return pane.model()->isDone(); });
        QListView* view = pane.tableView();
        for (int page = 0; page < 20; ++page) {
            // Taken before the scroll, so rows added during the scroll itself also end the wait.
            // The key must have rows left for all twenty steps, or the wait never ends.
            const int before = pane.model()->rowCount();
            const auto start = Clock::now();
            view->scrollToBottom();
            waitFor([&] { return pane.model()->rowCount() > before; });
            view->viewport()->repaint();
            times.push_back(millis(Clock::now() - start));
        }
        state.SetIterationTime(0.001);
        state.counters["rows"] = pane.model()->rowCount();
        pane.model()->search(QString());
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times.at(times.size() / 2);
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_ScrollSearchList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Where the search list's time goes: the worker's part, the searches and the first page of rows,
// on this thread.
void BM_BuildSearchRows(benchmark::State& state)
{
    const QStringList keys = typedKeys();
    std::vector<double> times;
    for (auto _ : state) {
        for (const QString& key : keys) {
            const auto start = Clock::now();
            // DoNotOptimize keeps the compiler from dropping an answer nobody uses. No widget or
            // event loop takes part, so the gap to BM_TypeSearchKey is the cost of handing over,
            // applying and painting.
            benchmark::DoNotOptimize(MCContactSearchModel::buildAnswer(key));
            times.push_back(millis(Clock::now() - start));
        }
        state.SetIterationTime(0.001);
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times.at(times.size() / 2);
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_BuildSearchRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

corvanel::testserver::Company bigCompany()
{
    corvanel::testserver::Company company;
    company.departments.append({ QStringLiteral("d1"), QString(), QStringLiteral("总公司"), QStringLiteral("Head Office"), 1 });
    for (int dept = 0; dept < kDepartments; ++dept) {
        company.departments.append({ QStringLiteral("big%1").arg(dept), QStringLiteral("d1"),
            QStringLiteral("部门%1").arg(dept), QStringLiteral("Unit %1").arg(dept), 100 + dept });
    }
    company.employees.reserve(kEmployees);
    for (int i = 0; i < kEmployees; ++i) {
        corvanel::testserver::Employee employee;
        employee.id = QStringLiteral("g%1").arg(i);
        // Deals people out in turn: employee 4711 goes to big11, and big7 gets 7, 57, 107 and so
        // on up to 99957.
        employee.departmentId = QStringLiteral("big%1").arg(i % kDepartments);
        employee.name = QStringLiteral("员工%1").arg(i);
        employee.nameEn = QStringLiteral("Staff %1").arg(i);
        employee.title = QStringLiteral("工程师");
        // Pads the number to eight digits, so employee 4711 gets 13900004711 and every mobile has
        // eleven digits.
        employee.mobile = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
        employee.agoraId = 500000 + i;
        employee.order = i;
        company.employees.append(employee);
    }
    return company;
}

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = [](const QString&) {
        I18NUtil::setLanguage(QStringLiteral("zh"));
        CLNCommonConfig::setUserInfo(QStringLiteral("bench"), QStringLiteral("t"), QStringLiteral("sn"),
            QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
        CLNContactDBUtil::initDB();
        CLNMessageDBUtil::initDB();
        // Stops here if the import fails: without people the floors would time empty lists and the
        // scrolling benchmark would wait forever for more rows.
        if (!C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(bigCompany(), {}))) {
            return false;
        }
        C2Biz::clearEmployCache();
        C2Biz::warmUpSearchIndex();
        // Waits for the index before anything is timed, so that building it does not land in the
        // first search samples.
        C2Biz::waitForSearchIndex();
        return true;
    };
    options.tearDown = [] {
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        CLNContactDBUtil::onLogout();
    };
    return bench::runMain<QApplication>(argc, argv, options);
}
