#include "ContactSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <platform/Logger.h>

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

namespace contacts {

QString text(const char* key)
{
    return QCoreApplication::translate("CLNContact", key);
}

void diag(const QString& line)
{
    if (CLNCommonConfig::getDebugMode()) {
        corvanel::Logger::instance().diagnostic(QStringLiteral("通讯录框架: ") + line);
    }
}

void lowerThreadPriority()
{
    // Linux keeps a niceness per thread. Ten below such a thread takes about a tenth of a core
    // from a busy thread at the default: beside two busy threads on two cores a search index of
    // 100,000 people is read again in some three seconds without holding the GUI thread past
    // 16 ms, where the lowest (about 1.5% of a core) took twenty and more. Counted from the
    // thread's own niceness, so it is below the GUI thread also in a process started with one.
    const id_t thread = static_cast<id_t>(gettid());
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) {
        return;
    }
    setpriority(PRIO_PROCESS, thread, std::min(own + 10, 19));
}

RowReader::RowReader(SQLite::Statement& row)
    : m_row(row)
{
    const int count = row.getColumnCount();
    m_columns.reserve(count);
    for (int i = 0; i < count; ++i) {
        m_columns.append(row.getColumnName(i));
    }
}

int RowReader::index(const char* column) const
{
    const auto count = static_cast<int>(m_columns.size());
    for (int n = 0; n < count; ++n) {
        const int i = (m_next + n) % count;
        if (std::strcmp(m_columns[i], column) == 0) {
            m_next = i + 1 == count ? 0 : i + 1;
            return i;
        }
    }
    return -1;
}

bool RowReader::has(const char* column) const
{
    return index(column) >= 0;
}

QString RowReader::text(const char* column) const
{
    const int i = index(column);
    if (i < 0) {
        return {};
    }
    const SQLite::Column value = m_row.getColumn(i);
    if (value.isNull()) {
        return {};
    }
    return QString::fromUtf8(value.getText(""), value.getBytes());
}

bool RowReader::utf8(const char* column, const char*& bytes, qsizetype& size) const
{
    const int i = index(column);
    if (i < 0) {
        return false;
    }
    const SQLite::Column value = m_row.getColumn(i);
    if (value.isNull()) {
        return false;
    }
    bytes = value.getText("");
    size = value.getBytes();
    return true;
}

qint64 RowReader::int64(const char* column) const
{
    const int i = index(column);
    return i < 0 ? 0 : static_cast<qint64>(m_row.getColumn(i).getInt64());
}

bool RowReader::boolean(const char* column) const
{
    return int64(column) != 0;
}

ResetOnExit::~ResetOnExit()
{
    try {
        statement.reset();
    } catch (const SQLite::Exception&) {
        // reset() repeats the last step's error; the step already reported it.
    }
}

} // namespace contacts
