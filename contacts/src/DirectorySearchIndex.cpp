#include "DirectorySearchIndex.h"

#include "C2BizCaches.h"
#include "PinyinKeys.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>

namespace contacts {

namespace {

constexpr char kSeparator = '\x01';

std::mutex g_indexLock; // guards g_index
std::mutex g_buildLock; // one build at a time
std::shared_ptr<const DirectorySearchIndex> g_index;
std::atomic<std::uint64_t> g_generation { 1 };

void appendField(std::string& text, const QString& field)
{
    if (!field.isEmpty()) {
        text += field.toLower().toStdString();
    }
    text += kSeparator;
}

} // namespace

std::shared_ptr<const DirectorySearchIndex> DirectorySearchIndex::build()
{
    auto index = std::make_shared<DirectorySearchIndex>();
    index->m_generation = g_generation.load();
    index->m_chinese = I18NUtil::isChinese();
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Find();
    index->m_database = queue.get();

    std::vector<EmployEntityPtr> records;
    for (const EmployEntityPtr& employ : queryEmploys("SELECT * FROM employ WHERE state != 1", QString())) {
        // Only the main post of each person is searched.
        if (employ->jobType() == 0) {
            records.push_back(employ);
        }
    }

    // Name order of the result: pinyin sort key in Chinese, the English name otherwise,
    // both without regard to case. Sorting here once lets every search come out ordered.
    std::vector<QString> sortKeys;
    sortKeys.reserve(records.size());
    for (const EmployEntityPtr& employ : records) {
        const QString name = index->m_chinese ? employ->searchNamePy4sort() : employ->nameEng();
        sortKeys.push_back(name.toCaseFolded());
    }
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort(order.begin(), order.end(),
        [&sortKeys](std::size_t a, std::size_t b) { return sortKeys[a] < sortKeys[b]; });

    index->m_records.reserve(records.size());
    index->m_mobileBytes.reserve(records.size());
    index->m_starts.reserve(records.size() + 1);
    index->m_text.reserve(records.size() * 64);
    for (const std::size_t i : order) {
        const EmployEntityPtr& employ = records[i];
        const QString nameChn = employ->nameChn();
        const QString mobile = employ->mobileNumber();
        QString py = employ->searchNamePy();
        py.remove(QLatin1Char(' '));
        index->m_starts.push_back(static_cast<std::uint32_t>(index->m_text.size()));
        appendField(index->m_text, nameChn);
        appendField(index->m_text, employ->nameEng());
        appendField(index->m_text, mobile);
        appendField(index->m_text, py);
        appendField(index->m_text, nameChn.isEmpty() ? QString() : initialsOfPinyin(fastHz2py(nameChn)));
        index->m_records.push_back(employ);
        index->m_mobileBytes.push_back(mobile.toStdString());
    }
    index->m_starts.push_back(static_cast<std::uint32_t>(index->m_text.size()));
    return index;
}

std::shared_ptr<const DirectorySearchIndex> DirectorySearchIndex::current()
{
    const void* database = CLNContactDBUtil::queue4Find().get();
    const bool chinese = I18NUtil::isChinese();
    const auto fresh = [&](const std::shared_ptr<const DirectorySearchIndex>& index) {
        return index && index->m_database == database && index->m_chinese == chinese
            && index->m_generation == g_generation.load();
    };
    {
        std::lock_guard guard(g_indexLock);
        if (fresh(g_index)) {
            return g_index;
        }
    }
    std::lock_guard build(g_buildLock);
    {
        std::lock_guard guard(g_indexLock);
        if (fresh(g_index)) {
            return g_index;
        }
    }
    std::shared_ptr<const DirectorySearchIndex> index = DirectorySearchIndex::build();
    std::lock_guard guard(g_indexLock);
    // A change during the build leaves this index stale; the next search builds again.
    g_index = index;
    return index;
}

void DirectorySearchIndex::invalidate()
{
    ++g_generation;
    std::shared_ptr<const DirectorySearchIndex> old;
    std::lock_guard guard(g_indexLock);
    old.swap(g_index);
}

QList<EmployEntityPtr> DirectorySearchIndex::search(const QString& key) const
{
    QList<EmployEntityPtr> result;
    const QString lowered = key.toLower();
    if (lowered.isEmpty() || lowered.contains(QLatin1Char(kSeparator))) {
        return result;
    }
    const std::string needle = lowered.toStdString();
    std::vector<std::size_t> matches;
    const char* const begin = m_text.data();
    const char* const end = begin + m_text.size();
    const char* from = begin;
    std::size_t record = 0;
    while (from < end) {
        const void* hit = memmem(from, static_cast<std::size_t>(end - from), needle.data(), needle.size());
        if (!hit) {
            break;
        }
        const auto offset = static_cast<std::uint32_t>(static_cast<const char*>(hit) - begin);
        // Hits come in text order, so the record cursor only moves forward.
        if (m_starts[record + 1] <= offset) {
            record = static_cast<std::size_t>(std::upper_bound(m_starts.begin() + std::ptrdiff_t(record), m_starts.end(), offset)
                         - m_starts.begin())
                - 1;
        }
        matches.push_back(record);
        from = begin + m_starts[record + 1];
    }

    bool numeric = !key.isEmpty();
    for (const QChar c : key) {
        numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
    if (numeric && !matches.empty()) {
        // Records whose number holds the key first, nearer the start first, then shorter
        // numbers; the name order of the index decides the rest. A stable bucket pass keeps
        // that order in linear time: positions and lengths of phone numbers are small.
        constexpr std::size_t kSpan = 64; // positions and lengths below this sort by bucket
        const std::string digits = key.toStdString();
        std::vector<std::uint32_t> bucketOf(matches.size());
        std::vector<std::uint32_t> counts(kSpan * kSpan + 2, 0);
        bool bucketable = true;
        for (std::size_t m = 0; m < matches.size(); ++m) {
            const std::string& mobile = m_mobileBytes[matches[m]];
            const std::size_t position = std::string_view(mobile).find(digits);
            std::size_t bucket = kSpan * kSpan; // after every number holding the key
            if (position != std::string_view::npos) {
                bucketable = bucketable && position < kSpan && mobile.size() < kSpan;
                bucket = std::min(position, kSpan - 1) * kSpan + std::min(mobile.size(), kSpan - 1);
            }
            bucketOf[m] = static_cast<std::uint32_t>(bucket);
            ++counts[bucket + 1];
        }
        if (bucketable) {
            for (std::size_t b = 1; b < counts.size(); ++b) {
                counts[b] += counts[b - 1];
            }
            std::vector<std::size_t> ordered(matches.size());
            for (std::size_t m = 0; m < matches.size(); ++m) {
                ordered[counts[bucketOf[m]]++] = matches[m];
            }
            matches.swap(ordered);
        } else {
            // Unusually long numbers: the same order by comparison.
            std::vector<std::size_t> index(matches.size());
            std::iota(index.begin(), index.end(), std::size_t { 0 });
            const auto rank = [&](std::size_t m) {
                const std::string& mobile = m_mobileBytes[matches[m]];
                const std::size_t position = std::string_view(mobile).find(digits);
                return position == std::string_view::npos
                    ? std::pair { std::numeric_limits<std::size_t>::max(), std::size_t { 0 } }
                    : std::pair { position, mobile.size() };
            };
            std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
            std::vector<std::size_t> ordered;
            ordered.reserve(matches.size());
            for (const std::size_t m : index) {
                ordered.push_back(matches[m]);
            }
            matches.swap(ordered);
        }
    }
    result.reserve(static_cast<qsizetype>(matches.size()));
    for (const std::size_t i : matches) {
        result.append(m_records[i]);
    }
    return result;
}

} // namespace contacts
