/*
 * Gathers one reply's rows as a flat list of values, builds the REPLACE text with one placeholder
 * group per row, binds every value in order and steps once. A caller's KeptStatement lets pages
 * with the same row count reuse one prepared statement.
 */
#include "skydesk/service/cataloguerows.h"

#include <memory>

#include "skydesk/service/helpers.h"
#include "skydesk/service/sqlitedatabase.h"

bool CatalogueRows::add(std::vector<Value> row) {
    // Rejecting such a row keeps m_values a whole multiple of m_columns, which size() and the
    // binding order rely on.
    if (row.size() != m_columns || m_columns == 0) return false;
    for (Value& value : row) m_values.push_back(std::move(value));
    return true;
}

std::string CatalogueRows::sql() const {
    std::string group = "(";
    // With two columns and three rows, the text is the head followed by (?,?),(?,?),(?,?).
    for (size_t i = 0; i < m_columns; ++i) group += i == 0 ? "?" : ",?";
    group += ")";
    std::string text = m_head;
    for (size_t row = 0; row < size(); ++row) {
        if (row > 0) text += ",";
        text += group;
    }
    return text;
}

KeptStatement::KeptStatement() = default;
KeptStatement::~KeptStatement() = default;

bool CatalogueRows::write(SQLiteDatabase& db, KeptStatement* kept) const {
    if (size() == 0) return true;
    if (!db.IsOpen()) return false;
    std::string text = sql();
    sqlite3_busy_timeout(db.Handle(), 100);
    std::unique_ptr<SQLiteStatement> made;
    SQLiteStatement* statement = nullptr;
    // The text changes whenever the row count does, so a shorter last page is prepared anew and
    // replaces the kept statement.
    if (kept != nullptr && kept->statement != nullptr && kept->sql == text) {
        statement = kept->statement.get();
    } else {
        made.reset(db.Prepare(text));
        statement = made.get();
        if (kept != nullptr && made != nullptr) {
            kept->sql = std::move(text);
            kept->statement = std::move(made);
        }
    }
    // Every parameter is bound on each run, so nothing of an earlier run's values is left.
    bool ok = statement != nullptr;
    for (size_t i = 0; ok && i < m_values.size(); ++i) {
        int index = static_cast<int>(i + 1);
        // Parameters are numbered from 1; the variant selects the integer or the text Bind.
        ok = std::visit([&](const auto& value) { return statement->Bind(index, value); }, m_values[i]);
    }
    if (ok) ok = statement->Step();
    if (!ok) DebugLogA("Error: [%s] %s\n", m_head.c_str(), sqlite3_errmsg(db.Handle()));
    return ok;
}
