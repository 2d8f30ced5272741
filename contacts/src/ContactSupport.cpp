#include "ContactSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <platform/Logger.h>

#include <QCoreApplication>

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

RowReader::RowReader(SQLite::Statement& row)
    : m_row(row)
{
    const int count = row.getColumnCount();
    for (int i = 0; i < count; ++i) {
        m_columns.insert(QString::fromUtf8(row.getColumnName(i)), i);
    }
}

int RowReader::index(const char* column) const
{
    return m_columns.value(QString::fromUtf8(column), -1);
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
