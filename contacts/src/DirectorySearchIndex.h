#pragma once

// The in-memory index behind C2Biz::searchWithKey (not installed).
//
// Search-as-you-type runs a search per key press over the whole directory, so the main-post
// records are read once and kept, sorted by the name order of the result, with their
// lower-cased searchable texts laid out in one buffer that a single memmem pass scans. The
// index is dropped whenever the directory changes (clearEmployCache, a photo update, another
// database) and rebuilt by the next search.

#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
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
    std::size_t size() const { return m_records.size(); }

private:
    std::vector<EmployEntityPtr> m_records; // main posts, in name order
    std::vector<std::string> m_mobileBytes; // UTF-8 numbers as stored, for the numeric-key order
    std::string m_text; // per record: its texts, each followed by '\x01'
    std::vector<std::uint32_t> m_starts; // offset of each record's texts in m_text
    const void* m_database = nullptr; // the read queue the rows came from
    bool m_chinese = true; // the language the order was made for
    std::uint64_t m_generation = 0;
};

} // namespace contacts
