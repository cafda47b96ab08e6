/*
 * Owns one SQLite connection. Open replaces any earlier connection, Prepare hands out statements
 * the caller must delete, and Execute runs whole SQL texts; the destructor closes the connection.
 */
#include "skydesk/service/sqlitedatabase.h"

#include <stdexcept>

#include "skydesk/service/helpers.h"

namespace {

// Another process or an open statement holding a lock gets this long before a call gives up.
constexpr int kBusyTimeoutMs = 100;

}  // namespace

SQLiteDatabase::~SQLiteDatabase() {
    Close();
}

int SQLiteDatabase::Open(const std::string& utf8Path) {
    Close();
    int result =
        sqlite3_open_v2(utf8Path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite can return a handle even when opening fails, and closing it here keeps IsOpen false.
    // LastError then reports SQLITE_CANTOPEN, so only the returned code tells why the open failed.
    if (result != SQLITE_OK) Close();
    return result;
}

void SQLiteDatabase::Close() {
    if (m_pDb != nullptr) sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
}

SQLiteStatement* SQLiteDatabase::Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    try {
        if (m_pDb == nullptr) throw std::runtime_error("database is not open");
        // The legacy interface: no silent re-preparation after a schema change.
        if (sqlite3_prepare(m_pDb, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_pDb));
        // Text that is empty or holds only a comment compiles to no statement, without an error.
        if (statement == nullptr) throw std::runtime_error("stmt_ is 0");
        return new SQLiteStatement(statement);
    } catch (const std::exception& error) {
        // Reached on every failure. Finalising a null statement does nothing.
        sqlite3_finalize(statement);
        DebugLogA("%s\n", error.what());
        return nullptr;
    }
}

bool SQLiteDatabase::Execute(const std::string& sql) {
    if (m_pDb == nullptr) return false;
    // The timeout stays set on the connection, so statements stepped afterwards also wait up to
    // 100 ms for a lock.
    sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
    return sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

int SQLiteDatabase::LastError() const {
    return m_pDb != nullptr ? sqlite3_errcode(m_pDb) : SQLITE_CANTOPEN;
}
