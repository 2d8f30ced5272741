#include "DirectoryUpdates.h"

#include "ContactSupport.h"

#include <platform/Dispatch.h>
#include <platform/SerialQueue.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace contacts {

namespace {

using Kind = DirectoryUpdates::Kind;
using Priority = DirectoryUpdates::Priority;

struct Job {
    quint64 place = 0;
    Kind kind = Kind::Note;
    Priority priority = Priority::Background;
    DirectoryUpdates::Work work;
    // Callers told when this job ends, by place: its own and those of the changes it stands for.
    std::vector<std::pair<quint64, DirectoryUpdates::Done>> callers;
    std::atomic<bool> stop { false }; // asked of the work while it runs
    bool rerun = false; // stopped to run again at the default priority (under the line's lock)

    void addCaller(quint64 at, DirectoryUpdates::Done done)
    {
        const auto it = std::upper_bound(callers.begin(), callers.end(), at,
            [](quint64 place, const auto& caller) { return place < caller.first; });
        callers.emplace(it, at, std::move(done));
    }
    // Stands in for `older` too: its callers hear how this one goes.
    void takeCallersOf(Job& older)
    {
        for (auto& caller : older.callers) {
            addCaller(caller.first, std::move(caller.second));
        }
        older.callers.clear();
        if (older.priority == Priority::Waited) {
            priority = Priority::Waited;
        }
    }
    bool changesDirectory() const { return kind != Kind::Note; }
};

struct Line {
    // Threads of their own rather than the global pool, which Qt itself uses while painting
    // (scaling pictures): a painting GUI thread must not wait for a pool busy with an import.
    corvanel::SerialQueue waited { QStringLiteral("dirUpdates") };
    // Lowered for good once started; the threads an import starts from it inherit that.
    corvanel::SerialQueue background { QStringLiteral("dirUpdatesLow") };
    std::mutex lock;
    quint64 issued = 0;
    std::deque<std::shared_ptr<Job>> waiting; // by place
    std::shared_ptr<Job> running;
    quint64 newestIn = 0; // place of the newest change written
    bool ending = false; // the program ends: nothing more runs
};

void endAll();

Line& line()
{
    // Lives for the process: a worker may still report after static destruction began.
    static Line* instance = [] {
        auto* made = new Line;
        made->background.async(&lowerThreadPriority);
        // A change still being written when the program ends would go on reading caches that
        // static destruction is taking down: the program stops it and waits for it to unwind as
        // its application ends.
        if (QCoreApplication::instance()) {
            qAddPostRoutine(&endAll);
        }
        return made;
    }();
    return *instance;
}

// Under the lock: the job under way runs below the GUI thread while someone now waits behind it
// or for it; it stops, to run again at the default priority.
void hurry(Line& l)
{
    if (l.running && l.running->priority == Priority::Background && !l.running->stop) {
        l.running->stop = true;
        l.running->rerun = true;
    }
}

void start(Line& l);

void finish(const std::shared_ptr<Job>& job, bool ok)
{
    Line& l = line();
    std::vector<std::pair<quint64, DirectoryUpdates::Done>> callers;
    {
        std::lock_guard guard(l.lock);
        if (ok && job->changesDirectory()) {
            l.newestIn = std::max(l.newestIn, job->place);
        }
        l.running.reset();
        callers.swap(job->callers);
        start(l);
    }
    for (auto& caller : callers) {
        if (caller.second) {
            caller.second(ok);
        }
    }
}

void run(const std::shared_ptr<Job>& job)
{
    const DirectoryUpdates::Stopped stopped = [job] { return job->stop.load(); };
    const bool ok = job->work && job->work(stopped);
    {
        Line& l = line();
        std::lock_guard guard(l.lock);
        if (job->rerun && !ok && !l.ending) {
            // What it wrote is rolled back or written again by the run that follows.
            job->rerun = false;
            job->stop = false;
            job->priority = Priority::Waited;
            l.running.reset();
            l.waiting.push_front(job);
            start(l);
            return;
        }
    }
    job->work = nullptr; // what the work holds (an archive's bytes) goes now
    corvanel::Dispatch::main([job, ok] { finish(job, ok); });
}

// Under the lock.
void start(Line& l)
{
    if (l.running || l.waiting.empty() || l.ending) {
        return;
    }
    l.running = l.waiting.front();
    l.waiting.pop_front();
    corvanel::SerialQueue& worker = l.running->priority == Priority::Waited ? l.waited : l.background;
    worker.async([job = l.running] { run(job); });
}

void endAll()
{
    Line& l = line();
    {
        std::lock_guard guard(l.lock);
        l.ending = true;
        l.waiting.clear();
        if (l.running) {
            l.running->stop = true;
        }
    }
    l.waited.sync([] {});
    l.background.sync([] {});
}

} // namespace

quint64 DirectoryUpdates::reserve()
{
    Line& l = line();
    std::lock_guard guard(l.lock);
    return ++l.issued;
}

void DirectoryUpdates::submit(quint64 place, Kind kind, Priority priority, Work work, Done done)
{
    Line& l = line();
    std::lock_guard guard(l.lock);
    const bool waited = priority == Priority::Waited;
    // A newer change running or waiting: this one is older than the directory will be, and its
    // caller hears how that one goes.
    const auto newer = [place](const std::shared_ptr<Job>& job) { return job->changesDirectory() && job->place > place; };
    if (l.running && newer(l.running)) {
        l.running->addCaller(place, std::move(done));
        if (waited) {
            hurry(l);
        }
        return;
    }
    for (const std::shared_ptr<Job>& job : l.waiting) {
        if (newer(job)) {
            job->addCaller(place, std::move(done));
            if (waited) {
                job->priority = Priority::Waited;
                hurry(l);
            }
            return;
        }
    }
    if (l.newestIn > place) {
        corvanel::Dispatch::main([done = std::move(done)] {
            if (done) {
                done(true);
            }
        });
        return;
    }
    auto job = std::make_shared<Job>();
    job->place = place;
    job->kind = kind;
    job->priority = priority;
    job->work = std::move(work);
    job->addCaller(place, std::move(done));
    auto at = std::upper_bound(l.waiting.begin(), l.waiting.end(), place,
        [](quint64 p, const std::shared_ptr<Job>& waiting) { return p < waiting->place; });
    if (kind == Kind::Replace) {
        // The whole directory holds what the older changes still waiting would have written.
        for (auto it = l.waiting.begin(); it != at; ++it) {
            job->takeCallersOf(**it);
        }
        at = l.waiting.erase(l.waiting.begin(), at);
        // And what an older one under way below the GUI thread is writing: it ends unfinished.
        if (job->priority == Priority::Waited && l.running && l.running->priority == Priority::Background
            && l.running->place < place) {
            job->takeCallersOf(*l.running);
            l.running->stop = true;
            l.running->rerun = false;
        }
    }
    l.waiting.insert(at, job);
    if (job->priority == Priority::Waited) {
        hurry(l);
    }
    start(l);
}

} // namespace contacts
