// The baseline of the message benchmarks: the same rows the store would write, inserted with
// one prepared statement in one transaction into a fresh database of the same schema.
#pragma once

#include "BenchSupport.h"

#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCMessageBody.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

// Holds values already converted to UTF-8 and compact JSON, so that work stays outside the timed
// insert. The row owns the buffers the statement later points into.
struct PlainMessageRow {
    std::string msgId, from, to, cid, session, search;
    // Seconds since 1970 with the milliseconds as a fraction: 1700000000123 ms is stored as
    // 1700000000.123.
    double time = 0;
    QByteArray raw;
};

// What differs between the benchmarks: the send state and remote-unread columns.
struct PlainMessageColumns {
    int msgStatus = 0;
    int remoteUnread = -1;
};

// Each message and its body must be non-null, as both are dereferenced unchecked. Rows keep the
// order of the messages.
inline std::vector<PlainMessageRow> plainRowsOf(const QList<MCMessagePtr>& messages)
{
    std::vector<PlainMessageRow> rows;
    rows.reserve(static_cast<std::size_t>(messages.size()));
    for (const MCMessagePtr& m : messages) {
        rows.push_back({ m->msgIdString().toStdString(), m->from().toStdString(), m->to().toStdString(),
            m->conversationIdFromMessage().toStdString(), m->sessionId().toStdString(),
            m->body()->description().toStdString(), m->serverTime().toMSecsSinceEpoch() / 1000.0,
            QJsonDocument::fromVariant(m->rawFromMessage4Saving()).toJson(QJsonDocument::Compact) });
    }
    return rows;
}

// Seconds taken by the insert and its commit (opening and the schema are not counted).
inline double plainInsertSeconds(const std::vector<PlainMessageRow>& rows, PlainMessageColumns columns = {})
{
    // Declared before the connection and removed on return, so every call starts from an empty
    // database.
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() + QStringLiteral("/plain.db")).toUtf8().constData(), &db);
    // Set before BEGIN, because SQLite cannot switch to WAL inside a transaction.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, CLNMessageDBUtil::templateScript().toUtf8().constData(), nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Prepared after the schema exists, since compiling resolves the table and its columns. The
    // ten placeholders are numbered left to right, skipping the literals, so msgStatus is 5 and
    // remoteUnread 6.
    sqlite3_prepare_v2(db,
        "INSERT INTO message(msgId, direction, `from`, `to`, serverTimestamp, chatType, msgStatus, localRead, "
        "remoteUnread, deliver, raw, cid, mimeType, sessionId, searchContent, secret) "
        "VALUES(?,1,?,?,?,10,?,0,?,1,?,?,0,?,?,0)",
        -1, &insert, nullptr);
    for (const PlainMessageRow& r : rows) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the row must stay alive
        // and unchanged through the step; r is therefore a reference into rows.
        sqlite3_bind_text(insert, 1, r.msgId.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, r.from.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, r.to.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, r.time);
        sqlite3_bind_int(insert, 5, columns.msgStatus);
        sqlite3_bind_int(insert, 6, columns.remoteUnread);
        sqlite3_bind_blob(insert, 7, r.raw.constData(), int(r.raw.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 8, r.cid.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 9, r.session.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 10, r.search.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert);
        // A stepped statement must be reset before it can be bound again. Old bindings survive the
        // reset, but the next row overwrites all ten.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Read after COMMIT so its writes count, and before the close, which may checkpoint the WAL.
    const double took = seconds(Clock::now() - start);
    sqlite3_close(db);
    return took;
}

} // namespace bench
