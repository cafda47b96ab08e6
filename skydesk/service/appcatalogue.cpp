// The app catalogue's sync: categories and apps from the service into "data.db", then an icon per
// app into the data folder's "Icon/". Nothing of it reaches the user but the posted end (1259).

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>

#include "platform/base/folders.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/cataloguerows.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/connectionshare.h"
#include "skydesk/service/filedownload.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/servicecall.h"
#include "skydesk/service/settings.h"
#include "skydesk/service/sqlitedatabase.h"

namespace {

constexpr const char* kCategoryHead = "REPLACE INTO t_subtype (id, type, name, timestamp) VALUES ";
constexpr const char* kAppHead =
    "REPLACE INTO t_game (id, sort, sourcetype, source, gamename, installname, type, timestamp) VALUES ";
constexpr int kAppPageSize = 20;
// The service's page count is outside input: a reply claiming millions of pages must not keep the
// sync asking for ever. 1,000 pages of 20 are far more apps than the market offers; a longer list
// is read that far and counts as incomplete, so no app is deleted for being beyond it.
constexpr int64_t kMaxAppPages = 1000;

// A text of decimal digits only (at most 15, so it fits any integer column); nothing otherwise.
std::optional<int64_t> DecimalText(const std::string& text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

// A decimal integer given as a JSON number or as a text of digits; nothing for anything else.
// Ids name files and addresses, so only an integer may be one.
std::optional<int64_t> DecimalInteger(const cJSON* item) {
    constexpr double kLimit = 9.0e15;  // exactly representable, well within int64_t
    if (cJSON_IsNumber(item)) {
        double value = item->valuedouble;
        if (value < -kLimit || value > kLimit || value != static_cast<double>(static_cast<int64_t>(value)))
            return std::nullopt;
        return static_cast<int64_t>(value);
    }
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return std::nullopt;
    return DecimalText(item->valuestring);
}

// The market holds an app by a 32-bit id (its tile's tag, its tick, its install and its delete),
// and -1 stands for every app where the install list is emptied. An app whose id is outside
// 0 to 2^31 - 1 would be shown, ticked, installed or deleted as another app: it is not stored.
bool AppIdInRange(int64_t id) {
    return id >= 0 && id <= std::numeric_limits<int32_t>::max();
}

// A category is held by a 32-bit id too (its tag in the tag bar, which lists its apps by it).
bool CategoryIdInRange(int64_t id) {
    return id >= std::numeric_limits<int32_t>::min() && id <= std::numeric_limits<int32_t>::max();
}

// A text item in the payload text form, as UTF-8; empty when it is missing, null or no text.
std::string Utf8Text(const cJSON* item) {
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return "";
    return AnsiToUtf8(item->valuestring);
}

// A value that is written as the service sent it: a text as it is, a number in decimal; nothing
// when it is missing or null.
std::optional<std::string> RawValue(const cJSON* item) {
    if (cJSON_IsString(item) && item->valuestring != nullptr) return std::string(item->valuestring);
    if (cJSON_IsNumber(item)) {
        if (auto integer = DecimalInteger(item)) return std::to_string(*integer);
        return std::to_string(item->valuedouble);
    }
    return std::nullopt;
}

// The sync's writes as one transaction, committed when it goes out of scope whatever happened
// inside (the rows of the pages that were read stay, as they would without it). A commit that
// fails is rolled back, so the connection never stays inside a transaction.
class CatalogueTransaction {
public:
    explicit CatalogueTransaction(SQLiteDatabase* db) : m_pDb(db) {
        if (m_pDb != nullptr && !m_pDb->Execute("BEGIN IMMEDIATE")) {
            DebugLogA("Error: [BEGIN IMMEDIATE] %s\n", sqlite3_errmsg(m_pDb->Handle()));
            m_pDb = nullptr;
        }
    }
    ~CatalogueTransaction() {
        if (m_pDb == nullptr) return;
        if (m_pDb->Execute("COMMIT")) return;
        DebugLogA("Error: [COMMIT] %s\n", sqlite3_errmsg(m_pDb->Handle()));
        m_pDb->Execute("ROLLBACK");
    }
    CatalogueTransaction(const CatalogueTransaction&) = delete;
    CatalogueTransaction& operator=(const CatalogueTransaction&) = delete;

private:
    SQLiteDatabase* m_pDb;
};

// The names of the files (not folders) in a folder; none when it cannot be read.
std::unordered_set<std::string> FilesIn(const std::string& folder) {
    std::unordered_set<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    while (!error && it != std::filesystem::directory_iterator()) {
        std::error_code kind;
        if (it->is_regular_file(kind)) names.insert(it->path().filename().string());
        it.increment(error);
    }
    return names;
}

int32_t LowBits(int64_t time) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(time) & 0xFFFFFFFFu));
}

}  // namespace

int ApiResult::BuildCategoryValues(CatalogueRows& rows, int32_t stamp) const {
    if (!cJSON_IsArray(m_pData)) return 0;
    int skipped = 0;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, m_pData) {
        std::optional<int64_t> id = DecimalInteger(cJSON_GetObjectItem(element, "id"));
        std::optional<int64_t> parent = DecimalInteger(cJSON_GetObjectItem(element, "pId"));
        if (!id || !CategoryIdInRange(*id) || !parent) {
            ++skipped;
            continue;
        }
        rows.add({*id, *parent, Utf8Text(cJSON_GetObjectItem(element, "name")), int64_t{stamp}});
    }
    return skipped;
}

int ApiResult::BuildAppValues(CatalogueRows& rows, int64_t& running, int32_t stamp) const {
    const cJSON* data = cJSON_GetObjectItem(m_pData, "data");
    if (!cJSON_IsArray(data)) return 0;
    int skipped = 0;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, data) {
        std::optional<int64_t> id = DecimalInteger(cJSON_GetObjectItem(element, "id"));
        std::optional<std::string> sourceType = RawValue(cJSON_GetObjectItem(element, "source_type"));
        std::optional<std::string> category = RawValue(cJSON_GetObjectItem(element, "category"));
        if (!id || !AppIdInRange(*id) || !sourceType || !category) {
            ++skipped;
            continue;
        }
        // An uploaded app names its user; a market app has none (-1).
        std::optional<std::string> source = RawValue(cJSON_GetObjectItem(element, "source"));
        CatalogueRows::Value sourceValue = int64_t{-1};
        if (source && !source->empty()) sourceValue = *source;
        rows.add({*id, running++, *sourceType, sourceValue, Utf8Text(cJSON_GetObjectItem(element, "name")),
                  Utf8Text(cJSON_GetObjectItem(element, "version")), *category, int64_t{stamp}});
    }
    return skipped;
}

void CClientManager::SyncAppCatalogue(intptr_t) {
    // Hundreds of pages and thousands of icons one after another: they go over the connections
    // of this one job instead of a new TLS handshake each.
    ConnectionShare share;
    // A sign-out ends the session the pages are read with (a request after it would write the
    // cookie file the sign-out deleted), and a closed window means the program is ending.
    const uint64_t signOuts = m_nSignOuts.load();
    auto goesOn = [&] { return m_nSignOuts.load() == signOuts && win::IsWindow(m_hWnd); };
    std::wstring failure;
    {
        // Every row of one sync in one transaction: a commit per page would write the file to
        // disk hundreds of times. Queries on other threads share this connection and see the
        // rows as they are written, a page at a time, as before.
        CatalogueTransaction transaction(m_pDb.get());
        SyncAppCategories(&share);
        failure = SyncAppList(&share, goesOn);
    }
    SyncAppIcons(&share, goesOn);
    // A list that could not be read is told: the page would otherwise say that nothing matched.
    if (!failure.empty() && goesOn()) Report(WM_API_APPS, kAppsSyncFailed, failure);
    win::PostMessage(m_hWnd, WM_API_APPS, kAppsSynced, 0);
}

void CClientManager::SyncAppCategories(ConnectionShare* share) {
    int32_t stamp = LowBits(static_cast<int64_t>(std::time(nullptr)));
    // Not a session call: no cookie of the sign-in goes with it, and none is kept.
    ServiceRequest request("/api/qvt/front_app_category", "front_app_category");
    request.share = share;
    request.body.addRaw("type", "1");
    ServiceOutcome outcome = CallService(request);
    if (!outcome.ok() || outcome.reply->m_pData == nullptr || m_pDb == nullptr) return;
    CatalogueRows rows(kCategoryHead, 4);
    int skipped = outcome.reply->BuildCategoryValues(rows, stamp);
    if (skipped > 0)
        DebugLogA("front_app_category: %d categories without an id the market can hold skipped\n", skipped);
    rows.write(*m_pDb);
}

std::wstring CClientManager::SyncAppList(ConnectionShare* share, const std::function<bool()>& goesOn) {
    if (m_pDb == nullptr) return {};
    std::wstring failure;
    int32_t stamp = LowBits(syncTime);
    int64_t running = 0;
    bool complete = true;
    KeptStatement pageStatement;
    for (int page = 1;; ++page) {
        // Stopped: the pages read so far stay, nothing is deleted.
        if (goesOn && !goesOn()) {
            complete = false;
            break;
        }
        ServiceRequest request("/api/qvt/front_app_list", "front_app_list");
        request.session = true;
        request.share = share;
        request.traceReply = false;
        request.body.leadingSeparator()
            .addRaw("sort", "update")
            .addRaw("type", "3")
            .addRaw("page_size", std::to_string(kAppPageSize))
            .addRaw("page_index", std::to_string(page));
        ServiceOutcome outcome = CallService(request);
        DebugLogA("front_app_list: %d\n", outcome.transfer);
        // A page that comes back after a sign-out is the ended session's list: the next session's
        // sync, which stamps as this one does, may have written the catalogue meanwhile and would
        // keep these rows as its own.
        if (goesOn && !goesOn()) {
            complete = false;
            break;
        }
        if (!outcome.ok() || outcome.reply->m_pData == nullptr) {
            complete = false;
            failure = outcome.ok() ? std::wstring(kTextParseFailed) : outcome.text;
            if (failure.empty()) failure = kTextRequestFailed;
            break;
        }
        // Bounded before it becomes an integer: a count beyond any integer claims more pages than
        // the cap, not none.
        const cJSON* pages = cJSON_GetObjectItem(outcome.reply->m_pData, "pages");
        int64_t pageCount =
            cJSON_IsNumber(pages)
                ? static_cast<int64_t>(std::clamp(pages->valuedouble, -1.0, double(kMaxAppPages + 1)))
                : 0;
        CatalogueRows rows(kAppHead, 8);
        int skipped = outcome.reply->BuildAppValues(rows, running, stamp);
        if (skipped > 0)
            DebugLogA("front_app_list: %d apps without an id the market can hold skipped\n", skipped);
        // A page that could not be stored leaves the rows of the earlier sync: they stay.
        if (!rows.write(*m_pDb, &pageStatement)) complete = false;
        if (page >= pageCount) break;
        if (page >= kMaxAppPages) {
            DebugLogA("front_app_list: %.15g pages claimed, read %lld\n", pages->valuedouble,
                      static_cast<long long>(kMaxAppPages));
            complete = false;
            break;
        }
    }
    // Only a sync that read and stored every page knows which apps are gone.
    if (!complete) {
        DebugLogA("front_app_list: incomplete, nothing deleted\n");
        return failure;
    }
    const char* removal = "DELETE FROM t_game WHERE timestamp IS NULL OR timestamp != ?";
    sqlite3_busy_timeout(m_pDb->Handle(), 100);
    std::unique_ptr<SQLiteStatement> statement(m_pDb->Prepare(removal));
    if (statement != nullptr && statement->Bind(1, int64_t{stamp}) && statement->Step()) {
        DebugLogA("%s delete OK!\n", removal);
        return {};
    }
    DebugLogA("Error: [%s] %s\n", removal, sqlite3_errmsg(m_pDb->Handle()));
    return {};
}

void CClientManager::SyncAppIcons(ConnectionShare* share, const std::function<bool()>& goesOn) {
    if (m_pDb == nullptr) return;
    std::vector<int64_t> ids;
    {
        std::unique_ptr<SQLiteStatement> statement(m_pDb->Prepare("SELECT id FROM t_game"));
        if (statement == nullptr) return;
        while (statement->NextRow()) {
            if (std::optional<int64_t> id = DecimalText(statement->ColumnText(0))) ids.push_back(*id);
        }
    }
    std::string path = platform::SkydeskDataFolder() + "Icon/";
    platform::CreateFolder(path);
    // The icons present, read from the folder once instead of a look-up per app.
    const std::unordered_set<std::string> present = FilesIn(path);
    const platform::OpenFolder folder(path);
    const std::string baseUrl = ServiceBaseUrl();
    for (int64_t id : ids) {
        // Thousands of icons take a while; those still missing are fetched by the next sync.
        if (goesOn && !goesOn()) return;
        std::string name = std::to_string(id) + ".png";
        if (present.count(name) != 0) continue;
        // Kept only when it arrived whole with 200: a failed icon leaves no file and is tried again.
        DownloadSmallFile(baseUrl, "/app/" + std::to_string(id) + "/icon.png", folder, name, share);
    }
}
