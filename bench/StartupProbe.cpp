// Preloaded into a program started by startup_bench: when the program's first window has been
// painted, it reports how far start-up had come at each stage and ends the process at once
// (what a program does at exit is not part of its start). The same probe serves every program
// compared, so they are timed the same way.
//
// Report, one line to the descriptor named by CORVANEL_STARTUP_PROBE_FD, times in nanoseconds
// of CLOCK_MONOTONIC:
//   <loaded> <application> <painted> <minor faults> <major faults> <shared objects>
// loaded: the probe's own initialiser ran (the loader has mapped and relocated everything the
// program links, and the libraries' initialisers have run); application: the application object
// is being made (the windowing system is connected; its graphics set-up and everything after it
// are still to come); painted: the first top-level widget has painted and its picture was
// handed over.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <link.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

long long g_loaded = 0;
long long g_application = 0;

__attribute__((constructor)) void onLoaded()
{
    g_loaded = now();
}

int countObject(dl_phdr_info*, size_t, void* count)
{
    ++*static_cast<int*>(count);
    return 0;
}

[[noreturn]] void report()
{
    const long long painted = now();
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    int objects = 0;
    dl_iterate_phdr(countObject, &objects);
    const char* fdText = std::getenv("CORVANEL_STARTUP_PROBE_FD");
    const int fd = fdText ? std::atoi(fdText) : 2;
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%lld %lld %lld %ld %ld %d\n", g_loaded, g_application, painted,
        usage.ru_minflt, usage.ru_majflt, objects);
    [[maybe_unused]] const ssize_t written = ::write(fd, line, size_t(length));
    _exit(0);
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window()->isVisible()) {
            m_seen = true;
            // After the paint events of this round and the flush to the window.
            QTimer::singleShot(0, [] { report(); });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void onApplication()
{
    g_application = now();
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(onApplication)
