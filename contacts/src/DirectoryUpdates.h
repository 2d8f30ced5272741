#pragma once

// The line that the synchronisation's changes of the directory database wait in (not installed).
//
// A whole archive of 100,000 people takes half a second and more to import, so no change of the
// directory runs on the caller's thread: each runs on a worker, one at a time, in the order the
// changes were asked for, and its caller hears of it on the main thread once it is in. Lookups
// and search answer from the old directory meanwhile (the write commits in one transaction, and
// readers keep the last committed directory until then).
//
// Places are taken in the order the server's answers came. A change that comes after a newer
// one was asked for (an archive whose download took longer than a later one's) is older than
// what the directory has or is about to have: it is not written, and its caller hears how the
// newer one went. A whole archive also stands in for older changes still waiting.
//
// Every change runs at the default priority, with the threads it starts: someone waits for most
// (the directory of a login, a download the user asked for), and the others (the link's notices
// of a change) are to answer within seconds also beside busy cores, which even a niceness of 2
// missed (an import took twice as long beside two busy threads on two cores).

#include <QtGlobal>

#include <functional>
#include <memory>

namespace contacts {

class DirectoryUpdates {
public:
    enum class Kind {
        Replace, // the whole directory: stands in for older changes still waiting
        Amend, // changed rows, on top of what is in
        Note, // nothing of the directory changes (the time stamp, the export)
    };
    // Asked now and then by the work; true when it is to end at once, leaving the directory as
    // it was (the program ends).
    using Stopped = std::function<bool()>;
    // Runs on a worker; false when nothing was changed (the directory is as it was).
    using Work = std::function<bool(const Stopped& stopped)>;
    // On the main thread.
    using Done = std::function<void(bool ok)>;

    // A place in line, taken when the change is asked for; its data may come later. Any thread.
    static quint64 reserve();
    // The change of that place. `done` is always called once, on the main thread and never
    // before this returns. Any thread.
    static void submit(quint64 place, Kind kind, Work work, Done done);
};

} // namespace contacts
