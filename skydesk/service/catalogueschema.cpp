/*
 * Opens the catalogue, looks up each table in sqlite_master and creates any that is missing,
 * adding the t_proxy triggers only when t_proxy itself is created. A failure is sorted into either
 * one that marks the file as no database or any other kind. OpenCatalogue answers the first by
 * closing the connection, renaming the file with a time stamp and checking a fresh file once more,
 * and the second by closing and returning -1.
 */
#include "skydesk/service/catalogueschema.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/base/folders.h"
#include "skydesk/service/helpers.h"

namespace {

struct Table {
    const char* name;
    const char* create;
};

// In the order they are checked; a failed CREATE leaves the ones after it unchecked.
constexpr Table kTables[] = {
    {"t_game",
     "CREATE TABLE t_game (id INTEGER PRIMARY KEY UNIQUE, sort INTEGER, sourcetype INTEGER, source INTEGER, "
     "type INTEGER, subtype INTEGER REFERENCES t_subtype (id), gamename TEXT, installname TEXT, filename "
     "TEXT, "
     "picpath TEXT, letter TEXT, freetype BOOL, hottype BOOL, bproxyed BOOL, timestamp INTEGER) WITHOUT "
     "ROWID;"},
    {"t_proxy",
     "CREATE TABLE t_proxy (gameid INTEGER REFERENCES t_game (id) ON DELETE CASCADE ON UPDATE CASCADE, "
     "userid INTEGER, fullpath TEXT, serverregion TEXT, servername TEXT, serverip TEXT, linename TEXT, "
     "lineip TEXT, timestamp INTEGER, PRIMARY KEY (gameid, userid)) WITHOUT ROWID;"},
    {"t_line",
     "CREATE TABLE t_line (id INTEGER NOT NULL UNIQUE, deviceid TEXT NOT NULL UNIQUE, name TEXT, "
     "currentip TEXT, type INTEGER REFERENCES t_linetype (id), province TEXT, city TEXT, timestamp INTEGER, "
     "PRIMARY KEY (id, deviceid)) WITHOUT ROWID;"},
    {"t_linetype",
     "CREATE TABLE t_linetype (id INTEGER PRIMARY KEY NOT NULL UNIQUE, name TEXT) WITHOUT ROWID;"},
    {"t_localinstall",
     "CREATE TABLE t_localinstall (id INTEGER PRIMARY KEY NOT NULL UNIQUE, installname TEXT NOT NULL, "
     "installpath TEXT, md5 TEXT, version TEXT, timestamp INTEGER) WITHOUT ROWID;"},
    {"t_subtype",
     "CREATE TABLE t_subtype (id INTEGER PRIMARY KEY NOT NULL UNIQUE, name TEXT, type INTEGER, "
     "timestamp INTEGER) WITHOUT ROWID;"},
    {"t_type", "CREATE TABLE t_type (id INTEGER PRIMARY KEY NOT NULL UNIQUE, name TEXT) WITHOUT ROWID;"},
};

// They keep t_game's mark in step with t_proxy: inserting a proxy row sets its game's bproxyed to
// 1, and deleting one sets it to 0. Their results do not change the outcome.
constexpr const char* kProxyTriggers[] = {
    "CREATE TRIGGER t_delete AFTER DELETE ON t_proxy BEGIN "
    "UPDATE t_game SET bproxyed = 0 WHERE id = OLD.gameid; END;",
    "CREATE TRIGGER t_insert AFTER INSERT ON t_proxy BEGIN "
    "UPDATE t_game SET bproxyed = 1 WHERE id = NEW.gameid; END;",
};

enum class Outcome { Ok, Failed, NotADatabase };

bool IsNotADatabase(int code) {
    // The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB, 267, gives
    // 11, which is SQLITE_CORRUPT.
    int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Outcome CheckTables(SQLiteDatabase& db, const std::string& path) {
    int opened = db.Open(path);
    if (opened != SQLITE_OK) {
        DebugLogA("Couldn't Created Or Open %s!\n", path.c_str());
        return IsNotADatabase(opened) ? Outcome::NotADatabase : Outcome::Failed;
    }
    DebugLogA("%s Created or Opened!\n", path.c_str());
    for (const Table& table : kTables) {
        std::string query =
            std::string("select * from sqlite_master where type = 'table' and name = '") + table.name + "'";
        std::unique_ptr<SQLiteStatement> check(db.Prepare(query));
        // SQLite opens a file without reading it, so a file that is no database often shows up
        // only here, when the first statement is prepared.
        if (check == nullptr) {
            return IsNotADatabase(db.LastError()) ? Outcome::NotADatabase : Outcome::Failed;
        }
        if (check->NextRow()) {
            DebugLogA("Check table %s OK! \n", table.name);
            continue;
        }
        if (!db.Execute(table.create)) {
            DebugLogA("Create table %s failed! \n", table.name);
            return IsNotADatabase(db.LastError()) ? Outcome::NotADatabase : Outcome::Failed;
        }
        if (std::string(table.name) == "t_proxy") {
            for (const char* trigger : kProxyTriggers) db.Execute(trigger);
        }
    }
    return Outcome::Ok;
}

// "data.db" becomes "data.db.20261214-101500" (a number is added when that name is taken).
bool SetAside(const std::string& path, std::string& asidePath) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // Tries the bare stamp first, then stamp-1 to stamp-99; it returns false when every name is
    // taken or the rename fails.
    for (int n = 0; n < 100; ++n) {
        asidePath = path;
        asidePath.append(".").append(stamp);
        if (n > 0) asidePath.append("-").append(std::to_string(n));
        if (platform::FileExists(asidePath)) continue;
        return std::rename(path.c_str(), asidePath.c_str()) == 0;
    }
    return false;
}

}  // namespace

int OpenCatalogue(SQLiteDatabase& db, const std::string& utf8Path) {
    Outcome outcome = CheckTables(db, utf8Path);
    if (outcome == Outcome::NotADatabase) {
        // The connection is closed before the rename, so nothing holds the old file and the retry
        // opens a new one.
        db.Close();
        std::string aside;
        if (!SetAside(utf8Path, aside)) {
            DebugLogA("%s is no catalogue and cannot be set aside\n", utf8Path.c_str());
            return -1;
        }
        DebugLogA("%s is no catalogue: set aside as %s, a new one is made\n", utf8Path.c_str(),
                  aside.c_str());
        // There is only one retry: if the new file fails too, the result is -1.
        outcome = CheckTables(db, utf8Path);
    }
    // A failed check never leaves the connection open.
    if (outcome != Outcome::Ok) {
        db.Close();
        return -1;
    }
    return 0;
}
