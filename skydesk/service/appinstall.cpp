// The app market's calls to the service: installing the install list on the selected devices,
// uploading an APK, and deleting the user's uploaded apps (at the service, then from the catalogue).

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/messagebox.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/servicecall.h"
#include "skydesk/service/serviceupload.h"
#include "skydesk/service/sqlitedatabase.h"
#include "skydesk/service/transferprogress.h"

namespace {

// The ids of the selected devices, each followed by a comma, as the install and the upload name
// their devices.
std::wstring SelectedDeviceIds(const std::vector<DeviceInfo>& devices) {
    std::wstring ids;
    for (const DeviceInfo& device : devices) {
        if (device.m_bSelected) ids += device.m_sDeviceId + L",";
    }
    return ids;
}

// Deletes the rows of these apps with every id bound; true when the statement ran (or there was
// nothing to delete).
bool DeleteCatalogueRows(SQLiteDatabase* db, const std::vector<int32_t>& ids) {
    if (ids.empty()) return true;
    if (db == nullptr) return false;
    std::string sql = "DELETE FROM t_game WHERE id IN (";
    for (size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    sqlite3_busy_timeout(db->Handle(), 100);
    std::unique_ptr<SQLiteStatement> statement(db->Prepare(sql));
    bool ok = statement != nullptr;
    for (size_t i = 0; ok && i < ids.size(); ++i)
        ok = statement->Bind(static_cast<int>(i + 1), int64_t{ids[i]});
    if (ok) ok = statement->Step();
    if (ok) {
        DebugLogA("DELETE FROM t_game OK! (%zu apps)\n", ids.size());
    } else {
        DebugLogA("Error: [%s] %s\n", sql.c_str(), sqlite3_errmsg(db->Handle()));
    }
    return ok;
}

}  // namespace

void CClientManager::InstallApps(intptr_t) {
    std::string appIds;
    for (const AppInfo& app : installList) appIds += std::to_string(app.m_nId) + ",";
    ServiceRequest request("/api/qvt/front_app_install", "front_app_install");
    request.session = true;
    request.body.add("id", SelectedDeviceIds(SelectedDevices())).addRaw("app_id", appIds);
    ServiceOutcome outcome = CallService(request);
    Report(WM_API_INSTALL, outcome.ok() ? kInstallSent : kInstallFailed, outcome.text);
}

void CClientManager::UploadApk(intptr_t pathText) {
    std::unique_ptr<std::wstring> path(reinterpret_cast<std::wstring*>(pathText));
    bool ok = false;
    if (path == nullptr || path->empty()) {
        DebugLogA("uploadFile sFileFullname is empty\n");
    } else {
        TransferProgress progress{WM_API_APK_UPLOAD, kApkUploadProgress};
        ok = UploadToService(*this, SelectedDeviceIds(SelectedDevices()), "1", WStringToUtf8(*path),
                             &TransferProgress::Callback, &progress);
    }
    Report(WM_API_APK_UPLOAD, ok ? kApkUploaded : kApkUploadFailed, win::LPARAM{0});
}

void CClientManager::DeleteApps(intptr_t) {
    std::vector<int32_t> ids;
    std::string idList;
    for (const AppInfo& app : appList) {
        if (!app.m_bInInstallList) continue;
        ids.push_back(app.m_nId);
        idList += std::to_string(app.m_nId) + ",";
    }
    ServiceRequest request("/api/qvt/front_app_del", "front_app_del");
    request.session = true;
    request.body.addRaw("id", idList);
    ServiceOutcome outcome = CallService(request);
    if (!outcome.ok()) {
        // The page has no message for it: without the box the user would see nothing happen.
        const std::wstring text =
            outcome.text == AnsiToWString(kSessionExpired) ? std::wstring(kTextSignInAgain) : outcome.text;
        win::MessageBox(m_hWnd, text, L"错误", win::MB_OK);
        return;
    }
    if (!DeleteCatalogueRows(m_pDb.get(), ids)) return;
    QueryAppsBySource(0);
    LoadInstallList(0);
}
