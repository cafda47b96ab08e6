#pragma once
// One prepared statement of the catalogue. Every outside value goes in through Bind; deleting the
// object finalises the statement.

#include <sqlite3.h>

#include <cstdint>
#include <string>

class SQLiteStatement {
public:
    explicit SQLiteStatement(sqlite3_stmt* statement) : m_pStmt(statement) {}
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // True when a row is ready. False when the statement is done (it is then reset, so it can be
    // stepped again) or failed; an error, a busy database or a misuse is shown in a box.
    bool NextRow();
    // Parameter indexes count from 1. Texts are UTF-8 and copied by SQLite.
    bool Bind(int index, int64_t value);
    bool Bind(int index, const std::string& utf8);
    // Runs a statement that returns no rows to its end, then resets it and clears its bindings.
    bool Step();

    // Columns of the current row, counted from 0.
    int64_t ColumnInt64(int column) const;
    std::string ColumnText(int column) const;

private:
    sqlite3_stmt* m_pStmt;
};
