// Start-up to the first painted window: the program against a bare Qt window, both started as
// fresh processes and timed the same way (the same preloaded probe ends each at its first paint),
// one after the other in every iteration so they share the machine's load. Beside them, the bare
// window with the shared OpenGL context switched on (floor_share_gl), linked with the browser
// libraries (web), with the media libraries (media), and with both, the context on and a scheme
// registered as the program does (linked), show where the difference goes.
//
// Programs are looked for beside this one; CORVANEL_STARTUP_PROGRAM names another build of the
// program, and CORVANEL_STARTUP_BEFORE adds a second one (an earlier build) to every iteration.
// Windows go to $DISPLAY (a virtual display will do); the program is pointed at a closed port of
// 127.0.0.1, and each program keeps one home folder of its own across its starts.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

long long now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

struct Start {
    double loadedMs = 0; // the loader done, libraries' initialisers run
    double applicationMs = 0; // the application object made
    double paintedMs = 0; // the first window painted
    long minorFaults = 0;
    long majorFaults = 0;
    int objects = 0;
};

struct Program {
    std::string key;
    std::string path;
    std::vector<std::string> arguments;
    std::string home;
};

QString g_binDir;
QTemporaryDir* g_homes = nullptr;

std::optional<Start> startOnce(const Program& program)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return std::nullopt;
    }
    const std::string probe = (g_binDir + QStringLiteral("/../lib/libstartup_probe.so")).toStdString();
    const std::string probeAlt = (g_binDir + QStringLiteral("/libstartup_probe.so")).toStdString();
    const std::string probePath = QFileInfo::exists(QString::fromStdString(probe)) ? probe : probeAlt;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('='));
        if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name != "LD_PRELOAD") {
            env.push_back(entry);
        }
    }
    env.push_back("HOME=" + program.home);
    env.push_back("XDG_RUNTIME_DIR=" + program.home + "/run");
    env.push_back("XDG_CONFIG_HOME=" + program.home + "/.config");
    env.push_back("XDG_CACHE_HOME=" + program.home + "/.cache");
    env.push_back("XDG_DATA_HOME=" + program.home + "/.local/share");
    env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    env.push_back("LD_PRELOAD=" + probePath);
    env.push_back("CORVANEL_STARTUP_PROBE_FD=" + std::to_string(pipeFds[1]));
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args { program.path };
    args.insert(args.end(), program.arguments.begin(), program.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const long long started = now();
    const int spawned = posix_spawn(&pid, program.path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    std::string line;
    pollfd pfd { pipeFds[0], POLLIN, 0 };
    const long long deadline = started + 30'000'000'000LL;
    while (line.find('\n') == std::string::npos && now() < deadline) {
        if (poll(&pfd, 1, 1000) > 0) {
            char buffer[256];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            line.append(buffer, size_t(got));
        }
    }
    close(pipeFds[0]);
    if (line.find('\n') == std::string::npos) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    long long loaded = 0, application = 0, painted = 0;
    Start start;
    if (std::sscanf(line.c_str(), "%lld %lld %lld %ld %ld %d", &loaded, &application, &painted, &start.minorFaults,
            &start.majorFaults, &start.objects)
        != 6) {
        std::fprintf(stderr, "%s: no first paint reported\n", program.key.c_str());
        return std::nullopt;
    }
    start.loadedMs = double(loaded - started) / 1e6;
    start.applicationMs = double(application - started) / 1e6;
    start.paintedMs = double(painted - started) / 1e6;
    return start;
}

std::vector<Program> programs()
{
    const auto beside = [](const char* name) { return (g_binDir + QLatin1Char('/') + QLatin1String(name)).toStdString(); };
    const std::string corvanel = qEnvironmentVariableIsSet("CORVANEL_STARTUP_PROGRAM")
        ? qEnvironmentVariable("CORVANEL_STARTUP_PROGRAM").toStdString()
        : beside("Corvanel");
    const std::vector<std::string> corvanelArgs { "--server-url", "http://127.0.0.1:9/", "--message-port", "9", "--lang", "zh" };
    std::vector<Program> list {
        { "floor", beside("startup_bare_window"), {}, {} },
        { "floor_share_gl", beside("startup_bare_window"), { "--share-gl" }, {} },
        { "web", beside("startup_bare_web"), {}, {} },
        { "media", beside("startup_bare_media"), {}, {} },
        { "linked", beside("startup_bare_linked"), { "--share-gl", "--schemes" }, {} },
        { "program", corvanel, corvanelArgs, {} },
    };
    if (qEnvironmentVariableIsSet("CORVANEL_STARTUP_BEFORE")) {
        list.push_back({ "before", qEnvironmentVariable("CORVANEL_STARTUP_BEFORE").toStdString(), corvanelArgs, {} });
    }
    for (Program& program : list) {
        const QString home = g_homes->path() + QLatin1Char('/') + QString::fromStdString(program.key);
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.home = home.toStdString();
    }
    return list;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_FirstWindow(benchmark::State& state)
{
    const std::vector<Program> list = programs();
    // One start each first: the pages of the libraries in the cache, the home folders made.
    for (const Program& program : list) {
        if (!startOnce(program)) {
            state.SkipWithError((program.key + " did not paint a window").c_str());
            return;
        }
    }
    std::map<std::string, std::vector<Start>> starts;
    int round = 0;
    for (auto _ : state) {
        // A different program goes first in every round.
        for (size_t i = 0; i < list.size(); ++i) {
            const Program& program = list[(i + size_t(round)) % list.size()];
            if (const auto start = startOnce(program)) {
                starts[program.key].push_back(*start);
            }
        }
        ++round;
        const auto& mine = starts["program"];
        state.SetIterationTime(mine.empty() ? 0 : mine.back().paintedMs / 1000);
    }
    std::map<std::string, double> painted;
    for (const auto& [key, list] : starts) {
        std::vector<double> paintedMs, loadedMs, applicationMs, faults;
        for (const Start& start : list) {
            paintedMs.push_back(start.paintedMs);
            loadedMs.push_back(start.loadedMs);
            applicationMs.push_back(start.applicationMs);
            faults.push_back(double(start.minorFaults + start.majorFaults));
        }
        painted[key] = median(paintedMs);
        state.counters[key + "_ms"] = median(paintedMs);
        state.counters[key + "_best_ms"] = *std::min_element(paintedMs.begin(), paintedMs.end());
        state.counters[key + "_loaded_ms"] = median(loadedMs);
        state.counters[key + "_app_ms"] = median(applicationMs);
        state.counters[key + "_faults"] = median(faults);
        state.counters[key + "_objects"] = list.empty() ? 0 : list.back().objects;
    }
    if (painted["floor"] > 0) {
        for (const auto& [key, ms] : painted) {
            if (key != "floor") {
                state.counters[key + "_ratio_to_floor"] = ms / painted["floor"];
            }
        }
    }
}
BENCHMARK(BM_FirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "startup_bench: needs a display (DISPLAY), e.g. a virtual one\n");
        return 1;
    }
    g_binDir = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    QTemporaryDir homes;
    g_homes = &homes;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
