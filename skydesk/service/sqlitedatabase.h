#pragma once
// The catalogue's connection ("data.db"): everything that runs SQL goes through Prepare and
// Execute. Values never go into SQL texts; they are bound to prepared statements.

#include <sqlite3.h>

#include <string>

#include "skydesk/service/sqlitestatement.h"

class SQLiteDatabase {
public:
    SQLiteDatabase() = default;
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Opens the file read-write, creating it when missing. Returns SQLite's result code.
    int Open(const std::string& utf8Path);
    void Close();
    bool IsOpen() const { return m_pDb != nullptr; }

    // A new statement (the caller deletes it), or null when the SQL does not compile or holds no
    // statement; LastError() then tells why.
    SQLiteStatement* Prepare(const std::string& sql);
    // Sets a busy time-out of 100 ms, then runs the text (one or more statements).
    bool Execute(const std::string& sql);

    // The result code of the last failed call on the connection.
    int LastError() const;

    sqlite3* Handle() const { return m_pDb; }

private:
    sqlite3* m_pDb = nullptr;
};
