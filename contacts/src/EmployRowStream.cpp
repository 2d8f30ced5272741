#include "EmployRowStream.h"

#include "PinyinKeys.h"

#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <utility>

namespace contacts {

namespace {

QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How often a waiting thread looks whether the import was stopped.
constexpr std::chrono::milliseconds kStopCheck { 20 };

} // namespace

std::string_view EmployLine::key(int which) const
{
    std::size_t offset = 0;
    for (int i = 0; i < which; ++i) {
        offset += keyLengths[std::size_t(i)];
    }
    return std::string_view(keys).substr(offset, keyLengths[std::size_t(which)]);
}

// ---- the stream ----------------------------------------------------------------------------

EmployRowStream::EmployRowStream(Feed feed, const DeptNames& deptNames, bool chinese, const Stopped& stopped)
    : m_deptNames(deptNames)
    , m_chinese(chinese)
    , m_stopped(stopped)
{
    // A thread for each core this process may use, up to four. No core is kept for the
    // inserting thread or the feed, which wait whenever the keys are behind: on two cores the
    // names' pinyin was otherwise computed on one core alone. Cores it may not use are not
    // counted: threads beyond them only queue, and each new one is run ahead of the threads
    // already there (the GUI thread among them).
    const std::size_t parsers = std::clamp<std::size_t>(QThread::idealThreadCount(), 2, 4);
    // Runs fed ahead of the consumer: enough to keep every parser busy while the consumer takes
    // the oldest, each some 128 KiB of text and its parsed rows (300 KB together). Fewer left the
    // inserting thread waiting for a second in seven at 700,000 people on two cores.
    m_window = parsers * 8;
    m_threads.emplace_back([this, feed = std::move(feed)] {
        LineCutter cutter([this](QByteArray run) { return push(std::move(run)); });
        const bool whole = feed(cutter);
        {
            std::lock_guard guard(m_lock);
            m_fed = true;
            m_feedFailed = !whole;
        }
        m_changed.notify_all();
    });
    for (std::size_t t = 0; t < parsers; ++t) {
        m_threads.emplace_back([this] { work(); });
    }
}

EmployRowStream::~EmployRowStream()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

bool EmployRowStream::stopped() const
{
    return m_stop || (m_stopped && m_stopped());
}

bool EmployRowStream::push(QByteArray run)
{
    auto unit = std::make_unique<Unit>();
    unit->text = std::move(run);
    std::unique_lock guard(m_lock);
    while (m_units.size() >= m_window) {
        if (stopped()) {
            return false;
        }
        m_changed.wait_for(guard, kStopCheck);
    }
    if (stopped()) {
        return false;
    }
    m_units.push_back(std::move(unit));
    guard.unlock();
    m_changed.notify_all();
    return true;
}

void EmployRowStream::work()
{
    for (;;) {
        Unit* unit = nullptr;
        {
            std::unique_lock guard(m_lock);
            while (m_parseNext >= m_units.size()) {
                if (stopped() || m_fed) {
                    return;
                }
                m_changed.wait_for(guard, kStopCheck);
            }
            if (stopped()) {
                return;
            }
            unit = m_units[m_parseNext++].get();
        }
        parse(*unit);
        {
            std::lock_guard guard(m_lock);
            unit->parsed = true;
        }
        m_changed.notify_all();
    }
}

void EmployRowStream::parse(Unit& unit) const
{
    std::vector<std::string_view> lines;
    appendLines(std::string_view(unit.text.constData(), static_cast<std::size_t>(unit.text.size())), unit.owned, lines);
    unit.rows.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EmployLine& row = unit.rows[i];
        row.line = lines[i];
        row.fields.split(row.line);
        if (!row.usable()) {
            continue;
        }
        const QString name = textOf(row.field(6));
        const SearchKeys keys = searchKeys(name, m_chinese ? name : textOf(row.field(7)));
        const QString* parts[] = { &keys.py, &keys.py4sort, &keys.numberFull, &keys.numberShort };
        for (std::size_t k = 0; k < 4; ++k) {
            const std::string bytes = parts[k]->toStdString();
            row.keyLengths[k] = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xffff));
            row.keys.append(bytes, 0, row.keyLengths[k]);
        }
        const auto dept = m_deptNames.find(row.field(2));
        row.deptName = dept == m_deptNames.end() ? nullptr : &dept->second;
    }
}

EmployRowStream::Status EmployRowStream::waitForFront()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        if (m_feedFailed) {
            return Status::FeedFailed; // nothing of it is to be written
        }
        if (stopped()) {
            return Status::Stopped;
        }
        if (!m_units.empty() && m_units.front()->parsed) {
            m_unit = m_units.front().get();
            return Status::Row;
        }
        if (m_units.empty() && m_fed) {
            m_unit = nullptr;
            return Status::End;
        }
        m_changed.wait_for(guard, kStopCheck);
    }
}

EmployRowStream::Status EmployRowStream::next()
{
    if (m_started && m_unit) {
        ++m_index;
    }
    m_started = true;
    for (;;) {
        if (!m_unit) {
            const Status status = waitForFront();
            if (status != Status::Row) {
                return status;
            }
            m_index = 0;
        }
        for (; m_index < m_unit->rows.size(); ++m_index) {
            const EmployLine& row = m_unit->rows[m_index];
            if (!row.usable()) {
                ++m_faulty;
                continue;
            }
            const std::string_view state = row.field(3);
            if (state == "0" || state == "2") {
                const std::string_view dept = row.field(8);
                const auto it = m_headCounts.find(dept);
                if (it == m_headCounts.end()) {
                    m_headCounts.emplace(std::string(dept), 1);
                } else {
                    ++it->second;
                }
            }
            return Status::Row;
        }
        // Every row of the front unit is passed: it goes now.
        {
            std::lock_guard guard(m_lock);
            m_units.pop_front();
            --m_parseNext;
        }
        m_changed.notify_all();
        m_unit = nullptr;
    }
}

} // namespace contacts
