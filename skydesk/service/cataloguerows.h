#pragma once
// The rows of one reply, written by one multi-row REPLACE: the SQL text gets one "(?,?,…)" group
// per row and every value is bound, so a query running meanwhile sees all rows of the reply or
// none, and nothing the service sent ever becomes SQL text.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class SQLiteDatabase;
class SQLiteStatement;

// A prepared statement kept from one write to the next: a sync's pages of 20 rows all have the
// same SQL text, which is then compiled once instead of once per page.
struct KeptStatement {
    KeptStatement();
    ~KeptStatement();
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;

    std::string sql;
    std::unique_ptr<SQLiteStatement> statement;
};

class CatalogueRows {
public:
    using Value = std::variant<int64_t, std::string>;  // an integer or a UTF-8 text

    // `head` is the statement up to "VALUES " (e.g. "REPLACE INTO t_subtype (id, type) VALUES ").
    CatalogueRows(std::string head, size_t columns) : m_head(std::move(head)), m_columns(columns) {}

    // A row of exactly `columns` values; a row of another size is not taken.
    bool add(std::vector<Value> row);
    size_t size() const { return m_values.size() / (m_columns == 0 ? 1 : m_columns); }
    std::string sql() const;

    // Runs the statement with a busy time-out of 100 ms; true when every row was written (also
    // when there was none). A failure is logged with the statement and SQLite's text. With `kept`,
    // a statement of the same text kept there is run again, and a new one is kept there (the
    // caller drops it before the connection closes).
    bool write(SQLiteDatabase& db, KeptStatement* kept = nullptr) const;

private:
    std::string m_head;
    size_t m_columns;
    std::vector<Value> m_values;
};
