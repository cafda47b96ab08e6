#include "skydesk/service/clientmanager.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/base/folders.h"
#include "platform/win/message.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/catalogueschema.h"
#include "skydesk/service/cookiejar.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/servicecall.h"
#include "skydesk/service/sqlitedatabase.h"

CClientManager* g_pClientManager = nullptr;

namespace {
// How often the sign-out looks whether a running message refresh has ended.
constexpr std::chrono::milliseconds kRefreshPollInterval{10};
}  // namespace

CClientManager::CClientManager(win::HWND hWnd) : m_hWnd(hWnd), m_sViewerFolder(platform::ProgramFolder()) {
    g_pClientManager = this;
}

CClientManager::~CClientManager() {
    if (g_pClientManager == this) g_pClientManager = nullptr;
}

win::LRESULT CClientManager::Report(win::UINT message, win::WPARAM code, const std::wstring& text) {
    // The service's refusal of the session the job was started in, which the window has left
    // since: the window tells it apart by the text's address while it handles the report.
    const std::string jar = CookieFilePath();
    const bool leftSession =
        text == AnsiToWString(kSessionExpired) && JobSession::Of(jar) != CookieJar::Session(jar);
    if (leftSession) {
        std::lock_guard lock(m_leftRefusalsMutex);
        m_leftRefusals.push_back(text.c_str());
    }
    const win::LRESULT result =
        win::SendMessage(m_hWnd, message, code, reinterpret_cast<win::LPARAM>(text.c_str()));
    if (leftSession) {
        std::lock_guard lock(m_leftRefusalsMutex);
        m_leftRefusals.erase(std::find(m_leftRefusals.begin(), m_leftRefusals.end(), text.c_str()));
    }
    return result;
}

bool CClientManager::RefusesALeftSession(const wchar_t* text) const {
    if (text == nullptr) return false;
    std::lock_guard lock(m_leftRefusalsMutex);
    return std::find(m_leftRefusals.begin(), m_leftRefusals.end(), text) != m_leftRefusals.end();
}

win::LRESULT CClientManager::Report(win::UINT message, win::WPARAM code, win::LPARAM value) {
    return win::SendMessage(m_hWnd, message, code, value);
}

int CClientManager::FindDevice(const std::wstring& deviceId) const {
    for (size_t i = 0; i < m_vecDevices.size(); ++i) {
        if (m_vecDevices[i].m_sDeviceId == deviceId) return static_cast<int>(i);
    }
    return -1;
}

DeviceInfo* CClientManager::DeviceAt(intptr_t index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vecDevices.size()) return nullptr;
    return &m_vecDevices[static_cast<size_t>(index)];
}

std::optional<DeviceInfo> CClientManager::DeviceCopy(intptr_t index) const {
    auto lock = LockDevices();
    if (index < 0 || static_cast<size_t>(index) >= m_vecDevices.size()) return std::nullopt;
    return m_vecDevices[static_cast<size_t>(index)];
}

std::vector<DeviceInfo> CClientManager::SelectedDevices() const {
    auto lock = LockDevices();
    std::vector<DeviceInfo> selected;
    for (const DeviceInfo& device : m_vecDevices) {
        if (device.m_bSelected) selected.push_back(device);
    }
    return selected;
}

bool CClientManager::HasDevice(intptr_t index) const {
    auto lock = LockDevices();
    return index >= 0 && static_cast<size_t>(index) < m_vecDevices.size();
}

bool CClientManager::AnyViewerOpen() const {
    auto lock = LockDevices();
    return std::any_of(m_vecDevices.begin(), m_vecDevices.end(),
                       [](const DeviceInfo& device) { return device.m_bViewerOpen; });
}

std::vector<win::HWND> CClientManager::OpenViewers() const {
    auto lock = LockDevices();
    std::vector<win::HWND> windows;
    for (const DeviceInfo& device : m_vecDevices) {
        if (device.m_bViewerOpen && device.m_hViewer != nullptr) windows.push_back(device.m_hViewer);
    }
    return windows;
}

void CClientManager::StorePlayAddress(const DeviceInfo& device) {
    auto lock = LockDevices();
    DeviceInfo* record = DeviceAt(FindDevice(device.m_sDeviceId));
    if (record == nullptr) return;
    record->m_sNode = device.m_sNode;
    record->m_sRoom = device.m_sRoom;
    record->m_sPlayIp = device.m_sPlayIp;
    record->m_sPort = device.m_sPort;
    record->m_nLeft = device.m_nLeft;
    record->m_sKeepPlay = device.m_sKeepPlay;
}

uint64_t CClientManager::TakeTurn(JobList list) {
    ListTurns& turns = m_listTurns[static_cast<size_t>(list)];
    std::lock_guard lock(turns.mutex);
    return turns.next++;
}

void CClientManager::WaitTurn(JobList list, uint64_t turn) {
    ListTurns& turns = m_listTurns[static_cast<size_t>(list)];
    std::unique_lock lock(turns.mutex);
    turns.changed.wait(lock, [&] { return turns.serving == turn; });
}

void CClientManager::EndTurn(JobList list, uint64_t turn) {
    ListTurns& turns = m_listTurns[static_cast<size_t>(list)];
    {
        std::lock_guard lock(turns.mutex);
        turns.ended.insert(turn);
        while (turns.ended.erase(turns.serving) != 0) ++turns.serving;
    }
    turns.changed.notify_all();
}

void CClientManager::ClearLists(intptr_t) {
    auto inTurn = [this](JobList list, auto&& clear) {
        const uint64_t turn = TakeTurn(list);
        WaitTurn(list, turn);
        {
            std::lock_guard gate(ListGate(list));
            clear();
        }
        EndTurn(list, turn);
    };
    inTurn(JobList::Groups, [this] {
        auto lock = LockGroups();  // the window may be showing the groups meanwhile
        m_vecGroups.clear();
        m_bGroupsRead = false;
    });
    inTurn(JobList::Devices, [this] {
        auto lock = LockDevices();  // other jobs look devices up while the list is emptied
        m_vecDevices.clear();
    });
    inTurn(JobList::Shop, [this] {
        m_vecRecharge.clear();
        m_nRechargeMin = 0;
        m_vecPlans.clear();
        m_vecCoupons.clear();
    });
    inTurn(JobList::Orders, [this] { m_vecOrders.clear(); });
    inTurn(JobList::AppCatalogue, [this] {
        categoryList.clear();
        lastAppQuery = AppQuery{};
        appList.clear();
        // The apps this user put into the install list are theirs: the next user's sync, which
        // takes the apps it writes out of the list, may never write them.
        if (m_pDb != nullptr && !m_pDb->Execute("UPDATE t_game SET bproxyed = 0 WHERE bproxyed = 1"))
            DebugLogA("UPDATE t_game SET bproxyed FAILED! \n");
    });
    inTurn(JobList::InstallList, [this] { installList.clear(); });
    inTurn(JobList::CloudFiles, [this] {
        auto lock = LockCloudFiles();  // the window may be reading the list meanwhile
        cloudFileList.clear();
    });
    // The message refresh runs on no list: it is one at a time by its own mark, which the
    // emptying holds too while it runs.
    inTurn(JobList::Notices, [this] {
        while (m_bRefreshingMessages.exchange(true)) std::this_thread::sleep_for(kRefreshPollInterval);
        for (intptr_t type = 1; type <= 3; ++type) {
            std::optional<NotifyKind> kind = NotifyOf(type);
            {
                auto lock = LockNotices();  // the window may be showing a list meanwhile
                kind->list.clear();
            }
            {
                // A read mark or page of the ended session still on its way is older than this.
                std::lock_guard lock(m_readMarkMutex);
                kind->lastReadId = 0;
                kind->lastReadSent = m_nNoticeRequestsSent;
            }
            kind->newestId = 0;
            kind->unread = false;
        }
        m_bRefreshingMessages = false;
    });
}

int CClientManager::InitDatabase() {
    auto db = std::make_unique<SQLiteDatabase>();
    if (OpenCatalogue(*db, platform::SkydeskDataFolder() + "data.db") != 0) return -1;
    m_pDb = std::move(db);
    return 0;
}

void CClientManager::StartupWorker(intptr_t) {
    syncTime = static_cast<int64_t>(std::time(nullptr));
    // Once the installer has been started the program is quitting: nothing more is written.
    if (CheckUpgrade() == kStartupInstallerStarted) return;
    if (InitDatabase() != 0) {
        Report(WM_API_STARTUP, kStartupDatabaseFailed, std::wstring());
        return;
    }
    m_userInfo.m_sId.clear();
    m_userInfo.m_sLoginName.clear();
    m_userInfo.m_sPassword.clear();
    m_userInfo.m_sNewPassword.clear();
    m_userInfo.m_sNickName.clear();
    m_userInfo.m_sNewNickName.clear();
    m_userInfo.m_sAvatar.clear();
    m_userInfo.m_sMoney.clear();
    m_userInfo.m_dMoney = 0;
    m_userInfo.m_sPoints.clear();
    m_userInfo.m_sInviteCode.clear();
    m_userInfo.m_bAdbAllowed = false;
    m_userInfo.m_bKeepPlay = false;
    m_userInfo.m_nLoginState = 2;
    m_userInfo.m_sCaptchaStem.clear();
    Report(WM_API_STARTUP, kStartupDone, std::wstring());
}

int TransferPercent(double done, double total) {
    if (total <= 0) return 0;
    return static_cast<int>(done * 100 / total);
}
