#pragma once

// Helpers shared by the chat service, the conversation and the conversation list (not
// installed).

#include "StoreLog.h"

#include <CLNMessage/MCMessage.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <platform/Clock.h>
#include <platform/DbQueue.h>

#include <string>

namespace messaging::store {

// The application's translation of a Chinese-keyed text; the key itself when there is none.
inline QString localized(const char* key)
{
    return QCoreApplication::translate("CLNMessage", key);
}

inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

inline QString columnText(SQLite::Statement& statement, int index)
{
    return QString::fromStdString(statement.getColumn(index).getString());
}

// Seconds since 1970 with the fraction kept; 0 for no time.
inline double secondsOf(const QDateTime& time)
{
    return time.isValid() ? static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

inline QDateTime dateOfSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0), Qt::UTC);
}

inline double nowSeconds()
{
    return corvanel::Clock::nowSeconds();
}

// What a log line may say about a message: id, kind and body length, never the body text.
inline QString messageSummary(const MCMessagePtr& message)
{
    const qsizetype length = message->body() ? message->body()->description().size() : 0;
    return QStringLiteral("kind %1, %2 chars").arg(message->mimeType()).arg(length);
}

// Runs one statement with the values bound in order (bool as 0/1, integers, reals, text, null);
// false on failure, with SQLite's message in `error`.
inline bool runBound(corvanel::Database& db, const char* sql, const QVariantList& values, QString* error = nullptr)
{
    try {
        SQLite::Statement statement(db.raw(), sql);
        int index = 1;
        for (const QVariant& value : values) {
            switch (value.typeId()) {
            case QMetaType::Bool:
                statement.bind(index, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
                statement.bind(index, static_cast<int64_t>(value.toLongLong()));
                break;
            case QMetaType::Double:
                statement.bind(index, value.toDouble());
                break;
            default:
                if (value.isNull()) {
                    statement.bind(index);
                } else {
                    statement.bind(index, utf8(value.toString()));
                }
            }
            ++index;
        }
        statement.exec();
        return true;
    } catch (const SQLite::Exception& e) {
        if (error) {
            *error = QString::fromUtf8(e.what());
        }
        return false;
    }
}

} // namespace messaging::store
