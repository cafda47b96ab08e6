#pragma once
// The schema of "data.db", the app market's catalogue: seven tables and two triggers, each created
// only when missing. The file is a cache of what the service sends; one that SQLite does not take
// for a database (damaged, or something else by that name) is set aside under a stamped name and
// a fresh one made, so a bad cache cannot stop the program at every start.

#include <string>

#include "skydesk/service/sqlitedatabase.h"

// Opens `utf8Path` into `db` and gives it every table. 0 when the database is open and complete,
// -1 otherwise.
int OpenCatalogue(SQLiteDatabase& db, const std::string& utf8Path);
