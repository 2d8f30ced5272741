#pragma once

// The employee rows of a full import as a stream (not installed): the employee files' text is
// fed in pieces, cut into runs of whole lines, parsed with their search keys on worker threads,
// and taken in file order by one consumer (the database's insert), each run going as soon as
// its rows are taken. What the import holds stays within a small window whatever the size of
// the directory or of one file.

#include "ArchiveRows.h"

#include <QByteArray>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace contacts {

// Hash maps keyed by text that are looked up with views into the files' bytes.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;
using DeptNames = TextMap<std::string>; // department id -> display name

// One employee line: a view into its run's bytes (or a trimmed copy) with its field offsets and
// computed keys.
struct EmployLine {
    std::string_view line;
    FieldSplit fields;
    std::string keys; // py, py4sort, numberFull, numberShort, back to back
    std::array<std::uint16_t, 4> keyLengths {};
    const std::string* deptName = nullptr; // display name of the row's department

    bool usable() const { return fields.count() >= kEmployFields; }
    std::string_view field(int index) const { return fields.field(line, index); }
    std::string_view key(int which) const;
};

class EmployRowStream {
public:
    // Runs on a thread of the stream: feeds the employee files in order through the cutter;
    // false when they could not be read whole.
    using Feed = std::function<bool(LineCutter& cutter)>;
    using Stopped = std::function<bool()>;

    enum class Status { Row, End, Stopped, FeedFailed };

    // `deptNames` and `stopped` must outlive the stream.
    EmployRowStream(Feed feed, const DeptNames& deptNames, bool chinese, const Stopped& stopped);
    ~EmployRowStream();
    EmployRowStream(const EmployRowStream&) = delete;
    EmployRowStream& operator=(const EmployRowStream&) = delete;

    // The consumer's side, one thread. next() moves to the next usable row (the first one at
    // the first call), waiting for it to be parsed; Row when there is one (row() then gives it).
    Status next();
    const EmployLine& row() const { return m_unit->rows[m_index]; }

    // Of the rows passed so far: lines with too few fields, and rows counted by department
    // (state "0" or "2", by field 8).
    int faulty() const { return m_faulty; }
    const TextMap<qint64>& headCounts() const { return m_headCounts; }

private:
    struct Unit {
        QByteArray text;
        std::deque<std::string> owned;
        std::vector<EmployLine> rows;
        bool parsed = false; // under m_lock
    };

    bool push(QByteArray run);
    void parse(Unit& unit) const;
    void work();
    bool stopped() const;
    Status waitForFront(); // Row when the front unit is parsed, End at the end

    const DeptNames& m_deptNames;
    const bool m_chinese;
    const Stopped& m_stopped;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Unit>> m_units; // fed, not yet passed by the consumer
    std::size_t m_parseNext = 0; // index into m_units of the next unit to parse
    bool m_fed = false; // the feed has ended
    bool m_feedFailed = false;
    bool m_stop = false;
    std::size_t m_window = 0;

    Unit* m_unit = nullptr; // the consumer's unit (the front one) and row in it
    std::size_t m_index = 0;
    bool m_started = false;
    int m_faulty = 0;
    TextMap<qint64> m_headCounts;

    std::vector<std::thread> m_threads;
};

} // namespace contacts
