/*
 * Cuts semicolon-separated text into trimmed lines and fields, from a whole buffer or from pieces
 * arriving one after another. LineCutter buffers the pieces, drops the file's first line and hands
 * on runs of whole lines; DeptFileParser splits each run into lines and fields and copies the
 * fields it keeps into QStrings. Until that copy, lines and fields are views, so the bytes and the
 * deque of rewritten lines must outlive them. A file takes any number of feed() calls and then the
 * closing call, which hands on the rest and resets the cutter.
 */
#include "ArchiveRows.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace contacts {

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimAscii(std::string_view line)
{
    while (!line.empty() && isAsciiSpace(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && isAsciiSpace(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// A text with n line breaks gives n + 1 lines: "a\nb\n" gives "a", "b" and an empty line, and an
// empty text gives one empty line. With afterHeader the first of them is left out.
void appendLines(std::string_view text, std::deque<std::string>& owned, std::vector<std::string_view>& lines,
    bool afterHeader)
{
    std::size_t start = 0;
    bool header = afterHeader;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = trimAscii(text.substr(start, end - start));
        if (!header) {
            if (!line.empty()
                && (static_cast<unsigned char>(line.front()) >= 0x80
                    || static_cast<unsigned char>(line.back()) >= 0x80)) {
                // The byte-wise trim misses Unicode blanks such as U+3000, so a line with a
                // non-ASCII byte at either end is trimmed again as a QString. A deque keeps its
                // earlier strings in place as it grows, so views already handed out stay valid.
                owned.push_back(qs(line).trimmed().toStdString());
                line = owned.back();
            }
            lines.push_back(line);
        }
        header = false;
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
}

std::vector<std::string_view> archiveLines(const QByteArray& bytes, std::deque<std::string>& owned)
{
    std::vector<std::string_view> lines;
    appendLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), owned, lines, true);
    return lines;
}

void FieldSplit::split(std::string_view line)
{
    m_count = 0;
    // Offsets are kept in 32 bits and the end mark is size + 1, so a line too long for that is
    // left with no fields.
    if (line.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return;
    }
    std::size_t start = 0;
    for (;;) {
        if (m_count < kKept) {
            m_starts[static_cast<std::size_t>(m_count)] = static_cast<std::uint32_t>(start);
        }
        ++m_count;
        const std::size_t end = line.find(';', start);
        if (end == std::string_view::npos) {
            // Marks the end as if one more ";" followed: "a;bc" gives the starts 0, 2 and 5, so
            // field 1 runs from 2 to 5 - 1 = 4 and reads "bc".
            if (m_count <= kKept) {
                m_starts[static_cast<std::size_t>(m_count)] = static_cast<std::uint32_t>(line.size() + 1);
            }
            return;
        }
        start = end + 1;
        // The last kept field finds its end through the start of the next one; fields after it are
        // only counted.
        if (m_count == kKept) {
            m_starts[kKept] = static_cast<std::uint32_t>(start);
        }
    }
}

// The line must be the one last given to split(), since only offsets were stored. An index out of
// range reads as empty.
std::string_view FieldSplit::field(std::string_view line, int index) const
{
    if (index < 0 || index >= m_count || index >= kKept) {
        return {};
    }
    const std::size_t from = m_starts[static_cast<std::size_t>(index)];
    const std::size_t to = m_starts[static_cast<std::size_t>(index) + 1] - 1; // the ";" or the end
    return line.substr(from, to - from);
}

// ---- cutting -------------------------------------------------------------------------------

LineCutter::LineCutter(std::function<bool(QByteArray run)> take)
    : m_emit(std::move(take))
{
}

void LineCutter::startFile()
{
    m_pending.clear();
    m_inHeader = true;
    m_skipping = false;
}

bool LineCutter::feed(const char* data, qint64 size)
{
    m_pending.append(data, static_cast<qsizetype>(size));
    return cut(false);
}

bool LineCutter::endFile()
{
    const bool ok = cut(true);
    startFile();
    return ok;
}

// Finds the line break that closes the next run, or -1 to wait for more bytes: the kRunLines-th
// break if it lies within the first kRunBytes, else, once that many bytes are pending, the last
// break before that limit.
qsizetype LineCutter::runEnd() const
{
    const qsizetype limit = std::min(m_pending.size(), kRunBytes);
    qsizetype end = -1;
    int lines = 0;
    for (qsizetype at = m_pending.indexOf('\n'); at >= 0 && at < limit; at = m_pending.indexOf('\n', at + 1)) {
        end = at;
        if (++lines == kRunLines) {
            return end;
        }
    }
    if (m_pending.size() < kRunBytes) {
        return -1; // not full yet
    }
    return end >= 0 ? end : m_pending.indexOf('\n', kRunBytes); // one long line fills the run
}

// Returns false as soon as the callback refuses a run; a run refused before the file's end stays
// in m_pending.
bool LineCutter::cut(bool fileEnded)
{
    for (;;) {
        if (m_inHeader) {
            const qsizetype end = m_pending.indexOf('\n');
            if (end < 0) {
                m_pending.clear(); // still in the header (or a file that is only one)
                return true;
            }
            m_pending.remove(0, end + 1);
            m_inHeader = false;
        }
        if (m_skipping) {
            const qsizetype end = m_pending.indexOf('\n');
            if (end < 0) {
                m_pending.clear();
                if (!fileEnded) {
                    return true;
                }
                m_skipping = false; // the file ends inside the long line: it stays an empty line
            } else {
                m_pending.remove(0, end); // the line break stays: the long line reads as empty
                m_skipping = false;
            }
        }
        // A first line too long to keep reads as an empty one, wherever its end is.
        const qsizetype first = m_pending.indexOf('\n');
        if ((first < 0 ? m_pending.size() : first) > kLongestLine) {
            if (first < 0) {
                m_pending.clear();
                m_skipping = true;
            } else {
                m_pending.remove(0, first);
            }
            continue;
        }
        const qsizetype end = runEnd();
        if (end >= 0) {
            // The closing break is left out of the run, because appendLines() would read one more,
            // empty line after it.
            if (!m_emit(m_pending.left(end))) {
                return false;
            }
            m_pending.remove(0, end + 1);
            continue;
        }
        if (fileEnded) {
            // The rest, to the end of the file: one line at least (an empty one after a last
            // line break).
            return m_emit(std::exchange(m_pending, QByteArray()));
        }
        return true;
    }
}

// ---- the department file ------------------------------------------------------------------

DeptFileParser::DeptFileParser()
    : m_cutter([this](QByteArray run) {
        // The lambda holds this, so the parser must stay at its address. It never refuses a run,
        // so feed() and end() can ignore the cutter's result.
        take(run);
        return true;
    })
{
}

void DeptFileParser::feed(const char* data, qint64 size)
{
    m_cutter.feed(data, size);
}

void DeptFileParser::end()
{
    m_cutter.endFile();
}

void DeptFileParser::take(const QByteArray& run)
{
    std::deque<std::string> owned;
    m_runLines.clear();
    appendLines(std::string_view(run.constData(), static_cast<std::size_t>(run.size())), owned, m_runLines);
    FieldSplit fields;
    for (const std::string_view line : m_runLines) {
        fields.split(line);
        if (fields.count() < kDeptFields) {
            if (m_rejected++ < kNotedRejects) {
                // A UTF-8 character takes at most four bytes, so this cut leaves enough text for
                // kNotedLength, and a character split at the cut falls beyond what left() keeps.
                m_noted.append(qs(line.substr(0, std::min<std::size_t>(line.size(), kNotedLength * 4))).left(kNotedLength));
            }
            continue;
        }
        m_lines.push_back(DeptLine { qs(fields.field(line, 0)), qs(fields.field(line, 1)), qs(fields.field(line, 2)),
            qs(fields.field(line, 4)) });
    }
}

void parseDeptFile(const QByteArray& bytes, DeptFileParser& parser)
{
    constexpr qsizetype kPiece = 64 * 1024;
    for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
        parser.feed(bytes.constData() + at, std::min(kPiece, bytes.size() - at));
    }
    parser.end();
}

} // namespace contacts
