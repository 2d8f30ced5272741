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

// One line of "department.txt".
struct DeptLine {
    QString id;
    QString name;
    QString nameEng;
    QString parentId;
};

// The department lines with at least six fields, in file order; the trimmed text of every
// shorter line goes to `rejected`.
std::vector<DeptLine> parseDeptFile(const QByteArray& bytes, QStringList* rejected);

} // namespace contacts
