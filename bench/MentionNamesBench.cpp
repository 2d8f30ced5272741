// A mention without mention data in a directory of 100,000 people: where the name ends is
// looked up among the directory's names, which a worker reads when the directory changes. The
// GUI thread's cost of drawing such a row against a plain row of the same run (the baseline),
// what a directory update costs the GUI thread, and, for comparison, the read of the whole
// directory that the first such row used to do while painting.

#include "BenchCompany.h"
#include "BenchSupport.h"

#include "chat/MCChatSendRules.h"
#include "chat/MCDirectoryNames.h"
#include "shell/AppNotifications.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>
#include <testserver/DirectoryArchive.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using bench::Clock;
using bench::millis;

const QString kHebrew = QStringLiteral("\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF \u05DC\u05D5\u05D9"); // דוד כהן לוי
// As the input's picker leaves it: no space after the name.
const QString kMentionText = QStringLiteral("@") + kHebrew + QStringLiteral("\u8BF7\u786E\u8BA4\u4E00\u4E0B\u53D1\u5E03\u8BF4\u660E");
const QString kPlainText = QStringLiteral("\u8BF7\u786E\u8BA4\u4E00\u4E0B\u53D1\u5E03\u8BF4\u660E please check the notes");

double g_plainMs = 0; // median of the plain row, this run

// One text row as the chat's bubble draws it: the text as a document, mentions isolated, laid
// out at the bubble's width and painted.
void drawRow(const QString& text, QImage& canvas)
{
    QTextDocument doc;
    doc.setPlainText(text);
    MCChatMention::isolateMentions(doc);
    doc.setDocumentMargin(0);
    doc.setTextWidth(425);
    QPainter painter(&canvas);
    QAbstractTextDocumentLayout::PaintContext context;
    doc.documentLayout()->draw(&painter, context);
}

double timeRows(benchmark::State& state, const QString& text)
{
    QImage canvas(600, 120, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (auto _ : state) {
        canvas.fill(Qt::white);
        const auto start = Clock::now();
        drawRow(text, canvas);
        times.push_back(millis(Clock::now() - start));
    }
    state.counters["p50_ms"] = bench::percentile(times, 0.5);
    state.counters["max_ms"] = bench::percentile(times, 1.0);
    return bench::percentile(times, 0.5);
}

void BM_PlainRow(benchmark::State& state)
{
    g_plainMs = timeRows(state, kPlainText);
}
BENCHMARK(BM_PlainRow)->Iterations(400)->Unit(benchmark::kMicrosecond);

// The names are in (the first directory update read them).
void BM_MentionRow(benchmark::State& state)
{
    const double ms = timeRows(state, kMentionText);
    state.counters["extra_ms"] = ms - g_plainMs; // goal: under 2
    state.counters["ratio_to_plain_row"] = g_plainMs > 0 ? ms / g_plainMs : 0;
    state.counters["name_found"] = MCChatMention::mentionRuns(kMentionText).value(0).second == 1 + kHebrew.size() ? 1 : 0;
}
BENCHMARK(BM_MentionRow)->Iterations(400)->Unit(benchmark::kMicrosecond);

// A directory update as a synchronisation ends one: the employee cache emptied and the screens
// told, then a mention row drawn at once (the names being read meanwhile). Timed on the GUI
// thread: the stall (goal: under 16 ms); then how long until the new names are in.
void BM_DirectoryUpdate(benchmark::State& state)
{
    QImage canvas(600, 120, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> stalls;
    std::vector<double> ready;
    for (auto _ : state) {
        const std::uint64_t before = MCDirectoryNames::generation();
        const auto start = Clock::now();
        C2Biz::clearEmployCache();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyContactUpdated);
        drawRow(kMentionText, canvas);
        stalls.push_back(millis(Clock::now() - start));
        bench::pumpUntil([&] { return MCDirectoryNames::generation() > before; });
        ready.push_back(millis(Clock::now() - start));
        MCDirectoryNames::waitForReload();
    }
    state.counters["gui_stall_max_ms"] = bench::percentile(stalls, 1.0);
    state.counters["gui_stall_p50_ms"] = bench::percentile(stalls, 0.5);
    state.counters["names_ready_ms"] = bench::percentile(ready, 0.5);
    state.counters["stall_to_plain_row"] = g_plainMs > 0 ? bench::percentile(stalls, 1.0) / g_plainMs : 0;
}
BENCHMARK(BM_DirectoryUpdate)->Iterations(5)->Unit(benchmark::kMillisecond);

// What the first mention row cost the GUI thread before: every row of the directory read and
// its names gathered, while painting.
void BM_WholeDirectoryRead(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        QSet<QString> names;
        for (const EmployEntityPtr& employ : C2Biz::findAllEmploys()) {
            names.insert(employ->nameChn());
            names.insert(employ->nameEng());
        }
        benchmark::DoNotOptimize(names.size());
        times.push_back(millis(Clock::now() - start));
    }
    state.counters["p50_ms"] = bench::percentile(times, 0.5);
    state.counters["ratio_to_plain_row"] = g_plainMs > 0 ? bench::percentile(times, 0.5) / g_plainMs : 0;
}
BENCHMARK(BM_WholeDirectoryRead)->Iterations(3)->Unit(benchmark::kMillisecond);

bool setUp(const QString&)
{
    I18NUtil::setLanguage(QStringLiteral("zh"));
    CLNCommonConfig::setUserInfo(QStringLiteral("bench"), QStringLiteral("t"), QStringLiteral("sn"),
        QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
    CLNContactDBUtil::initDB();
    corvanel::testserver::Company company = bench::generateCompany();
    corvanel::testserver::Employee named = company.employees.first();
    named.id = bench::employeeId(bench::kCompanyEmployees);
    named.name = named.nameEn = kHebrew;
    company.employees.append(named);
    corvanel::testserver::DirectoryArchiveOptions options;
    options.rowsPerFile = 1000;
    if (!C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(company, options))) {
        return false;
    }
    // As at login: the directory is in, the screens are told, the names are read.
    MCDirectoryNames::follow();
    corvanel::NotificationCenter::defaultCenter().post(kNotifyContactUpdated);
    MCDirectoryNames::waitForReload();
    return !MCDirectoryNames::longestAt(QStringView(kMentionText).mid(1)).isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = &setUp;
    options.tearDown = [] { CLNContactDBUtil::onLogout(); };
    return bench::runMain<QApplication>(argc, argv, options);
}
