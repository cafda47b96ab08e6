// The app market's reads of the local catalogue: the tag bar's sub-categories, the app lists and
// the install list (the mark bproxyed of t_game). Every value is bound; nothing is sent anywhere.

#include <memory>

#include "platform/base/textconv.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/sqlitedatabase.h"

namespace {

// Every app query reads six columns: category name, category id, name, install name, id, mark.
constexpr const char* kHotSql =
    "SELECT c.name, c.id, g.gamename, g.installname, g.id, g.bproxyed "
    "FROM t_game g JOIN t_subtype c ON g.type = c.id WHERE g.sourcetype = 1 ORDER BY g.sort LIMIT 0, 100";
// Lists only the signed-in user's uploads: sourcetype 2 and a source equal to m_userInfo.m_sId.
// Unlike the hot list's first 100 rows by sort, it has no order and no limit.
constexpr const char* kMineSql =
    "SELECT c.name, c.id, g.gamename, g.installname, g.id, g.bproxyed "
    "FROM t_game g JOIN t_subtype c ON g.type = c.id WHERE g.sourcetype = 2 AND g.source = ?";
// Apps of the leaves of the sub-categories of a main category; every row carries the main one.
constexpr const char* kMainCategorySql =
    "SELECT c.name, c.id, g.gamename, g.installname, g.id, g.bproxyed "
    "FROM t_game g JOIN t_subtype leaf ON g.type = leaf.id JOIN t_subtype sub ON leaf.type = sub.id "
    "JOIN t_subtype c ON sub.type = c.id WHERE g.sourcetype = 1 AND c.id = ? LIMIT 0, 60";
// Apps of the leaves of a sub-category (itself the child of some category), by leaf.
constexpr const char* kSubCategorySql =
    "SELECT c.name, c.id, g.gamename, g.installname, g.id, g.bproxyed "
    "FROM t_game g JOIN t_subtype c ON g.type = c.id JOIN t_subtype sub ON c.type = sub.id "
    "JOIN t_subtype parent ON sub.type = parent.id WHERE g.sourcetype = 1 AND sub.id = ? ORDER BY c.id";
constexpr const char* kSearchSql =
    "SELECT c.name, c.id, g.gamename, g.installname, g.id, g.bproxyed "
    "FROM t_game g JOIN t_subtype c ON g.type = c.id WHERE g.sourcetype = 1 AND g.gamename LIKE ?";
// This query has five columns, not six: with no install name, LoadInstallList reads the id and the
// mark one column earlier than RunAppQuery does.
constexpr const char* kInstallListSql =
    "SELECT c.name, c.id, g.gamename, g.id, g.bproxyed "
    "FROM t_game g JOIN t_subtype c ON g.type = c.id WHERE g.bproxyed = 1";

// RunAppQuery takes these two values as main categories and searches three levels down with
// kMainCategorySql; every other value goes to kSubCategorySql.
constexpr int64_t kMainApps = 1;
constexpr int64_t kMainGames = 112;

int32_t Int32(int64_t value) {
    return static_cast<int32_t>(value);
}

std::wstring Text(const SQLiteStatement& statement, int column) {
    return platform::Utf8ToWide(statement.ColumnText(column));
}

}  // namespace

// The query is stored before it runs so RequeryApps and LoadInstallList can repeat it. appList is
// cleared first, so no database, a failed prepare, an empty search or the None kind each end in an
// empty list and the kAppsNone report.
void CClientManager::RunAppQuery(const AppQuery& query) {
    lastAppQuery = query;
    appList.clear();
    std::unique_ptr<SQLiteStatement> statement;
    if (m_pDb != nullptr) {
        switch (query.kind) {
            case AppQuery::Kind::Hot:
                statement.reset(m_pDb->Prepare(kHotSql));
                break;
            case AppQuery::Kind::Mine:
                statement.reset(m_pDb->Prepare(kMineSql));
                if (statement != nullptr) statement->Bind(1, m_userInfo.m_sId);
                break;
            case AppQuery::Kind::Category: {
                // A value of 112 gives the apps under the leaves of 112's sub-categories, each row
                // carrying 112's name and id, at most 60. Any other value, say 7, gives the apps
                // under 7's leaves, each row carrying its leaf, ordered by leaf id.
                bool main = query.value == kMainApps || query.value == kMainGames;
                statement.reset(m_pDb->Prepare(main ? kMainCategorySql : kSubCategorySql));
                if (statement != nullptr) statement->Bind(1, query.value);
                break;
            }
            case AppQuery::Kind::Search:
                // An empty text asks for nothing. "%" and "_" typed stay wildcards, as LIKE has them.
                if (query.text.empty()) break;
                statement.reset(m_pDb->Prepare(kSearchSql));
                // Typing abc binds %abc%, which matches every name that contains abc.
                if (statement != nullptr) statement->Bind(1, "%" + platform::WideToUtf8(query.text) + "%");
                break;
            case AppQuery::Kind::None:
                break;
        }
    }
    while (statement != nullptr && statement->NextRow()) {
        AppInfo app;
        app.m_sCategoryName = Text(*statement, 0);
        app.m_nCategoryId = Int32(statement->ColumnInt64(1));
        app.m_sName = Text(*statement, 2);
        app.m_sInstallName = Text(*statement, 3);
        app.m_nId = Int32(statement->ColumnInt64(4));
        // Only the value 1 counts as being in the install list; any other value reads as not
        // listed.
        app.m_bInInstallList = statement->ColumnInt64(5) == 1;
        appList.push_back(std::move(app));
    }
    // kAppsNone comes with the no-apps text; kAppsListed carries nothing, and the rows stay in
    // appList.
    if (appList.empty()) {
        Report(WM_API_APPS, kAppsNone, std::wstring(kTextNoApps));
    } else {
        Report(WM_API_APPS, kAppsListed, win::LPARAM{0});
    }
}

int64_t CClientManager::CountUploadedApps() {
    if (m_pDb == nullptr) return 0;
    // Every upload of the user counts, also one whose category the catalogue does not list.
    std::unique_ptr<SQLiteStatement> statement(
        m_pDb->Prepare("SELECT COUNT(*) FROM t_game WHERE sourcetype = 2 AND source = ?"));
    // A failed prepare, bind or step gives 0, the same as a user with no uploads.
    if (statement == nullptr || !statement->Bind(1, m_userInfo.m_sId) || !statement->NextRow()) return 0;
    return statement->ColumnInt64(0);
}

// Lists the direct children of mainCategory in t_subtype, ordered by id. The report carries
// mainCategory with the tags, and an empty result gives kAppsNone instead.
void CClientManager::QueryAppSubTypes(intptr_t mainCategory) {
    categoryList.clear();
    if (m_pDb != nullptr) {
        std::unique_ptr<SQLiteStatement> statement(
            m_pDb->Prepare("SELECT id, name FROM t_subtype WHERE type = ? ORDER BY id"));
        if (statement != nullptr && statement->Bind(1, static_cast<int64_t>(mainCategory))) {
            while (statement->NextRow()) {
                categoryList.push_back({Int32(statement->ColumnInt64(0)), Text(*statement, 1)});
            }
        }
    }
    if (categoryList.empty()) {
        Report(WM_API_APPS, kAppsNone, win::LPARAM{0});
    } else {
        Report(WM_API_APPS, kAppTagsListed, win::LPARAM{mainCategory});
    }
}

// The argument is not used; this method and the next two each pass a fixed query kind to
// RunAppQuery.
void CClientManager::QueryHotApps(intptr_t) {
    RunAppQuery({AppQuery::Kind::Hot, 0, L""});
}

void CClientManager::QueryAppsBySource(intptr_t) {
    RunAppQuery({AppQuery::Kind::Mine, 0, L""});
}

void CClientManager::QueryAppsByType(intptr_t category) {
    RunAppQuery({AppQuery::Kind::Category, static_cast<int64_t>(category), L""});
}

// The integer is a std::wstring the caller made with new and gives away. It is deleted on return,
// so the caller must not touch it afterwards. A 0 searches with an empty text, which lists
// nothing.
void CClientManager::SearchApps(intptr_t text) {
    std::unique_ptr<std::wstring> owned(reinterpret_cast<std::wstring*>(text));
    RunAppQuery({AppQuery::Kind::Search, 0, owned != nullptr ? *owned : std::wstring()});
}

void CClientManager::RequeryApps(intptr_t) {
    // A copy is passed, so the query RunAppQuery reads is not the member it overwrites.
    AppQuery query = lastAppQuery;
    RunAppQuery(query);
}

void CClientManager::AddToInstallList(intptr_t appId) {
    bool ok = false;
    if (m_pDb != nullptr) {
        // Lets the update wait up to 100 ms for a lock held by another connection before it fails.
        // The time-out is set on the connection, so later statements there keep it.
        sqlite3_busy_timeout(m_pDb->Handle(), 100);
        std::unique_ptr<SQLiteStatement> statement(
            m_pDb->Prepare("UPDATE t_game SET bproxyed = 1 WHERE id = ?"));
        ok = statement != nullptr && statement->Bind(1, static_cast<int64_t>(appId)) && statement->Step();
    }
    // A failure is only logged; the lists are reloaded either way.
    DebugLogA(ok ? "UPDATE t_game SET bproxyed OK! \n" : "UPDATE t_game SET bproxyed FAILED! \n");
    LoadInstallList(0);
}

void CClientManager::RemoveFromInstallList(intptr_t appId) {
    bool ok = false;
    if (m_pDb != nullptr) {
        sqlite3_busy_timeout(m_pDb->Handle(), 100);
        // An id of -1 clears the mark on every app, and that statement has no parameter to bind.
        bool all = appId == -1;
        std::unique_ptr<SQLiteStatement> statement(m_pDb->Prepare(
            all ? "UPDATE t_game SET bproxyed = 0" : "UPDATE t_game SET bproxyed = 0 WHERE id = ?"));
        ok = statement != nullptr && (all || statement->Bind(1, static_cast<int64_t>(appId))) &&
             statement->Step();
    }
    DebugLogA(ok ? "UPDATE t_game SET bproxyed OK! \n" : "UPDATE t_game SET bproxyed FAILED! \n");
    LoadInstallList(0);
}

void CClientManager::LoadInstallList(intptr_t) {
    installList.clear();
    if (m_pDb != nullptr) {
        std::unique_ptr<SQLiteStatement> statement(m_pDb->Prepare(kInstallListSql));
        while (statement != nullptr && statement->NextRow()) {
            AppInfo app;
            app.m_sCategoryName = Text(*statement, 0);
            app.m_nCategoryId = Int32(statement->ColumnInt64(1));
            app.m_sName = Text(*statement, 2);
            app.m_nId = Int32(statement->ColumnInt64(3));
            // This is always true here, because the query selects only rows whose mark is 1;
            // m_sInstallName stays empty.
            app.m_bInInstallList = statement->ColumnInt64(4) == 1;
            installList.push_back(std::move(app));
        }
    }
    Report(WM_API_INSTALL_LIST, kInstallListed, win::LPARAM{0});
    // The tiles on screen show the marks: their list is read again.
    AppQuery query = lastAppQuery;
    RunAppQuery(query);
}
