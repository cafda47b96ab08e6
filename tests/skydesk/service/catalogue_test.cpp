/*
 * Tests the catalogue database. OpenCatalogue must create or complete seven tables and two
 * triggers in "data.db", set aside a file that is not a database, and fail in a folder that does
 * not exist. Other tests cover how the SQLiteStatement wrapper binds, steps, resets and reports a
 * busy file. The last group checks multi-row REPLACE writes by CatalogueRows through a
 * KeptStatement. Each test gets a fresh temporary folder from the fixture, and Names reads
 * sqlite_master to compare the schema against kTables.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/testhooks.h"
#include "skydesk/service/cataloguerows.h"
#include "skydesk/service/catalogueschema.h"
#include "skydesk/service/sqlitedatabase.h"
#include "tests/skydesk/service/testsupport.h"

namespace {

using testsupport::TempFolder;

// The seven tables OpenCatalogue must leave in the file, no more and no fewer.
const std::set<std::string> kTables = {"t_game",         "t_proxy",   "t_line", "t_linetype",
                                       "t_localinstall", "t_subtype", "t_type"};

// Reads the names of one kind of schema object through a bound parameter. A failed Prepare is
// recorded as a test failure and returns an empty set.
std::set<std::string> Names(SQLiteDatabase& db, const std::string& type) {
    std::set<std::string> names;
    std::unique_ptr<SQLiteStatement> query(db.Prepare("select name from sqlite_master where type = ?"));
    EXPECT_NE(query, nullptr);
    if (query == nullptr) return names;
    EXPECT_TRUE(query->Bind(1, type));
    while (query->NextRow()) names.insert(query->ColumnText(0));
    return names;
}

class Catalogue : public ::testing::Test {
protected:
    // Each test gets its own folder, so "data.db" there starts absent.
    TempFolder folder;
    std::string path = folder.path() + "data.db";
};

TEST_F(Catalogue, FreshFileGetsSevenTablesAndTwoTriggersOnce) {
    {
        // This SQLiteDatabase goes out of scope at the end of the block before the file is opened
        // again below.
        SQLiteDatabase db;
        ASSERT_EQ(OpenCatalogue(db, path), 0);
        EXPECT_EQ(Names(db, "table"), kTables);
        EXPECT_EQ(Names(db, "trigger"), (std::set<std::string>{"t_delete", "t_insert"}));
        ASSERT_TRUE(db.Execute("insert into t_type (id, name) values (1, 'kept')"));
    }
    SQLiteDatabase again;
    // Opening the existing, complete file keeps the row written above.
    ASSERT_EQ(OpenCatalogue(again, path), 0);
    EXPECT_EQ(Names(again, "table"), kTables);
    std::unique_ptr<SQLiteStatement> kept(again.Prepare("select name from t_type"));
    ASSERT_TRUE(kept->NextRow());
    EXPECT_EQ(kept->ColumnText(0), "kept");
    // Nothing was created twice, nothing else appeared, and no table has a rowid.
    std::unique_ptr<SQLiteStatement> all(
        again.Prepare("select count(*) from sqlite_master where sql like '%WITHOUT ROWID%'"));
    // A count of 7 means all seven tables were made WITHOUT ROWID and the second open added none
    // of them again.
    ASSERT_TRUE(all->NextRow());
    EXPECT_EQ(all->ColumnInt64(0), 7);
}

TEST_F(Catalogue, PartialFileGetsOnlyWhatIsMissing) {
    {
        SQLiteDatabase db;
        ASSERT_EQ(db.Open(path), SQLITE_OK);
        // An older t_game with a column of its own: left as it is.
        ASSERT_TRUE(
            db.Execute("CREATE TABLE t_game (id INTEGER PRIMARY KEY, legacy TEXT);"
                       "INSERT INTO t_game VALUES (5, 'old');"));
    }
    SQLiteDatabase db;
    // Adds the six missing tables and leaves the existing t_game alone, with its extra column and
    // its row.
    ASSERT_EQ(OpenCatalogue(db, path), 0);
    EXPECT_EQ(Names(db, "table"), kTables);
    std::unique_ptr<SQLiteStatement> old(db.Prepare("select legacy from t_game where id = 5"));
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(old->NextRow());
    EXPECT_EQ(old->ColumnText(0), "old");
}

TEST_F(Catalogue, FileThatIsNoDatabaseIsSetAsideAndMadeAgain) {
    const std::string junk = "this is not a database, just text that happens to be called data.db\n";
    // Text followed by 4096 'x' bytes, so the file has content but is not a SQLite database.
    testsupport::WriteAll(path, junk + std::string(4096, 'x'));
    SQLiteDatabase db;
    ASSERT_EQ(OpenCatalogue(db, path), 0);
    EXPECT_EQ(Names(db, "table"), kTables);

    // The old file is kept under the "data.db." prefix. The test expects exactly one such file,
    // with a timestamp suffix of the sample's length, starting with the original bytes.
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        std::string name = entry.path().filename().string();
        if (name.rfind("data.db.", 0) == 0) aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    // data.db.YYYYMMDD-HHMMSS, holding the old bytes untouched.
    EXPECT_EQ(aside[0].size(), std::string("data.db.20261214-101500").size());
    EXPECT_EQ(testsupport::ReadAll(folder.path() + aside[0]).substr(0, junk.size()), junk);
}

TEST_F(Catalogue, UnwritableFolderFailsWithoutLosingAnything) {
    // A path inside folders that do not exist: OpenCatalogue returns -1 and leaves the database
    // closed.
    std::string missing = folder.path() + "no/such/folder/data.db";
    SQLiteDatabase db;
    EXPECT_EQ(OpenCatalogue(db, missing), -1);
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(Catalogue, ProxyTriggersMarkTheGame) {
    SQLiteDatabase db;
    ASSERT_EQ(OpenCatalogue(db, path), 0);
    std::unique_ptr<SQLiteStatement> game(
        db.Prepare("insert into t_game (id, gamename, bproxyed) values (?, ?, 0)"));
    ASSERT_TRUE(game->Bind(1, int64_t{42}));
    // The name is bound as a parameter, so its quote and SQL text are stored literally and t_game
    // survives.
    ASSERT_TRUE(game->Bind(2, std::string("王者'; DROP TABLE t_game; --")));
    ASSERT_TRUE(game->Step());

    auto proxied = [&] {
        std::unique_ptr<SQLiteStatement> read(
            db.Prepare("select bproxyed, gamename from t_game where id = ?"));
        EXPECT_TRUE(read->Bind(1, int64_t{42}));
        EXPECT_TRUE(read->NextRow());
        EXPECT_EQ(read->ColumnText(1), "王者'; DROP TABLE t_game; --");
        return read->ColumnInt64(0);
    };
    EXPECT_EQ(proxied(), 0);
    // Through the triggers, inserting a t_proxy row for game 42 sets its bproxyed to 1, and
    // deleting it sets it back to 0.
    std::unique_ptr<SQLiteStatement> add(db.Prepare("insert into t_proxy (gameid, userid) values (?, ?)"));
    ASSERT_TRUE(add->Bind(1, int64_t{42}));
    ASSERT_TRUE(add->Bind(2, int64_t{7}));
    ASSERT_TRUE(add->Step());
    EXPECT_EQ(proxied(), 1);
    std::unique_ptr<SQLiteStatement> remove(db.Prepare("delete from t_proxy where gameid = ?"));
    ASSERT_TRUE(remove->Bind(1, int64_t{42}));
    ASSERT_TRUE(remove->Step());
    EXPECT_EQ(proxied(), 0);
}

TEST_F(Catalogue, StatementsStepAgainAfterTheirEnd) {
    SQLiteDatabase db;
    ASSERT_EQ(OpenCatalogue(db, path), 0);
    std::unique_ptr<SQLiteStatement> insert(db.Prepare("insert into t_type (id, name) values (?, ?)"));
    // The same statement is bound and stepped three times, so Step must make it ready to run again
    // after each run.
    for (int64_t id : {1, 2, 3}) {
        ASSERT_TRUE(insert->Bind(1, id));
        ASSERT_TRUE(insert->Bind(2, "type " + std::to_string(id)));
        ASSERT_TRUE(insert->Step());
    }
    // A duplicate key fails and leaves the statement usable.
    ASSERT_TRUE(insert->Bind(1, int64_t{1}));
    EXPECT_FALSE(insert->Step());

    std::unique_ptr<SQLiteStatement> count(db.Prepare("select count(*) from t_type"));
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(count->NextRow());
        EXPECT_EQ(count->ColumnInt64(0), 3);
        EXPECT_FALSE(count->NextRow());  // done: reset for the next pass
    }
    // Prepare returns nullptr both for SQL that does not parse and for blank text.
    EXPECT_EQ(db.Prepare("select nonsense from"), nullptr);
    EXPECT_EQ(db.Prepare("   "), nullptr);
}

// Writes of the same number of rows run one kept statement again, each with its own values;
// another number of rows or another table does not leave values of an earlier one behind.
TEST_F(Catalogue, KeptStatementRunsAgainWithEachWritesOwnValues) {
    SQLiteDatabase db;
    ASSERT_EQ(OpenCatalogue(db, path), 0);
    // Four columns per row. The statement text changes with the number of rows written.
    const char* head = "REPLACE INTO t_subtype (id, type, name, timestamp) VALUES ";
    KeptStatement kept;
    // Writes of 2, 2, 1 and 2 rows. The second can reuse the first's statement, the third needs
    // one-row text, and the fourth needs two-row text again.
    const std::vector<std::vector<std::pair<int64_t, std::string>>> writes = {
        {{1, "one"}, {2, "two"}}, {{3, "three"}, {4, "four"}}, {{5, "five"}}, {{6, "six"}, {7, "seven"}}};
    for (const auto& write : writes) {
        CatalogueRows rows(head, 4);
        for (const auto& [id, name] : write) ASSERT_TRUE(rows.add({id, int64_t{0}, name, int64_t{9}}));
        // After every write the keeper holds that write's own text.
        ASSERT_TRUE(rows.write(db, &kept));
        EXPECT_EQ(kept.sql, rows.sql());
    }
    // Another table's statement under the same keeper: a text of its own, kept in its place.
    CatalogueRows other("REPLACE INTO t_type (id, name) VALUES ", 2);
    ASSERT_TRUE(other.add({int64_t{1}, std::string("type")}));
    ASSERT_TRUE(other.write(db, &kept));
    // Back to the pages' text: a statement prepared anew and kept, with only its own values.
    CatalogueRows after(head, 4);
    ASSERT_TRUE(after.add({int64_t{9}, int64_t{0}, std::string("nine"), int64_t{9}}));
    ASSERT_TRUE(after.add({int64_t{10}, int64_t{0}, std::string("ten"), int64_t{9}}));
    ASSERT_TRUE(after.write(db, &kept));

    // Exactly ids 1 to 7, 9 and 10, with no extra row, so no write repeated the values of an
    // earlier one.
    std::vector<std::pair<int64_t, std::string>> stored;
    std::unique_ptr<SQLiteStatement> query(db.Prepare("select id, name from t_subtype order by id"));
    while (query->NextRow()) stored.emplace_back(query->ColumnInt64(0), query->ColumnText(1));
    EXPECT_EQ(stored, (std::vector<std::pair<int64_t, std::string>>{{1, "one"},
                                                                    {2, "two"},
                                                                    {3, "three"},
                                                                    {4, "four"},
                                                                    {5, "five"},
                                                                    {6, "six"},
                                                                    {7, "seven"},
                                                                    {9, "nine"},
                                                                    {10, "ten"}}));
}

TEST_F(Catalogue, NextRowOnABusyDatabaseShowsTheBox) {
    // The hooks capture the box NextRow shows instead of displaying it.
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    SQLiteDatabase db;
    ASSERT_EQ(OpenCatalogue(db, path), 0);
    std::unique_ptr<SQLiteStatement> read(db.Prepare("select * from t_game"));
    ASSERT_NE(read, nullptr);

    // Another connection holds the write lock of the whole file.
    SQLiteDatabase other;
    ASSERT_EQ(other.Open(path), SQLITE_OK);
    ASSERT_TRUE(other.Execute("BEGIN EXCLUSIVE"));
    // With the exclusive lock held by the other connection, the read returns false instead of a
    // row.
    EXPECT_FALSE(read->NextRow());
    ASSERT_TRUE(other.Execute("COMMIT"));
    auto shown = win::hooks::TakeShown();
    // Hooks are switched off before the asserts, since a failing ASSERT returns from the test and
    // would skip this line.
    win::hooks::Enable(false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, win::hooks::Kind::MessageBox);
    // The box has no owner window and names the method and the SQLite code.
    EXPECT_EQ(shown[0].owner, nullptr);
    EXPECT_EQ(shown[0].text, L"SQLiteStatement::NextRow SQLITE_BUSY");
}

}  // namespace
