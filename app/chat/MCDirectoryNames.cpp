#include "chat/MCDirectoryNames.h"

#include "shell/AppNotifications.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/DbQueue.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The names of one directory as hashes of their text, sorted; a name is looked up by the hash
// of the text it would be. A 64-bit hash keeps 200,000 names in a few MiB, and a collision
// would only isolate a few more characters.
struct DirectoryNameSet {
    std::weak_ptr<corvanel::DbQueue> database; // the directory they were read from
    std::vector<std::size_t> hashes;
    std::vector<qsizetype> lengths; // of the names, longest first

    bool contains(QStringView text) const { return std::binary_search(hashes.begin(), hashes.end(), qHash(text)); }
};

struct DirectoryNamesState {
    std::mutex lock; // the pointer and the flags below only, never held over a read
    std::shared_ptr<const DirectoryNameSet> names;
    bool reading = false;
    bool again = false; // a change came while a read was under way
    std::condition_variable idle;
    std::atomic<std::uint64_t> generation { 0 };
};

DirectoryNamesState& namesState()
{
    static DirectoryNamesState instance;
    return instance;
}

std::shared_ptr<const DirectoryNameSet> readDirectoryNames(const std::shared_ptr<corvanel::DbQueue>& database)
{
    auto names = std::make_shared<DirectoryNameSet>();
    names->database = database;
    if (!database) {
        return names;
    }
    std::vector<qsizetype> lengths;
    C2Biz::forEachSearchedName([&](std::string_view utf8) {
        const QString name = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (name.trimmed().size() > 1) {
            names->hashes.push_back(qHash(QStringView(name)));
            lengths.push_back(name.size());
        }
    });
    std::sort(names->hashes.begin(), names->hashes.end());
    names->hashes.erase(std::unique(names->hashes.begin(), names->hashes.end()), names->hashes.end());
    names->hashes.shrink_to_fit();
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    names->lengths = std::move(lengths);
    return names;
}

// Reads until no change came during the read, then swaps the names in and tells the screens.
void readNamesLoop()
{
    DirectoryNamesState& s = namesState();
    std::shared_ptr<const DirectoryNameSet> fresh;
    for (;;) {
        {
            std::lock_guard guard(s.lock);
            s.again = false;
        }
        fresh = readDirectoryNames(CLNContactDBUtil::queue4Find());
        std::lock_guard guard(s.lock);
        if (!s.again) {
            s.names.swap(fresh);
            ++s.generation;
            s.reading = false;
            s.idle.notify_all();
            break;
        }
    }
    fresh.reset(); // the names replaced, let go of here rather than by a reader
    corvanel::NotificationCenter::defaultCenter().postOnMain(kNotifyDirectoryNamesChanged);
}

// Starts a read unless one is under way; `again`: a read under way may have missed a change,
// so another follows it.
void requestNamesRead(bool again)
{
    DirectoryNamesState& s = namesState();
    {
        std::lock_guard guard(s.lock);
        if (s.reading) {
            s.again = s.again || again;
            return;
        }
        s.reading = true;
    }
    corvanel::Dispatch::global(&readNamesLoop);
}

void forgetNames()
{
    DirectoryNamesState& s = namesState();
    std::shared_ptr<const DirectoryNameSet> gone;
    std::lock_guard guard(s.lock);
    gone.swap(s.names);
    s.again = s.reading; // a read under way may be of the directory just closed
    ++s.generation;
}

} // namespace

void MCDirectoryNames::follow()
{
    static const bool following = [] {
        auto& center = corvanel::NotificationCenter::defaultCenter();
        center.addObserver(kNotifyContactUpdated, [](const corvanel::Notification&) { reload(); });
        center.addObserver(kNotifyOnLogout, [](const corvanel::Notification&) { forgetNames(); });
        return true;
    }();
    Q_UNUSED(following);
}

QString MCDirectoryNames::longestAt(QStringView text)
{
    follow();
    const std::shared_ptr<corvanel::DbQueue> database = CLNContactDBUtil::queue4Find();
    if (!database) {
        return {};
    }
    std::shared_ptr<const DirectoryNameSet> names;
    {
        DirectoryNamesState& s = namesState();
        std::lock_guard guard(s.lock);
        names = s.names;
    }
    if (!names || names->database.lock() != database) {
        requestNamesRead(false);
        return {};
    }
    for (const qsizetype length : names->lengths) {
        if (length <= text.size() && names->contains(text.left(length))) {
            return text.left(length).toString();
        }
    }
    return {};
}

std::uint64_t MCDirectoryNames::generation()
{
    return namesState().generation.load();
}

void MCDirectoryNames::reload()
{
    requestNamesRead(true);
}

void MCDirectoryNames::waitForReload()
{
    DirectoryNamesState& s = namesState();
    std::unique_lock guard(s.lock);
    s.idle.wait(guard, [&] { return !s.reading; });
}
