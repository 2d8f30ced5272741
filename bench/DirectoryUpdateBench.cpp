// A directory change at 100,000 people as the user lives it: one colleague is renamed on the
// server, the message link's notice starts a synchronisation (DataSetup::directoryChanged), the
// whole archive is downloaded and imported, and the screens that show the directory (the
// conversation list, an open chat with that colleague, the contacts tab) follow. What is timed
// is the GUI thread's answer to a timer ticking every millisecond: the longest gap between two
// ticks is the longest the window stood frozen.
//
// The local server runs on a thread of its own and serves archives made beforehand, so nothing
// of the server's work lands on the GUI thread.

#include "BenchCompany.h"
#include "BenchServerThread.h"
#include "EventTimedApplication.h"
#include "BenchSupport.h"

#include "chat/MCChatDialogVC.h"
#include "chat/MCDialogListVC.h"
#include "chat/MCDirectoryNames.h"
#include "directory/MCEntContactHomeVC.h"
#include "shell/AccountBiz.h"
#include "shell/AppNotifications.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <testserver/DemoData.h>
#include <testserver/DirectoryArchive.h>
#include <testserver/TestServer.h>

#include <QApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using bench::Clock;
using bench::millis;
using corvanel::testserver::HttpReply;
using corvanel::testserver::HttpRequestRecord;
using bench::EventTimedApplication;
using bench::ServerThread;
using corvanel::testserver::TestServer;

constexpr int kPrivateChats = 300;
constexpr int kRenamed = 5; // a colleague with a private chat, open on screen
const QString kArchivePath = QStringLiteral("bench/directory.zip");
const QString kCheckPath = QStringLiteral("vclient/contacts/checkUpdate");

QString renamedId()
{
    return bench::employeeId(kRenamed);
}

struct World {
    bench::ServerThread serverThread;
    QString baseUrl;
    QByteArray archives[2]; // the colleague under one name, then under the other
    QString names[2];
    int version = 0;
    qint64 stamp = 1000;
    std::atomic<qint64> archiveServedAt { 0 }; // steady clock, nanoseconds since its epoch
    std::unique_ptr<MCDialogListVC> list;
    std::unique_ptr<MCChatDialogVC> chat;
    std::unique_ptr<MCEntContactHomeVC> contacts;
};

World* g_world = nullptr;

EventTimedApplication& application()
{
    return *static_cast<EventTimedApplication*>(QCoreApplication::instance());
}

QString nameOf(const QString& employId)
{
    const EmployEntityPtr employ = C2Biz::findEmployById(employId);
    return employ ? employ->nameChn() : QString();
}

// The next check names a full download of the other archive; answers the name it gives the
// renamed colleague. The time the server hands the archive out is kept in archiveServedAt.
QString serveNextArchive(World& w)
{
    w.version = 1 - w.version;
    const QByteArray archive = w.archives[w.version];
    const qint64 stamp = ++w.stamp;
    w.archiveServedAt = 0;
    w.serverThread.run([&w, archive, stamp] {
        TestServer& server = w.serverThread.server();
        server.registerHandler(kArchivePath, [&w, archive](const HttpRequestRecord&) {
            w.archiveServedAt = Clock::now().time_since_epoch().count();
            return HttpReply::raw(archive, "application/zip");
        });
        server.enqueueReply(kCheckPath,
            HttpReply::ok({ { QStringLiteral("resObj"),
                QVariantMap { { QStringLiteral("mode"), 0 }, { QStringLiteral("timeStamp"), stamp },
                    { QStringLiteral("url"), w.baseUrl + kArchivePath } } } }));
    });
    return w.names[w.version];
}

Clock::time_point archiveServedAt(const World& w)
{
    return Clock::time_point { Clock::duration(w.archiveServedAt.load()) };
}

// The login's own synchronisation, which finds no change: the changes measured come after it, as
// the link's notices do (the first of a login is one the user waits for).
bool loginSynchronisation(World& w)
{
    w.serverThread.run([&w] {
        w.serverThread.server().enqueueReply(kCheckPath,
            HttpReply::ok({ { QStringLiteral("resObj"),
                QVariantMap { { QStringLiteral("mode"), -1 }, { QStringLiteral("timeStamp"), w.stamp } } } }));
    });
    bool synchronised = false;
    C2Biz::downloadContactWithForce(false, [&synchronised] { synchronised = true; }, {});
    return bench::pumpUntil([&] { return synchronised; }, 60000);
}

void BM_DirectoryChange(benchmark::State& state)
{
    World& w = *g_world;
    bench::GuiTicks ticks;
    std::vector<double> afterArrival;
    std::vector<double> afterArrivalCpu; // the GUI thread's own work in the longest stall
    std::vector<double> whole;
    std::vector<double> answered;
    std::vector<double> settled;
    std::vector<double> arrivalToAnswer;
    std::vector<double> longestEvent;
    int over16 = 0;
    auto& center = corvanel::NotificationCenter::defaultCenter();
    for (auto _ : state) {
        const QString expected = serveNextArchive(w);
        bool told = false;
        const auto token = center.addObserver(kNotifyContactUpdated, [&told](const corvanel::Notification&) { told = true; });
        const std::uint64_t names = MCDirectoryNames::generation();
        std::atomic<bool> searchIn { false };

        ticks.start();
        application().takeLongestMs();
        const Clock::time_point start = Clock::now();
        DataSetup::directoryChanged(); // as the link's notice of a directory change does
        // The new directory answers once the screens were told of it.
        bench::pumpUntil([&] { return told && nameOf(renamedId()) == expected; });
        const Clock::time_point answers = Clock::now();
        // The rest of the change: the search index and the mention names read again, and the
        // screens that follow them; then a quiet moment for whatever they queued.
        std::thread waiter([&searchIn] {
            C2Biz::waitForSearchIndex();
            MCDirectoryNames::waitForReload();
            searchIn = true;
        });
        bench::pumpUntil([&] { return searchIn && MCDirectoryNames::generation() > names; });
        waiter.join();
        const Clock::time_point quietFrom = Clock::now();
        bench::pumpUntil([&] { return millis(Clock::now() - quietFrom) >= 300; });
        const Clock::time_point end = Clock::now();
        ticks.stop();
        longestEvent.push_back(application().takeLongestMs());
        center.removeObserver(token);

        const Clock::time_point arrival = archiveServedAt(w);
        const bench::GuiTicks::Gap stall = ticks.longestGap(arrival, answers);
        afterArrival.push_back(stall.ms);
        afterArrivalCpu.push_back(stall.cpuMs);
        arrivalToAnswer.push_back(millis(answers - arrival));
        whole.push_back(ticks.longestGapMs(start, end));
        answered.push_back(millis(answers - start));
        settled.push_back(millis(quietFrom - start));
        over16 += ticks.gapsOver(16);
    }
    state.counters["stall_max_ms"] = bench::percentile(afterArrival, 1.0); // goal: under 16
    state.counters["stall_p50_ms"] = bench::percentile(afterArrival, 0.5);
    state.counters["stall_own_cpu_max_ms"] = bench::percentile(afterArrivalCpu, 1.0);
    state.counters["longest_event_cpu_max_ms"] = bench::percentile(longestEvent, 1.0);
    state.counters["longest_event_cpu_p50_ms"] = bench::percentile(longestEvent, 0.5);
    state.counters["whole_update_stall_max_ms"] = bench::percentile(whole, 1.0);
    state.counters["stalls_over_16ms"] = over16;
    state.counters["answers_ms"] = bench::percentile(answered, 0.5);
    state.counters["arrival_to_answer_max_ms"] = bench::percentile(arrivalToAnswer, 1.0); // goal: under 3000
    state.counters["arrival_to_answer_p50_ms"] = bench::percentile(arrivalToAnswer, 0.5);
    state.counters["settled_ms"] = bench::percentile(settled, 0.5);
}
BENCHMARK(BM_DirectoryChange)->Iterations(6)->Unit(benchmark::kMillisecond);

// The user asks for the directory again (重新下载通讯录): the forced synchronisation, from the
// archive's arrival until the success that takes the notice down.
void BM_ForcedDownload(benchmark::State& state)
{
    World& w = *g_world;
    bench::GuiTicks ticks;
    std::vector<double> arrivalToDone;
    std::vector<double> stalls;
    for (auto _ : state) {
        const QString expected = serveNextArchive(w);
        bool done = false;
        ticks.start();
        C2Biz::downloadContactWithForce(true, [&done] { done = true; }, [&done] { done = true; });
        bench::pumpUntil([&] { return done; });
        const Clock::time_point end = Clock::now();
        ticks.stop();
        if (nameOf(renamedId()) != expected) {
            state.SkipWithError("the forced download did not bring the new directory in");
            return;
        }
        arrivalToDone.push_back(millis(end - archiveServedAt(w)));
        stalls.push_back(ticks.longestGapMs(archiveServedAt(w), end));
        // The search index and names that follow, before the next round.
        C2Biz::waitForSearchIndex();
    }
    state.counters["arrival_to_done_max_ms"] = bench::percentile(arrivalToDone, 1.0);
    state.counters["arrival_to_done_p50_ms"] = bench::percentile(arrivalToDone, 0.5);
    state.counters["stall_max_ms"] = bench::percentile(stalls, 1.0);
}
BENCHMARK(BM_ForcedDownload)->Iterations(3)->Unit(benchmark::kMillisecond);

// The session ends while a change nobody waits for is being imported: how long the directory's
// part of the logout takes, how long until the import has ended (what quitting then waits for),
// and whether the directory is whole at the next login.
void BM_LogoutDuringImport(benchmark::State& state)
{
    World& w = *g_world;
    std::vector<double> logout;
    std::vector<double> unwound;
    int whole = 0;
    const int people = int(C2Biz::findAllEmploys().size());
    for (auto _ : state) {
        const QString before = nameOf(renamedId());
        serveNextArchive(w);
        bool ended = false;
        C2Biz::downloadContactWithForce(false, [&ended] { ended = true; }, [&ended] { ended = true; });
        bench::pumpUntil([&] { return w.archiveServedAt.load() != 0; });
        // Well into the import: the archive is unpacked and the rows are being written.
        const Clock::time_point into = Clock::now();
        bench::pumpUntil([&] { return ended || millis(Clock::now() - into) >= 400; });
        const bool under = !ended;
        const Clock::time_point start = Clock::now();
        C2Biz::onLogout();
        CLNContactDBUtil::onLogout();
        const Clock::time_point out = Clock::now();
        bench::pumpUntil([&] { return ended; });
        const Clock::time_point end = Clock::now();
        if (!under) {
            state.SkipWithError("the import ended before the logout");
            return;
        }
        logout.push_back(millis(out - start));
        unwound.push_back(millis(end - start));

        CLNContactDBUtil::initDB(); // the same user again
        whole += nameOf(renamedId()) == before && int(C2Biz::findAllEmploys().size()) == people ? 1 : 0;
        C2Biz::warmUpSearchIndex();
        C2Biz::waitForSearchIndex();
        if (!loginSynchronisation(w)) {
            state.SkipWithError("the login's synchronisation failed");
            return;
        }
    }
    state.counters["logout_max_ms"] = bench::percentile(logout, 1.0); // goal: under 1000
    state.counters["import_ended_max_ms"] = bench::percentile(unwound, 1.0);
    state.counters["directory_whole"] = double(whole) / double(state.iterations());
}
BENCHMARK(BM_LogoutDuringImport)->Iterations(3)->Unit(benchmark::kMillisecond);

bool setUp(const QString&)
{
    g_world = new World;
    World& w = *g_world;
    I18NUtil::setLanguage(QStringLiteral("zh"));

    corvanel::testserver::Company company = bench::generateCompany();
    corvanel::testserver::DirectoryArchiveOptions options;
    options.rowsPerFile = 1000;
    w.names[0] = company.employees[kRenamed].name;
    w.names[1] = QStringLiteral("安娜 李");
    w.archives[0] = corvanel::testserver::buildDirectoryArchive(company, options);
    company.employees[kRenamed].name = w.names[1];
    w.archives[1] = corvanel::testserver::buildDirectoryArchive(company, options);

    corvanel::testserver::Session session;
    bool started = false;
    w.serverThread.run([&] {
        TestServer& server = w.serverThread.server();
        started = server.start();
        server.seedDemo();
        session = server.createSession(QString::fromLatin1(corvanel::testserver::kDemoAccount.userId));
        w.baseUrl = server.baseUrl().toString();
    });
    if (!started) {
        return false;
    }
    CLNCommonConfig::setServerURL(w.baseUrl);
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN,
        QString::fromLatin1(corvanel::testserver::kDemoAccount.domain), QStringLiteral("Ent"), QString(), QString(), 0);
    CLNContactDBUtil::initDB();
    if (!C2Util::importArchiveData(w.archives[0])) {
        return false;
    }
    C2Biz::warmUpSearchIndex();
    C2Biz::waitForSearchIndex();
    MCDirectoryNames::follow();
    if (!loginSynchronisation(w)) {
        return false;
    }

    // Private chats with colleagues (the renamed one among them) and a page of messages from
    // the renamed one, open on screen.
    MCChatBiz::installStoreHooks();
    CLNMessageDBUtil::initDB();
    const double now = corvanel::Clock::nowSeconds();
    for (int i = 0; i < kPrivateChats; ++i) {
        const QString peer = bench::employeeId(i);
        MCConversationPtr c = MCConversation::create();
        c->setConversationId(QStringLiteral("prv_") + peer);
        c->setType(MCChatType::Private);
        c->setDisplayTitle(nameOf(peer));
        c->setLastMsgStringContent(QStringLiteral("第 %1 条消息").arg(i));
        c->setLastTimestamp(now - i);
        MCConversationCache::_safeAddConversation(c);
    }
    MCConversationCache::_sortConversations();
    QList<MCMessagePtr> messages;
    for (int i = 0; i < 200; ++i) {
        const bool mine = i % 3 == 0;
        messages.append(MCMessage::messageWithMinaRaw(QVariantMap { { "userMsgId", 500000 + i },
            { "markId", QStringLiteral("M-%1").arg(i) }, { "senderId", mine ? session.userId : renamedId() },
            { "target", mine ? renamedId() : session.userId }, { "msgType", 10 },
            { "timeStamp", 1700000000000LL + i * 61000LL }, { "contentType", "TEXT_PLAIN" },
            { "content", QStringLiteral("第 %1 条消息 with some ordinary chat text").arg(i) } }));
    }
    bool stored = false;
    MCChatBiz::insertNewMsgs(messages, [&] { stored = true; });
    if (!bench::pumpUntil([&] { return stored; }, 60000)) {
        return false;
    }

    w.list = std::make_unique<MCDialogListVC>();
    w.list->resize(280, 700);
    w.list->show();
    w.list->reloadAllConversation(false);
    w.chat = std::make_unique<MCChatDialogVC>(MCChatBiz::findConversationById(QStringLiteral("prv_") + renamedId()));
    QSignalSpy shown(w.chat.get(), &MCChatDialogVC::messagesShown);
    w.chat->resize(800, 600);
    w.chat->show();
    w.contacts = std::make_unique<MCEntContactHomeVC>();
    w.contacts->resize(900, 700);
    w.contacts->show();
    // The directory's tree opened at its top level.
    QTreeView* tree = w.contacts->splitLeft()->tableView();
    for (int row = 0; row < tree->model()->rowCount(); ++row) {
        tree->expand(tree->model()->index(row, 0));
    }
    return bench::pumpUntil([&] { return !shown.isEmpty(); }, 60000);
}

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = &setUp;
    options.tearDown = [] {
        g_world->list.reset();
        g_world->chat.reset();
        g_world->contacts.reset();
        CLNContactDBUtil::onLogout();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        delete g_world;
    };
    return bench::runMain<EventTimedApplication>(argc, argv, options);
}
