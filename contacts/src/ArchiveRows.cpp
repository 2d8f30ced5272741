#include "ArchiveRows.h"

#include <limits>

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
            if (m_count <= kKept) {
                m_starts[static_cast<std::size_t>(m_count)] = static_cast<std::uint32_t>(line.size() + 1);
            }
            return;
        }
        start = end + 1;
        if (m_count == kKept) {
            m_starts[kKept] = static_cast<std::uint32_t>(start);
        }
    }
}

std::string_view FieldSplit::field(std::string_view line, int index) const
{
    if (index < 0 || index >= m_count || index >= kKept) {
        return {};
    }
    const std::size_t from = m_starts[static_cast<std::size_t>(index)];
    const std::size_t to = m_starts[static_cast<std::size_t>(index) + 1] - 1; // the ";" or the end
    return line.substr(from, to - from);
}

std::vector<DeptLine> parseDeptFile(const QByteArray& bytes, QStringList* rejected)
{
    std::vector<DeptLine> depts;
    std::deque<std::string> owned;
    for (const std::string_view line : archiveLines(bytes, owned)) {
        FieldSplit fields;
        fields.split(line);
        if (fields.count() < kDeptFields) {
            if (rejected) {
                rejected->append(qs(line));
            }
            continue;
        }
        depts.push_back(DeptLine { qs(fields.field(line, 0)), qs(fields.field(line, 1)), qs(fields.field(line, 2)),
            qs(fields.field(line, 4)) });
    }
    return depts;
}

} // namespace contacts
