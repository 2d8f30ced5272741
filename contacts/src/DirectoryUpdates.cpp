#include "DirectoryUpdates.h"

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

struct Job {
    quint64 place = 0;
    Kind kind = Kind::Note;
    DirectoryUpdates::Work work;
    // Callers told when this job ends, by place: its own and those of the changes it stands for.
    std::vector<std::pair<quint64, DirectoryUpdates::Done>> callers;
    std::atomic<bool> stop { false }; // asked of the work while it runs

    void addCaller(quint64 at, DirectoryUpdates::Done done)
    {
        const auto it = std::upper_bound(callers.begin(), callers.end(), at,
            [](quint64 place, const auto& caller) { return place < caller.first; });
        callers.emplace(it, at, std::move(done));
    }
    bool changesDirectory() const { return kind != Kind::Note; }
};

struct Line {
    // A thread of its own rather than the global pool, which Qt itself uses while painting
    // (scaling pictures): a painting GUI thread must not wait for a pool busy with an import.
    corvanel::SerialQueue worker { QStringLiteral("directoryUpdates") };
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

void runJob(const std::shared_ptr<Job>& job)
{
    const DirectoryUpdates::Stopped stopped = [job] { return job->stop.load(); };
    const bool ok = job->work && job->work(stopped);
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
    l.worker.async([job = l.running] { runJob(job); });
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
    l.worker.sync([] {});
}

} // namespace

quint64 DirectoryUpdates::reserve()
{
    Line& l = line();
    std::lock_guard guard(l.lock);
    return ++l.issued;
}

void DirectoryUpdates::submit(quint64 place, Kind kind, Work work, Done done)
{
    Line& l = line();
    std::lock_guard guard(l.lock);
    // A newer change running or waiting: this one is older than the directory will be, and its
    // caller hears how that one goes.
    const auto newer = [place](const std::shared_ptr<Job>& job) { return job->changesDirectory() && job->place > place; };
    if (l.running && newer(l.running)) {
        l.running->addCaller(place, std::move(done));
        return;
    }
    for (const std::shared_ptr<Job>& job : l.waiting) {
        if (newer(job)) {
            job->addCaller(place, std::move(done));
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
    job->work = std::move(work);
    job->addCaller(place, std::move(done));
    auto at = std::upper_bound(l.waiting.begin(), l.waiting.end(), place,
        [](quint64 p, const std::shared_ptr<Job>& waiting) { return p < waiting->place; });
    if (kind == Kind::Replace) {
        // The whole directory holds what the older changes still waiting would have written.
        for (auto it = l.waiting.begin(); it != at; ++it) {
            for (auto& caller : (*it)->callers) {
                job->addCaller(caller.first, std::move(caller.second));
            }
        }
        at = l.waiting.erase(l.waiting.begin(), at);
    }
    l.waiting.insert(at, std::move(job));
    start(l);
}

} // namespace contacts
