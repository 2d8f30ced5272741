// The contacts tab over a directory of 100,000 people in 2,000 departments, as a user leaves it:
// the tree opened to 总公司/部门1/部门340 and scrolled, that team's members listed. Then the
// directory changes (部门1 and one person of the team renamed) and the screens are told, as a
// synchronisation ends. What is timed is the GUI thread's answer to a timer ticking every
// millisecond: the longest gap between two ticks is the longest the window stood still, from
// the notice until the tab shows the change and a quiet moment after.

#include "BenchCompany.h"
#include "BenchSupport.h"

#include "directory/MCContactEntListModel.h"
#include "directory/MCContactTreeModel.h"
#include "directory/MCEntContactHomeVC.h"
#include "shell/AppNotifications.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/NotificationCenter.h>
#include <testserver/DirectoryArchive.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using bench::Clock;
using bench::millis;

const QString kDivision = QStringLiteral("2"); // 部门1
const QString kTeam = QStringLiteral("341"); // 部门340, below 部门1

struct World {
    QByteArray archives[2]; // as generated, then with the division and a member renamed
    QString divisionNames[2];
    QString memberNames[2];
    QString memberId;
    int version = 0;
    std::unique_ptr<MCEntContactHomeVC> home;
};

World* g_world = nullptr;

QModelIndex rowOf(const QAbstractItemModel* model, const QString& id, const QModelIndex& parent)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(MCContactRole::Id).toString() == id) {
            return index;
        }
    }
    return {};
}

QModelIndex divisionRow(const MCContactTreeModel* tree)
{
    return rowOf(tree, kDivision, tree->rootIndex(QStringLiteral("sys_3")));
}

MCContactEntListVC* memberList()
{
    return qobject_cast<MCContactEntListVC*>(g_world->home->detailScreen());
}

// The tab shows the directory of this version: the division's row and the list's path under
// their new names, the member's row too.
bool showsVersion(int version)
{
    World& w = *g_world;
    const MCContactTreeModel* tree = w.home->splitLeft()->model();
    MCContactEntListVC* list = memberList();
    if (!list || divisionRow(tree).data().toString() != w.divisionNames[version]
        || !list->labDept()->text().contains(w.divisionNames[version])) {
        return false;
    }
    const MCContactEntListModel* rows = list->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->employIdAt(row) == w.memberId) {
            return rows->index(row).data().toString() == w.memberNames[version];
        }
    }
    return false;
}

void BM_DirectoryChangeWithTabOpen(benchmark::State& state)
{
    World& w = *g_world;
    bench::GuiTicks ticks;
    std::vector<double> stalls;
    std::vector<double> shown;
    int followed = 0;
    int over16 = 0;
    for (auto _ : state) {
        w.version = 1 - w.version;
        // The synchronisation's own work is not timed here (directory_update_bench times it).
        if (!C2Util::importArchiveData(w.archives[w.version])) {
            state.SkipWithError("import failed");
            return;
        }
        C2Biz::clearEmployCache();
        C2Biz::waitForSearchIndex();
        // What the import left queued for the GUI thread is done before the notice.
        const Clock::time_point imported = Clock::now();
        bench::pumpUntil([&] { return millis(Clock::now() - imported) >= 300; });

        ticks.start();
        const Clock::time_point start = Clock::now();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyContactUpdated);
        const bool done = bench::pumpUntil([&] { return showsVersion(w.version); }, 3000);
        const Clock::time_point in = Clock::now();
        bench::pumpUntil([&] { return millis(Clock::now() - in) >= 300; });
        ticks.stop();

        stalls.push_back(ticks.longestGapMs(start, Clock::now()));
        over16 += ticks.gapsOver(16);
        if (done) {
            ++followed;
            shown.push_back(millis(in - start));
        }
    }
    state.counters["stall_max_ms"] = bench::percentile(stalls, 1.0); // goal: well under 16
    state.counters["stall_p50_ms"] = bench::percentile(stalls, 0.5);
    state.counters["stalls_over_16ms"] = over16;
    state.counters["changes_shown"] = followed; // of the iterations: tree, path and list follow
    state.counters["shown_ms"] = bench::percentile(shown, 0.5);
}
BENCHMARK(BM_DirectoryChangeWithTabOpen)->Iterations(6)->Unit(benchmark::kMillisecond);

bool setUp(const QString&)
{
    g_world = new World;
    World& w = *g_world;
    I18NUtil::setLanguage(QStringLiteral("zh"));
    CLNCommonConfig::setUserInfo(QStringLiteral("bench"), QStringLiteral("t"), QStringLiteral("sn"),
        QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
    CLNContactDBUtil::initDB();

    corvanel::testserver::Company company = bench::generateCompany();
    corvanel::testserver::Employee* member = nullptr;
    for (corvanel::testserver::Employee& e : company.employees) {
        if (e.departmentId == kTeam) {
            member = &e;
            break;
        }
    }
    if (!member) {
        return false;
    }
    w.memberId = member->id;
    w.memberNames[0] = member->name;
    w.memberNames[1] = member->name + QStringLiteral("婷");
    for (const corvanel::testserver::Department& d : company.departments) {
        if (d.id == kDivision) {
            w.divisionNames[0] = d.name;
        }
    }
    w.divisionNames[1] = w.divisionNames[0] + QStringLiteral("（新）");
    w.archives[0] = corvanel::testserver::buildDirectoryArchive(company, {});
    member->name = w.memberNames[1];
    for (corvanel::testserver::Department& d : company.departments) {
        if (d.id == kDivision) {
            d.name = w.divisionNames[1];
        }
    }
    w.archives[1] = corvanel::testserver::buildDirectoryArchive(company, {});
    if (!C2Util::importArchiveData(w.archives[0])) {
        return false;
    }
    C2Biz::clearEmployCache();
    C2Biz::warmUpSearchIndex();
    C2Biz::waitForSearchIndex();

    // The tab as the user left it: 总公司/部门1/部门340 open and in view, its members listed.
    w.home = std::make_unique<MCEntContactHomeVC>();
    w.home->resize(900, 700);
    w.home->show();
    QTreeView* view = w.home->splitLeft()->tableView();
    MCContactTreeModel* tree = w.home->splitLeft()->model();
    const QModelIndex directory = tree->rootIndex(QStringLiteral("sys_3"));
    view->expand(directory);
    if (!bench::pumpUntil([&] { return divisionRow(tree).isValid(); }, 60000)) {
        return false;
    }
    view->expand(divisionRow(tree));
    if (!bench::pumpUntil([&] { return rowOf(tree, kTeam, divisionRow(tree)).isValid(); }, 60000)) {
        return false;
    }
    const QModelIndex team = rowOf(tree, kTeam, divisionRow(tree));
    view->setCurrentIndex(team);
    view->scrollTo(team, QAbstractItemView::PositionAtCenter);
    corvanel::NotificationCenter::defaultCenter().post(kNotifyContactTreeNodeClickAtDept, { { kNotifyKeyDept, kTeam } });
    return bench::pumpUntil([&] { return showsVersion(0); }, 60000);
}

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = &setUp;
    options.tearDown = [] {
        g_world->home.reset();
        CLNContactDBUtil::onLogout();
        delete g_world;
    };
    return bench::runMain<QApplication>(argc, argv, options);
}
