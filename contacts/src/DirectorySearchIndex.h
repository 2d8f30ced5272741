#pragma once

// The in-memory index behind C2Biz::searchWithKey (not installed).
//
// Search-as-you-type runs a search per key press over the whole directory, so the main-post
// records are read once and kept, sorted by the name order of the result, with their
// lower-cased searchable texts laid out in one buffer that a single memmem pass scans. The
// index is dropped whenever the directory changes (clearEmployCache, a photo update, another
// database) and rebuilt by the next search.
//
// Each record also carries a summary of the characters and character pairs in its texts: a
// record can only hold the key when it has every character and pair of the key, so most
// records are passed over without reading their texts (for a key of one letter or digit the
// summary alone decides).
// While a key is typed, each key mostly extends the one before: the last few keys' matches are
// kept, and a key that contains an earlier key is looked for among that key's matches only.

#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

class DirectorySearchIndex {
public:
    // Reads "SELECT * FROM employ WHERE state != 1" through the read queue.
    static std::shared_ptr<const DirectorySearchIndex> build();

    // The current index, built when missing or stale.
    static std::shared_ptr<const DirectorySearchIndex> current();
    static void invalidate();

    QList<EmployEntityPtr> search(const QString& key) const;
    std::size_t size() const { return m_records->size(); }

private:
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
        std::array<std::uint64_t, 2> pairs {};
        bool has(const Signature& key) const
        {
            return (units & key.units) == key.units && (pairs[0] & key.pairs[0]) == key.pairs[0]
                && (pairs[1] & key.pairs[1]) == key.pairs[1];
        }
    };
    static Signature signatureOf(std::string_view text);

    std::vector<std::uint32_t> scan(const std::string& needle, const std::vector<std::uint32_t>* among) const;
    QList<EmployEntityPtr> ordered(const QString& key, const std::vector<std::uint32_t>& found, bool numeric) const;
    bool holds(std::uint32_t record, const std::string& needle) const;

    // Main posts, in name order. Results point into them sharing this one owner: copying a
    // record's own pointer for each of tens of thousands of matches reads as many scattered
    // reference counts, the bulk of a short key's time. A result thus keeps the records of
    // its index alive until the caller lets go of it.
    std::shared_ptr<std::vector<EmployEntityPtr>> m_records = std::make_shared<std::vector<EmployEntityPtr>>();
    std::vector<std::string> m_mobileBytes; // UTF-8 numbers as stored, for the numeric-key order
    std::string m_text; // per record: its texts, each followed by '\x01'
    std::vector<std::uint32_t> m_starts; // offset of each record's texts in m_text
    std::vector<Signature> m_signatures; // character summary of each record's texts
    mutable std::mutex m_recentLock;
    mutable std::deque<Recent> m_recent; // the latest keys first
    const void* m_database = nullptr; // the read queue the rows came from
    bool m_chinese = true; // the language the order was made for
    std::uint64_t m_generation = 0;
};

} // namespace contacts
