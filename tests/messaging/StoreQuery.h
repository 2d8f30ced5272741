#pragma once

#include <CLNMessage/CLNMessageDBUtil.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <QString>

#include <string>

// The first value of a query on the open message database with one text parameter.
inline QString storeScalar(const std::string& sql, const QString& value)
{
    QString out;
    CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement statement(db.raw(), sql);
        statement.bind(1, value.toStdString());
        if (statement.executeStep()) {
            out = QString::fromStdString(statement.getColumn(0).getString());
        }
    });
    return out;
}
