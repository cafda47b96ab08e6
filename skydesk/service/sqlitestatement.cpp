/*
 * Wraps one prepared statement. Values go in with Bind; then either NextRow and the Column getters
 * read the rows, or Step runs the statement once. A finished NextRow loop and every Step leave the
 * statement reset for another run.
 */
#include "skydesk/service/sqlitestatement.h"

#include "platform/gui/messagebox.h"
#include "skydesk/service/helpers.h"

namespace {

void ShowErrorBox(const char* text) {
    // No owner and the system's default title.
    win::MessageBox(nullptr, Utf8ToWString(text), L"Error", win::MB_OK);
}

}  // namespace

SQLiteStatement::~SQLiteStatement() {
    sqlite3_finalize(m_pStmt);
}

bool SQLiteStatement::NextRow() {
    int result = sqlite3_step(m_pStmt);
    switch (result) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            // Only a completed run is reset. After an error, a busy database or a misuse, the
            // statement stays where it stopped.
            sqlite3_reset(m_pStmt);
            return false;
        case SQLITE_ERROR:
            ShowErrorBox("SQLiteStatement::NextRow SQLITE_ERROR");
            return false;
        case SQLITE_BUSY:
            ShowErrorBox("SQLiteStatement::NextRow SQLITE_BUSY");
            return false;
        case SQLITE_MISUSE:
            ShowErrorBox("SQLiteStatement::NextRow SQLITE_MISUSE");
            return false;
        default:
            return false;
    }
}

bool SQLiteStatement::Bind(int index, int64_t value) {
    return sqlite3_bind_int64(m_pStmt, index, value) == SQLITE_OK;
}

bool SQLiteStatement::Bind(int index, const std::string& utf8) {
    return sqlite3_bind_text(m_pStmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

bool SQLiteStatement::Step() {
    int result = sqlite3_step(m_pStmt);
    // Reset and clearing happen whatever the result, so each run must bind its values again. A
    // statement that produces a row returns false here.
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
    return result == SQLITE_DONE;
}

int64_t SQLiteStatement::ColumnInt64(int column) const {
    return sqlite3_column_int64(m_pStmt, column);
}

std::string SQLiteStatement::ColumnText(int column) const {
    const unsigned char* text = sqlite3_column_text(m_pStmt, column);
    // A NULL column reads as an empty text.
    if (text == nullptr) return "";
    // sqlite3_column_bytes is asked after sqlite3_column_text, so it counts the UTF-8 bytes just
    // returned, and a text with an embedded zero byte keeps its full length.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(m_pStmt, column)));
}
