#pragma once

// Helpers shared by the contacts library's sources (not installed).

#include <QString>
#include <QVarLengthArray>

#include <string>

namespace SQLite {
class Statement;
}

namespace contacts {

// A text of the localisation tables, keyed by its Chinese wording; the key itself when the
// tables have none.
QString text(const char* key);

// A diagnostic line "通讯录框架: ..." (written only in the common library's debug mode).
void diag(const QString& line);

// Puts the calling thread below the GUI thread for the rest of its life (threads it starts
// afterwards inherit it): for directory work nobody waits for (a search index read again while
// the old one answers), which on two busy cores would otherwise hold the window back. It cannot
// be raised again, so work someone waits for never runs on such a thread.
void lowerThreadPriority();

// Reads the current row of a statement by column name; a column the statement does not
// return, or SQL NULL, reads as empty.
class RowReader {
public:
    explicit RowReader(SQLite::Statement& row);

    bool has(const char* column) const;
    QString text(const char* column) const; // null QString for NULL or a missing column
    // The UTF-8 bytes of a text column, valid until the statement moves; false (and nothing
    // set) for NULL or a missing column.
    bool utf8(const char* column, const char*& bytes, qsizetype& size) const;
    qint64 int64(const char* column) const;
    bool boolean(const char* column) const;

private:
    int index(const char* column) const;
    SQLite::Statement& m_row;
    // The statement's own column names; readers ask for columns mostly in the order the
    // table has them, so the search starts after the column found last.
    QVarLengthArray<const char*, 32> m_columns;
    mutable int m_next = 0;
};

// Resets a kept statement when its use ends: a statement left mid-step would hold the
// connection's read lock and keep the other connection of the file from committing.
struct ResetOnExit {
    explicit ResetOnExit(SQLite::Statement& st)
        : statement(st)
    {
    }
    ~ResetOnExit();
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;
    SQLite::Statement& statement;
};

} // namespace contacts
