#pragma once

// The in-memory index behind C2Biz::searchWithKey (not installed).
//
// Search-as-you-type runs a search per key press over the whole directory, so the main-post
// records are read once and kept, sorted by the name order of the result, with their
// lower-cased searchable texts laid out in one buffer that a single pass scans.
//
// Search runs on the GUI thread, so it never waits for a rebuild when an index of the same
// database and language exists: a change of the whole directory (clearEmployCache after a
// synchronisation or an import) rebuilds it on a worker thread while the old index keeps
// answering, and a change of one person whose searched texts stay the same (a new picture)
// swaps that record in place. Only the first search on a database (or in another language)
// reads the rows itself, and so does the first after the first directory came into an empty
// database (an empty index has nothing to answer meanwhile): both are read at the default
// priority, the rebuilds below it.
//
// Each record also carries a summary of the characters and character pairs in its texts: a
// record can only hold the key when it has every character and pair of the key, so most
// records are passed over without reading their texts (for a key of one letter or digit the
// summary alone decides, as it does for a key of two digits, whose pairs have bits of their own).
// Names are also found by their reading typed as people type it (HanziUtil::matchesPinyin, the
// rule of every search by name): the key without its spaces is looked for in the reading without
// spaces, and along its words, which each record keeps apart as its last text; the summary then
// also holds the pairs such a key may have where it passes from one word to the next, and the
// first characters of the words (a key typed along them starts with one); it is a summary of
// its own, so the texts' summary lets no more records through than the texts need. The reading kept apart
// has "ü" where the pinyin does (the stored one writes "u"), so "v" types it too.
// While a key is typed, each key mostly extends the one before: the last few keys' matches are
// kept, and a key that goes on from an earlier key is looked for among that key's matches only.

#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanel {
class DbQueue;
}

namespace contacts {

// Sizing a vector of plain values leaves them uninitialised (they are written right after).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

class DirectorySearchIndex {
public:
    // Reads the rows of "SELECT * FROM employ WHERE state != 1" (a large directory in parts side
    // by side, each on a read-only connection of its own), keying them on the threads that read,
    // which start from the calling thread and so run at its priority. nullptr when `stopped`
    // said so before it was done.
    using Stopped = std::function<bool()>;
    static std::shared_ptr<const DirectorySearchIndex> build(const Stopped& stopped = {});

    // The index of the open database in the interface language; built here only when there
    // is none, otherwise answered at once (possibly while a rebuild is under way).
    static std::shared_ptr<const DirectorySearchIndex> current();
    // The whole directory changed: rebuilt in the background.
    static void invalidate();
    // The rows of one person changed: followed in place, or rebuilt in the background when
    // the change moves the person in the index.
    static void personChanged(const QString& rawEmployId);
    // Builds the index in the background when there is none for the open database, so the
    // first search finds it ready (or waits only for the rest of that build).
    static void warmUp();
    // Waits until no rebuild is pending or under way, and an index let go of is gone.
    static void waitForRebuild();
    // Starts the thread that builds indexes, when it is not running, from the calling thread: a
    // thread takes its creator's priority, and this one must work at the default priority (call
    // it from the GUI thread, as the database opens, before any lowered thread asks for a build).
    static void startRebuilder();

    // Builds and publishes a fresh index (the worker thread's job); answers the index it
    // replaced, for the caller to let go of outside the locks. A first index, which a search may
    // wait for, is built at the caller's priority; one that replaces an index answering meanwhile
    // is built below the GUI thread, and given up when `stopped` says so (the program ends) or
    // the database it reads is closed.
    static std::shared_ptr<const DirectorySearchIndex> rebuildNow(const Stopped& stopped = {});

    QList<EmployEntityPtr> search(const QString& key) const;
    // Each record's Chinese and English name as stored (UTF-8); empty names left out.
    void forEachName(const std::function<void(std::string_view)>& name) const;
    bool builtFrom(const void* queue, bool chinese) const;
    std::size_t size() const { return m_records->size(); }

private:
    // The index may answer for the open database in the interface language until a fresh one
    // is in: it holds rows, or it is as fresh as the directory (an index of an empty directory
    // that changed since has nothing to answer with, and the change is read as a first index).
    // Called with the index lock held.
    static bool answersMeanwhile(const std::shared_ptr<const DirectorySearchIndex>& index,
        const std::shared_ptr<corvanel::DbQueue>& queue, bool chinese);

    using Matches = std::shared_ptr<const std::vector<std::uint32_t>>; // records, in index order
    struct Recent {
        std::string needle; // the lower-cased key as UTF-8
        bool numeric = false;
        Matches matches;
        QList<EmployEntityPtr> result; // in result order; shared with the callers
    };

    // The character summary of a text (see above).
    struct Signature {
        std::uint64_t units = 0;
        std::uint64_t wide = 0; // the characters of more than one byte, hashed apart
        std::array<std::uint64_t, 2> pairs {};
        // The first characters of the reading's words (initialBit()): a key typed along the
        // words starts with one of them.
        std::uint32_t initials = 0;
        bool has(const Signature& key) const
        {
            return (units & key.units) == key.units && (wide & key.wide) == key.wide
                && (pairs[0] & key.pairs[0]) == key.pairs[0] && (pairs[1] & key.pairs[1]) == key.pairs[1];
        }
    };
    // Pairs of neighbouring digits, each with a bit of its own (a phone number's pairs would
    // crowd the hashed pairs, and a key of two digits is then answered by the summary alone).
    struct DigitPairs {
        std::array<std::uint64_t, 2> bits {};
        void add(unsigned first, unsigned second)
        {
            const unsigned at = first * 10 + second;
            bits[at >> 6] |= std::uint64_t { 1 } << (at & 63);
        }
        bool any() const { return (bits[0] | bits[1]) != 0; }
        bool has(const DigitPairs& key) const
        {
            return (bits[0] & key.bits[0]) == key.bits[0] && (bits[1] & key.bits[1]) == key.bits[1];
        }
    };
    // Pairs of digits are left out of the summary: digitPairsOf() keeps them.
    static Signature signatureOf(std::string_view text);
    static DigitPairs digitPairsOf(std::string_view text);
    // The summary of the reading kept apart: its characters and pairs, the pairs a key typed
    // along its words may hold, its words' first characters, and all that with "v" for a "ü".
    static Signature signatureOfWords(std::string_view words);
    // Adds the pairs a key typed along the words of the reading `words` may hold.
    static void addWordBoundaries(Signature& signature, std::string_view words);
    // The reading with its words apart: the last of a record's texts.
    static std::string_view wordsOf(std::string_view texts);

    struct Entry;
    struct Slice;
    // Computes the keys of the slice's rows (main posts only) and their name order.
    void fillSlice(Slice& slice) const;
    // The directory's rows keyed into slices, in the order the table holds them: read through
    // the read queue, or in parts side by side on connections of the build's own (false when
    // the directory is too small for parts or a part could not be read).
    void readThroughQueue(std::deque<Slice>& slices, const Stopped& stopped) const;
    bool readInParts(const QString& path, std::deque<Slice>& slices, const Stopped& stopped) const;

    // The records holding `needle`, or matching `bare` (the needle without its spaces) as a
    // reading typed (HanziUtil::matchesPinyin).
    std::vector<std::uint32_t> scan(const std::string& needle, const std::string& bare,
        const std::vector<std::uint32_t>* among) const;
    // `runsToo`: also as a run of the reading without spaces, which the stored reading (and so
    // holds()) answers already unless the key types a "ü" of the reading another way.
    bool alongWords(std::uint32_t record, const std::string& bare, bool runsToo) const;
    static std::uint32_t initialBit(char first);
    // Swaps in the fresh main-post records of one id when its texts and sort key are
    // unchanged; false when the index has to be rebuilt instead.
    bool replaceInPlace(const QString& rawEmployId, const std::vector<EmployEntityPtr>& fresh) const;
    // What a record is found and ordered by, besides its searched texts.
    struct RecordKeys {
        QString sortKey; // case-folded: the pinyin sort key in Chinese, the English name otherwise
        std::uint64_t idHash = 0;
        std::string mobile; // UTF-8, for the numeric-key order
    };
    // The searched texts of a record, each followed by the separator, appended to `text`, and
    // its other keys; read from the record's UTF-8 at once.
    void keysOf(const EmployEntity& employ, std::string& text, RecordKeys& keys) const;
    static QString sortKeyOf(std::string_view source);
    static std::uint64_t idHash(const QString& rawEmployId);
    static std::uint64_t idHash(std::string_view rawEmployId);
    QList<EmployEntityPtr> ordered(const QString& key, const std::vector<std::uint32_t>& found, bool numeric) const;
    bool holds(std::uint32_t record, const std::string& needle) const;

    // Main posts, in name order. Results point into them sharing this one owner: copying a
    // record's own pointer for each of tens of thousands of matches reads as many scattered
    // reference counts, the bulk of a short key's time. A result thus keeps the records of
    // its index alive until the caller lets go of it; a record replaced in place moves to
    // `retired` so results made before still point at a live object.
    struct Records : std::vector<EmployEntityPtr> {
        std::vector<EmployEntityPtr> retired;
    };
    std::shared_ptr<Records> m_records = std::make_shared<Records>();
    mutable std::mutex m_recordsLock; // guards the elements of m_records once published
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_ids; // (hash of the raw id, record), sorted
    std::vector<std::string> m_mobileBytes; // UTF-8 numbers as stored, for the numeric-key order
    // Per record: its texts, each followed by '\x01'. Not zeroed when sized: the threads that lay
    // the index out write it first, and so share the cost of touching its pages.
    std::vector<char, UninitialisedAllocator<char>> m_text;
    std::vector<std::uint32_t> m_starts; // offset of each record's texts in m_text
    std::vector<Signature> m_signatures; // character summary of each record's texts, the reading kept apart left out
    std::vector<Signature> m_wordSignatures; // summary of each record's reading kept apart
    std::vector<DigitPairs> m_digitPairs; // of each record's texts, the reading kept apart left out
    mutable std::mutex m_recentLock;
    mutable std::deque<Recent> m_recent; // the latest keys first
    mutable std::uint64_t m_recentEpoch = 0; // counts replacements; guarded by m_recentLock
    std::weak_ptr<corvanel::DbQueue> m_database; // the read queue the rows came from
    bool m_chinese = true; // the language the order was made for
    std::uint64_t m_generation = 0;
};

} // namespace contacts
