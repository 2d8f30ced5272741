#include "DirectorySearchIndex.h"

#include "C2BizCaches.h"
#include "ContactSupport.h"
#include "PinyinKeys.h"

#include <CLNCommon/HanziUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>

#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace contacts {

namespace {

constexpr char kSeparator = '\x01';
constexpr char kWordSeparator = '\x02'; // between the words of the reading kept apart

std::mutex g_indexLock; // guards g_index
std::mutex g_buildLock; // one build at a time
std::shared_ptr<const DirectorySearchIndex> g_index;
std::atomic<std::uint64_t> g_generation { 1 };

// Whether QString's case mappings would change only the ASCII letters of the UTF-8 text: it
// is ASCII and well-formed characters of U+3000 to U+9FFF (Chinese, which has no case).
bool asciiCaseOnly(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c < 0xe3 || c > 0xe9 || text.size() - i < 3 || (bytes[i + 1] & 0xc0) != 0x80 || (bytes[i + 2] & 0xc0) != 0x80) {
            return false;
        }
        i += 3;
    }
    return true;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The stored text lower-cased as QString::toLower() makes it, appended as UTF-8.
void appendLowered(std::string& text, std::string_view field)
{
    if (asciiCaseOnly(field)) {
        const std::size_t from = text.size();
        text.append(field);
        for (std::size_t i = from; i < text.size(); ++i) {
            if (text[i] >= 'A' && text[i] <= 'Z') {
                text[i] = static_cast<char>(text[i] - 'A' + 'a');
            }
        }
    } else {
        text += QString::fromUtf8(field.data(), qsizetype(field.size())).toLower().toStdString();
    }
}

void appendField(std::string& text, std::string_view field)
{
    appendLowered(text, field);
    text += kSeparator;
}

void appendField(std::string& text, const QString& field)
{
    if (!field.isEmpty()) {
        text += field.toLower().toStdString();
    }
    text += kSeparator;
}

// The stored text as QString makes it UTF-8 again (malformed bytes replaced).
std::string wellFormed(std::string_view text)
{
    return isAscii(text) ? std::string(text) : QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString();
}

// The worker thread of background rebuilds. It is joined, after the build under way, while the
// application object still exists: a build can hold the last reference to a database queue, and
// closing one needs Qt's event delivery, which is gone by static destruction.
class Rebuilder {
public:
    static Rebuilder& instance()
    {
        static Rebuilder rebuilder;
        return rebuilder;
    }
    ~Rebuilder() { stop(); }
    // Ends the thread; a build asked for and not begun is dropped. A later request starts afresh.
    void stop()
    {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
            m_stopping = true; // a build under way below the GUI thread is given up
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        std::vector<std::shared_ptr<const DirectorySearchIndex>> retired;
        {
            std::lock_guard guard(m_lock);
            m_stop = false;
            m_stopping = false;
            m_requested = false;
            retired.swap(m_retired);
            m_done.notify_all();
        }
    }
    // Lets go of an index on this thread (a whole directory takes a while to free), after the
    // build under way.
    void retire(std::shared_ptr<const DirectorySearchIndex> index)
    {
        if (!index) {
            return;
        }
        std::lock_guard guard(m_lock);
        m_retired.push_back(std::move(index));
        startLocked();
        m_wake.notify_one();
    }
    // Another build after the one under way, if any (a change may have come after its read).
    void request()
    {
        std::lock_guard guard(m_lock);
        m_requested = true;
        startLocked();
        m_wake.notify_one();
    }
    void start()
    {
        std::lock_guard guard(m_lock);
        startLocked();
    }
    bool busy()
    {
        std::lock_guard guard(m_lock);
        return m_requested || m_running;
    }
    bool stopping() const { return m_stopping.load(); }
    void wait()
    {
        std::unique_lock guard(m_lock);
        m_done.wait(guard, [this] { return m_stop || (!m_requested && !m_running && m_retired.empty() && !m_releasing); });
    }

private:
    // The thread takes the priority of the thread that starts it; startRebuilder() has it
    // started from the GUI thread before any thread working below it asks for a build.
    void startLocked()
    {
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
            if (QCoreApplication::instance()) {
                qAddPostRoutine([] { Rebuilder::instance().stop(); });
            }
        }
    }
    void run()
    {
        // Never lowered: a first index, which a search may wait for, is built on this thread at
        // the default priority; the others on a thread of their own below it (see rebuildNow()).
        pthread_setname_np(pthread_self(), "dirIndex");
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_stop || m_requested || !m_retired.empty(); });
            if (m_stop) {
                m_done.notify_all();
                return;
            }
            if (!m_requested) { // a build goes first: someone may wait for it
                std::vector<std::shared_ptr<const DirectorySearchIndex>> retired;
                retired.swap(m_retired);
                m_releasing = true;
                guard.unlock();
                retired.clear();
                guard.lock();
                m_releasing = false;
                m_done.notify_all();
                continue;
            }
            m_requested = false;
            m_running = true;
            guard.unlock();
            std::shared_ptr<const DirectorySearchIndex> replaced
                = DirectorySearchIndex::rebuildNow([this] { return stopping(); });
            guard.lock();
            m_running = false;
            m_done.notify_all();
            // The new index answers already: letting go of the old one is nobody's wait.
            guard.unlock();
            replaced.reset();
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::vector<std::shared_ptr<const DirectorySearchIndex>> m_retired;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_requested = false;
    bool m_running = false;
    bool m_releasing = false;
    bool m_stop = false;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

void letGo(std::shared_ptr<const DirectorySearchIndex> index)
{
    Rebuilder::instance().retire(std::move(index));
}

constexpr qsizetype kRowsPerSlice = 8192;
constexpr const char* kDirectoryQuery = "SELECT * FROM employ WHERE state != 1";

std::size_t maxThreads()
{
    // The cores this process may use: threads beyond them only queue, each new one run ahead of
    // the threads already there (the GUI thread among them).
    return std::clamp<std::size_t>(std::size_t(std::max(1, QThread::idealThreadCount())), 1, 8);
}

std::size_t buildThreads(std::size_t rows)
{
    return std::clamp<std::size_t>(rows / std::size_t(kRowsPerSlice), 1, maxThreads());
}

// Runs work(0) … work(threads - 1), each on a thread of its own but the first on this one.
void onThreads(std::size_t threads, const std::function<void(std::size_t)>& work)
{
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        workers.emplace_back(work, t);
    }
    work(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
}


// A read-only connection of a build's own on the directory file: the parts of a large
// directory are read side by side, each on one of these.
class DirectoryReader {
public:
    // `stopped` (when given) ends a read under way.
    DirectoryReader(const QString& path, const std::function<bool()>& stopped)
        : m_stopped(stopped)
    {
        const QByteArray file = QFile::encodeName(path);
        if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, 5000);
        if (m_stopped) {
            sqlite3_progress_handler(m_db, 1000, [](void* stopped) {
                return (*static_cast<const std::function<bool()>*>(stopped))() ? 1 : 0;
            }, const_cast<std::function<bool()>*>(&m_stopped));
        }
    }
    ~DirectoryReader()
    {
        if (m_db) {
            sqlite3_close_v2(m_db); // also ends the read transaction
        }
    }
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // Opens a read transaction and answers the range of rowids it sees (first > last when the
    // table is empty).
    std::optional<std::pair<qint64, qint64>> begin()
    {
        if (!m_db || sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return std::nullopt;
        }
        Statement range(m_db, "SELECT (SELECT min(rowid) FROM employ), (SELECT max(rowid) FROM employ)");
        if (!range || sqlite3_step(range.get()) != SQLITE_ROW) {
            return std::nullopt;
        }
        if (sqlite3_column_type(range.get(), 0) == SQLITE_NULL) {
            return std::pair<qint64, qint64> { 1, 0 };
        }
        return std::pair<qint64, qint64> { sqlite3_column_int64(range.get(), 0), sqlite3_column_int64(range.get(), 1) };
    }

    // The directory's rows with rowids from `from` to `to`, in rowid order, in chunks.
    bool read(qint64 from, qint64 to, qsizetype chunkRows, const std::function<void(QList<EmployEntityPtr>&&)>& chunk)
    {
        Statement rows(m_db, "SELECT * FROM employ WHERE state != 1 AND rowid >= ?1 AND rowid <= ?2");
        if (!rows) {
            return false;
        }
        sqlite3_bind_int64(rows.get(), 1, from);
        sqlite3_bind_int64(rows.get(), 2, to);
        return EmployEntity::readEmploysOfStatement(rows.get(), chunkRows, chunk) == SQLITE_DONE;
    }

private:
    struct Statement {
        Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
        ~Statement() { sqlite3_finalize(statement); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        explicit operator bool() const { return statement != nullptr; }
        sqlite3_stmt* get() const { return statement; }
        sqlite3_stmt* statement = nullptr;
    };
    const std::function<bool()>& m_stopped;
    sqlite3* m_db = nullptr;
};

} // namespace

// The first sixteen UTF-16 units of a sort key, four to a number: most comparisons never reach
// the key's own storage. Missing units count as zero, ordering a key before its continuations.
constexpr std::size_t kHeadUnits = 16;
using Head = std::array<std::uint64_t, kHeadUnits / 4>;

// A record on its way into the index, with its keys. Kept small: every record's entry is in
// memory at once during a rebuild, beside the old index and the new one (the texts' summaries
// are made as the index is laid out, the heads of the sort keys kept only in name order).
struct DirectorySearchIndex::Entry {
    RecordKeys keys;
    std::uint32_t textStart = 0; // in the block of the entry's slice
    std::uint32_t textLength = 0;
    EmployEntityPtr record;
};

// The records one thread read (or was given), in name order, their texts laid out in a block.
struct DirectorySearchIndex::Slice {
    QList<EmployEntityPtr> rows; // until keyed
    std::vector<Entry> entries; // in the order read
    std::vector<std::uint32_t> order; // the entries in name order
    std::vector<Head> heads; // of the entries, in name order
    std::vector<std::uint8_t> sameNameAsBefore; // in name order: an entry's sort key equals the one before it
    std::string block;
};

void DirectorySearchIndex::fillSlice(Slice& slice) const
{
    // The head of each key beside its position: most comparisons stay in this array.
    struct Sorted {
        Head head;
        std::uint32_t entry;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(std::size_t(slice.rows.size()));
    slice.entries.reserve(std::size_t(slice.rows.size()));
    slice.block.reserve(std::size_t(slice.rows.size()) * 96); // about a person's texts: grown seldom
    for (const EmployEntityPtr& employ : std::as_const(slice.rows)) {
        // Only the main post of each person is searched.
        if (employ->jobType() != 0) {
            continue;
        }
        Entry& e = slice.entries.emplace_back();
        e.textStart = static_cast<std::uint32_t>(slice.block.size());
        keysOf(*employ, slice.block, e.keys);
        e.textLength = static_cast<std::uint32_t>(slice.block.size() - e.textStart);
        Sorted& named = sorted.emplace_back(Sorted { {}, static_cast<std::uint32_t>(slice.entries.size() - 1) });
        for (qsizetype u = 0; u < qsizetype(kHeadUnits) && u < e.keys.sortKey.size(); ++u) {
            named.head[std::size_t(u / 4)] |= std::uint64_t { e.keys.sortKey.at(u).unicode() } << (48 - 16 * (u % 4));
        }
        e.record = employ;
    }
    // Stable: equal names keep the order the rows were read in.
    std::stable_sort(sorted.begin(), sorted.end(), [&slice](const Sorted& a, const Sorted& b) {
        return a.head != b.head ? a.head < b.head : slice.entries[a.entry].keys.sortKey < slice.entries[b.entry].keys.sortKey;
    });
    // What the merge reads, apart and in name order: the entries themselves are large and stay
    // where they are.
    slice.order.resize(sorted.size());
    slice.heads.resize(sorted.size());
    slice.sameNameAsBefore.assign(sorted.size(), 0);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        slice.order[i] = sorted[i].entry;
        slice.heads[i] = sorted[i].head;
        slice.sameNameAsBefore[i] = i > 0 && sorted[i].head == sorted[i - 1].head
            && slice.entries[sorted[i].entry].keys.sortKey == slice.entries[sorted[i - 1].entry].keys.sortKey;
    }
    slice.rows = {};
}

void DirectorySearchIndex::readThroughQueue(std::deque<Slice>& slices, const Stopped& stopped) const
{
    // The rows come off the read queue in chunks, and worker threads key and sort each chunk
    // as it arrives: turning 100,000 names into texts, pinyin and sort keys overlaps the read.
    std::mutex feedLock;
    std::condition_variable arrived;
    std::size_t taken = 0;
    bool readDone = false;
    const auto work = [&] {
        for (;;) {
            Slice* slice = nullptr;
            {
                std::unique_lock guard(feedLock);
                arrived.wait(guard, [&] { return taken < slices.size() || readDone; });
                if (taken == slices.size()) {
                    return;
                }
                slice = &slices[taken++];
            }
            fillSlice(*slice);
        }
    };
    std::vector<std::thread> workers;
    streamEmploys(kDirectoryQuery, kRowsPerSlice, [&](QList<EmployEntityPtr>&& rows) {
        {
            std::lock_guard guard(feedLock);
            slices.emplace_back().rows = std::move(rows);
        }
        arrived.notify_one();
        if (workers.size() < maxThreads()) {
            workers.emplace_back(work);
        }
    }, stopped);
    {
        std::lock_guard guard(feedLock);
        readDone = true;
    }
    arrived.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

bool DirectorySearchIndex::readInParts(const QString& path, std::deque<Slice>& slices, const Stopped& stopped) const
{
    if (path.isEmpty() || maxThreads() < 2) {
        return false;
    }
    std::vector<std::unique_ptr<DirectoryReader>> readers;
    readers.push_back(std::make_unique<DirectoryReader>(path, stopped));
    const std::optional<std::pair<qint64, qint64>> range = readers.front()->begin();
    if (!range || range->second < range->first) {
        return false;
    }

    // As unsigned numbers: rowids may lie far apart.
    const std::uint64_t span = std::uint64_t(range->second) - std::uint64_t(range->first);
    const auto parts = std::size_t(std::clamp<std::uint64_t>(span / std::uint64_t(kRowsPerSlice), 1, maxThreads()));
    if (parts < 2) {
        return false;
    }
    // The parts' transactions begin one right after another, so they see the same rows unless
    // a commit falls between them; a change committed during a build makes another build follow.
    for (std::size_t p = 1; p < parts; ++p) {
        readers.push_back(std::make_unique<DirectoryReader>(path, stopped));
        if (!readers.back()->begin()) {
            return false;
        }
    }
    std::vector<std::deque<Slice>> read(parts);
    std::vector<std::uint8_t> done(parts, 0);
    const std::uint64_t step = span / parts;
    // A part is one slice (fewer slices make a cheaper merge) unless its rowids lie far apart.
    const qsizetype partRows = qsizetype(std::min<std::uint64_t>(step + 1, 65536));
    onThreads(parts, [&](std::size_t p) {
        const qint64 from = qint64(std::uint64_t(range->first) + step * p);
        const qint64 to = p + 1 == parts ? std::numeric_limits<qint64>::max() : qint64(std::uint64_t(range->first) + step * (p + 1) - 1);
        done[p] = readers[p]->read(from, to, partRows, [&](QList<EmployEntityPtr>&& rows) {
            Slice& slice = read[p].emplace_back();
            slice.rows = std::move(rows);
            fillSlice(slice);
        });
    });
    if (std::find(done.begin(), done.end(), 0) != done.end()) {
        return false;
    }
    // Parts in rowid order keep the order a whole-table read gives.
    for (std::deque<Slice>& part : read) {
        for (Slice& slice : part) {
            slices.push_back(std::move(slice));
        }
    }
    return true;
}

std::shared_ptr<const DirectorySearchIndex> DirectorySearchIndex::build(const Stopped& stopped)
{
    auto index = std::make_shared<DirectorySearchIndex>();
    index->m_generation = g_generation.load();
    index->m_chinese = I18NUtil::isChinese();
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Find();
    index->m_database = queue;
    const auto given = [&stopped] { return stopped && stopped(); };

    // Read in parts side by side where the directory is large enough, else through the queue.
    std::deque<Slice> slices; // what a worker holds stays put while chunks are added
    if (!index->readInParts(queue ? queue->path() : QString(), slices, stopped)) {
        slices.clear();
        if (given()) {
            return nullptr;
        }
        index->readThroughQueue(slices, stopped);
    }
    if (given()) {
        return nullptr;
    }

    // The slices merged into name order; on equal names the earlier slice goes first, which
    // keeps the order the rows were read in.
    std::size_t count = 0;
    for (const Slice& slice : slices) {
        count += slice.entries.size();
    }
    // The index's arrays are sized on threads of their own while the merge runs: first writes
    // to fresh memory are dear, and these are most of the index's memory.
    std::array<std::thread, 4> sizing = {
        std::thread([&index, count] {
            index->m_signatures.resize(count);
            index->m_wordSignatures.resize(count);
            index->m_digitPairs.resize(count);
        }),
        std::thread([&index, count] { index->m_ids.resize(count); }),
        std::thread([&index, count] { index->m_mobileBytes.resize(count); }),
        std::thread([&index, count] {
            index->m_records->resize(count);
            index->m_starts.resize(count + 1);
        }),
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order(count); // (slice, entry)
    {
        std::vector<const Slice*> parts;
        for (const Slice& slice : slices) {
            parts.push_back(&slice);
        }
        // A name as the merge compares it: the head first (most steps stop there), then the key.
        struct Name {
            Head head;
            const QString* key;
            bool operator<(const Name& other) const { return head != other.head ? head < other.head : *key < *other.key; }
        };
        const auto nameAt = [](const Slice& slice, std::size_t at) {
            return Name { slice.heads[at], &slice.entries[slice.order[at]].keys.sortKey };
        };
        // The names cut into ranges at names spread through the largest slice; a range's part of
        // each slice starts at the first name not before its cut, so equal names share a range.
        const std::size_t ranges = std::clamp<std::size_t>(count / std::size_t(kRowsPerSlice), 1, maxThreads());
        const Slice* largest = nullptr;
        for (const Slice* slice : parts) {
            if (!largest || slice->order.size() > largest->order.size()) {
                largest = slice;
            }
        }
        std::vector<std::vector<std::size_t>> bounds(ranges + 1, std::vector<std::size_t>(parts.size(), 0));
        for (std::size_t t = 0; t < parts.size(); ++t) {
            bounds[ranges][t] = parts[t]->order.size();
        }
        for (std::size_t r = 1; r < ranges; ++r) {
            const Name cut = nameAt(*largest, largest->order.size() * r / ranges);
            for (std::size_t t = 0; t < parts.size(); ++t) {
                std::size_t low = bounds[r - 1][t];
                std::size_t high = parts[t]->order.size();
                while (low < high) {
                    const std::size_t middle = low + (high - low) / 2;
                    if (nameAt(*parts[t], middle) < cut) {
                        low = middle + 1;
                    } else {
                        high = middle;
                    }
                }
                bounds[r][t] = low;
            }
        }
        std::vector<std::size_t> firstOut(ranges + 1, 0);
        for (std::size_t r = 0; r < ranges; ++r) {
            firstOut[r + 1] = firstOut[r];
            for (std::size_t t = 0; t < parts.size(); ++t) {
                firstOut[r + 1] += bounds[r + 1][t] - bounds[r][t];
            }
        }
        onThreads(ranges, [&](std::size_t r) {
            const std::size_t none = parts.size();
            std::vector<std::size_t> next = bounds[r];
            const std::vector<std::size_t>& end = bounds[r + 1];
            std::size_t out = firstOut[r];
            while (out < firstOut[r + 1]) {
                std::size_t best = none;
                for (std::size_t t = 0; t < parts.size(); ++t) {
                    if (next[t] < end[t] && (best == none || nameAt(*parts[t], next[t]) < nameAt(*parts[best], next[best]))) {
                        best = t; // on equal names the earliest slice stays
                    }
                }
                // The slice's whole run of this name goes at once (many people share a name).
                const Slice& slice = *parts[best];
                std::size_t& at = next[best];
                do {
                    order[out++] = { std::uint32_t(best), slice.order[at++] };
                } while (at < end[best] && slice.sameNameAsBefore[at]);
            }
        });
    }
    // What only the merge reads goes before the index is laid out.
    for (Slice& slice : slices) {
        slice.order = {};
        slice.heads = {};
        slice.sameNameAsBefore = {};
    }

    for (std::thread& thread : sizing) {
        thread.join();
    }
    // The index laid out in that order, each thread filling a range of positions.
    std::size_t textBytes = 0;
    for (std::size_t p = 0; p < count; ++p) {
        index->m_starts[p] = static_cast<std::uint32_t>(textBytes);
        textBytes += slices[order[p].first].entries[order[p].second].textLength;
    }
    index->m_starts[count] = static_cast<std::uint32_t>(textBytes);
    index->m_text.resize(textBytes);
    const std::size_t threads = buildThreads(count);
    const std::size_t perThread = (count + threads - 1) / threads;
    onThreads(threads, [&](std::size_t t) {
        for (std::size_t p = t * perThread; p < std::min(count, (t + 1) * perThread); ++p) {
            Slice& slice = slices[order[p].first];
            Entry& e = slice.entries[order[p].second];
            std::memcpy(index->m_text.data() + index->m_starts[p], slice.block.data() + e.textStart, e.textLength);
            // The summaries from the texts as laid out: the entries, all at once in memory, stay
            // smaller. The reading kept apart is left out of the texts' summary: its pairs along
            // the words would let many more records through to be read for a key found in the texts.
            const std::string_view texts(index->m_text.data() + index->m_starts[p], e.textLength);
            const std::string_view words = wordsOf(texts);
            Signature& signature = index->m_signatures[p];
            signature = signatureOf(texts.substr(0, texts.size() - words.size() - 1));
            index->m_wordSignatures[p] = signatureOfWords(words);
            // Beside the texts' summary too: most records are passed over without reading the other.
            signature.initials = index->m_wordSignatures[p].initials;
            index->m_digitPairs[p] = digitPairsOf(texts.substr(0, texts.size() - words.size()));
            index->m_ids[p] = { e.keys.idHash, static_cast<std::uint32_t>(p) };
            index->m_mobileBytes[p] = std::move(e.keys.mobile);
            (*index->m_records)[p] = std::move(e.record);
        }
    });
    // The ids sorted while the slices go, each on a thread of its own.
    std::vector<std::thread> ending;
    ending.reserve(slices.size() + 1);
    ending.emplace_back([&index] { std::sort(index->m_ids.begin(), index->m_ids.end()); });
    for (Slice& slice : slices) {
        ending.emplace_back([gone = std::move(slice)] {});
    }
    for (std::thread& thread : ending) {
        thread.join();
    }
    return index;
}

void DirectorySearchIndex::keysOf(const EmployEntity& employ, std::string& text, RecordKeys& keys) const
{
    QString nameChn;
    std::string words;
    employ.readSearchTexts([&](const EmployEntity::SearchTexts& t) {
        std::string py;
        py.reserve(t.searchNamePy.size());
        std::copy_if(t.searchNamePy.begin(), t.searchNamePy.end(), std::back_inserter(py), [](char c) { return c != ' '; });
        appendField(text, t.nameChn);
        appendField(text, t.nameEng);
        appendField(text, t.mobileNumber);
        appendField(text, py);
        appendLowered(words, t.searchNamePy);
        nameChn = QString::fromUtf8(t.nameChn.data(), qsizetype(t.nameChn.size()));
        keys.sortKey = sortKeyOf(m_chinese ? t.searchNamePy4sort : t.nameEng);
        keys.idHash = idHash(t.rawEmployId);
        keys.mobile = wellFormed(t.mobileNumber);
    });
    // Outside the record's lock: the pinyin readings have a lock of their own.
    const QString withUmlaut = nameChn.isEmpty() ? QString() : fastHz2pyWithUmlaut(nameChn);
    const QString plain = withoutUmlaut(withUmlaut);
    appendField(text, plain.isEmpty() ? QString() : initialsOfPinyin(plain));
    // The reading with "ü" where it has one ("v" and "u" type it), when it is the stored one.
    if (withUmlaut.size() == qsizetype(words.size()) && plain != withUmlaut && plain.toStdString() == words) {
        words = withUmlaut.toStdString();
    }
    // Its words apart by a character no key holds, so a key with spaces is not found in it.
    std::replace(words.begin(), words.end(), ' ', kWordSeparator);
    // The reading with its words apart, last: what a key typed along the words is matched on.
    appendField(text, std::string_view(words));
}

std::string_view DirectorySearchIndex::wordsOf(std::string_view texts)
{
    // The last of the texts, each of which ends with the separator.
    if (texts.empty()) {
        return {};
    }
    const std::size_t end = texts.size() - 1;
    const std::size_t before = end == 0 ? std::string_view::npos : texts.rfind(kSeparator, end - 1);
    const std::size_t from = before == std::string_view::npos ? 0 : before + 1;
    return texts.substr(from, end - from);
}

QString DirectorySearchIndex::sortKeyOf(std::string_view source)
{
    if (asciiCaseOnly(source)) {
        std::string folded; // case folding is lower-casing here
        appendLowered(folded, source);
        return QString::fromUtf8(folded.data(), qsizetype(folded.size()));
    }
    return QString::fromUtf8(source.data(), qsizetype(source.size())).toCaseFolded();
}

std::uint64_t DirectorySearchIndex::idHash(std::string_view rawEmployId)
{
    if (!isAscii(rawEmployId)) {
        return idHash(QString::fromUtf8(rawEmployId.data(), qsizetype(rawEmployId.size())));
    }
    std::uint64_t hash = 14695981039346656037ull; // as below: an ASCII byte is its UTF-16 unit
    for (const char c : rawEmployId) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

std::uint64_t DirectorySearchIndex::idHash(const QString& rawEmployId)
{
    // FNV-1a over the UTF-16 units; equal hashes are confirmed against the record's id.
    std::uint64_t hash = 14695981039346656037ull;
    for (const QChar c : rawEmployId) {
        hash = (hash ^ c.unicode()) * 1099511628211ull;
    }
    return hash;
}

namespace {

// An index that may answer for the open database in the interface language, fresh or not.
bool usable(const std::shared_ptr<const DirectorySearchIndex>& index, const std::shared_ptr<corvanel::DbQueue>& queue,
    bool chinese)
{
    return index && index->builtFrom(queue.get(), chinese);
}

} // namespace

bool DirectorySearchIndex::answersMeanwhile(const std::shared_ptr<const DirectorySearchIndex>& index,
    const std::shared_ptr<corvanel::DbQueue>& queue, bool chinese)
{
    return usable(index, queue, chinese) && (index->size() > 0 || index->m_generation == g_generation.load());
}

bool DirectorySearchIndex::builtFrom(const void* queue, bool chinese) const
{
    // The weak pointer tells a closed database from a new one at the same address.
    const std::shared_ptr<corvanel::DbQueue> database = m_database.lock();
    return database && database.get() == queue && m_chinese == chinese;
}

std::shared_ptr<const DirectorySearchIndex> DirectorySearchIndex::current()
{
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Find();
    const bool chinese = I18NUtil::isChinese();
    {
        std::lock_guard guard(g_indexLock);
        if (answersMeanwhile(g_index, queue, chinese)) {
            if (g_index->m_generation != g_generation.load() && !Rebuilder::instance().busy()) {
                Rebuilder::instance().request();
            }
            return g_index;
        }
    }
    // Nothing to answer from: read the rows here, or take the build under way (a first index,
    // built at the default priority: one built below the GUI thread takes no build lock).
    std::lock_guard build(g_buildLock);
    {
        std::lock_guard guard(g_indexLock);
        if (answersMeanwhile(g_index, queue, chinese)) {
            return g_index;
        }
    }
    std::shared_ptr<const DirectorySearchIndex> index = DirectorySearchIndex::build();
    std::shared_ptr<const DirectorySearchIndex> previous;
    {
        std::lock_guard guard(g_indexLock);
        // A change during the build leaves this index stale; a rebuild follows it.
        previous = std::exchange(g_index, index);
    }
    // An index of a closed database holds the whole directory: let go of elsewhere, not here
    // where a search waits.
    letGo(std::move(previous));
    return index;
}

std::shared_ptr<const DirectorySearchIndex> DirectorySearchIndex::rebuildNow(const Stopped& stopped)
{
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Find();
    const bool chinese = I18NUtil::isChinese();
    // An index of an empty directory is no answer to wait beside: the rows that came are read
    // as a first index's.
    const auto answering = [&] {
        std::lock_guard guard(g_indexLock);
        return usable(g_index, queue, chinese) && g_index->size() > 0;
    };
    // Swaps the index in; answers the one it replaced, for the caller to let go of outside the
    // locks.
    const auto publish = [](const std::shared_ptr<const DirectorySearchIndex>& index) {
        std::lock_guard guard(g_indexLock);
        std::shared_ptr<const DirectorySearchIndex> previous = g_index;
        // An index of another open database (a new login meanwhile) is not replaced by this one.
        const std::shared_ptr<corvanel::DbQueue> previousDatabase = previous ? previous->m_database.lock() : nullptr;
        if (!previousDatabase || previousDatabase == index->m_database.lock()) {
            g_index = index;
        }
        return previous;
    };
    {
        // Nothing changed since the index answering was read (a search read it meanwhile).
        std::lock_guard guard(g_indexLock);
        if (usable(g_index, queue, chinese) && g_index->m_generation == g_generation.load()) {
            return nullptr;
        }
    }
    if (answering()) {
        // The old index answers meanwhile and nobody waits for this one: built on a thread of
        // its own below the GUI thread (the threads it starts inherit that), and given up when
        // the database it reads is closed or the program ends. It takes no build lock, so a
        // first index of another login, which a search waits for, is never held back by it.
        const Stopped givenUp = [&stopped, &queue] { return (stopped && stopped()) || queue->isEnding(); };
        std::shared_ptr<const DirectorySearchIndex> index;
        std::thread([&index, &givenUp] {
            pthread_setname_np(pthread_self(), "dirIndexLow");
            lowerThreadPriority();
            index = DirectorySearchIndex::build(givenUp);
        }).join();
        return index ? publish(index) : nullptr;
    }
    // A first index, which a search may be waiting for: built here, at this thread's priority,
    // which is the default (the rebuilding thread is never lowered). It is in before the build
    // lock is let go, so a search that waited for the lock finds it instead of reading the rows
    // once more.
    std::lock_guard build(g_buildLock);
    {
        std::lock_guard guard(g_indexLock);
        if (answersMeanwhile(g_index, queue, chinese)) {
            return nullptr; // a search built it meanwhile; a rebuild follows if it is stale
        }
    }
    const std::shared_ptr<const DirectorySearchIndex> index = DirectorySearchIndex::build();
    return index ? publish(index) : nullptr;
}

void DirectorySearchIndex::invalidate()
{
    ++g_generation;
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Find();
    std::shared_ptr<const DirectorySearchIndex> old;
    {
        std::lock_guard guard(g_indexLock);
        if (usable(g_index, queue, I18NUtil::isChinese())) {
            // The old index answers until the new one is in (one of an empty directory does
            // not: the new rows are read as a first index's, and a search waits for them).
            Rebuilder::instance().request();
            return;
        }
        old.swap(g_index);
    }
    letGo(std::move(old));
}

void DirectorySearchIndex::personChanged(const QString& rawEmployId)
{
    std::vector<EmployEntityPtr> fresh;
    for (const EmployEntityPtr& employ : queryEmploys("SELECT * FROM employ WHERE employId = ?", rawEmployId)) {
        if (employ->state() != 1 && employ->jobType() == 0) {
            fresh.push_back(employ);
        }
    }
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Find();
    std::shared_ptr<const DirectorySearchIndex> index;
    {
        std::lock_guard guard(g_indexLock);
        if (!usable(g_index, queue, I18NUtil::isChinese())) {
            // The next index reads the row as it is now; one being read may have missed it.
            ++g_generation;
            return;
        }
        index = g_index;
    }
    const bool inPlace = index->replaceInPlace(rawEmployId, fresh);
    // A build under way may have read the row before the change: it runs again (each request
    // follows a change of the generation, so a rebuild finds out whether one is still needed).
    if (!inPlace || Rebuilder::instance().busy()) {
        ++g_generation;
        Rebuilder::instance().request();
    }
}

void DirectorySearchIndex::warmUp()
{
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Find();
    if (!queue) {
        return;
    }
    {
        std::lock_guard guard(g_indexLock);
        if (usable(g_index, queue, I18NUtil::isChinese())) {
            return;
        }
    }
    Rebuilder::instance().request();
}

void DirectorySearchIndex::waitForRebuild()
{
    Rebuilder::instance().wait();
}

void DirectorySearchIndex::startRebuilder()
{
    Rebuilder::instance().start();
}

void DirectorySearchIndex::forEachName(const std::function<void(std::string_view)>& name) const
{
    // A few records at a time under the lock that a search's answer takes too, so a search on
    // the GUI thread never waits for the whole directory.
    constexpr std::size_t kChunk = 1024;
    std::vector<EmployEntityPtr> chunk;
    chunk.reserve(kChunk);
    for (std::size_t from = 0; from < m_records->size(); from += kChunk) {
        chunk.clear();
        {
            std::lock_guard guard(m_recordsLock);
            const std::size_t to = std::min(m_records->size(), from + kChunk);
            chunk.assign(m_records->begin() + std::ptrdiff_t(from), m_records->begin() + std::ptrdiff_t(to));
        }
        for (const EmployEntityPtr& record : chunk) {
            record->readSearchTexts([&](const EmployEntity::SearchTexts& t) {
                for (const std::string_view text : { t.nameChn, t.nameEng }) {
                    if (!text.empty()) {
                        name(text);
                    }
                }
            });
        }
    }
}

bool DirectorySearchIndex::replaceInPlace(const QString& rawEmployId, const std::vector<EmployEntityPtr>& fresh) const
{
    const std::uint64_t hash = idHash(rawEmployId);
    std::vector<std::uint32_t> positions;
    for (auto it = std::lower_bound(m_ids.begin(), m_ids.end(), std::pair { hash, std::uint32_t { 0 } });
         it != m_ids.end() && it->first == hash; ++it) {
        positions.push_back(it->second);
    }
    std::lock_guard guard(m_recordsLock);
    Records& records = *m_records;
    std::erase_if(positions, [&](std::uint32_t p) { return records[p]->rawEmployId() != rawEmployId; });
    if (positions.size() != fresh.size()) {
        return false; // a person came, went, or changed posts
    }
    if (positions.empty()) {
        return true;
    }
    if (positions.size() > 1) {
        return false; // which post is which is not worth working out here
    }
    const std::uint32_t p = positions.front();
    const EmployEntity& now = *fresh.front();
    const std::string_view texts = std::string_view(m_text.data(), m_text.size()).substr(m_starts[p], m_starts[p + 1] - m_starts[p]);
    std::string nowTexts;
    RecordKeys nowKeys;
    keysOf(now, nowTexts, nowKeys);
    std::string wasTexts;
    RecordKeys wasKeys;
    keysOf(*records[p], wasTexts, wasKeys);
    if (texts != nowTexts || wasKeys.sortKey != nowKeys.sortKey) {
        return false;
    }
    records.retired.push_back(records[p]);
    records[p] = fresh.front();
    // Remembered answers hold the record replaced.
    std::lock_guard recent(m_recentLock);
    m_recent.clear();
    ++m_recentEpoch;
    return true;
}

namespace {

// The characters of lower-cased UTF-8 text one by one: fn(unit, first byte, byte length), a
// multi-byte character as one unit, a byte that is not well formed as itself.
template <typename Fn>
void forEachUnit(std::string_view text, Fn&& fn)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        std::size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 1;
        if (i + length > size) {
            length = 1;
        }
        std::uint32_t unit = c;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80) {
                length = 1; // not well formed: the byte alone
                unit = c;
                break;
            }
            unit = (unit << 6) ^ bytes[i + k];
        }
        i += length;
        fn(unit, c, length);
    }
}

void addPair(std::array<std::uint64_t, 2>& pairs, std::uint32_t previous, std::uint32_t unit)
{
    const std::uint32_t pair = ((previous * 0x9e3779b1u) ^ unit) * 0x85ebca6bu;
    pairs[(pair >> 31) & 1] |= std::uint64_t { 1 } << ((pair >> 20) & 63);
}

} // namespace

DirectorySearchIndex::Signature DirectorySearchIndex::signatureOf(std::string_view text)
{
    // Characters: bits 0-25 the letters a-z, 26-35 the digits, 36-63 every other character
    // hashed, a multi-byte UTF-8 character as a whole. A name of a few Chinese characters sets
    // few of those, so one such character alone passes over most records only with the 64 bits
    // more that multi-byte characters are hashed into apart. Pairs of neighbouring characters are
    // hashed into 128 bits more, but for pairs of digits, which are kept apart. Texts are
    // lower-cased UTF-8 made from QString, so a key found in a text starts on a character of it
    // and has its characters and pairs. No key holds a separator: it starts no pair.
    constexpr unsigned kOtherBits = 28;
    Signature signature;
    std::uint32_t previous = 0;
    bool first = true;
    forEachUnit(text, [&](std::uint32_t unit, unsigned char c, std::size_t length) {
        if (c == kSeparator || c == kWordSeparator) {
            first = true;
            return;
        }
        const bool digitPair = c >= '0' && c <= '9' && !first && previous >= '0' && previous <= '9';
        if (c >= 'a' && c <= 'z') {
            signature.units |= std::uint64_t { 1 } << (c - 'a');
        } else if (c >= '0' && c <= '9') {
            signature.units |= std::uint64_t { 1 } << (26 + (c - '0'));
        } else {
            signature.units |= std::uint64_t { 1 } << (36 + ((unit * 2654435761u) >> 8) % kOtherBits);
            if (length > 1) {
                signature.wide |= std::uint64_t { 1 } << ((unit * 0x9e3779b1u) >> 26);
            }
        }
        if (!first && !digitPair) {
            addPair(signature.pairs, previous, unit);
        }
        previous = unit;
        first = false;
    });
    return signature;
}

DirectorySearchIndex::DigitPairs DirectorySearchIndex::digitPairsOf(std::string_view text)
{
    DigitPairs digitPairs;
    for (std::size_t at = 1; at < text.size(); ++at) {
        const auto previous = static_cast<unsigned char>(text[at - 1] - '0');
        const auto digit = static_cast<unsigned char>(text[at] - '0');
        if (previous < 10 && digit < 10) {
            digitPairs.add(previous, digit);
        }
    }
    return digitPairs;
}

DirectorySearchIndex::Signature DirectorySearchIndex::signatureOfWords(std::string_view words)
{
    Signature signature = signatureOf(words);
    addWordBoundaries(signature, words);
    for (std::size_t at = 0; at < words.size(); ++at) {
        if (words[at] != kWordSeparator && (at == 0 || words[at - 1] == kWordSeparator)) {
            signature.initials |= initialBit(words[at]);
        }
    }
    // A "ü" of the reading is typed "v" or "u", even both in one key.
    if (words.find("\xC3\xBC") != std::string_view::npos) {
        for (const char* letter : { "v", "u" }) {
            std::string typed(words);
            for (std::size_t at = 0; (at = typed.find("\xC3\xBC", at)) != std::string::npos;) {
                typed.replace(at, 2, letter);
            }
            const Signature as = signatureOf(typed);
            signature.units |= as.units;
            signature.wide |= as.wide;
            signature.pairs[0] |= as.pairs[0];
            signature.pairs[1] |= as.pairs[1];
            addWordBoundaries(signature, typed);
        }
    }
    return signature;
}

void DirectorySearchIndex::addWordBoundaries(Signature& signature, std::string_view words)
{
    // A key typed along the words goes from any character of a word (the end of the part of it
    // typed) to the first character of the next word: those pairs, too, are the record's.
    std::uint32_t wordUnits[64];
    std::size_t inWord = 0;
    bool afterSpace = false;
    forEachUnit(words, [&](std::uint32_t unit, unsigned char c, std::size_t) {
        if (c == kWordSeparator) {
            afterSpace = inWord > 0;
            return;
        }
        if (afterSpace) {
            for (std::size_t k = 0; k < inWord; ++k) {
                addPair(signature.pairs, wordUnits[k], unit);
            }
            inWord = 0;
            afterSpace = false;
        }
        if (inWord < std::size(wordUnits)) {
            wordUnits[inWord++] = unit;
        }
    });
}

bool DirectorySearchIndex::holds(std::uint32_t record, const std::string& needle) const
{
    const char* const from = m_text.data() + m_starts[record];
    const std::size_t length = m_starts[record + 1] - m_starts[record];
    // A record's texts are a few dozen bytes: memmem spends longer setting up than a search
    // for the first byte and a compare take.
    return std::string_view(from, length).find(needle) != std::string_view::npos;
}

bool DirectorySearchIndex::alongWords(std::uint32_t record, const std::string& bare, bool runsToo) const
{
    const std::string_view texts(m_text.data() + m_starts[record], m_starts[record + 1] - m_starts[record]);
    return runsToo ? HanziUtil::matchesPinyinUtf8(bare, wordsOf(texts), kWordSeparator)
                   : HanziUtil::matchesPinyinWordsUtf8(bare, wordsOf(texts), kWordSeparator);
}

std::uint32_t DirectorySearchIndex::initialBit(char first)
{
    const auto c = static_cast<unsigned char>(first);
    return std::uint32_t { 1 } << (c >= 'a' && c <= 'z' ? c - 'a' : c >= '0' && c <= '9' ? 26 + (c - '0') % 5 : 31);
}

std::vector<std::uint32_t> DirectorySearchIndex::scan(const std::string& needle, const std::string& bare,
    const std::vector<std::uint32_t>* among) const
{
    const Signature wanted = signatureOf(needle);
    const DigitPairs wantedDigits = digitPairsOf(needle);
    // One letter or digit has a bit of its own, and so has a pair of digits: the summary is the answer.
    const bool twoDigits = needle.size() == 2 && wantedDigits.any();
    const bool decided = (needle.size() == 1 && wanted.units < (std::uint64_t { 1 } << 36)) || twoDigits;
    // The key without its spaces, for the reading: as it is, or typed along the words.
    const bool spaced = bare != needle;
    const Signature wantedBare = spaced ? signatureOf(bare) : wanted;
    // A run of the reading is found by holds() in the stored reading (without spaces), except a
    // run that types a "ü" of the reading as "v" or "ü".
    const bool runsToo = bare.find('v') != std::string::npos || bare.find("\xC3\xBC") != std::string::npos;
    // Typed along the words, the key starts where a word does.
    const std::uint32_t initial = bare.empty() ? 0 : initialBit(bare.front());
    std::vector<std::uint32_t> matches;
    // Inlined into both loops: a call per record would cost as much as most records' test.
    const auto test = [&](std::uint32_t record) __attribute__((always_inline)) {
        const Signature& signature = m_signatures[record];
        if (signature.has(wanted) && (!wantedDigits.any() || m_digitPairs[record].has(wantedDigits))
            && (decided || holds(record, needle))) {
            matches.push_back(record);
            return;
        }
        if (bare.empty()) {
            return;
        }
        if ((spaced && signature.has(wantedBare) && holds(record, bare))
            || ((runsToo || (signature.initials & initial) != 0) && m_wordSignatures[record].has(wantedBare)
                && alongWords(record, bare, runsToo))) {
            matches.push_back(record);
        }
    };
    if (among) {
        matches.reserve(among->size());
        for (const std::uint32_t record : *among) {
            test(record);
        }
    } else {
        const auto count = static_cast<std::uint32_t>(m_records->size());
        for (std::uint32_t record = 0; record < count; ++record) {
            test(record);
        }
    }
    return matches;
}

QList<EmployEntityPtr> DirectorySearchIndex::search(const QString& key) const
{
    const QString lowered = key.toLower();
    if (lowered.isEmpty() || lowered.contains(QLatin1Char(kSeparator)) || lowered.contains(QLatin1Char(kWordSeparator))) {
        return {};
    }
    bool numeric = true;
    for (const QChar c : key) {
        numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
    const std::string needle = lowered.toStdString();
    std::string bare = needle;
    std::erase(bare, ' ');

    // A key typed before answers as it did; a key that goes on from an earlier one (typing on)
    // is looked for among the earlier key's matches. Only from its start: a key typed along a
    // name's words stops matching when its first letters are cut off ("lwei" finds 李伟, "wei"
    // does too, but "zhaw" finds 张伟 and "aw" does not).
    Matches among;
    std::uint64_t epoch = 0;
    {
        std::lock_guard guard(m_recentLock);
        epoch = m_recentEpoch;
        for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
            if (it->needle == needle && it->numeric == numeric) {
                Recent same = std::move(*it);
                m_recent.erase(it);
                m_recent.push_front(std::move(same));
                return m_recent.front().result;
            }
        }
        for (const Recent& recent : m_recent) {
            if (needle.starts_with(recent.needle) && recent.needle.find_first_not_of(' ') != std::string::npos
                && (!among || recent.matches->size() < among->size())) {
                among = recent.matches;
            }
        }
    }
    auto matches = std::make_shared<const std::vector<std::uint32_t>>(scan(needle, bare, among.get()));
    QList<EmployEntityPtr> result = ordered(key, *matches, numeric);

    std::lock_guard guard(m_recentLock);
    if (epoch != m_recentEpoch) {
        return result; // a record was replaced meanwhile: this answer is not kept
    }
    m_recent.push_front(Recent { needle, numeric, std::move(matches), result });
    constexpr std::size_t kRecentKeys = 8;
    while (m_recent.size() > kRecentKeys) {
        m_recent.pop_back();
    }
    return result;
}

QList<EmployEntityPtr> DirectorySearchIndex::ordered(const QString& key, const std::vector<std::uint32_t>& found,
    bool numeric) const
{
    QList<EmployEntityPtr> result;
    if (found.empty()) {
        return result;
    }
    std::vector<std::uint32_t> reordered;
    const std::vector<std::uint32_t>* order = &found;
    if (numeric) {
        // Records whose number holds the key first, nearer the start first, then shorter
        // numbers; the name order of the index decides the rest. A stable bucket pass keeps
        // that order in linear time: positions and lengths of phone numbers are small.
        constexpr std::size_t kSpan = 64; // positions and lengths below this sort by bucket
        const std::string digits = key.toStdString();
        std::vector<std::uint32_t> bucketOf(found.size());
        std::vector<std::uint32_t> counts(kSpan * kSpan + 2, 0);
        bool bucketable = true;
        for (std::size_t m = 0; m < found.size(); ++m) {
            const std::string& mobile = m_mobileBytes[found[m]];
            const std::size_t position = std::string_view(mobile).find(digits);
            std::size_t bucket = kSpan * kSpan; // after every number holding the key
            if (position != std::string_view::npos) {
                bucketable = bucketable && position < kSpan && mobile.size() < kSpan;
                bucket = std::min(position, kSpan - 1) * kSpan + std::min(mobile.size(), kSpan - 1);
            }
            bucketOf[m] = static_cast<std::uint32_t>(bucket);
            ++counts[bucket + 1];
        }
        reordered.resize(found.size());
        if (bucketable) {
            for (std::size_t b = 1; b < counts.size(); ++b) {
                counts[b] += counts[b - 1];
            }
            for (std::size_t m = 0; m < found.size(); ++m) {
                reordered[counts[bucketOf[m]]++] = found[m];
            }
        } else {
            // Unusually long numbers: the same order by comparison.
            const auto rank = [&](std::uint32_t record) {
                const std::string& mobile = m_mobileBytes[record];
                const std::size_t position = std::string_view(mobile).find(digits);
                return position == std::string_view::npos
                    ? std::pair { std::numeric_limits<std::size_t>::max(), std::size_t { 0 } }
                    : std::pair { position, mobile.size() };
            };
            reordered = found;
            std::stable_sort(reordered.begin(), reordered.end(),
                [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
        }
        order = &reordered;
    }
    result.reserve(static_cast<qsizetype>(order->size()));
    std::lock_guard guard(m_recordsLock);
    const Records& records = *m_records;
    for (const std::uint32_t i : *order) {
        result.append(EmployEntityPtr(m_records, records[i].get()));
    }
    return result;
}

} // namespace contacts
