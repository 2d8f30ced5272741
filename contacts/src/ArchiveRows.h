#pragma once

// The text files of the directory archive, split into lines and fields (not installed).
//
// Kept free of the database and the pinyin keys so the fuzz target can take it alone.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

constexpr int kEmployFields = 22; // an employee line needs at least this many fields
constexpr int kDeptFields = 6; // a department line likewise

// The trimmed lines of a file after its header line. Lines are views into `bytes`, or into
// `owned` for a line whose ends needed Unicode trimming (an ideographic space counts as
// white space too). A file ending in a line break gives a last, empty line.
std::vector<std::string_view> archiveLines(const QByteArray& bytes, std::deque<std::string>& owned);
// Every trimmed line of `text` (the first too, unless `afterHeader`), appended to `lines`, with
// the same views and copies; a text of n line breaks has n + 1 lines.
void appendLines(std::string_view text, std::deque<std::string>& owned, std::vector<std::string_view>& lines,
    bool afterHeader = false);

// Where the fields of one line split at ";" lie (no quoting). Only offsets are kept, so an
// import can hold one per employee line.
class FieldSplit {
public:
    static constexpr int kKept = 26; // fields past these are counted, not kept

    // An empty line is one empty field, as splitting an empty text gives. A line too long
    // for the offsets counts as having no fields.
    void split(std::string_view line);
    int count() const { return m_count; }
    // Field `index` of `line` (the line given to split); empty past the kept or the counted ones.
    std::string_view field(std::string_view line, int index) const;

private:
    std::array<std::uint32_t, kKept + 1> m_starts {}; // start of each kept field, then the end + 1
    int m_count = 0;
};

// Cuts the text of files, fed in pieces, into runs of whole lines (at most kRunLines lines and
// kRunBytes bytes, unless one line is longer), dropping each file's header line; the lines are
// those the whole file would have (a file ending in a line break ends with an empty line). A
// line longer than kLongestLine is kept as an empty (faulty) line, so that no run grows past
// what a line may take.
class LineCutter {
public:
    static constexpr qsizetype kRunBytes = 128 * 1024;
    static constexpr int kRunLines = 1024; // parsed rows take more room than their text
    static constexpr qsizetype kLongestLine = 1024 * 1024;

    // `take` gets a run: lines joined by "\n", without a last line break; false stops the feed.
    explicit LineCutter(std::function<bool(QByteArray run)> take);

    void startFile();
    bool feed(const char* data, qint64 size);
    bool endFile();

private:
    // Where the next run ends (its last line break), or -1 while it is not full.
    qsizetype runEnd() const;
    bool cut(bool fileEnded);

    std::function<bool(QByteArray)> m_emit;
    QByteArray m_pending;
    bool m_inHeader = true;
    bool m_skipping = false; // inside a line too long to keep
};

// One line of "department.txt".
struct DeptLine {
    QString id;
    QString name;
    QString nameEng;
    QString parentId;
};

// "department.txt" read as it is inflated: fed in pieces and cut into runs of lines as the
// employee files are, so that neither the file nor its rejected lines are ever held. The lines
// with at least six fields are kept in file order; shorter ones (a line past kLongestLine among
// them) are counted, and only the first few kept, cut short, for the log.
class DeptFileParser {
public:
    static constexpr int kNotedRejects = 10;
    static constexpr qsizetype kNotedLength = 256; // characters of a noted line

    DeptFileParser();
    DeptFileParser(const DeptFileParser&) = delete;
    DeptFileParser& operator=(const DeptFileParser&) = delete;

    void feed(const char* data, qint64 size);
    // The file ended.
    void end();

    std::vector<DeptLine>& lines() { return m_lines; }
    qint64 rejected() const { return m_rejected; }
    const QStringList& noted() const { return m_noted; }

private:
    void take(const QByteArray& run);

    LineCutter m_cutter;
    std::vector<DeptLine> m_lines;
    qint64 m_rejected = 0;
    QStringList m_noted;
    std::vector<std::string_view> m_runLines; // reused from run to run
};

// The whole file through a DeptFileParser, in pieces as the archive hands them over.
void parseDeptFile(const QByteArray& bytes, DeptFileParser& parser);

} // namespace contacts
